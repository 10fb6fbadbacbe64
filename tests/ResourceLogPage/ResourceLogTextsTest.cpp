#include "PageFixture.h"

#include "UI/ResourceLog/AppsCard.h"
#include "UI/ResourceLog/EventList.h"
#include "UI/ResourceLog/OptimizationImpactCard.h"
#include "UI/ResourceLog/ResourceLogCharts.h"
#include "UI/ResourceLog/ResourceLogTexts.h"
#include "UI/ResourceLog/ResourceLogTiles.h"
#include "UI/ResourceLog/SecondBySecondCard.h"
#include "UI/ResourceLog/SpeedChartsCard.h"
#include "UI/ResourceLog/WorstMomentsCard.h"
#include "UI/ResourceLog/YourDayCard.h"

#include "OrvantaCore/Config.h"

using namespace pellmora;
using namespace pellmora::ResourceLogTexts;
using namespace pellmora::ResourceLogCharts;
using pellmora::test::GiB;
using pellmora::test::MiB;
using pellmora::test::utc;

namespace {

SystemBucket bucket(int64_t minutes, int64_t pressure)
{
    SystemBucket b;
    b.start = utc("2026-03-10T09:00:00Z");
    b.minutes = minutes;
    b.pressureMinutes = pressure;
    return b;
}

ConfigGroup group(int64_t id, const char *key, int64_t minutes)
{
    ConfigGroup g;
    g.id = id;
    g.key = QString::fromLatin1(key);
    g.label = QStringLiteral("Balanced, freeze after 10 min");
    g.stats.minutes = minutes;
    return g;
}

} // namespace

TEST(ResourceLogBuckets, BoundsAreInclusive)
{
    const QDateTime start = utc("2026-03-10T00:00:00Z");
    struct Case {
        int64_t seconds;
        int64_t bucket;
    } cases[] = {{86400, 300}, {129600, 300}, {129601, 3600}, {691200, 3600}, {691201, 14400}, {31 * 86400, 14400}};
    for (const Case &c : cases)
        EXPECT_EQ(ResourceLog::bucketFor({start, start.addSecs(c.seconds)}), c.bucket) << c.seconds;
}

TEST(ResourceLogTiles, SummaryTexts)
{
    LogData data;
    data.series = {bucket(120, 30), bucket(60, 15)};
    data.series[0].swapOut = 300 * MiB;
    data.series[1].swapIn = 2 * GiB;
    data.slowdownCount = 2345;
    AppResourceSummary app;
    app.name = QStringLiteral("Firefox");
    app.memory = 2 * GiB;
    app.memoryPeak = 3 * GiB;
    data.summaries = {app};
    const auto tiles = summaryTiles(data);
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles[0].title, "Under memory pressure");
    EXPECT_EQ(tiles[0].value, "45m");
    EXPECT_EQ(tiles[0].detail, "25% of 3h logged");
    EXPECT_EQ(tiles[0].tint, Tint::orange);
    EXPECT_EQ(tiles[1].value, "300 MB");
    EXPECT_EQ(tiles[1].detail, "2 GB read back");
    // The count covers the whole range, not only the events the page lists.
    EXPECT_EQ(tiles[2].value, "2345");
    EXPECT_EQ(tiles[2].detail, "moments you'd have felt");
    EXPECT_EQ(tiles[2].tint, Tint::red);
    EXPECT_EQ(tiles[3].value, "Firefox");
    EXPECT_EQ(tiles[3].detail, "2 GB on average, 3 GB at most");
}

TEST(ResourceLogTiles, SummaryWithoutPressureOrApps)
{
    LogData data;
    data.series = {bucket(60, 0)};
    const auto tiles = summaryTiles(data);
    EXPECT_EQ(tiles[0].value, "0s");
    EXPECT_EQ(tiles[0].detail, "0% of 1h logged");
    EXPECT_EQ(tiles[0].tint, Tint::green);
    EXPECT_EQ(tiles[1].value, "0 bytes");
    EXPECT_EQ(tiles[2].value, "0");
    EXPECT_EQ(tiles[2].tint, Tint::green);
    EXPECT_EQ(tiles[3].value, "\u2014");
    EXPECT_FALSE(tiles[3].detail.has_value());
    EXPECT_EQ(tiles[3].tint, Tint::accent);
}

