// Both stores' files handled by another program while the store writes at its pace and nothing
// reads: cut short, changed in place (a backup copied over it, bytes zeroed in the middle),
// deleted, another file renamed over it, the first page overwritten, the -wal deleted. The next
// write finds it and says it once; closing as at Quit or a termination signal changes nothing of a
// damaged or another program's file, and puts a deleted one back whole: at its place, or beside
// whatever is there then, never into it. What a deleted -wal held, and every write after it, goes
// into the main file at once.
#include "Storage/DatabaseFixture.h"
#include "Storage/ResourceStore.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>

#include <unistd.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                                          : QByteArray();
}

// Another program's tool, as a user runs it: `cp`, `dd`.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    makeTestHelper(tool);
    tool.start(program, arguments);
    const bool ok = tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    if (!ok)
        endTestHelper(tool);
    return ok;
}

// One store as the program drives it: a row per write, as the loop or the recorder writes them.
class Store {
public:
    virtual ~Store() = default;
    virtual QString path() const = 0;
    virtual void open() = 0;
    virtual void write(int row) = 0; // returns once it is done
    virtual bool saving() = 0;
    virtual void close() = 0;
    virtual const char *countSql() const = 0;
    virtual const char *logPrefix() const = 0;
    // Each write checkpoints (the interval none), or at the usual half hour.
    virtual void checkpointEachWrite(bool each) = 0;
    std::atomic<int> told = 0;

    QList<StoreFileEvent> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    QList<StoreFileEvent::Kind> kinds() const
    {
        QList<StoreFileEvent::Kind> out;
        for (const StoreFileEvent &e : events())
            out << e.kind;
        return out;
    }

protected:
    void note(const StoreFileEvent &event)
    {
        std::lock_guard lock(m_mutex);
        m_events << event;
    }

private:
    mutable std::mutex m_mutex;
    QList<StoreFileEvent> m_events;
};

