#include "UI/Tray/TrayPopup.h"

#include "Platform/DesktopLook.h"
#include "Platform/Workspace.h"
#include "UI/Kit/ScreenFit.h"
#include "UI/Kit/Style.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace pellmora {

namespace {

// A soft shadow under a rounded rectangle, in a few widening translucent rings.
void paintShadow(QPainter &p, const QRectF &rect, qreal radius, qreal blur)
{
    const int steps = 8;
    for (int i = steps; i >= 1; --i) {
        const qreal grow = blur * i / steps;
        QColor c(0, 0, 0);
        c.setAlphaF(float(0.22 / steps * (1.0 - qreal(i - 1) / steps)));
        p.fillPath(Style::roundedRect(rect.translated(0, 2).adjusted(-grow, -grow, grow, grow), radius + grow), c);
    }
}

// The panel's scroll area: as large as its content where the room allows, scrolling beyond
// that. It follows the content as it grows or shrinks.
class TrayPopupScroll : public QScrollArea {
public:
    explicit TrayPopupScroll(QWidget *parent)
        : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        // No stop of its own in the panel's Tab cycle, where it would show nothing: Tab scrolls
        // to each control it reaches inside.
        setFocusPolicy(Qt::NoFocus);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The panel paints the background.
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
    }

    void setRoom(QSize room)
    {
        m_room = room;
        updateGeometry();
    }

    QSize contentHint() const
    {
        const QWidget *w = widget();
        if (!w)
            return {};
        QSize hint = w->sizeHint().expandedTo(w->minimumSizeHint()).expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
        if (w->hasHeightForWidth())
            hint.setHeight(std::max(w->heightForWidth(hint.width()), w->minimumHeight()));
        return hint;
    }

    bool scrollsVertically() const { return contentHint().height() > m_room.height(); }
    bool scrollsHorizontally() const
    {
        const QSize hint = contentHint();
        return hint.width() + (scrollsVertically() ? verticalScrollBar()->sizeHint().width() : 0) > m_room.width();
    }

