#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPalette>
#include <QRectF>

#include "Core/Models.h"

class QPainter;
class QWidget;

namespace pellmora {

// Text styles of the program, sized relative to the application font so that a user's larger
// desktop font makes every view larger alike.
enum class TextStyle {
    LargeTitle,
    Title2,
    Title3,
    Headline,
    Subheadline,
    Body,
    Callout,
    Caption,
    Caption2,
};

enum class SystemColor { Blue, Teal, Purple, Orange, Red, Brown, Gray, Green, Mint, Yellow, Pink, Indigo };

namespace Style {

// The design sizes below are in the units of a 13-pixel body font; scale() maps them onto the
// application font.
qreal scale();
qreal scaled(qreal designSize);

QFont font(TextStyle style);
QFont font(TextStyle style, QFont::Weight weight);
// The application's font at a design size and weight.
QFont systemFont(qreal designSize, QFont::Weight weight = QFont::Normal);
// The same font with digits of equal width, so figures that change do not make text jump.
QFont figures(const QFont &font);

bool isDark(const QPalette &palette);
QColor color(SystemColor color, bool dark);
QColor color(SystemColor color, const QPalette &palette);

// A category's colour in the palette's appearance.
QColor categoryColor(ActivityCategory category, const QPalette &palette);
QColor categoryColor(ActivityCategory category, bool dark);

// Semantic colours of the given palette.
QColor label(const QPalette &palette);
QColor secondaryLabel(const QPalette &palette);
QColor tertiaryLabel(const QPalette &palette);
// The label colour at an opacity (0...1): tracks, hairlines and faint fills.
QColor primary(const QPalette &palette, qreal opacity);
QColor accent(const QPalette &palette);
QColor controlBackground(const QPalette &palette);
QColor windowBackground(const QPalette &palette);

// A light and a dark palette for the program's windows.
QPalette palette(bool dark);

// A rounded rectangle whose corners blend smoothly into the sides.
QPainterPath roundedRect(const QRectF &rect, qreal radius);
QPainterPath capsule(const QRectF &rect);

// A colour's gentle top-to-bottom gradient, a little lighter at the top.
QLinearGradient gradient(const QColor &color, const QRectF &rect);

// The card look: a fill in the control background colour and a faint 1-point border drawn
// inside the edge, so it adds nothing to the size.
void paintCard(QPainter &painter, const QRectF &rect, qreal radius, const QPalette &palette);

// A widget's colour roles for plain labels.
void setForeground(QWidget *widget, const QColor &color);

} // namespace Style
} // namespace pellmora
