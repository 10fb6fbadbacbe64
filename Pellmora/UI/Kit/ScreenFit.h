#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QMainWindow;
class QScreen;
class QWidget;

namespace pellmora {

// Room for a window's frame before the window manager has said how large it is: borders and
// a title bar.
inline constexpr QSize windowFrameAllowance { 16, 48 };

// The part of a screen that windows and panels may use: its available geometry (the desktop's
// panels left out), narrowed to the workspace's free area where the compositor tells it (sway
// leaves its bars out of a workspace, but not out of XWayland's screens).
QRect freeArea(const QScreen *screen);
// The free area of the screen at a point, else of the primary screen.
QRect freeAreaAt(QPoint global);
// A rectangle in the window system's pixels of `screen` in Qt's coordinates (they differ by
// QT_SCALE_FACTOR), rounded inwards.
QRect fromNativePixels(const QScreen *screen, const QRect &native);
QPoint toNativePixels(const QScreen *screen, QPoint logical);
// A point in the window system's pixels (a tray host's click) in Qt's coordinates, on the screen
// that holds it (else the primary screen).
QPoint fromNativePoint(QPoint native);

// `wanted` made to fit the free area of the screen the window is on (or the primary screen),
// frame included; never below `minimum` where the screen has room for it.
QSize fittedToScreen(const QWidget *window, QSize wanted, QSize minimum);
// The room a window has on its screen: the free area less the frame.
QSize windowRoom(const QWidget *window);
// Fits a window to the screen's free area: its minimum size is `minimum` where the screen has
// room for it and the room otherwise, and it is resized to fit. On a small screen it opens as
// large as fits instead of running past the screen's edge. When the free area shrinks later (a
// panel that starts after the window) the window comes down with it. A window whose content
// scrolls when small (scrollWhenSmall) puts that minimum on its content instead and takes any
// size itself: the content then scrolls in a tile narrower than it.
void fitToScreen(QWidget *window, QSize minimum);
// Puts a main window's content in a scroll area that scrolls only while the window is smaller
// than the content can become (a small screen, a tiling layout that gives it less): the content
// is then shown whole at its smallest and scrolled, instead of squeezed and cut.
void scrollWhenSmall(QMainWindow *window);

} // namespace pellmora
