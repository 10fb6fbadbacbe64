#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <sys/types.h>

namespace pellmora {

// Who an application is, the Linux way: a desktop-entry id stands in for a bundle identifier.
struct AppIdentity {
    QString id;               // after the alias table: what the built-in tables use
    QString desktopId;        // the Linux id (desktop-entry file name without ".desktop")
    QString name;             // the entry's Name=, else the id
    QString desktopEntryPath; // empty when no entry is installed
    QString iconName;         // the entry's Icon=, may be empty
    bool operator==(const AppIdentity &) const = default;
};

// What the X server tells about a window that helps to name its application.
struct WindowHints {
    pid_t pid = 0;
    QString gtkApplicationId {}; // _GTK_APPLICATION_ID
    QString kdeDesktopFile {};   // _KDE_NET_WM_DESKTOP_FILE
    QString wmInstance {};       // WM_CLASS, first string
    QString wmClass {};          // WM_CLASS, second string
};

struct DesktopEntry {
    QString id;
    QString path;
    QString name;
    QString icon;
    QString startupWMClass;
    QString execProgram; // file name of Exec='s program, empty when Exec= is missing or malformed
};

// The one place that turns a pid or a window into an application id. Thread-safe.
// Order: the cgroup's systemd unit, the window's GTK/KDE hints, GIO_LAUNCHED_DESKTOP_FILE (same
// user only), the window class against installed entries, last the executable's name.
class AppIdentityResolver {
public:
    struct Roots {
        QString proc = QStringLiteral("/proc");
        QStringList dataDirs;        // empty: $XDG_DATA_HOME, $XDG_DATA_DIRS and the flatpak/snap exports
        std::optional<uid_t> uid;    // the user whose processes may have their environment read
        std::optional<pid_t> ownPid; // this program's pid; unset: getpid() when proc is "/proc"
    };

    static AppIdentityResolver &shared();
    AppIdentityResolver();
    explicit AppIdentityResolver(Roots roots);

    std::optional<AppIdentity> forPid(pid_t pid);
    // For callers that already read the start time: no /proc read when cached.
    std::optional<AppIdentity> forProcess(pid_t pid, quint64 startTime);
    std::optional<AppIdentity> forWindow(const WindowHints &hints);
    // Name and icon for a Linux id or an aliased id (e.g. "org.mozilla.firefox").
    AppIdentity forId(const QString &id);

    std::optional<DesktopEntry> desktopEntry(const QString &desktopId);
    void clearCache();
    void reloadDesktopEntries();

    // The Linux id named by a systemd unit ("app-gnome-firefox-1234.scope" -> "firefox").
    static std::optional<QString> idFromUnit(const QString &unit);
    // The application id of a /proc/<pid>/cgroup text, walking from the leaf up.
    static std::optional<QString> idFromCgroup(const QByteArray &cgroupFile);
    // "firefox" -> "org.mozilla.firefox"; an unknown id is returned unchanged.
    static QString alias(const QString &linuxId);
    // The program's own id.
    static QString ownId();
    static DesktopEntry parseDesktopEntry(const QByteArray &text, const QString &id, const QString &path);

private:
    struct Index {
        QHash<QString, DesktopEntry> byId;
        QHash<QString, QString> byWMClass; // lower-case class -> id
        QHash<QString, QString> byIdLower;
        QHash<QString, QString> byExec;    // program -> id, only when one entry runs it
        qint64 stamp = -1;
        qint64 checkedAtMs = -1;
    };
    struct Cached {
        quint64 start = 0;
        std::optional<AppIdentity> identity;
    };

    std::optional<AppIdentity> resolveProcess(pid_t pid);
    std::optional<AppIdentity> resolveWindow(const WindowHints &hints);
    std::optional<QString> cgroupId(pid_t pid);
    std::optional<QString> launchedDesktopId(pid_t pid);
    std::optional<QString> executableId(pid_t pid);
    std::optional<QString> classId(const WindowHints &hints);
    AppIdentity make(const QString &desktopId);
    void refreshIndexLocked();
    qint64 indexStampLocked() const;
    QStringList applicationDirs() const;
    bool isOwn(pid_t pid) const;

    Roots m_roots;
    uid_t m_uid;
    std::mutex m_mutex;
    Index m_index;
    QHash<pid_t, Cached> m_byPid;
    QHash<QString, Cached> m_byWindow;
};

} // namespace pellmora
