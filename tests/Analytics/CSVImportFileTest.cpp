#include "Analytics/CSVExporter.h"
#include "Analytics/CSVImporter.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace pellmora::test {
namespace {

QString writeBytes(const TempFolder &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = folder.file(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Reading a file chunk by chunk gives what parsing its whole text gives.
void expectSameAsText(const QByteArray &bytes)
{
    TempFolder folder;
    const QString path = writeBytes(folder, QStringLiteral("export.csv"), bytes);
    const CSVImporter::Result whole = CSVImporter::parse(QString::fromUtf8(bytes));
    QList<ActivitySession> sessions;
    const qint64 unreadable = CSVImporter::parseFile(path, sessions).unreadable;
    EXPECT_EQ(unreadable, whole.unreadable);
    ASSERT_EQ(size_t(sessions.size()), whole.sessions.size());
    for (qsizetype i = 0; i < sessions.size(); ++i)
        EXPECT_TRUE(sessions[i] == whole.sessions[size_t(i)]) << "session " << i;
    EXPECT_GE(CSVImporter::checkFile(path), qint64(sessions.size()));
}

const QByteArray header = QByteArray(CSVExporter::header);

TEST(CSVImportFile, ReadsLikeTheTextReaderWithQuotesLineEndsAndAByteOrderMark)
{
    const QByteArray cases[] = {
        header + "\n",
        header,
        "\xEF\xBB\xBF" + header + "\r\n2024-06-05T09:00:00Z,2024-06-05T09:30:00Z,1800,focused,Ed,org.ed,Other,,T,,\r\n",
        header + "\n2024-06-05T09:00:00+02:00,2024-06-05T09:30:00.250+02:00,1800,watching,\"A, \"\"B\"\"\",org.b,"
                 "Other,Proj,\"two\nlines\",https://u:p@www.example.com/x,\n\nbad,row\n"
                 "2024-06-05T09:00:00Z,2024-06-06T09:00:00Z,0,listening,Caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xB5,org.c,"
                 ",,,,\r2024-06-05T10:00:00Z,2024-06-05T09:00:00Z,,,,org.d,,,,,",
        "start,end,bundle_id\n2024-06-05T09:00:00Z,2024-06-05T09:30:00Z,org.short\n\"2024-06-05T09:00:00Z\",\"\"",
    };
    for (const QByteArray &bytes : cases)
        expectSameAsText(bytes);
}

TEST(CSVImportFile, RecordsAndCharactersCutByTheReadersChunksStayWhole)
{
    // Over a few chunks of one MiB, with quoted fields, doubled quotes, CRLF and multi-byte
    // characters falling on every offset.
    QByteArray bytes = header + "\r\n";
    int i = 0;
    while (bytes.size() < 3 * (1 << 20) + 4096) {
        bytes += "2024-06-05T09:00:00Z,2024-06-05T09:" + QByteArray::number(10 + i % 40) + ":00Z,60,focused,";
        bytes += i % 3 ? "\"Ed \"\"" + QByteArray::number(i) + "\"\"\"" : QByteArray("\xE6\x97\xA5\xE6\x9C\xAC");
        bytes += ",org.ed" + QByteArray::number(i % 7) + ",Other,,\"line\r\nbreak " + QByteArray(i % 5, 'x')
            + "\xF0\x9F\x98\x80\",https://example.com/" + QByteArray::number(i) + ",\r\n";
        ++i;
    }
    expectSameAsText(bytes);
}

TEST(CSVImportFile, BytesThatAreNotUtf8AreRefusedNeverReplaced)
{
    const QByteArray bad[] = {
        "Caf\xE9,",        // Latin-1
        "\xC0\xAF",        // overlong
        "\xED\xA0\x80",    // surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\x80",            // lone continuation byte
        "ok \xE2\x82",     // cut off by the end of the file
    };
    TempFolder folder;
    for (const QByteArray &tail : bad) {
        const QString path = writeBytes(folder, QStringLiteral("bad.csv"), header + "\n" + tail);
        QList<ActivitySession> sessions;
        try {
            CSVImporter::checkFile(path);
            ADD_FAILURE() << "accepted " << tail.toHex().toStdString();
        } catch (const CSVImporter::FileError &e) {
            EXPECT_TRUE(e.errorDescription().contains(QStringLiteral("bad.csv")));
            EXPECT_TRUE(e.errorDescription().contains(QStringLiteral("UTF-8")));
        }
        EXPECT_THROW(CSVImporter::parseFile(path, sessions), CSVImporter::FileError);
    }
    QList<ActivitySession> sessions;
    EXPECT_THROW(CSVImporter::parseFile(folder.file(QStringLiteral("missing.csv")), sessions), CSVImporter::FileError);
    const QString other = writeBytes(folder, QStringLiteral("other.csv"), "a,b\n1,2\n");
    EXPECT_THROW(CSVImporter::parseFile(other, sessions), CSVImporter::ImportError);
}

} // namespace
} // namespace pellmora::test
