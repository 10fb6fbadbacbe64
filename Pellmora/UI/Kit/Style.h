#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QList>
#include <QPainterPath>
#include <QPalette>
#include <QRectF>
#include <QRegion>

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

// A named colour's shade for text: the same hue, darkened in light mode or lightened in dark
// mode until it reads (4.5:1) on the window, the control background and its own faint fill.
QColor textColor(SystemColor color, bool dark);
QColor textColor(SystemColor color, const QPalette &palette);
// Any tint made readable as text on the palette's window and control backgrounds.
QColor readableText(const QColor &tint, const QPalette &palette);
QColor categoryTextColor(ActivityCategory category, const QPalette &palette);

// WCAG contrast ratio (1...21) of two colours; a translucent colour counts as drawn on `over`.
double contrast(const QColor &a, const QColor &b);
QColor composite(const QColor &top, const QColor &bottom);
// `tint` darkened (on a light background) or lightened (on a dark one), hue kept, until it
// reaches `ratio` against `background`.
QColor readable(const QColor &tint, const QColor &background, double ratio = 4.5);
// The faintest backgrounds text of the kit sits on: window, control background and the faint
// group fill, each under the palette.
QList<QColor> textBackgrounds(const QPalette &palette);

// A category's colour in the palette's appearance.
QColor categoryColor(ActivityCategory category, const QPalette &palette);
QColor categoryColor(ActivityCategory category, bool dark);

// Semantic colours of the given palette.
QColor label(const QPalette &palette);
QColor secondaryLabel(const QPalette &palette);
QColor tertiaryLabel(const QPalette &palette);
// A field's placeholder: as faint as a text may be and still read (4.5:1) on the field and the
// window around it.
QColor placeholderText(const QPalette &palette);
// Sets the placeholder colour of every colour group from the palette's own text colours.
void setReadablePlaceholder(QPalette &palette);
// The label colour at an opacity (0...1): tracks, hairlines and faint fills.
QColor primary(const QPalette &palette, qreal opacity);
QColor accent(const QPalette &palette);
// The accent as text (links): readable on the window and control backgrounds.
QColor accentText(const QPalette &palette);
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
// The same for a paint event's `dirty` region: a region inside the plain middle, as a live figure
// repainting leaves it, is filled without outlining the whole card.
void paintCard(QPainter &painter, const QRectF &rect, qreal radius, const QPalette &palette, const QRegion &dirty);

// Hairlines at fractional scales: a coordinate snapped to the device pixel grid, and the width
// of one device pixel (or whole pixels at scale 2 and above) in points.
qreal alignToPixel(qreal value, qreal devicePixelRatio);
qreal hairlineWidth(qreal devicePixelRatio);
// A horizontal or vertical hairline at `at` (points), crisp at any scale.
void fillHairline(QPainter &painter, Qt::Orientation orientation, qreal at, qreal from, qreal to, const QColor &color);

// A list's selected row: a soft accent band (stronger while the list has focus) and a solid
// accent bar at its leading edge. The bar reads (3:1 and more) against the list in light and
// dark whether or not the list has focus, as a page selects its first row before the user
// reaches the list.
void paintSelection(QPainter &painter, const QRectF &band, const QPalette &palette, bool focused, qreal radius = 6);
// The bar's colour: the accent, darkened or lightened until it reads on the window and the
// control backgrounds.
QColor selectionMark(const QPalette &palette);

// The keyboard focus ring of a control the program draws itself: a 2-point outline in the
// selection mark's colour (3:1 against the window and the cards) just inside `rect`.
void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QPalette &palette);
// The ring over a fill of its control (`under`, over the window): darkened or lightened until it
// reads on that fill too.
void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QPalette &palette, const QColor &under);
// The ring on a list's row the keyboard is on, selected or not: it reads on the selection's band.
void paintRowFocusRing(QPainter &painter, const QRectF &band, qreal radius, const QPalette &palette);
// Whether a control shows its ring: it has focus and the focus came from the keyboard, so a
// button clicked with the mouse shows none.
bool showsFocusRing(const QWidget *widget);

// A widget's colour roles for plain labels.
void setForeground(QWidget *widget, const QColor &color);

} // namespace Style
} // namespace pellmora
