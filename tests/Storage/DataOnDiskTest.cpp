// What the main database files hold on disk, read the way a user's copy of them would be read:
// the file alone, without its -wal and -shm companions.
#include "DatabaseFixture.h"

#include "Storage/ResourceStore.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/resource.h>

namespace pellmora::test {
namespace {

// Copies the main file alone into a folder of its own and counts the rows of `table` there.
qint64 rowsInMainFileAlone(const QString &path, const char *table, const TempFolder &scratch)
{
    const QString copy = scratch.file(QStringLiteral("copy-%1.sqlite").arg(QString::fromLatin1(table)));
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral("-wal"));
    QFile::remove(copy + QStringLiteral("-shm"));
    if (!QFile::copy(path, copy))
        return -1;
    RawConnection raw(copy);
    const QString count = raw.scalar(qPrintable(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(table))));
    return count.isEmpty() ? -1 : count.toLongLong();
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file in the rollback-journal mode whose page `page` (1-based) is overwritten with noise.
void writeDamagedRollbackFile(const QString &path, const char *schema, const char *fill, int page)
{
    {
        RawConnection raw(path);
        raw.exec("PRAGMA journal_mode = DELETE");
        raw.exec(schema);
        raw.exec(fill);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_GT(file.size(), qint64(page) * 4096);
    file.seek(qint64(page - 1) * 4096);
    file.write(QByteArray(4096, '\x5a'));
}

class DataOnDiskTest : public DatabaseFixture {
protected:
    TempFolder m_scratch;
};

TEST_F(DataOnDiskTest, CleanCloseLeavesEveryRowInTheMainFile)
{
    const auto first = db().insert(sample(QStringLiteral("a")), at("09:00"), at("09:10"));
    ASSERT_TRUE(first);
    db().insert(sample(QStringLiteral("b")), at("09:10"), at("09:20"));
    db().updateEnd(*first, at("09:15"));
    db().close();

    EXPECT_EQ(rowsInMainFileAlone(path(), "sessions", m_scratch), 2);
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral("-wal")) && QFileInfo(path() + QStringLiteral("-wal")).size() > 0);
    // A closed store finds nothing and writes nothing, and says so without crashing: its count
    // cannot be made, which is not 0.
    EXPECT_FALSE(db().insert(sample(), at("10:00"), at("10:01")));
    EXPECT_EQ(db().sessionCount(), std::nullopt);
}

TEST_F(DataOnDiskTest, WhileRunningTheMainFileCatchesUpAfterTheCheckpointInterval)
{
    double now = 0;
    db().setMonotonicClock([&now] { return now; });
    const auto row = db().insert(sample(), at("09:00"), at("09:00:15"));
    ASSERT_TRUE(row);
    now = Database::defaultCheckpointInterval - 1;
    db().insert(sample(QStringLiteral("other")), at("09:01"), at("09:02"));
    EXPECT_LT(rowsInMainFileAlone(path(), "sessions", m_scratch), 2) << "checkpointed before the interval";

    now = Database::defaultCheckpointInterval + 1;
    ASSERT_TRUE(db().updateEnd(*row, at("09:05")));
    EXPECT_EQ(rowsInMainFileAlone(path(), "sessions", m_scratch), 2);
    RawConnection copy(m_scratch.file(QStringLiteral("copy-sessions.sqlite")));
    EXPECT_EQ(copy.scalar("SELECT end - start FROM sessions ORDER BY start LIMIT 1").toDouble(), 300.0);
}

// A backup made right after installing copies the main file alone: it must be a whole database
// from the start, and hold the first session once it is written, not half an hour later.
TEST_F(DataOnDiskTest, ANewHistorysMainFileHoldsItsTableAtOnceAndItsFirstSessionWithItsWrite)
{
    double now = 0;
    db().setMonotonicClock([&now] { return now; });
    EXPECT_EQ(rowsInMainFileAlone(path(), "sessions", m_scratch), 0) << "no sessions table in the main file";

    now = 20;
    const auto first = db().insert(sample(QStringLiteral("a")), at("09:00"), at("09:00:15"));
    ASSERT_TRUE(first);
    EXPECT_EQ(rowsInMainFileAlone(path(), "sessions", m_scratch), 1);

    // Later writes wait for the interval again.
    now = 60;
    db().insert(sample(QStringLiteral("b")), at("09:01"), at("09:02"));
    EXPECT_EQ(rowsInMainFileAlone(path(), "sessions", m_scratch), 1);

    // Every run starts the same way: the first rows of the next one are in the main file too.
    reopen();
    db().setMonotonicClock([&now] { return now; });
    db().insert(sample(QStringLiteral("c")), at("10:00"), at("10:01"));
    EXPECT_EQ(rowsInMainFileAlone(path(), "sessions", m_scratch), 3);
}

