#include "CaptureTestSupport.h"

#include "Platform/AppIdentity.h"
#include "Platform/SessionEvents.h"
#include "Platform/X11Connection.h"
#include "Platform/Workspace.h"
#include "Platform/X11Workspace.h"
#include "Tracking/SystemInspectors.h"
#include "support/XvfbFixture.h"

#include <QDir>
#include <QFile>
#include <QThread>

using namespace pellmora;
using namespace pellmora::test;

namespace {

// A desktop entry that names windows of class `wmClass` as application `id`.
void installEntry(const QString &id, const QString &name, const QString &wmClass)
{
    const QString dir = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    QDir().mkpath(dir);
    QFile f(dir + QLatin1Char('/') + id + QStringLiteral(".desktop"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=xterm\nStartupWMClass=%2\n")
                .arg(name, wmClass)
                .toUtf8());
}

// A top-level window of this test process, which stands for Pellmora: its dashboard.
quint32 makeOwnWindow(X11Connection &c, const QByteArray &title)
{
    xcb_connection_t *raw = c.raw();
    const xcb_window_t w = xcb_generate_id(raw);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(raw)).data;
    xcb_create_window(raw, XCB_COPY_FROM_PARENT, w, c.root(), 0, 0, 600, 400, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_change_property(raw, XCB_PROP_MODE_REPLACE, w, c.atom(X11Connection::NetWmName), c.atom(X11Connection::Utf8String),
                        8, title.size(), title.constData());
    const char cls[] = "pellmora\0pellmora";
    xcb_change_property(raw, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof cls, cls);
    xcb_map_window(raw, w);
    xcb_flush(raw);
    return w;
}

// One of Pellmora's tray panels open while it lives.
struct OpenPanel {
    OpenPanel() { OwnPanels::opened(); }
    ~OpenPanel() { OwnPanels::closed(); }
    OpenPanel(const OpenPanel &) = delete;
    OpenPanel &operator=(const OpenPanel &) = delete;
};

// Two applications' windows with known titles, "Alpha notes" and "Beta notes", each named as an
// application of its own by a desktop entry, on a private X server.
struct AlphaAndBeta {
    AlphaAndBeta()
    {
        installEntry(QStringLiteral("alpha-notes"), QStringLiteral("Alpha Notes"), QStringLiteral("AlphaTerm"));
        installEntry(QStringLiteral("beta-notes"), QStringLiteral("Beta Notes"), QStringLiteral("BetaTerm"));
        AppIdentityResolver::shared().reloadDesktopEntries();
        if (!session.isRunning())
            return;
        alpha = session.startXterm(QStringLiteral("Alpha notes"), QStringLiteral("AlphaTerm"));
        beta = session.startXterm(QStringLiteral("Beta notes"), QStringLiteral("BetaTerm"));
    }

    XvfbSession session;
    XvfbSession::Client alpha;
    XvfbSession::Client beta;
};

// The loop over a display's real workspace and inspectors (no sound or video playing), with rows
// in a real database file; only the clock is driven by the test.
struct DesktopLoop {
    // `playing`: applications playing sound.
    explicit DesktopLoop(const QByteArray &display, QSet<QString> playing = {})
        : workspace(display)
        , sources(std::make_shared<DesktopCaptureSources>(workspace, sessionEvents, std::make_unique<BrowserInspector>(),
                                                          silence(std::move(playing))))
        , settings(folder.file(QStringLiteral("settings.conf")))
        , database(folder.file(QStringLiteral("activity.sqlite")))
        , clock(std::make_shared<FakeMonitorClock>(Timestamp::fromSecondsSince1970(kStart)))
    {
        settings.registerDefaults({ { QStringLiteral("idleMinutes"), 60 } });
        ActivityMonitor::Options options;
        options.timer = false;
        options.settings = &settings;
        monitor = std::make_unique<ActivityMonitor>(database, sources, clock, options);
    }

    static DesktopCaptureSources::Media silence(QSet<QString> playing)
    {
        DesktopCaptureSources::Media media;
        media.appsPlayingAudio = [playing] { return playing; };
        media.appsShowingVideo = [] { return QSet<QString> {}; };
        media.isMediaURL = [](const QString &) { return false; };
        return media;
    }
    Timestamp at(double s) const { return Timestamp::fromSecondsSince1970(kStart + s); }
    void tick() { ActivityMonitorTestPeer::tick(*monitor); }
    // Moves the clock on by a tick's 2 seconds and ticks.
    void step()
    {
        clock->advance(2);
        tick();
    }
    // The stored rows as "id title start..end", in seconds from the start.
    QStringList described(const QList<ActivitySession> &rows) const
    {
        QStringList out;
        for (const ActivitySession &r : rows)
            out << QStringLiteral("%1 %2 %3..%4").arg(r.bundleID, r.title).arg(r.start - at(0)).arg(r.end - at(0));
        return out;
    }

    X11Workspace workspace;
    FakeSessionEvents sessionEvents;
    std::shared_ptr<DesktopCaptureSources> sources;
    TempFolder folder;
    Settings settings;
    Database database;
    std::shared_ptr<FakeMonitorClock> clock;
    std::unique_ptr<ActivityMonitor> monitor;
};

} // namespace

// Two applications' windows with known titles on a private X server, the real workspace and
// inspectors, rows in a real database file; only the clock is driven by the test.
TEST(DesktopCapture, SwitchingWindowsWritesRowsAndALockClosesTheSession)
{
    AlphaAndBeta desktop;
    if (!desktop.session.isRunning())
        GTEST_SKIP() << "no X session for this test: " << desktop.session.error().toStdString();
    const XvfbSession::Client &alpha = desktop.alpha;
    const XvfbSession::Client &beta = desktop.beta;
    ASSERT_NE(alpha.window, 0u);
    ASSERT_NE(beta.window, 0u);

    DesktopLoop loop(desktop.session.display());
    loop.monitor->start();
    auto frontTitle = [&] {
        const auto live = loop.monitor->live();
        return live ? live->sample.title : QString();
    };

    // Settle the window manager's own focusing of new windows before the loop looks.
    ASSERT_TRUE(desktop.session.activate(beta.window));
    ASSERT_TRUE(desktop.session.activate(alpha.window));
    ASSERT_TRUE(waitUntil([&] {
        const auto front = loop.workspace.frontmostApplication();
        return front && front->pid == alpha.pid;
    }));
    loop.tick();
    ASSERT_EQ(frontTitle(), QStringLiteral("Alpha notes"));
    EXPECT_EQ(loop.monitor->live()->sample.bundleID, QStringLiteral("alpha-notes"));
    EXPECT_EQ(loop.monitor->live()->sample.appName, QStringLiteral("Alpha Notes"));
    for (int i = 0; i < 5; ++i)
        loop.step(); // 10

    // Another application's activation makes the loop look again, without a timer.
    ASSERT_TRUE(desktop.session.activate(beta.window));
    ASSERT_TRUE(waitUntil([&] { return frontTitle() == QStringLiteral("Beta notes"); }));
    EXPECT_EQ(loop.monitor->trackingState(), TrackingState::tracking);
    for (int i = 0; i < 3; ++i)
        loop.step(); // 16

    // Whether "Beta" has its row yet depends on extra ticks the desktop's own signals caused;
    // what the loop hands out does not.
    auto rows = loop.monitor->sessions(loop.at(-60), loop.at(60));
    ASSERT_EQ(rows.size(), 2) << loop.described(rows).join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(rows[0].title, QStringLiteral("Alpha notes"));
    EXPECT_EQ(rows[0].bundleID, QStringLiteral("alpha-notes"));
    EXPECT_GT(rows[0].id, 0);
    EXPECT_EQ(rows[0].start, loop.at(0));
    EXPECT_EQ(rows[0].end, loop.at(10));
    EXPECT_EQ(rows[0].kind, SessionKind::focus);
    EXPECT_EQ(rows[1].title, QStringLiteral("Beta notes"));
    EXPECT_EQ(rows[1].start, loop.at(10));
    EXPECT_EQ(rows[1].end, loop.at(16));

    loop.sessionEvents.lock();
    ASSERT_TRUE(waitUntil([&] { return loop.monitor->trackingState() == TrackingState::away; }));
    EXPECT_FALSE(loop.monitor->live());
    rows = loop.database.sessions(loop.at(-60), loop.at(60));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].title, QStringLiteral("Beta notes"));
    EXPECT_EQ(rows[1].bundleID, QStringLiteral("beta-notes"));
    EXPECT_EQ(rows[1].start, loop.at(10));
    EXPECT_EQ(rows[1].end, loop.at(16));

    // Unlocked, recording goes on; a coming sleep writes the session before the notice returns.
    loop.clock->advance(30);
    loop.sessionEvents.unlock();
    ASSERT_TRUE(waitUntil([&] { return loop.monitor->trackingState() == TrackingState::tracking; }));
    for (int i = 0; i < 2; ++i)
        loop.step(); // 50
    loop.sessionEvents.sleep();
    EXPECT_EQ(loop.monitor->trackingState(), TrackingState::away);
    rows = loop.database.sessions(loop.at(-60), loop.at(60));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2].title, QStringLiteral("Beta notes"));
    EXPECT_EQ(rows[2].start, loop.at(46));
    EXPECT_EQ(rows[2].end, loop.at(50));

    // Another user's session coming to the front counts as away until ours is back.
    loop.sessionEvents.wake();
    ASSERT_TRUE(waitUntil([&] { return loop.monitor->trackingState() == TrackingState::tracking; }));
    loop.sessionEvents.switchSession(false);
    ASSERT_TRUE(waitUntil([&] { return loop.monitor->trackingState() == TrackingState::away; }));
    loop.sessionEvents.switchSession(true);
    ASSERT_TRUE(waitUntil([&] { return loop.monitor->trackingState() == TrackingState::tracking; }));

    loop.monitor->stop();
}

