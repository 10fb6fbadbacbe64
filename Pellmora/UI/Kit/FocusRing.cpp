#include "UI/Kit/FocusRing.h"

#include "UI/Kit/Style.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QScrollArea>

namespace pellmora {

namespace {

// A child of the area laid over its viewport; shown only while the area has keyboard focus, and
// never in the way of the pointer.
class ScrollAreaFocusRing : public QWidget {
public:
    explicit ScrollAreaFocusRing(QAbstractScrollArea *area)
        : QWidget(area)
        , m_area(area)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(name());
        area->installEventFilter(this);
        hide();
    }

    static QString name() { return QStringLiteral("pellmoraFocusRing"); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_area
            && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut || event->type() == QEvent::Resize))
            follow();
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Style::paintFocusRing(p, QRectF(rect()), 6, palette());
    }

private:
    void follow()
    {
        const bool shown = Style::showsFocusRing(m_area);
        setGeometry(m_area->viewport()->geometry());
        if (shown) {
            raise();
            show();
            update();
        } else {
            hide();
        }
    }

    QAbstractScrollArea *m_area;
};

const char *const followsFocus = "pellmoraFollowsFocus";

// Each scroll area that follows focus, innermost first, brings the control into its view when
// the control lies wholly outside it. A control partly shown (one just clicked) stays where it is.
void bringIntoView(QWidget *focused)
{
    if (!focused)
        return;
    for (QWidget *up = focused->parentWidget(); up; up = up->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(up);
        if (!area || !area->property(followsFocus).toBool() || !area->widget() || !area->widget()->isAncestorOf(focused))
            continue;
        const QRect place(focused->mapTo(area->viewport(), QPoint(0, 0)), focused->size());
        if (!area->viewport()->rect().intersects(place))
            area->ensureWidgetVisible(focused);
    }
}

} // namespace

void showFocusRing(QAbstractScrollArea *area)
{
    if (area && !area->findChild<QWidget *>(ScrollAreaFocusRing::name(), Qt::FindDirectChildrenOnly))
        new ScrollAreaFocusRing(area);
    if (auto *scroll = qobject_cast<QScrollArea *>(area))
        followFocus(scroll);
}

void followFocus(QScrollArea *area)
{
    if (!area)
        return;
    area->setProperty(followsFocus, true);
    static const bool following = [] {
        QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget *, QWidget *now) { bringIntoView(now); });
        return true;
    }();
    (void)following;
}

} // namespace pellmora