class ActivityStore : public Store {
public:
    explicit ActivityStore(QString path)
        : m_path(std::move(path))
    {
    }
    QString path() const override { return m_path; }
    void open() override
    {
        m_db = std::make_unique<Database>(m_path);
        m_db->setDamageHandler([this](const QString &) { ++told; });
        m_db->setFileEventHandler([this](const StoreFileEvent &e) { note(e); });
    }
    void write(int row) override
    {
        ActivitySample s;
        s.bundleID = QStringLiteral("org.gnome.TextEditor");
        s.appName = QStringLiteral("Text Editor");
        s.title = QStringLiteral("document %1 ").arg(row) + QString(300, u'x');
        const Timestamp start = Timestamp::fromSecondsSince1970(1'797'238'800 + row * 15.0);
        m_db->insertOrKeep(s, start, start + 15);
    }
    bool saving() override { return m_db->savingState() == SavingState::saving; }
    void close() override { m_db.reset(); }
    void checkpointEachWrite(bool each) override
    {
        m_db->setCheckpointInterval(each ? 0 : Database::defaultCheckpointInterval);
    }
    const char *countSql() const override { return "SELECT COUNT(*) FROM sessions"; }
    const char *logPrefix() const override { return "Pellmora SQL error"; }

private:
    QString m_path;
    std::unique_ptr<Database> m_db;
};

class ResourceLogStore : public Store {
public:
    explicit ResourceLogStore(QString path)
        : m_path(std::move(path))
    {
    }
    QString path() const override { return m_path; }
    void open() override
    {
        QString error;
        m_store = ResourceStore::open(m_path, &error);
        ASSERT_TRUE(m_store) << error.toStdString();
        m_store->setDamageHandler([this](const QString &) { ++told; });
        m_store->setFileEventHandler([this](const StoreFileEvent &e) { note(e); });
    }
    void write(int row) override
    {
        // A batch of twenty second rows, as every 20 seconds.
        std::vector<SystemSecond> seconds;
        for (int i = 0; i < 20; ++i) {
            SystemSecond s;
            s.at = QDateTime::fromSecsSinceEpoch(1'797'238'800 + row * 20 + i, Qt::UTC);
            s.cpu = 0.3;
            s.memoryUsed = 512ull << 20;
            s.frontApp = QStringLiteral("org.gnome.TextEditor");
            seconds.push_back(s);
        }
        m_store->write(seconds);
        m_store->flush();
    }
    bool saving() override { return m_store->isSaving(); }
    void close() override { m_store.reset(); }
    void checkpointEachWrite(bool each) override
    {
        m_store->setCheckpointInterval(each ? 0 : ResourceStore::defaultCheckpointInterval);
    }
    const char *countSql() const override { return "SELECT COUNT(*) / 20 FROM system_seconds"; }
    const char *logPrefix() const override { return "Pellmora resource log SQL error"; }

private:
    QString m_path;
    std::unique_ptr<ResourceStore> m_store;
};

std::unique_ptr<Store> storeAt(const TempFolder &folder, bool resourceLog)
{
    const QString path = folder.file(resourceLog ? QStringLiteral("data/resources.sqlite") : QStringLiteral("data/activity.sqlite"));
    if (resourceLog)
        return std::make_unique<ResourceLogStore>(path);
    return std::make_unique<ActivityStore>(path);
}

// History of earlier runs in the main file (a copy of it kept as a backup at `backup` halfway),
// then this run's first rows, with the log beside it. The next row's number.
int openWithHistory(Store &store, const QString &backup = {})
{
    int row = 0;
    for (const int upTo : { 200, 400 }) {
        store.open();
        for (; row < upTo; ++row)
            store.write(row);
        store.close();
        if (!backup.isEmpty() && row == 200) {
            EXPECT_TRUE(QFile::copy(store.path(), backup));
        }
    }
    store.open();
    for (int i = 0; i < 10; ++i, ++row)
        store.write(row);
    EXPECT_TRUE(store.saving());
    EXPECT_GT(QFileInfo(store.path() + QStringLiteral("-wal")).size(), 0);
    return row;
}

qint64 rowsIn(const QString &path, const char *countSql)
{
    RawConnection raw(path);
    EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), QStringLiteral("ok")) << path.toStdString();
    return raw.scalar(countSql).toLongLong();
}

// Copies a store left beside a file: "activity-recovered-….sqlite" in `folder`.
QStringList recoveredIn(const QString &folder)
{
    return QDir(folder).entryList({ QStringLiteral("*-recovered-*.sqlite") }, QDir::Files);
}

// What a failed or whole copy may have left under a temporary name.
QStringList leftoversIn(const QString &folder)
{
    return QDir(folder).entryList({ QStringLiteral(".*.writing*") }, QDir::Files | QDir::Hidden);
}

enum class Fault { cut, firstPageOverwritten, backupCopiedOver, zeroedInTheMiddle, deleted, renamedOver, movedAway, logDeleted };

QString movedName(const QString &path)
{
    return path + QStringLiteral(".kept");
}

void apply(Fault fault, const QString &path, const QString &backup)
{
    switch (fault) {
    case Fault::cut: {
        const qint64 size = QFileInfo(path).size();
        ASSERT_GT(size, 8 * 4096);
        ASSERT_TRUE(QFile::resize(path, size / 2 / 4096 * 4096));
        break;
    }
    case Fault::firstPageOverwritten:
        ASSERT_TRUE(run(QStringLiteral("dd"), { QStringLiteral("if=/dev/urandom"), QStringLiteral("of=") + path,
                                                QStringLiteral("bs=4096"), QStringLiteral("count=1"),
                                                QStringLiteral("conv=notrunc") }));
        break;
    case Fault::backupCopiedOver:
        // cp writes over the file in place: the same file, its bytes now the backup's.
        ASSERT_TRUE(run(QStringLiteral("cp"), { backup, path }));
        break;
    case Fault::zeroedInTheMiddle: {
        const qint64 size = QFileInfo(path).size();
        ASSERT_GT(size, 2 * 65536);
        ASSERT_TRUE(run(QStringLiteral("dd"), { QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + path,
                                                QStringLiteral("bs=65536"), QStringLiteral("count=1"),
                                                QStringLiteral("seek=%1").arg(size / 2 / 65536),
                                                QStringLiteral("conv=notrunc") }));
        break;
    }
    case Fault::deleted:
        ASSERT_TRUE(QFile::remove(path));
        break;
    case Fault::renamedOver: {
        // Another program's database renamed over the name.
        const QString other = path + QStringLiteral(".other");
        {
            RawConnection raw(other);
            ASSERT_TRUE(raw.exec("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('kept')"));
        }
        ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
        break;
    }
    case Fault::movedAway:
        ASSERT_TRUE(QFile::rename(path, movedName(path)));
        break;
    case Fault::logDeleted:
        ASSERT_TRUE(QFile::remove(path + QStringLiteral("-wal")));
        break;
    }
}

} // namespace

