#include "App/Installation.h"

#include "App/AppDelegate.h"
#include "App/LaunchAtLogin.h"
#include "Optimizer/Optimizer.h"
#include "Core/Settings.h"
#include "Platform/DataFolder.h"
#include "Platform/GnomeShellExtension.h"
#include "Platform/KWinScript.h"
#include "Platform/Settings.h"
#include "Platform/ShellReports.h"
#include "Storage/Database.h"
#include "Storage/ResourceStore.h"
#include "System/ResourceRecorder.h"
#include "Tracking/ActivityMonitor.h"
#include "UI/Kit/ConfirmDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pellmora {

namespace {

QString clean(const QString &path)
{
    return QDir::cleanPath(path);
}

bool startsWithFolder(const QString &path, const QString &folder)
{
    const QString f = clean(folder);
    return !f.isEmpty() && path.startsWith(f + u'/');
}

const QStringList &ownedNames()
{
    static const QStringList names { QStringLiteral("Pellmora"),       QStringLiteral("pellmora"),
                                     QStringLiteral("pellmora.desktop"), QStringLiteral("Pellmora.conf"),
                                     QStringLiteral("Quillmoor"),      QStringLiteral("Quillmoor.conf"),
                                     QString::fromLatin1(GnomeShellExtension::uuid) };
    return names;
}

} // namespace

QString Installation::executablePath()
{
    return QCoreApplication::applicationFilePath();
}

QString Installation::homePath()
{
    return clean(QDir::homePath());
}

bool Installation::isInApplications()
{
    return isInApplications(executablePath(), homePath());
}

bool Installation::isInApplications(const QString &executable, const QString &home)
{
    return executable.startsWith(QStringLiteral("/usr/")) || executable.startsWith(QStringLiteral("/opt/"))
        || executable.startsWith(home + QStringLiteral("/.local/bin/"));
}

bool Installation::isRunningFromInstallerLocation(const QString &executable, const QString &home)
{
    return executable.startsWith(QStringLiteral("/media/")) || executable.startsWith(QStringLiteral("/run/media/"))
        || executable.contains(QStringLiteral("/.mount_")) || executable.startsWith(home + QStringLiteral("/Downloads/"));
}

QString Installation::installedBinaryPath()
{
    return homePath() + QStringLiteral("/.local/bin/pellmora");
}

QString Installation::desktopEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/applications/pellmora.desktop");
}

bool Installation::copyExecutable(const QString &source, const QString &destination, QString *error)
{
    const QString folder = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("Cannot create %1.").arg(folder);
        return false;
    }
    const QString temporary = destination + QStringLiteral(".new-") + QString::number(QCoreApplication::applicationPid());
    QFile::remove(temporary);
    QFile in(source);
    if (!in.copy(temporary)) {
        if (error)
            *error = in.errorString();
        QFile::remove(temporary);
        return false;
    }
    QFile::setPermissions(temporary, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                         | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                         | QFileDevice::ExeOther);
    // rename() replaces the old copy in one step, and only now that the new one is whole.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(destination).constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(errno));
        QFile::remove(temporary);
        return false;
    }
    return true;
}

bool Installation::install(QString *error)
{
    if (!copyExecutable(executablePath(), installedBinaryPath(), error))
        return false;
    const auto entry = LaunchAtLogin::entryText(installedBinaryPath(), {}, false);
    if (!entry) {
        if (error)
            *error = QStringLiteral("The installed path cannot be written into a desktop entry.");
        return false;
    }
    return LaunchAtLogin::writeEntry(desktopEntryPath(), *entry, error);
}

bool Installation::offerMoveToApplicationsIfNeeded()
{
    const QString exe = executablePath();
    if (isInApplications(exe, homePath()) || !isRunningFromInstallerLocation(exe, homePath()))
        return false;
    const int answer = ConfirmDialog::run(
        nullptr, QObject::tr("Install Pellmora for your user?"),
        QObject::tr("It needs to be installed to start at login and keep tracking after you remove the download or "
                    "the medium it came on."),
        { { QObject::tr("Install"), false } }, 0, QObject::tr("Not Now"));
    if (answer != 0)
        return false;
    QString error;
    if (!install(&error)) {
        ConfirmDialog::run(nullptr, error,
                           QObject::tr("Copy Pellmora to ~/.local/bin yourself, then start it from there."), {},
                           ConfirmDialog::cancelled, QObject::tr("OK"));
        return false;
    }
    // The new copy waits for this one to end, so it never meets it as a second instance.
    QProcess::startDetached(installedBinaryPath(), { QString::fromLatin1(waitForPidArgument),
                                                     QString::number(QCoreApplication::applicationPid()) });
    AppDelegate::allowTermination = true;
    QMetaObject::invokeMethod(qApp, [] { AppDelegate::instance()->quit(); }, Qt::QueuedConnection);
    return true;
}

QStringList Installation::protectedFolders()
{
    const QString home = homePath();
    QStringList list { home + QStringLiteral("/.local"), home + QStringLiteral("/.local/bin"),
                       home + QStringLiteral("/.local/share"), home + QStringLiteral("/.local/state"),
                       home + QStringLiteral("/.config"), home + QStringLiteral("/.cache") };
    for (auto location : { QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation,
                           QStandardPaths::GenericCacheLocation, QStandardPaths::RuntimeLocation })
        list << QStandardPaths::writableLocation(location);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    list << config + QStringLiteral("/autostart") << data + QStringLiteral("/applications");
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.isEmpty())
        list << state;
    for (QString &p : list)
        p = clean(p);
    list.removeAll(QString());
    return list;
}

