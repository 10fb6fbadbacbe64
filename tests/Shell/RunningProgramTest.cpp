// Starts the built program on a private X session with a tray, a private session bus and a
// temporary home, as a user would run it.
#include "support/PrivateBus.h"
#include "support/RunningProgram.h"
#include "support/TestSupport.h"
#include "Platform/DataFolder.h"
#include "Storage/Database.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <optional>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace pellmora;
using namespace pellmora::test;

namespace {

class RunningProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
            GTEST_SKIP() << "xterm is not installed";
        m_desktop = std::make_unique<ProgramDesktop>();
        if (!m_desktop->isReady())
            GTEST_SKIP() << m_desktop->error().toStdString();
    }

    ProgramDesktop &d() { return *m_desktop; }
    void endsCleanlyOn(int signal);

    std::unique_ptr<ProgramDesktop> m_desktop;
};

} // namespace

TEST_F(RunningProgram, ASecondStartHandsOverAndEnds)
{
    QProcess *first = d().launch();
    ASSERT_TRUE(first);
    ASSERT_TRUE(XvfbSession::waitFor([&] { return d().nameOwned(); }, 20000)) << "the first copy never took its bus name";
    QProcess *second = d().launch({});
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(d().nameOwned());
}

// SIGTERM (kill), SIGINT (Ctrl-C) and SIGHUP (a closed terminal) all end the program the same way.
TEST_F(RunningProgram, SigtermRecordsTheActiveWindowAndExitsWithZero)
{
    endsCleanlyOn(SIGTERM);
}

TEST_F(RunningProgram, SigintRecordsTheActiveWindowAndExitsWithZero)
{
    endsCleanlyOn(SIGINT);
}

TEST_F(RunningProgram, SighupRecordsTheActiveWindowAndExitsWithZero)
{
    endsCleanlyOn(SIGHUP);
}

void RunningProgram::endsCleanlyOn(int signal)
{
    const auto notes = d().x().startXterm(QStringLiteral("Pellmora test notes"), QStringLiteral("PellmoraNotes"));
    ASSERT_NE(notes.window, 0u);
    ASSERT_TRUE(d().activate(notes.window));
    QProcess *program = d().launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(XvfbSession::waitFor([&] { return d().nameOwned() && QFileInfo::exists(d().dataFile()); }, 20000));
    const QString title = QStringLiteral("Pellmora test notes");
    auto storedSession = [&]() -> std::optional<ActivitySession> {
        Database database(d().dataFile());
        for (const ActivitySession &s : database.sessions(Timestamp::fromSecondsSince1970(0), Timestamp::now() + 60.0))
            if (s.title == title)
                return s;
        return std::nullopt;
    };
    // The capture loop stores the window's session once it has seen it twice; it stays open.
    std::optional<ActivitySession> open;
    ASSERT_TRUE(XvfbSession::waitFor([&] { return (open = storedSession()).has_value(); }, 20000));
    // Let the session run past a second before ending the program.
    ASSERT_TRUE(XvfbSession::waitFor([&] { return Timestamp::now() - open->start >= 1.1; }, 5000));
    ASSERT_EQ(program->state(), QProcess::Running);
    EXPECT_TRUE(ProgramDesktop::terminate(*program, signal)) << "not a normal exit with status 0";
    d().x().stop(notes);

    // Termination wrote the open session up to its own time.
    const std::optional<ActivitySession> closed = storedSession();
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->id, open->id);
    EXPECT_GT(closed->end, open->end);
    EXPECT_GE(closed->end - closed->start, 1.0);
}

TEST_F(RunningProgram, WithoutASessionBusALockFileKeepsOneCopy)
{
    QProcessEnvironment env = d().environment();
    // A bus address that leads nowhere: with none at all, the D-Bus library would start a bus of
    // its own for the display, which outlives the test.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + d().home() + QStringLiteral("/run/no-bus"));
    const QString lock = d().home() + QStringLiteral("/run/pellmora.lock");
    QProcess *first = d().launch({QStringLiteral("--login")}, env);
    ASSERT_TRUE(first);
    ASSERT_TRUE(XvfbSession::waitFor([&] { return QFileInfo::exists(lock); }, 20000));
    QProcess *second = d().launch({}, env);
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_FALSE(d().nameOwned());
}