TEST(ResourceLogTiles, Behaviour)
{
    LogData data;
    EXPECT_TRUE(behaviourTiles(data).empty());
    data.series = {bucket(60, 0)};
    EXPECT_TRUE(behaviourTiles(data).empty());
    data.series[0].activeSeconds = 360;
    data.series[0].idleSeconds = 600;
    data.series[0].awaySeconds = 1200;
    data.series[0].switches = 12;
    HourProfile seven {.hour = 7, .activeSeconds = 1800};
    HourProfile nine {.hour = 9, .activeSeconds = 1800};
    data.hours = {seven, nine};
    auto tiles = behaviourTiles(data);
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles[0].title, "At the computer");
    EXPECT_EQ(tiles[0].value, "6m");
    EXPECT_EQ(tiles[0].detail, "17% of the time logged");
    EXPECT_EQ(tiles[1].value, "30m");
    EXPECT_EQ(tiles[1].detail, "10m idle \u00B7 20m locked or asleep");
    EXPECT_EQ(tiles[2].value, "12");
    EXPECT_EQ(tiles[2].detail, "about 120 per hour at the computer");
    EXPECT_EQ(tiles[3].value, "07:00"); // the earlier of two equal hours
    EXPECT_EQ(tiles[3].detail, "30m at the computer");

    data.series[0].activeSeconds = 359;
    data.series[0].switches = 12345;
    data.hours.clear();
    tiles = behaviourTiles(data);
    EXPECT_FALSE(tiles[2].detail.has_value());
    EXPECT_EQ(tiles[2].value, "12,345");
    EXPECT_EQ(tiles[3].value, "\u2014");
    EXPECT_FALSE(tiles[3].detail.has_value());
}

TEST(ResourceLogTexts, HalvesGoAwayFromZero)
{
    EXPECT_EQ(wholePercent(0.125), 13);
    EXPECT_EQ(wholePercent(0.004), 0);
    EXPECT_EQ(upToOneDecimal(3), "3");
    EXPECT_EQ(upToOneDecimal(2.5), "2.5");
    EXPECT_EQ(oneDecimal(0), "0.0");
    EXPECT_EQ(byteAmount(-5), "0 bytes");
    EXPECT_EQ(byteAmount(std::nan("")), "0 bytes");
}

TEST(ResourceLogAppsTable, Cells)
{
    AppResourceSummary app;
    app.minutes = 10;
    app.cpu = 0.35;
    app.frontSeconds = 0.4;
    app.frozenMinutes = 90;
    app.pageins = 12345;
    app.diskRead = 1;
    app.energyMillijoules = 300000;
    QStringList cells = appCells(app);
    ASSERT_EQ(cells.size(), 10);
    EXPECT_EQ(appColumns().size(), 11);
    EXPECT_EQ(cells[0], "0 bytes"); // memory of zero is written, never a dash
    EXPECT_EQ(cells[3], "35%");
    EXPECT_EQ(cells[4], "0s");
    EXPECT_EQ(cells[5], "1h 30m");
    EXPECT_EQ(cells[6], "12,345");
    EXPECT_EQ(cells[7], "1 byte");
    EXPECT_EQ(cells[8], "\u2014");
    EXPECT_EQ(cells[9], "0.5 W");

    app.cpu = 1.24;
    app.frontSeconds = 0;
    app.frozenMinutes = 0;
    app.pageins = 0;
    app.diskRead = 0;
    app.energyMillijoules = 29400;
    cells = appCells(app);
    EXPECT_EQ(cells[3], "1.2 cores");
    EXPECT_EQ(cells[4], "\u2014");
    EXPECT_EQ(cells[5], "\u2014");
    EXPECT_EQ(cells[6], "0");
    EXPECT_EQ(cells[7], "\u2014");
    EXPECT_EQ(cells[9], "\u2014"); // 0.049 W
    app.minutes = 0;
    EXPECT_EQ(powerText(app), "\u2014");
}

TEST(ResourceLogEvents, EveryKindBelongsToOneList)
{
    using K = ResourceEventKind;
    EXPECT_EQ(listOf(K::slowdown), EventList::slowdowns);
    for (K k : {K::pressure, K::configChanged, K::freeze, K::runaway, K::recovered})
        EXPECT_EQ(listOf(k), EventList::optimizer);
    for (K k : {K::appOpened, K::activity, K::power, K::thermal, K::macSlept})
        EXPECT_EQ(listOf(k), EventList::day);
    EXPECT_TRUE(isWarning(K::runaway));
    EXPECT_TRUE(isWarning(K::slowdown));
    EXPECT_FALSE(isWarning(K::pressure));

    std::vector<ResourceEvent> events;
    for (int i = 0; i < 5; ++i) {
        ResourceEvent e;
        e.id = i;
        e.kind = i % 2 ? K::slowdown : K::power;
        events.push_back(e);
    }
    const auto slow = filtered(events, EventList::slowdowns);
    ASSERT_EQ(slow.size(), 2u);
    EXPECT_EQ(slow[0].id, 1); // input order kept
    EXPECT_EQ(slow[1].id, 3);
    EXPECT_EQ(emptyText(EventList::optimizer, true), "The optimizer hasn't needed to do anything in this range.");
    EXPECT_EQ(emptyText(EventList::optimizer, false),
              "Optimization is off, so nothing was frozen or slowed down. Memory-pressure changes show up here too.");
    EXPECT_EQ(pellmora::test::plainSpaces(eventTime(utc("2026-01-05T09:41:00Z"))), "Jan 5, 2026, 9:41 AM");
}

