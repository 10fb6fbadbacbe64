#pragma once

// A performance page over the real resource recorder, fed by probes the test sets (no resource
// log), with its own settings in a temporary folder.
#include "ResourceLog/FakeProbes.h"

#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "System/ResourceRecorder.h"
#include "UI/Performance/PerformanceServices.h"
#include "support/TestSupport.h"

#include <memory>

namespace pellmora::test {

class QuietEnvironment final : public RecorderEnvironment {
public:
    TrackingState trackingState() override { return TrackingState::tracking; }
    std::optional<BatteryInfo> battery() override { return std::nullopt; }
    bool lowPowerMode() override { return false; }
    std::optional<QString> frontmostBundleID() override { return std::nullopt; }
    int regularAppCount() override { return 1; }
    double secondsSinceInput() override { return 0; }
};

struct PageFixture {
    PageFixture()
    {
        settings.registerDefaults({{SettingsKey::resourceLogEnabled, false}, {SettingsKey::resourceDetail, 1}});
        probes->memory = ResourceProbes::Memory {};
        probes->memory->breakdown = {6ull << 30, 1ull << 30, 0, 4ull << 30, 5ull << 30};
        ResourceRecorder::Dependencies deps;
        deps.settings = &settings;
        deps.store = [] { return nullptr; };
        deps.sampler = std::make_unique<ResourceSampler>(std::make_unique<FakeProbes>(probes));
        deps.environment = std::make_shared<QuietEnvironment>();
        deps.now = [this] { return wall; };
        deps.monotonic = [this] { return monotonic; };
        recorder = std::make_unique<ResourceRecorder>(std::move(deps));
    }

    PerformanceServices services(CoreCounts cores = {4, 0})
    {
        PerformanceServices s;
        s.recorder = recorder.get();
        s.settings = &settings;
        s.cores = cores;
        s.openOptimizationSettings = [this] { ++settingsOpened; };
        return s;
    }

    void advance(double seconds)
    {
        wall = wall.addMSecs(qint64(seconds * 1000));
        monotonic += seconds;
        probes->advance(seconds);
        probes->advanceCores(uint64_t(seconds * 30), uint64_t(seconds * 100));
    }
    // One whole reading, `seconds` after the previous one.
    bool tick(double seconds = 2)
    {
        advance(seconds);
        recorder->sample();
        return waitUntil([&] { return !recorder->isSampleInFlight(); });
    }

    TempFolder dir;
    Settings settings {dir.file("Pellmora.conf")};
    std::shared_ptr<ProbeState> probes = std::make_shared<ProbeState>();
    QDateTime wall = QDateTime::fromSecsSinceEpoch(1796119200, Qt::UTC);
    double monotonic = 1000;
    std::unique_ptr<ResourceRecorder> recorder;
    int settingsOpened = 0;
};

} // namespace pellmora::test
