#include "DesktopTestSupport.h"

#include "Platform/AppIdentity.h"
#include "Platform/WindowCoverWatch.h"
#include "Platform/X11Connection.h"
#include "Platform/WindowSystem.h"
#include "Platform/X11Workspace.h"
#include "Tracking/SystemInspectors.h"
#include "support/TestSupport.h"
#include "support/XvfbFixture.h"

#include <QDir>
#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QFile>


#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace pellmora;
using pellmora::test::waitUntil;
using pellmora::test::XvfbSession;

namespace {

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

// The two programs the tests' windows belong to, by their window class.
void installAlphaAndBeta()
{
    installEntry(QStringLiteral("alpha"), QStringLiteral("Alpha App"), QStringLiteral("AlphaClass"));
    installEntry(QStringLiteral("beta"), QStringLiteral("Beta App"), QStringLiteral("BetaClass"));
    AppIdentityResolver::shared().reloadDesktopEntries();
}

#define REQUIRE_X(session)                                                                                             \
    if (!(session).isRunning())                                                                                        \
    GTEST_SKIP() << "no X session for this test: " << (session).error().toStdString()

// A bare top-level window of this test process with raw name properties.
quint32 makeWindow(X11Connection &c, const QByteArray &wmName, const std::optional<QByteArray> &netWmName)
{
    xcb_connection_t *raw = c.raw();
    const xcb_window_t w = xcb_generate_id(raw);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(raw)).data;
    xcb_create_window(raw, XCB_COPY_FROM_PARENT, w, c.root(), 0, 0, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    if (!wmName.isEmpty())
        xcb_change_property(raw, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, wmName.size(),
                            wmName.constData());
    if (netWmName)
        xcb_change_property(raw, XCB_PROP_MODE_REPLACE, w, c.atom(X11Connection::NetWmName),
                            c.atom(X11Connection::Utf8String), 8, netWmName->size(), netWmName->constData());
    const char cls[] = "rawwin\0RawWin";
    xcb_change_property(raw, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof cls, cls);
    xcb_map_window(raw, w);
    xcb_flush(raw);
    return w;
}

} // namespace

TEST(X11Desktop, WorkspaceFollowsActivationLaunchAndTermination)
{
    installAlphaAndBeta();
    XvfbSession session;
    REQUIRE_X(session);

    X11Workspace workspace(session.display());
    EXPECT_EQ(workspace.availability(), Workspace::Availability::Available);
    QStringList events;
    QObject::connect(&workspace, &Workspace::didLaunch, [&](const RunningApp &a) { events << "launch " + a.id; });
    QObject::connect(&workspace, &Workspace::didActivate, [&](const RunningApp &a) { events << "activate " + a.id; });
    QObject::connect(&workspace, &Workspace::didDeactivate, [&](const RunningApp &a) { events << "deactivate " + a.id; });
    QObject::connect(&workspace, &Workspace::didTerminate, [&](const RunningApp &a) { events << "terminate " + a.id; });

    const auto alpha = session.startXterm(QStringLiteral("Alpha title"), QStringLiteral("AlphaClass"));
    const auto beta = session.startXterm(QStringLiteral("Beta title"), QStringLiteral("BetaClass"));
    ASSERT_NE(alpha.window, 0u);
    ASSERT_NE(beta.window, 0u);

    ASSERT_TRUE(session.activate(alpha.window));
    ASSERT_TRUE(waitUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->id == QLatin1String("alpha");
    }));
    const auto front = *workspace.frontmostApplication();
    EXPECT_EQ(front.pid, alpha.pid);
    EXPECT_EQ(front.name, "Alpha App");
    ASSERT_TRUE(front.launchDate.has_value());
    EXPECT_LE(qAbs(front.launchDate->secsTo(QDateTime::currentDateTime())), 60);

    ASSERT_TRUE(waitUntil([&] { return workspace.runningApplications().size() == 2; }));
    QStringList ids;
    for (const RunningApp &app : workspace.runningApplications())
        ids << app.id;
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"alpha", "beta"}));

    ASSERT_TRUE(session.activate(beta.window));
    ASSERT_TRUE(waitUntil([&] { return events.contains("activate beta"); }));
    EXPECT_TRUE(events.contains("launch alpha"));
    EXPECT_TRUE(events.contains("launch beta"));
    EXPECT_LT(events.indexOf("deactivate alpha"), events.indexOf("activate beta"));
    EXPECT_GE(events.indexOf("deactivate alpha"), 0);

    session.stop(beta);
    ASSERT_TRUE(waitUntil([&] { return events.contains("terminate beta"); }));
    ASSERT_EQ(workspace.runningApplications().size(), 1);
    EXPECT_EQ(workspace.runningApplications().first().id, "alpha");
}