TEST(ResourceLogMoments, RowTexts)
{
    SystemSecond s;
    s.at = utc("2026-03-10T11:00:05Z");
    s.lagMilliseconds = 12345;
    s.cpu = 0.125;
    s.ssdRead = 1e9;
    s.ssdWrite = 2e8;
    s.ramRead = 1.5e10;
    s.ramWrite = 3e8;
    EXPECT_EQ(momentFigure(MomentGroup::stalls, s), "12 s frozen");
    s.lagMilliseconds = 2340;
    EXPECT_EQ(momentFigure(MomentGroup::stalls, s), "2.3 s frozen");
    EXPECT_EQ(momentFigure(MomentGroup::ssd, s), "1.2 GB/s");
    EXPECT_EQ(momentFigure(MomentGroup::ram, s), "15.3 GB/s");
    EXPECT_EQ(momentContext(s), "CPU 13% \u00B7 swap back in 0 bytes/s");
    s.cpu = 0.004;
    s.frontApp = QStringLiteral("org.mozilla.firefox");
    const QHash<QString, QString> names {{QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox")}};
    EXPECT_EQ(momentContext(s, names), "CPU 0% \u00B7 swap back in 0 bytes/s \u00B7 in front: Firefox");
    // A key nothing names is shown as it stands.
    EXPECT_EQ(momentContext(s), "CPU 0% \u00B7 swap back in 0 bytes/s \u00B7 in front: org.mozilla.firefox");
    EXPECT_EQ(pellmora::test::plainSpaces(momentTime(s.at)), "Mar 10, 2026, 11:00:05 AM");
}

TEST(ResourceLogMoments, FrontApplicationsAreNamedAsRecordedElseAsInstalled)
{
    LogData data;
    AppResourceSummary recorded;
    recorded.id = QStringLiteral("org.mozilla.firefox");
    recorded.name = QStringLiteral("Firefox");
    AppResourceSummary unnamed; // the log holds only its key
    unnamed.id = QStringLiteral("code");
    unnamed.name = QStringLiteral("code");
    data.summaries = {recorded, unnamed};
    const auto second = [](const char *front) {
        SystemSecond s;
        if (front)
            s.frontApp = QString::fromLatin1(front);
        return s;
    };
    data.stalls = {second("org.mozilla.firefox"), second(nullptr)};
    data.ssdMoments = {second("code"), second("org.gnome.Nautilus")};
    data.ramMoments = {second("unknown.app")};
    QStringList asked;
    const auto names = ResourceLog::frontNames(data, [&asked](const QString &key) -> std::optional<QString> {
        asked << key;
        if (key == QLatin1String("code"))
            return QStringLiteral("Visual Studio Code");
        if (key == QLatin1String("org.gnome.Nautilus"))
            return QStringLiteral("Files");
        return std::nullopt;
    });
    EXPECT_EQ(names, (QHash<QString, QString> {{QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox")},
                                               {QStringLiteral("code"), QStringLiteral("Visual Studio Code")},
                                               {QStringLiteral("org.gnome.Nautilus"), QStringLiteral("Files")}}));
    // A recorded name is not looked up again.
    EXPECT_EQ(asked, (QStringList {"code", "org.gnome.Nautilus", "unknown.app"}));
}

TEST(ResourceLogYourDay, SharesAndHourCharts)
{
    HourProfile h {.hour = 9, .activeSeconds = 1800, .idleSeconds = 600, .awaySeconds = 1200};
    h.minutes = 30;
    h.pressureMinutes = 6;
    const auto s = shares({h});
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].id, "9a");
    EXPECT_EQ(s[0].hour, "09:00");
    EXPECT_DOUBLE_EQ(s[0].percent, 50);
    EXPECT_NEAR(s[1].percent, 16.67, 0.01);
    EXPECT_NEAR(s[2].percent, 33.33, 0.01);
    EXPECT_DOUBLE_EQ(pressurePercent(h), 20);
    HourProfile r {.hour = 30, .swapIn = 629145600};
    r.minutes = 60;
    EXPECT_DOUBLE_EQ(readBackMBPerMinute(r), 10);
    EXPECT_EQ(hourLabel(r.hour), "23:00");
    EXPECT_EQ(hourLabel(-1), "00:00");
    HourProfile zero {.hour = 3};
    EXPECT_DOUBLE_EQ(shares({zero})[0].percent, 0);
    EXPECT_DOUBLE_EQ(pressurePercent(zero), 0);
    EXPECT_FALSE(hasDayTime({zero}));
    EXPECT_TRUE(hasDayTime({zero, h}));
}

TEST(ResourceLogImpact, NamesAndColours)
{
    OptimizationImpact impact({group(1, "off", 60), group(2, "on-unrecorded", 60), group(3, "on|a", 60), group(4, "on|b", 60)});
    std::vector<QString> names;
    std::vector<int> colours;
    for (const ConfigGroup &g : impact.groups()) {
        names.push_back(impact.shortName(g));
        colours.push_back(impact.colorIndex(g));
    }
    EXPECT_EQ(names, (std::vector<QString> {"Off", "On (older)", "Setup 1", "Setup 2"}));
    EXPECT_EQ(colours, (std::vector<int> {-1, 0, 1, 2}));

    std::vector<ConfigGroup> seven {group(1, "off", 60)};
    for (int i = 0; i < 7; ++i)
        seven.push_back(group(10 + i, QStringLiteral("on|%1").arg(i).toLatin1().constData(), 60));
    OptimizationImpact many(seven);
    EXPECT_EQ(many.shortName(many.groups()[7]), "Setup 7");
    EXPECT_EQ(many.colorIndex(many.groups()[7]), 0);
}

TEST(ResourceLogImpact, NotEnoughSentences)
{
    OptimizationImpact shortSetup({group(1, "off", 10), group(2, "on|a", 29)});
    auto blocks = shortSetup.blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].notEnough,
              "Not enough to judge yet: Setup 1 has 29 minutes counted, and a fair comparison needs at least 30.");
    OptimizationImpact shortBase({group(1, "off", 1), group(2, "on|a", 30)});
    EXPECT_EQ(shortBase.blocks()[0].notEnough,
              "Not enough to judge yet: optimization off has 1 minute counted, and a fair comparison needs at least 30.");
    OptimizationImpact noBase({group(2, "on|a", 300)});
    blocks = noBase.blocks();
    EXPECT_FALSE(blocks[0].notEnough.has_value());
    EXPECT_TRUE(blocks[0].rows.empty());
    EXPECT_EQ(blocks[0].counted, "5h counted");
}