// Another client holding the X server (a screenshot tool grabs it while it reads the screen)
// leaves the loop's window reads of a tick unanswered: that is no new title. The window in front
// and the program playing sound beside it keep their sessions, one row each.
TEST(DesktopCapture, AServerHeldDuringATickSplitsNoSession)
{
    AlphaAndBeta desktop;
    if (!desktop.session.isRunning())
        GTEST_SKIP() << "no X session for this test: " << desktop.session.error().toStdString();
    const XvfbSession::Client &alpha = desktop.alpha;
    const XvfbSession::Client &beta = desktop.beta;
    ASSERT_NE(alpha.window, 0u);
    ASSERT_NE(beta.window, 0u);
    auto grabber = X11Connection::open(desktop.session.display());
    ASSERT_TRUE(grabber);

    DesktopLoop loop(desktop.session.display(), { QStringLiteral("beta-notes") });
    ASSERT_TRUE(desktop.session.activate(beta.window));
    ASSERT_TRUE(desktop.session.activate(alpha.window));
    ASSERT_TRUE(waitUntil([&] {
        const auto front = loop.workspace.frontmostApplication();
        return front && front->pid == alpha.pid;
    }));
    loop.tick();
    for (int i = 0; i < 5; ++i)
        loop.step(); // 10
    ASSERT_TRUE(loop.monitor->live());
    ASSERT_EQ(loop.monitor->live()->sample.title, QStringLiteral("Alpha notes"));
    ASSERT_EQ(loop.monitor->liveAlongside().size(), 1);

    // Held for two ticks, one of them the alongside check's (every 4 s).
    xcb_grab_server(grabber->raw());
    // A round trip on the grabbing connection: the grab is in force once it is answered.
    std::free(grabber->waitReply(xcb_get_input_focus(grabber->raw()).sequence));
    loop.step(); // 12
    loop.step(); // 14
    xcb_ungrab_server(grabber->raw());
    xcb_flush(grabber->raw());
    for (int i = 0; i < 5; ++i)
        loop.step(); // 24
    loop.monitor->stop();

    QStringList rows;
    for (const ActivitySession &r : loop.database.sessions(loop.at(-60), loop.at(60)))
        rows << QStringLiteral("%1 %2 \"%3\" %4..%5")
                    .arg(r.kind == SessionKind::focus ? QStringLiteral("focus") : QStringLiteral("listening"), r.bundleID,
                         r.title)
                    .arg(r.start - loop.at(0))
                    .arg(r.end - loop.at(0));
    rows.sort();
    EXPECT_EQ(rows, QStringList({ QStringLiteral("focus alpha-notes \"Alpha notes\" 0..24"),
                                  QStringLiteral("listening beta-notes \"Beta notes\" 0..24") }));
}

