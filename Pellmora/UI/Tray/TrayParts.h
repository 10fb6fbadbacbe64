#pragma once

#include "UI/Kit/SegmentedControl.h"
#include "UI/Kit/Style.h"

#include <QImage>
#include <QPainterPath>
#include <QStringList>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QLayout;
class QVBoxLayout;

namespace pellmora {

class WindowVisibilityObserver;

// What both tray panels share: the plain background, building their changing part anew after a
// light/dark switch, and telling when they are shown or hidden.
class TrayPanel : public QWidget {
    Q_OBJECT
public:
    ~TrayPanel() override;
    // Every text on the panel, top to bottom (for checks and accessibility).
    QStringList texts() const;

protected:
    explicit TrayPanel(int width, QWidget *parent = nullptr);
    // Builds the part of the panel that follows the model.
    virtual void rebuild() = 0;
    void watchVisibility(std::function<void(bool)> onChange);
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *event) override;

private:
    WindowVisibilityObserver *m_visibility = nullptr;
    bool m_rebuildQueued = false;
};

// A rounded fill behind a group of rows: the colour is worked out from the palette at each paint,
// so light and dark look right without rebuilding.
class TintedBox : public QWidget {
    Q_OBJECT
public:
    using Fill = std::function<QColor(const QPalette &)>;
    // As a radius: round ends whatever the height.
    static constexpr qreal capsule = -1;
    TintedBox(Fill fill, qreal radius, QWidget *parent = nullptr);
    // The label colour at 5 %: the quiet background of the panels' groups.
    static Fill faint();
    static Fill tinted(const QColor &color, qreal opacity);
    void setFill(Fill fill);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Fill m_fill;
    qreal m_radius;
};

// What the user must know before anything else in a panel: an orange box with a warning
// triangle and the text wrapped beside it. A control may follow the text on `row()`.
class WarningBox : public TintedBox {
    Q_OBJECT
public:
    WarningBox(const QString &text, QWidget *parent);
    QHBoxLayout *row() const { return m_row; }

private:
    QHBoxLayout *m_row;
};

// A filled circle.
class Dot : public QWidget {
    Q_OBJECT
public:
    Dot(const QColor &color, int diameter, QWidget *parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_color;
    int m_diameter;
};

// The kit's segmented control in the panels' caption font, chosen segment given up front.
class SegmentedPicker : public SegmentedControl {
    Q_OBJECT
public:
    SegmentedPicker(const QStringList &titles, int selected, QWidget *parent = nullptr);
    const QStringList &titles() const { return m_titles; }

private:
    QStringList m_titles;
};

namespace TrayLayout {
// Deletes every item and widget of a layout, nested layouts included.
void clear(QLayout *layout);
// Shows at once the widgets just added to a layout of an open panel. Qt shows them only when the
// event loop comes round again: until then the layout leaves them out, and a paint in between (or
// a loop held up) shows the panel without them, its footer halfway up. Widgets hidden on purpose
// stay hidden.
void showAdded(QLayout *layout);
QHBoxLayout *row(int spacing);
QVBoxLayout *column(int spacing);
// Every TextLabel's text below `widget`, in creation order.
QStringList texts(const QWidget *widget);
// A panel's plain window background.
void paintBackground(QWidget *widget);
// A transparent image `width` points wide and `height` pixels high at `scale` pixels per point,
// for drawing a tray label in points.
QImage labelCanvas(qreal width, int height, qreal scale);
// The outline drawn around a tray label's ink so it reads on any panel: dark around light ink,
// light around dark ink.
QColor haloFor(const QColor &ink);
// `image` with a thin halo of `halo` around everything drawn on it, `radius` device pixels wide.
QImage withHalo(const QImage &image, const QColor &halo, qreal radius);
} // namespace TrayLayout

// Square tray pictures for hosts that show nothing beside them: a figure as tall as the picture
// allows over a row of small badges (a status light, a symbol).
namespace TrayPicture {
// How much of the picture's height a figure takes when badges sit under it.
inline constexpr qreal figureShare = 0.62;
// The halo's width around a picture of `size` pixels.
qreal haloRadius(int size);
// Where a figure and its badges go in a square picture of `size` pixels: the figure's band on
// whole pixels, at least 60 % of the height, at the top with the badges' row under it (its
// height is the badges' size), or in the middle without badges.
struct Layout {
    QRectF figure;
    QRectF badges;
};
Layout layout(int size, bool withBadges);
// `text`'s outline in a narrow bold face, `suffix` after it at `suffixScale` of its size
// (a smaller "%"), in font units with the ink's top left at (0, 0).
QPainterPath figurePath(const QString &text, const QString &suffix = {}, qreal suffixScale = 1);
// Fills `band` with the outline: exactly as tall as the band, centred, narrowed where it is wider.
// Returns the horizontal scale divided by the vertical one (1: not narrowed).
qreal drawFigure(QPainter &painter, const QRectF &band, const QPainterPath &path, const QColor &ink);
// How much a figure would be narrowed to fit `band` (1: not at all).
qreal narrowing(const QRectF &band, const QPainterPath &path);
// The status light: a filled circle with a faint ring.
void drawLight(QPainter &painter, const QRectF &rect, const QColor &color);
// A pause sign: two upright bars.
void drawPauseBars(QPainter &painter, const QRectF &rect, const QColor &color);
// A chip: a square body with pins on every side.
void drawChip(QPainter &painter, const QRectF &rect, const QColor &color);
// A warning triangle with an exclamation mark cut out, in `color`.
void drawWarningTriangle(QPainter &painter, const QRectF &rect, const QColor &color);
// The picture `key` names, drawn by `draw` when it is not among the last few drawn. A tray item
// is redrawn at every reading while its figure rarely moves, and outlining the figure is the dear
// part. `key` must hold everything the picture shows; the application font is added to it.
// Main thread only.
QImage remembered(const QString &key, const std::function<QImage()> &draw);
} // namespace TrayPicture

} // namespace pellmora