TEST(ResourceLogImpact, VerdictRows)
{
    struct Case {
        double before, after;
        OptimizationImpact::Verdict verdict;
        const char *change;
    } cases[] = {
        {100, 95, OptimizationImpact::Verdict::better, "5% less"},
        {100, 105, OptimizationImpact::Verdict::worse, "5% more"},
        {100, 95.4, OptimizationImpact::Verdict::same, "about the same"},
        {100, 104.9, OptimizationImpact::Verdict::same, "about the same"},
        {100, 105.5, OptimizationImpact::Verdict::worse, "6% more"},
        {100, 92.5, OptimizationImpact::Verdict::better, "8% less"},
        {10, 0, OptimizationImpact::Verdict::better, "100% less"},
        {0, 3, OptimizationImpact::Verdict::worse, "it was none before"},
        {0, 0, OptimizationImpact::Verdict::same, "no change"},
    };
    for (const Case &c : cases) {
        const orvanta::ConfigChange change {std::string(orvanta::kSlowdownFigure), c.before, c.after};
        const OptimizationImpact::Row row = OptimizationImpact::row(change.name, change.before, change.after, int(change.verdict()));
        EXPECT_EQ(row.verdict, c.verdict) << c.before << " " << c.after;
        EXPECT_EQ(row.change, c.change) << c.before << " " << c.after;
    }
    EXPECT_EQ(OptimizationImpact::row(std::string(orvanta::kPressureFigure), 0, 0.03, 1).values, "0% \u2192 3%");
    EXPECT_EQ(OptimizationImpact::row(std::string(orvanta::kReadBackFigure), 1288490188.8, 671088640, 0).values,
              "1.2 GB \u2192 640 MB an hour");
    EXPECT_EQ(OptimizationImpact::row(std::string(orvanta::kStallFigure), 2.5, 1, 0).values, "2.5 \u2192 1 an hour");
    EXPECT_EQ(OptimizationImpact::row(std::string(orvanta::kReadBackFigure), 0, 0, 2).values, "0 bytes \u2192 0 bytes an hour");
}