namespace {

QByteArray readTestFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Which of the process's open files and mappings lie in `folder`.
QStringList filesOpenIn(qint64 pid, const QString &folder)
{
    QStringList open;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.startsWith(folder))
            open << target;
    }
    for (const QByteArray &line : readTestFile(QStringLiteral("/proc/%1/maps").arg(pid)).split('\n'))
        if (line.contains(QFile::encodeName(folder)))
            open << QString::fromLocal8Bit(line);
    return open;
}

using Row = FocusRow;

// Seconds in which two focus rows of the file cover the same time.
double focusOverlap(const QString &path)
{
    double overlap = 0;
    double reached = 0;
    for (const Row &row : focusRowsIn(path)) {
        if (row.start < reached)
            overlap += std::min(reached, row.end) - row.start;
        reached = std::max(reached, row.end);
    }
    return overlap;
}

} // namespace

// Two logins, or a copy started from another session, each with a session bus of its own, on one
// data folder: the copy that came second records nothing. It says why on screen and in the log,
// before it has touched the databases, and ends with status 0 once the user has read it; a start
// in its own session meanwhile meets it. The folder's lock goes with its holder, however it ends:
// after the first copy crashed, the other session's copy records.
TEST(RunningProgramSessions, TwoSessionsOnOneDataFolderRecordOnce)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        GTEST_SKIP() << "xterm is not installed";
    ProgramDesktop::Options options;
    options.output = QStringLiteral("program.log");
    ProgramDesktop d(options);
    if (!d.isReady())
        GTEST_SKIP() << d.error().toStdString();
    PrivateBus otherBus;
    ASSERT_TRUE(otherBus.isRunning());
    QProcessEnvironment other = d.environment();
    other.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), otherBus.address());
    other.insert(QStringLiteral("XDG_RUNTIME_DIR"), d.home() + QStringLiteral("/run2"));
    ASSERT_TRUE(QDir().mkpath(d.home() + QStringLiteral("/run2")));
    QFile::setPermissions(d.home() + QStringLiteral("/run2"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDBusConnection otherConnection = otherBus.connect(QStringLiteral("pellmora-other-session"));
    auto ownedOnOtherBus = [&] {
        return otherConnection.isConnected()
            && otherConnection.interface()->isServiceRegistered(QStringLiteral("org.pellmora.Pellmora")).value();
    };
    const QString folder = QFileInfo(d.dataFile()).absolutePath();

    const auto alpha = d.x().startXterm(QStringLiteral("Alpha notes"), QStringLiteral("AlphaNotes"));
    const auto beta = d.x().startXterm(QStringLiteral("Beta notes"), QStringLiteral("BetaNotes"));
    ASSERT_NE(alpha.window, 0u);
    ASSERT_NE(beta.window, 0u);
    ASSERT_TRUE(d.activate(alpha.window));
    QProcess *first = d.launch();
    ASSERT_TRUE(first);
    ASSERT_TRUE(XvfbSession::waitFor([&] { return d.nameOwned() && QFileInfo::exists(d.dataFile()); }, 20000));

    QProcess *second = d.launch({}, other);
    ASSERT_TRUE(second);
    const qint64 secondPid = second->processId();
    // Windows switched while both run: a second recorder would store each stay again.
    for (int i = 0; i < 4; ++i) {
        QThread::msleep(2500);
        ASSERT_TRUE(d.activate(i % 2 == 0 ? beta.window : alpha.window));
    }
    quint32 dialog = 0;
    EXPECT_TRUE(XvfbSession::waitFor([&] { return (dialog = d.windowOf(secondPid, [](const QString &t) { return t == QStringLiteral("Pellmora"); })) != 0; }, 20000))
        << "the second copy shows no window saying why it does not record";
    EXPECT_EQ(second->state(), QProcess::Running) << "the second copy ended without waiting for the user";
    EXPECT_LT(focusOverlap(d.dataFile()), 0.05) << "both copies recorded the same windows";
    EXPECT_TRUE(filesOpenIn(secondPid, folder).isEmpty()) << filesOpenIn(secondPid, folder).join(u'\n').toStdString();
    const QByteArray said = "Another copy of Pellmora (process " + QByteArray::number(first->processId()) + ") is recording into the data folder";
    EXPECT_TRUE(readTestFile(d.home() + QStringLiteral("/program.log")).contains(said)) << readTestFile(d.home() + QStringLiteral("/program.log")).toStdString();
    if (const QString shots = qEnvironmentVariable("PELLMORA_SCREENSHOTS"); !shots.isEmpty() && dialog) {
        d.activate(dialog);
        d.screenshot(shots + QStringLiteral("/folder-held.png"), dialog);
    }

    // Started again in its own session, the copy that does not record is met, not a third one.
    QProcess *again = d.launch({}, other);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->waitForFinished(20000));
    EXPECT_EQ(again->exitCode(), 0);
    EXPECT_EQ(second->state(), QProcess::Running);

    // Read and closed: it ends with status 0, having touched nothing.
    if (dialog) {
        ASSERT_TRUE(d.activate(dialog));
        ASSERT_TRUE(d.key(QStringLiteral("Return")));
    }
    ASSERT_TRUE(second->waitForFinished(20000)) << "the second copy did not end";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_FALSE(ownedOnOtherBus());

    // The first copy crashes; the other session's next start records.
    ASSERT_EQ(first->state(), QProcess::Running);
    ::kill(pid_t(first->processId()), SIGKILL);
    ASSERT_TRUE(first->waitForFinished(20000));
    const double crashed = Timestamp::now().secondsSince1970();
    ASSERT_TRUE(d.activate(beta.window));
    QProcess *next = d.launch({ QStringLiteral("--login") }, other);
    ASSERT_TRUE(next);
    auto recordedSince = [&] {
        const QList<Row> rows = focusRowsIn(d.dataFile());
        return std::any_of(rows.cbegin(), rows.cend(), [&](const Row &r) { return r.start >= crashed && r.title == QStringLiteral("Beta notes"); });
    };
    EXPECT_TRUE(XvfbSession::waitFor([&] { return ownedOnOtherBus() && recordedSince(); }, 30000))
        << "the copy started after the crash does not record";
    EXPECT_EQ(next->state(), QProcess::Running);
    EXPECT_TRUE(readTestFile(folder + QStringLiteral("/") + QString::fromLatin1(DataFolder::lockFileName))
                    .startsWith(QByteArray::number(next->processId()) + ' '));
    EXPECT_TRUE(ProgramDesktop::terminate(*next));
    d.x().stop(alpha);
    d.x().stop(beta);
}

