// The built program on a private X session, recording terminals that take turns in front, while
// its data files are used as other programs and users use an SQLite file: read and written by the
// sqlite3 shell beside it, deleted and a backup restored in their place, copied over in place,
// blocked from going back, filled to the last byte. The program keeps its locks for as long as it
// runs, and no one's data is lost or damaged by it.
#include "support/NotificationStandIn.h"
#include "support/RunningProgram.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include "Tracking/ActivityMonitor.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace pellmora;
using namespace pellmora::test;

// Its own names: the unity build compiles this file with the other storage tests.
namespace livefiles {
namespace {

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                                          : QByteArray();
}

double now()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Another program run as a user runs it (the sqlite3 shell, cp, dd): its output and status.
struct Ran {
    bool ok = false;
    QString output;
};

Ran run(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    makeTestHelper(tool);
    tool.start(program, arguments);
    Ran out;
    if (!tool.waitForFinished(20000)) {
        endTestHelper(tool);
        return out;
    }
    out.output = QString::fromUtf8(tool.readAll()).trimmed();
    out.ok = tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    return out;
}

Ran shell(const QString &path, const QString &sql)
{
    return run(QStringLiteral("sqlite3"), { QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), path, sql });
}

// The entries of /proc/locks on a file's inode held by a process.
int locksHeld(qint64 pid, const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    // "1: POSIX  ADVISORY  READ 1234 fe:00:10952884 1073741826 1073742335"
    const QByteArray inode = ':' + QByteArray::number(quint64(st.st_ino));
    int held = 0;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields[4].toLongLong() == pid && fields[5].endsWith(inode))
            ++held;
    }
    return held;
}

std::pair<quint64, quint64> identityOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return { quint64(st.st_dev), quint64(st.st_ino) };
}

// Two terminals that take turns in front, and the program recording them, once its first session
// is in the main file.
struct Recording {
    XvfbSession::Client terminals[2];
    QProcess *program = nullptr;
    int turn = 0;

    explicit Recording(ProgramDesktop &d)
    {
        terminals[0] = d.x().startXterm(QStringLiteral("notes.txt"), QStringLiteral("XTerm"));
        terminals[1] = d.x().startXterm(QStringLiteral("plan.txt"), QStringLiteral("XTerm"));
        EXPECT_NE(terminals[0].window, 0u);
        EXPECT_NE(terminals[1].window, 0u);
        d.activate(terminals[0].window);
        program = d.launch();
        if (!program) {
            ADD_FAILURE() << "the program did not start";
            return;
        }
        EXPECT_TRUE(XvfbSession::waitFor([&] { return d.nameOwned(); }, 20000));
        EXPECT_TRUE(XvfbSession::waitFor([&] {
            const auto r = recordedIn(d.dataFile());
            return r && r->sessions > 0;
        }, 30000)) << "no session reached the file";
    }
    void switchWindows(ProgramDesktop &d)
    {
        turn = 1 - turn;
        d.activate(terminals[turn].window);
    }
};

