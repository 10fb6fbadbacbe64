// What the two stores do with the file they find before they write anything to it: another
// program's file is left byte for byte, and a disk that is full at start holds what is recorded
// until there is space.
#include "DatabaseFixture.h"

#include "Storage/ResourceStore.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace pellmora::test {
namespace opening {

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One store as the program opens it: "" when it opened (and closed again), else what it said.
struct StoreKind {
    const char *name;
    const char *file;
    std::function<QString(const QString &path)> open;
};

const StoreKind activityStore { "activity", "activity.sqlite", [](const QString &path) {
                                   try {
                                       Database database(path);
                                       database.close();
                                   } catch (const DatabaseError &e) {
                                       return e.description();
                                   }
                                   return QString();
                               } };

const StoreKind resourceStore { "resources", "resources.sqlite", [](const QString &path) {
                                   QString error;
                                   auto store = ResourceStore::open(path, &error);
                                   if (!store)
                                       return error.isEmpty() ? QStringLiteral("no store") : error;
                                   store->close();
                                   return QString();
                               } };

// The lines the program writes to its log, SQLite's own notices apart.
QStringList programLines(const LogCapture &log)
{
    QStringList lines;
    for (const QString &line : log.messages())
        if (line.contains(QLatin1String("Pellmora")))
            lines << line;
    return lines;
}

// How another program leaves its file: made through `make`, closed or still open, or copied from
// under a program that still holds its writes in the -wal (a crash).
enum class Left { closed, heldOpen, crashed };

struct ForeignCase {
    const char *name;
    const char *make;
    Left left = Left::closed;
};

const ForeignCase foreignCases[] = {
    { "a sessions table of other columns, rollback journal",
      "CREATE TABLE sessions (id INTEGER PRIMARY KEY, begin REAL, stop REAL, who TEXT);"
      "INSERT INTO sessions (begin, stop, who) VALUES (1, 2, 'ada'), (3, 4, 'grace');" },
    { "an events table of other columns",
      "CREATE TABLE events (id INTEGER PRIMARY KEY, title TEXT, at TEXT);"
      "INSERT INTO events (title, at) VALUES ('launch', 'noon');" },
    { "only a notes table, rollback journal",
      "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes (body) VALUES ('keep me');" },
    { "only a notes table, WAL",
      "PRAGMA journal_mode = WAL; CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"
      "INSERT INTO notes (body) VALUES ('keep me');" },
    { "a notes table held open in its program's -wal",
      "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
      "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes (body) VALUES ('keep me');",
      Left::heldOpen },
    { "a notes table in the -wal of a program that crashed",
      "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
      "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes (body) VALUES ('keep me');",
      Left::crashed },
};

// Neither store takes a file that holds another program's tables: the opening refuses it with
// words that name the file, writes nothing to it or beside it, and leaves the saying to its
// caller (the start dialog, the resource log's one line). What is the stores' own, of any age,
// or holds no tables yet, is taken as before.
TEST(StoreOpening, AFileIsTakenOnlyWhenItIsOursOrHoldsNoTables)
{
    for (const StoreKind &store : { activityStore, resourceStore }) {
        for (const ForeignCase &c : foreignCases) {
            SCOPED_TRACE(std::string(store.name) + ": " + c.name);
            TempFolder folder;
            const QString path = folder.file(QString::fromLatin1(store.file));
            std::unique_ptr<RawConnection> other;
            if (c.left == Left::crashed) {
                // The other program's files as they lay when it was killed.
                const QString elsewhere = folder.file(QStringLiteral("elsewhere.sqlite"));
                other = std::make_unique<RawConnection>(elsewhere);
                ASSERT_TRUE(other->exec(c.make));
                ASSERT_TRUE(QFile::copy(elsewhere, path));
                ASSERT_TRUE(QFile::copy(elsewhere + QStringLiteral("-wal"), path + QStringLiteral("-wal")));
            } else {
                other = std::make_unique<RawConnection>(path);
                ASSERT_TRUE(other->exec(c.make));
                if (c.left == Left::closed)
                    other.reset();
            }
            const QByteArray file = contentsOf(path);
            const QByteArray log = contentsOf(path + QStringLiteral("-wal"));
            const bool hadLog = QFileInfo::exists(path + QStringLiteral("-wal"));
            const bool hadIndex = QFileInfo::exists(path + QStringLiteral("-shm"));
            ASSERT_FALSE(file.isEmpty());

            LogCapture capture;
            const QString said = store.open(path);
            EXPECT_TRUE(said.contains(path)) << said.toStdString();
            EXPECT_TRUE(said.contains(QStringLiteral("is not Pellmora’s"))) << said.toStdString();
            EXPECT_EQ(programLines(capture), QStringList());

            EXPECT_EQ(contentsOf(path), file);
            EXPECT_EQ(QFileInfo::exists(path + QStringLiteral("-wal")), hadLog);
            EXPECT_EQ(contentsOf(path + QStringLiteral("-wal")), log);
            // A crashed program's -wal needs its index to be read again; SQLite makes one.
            if (c.left != Left::crashed) {
                EXPECT_EQ(QFileInfo::exists(path + QStringLiteral("-shm")), hadIndex);
            }
            other.reset();
            RawConnection after(path);
            EXPECT_EQ(after.scalar("PRAGMA integrity_check"), QStringLiteral("ok"));
        }
    }

    struct OursCase {
        const StoreKind *store;
        const char *name;
        const char *make;
        const char *rows; // a count of rows, and what it reads once the store opened the file
        const char *count;
    };
    const OursCase oursCases[] = {
        { &activityStore, "an earlier version's history, rollback journal, no kind column",
          "CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, start REAL NOT NULL, end REAL NOT NULL,"
          " bundle_id TEXT NOT NULL, app_name TEXT NOT NULL, title TEXT NOT NULL DEFAULT '', url TEXT,"
          " domain TEXT, project TEXT);"
          "INSERT INTO sessions (start, end, bundle_id, app_name) VALUES (1714554000, 1714554600, 'a', 'A');",
          "SELECT COUNT(*) FROM sessions WHERE kind = 0", "1" },
        { &activityStore, "a database without tables", "PRAGMA user_version = 3;", "SELECT COUNT(*) FROM sessions",
          "0" },
        { &resourceStore, "a database without tables", "PRAGMA user_version = 1;",
          "SELECT COUNT(*) FROM system_minutes", "0" },
        { &resourceStore, "our tables beside another of the user's",
          "CREATE TABLE system_minutes (minute INTEGER PRIMARY KEY, cpu REAL NOT NULL, cpu_peak REAL NOT NULL,"
          " cpu_p REAL NOT NULL, cpu_e REAL NOT NULL, mem_used INTEGER NOT NULL, mem_total INTEGER NOT NULL,"
          " compressed INTEGER NOT NULL, swap_used INTEGER NOT NULL, swap_in INTEGER NOT NULL,"
          " swap_out INTEGER NOT NULL, pressure INTEGER NOT NULL, thermal INTEGER NOT NULL,"
          " lag_ms INTEGER NOT NULL, front INTEGER);"
          "INSERT INTO system_minutes VALUES (60, 0.5, 0.5, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, NULL);"
          "CREATE TABLE my_notes (body TEXT);",
          "SELECT COUNT(*) FROM system_minutes WHERE ram_r = 0", "1" },
    };
    for (const OursCase &c : oursCases) {
        SCOPED_TRACE(std::string(c.store->name) + ": " + c.name);
        TempFolder folder;
        const QString path = folder.file(QString::fromLatin1(c.store->file));
        {
            RawConnection raw(path);
            ASSERT_TRUE(raw.exec(c.make));
        }
        EXPECT_EQ(c.store->open(path), QString());
        RawConnection after(path);
        EXPECT_EQ(after.scalar("PRAGMA journal_mode"), QStringLiteral("wal"));
        EXPECT_EQ(after.scalar(c.rows), QString::fromLatin1(c.count));
    }
}

// A start on a full disk: the history starts all the same, not saving, says why once, keeps what
// it is given and writes it with the first write after space returns; nothing of the file is lost
// or damaged. With a history already there (its -shm cannot be made) and with none yet.
TEST(StoreOpening, AStartOnAFullDiskKeepsTheSessionsUntilThereIsSpace)
{
    for (const bool existing : { true, false }) {
        SCOPED_TRACE(existing ? "a history already there" : "no history yet");
        TempFolder folder;
        SmallDisk disk(folder.file(QStringLiteral("disk")));
        if (!disk.isMounted())
            GTEST_SKIP() << disk.error().toStdString();
        const QString path = disk.path() + QStringLiteral("/Pellmora/activity.sqlite");
        const Timestamp t0 = Timestamp::fromSecondsSince1970(1'714'554'000);
        const ActivitySample sample { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"),
                                      QStringLiteral("notes.txt"), std::nullopt, std::nullopt, std::nullopt,
                                      SessionKind::focus };
        if (existing) {
            Database before(path);
            ASSERT_TRUE(before.insert(sample, t0 - 600, t0 - 300));
        }
        ASSERT_TRUE(disk.fill());

        LogCapture log;
        std::unique_ptr<Database> database;
        try {
            database = std::make_unique<Database>(path);
        } catch (const DatabaseError &e) {
            FAIL() << "a full disk stopped the start: " << e.description().toStdString();
        }
        EXPECT_FALSE(database->isSaving());
        EXPECT_EQ(database->savingState(), SavingState::failing);
        for (int i = 0; i < 3; ++i)
            database->insertOrKeep(sample, t0 + i * 60, t0 + i * 60 + 30);
        EXPECT_FALSE(database->insert(sample, t0 + 200, t0 + 210)); // the open session waits too
        EXPECT_FALSE(database->writeUnsaved());
        EXPECT_EQ(database->unsavedCount(), 3);
        EXPECT_FALSE(database->isSaving());
        // The dashboard reads nothing meanwhile, and nothing more is said.
        EXPECT_TRUE(database->sessions(t0 - 3600, t0 + 3600).isEmpty());
        EXPECT_EQ(programLines(log),
                  QStringList({ QStringLiteral("Pellmora SQL error: the activity database cannot be opened: the disk is "
                                               "full. What is recorded waits in memory and is written once there is "
                                               "space") }));

        ASSERT_TRUE(disk.empty());
        EXPECT_TRUE(database->writeUnsaved());
        EXPECT_TRUE(database->isSaving());
        EXPECT_EQ(database->savingState(), SavingState::saving);
        EXPECT_EQ(database->sessions(t0 - 3600, t0 + 3600).size(), existing ? 4 : 3);
        database.reset();
        RawConnection raw(path);
        EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), QStringLiteral("ok"));
        EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM sessions"), existing ? QStringLiteral("4") : QStringLiteral("3"));
        EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), QStringLiteral("wal"));
    }
}

