#include "UI/Kit/Style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <array>
#include <map>
#include <cmath>

namespace pellmora::Style {

namespace {

constexpr qreal kDesignBody = 13.0;
// No text of the kit is smaller than the desktops' small text.
constexpr int kMinimumTextPixels = 11;
// Text aims a little above 4.5:1 so rounding of translucent colours never drops below it.
constexpr double kTextContrast = 4.6;

struct StyleMetrics {
    qreal size;
    QFont::Weight weight;
};

StyleMetrics metricsOf(TextStyle style)
{
    switch (style) {
    case TextStyle::LargeTitle: return {26, QFont::Normal};
    case TextStyle::Title2: return {17, QFont::Normal};
    case TextStyle::Title3: return {15, QFont::Normal};
    case TextStyle::Headline: return {13, QFont::Bold};
    case TextStyle::Subheadline: return {11, QFont::Normal};
    case TextStyle::Body: return {13, QFont::Normal};
    case TextStyle::Callout: return {12, QFont::Normal};
    case TextStyle::Caption: return {10, QFont::Normal};
    case TextStyle::Caption2: return {10, QFont::Normal};
    }
    return {13, QFont::Normal};
}

bool hasEqualDigits(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char c = '1'; c <= '9'; ++c) {
        if (qAbs(metrics.horizontalAdvance(QLatin1Char(c)) - zero) > 0.01)
            return false;
    }
    return true;
}

QColor withAlpha(QColor c, qreal opacity)
{
    c.setAlphaF(std::clamp(opacity, 0.0, 1.0) * c.alphaF());
    return c;
}

} // namespace

qreal scale()
{
    const QFontInfo info(QApplication::font());
    const qreal px = info.pixelSize() > 0 ? info.pixelSize() : kDesignBody;
    return px / kDesignBody;
}

qreal scaled(qreal designSize)
{
    return designSize * scale();
}

QFont systemFont(qreal designSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(std::max(6, qRound(scaled(designSize))));
    font.setWeight(weight);
    return font;
}

QFont font(TextStyle style, QFont::Weight weight)
{
    QFont f = systemFont(metricsOf(style).size, weight);
    if (f.pixelSize() < kMinimumTextPixels)
        f.setPixelSize(kMinimumTextPixels);
    return f;
}

QFont font(TextStyle style)
{
    return font(style, metricsOf(style).weight);
}

QFont figures(const QFont &font)
{
    // Most desktop sans fonts already have tabular digits; where the family does not, fall back
    // to one that has, ending with the fixed-pitch system font.
    static QHash<QString, QString> chosen;
    const QString family = font.family();
    auto it = chosen.find(family);
    if (it == chosen.end()) {
        QString pick = family;
        if (!hasEqualDigits(font)) {
            pick.clear();
            for (const QString &candidate : {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
                                             QStringLiteral("Cantarell")}) {
                QFont f(font);
                f.setFamily(candidate);
                if (QFontInfo(f).family() == candidate && hasEqualDigits(f)) {
                    pick = candidate;
                    break;
                }
            }
            if (pick.isEmpty())
                pick = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        }
        it = chosen.insert(family, pick);
    }
    QFont out(font);
    out.setFamily(*it);
    return out;
}

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor color(SystemColor c, bool dark)
{
    // Light and dark values of the desktop's named colours.
    static const std::array<std::array<QRgb, 2>, 12> table{{
        {qRgb(0x00, 0x7A, 0xFF), qRgb(0x0A, 0x84, 0xFF)}, // blue
        {qRgb(0x30, 0xB0, 0xC7), qRgb(0x40, 0xC8, 0xE0)}, // teal
        {qRgb(0xAF, 0x52, 0xDE), qRgb(0xBF, 0x5A, 0xF2)}, // purple
        {qRgb(0xFF, 0x95, 0x00), qRgb(0xFF, 0x9F, 0x0A)}, // orange
        {qRgb(0xFF, 0x3B, 0x30), qRgb(0xFF, 0x45, 0x3A)}, // red
        {qRgb(0xA2, 0x84, 0x5E), qRgb(0xAC, 0x8E, 0x68)}, // brown
        {qRgb(0x8E, 0x8E, 0x93), qRgb(0x98, 0x98, 0x9D)}, // gray
        {qRgb(0x28, 0xCD, 0x41), qRgb(0x32, 0xD7, 0x4B)}, // green
        {qRgb(0x00, 0xC7, 0xBE), qRgb(0x63, 0xE6, 0xE2)}, // mint
        {qRgb(0xFF, 0xCC, 0x00), qRgb(0xFF, 0xD6, 0x0A)}, // yellow
        {qRgb(0xFF, 0x2D, 0x55), qRgb(0xFF, 0x37, 0x5F)}, // pink
        {qRgb(0x58, 0x56, 0xD6), qRgb(0x5E, 0x5C, 0xE6)}, // indigo
    }};
    return QColor(table[static_cast<size_t>(c)][dark ? 1 : 0]);
}

