#include "FakeProbes.h"
#include "System/ResourceSampler.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pellmora;
using pellmora::test::fakeApp;
using pellmora::test::ProbeState;

namespace {

const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1796119200, Qt::UTC); // on a minute

class ResourceSamplerTest : public ::testing::Test {
protected:
    ResourceSampler::Output take(double secondsLater, ResourceSampler::Context context = {})
    {
        now = now.addMSecs(qint64(secondsLater * 1000));
        state->advance(secondsLater);
        return sampler.sample(context, now);
    }

    std::shared_ptr<ProbeState> state = std::make_shared<ProbeState>();
    ResourceSampler sampler {std::make_unique<pellmora::test::FakeProbes>(state)};
    QDateTime now = t0;
};

ResourceSampler::Context withFront(const char *front, bool scan = false)
{
    ResourceSampler::Context c;
    c.frontmost = QString::fromLatin1(front);
    c.scanApps = scan;
    return c;
}

} // namespace

TEST_F(ResourceSamplerTest, FirstSampleHasNoLoadsRatesOrDriveReading)
{
    state->disk = DiskCounters {1000, 1000, 10, 100};
    state->scan.hasCPU = false;
    state->scan.apps = {fakeApp("a", "org.a", 10), fakeApp("b", "org.b", 30)};
    const auto out = take(0);
    EXPECT_FALSE(out.isComparable);
    EXPECT_TRUE(out.scannedApps); // no scan yet: the first sample always scans
    EXPECT_EQ(out.live.cpu, 0);
    EXPECT_EQ(out.live.swapInRate, 0);
    EXPECT_FALSE(out.live.ssd);
    EXPECT_FALSE(out.live.hasCPU);
    ASSERT_EQ(out.live.apps.size(), 2u);
    EXPECT_EQ(out.live.apps[0].id, "b"); // largest footprint first
    EXPECT_FALSE(out.finished);
}

TEST_F(ResourceSamplerTest, LoadsBySortOfCore)
{
    state->cores = {{0, 0}, {0, 0}, {0, 0}};
    state->efficiencyCores = 1;
    take(0);
    state->cores = {{100, 100}, {50, 100}, {0, 100}};
    auto out = take(1);
    EXPECT_TRUE(out.isComparable);
    EXPECT_DOUBLE_EQ(out.live.cpuEfficiency, 1.0);
    EXPECT_DOUBLE_EQ(out.live.cpuPerformance, 0.25);
    EXPECT_DOUBLE_EQ(out.live.cpu, 0.5);

    // Without efficiency cores the performance load is the whole load.
    state->efficiencyCores = 0;
    state->advanceCores(30, 100);
    out = take(1);
    EXPECT_EQ(out.live.cpuEfficiency, 0);
    EXPECT_DOUBLE_EQ(out.live.cpuPerformance, out.live.cpu);
    EXPECT_DOUBLE_EQ(out.second.cpu, 0.3);

    // A changed number of cores gives no loads, but the sample stays comparable.
    state->cores.push_back({0, 0});
    out = take(1);
    EXPECT_TRUE(out.isComparable);
    EXPECT_EQ(out.live.cpu, 0);
}

TEST_F(ResourceSamplerTest, LongGapCountsThirtySecondsButRatesUseTheWholeGap)
{
    state->memory->swapInPages = 100;
    take(0, withFront("org.a"));
    state->memory->swapInPages = 100 + 45 * 10; // 10 pages a second
    const auto out = take(45, withFront("org.a"));
    EXPECT_DOUBLE_EQ(out.live.swapInRate, 10.0 * 4096);
    EXPECT_DOUBLE_EQ(out.second.swapInRate, 10.0 * 4096);
    // Close the minute to read its totals.
    const auto closing = take(30, withFront("org.a"));
    ASSERT_TRUE(closing.finished);
    const SystemMinute &minute = closing.finished->first;
    // 0 + 30 (the 45 s gap capped) + the 15 s of the next interval that lay in this minute.
    EXPECT_EQ(minute.activeSeconds, 45);
    EXPECT_EQ(minute.frontApp, QString("org.a"));
    EXPECT_EQ(minute.swapIn, 450u * 4096);
}

