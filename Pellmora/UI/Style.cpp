#include "UI/Style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <array>

namespace pellmora::Style {

namespace {

constexpr qreal kDesignBody = 13.0;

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

QFont font(TextStyle style)
{
    const StyleMetrics s = metricsOf(style);
    return systemFont(s.size, s.weight);
}

QFont font(TextStyle style, QFont::Weight weight)
{
    return systemFont(metricsOf(style).size, weight);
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

QColor label(const QPalette &palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.88);
}

QColor secondaryLabel(const QPalette &palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.55);
}

QColor tertiaryLabel(const QPalette &palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.30);
}

QColor primary(const QPalette &palette, qreal opacity)
{
    return withAlpha(palette.color(QPalette::WindowText), opacity);
}

QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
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
        p.setColor(group, QPalette::PlaceholderText, withAlpha(text, 0.3));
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

void setForeground(QWidget *widget, const QColor &c)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    widget->setPalette(p);
}

} // namespace pellmora::Style
