#include "RawDatabase.h"
#include "Storage/ResourceStore.h"
#include "support/LocalZone.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

QDateTime at(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// "off", "a", "b": the switched-off set-up and two switched-on ones; nullptr for none.
std::optional<orvanta::OptimizerConfig> configNamed(const char *name)
{
    if (!name)
        return std::nullopt;
    if (QByteArray(name) == "off")
        return orvanta::OptimizerConfig::off();
    orvanta::OptimizerTuning tuning;
    tuning.idleMinutes = QByteArray(name) == "a" ? 5 : 20;
    return orvanta::OptimizerConfig(true, tuning, {});
}

QString keyOf(const char *name)
{
    return QString::fromStdString(configNamed(name)->key());
}

struct MinuteSpec {
    const char *start;
    double cpu;
    uint64_t memory;
    int pressure;
    int64_t lag;
    uint64_t swapIn;
    int64_t active, idle, away, paused;
    const char *config; // key, or nullptr
};

SystemMinute makeMinute(const MinuteSpec &spec)
{
    SystemMinute m;
    m.minute = at(spec.start);
    m.cpu = spec.cpu;
    m.cpuPeak = spec.cpu + 0.1;
    m.memoryUsed = spec.memory;
    m.swapUsed = spec.memory / 4;
    m.pressure = spec.pressure;
    m.lagMilliseconds = spec.lag;
    m.swapIn = spec.swapIn;
    m.activeSeconds = spec.active;
    m.idleSeconds = spec.idle;
    m.awaySeconds = spec.away;
    m.pausedSeconds = spec.paused;
    m.switches = 1;
    m.ramRead = 100;
    m.ramPeak = spec.cpu * 1000;
    m.config = configNamed(spec.config);
    m.frozenMemory = 3ull << 20;
    m.frozenApps = 2;
    return m;
}

class ResourceSummariesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = ResourceStore::open(dir.file("resources.sqlite"));
        ASSERT_TRUE(store);
    }

    pellmora::test::TempFolder dir;
    std::unique_ptr<ResourceStore> store;
};

const MinuteSpec fixture[] = {
    // start                   cpu  memory     pr lag  swapIn     act idle away paused config
    {"2026-12-01T08:03:00Z", 0.20, 1000, 1, 0, 0, 60, 0, 0, 0, "off"},
    {"2026-12-01T08:04:00Z", 0.40, 3000, 2, 400, 300000000, 30, 30, 0, 0, "off"},
    {"2026-12-01T08:05:00Z", 0.60, 2000, 4, 700, 0, 20, 40, 0, 0, "a"},
    {"2026-12-01T09:00:00Z", 0.10, 4000, 1, 0, 0, 0, 0, 0, 0, "a"},
    {"2026-12-01T10:59:00Z", 0.30, 5000, 2, 0, 0, 59, 1, 0, 0, "a"},
    {"2026-12-01T11:00:00Z", 0.50, 5000, 1, 0, 0, 60, 0, 0, 0, nullptr},
};

} // namespace

TEST_F(ResourceSummariesTest, SystemSeriesAlignsBucketsToUtc)
{
    for (const MinuteSpec &spec : fixture)
        store->write(makeMinute(spec), {});
    const ResourceRange day {at("2026-12-01T00:00:00Z"), at("2026-12-02T00:00:00Z")};

    const auto fiveMinutes = store->systemSeries(day, 300);
    ASSERT_EQ(fiveMinutes.size(), 5u);
    EXPECT_EQ(fiveMinutes[0].start, at("2026-12-01T08:00:00Z"));
    EXPECT_EQ(fiveMinutes[0].minutes, 2);
    EXPECT_DOUBLE_EQ(fiveMinutes[0].cpu, 0.3);
    EXPECT_DOUBLE_EQ(fiveMinutes[0].cpuPeak, 0.5);
    EXPECT_EQ(fiveMinutes[0].memoryUsed, 2000u);
    EXPECT_EQ(fiveMinutes[0].swapUsed, 750u);
    EXPECT_EQ(fiveMinutes[0].swapIn, 300000000u);
    EXPECT_EQ(fiveMinutes[0].pressure, 2);
    EXPECT_EQ(fiveMinutes[0].pressureMinutes, 1);
    EXPECT_EQ(fiveMinutes[0].lagMilliseconds, 400);
    EXPECT_EQ(fiveMinutes[0].activeSeconds, 90);
    EXPECT_EQ(fiveMinutes[0].idleSeconds, 30);
    EXPECT_EQ(fiveMinutes[0].switches, 2);
    EXPECT_DOUBLE_EQ(fiveMinutes[0].ramPeak, 400);
    EXPECT_EQ(fiveMinutes[1].start, at("2026-12-01T08:05:00Z"));

    // Four-hour buckets start at 00:00, 04:00, 08:00 UTC whatever the local zone.
    test::LocalZone zone("Asia/Kolkata");
    const auto fourHours = store->systemSeries(day, 4 * 3600);
    ASSERT_EQ(fourHours.size(), 1u);
    EXPECT_EQ(fourHours[0].start, at("2026-12-01T08:00:00Z"));
    EXPECT_EQ(fourHours[0].minutes, 6);

    // A bucket below a minute counts as a minute.
    EXPECT_EQ(store->systemSeries(day, 30).size(), 6u);
}