TEST_F(ResourceSamplerTest, SameTimeCreditsTheSetupAThousandthAndEveryMinuteHasASetup)
{
    take(0);
    take(0);
    const auto out = take(60);
    ASSERT_TRUE(out.finished);
    ASSERT_TRUE(out.finished->first.config);
    EXPECT_EQ(out.finished->first.config->key(), "off");
    // The 60 s interval, capped at 30, ends as the next minute begins: it is all this minute's.
    EXPECT_EQ(out.finished->first.activeSeconds, 30);
}

// The log's minutes from its first sample on, on a machine busy at 80%: each minute holds the
// seconds that lay in it, never more than 60, and a load measured over them. The minute the log
// began in holds its last moments; when those are under half a second it is not written at all
// (rounded to no time it would read as a minute of unknown activity).
TEST_F(ResourceSamplerTest, EachMinuteHoldsItsOwnSecondsFromTheFirstOn)
{
    struct Minute {
        int at; // seconds after t0
        int64_t active;
        bool operator==(const Minute &) const = default;
    };
    struct Case {
        const char *name;
        double first;                 // the first sample, seconds after t0
        std::vector<double> steps;    // the intervals to the next samples, repeated
        double until;                 // the last sample no later than this
        std::vector<Minute> minutes;
    };
    const Case cases[] = {
        {"started in a minute's last second", 59, {1}, 181, {{0, 1}, {60, 60}, {120, 60}}},
        {"started in its last half second", 59.7, {1}, 181, {{60, 60}, {120, 60}}},
        {"uneven ticks", 10.2, {0.55, 1.45, 0.9, 1.1}, 181, {{0, 50}, {60, 60}, {120, 60}}},
        {"a slow pace", 31, {10}, 181, {{0, 29}, {60, 60}, {120, 60}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        now = t0;
        state = std::make_shared<ProbeState>();
        state->cores = {{0, 0}, {0, 0}};
        ResourceSampler fresh {std::make_unique<pellmora::test::FakeProbes>(state)};
        std::vector<Minute> minutes;
        const auto sampleAt = [&](double seconds) {
            const QDateTime at = t0.addMSecs(qint64(std::llround(seconds * 1000)));
            state->advance(double(now.msecsTo(at)) / 1000.0);
            state->advanceCores(80, 100);
            now = at;
            ResourceSampler::Output out = fresh.sample({}, now);
            if (!out.finished)
                return;
            const SystemMinute &m = out.finished->first;
            minutes.push_back({int(t0.secsTo(m.minute)), m.activeSeconds});
            EXPECT_LE(m.activeSeconds, 60);
            EXPECT_NEAR(m.cpu, 0.8, 1e-9) << m.minute.toString(Qt::ISODate).toStdString();
        };
        sampleAt(c.first);
        double at = c.first;
        for (size_t i = 0;; ++i) {
            at += c.steps[i % c.steps.size()];
            if (at > c.until)
                break;
            sampleAt(at);
        }
        EXPECT_EQ(minutes, c.minutes);
    }
}

TEST_F(ResourceSamplerTest, ClockSetBackClosesTheMinuteAndOpensTheEarlierOne)
{
    take(0);
    take(10);
    now = t0.addSecs(-120);
    state->advance(1);
    auto out = sampler.sample({}, now);
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.finished->first.minute, t0);
    out = take(61);
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.finished->first.minute, t0.addSecs(-120));
}

