// The Wayland desktop source on a real headless sway, run as an unprivileged user: a native
// client (foot) and an X client (xterm on XWayland), focus moved by swaymsg, idleness from the
// compositor, and the built program recording both windows.
#include "support/OwnWindowRows.h"
#include "support/RunningProgram.h"
#include "support/SwaySession.h"
#include "support/TestSupport.h"

#include "Core/Models.h"
#include "Platform/WaylandDesktop.h"
#include "Platform/WaylandSwayIpc.h"
#include "Storage/Database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

#include <csignal>

using namespace pellmora;
using namespace pellmora::test;

namespace {

bool waitFor(const std::function<bool()> &pred, int timeoutMs = 20000)
{
    return XvfbSession::waitFor(pred, timeoutMs);
}

const WaylandWindow *windowOf(const WaylandDesktop::Snapshot &s, qint64 pid)
{
    for (const WaylandWindow &w : s.windows)
        if (w.pid == pid)
            return &w;
    return nullptr;
}

class SwayDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("foot")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
            GTEST_SKIP() << "foot and xterm are needed (scripts/setup installs them)";
        m_sway = std::make_unique<SwaySession>();
        if (!m_sway->isRunning())
            GTEST_SKIP() << m_sway->error().toStdString();
    }

    SwaySession &sway() { return *m_sway; }

    // A foot window titled `title` and an xterm window titled `xTitle`, both listed by sway.
    void startClients(const QString &title, const QString &xTitle)
    {
        m_foot = sway().start(QStringLiteral("foot"), {QStringLiteral("--title=") + title, QStringLiteral("sleep"),
                                                       QStringLiteral("600")});
        ASSERT_TRUE(m_foot);
        ASSERT_TRUE(sway().waitForWindowOf(m_foot->processId())) << "foot shows no window";
        m_xterm = sway().start(QStringLiteral("xterm"), {QStringLiteral("-T"), xTitle, QStringLiteral("-e"),
                                                         QStringLiteral("sleep"), QStringLiteral("600")});
        ASSERT_TRUE(m_xterm);
        ASSERT_TRUE(sway().waitForWindowOf(m_xterm->processId())) << "xterm shows no window";
    }

    // An onboarded user's home for the program in this session, and its environment there.
    bool programEnvironment(const QString &home, const char *platform, QProcessEnvironment &env)
    {
        if (!ProgramDesktop::prepareHome(home, "[General]\nhasOnboarded=true\n") || !sway().handOver(home))
            return false;
        env = sway().environment();
        env.insert(QStringLiteral("HOME"), home);
        for (const char *kind : {"config", "data", "cache", "state"})
            env.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(kind).toUpper()), home + QLatin1Char('/') + QLatin1String(kind));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));
        // A bus of the session's own: without one the program's bus library would launch a
        // daemon that outlives the test.
        static int buses = 0;
        const QString socket = sway().folder() + QStringLiteral("/run/bus-%1").arg(++buses);
        const QString bus = QStringLiteral("unix:path=") + socket;
        if (!sway().start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--address=") + bus})
            || !waitFor([&] { return QFile::exists(socket); }, 10000))
            return false;
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        return true;
    }

    bool focus(QProcess *client)
    {
        return sway().swaymsg({QStringLiteral("[pid=%1] focus").arg(client->processId())}).has_value();
    }

    // For a run of the program on `platform`: a fresh sway for a native run (the run before killed
    // or used its own), a foot window titled `title` in front, and the program's home and
    // environment in that session.
    void prepareRun(const char *platform, const QString &title, QString &home, QProcessEnvironment &env)
    {
        if (qstrcmp(platform, "xcb") != 0) {
            m_sway = std::make_unique<SwaySession>();
            ASSERT_TRUE(m_sway->isRunning()) << m_sway->error().toStdString();
        }
        m_foot = sway().start(QStringLiteral("foot"), {QStringLiteral("--title=") + title, QStringLiteral("sleep"), QStringLiteral("600")});
        ASSERT_TRUE(m_foot);
        ASSERT_TRUE(sway().waitForWindowOf(m_foot->processId())) << "foot shows no window";
        ASSERT_TRUE(focus(m_foot));
        home = sway().folder() + QStringLiteral("/pellmora-home");
        ASSERT_TRUE(programEnvironment(home, platform, env));
    }

    std::unique_ptr<SwaySession> m_sway;
    QProcess *m_foot = nullptr;
    QProcess *m_xterm = nullptr;
};

