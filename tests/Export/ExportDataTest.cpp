#include "ExportFixture.h"

#include "Analytics/ExportJSON.h"
#include "Analytics/SessionSource.h"
#include "Storage/Database.h"

#include <sqlite3.h>

#include <limits>

using namespace pellmora;
using namespace pellmora::test;

namespace {

using ordered = nlohmann::ordered_json;

ordered parse(const QByteArray &bytes)
{
    return ordered::parse(bytes.constBegin(), bytes.constEnd());
}

// Every object of the document, nested ones included, lists its keys in ascending order.
void expectSortedKeys(const ordered &value, const std::string &where)
{
    if (value.is_object()) {
        std::string previous;
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) {
                EXPECT_LT(previous, it.key()) << where;
            }
            previous = it.key();
            first = false;
            expectSortedKeys(it.value(), where + "." + it.key());
        }
    } else if (value.is_array()) {
        for (const auto &element : value)
            expectSortedKeys(element, where + "[]");
    }
}

TEST(ExportJSON, AnEmptySnapshot)
{
    ResourceExporter::Snapshot empty;
    empty.interval = sampleRange();
    empty.title = QStringLiteral("all time");
    const ordered doc = parse(ResourceExporter::json(empty, fixedContext()));
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> {"app_minutes", "events", "exported", "mac", "note", "optimizer_setups",
                        "range", "settings", "system_minutes"}));
    for (const char *list : {"app_minutes", "events", "optimizer_setups", "system_minutes"})
        EXPECT_EQ(doc[list], ordered::array()) << list;
    EXPECT_EQ(doc["exported"], "2025-03-02T10:15:00+01:00");
    EXPECT_EQ(doc["range"], ordered::parse(R"({"from":"2025-03-01T00:00:00+01:00","title":"all time",)"
                                           R"("to":"2025-03-02T00:00:00+01:00"})"));
    EXPECT_EQ(doc["mac"]["macos"], "Debian GNU/Linux 12");
    EXPECT_EQ(doc["settings"].size(), 8u);
}

// The note says where the second rows are only where the export wrote them: beside the document
// in the folder export, nowhere in a JSON file exported alone.
TEST(ExportJSON, TheNoteNamesOnlyFilesThatAreWritten)
{
    struct Case {
        const char *name;
        bool folder;
        int64_t seconds;
        const char *note;
    };
    const Case cases[] = {
        {"alone, with seconds", false, 120,
         "This file holds minutes, not the 120 second-by-second readings of this range; the CSV and Everything exports "
         "write those."},
        {"alone, without seconds", false, 0,
         "This file holds minutes; no second-by-second readings were kept in this range."},
        {"in the folder", true, 120, "Second-by-second readings (120 in this range) are in seconds.csv, not here."},
        {"in the folder, without seconds", true, 0,
         "Second-by-second readings (0 in this range) are in seconds.csv, not here."},
    };
    const ResourceExporter::Context context = fixedContext();
    for (const Case &c : cases) {
        ResourceExporter::Snapshot snapshot;
        snapshot.interval = sampleRange();
        snapshot.secondsLogged = c.seconds;
        QByteArray text;
        if (c.folder) {
            ExportJSON::Document document(context, [&text](const QByteArray &chunk) {
                text += chunk;
                return true;
            });
            ASSERT_TRUE(document.finish(snapshot)) << c.name;
        } else {
            text = ResourceExporter::json(snapshot, context);
        }
        EXPECT_EQ(parse(text)["note"], c.note) << c.name;
    }
}