TEST_F(ResourceSamplerTest, FrontTimeIsCreditedAtScansByBundleIdentifier)
{
    state->scan.hasCPU = true;
    state->scan.apps = {fakeApp("a", "org.a", 1), fakeApp("b", "org.b", 2), fakeApp("/usr/bin/tool", std::nullopt, 3, 0.5)};
    take(0, withFront("org.a", true));
    take(5, withFront("org.a"));
    take(5, withFront("org.a"));
    take(5, withFront("/usr/bin/tool", true)); // credits org.a 10 s; the tool has no bundle id
    take(5, withFront("org.b"));
    // "org.b" was frontmost but is missing from the next scan: its 5 s are lost.
    state->scan.apps = {fakeApp("a", "org.a", 1)};
    take(5, withFront("org.a", true)); // org.a + 5
    // A scan that finds nothing still forgets the front time gathered.
    state->scan.apps = {};
    take(5, withFront("org.a", true));
    state->scan.apps = {fakeApp("a", "org.a", 1), fakeApp("b", "org.b", 2)};
    take(5, withFront("org.a", true)); // org.a + 5
    const auto out = take(60);
    ASSERT_TRUE(out.finished);
    QHash<QString, AppMinute> apps;
    for (const AppMinute &a : out.finished->second)
        apps.insert(a.appID, a);
    ASSERT_TRUE(apps.contains("org.a"));
    EXPECT_DOUBLE_EQ(apps["org.a"].frontSeconds, 20);
    EXPECT_EQ(apps["org.a"].name, "A");
    EXPECT_FALSE(apps.contains("org.b")); // never credited, small and idle
    ASSERT_TRUE(apps.contains("/usr/bin/tool")); // keyed by the scanner's id, kept for its CPU
    EXPECT_DOUBLE_EQ(apps["/usr/bin/tool"].frontSeconds, 0);
    EXPECT_DOUBLE_EQ(apps["/usr/bin/tool"].cpu, 0.5);
}

TEST_F(ResourceSamplerTest, ScanOfTheClosingSampleCountsForTheClosedMinute)
{
    state->processCount = 120;
    take(0);
    ResourceSampler::Context context;
    context.scanApps = true;
    context.states.insert("org.a", 2);
    state->processCount = 300;
    state->scan.hasCPU = false;
    state->scan.apps = {fakeApp("a", "org.a", 1, 3.0)};
    auto out = take(60, context);
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.finished->first.processes, 300);
    EXPECT_TRUE(out.finished->second.empty());
    // The application's figures go to the new minute: frozen, and no CPU without a baseline.
    out = take(60);
    ASSERT_TRUE(out.finished);
    ASSERT_EQ(out.finished->second.size(), 1u);
    EXPECT_EQ(out.finished->second[0].state, 2);
    EXPECT_EQ(out.finished->second[0].cpu, 0);
    EXPECT_EQ(out.finished->first.processes, 0); // no scan in that minute
}

TEST_F(ResourceSamplerTest, DriveWaitNeedsOneRequestPerSecond)
{
    state->disk = DiskCounters {0, 0, 0, 0};
    take(0);
    state->disk = DiskCounters {1000, 3000, 1, 2000000}; // 1 request over 2 s
    auto out = take(2);
    ASSERT_TRUE(out.live.ssd);
    EXPECT_DOUBLE_EQ(out.live.ssd->read, 500);
    EXPECT_DOUBLE_EQ(out.second.ssdWrite, 1500);
    state->disk = DiskCounters {2000, 3000, 11, 12000000}; // 10 requests in 1 s, 1 ms each
    take(1);
    state->disk = DiskCounters {1000, 3000, 11, 12000000}; // went backwards: no reading
    out = take(1);
    EXPECT_FALSE(out.live.ssd);
    EXPECT_EQ(out.second.ssdRead, 0);
    out = take(60);
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.finished->first.ssdWaitMicroseconds, 1000);
    EXPECT_DOUBLE_EQ(out.finished->first.ssdPeak, 2000);
}

TEST_F(ResourceSamplerTest, MissingMemoryStatisticsAndBackwardCounters)
{
    state->memory->breakdown = {100, 20, 5, 0, 0};
    state->memory->swapOutPages = 50;
    take(0);
    state->memory.reset();
    auto out = take(1);
    EXPECT_EQ(out.live.memoryUsed, 0u);
    EXPECT_EQ(out.second.memoryUsed, 0u);
    state->memory = ResourceProbes::Memory {{100, 20, 5, 0, 0}, 0, 10}; // went backwards
    out = take(1);
    EXPECT_EQ(out.live.swapOutRate, 0);
    EXPECT_EQ(out.live.memoryUsed, 125u);
    EXPECT_EQ(out.live.compressed, 5u);
    state->memory->swapOutPages = 12;
    out = take(1);
    EXPECT_DOUBLE_EQ(out.live.swapOutRate, 2.0 * 4096);
}

