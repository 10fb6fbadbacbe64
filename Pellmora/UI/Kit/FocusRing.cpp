#include "UI/Kit/FocusRing.h"

#include "UI/Kit/Style.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>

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

} // namespace

void showFocusRing(QAbstractScrollArea *area)
{
    if (area && !area->findChild<QWidget *>(ScrollAreaFocusRing::name(), Qt::FindDirectChildrenOnly))
        new ScrollAreaFocusRing(area);
}

} // namespace pellmora
