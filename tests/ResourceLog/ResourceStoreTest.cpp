#include "RawDatabase.h"
#include "Storage/ResourceStore.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace pellmora;
using pellmora::test::RawDatabase;

namespace {

QDateTime at(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

ResourceRange everything()
{
    return {QDateTime::fromSecsSinceEpoch(0, Qt::UTC), at("2100-01-01T00:00:00Z")};
}

SystemMinute minuteAt(const QDateTime &start)
{
    SystemMinute m;
    m.minute = start;
    m.cpu = 0.25;
    m.cpuPeak = 0.5;
    m.memoryUsed = 8ull << 30;
    m.memoryTotal = 16ull << 30;
    m.config = orvanta::OptimizerConfig::off();
    return m;
}

AppMinute appAt(const QDateTime &start, const QString &id, uint64_t memory)
{
    AppMinute a;
    a.minute = start;
    a.appID = id;
    a.name = id.toUpper();
    a.memory = memory;
    a.memoryPeak = memory;
    a.resident = memory / 2;
    return a;
}

// A switched-on set-up told apart by its freeze minutes.
orvanta::OptimizerConfig onConfig(double freezeMinutes)
{
    orvanta::OptimizerTuning tuning;
    tuning.idleMinutes = freezeMinutes;
    return orvanta::OptimizerConfig(true, tuning, {});
}

QString keyOf(const orvanta::OptimizerConfig &config)
{
    return QString::fromStdString(config.key());
}

SystemSecond secondAt(const QDateTime &time)
{
    SystemSecond s;
    s.at = time;
    s.cpu = 0.3;
    s.memoryUsed = 512ull << 20;
    return s;
}

class ResourceStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<ResourceStore> openStore()
    {
        QString error;
        auto store = ResourceStore::open(path(), &error);
        EXPECT_TRUE(store) << error.toStdString();
        return store;
    }
    QString path() const { return dir.file(QStringLiteral("resources.sqlite")); }

    pellmora::test::TempFolder dir;
};

// The columns and their declarations as the first release of the log created them.
const char *oldSchema = R"SQL(
CREATE TABLE apps (id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, name TEXT NOT NULL);
CREATE TABLE system_minutes (minute INTEGER PRIMARY KEY, cpu REAL NOT NULL, cpu_peak REAL NOT NULL,
  cpu_p REAL NOT NULL, cpu_e REAL NOT NULL, mem_used INTEGER NOT NULL, mem_total INTEGER NOT NULL,
  compressed INTEGER NOT NULL, swap_used INTEGER NOT NULL, swap_in INTEGER NOT NULL,
  swap_out INTEGER NOT NULL, pressure INTEGER NOT NULL, thermal INTEGER NOT NULL,
  lag_ms INTEGER NOT NULL, front INTEGER);
CREATE TABLE app_minutes (minute INTEGER NOT NULL, app INTEGER NOT NULL, cpu REAL NOT NULL,
  cpu_peak REAL NOT NULL, pcore REAL, memory INTEGER NOT NULL, mem_peak INTEGER NOT NULL,
  resident INTEGER NOT NULL, pageins INTEGER NOT NULL, front REAL NOT NULL, state INTEGER NOT NULL,
  processes INTEGER NOT NULL, PRIMARY KEY (minute, app)) WITHOUT ROWID;
CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, at REAL NOT NULL, kind TEXT NOT NULL,
  app INTEGER, detail TEXT NOT NULL DEFAULT '', bytes INTEGER);
)SQL";

void insertOldMinute(RawDatabase &raw, const QDateTime &minute)
{
    raw.exec(QStringLiteral("INSERT INTO system_minutes (minute, cpu, cpu_peak, cpu_p, cpu_e, mem_used, "
                            "mem_total, compressed, swap_used, swap_in, swap_out, pressure, thermal, lag_ms, front) "
                            "VALUES (%1, 0.1, 0.2, 0.1, 0, 1, 2, 0, 0, 0, 0, 1, 0, 0, NULL)")
                 .arg(minute.toSecsSinceEpoch()));
}

} // namespace

TEST_F(ResourceStoreTest, NewFileHasSchemaPragmasAndTheTwoSetups)
{
    auto store = openStore();
    ASSERT_TRUE(store);
    store->flush();
    RawDatabase raw(path());
    EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid"),
        QStringList({"apps", "system_minutes", "app_minutes", "events", "configs", "system_seconds"}));
    EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
        QStringList({"events_at"}));
    EXPECT_EQ(raw.value("PRAGMA user_version").toInt(), 2);
    EXPECT_EQ(raw.value("PRAGMA journal_mode").toString(), "wal");
    EXPECT_EQ(raw.value("PRAGMA auto_vacuum").toInt(), 2); // incremental
    EXPECT_EQ(raw.columns("system_minutes").size(), 37);
    EXPECT_EQ(raw.columns("app_minutes").size(), 16);
    EXPECT_EQ(raw.columns("system_seconds").size(), 19);
    EXPECT_EQ(raw.rows("SELECT key, label FROM configs ORDER BY id"),
        QStringList({"off|Optimization off", "on-unrecorded|Optimization on (setup not recorded)"}));
}