// On an X server (an X11 session, or XWayland) Pellmora's own window in front is recorded like any
// other: as Pellmora with its window title, between the rows of the windows before and after it.
// One of its tray panels that takes the front (as a native Wayland one does) is no switch.
TEST(DesktopCapture, PellmorasOwnWindowInFrontIsRecordedAsPellmora)
{
    AlphaAndBeta desktop;
    if (!desktop.session.isRunning())
        GTEST_SKIP() << "no X session for this test: " << desktop.session.error().toStdString();
    const XvfbSession::Client &alpha = desktop.alpha;
    const XvfbSession::Client &beta = desktop.beta;
    ASSERT_NE(alpha.window, 0u);
    ASSERT_NE(beta.window, 0u);
    auto own = X11Connection::open(desktop.session.display());
    ASSERT_TRUE(own);

    DesktopLoop loop(desktop.session.display());
    auto frontPid = [&] {
        const auto front = loop.workspace.frontmostApplication();
        return front ? front->pid : pid_t(0);
    };

    ASSERT_TRUE(desktop.session.activate(beta.window));
    ASSERT_TRUE(desktop.session.activate(alpha.window));
    ASSERT_TRUE(waitUntil([&] { return frontPid() == alpha.pid; }));
    loop.tick();
    ASSERT_TRUE(loop.monitor->live());
    ASSERT_EQ(loop.monitor->live()->sample.title, QStringLiteral("Alpha notes"));
    for (int i = 0; i < 3; ++i)
        loop.step(); // 6

    // A panel of Pellmora's in front for a moment: Alpha's session goes on.
    const quint32 panel = makeOwnWindow(*own, "Pellmora");
    ASSERT_TRUE(waitUntil([&] { return desktop.session.connection()->clientList().contains(panel); }));
    {
        const OpenPanel open;
        ASSERT_TRUE(desktop.session.activate(panel));
        ASSERT_TRUE(waitUntil([&] { return frontPid() == ::getpid(); }));
        loop.step(); // 8
        ASSERT_TRUE(loop.monitor->live());
        EXPECT_EQ(loop.monitor->live()->sample.bundleID, QStringLiteral("alpha-notes"));
        EXPECT_EQ(loop.monitor->live()->lastSeen, loop.at(8));
    }
    xcb_destroy_window(own->raw(), panel);
    xcb_flush(own->raw());
    ASSERT_TRUE(desktop.session.activate(alpha.window));
    ASSERT_TRUE(waitUntil([&] { return frontPid() == alpha.pid; }));
    loop.step(); // 10

    // The dashboard comes to the front for a while.
    const quint32 dashboard = makeOwnWindow(*own, "Overview \xc2\xb7 Today \xe2\x80\x94 Pellmora");
    ASSERT_TRUE(waitUntil([&] { return desktop.session.connection()->clientList().contains(dashboard); }));
    ASSERT_TRUE(desktop.session.activate(dashboard));
    ASSERT_TRUE(waitUntil([&] { return frontPid() == ::getpid(); }));
    for (int i = 0; i < 6; ++i) {
        loop.step(); // 22
        ASSERT_TRUE(loop.monitor->live());
        EXPECT_EQ(loop.monitor->live()->sample.bundleID, AppIdentityResolver::ownId());
        EXPECT_EQ(loop.monitor->live()->sample.appName, QStringLiteral("Pellmora"));
        EXPECT_EQ(loop.monitor->live()->start, loop.at(12));
    }

    // Another application after it starts the next session.
    ASSERT_TRUE(desktop.session.activate(beta.window));
    ASSERT_TRUE(waitUntil([&] { return frontPid() == beta.pid; }));
    loop.step(); // 24
    ASSERT_TRUE(loop.monitor->live());
    EXPECT_EQ(loop.monitor->live()->sample.bundleID, QStringLiteral("beta-notes"));
    loop.step(); // 26
    loop.monitor->stop();

    EXPECT_EQ(loop.described(loop.database.sessions(loop.at(-60), loop.at(60))),
              QStringList({ QStringLiteral("alpha-notes Alpha notes 0..12"),
                            QStringLiteral("pellmora Overview \u00b7 Today 12..24"),
                            QStringLiteral("beta-notes Beta notes 24..26") }));
}

