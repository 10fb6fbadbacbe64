#pragma once

#include <QtGlobal>

#include <optional>

namespace pellmora {

// The EWMH workspaces as a pager sees them, over this thread's X connection: which one is shown,
// which one a window is on, and requests to change either. (Bringing our own windows forward is
// WindowForward.h.)
namespace WindowActivation {

// The workspace the user is looking at, and the one a window is on (0xFFFFFFFF: all).
std::optional<quint32> currentDesktop();
std::optional<quint32> desktopOf(quint32 window);
// Asks the window manager to move a window to a workspace (tests and pagers).
bool moveToDesktop(quint32 window, quint32 desktop);
// Asks the window manager to show a workspace.
bool switchToDesktop(quint32 desktop);

} // namespace WindowActivation
} // namespace pellmora