TEST_F(ResourceStoreTest, OldFileGainsColumnsInOrderAndBackfillsSetups)
{
    {
        RawDatabase raw(path());
        ASSERT_TRUE(raw.exec(oldSchema));
        for (const char *m : {"2026-12-01T09:58:00Z", "2026-12-01T09:59:00Z", "2026-12-01T10:00:00Z",
                 "2026-12-01T10:59:00Z", "2026-12-01T11:00:00Z", "2026-12-01T12:00:00Z"})
            insertOldMinute(raw, at(m));
        raw.exec("INSERT INTO app_minutes VALUES (1796119200, 1, 0.1, 0.2, NULL, 5, 5, 5, 0, 0, 0, 1)");
        raw.exec(QStringLiteral("INSERT INTO events (at, kind) VALUES (%1, 'optimizerOn'), (%2, 'optimizerOn'), (%3, 'optimizerOff'), (%4, 'optimizerOff')")
                     .arg(at("2026-12-01T10:00:00Z").toSecsSinceEpoch())
                     .arg(at("2026-12-01T10:05:00Z").toSecsSinceEpoch())
                     .arg(at("2026-12-01T11:00:00Z").toSecsSinceEpoch())
                     .arg(at("2026-12-01T11:30:00Z").toSecsSinceEpoch()));
    }
    auto store = openStore();
    ASSERT_TRUE(store);
    store->flush();
    RawDatabase raw(path());
    const QStringList minuteColumns = raw.columns("system_minutes");
    EXPECT_EQ(minuteColumns.mid(15),
        QStringList({"ram_r", "ram_w", "ram_peak", "ssd_r", "ssd_w", "ssd_peak", "ssd_wait_us",
            "active_s", "idle_s", "away_s", "paused_s", "switches", "apps_open", "procs", "battery",
            "on_ac", "low_power", "temp", "config", "frozen_avg", "eff_avg", "frozen_mb"}));
    EXPECT_EQ(raw.columns("app_minutes").mid(12), QStringList({"disk_r", "disk_w", "energy_mj", "wakeups"}));
    EXPECT_EQ(raw.rows("SELECT ram_r, active_s, battery, on_ac, temp, low_power FROM system_minutes LIMIT 1"),
        QStringList({"0|0|NULL|NULL|NULL|0"}));
    EXPECT_EQ(raw.rows("SELECT disk_r, wakeups FROM app_minutes"), QStringList({"0|0"}));

    // On at 10:00:00 (a second "on" at 10:05 changes nothing) until the off at 11:00; the off
    // at 11:30 with nothing open changes nothing.
    EXPECT_EQ(raw.rows("SELECT strftime('%H:%M', minute, 'unixepoch'), c.key FROM system_minutes "
                       "JOIN configs c ON c.id = config ORDER BY minute"),
        QStringList({"09:58|off", "09:59|on-unrecorded", "10:00|on-unrecorded", "10:59|on-unrecorded",
            "11:00|off", "12:00|off"}));
    EXPECT_EQ(raw.value("PRAGMA user_version").toInt(), 2);
}

TEST_F(ResourceStoreTest, BackfillBoundariesAndOpenInterval)
{
    {
        RawDatabase raw(path());
        ASSERT_TRUE(raw.exec(oldSchema));
        for (const char *m : {"2026-12-01T09:59:00Z", "2026-12-01T10:00:00Z", "2026-12-01T10:59:00Z",
                 "2026-12-01T11:00:00Z", "2026-12-01T13:00:00Z", "2026-12-01T13:01:00Z"})
            insertOldMinute(raw, at(m));
        raw.exec(QStringLiteral("INSERT INTO events (at, kind) VALUES (%1, 'optimizerOn'), (%2, 'optimizerOff'), (%3, 'optimizerOn')")
                     .arg(at("2026-12-01T10:00:30Z").toSecsSinceEpoch())
                     .arg(at("2026-12-01T11:00:00Z").toSecsSinceEpoch())
                     .arg(at("2026-12-01T13:00:30Z").toSecsSinceEpoch()));
    }
    auto store = openStore();
    store->flush();
    RawDatabase raw(path());
    // 10:00:30 on marks 10:00 to 10:59 but not 09:59; the last on has no off and runs to now.
    EXPECT_EQ(raw.rows("SELECT strftime('%H:%M', minute, 'unixepoch'), c.key FROM system_minutes "
                       "JOIN configs c ON c.id = config ORDER BY minute"),
        QStringList({"09:59|off", "10:00|on-unrecorded", "10:59|on-unrecorded", "11:00|off",
            "13:00|on-unrecorded", "13:01|on-unrecorded"}));
}

TEST_F(ResourceStoreTest, PartlyMigratedFileGainsOnlyMissingColumnsAndCurrentFileNoBackfill)
{
    {
        RawDatabase raw(path());
        ASSERT_TRUE(raw.exec(oldSchema));
        raw.exec("ALTER TABLE system_minutes ADD COLUMN ram_r INTEGER NOT NULL DEFAULT 0");
        raw.exec("ALTER TABLE system_minutes ADD COLUMN ram_w INTEGER NOT NULL DEFAULT 0");
    }
    openStore()->flush();
    {
        RawDatabase raw(path());
        const QStringList columns = raw.columns("system_minutes");
        EXPECT_EQ(columns.size(), 37);
        EXPECT_EQ(columns.count("ram_r"), 1);
        EXPECT_EQ(columns.mid(15, 3), QStringList({"ram_r", "ram_w", "ram_peak"}));
        // A current file: a minute without a set-up stays without one on the next opening.
        insertOldMinute(raw, at("2026-12-01T10:00:00Z"));
    }
    openStore()->flush();
    RawDatabase raw(path());
    EXPECT_EQ(raw.rows("SELECT config FROM system_minutes"), QStringList({"NULL"}));
}

