// The move of second rows from the keyed-index table of earlier versions into the rowid table,
// on real files.
#include "DatabaseFixture.h"

#include "Storage/ResourceStore.h"

#include <QFile>

#include <csignal>
#include <sys/resource.h>

namespace pellmora::test {
namespace {

// The second-row table as earlier versions made it.
const char *const shapeOldSecondsTable = R"SQL(
DROP TABLE system_seconds;
CREATE TABLE system_seconds (
  ts INTEGER PRIMARY KEY,
  cpu INTEGER NOT NULL,
  cpu_p INTEGER NOT NULL,
  cpu_e INTEGER NOT NULL,
  mem_mb INTEGER NOT NULL,
  comp_mb INTEGER NOT NULL,
  swap_mb INTEGER NOT NULL,
  pressure INTEGER NOT NULL,
  thermal INTEGER NOT NULL,
  ram_r INTEGER NOT NULL,
  ram_w INTEGER NOT NULL,
  ssd_r INTEGER NOT NULL,
  ssd_w INTEGER NOT NULL,
  swap_in INTEGER NOT NULL,
  swap_out INTEGER NOT NULL,
  lag_ms INTEGER NOT NULL,
  idle_s INTEGER NOT NULL,
  state INTEGER NOT NULL,
  front INTEGER
) WITHOUT ROWID;
INSERT INTO apps (id, key, name) VALUES (1, 'org.example.editor', 'Editor');
)SQL";

constexpr qint64 shapeFirstSecond = 1'714'521'600;
constexpr int shapeOldRows = 6000;

// Fills the old table: varied values, the largest ones, and seconds without a front application.
const char *const shapeOldSecondsFill = R"SQL(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5999)
INSERT INTO system_seconds
SELECT 1714521600 + i * 2, i % 1001, (i * 7) % 1001, (i * 3) % 1001, 8192 + i, i % 300, i % 50,
  CASE WHEN i % 97 = 0 THEN 4 ELSE 1 END, i % 4, 2000000000 + i, 9223372036854775807 - i, i * 4096,
  i * 8192, 0, i % 5, CASE WHEN i = 17 THEN 2147483647 ELSE i % 700 END, i % 300, i % 4,
  CASE WHEN i % 3 = 0 THEN NULL ELSE 1 END
FROM n;
)SQL";

const char *const shapeEverySecond = "SELECT group_concat(ts || ',' || cpu || ',' || cpu_p || ',' || cpu_e || ',' || mem_mb "
                                     "|| ',' || comp_mb || ',' || swap_mb || ',' || pressure || ',' || thermal || ',' || ram_r "
                                     "|| ',' || ram_w || ',' || ssd_r || ',' || ssd_w || ',' || swap_in || ',' || swap_out "
                                     "|| ',' || lag_ms || ',' || idle_s || ',' || state || ',' || ifnull(front, 'null'), ';') "
                                     "FROM (SELECT * FROM system_seconds ORDER BY ts)";
const char *const shapeKeyedByIndex = "SELECT COUNT(*) FROM pragma_index_list('system_seconds') WHERE origin = 'pk'";

ResourceRange shapeAllSeconds()
{
    return {QDateTime::fromSecsSinceEpoch(shapeFirstSecond, Qt::UTC),
        QDateTime::fromSecsSinceEpoch(shapeFirstSecond + 2 * shapeOldRows + 3600, Qt::UTC)};
}

SystemSecond shapeSecondAt(qint64 seconds, double cpu)
{
    SystemSecond s;
    s.at = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    s.cpu = cpu;
    s.memoryUsed = 4ull << 30;
    s.frontApp = QStringLiteral("org.example.editor");
    return s;
}

class StoredShapeTest : public ::testing::Test {
protected:
    QString resourcePath() const { return m_folder.file(QStringLiteral("resources.sqlite")); }