TEST(X11Desktop, InspectorsReadTitlesIdleTimeAndVisibleWindows)
{
    XvfbSession session;
    REQUIRE_X(session);
    const QStringList big{QStringLiteral("-geometry"), QStringLiteral("120x40+0+0")};
    const auto back = session.startXterm(QStringLiteral("Back window"), QStringLiteral("Back"), big);
    const auto front = session.startXterm(QStringLiteral("Front window"), QStringLiteral("Front"), big);
    ASSERT_NE(back.window, 0u);
    ASSERT_NE(front.window, 0u);
    ASSERT_TRUE(session.activate(front.window));

    EXPECT_EQ(WindowInspector::focusedWindowTitle(pid_t(front.pid)), "Front window");
    // Not focused: its main window's title.
    EXPECT_EQ(WindowInspector::focusedWindowTitle(pid_t(back.pid)), "Back window");
    EXPECT_FALSE(WindowInspector::focusedWindowTitle(999999));

    ASSERT_TRUE(session.xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")}));
    EXPECT_TRUE(waitUntil([] { return IdleDetector::secondsSinceLastInput() < 1.0; }));
    EXPECT_GE(IdleDetector::secondsSinceLastInput(), 0.0);

    const QList<ScreenWindow> windows = ScreenInspector::visibleWindows();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows[0].pid, front.pid);
    EXPECT_TRUE(windows[0].isFrontOnDisplay);
    EXPECT_EQ(windows[1].pid, back.pid);
    EXPECT_FALSE(windows[1].isFrontOnDisplay);
    // The frame is part of the window: openbox puts a title bar above the client.
    EXPECT_LT(windows[0].bounds.top(), 1.0);
    EXPECT_GT(windows[0].bounds.width(), 200);

    // Minimised windows are not on screen.
    ASSERT_TRUE(session.xdotool({QStringLiteral("windowminimize"), QString::number(front.window)}));
    ASSERT_TRUE(waitUntil([&] { return ScreenInspector::visibleWindows().size() == 1; }));
    EXPECT_EQ(ScreenInspector::visibleWindows().first().pid, back.pid);
    EXPECT_TRUE(ScreenInspector::visibleWindows().first().isFrontOnDisplay);
}

TEST(X11Desktop, WindowFactsAndPidsAreAskedOfAllWindowsInOneExchange)
{
    XvfbSession session;
    REQUIRE_X(session);
    auto own = X11Connection::open(session.display());
    ASSERT_TRUE(own);
    constexpr int count = 12;
    QList<quint32> made;
    for (int i = 0; i < count; ++i)
        made << makeWindow(*own, "Window " + QByteArray::number(i), std::nullopt);
    auto conn = X11Connection::open(session.display());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(XvfbSession::waitFor([&] {
        const QList<xcb_window_t> stack = conn->stackingBottomToTop();
        return std::all_of(made.cbegin(), made.cend(),
                           [&](quint32 w) { return stack.contains(w) && conn->isViewable(w); });
    }));

    const QList<xcb_window_t> stack = conn->stackingBottomToTop();
    // Whether questions go out together is told with the server held by another client for
    // the whole call, so that none is answered: sent together, they cost one wait on the socket
    // and then run out the one deadline they share; sent one after the other, each waits for its
    // own answer. Counting waits with the server answering would depend on how fast it answers
    // on a busy machine.
    const auto waitsWhileHeld = [&](const auto &ask) {
        xcb_grab_server(own->raw());
        std::free(xcb_get_input_focus_reply(own->raw(), xcb_get_input_focus(own->raw()), nullptr));
        const quint64 waitsBefore = conn->blockingWaits();
        ask();
        const quint64 waits = conn->blockingWaits() - waitsBefore;
        xcb_ungrab_server(own->raw());
        xcb_flush(own->raw());
        return waits;
    };
    EXPECT_LE(waitsWhileHeld([&] { conn->windowFacts(stack); }), 3u);
    const QList<WindowFacts> facts = conn->windowFacts(stack);

    // The same facts as the questions asked one by one.
    ASSERT_EQ(facts.size(), stack.size());
    for (qsizetype i = 0; i < stack.size(); ++i) {
        const xcb_window_t w = stack[i];
        EXPECT_EQ(facts[i].viewable, conn->isViewable(w)) << i;
        EXPECT_EQ(facts[i].frame, conn->frameGeometry(w)) << i;
        EXPECT_EQ(facts[i].pid, conn->pid(w)) << i;
        EXPECT_EQ(facts[i].opacity, conn->opacity(w)) << i;
        EXPECT_EQ(facts[i].types, conn->atomsProperty(w, conn->atom(X11Connection::NetWmWindowType))) << i;
    }

    // The pids alone: two questions per window, sent together too.
    EXPECT_LE(waitsWhileHeld([&] { conn->pids(stack); }), 3u);
    const QList<pid_t> pids = conn->pids(stack);
    ASSERT_EQ(pids.size(), stack.size());
    for (qsizetype i = 0; i < stack.size(); ++i)
        EXPECT_EQ(pids[i], conn->pid(stack[i])) << i;
    EXPECT_EQ(pids.value(stack.indexOf(made.front())), getpid());

    for (quint32 w : made)
        xcb_destroy_window(own->raw(), w);
    xcb_flush(own->raw());
}

