#pragma once

#include "Core/Models.h"
#include "Storage/ResourceRecords.h"
#include "System/KernelStats.h"

#include <QString>

#include <optional>
#include <vector>

namespace pellmora {

struct AppProcesses;

// The sentences of the events the resource recorder notes. Pure.
namespace EventNotes {

QString stateName(TrackingState state); // "Active", "Idle", "Away", "Paused"
QString pressureName(MemoryPressure pressure); // "Normal", "High", "Critical"
QString thermalName(int rawState); // "Nominal", "Fair", "Serious", "Critical" (above 3 too)

// "Active → Idle. No keyboard or mouse for 3 minutes." / "Idle → Away."
QString activity(TrackingState from, TrackingState to, int idleMinutes);
// "Now: <label>."
QString configChanged(const QString &label);
// "Memory pressure high, 2.1 GB of swap in use. Most memory: Safari 3.2 GB, Mail 850 MB."
QString pressure(MemoryPressure now, uint64_t swapUsed, const std::vector<AppProcesses> &apps);
// "Heat rose to Serious." / "Heat eased to Nominal."
QString heat(int fromRawState, int toRawState);
// "Running on battery (57%)." / "Plugged in."
QString powerSource(bool pluggedIn, std::optional<int> batteryLevel);
// "Low Power Mode on." / "Low Power Mode off."
QString lowPower(bool on);
// The reasons, the applications with most memory and the busiest ones of a slowdown minute.
QString slowdown(const SystemMinute &minute, const std::vector<AppMinute> &apps);
// "<name> was opened." / "<name> was closed."
QString app(const QString &name, bool opened);
QString slept();
// "Woke after 2h 5m asleep." / "The computer woke up."
QString woke(std::optional<double> secondsAsleep);

} // namespace EventNotes

} // namespace pellmora
