#include "UI/TrayParts.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace pellmora {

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