TEST_F(ResourceSummariesTest, HourProfilesUseTheLocalZone)
{
    for (const MinuteSpec &spec : fixture)
        store->write(makeMinute(spec), {});
    test::LocalZone zone("Europe/Berlin"); // UTC+1 in December
    const auto hours = store->hourProfiles({at("2026-12-01T00:00:00Z"), at("2026-12-02T00:00:00Z")});
    ASSERT_EQ(hours.size(), 4u);
    EXPECT_EQ(hours[0].hour, 9);
    EXPECT_EQ(hours[0].minutes, 3);
    EXPECT_EQ(hours[0].activeSeconds, 110);
    EXPECT_EQ(hours[0].idleSeconds, 70);
    EXPECT_EQ(hours[0].memoryUsed, 2000u);
    EXPECT_EQ(hours[0].swapIn, 300000000u);
    EXPECT_EQ(hours[0].pressureMinutes, 2);
    EXPECT_DOUBLE_EQ(hours[0].cpu, 0.4);
    EXPECT_EQ(hours[0].lagMilliseconds, 700);
    EXPECT_EQ(hours[1].hour, 10);
    EXPECT_EQ(hours[2].hour, 11);
    EXPECT_EQ(hours[3].hour, 12);
}

TEST_F(ResourceSummariesTest, ConfigGroupsCountOnlyCountedMinutes)
{
    for (const MinuteSpec &spec : fixture)
        store->write(makeMinute(spec), {});
    // A minute under the id of a failed look-up belongs to no group.
    store->flush();
    {
        pellmora::test::RawDatabase raw(dir.file("resources.sqlite"));
        raw.exec("UPDATE system_minutes SET config = 0 WHERE config IS NULL");
    }
    const auto groups = store->configGroups({at("2026-12-01T00:00:00Z"), at("2026-12-02T00:00:00Z")});
    ASSERT_EQ(groups.size(), 2u);
    const ConfigGroup &off = groups[0];
    EXPECT_EQ(off.key, "off");
    EXPECT_EQ(off.label, "Optimization off"); // the label made on opening stays for the run
    EXPECT_EQ(off.firstUsed, at("2026-12-01T08:03:00Z"));
    // 08:04 (400 ms, level 2, 300 MB swapped in): a pressure and slowdown minute, not a stall.
    EXPECT_EQ(off.stats, (orvanta::ConfigStats {2, 1, 0, 300000000, 1, 0}));
    EXPECT_EQ(off.uncertainMinutes, 0);
    EXPECT_EQ(off.memoryUsed, 2000u);
    EXPECT_DOUBLE_EQ(off.frozenApps, 2);
    EXPECT_EQ(off.frozenMemory, 3ull << 20);

    // 08:05 (20 s active, 40 idle) is not counted; 09:00 (no activity figures) is, as uncertain.
    const ConfigGroup &on = groups[1];
    EXPECT_EQ(on.key, keyOf("a"));
    EXPECT_EQ(on.firstUsed, at("2026-12-01T09:00:00Z"));
    EXPECT_EQ(on.stats.minutes, 2);
    EXPECT_EQ(on.stats.pressureMinutes, 1);
    EXPECT_EQ(on.uncertainMinutes, 1);
}

TEST_F(ResourceSummariesTest, ConfigGroupsPutTheSetupUsedFirstFirstWhenNeverOff)
{
    store->write(makeMinute({"2026-12-01T10:00:00Z", 0.1, 1, 1, 0, 0, 60, 0, 0, 0, "b"}), {});
    store->write(makeMinute({"2026-12-01T09:00:00Z", 0.1, 1, 1, 0, 0, 60, 0, 0, 0, "a"}), {});
    const auto groups = store->configGroups({at("2026-12-01T00:00:00Z"), at("2026-12-02T00:00:00Z")});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].key, keyOf("a"));
    EXPECT_EQ(groups[1].key, keyOf("b"));
}