TEST_F(SwayDesktop, ListsNativeAndXWindowsWithPidsTitlesAndFocus)
{
    startClients(QStringLiteral("native one"), QStringLiteral("x one"));
    WaylandDesktop desktop(sway().waylandDisplay(), sway().swaySocket());
    ASSERT_TRUE(desktop.waitReady(5000));
    ASSERT_TRUE(waitFor([&] {
        const auto s = desktop.snapshot();
        return windowOf(s, m_foot->processId()) && windowOf(s, m_xterm->processId());
    })) << "the windows never got their pids";
    WaylandDesktop::Snapshot s = desktop.snapshot();
    EXPECT_TRUE(s.connected);
    EXPECT_TRUE(s.hasToplevels);
    EXPECT_TRUE(s.hasIdle);
    ASSERT_EQ(s.outputs.size(), 1);
    EXPECT_EQ(s.outputs[0].size(), QSizeF(1280, 800));
    const WaylandWindow foot = *windowOf(s, m_foot->processId());
    EXPECT_EQ(foot.appId, QStringLiteral("foot"));
    EXPECT_EQ(foot.title, QStringLiteral("native one"));
    ASSERT_TRUE(foot.frame);
    EXPECT_GT(foot.frame->width(), 100);
    const WaylandWindow xterm = *windowOf(s, m_xterm->processId());
    EXPECT_EQ(xterm.appId, QStringLiteral("XTerm"));
    EXPECT_EQ(xterm.xInstance, QStringLiteral("xterm"));
    EXPECT_EQ(xterm.title, QStringLiteral("x one"));

    // Focus moves both ways, and only one window is activated at a time.
    for (QProcess *client : {m_foot, m_xterm, m_foot}) {
        ASSERT_TRUE(focus(client));
        ASSERT_TRUE(waitFor([&] {
            const auto now = desktop.snapshot();
            const WaylandWindow *w = windowOf(now, client->processId());
            return w && w->activated;
        })) << "focus never reached pid " << client->processId();
        s = desktop.snapshot();
        int activated = 0;
        for (const WaylandWindow &w : s.windows)
            activated += w.activated;
        EXPECT_EQ(activated, 1);
        WaylandWindowSystem inspector(desktop);
        const QString expected = client == m_foot ? QStringLiteral("native one") : QStringLiteral("x one");
        EXPECT_EQ(inspector.focusedWindowTitle(pid_t(client->processId())), expected);
        const auto active = inspector.activeWindow();
        ASSERT_TRUE(active);
        EXPECT_EQ(active->window.pid, client->processId());
        const QList<DesktopWindow> windows = inspector.windowsFrontToBack();
        ASSERT_FALSE(windows.isEmpty());
        EXPECT_EQ(windows.first().pid, client->processId());
    }

    // A window that goes leaves the list.
    sway().stop(m_xterm);
    EXPECT_TRUE(waitFor([&] { return !windowOf(desktop.snapshot(), m_xterm->processId()); }));
}