TEST(StoreFileWatch, AFaultUnderAWritingStoreIsFoundByItsNextWriteSaidOnceAndLosesNothing)
{
    struct Case {
        const char *name;
        Fault fault;
    };
    const Case cases[] = { { "cut to half", Fault::cut },
                           { "first 4 KiB overwritten", Fault::firstPageOverwritten },
                           { "an older copy copied over it in place", Fault::backupCopiedOver },
                           { "64 KiB zeroed in the middle", Fault::zeroedInTheMiddle },
                           { "deleted", Fault::deleted },
                           { "another file renamed over it", Fault::renamedOver },
                           { "moved to another name", Fault::movedAway },
                           { "-wal deleted", Fault::logDeleted } };
    for (const bool resourceLog : { false, true }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(resourceLog ? "resource log, " : "activity, ") + c.name);
            // A failed assertion ends its case only.
            [&] {
                TempFolder folder;
                std::unique_ptr<Store> store = storeAt(folder, resourceLog);
                const QString path = store->path();
                const QString backup = folder.file(QStringLiteral("backup.sqlite"));
                int row = openWithHistory(*store, backup);

                LogCapture log;
                const int rowsBefore = row;
                apply(c.fault, path, backup);
                const QByteArray afterFault = digestOf(path);
                store->write(row++);
                for (int i = 0; i < 10; ++i)
                    store->write(row++);
                const QString lines = log.messages().join(u'\n');
                switch (c.fault) {
                case Fault::logDeleted: {
                    // Found and said, but nothing is lost by it: the writes go on into the main file.
                    EXPECT_TRUE(store->saving());
                    EXPECT_EQ(store->told, 0);
                    EXPECT_EQ(log.count(QStringLiteral("-wal file of ") + path + QStringLiteral(" was deleted")), 1) << lines.toStdString();
                    EXPECT_EQ(log.messages().size(), 1) << lines.toStdString();
                    // The main file alone, as a kill would leave it, holds every row.
                    const QString copy = folder.file(QStringLiteral("copy.sqlite"));
                    ASSERT_TRUE(QFile::copy(path, copy));
                    EXPECT_EQ(rowsIn(copy, store->countSql()), row);
                    break;
                }
                case Fault::deleted:
                case Fault::renamedOver:
                    // Nothing is damaged: the store records on into its own file, told once as what it is.
                    EXPECT_TRUE(store->saving());
                    EXPECT_EQ(store->told, 0);
                    EXPECT_EQ(store->kinds(), QList { c.fault == Fault::deleted ? StoreFileEvent::Kind::deleted
                                                                                : StoreFileEvent::Kind::replaced });
                    EXPECT_EQ(log.messages().size(), 1) << lines.toStdString();
                    EXPECT_EQ(log.count(QStringLiteral("damaged")), 0) << lines.toStdString();
                    // Its log and index are off the path at once: nothing takes them for another file's.
                    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
                    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-shm")));
                    break;
                case Fault::movedAway:
                    // Left where it went, with what the log held; not saving, never called damaged.
                    EXPECT_FALSE(store->saving());
                    EXPECT_EQ(store->told, 0);
                    EXPECT_EQ(store->kinds(), QList { StoreFileEvent::Kind::moved });
                    EXPECT_EQ(log.messages().size(), 1) << lines.toStdString();
                    EXPECT_EQ(log.count(QStringLiteral("damaged")), 0) << lines.toStdString();
                    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
                    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-shm")));
                    break;
                default:
                    EXPECT_FALSE(store->saving()) << "not found by the write after it";
                    EXPECT_EQ(store->told, 1);
                    EXPECT_EQ(log.count(QString::fromLatin1(store->logPrefix())), 1) << lines.toStdString();
                    break;
                }
                store->close();
                EXPECT_LE(store->told, 1);

                switch (c.fault) {
                case Fault::cut:
                case Fault::firstPageOverwritten:
                case Fault::backupCopiedOver:
                case Fault::zeroedInTheMiddle:
                    // Left as it is: nothing folded in at closing, the log kept beside it for a repair.
                    EXPECT_EQ(log.count(QString::fromLatin1(store->logPrefix())), 1) << log.messages().join(u'\n').toStdString();
                    EXPECT_EQ(digestOf(path), afterFault);
                    EXPECT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
                    break;
                case Fault::renamedOver: {
                    // The other file is left as it is, no log of the store's beside it, and the
                    // store's own file, every row of it, beside it under a name that says so.
                    EXPECT_EQ(digestOf(path), afterFault);
                    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
                    EXPECT_EQ(RawConnection(path).scalar("SELECT text FROM notes"), QStringLiteral("kept"));
                    const QStringList copies = recoveredIn(QFileInfo(path).absolutePath());
                    ASSERT_EQ(copies.size(), 1);
                    const QString copy = QFileInfo(path).absoluteDir().filePath(copies.first());
                    EXPECT_EQ(rowsIn(copy, store->countSql()), row);
                    ASSERT_EQ(store->events().size(), 2);
                    EXPECT_EQ(store->events().last().kind, StoreFileEvent::Kind::writtenBack);
                    EXPECT_EQ(store->events().last().place, copy);
                    break;
                }
                case Fault::deleted:
                    // Written back whole at closing, every row of the run with it.
                    ASSERT_TRUE(QFileInfo::exists(path));
                    EXPECT_LE(QFileInfo(path + QStringLiteral("-wal")).size(), 0) << "a log of the deleted file beside it";
                    EXPECT_EQ(rowsIn(path, store->countSql()), row);
                    ASSERT_EQ(store->events().size(), 2);
                    EXPECT_EQ(store->events().last().kind, StoreFileEvent::Kind::writtenBack);
                    EXPECT_EQ(store->events().last().place, path);
                    break;
                case Fault::movedAway: {
                    // Every row up to the move in it (and the write that found it), whole; nothing
                    // made at the old path.
                    const QByteArray kept = digestOf(movedName(path));
                    EXPECT_EQ(rowsIn(movedName(path), store->countSql()), rowsBefore + 1);
                    EXPECT_FALSE(QFileInfo::exists(path));
                    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
                    EXPECT_EQ(digestOf(movedName(path)), kept);
                    break;
                }
                case Fault::logDeleted:
                    EXPECT_EQ(log.count(QString::fromLatin1(store->logPrefix())), 0);
                    EXPECT_EQ(rowsIn(path, store->countSql()), row);
                    break;
                }
                EXPECT_TRUE(leftoversIn(QFileInfo(path).absolutePath()).isEmpty());
            }();
        }
    }
}

