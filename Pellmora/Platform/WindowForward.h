#pragma once

class QWindow;

namespace pellmora {

// Moves a shown top-level window onto the workspace the user is looking at and asks for it to be
// raised and focused. On X11 the window manager is asked through EWMH (_NET_WM_DESKTOP, then
// _NET_ACTIVE_WINDOW as a pager would, which focus-stealing rules let through); elsewhere
// Qt's own raise and activation are all there is.
void bringWindowForward(QWindow *window);

} // namespace pellmora
