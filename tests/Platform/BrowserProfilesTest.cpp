#include "Core/Permissions.h"
#include "Platform/BrowserSessions.h"
#include "Platform/ScriptRunner.h"
#include "Platform/Settings.h"
#include "Tracking/SystemInspectors.h"
#include "support/SnssWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    Home home;
    home.session(".config/google-chrome/Default", "Session_1",
                 {{"https://a.test/x", "Alpha"}, {"https://b.test/y", "Be\x1ft\x1eta"}}, 1);
    std::optional<bool> consent;
    std::optional<QString> focused = QString("Be\x1ft\x1eta - Google Chrome");
    auto runner = std::make_shared<LinuxScriptRunner>([&](const QString &) { return consent; },
                                                      [&](const QString &) { return LinuxScriptRunner::Screen {focused, 1}; },
                                                      home.env());
    BrowserInspector inspector(runner);
    EXPECT_EQ(inspector.activeTab("com.google.Chrome"), std::nullopt); // not decided yet
    consent = false;
    auto tabScript = runner->compile(BrowserInspector::activeTabSource("com.google.Chrome", BrowserInspector::Engine::chromium));
    EXPECT_EQ(runner->run(*tabScript, "com.google.Chrome").errorNumber, ScriptRunner::notAuthorized);
    consent = true;
    EXPECT_EQ(runner->run(*tabScript, "com.google.Chrome").errorNumber, 0);
    // A new inspector: the refusal above set a back-off on the first one.
    BrowserInspector allowed(runner);
    EXPECT_EQ(allowed.activeTab("com.google.Chrome"), (BrowserTab {"https://b.test/y", "Be t ta", false}));
    const auto windows = allowed.windows("com.google.Chrome");
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 1);
    EXPECT_EQ(windows->first().bounds, QRectF(10, 20, 1200, 800));
    EXPECT_EQ(windows->first().tabs.size(), 2);
    EXPECT_EQ(windows->first().activeTab.url, "https://b.test/y");
    // Another page in front than the log knows: no tab, rather than a wrong one.
    focused = QString("Something else - Google Chrome");
    EXPECT_EQ(allowed.activeTab("com.google.Chrome"), std::nullopt);
    // Safari and Arc are not on Linux; a browser with no files answers nothing.
    EXPECT_EQ(runner->run(*tabScript, "com.apple.Safari").errorNumber, ScriptRunner::notRunning);
    EXPECT_EQ(runner->run(*tabScript, "com.brave.Browser").errorNumber, ScriptRunner::noAnswer);
}

TEST(BrowserSessionsTest, APrivateFrontWindowIsPrivateWithoutReadingTheLog)
{
    Home home;
    home.session(".config/chromium/Default", "Session_1", {{"https://shared-title.test/", "Shared"}});
    auto runner = std::make_shared<LinuxScriptRunner>([](const QString &) { return std::optional<bool>(true); },
                                                      [](const QString &) { return LinuxScriptRunner::Screen {QString("Shared"), 1}; },
                                                      home.env());
    BrowserInspector inspector(runner, [](const QString &) { return true; });
    EXPECT_EQ(inspector.activeTab("org.chromium.Chromium"), (BrowserTab {QString(), QString(), true}));
}

// Browsers keep no titles for most pages: the log's active window is taken as the one in front,
// except while the screen has changed more recently than the log, or shows more windows than it
// knows (a private window is never written).
TEST(BrowserSessionsTest, WithoutTitlesTheAnswerWaitsForTheLogToCatchUp)
{
    Home home;
    const QString file = home.session(".config/chromium/Default", "Session_1",
                                      {{"https://a.test/", ""}, {"https://b.test/", ""}}, 0);
    double now = 100;
    LinuxScriptRunner::Screen screen {QString("Page A"), 1};
    auto runner = std::make_shared<LinuxScriptRunner>([](const QString &) { return std::optional<bool>(true); },
                                                      [&](const QString &) { return screen; }, home.env(),
                                                      [&] { return now; });
    BrowserInspector inspector(runner);
    const QString id = "org.chromium.Chromium";
    EXPECT_EQ(inspector.activeTab(id), (BrowserTab {"https://a.test/", "Page A", false}));

    // The user switches to the second tab: the title changes at once, the log a few seconds later.
    now = 101;
    screen.title = "Page B";
    EXPECT_EQ(inspector.activeTab(id), std::nullopt);
    now = 103;
    ASSERT_TRUE(SnssWriter().selectedTab(1, 1).appendTo(file));
    EXPECT_EQ(inspector.activeTab(id), (BrowserTab {"https://b.test/", "Page B", false}));

    // A page that retitles itself writes nothing: its address returns once the change has settled.
    now = 110;
    screen.title = "Page B (1 new)";
    EXPECT_EQ(inspector.activeTab(id), std::nullopt);
    now = 110 + LinuxScriptRunner::settleSeconds;
    EXPECT_EQ(inspector.activeTab(id), (BrowserTab {"https://b.test/", "Page B (1 new)", false}));

    // A second window on screen that the log does not know may be private: no address.
    screen.windows = 2;
    EXPECT_EQ(inspector.activeTab(id), std::nullopt);
    screen.windows = 1;
    EXPECT_TRUE(inspector.activeTab(id));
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
