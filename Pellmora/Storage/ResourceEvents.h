#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace pellmora {

// Kinds of resource log events; stored in `events.kind` by their case names.
enum class ResourceEventKind {
    freeze,
    thaw,
    wake,
    efficient,
    restored,
    quit,
    slowdown,
    pressure,
    runaway,
    override_,
    optimizerOn,
    optimizerOff,
    recovered,
    appOpened,
    appClosed,
    macSlept,
    macWoke,
    activity,
    power,
    thermal,
    configChanged,
};

namespace ResourceEventKinds {
// Every kind, in declaration order.
const std::array<ResourceEventKind, 21> &all();
// The stored name ("freeze", "override", "macSlept", ...).
QString rawValue(ResourceEventKind kind);
// No kind for a text that is not a stored name (titles included).
std::optional<ResourceEventKind> fromRaw(const QString &raw);
// Shown to the user beside the event.
QString title(ResourceEventKind kind);
// Name of the symbol drawn beside the event.
QString symbol(ResourceEventKind kind);
} // namespace ResourceEventKinds

// The application an event concerns: its identifier and display name.
struct EventApp {
    QString id;
    QString name;
};

// One stored event.
struct ResourceEvent {
    int64_t id = 0;
    QDateTime at;
    ResourceEventKind kind = ResourceEventKind::freeze;
    std::optional<QString> appID;
    std::optional<QString> appName;
    QString detail;
    std::optional<uint64_t> bytes;
    bool operator==(const ResourceEvent &) const = default;
};

} // namespace pellmora
