#pragma once

// The performance cards over a real optimizer (fake desktop, real children playing the
// applications, a resource log in a temporary folder) and a real resource recorder fed by
// fake probes, so every reading the cards get is one the recorder published.

#include "../Optimizer/OptimizerHarness.h"
#include "../ResourceLog/FakeProbes.h"

#include "System/ResourceRecorder.h"
#include "UI/Performance/PerformanceServices.h"

#include <QImage>

#include <gtest/gtest.h>

namespace pellmora::test {

class FakeEnvironment final : public RecorderEnvironment {
public:
    TrackingState trackingState() override { return TrackingState::tracking; }
    std::optional<BatteryInfo> battery() override { return std::nullopt; }
    bool lowPowerMode() override { return false; }
    std::optional<QString> frontmostBundleID() override { return std::nullopt; }
    int regularAppCount() override { return 3; }
    double secondsSinceInput() override { return 0; }
};

class CardsHarness {
public:
    explicit CardsHarness(int efficiencyCores = 4)
        : cores(efficiencyCores)
    {
        h.make();
        ResourceRecorder::Dependencies deps;
        deps.settings = &h.settings;
        deps.store = [] { return nullptr; };
        deps.sampler = std::make_unique<ResourceSampler>(std::make_unique<FakeProbes>(probes));
        deps.environment = std::make_shared<FakeEnvironment>();
        deps.optimizer = h.optimizer.get();
        deps.sink = h.optimizer.get();
        deps.now = [this] { return wall; };
        deps.monotonic = [this] { return monotonic; };
        recorder = std::make_unique<ResourceRecorder>(std::move(deps));
        probes->efficiencyCores = 0;

        services.recorder = recorder.get();
        services.optimizer = h.optimizer.get();
        services.settings = &h.settings;
        services.openOptimizationSettings = [this] {
            opened << h.settings.string(QStringLiteral("settingsTab"));
        };
        services.runningApps = [this] { return h.workspace.runningApplications(); };
        services.frontmostApp = [this] { return h.workspace.frontmostApplication(); };
        services.installedName = [](const QString &id) -> std::optional<QString> {
            if (id == QStringLiteral("org.gnome.Calculator"))
                return QStringLiteral("Calculator");
            return std::nullopt;
        };
        services.efficiencyCores = [this] { return cores; };
        // The optimizer's clock is the wall clock's minute, so tiers it sets read as they would.
        h.now = QDateTime::currentDateTime();
    }

    ~CardsHarness()
    {
        recorder.reset();
        if (h.optimizer)
            h.optimizer->setEnabled(false); // puts back anything still frozen or slowed
    }

    // One reading with these applications, as the recorder publishes it.
    const LiveResources &reading(std::vector<AppProcesses> apps)
    {
        probes->scan.apps = std::move(apps);
        probes->scan.hasCPU = true;
        // Far enough apart that every reading scans the applications again.
        wall = wall.addSecs(10);
        monotonic += 10;
        probes->advance(10);
        probes->advanceCores(500, 1000);
        recorder->sample();
        EXPECT_TRUE(waitUntil([&] { return !recorder->isSampleInFlight(); }));
        return *recorder->live();
    }

    void enable() { h.enable(); }

    OptimizerHarness h;
    std::shared_ptr<ProbeState> probes = std::make_shared<ProbeState>();
    std::unique_ptr<ResourceRecorder> recorder;
    QDateTime wall = QDateTime::currentDateTimeUtc();
    double monotonic = 1000;
    int cores;
    PerformanceServices services;
    QStringList opened;
};

// An application of a reading with its processes' memory in RAM.
inline AppProcesses app(const QString &id, const QString &name, uint64_t footprint, double cpuCores = 0,
                        std::optional<double> fastShare = std::nullopt, int processes = 1, bool background = false)
{
    AppProcesses a;
    a.id = id;
    a.name = name;
    if (!background)
        a.bundleID = id;
    a.footprint = footprint;
    a.resident = footprint;
    a.cpuCores = cpuCores;
    a.recentPcoreShare = fastShare;
    for (int i = 0; i < processes; ++i)
        a.processes.push_back(ProcessKey {100 + i, 1});
    return a;
}

// Writes a widget's picture when PELLMORA_SHOTS names a folder, for looking at by eye.
void saveShot(QWidget *widget, const QString &name);

} // namespace pellmora::test
