#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "System/SystemMonitor.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace pellmora;
using pellmora::test::waitUntil;

namespace {

// Hands out the snapshots a test queues, records what was asked for, and can hold a reading.
class ScriptedSampler {
public:
    SystemSnapshot operator()(bool detailed)
    {
        std::unique_lock lock(m_mutex);
        m_requests.push_back(detailed);
        m_cv.wait(lock, [this] { return !m_hold; });
        SystemSnapshot s = m_next.empty() ? SystemSnapshot {} : m_next.front();
        if (!m_next.empty())
            m_next.erase(m_next.begin());
        return s;
    }
    void queue(SystemSnapshot s)
    {
        std::lock_guard lock(m_mutex);
        m_next.push_back(std::move(s));
    }
    void hold(bool on)
    {
        {
            std::lock_guard lock(m_mutex);
            m_hold = on;
        }
        m_cv.notify_all();
    }
    std::vector<bool> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_hold = false;
    std::vector<SystemSnapshot> m_next;
    std::vector<bool> m_requests;
};

struct MonitorRig {
    MonitorRig()
        : settings(dir.file("Pellmora.conf"))
    {
        settings.registerDefaults({{SettingsKey::showSystemMonitor, true}});
        monitor = std::make_unique<SystemMonitor>([this](bool d) { return script(d); }, &settings);
    }
    ~MonitorRig()
    {
        script.hold(false);
        monitor.reset();
    }
    bool applied(std::size_t n) { return waitUntil([&] { return monitor->cpuHistory().size() >= n; }); }
    void fireTimer() { QMetaObject::invokeMethod(monitor->timer(), "timeout", Qt::DirectConnection); }

    pellmora::test::TempFolder dir;
    Settings settings;
    ScriptedSampler script;
    std::unique_ptr<SystemMonitor> monitor;
};

SystemSnapshot withCpu(double cpu)
{
    SystemSnapshot s;
    s.cpu = cpu;
    return s;
}

AppResource app(const char *name, double cpu, std::uint64_t memory)
{
    return AppResource {name, name, std::nullopt, cpu, memory, 1};
}

} // namespace

TEST(SystemMonitor, StartsIdleAndSamplesOnRequest)
{
    MonitorRig rig;
    EXPECT_FALSE(rig.monitor->timer());
    EXPECT_FALSE(rig.monitor->snapshot());
    EXPECT_TRUE(rig.script.requests().empty());

    rig.monitor->scheduleTimer();
    ASSERT_TRUE(rig.monitor->timer());
    EXPECT_EQ(rig.monitor->timer()->interval(), 3000);
    QSignalSpy insights(rig.monitor.get(), &SystemMonitor::insightsChanged);
    rig.monitor->refresh();
    ASSERT_TRUE(rig.applied(1));
    EXPECT_EQ(rig.monitor->cpuHistory(), (std::vector<double> {0.0}));
    EXPECT_EQ(rig.script.requests(), (std::vector<bool> {false}));
    ASSERT_EQ(rig.monitor->insights().size(), 1u);
    EXPECT_EQ(rig.monitor->insights()[0].id, "ok");
    EXPECT_EQ(insights.count(), 1);
    EXPECT_FALSE(rig.monitor->isInFlight());
}

TEST(SystemMonitor, RequestWhileInFlightIsDropped)
{
    MonitorRig rig;
    rig.script.hold(true);
    rig.monitor->refresh();
    ASSERT_TRUE(waitUntil([&] { return rig.script.requests().size() == 1; }));
    rig.monitor->refresh();
    rig.monitor->refresh();
    EXPECT_TRUE(rig.monitor->isInFlight());
    rig.script.hold(false);
    ASSERT_TRUE(rig.applied(1));
    EXPECT_EQ(rig.script.requests().size(), 1u);
    rig.monitor->refresh();
    ASSERT_TRUE(rig.applied(2));
}

TEST(SystemMonitor, HistoryKeepsTheLastSixty)
{
    MonitorRig rig;
    for (int i = 0; i < 61; ++i) {
        rig.script.queue(withCpu(i / 100.0));
        rig.monitor->refresh();
        ASSERT_TRUE(waitUntil([&] { return !rig.monitor->isInFlight(); }));
    }
    const auto &h = rig.monitor->cpuHistory();
    ASSERT_EQ(h.size(), 60u);
    EXPECT_DOUBLE_EQ(h.front(), 0.01);
    EXPECT_DOUBLE_EQ(h.back(), 0.60);
}

TEST(SystemMonitor, ReadingsWithoutDetailsKeepTheLastListsAndTemperature)
{
    MonitorRig rig;
    SystemSnapshot detailed;
    detailed.temperature = 71;
    detailed.temperatureAt = std::chrono::steady_clock::time_point(std::chrono::seconds(5));
    detailed.topCPU = {app("Atlas", 0.5, 100)};
    detailed.topMemory = {app("Atlas", 0.5, 100)};
    detailed.hasAppCPU = true;
    detailed.thermalState = ThermalState::fair;
    rig.script.queue(detailed);
    SystemSnapshot plain;
    plain.thermalState = ThermalState::fair;
    plain.memoryUsed = 42;
    rig.script.queue(plain);
    rig.monitor->refresh();
    ASSERT_TRUE(rig.applied(1));
    rig.monitor->refresh();
    ASSERT_TRUE(rig.applied(2));
    const SystemSnapshot &s = *rig.monitor->snapshot();
    EXPECT_EQ(s.memoryUsed, 42u);
    EXPECT_EQ(s.topCPU, detailed.topCPU);
    EXPECT_EQ(s.topMemory, detailed.topMemory);
    EXPECT_TRUE(s.hasAppCPU);
    EXPECT_EQ(s.temperature, 71);
    EXPECT_EQ(s.temperatureAt, detailed.temperatureAt); // the kept value tells its age
    EXPECT_EQ(rig.monitor->insights()[0].text, "Your computer is getting warm — Atlas is working it hardest.");

    SystemSnapshot fresh;
    fresh.temperature = 60;
    fresh.topMemory = {app("Mira", 0, 5)};
    rig.script.queue(fresh);
    rig.monitor->refresh();
    ASSERT_TRUE(rig.applied(3));
    EXPECT_EQ(rig.monitor->snapshot()->temperature, 60);
    EXPECT_TRUE(rig.monitor->snapshot()->topCPU.empty());
    EXPECT_FALSE(rig.monitor->snapshot()->hasAppCPU);
}