TEST(X11Desktop, OwnersAreAskedOnceAndAgainWhenTheyEnd)
{
    XvfbSession session;
    REQUIRE_X(session);
    const auto term = session.startXterm(QStringLiteral("Owner"), QStringLiteral("Owner"));
    ASSERT_NE(term.window, 0u);
    auto conn = X11Connection::open(session.display());
    ASSERT_TRUE(conn);
    const QList<xcb_window_t> stack = conn->stackingBottomToTop();
    const qsizetype at = stack.indexOf(term.window);
    ASSERT_GE(at, 0);
    EXPECT_EQ(conn->windowFacts(stack).value(at).pid, pid_t(term.pid));

    // Owners known from the last list need no exchange at all.
    const quint64 before = conn->blockingWaits();
    EXPECT_EQ(conn->pids(stack).value(at), pid_t(term.pid));
    EXPECT_EQ(conn->pid(term.window), pid_t(term.pid));
    EXPECT_EQ(conn->blockingWaits(), before);

    // Once the owner has ended, its window's id is asked again: the server may hand the id to
    // another program's window.
    session.stop(term);
    EXPECT_EQ(conn->pids(stack).value(at), 0);
    EXPECT_EQ(conn->windowFacts(stack).value(at).pid, 0);
}

TEST(X11Desktop, OddWindowNamesGiveDefinedTitles)
{
    XvfbSession session;
    REQUIRE_X(session);
    auto own = X11Connection::open(session.display());
    ASSERT_TRUE(own);
    struct Case {
        QByteArray wmName;
        std::optional<QByteArray> netWmName;
        std::optional<QString> title;
    };
    const Case cases[] = {
        {"Latin \xe9t\xe9", std::nullopt, QStringLiteral("Latin \u00e9t\u00e9")},
        {"", QByteArray("Bad \xff\xfe utf8"), QStringLiteral("Bad \ufffd\ufffd utf8")},
        {"Legacy", QByteArray(""), QStringLiteral("Legacy")}, // empty _NET_WM_NAME falls back
        {"", std::nullopt, std::nullopt},                     // no name at all
    };
    for (const Case &c : cases) {
        const quint32 w = makeWindow(*own, c.wmName, c.netWmName);
        ASSERT_TRUE(XvfbSession::waitFor([&] { return session.connection()->clientList().contains(w); }));
        ASSERT_TRUE(session.activate(w));
        EXPECT_EQ(WindowInspector::focusedWindowTitle(::getpid()), c.title) << c.wmName.toStdString();
        xcb_destroy_window(own->raw(), w);
        xcb_flush(own->raw());
        ASSERT_TRUE(XvfbSession::waitFor([&] { return !session.connection()->clientList().contains(w); }));
    }
}

TEST(X11Desktop, XtermTitlesOutsideLatin1ReadBackWhole)
{
    XvfbSession session;
    REQUIRE_X(session);
    const auto term = session.startXterm(QStringLiteral("Notes \u2014 draft \u00e9"), QStringLiteral("NotesTerm"));
    ASSERT_NE(term.window, 0u);
    ASSERT_TRUE(session.activate(term.window));
    EXPECT_EQ(WindowInspector::focusedWindowTitle(pid_t(term.pid)), QStringLiteral("Notes \u2014 draft \u00e9"));
}

TEST(X11Desktop, PrivateBrowserWindowsAreReportedWithoutTheirTitle)
{
    installEntry(QStringLiteral("google-chrome"), QStringLiteral("Google Chrome"), QStringLiteral("Google-chrome"));
    AppIdentityResolver::shared().reloadDesktopEntries();
    XvfbSession session;
    REQUIRE_X(session);
    BrowserInspector inspector;

    const auto open = session.startXterm(QStringLiteral("Docs - Google Chrome"), QStringLiteral("Google-chrome"));
    ASSERT_TRUE(session.activate(open.window));
    EXPECT_FALSE(inspector.activeTab(QStringLiteral("com.google.Chrome")));
    EXPECT_EQ(BrowserInspector::stripBrowserName(*WindowInspector::focusedWindowTitle(pid_t(open.pid)),
                                                 QStringLiteral("Google Chrome")),
              "Docs");

    const auto incognito = session.startXterm(QStringLiteral("Secret plans - Google Chrome (Incognito)"),
                                              QStringLiteral("Google-chrome"));
    ASSERT_TRUE(session.activate(incognito.window));
    EXPECT_EQ(inspector.activeTab(QStringLiteral("com.google.Chrome")), (BrowserTab{QString(), QString(), true}));
    // Another browser's id does not claim this window.
    EXPECT_FALSE(inspector.activeTab(QStringLiteral("org.mozilla.firefox")));
}

