// What a hostile or damaged session CSV may cost and what the user is told: the memory a huge
// line of empty fields takes, a quote that is never closed, NUL bytes.
#include "Analytics/CSVExporter.h"
#include "Analytics/CSVImporter.h"
#include "Analytics/HistoryTransfer.h"
#include "Storage/Database.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace pellmora::test {
namespace {

QString writeImportFile(const TempFolder &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = folder.file(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(bytes), bytes.size());
    return path;
}

// A kB figure of /proc/self/status ("VmHWM", "VmRSS"); -1 when missing.
qint64 statusKilobytes(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(key) + ':'))
            return line.mid(qsizetype(qstrlen(key)) + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts the peak of resident memory afresh at what is resident now (Linux 4.0 and later).
bool resetResidentPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1 && refs.flush();
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool importMemoryIsMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool importMemoryIsMeasurable = false;
#else
constexpr bool importMemoryIsMeasurable = true;
#endif
#else
constexpr bool importMemoryIsMeasurable = true;
#endif

const QByteArray exportHeader = QByteArray(CSVExporter::header) + '\n';

QByteArray sessionRow(int i, const QByteArray &title)
{
    const QByteArray minute = QByteArray::number(10 + i % 50);
    return "2025-03-07T09:" + minute + ":00.000Z,2025-03-07T09:" + minute + ":30.000Z,30,focused,Editor,org.example.editor,"
        + "Development,," + title + ",,\n";
}

} // namespace

// The importer holds only the columns it reads of each line, so a line of 20 MB of commas (20
// million empty fields; 40 times the file once) costs next to nothing. The peak is the process's
// resident peak over the import, measured from what was resident before it.
TEST(CSVImportLimits, ALineOfTwentyMegabytesOfCommasPeaksUnderThreeTimesTheFile)
{
    if (!importMemoryIsMeasurable)
        GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine; the figure means nothing there";
    TempFolder folder;
    Database database(folder.file(QStringLiteral("activity.sqlite")));
    constexpr qsizetype commas = 20 * 1000 * 1000;
    struct Case {
        const char *name;
        QByteArray bytes;
        qint64 unreadable;
        bool refused; // no export header: the import stops with an error
    };
    std::vector<Case> cases;
    cases.push_back({ "a data line of commas", exportHeader + sessionRow(0, "before") + QByteArray(commas, ',') + "\n"
                                                   + sessionRow(1, "after"),
                      1, false });
    cases.push_back({ "a header of commas", QByteArray(commas, ',') + "start,end,bundle_id\n", 0, false });
    cases.push_back({ "a header of commas without the columns", QByteArray(commas, ',') + "\n", 0, true });
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeImportFile(folder, QStringLiteral("commas.csv"), c.bytes);
        const qint64 fileKilobytes = c.bytes.size() / 1024;
        c.bytes = QByteArray();
        if (!resetResidentPeak())
            GTEST_SKIP() << "/proc/self/clear_refs cannot be written here";
        const qint64 before = statusKilobytes("VmRSS");
        const HistoryTransfer::ImportResult result = HistoryTransfer::importFiles({ path }, database);
        const qint64 peak = statusKilobytes("VmHWM");
        ASSERT_GT(before, 0);
        ASSERT_GT(peak, 0);
        const qint64 grown = peak - before;
        std::printf("%s: %lld kB file, resident peak %lld kB above the start\n", c.name,
                    static_cast<long long>(fileKilobytes), static_cast<long long>(grown));
        EXPECT_LT(grown, 3 * fileKilobytes);
        EXPECT_EQ(result.error.has_value(), c.refused);
        if (!c.refused) {
            EXPECT_EQ(result.unreadable, c.unreadable);
            EXPECT_TRUE(result.unreadRests.empty());
        }
    }
}