// What a user at work costs the log: each session's row and each move of its end append whole
// pages to the -wal file. A new history's pages are small; a file an earlier version made keeps
// its 4 KiB pages, its rows and its writes, and every row reaches its main file at closing.
TEST_F(DataOnDiskTest, SessionWritesAppendSmallPagesToTheLogAndAnOlderFileKeepsItsOwn)
{
    struct Case {
        const char *name;
        int madeWith; // 0: made new by the database
        int pageSize;
    };
    for (const Case c : { Case { "a new history", 0, Database::newFilePageSize },
                          Case { "a file made with 4 KiB pages", 4096, 4096 } }) {
        SCOPED_TRACE(c.name);
        close();
        for (const char *suffix : { "", "-wal", "-shm" })
            QFile::remove(path() + QLatin1String(suffix));
        qint64 earlier = 0;
        if (c.madeWith) {
            QDir().mkpath(QFileInfo(path()).absolutePath());
            RawConnection older(path());
            ASSERT_TRUE(older.exec(qPrintable(QStringLiteral("PRAGMA page_size = %1").arg(c.madeWith))));
            ASSERT_TRUE(older.exec("PRAGMA journal_mode = WAL"));
            ASSERT_TRUE(older.exec("CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, start REAL NOT NULL, "
                                   "end REAL NOT NULL, bundle_id TEXT NOT NULL, app_name TEXT NOT NULL, title TEXT NOT "
                                   "NULL DEFAULT '', url TEXT, domain TEXT, project TEXT, kind INTEGER NOT NULL DEFAULT 0); "
                                   "CREATE INDEX sessions_start ON sessions(start); "
                                   "INSERT INTO sessions (start, end, bundle_id, app_name, title) "
                                   "VALUES (1714550400, 1714550460, 'org.example.old', 'Old', 'Kept');"));
            earlier = 1;
        }
        double now = 0;
        db().setMonotonicClock([&now] { return now; });
        ASSERT_TRUE(db().insert(sample(QStringLiteral("first")), at("08:00"), at("08:00:10")));
        {
            // The log started over, so what follows is only appended.
            RawConnection other(path());
            ASSERT_TRUE(other.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
            EXPECT_EQ(other.scalar("PRAGMA page_size"), QString::number(c.pageSize));
        }
        ASSERT_EQ(QFileInfo(path() + QStringLiteral("-wal")).size(), 0);

        // A switch every 10 seconds: each session's row, then its end moved once.
        constexpr int sessions = 40;
        for (int i = 0; i < sessions; ++i) {
            now += 5;
            const Timestamp start = at("09:00") + i * 10.0;
            const auto row = db().insert(sample(QStringLiteral("Chapter %1 of the long report").arg(i)), start, start + 5);
            ASSERT_TRUE(row);
            now += 5;
            ASSERT_TRUE(db().updateEnd(*row, start + 10));
        }
        // Three pages for a row (the table's, the index's and the id counter's), one for its end,
        // and a few more where the table and the index grow a page.
        const qint64 frames = (QFileInfo(path() + QStringLiteral("-wal")).size() - 32) / (c.pageSize + 24);
        EXPECT_GE(frames, 4 * sessions);
        EXPECT_LE(frames, 4 * sessions + sessions / 4);

        EXPECT_EQ(db().sessionCount(), earlier + 1 + sessions);
        EXPECT_EQ(db().sessions(at("09:00"), at("10:00")).size(), sessions);
        close();
        EXPECT_EQ(rowsInMainFileAlone(path(), "sessions", m_scratch), earlier + 1 + sessions);
        RawConnection copy(m_scratch.file(QStringLiteral("copy-sessions.sqlite")));
        EXPECT_EQ(copy.scalar("PRAGMA page_size"), QString::number(c.pageSize));
        EXPECT_EQ(copy.scalar("PRAGMA quick_check"), QStringLiteral("ok"));
    }
}

TEST_F(DataOnDiskTest, EachDeletionShrinksTheShownSizeAndTheMainFileHoldsWhatRemains)
{
    QList<ActivitySession> history;
    for (int i = 0; i < 3000; ++i) {
        const Timestamp start = at("00:00") + i * 60.0;
        history << session(sample(QStringLiteral("Chapter %1 of a long document with a long title").arg(i)), start, start + 50);
    }
    db().importSessions(history);
    const qint64 full = Database::fileSize(path());

    db().deleteSessions(at("00:00") + 1500 * 60.0);
    const qint64 afterOld = Database::fileSize(path());
    EXPECT_LT(afterOld, full);
    EXPECT_EQ(rowsInMainFileAlone(path(), "sessions", m_scratch), 1500);

    db().deleteAll();
    const qint64 afterAll = Database::fileSize(path());
    EXPECT_LT(afterAll, afterOld);
    EXPECT_EQ(rowsInMainFileAlone(path(), "sessions", m_scratch), 0);
}

TEST_F(DataOnDiskTest, ADamagedRollbackJournalFileIsLeftByteForByte)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    writeDamagedRollbackFile(path(),
        "CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, start REAL NOT NULL, end REAL NOT NULL, "
        "bundle_id TEXT NOT NULL, app_name TEXT NOT NULL, title TEXT NOT NULL DEFAULT '', url TEXT, domain TEXT, "
        "project TEXT); CREATE INDEX sessions_start ON sessions(start);",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
        "INSERT INTO sessions (start, end, bundle_id, app_name, title) "
        "SELECT i * 60, i * 60 + 30, 'org.example.app', 'App', printf('title %d', i) FROM n",
        12);
    const QByteArray before = bytesOf(path());

    try {
        Database damaged(path());
        EXPECT_FALSE(damaged.isSaving());
        EXPECT_FALSE(damaged.insert(sample(), at("09:00"), at("09:01")));
        EXPECT_THROW(damaged.deleteAll(), DatabaseError);
    } catch (const DatabaseError &) {
        // Refusing the file at open leaves it alone as well.
    }
    EXPECT_EQ(bytesOf(path()), before);
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral("-wal")) && QFileInfo(path() + QStringLiteral("-wal")).size() > 0);
}