// A history of earlier runs: `sessions` of them, one every ten seconds up to a few days ago, in
// the program's own tables.
bool writeHistory(const QString &path, int sessions)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    sqlite3 *db = nullptr;
    const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        return false;
    const QByteArray sql = QByteArrayLiteral(
        "PRAGMA page_size = 2048; PRAGMA journal_mode = WAL;\n"
        "CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, start REAL NOT NULL, end REAL NOT NULL,\n"
        "  bundle_id TEXT NOT NULL, app_name TEXT NOT NULL, title TEXT NOT NULL DEFAULT '', url TEXT,\n"
        "  domain TEXT, project TEXT, kind INTEGER NOT NULL DEFAULT 0);\n"
        "CREATE INDEX sessions_start ON sessions(start);\n"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %2 - 1)\n"
        "INSERT INTO sessions (start, end, bundle_id, app_name, title, kind)\n"
        "SELECT %1 + i * 10, %1 + i * 10 + 9, 'org.example.app' || (i % 40), 'App ' || (i % 40),\n"
        "       printf('Window %d of a day of work', i % 997), 0 FROM n;")
        .replace("%1", QByteArray::number(QDateTime::currentSecsSinceEpoch() - 10 * sessions - 100'000))
        .replace("%2", QByteArray::number(sessions));
    return sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool hasShell()
{
    return !QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty();
}

} // namespace

// A status-bar script or the sqlite3 shell reads the live files while the program records, and
// another program keeps a table of its own in the activity file: the program holds SQLite's locks
// on both files the whole time, so no reader deletes its -wal, no one switches the file out of
// WAL under it, both sides' writes are kept and the files stay whole.
TEST(LiveFilesProgram, OtherProgramsReadingAndWritingTheLiveFilesMeetItsLocksAndLoseNothing)
{
    if (!hasShell())
        GTEST_SKIP() << "the sqlite3 shell is not installed";
    ProgramDesktop d;
    if (!d.isReady())
        GTEST_SKIP() << d.error().toStdString();
    Recording r(d);
    ASSERT_TRUE(r.program && !::testing::Test::HasFailure());
    const qint64 pid = r.program->processId();
    const QString files[] = { d.dataFile(), d.resourceFile() };
    // Both stores set up (their locks change while SQLite switches a new file to WAL).
    ASSERT_TRUE(XvfbSession::waitFor([&] { return locksHeld(pid, files[0]) > 0 && locksHeld(pid, files[1]) > 0; }, 30000));
    const auto logOf = [&](const QString &file) { return identityOf(file + QStringLiteral("-wal")); };
    const std::pair<quint64, quint64> logs[] = { logOf(files[0]), logOf(files[1]) };

    const double startedAt = now();
    int notes = 0;
    QStringList lockless;
    QStringList refused;
    // Forty seconds: the activity file is written every 15 s, the resource log every 20 s, and each
    // write is followed by the program's look at its files.
    while (now() - startedAt < 40) {
        for (const QString &file : files)
            if (locksHeld(pid, file) == 0)
                lockless << QStringLiteral("%1 at %2 s").arg(QFileInfo(file).fileName()).arg(now() - startedAt, 0, 'f', 1);
        // A plain read of each file, as a status-bar script makes.
        const Ran count = shell(files[0], QStringLiteral("SELECT COUNT(*) FROM sessions"));
        EXPECT_TRUE(count.ok) << count.output.toStdString();
        const Ran seconds = shell(files[1], QStringLiteral("SELECT COUNT(*) FROM system_seconds"));
        EXPECT_TRUE(seconds.ok) << seconds.output.toStdString();
        // Another program's own table beside the sessions.
        const Ran note = shell(files[0], QStringLiteral("CREATE TABLE IF NOT EXISTS notes (x); INSERT INTO notes VALUES (%1)")
                                             .arg(notes + 1));
        if (note.ok)
            ++notes;
        else
            refused << note.output;
        r.switchWindows(d);
        QTest::qWait(2000);
    }
    // The journal mode cannot be switched under the program: the shell is told the file is locked.
    const Ran mode = shell(files[0], QStringLiteral("PRAGMA journal_mode = DELETE"));
    EXPECT_NE(mode.output, QStringLiteral("delete"));
    EXPECT_TRUE(lockless.isEmpty()) << "the program held no lock on a file it had open: "
                                    << lockless.join(QStringLiteral(", ")).toStdString();
    EXPECT_GE(notes, 15) << refused.join(u'\n').toStdString();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(logOf(files[i]), logs[i]) << files[i].toStdString() << ": its -wal was deleted or replaced";
        EXPECT_GT(locksHeld(pid, files[i]), 0);
    }

    const double endedAt = now();
    EXPECT_TRUE(ProgramDesktop::terminate(*r.program));
    const auto activity = recordedIn(files[0]);
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->integrity, QStringLiteral("ok"));
    EXPECT_GE(activity->latestEnd, endedAt - ActivityMonitor::flushInterval - 1);
    const auto kept = recordedIn(files[0], "SELECT COUNT(*), MAX(x) FROM notes");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->sessions, notes);
    EXPECT_EQ(kept->latestEnd, notes);
    const auto resources = recordedIn(files[1], "SELECT COUNT(*), MAX(ts) FROM system_seconds");
    ASSERT_TRUE(resources);
    EXPECT_EQ(resources->integrity, QStringLiteral("ok"));
    EXPECT_GT(resources->sessions, 30);
}