bool Installation::isRemovablePath(const QString &path, const QString &home, const QStringList &protectedList)
{
    if (path.isEmpty() || home.isEmpty() || !QDir::isAbsolutePath(path) || !QDir::isAbsolutePath(home))
        return false;
    const QString p = clean(path);
    const QString h = clean(home);
    if (h == QStringLiteral("/") || p == h || !startsWithFolder(p, h))
        return false;
    for (const QString &folder : protectedList)
        if (p == clean(folder))
            return false;
    return ownedNames().contains(QFileInfo(p).fileName());
}

QStringList Installation::ownedPaths()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QStringList paths { DataFolder::path(),
                        QFileInfo(Settings::standardPath()).absolutePath(),
                        cache + QStringLiteral("/Pellmora"),
                        AppSettings::quillmoorSettingsPath(),
                        LaunchAtLogin::autostartPath(),
                        desktopEntryPath(),
                        GnomeShellExtension::folder() };
    if (isInApplications() && executablePath().startsWith(homePath() + u'/'))
        paths << executablePath();
    return paths;
}

QStringList Installation::removeOwnedFiles(const QStringList &paths, const QString &home, const QStringList &protectedList)
{
    QStringList removed;
    for (const QString &path : paths) {
        if (!isRemovablePath(path, home, protectedList)) {
            if (!path.isEmpty())
                qWarning("Pellmora: not removing %s: not one of Pellmora's own files", qUtf8Printable(path));
            continue;
        }
        const QFileInfo info(path);
        bool ok = false;
        if (info.isSymLink())
            ok = QFile::remove(path); // the link only, never what it points at
        else if (info.isDir())
            ok = QDir(path).removeRecursively();
        else if (info.exists())
            ok = info.isExecutable() ? QFile::moveToTrash(path) || QFile::remove(path) : QFile::remove(path);
        if (ok)
            removed << path;
    }
    return removed;
}

std::optional<QString> Installation::programKeptOnUninstall()
{
    return programKeptOnUninstall(executablePath(), homePath());
}

std::optional<QString> Installation::programKeptOnUninstall(const QString &executable, const QString &home)
{
    if (executable.startsWith(home + QStringLiteral("/.local/bin/")))
        return std::nullopt;
    return executable;
}

QStringList Installation::leftAfterUninstall(const QStringList &owned, const std::optional<QString> &keptProgram)
{
    QStringList left;
    if (keptProgram)
        left << *keptProgram;
    for (const QString &path : owned)
        if (!path.isEmpty() && (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) && !left.contains(path))
            left << path;
    return left;
}

QString Installation::describeLeftover(const QString &path)
{
    if (path == GnomeShellExtension::folder())
        return QObject::tr("GNOME Shell extension %1: %2").arg(QString::fromLatin1(GnomeShellExtension::uuid), path);
    if (path == KWinScript::folder())
        return QObject::tr("KWin script: %1").arg(path);
    return path;
}

void Installation::stopOptimizer(Optimizer &optimizer)
{
    optimizer.setEnabled(false);
    optimizer.releaseAll(); // also when it was off: what was frozen by hand
}

QString Installation::leftoverMessage(const QStringList &left)
{
    // A label lays out a line feed as a space; a line separator ends the line. The advice
    // comes after an empty line, apart from the list.
    QStringList lines = left;
    lines << QString() << QObject::tr("Remove them with the package manager that installed them, or by hand.");
    return lines.join(QChar(QChar::LineSeparator));
}

void Installation::uninstall()
{
    AppDelegate::isUninstalling = true;
    // Nothing may write into the folders while they go, nor once they are gone: the optimizer
    // and both recorders stop here, before the files go and the dialog below waits for the user.
    stopOptimizer(Optimizer::shared());
    ActivityMonitor::shared().stop();
    ResourceRecorder::shared().writePendingSeconds();
    if (ResourceStore *store = ResourceStore::shared())
        store->flush();
    // The resource recorder samples on; with its log closed it writes nothing.
    ResourceStore::closeShared();
    LaunchAtLogin::setEnabled(false);
    // The shells' reporters go too: KWin's script is unloaded now, GNOME's extension leaves
    // GNOME's enabled list (its folder is among the owned files).
    KWinScript::unload(desktopSessionBus());
    GnomeShellExtension::uninstall();
    Settings::shared().sync();
    const QStringList owned = ownedPaths();
    removeOwnedFiles(owned, homePath(), protectedFolders());
    // The process ends with nothing on screen: whatever stays is said first, in the journal and
    // to the user.
    // The KWin script lies in the data folder; named on its own when it outlived it.
    QStringList left;
    for (const QString &path : leftAfterUninstall(owned + QStringList{KWinScript::folder()}, programKeptOnUninstall()))
        left << describeLeftover(path);
    for (const QString &line : left)
        qWarning("Pellmora: uninstalled; left in place: %s", qUtf8Printable(line));
    if (!left.isEmpty())
        ConfirmDialog::run(nullptr, QObject::tr("Pellmora is uninstalled, but these stay on this computer:"),
                           leftoverMessage(left), {}, ConfirmDialog::cancelled, QObject::tr("Quit"));
    ::_exit(0);
}

bool Installation::waitForExit(qint64 pid, int timeoutMs)
{
    if (pid <= 1)
        return true;
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0)
        return errno == ESRCH;
    pollfd p { fd, POLLIN, 0 };
    int rc;
    do {
        rc = ::poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    ::close(fd);
    return rc > 0;
}

} // namespace pellmora