TEST_F(SwayDesktop, TheWorkspaceFollowsTheFocusAndTheApplications)
{
    startClients(QStringLiteral("native two"), QStringLiteral("x two"));
    ASSERT_TRUE(focus(m_xterm));
    WaylandWorkspace workspace(sway().waylandDisplay(), sway().swaySocket());
    // Listened to from the start: the watcher queues a signal after it publishes the front, so
    // the xterm's activation is waited for too, not only its picture.
    QSignalSpy activated(&workspace, &Workspace::didActivate);
    ASSERT_TRUE(waitUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->pid == m_xterm->processId() && !activated.isEmpty()
            && activated.last().first().value<RunningApp>().pid == m_xterm->processId();
    }, 20000));
    EXPECT_EQ(workspace.availability(), Workspace::Availability::Available);
    QStringList ids;
    for (const RunningApp &app : workspace.runningApplications())
        ids << app.id;
    EXPECT_TRUE(ids.contains(QStringLiteral("foot"))) << ids.join(u',').toStdString();
    EXPECT_EQ(ids.size(), 2) << ids.join(u',').toStdString();

    activated.clear();
    ASSERT_TRUE(focus(m_foot));
    ASSERT_TRUE(waitUntil([&] { return !activated.isEmpty(); }));
    const auto app = activated.last().first().value<RunningApp>();
    EXPECT_EQ(app.id, QStringLiteral("foot"));
    EXPECT_EQ(app.pid, m_foot->processId());
    EXPECT_EQ(workspace.frontmostApplication()->id, QStringLiteral("foot"));

    QSignalSpy terminated(&workspace, &Workspace::didTerminate);
    sway().stop(m_foot);
    ASSERT_TRUE(waitUntil([&] { return !terminated.isEmpty(); }));
    EXPECT_EQ(terminated.first().first().value<RunningApp>().id, QStringLiteral("foot"));
}

// A window focused and left again in one command comes and goes between two pictures of the
// compositor: it is never lost (both fronts published, or the switch reported missed). One
// focus is one change and no missed switch.
TEST_F(SwayDesktop, AWindowFocusedForAnInstantIsNeverLost)
{
    startClients(QStringLiteral("native glance"), QStringLiteral("x glance"));
    ASSERT_TRUE(focus(m_xterm));
    WaylandWorkspace workspace(sway().waylandDisplay(), sway().swaySocket());
    ASSERT_TRUE(waitUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->pid == m_xterm->processId();
    }, 20000));
    const QString foot = QStringLiteral("[pid=%1] focus").arg(m_foot->processId());
    const QString xterm = QStringLiteral("[pid=%1] focus").arg(m_xterm->processId());
    struct Case {
        const char *name;
        QString command;
        bool glance;
    };
    const Case cases[] = {
        {"one focus", foot, false},
        {"the other window and back in one command", xterm + QStringLiteral("; ") + foot + QStringLiteral("; ") + xterm, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(focus(m_xterm));
        ASSERT_TRUE(waitUntil([&] { return workspace.frontmostApplication() && workspace.frontmostApplication()->pid == m_xterm->processId(); }));
        QThread::msleep(300);
        QCoreApplication::processEvents();
        QSignalSpy missed(&workspace, &Workspace::didMissSwitch);
        const quint64 before = workspace.frontChanges();
        ASSERT_TRUE(sway().swaymsg({c.command}).has_value());
        const qint64 expected = c.glance ? m_xterm->processId() : m_foot->processId();
        QThread::msleep(500);
        ASSERT_TRUE(waitUntil([&] { return workspace.frontmostApplication() && workspace.frontmostApplication()->pid == expected; }));
        QCoreApplication::processEvents();
        const quint64 changes = workspace.frontChanges() - before;
        if (c.glance) {
            EXPECT_TRUE(!missed.isEmpty() || changes >= 2) << "changes " << changes;
        } else {
            EXPECT_TRUE(missed.isEmpty());
            EXPECT_EQ(changes, 1u);
        }
    }
}

TEST_F(SwayDesktop, IdleTimeComesFromTheCompositor)
{
    WaylandDesktop desktop(sway().waylandDisplay(), sway().swaySocket());
    ASSERT_TRUE(desktop.waitReady(5000));
    // No input device here: the seat goes idle after the watch's timeout and stays idle.
    ASSERT_TRUE(waitFor([&] { return desktop.idleSeconds().value_or(0) >= 1.5; }, 10000));
    const double before = *desktop.idleSeconds();
    QThread::msleep(300);
    EXPECT_GT(*desktop.idleSeconds(), before);
    // A key typed through the compositor's virtual keyboard is input: idleness starts again.
    if (QStandardPaths::findExecutable(QStringLiteral("wtype")).isEmpty())
        GTEST_SKIP() << "wtype is needed to type (scripts/setup installs it)";
    QProcess *typing = sway().start(QStringLiteral("wtype"), {QStringLiteral("x")});
    ASSERT_TRUE(typing);
    EXPECT_TRUE(waitFor([&] { return desktop.idleSeconds().value_or(99) < 1.0; }, 5000))
        << "still idle for " << desktop.idleSeconds().value_or(-1) << " s";
}

