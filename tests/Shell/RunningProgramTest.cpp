// Starts the built program on a private X session with a tray, a private session bus and a
// temporary home, as a user would run it.
#include "support/TestSupport.h"
#include "support/XvfbFixture.h"
#include "Storage/Database.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QStandardPaths>
#include <optional>

#include <gtest/gtest.h>

#include <csignal>

using namespace pellmora;
using namespace pellmora::test;

namespace {

const QString program = QStringLiteral(PELLMORA_BINARY_DIR "/Pellmora/pellmora");
const QString busName = QStringLiteral("org.pellmora.Pellmora");

// A child process ended when the guard goes, whatever happened.
void stop(QProcess &p)
{
    endTestHelper(p);
}

class RunningProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : { "Xvfb", "openbox", "trayer", "dbus-daemon", "xterm" })
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        if (!QFileInfo(program).isExecutable())
            GTEST_SKIP() << "the program was not built";
        m_x = std::make_unique<XvfbSession>(true);
        if (!m_x->isRunning())
            GTEST_SKIP() << m_x->error().toStdString();

        makeTestHelper(m_bus);
        m_bus.start(QStringLiteral("dbus-daemon"), { "--session", "--nofork", "--print-address=1" });
        ASSERT_TRUE(m_bus.waitForStarted(5000));
        ASSERT_TRUE(m_bus.waitForReadyRead(5000));
        m_address = QString::fromUtf8(m_bus.readLine().trimmed());
        ASSERT_FALSE(m_address.isEmpty());

        makeTestHelper(m_tray);
        m_tray.start(QStringLiteral("trayer"), { "--edge", "top", "--align", "right", "--widthtype", "request",
                                                  "--height", "24", "--SetDockType", "true", "--transparent", "false" });
        ASSERT_TRUE(m_tray.waitForStarted(5000));

        const QString home = m_home.path();
        for (const char *sub : { "/config/Pellmora", "/data", "/cache", "/state", "/run" })
            QDir().mkpath(home + QString::fromLatin1(sub));
        QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Onboarded with the desktop's permission: a login launch opens no window.
        QFile conf(home + "/config/Pellmora/Pellmora.conf");
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[General]\nhasOnboarded=true\n");
        conf.close();

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("HOME", home);
        m_env.insert("XDG_CONFIG_HOME", home + "/config");
        m_env.insert("XDG_DATA_HOME", home + "/data");
        m_env.insert("XDG_CACHE_HOME", home + "/cache");
        m_env.insert("XDG_STATE_HOME", home + "/state");
        m_env.insert("XDG_RUNTIME_DIR", home + "/run");
        m_env.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        m_env.insert("DISPLAY", QString::fromLatin1(m_x->display()));
        m_env.insert("QT_QPA_PLATFORM", "xcb");
        m_env.remove("WAYLAND_DISPLAY");
        m_ready = true;
    }

    void TearDown() override
    {
        for (QProcess *p : { &m_first, &m_second })
            stop(*p);
        QDBusConnection::disconnectFromBus(QStringLiteral("pellmora-test-bus"));
        stop(m_tray);
        stop(m_bus);
        m_x.reset();
    }

    void launch(QProcess &p, const QStringList &arguments = { "--login" })
    {
        p.setProcessEnvironment(m_env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // As from a terminal: whatever this test runner ignores, the program gets the defaults.
        makeTestHelper(p, [] {
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGHUP, SIG_DFL);
        });
        p.start(program, arguments);
        ASSERT_TRUE(p.waitForStarted(5000));
    }

    bool nameOwned()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("pellmora-test-bus"));
        return bus.isConnected() && bus.interface()->isServiceRegistered(busName).value();
    }

    QString dataFile() const { return m_home.path() + "/data/Pellmora/activity.sqlite"; }
    void endsCleanlyOn(int signal);

    QTemporaryDir m_home { QDir::tempPath() + "/pellmora-run-XXXXXX" };
    std::unique_ptr<XvfbSession> m_x;
    QProcess m_bus, m_tray, m_first, m_second;
    QString m_address;
    QProcessEnvironment m_env;
    bool m_ready = false;
};

} // namespace

TEST_F(RunningProgram, ASecondStartHandsOverAndEnds)
{
    ASSERT_TRUE(m_ready);
    launch(m_first);
    ASSERT_TRUE(XvfbSession::waitFor([&] { return nameOwned(); }, 20000)) << "the first copy never took its bus name";
    launch(m_second, {});
    ASSERT_TRUE(m_second.waitForFinished(20000));
    EXPECT_EQ(m_second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_second.exitCode(), 0);
    EXPECT_EQ(m_first.state(), QProcess::Running);
    EXPECT_TRUE(nameOwned());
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
    ASSERT_TRUE(m_ready);
    const auto notes = m_x->startXterm(QStringLiteral("Pellmora test notes"), QStringLiteral("PellmoraNotes"));
    ASSERT_NE(notes.window, 0u);
    ASSERT_TRUE(m_x->activate(notes.window));
    launch(m_first);
    ASSERT_TRUE(XvfbSession::waitFor([&] { return nameOwned() && QFileInfo::exists(dataFile()); }, 20000));
    const QString title = QStringLiteral("Pellmora test notes");
    auto storedSession = [&]() -> std::optional<ActivitySession> {
        Database database(dataFile());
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
    ASSERT_EQ(m_first.state(), QProcess::Running);
    ::kill(pid_t(m_first.processId()), signal);
    ASSERT_TRUE(m_first.waitForFinished(20000));
    EXPECT_EQ(m_first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_first.exitCode(), 0);
    m_x->stop(notes);

    // Termination wrote the open session up to its own time.
    const std::optional<ActivitySession> closed = storedSession();
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->id, open->id);
    EXPECT_GT(closed->end, open->end);
    EXPECT_GE(closed->end - closed->start, 1.0);
}

TEST_F(RunningProgram, WithoutASessionBusALockFileKeepsOneCopy)
{
    ASSERT_TRUE(m_ready);
    m_env.remove("DBUS_SESSION_BUS_ADDRESS");
    const QString lock = m_home.path() + "/run/pellmora.lock";
    launch(m_first);
    ASSERT_TRUE(XvfbSession::waitFor([&] { return QFileInfo::exists(lock); }, 20000));
    launch(m_second, {});
    ASSERT_TRUE(m_second.waitForFinished(20000));
    EXPECT_EQ(m_second.exitCode(), 0);
    EXPECT_EQ(m_first.state(), QProcess::Running);
    EXPECT_FALSE(nameOwned());
}