QColor color(SystemColor c, const QPalette &palette)
{
    return color(c, isDark(palette));
}

namespace {

double channel(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

using PaletteKey = std::array<QRgb, 4>;

PaletteKey keyOf(const QPalette &palette, QRgb extra)
{
    return {palette.color(QPalette::Window).rgba(), palette.color(QPalette::Base).rgba(),
            palette.color(QPalette::WindowText).rgba(), extra};
}

} // namespace

QColor composite(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    const double b = bottom.alphaF();
    const double out = a + b * (1 - a);
    if (out <= 0)
        return QColor(0, 0, 0, 0);
    auto mix = [&](double t, double u) { return (t * a + u * b * (1 - a)) / out; };
    return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())), float(mix(top.greenF(), bottom.greenF())),
                            float(mix(top.blueF(), bottom.blueF())), float(out));
}

double contrast(const QColor &a, const QColor &b)
{
    // A translucent colour is seen over the other one (or over white when both are).
    const QColor under = b.alpha() == 255 ? b : composite(b, Qt::white);
    const QColor over = composite(a, under);
    const double la = luminance(over);
    const double lb = luminance(under);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readable(const QColor &tint, const QColor &background, double ratio)
{
    const bool towardsWhite = luminance(background) < 0.18;
    float h, s, l, a;
    tint.getHslF(&h, &s, &l, &a);
    QColor c = tint;
    c.setAlphaF(1);
    for (int step = 0; step < 100 && contrast(c, background) < ratio; ++step) {
        l = towardsWhite ? std::min(1.0f, l + 0.01f) : std::max(0.0f, l - 0.01f);
        c = QColor::fromHslF(h < 0 ? 0 : h, s, l);
    }
    return c;
}

QList<QColor> textBackgrounds(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Window);
    const QColor base = palette.color(QPalette::Base);
    return {window, base, composite(withAlpha(palette.color(QPalette::WindowText), 0.08), window)};
}

QColor readableText(const QColor &tint, const QPalette &palette)
{
    thread_local std::map<PaletteKey, QColor> cache;
    const PaletteKey key = keyOf(palette, tint.rgba());
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    // Meeting the ratio on each background in turn: every step moves the same way, so the
    // last shade reads on all of them.
    QColor out = tint;
    for (int pass = 0; pass < 2; ++pass)
        for (const QColor &bg : textBackgrounds(palette))
            out = readable(out, bg, kTextContrast);
    cache.emplace(key, out);
    return out;
}

QColor textColor(SystemColor c, const QPalette &palette)
{
    thread_local std::map<PaletteKey, QColor> cache;
    const PaletteKey key = keyOf(palette, QRgb(c) + 1);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    const QColor tint = color(c, isDark(palette));
    QColor out = readableText(tint, palette);
    // Also on the colour's own faint fill (pills and badges use 16-18 %).
    for (const QColor &bg : {palette.color(QPalette::Window), palette.color(QPalette::Base)})
        out = readable(out, composite(withAlpha(tint, 0.18), bg), kTextContrast);
    cache.emplace(key, out);
    return out;
}

QColor textColor(SystemColor c, bool dark)
{
    return textColor(c, palette(dark));
}

QColor categoryTextColor(ActivityCategory category, const QPalette &p)
{
    static const QHash<QString, SystemColor> byName{
        {QStringLiteral("blue"), SystemColor::Blue},     {QStringLiteral("teal"), SystemColor::Teal},
        {QStringLiteral("purple"), SystemColor::Purple}, {QStringLiteral("orange"), SystemColor::Orange},
        {QStringLiteral("red"), SystemColor::Red},       {QStringLiteral("brown"), SystemColor::Brown},
        {QStringLiteral("gray"), SystemColor::Gray},
    };
    return textColor(byName.value(categoryColorName(category), SystemColor::Gray), p);
}

