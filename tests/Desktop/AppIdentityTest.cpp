#include "DesktopTestSupport.h"
#include "FakeProc.h"

#include "Platform/AppIdentity.h"
#include "Platform/ProcessTools.h"
#include "support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace pellmora;
using pellmora::test::FakeProc;
using pellmora::test::readData;

namespace {

const QString dataDir = QStringLiteral(PELLMORA_TEST_DATA);

class ResolverTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    FakeProc proc{folder.path() + QStringLiteral("/proc")};

    AppIdentityResolver resolver(std::optional<uid_t> uid = std::nullopt)
    {
        AppIdentityResolver::Roots roots;
        roots.proc = proc.root();
        roots.dataDirs = {dataDir + QStringLiteral("/share"), dataDir + QStringLiteral("/flatpak"),
                          dataDir + QStringLiteral("/snap")};
        roots.uid = uid;
        roots.ownPid = 99999;
        return AppIdentityResolver(roots);
    }
};

} // namespace

TEST(AppIdentityUnits, NamesTheApplicationOfEachUnitForm)
{
    const std::pair<const char *, const char *> cases[] = {
        {"app-gnome-org.gnome.Terminal-2345.scope", "org.gnome.Terminal"},
        {"app-gnome-google\\x2dchrome-4567.scope", "google-chrome"},
        {"app-org.kde.konsole-4f3a2b1c.scope", "org.kde.konsole"},
        {"app-org.kde.dolphin@b2c3d4.service", "org.kde.dolphin"},
        {"app-org.kde.kate.service", "org.kde.kate"},
        {"app-flatpak-org.mozilla.firefox-98765.scope", "org.mozilla.firefox"},
        {"flatpak-com.spotify.Client-1234.scope", "com.spotify.Client"},
        {"snap.spotify.spotify-1b2c3d4e.scope", "spotify_spotify"},
        {"app-org.gnome.Terminal.slice", "org.gnome.Terminal"},
        {"dbus-:1.2-org.gnome.Nautilus@0.service", "org.gnome.Nautilus"},
        {"app-dbus\\x2d:1.2\\x2dorg.gnome.Calendar@0.service", "org.gnome.Calendar"},
        {"app-firefox.desktop-77.scope", "firefox"},
        {"app-\\xzz-1.scope", "\\xzz"}, // a broken escape stays as written
    };
    for (const auto &[unit, id] : cases)
        EXPECT_EQ(AppIdentityResolver::idFromUnit(QString::fromUtf8(unit)), QString::fromUtf8(id)) << unit;

    // Units that name no application, and malformed ones: none, never a crash.
    for (const char *unit : {"session-3.scope", "user@1000.service", "init.scope", "app.slice", "app-1234.scope",
                             "", ".scope", "app-.service", "snap..scope", "app-\\x",
                             "dbus-:.service", "vte-spawn-0a1b.scope", "firefox"})
        EXPECT_FALSE(AppIdentityResolver::idFromUnit(QString::fromUtf8(unit)).has_value()) << unit;
}

TEST(AppIdentityUnits, ReadsUnifiedAndHybridCgroupFiles)
{
    EXPECT_EQ(AppIdentityResolver::idFromCgroup(readData("cgroup/terminal-shell.txt")), "org.gnome.Terminal");
    EXPECT_EQ(AppIdentityResolver::idFromCgroup(readData("cgroup/hybrid.txt")), "code");
    EXPECT_FALSE(AppIdentityResolver::idFromCgroup(readData("cgroup/session.txt")));
    EXPECT_FALSE(AppIdentityResolver::idFromCgroup(readData("cgroup/root.txt")));
    EXPECT_FALSE(AppIdentityResolver::idFromCgroup(QByteArray("garbage\n\0\xff::", 12)));
}