// The resource log the same way: the seconds measured on a full disk are written with the first
// batch after space returns.
TEST(StoreOpening, AStartOnAFullDiskKeepsTheResourceSecondsUntilThereIsSpace)
{
    for (const bool existing : { true, false }) {
        SCOPED_TRACE(existing ? "a log already there" : "no log yet");
        TempFolder folder;
        SmallDisk disk(folder.file(QStringLiteral("disk")));
        if (!disk.isMounted())
            GTEST_SKIP() << disk.error().toStdString();
        const QString path = disk.path() + QStringLiteral("/Pellmora/resources.sqlite");
        const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'796'119'200, Qt::UTC);
        const auto seconds = [&](int from, int count) {
            std::vector<SystemSecond> rows;
            for (int i = from; i < from + count; ++i) {
                SystemSecond s;
                s.at = t0.addSecs(i);
                s.cpu = 0.25;
                rows.push_back(s);
            }
            return rows;
        };
        if (existing) {
            auto before = ResourceStore::open(path);
            ASSERT_TRUE(before);
            before->write(seconds(-20, 20));
            before->close();
        }
        ASSERT_TRUE(disk.fill());

        LogCapture log;
        QString error;
        auto store = ResourceStore::open(path, &error);
        ASSERT_TRUE(store) << "a full disk turned the log off: " << error.toStdString();
        store->write(seconds(0, 20));
        store->write(seconds(20, 20));
        store->flush();
        EXPECT_FALSE(store->isSaving());
        // The log's pages read nothing meanwhile, and say nothing more.
        EXPECT_EQ(store->secondsCount({ t0.addSecs(-60), t0.addSecs(60) }), 0);
        EXPECT_EQ(programLines(log),
                  QStringList({ QStringLiteral("Pellmora resource log SQL error: the resource log cannot be opened: the "
                                               "disk is full. What is measured waits in memory and is written once "
                                               "there is space") }));

        ASSERT_TRUE(disk.empty());
        store->write(seconds(40, 20));
        store->flush();
        EXPECT_TRUE(store->isSaving());
        store->close();
        store.reset();
        RawConnection raw(path);
        EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), QStringLiteral("ok"));
        EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM system_seconds"), existing ? QStringLiteral("80") : QStringLiteral("60"));
        EXPECT_EQ(raw.scalar("SELECT MIN(ts) FROM system_seconds"),
                  QString::number(t0.toSecsSinceEpoch() - (existing ? 20 : 0)));
    }
}