// What only changes the main file through SQLite, as other readers and writers of it do, is no
// change in place: a reader's checkpoint, another connection's writes and checkpoints, the store's
// own long log.
TEST(StoreFileWatch, AnotherConnectionsCheckpointsAndWritesAreNoChangeInPlace)
{
    for (const bool resourceLog : { false, true }) {
        SCOPED_TRACE(resourceLog ? "resource log" : "activity");
        TempFolder folder;
        std::unique_ptr<Store> store = storeAt(folder, resourceLog);
        int row = openWithHistory(*store);
        LogCapture log;
        {
            RawConnection other(store->path());
            // A reader copies the store's frames into the file; then it writes a table of its own.
            ASSERT_EQ(other.scalar("PRAGMA wal_checkpoint(TRUNCATE)").toInt(), 0);
            for (int i = 0; i < 3; ++i)
                store->write(row++);
            ASSERT_TRUE(other.exec("CREATE TABLE IF NOT EXISTS notes (x); INSERT INTO notes VALUES (1)"));
            store->write(row++);
            ASSERT_TRUE(other.exec("INSERT INTO notes VALUES (2)"));
            ASSERT_EQ(other.scalar("PRAGMA wal_checkpoint(TRUNCATE)").toInt(), 0);
            for (int i = 0; i < 3; ++i)
                store->write(row++);
        }
        // More than a long log's worth of frames in one run of writes.
        for (int i = 0; i < 900; ++i)
            store->write(row++);
        EXPECT_TRUE(store->saving());
        EXPECT_EQ(store->told, 0);
        EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(u'\n').toStdString();
        EXPECT_LT(QFileInfo(store->path() + QStringLiteral("-wal")).size(),
                  (StoreFileWatch::longLog + 200) * (resourceLog ? 4096 + 24 : 2048 + 24));
        store->close();
        EXPECT_EQ(rowsIn(store->path(), store->countSql()), row);
        EXPECT_EQ(RawConnection(store->path()).scalar("SELECT COUNT(*) FROM notes"), QStringLiteral("2"));
    }
}