TEST_F(ResourceSamplerTest, TemperatureAtMostEveryTenSeconds)
{
    state->temperature = 50;
    take(0);
    take(4);
    take(4);
    EXPECT_EQ(state->temperatureReads, 1);
    state->temperature = 60;
    take(2);
    EXPECT_EQ(state->temperatureReads, 2);
    const auto out = take(60);
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.finished->first.temperature, std::optional<double>(55));
}

TEST_F(ResourceSamplerTest, SecondRowCarriesTheContext)
{
    ResourceSampler::Context context;
    context.frontmost = "org.a";
    context.lagMilliseconds = 800;
    context.activity = 2;
    state->pressure = MemoryPressure::critical;
    state->thermal = ThermalState::serious;
    state->ram = RAMTraffic {10, 20, {}};
    struct Case {
        double idle;
        int64_t stored;
    };
    for (const Case &c : {Case {3.9, 3}, Case {std::nan(""), 0}, Case {-2, 0}, Case {1e300, std::numeric_limits<int64_t>::max()}}) {
        context.inputIdleSeconds = c.idle;
        const auto out = take(1, context);
        EXPECT_EQ(out.second.idleSeconds, c.stored);
        EXPECT_EQ(out.second.lagMilliseconds, 800);
        EXPECT_EQ(out.second.state, 2);
        EXPECT_EQ(out.second.pressure, 4);
        EXPECT_EQ(out.second.thermal, 2);
        EXPECT_EQ(out.second.ramWrite, 20);
        EXPECT_EQ(out.second.frontApp, QString("org.a"));
        EXPECT_EQ(out.second.at, now);
    }
}

TEST(ResourceSamplerMinute, MinuteOfRoundsTowardMinusInfinity)
{
    EXPECT_EQ(ResourceSampler::minuteOf(QDateTime::fromMSecsSinceEpoch(119999, Qt::UTC)).toSecsSinceEpoch(), 60);
    EXPECT_EQ(ResourceSampler::minuteOf(QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC)).toSecsSinceEpoch(), -60);
    EXPECT_EQ(ResourceSampler::minuteOf(QDateTime::fromSecsSinceEpoch(-60, Qt::UTC)).toSecsSinceEpoch(), -60);
}

TEST(ResourceSamplerOnThisComputer, ReadsTheRealKernel)
{
    ResourceSampler sampler; // /proc and /sys of this machine
    ResourceSampler::Context context;
    context.scanApps = true;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1796119200, Qt::UTC);
    const auto first = sampler.sample(context, start);
    EXPECT_FALSE(first.isComparable);
    EXPECT_GT(first.live.memoryTotal, 0u);
    EXPECT_GT(first.live.memoryUsed, 0u);
    EXPECT_LE(first.live.memoryUsed, first.live.memoryTotal);
    EXPECT_FALSE(first.live.apps.empty()); // this test program at least
    for (size_t i = 1; i < first.live.apps.size(); ++i)
        EXPECT_GE(first.live.apps[i - 1].footprint, first.live.apps[i].footprint);

    // A reading of its own gives the first minute a load: a minute holding only the log's first
    // reading and no time would not be written.
    EXPECT_TRUE(sampler.sample(context, start.addSecs(1)).isComparable);
    const auto second = sampler.sample(context, start.addSecs(61));
    EXPECT_TRUE(second.isComparable);
    EXPECT_GE(second.live.cpu, 0.0);
    EXPECT_LE(second.live.cpu, 1.0);
    EXPECT_TRUE(second.second.pressure == 1 || second.second.pressure == 2 || second.second.pressure == 4);
    ASSERT_TRUE(second.finished);
    EXPECT_GT(second.finished->first.processes, 0);
    EXPECT_EQ(second.finished->first.memoryTotal, second.live.memoryTotal);
    EXPECT_EQ(second.finished->first.minute, start);
}