// The user deletes the activity file while the program runs, then copies a backup to its place:
// the backup is left byte for byte (no log of the program's beside it, nothing folded into it),
// and the program's own file, the whole run in it, goes beside it at the end, where the user is
// told it is.
TEST(LiveFilesProgram, ABackupRestoredAfterADeletionIsLeftWholeAndTheRunGoesBesideIt)
{
    if (!hasShell())
        GTEST_SKIP() << "the sqlite3 shell is not installed";
    ProgramDesktop d;
    if (!d.isReady())
        GTEST_SKIP() << d.error().toStdString();
    d.expectFileFaults();
    NotificationStandIn notifications(d.busAddress());
    ASSERT_TRUE(notifications.isServing());
    Recording r(d);
    ASSERT_TRUE(r.program && !::testing::Test::HasFailure());

    const QString backup = QFileInfo(d.dataFile()).absoluteDir().filePath(QStringLiteral("../backup.sqlite"));
    ASSERT_TRUE(shell(d.dataFile(), QStringLiteral(".backup '%1'").arg(backup)).ok);
    const auto backedUp = recordedIn(backup);
    ASSERT_TRUE(backedUp);
    ASSERT_TRUE(QFile::remove(d.dataFile()));
    const double deletedAt = now();
    EXPECT_TRUE(XvfbSession::waitFor([&] { return notifications.count(QStringLiteral("A Pellmora database was deleted")) == 1; },
                                     int(ActivityMonitor::flushInterval + 15) * 1000));
    ASSERT_TRUE(run(QStringLiteral("cp"), { backup, d.dataFile() }).ok);
    const QByteArray restored = digestOf(d.dataFile());
    EXPECT_TRUE(XvfbSession::waitFor(
        [&] { return notifications.count(QStringLiteral("A file was put in place of a deleted Pellmora database")) == 1; },
        int(ActivityMonitor::flushInterval + 15) * 1000));
    // Writes go on meanwhile; the user reads the backup: whole, as it was copied.
    r.switchWindows(d);
    QTest::qWait(int(ActivityMonitor::flushInterval * 1000) + 2000);
    const Ran check = shell(d.dataFile(), QStringLiteral("PRAGMA integrity_check; SELECT COUNT(*) FROM sessions"));
    EXPECT_EQ(check.output, QStringLiteral("ok\n%1").arg(backedUp->sessions));
    EXPECT_EQ(digestOf(d.dataFile()), restored);

    const double endedAt = now();
    EXPECT_TRUE(ProgramDesktop::terminate(*r.program));
    EXPECT_EQ(digestOf(d.dataFile()), restored);
    EXPECT_FALSE(QFileInfo::exists(d.dataFile() + QStringLiteral("-wal")));
    const QStringList copies = QFileInfo(d.dataFile()).absoluteDir().entryList({ QStringLiteral("activity-recovered-*.sqlite") });
    ASSERT_EQ(copies.size(), 1);
    const QString copy = QFileInfo(d.dataFile()).absoluteDir().filePath(copies.first());
    const auto kept = recordedIn(copy);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->integrity, QStringLiteral("ok"));
    EXPECT_GT(kept->sessions, backedUp->sessions);
    EXPECT_GT(kept->latestEnd, deletedAt + ActivityMonitor::flushInterval);
    EXPECT_GE(kept->latestEnd, endedAt - ActivityMonitor::flushInterval - 1);
    const QString where = QStringLiteral("Pellmora kept a database under another name");
    ASSERT_EQ(notifications.count(where), 1);
    for (const auto &shown : notifications.shown()) {
        if (shown.summary == where) {
            EXPECT_TRUE(shown.body.contains(copy)) << shown.body.toStdString();
        }
    }
}