TEST_F(ResourceStoreTest, SetupLabelIsKeptForTheRunAndReplacedByTheNextRun)
{
    const orvanta::OptimizerConfig on = onConfig(10);
    const QString select = QStringLiteral("SELECT label FROM configs WHERE key = '%1'").arg(keyOf(on));
    {
        auto store = openStore();
        SystemMinute m = minuteAt(at("2026-12-01T10:00:00Z"));
        m.config = on;
        store->write(m, {});
        store->flush();
        RawDatabase raw(path());
        EXPECT_EQ(raw.value(select).toString(), QString::fromStdString(on.label()));
        // Within the run the known id is used without touching the stored label.
        raw.exec(QStringLiteral("UPDATE configs SET label = 'Older wording' WHERE key = '%1'").arg(keyOf(on)));
        m.minute = at("2026-12-01T10:01:00Z");
        store->write(m, {});
        store->flush();
        EXPECT_EQ(raw.value(select).toString(), "Older wording");
        EXPECT_EQ(raw.value("SELECT COUNT(DISTINCT config) FROM system_minutes").toInt(), 1);
    }
    // The next run's first lookup stores the label it is given, keeping the row and first_seen.
    RawDatabase raw(path());
    const QVariant firstSeen = raw.value("SELECT first_seen FROM configs WHERE label = 'Older wording'");
    auto store = openStore();
    SystemMinute m = minuteAt(at("2026-12-01T10:02:00Z"));
    m.config = on;
    store->write(m, {});
    store->flush();
    EXPECT_EQ(raw.value(select).toString(), QString::fromStdString(on.label()));
    EXPECT_EQ(raw.value(QStringLiteral("SELECT first_seen FROM configs WHERE key = '%1'").arg(keyOf(on))), firstSeen);
    EXPECT_EQ(raw.value("SELECT COUNT(DISTINCT config) FROM system_minutes").toInt(), 1);
}

TEST_F(ResourceStoreTest, ApplicationNamesFollowTheNewestNamedLookup)
{
    auto store = openStore();
    SystemMinute m = minuteAt(at("2026-12-01T10:00:00Z"));
    m.frontApp = "org.example.editor";
    store->write(m, {});
    store->flush();
    RawDatabase raw(path());
    EXPECT_EQ(raw.value("SELECT name FROM apps WHERE key = 'org.example.editor'").toString(), "org.example.editor");

    store->add(ResourceEventKind::appOpened, EventApp {"org.example.editor", "Editor"}, "Editor was opened.", {}, at("2026-12-01T10:00:05Z"));
    store->flush();
    EXPECT_EQ(raw.value("SELECT name FROM apps WHERE key = 'org.example.editor'").toString(), "Editor");

    // A rename is stored; a front lookup without a name leaves the name alone.
    store->add(ResourceEventKind::appClosed, EventApp {"org.example.editor", "Editor Pro"}, "x", {}, at("2026-12-01T10:00:06Z"));
    m.minute = at("2026-12-01T10:01:00Z");
    store->write(m, {});
    store->flush();
    EXPECT_EQ(raw.value("SELECT name FROM apps WHERE key = 'org.example.editor'").toString(), "Editor Pro");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM apps").toInt(), 1);
}

TEST_F(ResourceStoreTest, EventsStoreTheirColumns)
{
    auto store = openStore();
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1796119200250, Qt::UTC);
    store->add(ResourceEventKind::macSlept, std::nullopt, "", std::nullopt, when);
    store->add(ResourceEventKind::freeze, EventApp {"com.example.mail", "Mail"}, "Frozen.",
        std::numeric_limits<uint64_t>::max(), when.addSecs(1));
    store->flush();
    RawDatabase raw(path());
    EXPECT_EQ(raw.rows("SELECT at, kind, app, quote(detail), bytes FROM events ORDER BY id"),
        QStringList({"1796119200.25|macSlept|NULL|''|NULL",
            "1796119201.25|freeze|1|'Frozen.'|9223372036854775807"}));
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM apps").toInt(), 1);

    const auto events = store->events(everything(), 10);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, ResourceEventKind::freeze); // newest first
    EXPECT_EQ(events[0].appName, QString("Mail"));
    EXPECT_EQ(events[0].bytes, std::optional<uint64_t>(9223372036854775807ull));
    EXPECT_EQ(events[1].at, when);
    EXPECT_FALSE(events[1].appID);
    EXPECT_FALSE(events[1].bytes);
    EXPECT_EQ(events[1].detail, "");
}

TEST(ResourceEventKinds, RawValuesTitlesAndSymbols)
{
    for (ResourceEventKind kind : ResourceEventKinds::all())
        EXPECT_EQ(ResourceEventKinds::fromRaw(ResourceEventKinds::rawValue(kind)), kind);
    EXPECT_EQ(ResourceEventKinds::all().front(), ResourceEventKind::freeze);
    EXPECT_EQ(ResourceEventKinds::all().back(), ResourceEventKind::configChanged);
    EXPECT_EQ(ResourceEventKinds::rawValue(ResourceEventKind::override_), "override");
    EXPECT_FALSE(ResourceEventKinds::fromRaw("Frozen"));
    EXPECT_FALSE(ResourceEventKinds::fromRaw(""));
    EXPECT_EQ(ResourceEventKinds::title(ResourceEventKind::macSlept), "Computer went to sleep");
    EXPECT_EQ(ResourceEventKinds::title(ResourceEventKind::macWoke), "Computer woke up");
    EXPECT_EQ(ResourceEventKinds::title(ResourceEventKind::thaw), "Resumed");
    EXPECT_EQ(ResourceEventKinds::symbol(ResourceEventKind::recovered), "arrow.uturn.backward.circle");
    EXPECT_EQ(ResourceEventKinds::symbol(ResourceEventKind::thermal), "thermometer.medium");
}