// A window holding an idle inhibitor that starts in a short pause of the user's. sway 1.7's idle
// notifications follow inhibitors as KWin 5.27's do: a watch that was idle when the inhibitor
// started stays idle through it, typing or not. The watch at the user's threshold keeps the user
// active through the inhibition.
TEST_F(SwayDesktop, AnIdleInhibitorStartedInAPauseKeepsTheUserActive)
{
    const QString trigger = sway().folder() + QStringLiteral("/inhibit-now");
    const QString log = sway().folder() + QStringLiteral("/inhibitor.log");
    QProcess *window = sway().start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$1\" \"$2\" >\"$3\" 2>&1"),
                                                           QStringLiteral(PELLMORA_BINARY_DIR "/tests/pellmora-test-inhibitor"),
                                                           QStringLiteral("sway video"), trigger, log});
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor([&] { return readTestFile(log).contains("shown"); }, 20000)) << readTestFile(log).toStdString();
    constexpr int threshold = 8;
    WaylandDesktop raw(sway().waylandDisplay(), sway().swaySocket());
    WaylandDesktop desktop(sway().waylandDisplay(), sway().swaySocket());
    ASSERT_TRUE(raw.waitReady(5000) && desktop.waitReady(5000));
    desktop.setIdleThreshold(threshold);
    // A pause past the 1-s watch's timeout, well inside the threshold: the inhibitor starts there.
    ASSERT_TRUE(waitFor([&] { return raw.idleSeconds().value_or(0) >= 1.5; }, 10000));
    ASSERT_TRUE(writeTestFile(trigger, "now\n"));
    ASSERT_TRUE(waitFor([&] { return readTestFile(log).contains("inhibiting"); }, 10000));
    const bool typed = !QStandardPaths::findExecutable(QStringLiteral("wtype")).isEmpty();
    if (typed) {
        QProcess *typing = sway().start(QStringLiteral("wtype"), {QStringLiteral("x")});
        ASSERT_TRUE(typing && typing->waitForFinished(10000));
    }
    QThread::msleep((threshold + 2) * 1000);
    std::printf("under the inhibitor%s, sway's 1-s watch says idle for %.1f s\n", typed ? ", after a key" : "",
                raw.idleSeconds().value_or(-1));
    EXPECT_LT(desktop.idleSeconds().value_or(99), threshold) << "idle through the inhibition";
}

// The built program on the sway desktop as a user runs it: on XWayland, seeing the native
// window and the X window through the compositor and recording each one's time.
TEST_F(SwayDesktop, TheProgramRecordsNativeAndXWindows)
{
    startClients(QStringLiteral("native three"), QStringLiteral("x three"));
    ASSERT_TRUE(focus(m_foot));

    const QString home = sway().folder() + QStringLiteral("/pellmora-home");
    QProcessEnvironment env;
    ASSERT_TRUE(programEnvironment(home, "xcb", env));

    QProcess *program = sway().start(ProgramDesktop::programPath(), {QStringLiteral("--login")}, env);
    ASSERT_TRUE(program);
    const QString dataFile = home + QStringLiteral("/data/Pellmora/activity.sqlite");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(dataFile); })) << "the program made no database";
    // Let the program see the desktop, then switch: foot for a while, then xterm.
    QThread::msleep(3000);
    const double switched = Timestamp::now().secondsSince1970();
    ASSERT_TRUE(focus(m_xterm));
    QThread::msleep(5000);
    const double ended = Timestamp::now().secondsSince1970();
    ::kill(pid_t(program->processId()), SIGTERM);
    ASSERT_TRUE(program->waitForFinished(20000));

    Database db(dataFile);
    const QList<ActivitySession> sessions = db.sessions(Timestamp::fromSecondsSince1970(0), Timestamp::now() + 60.0);
    const ActivitySession *foot = nullptr, *xterm = nullptr;
    QStringList seen;
    for (const ActivitySession &s : sessions) {
        seen << s.bundleID + QLatin1Char('/') + s.title;
        if (s.bundleID == QStringLiteral("foot"))
            foot = &s;
        else if (s.title == QStringLiteral("x three"))
            xterm = &s;
    }
    ASSERT_TRUE(foot) << seen.join(u',').toStdString();
    ASSERT_TRUE(xterm) << seen.join(u',').toStdString();
    EXPECT_EQ(foot->title, QStringLiteral("native three"));
    EXPECT_EQ(foot->appName, QStringLiteral("Foot"));
    // Each one's time within a tick of what happened on the desktop.
    constexpr double tick = 2.0;
    EXPECT_NEAR(foot->end.secondsSince1970(), switched, tick);
    EXPECT_NEAR(xterm->start.secondsSince1970(), switched, tick);
    EXPECT_NEAR(xterm->end.secondsSince1970(), ended, tick);
}

} // namespace