// A start on a full disk that ends before space returns: what waited in memory is lost, and the
// end says so, for each store (one log line and one event for the user, with how much).
TEST(StoreOpening, AStartOnAFullDiskEndedBeforeSpaceReturnsSaysWhatIsLost)
{
    TempFolder folder;
    SmallDisk disk(folder.file(QStringLiteral("disk")));
    if (!disk.isMounted())
        GTEST_SKIP() << disk.error().toStdString();
    const QString activityPath = disk.path() + QStringLiteral("/Pellmora/activity.sqlite");
    const QString resourcePath = disk.path() + QStringLiteral("/Pellmora/resources.sqlite");
    const Timestamp t0 = Timestamp::fromSecondsSince1970(1'714'554'000);
    const ActivitySample sample { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"),
                                  QStringLiteral("notes.txt"), std::nullopt, std::nullopt, std::nullopt,
                                  SessionKind::focus };
    {
        Database before(activityPath);
        ASSERT_TRUE(before.insert(sample, t0 - 600, t0 - 300));
        auto log = ResourceStore::open(resourcePath);
        ASSERT_TRUE(log);
    }
    ASSERT_TRUE(disk.fill());

    LogCapture log;
    QList<StoreFileEvent> events;
    const auto note = [&events](const StoreFileEvent &e) { events << e; };
    {
        Database database(activityPath);
        database.setFileEventHandler(note);
        for (int i = 0; i < 3; ++i)
            database.insertOrKeep(sample, t0 + i * 60, t0 + i * 60 + 30);
        QString error;
        auto store = ResourceStore::open(resourcePath, &error);
        ASSERT_TRUE(store) << error.toStdString();
        store->setFileEventHandler(note);
        std::vector<SystemSecond> seconds;
        for (int i = 0; i < 47; ++i) {
            SystemSecond s;
            s.at = QDateTime::fromSecsSinceEpoch(qint64(t0.secondsSince1970()) + i, Qt::UTC);
            s.cpu = 0.25;
            seconds.push_back(s);
        }
        store->write(seconds);
        store->close();
        database.close();
    }
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].kind, StoreFileEvent::Kind::unsavedLost);
    EXPECT_EQ(events[0].file, resourcePath);
    EXPECT_TRUE(events[0].detail.startsWith(QStringLiteral("47 seconds of the resource log"))) << events[0].detail.toStdString();
    EXPECT_EQ(events[1].kind, StoreFileEvent::Kind::unsavedLost);
    EXPECT_EQ(events[1].file, activityPath);
    EXPECT_TRUE(events[1].detail.startsWith(QStringLiteral("3 sessions"))) << events[1].detail.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("47 seconds of the resource log could not be written")), 1);
    EXPECT_EQ(log.count(QStringLiteral("3 sessions recorded since")), 1);
    ASSERT_TRUE(disk.empty());
}

