#include "support/TestSupport.h"
#include "App/AppDelegate.h"
#include "App/Installation.h"
#include "App/LaunchAtLogin.h"
#include "Core/Settings.h"
#include "Platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

TEST(Installation, WhereTheProgramRuns)
{
    const QString home = QStringLiteral("/home/ada");
    struct Case {
        const char *path;
        bool installed;
        bool download;
    };
    const Case cases[] = {
        { "/home/ada/.local/bin/pellmora", true, false },
        { "/home/ada/.local/bin/tools/pellmora", true, false },
        { "/usr/bin/pellmora", true, false },
        { "/opt/pellmora/bin/pellmora", true, false },
        { "/home/ada/Downloads/pellmora", false, true },
        { "/home/ada/Downloads/x/pellmora", false, true },
        { "/media/ada/USB/pellmora", false, true },
        { "/run/media/ada/USB/pellmora", false, true },
        { "/tmp/.mount_PellmoXYZ/usr/bin/pellmora", false, true },
        { "/home/ada/Desktop/pellmora", false, false },
        { "/home/ada/src/pellmora/build/Pellmora/pellmora", false, false },
        { "/home/ada/.local/binaries/pellmora", false, false },
        { "/home/ada/DownloadsOld/pellmora", false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Installation::isInApplications(QString::fromLatin1(c.path), home), c.installed);
        EXPECT_EQ(Installation::isRunningFromInstallerLocation(QString::fromLatin1(c.path), home), c.download);
    }
}