// Whichever desktop reports the front window, Pellmora's own (by its process, or by its
// application id where the desktop's pid is not ours, as in a sandbox) is the application in
// front; it is passing only while one of its tray panels is open or has just closed.
TEST(DesktopCapture, OwnWindowsAreInFrontAndPassingWhileAPanelIsOpen)
{
    auto app = [](const QString &id, const QString &name, pid_t pid) {
        RunningApp a;
        a.id = id;
        a.name = name;
        a.pid = pid;
        return a;
    };
    const RunningApp editor = app(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), 4100);
    const RunningApp byPid = app(QStringLiteral("tests_capture"), QStringLiteral("tests_capture"), ::getpid());
    const RunningApp byId = app(AppIdentityResolver::ownId(), QStringLiteral("Pellmora"), 2);
    enum Panel { none, open, justClosed, closedThenFrontMoved, closedAWhileAgo };
    struct Case {
        const char *name;
        RunningApp front;
        Panel panel;
        bool passing;
    };
    // The desktop may still show a panel that has just closed in front for a tick.
    const Case cases[] = {
        { "own process", byPid, none, false },
        { "own application id", byId, none, false },
        { "own process, a panel open", byPid, open, true },
        { "own application id, a panel open", byId, open, true },
        { "another application, a panel open", editor, open, false },
        { "own process, a panel just closed", byPid, justClosed, true },
        { "another application, a panel just closed", editor, justClosed, false },
        { "own process, a panel closed and the front moved since", byPid, closedThenFrontMoved, false },
        { "own process, a panel closed 3 s ago", byPid, closedAWhileAgo, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWorkspace workspace;
        FakeSessionEvents sessionEvents;
        DesktopCaptureSources sources(workspace, sessionEvents, std::make_unique<BrowserInspector>());
        workspace.set(editor, { editor, c.front });
        workspace.set(c.front, { editor, c.front });
        std::optional<OpenPanel> panel;
        if (c.panel != none)
            panel.emplace();
        if (c.panel != none && c.panel != open)
            panel.reset();
        if (c.panel == closedThenFrontMoved) {
            workspace.set(editor, { editor, c.front });
            workspace.set(c.front, { editor, c.front });
        }
        if (c.panel == closedAWhileAgo)
            QThread::msleep(3000);
        const auto front = sources.frontmostApplication();
        ASSERT_TRUE(front);
        EXPECT_EQ(front->pid, c.front.pid);
        EXPECT_EQ(front->id, c.front.id);
        EXPECT_EQ(front->passing, c.passing);
    }
}