QColor categoryColor(ActivityCategory category, bool dark)
{
    static const QHash<QString, SystemColor> byName{
        {QStringLiteral("blue"), SystemColor::Blue},     {QStringLiteral("teal"), SystemColor::Teal},
        {QStringLiteral("purple"), SystemColor::Purple}, {QStringLiteral("orange"), SystemColor::Orange},
        {QStringLiteral("red"), SystemColor::Red},       {QStringLiteral("brown"), SystemColor::Brown},
        {QStringLiteral("gray"), SystemColor::Gray},
    };
    return color(byName.value(categoryColorName(category), SystemColor::Gray), dark);
}

QColor categoryColor(ActivityCategory category, const QPalette &palette)
{
    return Style::categoryColor(category, isDark(palette));
}

namespace {

// The least opacity of the text colour that still reads on every text background of the palette.
qreal computeLegibleOpacity(const QPalette &palette)
{
    const QColor text = palette.color(QPalette::WindowText);
    const QList<QColor> backgrounds = textBackgrounds(palette);
    for (int step = 30; step < 100; step += 2) {
        const qreal opacity = step / 100.0;
        bool ok = true;
        for (const QColor &bg : backgrounds)
            ok = ok && contrast(withAlpha(text, opacity), bg) >= kTextContrast;
        if (ok)
            return opacity;
    }
    return 1.0;
}

qreal legibleOpacity(const QPalette &palette)
{
    thread_local std::map<PaletteKey, qreal> cache;
    const PaletteKey key = keyOf(palette, 0);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, computeLegibleOpacity(palette)).first;
    return it->second;
}

} // namespace

QColor label(const QPalette &palette)
{
    return withAlpha(palette.color(QPalette::WindowText), std::max(0.88, legibleOpacity(palette)));
}

QColor secondaryLabel(const QPalette &palette)
{
    // Fainter than the label, yet never below the legible opacity.
    const qreal floor = legibleOpacity(palette);
    return withAlpha(palette.color(QPalette::WindowText), std::min(0.88, std::max(0.64, floor + 0.06)));
}

QColor tertiaryLabel(const QPalette &palette)
{
    return withAlpha(palette.color(QPalette::WindowText), std::max(0.5, legibleOpacity(palette)));
}

QColor placeholderText(const QPalette &palette)
{
    return withAlpha(palette.color(QPalette::Text), std::max(0.5, legibleOpacity(palette)));
}

void setReadablePlaceholder(QPalette &palette)
{
    const QColor placeholder = placeholderText(palette);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::PlaceholderText, placeholder);
}

QColor primary(const QPalette &palette, qreal opacity)
{
    return withAlpha(palette.color(QPalette::WindowText), opacity);
}

QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

QColor accentText(const QPalette &palette)
{
    return readableText(accent(palette), palette);
}

QColor controlBackground(const QPalette &palette)
{
    return palette.color(QPalette::Base);
}

QColor windowBackground(const QPalette &palette)
{
    return palette.color(QPalette::Window);
}

QPalette palette(bool dark)
{
    QPalette p;
    const QColor window = dark ? QColor(0x25, 0x25, 0x27) : QColor(0xEC, 0xEC, 0xEE);
    const QColor base = dark ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xFF, 0xFF, 0xFF);
    const QColor text = dark ? QColor(0xFF, 0xFF, 0xFF) : QColor(0x00, 0x00, 0x00);
    const QColor button = dark ? QColor(0x3A, 0x3A, 0x3C) : QColor(0xFA, 0xFA, 0xFA);
    const QColor accentColor = color(SystemColor::Blue, dark);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, dark ? QColor(0x2C, 0x2C, 0x2E) : QColor(0xF5, 0xF5, 0xF7));
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::Highlight, accentColor);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, accentColor);
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::ToolTipText, text);
        const QColor fg = group == QPalette::Disabled ? withAlpha(text, 0.3) : text;
        p.setColor(group, QPalette::WindowText, fg);
        p.setColor(group, QPalette::Text, fg);
        p.setColor(group, QPalette::ButtonText, fg);
        p.setColor(group, QPalette::BrightText, dark ? Qt::black : Qt::white);
        p.setColor(group, QPalette::Mid, withAlpha(text, 0.2));
        p.setColor(group, QPalette::Dark, withAlpha(text, 0.35));
        p.setColor(group, QPalette::Light, dark ? QColor(0x48, 0x48, 0x4A) : Qt::white);
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 80));
    }
    setReadablePlaceholder(p);
    return p;
}