TEST(X11Desktop, WithoutAnXServerEverythingAnswersEmpty)
{
    const QByteArray saved = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":65000");
    EXPECT_FALSE(WindowSystem::current().isAvailable());
    EXPECT_FALSE(WindowInspector::focusedWindowTitle(::getpid()));
    EXPECT_EQ(IdleDetector::secondsSinceLastInput(), 0.0);
    EXPECT_TRUE(ScreenInspector::visibleWindows().isEmpty());
    EXPECT_EQ(currentDesktopSession(), DesktopSession::Unavailable);
    {
        X11Workspace workspace(":65000");
        EXPECT_EQ(workspace.availability(), Workspace::Availability::Unavailable);
        EXPECT_FALSE(workspace.frontmostApplication());
        EXPECT_TRUE(workspace.runningApplications().isEmpty());
    }
    qputenv("DISPLAY", saved);
}

TEST(X11Desktop, AReplyThatComesTooLateIsCountedAndDoesNotConfuseLaterOnes)
{
    XvfbSession session;
    REQUIRE_X(session);
    const auto term = session.startXterm(QStringLiteral("Late reply"), QStringLiteral("Late"));
    ASSERT_TRUE(session.activate(term.window));
    auto conn = X11Connection::open(session.display());
    ASSERT_TRUE(conn);
    // Another client grabs the server: nothing else is answered until it lets go.
    auto grabber = X11Connection::open(session.display());
    ASSERT_TRUE(grabber);
    xcb_grab_server(grabber->raw());
    // A round trip on the grabbing connection: the grab is in force once it is answered.
    std::free(grabber->waitReply(xcb_get_input_focus(grabber->raw()).sequence));
    conn->setReplyTimeout(100);
    EXPECT_EQ(conn->activeWindow(), 0u);
    EXPECT_FALSE(conn->title(term.window));
    EXPECT_GE(conn->timeouts(), 2u);
    xcb_ungrab_server(grabber->raw());
    xcb_flush(grabber->raw());
    conn->setReplyTimeout(X11Connection::replyTimeoutMs);
    const quint64 before = conn->timeouts();
    EXPECT_EQ(conn->activeWindow(), term.window);
    EXPECT_EQ(conn->title(term.window), "Late reply");
    EXPECT_EQ(conn->timeouts(), before);
}

TEST(X11Desktop, TheTitleInFrontIsReadInOneRoundTripTickAfterTick)
{
    XvfbSession session;
    REQUIRE_X(session);
    const auto first = session.startXterm(QStringLiteral("First title"), QStringLiteral("First"));
    const auto second = session.startXterm(QStringLiteral("Second title"), QStringLiteral("Second"));
    ASSERT_NE(first.window, 0u);
    ASSERT_NE(second.window, 0u);
    ASSERT_TRUE(session.activate(first.window));
    EXPECT_EQ(WindowInspector::focusedWindowTitle(pid_t(first.pid)), "First title");
    X11Connection *c = X11Connection::forCurrentThread();
    ASSERT_TRUE(c);
    // The same window in front: its title comes with the answer of which window that is, and
    // its owner is known.
    const quint64 waits = c->blockingWaits();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(WindowInspector::focusedWindowTitle(pid_t(first.pid)), "First title");
    EXPECT_LE(c->blockingWaits() - waits, 9u); // about one each; two or three each before
    // A new title is read as it is now, and another window in front by its own.
    ASSERT_TRUE(session.xdotool({QStringLiteral("set_window"), QStringLiteral("--name"), QStringLiteral("Renamed"),
        QString::number(first.window)}));
    EXPECT_TRUE(waitUntil([&] { return WindowInspector::focusedWindowTitle(pid_t(first.pid)) == QStringLiteral("Renamed"); }));
    ASSERT_TRUE(session.activate(second.window));
    EXPECT_EQ(WindowInspector::focusedWindowTitle(pid_t(second.pid)), "Second title");
    EXPECT_EQ(WindowInspector::focusedWindowTitle(pid_t(second.pid)), "Second title");
    EXPECT_EQ(WindowInspector::focusedWindowTitle(pid_t(first.pid)), "Renamed"); // not in front: its main window
}

