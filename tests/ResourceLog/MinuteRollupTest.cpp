#include "System/MinuteRollup.h"
#include "System/StallProbe.h"
#include "Platform/SerialQueue.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

const QDateTime start = QDateTime::fromSecsSinceEpoch(1796119200, Qt::UTC);

MinuteSample sample(double seconds = 1, int activity = 0)
{
    MinuteSample s;
    s.comparable = true;
    s.cpu = 0.5;
    s.cpuPerformance = 0.6;
    s.cpuEfficiency = 0.2;
    s.memoryUsed = 1000;
    s.compressed = 10;
    s.swapUsed = 77;
    s.seconds = seconds;
    s.activity = activity;
    return s;
}

struct AppFigures {
    double cpu = 0;
    uint64_t memory = 20ull << 20;
    double front = 0;
    int64_t state = 0;
    uint64_t diskRead = 0;
    uint64_t diskWritten = 0;
    uint64_t energy = 0;
};

void addApp(MinuteRollup &rollup, const AppFigures &f)
{
    rollup.app("org.example.app", "Example").add(f.cpu, f.memory, f.memory / 2, std::nullopt, 0, f.front,
        f.state, 3, f.diskRead, f.diskWritten, f.energy, 0);
}

} // namespace

TEST(MinuteRollup, OneIncomparableSampleKeepsOnlyItsOwnFigures)
{
    MinuteRollup rollup;
    MinuteSample s = sample(2, 1);
    s.comparable = false;
    s.ram = MinuteSample::Traffic {100, 100};
    s.ssd = MinuteSample::Traffic {100, 100};
    s.ssdWaitSeconds = 0.001;
    s.ssdRequestsPerSecond = 5;
    s.pressureLevel = 2;
    s.thermal = 1;
    rollup.add(s);
    const auto [minute, apps] = rollup.finish(start, 16);
    EXPECT_EQ(minute.cpu, 0);
    EXPECT_EQ(minute.cpuPeak, 0);
    EXPECT_EQ(minute.ramRead, 0);
    EXPECT_EQ(minute.ssdPeak, 0);
    EXPECT_EQ(minute.ssdWaitMicroseconds, 0);
    EXPECT_EQ(minute.memoryUsed, 1000u);
    EXPECT_EQ(minute.memoryTotal, 16u);
    EXPECT_EQ(minute.pressure, 2);
    EXPECT_EQ(minute.thermal, 1);
    EXPECT_EQ(minute.idleSeconds, 2);
    EXPECT_EQ(minute.processes, 0);
    EXPECT_TRUE(apps.empty());
    ASSERT_TRUE(minute.config);
    EXPECT_EQ(minute.config->key(), "off");
}

