// Hostile import files: texts are kept within the bound of captured titles, and a field that
// runs away (a stray quote, a huge field) makes its row unreadable instead of a giant session.
#include "Analytics/CSVExporter.h"
#include "Analytics/CSVImporter.h"
#include "Core/TextTools.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace pellmora::test {
namespace {

const QByteArray header = QByteArray(CSVExporter::header) + '\n';

QByteArray row(int i, const QByteArray &title)
{
    return QByteArray("2024-05-01T09:") + QByteArray::number(10 + i % 40) + ":00.000Z,2024-05-01T09:"
        + QByteArray::number(10 + i % 40) + ":30.000Z,30,focused,Editor,org.example.editor,Development,,"
        + title + ",,\n";
}

struct Parsed {
    QList<ActivitySession> sessions;
    qint64 unreadable = 0;
    std::optional<CSVImporter::UnreadRest> unreadRest;
};

// Both readers: the file chunk by chunk, and the whole text.
std::array<Parsed, 2> parseBoth(const QByteArray &bytes)
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("import.csv"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    Parsed fromFile;
    const CSVImporter::FileTally tally = CSVImporter::parseFile(path, fromFile.sessions);
    fromFile.unreadable = tally.unreadable;
    fromFile.unreadRest = tally.unreadRest;
    const CSVImporter::Result whole = CSVImporter::parse(QString::fromUtf8(bytes));
    Parsed fromText;
    fromText.sessions = QList<ActivitySession>(whole.sessions.begin(), whole.sessions.end());
    fromText.unreadable = whole.unreadable;
    fromText.unreadRest = whole.unreadRest;
    return {fromFile, fromText};
}

qsizetype longestText(const QList<ActivitySession> &sessions)
{
    qsizetype longest = 0;
    for (const ActivitySession &s : sessions) {
        for (const QString &text : {s.title, s.appName, s.bundleID, s.url.value_or(QString()), s.domain.value_or(QString()),
                                    s.project.value_or(QString())})
            longest = std::max(longest, text.size());
    }
    return longest;
}

TEST(CSVBounds, RunawayQuotesAndHugeFieldsAreUnreadableRowsAndNoTextPassesTheBound)
{
    struct Case {
        const char *name;
        QByteArray body;
        qsizetype sessions;
        qint64 unreadable;
    };
    QByteArray runaway;
    runaway += row(0, "before");
    runaway += row(1, "\"a stray quote that never closes");
    for (int i = 2; i < 2000; ++i)
        runaway += row(i, "Chapter " + QByteArray::number(i));
    QByteArray huge;
    huge += row(0, "before");
    huge += row(1, QByteArray(1 << 20, 'x'));
    huge += row(2, "\"" + QByteArray(1 << 20, 'y') + "\"");
    huge += row(3, "after");
    QByteArray manyLines;
    manyLines += row(0, "\"line\nline\nline\nline\nline\nline\nline\nline\nline\nline\"");
    manyLines += row(1, "\"two\nlines\"");
    QByteArray marks;
    marks += row(0, "e" + QString(5000, QChar(0x301)).left(3000).toUtf8());
    const Case cases[] = {
        // The row is unreadable, and the 1,998 lines after it are read as the rows they are.
        {"a quote never closed", runaway, 1999, 1},
        {"a 1 MB field, bare and quoted", huge, 2, 2},
        // The row is unreadable, and the nine lines it ran over are then read as rows of their own.
        {"a field over many lines", manyLines, 1, 10},
        {"a long run of combining marks is cut as a captured title's is", marks, 1, 0},
    };
    for (const Case &c : cases) {
        for (const Parsed &parsed : parseBoth(header + c.body)) {
            EXPECT_EQ(parsed.sessions.size(), c.sessions) << c.name;
            EXPECT_EQ(parsed.unreadable, c.unreadable) << c.name;
            EXPECT_LE(longestText(parsed.sessions), TitleCleaner::maxRawUnits) << c.name;
        }
    }
    for (const QByteArray &body : {runaway, huge}) {
        for (const Parsed &parsed : parseBoth(header + body))
            EXPECT_EQ(parsed.unreadRest, std::nullopt);
    }
    const auto withMarks = parseBoth(header + marks)[0];
    ASSERT_EQ(withMarks.sessions.size(), 1);
    EXPECT_EQ(withMarks.sessions.first().title, TitleCleaner::bounded(withMarks.sessions.first().title));
    EXPECT_LE(withMarks.sessions.first().title.size(), 1 + TitleCleaner::maxCombiningRun);
}

TEST(CSVBounds, AFieldAtTheBoundIsKept)
{
    const QByteArray title(TitleCleaner::maxRawUnits, 't');
    for (const Parsed &parsed : parseBoth(header + row(0, title))) {
        ASSERT_EQ(parsed.sessions.size(), 1);
        EXPECT_EQ(parsed.unreadable, 0);
        EXPECT_EQ(parsed.sessions.first().title.size(), TitleCleaner::maxRawUnits);
    }
}

} // namespace
} // namespace pellmora::test
