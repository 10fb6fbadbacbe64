#pragma once

#include "Platform/WaylandSwayIpc.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>

#include <optional>

namespace pellmora::FreeArea {

// The free area that serves a point, from sway's workspaces (layout coordinates): the visible
// workspace that holds the point, else the visible one nearest to it (a point on a bar lies just
// outside its workspace), else the focused one. None without workspaces.
std::optional<QRect> workspaceAreaAt(const QList<SwayWorkspace> &workspaces, QPoint point);

// The compositor's free area around a point, in its layout coordinates (the X pixels of
// Pellmora's XWayland windows), where it tells one: in a sway session the workspace's rectangle,
// which leaves its bars out. None elsewhere, or when sway does not answer.
std::optional<QRect> compositorAreaAt(QPoint point);

// Asks sway on this socket instead of $SWAYSOCK (tests); empty: $SWAYSOCK again.
void setSwaySocket(const QByteArray &path);

} // namespace pellmora::FreeArea