TEST_F(ResourceSummariesTest, AppSummariesAndMemorySeries)
{
    const QDateTime t0 = at("2026-12-01T12:03:00Z");
    auto app = [](const QDateTime &minute, const char *id, uint64_t memory, uint64_t resident,
                   std::optional<double> pcore, int state) {
        AppMinute a;
        a.minute = minute;
        a.appID = QString::fromLatin1(id);
        a.name = QString::fromLatin1(id).toUpper();
        a.cpu = 0.5;
        a.cpuPeak = state + 1.0;
        a.memory = memory;
        a.memoryPeak = memory + 10;
        a.resident = resident;
        a.pcoreShare = pcore;
        a.state = state;
        a.pageins = 3;
        a.frontSeconds = 1.5;
        a.diskRead = 7;
        a.wakeups = 2;
        return a;
    };
    store->write(makeMinute({"2026-12-01T12:03:00Z", 0.1, 1, 1, 0, 0, 0, 0, 0, 0, "off"}),
        {app(t0, "big", 1000, 1200, std::nullopt, 2), app(t0, "small", 100, 40, 0.5, 1)});
    store->write(makeMinute({"2026-12-01T12:04:00Z", 0.1, 1, 1, 0, 0, 0, 0, 0, 0, "off"}),
        {app(t0.addSecs(60), "big", 2001, 1000, std::nullopt, 0), app(t0.addSecs(60), "small", 300, 40, 1.0, 1)});
    store->write(makeMinute({"2026-12-01T12:05:00Z", 0.1, 1, 1, 0, 0, 0, 0, 0, 0, "off"}),
        {app(t0.addSecs(120), "small", 500, 40, std::nullopt, 0)});
    const ResourceRange range {at("2026-12-01T12:00:00Z"), at("2026-12-01T13:00:00Z")};

    const auto summaries = store->appSummaries(range);
    ASSERT_EQ(summaries.size(), 2u);
    const AppResourceSummary &big = summaries[0];
    EXPECT_EQ(big.id, "big");
    EXPECT_EQ(big.name, "BIG");
    EXPECT_EQ(big.minutes, 2);
    EXPECT_EQ(big.memory, 1500u); // 1500.5 truncated
    EXPECT_EQ(big.memoryPeak, 2011u);
    EXPECT_EQ(big.outOfRAM, 500u); // (0 + 1001) / 2, resident above footprint counts 0
    EXPECT_FALSE(big.pcoreShare);
    EXPECT_EQ(big.frozenMinutes, 1);
    EXPECT_EQ(big.efficientMinutes, 0);
    EXPECT_DOUBLE_EQ(big.cpuPeak, 3.0);
    EXPECT_EQ(big.pageins, 6u);
    EXPECT_DOUBLE_EQ(big.frontSeconds, 3.0);
    EXPECT_EQ(big.diskRead, 14u);
    EXPECT_EQ(big.wakeups, 4u);
    const AppResourceSummary &small = summaries[1];
    EXPECT_EQ(small.minutes, 3);
    EXPECT_EQ(small.efficientMinutes, 2);
    EXPECT_DOUBLE_EQ(*small.pcoreShare, 0.75);

    const auto points = store->appMemorySeries({"small", "nobody", "x') OR 1=1 --"}, range, 300);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].start, at("2026-12-01T12:00:00Z"));
    EXPECT_EQ(points[0].appID, "small");
    EXPECT_EQ(points[0].memory, 200u);
    EXPECT_EQ(points[1].start, at("2026-12-01T12:05:00Z"));
    EXPECT_EQ(points[1].memory, 500u);
    EXPECT_TRUE(store->appMemorySeries({}, range, 300).empty());
    EXPECT_EQ(store->appMemorySeries({"big", "small"}, range, 0).size(), 5u);
}