TEST(X11Desktop, TheIdleTimeIsToldWithoutAskingTheServerWhileNobodyTouchesAnything)
{
    XvfbSession session(false);
    REQUIRE_X(session);
    auto asked = X11Connection::open(session.display()); // asks the server every time
    ASSERT_TRUE(asked);
    const auto idleNow = [&] { return asked->idleMilliseconds().value_or(0); };
    // Each phase on a thread of its own, so on a connection of its own, made at that moment.
    const auto onThread = [](const std::function<void(X11Connection &)> &work) {
        std::thread thread([&] {
            if (X11Connection *c = X11Connection::forCurrentThread())
                work(*c);
        });
        thread.join();
    };
    struct Reading {
        quint32 before = 0, told = 0, after = 0; // the asked answers around the told one
        quint64 asked = 0; // the told connection's questions to the server so far
    };
    // Readings every 50 ms; each told one lies between the asked answers around it.
    const auto readings = [&](X11Connection &c, int n) {
        std::vector<Reading> out;
        for (int i = 0; i < n; ++i) {
            Reading r;
            r.before = idleNow();
            r.told = c.idleMilliseconds().value_or(0);
            r.after = idleNow();
            r.asked = c.idleQuestions();
            out.push_back(r);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return out;
    };
    const auto expectTrue = [](const std::vector<Reading> &list) {
        // Never more than the server's (whose clock ticks in whole milliseconds, at times
        // coarsely); less by at most a loaded machine's round trip.
        for (const Reading &r : list) {
            EXPECT_GE(r.told + 250, r.before);
            EXPECT_LE(r.told, r.after + 20);
        }
    };

    // A desktop idle for over a second before the connection's first reading: after that one,
    // no reading waits for the server.
    ASSERT_TRUE(session.xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")}));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return idleNow() > 1300; }));
    std::vector<Reading> idle;
    onThread([&](X11Connection &c) { idle = readings(c, 12); });
    ASSERT_EQ(idle.size(), 12u);
    expectTrue(idle);
    EXPECT_EQ(idle.back().asked, idle[1].asked);
    EXPECT_GT(idle.back().told, idle[1].told);

    // Input comes, then a pause: readings ask while the pause is short, then stop asking; the
    // next input is told at once.
    std::vector<Reading> working, resting;
    quint32 afterInput = 0, afterInputAsked = 0;
    onThread([&](X11Connection &c) {
        c.idleMilliseconds(); // the alarms are set
        session.xdotool({QStringLiteral("mousemove"), QStringLiteral("40"), QStringLiteral("40")});
        XvfbSession::waitFor([&] { return idleNow() < 1000; });
        working = readings(c, 4); // well under a second since the input
        XvfbSession::waitFor([&] { return c.idleMilliseconds().value_or(0) > 1300; });
        resting = readings(c, 12);
        session.xdotool({QStringLiteral("mousemove"), QStringLiteral("80"), QStringLiteral("80")});
        XvfbSession::waitFor([&] { return idleNow() < 1000; });
        afterInput = c.idleMilliseconds().value_or(0);
        afterInputAsked = idleNow();
    });
    ASSERT_EQ(working.size(), 4u);
    ASSERT_EQ(resting.size(), 12u);
    expectTrue(working);
    expectTrue(resting);
    // Each answer under a second asks again at the next reading (a loaded machine may take the
    // pause past a second before the last of them).
    if (working.back().told < 1000) {
        EXPECT_GT(working.back().asked, working.front().asked) << working.back().told;
    }
    EXPECT_EQ(resting.back().asked, resting[1].asked);
    EXPECT_LE(afterInput, afterInputAsked + 20);
}

// What a browser's window count rests on: the titles of a program's other windows in every
// process of it (a browser started again on another folder is a second process of one
// executable), and each application's windows that left the desktop, counted from the moment the
// watcher knew them all.
TEST(X11Desktop, AProgramsWindowsInEveryProcessAndThoseThatClosed)
{
    installAlphaAndBeta();
    XvfbSession session;
    REQUIRE_X(session);
    const auto now = [] {
        struct timespec t {};
        ::clock_gettime(CLOCK_REALTIME, &t);
        return t;
    };
    const struct timespec beforeTheWatch = now();
    const auto first = session.startXterm(QStringLiteral("First"), QStringLiteral("AlphaClass"));
    const auto second = session.startXterm(QStringLiteral("Second"), QStringLiteral("AlphaClass"));
    const auto other = session.startXterm(QStringLiteral("Other"), QStringLiteral("BetaClass"));
    ASSERT_TRUE(session.activate(first.window));
    X11Workspace workspace(session.display());
    ASSERT_TRUE(waitUntil([&] { return workspace.runningApplications().size() == 2; }));
    const struct timespec watched = now();

    std::optional<QStringList> titles = WindowSystem::current().windowTitles(pid_t(first.pid), first.window);
    ASSERT_TRUE(titles);
    titles->sort();
    EXPECT_EQ(*titles, (QStringList {"Other", "Second"})); // three xterm processes, one program


    EXPECT_EQ(workspace.windowsClosedSince(QStringLiteral("alpha"), watched), 0u);
    EXPECT_EQ(workspace.windowsClosedSince(QStringLiteral("alpha"), beforeTheWatch), std::nullopt);
    // The windows there when the watch began did not come since; a new one did.
    EXPECT_EQ(workspace.windowsOpenedSince(QStringLiteral("alpha"), watched), 0u);
    ASSERT_NE(session.startXterm(QStringLiteral("Third"), QStringLiteral("AlphaClass")).window, 0u);
    ASSERT_TRUE(waitUntil([&] { return workspace.windowsOpenedSince(QStringLiteral("alpha"), watched) == 1u; }));
    EXPECT_EQ(workspace.windowsOpenedSince(QStringLiteral("beta"), watched), 0u);
    session.stop(second);
    ASSERT_TRUE(waitUntil([&] { return workspace.windowsClosedSince(QStringLiteral("alpha"), watched) == 1u; }));
    EXPECT_EQ(workspace.windowsClosedSince(QStringLiteral("beta"), watched), 0u);
    EXPECT_EQ(workspace.windowsClosedSince(QStringLiteral("alpha"), now()), 0u);
    session.stop(other);
    ASSERT_TRUE(waitUntil([&] { return workspace.windowsClosedSince(QStringLiteral("beta"), watched) == 1u; }));
    EXPECT_EQ(workspace.windowsClosedSince(QStringLiteral("alpha"), watched), 1u);
}

TEST(X11Desktop, AnotherWindowOfTheSameApplicationIsASwitchNotAnActivation)
{
    XvfbSession session;
    REQUIRE_X(session);
    const auto first = session.startXterm(QStringLiteral("First"), QStringLiteral("Same"));
    const auto second = session.startXterm(QStringLiteral("Second"), QStringLiteral("Same"));
    ASSERT_TRUE(session.activate(first.window));
    X11Workspace workspace(session.display());
    ASSERT_TRUE(waitUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->pid == first.pid;
    }));
    QCoreApplication::processEvents(); // what the start-up posted is not part of the switch
    QStringList events;
    QObject::connect(&workspace, &Workspace::didActivate, [&](const RunningApp &) { events << "activate"; });
    QObject::connect(&workspace, &Workspace::didDeactivate, [&](const RunningApp &) { events << "deactivate"; });
    QObject::connect(&workspace, &Workspace::didSwitchWindow, [&](const RunningApp &a) { events << "switch " + QString::number(a.pid); });

    ASSERT_TRUE(session.activate(second.window));
    ASSERT_TRUE(waitUntil([&] { return events.contains("switch " + QString::number(second.pid)); }));
    EXPECT_FALSE(events.contains("activate"));
    EXPECT_FALSE(events.contains("deactivate")); // the window manager's brief gap is not a deactivation
    EXPECT_EQ(workspace.runningApplications().size(), 1);
}