TEST(AppIdentityAliases, MapsLinuxIdsToTheTablesIdentifiers)
{
    const std::pair<const char *, const char *> cases[] = {
        {"firefox", "org.mozilla.firefox"},   {"google-chrome", "com.google.Chrome"},
        {"chromium", "org.chromium.Chromium"}, {"code", "com.microsoft.VSCode"},
        {"slack", "com.tinyspeck.slackmacgap"}, {"spotify", "com.spotify.client"},
        {"spotify_spotify", "com.spotify.client"}, {"brave-browser", "com.brave.Browser"},
        {"microsoft-edge", "com.microsoft.edgemac"}, {"com.spotify.Client", "com.spotify.client"},
        {"org.gnome.Terminal", "org.gnome.Terminal"}, {"some-tool", "some-tool"},
        {"debian-xterm", "xterm"},
    };
    for (const auto &[linuxId, id] : cases)
        EXPECT_EQ(AppIdentityResolver::alias(QString::fromUtf8(linuxId)), QString::fromUtf8(id)) << linuxId;
    EXPECT_EQ(AppIdentityResolver::ownId(), "pellmora");
}

TEST(AppIdentityEntries, ParsesTheMainGroupOnly)
{
    const auto entry = AppIdentityResolver::parseDesktopEntry(readData("share/applications/org.gnome.Terminal.desktop"),
                                                              "org.gnome.Terminal", "x");
    EXPECT_EQ(entry.name, "Terminal"); // not the action's "New Window"
    EXPECT_EQ(entry.icon, "org.gnome.Terminal");
    EXPECT_EQ(entry.execProgram, "gnome-terminal");
    const auto broken = AppIdentityResolver::parseDesktopEntry(readData("share/applications/broken-exec.desktop"),
                                                               "broken-exec", "x");
    EXPECT_EQ(broken.name, "Broken Exec");
    EXPECT_TRUE(broken.execProgram.isEmpty());
    EXPECT_EQ(AppIdentityResolver::parseDesktopEntry(readData("share/applications/envtool.desktop"), "envtool", "x")
                  .execProgram,
              "envtool-bin");
    const auto junk = AppIdentityResolver::parseDesktopEntry(QByteArray("\xff\xfe[Desktop Entry\n=\nName\n", 24), "j", "x");
    EXPECT_TRUE(junk.name.isEmpty());
}

TEST_F(ResolverTest, ResolvesEachDesktopsScopes)
{
    struct Case {
        const char *cgroup;
        const char *desktopId;
        const char *id;
        const char *name;
    };
    const Case cases[] = {
        {"gnome", "org.gnome.Terminal", "org.gnome.Terminal", "Terminal"},
        {"gnome-escaped", "google-chrome", "com.google.Chrome", "Google Chrome"},
        {"kde-scope", "org.kde.konsole", "org.kde.konsole", "org.kde.konsole"},
        {"kde-service", "org.kde.dolphin", "org.kde.dolphin", "org.kde.dolphin"},
        {"flatpak", "org.mozilla.firefox", "org.mozilla.firefox", "Firefox (flatpak)"},
        {"snap", "spotify_spotify", "com.spotify.client", "Spotify"},
        {"terminal-shell", "org.gnome.Terminal", "org.gnome.Terminal", "Terminal"},
        {"hybrid", "code", "com.microsoft.VSCode", "Visual Studio Code"},
        {"dbus", "org.gnome.Nautilus", "org.gnome.Nautilus", "org.gnome.Nautilus"},
    };
    pid_t pid = 200;
    for (const Case &c : cases)
        proc.add({.pid = ++pid, .comm = "whatever", .exe = "/usr/bin/whatever",
                  .cgroup = readData(QStringLiteral("cgroup/%1.txt").arg(QLatin1String(c.cgroup)))});
    auto r = resolver();
    pid = 200;
    for (const Case &c : cases) {
        const auto identity = r.forPid(++pid);
        ASSERT_TRUE(identity) << c.cgroup;
        EXPECT_EQ(identity->desktopId, c.desktopId) << c.cgroup;
        EXPECT_EQ(identity->id, c.id) << c.cgroup;
        EXPECT_EQ(identity->name, c.name) << c.cgroup;
    }
    const auto terminal = r.forPid(201);
    EXPECT_EQ(terminal->iconName, "org.gnome.Terminal");
    EXPECT_TRUE(terminal->desktopEntryPath.endsWith("share/applications/org.gnome.Terminal.desktop"));
}