TEST_F(ResourceStoreTest, SecondRowConversions)
{
    struct Case {
        double cpu;
        uint64_t memory;
        double rate;
        int64_t lag;
        const char *stored; // cpu|mem_mb|ssd_r|lag_ms
    };
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0004, 1048575, 1234.9, 0, "0|0|1234|0"},
        {0.0005, 1048576, 0, 5000000000, "1|1|0|2147483647"},
        {1.2, 3 * 1048576 + 1048575, -5.5, -5000000000, "1000|3|-5|-2147483648"},
        {-0.1, 0, nan, 12, "0|0|0|12"},
        {nan, std::numeric_limits<uint64_t>::max(), inf, 1, "0|17592186044415|9223372036854775807|1"},
    };
    auto store = openStore();
    std::vector<SystemSecond> rows;
    int i = 0;
    for (const Case &c : cases) {
        SystemSecond s = secondAt(at("2026-12-01T10:00:00Z").addSecs(i++));
        s.cpu = c.cpu;
        s.memoryUsed = c.memory;
        s.ssdRead = c.rate;
        s.lagMilliseconds = c.lag;
        rows.push_back(s);
    }
    store->write(rows);
    store->flush();
    RawDatabase raw(path());
    const QStringList stored = raw.rows("SELECT cpu, mem_mb, ssd_r, lag_ms FROM system_seconds ORDER BY ts");
    ASSERT_EQ(stored.size(), int(std::size(cases)));
    for (size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(stored[int(k)], cases[k].stored) << "case " << k;

    // Read back: thousandths to shares, MiB to bytes.
    const auto back = store->seconds(everything(), std::nullopt, 10);
    ASSERT_EQ(back.size(), std::size(cases));
    EXPECT_DOUBLE_EQ(back[2].cpu, 1.0);
    EXPECT_EQ(back[2].memoryUsed, 3ull * 1048576);
}

TEST_F(ResourceStoreTest, MinuteRowConversionsAndRoundTrip)
{
    auto store = openStore();
    SystemMinute m = minuteAt(at("2026-12-01T10:00:00Z"));
    m.memoryUsed = std::numeric_limits<uint64_t>::max();
    m.ramRead = 1234.9;
    m.ssdPeak = std::nan("");
    m.cpuEfficiency = std::numeric_limits<double>::infinity();
    m.frozenMemory = 3 * 1048576 + 524288; // 3.5 MiB
    m.temperature = std::nan("");
    m.battery = 57;
    m.onAC = false;
    m.lowPower = true;
    m.frontApp = "org.example.editor";
    m.activeSeconds = 30;
    m.lagMilliseconds = 5000000000;
    AppMinute a = appAt(m.minute, "org.example.editor", 200ull << 20);
    a.pcoreShare = 0.75;
    a.energyMillijoules = 18000;
    store->write(m, {a});
    store->flush();

    RawDatabase raw(path());
    EXPECT_EQ(raw.rows("SELECT mem_used, ram_r, ssd_peak, cpu_e, frozen_mb, temp, battery, on_ac, low_power, lag_ms FROM system_minutes"),
        QStringList({"9223372036854775807|1234|0|0.0|3|NULL|57|0|1|2147483647"}));

    const auto minutes = store->systemMinutes(everything());
    ASSERT_EQ(minutes.size(), 1u);
    EXPECT_EQ(minutes[0].minute, m.minute);
    EXPECT_EQ(minutes[0].memoryUsed, 9223372036854775807ull);
    EXPECT_EQ(minutes[0].frontApp, QString("org.example.editor"));
    EXPECT_EQ(minutes[0].configLabel, QString("Optimization off"));
    EXPECT_FALSE(minutes[0].config);
    EXPECT_EQ(minutes[0].battery, std::optional<int64_t>(57));
    EXPECT_EQ(minutes[0].onAC, std::optional<bool>(false));
    EXPECT_FALSE(minutes[0].temperature);
    EXPECT_EQ(minutes[0].frozenMemory, 0u); // read only as set-up averages

    const auto apps = store->appMinutes(everything());
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].name, "ORG.EXAMPLE.EDITOR");
    EXPECT_EQ(apps[0].pcoreShare, std::optional<double>(0.75));
    EXPECT_EQ(apps[0].energyMillijoules, 18000u);
    EXPECT_EQ(apps[0].resident, 100ull << 20);
}

TEST_F(ResourceStoreTest, WritingAMinuteAgainReplacesItUnlessKeepingExisting)
{
    auto store = openStore();
    const QDateTime start = at("2026-12-01T10:00:00Z");
    SystemMinute first = minuteAt(start);
    store->write(first, {appAt(start, "a", 100), appAt(start, "b", 200)});
    SystemMinute second = minuteAt(start);
    second.cpu = 0.9;
    store->write(second, {appAt(start, "a", 300)});
    store->flush();
    auto minutes = store->systemMinutes(everything());
    ASSERT_EQ(minutes.size(), 1u);
    EXPECT_DOUBLE_EQ(minutes[0].cpu, 0.9);
    auto apps = store->appMinutes(everything());
    ASSERT_EQ(apps.size(), 2u); // "b" of the first write stays
    EXPECT_EQ(apps[0].appID, "a");
    EXPECT_EQ(apps[0].memory, 300u);

    // A minute met again after the clock went back keeps the stored row and its applications.
    SystemMinute mixed = minuteAt(start);
    mixed.cpu = 0.1;
    store->write(mixed, {appAt(start, "a", 1), appAt(start, "c", 1)}, ResourceStore::WriteMode::keepExisting);
    minutes = store->systemMinutes(everything());
    EXPECT_DOUBLE_EQ(minutes[0].cpu, 0.9);
    apps = store->appMinutes(everything());
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].memory, 300u);
    // ...while a minute not stored yet is written in that mode.
    store->write(minuteAt(start.addSecs(60)), {appAt(start.addSecs(60), "c", 5)}, ResourceStore::WriteMode::keepExisting);
    EXPECT_EQ(store->systemMinutes(everything()).size(), 2u);
    EXPECT_EQ(store->appMinutes(everything()).size(), 3u);
}

