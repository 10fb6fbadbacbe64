// Debian's Chromium on the test's own desktop, with a private profile and pages served from
// 127.0.0.1, and the built program reading its session file: nothing before the user allows the
// browser in the Permissions tab; then each tab's address and title for the time it was in front;
// never an address from a private window. Then scenarios with a record of what was in front when:
// private windows beside a normal one visible, minimized and closed, fast tab switches, a page
// that changes its address itself, a window made full screen at once, an app window, a glance
// the program missed while it was held up, two profiles, a killed browser started again and
// restored, and restored slowly after a while on the New Tab page. Screenshots of
// the Permissions tab and the Websites and YouTube pages go to build/browser-screens (or
// $PELLMORA_SCREENS/browser).
#include "ChromiumDesktop.h"

using namespace pellmora;
using namespace pellmora::test;
using namespace pellmora::test::chromium;

TEST(ChromiumTabs, AllowedTabsAreRecordedWithAddressAndTitleAndPrivateOnesNever)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        << "Debian's chromium is missing: scripts/setup installs it";
    ProgramDesktop::Options options;
    options.config = config;
    ProgramDesktop d(options);
    if (!d.isReady())
        GTEST_SKIP() << d.error().toStdString();
    PageServer server;
    ASSERT_NE(server.port(), 0);

    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    const qint64 pid = program->processId();

    Chromium chromium(d, server.port(),
                      {QStringLiteral("http://alpha.test/"), QStringLiteral("http://beta.test/"), QStringLiteral("http://gamma.test/")});
    quint32 browser = 0;
    ASSERT_TRUE(waitFor([&] {
        return (browser = d.windowTitled([](const QString &t) { return t == QStringLiteral("Alpha - Chromium"); })) != 0;
    }, 60000)) << "Chromium did not show its first tab; windows: " << d.windowTitles().join(", ").toStdString();

    // Not allowed yet: the browser is followed by title only.
    ASSERT_TRUE(d.activate(browser));
    QThread::msleep(3000);

    // --- "Allow" in the Permissions tab.
    const quint32 settings = openSettings(d, pid);
    ASSERT_NE(settings, 0u) << "the settings window did not open on Permissions";
    ASSERT_TRUE(waitFor([&] { return d.activeWindow() == settings; }));
    shoot(d, settings, QStringLiteral("permissions-before-light"));
    ASSERT_TRUE(d.click(settings, -75, 216)); // the Chromium row's "Allow"
    ASSERT_TRUE(waitFor([&] {
        return d.setting(QStringLiteral("browserAccess/") + chromiumID).toString() == QStringLiteral("allowed");
    }, 10000)) << "Allow did not allow";
    shoot(d, settings, QStringLiteral("permissions-allowed-light"));
    d.key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(waitFor([&] { return d.windowOf(pid, [](const QString &t) { return t.endsWith(QStringLiteral("Permissions")); }) == 0; }));

    // --- Each tab in front for a while, switched with the keyboard.
    ASSERT_TRUE(d.activate(browser));
    for (const char *page : {"Alpha", "Beta", "Gamma", "Alpha"}) {
        const QString key = QStringLiteral("ctrl+%1").arg(page == QStringLiteral("Beta") ? 2 : page == QStringLiteral("Gamma") ? 3 : 1);
        ASSERT_TRUE(d.key(key));
        const QString title = QString::fromLatin1(page) + QStringLiteral(" - Chromium");
        ASSERT_TRUE(waitFor([&] { return d.title(browser) == title; }, 10000)) << page;
        QThread::msleep(7000); // the browser writes within seconds; the address then joins the session
    }

    // --- A private window: its page is never written, and no address is recorded for it.
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+shift+n")));
    quint32 privateWindow = 0;
    ASSERT_TRUE(waitFor([&] {
        privateWindow = d.activeWindow();
        return privateWindow != 0 && privateWindow != browser && d.title(privateWindow).endsWith(QStringLiteral("Chromium"));
    }, 20000));
    QThread::msleep(1000);
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+l")));
    ASSERT_TRUE(d.type(QStringLiteral("http://secret.test/")));
    ASSERT_TRUE(d.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitFor([&] { return d.title(privateWindow) == QStringLiteral("Secret diary - Chromium"); }, 15000))
        << d.title(privateWindow).toStdString();
    QThread::msleep(7000);

    // The program writes what is open when it ends.
    ASSERT_TRUE(ProgramDesktop::terminate(*program));
    const QList<ActivitySession> sessions = chromiumSessions(d.dataFile());
    QMap<QString, double> seconds;
    for (const ActivitySession &s : sessions) {
        EXPECT_FALSE(s.url && s.url->contains(QStringLiteral("secret"))) << "a private page's address was recorded";
        if (s.url)
            seconds[s.title + u' ' + *s.url] += s.end - s.start;
    }
    // Seven seconds in front, less the browser's delay in writing its session, which a loaded
    // machine stretches.
    for (const char *page : {"Alpha http://alpha.test/", "Beta http://beta.test/", "Gamma http://gamma.test/"})
        EXPECT_GE(seconds.value(QString::fromLatin1(page)), 2.5) << page << "; recorded: "
                                                                  << QStringList(seconds.keys()).join(", ").toStdString();

    // --- The Websites page lists the domains.
    QProcess *again = d.launch();
    ASSERT_TRUE(again);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    const quint32 dashboard = openDashboard(d, again->processId());
    ASSERT_NE(dashboard, 0u);
    EXPECT_TRUE(d.title(dashboard).startsWith(QStringLiteral("Websites"))) << d.title(dashboard).toStdString();
    shoot(d, dashboard, QStringLiteral("websites-light"));
    EXPECT_TRUE(ProgramDesktop::terminate(*again));

    // --- The same pages in dark, from a copy of this home's data on a desktop that prefers dark.
    ProgramDesktop::Options darkOptions;
    darkOptions.config = config + "browserAccess\\" + chromiumID.toLatin1() + "=allowed\n";
    darkOptions.colorScheme = 1;
    ProgramDesktop dark(darkOptions);
    ASSERT_TRUE(dark.isReady()) << dark.error().toStdString();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(dark.dataFile()).path()));
    ASSERT_TRUE(QFile::copy(d.dataFile(), dark.dataFile()));
    QProcess *darkProgram = dark.launch();
    ASSERT_TRUE(darkProgram);
    ASSERT_TRUE(waitFor([&] { return dark.nameOwned(); }));
    const quint32 darkDashboard = openDashboard(dark, darkProgram->processId());
    ASSERT_NE(darkDashboard, 0u);
    shoot(dark, darkDashboard, QStringLiteral("websites-dark"));
    dark.key(QStringLiteral("ctrl+w"));
    const quint32 darkSettings = openSettings(dark, darkProgram->processId());
    ASSERT_NE(darkSettings, 0u);
    shoot(dark, darkSettings, QStringLiteral("permissions-dark"));
    EXPECT_TRUE(ProgramDesktop::terminate(*darkProgram));
}