    // A resource log as earlier versions left it, closed: their pages of 4 KiB, every other table
    // as it is now, the second rows in the keyed-index table. What its second rows read.
    QString makeOldResourceLog()
    {
        {
            RawConnection raw(resourcePath());
            raw.exec("PRAGMA page_size = 4096; PRAGMA auto_vacuum = INCREMENTAL; PRAGMA journal_mode = WAL; "
                     "CREATE TABLE apps (id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, name TEXT NOT NULL)");
        }
        ResourceStore::open(resourcePath()).reset();
        RawConnection raw(resourcePath());
        raw.exec(shapeOldSecondsTable);
        raw.exec(shapeOldSecondsFill);
        EXPECT_EQ(raw.scalar(shapeKeyedByIndex), QStringLiteral("1"));
        EXPECT_EQ(raw.scalar("PRAGMA page_size"), QStringLiteral("4096"));
        return raw.scalar(shapeEverySecond);
    }

    TempFolder m_folder;
};

TEST_F(StoredShapeTest, SecondRowsOfAnOlderFileMoveIntoTheRowidTableWhole)
{
    const QString before = makeOldResourceLog();
    ASSERT_EQ(before.count(u';'), shapeOldRows - 1);
    {
        QString error;
        auto store = ResourceStore::open(resourcePath(), &error);
        ASSERT_TRUE(store) << error.toStdString();
        EXPECT_TRUE(store->isSaving());
        EXPECT_EQ(store->secondsCount(shapeAllSeconds()), shapeOldRows);
        const auto worst = store->worstSeconds(shapeAllSeconds(), ResourceStore::MomentOrder::lag, 1);
        ASSERT_EQ(worst.size(), 1u);
        EXPECT_EQ(worst[0].lagMilliseconds, 2147483647);
        EXPECT_EQ(worst[0].frontApp, QStringLiteral("org.example.editor"));

        // Writing goes on as before: a second written again replaces its row, new ones follow.
        store->write({shapeSecondAt(shapeFirstSecond, 0.5), shapeSecondAt(shapeFirstSecond + 2 * shapeOldRows, 0.25)});
        store->close();
    }
    RawConnection raw(resourcePath());
    EXPECT_EQ(raw.scalar(shapeKeyedByIndex), QStringLiteral("0"));
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM system_seconds"), QString::number(shapeOldRows + 1));
    EXPECT_EQ(raw.scalar("SELECT cpu FROM system_seconds ORDER BY ts LIMIT 1"), QStringLiteral("500"));
    EXPECT_EQ(raw.scalar("SELECT cpu FROM system_seconds ORDER BY ts DESC LIMIT 1"), QStringLiteral("250"));
    // Every other row reads exactly as before.
    raw.exec("DELETE FROM system_seconds WHERE ts = 1714521600 OR ts = 1714533600");
    const QString after = raw.scalar(shapeEverySecond);
    EXPECT_EQ(after, before.mid(before.indexOf(u';') + 1));
    EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), QStringLiteral("ok"));
}

TEST_F(StoredShapeTest, AMoveThatRunsOutOfSpaceKeepsTheOldTableInUseAndIsTriedAgainAtTheNextOpening)
{
    const QString before = makeOldResourceLog();
    // A file-size limit stands for a full disk: the log has room for a few pages, not for a copy
    // of the table.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    tight.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    std::unique_ptr<ResourceStore> store;
    {
        LogCapture log;
        store = ResourceStore::open(resourcePath());
        if (store) {
            store->write({shapeSecondAt(shapeFirstSecond + 1, 0.75)});
            store->flush();
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_GE(log.count(QStringLiteral("Pellmora resource log SQL error")), 1);
    }
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->isSaving());
    EXPECT_EQ(store->secondsCount(shapeAllSeconds()), shapeOldRows + 1);
    store->close();
    {
        RawConnection raw(resourcePath());
        EXPECT_EQ(raw.scalar(shapeKeyedByIndex), QStringLiteral("1"));
    }

    store = ResourceStore::open(resourcePath());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->secondsCount(shapeAllSeconds()), shapeOldRows + 1);
    store->close();
    RawConnection raw(resourcePath());
    EXPECT_EQ(raw.scalar(shapeKeyedByIndex), QStringLiteral("0"));
    raw.exec("DELETE FROM system_seconds WHERE ts = 1714521601");
    EXPECT_EQ(raw.scalar(shapeEverySecond), before);
}

} // namespace
} // namespace pellmora::test
