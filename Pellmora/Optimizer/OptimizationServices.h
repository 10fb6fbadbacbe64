#pragma once

#include "Platform/Workspace.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace pellmora {

class Optimizer;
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

} // namespace pellmora