    QSize sizeHint() const override
    {
        QSize hint = contentHint();
        if (hint.height() > m_room.height()) {
            hint.setHeight(m_room.height());
            hint.rwidth() += verticalScrollBar()->sizeHint().width();
        }
        if (hint.width() > m_room.width()) {
            hint.setWidth(m_room.width());
            hint.setHeight(std::min(m_room.height(), hint.height() + horizontalScrollBar()->sizeHint().height()));
        }
        return hint;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The content's size changed: measure again, and size the content to the viewport.
    void contentChanged()
    {
        updateGeometry();
        QEvent relayout(QEvent::LayoutRequest);
        QScrollArea::event(&relayout);
    }

private:
    QSize m_room { QWIDGETSIZE_MAX, QWIDGETSIZE_MAX };
};

// Follows the content's layout requests once they are done.
class TrayPopupContentWatch : public QObject {
public:
    explicit TrayPopupContentWatch(TrayPopupScroll *scroll)
        : QObject(scroll)
        , m_scroll(scroll)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest && !m_queued) {
            m_queued = true;
            QMetaObject::invokeMethod(this, [this] {
                m_queued = false;
                m_scroll->contentChanged();
            }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TrayPopupScroll *m_scroll;
    bool m_queued = false;
};

TrayPopupScroll *trayPopupScrollOf(QScrollArea *area)
{
    return static_cast<TrayPopupScroll *>(area);
}

} // namespace

TrayPopup::TrayPopup(QWidget *content, QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_content(content)
    , m_composited(DesktopLook::compositorRunning())
    , m_margin(m_composited ? kShadow : 0)
{
    setAttribute(Qt::WA_TranslucentBackground, m_composited);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(m_margin + 1, m_margin + 1, m_margin + 1, m_margin + 1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto *scroll = new TrayPopupScroll(this);
    m_scroll = scroll;
    // The panel paints the rounded background; the content only its own parts.
    content->setProperty("pellmoraInPopup", true);
    scroll->setWidget(content);
    content->installEventFilter(new TrayPopupContentWatch(scroll));
    layout->addWidget(scroll);
}

namespace {

// Where the tray is, seen from the anchor: the nearer of the top and bottom edges, or of the left
// and right edges for a vertical panel. An icon in a corner counts as in a row: a side edge wins
// only when it is nearer by more than the icon's size.
struct TrayPopupSide {
    bool vertical;
    bool towardStart; // above or left of the anchor
};

TrayPopupSide trayPopupSide(const QRect &anchor, const QRect &available)
{
    const QPoint c = anchor.center();
    const int toTop = c.y() - available.top();
    const int toBottom = available.bottom() - c.y();
    const int toLeft = c.x() - available.left();
    const int toRight = available.right() - c.x();
    const int slack = std::max(anchor.width(), anchor.height());
    if (std::min(toLeft, toRight) + slack < std::min(toTop, toBottom))
        return { true, toLeft >= toRight };
    return { false, toTop >= toBottom };
}

} // namespace

QPoint TrayPopup::placement(const QSize &size, const QRect &anchor, const QRect &available)
{
    const QPoint c = anchor.center();
    const TrayPopupSide side = trayPopupSide(anchor, available);
    int x, y;
    if (side.vertical) {
        // A vertical panel: beside the icon, level with it.
        x = side.towardStart ? anchor.left() - kGap - size.width() : anchor.right() + 1 + kGap;
        y = c.y() - size.height() / 2;
    } else {
        x = c.x() - size.width() / 2;
        y = side.towardStart ? anchor.top() - kGap - size.height() : anchor.bottom() + 1 + kGap;
    }
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return { x, y };
}

QSize TrayPopup::room(const QRect &anchor, const QRect &available)
{
    const TrayPopupSide side = trayPopupSide(anchor, available);
    QSize room = available.size();
    // The side placement() hangs the panel on; an anchor outside the area (a bar that is not part
    // of it) leaves all of it.
    if (side.vertical)
        room.setWidth(side.towardStart ? anchor.left() - kGap - available.left()
                                       : available.right() + 1 - (anchor.right() + 1 + kGap));
    else
        room.setHeight(side.towardStart ? anchor.top() - kGap - available.top()
                                        : available.bottom() + 1 - (anchor.bottom() + 1 + kGap));
    return room.boundedTo(available.size()).expandedTo(QSize(1, 1));
}

QRect TrayPopup::availableArea(const QRect &anchor)
{
    return freeAreaAt(anchor.center());
}

void TrayPopup::showNear(const QRect &anchor)
{
    showNear(anchor, availableArea(anchor));
}

void TrayPopup::showNear(const QRect &anchor, const QRect &available)
{
    // One panel at a time: where the other panel cannot see the click that opened this one
    // (XWayland popups get no clicks on a Wayland bar), it is closed here.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *other = qobject_cast<TrayPopup *>(w); other && other != this && other->isVisible())
            other->hide();
    m_anchor = anchor;
    m_available = available;
    // Measure with the content as it will be shown: polish and lay out everything first, so the
    // first open is placed as well as later ones.
    ensurePolished();
    m_content->ensurePolished();
    if (QLayout *inner = m_content->layout())
        inner->activate();
    const QSize room = TrayPopup::room(anchor, available) - QSize(2, 2);
    // While scrolling, the scroll bar keeps clear of the rounded corners.
    trayPopupScrollOf(m_scroll)->setRoom(room);
    const int inset = m_margin + 1;
    const int corner = trayPopupScrollOf(m_scroll)->scrollsVertically() ? kRadius / 2 : 0;
    layout()->setContentsMargins(inset, inset + corner, inset, inset + corner);
    trayPopupScrollOf(m_scroll)->setRoom(room - QSize(0, 2 * corner));
    trayPopupScrollOf(m_scroll)->contentChanged();
    layout()->invalidate();
    layout()->activate();
    adjustSize();
    place();
    show();
    raise();
    activateWindow();
}

void TrayPopup::setOpener(std::function<QRect()> iconArea, std::function<void()> open)
{
    m_iconArea = std::move(iconArea);
    m_open = std::move(open);
}

void TrayPopup::mousePressEvent(QMouseEvent *event)
{
    // A press outside closes the panel (below). Where it fell on another panel's icon, that panel
    // opens once this one is gone; on this panel's own icon it only closes, as a second click does.
    // Left and right clicks open an icon's panel; a middle click has an action of its own.
    const bool opens = event->button() == Qt::LeftButton || event->button() == Qt::RightButton;
    if (opens && !rect().contains(event->position().toPoint())) {
        const QPoint at = event->globalPosition().toPoint();
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *other = qobject_cast<TrayPopup *>(w);
            if (!other || other == this || !other->m_iconArea || !other->m_open)
                continue;
            const QRect icon = other->m_iconArea();
            if (icon.isValid() && icon.contains(at)) {
                QMetaObject::invokeMethod(other, [other] {
                    if (!other->isVisible() && other->m_open) {
                        other->m_switchedOpen.start();
                        other->m_open();
                    }
                }, Qt::QueuedConnection);
                break;
            }
        }
    }
    QWidget::mousePressEvent(event);
}

TrayPopup::~TrayPopup()
{
    countOpen(false);
}

void TrayPopup::showEvent(QShowEvent *event)
{
    // Counted before the window maps, so a desktop that gives it the focus already finds it open.
    countOpen(true);
    QWidget::showEvent(event);
}

void TrayPopup::hideEvent(QHideEvent *event)
{
    countOpen(false);
    QWidget::hideEvent(event);
}

void TrayPopup::countOpen(bool open)
{
    if (open == m_counted)
        return;
    m_counted = open;
    if (open)
        OwnPanels::opened();
    else
        OwnPanels::closed();
}

bool TrayPopup::openedBySwitchJustNow() const
{
    return isVisible() && m_switchedOpen.isValid() && m_switchedOpen.elapsed() < 600;
}

bool TrayPopup::isScrolling() const
{
    return trayPopupScrollOf(m_scroll)->scrollsVertically() || trayPopupScrollOf(m_scroll)->scrollsHorizontally();
}

QRect TrayPopup::panelGeometry() const
{
    return geometry().adjusted(m_margin, m_margin, -m_margin, -m_margin);
}

void TrayPopup::place()
{
    if (m_anchor.isNull())
        return;
    const QSize panel = size() - QSize(2 * m_margin, 2 * m_margin);
    const QPoint at = placement(panel, m_anchor, m_available);
    move(at - QPoint(m_margin, m_margin));
}

void TrayPopup::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_composited) {
        // No alpha channel: cut the corners round.
        const QPainterPath shape = Style::roundedRect(QRectF(rect()), kRadius);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
    // Content that grows or shrinks keeps the panel's edge toward the tray where it was.
    if (isVisible())
        place();
}

void TrayPopup::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(rect()).adjusted(m_margin, m_margin, -m_margin, -m_margin);
    if (m_composited)
        paintShadow(p, panel, kRadius, m_margin - 2);
    p.fillPath(Style::roundedRect(panel, kRadius), Style::windowBackground(palette()));
    p.setPen(QPen(Style::primary(palette(), Style::isDark(palette()) ? 0.22 : 0.14), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Style::roundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5));
}

} // namespace pellmora