// A window that came to the front and left it again before the watcher looked, however briefly,
// is never lost: either each front window is published (two changes counted) or the switch is
// reported as missed. A single switch is neither.
TEST(X11Desktop, AWindowInFrontForAnInstantIsNeverLost)
{
    XvfbSession session;
    REQUIRE_X(session);
    const auto normal = session.startXterm(QStringLiteral("Normal"), QStringLiteral("Glance"));
    const auto other = session.startXterm(QStringLiteral("Other"), QStringLiteral("Glance"));
    ASSERT_NE(normal.window, 0u);
    ASSERT_NE(other.window, 0u);
    const QString n = QString::number(normal.window), o = QString::number(other.window);
    struct Case {
        const char *name;
        QStringList xdotool;
        QList<quint32> focused; // the windows that take the focus, in order
    };
    const Case cases[] = {
        {"one activation", {"windowactivate", n}, {normal.window}},
        {"two activations in one call", {"windowactivate", n, "windowactivate", o}, {normal.window, other.window}},
        {"one Alt+Tab", {"key", "alt+Tab"}, {normal.window}},
    };
    X11Workspace workspace(session.display());
    // The windows that took the focus, as the test's own connection hears it.
    const std::unique_ptr<X11Connection> listener = X11Connection::open(session.display());
    ASSERT_TRUE(listener);
    for (const quint32 window : {normal.window, other.window}) {
        const uint32_t focusChanges = XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_change_window_attributes(listener->raw(), window, XCB_CW_EVENT_MASK, &focusChanges);
    }
    xcb_flush(listener->raw());
    QList<quint32> focused;
    const auto hear = [&] {
        while (xcb_generic_event_t *event = xcb_poll_for_event(listener->raw())) {
            const auto *focus = reinterpret_cast<xcb_focus_in_event_t *>(event);
            if ((event->response_type & 0x7f) == XCB_FOCUS_IN && focus->mode == XCB_NOTIFY_MODE_NORMAL)
                focused << focus->event;
            std::free(event);
        }
        return focused;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The normal window last before the other, which is in front: Alt+Tab goes to the normal one.
        ASSERT_TRUE(session.activate(normal.window));
        ASSERT_TRUE(session.activate(other.window));
        ASSERT_TRUE(waitUntil([&] {
            const auto front = workspace.frontmostApplication();
            return front && session.connection()->activeWindow() == other.window;
        }));
        QThread::msleep(300);
        QCoreApplication::processEvents();
        hear();
        focused.clear();
        int missed = 0;
        const QMetaObject::Connection connection = QObject::connect(&workspace, &Workspace::didMissSwitch, [&] { ++missed; });
        const quint64 before = workspace.frontChanges();
        ASSERT_TRUE(session.xdotool(c.xdotool));
        ASSERT_TRUE(waitUntil([&] { return hear() == c.focused; })) << focused.size();
        ASSERT_TRUE(waitUntil([&] { return session.connection()->activeWindow() == c.focused.last(); }));
        QThread::msleep(300);
        QCoreApplication::processEvents();
        QObject::disconnect(connection);
        const quint64 changes = workspace.frontChanges() - before;
        if (c.focused.size() > 1) {
            EXPECT_TRUE(missed > 0 || changes >= 2) << "changes " << changes;
        } else {
            EXPECT_EQ(missed, 0);
            EXPECT_EQ(changes, 1u);
        }
    }
}

