#include "Core/Permissions.h"
#include "Platform/BrowserSessions.h"
#include "Platform/ScriptRunner.h"
#include "Platform/Settings.h"
#include "Tracking/SystemInspectors.h"
#include "support/SnssWriter.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pellmora;
using pellmora::test::SnssWriter;

namespace {

struct Home {
    QTemporaryDir dir;
    BrowserProfiles::Environment env()
    {
        return BrowserProfiles::Environment {dir.path(), dir.path() + "/.config", "testhost"};
    }
    QString path(const QString &relative) const { return dir.path() + "/" + relative; }
    // A session file with one window of the given pages.
    QString session(const QString &profile, const QString &name, const QList<std::pair<QString, QString>> &pages,
                    qint32 selected = 0)
    {
        QDir().mkpath(path(profile + "/Sessions"));
        const QString file = name == "Current Session" ? path(profile + "/" + name) : path(profile + "/Sessions/" + name);
        SnssWriter w;
        w.openWindow(1, 10, pages, selected).activeWindow(1);
        w.appendTo(file);
        return file;
    }
    void write(const QString &relative, const QByteArray &text)
    {
        QFile f(path(relative));
        QDir().mkpath(QFileInfo(f).absolutePath());
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
};

// The runner against a browser that runs on the test's home: its lock names this live process.
struct RunnerRig {
    Home home;
    double now = 100;
    LinuxScriptRunner::Screen screen;
    std::optional<QStringList> others = QStringList(); // the titles of the browser's other windows, when told
    std::optional<quint64> closed = 0;                 // the browser's windows that left the screen, when told
    std::optional<bool> consent = true;
    std::shared_ptr<LinuxScriptRunner> runner;
    std::shared_ptr<const CompiledScript> script;
    const QString id = "org.chromium.Chromium";