// ---- the resource log

SystemMinute minuteAt(qint64 seconds)
{
    SystemMinute m;
    m.minute = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    m.cpu = 0.25;
    m.memoryUsed = 8ull << 30;
    m.memoryTotal = 16ull << 30;
    return m;
}

std::vector<AppMinute> appsAt(qint64 seconds)
{
    std::vector<AppMinute> apps;
    for (int i = 0; i < 5; ++i) {
        AppMinute a;
        a.minute = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        a.appID = QStringLiteral("org.example.app%1").arg(i);
        a.name = QStringLiteral("App %1").arg(i);
        a.memory = 100ull << 20;
        apps.push_back(a);
    }
    return apps;
}

constexpr qint64 firstMinute = 1'714'521'600;

class ResourceLogOnDiskTest : public ::testing::Test {
protected:
    QString path() const { return m_folder.file(QStringLiteral("resources.sqlite")); }
    TempFolder m_folder;
    TempFolder m_scratch;
};

TEST_F(ResourceLogOnDiskTest, CloseAndTheCheckpointIntervalLeaveEveryRowInTheMainFile)
{
    auto store = ResourceStore::open(path());
    ASSERT_TRUE(store);
    double now = 0;
    store->setMonotonicClock([&now] { return now; });
    store->write(minuteAt(firstMinute), appsAt(firstMinute));
    store->flush();
    now = ResourceStore::defaultCheckpointInterval + 1;
    store->write(minuteAt(firstMinute + 60), appsAt(firstMinute + 60));
    store->flush();
    EXPECT_EQ(rowsInMainFileAlone(path(), "system_minutes", m_scratch), 2);
    EXPECT_EQ(rowsInMainFileAlone(path(), "app_minutes", m_scratch), 10);

    store->write(minuteAt(firstMinute + 120), appsAt(firstMinute + 120));
    store->close();
    EXPECT_EQ(rowsInMainFileAlone(path(), "system_minutes", m_scratch), 3);
    store->write(minuteAt(firstMinute + 180), {});
    EXPECT_TRUE(store->systemMinutes({QDateTime::fromSecsSinceEpoch(0), QDateTime::fromSecsSinceEpoch(firstMinute * 2)}).empty());
}