// A backup copied where the deleted file was, while the store records on: the store's log and
// index left the path with the deletion, so the backup is read as it is, and closing puts the
// store's file beside it, never into it.
TEST(StoreFileWatch, ABackupPutWhereADeletedFileWasIsLeftWholeAndTheStoresFileGoesBesideIt)
{
    for (const bool resourceLog : { false, true }) {
        SCOPED_TRACE(resourceLog ? "resource log" : "activity");
        TempFolder folder;
        std::unique_ptr<Store> store = storeAt(folder, resourceLog);
        const QString path = store->path();
        const QString backup = folder.file(QStringLiteral("backup.sqlite"));
        int row = openWithHistory(*store, backup);
        const qint64 backupRows = rowsIn(backup, store->countSql());

        ASSERT_TRUE(QFile::remove(path));
        store->write(row++);
        ASSERT_TRUE(run(QStringLiteral("cp"), { backup, path }));
        const QByteArray restored = digestOf(path);
        for (int i = 0; i < 5; ++i)
            store->write(row++);
        EXPECT_EQ(store->kinds(), (QList { StoreFileEvent::Kind::deleted, StoreFileEvent::Kind::pathTaken }));
        EXPECT_TRUE(store->saving());
        // Another program reads the backup while the store runs: whole, as it was copied.
        EXPECT_EQ(rowsIn(path, store->countSql()), backupRows);
        store->write(row++);
        store->close();

        EXPECT_EQ(digestOf(path), restored);
        EXPECT_EQ(rowsIn(path, store->countSql()), backupRows);
        const QStringList copies = recoveredIn(QFileInfo(path).absolutePath());
        ASSERT_EQ(copies.size(), 1);
        const QString copy = QFileInfo(path).absoluteDir().filePath(copies.first());
        EXPECT_EQ(rowsIn(copy, store->countSql()), row);
        EXPECT_EQ(store->events().last().place, copy);
    }
}