    // By default the browser starts after the runner (as when it is opened while Pellmora runs).
    explicit RunnerRig(bool browserFirst = false)
    {
        if (browserFirst)
            startBrowser(60);
        runner = std::make_shared<LinuxScriptRunner>([this](const QString &) { return consent; },
                                                     [this](const QString &) { return screen; }, home.env(),
                                                     [this] { return now; });
        script = runner->compile(BrowserInspector::activeTabSource(id, BrowserInspector::Engine::chromium));
        if (!browserFirst)
            startBrowser();
    }
    // The lock is made when the browser starts, `secondsAgo` before now.
    void startBrowser(int secondsAgo = 0)
    {
        const QString dir = home.path(".config/chromium");
        QDir().mkpath(dir);
        const QByteArray lock = (dir + "/SingletonLock").toLocal8Bit();
        QFile::remove(dir + "/SingletonLock");
        ASSERT_EQ(::symlink(("testhost-" + QString::number(::getpid())).toLocal8Bit().constData(), lock.constData()), 0);
        if (secondsAgo > 0) {
            struct timespec times[2];
            ::clock_gettime(CLOCK_REALTIME, &times[0]);
            times[0].tv_sec -= secondsAgo;
            times[1] = times[0];
            ASSERT_EQ(::utimensat(AT_FDCWD, lock.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        }
    }
    QString file(const QString &profile = "Default", const QString &name = "Session_1")
    {
        QDir().mkpath(home.path(".config/chromium/" + profile + "/Sessions"));
        return home.path(".config/chromium/" + profile + "/Sessions/" + name);
    }
    void write(SnssWriter w, const QString &profile = "Default", const QString &name = "Session_1")
    {
        ASSERT_TRUE(w.appendTo(file(profile, name)));
    }
    void show(quint32 window, QRect frame, const QString &title, bool maximized = false)
    {
        screen = LinuxScriptRunner::Screen {title, window, QRectF(frame), maximized, [this] { return others; },
                                            [this](const struct timespec &) { return closed; }, {}};
    }
    std::optional<BrowserTab> answer()
    {
        const ScriptRunner::Outcome out = runner->run(*script, id);
        std::optional<BrowserTab> tab = out.text ? BrowserInspector::parseActiveTab(*out.text) : std::nullopt;
        if (tab) {
            // Every answer names the window in front.
            EXPECT_EQ(tab->window, screen.window);
            tab->window = 0;
        }
        return tab;
    }
};

const BrowserTab undeterminedTab {"", "", true, true, false};
const QRect windowPlace(40, 40, 1000, 680);

BrowserTab tabPage(const QString &url, const QString &title, bool learned = false)
{
    return BrowserTab {url, title, false, false, learned};
}

} // namespace

TEST(BrowserProfilesTest, FindsEachBrowsersFoldersAndNoneForSafariOrArc)
{
    const BrowserProfiles::Environment env {"/home/u", "/home/u/.config", "h"};
    EXPECT_EQ(BrowserProfiles::userDataDirs("com.google.Chrome", env),
              QStringList({"/home/u/.config/google-chrome", "/home/u/.var/app/com.google.Chrome/config/google-chrome"}));
    EXPECT_EQ(BrowserProfiles::userDataDirs("org.chromium.Chromium", env),
              QStringList({"/home/u/.config/chromium", "/home/u/.var/app/org.chromium.Chromium/config/chromium",
                           "/home/u/snap/chromium/common/chromium"}));
    EXPECT_TRUE(BrowserProfiles::userDataDirs("com.brave.Browser", env).contains("/home/u/.config/BraveSoftware/Brave-Browser"));
    EXPECT_TRUE(BrowserProfiles::userDataDirs("com.apple.Safari", env).isEmpty());
    EXPECT_TRUE(BrowserProfiles::userDataDirs("company.thebrowser.Browser", env).isEmpty());
    // Every Chromium-dialect browser of the table has a Linux home.
    for (auto it = BrowserInspector::scriptable().cbegin(); it != BrowserInspector::scriptable().cend(); ++it)
        if (it.value() == BrowserInspector::Engine::chromium) {
            EXPECT_FALSE(BrowserProfiles::userDataDirs(it.key(), env).isEmpty()) << it.key().toStdString();
        }
}

TEST(BrowserProfilesTest, TakesTheLastUsedProfileAndItsNewestSessionFile)
{
    Home home;
    home.session(".config/chromium/Default", "Session_13441000000000000", {{"https://default.test/", "D"}});
    home.session(".config/chromium/Profile 2", "Session_13441000000000001", {{"https://old.test/", "Old"}});
    const QString newest = home.session(".config/chromium/Profile 2", "Session_13441000000000009", {{"https://new.test/", "New"}});
    // Without a Local State the profile is "Default".
    BrowserProfiles::Located found = BrowserProfiles::locate("org.chromium.Chromium", home.env());
    EXPECT_EQ(found.problem, BrowserProfiles::Problem::none);
    EXPECT_TRUE(found.sessionFile.endsWith("Default/Sessions/Session_13441000000000000"));

    home.write(".config/chromium/Local State", R"({"profile":{"last_used":"Profile 2","last_active_profiles":["Default"]}})");
    found = BrowserProfiles::locate("org.chromium.Chromium", home.env());
    EXPECT_EQ(found.sessionFile, newest);

    // A profile name that would leave the folder is not followed.
    home.write(".config/chromium/Local State", R"({"profile":{"last_used":"../../elsewhere"}})");
    found = BrowserProfiles::locate("org.chromium.Chromium", home.env());
    EXPECT_TRUE(found.sessionFile.endsWith("Default/Sessions/Session_13441000000000000"));

    // Damaged Local State: "Default".
    home.write(".config/chromium/Local State", "{not json");
    EXPECT_TRUE(BrowserProfiles::locate("org.chromium.Chromium", home.env()).sessionFile.contains("/Default/"));
}

TEST(BrowserProfilesTest, OlderCurrentSessionOperaAndFlatpakFolders)
{
    Home home;
    // An older browser writes the single "Current Session" file.
    home.session(".config/vivaldi/Default", "Current Session", {{"https://v.test/", "V"}});
    EXPECT_TRUE(BrowserProfiles::locate("com.vivaldi.Vivaldi", home.env()).sessionFile.endsWith("Default/Current Session"));
    // Opera's folder is its own profile.
    home.session(".config/opera", "Session_1", {{"https://o.test/", "O"}});
    EXPECT_EQ(BrowserProfiles::locate("com.operasoftware.Opera", home.env()).sessionFile,
              home.path(".config/opera/Sessions/Session_1"));
    // A Flatpak install next to a native one: the one written last.
    const QString native = home.session(".config/google-chrome/Default", "Session_5", {{"https://n.test/", "N"}});
    const QString flatpak =
        home.session(".var/app/com.google.Chrome/config/google-chrome/Default", "Session_6", {{"https://f.test/", "F"}});
    QFile older(native);
    ASSERT_TRUE(older.open(QIODevice::ReadWrite));
    ASSERT_TRUE(older.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    older.close();
    EXPECT_EQ(BrowserProfiles::locate("com.google.Chrome", home.env()).sessionFile, flatpak);
    // Nothing at all.
    EXPECT_EQ(BrowserProfiles::locate("com.brave.Browser", home.env()).problem, BrowserProfiles::Problem::notFound);
}

TEST(BrowserProfilesTest, RunningIsTheProfileLockOfALiveProcess)
{
    Home home;
    const QString dir = home.path(".config/chromium");
    QDir().mkpath(dir);
    auto lock = [&](const QString &target) {
        QFile::remove(dir + "/SingletonLock");
        ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), (dir + "/SingletonLock").toLocal8Bit().constData()), 0);
    };
    EXPECT_FALSE(BrowserProfiles::isRunning(dir, home.env()));
    lock("testhost-" + QString::number(::getpid()));
    EXPECT_TRUE(BrowserProfiles::isRunning(dir, home.env()));
    lock("otherhost-" + QString::number(::getpid()));
    EXPECT_FALSE(BrowserProfiles::isRunning(dir, home.env()));
    // A child that has exited and been reaped leaves a lock naming no process.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    lock("testhost-" + QString::number(child));
    EXPECT_FALSE(BrowserProfiles::isRunning(dir, home.env()));
    lock("testhost-garbage");
    EXPECT_FALSE(BrowserProfiles::isRunning(dir, home.env()));
}

TEST(BrowserSessionsTest, TheFrontWindowIsTheOneTitledLikeTheFocusedWindow)
{
    auto window = [](qint32 id, const QString &url, const QString &title) {
        SessionWindow w;
        w.id = id;
        w.tabs = {SessionTab {id * 10, url, title}};
        w.activeTab = 0;
        return w;
    };
    const QList<SessionWindow> windows = {window(1, "https://a.test/", "Alpha"), window(2, "https://b.test/", "Beta"),
                                          window(3, "http://127.0.0.1:8765/untitled.html", "")};
    struct Case {
        std::optional<QString> focused;
        std::optional<qint32> expected;
    };
    const QList<Case> cases = {
        {QString("Beta - Chromium"), 2},
        {QString("Beta — Google Chrome"), 2},
        {QString("Alpha"), 1},
        {QString("127.0.0.1:8765/untitled.html - Chromium"), 3},
        {QString("Alphabet - Chromium"), std::nullopt}, // a longer title is another page
        {QString("Gamma - Chromium"), std::nullopt},    // the log has not caught up yet
        {std::nullopt, 1},                              // nothing on screen to compare: the log's active window
    };
    for (const Case &c : cases) {
        const auto front = BrowserSessions::frontWindow(windows, c.focused);
        EXPECT_EQ(front ? std::optional<qint32>(front->id) : std::nullopt, c.expected)
            << c.focused.value_or("(none)").toStdString();
    }
}


TEST(BrowserSessionsTest, TheRunnerAnswersOnlyAllowedBrowsersInTheScriptsFormat)
{
    RunnerRig rig;
    rig.consent = std::nullopt;
    rig.write(SnssWriter().openWindow(1, 10, {{"https://a.test/x", "Alpha"}, {"https://b.test/y", "Be\x1ft\x1eta"}}, 1).activeWindow(1));
    rig.show(7, QRect(10, 20, 1200, 800), "Be\x1ft\x1eta");
    BrowserInspector inspector(rig.runner);
    EXPECT_EQ(inspector.activeTab(rig.id), std::nullopt); // not decided yet
    rig.consent = false;
    EXPECT_EQ(rig.runner->run(*rig.script, rig.id).errorNumber, ScriptRunner::notAuthorized);
    rig.consent = true;
    EXPECT_EQ(rig.runner->run(*rig.script, rig.id).errorNumber, 0);
    // A new inspector: the refusal above set a back-off on the first one.
    BrowserInspector allowed(rig.runner);
    EXPECT_EQ(allowed.activeTab(rig.id), (BrowserTab {"https://b.test/y", "Be t ta", false, false, false, 7}));
    const auto windows = allowed.windows(rig.id);
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 1);
    EXPECT_EQ(windows->first().bounds, QRectF(10, 20, 1200, 800));
    EXPECT_EQ(windows->first().tabs.size(), 2);
    EXPECT_EQ(windows->first().activeTab.url, "https://b.test/y");
    // Safari and Arc are not on Linux; a browser that does not run answers nothing.
    EXPECT_EQ(rig.runner->run(*rig.script, "com.apple.Safari").errorNumber, ScriptRunner::notRunning);
    EXPECT_EQ(rig.runner->run(*rig.script, "com.brave.Browser").errorNumber, ScriptRunner::noAnswer);
}

TEST(BrowserSessionsTest, APrivateTitleIsPrivateWhateverTheLogSays)
{
    RunnerRig rig;
    rig.write(SnssWriter().openWindow(1, 10, {{"https://shared-title.test/", "Shared"}}, 0).activeWindow(1));
    rig.show(1, QRect(10, 20, 1200, 800), "Shared");
    BrowserInspector inspector(rig.runner, [](const QString &) { return true; });
    EXPECT_EQ(inspector.activeTab(rig.id), (BrowserTab {QString(), QString(), true}));
}

