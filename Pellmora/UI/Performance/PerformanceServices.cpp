#include "UI/Performance/PerformanceServices.h"

#include "Core/Settings.h"
#include "Optimizer/Optimizer.h"
#include "Platform/Settings.h"
#include "System/DataSpeeds.h"
#include "System/KernelStats.h"
#include "System/ResourceRecorder.h"
#include "System/SystemMonitor.h"
#include "UI/Kit/Components.h"

namespace pellmora {

CoreCounts CoreCounts::thisComputer()
{
    return {KernelStats::performanceCores(), KernelStats::efficiencyCores()};
}

PerformanceServices PerformanceServices::live()
{
    PerformanceServices s;
    s.recorder = &ResourceRecorder::shared();
    s.optimizer = Optimizer::sharedIfMade();
    s.settings = &Settings::shared();
    s.monitor = &SystemMonitor::shared();
    s.ramTopSpeed = RAMSpeed::topSpeed();
    Settings *settings = s.settings;
    s.openOptimizationSettings = [settings] {
        settings->setValue(QString::fromLatin1(SettingsKey::settingsTab), QStringLiteral("optimization"));
        CreditLine::openSettings();
    };
    return s;
}

} // namespace pellmora
