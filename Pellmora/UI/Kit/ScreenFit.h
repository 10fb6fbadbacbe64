#pragma once

#include <QSize>

class QWidget;

namespace pellmora {

// Room for a window's frame before the window manager has said how large it is: borders and
// a title bar.
inline constexpr QSize windowFrameAllowance { 16, 48 };

// `wanted` made to fit the free area of the screen the window is on (or the primary screen),
// frame included, never below `minimum`.
QSize fittedToScreen(const QWidget *window, QSize wanted, QSize minimum);
// Resizes a window so that it fits the screen's free area: on a screen smaller than the usual
// size (1280 x 800, 1366 x 768) it opens as large as fits, never below `minimum`, instead of
// running past the screen's edge.
void fitToScreen(QWidget *window, QSize minimum);

} // namespace pellmora