TEST_F(ResolverTest, PlainProcessesFallBackToTheirExecutable)
{
    proc.add({.pid = 300, .comm = "xterm", .exe = "/usr/bin/xterm (deleted)", .cgroup = readData("cgroup/session.txt")});
    proc.add({.pid = 301, .comm = "envtool-bin", .exe = "/opt/envtool/bin/envtool-bin"});
    proc.add({.pid = 302, .comm = "mystery", .exe = "/opt/mystery/mystery"});
    proc.add({.pid = 303, .comm = "hidden-exe"}); // another user's: no readable exe link
    auto r = resolver();
    EXPECT_EQ(r.forPid(300)->desktopId, "xterm");
    EXPECT_EQ(r.forPid(300)->name, "XTerm");
    EXPECT_EQ(r.forPid(301)->desktopId, "envtool"); // the one entry that runs this program
    const auto mystery = r.forPid(302);
    EXPECT_EQ(mystery->id, "mystery");
    EXPECT_EQ(mystery->name, "mystery");
    EXPECT_TRUE(mystery->desktopEntryPath.isEmpty());
    EXPECT_EQ(r.forPid(303)->id, "hidden-exe");
}

TEST_F(ResolverTest, TrustsLaunchedDesktopFileOnlyForTheUsersOwnLaunchedProcess)
{
    const QByteArray env = QByteArrayList{"HOME=/x", "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/code.desktop",
                                          "GIO_LAUNCHED_DESKTOP_FILE_PID=400", ""}
                               .join('\0');
    proc.add({.pid = 400, .comm = "electron", .exe = "/usr/lib/electron", .environ = env});
    proc.add({.pid = 401, .comm = "electron", .exe = "/usr/lib/electron", .environ = env, .ppid = 400});
    proc.add({.pid = 402, .comm = "bash", .exe = "/usr/bin/bash", .environ = env, .ppid = 400});
    auto mine = resolver();
    EXPECT_EQ(mine.forPid(400)->id, "com.microsoft.VSCode");
    EXPECT_EQ(mine.forPid(401)->id, "com.microsoft.VSCode"); // a helper of the same program
    EXPECT_EQ(mine.forPid(402)->id, "bash");                 // a shell that merely inherited it
    auto someoneElse = resolver(::getuid() + 1);
    EXPECT_EQ(someoneElse.forPid(400)->id, "electron");
}

TEST_F(ResolverTest, WindowsUseHintsThenClassThenExecutable)
{
    proc.add({.pid = 500, .comm = "chrome", .exe = "/opt/google/chrome/chrome"});
    proc.add({.pid = 501, .comm = "gnome-terminal-", .exe = "/usr/libexec/gnome-terminal-server",
              .cgroup = readData("cgroup/gnome.txt")});
    auto r = resolver();
    struct Case {
        WindowHints hints;
        const char *desktopId;
    };
    const Case cases[] = {
        {{.pid = 500, .wmInstance = "google-chrome", .wmClass = "Google-chrome"}, "google-chrome"},
        {{.pid = 501, .gtkApplicationId = "org.gnome.Other"}, "org.gnome.Terminal"}, // cgroup first
        {{.pid = 500, .gtkApplicationId = "org.gnome.Nautilus"}, "org.gnome.Nautilus"},
        {{.pid = 0, .kdeDesktopFile = "org.kde.okular.desktop"}, "org.kde.okular"},
        {{.pid = 0, .wmInstance = "code", .wmClass = "Code"}, "code"},
        {{.pid = 0, .wmInstance = "xterm", .wmClass = "XTerm"}, "xterm"},
        {{.pid = 0, .wmInstance = "broken-exec", .wmClass = "Broken"}, "broken-exec"},
        {{.pid = 0, .wmInstance = "kde4-okular", .wmClass = "okular"}, "kde4-okular"},
        {{.pid = 500, .wmInstance = "nothing", .wmClass = "Nothing"}, "chrome"},
        {{.pid = 0, .wmInstance = "nothing", .wmClass = "Nothing"}, "nothing"},
        {{.pid = 0, .wmClass = "removed"}, "removed"}, // the hidden entry gives no name
    };
    for (const Case &c : cases) {
        const auto identity = r.forWindow(c.hints);
        ASSERT_TRUE(identity) << c.desktopId;
        EXPECT_EQ(identity->desktopId, c.desktopId);
    }
    EXPECT_EQ(r.forWindow({.wmClass = "removed"})->name, "removed");
    EXPECT_FALSE(r.forWindow({}));
    EXPECT_FALSE(r.forWindow({.pid = 777})); // vanished, nothing else to go on
}