// A quote that is never closed takes every line after it into its row. That row is unreadable
// and its line is named; the lines after it are read again as the rows they are.
TEST(CSVImportLimits, AQuoteNeverClosedCostsOnlyItsOwnRowAndItsLineIsNamed)
{
    TempFolder folder;
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QByteArray ten = exportHeader;
    for (int i = 0; i < 10; ++i)
        ten += sessionRow(i, i == 4 ? QByteArray("\"Notes, the beginning") : "Row " + QByteArray::number(i));
    QByteArray long_ = exportHeader;
    for (int i = 0; i < 2004; ++i)
        long_ += sessionRow(i, i == 3 ? QByteArray("\"Notes, the beginning") : "Row " + QByteArray::number(i));
    QByteArray crText = long_;
    crText.replace('\n', '\r');
    struct Case {
        const char *name;
        QByteArray text;
        size_t sessions;
        std::vector<qint64> lines; // unreadable
        QString importLine;        // of the whole import; empty: not checked
    };
    const Case cases[] = {
        // Line 6 opens a quote; the rows on lines 7 to 11 are good.
        { "ten rows", ten, 9, { 6 }, QStringLiteral("Added 9 sessions, ignored 1 unreadable row. Line 6 could not be read.") },
        { "2,000 good rows after it", long_, 2003, { 5 },
          QStringLiteral("Added 2,003 sessions, ignored 1 unreadable row. Line 5 could not be read.") },
        { "carriage returns", crText, 2003, { 5 }, {} },
        { "on the last line, without a line end",
          exportHeader + sessionRow(0, "A") + sessionRow(1, "B").chopped(4) + "\"C", 1, { 3 }, {} },
        { "a line break inside the quote at the end", exportHeader + sessionRow(0, "A") + "\"\r\n\r\n", 1, { 3 }, {} },
        { "closed at the very end", exportHeader + sessionRow(0, "A") + sessionRow(1, "B").chopped(4) + "\"C\"", 2, {}, {} },
        // A header's own stray quote costs no row: the data lines are read with its columns.
        { "in the header", "start,end,bundle_id,\"notes\n2025-03-07T09:00:00Z,2025-03-07T09:30:00Z,org.a,x\n"
                           "2025-03-07T10:00:00Z,2025-03-07T10:30:00Z,org.b,y\n", 2, {}, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CSVImporter::Result parsed = CSVImporter::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.sessions.size(), c.sessions);
        EXPECT_EQ(parsed.unreadable, qint64(c.lines.size()));
        EXPECT_EQ(parsed.unreadableLines, c.lines);
        EXPECT_EQ(parsed.unreadRest, std::nullopt);
        const QString path = writeImportFile(folder, QStringLiteral("case.csv"), c.text);
        QList<ActivitySession> fromFile;
        const CSVImporter::FileTally tally = CSVImporter::parseFile(path, fromFile);
        EXPECT_EQ(size_t(fromFile.size()), c.sessions);
        EXPECT_EQ(tally.unreadableLines, c.lines);
        EXPECT_EQ(tally.unreadRest, std::nullopt);
        ASSERT_EQ(size_t(fromFile.size()), parsed.sessions.size());
        for (qsizetype i = 0; i < fromFile.size(); ++i)
            EXPECT_EQ(parsed.sessions[size_t(i)].title, fromFile[i].title);
        if (c.importLine.isEmpty())
            continue;
        Database database(folder.file(QStringLiteral("activity-%1.sqlite").arg(c.sessions)));
        const HistoryTransfer::ImportResult result = HistoryTransfer::importFiles({ path }, database);
        ASSERT_FALSE(result.error) << result.error->toStdString();
        EXPECT_EQ(database.sessionCount(), qint64(c.sessions));
        EXPECT_TRUE(result.unreadRests.empty());
        EXPECT_EQ(HistoryTransfer::importLine(result, english), c.importLine);
    }
}