// The page reads the summaries and the memory of the largest applications in one pass: the same
// rows as the two queries, whatever the bucket, however many applications are asked for.
TEST_F(ResourceSummariesTest, OverviewMatchesSummariesAndMemorySeries)
{
    const QDateTime t0 = at("2026-12-01T11:58:00Z");
    // Nine applications written in an order unlike their ids and sizes, some missing in some
    // minutes, fractional figures whose sums depend on the order they are added in.
    for (int n = 0; n < 150; ++n) {
        std::vector<AppMinute> apps;
        for (int k = 0; k < 9; ++k) {
            if ((n + k) % 7 == 3)
                continue;
            AppMinute a;
            a.minute = t0.addSecs(60 * n);
            a.appID = QStringLiteral("app.%1").arg((k * 5) % 9);
            a.name = QStringLiteral("App %1").arg((k * 5) % 9);
            a.cpu = 0.1 * ((n * k) % 13) + 1.0 / 3.0;
            a.memory = uint64_t(1000 + 37 * ((n + 3 * k) % 11) + 100 * k);
            a.memoryPeak = a.memory + uint64_t(n % 5);
            a.resident = a.memory / 3;
            a.frontSeconds = k == n % 9 ? 0.7 : 0;
            if (k % 2 == 0)
                a.pcoreShare = 0.1 * k + 0.05;
            a.state = (n + k) % 3;
            apps.push_back(a);
        }
        store->write([&] {
            SystemMinute m = makeMinute({"2026-12-01T00:00:00Z", 0.1, 1, 1, 0, 0, 60, 0, 0, 0, "off"});
            m.minute = t0.addSecs(60 * n);
            return m;
        }(), apps);
    }
    const ResourceRange ranges[] = {
        {at("2026-12-01T12:00:00Z"), at("2026-12-01T13:30:00Z")},
        {at("2026-12-01T00:00:00Z"), at("2026-12-02T00:00:00Z")},
        {at("2026-12-03T00:00:00Z"), at("2026-12-04T00:00:00Z")}, // nothing logged
    };
    for (const ResourceRange &range : ranges) {
        const auto summaries = store->appSummaries(range);
        for (int64_t bucket : {0, 60, 300, 3600, 14400}) {
            for (int64_t holders : {0, 1, 5, 20}) {
                SCOPED_TRACE(testing::Message() << range.start.toString(Qt::ISODate).toStdString() << " bucket "
                                                << bucket << " holders " << holders);
                QStringList top;
                for (size_t i = 0; i < summaries.size() && i < size_t(holders); ++i)
                    top << summaries[i].id;
                const auto overview = store->appOverview(range, bucket, holders);
                EXPECT_EQ(overview.summaries, summaries);
                EXPECT_EQ(overview.memorySeries,
                    top.isEmpty() ? std::vector<AppMemoryPoint>() : store->appMemorySeries(top, range, bucket));
            }
        }
    }
    EXPECT_FALSE(store->appOverview(ranges[0], 300, 5).memorySeries.empty());
}

TEST_F(ResourceSummariesTest, SecondsSeries)
{
    const QDateTime t0 = at("2026-12-01T12:00:00Z");
    std::vector<SystemSecond> rows;
    for (int i = 0; i < 4; ++i) {
        SystemSecond s;
        s.at = t0.addSecs(i);
        s.cpu = 0.1 * (i + 1);
        s.ramRead = 100 * i;
        s.ramWrite = 10;
        s.swapUsed = uint64_t(i) << 20;
        s.pressure = i == 2 ? 4 : 1;
        s.lagMilliseconds = i * 10;
        rows.push_back(s);
    }
    store->write(rows);
    const ResourceRange range {t0, t0.addSecs(60)};
    EXPECT_EQ(store->secondsSeries(range, 0).size(), 4u);
    const auto pairs = store->secondsSeries(range, 2);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_DOUBLE_EQ(pairs[1].cpu, 0.35);
    EXPECT_DOUBLE_EQ(pairs[1].cpuPeak, 0.4);
    EXPECT_DOUBLE_EQ(pairs[1].ramRead, 250);
    EXPECT_DOUBLE_EQ(pairs[1].ramPeak, 310);
    EXPECT_EQ(pairs[1].swapUsed, 3ull << 20);
    EXPECT_EQ(pairs[1].pressure, 4);
    EXPECT_EQ(pairs[1].lagMilliseconds, 30);
}

// Fractional averages may differ in their last bits with the order SQLite sums a group in.
void expectSameBuckets(const std::vector<SystemBucket> &got, const std::vector<SystemBucket> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "bucket " << i);
        SystemBucket a = got[i];
        const SystemBucket &b = want[i];
        EXPECT_DOUBLE_EQ(a.cpu, b.cpu);
        EXPECT_DOUBLE_EQ(a.cpuPerformance, b.cpuPerformance);
        EXPECT_DOUBLE_EQ(a.cpuEfficiency, b.cpuEfficiency);
        a.cpu = b.cpu;
        a.cpuPerformance = b.cpuPerformance;
        a.cpuEfficiency = b.cpuEfficiency;
        EXPECT_EQ(a, b);
    }
}

