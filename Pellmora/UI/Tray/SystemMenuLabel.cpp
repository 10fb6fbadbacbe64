#include "UI/Tray/SystemMenuLabel.h"

#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Tray/TrayParts.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>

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
    const auto tr = [](const char *text) { return QCoreApplication::translate("pellmora::SystemMenuLabel", text); };
    QStringList lines { tr("Pellmora System Monitor"),
                        tr("CPU %1").arg(label(snapshot ? snapshot->cpu : 0.0).remove(QChar(0x2007)).trimmed()) };
    if (snapshot && (snapshot->thermalState == ThermalState::serious || snapshot->thermalState == ThermalState::critical))
        lines << tr("Too hot: the computer is slowing itself down");
    if (snapshot && snapshot->pressure == MemoryPressure::critical)
        lines << tr("Memory is running out");
    return lines.join(u'\n');
}

namespace {

QString systemPictureKey(const char *kind, SystemMenuStyle style, const std::optional<SystemSnapshot> &snapshot, int size,
                         const QColor &labelColor)
{
    // Joined, not filled in with arg(): the load's text holds a "%".
    const QChar bar = u'|';
    return QStringLiteral("system|") + QLatin1String(kind) + bar + QString::number(int(style)) + bar + text(style, snapshot).value_or(QString()) + bar
        + QString::number(isWarning(snapshot)) + bar + QString::number(size) + bar + QString::number(labelColor.rgba(), 16);
}

QImage drawImage(SystemMenuStyle style, const std::optional<SystemSnapshot> &snapshot, int height, const QColor &labelColor)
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

QImage drawCompactImage(SystemMenuStyle style, const std::optional<SystemSnapshot> &snapshot, int size,
                        const QColor &labelColor)
{
    QImage img(QSize(size, size), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const bool warning = isWarning(snapshot);
    const QColor orange = Style::color(SystemColor::Orange, false);
    const auto txt = text(style, snapshot);
    const auto sym = symbol(style, warning);
    const qreal s = size;
    const qreal halo = TrayPicture::haloRadius(size);
    const qreal edge = std::round(halo);
    if (!txt) {
        // The symbol alone, filling the picture.
        if (warning)
            TrayPicture::drawWarningTriangle(p, QRectF(edge, edge, s - 2 * edge, s - 2 * edge), orange);
        else if (sym)
            Symbol::paint(p, QRectF(0, 0, s, s), *sym, labelColor);
        p.end();
        return TrayLayout::withHalo(img, TrayLayout::haloFor(labelColor), halo);
    }
    // The load with a smaller "%" across the upper part, the symbol (the triangle in warning)
    // as a badge under it; the percent style alone has the figure in the middle.
    QString figures = *txt;
    figures.remove(QChar(0x2007)).remove(u'%');
    figures = figures.trimmed();
    const auto layout = TrayPicture::layout(size, sym.has_value());
    TrayPicture::drawFigure(p, layout.figure, TrayPicture::figurePath(figures, QStringLiteral("%"), 0.7), labelColor);
    if (sym) {
        const qreal d = layout.badges.height();
        if (warning) {
            // The triangle a little wider than the row is high, so it reads at small sizes.
            const qreal w = std::min(layout.badges.width(), std::round(d * 1.3));
            TrayPicture::drawWarningTriangle(p, QRectF(layout.badges.right() - w, layout.badges.top(), w, d), orange);
        } else {
            TrayPicture::drawChip(p, QRectF(layout.badges.right() - d, layout.badges.top(), d, d), labelColor);
        }
    }
    p.end();
    return TrayLayout::withHalo(img, TrayLayout::haloFor(labelColor), halo);
}

} // namespace

QImage image(SystemMenuStyle style, const std::optional<SystemSnapshot> &snapshot, int height, const QColor &labelColor)
{
    return TrayPicture::remembered(systemPictureKey("wide", style, snapshot, height, labelColor), [&] {
        return drawImage(style, snapshot, height, labelColor);
    });
}

QImage compactImage(SystemMenuStyle style, const std::optional<SystemSnapshot> &snapshot, int size,
                    const QColor &labelColor)
{
    return TrayPicture::remembered(systemPictureKey("square", style, snapshot, size, labelColor), [&] {
        return drawCompactImage(style, snapshot, size, labelColor);
    });
}

} // namespace pellmora::SystemMenuLabel