TEST(Installation, UninstallRemovesOnlyPellmorasOwnPaths)
{
    const QString home = QStringLiteral("/home/ada");
    const QStringList protectedFolders { "/home/ada/.config", "/home/ada/.local/share", "/home/ada/.cache",
                                         "/home/ada/.local/bin", "/home/ada/.config/autostart",
                                         "/home/ada/.local/share/applications", "/home/ada/xdg/Pellmora" };
    struct Case {
        const char *path;
        bool removable;
    };
    const Case cases[] = {
        { "/home/ada/.local/share/Pellmora", true },
        { "/home/ada/.config/Pellmora", true },
        { "/home/ada/.config/autostart/pellmora.desktop", true },
        { "/home/ada/.local/share/applications/pellmora.desktop", true },
        { "/home/ada/.local/bin/pellmora", true },
        { "/home/ada/.config/Quillmoor/Quillmoor.conf", true },
        { "", false },
        { "relative/Pellmora", false },
        { "/home/ada", false },
        { "/home/ada/", false },
        { "/home/ada/.", false },
        { "/home/ada/.config", false },
        { "/home/ada/.local/share", false },
        { "/home/ada/.config/autostart", false },
        { "/home/ada/xdg/Pellmora", false },
        { "/home/ada/.local/share/Pellmora/..", false },
        { "/home/ada/.local/share/Pellmora/../../..", false },
        { "/home/ada/../bob/.local/share/Pellmora", false },
        { "/home/adalovelace/.local/share/Pellmora", false },
        { "/etc/Pellmora", false },
        { "/Pellmora", false },
        { "/home/ada/Documents", false },
        { "/home/ada/.local/share/Pellmora2", false },
        { "/home/ada/.local/share/*", false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(Installation::isRemovablePath(QString::fromLatin1(c.path), home, protectedFolders), c.removable) << c.path;
    EXPECT_FALSE(Installation::isRemovablePath(QStringLiteral("/home/Pellmora"), QStringLiteral("/"), {}));
    EXPECT_FALSE(Installation::isRemovablePath(QStringLiteral("/home/ada/Pellmora"), QString(), {}));

    // The real protected list of this (test) home holds the XDG bases.
    const QStringList real = Installation::protectedFolders();
    EXPECT_TRUE(real.contains(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
    EXPECT_TRUE(real.contains(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
    for (const QString &path : Installation::ownedPaths())
        EXPECT_TRUE(Installation::isRemovablePath(path, Installation::homePath(), real)) << path.toStdString();
}

TEST(Installation, RemovalFollowsNoLinkAndSkipsWhatIsNotOurs)
{
    test::TempFolder folder;
    const QString home = folder.path();
    const QString precious = home + QStringLiteral("/Documents/thesis.txt");
    writeFile(precious, "keep me");
    // A data folder that is a link to the user's documents: only the link goes.
    QDir().mkpath(home + QStringLiteral("/data"));
    ASSERT_TRUE(QFile::link(home + QStringLiteral("/Documents"), home + QStringLiteral("/data/Pellmora")));
    writeFile(home + QStringLiteral("/config/Pellmora/Pellmora.conf"), "[General]\n");
    writeFile(home + QStringLiteral("/config/autostart/pellmora.desktop"), "[Desktop Entry]\n");
    writeFile(home + QStringLiteral("/config/autostart/other.desktop"), "[Desktop Entry]\n");

    const QStringList removed = Installation::removeOwnedFiles(
        { home + QStringLiteral("/data/Pellmora"), home + QStringLiteral("/config/Pellmora"),
          home + QStringLiteral("/config/autostart/pellmora.desktop"), home + QStringLiteral("/config/autostart"),
          home + QStringLiteral("/Documents") },
        home, { home + QStringLiteral("/config"), home + QStringLiteral("/data") });
    EXPECT_EQ(removed.size(), 3);
    EXPECT_EQ(readAll(precious), "keep me");
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/data/Pellmora")));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/config/Pellmora")));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/config/autostart/pellmora.desktop")));
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/config/autostart/other.desktop")));
}

TEST(Installation, CopyReplacesTheOldCopyOnlyWhenTheNewOneIsWhole)
{
    test::TempFolder folder;
    const QString source = folder.file(QStringLiteral("build/pellmora"));
    const QString destination = folder.file(QStringLiteral("home/.local/bin/pellmora"));
    writeFile(source, "new program");
    writeFile(destination, "old program");
    QString error;
    ASSERT_TRUE(Installation::copyExecutable(source, destination, &error)) << error.toStdString();
    EXPECT_EQ(readAll(destination), "new program");
    EXPECT_TRUE(QFileInfo(destination).isExecutable());
    EXPECT_EQ(QDir(folder.file(QStringLiteral("home/.local/bin"))).entryList(QDir::Files), QStringList { "pellmora" });

    // A source that cannot be read leaves the old copy in place.
    EXPECT_FALSE(Installation::copyExecutable(folder.file(QStringLiteral("missing")), destination, &error));
    EXPECT_EQ(readAll(destination), "new program");
    EXPECT_EQ(QDir(folder.file(QStringLiteral("home/.local/bin"))).entryList(QDir::Files), QStringList { "pellmora" });
}

TEST(Installation, WaitForExitReturnsOnceTheProcessIsGone)
{
    EXPECT_TRUE(Installation::waitForExit(0, 10));
    // A pid that names no process has nothing to wait for.
    EXPECT_TRUE(Installation::waitForExit(4'000'000, 10));
    // This process does not end while it waits for itself.
    EXPECT_FALSE(Installation::waitForExit(QCoreApplication::applicationPid(), 10));
}

TEST(LaunchAtLogin, ExecArgumentsAreQuotedForDesktopEntries)
{
    struct Case {
        const char *argument;
        const char *quoted;
    };
    const Case cases[] = {
        { "/home/ada/.local/bin/pellmora", "\"/home/ada/.local/bin/pellmora\"" },
        { "/home/ada/My Apps/pellmora", "\"/home/ada/My Apps/pellmora\"" },
        { "/opt/100%/pellmora", "\"/opt/100%%/pellmora\"" },
        { "/x/$(rm -rf ~)/`id`", "\"/x/\\\\$(rm -rf ~)/\\\\`id\\\\`\"" },
        { "/x/a\"b", "\"/x/a\\\\\"b\"" },
        { "/x/back\\slash", "\"/x/back\\\\\\\\slash\"" },
        { "--login", "\"--login\"" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(LaunchAtLogin::quoteExecArgument(QString::fromUtf8(c.argument)), QString::fromUtf8(c.quoted)) << c.argument;
    EXPECT_FALSE(LaunchAtLogin::quoteExecArgument(QStringLiteral("/x/line\nbreak")).has_value());
    EXPECT_FALSE(LaunchAtLogin::entryText(QStringLiteral("/x/a\tb"), {}, true).has_value());
}

TEST(LaunchAtLogin, SwitchWritesAndRemovesTheAutostartEntry)
{
    const QString path = LaunchAtLogin::autostartPath();
    EXPECT_TRUE(path.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart/"));
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
    ASSERT_TRUE(LaunchAtLogin::setEnabled(true));
    const QByteArray entry = readAll(path);
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains("Type=Application\n"));
    EXPECT_TRUE(entry.contains("Exec=\"" + QFile::encodeName(Installation::executablePath()) + "\" \"--login\"\n"));
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
    ASSERT_TRUE(LaunchAtLogin::setEnabled(false));
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
    EXPECT_TRUE(LaunchAtLogin::setEnabled(false));
}

TEST(LaunchAtLogin, OneTimeStepsRunOnceAndNeverOutsideAnInstall)
{
    Settings &settings = Settings::shared();
    const QString configured = QString::fromLatin1(SettingsKey::didConfigureLaunchAtLogin);
    const QString renamed = QString::fromLatin1(SettingsKey::didMigrateToPellmora);
    // The test program runs from the build tree: nothing is switched on or recorded.
    LaunchAtLogin::enableOnFirstInstall();
    EXPECT_FALSE(settings.contains(configured));
    EXPECT_FALSE(LaunchAtLogin::isEnabled());

    // An entry from before the rename is written again once.
    writeFile(LaunchAtLogin::autostartPath(), "[Desktop Entry]\nExec=quillmoor\n");
    LaunchAtLogin::refreshAfterRename();
    EXPECT_TRUE(settings.boolean(renamed));
    EXPECT_TRUE(readAll(LaunchAtLogin::autostartPath()).contains("\"--login\""));
    writeFile(LaunchAtLogin::autostartPath(), "[Desktop Entry]\nExec=kept\n");
    LaunchAtLogin::refreshAfterRename();
    EXPECT_TRUE(readAll(LaunchAtLogin::autostartPath()).contains("Exec=kept"));
    LaunchAtLogin::setEnabled(false);
}

TEST(AppDelegate, LoginLaunchIsMarkedByTheAutostartArgument)
{
    EXPECT_TRUE(AppDelegate::isLoginLaunch({ "pellmora", "--login" }));
    EXPECT_FALSE(AppDelegate::isLoginLaunch({ "pellmora" }));
    EXPECT_FALSE(AppDelegate::isLoginLaunch({ "pellmora", "--wait-for-pid", "12" }));
}
