#include "UI/Tray/TrayParts.h"

#include "UI/Kit/ComponentsVisibility.h"
#include "UI/Kit/TextLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pellmora {

// --- TrayPanel

TrayPanel::TrayPanel(int width, QWidget *parent)
    : QWidget(parent)
{
    setFixedWidth(width);
}

// The base destructor hides a shown window; the observer must not call back into a
// half-destroyed panel.
TrayPanel::~TrayPanel()
{
    delete m_visibility;
}

void TrayPanel::watchVisibility(std::function<void(bool)> onChange)
{
    delete m_visibility;
    m_visibility = new WindowVisibilityObserver(this, std::move(onChange));
}

QStringList TrayPanel::texts() const
{
    return TrayLayout::texts(this);
}

void TrayPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Tinted texts and pictures are chosen for the palette: build them anew after a light/dark
    // switch, once the new palette has reached every child.
    if (event->type() == QEvent::PaletteChange && !m_rebuildQueued) {
        m_rebuildQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            m_rebuildQueued = false;
            rebuild();
        }, Qt::QueuedConnection);
    }
}

void TrayPanel::paintEvent(QPaintEvent *)
{
    TrayLayout::paintBackground(this);
}

TintedBox::TintedBox(Fill fill, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_fill(std::move(fill))
    , m_radius(radius)
{
}

TintedBox::Fill TintedBox::faint()
{
    return [](const QPalette &palette) { return Style::primary(palette, 0.05); };
}

TintedBox::Fill TintedBox::tinted(const QColor &color, qreal opacity)
{
    return [color, opacity](const QPalette &) {
        QColor c = color;
        c.setAlphaF(float(opacity));
        return c;
    };
}

void TintedBox::setFill(Fill fill)
{
    m_fill = std::move(fill);
    update();
}

void TintedBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    painter.fillPath(m_radius < 0 ? Style::capsule(r) : Style::roundedRect(r, m_radius), m_fill ? m_fill(palette()) : QColor());
}

Dot::Dot(const QColor &color, int diameter, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
}

void Dot::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void Dot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QRectF(0, 0, m_diameter, m_diameter));
}

SegmentedPicker::SegmentedPicker(const QStringList &titles, int selected, QWidget *parent)
    : SegmentedControl(QString(), titles, parent)
    , m_titles(titles)
{
    setFont(Style::font(TextStyle::Caption, QFont::Medium));
    setSelected(selected);
}

namespace TrayLayout {

void clear(QLayout *layout)
{
    if (!layout)
        return;
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        else if (QLayout *inner = item->layout())
            clear(inner);
        delete item;
    }
}

QStringList texts(const QWidget *widget)
{
    QStringList out;
    for (const TextLabel *l : widget->findChildren<TextLabel *>())
        out << l->text();
    return out;
}

void paintBackground(QWidget *widget)
{
    // Inside a tray popup the popup paints the rounded panel.
    if (widget->property("pellmoraInPopup").toBool())
        return;
    QPainter p(widget);
    p.fillRect(widget->rect(), Style::windowBackground(widget->palette()));
}

QImage labelCanvas(qreal width, int height, qreal scale)
{
    QImage img(QSize(int(std::ceil(width * scale)), height), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    img.fill(Qt::transparent);
    return img;
}

QColor haloFor(const QColor &ink)
{
    return ink.lightness() >= 128 ? QColor(0, 0, 0, 190) : QColor(255, 255, 255, 210);
}

QImage withHalo(const QImage &image, const QColor &halo, qreal radius)
{
    if (image.isNull() || radius <= 0)
        return image;
    QImage ink = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qreal dpr = ink.devicePixelRatio();
    ink.setDevicePixelRatio(1);
    QImage shape = ink;
    {
        QPainter p(&shape);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shape.rect(), QColor(halo.red(), halo.green(), halo.blue()));
    }
    QImage spread(ink.size(), QImage::Format_ARGB32_Premultiplied);
    spread.fill(Qt::transparent);
    {
        // The shape stamped around a small circle: a cheap dilation.
        QPainter p(&spread);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const int steps = 16;
        for (int i = 0; i < steps; ++i) {
            const qreal a = 2 * M_PI * i / steps;
            p.drawImage(QPointF(radius * std::cos(a), radius * std::sin(a)), shape);
        }
        p.drawImage(QPointF(0, 0), shape);
    }
    QImage out(ink.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setOpacity(halo.alphaF());
        p.drawImage(0, 0, spread);
        p.setOpacity(1);
        p.drawImage(0, 0, ink);
    }
    out.setDevicePixelRatio(dpr);
    return out;
}

QHBoxLayout *row(int spacing)
{
    auto *l = new QHBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

QVBoxLayout *column(int spacing)
{
    auto *l = new QVBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

} // namespace TrayLayout

} // namespace pellmora