TEST_F(ResolverTest, CacheFollowsPidAndStartTimeNotThePidAlone)
{
    proc.add({.pid = 600, .comm = "first", .exe = "/usr/bin/first", .start = 5000});
    auto r = resolver();
    EXPECT_EQ(r.forPid(600)->id, "first");
    proc.add({.pid = 600, .comm = "second", .exe = "/usr/bin/second", .start = 9000}); // pid reused
    EXPECT_EQ(r.forPid(600)->id, "second");
    proc.remove(600);
    EXPECT_FALSE(r.forPid(600));
    EXPECT_FALSE(r.forPid(-1));
    EXPECT_FALSE(r.forPid(0));
}

TEST_F(ResolverTest, ReverseLookupGivesNameForAnAliasedId)
{
    proc.add({.pid = 99999, .comm = "pellmora", .exe = "/usr/bin/pellmora"});
    auto r = resolver();
    EXPECT_EQ(r.forId("com.google.Chrome").name, "Google Chrome");
    EXPECT_EQ(r.forId("com.google.Chrome").id, "com.google.Chrome");
    EXPECT_EQ(r.forId("firefox").name, "Firefox Web Browser"); // the earlier data dir wins
    EXPECT_EQ(r.forId("unknown.app").name, "unknown.app");
    EXPECT_EQ(r.forPid(99999)->id, "pellmora");
}

TEST(AppIdentityLive, ResolvesRealProcesses)
{
    auto &r = AppIdentityResolver::shared();
    const auto own = r.forPid(::getpid());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->id, "pellmora");

    QProcess child;
    pellmora::test::makeTestHelper(child);
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    const pid_t pid = pid_t(child.processId());
    const auto identity = r.forPid(pid);
    ASSERT_TRUE(identity);
    EXPECT_FALSE(identity->id.isEmpty());
    EXPECT_EQ(ProcessTools::path(pid), "/usr/bin/sleep");
    EXPECT_TRUE(ProcessTools::launchDate(pid).has_value());
    ::kill(pid, SIGKILL);
    child.waitForFinished();
    EXPECT_FALSE(r.forPid(pid));
    EXPECT_FALSE(ProcessTools::path(pid));
}

TEST_F(ResolverTest, ProcessToolsReadRecordedEntries)
{
    proc.add({.pid = 700, .comm = "odd) name (x", .exe = "/opt/app/bin/app (deleted)", .ppid = 42, .start = 123456});
    proc.add({.pid = 701, .comm = "plain"});
    EXPECT_EQ(ProcessTools::path(700, proc.root()), "/opt/app/bin/app");
    EXPECT_EQ(ProcessTools::startTime(700, proc.root()), 123456u);
    EXPECT_EQ(ProcessTools::parentPid(700, proc.root()), 42);
    EXPECT_EQ(ProcessTools::commandName(700, proc.root()), "odd) name (x");
    ASSERT_TRUE(ProcessTools::launchDate(700, proc.root()));
    EXPECT_EQ(ProcessTools::launchDate(700, proc.root())->toSecsSinceEpoch(),
              1700000000 + 123456 / ::sysconf(_SC_CLK_TCK));
    EXPECT_FALSE(ProcessTools::path(701, proc.root())); // no link to read
    EXPECT_FALSE(ProcessTools::startTime(702, proc.root()));
    EXPECT_FALSE(ProcessTools::path(0, proc.root()));
    EXPECT_TRUE(ProcessTools::exists(701, proc.root()));
    EXPECT_FALSE(ProcessTools::exists(-3, proc.root()));
}