TEST(ExportJSON, MembersAbsentValuesAndWords)
{
    ResourceExporter::Snapshot s;
    SystemMinute m;
    m.minute = local("2025-03-01T10:00:00");
    m.pressure = 2;
    s.system = {m, m, m};
    s.system[1].pressure = 1;
    s.system[2].pressure = 4;
    s.system[2].cpu = std::numeric_limits<double>::quiet_NaN();
    s.system[2].temperature = std::numeric_limits<double>::infinity();
    AppMinute a;
    a.minute = m.minute;
    a.appID = QStringLiteral("scanner-key-42");
    a.name = QStringLiteral("Helper");
    s.apps = {a, a, a};
    s.apps[1].state = 1;
    s.apps[2].state = 2;
    ResourceEvent e;
    e.at = m.minute;
    e.kind = ResourceEventKind::macSlept;
    e.detail = QStringLiteral("Computer went to sleep.");
    s.events = {e};
    ConfigGroup g;
    g.label = QStringLiteral("Setup");
    g.firstUsed = m.minute;
    g.stats.minutes = 120;
    g.stats.pressureMinutes = 30;
    g.stats.slowdownMinutes = 6;
    g.stats.stallMinutes = 2;
    ConfigGroup few = g;
    few.stats = {};
    few.stats.minutes = 29;
    ConfigGroup none = g;
    none.stats = {};
    s.configs = {g, few, none};

    const QByteArray bytes = ResourceExporter::json(s, fixedContext());
    const ordered doc = parse(bytes);
    expectSortedKeys(doc, "$");

    const ordered &minute = doc["system_minutes"][0];
    EXPECT_EQ(minute.size(), 33u);
    for (const char *key : {"battery_percent", "on_ac_power", "temperature_c", "front_app", "optimizer_setup"})
        EXPECT_TRUE(minute[key].is_null()) << key;
    EXPECT_EQ(minute["low_power_mode"], false);
    EXPECT_EQ(minute["pressure"], "warning");
    EXPECT_EQ(doc["system_minutes"][1]["pressure"], "normal");
    EXPECT_EQ(doc["system_minutes"][2]["pressure"], "critical");
    // A number that is not finite becomes null; the document stays readable.
    EXPECT_TRUE(doc["system_minutes"][2]["cpu"].is_null());
    EXPECT_TRUE(doc["system_minutes"][2]["temperature_c"].is_null());

    EXPECT_EQ(doc["app_minutes"][0].size(), 17u);
    EXPECT_EQ(doc["app_minutes"][0]["bundle_id"], "scanner-key-42");
    EXPECT_TRUE(doc["app_minutes"][0]["fast_core_share"].is_null());
    EXPECT_EQ(doc["app_minutes"][0]["state"], "running");
    EXPECT_EQ(doc["app_minutes"][1]["state"], "efficiency_cores");
    EXPECT_EQ(doc["app_minutes"][2]["state"], "frozen");

    const ordered &event = doc["events"][0];
    EXPECT_EQ(event.size(), 6u);
    EXPECT_TRUE(event["app"].is_null());
    EXPECT_TRUE(event["bundle_id"].is_null());
    EXPECT_TRUE(event["bytes"].is_null());
    EXPECT_EQ(event["kind"], "macSlept");

    const ordered &setup = doc["optimizer_setups"][0];
    EXPECT_EQ(setup.size(), 12u);
    EXPECT_EQ(setup["memory_pressure_share"], 0.25);
    EXPECT_EQ(setup["slowdowns_per_hour"], 3.0);
    EXPECT_EQ(setup["freezes_per_hour"], 1.0);
    EXPECT_EQ(setup["reliable"], true);
    EXPECT_EQ(doc["optimizer_setups"][1]["reliable"], false);
    for (const char *rate : {"memory_pressure_share", "swap_read_bytes_per_hour", "slowdowns_per_hour", "freezes_per_hour"})
        EXPECT_EQ(doc["optimizer_setups"][2][rate], 0.0) << rate;
    // Whole floating-point figures keep a fraction, integers do not.
    EXPECT_TRUE(bytes.contains("\"slowdowns_per_hour\": 3.0,"));
    EXPECT_TRUE(bytes.contains("\"minutes_counted\": 120,"));
}

TEST(ExportJSON, TheSampleDocumentHasSortedKeysThroughout)
{
    const ordered doc = parse(readFile(QStringLiteral(PELLMORA_TEST_DATA "/golden/data.json")));
    expectSortedKeys(doc, "$");
    EXPECT_EQ(doc["app_minutes"].size(), 225u);
    EXPECT_EQ(doc["system_minutes"].size(), 75u);
}

class ExportSnapshotTest : public ExportTest {};

TEST_F(ExportSnapshotTest, WithoutSecondRowsTheWorstListsStayEmpty)
{
    fillSample(*store);
    const ResourceRange afternoon {local("2025-03-01T12:00:00"), local("2025-03-02T00:00:00")};
    const auto s = ResourceExporter::load(afternoon, QStringLiteral("afternoon"), *store);
    EXPECT_EQ(s.secondsLogged, 0);
    EXPECT_TRUE(s.worstStalls.empty());
    EXPECT_TRUE(s.worstSSD.empty());
    EXPECT_TRUE(s.worstRAM.empty());
    EXPECT_EQ(s.system.size(), 35u);
    EXPECT_EQ(s.apps.size(), 105u);
    EXPECT_TRUE(ResourceExporter::load(afternoon, QString(), *store, false).apps.empty());
}

