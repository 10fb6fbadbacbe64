// The built program on a private X session (Xvfb, openbox with several workspaces, trayer) and
// a private session bus: the dashboard window as a user opens, moves to and closes it, and
// works in.
#include "support/OwnWindowRows.h"
#include "support/RunningProgram.h"
#include "support/TestSupport.h"

#include "Platform/WindowActivation.h"
#include "Platform/X11Connection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>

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

    // Clicks the activity item's icon until its panel shows (a click that came while the tray
    // was still placing the newly docked icon is given again, at the icon's place then).
    bool openActivityPanel(QProcess &program)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            QList<ProgramDesktop::Unmanaged> icons;
            if (!XvfbSession::waitFor([&] { return !(icons = d().trayIconsOf(program.processId())).isEmpty(); }, 20000)
                || !d().clickAt(icons.first(), 6, 6))
                return false;
            if (d().openPanelOf(program.processId()).id != 0)
                return true;
        }
        return false;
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

// The dashboard the user works in is recorded like any application: as Pellmora with its window
// title, between two stays in another window whose rows do not cover it. The activity panel
// opened over it names Pellmora; opened for a moment over the other window it is no switch.
// PELLMORA_SCREENS=<folder> keeps a picture of the panel over the dashboard there.
TEST_F(DashboardProgram, TheDashboardInFrontIsRecordedAsPellmoraAndItsPanelIsNoSwitch)
{
    QFile conf(d().configFile());
    ASSERT_TRUE(conf.open(QIODevice::Append));
    conf.write("showSystemMonitor=false\n");
    conf.close();
    const QString notesTitle = QStringLiteral("dashboard notes");
    const XvfbSession::Client notes = d().x().startXterm(notesTitle, QStringLiteral("DashboardNotes"));
    ASSERT_NE(notes.window, 0u);
    ASSERT_TRUE(d().activate(notes.window));
    QProcess *program = d().launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(XvfbSession::waitFor([&] { return !focusRowsOf(d().dataFile()).isEmpty(); }, 30000))
        << "the notes were never recorded";
    auto now = [] { return Timestamp::now().secondsSince1970(); };

    // The dashboard in front for a while, with the panel opened over it for a moment.
    secondStart();
    quint32 window = 0;
    ASSERT_TRUE(XvfbSession::waitFor([&] { return (window = dashboard()) != 0; }, 20000));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return d().x().connection()->activeWindow() == window; }, 10000));
    const double shown = now();
    ASSERT_TRUE(XvfbSession::waitFor([&] { return now() - shown >= 4.0; }, 10000));
    ASSERT_TRUE(openActivityPanel(*program)) << "the activity panel did not open";
    if (const QString shots = qEnvironmentVariable("PELLMORA_SCREENS"); !shots.isEmpty()) {
        QDir().mkpath(shots);
        // The panel's banner and live row follow the loop's next tick.
        QThread::msleep(2500);
        EXPECT_TRUE(d().screenshot(shots + QStringLiteral("/activity-panel-over-dashboard.png")));
    }
    ASSERT_TRUE(d().key(QStringLiteral("Escape")));
    ASSERT_TRUE(d().noPanelOf(program->processId()));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return now() - shown >= 8.0; }, 20000));

    // Back in the notes; the panel opened there for a moment changes nothing.
    ASSERT_TRUE(d().activate(notes.window));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return d().x().connection()->activeWindow() == notes.window; }, 10000));
    const double back = now();
    ASSERT_TRUE(XvfbSession::waitFor([&] { return now() - back >= 3.0; }, 10000));
    ASSERT_TRUE(openActivityPanel(*program)) << "the activity panel did not open";
    ASSERT_TRUE(XvfbSession::waitFor([&] { return now() - back >= 7.0; }, 10000));
    ASSERT_TRUE(d().key(QStringLiteral("Escape")));
    ASSERT_TRUE(d().noPanelOf(program->processId()));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return now() - back >= 10.0; }, 10000));
    const double end = now();
    ASSERT_TRUE(ProgramDesktop::terminate(*program));

    const QList<ActivitySession> rows = focusRowsOf(d().dataFile());
    expectOwnStayBetween(rows, notesTitle, notesTitle, shown, back, end);
    if (rows.size() == 3) {
        EXPECT_TRUE(rows[1].title.startsWith(QStringLiteral("Websites · "))) << describedRows(rows, shown);
    }
}
