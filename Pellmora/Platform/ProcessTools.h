#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace pellmora {

// Small readers of /proc/<pid>. Every one takes the /proc root so tests can use a recorded tree;
// a process that vanished or cannot be read gives none, never an error.
class ProcessTools {
public:
    static QString defaultProcRoot() { return QStringLiteral("/proc"); }

    // The executable's path from <root>/<pid>/exe, without the kernel's " (deleted)" mark.
    static std::optional<QString> path(pid_t pid, const QString &procRoot = defaultProcRoot());

    // Start time in clock ticks after boot (field 22 of stat): with the pid it names one process.
    static std::optional<quint64> startTime(pid_t pid, const QString &procRoot = defaultProcRoot());
    static std::optional<pid_t> parentPid(pid_t pid, const QString &procRoot = defaultProcRoot());
    // The short command name (comm), the kernel's 15-character form.
    static std::optional<QString> commandName(pid_t pid, const QString &procRoot = defaultProcRoot());
    // Wall-clock moment the process started: boot time (btime of stat) + start ticks.
    static std::optional<QDateTime> launchDate(pid_t pid, const QString &procRoot = defaultProcRoot());
    static std::optional<uid_t> owner(pid_t pid, const QString &procRoot = defaultProcRoot());
    static bool exists(pid_t pid, const QString &procRoot = defaultProcRoot());

    // Whole small file through plain POSIX calls (no Qt file engine: these run per process
    // per sample). Gives none when it cannot be opened; at most maxBytes are read.
    static std::optional<QByteArray> readFile(const QByteArray &path, qsizetype maxBytes = 1 << 20);
    static QByteArray procPath(const QString &procRoot, pid_t pid, const char *leaf);
};

} // namespace pellmora