TEST(ResourceLogImpact, TheUncertainNoteAgreesWithItsCount)
{
    const struct {
        int64_t minutes;
        std::optional<QString> note;
    } cases[] = {
        {0, std::nullopt},
        {1, QStringLiteral("1 of the minutes under \"Optimization off\" is from before the log recorded whether you were at "
                           "the computer, so it may include time you were away.")},
        {2, QStringLiteral("2 of the minutes under \"Optimization off\" are from before the log recorded whether you were "
                           "at the computer, so they may include time you were away.")},
    };
    for (const auto &c : cases) {
        ConfigGroup off = group(1, "off", 120);
        off.uncertainMinutes = c.minutes;
        EXPECT_EQ(OptimizationImpact({off}).uncertainNote(), c.note) << c.minutes;
    }
}

TEST(ResourceLogImpact, ComparedSetupAndTable)
{
    ConfigGroup off = group(1, "off", 120);
    off.stats.pressureMinutes = 15; // 0.125
    off.stats.swapReadBytes = 3 * GiB;
    off.stats.slowdownMinutes = 4;
    off.uncertainMinutes = 12;
    ConfigGroup a = group(2, "on|a", 60);
    a.stats.pressureMinutes = 6;
    a.stats.slowdownMinutes = 1;
    a.uncertainMinutes = 40;
    a.cpu = 0.2;
    a.frozenApps = 1.26;
    a.memoryUsed = 8 * GiB;
    OptimizationImpact impact({off, a});
    const auto blocks = impact.blocks();
    ASSERT_EQ(blocks[0].rows.size(), 4u);
    EXPECT_EQ(blocks[0].rows[0].name, "Time under memory pressure");
    EXPECT_EQ(blocks[0].rows[0].change, "20% less");
    EXPECT_EQ(blocks[0].rows[0].values, "13% \u2192 10%");
    EXPECT_EQ(blocks[0].rows[1].change, "100% less");
    EXPECT_EQ(blocks[0].rows[1].values, "1.5 GB \u2192 0 bytes an hour");
    EXPECT_EQ(blocks[0].rows[2].values, "2 \u2192 1 an hour");
    EXPECT_EQ(blocks[0].rows[3].change, "no change");

    const auto table = impact.table();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].name, "Optimization off");
    EXPECT_FALSE(table[0].label.has_value());
    EXPECT_EQ(table[0].cells,
              (QStringList {"2h", "13%", "1.5 GB", "2.0", "0.0", "0%", "0 bytes", "\u2014"}));
    EXPECT_EQ(table[1].cells.last(), "1.3");
    EXPECT_EQ(table[1].label, "Balanced, freeze after 10 min");
    EXPECT_EQ(impact.uncertainNote(),
              "12 of the minutes under \"Optimization off\" are from before the log recorded whether you were at the "
              "computer, so they may include time you were away.");
    EXPECT_DOUBLE_EQ(impact.chartValues(0)[0], 12.5);
    EXPECT_DOUBLE_EQ(impact.chartValues(1)[0], 1536);
    EXPECT_DOUBLE_EQ(impact.chartValues(1)[1], 0);
}

TEST(ResourceLogSeconds, Windows)
{
    EXPECT_EQ(bucketSize(900), 1);
    EXPECT_EQ(bucketSize(3600), 6);
    EXPECT_EQ(bucketSize(21600), 36);
    EXPECT_EQ(bucketSize(86400), 144);
    EXPECT_EQ(caption(900), "Every reading.");
    EXPECT_EQ(caption(86400), "Each point is the average of 144 seconds; faint areas show the worst second within it.");
    const QDateTime now = utc("2026-03-10T10:00:00Z");
    const ResourceRange today {utc("2026-03-10T00:00:00Z"), utc("2026-03-11T00:00:00Z")};
    const ResourceRange w = shownWindow(today, 86400, now);
    EXPECT_EQ(w.end, now);
    EXPECT_EQ(w.start, utc("2026-03-09T10:00:00Z")); // reaches back before the range
    EXPECT_TRUE(followsNow(today, now));
    const ResourceRange past {utc("2026-03-09T00:00:00Z"), now.addSecs(-30)};
    EXPECT_TRUE(followsNow(past, now));
    EXPECT_EQ(shownWindow(past, 900, now).end, now.addSecs(-30));
    EXPECT_FALSE(followsNow({past.start, now.addSecs(-61)}, now));
    EXPECT_TRUE(secondsNote(now).contains(QStringLiteral("ending at 10:00")));
}