namespace {

// A data row on line `line` (the header is line 1), one minute after the row before.
QByteArray strayQuoteRow(int line, const QByteArray &title)
{
    const QDateTime at = QDateTime(QDate(2025, 3, 7), QTime(0, 0), QTimeZone::utc()).addSecs(60 * (line - 2));
    const QByteArray start = at.toString(Qt::ISODateWithMs).toUtf8();
    const QByteArray end = at.addSecs(30).toString(Qt::ISODateWithMs).toUtf8();
    return start + ',' + end + ",30,focused,Editor,org.example.editor,Development,," + title + ",,\n";
}

// A file of rows from line 2 to `lastLine`, titled "Row <line>" except where `titles` says.
QByteArray strayQuoteFile(int lastLine, const std::map<int, QByteArray> &titles)
{
    QByteArray bytes = exportHeader;
    for (int line = 2; line <= lastLine; ++line) {
        const auto title = titles.find(line);
        bytes += strayQuoteRow(line, title != titles.end() ? title->second : "Row " + QByteArray::number(line));
    }
    return bytes;
}

} // namespace

// A stray quote takes the lines after it into its row, up to the next quote. That row is
// unreadable and its line is named; the lines it took in are read again as the rows they are.
TEST(CSVImportLimits, AStrayQuoteCostsOnlyItsOwnRowAndItsLineIsNamed)
{
    TempFolder folder;
    struct Case {
        const char *name;
        QByteArray text;
        qsizetype sessions;
        qint64 unreadable;
        std::vector<qint64> lines;
        std::optional<CSVImporter::UnreadRest> rest;
        QString someTitle; // a title that must be among the sessions
    };
    const QByteArray farApart = strayQuoteFile(1004, {{4, "\"Notes, the beginning"}, {1004, "Say \"hi"}});
    QByteArray crlf = strayQuoteFile(60, {{4, "\"Notes"}, {60, "Say \"hi"}});
    crlf.replace("\n", "\r\n");
    QByteArray cr = strayQuoteFile(60, {{4, "\"Notes"}, {60, "Say \"hi"}});
    cr.replace('\n', '\r');
    QByteArray badRows = strayQuoteFile(24, {{15, "\"Open"}, {20, "Say \"hi"}});
    for (int line : {3, 5, 7, 9, 11, 13})
        badRows.replace(strayQuoteRow(line, "Row " + QByteArray::number(line)), "not a row\n");
    const Case cases[] = {
        {"two stray quotes 1,000 lines apart", farApart, 1002, 1, {4}, std::nullopt, QStringLiteral("Row 1003")},
        {"closed by the next row's quoted title", strayQuoteFile(12, {{4, "\"Open"}, {11, "\"Quoted, with comma\""}}), 10, 1,
         {4}, std::nullopt, QStringLiteral("Quoted, with comma")},
        {"as many fields as the header, over four lines", strayQuoteFile(9, {{4, "\"Open"}, {7, "x\"y"}}), 7, 1, {4},
         std::nullopt, QStringLiteral("x\"y")},
        {"a run longer than one read of the file", strayQuoteFile(12000, {{4, "\"Notes"}, {11990, "Say \"hi"}}), 11998, 1, {4},
         std::nullopt, QStringLiteral("Row 11989")},
        {"CR LF line ends", crlf, 58, 1, {4}, std::nullopt, QStringLiteral("Row 59")},
        {"CR line ends", cr, 58, 1, {4}, std::nullopt, QStringLiteral("Row 5")},
        {"the first five unreadable lines are kept", badRows, 16, 7, {3, 5, 7, 9, 11}, std::nullopt, QStringLiteral("Row 16")},
        {"a later quote that never closes costs its own row too",
         strayQuoteFile(20, {{4, "\"Open"}, {10, "b\"c"}, {14, "\"Never"}}), 17, 2, {4, 14}, std::nullopt,
         QStringLiteral("Row 20")},
        {"a title with a line break is one row", strayQuoteFile(6, {{3, "\"Two\nlines\""}}), 5, 0, {}, std::nullopt,
         QStringLiteral("Two\nlines")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CSVImporter::Result parsed = CSVImporter::parse(QString::fromUtf8(c.text));
        QList<ActivitySession> fromFile;
        const CSVImporter::FileTally tally =
            CSVImporter::parseFile(writeImportFile(folder, QStringLiteral("stray.csv"), c.text), fromFile);
        EXPECT_EQ(qsizetype(parsed.sessions.size()), c.sessions);
        EXPECT_EQ(fromFile.size(), c.sessions);
        EXPECT_EQ(parsed.unreadable, c.unreadable);
        EXPECT_EQ(tally.unreadable, c.unreadable);
        EXPECT_EQ(parsed.unreadableLines, c.lines);
        EXPECT_EQ(tally.unreadableLines, c.lines);
        EXPECT_EQ(parsed.unreadRest, c.rest);
        EXPECT_EQ(tally.unreadRest, c.rest);
        EXPECT_TRUE(std::any_of(fromFile.begin(), fromFile.end(), [&](const ActivitySession &s) { return s.title == c.someTitle; }));
        // Both readers give the same sessions, in file order.
        ASSERT_EQ(qsizetype(parsed.sessions.size()), fromFile.size());
        for (qsizetype i = 0; i < fromFile.size(); ++i)
            EXPECT_EQ(parsed.sessions[size_t(i)].title, fromFile[i].title);
    }

    // The whole import: the good rows are stored and the user is told which line was not read.
    Database database(folder.file(QStringLiteral("activity.sqlite")));
    const HistoryTransfer::ImportResult result =
        HistoryTransfer::importFiles({writeImportFile(folder, QStringLiteral("history.csv"), farApart)}, database);
    ASSERT_FALSE(result.error) << result.error->toStdString();
    EXPECT_EQ(result.summary.added, 1002);
    EXPECT_EQ(database.sessionCount(), 1002);
    EXPECT_EQ(HistoryTransfer::importLine(result, QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("Added 1,002 sessions, ignored 1 unreadable row. Line 4 could not be read."));
}

TEST(CSVImportLimits, TheImportLineNamesTheUnreadableLines)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    using Lines = HistoryTransfer::UnreadableFileLines;
    struct Case {
        std::vector<Lines> files;
        std::vector<HistoryTransfer::UnreadFileRest> rests;
        QString line;
    };
    const Case cases[] = {
        {{{QStringLiteral("a.csv"), {4}, 1}}, {}, QStringLiteral("Added 9 sessions, ignored 1 unreadable row. Line 4 could not be read.")},
        {{{QStringLiteral("a.csv"), {4, 1004}, 2}}, {},
         QStringLiteral("Added 9 sessions, ignored 2 unreadable rows. Lines 4 and 1,004 could not be read.")},
        {{{QStringLiteral("a.csv"), {3, 5, 7}, 3}}, {},
         QStringLiteral("Added 9 sessions, ignored 3 unreadable rows. Lines 3, 5 and 7 could not be read.")},
        {{{QStringLiteral("a.csv"), {3, 5, 7, 9, 11}, 1207}}, {},
         QStringLiteral("Added 9 sessions, ignored 1,207 unreadable rows. Lines 3, 5, 7, 9, 11 and 1,202 more could not be read.")},
        {{{QStringLiteral("a.csv"), {4}, 1}, {QStringLiteral("b.csv"), {2, 3}, 2}}, {},
         QStringLiteral("Added 9 sessions, ignored 3 unreadable rows. In \u201Ca.csv\u201D, line 4 could not be read. In "
                        "\u201Cb.csv\u201D, lines 2 and 3 could not be read.")},
        {{{QStringLiteral("a.csv"), {4}, 1}}, {{QStringLiteral("a.csv"), 14, 7}},
         QStringLiteral("Added 9 sessions, ignored 1 unreadable row. Line 4 could not be read. The rest of the file, from "
                        "line 14, could not be read: a quote is never closed (7 lines not read).")},
    };
    for (const Case &c : cases) {
        HistoryTransfer::ImportResult result;
        result.summary.added = 9;
        for (const Lines &file : c.files)
            result.unreadable += file.count;
        result.unreadableLines = c.files;
        result.unreadRests = c.rests;
        EXPECT_EQ(HistoryTransfer::importLine(result, english), c.line);
    }
}

// A NUL inside a field is dropped: the text around it is kept whole, and an id with a NUL inside
// files the row under the id it spells.
TEST(CSVImportLimits, ANulByteIsDroppedAndNeverCutsAField)
{
    const QString header = QStringLiteral("start,end,kind,app,bundle_id,project,title,url,domain\n");
    const QString times = QStringLiteral("2025-03-07T09:00:00Z,2025-03-07T09:30:00Z,");
    const QChar nul(0);
    struct Case {
        const char *name;
        QString row; // after the times
        std::optional<ActivitySession> session; // none: unreadable
    };
    const auto session = [](QString app, QString bundle, std::optional<QString> project, QString title,
                            std::optional<QString> url, std::optional<QString> domain) {
        ActivitySession s;
        s.appName = std::move(app);
        s.bundleID = std::move(bundle);
        s.project = std::move(project);
        s.title = std::move(title);
        s.url = std::move(url);
        s.domain = std::move(domain);
        return s;
    };
    const Case cases[] = {
        { "in a title", QStringLiteral("focused,Gamma,org.gamma,,Ti") + nul + QStringLiteral("tle,,"),
          session(QStringLiteral("Gamma"), QStringLiteral("org.gamma"), std::nullopt, QStringLiteral("Title"), std::nullopt,
                  std::nullopt) },
        { "in a bundle id", QStringLiteral("focused,,Gam") + nul + QStringLiteral("ma,,x,,"),
          session(QStringLiteral("Gamma"), QStringLiteral("Gamma"), std::nullopt, QStringLiteral("x"), std::nullopt,
                  std::nullopt) },
        { "in every text", QStringLiteral("focused,Fire") + nul + QStringLiteral("fox,org.fire") + nul
                               + QStringLiteral("fox,Pro") + nul + QStringLiteral("ject,Ti") + nul
                               + QStringLiteral("tle,https://exa") + nul + QStringLiteral("mple.org/,"),
          session(QStringLiteral("Firefox"), QStringLiteral("org.firefox"), QStringLiteral("Project"), QStringLiteral("Title"),
                  QStringLiteral("https://example.org/"), QStringLiteral("example.org")) },
        { "several in a row", QStringLiteral("focused,A,org.a,,") + nul + nul + QStringLiteral("x") + nul + QStringLiteral(",,"),
          session(QStringLiteral("A"), QStringLiteral("org.a"), std::nullopt, QStringLiteral("x"), std::nullopt, std::nullopt) },
        { "a bundle id of NULs alone is no id", QStringLiteral("focused,A,") + nul + nul + QStringLiteral(",,x,,"), std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CSVImporter::Result parsed = CSVImporter::parse(header + times + c.row + u'\n');
        EXPECT_EQ(parsed.unreadable, c.session ? 0 : 1);
        ASSERT_EQ(parsed.sessions.size(), c.session ? 1u : 0u);
        if (!c.session)
            continue;
        const ActivitySession &s = parsed.sessions.front();
        EXPECT_EQ(s.appName, c.session->appName);
        EXPECT_EQ(s.bundleID, c.session->bundleID);
        EXPECT_EQ(s.project, c.session->project);
        EXPECT_EQ(s.title, c.session->title);
        EXPECT_EQ(s.url, c.session->url);
        EXPECT_EQ(s.domain, c.session->domain);
        EXPECT_FALSE(s.title.contains(nul));
    }
}

} // namespace pellmora::test
