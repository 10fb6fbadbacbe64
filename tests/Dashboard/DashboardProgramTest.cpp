// The built program on a private X session (Xvfb, openbox with several workspaces, trayer) and
// a private session bus: the dashboard window as a user opens, moves to and closes it.
#include "support/TestSupport.h"
#include "support/XvfbFixture.h"

#include "Platform/WindowActivation.h"
#include "Platform/X11Connection.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

const QString program = QStringLiteral(PELLMORA_BINARY_DIR "/Pellmora/pellmora");

void stop(QProcess &p)
{
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
}

class DashboardProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : { "Xvfb", "openbox", "trayer", "dbus-daemon", "xdotool" })
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        if (!QFileInfo(program).isExecutable())
            GTEST_SKIP() << "the program was not built";
        m_x = std::make_unique<XvfbSession>(true);
        if (!m_x->isRunning())
            GTEST_SKIP() << m_x->error().toStdString();

        m_bus.start(QStringLiteral("dbus-daemon"), { "--session", "--nofork", "--print-address=1" });
        ASSERT_TRUE(m_bus.waitForStarted(5000));
        ASSERT_TRUE(m_bus.waitForReadyRead(5000));
        m_address = QString::fromUtf8(m_bus.readLine().trimmed());
        m_tray.start(QStringLiteral("trayer"), { "--edge", "top", "--align", "right", "--widthtype", "request",
                                                  "--height", "24", "--SetDockType", "true" });
        ASSERT_TRUE(m_tray.waitForStarted(5000));

        const QString home = m_home.path();
        for (const char *sub : { "/config/Pellmora", "/data", "/cache", "/state", "/run" })
            QDir().mkpath(home + QString::fromLatin1(sub));
        QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile conf(configFile());
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[General]\nhasOnboarded=true\ndashboardSection=websites\n");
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
        stop(m_second);
        stop(m_first);
        QDBusConnection::disconnectFromBus(QStringLiteral("pellmora-dashboard-bus"));
        stop(m_tray);
        stop(m_bus);
        m_x.reset();
    }

    QString configFile() const { return m_home.path() + "/config/Pellmora/Pellmora.conf"; }

    void launch(QProcess &p, const QStringList &arguments)
    {
        p.setProcessEnvironment(m_env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, arguments);
        ASSERT_TRUE(p.waitForStarted(5000));
    }

    bool nameOwned()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("pellmora-dashboard-bus"));
        return bus.isConnected()
               && bus.interface()->isServiceRegistered(QStringLiteral("org.pellmora.Pellmora")).value();
    }

    // A second start asks the running copy to open the dashboard and ends.
    void secondStart()
    {
        launch(m_second, {});
        ASSERT_TRUE(m_second.waitForFinished(20000));
        ASSERT_EQ(m_second.exitCode(), 0);
    }

    // The dashboard's window among the managed ones, 0 when there is none.
    quint32 dashboard()
    {
        for (xcb_window_t w : m_x->connection()->clientList())
            if (m_x->connection()->title(w).value_or(QString()).endsWith(QStringLiteral("— Pellmora")))
                return w;
        return 0;
    }

    QString savedSection()
    {
        QSettings s(configFile(), QSettings::IniFormat);
        return s.value("dashboardSection").toString();
    }

    QTemporaryDir m_home { QDir::tempPath() + "/pellmora-dash-XXXXXX" };
    std::unique_ptr<XvfbSession> m_x;
    QProcess m_bus, m_tray, m_first, m_second;
    QString m_address;
    QProcessEnvironment m_env;
    bool m_ready = false;
};

} // namespace

TEST_F(DashboardProgram, OpensOnTheSavedSectionComesToTheCurrentWorkspaceAndClosesWithoutQuitting)
{
    ASSERT_TRUE(m_ready);
    launch(m_first, { "--login" });
    ASSERT_TRUE(XvfbSession::waitFor([&] { return nameOwned(); }, 20000));
    EXPECT_EQ(dashboard(), 0u); // a login launch of an onboarded user opens nothing

    secondStart();
    quint32 window = 0;
    ASSERT_TRUE(XvfbSession::waitFor([&] { return (window = dashboard()) != 0; }, 20000));
    EXPECT_TRUE(m_x->connection()->title(window)->startsWith(QStringLiteral("Websites · ")));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return m_x->connection()->activeWindow() == window; }, 10000));

    // On another workspace, a new request brings the window over and activates it.
    const std::optional<quint32> first = WindowActivation::desktopOf(window);
    ASSERT_TRUE(first.has_value());
    const quint32 other = *first == 0 ? 1 : 0;
    ASSERT_TRUE(WindowActivation::switchToDesktop(other));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return WindowActivation::currentDesktop() == other; }, 10000))
        << "the window manager has a single workspace";
    secondStart();
    EXPECT_TRUE(XvfbSession::waitFor([&] { return WindowActivation::desktopOf(window) == other; }, 10000));
    EXPECT_TRUE(XvfbSession::waitFor([&] { return m_x->connection()->activeWindow() == window; }, 10000));

    // Ctrl+W closes the window; the program keeps running.
    ASSERT_TRUE(m_x->xdotool({ "key", "--clearmodifiers", "ctrl+w" }));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return dashboard() == 0; }, 10000));
    QTest::qWait(300);
    EXPECT_EQ(m_first.state(), QProcess::Running);
    EXPECT_TRUE(nameOwned());

    // Reopened, it shows the same section again.
    secondStart();
    ASSERT_TRUE(XvfbSession::waitFor([&] { return (window = dashboard()) != 0; }, 20000));
    EXPECT_TRUE(m_x->connection()->title(window)->startsWith(QStringLiteral("Websites · ")));
    EXPECT_EQ(savedSection(), "websites");
}

TEST_F(DashboardProgram, TheTrayPanelsDashboardButtonOpensTheWindow)
{
    ASSERT_TRUE(m_ready);
    // Only the activity item in the tray, so that its icon is the one visible window.
    QFile conf(configFile());
    ASSERT_TRUE(conf.open(QIODevice::Append));
    conf.write("showSystemMonitor=false\n");
    conf.close();
    launch(m_first, { "--login" });
    ASSERT_TRUE(XvfbSession::waitFor([&] { return nameOwned(); }, 20000));

    QString icon;
    ASSERT_TRUE(XvfbSession::waitFor(
        [&] {
            QProcess search;
            search.start(QStringLiteral("xdotool"), { "search", "--onlyvisible", "--classname", "pellmora" });
            search.waitForFinished(5000);
            icon = QString::fromLatin1(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).value(0);
            return !icon.isEmpty();
        },
        20000))
        << "the tray icon never showed";
    // Its panel opens on a click; Ctrl+D is the panel's "Dashboard" button.
    ASSERT_TRUE(m_x->xdotool({ "mousemove", "--window", icon, "6", "6", "click", "1" }));
    QTest::qWait(500);
    ASSERT_TRUE(m_x->xdotool({ "key", "--clearmodifiers", "ctrl+d" }));
    quint32 window = 0;
    ASSERT_TRUE(XvfbSession::waitFor([&] { return (window = dashboard()) != 0; }, 20000));
    EXPECT_TRUE(m_x->connection()->title(window)->startsWith(QStringLiteral("Websites · ")));
}