// A deleted file that cannot go back to its place: a file, a link to a file of the user's or a
// dangling link there by then, or a folder whose disk is full. It goes whole beside the path, or
// to the home; nothing is written through a link, nothing partial is left anywhere.
TEST(StoreFileWatch, ADeletedFileThatCannotGoBackToItsPlaceGoesWholeElsewhereAndSaysWhere)
{
    enum class Blocker { file, link, danglingLink, fullDisk };
    const std::pair<const char *, Blocker> cases[] = { { "a notes database", Blocker::file },
                                                       { "a link to a file of the user's", Blocker::link },
                                                       { "a dangling link", Blocker::danglingLink },
                                                       { "a full disk", Blocker::fullDisk } };
    for (const bool resourceLog : { false, true }) {
        for (const auto &[name, blocker] : cases) {
            SCOPED_TRACE(std::string(resourceLog ? "resource log, " : "activity, ") + name);
            [&] {
                TempFolder folder;
                std::unique_ptr<SmallDisk> disk;
                if (blocker == Blocker::fullDisk) {
                    disk = std::make_unique<SmallDisk>(folder.file(QStringLiteral("data")), 8);
                    if (!disk->isMounted())
                        GTEST_SKIP() << disk->error().toStdString();
                }
                std::unique_ptr<Store> store = storeAt(folder, resourceLog);
                const QString path = store->path();
                int row = openWithHistory(*store);
                ASSERT_TRUE(QFile::remove(path));
                store->write(row++);
                const QString userFile = folder.file(QStringLiteral("notes.txt"));
                switch (blocker) {
                case Blocker::file: {
                    RawConnection raw(path);
                    ASSERT_TRUE(raw.exec("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('kept')"));
                    break;
                }
                case Blocker::link: {
                    QFile notes(userFile);
                    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
                    notes.write("the user's notes\n");
                    notes.close();
                    ASSERT_EQ(::symlink(QFile::encodeName(userFile).constData(), QFile::encodeName(path).constData()), 0);
                    break;
                }
                case Blocker::danglingLink:
                    ASSERT_EQ(::symlink(QFile::encodeName(userFile).constData(), QFile::encodeName(path).constData()), 0);
                    break;
                case Blocker::fullDisk:
                    break;
                }
                const QByteArray blockerBefore = blocker == Blocker::file ? digestOf(path) : QByteArray();
                store->write(row++);
                if (blocker == Blocker::fullDisk) {
                    ASSERT_TRUE(disk->fill());
                }
                store->close();

                const QList<StoreFileEvent> events = store->events();
                ASSERT_FALSE(events.isEmpty());
                const StoreFileEvent &last = events.last();
                ASSERT_EQ(last.kind, StoreFileEvent::Kind::writtenBack) << last.detail.toStdString();
                EXPECT_NE(last.place, path);
                const QString expectedFolder = blocker == Blocker::fullDisk ? QDir::homePath() : QFileInfo(path).absolutePath();
                EXPECT_EQ(QFileInfo(last.place).absolutePath(), expectedFolder);
                EXPECT_TRUE(QFileInfo(last.place).fileName().contains(QStringLiteral("-recovered-")));
                // Every row, the rows that failed to reach the full disk included.
                EXPECT_EQ(rowsIn(last.place, store->countSql()), row);
                switch (blocker) {
                case Blocker::file:
                    EXPECT_EQ(digestOf(path), blockerBefore);
                    break;
                case Blocker::link:
                    EXPECT_TRUE(QFileInfo(path).isSymLink());
                    {
                        QFile notes(userFile);
                        ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
                        EXPECT_EQ(notes.readAll(), QByteArray("the user's notes\n"));
                    }
                    break;
                case Blocker::danglingLink:
                    EXPECT_TRUE(QFileInfo(path).isSymLink());
                    EXPECT_FALSE(QFileInfo::exists(userFile));
                    break;
                case Blocker::fullDisk:
                    // Nothing partial at the path, which the next start would take for a history.
                    EXPECT_FALSE(QFileInfo::exists(path));
                    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-journal")));
                    ASSERT_TRUE(disk->empty());
                    QFile::remove(last.place);
                    break;
                }
                EXPECT_TRUE(leftoversIn(QFileInfo(path).absolutePath()).isEmpty());
            }();
        }
    }
}