TEST_F(ResourceStoreTest, FailedIdLookupsDropTheRowAndAreRetried)
{
    auto store = openStore();
    {
        RawDatabase raw(path());
        // Stand-ins for a full disk: inserting these keys fails while the flag row exists.
        raw.exec("CREATE TABLE fail (key TEXT)");
        raw.exec(QStringLiteral("INSERT INTO fail VALUES ('broken'), ('%1')").arg(keyOf(onConfig(7))));
        raw.exec("CREATE TRIGGER no_app BEFORE INSERT ON apps WHEN NEW.key IN (SELECT key FROM fail) BEGIN SELECT RAISE(ABORT, 'refused'); END");
        raw.exec("CREATE TRIGGER no_config BEFORE INSERT ON configs WHEN NEW.key IN (SELECT key FROM fail) BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    const QDateTime start = at("2026-12-01T10:00:00Z");
    SystemMinute m = minuteAt(start);
    m.config = onConfig(7);
    store->write(m, {appAt(start, "broken", 100), appAt(start, "fine", 100)});
    store->flush();
    RawDatabase raw(path());
    EXPECT_EQ(raw.rows("SELECT a.key FROM app_minutes m JOIN apps a ON a.id = m.app"), QStringList({"fine"}));
    EXPECT_EQ(raw.rows("SELECT config FROM system_minutes"), QStringList({"NULL"}));

    // Once storing works again the next minute gets a real set-up row.
    raw.exec("DELETE FROM fail");
    m.minute = start.addSecs(60);
    store->write(m, {appAt(m.minute, "broken", 100)});
    store->flush();
    EXPECT_EQ(raw.rows("SELECT c.key FROM system_minutes s JOIN configs c ON c.id = s.config"), QStringList({keyOf(onConfig(7))}));
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM app_minutes").toInt(), 2);
}

TEST_F(ResourceStoreTest, PagingSecondsLosesNoRowAndRepeatsNone)
{
    auto store = openStore();
    const QDateTime start = at("2026-12-01T00:00:00Z");
    std::vector<SystemSecond> rows;
    for (int i = 0; i < 2345; ++i)
        rows.push_back(secondAt(start.addSecs(i * 3 + (i % 2))));
    store->write(rows);
    const ResourceRange range {start, start.addDays(1)};
    EXPECT_EQ(store->secondsCount(range), 2345);

    std::vector<QDateTime> seen;
    std::optional<QDateTime> after;
    for (;;) {
        const auto page = store->seconds(range, after, 1000);
        if (page.empty())
            break;
        EXPECT_LE(page.size(), 1000u);
        for (const SystemSecond &s : page)
            seen.push_back(s.at);
        after = page.back().at;
    }
    ASSERT_EQ(seen.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(seen[i], rows[i].at);
}

TEST_F(ResourceStoreTest, IntervalEdgesWorstSecondsCountsAndEarliestMinute)
{
    auto store = openStore();
    EXPECT_FALSE(store->earliestMinute());
    const QDateTime start = at("2026-12-01T10:00:00Z");
    store->write(minuteAt(start), {});
    store->write(minuteAt(start.addSecs(60)), {});
    EXPECT_EQ(store->systemMinutes({start, start.addSecs(60)}).size(), 1u);
    EXPECT_EQ(store->systemMinutes({start.addSecs(1), start.addSecs(61)}).size(), 1u);
    EXPECT_EQ(store->earliestMinute(), start);

    std::vector<SystemSecond> rows;
    for (int lag : {100, 900, 300}) {
        SystemSecond s = secondAt(start.addSecs(int(rows.size())));
        s.lagMilliseconds = lag;
        s.ssdRead = 1000.0 - lag;
        s.ramWrite = lag * 2;
        s.cpu = lag / 1000.0;
        rows.push_back(s);
    }
    store->write(rows);
    const ResourceRange range {start, start.addSecs(60)};
    auto lags = [](const std::vector<SystemSecond> &seconds) {
        std::vector<int64_t> out;
        for (const auto &s : seconds)
            out.push_back(s.lagMilliseconds);
        return out;
    };
    EXPECT_EQ(lags(store->worstSeconds(range, ResourceStore::MomentOrder::lag, 8)), (std::vector<int64_t> {900, 300, 100}));
    EXPECT_EQ(lags(store->worstSeconds(range, ResourceStore::MomentOrder::ssd, 2)), (std::vector<int64_t> {100, 300}));
    EXPECT_EQ(lags(store->worstSeconds(range, ResourceStore::MomentOrder::ram, 1)), (std::vector<int64_t> {900}));
    EXPECT_EQ(lags(store->worstSeconds(range, ResourceStore::MomentOrder::cpu, 8)), (std::vector<int64_t> {900, 300, 100}));
    EXPECT_EQ(store->secondsCount({start.addSecs(100), start.addSecs(200)}), 0);
}

// Several orders from one reading give each order's own list: equal figures keep the earlier
// second first, a limit cuts each list, a range without seconds gives empty lists.
TEST_F(ResourceStoreTest, WorstSecondsOfSeveralOrdersMatchEachOrder)
{
    auto store = openStore();
    const QDateTime start = at("2026-12-01T10:00:00Z");
    std::vector<SystemSecond> rows;
    for (int i = 0; i < 400; ++i) {
        SystemSecond s = secondAt(start.addSecs(i));
        s.lagMilliseconds = (i * 37) % 11 * 100; // many equal stalls
        s.ssdRead = double((i * 13) % 7) * 1e6;
        s.ssdWrite = i % 2 == 0 ? 5e5 : 0;
        s.ramRead = double(i % 5) * 1e9;
        s.ramWrite = double((400 - i) % 3) * 1e9;
        s.cpu = ((i * 7) % 10) / 10.0;
        rows.push_back(s);
    }
    store->write(rows);
    using Order = ResourceStore::MomentOrder;
    const std::vector<Order> orders {Order::ram, Order::lag, Order::cpu, Order::ssd, Order::lag};
    const ResourceRange ranges[] = {
        {start, start.addSecs(400)},
        {start.addSecs(17), start.addSecs(233)},
        {start.addSecs(1000), start.addSecs(2000)},
    };
    for (const ResourceRange &range : ranges) {
        for (int64_t limit : {0, 1, 8, 50, 1000}) {
            SCOPED_TRACE(testing::Message() << "limit " << limit);
            const auto lists = store->worstSeconds(range, orders, limit);
            ASSERT_EQ(lists.size(), orders.size());
            for (size_t i = 0; i < orders.size(); ++i)
                EXPECT_EQ(lists[i], store->worstSeconds(range, orders[i], limit)) << "order " << i;
        }
    }
    EXPECT_EQ(store->worstSeconds(ranges[0], orders, 8)[1].size(), 8u);
    EXPECT_TRUE(store->worstSeconds(ranges[0], std::vector<Order>(), 8).empty());
}

// Queries from several threads at once, while the queue writes, each see every write queued
// before them.
TEST_F(ResourceStoreTest, QueriesFromSeveralThreadsSeeEarlierWrites)
{
    auto store = openStore();
    const QDateTime start = at("2026-12-01T10:00:00Z");
    std::atomic<int> written {0};
    std::atomic<bool> stale {false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                const int before = written.load();
                const auto minutes = store->systemMinutes({start, start.addDays(1)});
                if (int(minutes.size()) < before)
                    stale = true;
            }
        });
    }
    for (int n = 0; n < 200; ++n) {
        store->write(minuteAt(start.addSecs(60 * n)), {});
        if (n % 10 == 9) {
            store->flush();
            written = n + 1;
        }
    }
    for (std::thread &t : readers)
        t.join();
    EXPECT_FALSE(stale);
    store->write(minuteAt(start.addSecs(60 * 200)), {});
    EXPECT_EQ(store->systemMinutes({start, start.addDays(1)}).size(), 201u);
}

