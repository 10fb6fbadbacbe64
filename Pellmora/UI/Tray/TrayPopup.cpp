#include "UI/Tray/TrayPopup.h"

#include "Platform/DesktopLook.h"
#include "UI/Kit/Style.h"

#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include <QScreen>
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
    content->setParent(this);
    // The panel paints the rounded background; the content only its own parts.
    content->setProperty("pellmoraInPopup", true);
    layout->addWidget(content);
}

QPoint TrayPopup::placement(const QSize &size, const QRect &anchor, const QRect &available)
{
    const int gap = 4;
    const QPoint c = anchor.center();
    const int toTop = c.y() - available.top();
    const int toBottom = available.bottom() - c.y();
    const int toLeft = c.x() - available.left();
    const int toRight = available.right() - c.x();
    const int nearestRow = std::min(toTop, toBottom);
    int x, y;
    if (std::min(toLeft, toRight) < nearestRow) {
        // A vertical panel: beside the icon, level with it.
        x = toLeft < toRight ? anchor.right() + 1 + gap : anchor.left() - gap - size.width();
        y = c.y() - size.height() / 2;
    } else {
        x = c.x() - size.width() / 2;
        y = toTop < toBottom ? anchor.bottom() + 1 + gap : anchor.top() - gap - size.height();
    }
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return { x, y };
}

QRect TrayPopup::availableArea(const QRect &anchor)
{
    QScreen *screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

void TrayPopup::showNear(const QRect &anchor)
{
    m_anchor = anchor;
    // Measure with the content as it will be shown: polish and lay out everything first, so the
    // first open is placed as well as later ones.
    ensurePolished();
    m_content->ensurePolished();
    if (QLayout *inner = m_content->layout())
        inner->activate();
    layout()->invalidate();
    layout()->activate();
    adjustSize();
    place();
    show();
    raise();
    activateWindow();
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
    const QPoint at = placement(panel, m_anchor, availableArea(m_anchor));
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