// The server gives a window's id to a later program once the first program's window has gone (as
// to a browser killed and started again): the workspace names the new window's program.
// A program's new window covered again at once (a link opened from a chat program, the user going
// straight back to it): the watcher may read the front only after it went, yet never loses it.
TEST(X11Desktop, ANewWindowCoveredAtOnceIsNeverLost)
{
    XvfbSession session;
    REQUIRE_X(session);
    const auto other = session.startXterm(QStringLiteral("Other"), QStringLiteral("Glance"));
    ASSERT_NE(other.window, 0u);
    ASSERT_TRUE(session.activate(other.window));
    X11Workspace workspace(session.display());
    ASSERT_TRUE(waitUntil([&] { return workspace.frontmostApplication().has_value(); }));
    QThread::msleep(300);
    QCoreApplication::processEvents();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int missed = 0;
        const QMetaObject::Connection connection = QObject::connect(&workspace, &Workspace::didMissSwitch, [&] { ++missed; });
        const quint64 before = workspace.frontChanges();
        const QString title = QStringLiteral("Flick %1").arg(round);
        QProcess flick;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(session.display()));
        flick.setProcessEnvironment(env);
        flick.start(QStringLiteral("xterm"), {QStringLiteral("-T"), title});
        ASSERT_TRUE(flick.waitForStarted());
        ASSERT_TRUE(session.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"), "^" + title + "$",
                                     QStringLiteral("windowactivate"), QString::number(other.window)}));
        ASSERT_TRUE(waitUntil([&] { return session.connection()->activeWindow() == other.window; }));
        QThread::msleep(300);
        QCoreApplication::processEvents();
        QObject::disconnect(connection);
        EXPECT_TRUE(missed > 0 || workspace.frontChanges() - before >= 2) << "changes " << workspace.frontChanges() - before;
        flick.kill();
        flick.waitForFinished();
    }
}

TEST(X11Desktop, AWindowIdUsedAgainNamesTheNewProgram)
{
    installAlphaAndBeta();
    XvfbSession session;
    REQUIRE_X(session);
    X11Workspace workspace(session.display());
    const auto frontId = [&] {
        const auto front = workspace.frontmostApplication();
        return front ? front->id : QString();
    };
    const auto first = session.startXterm(QStringLiteral("Alpha title"), QStringLiteral("AlphaClass"));
    ASSERT_TRUE(session.activate(first.window));
    ASSERT_TRUE(waitUntil([&] { return frontId() == QLatin1String("alpha"); }));
    session.stop(first);
    const auto second = session.startXterm(QStringLiteral("Beta title"), QStringLiteral("BetaClass"));
    if (second.window != first.window)
        GTEST_SKIP() << "the server gave the new window another id";
    ASSERT_TRUE(session.activate(second.window));
    EXPECT_TRUE(waitUntil([&] { return frontId() == QLatin1String("beta"); })) << frontId().toStdString();
}

