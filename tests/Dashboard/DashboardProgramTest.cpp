// The built program on a private X session (Xvfb, openbox with several workspaces, trayer) and
// a private session bus: the dashboard window as a user opens, moves to and closes it.
#include "support/TestSupport.h"
#include "support/RunningProgram.h"

#include "Platform/WindowActivation.h"
#include "Platform/X11Connection.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

class DashboardProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProgramDesktop::Options options;
        options.config = "[General]\nhasOnboarded=true\ndashboardSection=websites\n";
        m_desktop = std::make_unique<ProgramDesktop>(options);
        if (!m_desktop->isReady())
            GTEST_SKIP() << m_desktop->error().toStdString();
    }

    ProgramDesktop &d() { return *m_desktop; }

    // A second start asks the running copy to open the dashboard and ends.
    void secondStart()
    {
        QProcess *second = d().launch({});
        ASSERT_TRUE(second);
        ASSERT_TRUE(second->waitForFinished(20000));
        ASSERT_EQ(second->exitCode(), 0);
    }

    // The dashboard's window among the managed ones, 0 when there is none.
    quint32 dashboard()
    {
        return d().windowTitled([](const QString &t) { return t.endsWith(QStringLiteral("— Pellmora")); });
    }

    std::unique_ptr<ProgramDesktop> m_desktop;
};

} // namespace

TEST_F(DashboardProgram, OpensOnTheSavedSectionComesToTheCurrentWorkspaceAndClosesWithoutQuitting)
{
    QProcess *program = d().launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(XvfbSession::waitFor([&] { return d().nameOwned(); }, 20000));
    EXPECT_EQ(dashboard(), 0u); // a login launch of an onboarded user opens nothing

    secondStart();
    quint32 window = 0;
    ASSERT_TRUE(XvfbSession::waitFor([&] { return (window = dashboard()) != 0; }, 20000));
    EXPECT_TRUE(d().x().connection()->title(window)->startsWith(QStringLiteral("Websites · ")));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return d().x().connection()->activeWindow() == window; }, 10000));

    // On another workspace, a new request brings the window over and activates it.
    const std::optional<quint32> first = WindowActivation::desktopOf(window);
    ASSERT_TRUE(first.has_value());
    const quint32 other = *first == 0 ? 1 : 0;
    ASSERT_TRUE(WindowActivation::switchToDesktop(other));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return WindowActivation::currentDesktop() == other; }, 10000))
        << "the window manager has a single workspace";
    secondStart();
    EXPECT_TRUE(XvfbSession::waitFor([&] { return WindowActivation::desktopOf(window) == other; }, 10000));
    EXPECT_TRUE(XvfbSession::waitFor([&] { return d().x().connection()->activeWindow() == window; }, 10000));

    // Ctrl+W closes the window; the program keeps running.
    ASSERT_TRUE(d().x().xdotool({ "key", "--clearmodifiers", "ctrl+w" }));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return dashboard() == 0; }, 10000));
    QTest::qWait(300);
    EXPECT_EQ(program->state(), QProcess::Running);
    EXPECT_TRUE(d().nameOwned());

    // Reopened, it shows the same section again.
    secondStart();
    ASSERT_TRUE(XvfbSession::waitFor([&] { return (window = dashboard()) != 0; }, 20000));
    EXPECT_TRUE(d().x().connection()->title(window)->startsWith(QStringLiteral("Websites · ")));
    EXPECT_EQ(d().setting(QStringLiteral("dashboardSection")).toString(), QStringLiteral("websites"));
}

TEST_F(DashboardProgram, TheTrayPanelsDashboardButtonOpensTheWindow)
{
    // Only the activity item in the tray, so that its icon is the one to wait for.
    QFile conf(d().configFile());
    ASSERT_TRUE(conf.open(QIODevice::Append));
    conf.write("showSystemMonitor=false\n");
    conf.close();
    QProcess *program = d().launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(XvfbSession::waitFor([&] { return d().nameOwned(); }, 20000));

    QList<ProgramDesktop::Unmanaged> icons;
    ASSERT_TRUE(XvfbSession::waitFor([&] { return !(icons = d().trayIconsOf(program->processId())).isEmpty(); }, 20000))
        << "the tray icon never showed";
    // The activity item's panel opens on a click; Ctrl+D is the panel's "Dashboard" button.
    const auto panelShows = [&] {
        for (const ProgramDesktop::Unmanaged &w : d().visibleWindowsOf(program->processId()))
            if (w.geometry.width() > 200 * d().scale())
                return true;
        return false;
    };
    // The key goes to the panel once it shows, however slowly a loaded machine brings it up. A
    // click that came while the tray was still placing the newly docked icon is given again,
    // at the icon's place then.
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        if (attempt > 0)
            icons = d().trayIconsOf(program->processId());
        ASSERT_FALSE(icons.isEmpty()) << "the tray icon went away";
        ASSERT_TRUE(d().clickAt(icons.first(), 6, 6));
        shown = XvfbSession::waitFor(panelShows, 10000);
    }
    ASSERT_TRUE(shown) << "the panel did not open after three clicks";
    QTest::qWait(300);
    ASSERT_TRUE(d().x().xdotool({ "key", "--clearmodifiers", "ctrl+d" }));
    quint32 window = 0;
    ASSERT_TRUE(XvfbSession::waitFor([&] { return (window = dashboard()) != 0; }, 20000));
    EXPECT_TRUE(d().x().connection()->title(window)->startsWith(QStringLiteral("Websites · ")));
}
