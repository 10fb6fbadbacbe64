#pragma once

#include "Platform/SnssReader.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace pellmora {

class Settings;

// A session log on disk, read incrementally: a refresh that finds the file unchanged (same
// file, size and modification time) reads nothing; an appended change reads only what was
// appended. A file that was replaced, shrank or was rewritten in place is read again from the
// start.
class SessionFile {
public:
    // Session files are small; a larger one is not a session file.
    static constexpr qint64 maxSize = 256LL * 1024 * 1024;

    // A refresh reads a slice of at least this many bytes, and more only while it has taken less
    // than sliceSeconds, so a huge or crafted file never holds a capture tick for long; the rest
    // is read at the following refreshes.
    static constexpr qint64 defaultSliceBytes = 1024 * 1024;
    static constexpr double defaultSliceSeconds = 0.002;

    // partial: part of what the file holds has not been read yet (the log is not current).
    enum class Result { unchanged, updated, partial, missing, unreadable };

    explicit SessionFile(QString path);
    const QString &path() const { return m_path; }
    Result refresh();
    void setSlice(qint64 bytes, double seconds)
    {
        m_sliceBytes = std::max<qint64>(bytes, 1);
        m_sliceSeconds = seconds;
    }
    // The file's modification time when last looked at.
    const struct timespec &modified() const { return m_modified; }
    const SnssLog &log() const { return *m_log; }
    // The log broke and the file has changed since: what it knew may no longer be true.
    bool stale() const { return m_stale; }
    // Bytes of the file taken into the log.
    qint64 offset() const { return m_offset; }

private:
    void restart();

    QString m_path;
    std::unique_ptr<SnssLog> m_log;
    qint64 m_offset = 0;
    bool m_seen = false;
    bool m_stale = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    qint64 m_size = -1;
    struct timespec m_modified {};
    QByteArray m_tail; // the last bytes consumed, compared again before reading on
    bool m_complete = false; // everything the file held when last looked at was read
    qint64 m_sliceBytes = defaultSliceBytes;
    double m_sliceSeconds = defaultSliceSeconds;
};

// Where the Chromium-family browsers keep their profiles, and which session file is current.
namespace BrowserProfiles {

struct Environment {
    QString home;          // $HOME
    QString configHome;    // $XDG_CONFIG_HOME, else ~/.config
    QString hostName;      // this machine's name, as profile locks record it
    static Environment current();
};

// The user-data folders a browser may use (native, Flatpak, Snap), most usual first; empty for
// a browser without a Linux build (Safari, Arc).
QStringList userDataDirs(const QString &bundleID, const Environment &env);

// The profile folder in use in a user-data folder: `Local State`'s last used profile, else
// "Default"; a folder that holds Sessions itself (Opera) is its own profile.
QString profileDir(const QString &userDataDir);

// The newest Sessions/Session_* of a profile, else its "Current Session"; empty without one.
QString newestSessionFile(const QString &profileDir);
// The newest Sessions/Apps_* of a profile, where the browser keeps its app windows
// (`--app=URL`); empty without one.
QString newestAppsFile(const QString &profileDir);

// Whether a browser runs on this user-data folder: its SingletonLock names a live process.
bool isRunning(const QString &userDataDir, const Environment &env);

enum class Problem { none, notFound, noPermission };

struct Located {
    QString userDataDir;
    QString sessionFile; // empty with a problem
    Problem problem = Problem::notFound;
};

// The session file to read for a browser: of the folders that hold one, the most recently
// written; noPermission when one exists but cannot be read.
Located locate(const QString &bundleID, const Environment &env);

} // namespace BrowserProfiles

// The user's per-browser decision to let Pellmora read its tabs, kept in the settings under
// "browserAccess/<id>" ("allowed" or "declined"); none until the user decided.
namespace BrowserConsent {
inline constexpr const char *keyPrefix = "browserAccess/";
std::optional<bool> decision(const Settings &settings, const QString &bundleID);
void decide(Settings &settings, const QString &bundleID, bool allowed);
} // namespace BrowserConsent

// The open windows and tabs of the Chromium-family browsers, from the session files of every
// profile of a running browser. A file counts only when the running browser wrote it: one last
// written before the browser started (another profile's old session, or the file a crashed run
// left while the browser waits for "Restore pages?") describes no window on screen.
// One per user of the answers; not thread-safe.
class BrowserSessions {
public:
    explicit BrowserSessions(BrowserProfiles::Environment env = BrowserProfiles::Environment::current());

    // One log of a profile (its browser windows, or its app windows), as far as it has been read.
    struct Log {
        QString file;
        QList<SessionWindow> windows; // the active window first
        quint64 activations = 0;      // window activations the log recorded
        std::optional<qint32> activeWindow;
        struct timespec browserStarted {}; // when the browser that writes it started
        struct timespec modified {};       // when its file was last written
    };
    struct Answer {
        BrowserProfiles::Problem problem = BrowserProfiles::Problem::none;
        QList<SessionWindow> windows; // every current log's windows, the most recently written log first
        QList<Log> logs;              // the current logs, the most recently written first
        bool running = false;         // a browser runs on one of the browser's folders
    };
    // Re-reads what changed and answers; the windows are kept until a log changes again. A log
    // still being read (a large file is read over several calls) is left out until it is read.
    Answer read(const QString &bundleID);

    // The window in front: the one whose active tab's title is the focused window's title
    // (the browser's name removed), the log's active window among several; none when no
    // window matches (the log lags the screen by a few seconds). Without a focused title, the
    // log's active window.
    static std::optional<SessionWindow> frontWindow(const QList<SessionWindow> &windows,
                                                    const std::optional<QString> &focusedTitle);
    // Whether a tab's title is what a window showing it would be titled.
    static bool titleMatches(const SessionTab &tab, const QString &windowTitle);

private:
    struct Profile {
        QString sessionsDir;
        struct timespec sessionsDirModified {};
        std::unique_ptr<SessionFile> file;
        QList<SessionWindow> windows;
        quint64 activations = 0;
        std::optional<qint32> activeWindow;
        bool read = false; // the file was read through at least once
    };
    struct Folder {
        struct timespec modified {};  // of the user-data folder (a new profile folder changes it)
        struct timespec lockTime {};  // of its lock: when the running browser started
        QString lockTarget;
        QStringList profiles;         // profile folders that hold Sessions
        // By profile folder and kind of log: its browser windows (false) or app windows (true).
        std::map<std::pair<QString, bool>, Profile> byProfile;
    };
    BrowserProfiles::Environment m_env;
    QHash<QString, QStringList> m_dirs;  // each browser's user-data folders
    std::map<QString, Folder> m_folders; // by user-data folder
};

} // namespace pellmora