// A private window is never written and opens where a normal window stands: only the browser's
// activation records tell the windows apart.
TEST(BrowserWindowMatching, APrivateWindowStaysPrivateBesideAMinimizedOrClosedNormalOne)
{
    RunnerRig rig;
    rig.write(SnssWriter().openWindow(1, 10, {{"https://mail.test/", "Mail"}}, 0, windowPlace).activeWindow(1));
    rig.show(0x100, windowPlace, "Mail");
    EXPECT_EQ(rig.answer(), tabPage("https://mail.test/", "Mail"));

    // In front of the visible normal window, at its very windowPlace.
    rig.show(0x200, windowPlace, "Secret diary");
    EXPECT_EQ(rig.answer(), undeterminedTab);
    rig.now += 60;
    EXPECT_EQ(rig.answer(), undeterminedTab);
    // Back to the normal window: known, so answered at once; its activation comes later.
    rig.show(0x100, windowPlace, "Mail");
    EXPECT_EQ(rig.answer(), tabPage("https://mail.test/", "Mail"));
    rig.write(SnssWriter().bounds(1, windowPlace).activeWindow(1));
    EXPECT_EQ(rig.answer(), tabPage("https://mail.test/", "Mail"));
    // The normal window minimized (the browser even writes an activation meanwhile).
    rig.show(0x200, windowPlace, "Secret diary");
    rig.write(SnssWriter().bounds(1, windowPlace, 2).activeWindow(1).bounds(1, windowPlace, 2));
    EXPECT_EQ(rig.answer(), undeterminedTab);
    // The normal window closed: the log never says so, and still holds a window at this windowPlace.
    rig.now += 10;
    EXPECT_EQ(rig.answer(), undeterminedTab);
}

