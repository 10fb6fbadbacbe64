// Starts the built program on a private X session with a tray, a private session bus and a
// temporary home, as a user would run it.
#include "support/RunningProgram.h"
#include "support/TestSupport.h"
#include "Storage/Database.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <optional>

#include <gtest/gtest.h>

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