// The shared workspace ends its watcher when the application object goes; what it last saw
// stays readable and nothing more is reported.
TEST(X11Desktop, AStoppedWatcherKeepsItsLastPicture)
{
    installAlphaAndBeta();
    XvfbSession session;
    REQUIRE_X(session);
    const auto alpha = session.startXterm(QStringLiteral("Alpha title"), QStringLiteral("AlphaClass"));
    const auto beta = session.startXterm(QStringLiteral("Beta title"), QStringLiteral("BetaClass"));
    ASSERT_NE(alpha.window, 0u);
    ASSERT_NE(beta.window, 0u);
    auto frontId = [](const Workspace &w) {
        const auto front = w.frontmostApplication();
        return front ? front->id : QString();
    };

    X11Workspace stopped(session.display());
    ASSERT_TRUE(session.activate(alpha.window));
    ASSERT_TRUE(waitUntil([&] { return frontId(stopped) == QLatin1String("alpha"); }));
    stopped.stopWatching();
    stopped.stopWatching();
    // The watcher queues its signals after it publishes the picture; once it has ended, every one
    // it sent is in the queue and is delivered here, before the listener joins.
    QCoreApplication::processEvents();
    QStringList events;
    QObject::connect(&stopped, &Workspace::didActivate, [&](const RunningApp &a) { events << a.id; });

    // A live workspace on the same display is the witness that the change happened.
    X11Workspace live(session.display());
    ASSERT_TRUE(session.activate(beta.window));
    ASSERT_TRUE(waitUntil([&] { return frontId(live) == QLatin1String("beta"); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(frontId(stopped), QLatin1String("alpha"));
    EXPECT_EQ(stopped.runningApplications().size(), 2);
    EXPECT_TRUE(events.isEmpty()) << events.join(u' ').toStdString();
}

namespace {

// A window that takes no part in the window manager's stacking, at a place of the test's choosing.
quint32 makeOverlay(X11Connection &c, QRect at)
{
    xcb_connection_t *raw = c.raw();
    const xcb_window_t w = xcb_generate_id(raw);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(raw)).data;
    const uint32_t values[] = {1};
    xcb_create_window(raw, XCB_COPY_FROM_PARENT, w, c.root(), int16_t(at.x()), int16_t(at.y()), uint16_t(at.width()),
                      uint16_t(at.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(raw, w);
    xcb_flush(raw);
    return w;
}

// What the server holds of a watched window and the windows over it, for a failing wait: the
// window's state, its top-level ancestor (the window manager's frame) and the root's children
// above that ancestor, bottom to top.
std::string coverPicture(X11Connection &c, quint32 window, quint32 cover, const std::vector<bool> &heard)
{
    xcb_connection_t *raw = c.raw();
    std::string out = "heard:";
    for (bool covered : heard)
        out += covered ? " covered" : " uncovered";
    out += c.isViewable(window) ? "; window viewable" : "; window not viewable";
    xcb_window_t top = window;
    for (int depth = 0; depth < 16; ++depth) {
        auto *tree = static_cast<xcb_query_tree_reply_t *>(c.waitReply(xcb_query_tree(raw, top).sequence));
        if (!tree)
            return out + "; window gone";
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == c.root() || parent == XCB_WINDOW_NONE)
            break;
        top = parent;
    }
    auto *tree = static_cast<xcb_query_tree_reply_t *>(c.waitReply(xcb_query_tree(raw, c.root()).sequence));
    if (!tree)
        return out;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    out += "; above the frame:";
    bool above = false;
    for (int i = 0; i < count; ++i) {
        if (children[i] == top) {
            above = true;
            continue;
        }
        if (!above)
            continue;
        auto *attributes = static_cast<xcb_get_window_attributes_reply_t *>(
            c.waitReply(xcb_get_window_attributes(raw, children[i]).sequence));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            out += children[i] == cover ? " [the cover]" : " " + std::to_string(children[i]);
            if (const auto frame = c.frameGeometry(children[i]); frame && children[i] != cover) {
                out += "(" + std::to_string(int(frame->width())) + "x" + std::to_string(int(frame->height())) + ")";
            }
        }
        std::free(attributes);
    }
    std::free(tree);
    return out + (above ? "" : " (frame not among the root's children)");
}

} // namespace

// A managed window covered whole by others is told as covered, and as uncovered when one of them
// goes; covered in part it is not. Watching another window starts afresh.
TEST(X11Desktop, AWindowCoveredWholeIsToldAndUncoveredAgain)
{
    XvfbSession session;
    REQUIRE_X(session);
    auto own = X11Connection::open(session.display());
    ASSERT_TRUE(own);
    const quint32 window = makeWindow(*own, "Dashboard", std::nullopt);
    std::optional<QRectF> frame;
    ASSERT_TRUE(waitUntil([&] {
        frame = own->frameGeometry(window);
        return own->isViewable(window) && frame && own->stackingBottomToTop().contains(window);
    }));
    std::vector<bool> heard;
    WindowCoverWatch watch([&](bool covered) { heard.push_back(covered); });
    watch.watch(window);
    EXPECT_FALSE(watch.isCovered());
    // The server holds the selection once watch() returns: what another client does from then
    // on (the toolkit's map, the windows below) is told, however busy the server is.
    auto *attributes = static_cast<xcb_get_window_attributes_reply_t *>(
        own->waitReply(xcb_get_window_attributes(own->raw(), window).sequence, 20000));
    ASSERT_TRUE(attributes);
    EXPECT_TRUE(attributes->all_event_masks & XCB_EVENT_MASK_VISIBILITY_CHANGE);
    std::free(attributes);

    // A corner covered: still to be seen.
    const QRect place = frame->toAlignedRect();
    const quint32 corner = makeOverlay(*own, QRect(place.topLeft(), QSize(60, 60)));
    // A round trip after the corner's map: the server has sent what it caused by then.
    std::free(own->waitReply(xcb_get_input_focus(own->raw()).sequence));
    QCoreApplication::processEvents();
    EXPECT_FALSE(watch.isCovered());

    // Covered whole, then uncovered.
    // The whole screen and more: the window manager may still be placing the frame read above.
    const quint32 cover = makeOverlay(*own, QRect(-100, -100, 8000, 8000));
    ASSERT_TRUE(waitUntil([&] { return watch.isCovered(); })) << coverPicture(*own, window, cover, heard);
    xcb_unmap_window(own->raw(), cover);
    xcb_flush(own->raw());
    ASSERT_TRUE(waitUntil([&] { return !watch.isCovered(); })) << coverPicture(*own, window, cover, heard);
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));

    // Covered again while watching nothing, then another window: nothing heard meanwhile.
    watch.watch(0);
    xcb_map_window(own->raw(), cover);
    xcb_flush(own->raw());
    std::free(own->waitReply(xcb_get_input_focus(own->raw()).sequence));
    QCoreApplication::processEvents();
    EXPECT_FALSE(watch.isCovered());
    watch.watch(corner);
    EXPECT_FALSE(watch.isCovered());
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}