TEST_F(ResourceStoreTest, EventsWithUnknownKindsAreSkippedButCountTowardsTheLimit)
{
    auto store = openStore();
    const QDateTime start = at("2026-12-01T10:00:00Z");
    for (int i = 0; i < 4; ++i)
        store->add(ResourceEventKind::thaw, std::nullopt, "ok", {}, start.addSecs(i));
    store->flush();
    {
        RawDatabase raw(path());
        raw.exec(QStringLiteral("INSERT INTO events (at, kind) VALUES (%1, 'Frozen')").arg(start.addSecs(10).toSecsSinceEpoch()));
    }
    EXPECT_EQ(store->events(everything(), 3).size(), 2u);
    EXPECT_EQ(store->events(everything(), 10).size(), 4u);
    EXPECT_EQ(store->events({start, start.addSecs(2)}, 10).size(), 2u);
}

TEST_F(ResourceStoreTest, PruneKeepsRowsAtTheCutAndCleansUnreferencedIds)
{
    auto store = openStore();
    const QDateTime cut = at("2026-12-10T00:00:00Z");
    const QDateTime secondsCut = at("2026-12-12T00:00:00Z");
    SystemMinute old = minuteAt(cut.addSecs(-60));
    old.frontApp = "gone";
    store->write(old, {appAt(old.minute, "gone.too", 1)});
    store->write(minuteAt(cut), {appAt(cut, "kept", 1)});
    store->add(ResourceEventKind::freeze, EventApp {"named.by.event", "E"}, "", {}, cut);
    store->add(ResourceEventKind::freeze, EventApp {"old.event", "O"}, "", {}, cut.addSecs(-1));
    std::vector<SystemSecond> seconds {secondAt(secondsCut.addSecs(-1)), secondAt(secondsCut)};
    seconds[0].frontApp = "second.front";
    store->write(seconds);
    SystemMinute on = minuteAt(cut.addSecs(-120));
    on.config = onConfig(20);
    store->write(on, {});
    store->flush();

    store->prune(cut, secondsCut);
    RawDatabase raw(path());
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM system_minutes").toInt(), 1);
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM app_minutes").toInt(), 1);
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM events").toInt(), 1);
    EXPECT_EQ(raw.rows("SELECT ts FROM system_seconds"), QStringList({QString::number(secondsCut.toSecsSinceEpoch())}));
    EXPECT_EQ(raw.rows("SELECT key FROM apps ORDER BY key"), QStringList({"kept", "named.by.event"}));
    EXPECT_EQ(raw.rows("SELECT key FROM configs"), QStringList({"off"}));

    // Without a seconds cut, second rows follow the minute cut.
    store->prune(secondsCut.addSecs(1), std::nullopt);
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM system_seconds").toInt(), 0);
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM configs").toInt(), 0);

    // The switched-off set-up lost its row: the next minute makes a new one.
    store->write(minuteAt(secondsCut.addSecs(60)), {});
    store->flush();
    EXPECT_EQ(raw.rows("SELECT key FROM configs"), QStringList({"off"}));
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM system_minutes WHERE config IS NULL").toInt(), 0);
}

TEST_F(ResourceStoreTest, DeleteAllEmptiesEveryTableAndEventIdsKeepGrowing)
{
    auto store = openStore();
    const QDateTime start = at("2026-12-01T10:00:00Z");
    SystemMinute m = minuteAt(start);
    m.frontApp = "x";
    store->write(m, {appAt(start, "x", 1)});
    store->write({secondAt(start)});
    for (int i = 0; i < 3; ++i)
        store->add(ResourceEventKind::thaw, EventApp {"x", "X"}, "", {}, start);
    store->deleteAll();
    RawDatabase raw(path());
    for (const char *table : {"system_minutes", "system_seconds", "app_minutes", "events", "apps", "configs"})
        EXPECT_EQ(raw.value(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt(), 0) << table;
    EXPECT_EQ(raw.value("PRAGMA user_version").toInt(), 2);
    store->add(ResourceEventKind::thaw, std::nullopt, "", {}, start);
    const auto events = store->events(everything(), 10);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, 4);
}