namespace {

QByteArray swayLogText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The compositor goes away under the running program (killed, as a crash would), with Pellmora as
// an X program on XWayland and as a native Wayland one, held up at that moment: Qt ends the
// program, which first stores the open session up to the compositor's last sign of life, not up
// to when it noticed, and says why.
TEST_F(SwayDesktop, AKilledCompositorEndsTheProgramWithTheOpenSessionStored)
{
    for (const char *platform : {"xcb", "wayland"}) {
        SCOPED_TRACE(platform);
        const QString title = QStringLiteral("kept %1").arg(QLatin1String(platform));
        QString home;
        QProcessEnvironment env;
        ASSERT_NO_FATAL_FAILURE(prepareRun(platform, title, home, env));
        const QString log = sway().folder() + QStringLiteral("/pellmora.log");
        // The program's own messages kept in a file: the shell gives its pid to the program.
        QProcess *program = sway().start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --login 2>\"$1\""),
                                                                ProgramDesktop::programPath(), log},
                                         env);
        ASSERT_TRUE(program);
        const QString dataFile = home + QStringLiteral("/data/Pellmora/activity.sqlite");
        auto kept = [&]() -> std::optional<ActivitySession> {
            if (!QFile::exists(dataFile))
                return std::nullopt;
            Database db(dataFile);
            for (const ActivitySession &s : db.sessions(Timestamp::fromSecondsSince1970(0), Timestamp::now() + 60.0))
                if (s.title == title)
                    return s;
            return std::nullopt;
        };
        ASSERT_TRUE(waitFor([&] { return kept().has_value(); }, 60000)) << swayLogText(log).toStdString();
        // Killed while the stored row lags behind: the rows are written every 15 s.
        ASSERT_TRUE(waitFor([&] {
            const auto s = kept();
            return s && Timestamp::now().secondsSince1970() - s->end.secondsSince1970() >= 5.0;
        }, 30000));
        // The program held up while the compositor dies (as a busy machine holds it): it notices
        // only once it runs again, 3 s later.
        struct Held {
            pid_t pid;
            ~Held() { ::kill(pid, SIGCONT); }
        } held {pid_t(program->processId())};
        const double stopped = Timestamp::now().secondsSince1970();
        ASSERT_EQ(::kill(held.pid, SIGSTOP), 0);
        const double killed = Timestamp::now().secondsSince1970();
        ASSERT_TRUE(sway().killCompositor());
        const double gone = Timestamp::now().secondsSince1970();
        QThread::msleep(3000);
        ::kill(held.pid, SIGCONT);
        ASSERT_TRUE(program->waitForFinished(30000)) << "the program outlived its desktop";
        EXPECT_EQ(program->exitCode(), 1);
        EXPECT_TRUE(swayLogText(log).contains("display server went away")) << swayLogText(log).toStdString();
        const std::optional<ActivitySession> s = kept();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->bundleID, QStringLiteral("foot"));
        // Up to the compositor's last sign of life (it is asked for one each quiet second), not
        // up to when the program noticed, nor back to the last periodic write.
        EXPECT_LE(s->end.secondsSince1970(), gone + 0.05) << std::fixed << "killed at " << killed << ", gone at " << gone;
        EXPECT_GE(s->end.secondsSince1970(), stopped - 2.0) << std::fixed << "killed at " << killed;
        std::printf("%s: stored to %+.2f s of the kill\n", platform, s->end.secondsSince1970() - killed);
    }
}

