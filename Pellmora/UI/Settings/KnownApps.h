#pragma once

#include "Platform/Workspace.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QComboBox;

namespace pellmora {

class Optimizer;
class OptimizerAlerts;
class ResourceStore;
class Settings;

// What the Optimization tab asks of the rest of the program. `live()` fills it with the program's
// own services; tests fill it with theirs.
struct OptimizationServices {
    Optimizer *optimizer = nullptr;
    Settings *settings = nullptr;
    // The running regular applications, in the workspace's order.
    std::function<QList<RunningApp>()> runningApps;
    // The installed application's name from its desktop entry, when one is installed.
    std::function<std::optional<QString>(const QString &id)> installedName;
    // Asks the notification server once to be ready (Linux asks no permission).
    std::function<void()> requestNotifications;
    // Whether a notification server is on the session bus or can be started there.
    std::function<bool()> notificationServer;
    // The resource log: its file, its size, emptying it (called on a worker), rescheduling the
    // recorder after its pace changed.
    std::function<QString()> logPath;
    std::function<int64_t()> logSize;
    std::function<bool()> deleteLog;
    std::function<void()> rescheduleRecorder;
    std::function<void(const QString &path)> reveal;
    // How many efficiency cores the computer has (none on a computer with one kind of core).
    std::function<int()> efficiencyCores;

    static OptimizationServices live();
};

// An application the tab can offer: its id and its name when the list was made.
struct KnownApp {
    QString id;
    QString name;
    bool operator==(const KnownApp &) const = default;
};

// The applications the Optimization tab offers: running regular applications and every one named
// by a usual tier or a schedule, sorted by name. Built afresh at each use.
QList<KnownApp> knownApps(const OptimizationServices &services);
// The running application's name, else the installed entry's, else the id itself.
QString knownAppName(const OptimizationServices &services, const QString &id);
// Applications whose treatment cannot be changed: the essentials and Pellmora itself.
bool isEssentialApp(const QString &id);

// The one picker of an application's tier (each app's usual tier, a schedule's tier), its
// items carrying the tiers' raw numbers; and showing a tier in it.
QComboBox *makeTierPicker(const QString &accessibleName);
void showTier(QComboBox *picker, int tier);

} // namespace pellmora