// No folder has room for a deleted file's copy: said while the user can still free space, the
// state not saving meanwhile; with room again it goes back; when there is none at the end, it is
// said to be lost, and nothing partial is left.
TEST(StoreFileWatch, NoRoomForADeletedFilesCopyIsToldBeforeTheEnd)
{
    for (const bool freed : { true, false }) {
        SCOPED_TRACE(freed ? "space freed before the end" : "no space at the end");
        TempFolder folder;
        SmallDisk data(folder.file(QStringLiteral("data")), 8);
        if (!data.isMounted())
            GTEST_SKIP() << data.error().toStdString();
        // The home and the temporary folder, where a copy would go next, are full too.
        SmallDisk elsewhere(folder.file(QStringLiteral("elsewhere")), 1);
        ASSERT_TRUE(elsewhere.isMounted());
        const QByteArray home = qgetenv("HOME");
        const QByteArray temporary = qgetenv("TMPDIR");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", home);
            if (temporary.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", temporary);
        });
        qputenv("HOME", QFile::encodeName(elsewhere.path()));
        qputenv("TMPDIR", QFile::encodeName(elsewhere.path()));
        ASSERT_TRUE(elsewhere.fill());

        ActivityStore store(folder.file(QStringLiteral("data/activity.sqlite")));
        int row = openWithHistory(store);
        ASSERT_TRUE(QFile::remove(store.path()));
        store.write(row++);
        // The rest of the data disk: no room for a second copy of the history.
        {
            QFile filler(folder.file(QStringLiteral("data/more")));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            const qint64 room = qint64(QStorageInfo(data.path()).bytesAvailable());
            filler.write(QByteArray(int(std::max<qint64>(0, room - 64 * 1024)), 'x'));
        }
        store.write(row++);
        EXPECT_EQ(store.kinds(), (QList { StoreFileEvent::Kind::deleted, StoreFileEvent::Kind::noRoom }));
        EXPECT_FALSE(store.saving());
        if (freed) {
            ASSERT_TRUE(QFile::remove(folder.file(QStringLiteral("data/more"))));
            store.write(row++);
            EXPECT_EQ(store.kinds().last(), StoreFileEvent::Kind::roomAgain);
            EXPECT_TRUE(store.saving());
        }
        store.close();
        const StoreFileEvent last = store.events().last();
        if (freed) {
            EXPECT_EQ(last.kind, StoreFileEvent::Kind::writtenBack);
            EXPECT_EQ(rowsIn(store.path(), store.countSql()), row);
        } else {
            EXPECT_EQ(last.kind, StoreFileEvent::Kind::lost);
            EXPECT_FALSE(QFileInfo::exists(store.path()));
            EXPECT_FALSE(QFileInfo::exists(store.path() + QStringLiteral("-journal")));
            EXPECT_TRUE(leftoversIn(folder.file(QStringLiteral("data"))).isEmpty());
            EXPECT_TRUE(leftoversIn(elsewhere.path()).isEmpty());
        }
        ASSERT_TRUE(elsewhere.empty());
    }
}

