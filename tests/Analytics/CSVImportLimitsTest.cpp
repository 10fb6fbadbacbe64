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

TEST(CSVImportLimits, AQuoteNeverClosedLeavesTheRestUnreadAndSaysFromWhichLine)
{
    TempFolder folder;
    Database database(folder.file(QStringLiteral("activity.sqlite")));
    QByteArray bytes = exportHeader;
    for (int i = 0; i < 3; ++i)
        bytes += sessionRow(i, "Row " + QByteArray::number(i));
    // Line 5 opens a quote that nothing closes; 2,000 good rows follow.
    bytes += sessionRow(3, "\"Notes, the beginning");
    for (int i = 4; i < 2004; ++i)
        bytes += sessionRow(i, "Row " + QByteArray::number(i));
    const QString path = writeImportFile(folder, QStringLiteral("history.csv"), bytes);

    const HistoryTransfer::ImportResult result = HistoryTransfer::importFiles({ path }, database);
    ASSERT_FALSE(result.error) << result.error->toStdString();
    EXPECT_EQ(result.summary.added, 3);
    EXPECT_EQ(result.unreadable, 0);
    ASSERT_EQ(result.unreadRests.size(), 1u);
    EXPECT_EQ(result.unreadRests[0].fileName, QStringLiteral("history.csv"));
    EXPECT_EQ(result.unreadRests[0].fromLine, 5);
    EXPECT_EQ(result.unreadRests[0].lines, 2001);
    EXPECT_EQ(HistoryTransfer::importLine(result, QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("Added 3 sessions. The rest of the file, from line 5, could not be read: a quote is never "
                             "closed (2,001 lines not read)."));

    // The text reader says the same; so do CR line ends, a quote on the last line without a line
    // end, and one that closes at the very end of the text (which reads normally).
    struct Case {
        const char *name;
        QByteArray text;
        std::optional<CSVImporter::UnreadRest> rest;
        size_t sessions;
    };
    QByteArray crText = bytes;
    crText.replace('\n', '\r');
    const Case cases[] = {
        { "line feeds", bytes, CSVImporter::UnreadRest { 5, 2001 }, 3 },
        { "carriage returns", crText, CSVImporter::UnreadRest { 5, 2001 }, 3 },
        { "on the last line", exportHeader + sessionRow(0, "A") + sessionRow(1, "B").chopped(4) + "\"C", CSVImporter::UnreadRest { 3, 1 }, 1 },
        { "a line break inside the quote at the end", exportHeader + sessionRow(0, "A") + "\"\r\n\r\n", CSVImporter::UnreadRest { 3, 2 }, 1 },
        { "closed at the very end", exportHeader + sessionRow(0, "A") + sessionRow(1, "B").chopped(4) + "\"C\"", std::nullopt, 2 },
    };
    for (const Case &c : cases) {
        const CSVImporter::Result parsed = CSVImporter::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.unreadRest, c.rest) << c.name;
        EXPECT_EQ(parsed.sessions.size(), c.sessions) << c.name;
        QList<ActivitySession> fromFile;
        const CSVImporter::FileTally tally = CSVImporter::parseFile(writeImportFile(folder, QStringLiteral("case.csv"), c.text), fromFile);
        EXPECT_EQ(tally.unreadRest, c.rest) << c.name;
        EXPECT_EQ(size_t(fromFile.size()), c.sessions) << c.name;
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
        {"a later quote that never closes still leaves the rest unread",
         strayQuoteFile(20, {{4, "\"Open"}, {10, "b\"c"}, {14, "\"Never"}}), 11, 1, {4}, CSVImporter::UnreadRest{14, 7},
         QStringLiteral("Row 13")},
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

TEST(CSVImportLimits, ANulByteEndsEveryFieldAlike)
{
    QByteArray bytes = exportHeader;
    bytes += QByteArray("2025-03-07T09:00:00Z,2025-03-07T09:30:00Z,1800,focused,Fire\0fox,org.fire\0fox,Browsing,Pro\0ject,"
                        "Ti\0tle,https://exa\0mple.org/,exa\0mple.org\n",
                        137);
    const CSVImporter::Result parsed = CSVImporter::parse(QString::fromUtf8(bytes));
    ASSERT_EQ(parsed.sessions.size(), 1u);
    const ActivitySession &s = parsed.sessions.front();
    EXPECT_EQ(s.appName, QStringLiteral("Fire"));
    EXPECT_EQ(s.bundleID, QStringLiteral("org.fire"));
    EXPECT_EQ(s.project, QStringLiteral("Pro"));
    EXPECT_EQ(s.title, QStringLiteral("Ti"));
    EXPECT_EQ(s.url, QStringLiteral("https://exa"));
    EXPECT_EQ(s.domain, QStringLiteral("exa"));
    // A bundle id that is nothing before its NUL is no id: the row is unreadable.
    const CSVImporter::Result empty = CSVImporter::parse(QStringLiteral("start,end,bundle_id\n2025-03-07T09:00:00Z,2025-03-07T09:30:00Z,")
                                                         + QChar(0) + QStringLiteral("org.x\n"));
    EXPECT_TRUE(empty.sessions.empty());
    EXPECT_EQ(empty.unreadable, 1);
}

} // namespace pellmora::test