TEST_F(ExportSnapshotTest, ShortStallsAreLeftOutOfTheStallList)
{
    std::vector<SystemSecond> rows;
    for (int i = 0; i < 20; ++i) {
        SystemSecond s;
        s.at = local("2025-03-01T10:00:00").addSecs(i);
        s.lagMilliseconds = 10 * i;
        s.ssdRead = 1e6 * i;
        s.ramRead = 1e7 * i;
        rows.push_back(s);
    }
    rows[3].lagMilliseconds = 200;
    store->write(rows);
    const auto s = ResourceExporter::load(sampleRange(), QString(), *store);
    EXPECT_EQ(s.secondsLogged, 20);
    ASSERT_EQ(s.worstStalls.size(), 1u);
    EXPECT_EQ(s.worstStalls[0].lagMilliseconds, 200);
    EXPECT_EQ(s.worstSSD.size(), 8u);
    EXPECT_EQ(s.worstRAM.size(), 8u);
    EXPECT_EQ(s.worstSSD[0].at, local("2025-03-01T10:00:19"));
}

TEST_F(ExportSnapshotTest, KeepsTheNewestHundredThousandEventsOldestFirst)
{
    store.reset();
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO events (at, kind, detail) VALUES (?, 'wake', 'Woke to check.')", -1,
            &insert, nullptr);
        const double from = double(local("2025-03-01T01:00:00").toSecsSinceEpoch());
        for (int i = 0; i < 100001; ++i) {
            sqlite3_bind_double(insert, 1, from + i * 0.5);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    store = ResourceStore::open(storePath());
    ASSERT_TRUE(store);
    const auto s = ResourceExporter::load(sampleRange(), QString(), *store);
    ASSERT_EQ(s.events.size(), 100000u);
    EXPECT_EQ(s.events.front().at, local("2025-03-01T01:00:00.500"));
    EXPECT_EQ(s.events.back().at, local("2025-03-01T01:00:00").addMSecs(500 * 100000));
}

TEST_F(ExportSnapshotTest, ApplicationMinutesPageByWholeMinutes)
{
    fillSample(*store);
    const ResourceRange range = sampleRange();
    std::vector<AppMinute> paged;
    std::optional<QDateTime> after;
    int pages = 0;
    for (;;) {
        const auto page = store->appMinutes(range, after, 7);
        if (page.empty())
            break;
        ++pages;
        EXPECT_LE(page.size(), 21u);
        EXPECT_EQ(page.size() % 3, 0u);
        paged.insert(paged.end(), page.begin(), page.end());
        after = page.back().minute;
    }
    EXPECT_EQ(pages, 11); // 75 minutes in pages of 7
    EXPECT_TRUE(paged == store->appMinutes(range));
}

TEST(ExportActivity, SessionsAreClassifiedAndLoseTitlesAndAddresses)
{
    TempFolder folder;
    auto database = std::make_shared<Database>(folder.file(QStringLiteral("activity.sqlite")));
    ActivitySample focus;
    focus.bundleID = QStringLiteral("org.mozilla.firefox");
    focus.appName = QStringLiteral("Firefox");
    focus.title = QStringLiteral("Private title");
    focus.url = QStringLiteral("https://www.youtube.com/watch?v=abc");
    focus.domain = QStringLiteral("youtube.com");
    ActivitySample music = focus;
    music.kind = SessionKind::listening;
    music.appName = QStringLiteral("Music");
    music.bundleID = QStringLiteral("org.example.music");
    music.url.reset();
    music.domain.reset();
    const Timestamp start = Timestamp::fromDateTime(local("2025-03-01T09:00:00"));
    ASSERT_TRUE(database->insert(focus, start, start + 600));
    ASSERT_TRUE(database->insert(music, start, start + 300));
    // Runs into the range from the day before: clipped to its start.
    ASSERT_TRUE(database->insert(focus, start - 36000, start - 32000 + 1));

    struct Source : SessionSource {
        std::shared_ptr<Database> db;
        QList<ActivitySession> sessions(Timestamp from, Timestamp to) override { return db->sessions(from, to); }
    };
    auto source = std::make_shared<Source>();
    source->db = database;
    const ActivityLoader loader = ResourceExporter::activityFrom(source);
    const auto rows = ResourceExporter::activityRows(loader(sampleRange()));
    const QByteArray csv = ResourceExporter::activityCSV(rows);
    EXPECT_EQ(csv,
        QByteArray("start,end,duration_seconds,kind,app,bundle_id,category,project,site\n"
                   "2025-03-01T00:00:00+01:00,2025-03-01T00:06:41+01:00,401,focused,Firefox,org.mozilla.firefox,"
                   "Entertainment,,youtube.com\n"
                   "2025-03-01T09:00:00+01:00,2025-03-01T09:10:00+01:00,600,focused,Firefox,org.mozilla.firefox,"
                   "Entertainment,,youtube.com\n"
                   "2025-03-01T09:00:00+01:00,2025-03-01T09:05:00+01:00,300,listening,Music,org.example.music,Other,,\n"))
        << csv.toStdString();
}

} // namespace