// A data file reached through a symbolic link (the file itself or a folder on the way) is not
// opened: the words say that links are not followed and where the data folder comes from, and the
// link and its target are left as they are.
TEST(StoreOpening, AFileReachedThroughALinkIsRefusedWithWordsThatSaySo)
{
    for (const StoreKind *kind : { &activityStore, &resourceStore }) {
        for (const bool folderLink : { false, true }) {
            SCOPED_TRACE(std::string(kind->name) + (folderLink ? ", a linked folder" : ", a linked file"));
            TempFolder folder;
            const QString elsewhere = folder.file(QStringLiteral("elsewhere"));
            ASSERT_TRUE(QDir().mkpath(elsewhere));
            QString path;
            if (folderLink) {
                ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                                    QFile::encodeName(folder.file(QStringLiteral("Pellmora"))).constData()),
                          0);
                path = folder.file(QStringLiteral("Pellmora/")) + QString::fromLatin1(kind->file);
            } else {
                ASSERT_TRUE(QDir().mkpath(folder.file(QStringLiteral("Pellmora"))));
                path = folder.file(QStringLiteral("Pellmora/")) + QString::fromLatin1(kind->file);
                ASSERT_EQ(::symlink(QFile::encodeName(elsewhere + QStringLiteral("/target.sqlite")).constData(),
                                    QFile::encodeName(path).constData()),
                          0);
            }
            const QString said = kind->open(path);
            EXPECT_TRUE(said.contains(QStringLiteral("does not follow links"))) << said.toStdString();
            EXPECT_TRUE(said.contains(QStringLiteral("XDG_DATA_HOME"))) << said.toStdString();
            EXPECT_TRUE(said.contains(folderLink ? folder.file(QStringLiteral("Pellmora")) : path)) << said.toStdString();
            EXPECT_TRUE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden).isEmpty());
        }
    }
}

} // namespace opening
} // namespace pellmora::test