// The part of the closing sample's interval that lay in the minute: its seconds count there, its
// loads only where the minute has none of its own, its change of front application in the next.
TEST(MinuteRollup, TheClosingSamplesTailCountsInTheMinuteItLayIn)
{
    struct Case {
        const char *name;
        bool ownLoad;      // the minute's own sample had a previous reading
        double ownSeconds;
        double tail;
        double cpu;        // of the closed minute
        int64_t active;
        bool holdsReadings;
    };
    const Case cases[] = {
        {"the log's first sample, a second before the minute ends", false, 0, 1, 0.9, 1, true},
        {"its last half second", false, 0, 0.5, 0.9, 1, true},
        {"under half a second", false, 0, 0.4, 0.9, 0, false},
        {"a minute with loads of its own keeps them", true, 29, 1, 0.5, 30, true},
        {"no tail", true, 30, 0, 0.5, 30, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MinuteRollup rollup;
        MinuteSample own = sample(c.ownSeconds);
        own.comparable = c.ownLoad;
        own.frontmost = QStringLiteral("org.a");
        rollup.add(own);
        MinuteSample closing = sample(1);
        closing.cpu = 0.9;
        closing.frontmost = QStringLiteral("org.b");
        rollup.addTail(closing, c.tail);
        EXPECT_EQ(rollup.holdsReadings(), c.holdsReadings);
        const SystemMinute minute = rollup.finish(start, 16).first;
        EXPECT_DOUBLE_EQ(minute.cpu, c.cpu);
        EXPECT_EQ(minute.activeSeconds, c.active);
        EXPECT_EQ(minute.switches, 0);
        // The switch to org.b counts in the minute the closing sample opens.
        rollup.add(closing);
        EXPECT_EQ(rollup.finish(start.addSecs(60), 16).first.switches, 1);
    }
}

TEST(MinuteRollup, MeansPeaksRoundingAndTheMostSeenEntries)
{
    MinuteRollup rollup;
    orvanta::OptimizerTuning tuning;
    const orvanta::OptimizerConfig on(true, tuning, {});
    MinuteSample a = sample(29.5, 0);
    a.frontmost = "editor";
    a.ssd = MinuteSample::Traffic {1000, 3000};
    a.ssdWaitSeconds = 0.0025; // counted: 2 requests per second
    a.ssdRequestsPerSecond = 2;
    a.config = on;
    a.battery = 50;
    a.onAC = true;
    MinuteSample b = sample(0.4, 1);
    b.cpu = 0.9;
    b.memoryUsed = 2001;
    b.frontmost = "browser";
    b.ssd = MinuteSample::Traffic {0, 0};
    b.ssdWaitSeconds = 1.0; // not counted: under one request per second
    b.ssdRequestsPerSecond = 0.5;
    b.lagMilliseconds = 700;
    b.pressureLevel = 4;
    MinuteSample c = sample(0, 0);
    c.frontmost = "browser";
    rollup.add(a);
    rollup.add(b);
    rollup.add(c);
    rollup.addTemperature(40);
    rollup.addTemperature(50);
    const auto [minute, apps] = rollup.finish(start, 0);
    EXPECT_DOUBLE_EQ(minute.cpu, (0.5 + 0.9 + 0.5) / 3);
    EXPECT_DOUBLE_EQ(minute.cpuPeak, 0.9);
    EXPECT_EQ(minute.memoryUsed, 1333u); // 4001 / 3 truncated
    EXPECT_EQ(minute.activeSeconds, 30); // 29.5 rounds up
    EXPECT_EQ(minute.idleSeconds, 0); // 0.4 rounds down
    EXPECT_EQ(minute.frontApp, QString("editor"));
    EXPECT_EQ(minute.switches, 1); // editor -> browser while active (the idle sample does not count)
    EXPECT_EQ(minute.ssdWaitMicroseconds, 2500);
    EXPECT_DOUBLE_EQ(minute.ssdPeak, 4000);
    EXPECT_DOUBLE_EQ(minute.ssdRead, 500);
    EXPECT_EQ(minute.lagMilliseconds, 700);
    EXPECT_EQ(minute.pressure, 4);
    EXPECT_EQ(minute.temperature, std::optional<double>(45));
    ASSERT_TRUE(minute.config);
    EXPECT_EQ(minute.config->key(), on.key()); // 29.5 s against 0.4 + 0.001 s
    EXPECT_EQ(minute.battery, std::optional<int64_t>(50));
    EXPECT_EQ(minute.swapUsed, 77u);
}

TEST(MinuteRollup, BatteryPowerSwapAndLastFrontCarryOver)
{
    MinuteRollup rollup;
    MinuteSample a = sample(1, 0);
    a.battery = 57;
    a.onAC = false;
    a.frontmost = "editor";
    rollup.add(a);
    rollup.finish(start, 0);

    MinuteSample b = sample(1, 0);
    b.frontmost = "browser";
    b.swapUsed = 77;
    rollup.add(b);
    const auto [minute, apps] = rollup.finish(start.addSecs(60), 0);
    EXPECT_EQ(minute.battery, std::optional<int64_t>(57));
    EXPECT_EQ(minute.onAC, std::optional<bool>(false));
    EXPECT_EQ(minute.switches, 1); // the change across the boundary counts in the new minute
    EXPECT_EQ(minute.pressure, 1);

    const auto [empty, none] = rollup.finish(start.addSecs(120), 0);
    EXPECT_EQ(empty.swapUsed, 77u);
    EXPECT_FALSE(empty.temperature);
    EXPECT_FALSE(empty.frontApp);
}

TEST(MinuteRollup, ApplicationMinutesWorthKeeping)
{
    struct Case {
        const char *name;
        AppFigures figures;
        bool kept;
    };
    const Case cases[] = {
        {"quiet", {}, false},
        {"frozen once", {.state = 2}, true},
        {"100 MiB", {.memory = 104857600}, true},
        {"just under 100 MiB", {.memory = 104857599}, false},
        {"busy", {.cpu = 0.05}, true},
        {"front", {.front = 0.5}, true},
        {"disk 50 MiB", {.diskRead = 52428000, .diskWritten = 800}, true},
        {"disk just under", {.diskRead = 52428799}, false},
        {"0.3 W", {.energy = 18000000000}, true},
        {"just under 0.3 W", {.energy = 17999999999}, false},
    };
    for (const Case &c : cases) {
        MinuteRollup rollup;
        rollup.add(sample());
        addApp(rollup, c.figures);
        rollup.raiseProcesses(250);
        const auto [minute, apps] = rollup.finish(start, 0);
        EXPECT_EQ(minute.processes, 250) << c.name;
        ASSERT_EQ(apps.size(), c.kept ? 1u : 0u) << c.name;
        if (c.kept) {
            EXPECT_EQ(apps[0].appID, "org.example.app");
            EXPECT_EQ(apps[0].name, "Example");
            EXPECT_EQ(apps[0].minute, start);
            EXPECT_EQ(apps[0].state, int(c.figures.state));
            EXPECT_EQ(apps[0].energyMillijoules, c.figures.energy / 1000000);
        }
    }
}

TEST(MinuteRollup, ApplicationFiguresOverScans)
{
    MinuteRollup rollup;
    rollup.add(sample());
    auto &acc = rollup.app("k", "First name");
    acc.add(0.2, 200ull << 20, 100, 0.5, 4, 1.5, 1, 2, 1, 2, 0, 7);
    rollup.app("k", "Second name").add(0.4, 100ull << 20, 301, std::nullopt, 6, 0, 0, 5, 1, 2, 0, 1);
    const auto [minute, apps] = rollup.finish(start, 0);
    ASSERT_EQ(apps.size(), 1u);
    const AppMinute &a = apps[0];
    EXPECT_EQ(a.name, "First name");
    EXPECT_DOUBLE_EQ(a.cpu, 0.3);
    EXPECT_DOUBLE_EQ(a.cpuPeak, 0.4);
    EXPECT_EQ(a.pcoreShare, std::optional<double>(0.5));
    EXPECT_EQ(a.memory, 150ull << 20);
    EXPECT_EQ(a.memoryPeak, 200ull << 20);
    EXPECT_EQ(a.resident, 200u);
    EXPECT_EQ(a.pageins, 10u);
    EXPECT_DOUBLE_EQ(a.frontSeconds, 1.5);
    EXPECT_EQ(a.state, 1);
    EXPECT_EQ(a.processes, 5);
    EXPECT_EQ(a.diskRead, 2u);
    EXPECT_EQ(a.wakeups, 8u);
}

TEST(LatenessTracker, MeasuresBetweenConsecutiveFirings)
{
    struct Case {
        uint64_t gapNanoseconds;
        int64_t worst;
    };
    const Case cases[] = {
        {1000500000, 0},
        {1001000000, 1},
        {3700000000, 2700},
        {990000000, 0},
        {1000999999, 0},
    };
    for (const Case &c : cases) {
        LatenessTracker tracker;
        tracker.start(5000000000);
        tracker.fire(5000000000 + c.gapNanoseconds);
        EXPECT_EQ(tracker.takeWorst(), c.worst) << c.gapNanoseconds;
        EXPECT_EQ(tracker.takeWorst(), 0);
    }
    // 1.5 s then 0.5 s: the second firing is early and counts nothing; the worst stays.
    LatenessTracker tracker;
    tracker.start(0);
    tracker.fire(1500000000);
    tracker.fire(2000000000);
    tracker.fire(3100000000);
    EXPECT_EQ(tracker.takeWorst(), 500);
}

TEST(StallProbe, StartsOnceFiresAndForgetsOnStop)
{
    SerialQueue queue("Pellmora.stallTest");
    StallProbe probe(queue);
    EXPECT_FALSE(probe.isRunning());
    probe.start();
    probe.start();
    EXPECT_TRUE(probe.isRunning());
    const uint64_t before = probe.firings();
    EXPECT_TRUE(pellmora::test::waitUntil([&] { return probe.firings() > before; }, 5000));
    probe.stop();
    EXPECT_FALSE(probe.isRunning());
    EXPECT_EQ(probe.takeWorst(), 0);
    probe.start();
    EXPECT_TRUE(probe.isRunning());
    probe.stop();
    probe.stop();
}

TEST(StallProbe, TicksOnItsQueueAndMeasuresAFirstTickAtAnotherDistanceFairly)
{
    using namespace std::chrono_literals;
    SerialQueue queue("Pellmora.stallTest");
    queue.sync([] {});
    const auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
    const auto before = threads();
    // A first tick 1.4 s away is not 400 ms late, nor one 0.3 s away early.
    for (const auto first : {1400ms, 300ms}) {
        StallProbe probe(queue);
        QElapsedTimer waited;
        waited.start();
        probe.start(first);
        EXPECT_EQ(threads(), before); // no thread of its own
        ASSERT_TRUE(pellmora::test::waitUntil([&] { return probe.firings() > 0; }, 10000));
        EXPECT_GE(waited.elapsed(), (first - 50ms).count());
        EXPECT_LT(probe.takeWorst(), 300) << first.count();
        probe.stop();
        const uint64_t stopped = probe.firings();
        std::this_thread::sleep_for(1200ms);
        EXPECT_EQ(probe.firings(), stopped); // no tick once stopped
    }
}
