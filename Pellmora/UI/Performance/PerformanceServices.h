#pragma once

// What the performance page and its cards ask of the rest of the program. `live()` fills it with
// the program's own services; tests fill it with theirs (a recorder fed by a fake sampler, a real
// optimizer working on child processes).
//
// Each card of the page is a QWidget made with these services and fed every reading:
//
//     SomeCard(PerformanceServices &services, QWidget *parent = nullptr);
//     void apply(const LiveResources &live);   // called on the GUI thread, update in place
//
// The page owns the services and outlives its cards.

#include "Platform/Workspace.h"
#include "System/SSDSpeedTest.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pellmora {

class Optimizer;
class ResourceRecorder;
class Settings;
class SystemMonitor;

// How many cores of each kind the computer has; no efficiency cores means one kind of core.
struct CoreCounts {
    int performance = 1;
    int efficiency = 0;
    int total() const { return performance + efficiency; }
    static CoreCounts thisComputer();
};

struct PerformanceServices {
    ResourceRecorder *recorder = nullptr; // the live reading, the last 300 readings, the page pace
    Optimizer *optimizer = nullptr;       // null while the program has not made the optimizer
    Settings *settings = nullptr;
    // Opens the settings window on its Optimization tab.
    std::function<void()> openOptimizationSettings;
    // The desktop as the applications and optimization cards see it; each left empty falls back
    // on the program's own (the workspace, the identity resolver, the kernel's core counts).
    // The running regular applications, in the workspace's order.
    std::function<QList<RunningApp>()> runningApps;
    std::function<std::optional<RunningApp>()> frontmostApp;
    // The installed application's name from its desktop entry, when one is installed.
    std::function<std::optional<QString>(const QString &id)> installedName;
    // How many efficiency cores the computer has (0 on a computer with one kind of core).
    std::function<int()> efficiencyCores;

    // The chip temperature of the heat tile; without it the tile goes by the thermal state.
    SystemMonitor *monitor = nullptr;
    CoreCounts cores = CoreCounts::thisComputer();
    // The memory's top speed in bytes per second, when the firmware tells it.
    std::optional<double> ramTopSpeed;
    // Whether the kernel lists memory-controller counters (opening them may still be refused).
    bool memoryCounters = false;
    // Every swap area is on zram: swapped memory stays in RAM, compressed, and texts say "swap"
    // where they would say "the SSD".
    bool swapOnZram = false;
    // The computer has no swap area at all: the page says so once and leaves swap's figures
    // (always zero) and its chart out.
    bool noSwap = false;
    static bool swapIsZramOnly(const std::vector<std::string> &areas);
    // One SSD speed test; blocks, so the page runs it on a worker. Unset: 256 MB in the data
    // folder.
    std::function<std::optional<SSDSpeedTest::Result>()> runSSDTest;

    static PerformanceServices live();
};

} // namespace pellmora
