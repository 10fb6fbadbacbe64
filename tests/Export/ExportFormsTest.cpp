#include "ExportFixture.h"

#include "Analytics/ExportFormat.h"
#include "Analytics/ExportReport.h"
#include "Analytics/ExportTables.h"
#include "Analytics/HistoryTransfer.h"
#include "UI/ResourceLog/ResourceLogExport.h"
#include "support/LocalZone.h"

#include <limits>

using namespace pellmora;
using namespace pellmora::test;

namespace {

template <class Row, class Write, class... Measured>
QList<QByteArray> fields(Write write, const Row &value, Measured... measured)
{
    ExportFormat::IsoWriter iso(QTimeZone("Europe/Berlin"));
    QByteArray out;
    write(out, value, iso, measured...);
    EXPECT_TRUE(out.endsWith('\n'));
    out.chop(1);
    return out.split(',');
}

TEST(ExportForms, WholePercentages)
{
    const struct {
        int64_t part, total;
        const char *text;
    } cases[] = {{1, 3, "33%"}, {2, 3, "67%"}, {1, 200, "1%"}, {5, 0, "0%"}, {3, 2, "150%"}, {0, 7, "0%"}};
    for (const auto &c : cases)
        EXPECT_EQ(ResourceExporter::percent(c.part, c.total), QString::fromLatin1(c.text)) << c.part << "/" << c.total;
}

TEST(ExportForms, ChangeTexts)
{
    const struct {
        double before, after;
        const char *text;
    } cases[] = {
        {100, 95, "5% less"},
        {100, 96, "about the same"},
        {100, 105, "5% more"},
        {100, 104.9, "about the same"},
        {10, 5.8, "42% less"},
        {0, 2, "up from none"},
        {0, 0, "none in either"},
        {-1, 0, "none in either"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExportReport::changeText(c.before, c.after), QString::fromLatin1(c.text)) << c.before << " -> " << c.after;
}

TEST(ExportForms, CSVQuotingOnlyWhereNeeded)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"Tom, Dick and Harry", "\"Tom, Dick and Harry\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"two\rlines", "\"two\rlines\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"  blanks around  ", "  blanks around  "},
        {"", ""},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResourceExporter::escape(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(ExportForms, MarkdownNeutralisesOutsideText)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"plain name", "plain name"},
        {"a | b", "a \\| b"},
        {"`code`", "\\`code\\`"},
        {"# Heading", "\\# Heading"},
        {"issue #3", "issue #3"},
        {"one\ntwo\r\nthree\rfour", "one two three four"},
        {"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
        {"[link](http://x)", "\\[link\\](http://x)"},
        {"*bold* _it_", "\\*bold\\* \\_it\\_"},
        {"back\\slash", "back\\\\slash"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExportFormat::markdown(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(ExportForms, IsoTimesCutFractionsAndNameTheOffset)
{
    const QDateTime moment = QDateTime::fromString(QStringLiteral("2025-03-01T13:05:00.900Z"), Qt::ISODateWithMs);
    const struct {
        const char *zone, *text;
    } cases[] = {
        {"Europe/Berlin", "2025-03-01T14:05:00+01:00"},
        {"UTC", "2025-03-01T13:05:00Z"},
        {"America/New_York", "2025-03-01T08:05:00-05:00"},
        {"Asia/Kolkata", "2025-03-01T18:35:00+05:30"},
    };
    for (const auto &c : cases) {
        ExportFormat::IsoWriter iso((QTimeZone(c.zone)));
        EXPECT_EQ(iso.text(moment), QByteArray(c.text)) << c.zone;
    }
    // Summer time moves the offset.
    ExportFormat::IsoWriter berlin(QTimeZone("Europe/Berlin"));
    EXPECT_EQ(berlin.text(QDateTime::fromString(QStringLiteral("2025-07-01T12:00:00Z"), Qt::ISODate)),
        QByteArray("2025-07-01T14:00:00+02:00"));
    // Before 1970 a fraction still moves to the earlier second.
    ExportFormat::IsoWriter utc(QTimeZone("UTC"));
    EXPECT_EQ(utc.text(QDateTime::fromMSecsSinceEpoch(-1500, QTimeZone::utc())), QByteArray("1969-12-31T23:59:58Z"));
    EXPECT_EQ(ResourceExporter::iso().string(moment), QStringLiteral("2025-03-01T14:05:00+01:00"));
}

// Every proposed file and folder name carries the user's own date: in Tokyo at 08:00 on 15
// December that is the 15th, though it is still the 14th in UTC.
TEST(ExportForms, FilesAreNamedByTheLocalDay)
{
    struct Case {
        const char *zone;
        const char *utcNow;     // the moment of the export
        const char *localDay;   // its day where the user is
        const char *nextDay;
    };
    const Case cases[] = {
        {"Asia/Tokyo", "2026-12-14T23:00:00Z", "2026-12-15", "2026-12-16"},            // 08:00, nine hours east
        {"Australia/Sydney", "2026-12-14T20:30:00Z", "2026-12-15", "2026-12-16"},      // 07:30, eleven hours east
        {"America/Los_Angeles", "2026-12-16T04:00:00Z", "2026-12-15", "2026-12-16"},   // 20:00, eight hours west
        {"UTC", "2026-12-15T08:00:00Z", "2026-12-15", "2026-12-16"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        const LocalZone zone(c.zone);
        const QDateTime now = QDateTime::fromString(QString::fromLatin1(c.utcNow), Qt::ISODate);
        ASSERT_TRUE(now.isValid());
        const QString day = QString::fromLatin1(c.localDay);
        // The range the log page shows for that day: local midnight to local midnight.
        const QDateTime midnight(QDate::fromString(day, Qt::ISODate), QTime(0, 0), QTimeZone(c.zone));
        const ResourceRange today {midnight, midnight.addDays(1)};
        EXPECT_EQ(HistoryTransfer::suggestedFileName(Timestamp::fromDateTime(now)),
            QStringLiteral("activity-%1.csv").arg(day));
        EXPECT_EQ(ResourceLogExport::baseName(today), QStringLiteral("pellmora-") + day);
        EXPECT_EQ(ResourceExporter::folderName(today),
            QStringLiteral("pellmora-%1-to-%2").arg(day, QString::fromLatin1(c.nextDay)));
        EXPECT_EQ(ExportFormat::localDay(now), day);
    }
    // The zone of the process is back.
    EXPECT_EQ(ResourceExporter::folderName(sampleRange()), QStringLiteral("pellmora-2025-03-01-to-2025-03-02"));
}

TEST(ExportForms, SystemMinuteFields)
{
    SystemMinute m;
    m.minute = local("2025-03-01T10:00:00");
    m.memoryUsed = 1073741824;
    m.ramRead = 1048576;
    m.pressure = 2;
    m.config = std::nullopt;
    auto f = fields(ExportTables::systemRow, m, ExportTables::SystemMeasures {});
    ASSERT_EQ(f.size(), 34);
    EXPECT_EQ(f[0], "2025-03-01T10:00:00+01:00");
    EXPECT_EQ(f[5], "1024.0");
    EXPECT_EQ(f[11], "warning");
    EXPECT_EQ(f[15], "1.05");
    // Unknown battery, power source, temperature, front application and set-up: empty fields.
    EXPECT_EQ(f[14], "");
    EXPECT_EQ(f[29], "");
    EXPECT_EQ(f[30], "");
    EXPECT_EQ(f[31], "no");
    EXPECT_EQ(f[32], "");
    EXPECT_EQ(f[33], "");

    const struct {
        int pressure;
        const char *word;
    } levels[] = {{0, "normal"}, {1, "normal"}, {2, "warning"}, {3, "warning"}, {4, "critical"}, {7, "critical"}};
    for (const auto &l : levels) {
        m.pressure = l.pressure;
        EXPECT_EQ(fields(ExportTables::systemRow, m, ExportTables::SystemMeasures {})[11], QByteArray(l.word)) << l.pressure;
    }
}

// RAM traffic where the memory controller cannot be read, and the efficiency cores' load on a
// processor with one kind of core, are stored as 0: their cells stay empty, never a measured 0.
TEST(ExportForms, FiguresTheComputerDoesNotMeasureAreEmptyCells)
{
    SystemMinute m;
    m.minute = local("2025-03-01T10:00:00");
    m.cpu = 0.5;
    m.cpuPerformance = 0.5;
    m.ramRead = 2e6;
    m.ramWrite = 1e6;
    m.ramPeak = 4e6;
    m.ssdRead = 3e6;
    SystemSecond s;
    s.at = m.minute;
    s.cpu = 0.5;
    s.cpuPerformance = 0.5;
    s.ramRead = 2e6;
    s.ramWrite = 1e6;
    s.ssdRead = 3e6;
    struct Case {
        const char *name;
        ExportTables::SystemMeasures measured;
        QList<QByteArray> minuteEfficiencyAndRAM; // efficiency_cores_percent, ram_read, ram_write, ram_peak
        QList<QByteArray> secondEfficiencyAndRAM; // efficiency_cores_percent, ram_read, ram_write
    };
    const Case cases[] = {
        {"both measured", {true, true}, {"0.0", "2.00", "1.00", "4.00"}, {"0.0", "2.00", "1.00"}},
        {"one kind of core", {true, false}, {"", "2.00", "1.00", "4.00"}, {"", "2.00", "1.00"}},
        {"no memory-controller counters", {false, true}, {"0.0", "", "", ""}, {"0.0", "", ""}},
        {"neither", {false, false}, {"", "", "", ""}, {"", "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto minute = fields(ExportTables::systemRow, m, c.measured);
        ASSERT_EQ(minute.size(), 34);
        EXPECT_EQ((QList<QByteArray> {minute[4], minute[15], minute[16], minute[17]}), c.minuteEfficiencyAndRAM);
        EXPECT_EQ(minute[3], "50.0"); // fast cores: all of them
        EXPECT_EQ(minute[18], "3.00"); // the SSD is measured either way
        const auto second = fields(ExportTables::secondRow, s, c.measured);
        ASSERT_EQ(second.size(), 19);
        EXPECT_EQ((QList<QByteArray> {second[3], second[9], second[10]}), c.secondEfficiencyAndRAM);
        EXPECT_EQ(second[11], "3.00");
    }
}

TEST(ExportForms, NumbersThatAreNotFiniteLeaveTheirFieldEmpty)
{
    SystemMinute m;
    m.minute = local("2025-03-01T10:00:00");
    m.cpu = std::numeric_limits<double>::quiet_NaN();
    m.ramRead = std::numeric_limits<double>::infinity();
    m.temperature = -std::numeric_limits<double>::infinity();
    const auto f = fields(ExportTables::systemRow, m, ExportTables::SystemMeasures {});
    ASSERT_EQ(f.size(), 34);
    EXPECT_EQ(f[1], "");
    EXPECT_EQ(f[15], "");
    EXPECT_EQ(f[32], "");
    EXPECT_EQ(f[2], "0.0");
}

TEST(ExportForms, ApplicationMinuteFields)
{
    AppMinute a;
    a.minute = local("2025-03-01T10:00:00");
    a.appID = QStringLiteral("com.example.tdh");
    a.name = QStringLiteral("Tom, Dick and Harry");
    a.memory = 100 * 1048576ull;
    a.resident = 120 * 1048576ull;
    a.energyMillijoules = 12000;
    a.wakeups = 300;
    a.frontSeconds = 2.5;
    const auto measuredRow = [](QByteArray &out, const AppMinute &m, ExportFormat::IsoWriter &iso) {
        ExportTables::appRow(out, m, iso, {true, true});
    };
    auto f = fields(measuredRow, a);
    ASSERT_EQ(f.size(), 20); // the quoted name holds one comma
    EXPECT_EQ(f[1] + ',' + f[2], "\"Tom, Dick and Harry\"");
    EXPECT_EQ(f[6], ""); // no performance-core share
    EXPECT_EQ(f[10], "0.0"); // resident above the footprint: nothing out of memory
    EXPECT_EQ(f[12], "3");
    EXPECT_EQ(f[17], "12.00");
    EXPECT_EQ(f[18], "0.20");
    EXPECT_EQ(f[19], "300");

    // A computer that does not count energy or wake-ups per app: the stored zeros are not
    // figures, so those cells are empty and the columns stay.
    const struct {
        ExportTables::AppMeasures measured;
        const char *joules, *watts, *wakeups;
    } kinds[] = {{{false, false}, "", "", ""}, {{true, false}, "12.00", "0.20", ""}, {{false, true}, "", "", "300"}};
    for (const auto &k : kinds) {
        const auto row = [&k](QByteArray &out, const AppMinute &m, ExportFormat::IsoWriter &iso) {
            ExportTables::appRow(out, m, iso, k.measured);
        };
        const auto g = fields(row, a);
        ASSERT_EQ(g.size(), 20);
        EXPECT_EQ(g[17], k.joules);
        EXPECT_EQ(g[18], k.watts);
        EXPECT_EQ(g[19], k.wakeups);
    }

    const struct {
        int state;
        const char *word;
    } states[] = {{0, "running"}, {1, "efficiency_cores"}, {2, "frozen"}, {5, "running"}};
    a.name = QStringLiteral("plain");
    for (const auto &s : states) {
        a.state = s.state;
        EXPECT_EQ(fields(measuredRow, a)[12], QByteArray(s.word)) << s.state;
    }
}

TEST(ExportForms, SetUpRowsAndTheirReliability)
{
    const struct {
        int64_t minutes;
        const char *reliable;
    } cases[] = {{29, "no"}, {30, "yes"}};
    for (const auto &c : cases) {
        ConfigGroup g;
        g.key = QStringLiteral("off");
        g.label = QStringLiteral("Optimization off");
        g.firstUsed = local("2025-03-01T09:00:00");
        g.stats.minutes = c.minutes;
        EXPECT_EQ(fields(ExportTables::impactRow, g)[3], QByteArray(c.reliable));
    }
    ConfigGroup empty;
    empty.label = QStringLiteral("Optimization off");
    empty.firstUsed = local("2025-03-01T09:00:00");
    empty.stats.swapReadBytes = 5000;
    empty.stats.slowdownMinutes = 3;
    const auto f = fields(ExportTables::impactRow, empty);
    EXPECT_EQ(f[4], "0.0");
    EXPECT_EQ(f[6], "0.0");
    EXPECT_EQ(f[7], "0.00");
    EXPECT_EQ(f[8], "0.00");
}

TEST(ExportForms, SecondStatesAreClamped)
{
    const struct {
        int state;
        const char *word;
    } cases[] = {{-3, "active"}, {0, "active"}, {1, "idle"}, {2, "away"}, {3, "paused"}, {9, "paused"}};
    for (const auto &c : cases) {
        SystemSecond s;
        s.at = local("2025-03-01T10:00:00");
        s.state = c.state;
        EXPECT_EQ(fields(ExportTables::secondRow, s, ExportTables::SystemMeasures {})[17], QByteArray(c.word)) << c.state;
    }
}

TEST(ExportForms, EventsWithoutApplicationOrBytes)
{
    ResourceEvent e;
    e.at = local("2025-03-01T10:00:00");
    e.kind = ResourceEventKind::override_;
    e.detail = QStringLiteral("Rule set.");
    EXPECT_EQ(fields(ExportTables::eventRow, e), (QList<QByteArray> {"2025-03-01T10:00:00+01:00", "override", "", "",
                                                      "Rule set.", ""}));
}

TEST(ExportForms, ActivityRowsRoundTheFullDuration)
{
    ClassifiedSession s;
    s.start = Timestamp::fromDateTime(local("2025-03-01T10:00:00.600"));
    s.end = Timestamp::fromDateTime(local("2025-03-01T10:00:02.000"));
    s.appName = QStringLiteral("Firefox");
    s.bundleID = QStringLiteral("org.mozilla.firefox");
    s.title = QStringLiteral("never written");
    s.url = QStringLiteral("https://never.example/written");
    s.category = ActivityCategory::work;
    s.kind = SessionKind::watching;
    EXPECT_EQ(fields(ExportTables::activityRow, s),
        (QList<QByteArray> {"2025-03-01T10:00:00+01:00", "2025-03-01T10:00:02+01:00", "1", "watching", "Firefox",
            "org.mozilla.firefox", "Work & Docs", "", ""}));
}

TEST(ExportForms, EmptyInputsGiveTheHeaderAlone)
{
    const ResourceExporter::Snapshot empty;
    EXPECT_EQ(ResourceExporter::systemCSV(empty), QByteArray(ExportTables::systemHeader));
    EXPECT_EQ(ResourceExporter::appsCSV(empty), QByteArray(ExportTables::appsHeader));
    EXPECT_EQ(ResourceExporter::eventsCSV(empty), QByteArray("time,kind,app,bundle_id,detail,bytes_mb\n"));
    EXPECT_EQ(ResourceExporter::impactCSV(empty), QByteArray(ExportTables::impactHeader));
    EXPECT_EQ(ResourceExporter::activityCSV({}),
        QByteArray("start,end,duration_seconds,kind,app,bundle_id,category,project,site\n"));
    for (const char *header : {ExportTables::systemHeader, ExportTables::appsHeader, ExportTables::impactHeader,
             ExportTables::secondsHeader}) {
        const QByteArray h(header);
        EXPECT_EQ(h.count(',') + 1, h.startsWith("minute,cpu") ? 34 : h.startsWith("minute,app") ? 19
                                        : h.startsWith("setup")                          ? 15
                                                                                         : 19);
    }
}

TEST(ExportForms, FocusComesBeforeAlongsideAtTheSameStart)
{
    const auto rows = ResourceExporter::activityRows(sampleSessions());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].kind, SessionKind::watching);
    EXPECT_EQ(rows[1].kind, SessionKind::focus);
    EXPECT_EQ(rows[2].kind, SessionKind::listening);
    EXPECT_EQ(rows[1].start, rows[2].start);
}

} // namespace