// A deleted history that cannot go back to its place at the end: a file of the user's there by
// then, or the data folder's disk full. It goes whole beside the path (or to the home), nothing
// partial is left at the path, and the user is told where as the program ends.
TEST(LiveFilesProgram, AHistoryThatCannotGoBackToItsPlaceGoesWholeElsewhereAndTheUserIsTold)
{
    for (const bool fullDisk : { false, true }) {
        SCOPED_TRACE(fullDisk ? "the disk is full" : "a file of the user's at the path");
        ProgramDesktop d;
        if (!d.isReady())
            GTEST_SKIP() << d.error().toStdString();
        d.expectFileFaults();
        std::unique_ptr<SmallDisk> disk;
        if (fullDisk) {
            disk = std::make_unique<SmallDisk>(QFileInfo(d.dataFile()).absolutePath(), 16);
            if (!disk->isMounted())
                GTEST_SKIP() << disk->error().toStdString();
        }
        // A history of earlier runs, bigger than the room the full disk leaves.
        ASSERT_TRUE(writeHistory(d.dataFile(), 20000));
        NotificationStandIn notifications(d.busAddress());
        ASSERT_TRUE(notifications.isServing());
        Recording r(d);
        ASSERT_TRUE(r.program);

        ASSERT_TRUE(QFile::remove(d.dataFile()));
        EXPECT_TRUE(XvfbSession::waitFor(
            [&] { return notifications.count(QStringLiteral("A Pellmora database was deleted")) == 1; },
            int(ActivityMonitor::flushInterval + 15) * 1000));
        QByteArray userFile;
        double filledAt = 0;
        if (fullDisk) {
            ASSERT_TRUE(disk->fill());
            filledAt = now();
        } else {
            QFile notes(d.dataFile());
            ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
            notes.write("the user's notes\n");
            notes.close();
            userFile = digestOf(d.dataFile());
        }
        r.switchWindows(d);
        QTest::qWait(3000);
        const double endedAt = now();
        EXPECT_TRUE(ProgramDesktop::terminate(*r.program));

        const QString where = QStringLiteral("Pellmora kept a database under another name");
        ASSERT_EQ(notifications.count(where), 1);
        QString body;
        for (const auto &shown : notifications.shown())
            if (shown.summary == where)
                body = shown.body;
        const QString expectedFolder = fullDisk ? d.home() : QFileInfo(d.dataFile()).absolutePath();
        QString copy;
        for (const QString &name : QDir(expectedFolder).entryList({ QStringLiteral("*activity-recovered-*.sqlite") }))
            copy = QDir(expectedFolder).filePath(name);
        ASSERT_FALSE(copy.isEmpty()) << body.toStdString();
        EXPECT_TRUE(body.contains(copy)) << body.toStdString();
        const auto kept = recordedIn(copy);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->integrity, QStringLiteral("ok"));
        // Every session up to the end; on the full disk those that ended after it filled could not
        // be written anywhere the run's file could reach (said at the end too).
        EXPECT_GE(kept->latestEnd, (fullDisk ? filledAt : endedAt) - ActivityMonitor::flushInterval - 4);
        if (fullDisk) {
            // Nothing partial at the path, which the next start would take for the history.
            EXPECT_FALSE(QFileInfo::exists(d.dataFile()));
            EXPECT_FALSE(QFileInfo::exists(d.dataFile() + QStringLiteral("-journal")));
            EXPECT_TRUE(disk->empty());
        } else {
            EXPECT_EQ(digestOf(d.dataFile()), userFile);
        }
        EXPECT_TRUE(QDir(QFileInfo(d.dataFile()).absolutePath())
                        .entryList({ QStringLiteral(".*.writing*") }, QDir::Files | QDir::Hidden)
                        .isEmpty());
    }
}

