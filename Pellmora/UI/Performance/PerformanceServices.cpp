#include "UI/Performance/PerformanceServices.h"

#include "Core/Settings.h"
#include "Optimizer/Optimizer.h"
#include "Platform/PerfUncore.h"
#include "Platform/ProcFs.h"
#include "Platform/Settings.h"
#include "System/DataSpeeds.h"
#include "System/KernelStats.h"
#include "System/ResourceRecorder.h"
#include "System/SystemMonitor.h"
#include "UI/Kit/Components.h"

#include <algorithm>

namespace pellmora {

CoreCounts CoreCounts::thisComputer()
{
    return {KernelStats::performanceCores(), KernelStats::efficiencyCores()};
}

bool PerformanceServices::swapIsZramOnly(const std::vector<std::string> &areas)
{
    return !areas.empty() && std::all_of(areas.begin(), areas.end(), [](const std::string &name) {
        return name.rfind("/dev/zram", 0) == 0;
    });
}

PerformanceServices PerformanceServices::live()
{
    PerformanceServices s;
    s.recorder = &ResourceRecorder::shared();
    s.optimizer = Optimizer::sharedIfMade();
    s.settings = &Settings::shared();
    s.monitor = &SystemMonitor::shared();
    s.ramTopSpeed = RAMSpeed::topSpeed();
    s.memoryCounters = !memoryControllerEvents().empty();
    const auto swapAreas = ProcFs().swapAreas();
    s.swapOnZram = swapIsZramOnly(swapAreas);
    s.noSwap = swapAreas.empty();
    Settings *settings = s.settings;
    s.openOptimizationSettings = [settings] {
        settings->setValue(QString::fromLatin1(SettingsKey::settingsTab), QStringLiteral("optimization"));
        CreditLine::openSettings();
    };
    return s;
}

} // namespace pellmora
