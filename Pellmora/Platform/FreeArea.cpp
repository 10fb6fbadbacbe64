#include "Platform/FreeArea.h"

#include <QtGlobal>

#include <limits>
#include <memory>

namespace pellmora::FreeArea {

namespace {

qint64 freeAreaDistance(const QRect &rect, QPoint point)
{
    const qint64 dx = point.x() < rect.left() ? rect.left() - point.x() : point.x() > rect.right() ? point.x() - rect.right() : 0;
    const qint64 dy = point.y() < rect.top() ? rect.top() - point.y() : point.y() > rect.bottom() ? point.y() - rect.bottom() : 0;
    return dx * dx + dy * dy;
}

struct FreeAreaSway {
    QByteArray socket;
    std::unique_ptr<SwayIpc> ipc;
};

FreeAreaSway &freeAreaSway()
{
    static FreeAreaSway sway;
    return sway;
}

} // namespace

std::optional<QRect> workspaceAreaAt(const QList<SwayWorkspace> &workspaces, QPoint point)
{
    std::optional<QRect> nearest, focused;
    qint64 best = std::numeric_limits<qint64>::max();
    for (const SwayWorkspace &w : workspaces) {
        const QRect rect = w.rect.toAlignedRect();
        if (rect.isEmpty())
            continue;
        if (w.focused)
            focused = rect;
        if (!w.visible)
            continue;
        const qint64 d = freeAreaDistance(rect, point);
        if (d < best) {
            best = d;
            nearest = rect;
        }
    }
    return nearest ? nearest : focused;
}

std::optional<QRect> compositorAreaAt(QPoint point)
{
    FreeAreaSway &sway = freeAreaSway();
    if (!sway.ipc) {
        sway.ipc = std::make_unique<SwayIpc>(sway.socket);
    }
    if (!sway.ipc->hasSocket())
        return std::nullopt;
    const auto workspaces = sway.ipc->workspaces();
    return workspaces ? workspaceAreaAt(*workspaces, point) : std::nullopt;
}

void setSwaySocket(const QByteArray &path)
{
    FreeAreaSway &sway = freeAreaSway();
    sway.socket = path;
    sway.ipc.reset();
}

} // namespace pellmora::FreeArea
