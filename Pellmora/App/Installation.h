#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace pellmora {

class Optimizer;

// Where the program lies, the offer to install it for the user (~/.local/bin/pellmora with a
// desktop entry), and uninstallation.
class Installation {
public:
    Installation() = delete;
    static constexpr const char *waitForPidArgument = "--wait-for-pid";

    static QString executablePath();
    static QString homePath();
    // Installed: below ~/.local/bin/, /usr/ or /opt/.
    static bool isInApplications();
    static bool isInApplications(const QString &executable, const QString &home);
    // A download or a mounted medium: ~/Downloads/, /media/, /run/media/, an AppImage mount.
    static bool isRunningFromInstallerLocation(const QString &executable, const QString &home);

    static QString installedBinaryPath(); // ~/.local/bin/pellmora
    static QString desktopEntryPath();    // $XDG_DATA_HOME/applications/pellmora.desktop

    // Copies `source` to `destination` (mode 0755) through a temporary name beside it, so an
    // older copy is replaced only once the new one is complete. False with a reason on failure.
    static bool copyExecutable(const QString &source, const QString &destination, QString *error);
    // Copies the running program into place and writes its desktop entry.
    static bool install(QString *error);

    // Shows the offer when the program runs from a download; true when the installed copy was
    // started and this process is quitting.
    static bool offerMoveToApplicationsIfNeeded();

    // Whether uninstallation may remove `path`: inside `home`, not home itself nor one of the
    // protected folders, and named like one of Pellmora's own files or folders.
    static bool isRemovablePath(const QString &path, const QString &home, const QStringList &protectedFolders);
    static QStringList protectedFolders();
    // Everything uninstallation removes, in order.
    static QStringList ownedPaths();

    // The program file that uninstalling leaves in place: any but the user's own copy in
    // ~/.local/bin (a distribution's package, one in /opt, a build tree), which is not ours to
    // remove. None when it goes too.
    static std::optional<QString> programKeptOnUninstall();
    static std::optional<QString> programKeptOnUninstall(const QString &executable, const QString &home);
    // What stays after a removal: the kept program file and every owned path that still exists.
    static QStringList leftAfterUninstall(const QStringList &owned, const std::optional<QString> &keptProgram);
    // A line of the list of what stayed: the shell's reporters by name, anything else by path.
    static QString describeLeftover(const QString &path);

    // Removes the program's files and settings, says what was left, if anything, then ends the
    // process with status 0.
    static void uninstall();
    // The optimizer's part of it, before anything is removed: switched off, so what it held is
    // given back and no later pass holds anything again or writes its record into the data
    // folder (the dialog of what stays keeps the program running as long as it is open).
    static void stopOptimizer(Optimizer &optimizer);
    // The text of that dialog: what stays, one per line, then what to do about it.
    static QString leftoverMessage(const QStringList &left);
    // The removal itself (no process exit); returns the paths it removed.
    static QStringList removeOwnedFiles(const QStringList &paths, const QString &home, const QStringList &protectedFolders);

    // Waits until the process `pid` has ended (the copy that started this one), at most
    // `timeoutMs`. True when it is gone.
    static bool waitForExit(qint64 pid, int timeoutMs);
};

} // namespace pellmora