QPainterPath roundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    const qreal r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath capsule(const QRectF &rect)
{
    return roundedRect(rect, std::min(rect.width(), rect.height()) / 2.0);
}

QLinearGradient gradient(const QColor &color, const QRectF &rect)
{
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setColorAt(0, color.lighter(112));
    g.setColorAt(1, color);
    return g;
}

void paintCard(QPainter &painter, const QRectF &rect, qreal radius, const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedRect(rect, radius), controlBackground(palette));
    QPen pen(primary(palette, 0.07), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, radius - 0.5)));
    painter.restore();
}

void paintCard(QPainter &painter, const QRectF &rect, qreal radius, const QPalette &palette, const QRegion &dirty)
{
    // Clear of the one-pixel border, and of the corners' squares across either way.
    const QRectF across = rect.adjusted(radius, 1, -radius, -1);
    const QRectF down = rect.adjusted(1, radius, -1, -radius);
    const bool plain = !dirty.isEmpty() && std::all_of(dirty.begin(), dirty.end(), [&](const QRect &r) {
        return across.contains(QRectF(r)) || down.contains(QRectF(r));
    });
    if (!plain) {
        paintCard(painter, rect, radius, palette);
        return;
    }
    const QColor background = controlBackground(palette);
    for (const QRect &r : dirty)
        painter.fillRect(r, background);
}

qreal alignToPixel(qreal value, qreal devicePixelRatio)
{
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    return std::round(value * dpr) / dpr;
}

qreal hairlineWidth(qreal devicePixelRatio)
{
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    return std::max(1.0, std::floor(dpr)) / dpr;
}

void fillHairline(QPainter &painter, Qt::Orientation orientation, qreal at, qreal from, qreal to, const QColor &color)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal w = hairlineWidth(dpr);
    const qreal pos = alignToPixel(at, dpr);
    const qreal a = alignToPixel(from, dpr);
    const qreal b = alignToPixel(to, dpr);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (orientation == Qt::Horizontal)
        painter.fillRect(QRectF(a, pos, b - a, w), color);
    else
        painter.fillRect(QRectF(pos, a, w, b - a), color);
    painter.restore();
}

QColor selectionMark(const QPalette &palette)
{
    QColor mark = accent(palette);
    for (int pass = 0; pass < 2; ++pass)
        for (const QColor &list : {palette.color(QPalette::Base), palette.color(QPalette::Window)})
            mark = readable(mark, list, 3.2);
    return mark;
}

void paintSelection(QPainter &painter, const QRectF &band, const QPalette &palette, bool focused, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = accent(palette);
    fill.setAlphaF(focused ? 0.20f : 0.13f);
    painter.setBrush(fill);
    painter.drawPath(roundedRect(band, radius));
    const qreal inset = std::min(4.0, band.height() / 4);
    const QRectF bar(band.left() + 2, band.top() + inset, 3, band.height() - 2 * inset);
    painter.setBrush(selectionMark(palette));
    painter.drawPath(roundedRect(bar, 1.5));
    painter.restore();
}

namespace {

void strokeFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QColor &colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedRect(rect.adjusted(1, 1, -1, -1), std::max(0.0, radius - 1)));
    painter.restore();
}

} // namespace

void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QPalette &palette, const QColor &under)
{
    QColor mark = selectionMark(palette);
    for (int pass = 0; pass < 2; ++pass)
        for (const QColor &background : {palette.color(QPalette::Base), palette.color(QPalette::Window)})
            mark = readable(mark, composite(under, background), 3.2);
    strokeFocusRing(painter, rect, radius, mark);
}

void paintRowFocusRing(QPainter &painter, const QRectF &band, qreal radius, const QPalette &palette)
{
    // The band of a focused selection (paintSelection).
    QColor tint = accent(palette);
    tint.setAlphaF(0.20f);
    paintFocusRing(painter, band, radius, palette, tint);
}

void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QPalette &palette)
{
    strokeFocusRing(painter, rect, radius, selectionMark(palette));
}

bool showsFocusRing(const QWidget *widget)
{
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void setForeground(QWidget *widget, const QColor &c)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    widget->setPalette(p);
}

} // namespace pellmora::Style