// A home on a file system that keeps no locks (a network home mounted without its lock service):
// the folder cannot be held, so Pellmora records without the guard, and its log says what that
// means. It never waits for a lock.
TEST(RunningProgramSessions, AHomeWithoutLocksRecordsAndSaysSo)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        GTEST_SKIP() << "xterm is not installed";
    ProgramDesktop::Options options;
    options.output = QStringLiteral("program.log");
    ProgramDesktop d(options);
    if (!d.isReady())
        GTEST_SKIP() << d.error().toStdString();
    QProcessEnvironment env = d.environment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PELLMORA_BINARY_DIR "/tests/libpellmora-test-nolock.so"));
    // A sanitizer build's runtime would insist on coming first.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("verify_asan_link_order=0"));
    const auto notes = d.x().startXterm(QStringLiteral("Pellmora test notes"), QStringLiteral("PellmoraNotes"));
    ASSERT_NE(notes.window, 0u);
    ASSERT_TRUE(d.activate(notes.window));
    QProcess *program = d.launch({ QStringLiteral("--login") }, env);
    ASSERT_TRUE(program);
    EXPECT_TRUE(XvfbSession::waitFor([&] {
        const QList<Row> rows = focusRowsIn(d.dataFile());
        return std::any_of(rows.cbegin(), rows.cend(), [](const Row &r) { return r.title == QStringLiteral("Pellmora test notes"); });
    }, 30000)) << "nothing recorded";
    const QByteArray log = readTestFile(d.home() + QStringLiteral("/program.log"));
    EXPECT_TRUE(log.contains("Pellmora: no lock can be held in the data folder: ")) << log.toStdString();
    EXPECT_TRUE(log.contains("cannot be locked (No locks available)")) << log.toStdString();
    EXPECT_TRUE(ProgramDesktop::terminate(*program));
    d.x().stop(notes);
}