// ---- Scenarios with a record of what was in front when ----

// One window of normal tabs, switched fast and slowly; a page that changes its address itself; a
// private window in front of the normal one visible, minimized and closed; a new normal window.
TEST_F(ChromiumScenarios, PrivateWindowsInPageNavigationsAndFastSwitching)
{
    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));

    QStringList urls {QStringLiteral("http://alpha.test/"), QStringLiteral("http://video.test/watch?v=1")};
    for (int i = 1; i <= 6; ++i)
        urls << QStringLiteral("http://p%1.test/").arg(i);
    Chromium chromium(d, server.port(), urls);
    const quint32 normal = windowShowing(d, QStringLiteral("Alpha"));
    ASSERT_NE(normal, 0u) << d.windowTitles().join(", ").toStdString();
    ASSERT_TRUE(d.activate(normal));
    // The record starts once the browser has written its first session file: before it, nothing
    // can tell the window's address, and a loaded machine delays that first write by seconds.
    const QDir sessions(d.home() + QStringLiteral("/config/chromium/Default/Sessions"));
    ASSERT_TRUE(waitFor([&] { return !sessions.entryList({QStringLiteral("Session_*")}, QDir::Files).isEmpty(); }, 60000))
        << "Chromium wrote no session file";
    FrontRecord record;
    record.page(QStringLiteral("http://alpha.test/"));
    ASSERT_TRUE(hold(d, normal, QStringLiteral("Alpha"), 7));

    // Fast and slow tab switches (Ctrl+3 is p1 ...).
    const QList<std::pair<int, int>> switches = {{3, 1}, {4, 1}, {5, 7}, {6, 1}, {7, 7}, {8, 2}, {3, 7}};
    for (const auto &[tab, seconds] : switches) {
        ASSERT_TRUE(d.key(QStringLiteral("ctrl+%1").arg(tab)));
        record.page(QStringLiteral("http://p%1.test/").arg(tab - 2));
        ASSERT_TRUE(hold(d, normal, QStringLiteral("P%1").arg(tab - 2), seconds)) << tab;
    }

    // The video page moves to its next video by itself.
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+2")));
    record.page(QStringLiteral("http://video.test/watch?v=1"));
    ASSERT_TRUE(hold(d, normal, QStringLiteral("First video"), 7));
    ASSERT_TRUE(d.key(QStringLiteral("n")));
    record.page(QStringLiteral("http://video.test/watch?v=2"));
    ASSERT_TRUE(hold(d, normal, QStringLiteral("Second video"), 8));
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+1")));
    record.page(QStringLiteral("http://alpha.test/"));
    ASSERT_TRUE(hold(d, normal, QStringLiteral("Alpha"), 6));

    // A private window in front of the visible normal one (it opens at the same place).
    record.changing();
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+shift+n")));
    const quint32 secret = newActiveWindow(d, {normal});
    ASSERT_NE(secret, 0u);
    record.privateWindow();
    ASSERT_TRUE(openAddress(d, QStringLiteral("http://secret.test/")));
    ASSERT_TRUE(hold(d, secret, QStringLiteral("Secret diary"), 8));
    // Back to the normal window, which the browser's log already holds as its active one.
    ASSERT_TRUE(d.activate(normal));
    record.page(QStringLiteral("http://alpha.test/"));
    ASSERT_TRUE(hold(d, normal, QStringLiteral("Alpha"), 7));
    // The normal window minimized.
    ASSERT_TRUE(d.activate(secret));
    record.privateWindow();
    d.xdotoolLines({QStringLiteral("windowminimize"), QString::number(normal)});
    QThread::msleep(8000);
    // The normal window back, then closed: the private one stays.
    ASSERT_TRUE(d.activate(normal));
    record.page(QStringLiteral("http://alpha.test/"));
    ASSERT_TRUE(hold(d, normal, QStringLiteral("Alpha"), 7));
    record.changing();
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+shift+w")));
    ASSERT_TRUE(waitFor([&] { return d.title(normal).isEmpty(); }, 20000));
    ASSERT_TRUE(d.activate(secret));
    record.privateWindow();
    QThread::msleep(8000);
    // A new normal window, opened from the private one.
    record.changing();
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+n")));
    const quint32 fresh = newActiveWindow(d, {normal, secret});
    ASSERT_NE(fresh, 0u);
    ASSERT_TRUE(openInNewWindow(d, fresh, QStringLiteral("http://beta.test/"), QStringLiteral("Beta")));
    record.page(QStringLiteral("http://beta.test/"));
    // The browser has been seen to write a new window's first typed address some six seconds late.
    ASSERT_TRUE(hold(d, fresh, QStringLiteral("Beta"), 12));
    // A page recorded before, opened by another program in a new window that the user makes full
    // screen at once: the browser writes the window with its normal bounds, so its activation does
    // not tell it, and while the private window is open its title tells nothing either (the private
    // window could show that title): its time may stay "Private Browsing", but never another page's.
    record.changing();
    {
        Chromium opener(d, server.port(), {QStringLiteral("http://alpha.test/")},
                        {QStringLiteral("--profile-directory=Default"), QStringLiteral("--new-window")});
        const quint32 full = newActiveWindow(d, {normal, secret, fresh});
        ASSERT_NE(full, 0u);
        ASSERT_TRUE(waitFor([&] { return d.title(full) == QStringLiteral("Alpha - Chromium"); }, 20000));
        ASSERT_TRUE(d.key(QStringLiteral("F11")));
        ASSERT_TRUE(waitFor([&] { return d.activeWindow() == full && isFullScreen(full); }, 10000));
        record.page(QStringLiteral("http://alpha.test/"), true);
        ASSERT_TRUE(hold(d, full, QStringLiteral("Alpha"), 10));
        printSessionFiles(d, "full screen");
    }
    // An app window (`--app=URL`), which the browser keeps in a file of its own.
    record.changing();
    {
        Chromium app(d, server.port(), {},
                     {QStringLiteral("--profile-directory=Default"), QStringLiteral("--app=http://calendar.test/")});
        quint32 calendar = 0;
        ASSERT_TRUE(waitFor([&] { return (calendar = d.windowTitled([](const QString &t) { return t == QStringLiteral("Calendar"); })) != 0; }, 30000))
            << d.windowTitles().join(", ").toStdString();
        ASSERT_TRUE(d.activate(calendar));
        record.page(QStringLiteral("http://calendar.test/"));
        QThread::msleep(10000);
    }
    record.end();

    ASSERT_TRUE(ProgramDesktop::terminate(*program));
    expectStoredRecordHolds(d, record, {QStringLiteral("secret")});

    // The Websites and YouTube pages after all this.
    QProcess *again = d.launch();
    ASSERT_TRUE(again);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    const quint32 dashboard = openDashboard(d, again->processId());
    ASSERT_NE(dashboard, 0u);
    shoot(d, dashboard, QStringLiteral("scenarios-websites-light"));
    d.key(QStringLiteral("ctrl+w"));
    EXPECT_TRUE(ProgramDesktop::terminate(*again));
    {
        QSettings stored(d.configFile(), QSettings::IniFormat);
        stored.setValue(QStringLiteral("dashboardSection"), QStringLiteral("youtube"));
    }
    QProcess *third = d.launch();
    ASSERT_TRUE(third);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    const quint32 videos = openDashboard(d, third->processId());
    ASSERT_NE(videos, 0u);
    shoot(d, videos, QStringLiteral("scenarios-youtube-light"));
    EXPECT_TRUE(ProgramDesktop::terminate(*third));
}