// Pellmora's own windows on sway, as an X program on XWayland (what a user gets by default) and
// as a native Wayland one: its activity panel opened for a moment is no switch (the native one is
// a window of its own and takes the focus), and the dashboard the user works in is recorded as
// Pellmora with its window title between two stays in the foot window, whose rows do not cover it.
TEST_F(SwayDesktop, TheDashboardIsRecordedAsPellmoraAndItsPanelIsNoSwitch)
{
    auto now = [] { return Timestamp::now().secondsSince1970(); };
    for (const char *platform : {"xcb", "wayland"}) {
        SCOPED_TRACE(platform);
        const QString title = QStringLiteral("stays %1").arg(QLatin1String(platform));
        QString home;
        QProcessEnvironment env;
        ASSERT_NO_FATAL_FAILURE(prepareRun(platform, title, home, env));
        QProcess *program = sway().start(ProgramDesktop::programPath(), {QStringLiteral("--login")}, env);
        ASSERT_TRUE(program);
        const QString dataFile = home + QStringLiteral("/data/Pellmora/activity.sqlite");
        ASSERT_TRUE(waitFor([&] { return !focusRowsOf(dataFile).isEmpty(); }, 60000)) << "foot was never recorded";

        // The click on the activity item, as a tray host sends it: it opens the panel, and the
        // next closes it.
        auto clickItem = [&] {
            QProcess *click = sway().start(QStringLiteral("dbus-send"),
                                           QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply")}
                                               + activateTrayItemArguments(program->processId()),
                                           env);
            return click && click->waitForFinished(20000) && click->exitCode() == 0;
        };
        ASSERT_TRUE(clickItem());
        if (qstrcmp(platform, "wayland") == 0) {
            ASSERT_TRUE(sway().waitForWindowOf(program->processId())) << "the panel shows no window";
        }
        const double opened = now();
        ASSERT_TRUE(waitFor([&] { return now() - opened >= 5.0; }));
        ASSERT_TRUE(clickItem());
        if (qstrcmp(platform, "wayland") == 0) {
            // The panel's window goes and sway gives the focus back by itself: the closing is no
            // switch either.
            ASSERT_TRUE(sway().waitForNoWindowOf(program->processId())) << "the panel's window stayed";
            ASSERT_TRUE(waitFor([&] { return now() - opened >= 9.0; }));
        }
        ASSERT_TRUE(focus(m_foot));

        // A second start shows the dashboard, which takes the focus.
        QProcess *second = sway().start(ProgramDesktop::programPath(), {}, env);
        ASSERT_TRUE(second && second->waitForFinished(20000) && second->exitCode() == 0);
        WaylandDesktop desktop(sway().waylandDisplay(), sway().swaySocket());
        ASSERT_TRUE(desktop.waitReady(5000));
        auto ownInFront = [&] {
            for (const WaylandWindow &w : desktop.snapshot().windows)
                if (w.pid == program->processId() && w.activated)
                    return true;
            return false;
        };
        ASSERT_TRUE(waitFor(ownInFront)) << "the dashboard never came to the front";
        const double shown = now();
        ASSERT_TRUE(waitFor([&] { return now() - shown >= 8.0; }));
        ASSERT_TRUE(focus(m_foot));
        ASSERT_TRUE(waitFor([&] { return !ownInFront(); }));
        const double back = now();
        ASSERT_TRUE(waitFor([&] { return now() - back >= 5.0; }));
        const double end = now();
        ::kill(pid_t(program->processId()), SIGTERM);
        ASSERT_TRUE(program->waitForFinished(20000));
        expectOwnStayBetween(focusRowsOf(dataFile), title, title, shown, back, end);
    }
}
