#include "Platform/FreeArea.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace pellmora::FreeArea {

namespace {

// The squared distance from a rectangle to a point, in 64-bit steps and a double square, so
// coordinates at either end of int (a client's Activate(INT_MAX, INT_MIN)) cannot overflow.
double freeAreaDistance(const QRect &rect, QPoint point)
{
    const qint64 x = point.x(), y = point.y();
    const qint64 left = rect.left(), right = rect.right(), top = rect.top(), bottom = rect.bottom();
    const qint64 dx = x < left ? left - x : x > right ? x - right : 0;
    const qint64 dy = y < top ? top - y : y > bottom ? y - bottom : 0;
    return double(dx) * double(dx) + double(dy) * double(dy);
}

// A workspace's whole pixels. Its edges come from the compositor as doubles; each is clamped to
// half a billion pixels either way first, so neither the conversion to int nor a width can
// overflow. Not finite: an empty rectangle.
QRect freeAreaPixels(const QRectF &r)
{
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) || !std::isfinite(r.height()))
        return {};
    constexpr double limit = 1 << 29;
    const auto edge = [&](double v) { return int(std::clamp(v, -limit, limit)); };
    const int left = edge(std::floor(r.left())), top = edge(std::floor(r.top()));
    const int right = edge(std::ceil(r.right())), bottom = edge(std::ceil(r.bottom()));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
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
    double best = std::numeric_limits<double>::infinity();
    for (const SwayWorkspace &w : workspaces) {
        const QRect rect = freeAreaPixels(w.rect);
        if (rect.isEmpty())
            continue;
        if (w.focused)
            focused = rect;
        if (!w.visible)
            continue;
        const double d = freeAreaDistance(rect, point);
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