namespace {

// Answers with the window it looks at, as not told apart yet, and counts what it is told.
class CountingRunner final : public ScriptRunner {
public:
    int notLookingCount = 0;
    QList<int> heardAtRuns;          // notLookingCount as each question came
    std::function<void()> duringRun; // what happens while the browser is asked
    quint32 window = 0;              // the browser window it looks at (0: none)

    std::shared_ptr<const CompiledScript> compile(const QString &source) override
    {
        return std::make_shared<const CompiledScript>(CompiledScript {source, CompiledScript::questionOf(source)});
    }
    Outcome run(const CompiledScript &, const QString &) override
    {
        heardAtRuns << notLookingCount;
        if (duringRun)
            duringRun();
        if (window == 0)
            return Outcome {QString(), 0};
        const QChar unit(0x1f);
        return Outcome {QString(unit) + unit + QStringLiteral("undetermined") + unit + unit + QString::number(window), 0};
    }
    void notLooking() override { ++notLookingCount; }
};

} // namespace

// A window that stood in front between two ticks, however briefly, was seen by none: the browsers
// hear that the loop was not looking, so that what they write about it tells nothing of the
// window in front now. One switch between ticks is what the next tick sees, unless the browser,
// looked at on the screen as it is now, shows a window other than the ones the desktop counted:
// a glance whose changes two ticks counted one each. A look ahead of the desktop's count is none.
// A window that came to the front while the browser was asked is judged at the next tick: seen
// when it is in front there, unseen when it went again. What the desktop counted before a look
// is told before the browser is asked, so the answer already leaves out what it wrote meanwhile.
TEST(DesktopCapture, TheBrowsersHearOfAFrontWindowNoTickSaw)
{
    const RunningApp browser {QStringLiteral("org.chromium.Chromium"), QStringLiteral("Chromium"), 300, std::nullopt, {}, {}, {}};
    const RunningApp editor {QStringLiteral("editor"), QStringLiteral("Editor"), 301, std::nullopt, {}, {}, {}};
    struct Case {
        const char *name;
        quint32 firstLook;      // the window the browser's first look shows (the desktop says 0x100)
        QList<quint32> between; // the browser's front windows published between the ticks (0: the editor)
        bool ticked;            // each of them seen by a tick (which asks the browser nothing)
        bool duringLook;        // another browser window comes to the front while the browser is asked
        quint32 looked;         // the window the browser's second look shows
        bool notLooking;
        quint32 next = 0;       // a third tick: the window in front then, which its look shows (0: none)
        bool heardFirst = false; // told before the browser's second look, not only after it answered
    };
    const Case cases[] = {
        {"no change", 0x100, {}, false, false, 0x100, false},
        {"one switch", 0x100, {0x200}, false, false, 0x200, false},
        {"to another application and back", 0x100, {0, 0x100}, true, false, 0x100, false},
        {"from another application", 0x100, {0, 0x200}, false, false, 0x200, true, 0, true},
        {"a window in front for an instant", 0x100, {0x300, 0x200}, false, false, 0x200, true, 0, true},
        {"a change while the browser is asked, in front at the next tick", 0x100, {0x200}, false, true, 0x200, false, 0x400},
        {"a change while the browser is asked, gone again by the next tick", 0x100, {0x200}, false, true, 0x200, true, 0x200},
        {"a change while the browser is asked, another window at the next tick", 0x100, {0x200}, false, true, 0x200, true, 0x500},
        {"a change while the browser is asked, the look already at it", 0x100, {0x200}, false, true, 0x400, true},
        {"one switch counted, the look already back", 0x100, {0x200}, false, false, 0x100, true},
        {"one switch counted, the look already at a third window", 0x100, {0x200}, false, false, 0x300, true},
        {"the first look ahead of the count", 0x200, {0x200}, false, false, 0x200, false},
        {"a window of the browser that ticks saw without a look", 0x100, {0, 0x300, 0, 0x200}, true, false, 0x200, true, 0, true},
        {"a look that found the window gone again", 0x100, {0x300}, false, false, 0, true, 0x100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWorkspace workspace;
        FakeSessionEvents sessionEvents;
        auto runner = std::make_shared<CountingRunner>();
        DesktopCaptureSources sources(workspace, sessionEvents,
                                      std::make_unique<BrowserInspector>(runner, [](const QString &) { return false; }));
        workspace.set(browser, {browser, editor}, 0x100);
        runner->window = c.firstLook;
        ASSERT_TRUE(sources.frontmostApplication());
        sources.activeTab(browser.id);
        for (const quint32 window : c.between) {
            workspace.set(window ? browser : editor, {browser, editor}, window);
            if (c.ticked)
                sources.frontmostApplication();
        }
        if (c.duringLook)
            runner->duringRun = [&] { workspace.set(browser, {browser, editor}, 0x400); };
        runner->window = c.looked;
        ASSERT_TRUE(sources.frontmostApplication());
        sources.activeTab(browser.id);
        if (c.next != 0) {
            runner->duringRun = nullptr;
            if (c.next != 0x400)
                workspace.set(browser, {browser, editor}, c.next);
            runner->window = c.next;
            ASSERT_TRUE(sources.frontmostApplication());
            sources.activeTab(browser.id);
        }
        EXPECT_EQ(runner->notLookingCount > 0, c.notLooking);
        ASSERT_GE(runner->heardAtRuns.size(), 2);
        EXPECT_EQ(runner->heardAtRuns[1] > 0, c.heardFirst);
    }
}