TEST_F(ResourceLogOnDiskTest, ANewLogsMainFileHoldsItsTablesAtOnceThenItsFirstSecondsAndItsFirstMinute)
{
    auto store = ResourceStore::open(path());
    ASSERT_TRUE(store);
    double now = 0;
    store->setMonotonicClock([&now] { return now; });
    for (const char *table : {"system_minutes", "app_minutes", "system_seconds", "events", "apps", "configs"})
        EXPECT_GE(rowsInMainFileAlone(path(), table, m_scratch), 0) << table << " missing from the main file";
    EXPECT_EQ(rowsInMainFileAlone(path(), "system_seconds", m_scratch), 0);

    std::vector<SystemSecond> seconds(20);
    for (size_t i = 0; i < seconds.size(); ++i)
        seconds[i].at = QDateTime::fromSecsSinceEpoch(firstMinute + qint64(i), Qt::UTC);
    now = 20;
    store->write(seconds);
    store->flush();
    EXPECT_EQ(rowsInMainFileAlone(path(), "system_seconds", m_scratch), 20);

    now = 60;
    store->write(minuteAt(firstMinute), appsAt(firstMinute));
    store->flush();
    EXPECT_EQ(rowsInMainFileAlone(path(), "system_minutes", m_scratch), 1);
    EXPECT_EQ(rowsInMainFileAlone(path(), "app_minutes", m_scratch), 5);

    // From then on the interval holds: the next minute waits in the log.
    now = 120;
    store->write(minuteAt(firstMinute + 60), appsAt(firstMinute + 60));
    store->flush();
    EXPECT_EQ(rowsInMainFileAlone(path(), "system_minutes", m_scratch), 1);
}

TEST_F(ResourceLogOnDiskTest, EachDeletionShrinksTheShownSizeAndTheMainFileHoldsWhatRemains)
{
    auto store = ResourceStore::open(path());
    ASSERT_TRUE(store);
    for (int i = 0; i < 2000; ++i)
        store->write(minuteAt(firstMinute + i * 60), appsAt(firstMinute + i * 60));
    store->flush();
    const int64_t full = ResourceStore::fileSize(path());

    store->prune(QDateTime::fromSecsSinceEpoch(firstMinute + 1000 * 60, Qt::UTC), std::nullopt);
    const int64_t afterPrune = ResourceStore::fileSize(path());
    EXPECT_LT(afterPrune, full);
    EXPECT_EQ(rowsInMainFileAlone(path(), "system_minutes", m_scratch), 1000);

    store->deleteAll();
    EXPECT_LT(ResourceStore::fileSize(path()), afterPrune);
    EXPECT_EQ(rowsInMainFileAlone(path(), "app_minutes", m_scratch), 0);
}

TEST_F(ResourceLogOnDiskTest, ADiskThatFillsDuringTheTablesGivesALogThatWritesAgainOnceSpaceIsBack)
{
    // A file-size limit stands for the full disk: writes past it fail as they would there.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    tight.rlim_cur = 40 * 1024; // room for the -shm file, not for the tables
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    std::unique_ptr<ResourceStore> store;
    {
        LogCapture log;
        QString error;
        store = ResourceStore::open(path(), &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        if (store) {
            store->write(minuteAt(firstMinute), appsAt(firstMinute));
            store->flush();
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_GE(log.count(QStringLiteral("nothing is saved until they are")), 1);
    }
    ASSERT_TRUE(store) << "a full disk at start must not turn the log off for the run";
    EXPECT_FALSE(store->isSaving());

    // The minute measured while the tables could not be completed waited, and goes with the next.
    store->write(minuteAt(firstMinute + 60), appsAt(firstMinute + 60));
    store->flush();
    EXPECT_TRUE(store->isSaving());
    const auto rows = store->appMinutes({QDateTime::fromSecsSinceEpoch(firstMinute, Qt::UTC),
                                         QDateTime::fromSecsSinceEpoch(firstMinute + 3600, Qt::UTC)});
    EXPECT_EQ(rows.size(), 10u);
    store->close();
    EXPECT_EQ(rowsInMainFileAlone(path(), "system_minutes", m_scratch), 2);
}

TEST_F(ResourceLogOnDiskTest, ADamagedRollbackJournalFileIsLeftByteForByte)
{
    writeDamagedRollbackFile(path(),
        "CREATE TABLE system_seconds (ts INTEGER PRIMARY KEY, cpu INTEGER NOT NULL, note TEXT)",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
        "INSERT INTO system_seconds SELECT i, i % 1000, printf('row %d of the damaged file', i) FROM n",
        10);
    const QByteArray before = bytesOf(path());
    {
        auto store = ResourceStore::open(path());
        if (store) {
            EXPECT_FALSE(store->isSaving());
            store->write(minuteAt(firstMinute), appsAt(firstMinute));
            store->deleteAll();
            store->close();
        }
    }
    EXPECT_EQ(bytesOf(path()), before);
}

} // namespace
} // namespace pellmora::test