TEST(SystemMonitor, OpeningThePanelSamplesWithDetailsTwice)
{
    MonitorRig rig;
    rig.monitor->scheduleTimer();
    QTimer *hiddenTimer = rig.monitor->timer();
    QSignalSpy visible(rig.monitor.get(), &SystemMonitor::panelVisibleChanged);
    rig.monitor->setPanelVisible(true);
    EXPECT_NE(rig.monitor->timer(), hiddenTimer);
    EXPECT_EQ(rig.monitor->timer()->interval(), 2000);
    EXPECT_EQ(visible.count(), 1);
    // At once, then one second later.
    ASSERT_TRUE(waitUntil([&] { return rig.script.requests().size() == 2; }, 4000));
    EXPECT_EQ(rig.script.requests(), (std::vector<bool> {true, true}));

    QTimer *visibleTimer = rig.monitor->timer();
    rig.monitor->setPanelVisible(true); // no change: nothing happens
    EXPECT_EQ(rig.monitor->timer(), visibleTimer);
    EXPECT_EQ(visible.count(), 1);

    ASSERT_TRUE(waitUntil([&] { return !rig.monitor->isInFlight(); }));
    rig.monitor->setPanelVisible(false);
    EXPECT_EQ(rig.monitor->timer()->interval(), 3000);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.script.requests().size(), 2u); // closing takes no reading
    rig.fireTimer();
    ASSERT_TRUE(waitUntil([&] { return rig.script.requests().size() == 3; }));
    EXPECT_FALSE(rig.script.requests().back()); // without details
}

TEST(SystemMonitor, WithThePanelClosedTheWindowThreadGetsReadingsOnlyWhenTheTrayWouldChange)
{
    MonitorRig rig;
    // What the tray shows of a reading: the load in whole percent.
    rig.monitor->setShownKey([](const SystemSnapshot &s) { return QString::number(std::lround(s.cpu * 100)); });
    QSignalSpy changed(rig.monitor.get(), &SystemMonitor::snapshotChanged);
    for (double cpu : {0.10, 0.101, 0.102, 0.30, 0.301})
        rig.script.queue(withCpu(cpu));
    // The panel closed: the queue reads every 3 seconds by itself, without the window thread.
    rig.monitor->scheduleTimer();
    EXPECT_FALSE(rig.monitor->timer()->isActive());
    ASSERT_TRUE(waitUntil([&] { return rig.monitor->queueReadings() >= 5; }, 30000));
    QCoreApplication::processEvents();
    // The first reading and the one that shows 30 % are handed over, each with those before it.
    EXPECT_EQ(rig.monitor->handOvers(), 2u);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(rig.monitor->cpuHistory(), (std::vector<double> {0.10, 0.101, 0.102, 0.30}));
    EXPECT_EQ(rig.script.requests(), (std::vector<bool>(5, false))); // without details

    // Opening the panel takes the waiting one at once, then samples with details.
    rig.monitor->setPanelVisible(true);
    EXPECT_DOUBLE_EQ(rig.monitor->cpuHistory().back(), 0.301);
    ASSERT_TRUE(waitUntil([&] { return rig.script.requests().size() == 6; }, 4000));
    EXPECT_TRUE(rig.script.requests()[5]);
    EXPECT_TRUE(rig.monitor->timer()->isActive());
}

TEST(SystemMonitor, ThePerformancePageGetsEveryReading)
{
    MonitorRig rig;
    rig.monitor->setShownKey([](const SystemSnapshot &) { return QString(); }); // the tray never changes
    rig.monitor->setPageWatching(true);
    rig.monitor->scheduleTimer();
    ASSERT_TRUE(waitUntil([&] { return rig.monitor->queueReadings() >= 2; }, 20000));
    EXPECT_TRUE(waitUntil([&] { return rig.monitor->cpuHistory().size() == 2; }));
    EXPECT_EQ(rig.monitor->handOvers(), 2u);
}

TEST(SystemMonitor, SwitchedOffItemSamplesOnlyWithThePanelOpen)
{
    MonitorRig rig;
    rig.settings.setValue(SettingsKey::showSystemMonitor, false);
    rig.monitor->scheduleTimer();
    rig.fireTimer();
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.script.requests().empty());
    EXPECT_FALSE(rig.monitor->snapshot());
    rig.monitor->setPanelVisible(true);
    ASSERT_TRUE(rig.applied(1));
    ASSERT_TRUE(waitUntil([&] { return !rig.monitor->isInFlight(); }));
    const auto before = rig.script.requests().size();
    rig.fireTimer();
    ASSERT_TRUE(waitUntil([&] { return rig.script.requests().size() == before + 1; }));
}