// The look against the order of everything else that writes the file through SQLite: the store's
// writes and checkpoints, another connection's writes, reads and checkpoints (passive or
// truncating), in many random orders. None of them is a change in place; a page changed in place
// by another program (one no one writes through SQLite) is found by the store's next write unless
// another connection also committed between the store's look before the change and that write
// (its frames may then have been copied and the log started over unseen, which cannot be told
// from a change in place).
TEST(StoreFileWatch, AnyOrderOfOtherWritersIsNoChangeInPlaceAndAChangeInPlaceIsFound)
{
    std::mt19937 random(78);
    for (const bool resourceLog : { false, true }) {
        for (int sequence = 0; sequence < 40; ++sequence) {
            const bool changes = sequence % 2 == 1;
            std::string steps;
            SCOPED_TRACE(std::string(resourceLog ? "resource log" : "activity") + ", sequence "
                         + std::to_string(sequence));
            [&] {
                TempFolder folder;
                std::unique_ptr<Store> store = storeAt(folder, resourceLog);
                const QString path = store->path();
                int row = 0;
                store->open();
                store->write(row++);
                store->close();
                // A table of another program's beside the store's that no one writes again: its
                // pages stay as they are.
                QString page;
                QString pageSize;
                {
                    RawConnection made(path);
                    ASSERT_TRUE(made.exec("CREATE TABLE archive (b BLOB);"
                                          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19)"
                                          " INSERT INTO archive SELECT randomblob(1500) FROM n"));
                    page = made.scalar("SELECT pageno FROM dbstat WHERE name = 'archive' AND pagetype = 'leaf' "
                                       "ORDER BY pageno LIMIT 1 OFFSET 2");
                    pageSize = made.scalar("PRAGMA page_size");
                    ASSERT_FALSE(page.isEmpty());
                }
                store->open();
                int notes = 0;
                store->write(row++); // the first look learns what the file holds
                RawConnection other(path);
                ASSERT_TRUE(other.exec("CREATE TABLE IF NOT EXISTS notes (x)"));
                ++notes;
                bool committed = false; // the other connection committed since the store's last look
                bool changed = false;   // a page changed in place and not found yet
                bool findable = false;  // ... and no other commit since the look before it
                store->checkpointEachWrite(true);
                store->write(row++);
                store->checkpointEachWrite(false);
                const auto afterStoreWrite = [&]() {
                    committed = false;
                    if (changed && findable) {
                        EXPECT_FALSE(store->saving()) << "a change in place not found: " << steps;
                        EXPECT_EQ(store->told, 1) << steps;
                        return false;
                    }
                    if (!changed) {
                        EXPECT_TRUE(store->saving()) << "no change in place, found one: " << steps;
                    }
                    return store->saving();
                };
                for (int step = 0; step < 14; ++step) {
                    const int op = int(random() % (changes ? 7 : 6));
                    switch (op) {
                    case 0:
                    case 1:
                        steps += "W";
                        store->write(row++);
                        if (!afterStoreWrite())
                            return;
                        break;
                    case 2:
                        steps += "K";
                        store->checkpointEachWrite(true);
                        store->write(row++);
                        store->checkpointEachWrite(false);
                        if (!afterStoreWrite())
                            return;
                        break;
                    case 3:
                        steps += "B";
                        ASSERT_TRUE(other.exec(QByteArray("INSERT INTO notes VALUES (" + QByteArray::number(notes++) + ")").constData()));
                        committed = true;
                        findable = false;
                        break;
                    case 4:
                        steps += random() % 2 ? "P" : "T";
                        other.scalar(steps.back() == 'P' ? "PRAGMA wal_checkpoint(PASSIVE)" : "PRAGMA wal_checkpoint(TRUNCATE)");
                        break;
                    case 5:
                        steps += "R";
                        other.scalar(resourceLog ? "SELECT COUNT(*) FROM system_seconds" : "SELECT COUNT(*) FROM sessions");
                        break;
                    case 6:
                        if (changed)
                            break;
                        steps += "E";
                        // An archive page overwritten in place by another program.
                        ASSERT_TRUE(run(QStringLiteral("dd"), { QStringLiteral("if=/dev/urandom"), QStringLiteral("of=") + path,
                                                                QStringLiteral("bs=") + pageSize, QStringLiteral("count=1"),
                                                                QStringLiteral("seek=%1").arg(page.toInt() - 1),
                                                                QStringLiteral("conv=notrunc") }));
                        changed = true;
                        findable = !committed;
                        break;
                    }
                }
                if (changed)
                    return; // found or in the gap: what the file holds is no longer all of this run's
                EXPECT_TRUE(store->saving()) << steps;
                EXPECT_EQ(store->told, 0) << steps;
                store->close();
                RawConnection after(path);
                EXPECT_EQ(after.scalar("PRAGMA integrity_check"), QStringLiteral("ok")) << steps;
                EXPECT_EQ(after.scalar("SELECT COUNT(*) FROM notes").toInt(), notes - 1) << steps;
                EXPECT_EQ(after.scalar(store->countSql()).toInt(), row) << steps;
            }();
        }
    }
}
