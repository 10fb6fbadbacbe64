#include "Analytics/CSVExporter.h"
#include "Analytics/CSVImporter.h"
#include "ReportTestSupport.h"

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

const QString header = QString::fromLatin1(CSVExporter::header) + u'\n';

CSVImporter::Result read(const QString &text)
{
    return CSVImporter::parse(text);
}

QString line(const char *start, const char *end, const char *rest = ",bundle")
{
    return QStringLiteral("start,end,bundle_id\n") + QString::fromUtf8(start) + u',' + QString::fromUtf8(end)
        + QString::fromUtf8(rest) + u'\n';
}

} // namespace

TEST(CSVExportTest, WritesHeaderQuotingAndDurations)
{
    EXPECT_EQ(CSVExporter::csv({}, berlin), header);

    ClassifiedSession a = classified(7, at(2024, 6, 5, 9, 5, 0.25), 59.5, QStringLiteral("com.x.Browser"),
                                     QStringLiteral("Say \"hi\", then\nleave"),
                                     QStringLiteral("https://user:secret@example.com/a"), QStringLiteral("example.com"),
                                     ActivityCategory::work, SessionKind::watching);
    ClassifiedSession b = classified(8, at(2024, 12, 5, 9), 59.4, QStringLiteral("com.x.Editor"));
    b.project = QStringLiteral("Atlas");
    b.category = ActivityCategory::development;
    EXPECT_EQ(CSVExporter::csv({ a, b }, berlin),
              header
                  + QStringLiteral("2024-06-05T09:05:00.250+02:00,2024-06-05T09:05:59.750+02:00,60,watching,Browser,"
                                   "com.x.Browser,Work & Docs,,\"Say \"\"hi\"\", then\nleave\",https://example.com/a,"
                                   "example.com\n"
                                   "2024-12-05T09:00:00.000+01:00,2024-12-05T09:00:59.400+01:00,59,focused,Editor,"
                                   "com.x.Editor,Development,Atlas,,,\n"));
    EXPECT_EQ(CSVExporter::isoDate(at(2024, 6, 5, 9), Calendar(QTimeZone::utc())),
              QStringLiteral("2024-06-05T07:00:00.000Z"));
    EXPECT_EQ(CSVExporter::isoDate(Timestamp::fromSecondsSince1970(-0.5), Calendar(QTimeZone("America/St_Johns"))),
              QStringLiteral("1969-12-31T20:29:59.500-03:30"));
    EXPECT_EQ(CSVExporter::escape(QStringLiteral("a\r\nb")), QStringLiteral("\"a\r\nb\""));
    EXPECT_EQ(CSVExporter::escape(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(CSVExportTest, RoundTripAcrossTimeZones)
{
    std::vector<ClassifiedSession> sessions {
        classified(1, at(2024, 3, 31, 1, 59, 30.125), 90, QStringLiteral("com.x.Browser"),
                   QStringLiteral("Comma, \"quote\"\r\nand CRLF"), QStringLiteral("https://site.org/p?q=1,2"),
                   QStringLiteral("site.org")),
        classified(2, at(2024, 3, 31, 4), 600, QStringLiteral("com.x.Music"), QString(), std::nullopt, std::nullopt,
                   ActivityCategory::entertainment, SessionKind::listening),
    };
    sessions[0].project = QStringLiteral("Pellmora");
    const QString text = CSVExporter::csv(sessions, berlin);
    const auto result = read(text);
    ASSERT_EQ(result.unreadable, 0);
    ASSERT_EQ(result.sessions.size(), 2u);
    for (size_t i = 0; i < sessions.size(); ++i) {
        const auto &in = sessions[i];
        const auto &out = result.sessions[i];
        EXPECT_EQ(out.id, 0);
        EXPECT_NEAR(out.start.secondsSince1970(), in.start.secondsSince1970(), 1e-6);
        EXPECT_NEAR(out.end.secondsSince1970(), in.end.secondsSince1970(), 1e-6);
        EXPECT_EQ(out.bundleID, in.bundleID);
        EXPECT_EQ(out.appName, in.appName);
        EXPECT_EQ(out.title, in.title);
        EXPECT_EQ(out.url, in.url);
        EXPECT_EQ(out.domain, in.domain);
        EXPECT_EQ(out.project, in.project);
        EXPECT_EQ(out.kind, in.kind);
    }
    // The same instants written in another zone read back identically.
    const auto tokyo = read(CSVExporter::csv(sessions, QTimeZone("Asia/Tokyo")));
    ASSERT_EQ(tokyo.sessions.size(), 2u);
    EXPECT_EQ(tokyo.sessions[0].start, result.sessions[0].start);
    EXPECT_EQ(tokyo.sessions[1].end, result.sessions[1].end);
}

TEST(CSVImportTest, Dates)
{
    struct Case {
        const char *text;
        std::optional<double> seconds;
    } const cases[] = {
        { "2024-06-05T07:00:00.250Z", 1717570800.25 },
        { "2024-06-05T07:00:00Z", 1717570800 },
        { "2024-06-05T09:00:00+02:00", 1717570800 },
        { "2024-06-05T03:30:00.5-03:30", 1717570800.5 },
        { "2024-06-05T07:00:00", std::nullopt },
        { "2024-06-05 07:00:00Z", std::nullopt },
        { "2024-02-30T07:00:00Z", std::nullopt },
        { "2024-06-05T24:00:00Z", std::nullopt },
        { "2024-06-05T07:00:00.Z", std::nullopt },
        { "2024-06-05T07:00:00Zjunk", std::nullopt },
        { "", std::nullopt },
        { "yesterday", std::nullopt },
    };
    for (const auto &c : cases) {
        const auto d = CSVImporter::date(QString::fromLatin1(c.text));
        ASSERT_EQ(d.has_value(), c.seconds.has_value()) << c.text;
        if (d) {
            EXPECT_DOUBLE_EQ(d->secondsSince1970(), *c.seconds) << c.text;
        }
    }
}

TEST(CSVImportTest, HeaderIsMatchedLooselyAndRequiredColumnsAreReported)
{
    const auto r = read(QStringLiteral(" Bundle_ID ,\tEND,START,Title\ncom.a,2024-06-05T07:01:00Z,2024-06-05T07:00:00Z,Hi\n"));
    ASSERT_EQ(r.sessions.size(), 1u);
    EXPECT_EQ(r.sessions[0].bundleID, QStringLiteral("com.a"));
    EXPECT_EQ(r.sessions[0].appName, QStringLiteral("com.a"));
    EXPECT_EQ(r.sessions[0].title, QStringLiteral("Hi"));
    EXPECT_DOUBLE_EQ(r.sessions[0].duration(), 60);
    EXPECT_EQ(r.sessions[0].kind, SessionKind::focus);

    try {
        read(QStringLiteral("start,app,title\n2024-06-05T07:00:00Z,A,B\n"));
        FAIL() << "expected an error";
    } catch (const CSVImporter::ImportError &e) {
        EXPECT_EQ(e.missing(), (QStringList { QStringLiteral("end"), QStringLiteral("bundle_id") }));
        EXPECT_EQ(e.errorDescription(),
                  QStringLiteral("This doesn't look like a Pellmora export (missing column: end, bundle_id)."));
    }
}

TEST(CSVImportTest, EmptyFilesImportNothing)
{
    for (const char *text : { "", "\xEF\xBB\xBF", "start,end,bundle_id\n", "start,end,bundle_id" }) {
        const auto r = read(QString::fromUtf8(text));
        EXPECT_TRUE(r.sessions.empty()) << text;
        EXPECT_EQ(r.unreadable, 0) << text;
    }
}

TEST(CSVImportTest, UnreadableLinesAreCountedAndSkipped)
{
    struct Case {
        const char *start, *end, *rest;
        bool readable;
    } const cases[] = {
        { "2024-06-05T07:00:00Z", "2024-06-05T07:00:00Z", ",b", false },          // end equals start
        { "2024-06-05T07:00:00Z", "2024-06-05T06:59:59Z", ",b", false },          // end before start
        { "2024-06-05T07:00:00Z", "2024-06-05T19:00:00Z", ",b", true },           // exactly 12 hours
        { "2024-06-05T07:00:00Z", "2024-06-05T07:00:01Z", ",", false },           // empty bundle
        { "2024-06-05T07:00:00Z", "2024-06-05T07:00:01Z", "", false },            // short record
        { "2024-06-05T07:00:00", "2024-06-05T07:00:01Z", ",b", false },           // no offset
        { "soon", "2024-06-05T07:00:01Z", ",b", false },
        { "2024-06-05T07:00:00Z", "later", ",b", false },
        { " 2024-06-05T07:00:00Z\t", " 2024-06-05T07:00:01Z ", ",b", true },      // times are trimmed
        { "2024-05-01T00:00:00Z", "2024-06-05T07:00:00Z", ",b", false },          // over a month
    };
    for (const auto &c : cases) {
        const auto r = read(line(c.start, c.end, c.rest));
        EXPECT_EQ(r.unreadable, c.readable ? 0 : 1) << c.start << " " << c.end << c.rest;
        EXPECT_EQ(r.sessions.empty(), !c.readable) << c.start << " " << c.end << c.rest;
    }

    // Bad lines do not stop the others; a blank line is neither read nor counted.
    const auto mixed = read(QStringLiteral("start,end,bundle_id\n"
                                           "2024-06-05T07:00:00Z,2024-06-05T07:01:00Z,a\n"
                                           "\n"
                                           "bad,bad,b\n"
                                           "2024-06-05T08:00:00Z,2024-06-05T08:01:00Z,c\n"));
    ASSERT_EQ(mixed.sessions.size(), 2u);
    EXPECT_EQ(mixed.sessions[1].bundleID, QStringLiteral("c"));
    EXPECT_EQ(mixed.unreadable, 1);
}

TEST(CSVImportTest, LongLinesAreCutIntoTwelveHourPieces)
{
    // Music left playing overnight, clipped to a day of 20 hours: nothing is lost on re-import.
    const auto r = read(QStringLiteral("start,end,bundle_id,kind,title\n"
                                       "2024-06-05T02:00:00Z,2024-06-05T22:00:00Z,com.music,listening,Night\n"));
    EXPECT_EQ(r.unreadable, 0);
    ASSERT_EQ(r.sessions.size(), 2u);
    EXPECT_DOUBLE_EQ(r.sessions[0].duration(), 43200);
    EXPECT_EQ(r.sessions[0].end, r.sessions[1].start);
    EXPECT_DOUBLE_EQ(r.sessions[1].duration(), 8 * 3600);
    EXPECT_EQ(r.sessions[1].title, QStringLiteral("Night"));
    EXPECT_EQ(r.sessions[1].kind, SessionKind::listening);
}

TEST(CSVImportTest, FieldsKindsAndDerivedValues)
{
    struct Case {
        const char *kind;
        SessionKind expected;
    } const kinds[] = {
        { "Watching", SessionKind::watching }, { "1", SessionKind::watching },   { "LISTENING", SessionKind::listening },
        { "2", SessionKind::listening },       { "focused", SessionKind::focus }, { "0", SessionKind::focus },
        { "", SessionKind::focus },            { " watching", SessionKind::focus }, { "other", SessionKind::focus },
    };
    for (const auto &c : kinds)
        EXPECT_EQ(CSVImporter::kind(QString::fromUtf8(c.kind)), c.expected) << c.kind;

    const auto r = read(QStringLiteral("start,end,bundle_id,app,url,domain,project,title\n"
                                       "2024-06-05T07:00:00Z,2024-06-05T07:01:00Z,com.b,,https://www.Example.com/x,,,"
                                       " spaced \n"
                                       "2024-06-05T07:00:00Z,2024-06-05T07:01:00Z,com.b,Browser,,own.org,Atlas,\n"));
    ASSERT_EQ(r.sessions.size(), 2u);
    EXPECT_EQ(r.sessions[0].appName, QStringLiteral("com.b"));
    EXPECT_EQ(r.sessions[0].domain, QStringLiteral("example.com"));
    EXPECT_EQ(r.sessions[0].title, QStringLiteral(" spaced "));
    EXPECT_EQ(r.sessions[0].project, std::nullopt);
    EXPECT_EQ(r.sessions[1].url, std::nullopt);
    EXPECT_EQ(r.sessions[1].domain, QStringLiteral("own.org"));
    EXPECT_EQ(r.sessions[1].project, QStringLiteral("Atlas"));
}

TEST(CSVImportTest, RecordsToleratesLineEndsBomAndQuotes)
{
    const QString text = QStringLiteral("\uFEFFa,b\r\nc,\"d,\r\n\"\"e\"\"\"\rf,g\nh\"i,\"j\"k\n\uFEFFl");
    const std::vector<QStringList> expected {
        { QStringLiteral("a"), QStringLiteral("b") },
        { QStringLiteral("c"), QStringLiteral("d,\r\n\"e\"") },
        { QStringLiteral("f"), QStringLiteral("g") },
        { QStringLiteral("h\"i"), QStringLiteral("jk") },
        { QStringLiteral("\uFEFFl") },
    };
    EXPECT_EQ(CSVImporter::records(text), expected);
    EXPECT_EQ(CSVImporter::records(QStringLiteral("a\n\nb\n")),
              (std::vector<QStringList> { { QStringLiteral("a") }, { QString() }, { QStringLiteral("b") } }));
    EXPECT_EQ(CSVImporter::records(QStringLiteral("\"open")), (std::vector<QStringList> { { QStringLiteral("open") } }));

    for (const char *end : { "\n", "\r\n", "\r" }) {
        const QString eol = QString::fromLatin1(end);
        const auto r = read(QStringLiteral("\uFEFFstart,end,bundle_id") + eol + QStringLiteral("2024-06-05T07:00:00Z,2024-06-05T07:01:00Z,a")
                            + eol + QStringLiteral("2024-06-05T08:00:00Z,2024-06-05T08:01:00Z,b") + eol);
        EXPECT_EQ(r.sessions.size(), 2u) << end;
        EXPECT_EQ(r.unreadable, 0) << end;
    }
}