// Two maximized windows, a normal and a private one, stand at the same place. The program starts
// after the browser, with the private window in front; a short visit to the normal window makes
// the browser write an activation when the private one is in front again; so does another, while
// the program is held up (a busy machine) and does not see it. Nothing of the private window may
// be stored, and the normal window keeps its own address.
TEST_F(ChromiumScenarios, TwoMaximizedWindowsNormalAndPrivateWithTheProgramStartedAfter)
{

    Chromium chromium(d, server.port(), {QStringLiteral("http://docs.test/")});
    const quint32 normal = windowShowing(d, QStringLiteral("Docs"));
    ASSERT_NE(normal, 0u) << d.windowTitles().join(", ").toStdString();
    ASSERT_TRUE(d.activate(normal));
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+shift+n")));
    const quint32 secret = newActiveWindow(d, {normal});
    ASSERT_NE(secret, 0u);
    QThread::msleep(1000);
    ASSERT_TRUE(openAddress(d, QStringLiteral("http://secret.test/")));
    ASSERT_TRUE(waitFor([&] { return d.title(secret) == QStringLiteral("Secret diary - Chromium"); }, 15000)) << d.title(secret).toStdString();
    ASSERT_TRUE(maximizeAll({normal, secret})) << "the windows are not both maximized";
    // The browser has written all it owes before the program starts.
    QThread::msleep(4000);

    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    ASSERT_TRUE(d.activate(secret));
    FrontRecord record;
    record.privateWindow();
    QThread::msleep(8000);
    // The normal window for a moment: the browser writes its activation once the private one is back.
    ASSERT_TRUE(d.activate(normal));
    record.page(QStringLiteral("http://docs.test/"), true);
    QThread::msleep(1400);
    ASSERT_TRUE(d.activate(secret));
    record.privateWindow();
    QThread::msleep(5000);
    // The glance the program misses: it is stopped meanwhile, and continued once the private
    // window is back in front.
    const pid_t pid = pid_t(program->processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const bool stopped = waitFor([&] { return ProgramDesktop::isStopped(pid); }, 10000);
    const bool glanced = stopped && d.activate(normal);
    record.page(QStringLiteral("http://docs.test/"), true);
    QThread::msleep(300);
    const bool back = d.activate(secret);
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(glanced && back);
    record.privateWindow();
    QThread::msleep(14000);
    // A stay in the normal window.
    ASSERT_TRUE(d.activate(normal));
    record.page(QStringLiteral("http://docs.test/"));
    QThread::msleep(10000);
    ASSERT_TRUE(d.activate(secret));
    record.privateWindow();
    QThread::msleep(10000);
    record.end();

    expectNoSecretInFiles(d.home(), {QStringLiteral("secret")});
    ASSERT_TRUE(ProgramDesktop::terminate(*program));
    expectStoredRecordHolds(d, record, {QStringLiteral("secret")});
    expectNoSecretInFiles(d.home(), {QStringLiteral("secret")});
}

// Two profiles of one browser (each alone, both, one started again), then the browser killed and
// started again with "Restore pages?" waiting: the file of the killed run answers nothing, until a
// new window makes the browser write a new file.
TEST_F(ChromiumScenarios, TwoProfilesAndACrashedBrowser)
{
    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    FrontRecord record;
    // A profile that joins a running browser: its window is known once the profile's session file
    // says it was activated, which a loaded machine writes seconds late. Its stay is counted from
    // that write.
    const QDir defaultSessions(d.home() + QStringLiteral("/config/chromium/Default/Sessions"));
    const auto writtenSince = [&](const QDateTime &activated) {
        return waitFor([&] {
            for (const QFileInfo &file : defaultSessions.entryInfoList({QStringLiteral("Session_*")}, QDir::Files))
                if (file.lastModified() > activated)
                    return true;
            return false;
        }, 30000);
    };
    {
        // The second profile alone first.
        Chromium work(d, server.port(), {QStringLiteral("http://work.test/")}, {QStringLiteral("--profile-directory=Profile 2")});
        const quint32 w = windowShowing(d, QStringLiteral("Work"));
        ASSERT_NE(w, 0u) << d.windowTitles().join(", ").toStdString();
        ASSERT_TRUE(d.activate(w));
        record.page(QStringLiteral("http://work.test/"));
        ASSERT_TRUE(hold(d, w, QStringLiteral("Work"), 8));
        // The default profile joins it (the same browser process opens its window).
        record.changing();
        Chromium home(d, server.port(), {QStringLiteral("http://alpha.test/")}, {QStringLiteral("--profile-directory=Default")});
        const quint32 a = windowShowing(d, QStringLiteral("Alpha"));
        ASSERT_NE(a, 0u);
        const QDateTime alphaActivated = QDateTime::currentDateTime();
        ASSERT_TRUE(d.activate(a));
        EXPECT_TRUE(writtenSince(alphaActivated)) << "the profile's session file was not written";
        // Until its file holds the new window, the browser shows a window its files do not: no
        // title tells any of its windows, and a loaded machine may write the activation after
        // this first stay. It is told at its next activation.
        record.page(QStringLiteral("http://alpha.test/"), true);
        ASSERT_TRUE(hold(d, a, QStringLiteral("Alpha"), 8));
        ASSERT_TRUE(d.activate(w));
        record.page(QStringLiteral("http://work.test/"));
        ASSERT_TRUE(hold(d, w, QStringLiteral("Work"), 7));
        // The default profile's window closed, then the profile opened again.
        ASSERT_TRUE(d.activate(a));
        record.page(QStringLiteral("http://alpha.test/"));
        ASSERT_TRUE(hold(d, a, QStringLiteral("Alpha"), 3));
        record.changing();
        ASSERT_TRUE(d.key(QStringLiteral("ctrl+shift+w")));
        ASSERT_TRUE(waitFor([&] { return d.title(a).isEmpty(); }, 20000));
        ASSERT_TRUE(d.activate(w));
        record.page(QStringLiteral("http://work.test/"));
        ASSERT_TRUE(hold(d, w, QStringLiteral("Work"), 7));
        record.changing();
        Chromium again(d, server.port(), {QStringLiteral("http://gamma.test/")}, {QStringLiteral("--profile-directory=Default")});
        const quint32 g = windowShowing(d, QStringLiteral("Gamma"));
        ASSERT_NE(g, 0u);
        const QDateTime activated = QDateTime::currentDateTime();
        ASSERT_TRUE(d.activate(g));
        // A profile opened again in a running browser, as above.
        EXPECT_TRUE(writtenSince(activated)) << "the profile's session file was not written";
        record.page(QStringLiteral("http://gamma.test/"));
        ASSERT_TRUE(hold(d, g, QStringLiteral("Gamma"), 8));
        // The browser killed.
        record.changing();
        work.kill();
        ASSERT_TRUE(waitFor([&] { return d.windowTitled([](const QString &t) { return t.endsWith(QStringLiteral("Chromium")); }) == 0; }, 20000));
    }
    // Started again: "Restore pages?" waits, and the browser writes no session file until it is
    // answered; the page shown meanwhile is not told from a private one.
    record.changing();
    Chromium restarted(d, server.port(), {QStringLiteral("http://delta.test/")}, {QStringLiteral("--profile-directory=Default")});
    const quint32 delta = windowShowing(d, QStringLiteral("Delta"));
    ASSERT_NE(delta, 0u) << d.windowTitles().join(", ").toStdString();
    ASSERT_TRUE(d.activate(delta));
    record.page(QStringLiteral("http://delta.test/"), true);
    ASSERT_TRUE(hold(d, delta, QStringLiteral("Delta"), 8));
    // A new window makes the browser write its new file, and its windows are told from private
    // ones again: the new one at once unless another window in front moments before stands at its
    // place, the first one at its next activation.
    record.changing();
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+n")));
    const quint32 fresh = newActiveWindow(d, {delta});
    ASSERT_NE(fresh, 0u);
    ASSERT_TRUE(openInNewWindow(d, fresh, QStringLiteral("http://epsilon.test/"), QStringLiteral("Epsilon")));
    record.page(QStringLiteral("http://epsilon.test/"), true);
    ASSERT_TRUE(hold(d, fresh, QStringLiteral("Epsilon"), 8));
    ASSERT_TRUE(d.activate(delta));
    record.page(QStringLiteral("http://delta.test/"));
    ASSERT_TRUE(hold(d, delta, QStringLiteral("Delta"), 8));
    ASSERT_TRUE(d.activate(fresh));
    record.page(QStringLiteral("http://epsilon.test/"));
    ASSERT_TRUE(hold(d, fresh, QStringLiteral("Epsilon"), 8));
    // Killed again, and this time "Restore" pressed in the bubble: the new file holds the restored
    // windows without the titles of their pages, and the browser brings them to the front one
    // after another faster than a tick. What it writes then tells no window apart by the order of
    // events, so the restored window may stay undetermined for this stay; nothing of another page
    // may be stored over it.
    record.changing();
    restarted.kill();
    ASSERT_TRUE(waitFor([&] { return d.windowTitled([](const QString &t) { return t.endsWith(QStringLiteral("Chromium")); }) == 0; }, 20000));
    Chromium restoring(d, server.port(), {QStringLiteral("http://zeta.test/")}, {QStringLiteral("--profile-directory=Default")});
    const quint32 zeta = windowShowing(d, QStringLiteral("Zeta"));
    ASSERT_NE(zeta, 0u) << d.windowTitles().join(", ").toStdString();
    ASSERT_TRUE(d.activate(zeta));
    // The bubble's "Restore", below the window's top right corner, once the bubble has shown.
    QThread::msleep(2000);
    quint32 restored = 0;
    const auto isRestored = [](const QString &t) { return t == QStringLiteral("Delta - Chromium") || t == QStringLiteral("Epsilon - Chromium"); };
    for (int attempt = 0; attempt < 3 && restored == 0; ++attempt) {
        ASSERT_TRUE(d.click(zeta, -73, 187));
        waitFor([&] { return (restored = d.windowTitled(isRestored)) != 0; }, 10000);
    }
    ASSERT_NE(restored, 0u) << "nothing was restored; windows: " << d.windowTitles().join(", ").toStdString();
    const QString restoredPage = d.title(restored).startsWith(QStringLiteral("Delta")) ? QStringLiteral("Delta") : QStringLiteral("Epsilon");
    ASSERT_TRUE(d.activate(restored));
    record.page(QStringLiteral("http://%1.test/").arg(restoredPage.toLower()), true);
    ASSERT_TRUE(hold(d, restored, restoredPage, 8));
    record.end();

    ASSERT_TRUE(ProgramDesktop::terminate(*program));
    expectStoredRecordHolds(d, record, {});
}

// A browser killed and started again on its New Tab page, where the user stays a while before
// "Restore" in the bubble; the restored page comes slowly, as on a busy machine, in a tab behind
// it. The window is told by the page's title recorded with its address before the crash; the
// address covers the page's own time only, not the New Tab page's before it in that window.
TEST_F(ChromiumScenarios, ASlowRestoreAfterAWhileOnTheNewTabPage)
{
    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    const QString page = QStringLiteral("http://slow.example.test/?e");
    const auto browserWindows = [&] { return d.windowTitled([](const QString &t) { return t.endsWith(QStringLiteral("Chromium")); }); };
    FrontRecord record;
    {
        Chromium first(d, server.port(), {page});
        const quint32 w = windowShowing(d, QStringLiteral("Slow"));
        ASSERT_NE(w, 0u) << d.windowTitles().join(", ").toStdString();
        ASSERT_TRUE(d.activate(w));
        record.page(page);
        ASSERT_TRUE(hold(d, w, QStringLiteral("Slow"), 10));
        record.changing();
        first.kill();
        ASSERT_TRUE(waitFor([&] { return browserWindows() == 0; }, 20000));
    }
    Chromium restoring(d, server.port(), {});
    quint32 window = 0;
    ASSERT_TRUE(waitFor([&] { return (window = d.windowTitled([](const QString &t) { return t == QStringLiteral("New Tab - Chromium"); })) != 0; }, 60000))
        << d.windowTitles().join(", ").toStdString();
    ASSERT_TRUE(d.activate(window));
    // The New Tab page in front: nothing may carry the restored page's address over this time.
    record.privateWindow();
    QThread::msleep(15000);
    // "Restore" in the bubble below the window's top right corner: the page comes back in a tab
    // behind the New Tab page, slowly, and the user switches to it.
    record.changing();
    const auto restored = [&] { return d.title(window).startsWith(QStringLiteral("Slow")); };
    for (int attempt = 0; attempt < 3 && !restored(); ++attempt) {
        ASSERT_TRUE(d.click(window, -73, 187));
        QThread::msleep(2000);
        ASSERT_TRUE(d.key(QStringLiteral("ctrl+2")));
        waitFor(restored, 10000);
    }
    ASSERT_TRUE(restored()) << "nothing was restored; windows: " << d.windowTitles().join(", ").toStdString();
    record.page(page);
    ASSERT_TRUE(hold(d, window, QStringLiteral("Slow"), 12));
    record.end();

    ASSERT_TRUE(ProgramDesktop::terminate(*program));
    expectStoredRecordHolds(d, record, {});
}