TEST_F(ResourceSummariesTest, MinuteOverviewMatchesSeriesHoursAndConfigGroups)
{
    // Three days across New York's change to summer time, minutes missing here and there, four
    // set-ups and none, a minute under the id of a failed look-up, and every figure varying.
    test::LocalZone zone("America/New_York");
    const QDateTime t0 = at("2026-03-07T00:00:00Z");
    const char *names[] = {"off", "a", "b", nullptr};
    for (int n = 0; n < 3 * 1440; n += 1 + n % 3) {
        MinuteSpec spec {"2026-03-07T00:00:00Z", 0.1 + 0.01 * (n % 37) + 1.0 / 3.0, uint64_t(1000 + 7 * (n % 101)),
                         n % 5 == 0 ? 2 : (n % 17 == 0 ? 4 : 1), int64_t((n * 37) % 900),
                         uint64_t(n % 11 == 0 ? 300000000 : (n % 13) * 1000), n % 4 == 0 ? 0 : int64_t(n % 61),
                         int64_t(n % 7), n % 9 == 0 ? 0 : 1, 0, names[(n / 500) % 4]};
        if (n % 4 == 0)
            spec.idle = spec.away = 0;
        SystemMinute m = makeMinute(spec);
        m.minute = t0.addSecs(60 * n);
        m.cpuPerformance = 0.05 * (n % 7);
        m.cpuEfficiency = 0.3 / (1 + n % 5);
        m.ramRead = double(1000 * (n % 23));
        m.ramWrite = 7;
        m.ssdRead = double(n);
        m.ssdWrite = double(n % 3);
        m.ssdPeak = double(n % 97);
        m.switches = n % 6;
        m.swapOut = uint64_t(n % 5) << 20;
        m.frozenApps = n % 3;
        m.efficientApps = 0.5 * (n % 4);
        m.frozenMemory = uint64_t(n % 8) << 20;
        store->write(m, {});
    }
    store->flush();
    {
        pellmora::test::RawDatabase raw(dir.file("resources.sqlite"));
        raw.exec("UPDATE system_minutes SET config = 0 WHERE minute % 7 = 0 AND config IS NULL");
    }
    const ResourceRange ranges[] = {
        {at("2026-03-07T00:00:00Z"), at("2026-03-10T00:00:00Z")},
        {at("2026-03-08T05:17:00Z"), at("2026-03-08T09:03:00Z")}, // the change, at 07:00 UTC
        {at("2026-03-09T00:00:00Z"), at("2026-03-09T00:00:01Z")},
        {at("2026-04-01T00:00:00Z"), at("2026-04-02T00:00:00Z")}, // nothing logged
    };
    for (const ResourceRange &range : ranges) {
        for (int64_t bucket : {300, 3600, 14400}) {
            SCOPED_TRACE(testing::Message() << range.start.toString(Qt::ISODate).toStdString() << " bucket " << bucket);
            const ResourceStore::MinuteOverview overview = store->minuteOverview(range, bucket);
            expectSameBuckets(overview.series, store->systemSeries(range, bucket));
            const auto hours = store->hourProfiles(range);
            ASSERT_EQ(overview.hours.size(), hours.size());
            for (size_t i = 0; i < hours.size(); ++i) {
                HourProfile h = overview.hours[i];
                EXPECT_DOUBLE_EQ(h.cpu, hours[i].cpu);
                h.cpu = hours[i].cpu;
                EXPECT_EQ(h, hours[i]);
            }
            const auto groups = store->configGroups(range);
            ASSERT_EQ(overview.configs.size(), groups.size());
            for (size_t i = 0; i < groups.size(); ++i) {
                ConfigGroup g = overview.configs[i];
                EXPECT_DOUBLE_EQ(g.cpu, groups[i].cpu);
                EXPECT_DOUBLE_EQ(g.frozenApps, groups[i].frozenApps);
                EXPECT_DOUBLE_EQ(g.efficientApps, groups[i].efficientApps);
                g.cpu = groups[i].cpu;
                g.frozenApps = groups[i].frozenApps;
                g.efficientApps = groups[i].efficientApps;
                EXPECT_EQ(g, groups[i]);
            }
        }
    }
    const ResourceStore::MinuteOverview whole = store->minuteOverview(ranges[0], 3600);
    EXPECT_EQ(whole.configs.size(), 3u);
    EXPECT_EQ(whole.configs.front().key, "off");
    EXPECT_EQ(whole.hours.size(), 24u);
    EXPECT_TRUE(store->minuteOverview(ranges[3], 300).series.empty());
}
