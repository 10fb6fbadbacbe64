#include "UI/Tray/SystemMenuLabel.h"

#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Tray/TrayParts.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace pellmora::SystemMenuLabel {

namespace {
constexpr qreal designHeight = 16;
constexpr qreal symbolSize = 13;
constexpr qreal spacing = 3;
} // namespace

SystemMenuStyle style(const QString &raw)
{
    return systemMenuStyleFromRaw(raw).value_or(SystemMenuStyle::iconAndPercent);
}

bool isWarning(const std::optional<SystemSnapshot> &snapshot)
{
    if (!snapshot)
        return false;
    return snapshot->thermalState == ThermalState::serious || snapshot->thermalState == ThermalState::critical
        || snapshot->pressure == MemoryPressure::critical;
}

std::optional<QString> symbol(SystemMenuStyle style, bool warning)
{
    if (warning)
        return QStringLiteral("exclamationmark.triangle.fill");
    if (style == SystemMenuStyle::percent)
        return std::nullopt;
    return QStringLiteral("cpu");
}

std::optional<QString> text(SystemMenuStyle style, const std::optional<SystemSnapshot> &snapshot)
{
    if (style == SystemMenuStyle::icon)
        return std::nullopt;
    return label(snapshot ? snapshot->cpu : 0.0);
}

QString label(double share)
{
    const double scaled = share * 100;
    const long long n = std::isfinite(scaled) ? std::llround(scaled) : 0;
    if (n >= 10)
        return QString::number(n) + u'%';
    return QString(QChar(0x2007)) + QString::number(n) + u'%';
}

QString toolTip(SystemMenuStyle, const std::optional<SystemSnapshot> &snapshot)
{
    QString tip = QCoreApplication::translate("pellmora::SystemMenuLabel", "System · CPU %1")
                      .arg(label(snapshot ? snapshot->cpu : 0.0).trimmed().remove(QChar(0x2007)));
    if (isWarning(snapshot))
        tip += u'\n' + QCoreApplication::translate("pellmora::SystemMenuLabel", "Needs attention");
    return tip;
}

QImage image(SystemMenuStyle style, const std::optional<SystemSnapshot> &snapshot, int height, const QColor &labelColor)
{
    const qreal scale = height / designHeight;
    const bool warning = isWarning(snapshot);
    const auto sym = symbol(style, warning);
    const auto txt = text(style, snapshot);
    QFont font = Style::figures(Style::systemFont(12, QFont::DemiBold));
    font.setPixelSize(12);
    const qreal textWidth = txt ? std::ceil(QFontMetricsF(font).horizontalAdvance(*txt)) + 1 : 0;
    qreal width = 0;
    if (sym)
        width += symbolSize;
    if (sym && txt)
        width += spacing;
    width += textWidth;
    width = std::max<qreal>(width, 1);

    QImage img = TrayLayout::labelCanvas(width, height, scale);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    qreal x = 0;
    if (sym) {
        const QColor c = warning ? Style::color(SystemColor::Orange, false) : labelColor;
        Symbol::paint(p, QRectF(0, (designHeight - symbolSize) / 2, symbolSize, symbolSize), *sym, c);
        x += symbolSize + spacing;
    }
    if (txt) {
        p.setFont(font);
        p.setPen(labelColor);
        p.drawText(QRectF(x, 0, textWidth + 1, designHeight), Qt::AlignLeft | Qt::AlignVCenter, *txt);
    }
    p.end();
    return TrayLayout::withHalo(img, TrayLayout::haloFor(labelColor), std::max(1.0, height / 18.0));
}

QImage compactImage(SystemMenuStyle style, const std::optional<SystemSnapshot> &snapshot, int size,
                    const QColor &labelColor)
{
    QImage img(QSize(size, size), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const bool warning = isWarning(snapshot);
    const QColor ink = warning ? Style::color(SystemColor::Orange, false) : labelColor;
    const auto txt = text(style, snapshot);
    const qreal halo = std::max(1.0, size / 18.0);
    if (!txt) {
        if (const auto sym = symbol(style, warning))
            Symbol::paint(p, QRectF(0, 0, size, size), *sym, ink);
        p.end();
        return TrayLayout::withHalo(img, TrayLayout::haloFor(labelColor), halo);
    }
    // The load's digits alone (the tooltip says "CPU 23%"), as tall as the slot allows and
    // narrowed where three digits would not fit otherwise.
    QString figures = *txt;
    figures.remove(QChar(0x2007)).remove(u'%');
    figures = figures.trimmed();
    QFont font = Style::figures(Style::systemFont(12, QFont::Bold));
    font.setPixelSize(100);
    QPainterPath path;
    path.addText(0, 0, font, figures);
    const QRectF bounds = path.boundingRect();
    if (bounds.isEmpty()) {
        p.end();
        return img;
    }
    const qreal room = size - 2 * halo;
    const qreal sy = room * 0.72 / bounds.height();
    const qreal sx = std::min(sy, room / bounds.width());
    QTransform t;
    t.translate(size / 2.0, size / 2.0);
    t.scale(sx, sy);
    t.translate(-bounds.center().x(), -bounds.center().y());
    p.fillPath(t.map(path), ink);
    p.end();
    return TrayLayout::withHalo(img, TrayLayout::haloFor(labelColor), halo);
}

} // namespace pellmora::SystemMenuLabel