// Another program changes the live file in place: an older copy copied over it with cp, or 64 KiB
// zeroed in the middle. The program finds it by its next write, says it once, and leaves the file
// as that program left it, its own -wal kept beside it, instead of folding the log into it.
TEST(LiveFilesProgram, AFileChangedInPlaceIsFoundAndNothingIsFoldedIntoIt)
{
    for (const bool copiedOver : { true, false }) {
        SCOPED_TRACE(copiedOver ? "an older copy copied over it" : "64 KiB zeroed in the middle");
        ProgramDesktop d;
        if (!d.isReady())
            GTEST_SKIP() << d.error().toStdString();
        d.expectFileFaults();
        // A history of earlier runs, and a copy of it as the user's backup, older than the file:
        // windows renamed since, in pages all over the file that the run does not write.
        ASSERT_TRUE(writeHistory(d.dataFile(), 20000));
        const QString backup = d.home() + QStringLiteral("/backup.sqlite");
        ASSERT_TRUE(QFile::copy(d.dataFile(), backup));
        {
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(d.dataFile()).constData(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, "UPDATE sessions SET title = 'Window renamed' WHERE id % 50 = 0", nullptr,
                                   nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
        }
        ASSERT_EQ(QFileInfo(backup).size(), QFileInfo(d.dataFile()).size());
        NotificationStandIn notifications(d.busAddress());
        ASSERT_TRUE(notifications.isServing());
        Recording r(d);
        ASSERT_TRUE(r.program);
        // The run's first rows reached the main file (its first checkpoint); more wait in the -wal.
        r.switchWindows(d);
        QTest::qWait(int(ActivityMonitor::flushInterval * 1000) + 1000);

        const double changedAt = now();
        if (copiedOver) {
            ASSERT_TRUE(run(QStringLiteral("cp"), { backup, d.dataFile() }).ok);
        } else {
            const qint64 size = QFileInfo(d.dataFile()).size();
            ASSERT_GT(size, 4 * 65536);
            ASSERT_TRUE(run(QStringLiteral("dd"), { QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + d.dataFile(),
                                                    QStringLiteral("bs=65536"), QStringLiteral("count=1"),
                                                    QStringLiteral("seek=%1").arg(size / 2 / 65536),
                                                    QStringLiteral("conv=notrunc") })
                            .ok);
        }
        const QByteArray changed = digestOf(d.dataFile());
        const QString summary = QStringLiteral("A Pellmora database is damaged");
        EXPECT_TRUE(XvfbSession::waitFor([&] { return notifications.count(summary) == 1; },
                                         int(ActivityMonitor::flushInterval + 15) * 1000))
            << "not found by the next write";
        const double foundAfter = now() - changedAt;
        EXPECT_LE(foundAfter, ActivityMonitor::flushInterval + 15);
        EXPECT_TRUE(ProgramDesktop::terminate(*r.program));
        EXPECT_EQ(notifications.count(summary), 1);
        EXPECT_EQ(digestOf(d.dataFile()), changed) << "the log was folded into the changed file";
        EXPECT_GT(QFileInfo(d.dataFile() + QStringLiteral("-wal")).size(), 0) << "the run's log is not kept beside it";
        const QByteArray output = d.programOutput();
        EXPECT_TRUE(output.contains("another program changed it in place")) << output.toStdString();
    }
}

// A start on a full disk that ends before space returns: what waited in memory is lost, and the
// end says so for each file, the resource log's seconds as the activity's sessions.
TEST(LiveFilesProgram, AStartOnAFullDiskEndedBeforeSpaceReturnsSaysWhatIsLost)
{
    ProgramDesktop d;
    if (!d.isReady())
        GTEST_SKIP() << d.error().toStdString();
    SmallDisk disk(QFileInfo(d.dataFile()).absolutePath(), 4);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.error().toStdString();
    NotificationStandIn notifications(d.busAddress());
    ASSERT_TRUE(notifications.isServing());
    ASSERT_TRUE(disk.fill());
    const XvfbSession::Client terminal = d.x().startXterm(QStringLiteral("notes.txt"), QStringLiteral("XTerm"));
    d.activate(terminal.window);
    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(XvfbSession::waitFor([&] { return d.nameOwned(); }, 20000));
    QTest::qWait(25000);
    EXPECT_TRUE(ProgramDesktop::terminate(*program));
    EXPECT_TRUE(disk.empty());

    const QString summary = QStringLiteral("Pellmora couldn’t save everything it recorded");
    QStringList bodies;
    for (const auto &shown : notifications.shown())
        if (shown.summary == summary)
            bodies << shown.body;
    ASSERT_EQ(bodies.size(), 2) << bodies.join(u'\n').toStdString();
    // A run that crossed a whole minute lost that minute's row too ("24 seconds, 1 minute of …").
    EXPECT_EQ(bodies.filter(QRegularExpression(QStringLiteral("\\d+ seconds(, \\d+ minutes?)? of the resource log"))).size(), 1) << bodies.join(u'\n').toStdString();
    EXPECT_EQ(bodies.filter(QRegularExpression(QStringLiteral("\\d+ sessions?"))).size(), 1) << bodies.join(u'\n').toStdString();
    EXPECT_EQ(bodies.filter(QStringLiteral("the disk is full")).size(), 2) << bodies.join(u'\n').toStdString();
}

// A symbolic link at activity.sqlite at start: the start stops with words that say links are not
// followed and where the data folder comes from, and the link is left as it is.
TEST(LiveFilesProgram, ALinkAtTheActivityFileStopsTheStartWithWordsThatSaySo)
{
    ProgramDesktop d;
    if (!d.isReady())
        GTEST_SKIP() << d.error().toStdString();
    const QString target = d.home() + QStringLiteral("/elsewhere.sqlite");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(d.dataFile()).absolutePath()));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(d.dataFile()).constData()), 0);
    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    // The start dialog waits for the user; what it says is in the log first.
    EXPECT_TRUE(XvfbSession::waitFor([&] { return d.programOutput().contains("does not follow links"); }, 30000))
        << d.programOutput().toStdString();
    const QByteArray output = d.programOutput();
    EXPECT_TRUE(output.contains("XDG_DATA_HOME")) << output.toStdString();
    EXPECT_TRUE(output.contains(QFile::encodeName(QFileInfo(d.dataFile()).absolutePath()))) << output.toStdString();
    EXPECT_TRUE(QFileInfo(d.dataFile()).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(target));
}

} // namespace livefiles