// Another program opens a normal window while the user is in another program, who covers it at
// once: its activation, read only when the user comes back to a private window, is not that
// window's, which was on screen long before the log held the new window, whether or not a tick
// saw the new one and however long the user was away.
TEST(BrowserWindowMatching, AWindowLongOnScreenTakesNoLaterWindowsActivation)
{
    const QString shop = "https://shop.test/?k10n3";
    struct Case {
        const char *name;
        double away; // from the private window's last look to the new window
        bool seen;   // a tick saw the new window in front, before the window manager placed it
    };
    const Case cases[] = {
        {"a moment away, the new window unseen", 2, false},
        {"long away, the new window unseen", 30, false},
        {"a moment away, the new window seen", 2, true},
        {"long away, the new window seen", LinuxScriptRunner::settleSeconds + 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunnerRig rig;
        rig.write(SnssWriter().openWindow(1, 10, {{"https://docs.test/", "Docs"}}, 0, windowPlace).activeWindow(1));
        rig.show(0x100, windowPlace, "Docs");
        EXPECT_EQ(rig.answer(), tabPage("https://docs.test/", "Docs"));
        rig.now += 1;
        rig.show(0x200, windowPlace, "Inbox – Mail");
        for (int i = 0; i < 8; ++i, rig.now += 1)
            EXPECT_EQ(rig.answer(), undeterminedTab);
        rig.now += c.away;
        if (c.seen) {
            rig.show(0x300, windowPlace.translated(60, 40), "New Tab");
            EXPECT_EQ(rig.answer(), undeterminedTab);
        }
        rig.now += 4;
        rig.write(SnssWriter().openWindow(3, 30, {{shop, ""}}, 0, windowPlace).activeWindow(3));
        rig.show(0x200, windowPlace, "Inbox – Mail");
        for (int i = 0; i < 12; ++i, rig.now += 1)
            EXPECT_EQ(rig.answer(), undeterminedTab) << i;
    }
}

// Chromium keeps a profile's last normal window in its log when it closes (for a restore), so a
// log may hold a window the screen no longer shows, and a private window showing its page's
// title is then one window beside one logged. A title tells a window only when every window that
// left the screen since the browser started is one the logs let go.
TEST(BrowserWindowMatching, ALastWindowKeptInTheLogLeavesNoTitleToTell)
{
    const QString mail = "https://mail.test/";
    struct Case {
        const char *name;
        std::optional<quint64> closedOnScreen; // since the browser started
        bool notLookingMeanwhile;             // the program did not look since the browser started
        bool told;
    };
    const Case cases[] = {
        {"the closed window is the one the log let go", 1, false, true},
        {"both closed, one kept in the log", 2, false, false},
        {"a desktop that does not tell closed windows", std::nullopt, false, false},
        {"not looking since the browser started", 1, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunnerRig rig;
        rig.write(SnssWriter()
                      .openWindow(1, 10, {{mail, "Inbox – Mail"}}, 0, windowPlace)
                      .activeWindow(1)
                      .openWindow(2, 20, {{mail, ""}}, 0, windowPlace));
        rig.others = QStringList {"Inbox – Mail"};
        rig.show(0x100, windowPlace, "Inbox – Mail");
        rig.answer();
        rig.now += 2;
        rig.write(SnssWriter().closedWindow(1));
        if (c.notLookingMeanwhile)
            rig.runner->notLooking();
        rig.closed = c.closedOnScreen;
        rig.others = QStringList();
        rig.show(0x300, windowPlace.translated(100, 50), "Inbox – Mail");
        EXPECT_EQ(rig.answer(), undeterminedTab);
        rig.now += LinuxScriptRunner::sameLookSeconds;
        EXPECT_EQ(rig.answer(), c.told ? tabPage(mail, "Inbox – Mail", true) : undeterminedTab);
    }
}

TEST(BrowserWindowMatching, AnActivationMatchesOnlyAWindowOfItsSizeNotMinimized)
{
    struct Case {
        const char *name;
        QRect bounds;
        int showState;
        QRect frame;
        bool maximized;
        bool matches;
    };
    const QList<Case> cases = {
        {"same windowPlace", windowPlace, 1, windowPlace, false, true},
        {"a few pixels off", windowPlace, 1, windowPlace.adjusted(3, -2, 4, 1), false, true},
        {"inside a window manager's frame", windowPlace, 1, windowPlace.adjusted(-2, -30, 2, 2), false, true},
        {"elsewhere: the place may be written late", windowPlace, 1, windowPlace.translated(200, 0), false, true},
        {"another size", windowPlace, 1, windowPlace.adjusted(0, 0, 200, 100), false, false},
        {"minimized", windowPlace, 2, windowPlace, false, false},
        {"maximized, restored bounds elsewhere", QRect(100, 100, 800, 600), 3, QRect(0, 0, 1600, 1000), true, true},
        {"maximized in the log only", QRect(100, 100, 800, 600), 3, QRect(100, 100, 800, 600), false, false},
    };
    for (const Case &c : cases) {
        RunnerRig rig;
        rig.write(SnssWriter().openWindow(1, 10, {{"https://a.test/", "A"}}, 0, c.bounds).bounds(1, c.bounds, c.showState).activeWindow(1));
        rig.show(0x100, c.frame, "A", c.maximized);
        EXPECT_EQ(rig.answer(), c.matches ? tabPage("https://a.test/", "A") : undeterminedTab) << c.name;
    }
}

// A window not told apart yet gives neither title nor address; once the browser writes its
// activation the answer says what was learned, once.
TEST(BrowserWindowMatching, ANewNormalWindowIsLearnedFromItsActivation)
{
    RunnerRig rig;
    rig.write(SnssWriter().openWindow(1, 10, {{"https://mail.test/", "Mail"}}, 0, windowPlace).activeWindow(1));
    rig.show(0x100, windowPlace, "Mail");
    ASSERT_EQ(rig.answer(), tabPage("https://mail.test/", "Mail"));
    const QRect next = windowPlace.translated(10, 10);
    rig.show(0x300, next, "News");
    EXPECT_EQ(rig.answer(), undeterminedTab);
    rig.write(SnssWriter().openWindow(2, 20, {{"https://news.test/", ""}}, 0, next).activeWindow(2));
    // Its title at once; its address once the log has had time to catch up with the screen.
    EXPECT_EQ(rig.answer(), (BrowserTab {"", "News", false, false, true}));
    EXPECT_EQ(rig.answer(), std::nullopt);
    rig.now += LinuxScriptRunner::sameLookSeconds;
    EXPECT_EQ(rig.answer(), tabPage("https://news.test/", "News"));
    // Returning to a known window that is already the log's active one: its address at once.
    rig.show(0x100, windowPlace, "Mail");
    EXPECT_EQ(rig.answer(), tabPage("https://mail.test/", "Mail"));
    rig.show(0x300, next, "News");
    EXPECT_EQ(rig.answer(), tabPage("https://news.test/", "News"));
    // The log closes a window: its screen window is not known any more.
    rig.write(SnssWriter().closedWindow(2));
    EXPECT_EQ(rig.answer(), undeterminedTab);
}

// On a busy machine the activation that tells a window apart comes seconds into its stay. The log
// it arrives in is newer than a title shown since an earlier look, so the page goes with that
// title at once, even when the log keeps no title for it; a title that changed at the very look
// still waits for the log to catch up. The answer says "learned" (the session opened while the
// window was undetermined takes the page) only when the window showed that title all along: the
// time on a page before it (a "New Tab") is not this page's. Back from another window, the window's
// new session starts with the title it shows then.
TEST(BrowserWindowMatching, AWindowToldApartLateGivesItsAddressAtOnceWhenItsTitleCameFirst)
{
    struct Case {
        const char *name;
        QStringList before; // the window's titles at the looks before its activation is seen
        bool awayBetween;   // the known window is in front at a look after the first title
        QString atActivation;
        bool addressAtOnce;
        bool learned;
    };
    const Case cases[] = {
        {"the title came first", {"News", "News"}, false, "News", true, true},
        {"a New Tab before the page", {"New Tab", "News"}, false, "News", true, false},
        {"the title changed at that look", {"News", "News"}, false, "News - Editing", false, false},
        {"a New Tab, another window, then the page", {"New Tab", "News"}, true, "News", true, true},
    };
    for (const Case &c : cases) {
        RunnerRig rig;
        rig.write(SnssWriter().openWindow(1, 10, {{"https://mail.test/", "Mail"}}, 0, windowPlace).activeWindow(1));
        rig.show(0x100, windowPlace, "Mail");
        ASSERT_EQ(rig.answer(), tabPage("https://mail.test/", "Mail"));
        const QRect next = windowPlace.translated(10, 10);
        for (qsizetype i = 0; i < c.before.size(); ++i) {
            if (i == 1 && c.awayBetween) {
                rig.now += 2;
                rig.show(0x100, windowPlace, "Mail");
                EXPECT_EQ(rig.answer(), tabPage("https://mail.test/", "Mail")) << c.name;
            }
            rig.now += 2;
            rig.show(0x300, next, c.before[i]);
            EXPECT_EQ(rig.answer(), undeterminedTab) << c.name;
        }
        rig.now += 2;
        rig.show(0x300, next, c.atActivation);
        rig.write(SnssWriter().openWindow(2, 20, {{"https://news.test/", ""}}, 0, next).activeWindow(2));
        if (c.addressAtOnce) {
            EXPECT_EQ(rig.answer(), tabPage("https://news.test/", c.atActivation, c.learned)) << c.name;
        } else {
            EXPECT_EQ(rig.answer(), c.learned ? std::optional(BrowserTab {"", c.atActivation, false, false, true}) : std::nullopt)
                << c.name;
            rig.now += LinuxScriptRunner::sameLookSeconds;
            EXPECT_EQ(rig.answer(), tabPage("https://news.test/", c.atActivation)) << c.name;
        }
    }
}

// The browser writes a new window's activation a few seconds late, sometimes with the place the
// window had before the window manager placed it, and sometimes once another window is in front.
TEST(BrowserWindowMatching, ALateActivationOrPlaceStillFindsItsWindow)
{
    RunnerRig rig;
    rig.write(SnssWriter().openWindow(1, 10, {{"https://mail.test/", "Mail"}}, 0, windowPlace).activeWindow(1));
    rig.show(0x100, windowPlace, "Mail");
    ASSERT_EQ(rig.answer(), tabPage("https://mail.test/", "Mail"));
    // A new window, first written at (0, 0) though it stands elsewhere.
    const QRect next = windowPlace.translated(300, 0);
    rig.show(0x200, next, "News");
    EXPECT_EQ(rig.answer(), undeterminedTab);
    rig.write(SnssWriter().openWindow(2, 20, {{"https://news.test/", "News"}}, 0, QRect(0, 0, 1000, 680)).activeWindow(2));
    EXPECT_EQ(rig.answer(), tabPage("https://news.test/", "News", true));
    rig.write(SnssWriter().bounds(2, next));
    EXPECT_EQ(rig.answer(), tabPage("https://news.test/", "News"));
    // A third window's activation comes when the user is back in the first one.
    const QRect third = windowPlace.translated(0, 200);
    rig.now += 2;
    rig.show(0x300, third, "Docs");
    EXPECT_EQ(rig.answer(), undeterminedTab);
    rig.now += 2;
    rig.show(0x100, windowPlace, "Mail");
    rig.write(SnssWriter().openWindow(3, 30, {{"https://docs.test/", "Docs"}}, 0, third).activeWindow(3));
    EXPECT_EQ(rig.answer(), tabPage("https://mail.test/", "Mail"));
    rig.now += 2;
    rig.show(0x300, third, "Docs");
    // Answered undetermined before: its first answer says what it turned out to show.
    EXPECT_EQ(rig.answer(), tabPage("https://docs.test/", "Docs", true));
    // Long after, an activation is no one's but a window in front now.
    rig.now += 60;
    rig.show(0x400, windowPlace.translated(0, 300), "Later");
    EXPECT_EQ(rig.answer(), undeterminedTab);
}

// Started while the browser already ran: what the log says of earlier activations may belong to a
// window closed since, so only a new activation tells.
TEST(BrowserWindowMatching, AfterStartingBesideARunningBrowserOnlyANewActivationCounts)
{
    RunnerRig rig(true);
    rig.write(SnssWriter().openWindow(1, 10, {{"https://mail.test/", "Mail"}}, 0, windowPlace).activeWindow(1));
    rig.show(0x100, windowPlace, "Mail");
    EXPECT_EQ(rig.answer(), undeterminedTab);
    rig.write(SnssWriter().bounds(1, windowPlace).activeWindow(1));
    EXPECT_EQ(rig.answer(), tabPage("https://mail.test/", "Mail", true));
}

// Two maximized windows stand at the same place: an activation written while the user went from
// one to the other within the browser's delay could be either's, and one may be private.
TEST(BrowserWindowMatching, TwoMaximizedWindowsSwitchedWithinTheDelayGetNeitherActivation)
{
    const QRect screenFrame(0, 0, 1600, 1000);
    const QRect restored(100, 100, 800, 600);
    RunnerRig rig(true);
    rig.write(SnssWriter().openWindow(1, 10, {{"http://docs.example.test/?r", "Docs"}}, 0, restored).bounds(1, restored, 3).activeWindow(1));
    const auto look = [&](quint32 window, const QString &title) {
        rig.show(window, screenFrame, title, true);
        return rig.answer();
    };
    // The private window in front when the program starts, for a while.
    for (int i = 0; i < 5; ++i, rig.now += 2)
        EXPECT_EQ(look(0x200, "Secret diary"), undeterminedTab);
    // The normal window in front for a look, then the private one again when the browser writes.
    EXPECT_EQ(look(0x100, "Docs"), undeterminedTab);
    rig.now += 2;
    EXPECT_EQ(look(0x200, "Secret diary"), undeterminedTab);
    rig.now += 1;
    rig.write(SnssWriter().bounds(1, restored, 3).activeWindow(1));
    for (int i = 0; i < 8; ++i, rig.now += 2)
        EXPECT_EQ(look(0x200, "Secret diary"), undeterminedTab) << i;
    // A visit that fell between two looks: the browser writes, the private window never left the front.
    rig.write(SnssWriter().bounds(1, restored, 3).activeWindow(1));
    for (int i = 0; i < 4; ++i, rig.now += 2)
        EXPECT_EQ(look(0x200, "Secret diary"), undeterminedTab) << i;

    // A stay in the normal window: only it came to the front within the delay, so its activation is its.
    EXPECT_EQ(look(0x100, "Docs"), undeterminedTab);
    rig.now += 2;
    rig.write(SnssWriter().bounds(1, restored, 3).activeWindow(1));
    EXPECT_EQ(look(0x100, "Docs"), tabPage("http://docs.example.test/?r", "Docs", true));
    rig.now += 2;
    EXPECT_EQ(look(0x100, "Docs"), tabPage("http://docs.example.test/?r", "Docs"));
    // And the private window stays private.
    rig.now += 2;
    EXPECT_EQ(look(0x200, "Secret diary"), undeterminedTab);
}

// Now and then the browser writes a profile's whole state into a new file of the same run and
// carries on there. The activations it writes again are no new ones: a private window in front
// then is not the window the new file names active. What the old file told stays told. A new file
// of other windows is a new session.
TEST(BrowserWindowMatching, AStateWrittenAgainIntoANewFileTellsNothingNew)
{
    const QRect screenFrame(0, 0, 1600, 1000);
    const QRect restored(100, 100, 800, 600);
    const QString docs = "http://docs.example.test/?g";
    RunnerRig rig;
    const auto state = [&] { return SnssWriter().openWindow(1, 10, {{docs, ""}}, 0, restored).bounds(1, restored, 3).activeWindow(1); };
    rig.write(state());
    const auto look = [&](quint32 window, const QString &title) {
        rig.show(window, screenFrame, title, true);
        return rig.answer();
    };
    look(0x100, "Docs");
    rig.now += LinuxScriptRunner::sameLookSeconds;
    ASSERT_EQ(look(0x100, "Docs"), tabPage(docs, "Docs"));
    rig.now += 2;
    for (int i = 0; i < 4; ++i, rig.now += 2)
        EXPECT_EQ(look(0x200, "Secret diary"), undeterminedTab) << i;
    rig.write(state(), "Default", "Session_2");
    for (int i = 0; i < 6; ++i, rig.now += 2)
        EXPECT_EQ(look(0x200, "Secret diary"), undeterminedTab) << i;
    EXPECT_EQ(look(0x100, "Docs"), tabPage(docs, "Docs"));

    // The profile's last window closed (the browser leaves that unwritten, to restore it) and the
    // profile opened again: a new file of new windows, whose activations are new.
    rig.now += 2;
    rig.show(0x300, windowPlace, "News");
    EXPECT_EQ(rig.answer(), undeterminedTab);
    rig.write(SnssWriter().openWindow(2, 20, {{"https://news.test/", ""}}, 0, windowPlace).activeWindow(2), "Default", "Session_3");
    EXPECT_EQ(rig.answer(), (BrowserTab {"", "News", false, false, true}));
}

// Unmaximized windows at one place are just as alike; windows elsewhere are told by their place.
TEST(BrowserWindowMatching, AnActivationTwoWindowsFitEquallyGoesToNeither)
{
    struct Case {
        const char *name;
        QRect other;    // where the window that came to the front last stands
        bool matched;   // the activation is given to the normal window
    };
    const QList<Case> cases = {
        {"the same place", windowPlace, false},
        {"a few pixels off", windowPlace.translated(3, 2), false},
        {"elsewhere, the same size", windowPlace.translated(300, 0), true},
        {"another size", windowPlace.adjusted(0, 0, 200, 100), true},
    };
    for (const Case &c : cases) {
        RunnerRig rig(true);
        rig.write(SnssWriter().openWindow(1, 10, {{"https://a.test/", "A"}}, 0, windowPlace).activeWindow(1));
        rig.show(0x100, windowPlace, "A");
        EXPECT_EQ(rig.answer(), undeterminedTab) << c.name;
        rig.now += 2;
        rig.show(0x200, c.other, "B");
        EXPECT_EQ(rig.answer(), undeterminedTab) << c.name;
        rig.write(SnssWriter().bounds(1, windowPlace).activeWindow(1));
        EXPECT_EQ(rig.answer(), undeterminedTab) << c.name;
        rig.now += 2;
        rig.show(0x100, windowPlace, "A");
        EXPECT_EQ(rig.answer(), c.matched ? tabPage("https://a.test/", "A", true) : undeterminedTab) << c.name;
    }
}

// A window the logs had never held cannot be one that stood on screen well before they first held
// it: a new normal window opened from a private one, at its place, is still learned when the
// private one had been in front for a while; when it had just come to the front, either could be.
TEST(BrowserWindowMatching, ANewWindowIsNoneThatWasOnScreenBeforeTheLogsHeldIt)
{
    for (const int privateSeconds : {10, 2}) {
        RunnerRig rig;
        rig.write(SnssWriter().openWindow(1, 10, {{"https://mail.test/", "Mail"}}, 0, windowPlace).activeWindow(1));
        rig.show(0x100, windowPlace, "Mail");
        ASSERT_EQ(rig.answer(), tabPage("https://mail.test/", "Mail"));
        rig.now += 8;
        ASSERT_EQ(rig.answer(), tabPage("https://mail.test/", "Mail"));
        // The private window in front, and the normal one closed.
        rig.now += 1;
        rig.show(0x200, windowPlace, "Secret diary");
        EXPECT_EQ(rig.answer(), undeterminedTab);
        rig.write(SnssWriter().closedWindow(1));
        for (int i = 0; i < privateSeconds; i += 2) {
            rig.now += 2;
            EXPECT_EQ(rig.answer(), undeterminedTab);
        }
        // A new normal window from it, at the same place; the browser starts a new file for it.
        rig.now += 1;
        rig.show(0x300, windowPlace, "New Tab");
        EXPECT_EQ(rig.answer(), undeterminedTab);
        rig.now += 2.5;
        rig.write(SnssWriter().openWindow(2, 20, {{"https://news.test/", "News"}}, 0, windowPlace).activeWindow(2), "Default",
                  "Session_2");
        rig.show(0x300, windowPlace, "News");
        // Told, but not "learned": its New Tab seconds were not the page's.
        EXPECT_EQ(rig.answer(), privateSeconds > 5 ? tabPage("https://news.test/", "News") : undeterminedTab)
            << privateSeconds;
    }
}

// After a crash the browser writes nothing until a window opens or "Restore pages?" is answered:
// until then every window is answered as private, and the first look that finds its new session
// file tells the window it names active, even one that has been in front all along.
TEST(BrowserWindowMatching, AfterACrashTheNewSessionFileEndsThePrivateAnswerAtOnce)
{
    RunnerRig rig;
    rig.write(SnssWriter().openWindow(1, 10, {{"https://mail.test/", "Mail"}}, 0, windowPlace).activeWindow(1));
    rig.show(0x100, windowPlace, "Mail");
    ASSERT_EQ(rig.answer(), tabPage("https://mail.test/", "Mail"));
    // Killed: the old file stays; the new run started after it was last written.
    QFile old(rig.file());
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    old.close();
    rig.startBrowser();
    for (int i = 0; i < 40; ++i, rig.now += 2) {
        rig.show(0x700, windowPlace, "Mail");
        EXPECT_EQ(rig.answer(), undeterminedTab) << i;
    }
    // "Restore pages?" answered in it: the browser writes its new file, which also holds a window
    // opened behind it.
    rig.write(SnssWriter()
                  .openWindow(3, 30, {{"https://mail.test/", "Mail"}}, 0, windowPlace)
                  .openWindow(4, 40, {{"https://news.test/", "News"}}, 0, windowPlace.translated(300, 0))
                  .activeWindow(4)
                  .activeWindow(3),
              "Default", "Session_2");
    EXPECT_EQ(rig.answer(), tabPage("https://mail.test/", "Mail", true));
    rig.now += 2;
    EXPECT_EQ(rig.answer(), tabPage("https://mail.test/", "Mail"));
}

// Each profile keeps its own file; a file the running browser did not write (another profile's
// old session, or the one a killed browser left while "Restore pages?" waits) answers nothing.
TEST(BrowserWindowMatching, EveryRunningProfileAndNoFileOfAnEarlierRun)
{
    RunnerRig rig;
    const QRect second = windowPlace.translated(300, 0);
    rig.write(SnssWriter().openWindow(1, 10, {{"https://default.test/", "Default page"}}, 0, windowPlace).activeWindow(1));
    rig.write(SnssWriter().openWindow(5, 50, {{"https://work.test/", "Work page"}}, 0, second).activeWindow(5), "Profile 2");
    rig.show(0x100, windowPlace, "Default page");
    EXPECT_EQ(rig.answer(), tabPage("https://default.test/", "Default page"));
    rig.show(0x500, second, "Work page");
    EXPECT_EQ(rig.answer(), undeterminedTab);
    rig.write(SnssWriter().bounds(5, second).activeWindow(5), "Profile 2");
    EXPECT_EQ(rig.answer(), tabPage("https://work.test/", "Work page", true));

    // The second profile's window closes, and the profile opens again with a new file.
    rig.write(SnssWriter().closedWindow(5), "Profile 2");
    rig.show(0x600, second, "Work again");
    EXPECT_EQ(rig.answer(), undeterminedTab);
    rig.write(SnssWriter().openWindow(7, 70, {{"https://work.test/again", "Work again"}}, 0, second).activeWindow(7),
              "Profile 2", "Session_2");
    EXPECT_EQ(rig.answer(), tabPage("https://work.test/again", "Work again", true));

    // The browser is killed and started again: until it writes a new file, the old ones are of
    // another run, however recent their windows look.
    for (const QString &old : {rig.file("Default"), rig.file("Profile 2", "Session_2")}) {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    rig.now += 10;
    rig.startBrowser();
    rig.show(0x700, windowPlace, "Default page");
    EXPECT_EQ(rig.answer(), undeterminedTab);
    rig.write(SnssWriter().openWindow(3, 30, {{"https://default.test/restored", "Default page"}}, 0, windowPlace).activeWindow(3),
              "Default", "Session_3");
    EXPECT_EQ(rig.answer(), tabPage("https://default.test/restored", "Default page", true));
}

// Browsers keep no titles for many pages, and an in-page navigation keeps the title of the page
// before: the log's page goes with the screen's title when the log changed after the screen did,
// and waits while the screen changed after the log (a switch not written yet).
TEST(BrowserWindowMatching, InPageNavigationsAndSwitchesTheLogHasNotWrittenYet)
{
    RunnerRig rig;
    const QString file = rig.file();
    rig.write(SnssWriter().openWindow(1, 10, {{"https://video.test/watch?v=1", "First video"}, {"https://b.test/", ""}}, 0, windowPlace).activeWindow(1));
    rig.show(0x100, windowPlace, "First video");
    EXPECT_EQ(rig.answer(), tabPage("https://video.test/watch?v=1", "First video"));

    // The page renames itself and pushes a new address; the log keeps the old title.
    rig.now = 110;
    rig.show(0x100, windowPlace, "Second video");
    EXPECT_EQ(rig.answer(), std::nullopt);
    rig.now = 112;
    rig.write(SnssWriter().navigation(10, 1, "https://video.test/watch?v=2", "First video").selectedNavigation(10, 1));
    EXPECT_EQ(rig.answer(), tabPage("https://video.test/watch?v=2", "Second video"));

    // A tab switch: the title first, the log a little later.
    rig.now = 120;
    rig.show(0x100, windowPlace, "Page B");
    EXPECT_EQ(rig.answer(), std::nullopt);
    rig.now = 122;
    rig.write(SnssWriter().selectedTab(1, 1));
    EXPECT_EQ(rig.answer(), tabPage("https://b.test/", "Page B"));

    // A page that retitles itself writes nothing: its address returns once the change settled.
    rig.now = 130;
    rig.show(0x100, windowPlace, "Page B (1 new)");
    EXPECT_EQ(rig.answer(), std::nullopt);
    rig.now = 130 + LinuxScriptRunner::settleSeconds;
    EXPECT_EQ(rig.answer(), tabPage("https://b.test/", "Page B (1 new)"));

    // Quick switches: the log names a tab at the same look as the screen shows yet another one;
    // which came first cannot be told, so the answer waits for a later change of the log.
    rig.now = 150;
    rig.show(0x100, windowPlace, "Third page");
    rig.write(SnssWriter().selectedTab(1, 0));
    EXPECT_EQ(rig.answer(), std::nullopt);
    rig.now = 152;
    EXPECT_EQ(rig.answer(), std::nullopt);
    // Nothing more written within the browser's delay: the log's tab is the one on screen.
    rig.now = 150 + LinuxScriptRunner::sameLookSeconds;
    EXPECT_EQ(rig.answer(), tabPage("https://video.test/watch?v=2", "Third page"));
}

// The matching rule, case by case. A normal window's activation comes while another window of
// its size is in front (a glance the program did not see, a window opened meanwhile). Agreeing
// titles keep the match; a title that keeps disagreeing with one the log holds for the page (and
// that the window never showed) past the browser's delay belongs to another window, and nothing
// of it is answered; a page the log keeps no title for goes with the screen's title; an activation
// written while the program was not looking (paused, idle, away) matches nothing.
// Quick tab switches between a mail tab and a shop tab: the log names one tab while the screen
// shows the other, and either may have changed last. A title the log holds for another tab of the
// window is never paired with the active tab's address.
TEST(BrowserWindowMatching, ATitleAnotherTabHoldsIsNeverGivenTheActiveTabsAddress)
{
    RunnerRig rig;
    const QString mail = "https://mail.test/", shop = "https://shop.test/";
    rig.write(SnssWriter().openWindow(1, 10, {{mail, "Inbox – Mail"}, {shop, "Shop"}}, 0, windowPlace).activeWindow(1));
    rig.show(0x100, windowPlace, "Inbox – Mail");
    EXPECT_EQ(rig.answer(), tabPage(mail, "Inbox – Mail"));
    // The screen on the shop tab, the log still on the mail tab, past the settling time.
    rig.now = 110;
    rig.show(0x100, windowPlace, "Shop");
    for (; rig.now < 110 + 2 * LinuxScriptRunner::settleSeconds; rig.now += 1)
        EXPECT_EQ(rig.answer(), std::nullopt) << rig.now;
    rig.write(SnssWriter().selectedTab(1, 1));
    EXPECT_EQ(rig.answer(), tabPage(shop, "Shop"));
    // Back on the mail tab, then the log writes a switch to the shop tab made before.
    rig.now = 130;
    rig.show(0x100, windowPlace, "Inbox – Mail");
    rig.write(SnssWriter().selectedTab(1, 0));
    rig.now = 131;
    rig.answer();
    rig.write(SnssWriter().selectedTab(1, 1));
    for (rig.now = 132; rig.now < 132 + 2 * LinuxScriptRunner::settleSeconds; rig.now += 1) {
        const std::optional<BrowserTab> tab = rig.answer();
        EXPECT_TRUE(!tab || tab->url != shop) << rig.now;
    }
}

TEST(BrowserWindowMatching, TheMatchingRuleCaseByCase)
{
    const QString docs = "https://docs.test/";
    struct Case {
        const char *name;
        QString logTitle; // the page's title in the log ("": none)
        QString shown;    // the title of the window in front
        bool looking;     // the program looked at the screen while the browser wrote
        std::optional<BrowserTab> atActivation, pastTheDelay;
    };
    const Case cases[] = {
        {"agreeing titles", "Docs", "Docs", true, tabPage(docs, "Docs", true), tabPage(docs, "Docs")},
        {"a disagreeing title past the write delay", "Docs", "Secret diary", true, undeterminedTab, undeterminedTab},
        {"a page the log keeps no title for", "", "Docs", true, tabPage(docs, "Docs", true), tabPage(docs, "Docs")},
        {"an activation written while paused", "", "Secret diary", false, undeterminedTab, undeterminedTab},
    };
    for (const Case &c : cases) {
        RunnerRig rig;
        rig.write(SnssWriter().openWindow(2, 20, {{docs, c.logTitle}}, 0, windowPlace));
        rig.show(0x200, windowPlace, c.shown);
        EXPECT_EQ(rig.answer(), undeterminedTab) << c.name;
        if (!c.looking)
            rig.runner->notLooking();
        rig.now += 2;
        rig.write(SnssWriter().bounds(2, windowPlace).activeWindow(2));
        EXPECT_EQ(rig.answer(), c.atActivation) << c.name;
        rig.now += LinuxScriptRunner::settleSeconds;
        EXPECT_EQ(rig.answer(), c.pastTheDelay) << c.name;
        rig.now += 2;
        EXPECT_EQ(rig.answer(), c.pastTheDelay) << c.name;
    }
}

// A match borne out stays: a page that moves on in place while its window is behind another leaves
// the log with titles the window, back in front, never showed.
TEST(BrowserWindowMatching, AMatchBorneOutStaysWhenItsPageMovesOnUnseen)
{
    RunnerRig rig;
    const QString first = "https://video.test/watch?v=1", third = "https://video.test/watch?v=3";
    rig.write(SnssWriter().openWindow(1, 10, {{first, "First video"}}, 0, windowPlace).activeWindow(1));
    rig.show(0x100, windowPlace, "First video");
    EXPECT_EQ(rig.answer(), tabPage(first, "First video"));
    rig.now += 2;
    rig.show(0x300, windowPlace.translated(300, 0), "Notes");
    EXPECT_EQ(rig.answer(), undeterminedTab);
    rig.write(SnssWriter()
                  .navigation(10, 1, "https://video.test/watch?v=2", "First video")
                  .selectedNavigation(10, 1)
                  .navigation(10, 2, third, "Second video")
                  .selectedNavigation(10, 2));
    rig.now += 30;
    rig.show(0x100, windowPlace, "Third video");
    EXPECT_EQ(rig.answer(), std::nullopt);
    for (int i = 0; i < 5; ++i) {
        rig.now += LinuxScriptRunner::sameLookSeconds;
        EXPECT_EQ(rig.answer(), tabPage(third, "Third video")) << i;
    }
}

// A wrong match undone leaves the log's window to the window that shows its page.
TEST(BrowserWindowMatching, AnUndoneMatchFreesTheLogsWindow)
{
    RunnerRig rig;
    rig.write(SnssWriter().openWindow(2, 20, {{"https://docs.test/", "Docs"}}, 0, windowPlace));
    rig.show(0x200, windowPlace, "Secret diary");
    EXPECT_EQ(rig.answer(), undeterminedTab);
    rig.now += 2;
    rig.write(SnssWriter().bounds(2, windowPlace).activeWindow(2));
    for (int i = 0; i < 5; ++i, rig.now += 2)
        EXPECT_EQ(rig.answer(), undeterminedTab) << i;
    // The normal window, at the same place: its own title tells it once that has held.
    rig.show(0x100, windowPlace, "Docs");
    EXPECT_EQ(rig.answer(), undeterminedTab);
    rig.now += LinuxScriptRunner::sameLookSeconds;
    EXPECT_EQ(rig.answer(), tabPage("https://docs.test/", "Docs", true));
    rig.now += 2;
    rig.show(0x200, windowPlace, "Secret diary");
    EXPECT_EQ(rig.answer(), undeterminedTab);
}

// What the browser writes just after the program looks again may still be an activation from
// while it did not (the browser writes seconds late); a browser started since wrote nothing then.
TEST(BrowserWindowMatching, AnActivationFromWhileTheProgramWasNotLookingMatchesNothing)
{
    struct Case {
        const char *name;
        bool browserStartedSince;
        double seconds; // from the moment the program was not looking to the first look
        bool told;
    };
    const Case cases[] = {
        {"written within the browser's delay after it", false, 2, false},
        {"written well after it", false, LinuxScriptRunner::activationDelaySeconds + 2, true},
        {"a browser started since", true, 2, true},
    };
    for (const Case &c : cases) {
        RunnerRig rig(!c.browserStartedSince);
        rig.runner->notLooking();
        if (c.browserStartedSince) {
            QThread::msleep(20); // past the coarse clock's step
            rig.startBrowser();
        }
        rig.write(SnssWriter().openWindow(2, 20, {{"https://docs.test/", "Docs"}}, 0, windowPlace));
        rig.now += c.seconds;
        rig.show(0x200, windowPlace, "Docs");
        rig.answer();
        rig.now += 1;
        rig.write(SnssWriter().bounds(2, windowPlace).activeWindow(2));
        EXPECT_EQ(rig.answer(), c.told ? tabPage("https://docs.test/", "Docs", true) : undeterminedTab) << c.name;
    }
}

// A window is also told by its title: the one log window not matched yet whose page has it (the
// log's title, else the title this program recorded with the address), shown by no other window
// of the browser, for the browser's write delay, while every window of the browser is one its logs
// hold (none can be private). After a crash the browser's new file holds the
// windows it restored, often without an activation and without the titles of their pages.
TEST(BrowserWindowMatching, AWindowToldByItsTitle)
{
    struct Case {
        const char *name;
        QString logTitle;    // the title the new file keeps for the page
        bool recordedBefore; // the page was answered with its title before the crash
        std::optional<QStringList> others; // the titles of the browser's other windows, when told
        int showState;       // of the log's window
        bool twoWindows;     // another window of the new file shows a page of that title
        bool told;
    };
    const Case cases[] = {
        {"the log's title", "Mail", false, QStringList(), 1, false, true},
        {"the title recorded with its address", "", true, QStringList(), 1, false, true},
        // A window the logs do not hold may be a private one showing that title.
        {"the title recorded, beside a window the logs do not hold", "", true, QStringList {"Docs"}, 1, false, false},
        {"the log's title, beside a window the logs do not hold", "Mail", false, QStringList {"Docs"}, 1, false, false},
        {"no title to tell it by", "", false, QStringList(), 1, false, false},
        {"another window shows it too", "Mail", false, QStringList {"Docs", "Mail"}, 1, false, false},
        {"two windows of the log hold it", "Mail", false, QStringList(), 1, true, false},
        {"the log's window is minimized", "Mail", false, QStringList(), 2, false, false},
        {"a desktop that does not tell the other windows", "Mail", false, std::nullopt, 1, false, false},
    };
    const QString mail = "https://mail.test/";
    const QRect restored = windowPlace.translated(200, 100);
    for (const Case &c : cases) {
        RunnerRig rig;
        rig.write(SnssWriter().openWindow(1, 10, {{mail, ""}}, 0, windowPlace).activeWindow(1));
        rig.show(0x100, windowPlace, c.recordedBefore ? "Mail" : "Inbox");
        rig.answer();
        rig.now += LinuxScriptRunner::sameLookSeconds;
        EXPECT_EQ(rig.answer(), tabPage(mail, c.recordedBefore ? "Mail" : "Inbox")) << c.name;
        // Killed, started again and "Restore" pressed: the new run's file, with no activation.
        QFile old(rig.file());
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        old.close();
        rig.now += 10;
        rig.startBrowser();
        SnssWriter restore;
        restore.openWindow(3, 30, {{mail, c.logTitle}}, 0, restored).bounds(3, restored, c.showState);
        if (c.twoWindows)
            restore.openWindow(4, 40, {{"https://mail.test/?other", "Mail"}}, 0, windowPlace);
        rig.write(restore, "Default", "Session_2");
        rig.others = c.others;
        rig.show(0x700, restored, "Mail");
        EXPECT_EQ(rig.answer(), undeterminedTab) << c.name;
        // The title holds for the browser's delay, seen at the looks in between.
        rig.now += 2;
        EXPECT_EQ(rig.answer(), undeterminedTab) << c.name;
        rig.now += LinuxScriptRunner::sameLookSeconds - 2;
        EXPECT_EQ(rig.answer(), c.told ? tabPage(mail, "Mail", true) : undeterminedTab) << c.name;
        rig.now += 2;
        EXPECT_EQ(rig.answer(), c.told ? tabPage(mail, "Mail") : undeterminedTab) << c.name;
    }
}

// App windows (`chromium --app=URL`) are kept in a log of their own, Sessions/Apps_*.
TEST(BrowserWindowMatching, AppWindowsAreReadFromTheirOwnLog)
{
    RunnerRig rig;
    rig.write(SnssWriter().openWindow(1, 10, {{"https://mail.test/", "Mail"}}, 0, windowPlace).activeWindow(1));
    rig.show(0x100, windowPlace, "Mail");
    EXPECT_EQ(rig.answer(), tabPage("https://mail.test/", "Mail"));
    const QRect app = windowPlace.translated(300, 50);
    rig.now += 2;
    rig.show(0x500, app, "Calendar");
    EXPECT_EQ(rig.answer(), undeterminedTab);
    SnssWriter apps;
    apps.openWindow(5, 50, {{"https://calendar.test/", ""}}, 0, app).windowType(5, 2).activeWindow(5);
    rig.write(apps, "Default", "Apps_1");
    EXPECT_EQ(rig.answer(), (BrowserTab {"", "Calendar", false, false, true}));
    rig.now += LinuxScriptRunner::sameLookSeconds;
    EXPECT_EQ(rig.answer(), tabPage("https://calendar.test/", "Calendar"));
}

// The permission, the Linux way: the user's decision first, then whether the browser runs and its
// files can be read. Nothing here ever prompts.
TEST(BrowserPermissionTest, FollowsTheUsersDecisionAndTheBrowsersFiles)
{
    Home home;
    Settings settings(home.path("Pellmora.conf"));
    const BrowserApp chromium {"org.chromium.Chromium", "Chromium"};
    const auto state = [&] {
        const BrowserPermission p = Permissions::browserPermission(chromium, settings, home.env());
        return std::make_tuple(p.status, p.problem, p.allowed);
    };
    using S = AutomationStatus;
    using P = BrowserAccessProblem;
    EXPECT_EQ(state(), std::make_tuple(S::notDetermined, P::none, false));
    BrowserConsent::decide(settings, chromium.bundleID, true);
    EXPECT_EQ(state(), std::make_tuple(S::notRunning, P::none, true));

    // Running (its lock names this live process) without a session file yet.
    const QString dir = home.path(".config/chromium");
    QDir().mkpath(dir);
    ASSERT_EQ(::symlink(("testhost-" + QString::number(::getpid())).toLocal8Bit().constData(),
                        (dir + "/SingletonLock").toLocal8Bit().constData()),
              0);
    EXPECT_EQ(state(), std::make_tuple(S::denied, P::notFound, true));
    home.session(".config/chromium/Default", "Session_1", {{"https://a.test/", "A"}});
    EXPECT_EQ(state(), std::make_tuple(S::granted, P::none, true));

    BrowserConsent::decide(settings, chromium.bundleID, false);
    EXPECT_EQ(state(), std::make_tuple(S::denied, P::declined, false));
    // Safari has no Linux build: nothing to ask.
    EXPECT_EQ(Permissions::browserPermission({"com.apple.Safari", "Safari"}, settings, home.env()).status, S::notRunning);
}