TEST_F(ResourceStoreTest, CopyDatabaseAndFileSize)
{
    auto store = openStore();
    store->write(minuteAt(at("2026-12-01T10:00:00Z")), {});
    const QString copy = dir.file("copy.sqlite");
    {
        QFile existing(copy);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("not a database");
    }
    EXPECT_TRUE(store->copyDatabase(copy));
    {
        RawDatabase raw(copy);
        EXPECT_EQ(raw.value("SELECT COUNT(*) FROM system_minutes").toInt(), 1);
    }
    EXPECT_FALSE(store->copyDatabase(dir.file("missing/folder/copy.sqlite")));

    const int64_t main = QFileInfo(path()).size();
    const int64_t wal = QFileInfo(path() + "-wal").size();
    const int64_t shm = QFileInfo(path() + "-shm").size();
    EXPECT_GT(main, 0);
    EXPECT_EQ(ResourceStore::fileSize(path()), main + wal + shm);
    EXPECT_EQ(ResourceStore::fileSize(dir.file("nothing.sqlite")), 0);
}

TEST_F(ResourceStoreTest, OpeningFailsWithAReadableDescription)
{
    QFile blocker(dir.file("folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(ResourceStore::open(dir.file("folder/resources.sqlite"), &error));
    EXPECT_FALSE(error.isEmpty());

    QFile notDatabase(dir.file("garbage.sqlite"));
    ASSERT_TRUE(notDatabase.open(QIODevice::WriteOnly));
    notDatabase.write(QByteArray(4096, 'x'));
    notDatabase.close();
    EXPECT_FALSE(ResourceStore::open(dir.file("garbage.sqlite"), &error));
    EXPECT_TRUE(error.startsWith("Database error: ")) << error.toStdString();
}

TEST_F(ResourceStoreTest, FileThatCannotBeWrittenIsAnErrorAtOpen)
{
    openStore()->write(minuteAt(at("2026-12-01T10:00:00Z")), {});
    pellmora::test::UnwritableFile locked(path());
    if (!locked.isValid())
        GTEST_SKIP() << "cannot make a file unwritable here";
    QString error;
    EXPECT_FALSE(ResourceStore::open(path(), &error));
    EXPECT_EQ(error, QStringLiteral("Database error: attempt to write a readonly database"));
}

TEST_F(ResourceStoreTest, FailedWritesAreLogged)
{
    auto store = openStore();
    {
        RawDatabase raw(path());
        raw.exec("CREATE TRIGGER no_events BEFORE INSERT ON events BEGIN SELECT RAISE(ABORT, 'refused'); END");
        raw.exec("CREATE TRIGGER no_seconds BEFORE INSERT ON system_seconds BEGIN SELECT RAISE(ABORT, 'no room'); END");
    }
    pellmora::test::LogCapture log;
    store->add(ResourceEventKind::freeze, EventApp {"a.app", "A"}, "", {}, at("2026-12-01T10:00:00Z"));
    store->write({secondAt(at("2026-12-01T10:00:01Z"))});
    store->flush();
    EXPECT_EQ(log.count(QStringLiteral("Pellmora resource log SQL error: refused")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Pellmora resource log SQL error: no room")), 1);
}

// Stand-ins for a full disk: every insert of seconds, minutes and events fails while the flag
// table holds a row.
void refuseInsertsWhileFull(const QString &path)
{
    RawDatabase raw(path);
    raw.exec("CREATE TABLE full (x)");
    for (const char *table : {"system_seconds", "system_minutes", "app_minutes", "events"})
        raw.exec(QStringLiteral("CREATE TRIGGER full_%1 BEFORE INSERT ON %1 WHEN EXISTS (SELECT 1 FROM full) "
                                "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                     .arg(QLatin1String(table)));
}

TEST_F(ResourceStoreTest, RowsOfFailedWritesWaitAndGoWithTheNextWriteThatIsStored)
{
    auto store = openStore();
    refuseInsertsWhileFull(path());
    RawDatabase raw(path());
    const QDateTime start = at("2026-12-01T10:00:00Z");
    raw.exec("INSERT INTO full VALUES (1)");
    store->write({secondAt(start.addSecs(1)), secondAt(start.addSecs(2))});
    store->write(minuteAt(start), {appAt(start, QStringLiteral("a"), 100)}, ResourceStore::WriteMode::replace,
        {secondAt(start.addSecs(3))}, ResourceStore::WriteMode::replace);
    store->add(ResourceEventKind::appOpened, EventApp {"a", "A"}, "A opened", {}, start.addSecs(30));
    store->write({secondAt(start.addSecs(4))});
    store->flush();
    EXPECT_FALSE(store->isSaving());
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM system_seconds").toInt(), 0);

    // Space returns: nothing is written until a write is, and then everything with it, once.
    raw.exec("DELETE FROM full");
    store->flush();
    EXPECT_FALSE(store->isSaving());
    store->write({secondAt(start.addSecs(5))});
    store->flush();
    EXPECT_TRUE(store->isSaving());
    store->write({secondAt(start.addSecs(6))});
    store->flush();
    QStringList seconds;
    for (int i = 1; i <= 6; ++i)
        seconds << QString::number(start.addSecs(i).toSecsSinceEpoch());
    EXPECT_EQ(raw.rows("SELECT ts FROM system_seconds ORDER BY ts"), seconds);
    EXPECT_EQ(raw.rows("SELECT m.minute, a.memory FROM system_minutes m JOIN app_minutes a ON a.minute = m.minute"),
        QStringList({QStringLiteral("%1|100").arg(start.toSecsSinceEpoch())}));
    EXPECT_EQ(raw.rows("SELECT detail FROM events"), QStringList({"A opened"}));
}

TEST_F(ResourceStoreTest, WaitingRowsAreBoundedToADayGoWithADeletionAndAreWrittenAtClosing)
{
    const QDateTime start = at("2026-12-01T10:00:00Z");
    {
        auto store = openStore();
        refuseInsertsWhileFull(path());
        RawDatabase(path()).exec("INSERT INTO full VALUES (1)");
        pellmora::test::LogCapture log;
        store->write({secondAt(start), secondAt(start.addSecs(1)), secondAt(start.addSecs(2))});
        store->add(ResourceEventKind::appOpened, EventApp {"a", "A"}, "A opened", {}, start.addSecs(2));
        // A day and a second after the first row, then after the second: each is dropped in
        // turn, the rest of the day waits.
        store->write({secondAt(start.addSecs(86'401))});
        store->write({secondAt(start.addSecs(86'402))});
        store->add(ResourceEventKind::appClosed, EventApp {"a", "A"}, "A closed", {}, start.addSecs(86'402));
        store->flush();
        EXPECT_EQ(log.count(QStringLiteral("the resource log has not been written for a day")), 1);
        RawDatabase(path()).exec("DELETE FROM full");
        store->close();
        RawDatabase raw(path());
        EXPECT_EQ(raw.rows("SELECT ts - " + QString::number(start.toSecsSinceEpoch()) + " FROM system_seconds ORDER BY ts"),
            QStringList({"2", "86401", "86402"}));
        EXPECT_EQ(raw.rows("SELECT detail FROM events ORDER BY at"), QStringList({"A opened", "A closed"}));
    }
    {
        // Deleted while they wait: they do not come back.
        auto store = openStore();
        RawDatabase raw(path());
        raw.exec("INSERT INTO full VALUES (1)");
        store->write({secondAt(start.addSecs(90'000))});
        store->write(minuteAt(start.addSecs(90'000)), {appAt(start.addSecs(90'000), QStringLiteral("a"), 100)});
        store->add(ResourceEventKind::appOpened, EventApp {"a", "A"}, "A opened again", {}, start.addSecs(90'001));
        store->deleteAll();
        raw.exec("DELETE FROM full");
        store->write({secondAt(start.addSecs(90'060))});
        store->close();
        EXPECT_EQ(raw.rows("SELECT ts - " + QString::number(start.toSecsSinceEpoch()) + " FROM system_seconds"),
            QStringList({"90060"}));
        EXPECT_EQ(raw.value("SELECT COUNT(*) FROM system_minutes").toInt()
                + raw.value("SELECT COUNT(*) FROM app_minutes").toInt() + raw.value("SELECT COUNT(*) FROM events").toInt(),
            0);
    }
}

TEST_F(ResourceStoreTest, DamagedFileFailsTheBackgroundCheckAndIsLeftAsItIs)
{
    {
        auto store = openStore();
        const QDateTime start = at("2026-12-01T10:00:00Z");
        for (int i = 0; i < 300; ++i)
            store->write(minuteAt(start.addSecs(60 * i)), {appAt(start.addSecs(60 * i), QStringLiteral("app%1").arg(i % 7), 100)});
        std::atomic<int> outcome = -1;
        store->checkInBackground([&](bool passed, const QString &) { outcome = passed ? 1 : 0; });
        store->flush();
        EXPECT_EQ(outcome, 1);
    }
    ASSERT_FALSE(QFileInfo::exists(path() + "-wal"));
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_GT(file.size(), 4096 * 12);
        file.seek(4096 * 8);
        file.write(QByteArray(4096, '\xee'));
    }
    auto digest = [&] {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                              : QByteArray();
    };
    const QByteArray before = digest();
    {
        pellmora::test::LogCapture log;
        auto store = openStore();
        ASSERT_TRUE(store);
        std::atomic<int> outcome = -1;
        store->checkInBackground([&](bool passed, const QString &) { outcome = passed ? 1 : 0; });
        store->flush();
        EXPECT_EQ(outcome, 0);
        EXPECT_EQ(log.count(QStringLiteral("the resource log failed its check")), 1);
        store->write(minuteAt(at("2026-12-02T10:00:00Z")), {});
        store->add(ResourceEventKind::freeze, std::nullopt, "", {}, at("2026-12-02T10:00:00Z"));
        store->prune(at("2026-12-01T12:00:00Z"), std::nullopt);
        store->deleteAll();
        // Said once, when it was found: refusing the writes adds no line.
        EXPECT_EQ(log.count(QStringLiteral("Pellmora resource log SQL error")), 1) << log.messages().join(u'\n').toStdString();
    }
    EXPECT_EQ(digest(), before);
}

TEST_F(ResourceStoreTest, ACheckpointThatFindsTheFileCutShortIsAFailedWrite)
{
    auto store = openStore();
    store->setCheckpointInterval(0);
    const QDateTime start = at("2026-12-01T10:00:00Z");
    for (int i = 0; i < 2000; ++i)
        store->write(minuteAt(start.addSecs(60 * i)), {appAt(start.addSecs(60 * i), QStringLiteral("app%1").arg(i % 7), 100)});
    store->flush();
    const qint64 size = QFileInfo(path()).size();
    ASSERT_GT(size, 200 << 10);
    ASSERT_TRUE(store->isSaving());
    const qint64 cut = size / 4 / 4096 * 4096;

    // Cut by another program. The seconds table is empty: its write reads no lost page, only
    // the checkpoint after it finds the file shorter than its pages.
    ASSERT_TRUE(QFile::resize(path(), cut));
    pellmora::test::LogCapture log;
    store->write({secondAt(start.addSecs(1))});
    store->flush();
    EXPECT_EQ(log.count(QStringLiteral("Pellmora resource log SQL error: the resource log is damaged (the file was cut")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Pellmora resource log SQL error")), 1) << log.messages().join(u'\n').toStdString();
    EXPECT_FALSE(store->isSaving());
    EXPECT_EQ(QFileInfo(path()).size(), cut) << "the checkpoint wrote into the cut file";

    // Closing copies nothing into it either; the log stays beside it with the rows since.
    store.reset();
    EXPECT_EQ(QFileInfo(path()).size(), cut);
    EXPECT_TRUE(QFileInfo::exists(path() + "-wal"));
}
