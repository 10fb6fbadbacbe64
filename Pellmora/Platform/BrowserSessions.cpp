#include "Platform/BrowserSessions.h"

#include "Platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace pellmora {

namespace {

constexpr qsizetype tailLength = 64;
// A read appends at most this much at a time, so one tick never holds a huge buffer.
constexpr qint64 chunk = 4LL * 1024 * 1024;

bool sameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads exactly `length` bytes at `offset`, or fails.
bool readAt(int fd, qint64 offset, char *into, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, into + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// ---- SessionFile ----

SessionFile::SessionFile(QString path)
    : m_path(std::move(path))
    , m_log(std::make_unique<SnssLog>())
{
}

void SessionFile::restart()
{
    m_log = std::make_unique<SnssLog>();
    m_offset = 0;
    m_tail.clear();
    m_stale = false;
    m_complete = false;
}

SessionFile::Result SessionFile::refresh()
{
    const QByteArray path = QFile::encodeName(m_path);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        if (m_seen) {
            m_seen = false;
            restart();
        }
        return missing ? Result::missing : Result::unreadable;
    }
    if (m_seen && m_complete && st.st_dev == m_device && st.st_ino == m_inode && st.st_size == m_size
        && sameTime(st.st_mtim, m_modified))
        return Result::unchanged;

    Fd file;
    file.fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file.fd < 0)
        return errno == ENOENT ? Result::missing : Result::unreadable;
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Result::unreadable;

    const bool sameFile = m_seen && st.st_dev == m_device && st.st_ino == m_inode;
    if (!sameFile || st.st_size < m_offset)
        restart();
    else if (!m_tail.isEmpty()) {
        // Rewritten in place to a larger size: what we read last is no longer there.
        QByteArray now(m_tail.size(), Qt::Uninitialized);
        if (!readAt(file.fd, m_offset - m_tail.size(), now.data(), now.size()) || now != m_tail)
            restart();
    }
    m_seen = true;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_size = st.st_size;
    m_modified = st.st_mtim;

    if (m_log->broken()) {
        // What follows a record it could not read may change anything it knew.
        m_stale = true;
        m_complete = true;
        return Result::updated;
    }
    const qint64 end = std::min<qint64>(st.st_size, maxSize);
    const auto started = std::chrono::steady_clock::now();
    QByteArray pending;
    qint64 readTo = m_offset;
    qint64 slice = 0;
    const qint64 startedAt = m_offset;
    while (readTo < end && !m_log->broken()) {
        if (slice >= m_sliceBytes) {
            // Whole records only are consumed, so the next refresh starts at m_offset.
            const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (m_offset > startedAt && spent >= m_sliceSeconds)
                break;
            slice = 0;
        }
        const qint64 want = std::min({chunk, end - readTo, m_sliceBytes - slice});
        const qsizetype kept = pending.size();
        pending.resize(kept + qsizetype(want));
        if (!readAt(file.fd, readTo, pending.data() + kept, want))
            return Result::unreadable;
        readTo += want;
        slice += want;
        const std::size_t used = m_log->feed(pending.constData(), std::size_t(pending.size()));
        m_offset += qint64(used);
        pending.remove(0, qsizetype(used));
    }
    m_complete = readTo >= end || m_log->broken();
    // An incomplete record at the end is read again, whole, once the file has grown.
    m_tail.resize(qsizetype(std::min<qint64>(m_offset, tailLength)));
    if (!m_tail.isEmpty() && !readAt(file.fd, m_offset - m_tail.size(), m_tail.data(), m_tail.size()))
        m_tail.clear();
    return m_complete ? Result::updated : Result::partial;
}

// ---- Profiles ----

BrowserProfiles::Environment BrowserProfiles::Environment::current()
{
    Environment env;
    env.home = QDir::homePath();
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    env.configHome = config.startsWith(QLatin1Char('/')) ? config : env.home + QStringLiteral("/.config");
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        env.hostName = QString::fromLocal8Bit(host);
    return env;
}

QStringList BrowserProfiles::userDataDirs(const QString &bundleID, const Environment &env)
{
    struct Install {
        const char *config;  // below the config folder
        const char *flatpak; // application id
        const char *snap;    // snap name
    };
    static const QHash<QString, QList<Install>> table = {
        {QStringLiteral("com.google.Chrome"), {{"google-chrome", "com.google.Chrome", nullptr}}},
        {QStringLiteral("com.google.Chrome.beta"), {{"google-chrome-beta", nullptr, nullptr}}},
        {QStringLiteral("com.google.Chrome.dev"), {{"google-chrome-unstable", "com.google.ChromeDev", nullptr}}},
        {QStringLiteral("com.google.Chrome.canary"), {{"google-chrome-canary", nullptr, nullptr}}},
        {QStringLiteral("org.chromium.Chromium"), {{"chromium", "org.chromium.Chromium", "chromium"}}},
        {QStringLiteral("com.brave.Browser"), {{"BraveSoftware/Brave-Browser", "com.brave.Browser", "brave"}}},
        {QStringLiteral("com.brave.Browser.beta"), {{"BraveSoftware/Brave-Browser-Beta", nullptr, nullptr}}},
        {QStringLiteral("com.microsoft.edgemac"), {{"microsoft-edge", "com.microsoft.Edge", nullptr}}},
        {QStringLiteral("com.microsoft.edgemac.Beta"), {{"microsoft-edge-beta", nullptr, nullptr}}},
        {QStringLiteral("com.vivaldi.Vivaldi"), {{"vivaldi", "com.vivaldi.Vivaldi", "vivaldi"}}},
        {QStringLiteral("com.operasoftware.Opera"), {{"opera", "com.opera.Opera", "opera"}}},
    };
    QStringList out;
    for (const Install &i : table.value(bundleID)) {
        const QString config = QString::fromLatin1(i.config);
        out << env.configHome + QLatin1Char('/') + config;
        if (i.flatpak)
            out << env.home + QStringLiteral("/.var/app/") + QString::fromLatin1(i.flatpak) + QStringLiteral("/config/")
                    + config;
        if (i.snap) {
            // Chromium's snap keeps its data under common/, the others under their current home.
            if (bundleID == QLatin1String("org.chromium.Chromium"))
                out << env.home + QStringLiteral("/snap/chromium/common/chromium");
            else
                out << env.home + QStringLiteral("/snap/") + QString::fromLatin1(i.snap) + QStringLiteral("/current/.config/")
                        + config;
        }
    }
    return out;
}

QString BrowserProfiles::profileDir(const QString &userDataDir)
{
    if (QFileInfo(userDataDir + QStringLiteral("/Sessions")).isDir()
        || QFileInfo::exists(userDataDir + QStringLiteral("/Current Session")))
        return userDataDir;
    QString name;
    QFile state(userDataDir + QStringLiteral("/Local State"));
    if (state.size() <= 16 * 1024 * 1024 && state.open(QIODevice::ReadOnly)) {
        const QJsonObject profile = QJsonDocument::fromJson(state.readAll()).object().value(QLatin1String("profile")).toObject();
        name = profile.value(QLatin1String("last_used")).toString();
        if (name.isEmpty())
            name = profile.value(QLatin1String("last_active_profiles")).toArray().first().toString();
    }
    // Only a plain folder name: the file is the browser's, but never a way out of the folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
        name = QStringLiteral("Default");
    return userDataDir + QLatin1Char('/') + name;
}

namespace {

// The newest of a profile's Sessions/<prefix>* files, named after the time the browser started it.
QString newestLog(const QString &profileDir, const QString &prefix)
{
    const QDir sessions(profileDir + QStringLiteral("/Sessions"));
    QString best;
    qulonglong bestStamp = 0;
    const QStringList names = sessions.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::System | QDir::Hidden);
    for (const QString &name : names) {
        bool ok = false;
        const qulonglong stamp = name.mid(prefix.size()).toULongLong(&ok);
        if (ok && (best.isEmpty() || stamp > bestStamp)) {
            best = name;
            bestStamp = stamp;
        }
    }
    return best.isEmpty() ? QString() : sessions.filePath(best);
}

} // namespace

QString BrowserProfiles::newestSessionFile(const QString &profileDir)
{
    if (QString file = newestLog(profileDir, QStringLiteral("Session_")); !file.isEmpty())
        return file;
    const QString current = profileDir + QStringLiteral("/Current Session");
    return QFileInfo::exists(current) ? current : QString();
}

QString BrowserProfiles::newestAppsFile(const QString &profileDir)
{
    return newestLog(profileDir, QStringLiteral("Apps_"));
}

bool BrowserProfiles::isRunning(const QString &userDataDir, const Environment &env)
{
    // The lock is a symbolic link to "<host>-<pid>" while the browser runs.
    char target[512] = {};
    const QByteArray lock = QFile::encodeName(userDataDir + QStringLiteral("/SingletonLock"));
    const ssize_t n = ::readlink(lock.constData(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    const QString text = QString::fromLocal8Bit(target, n);
    const qsizetype dash = text.lastIndexOf(QLatin1Char('-'));
    if (dash <= 0)
        return false;
    bool ok = false;
    const qint64 pid = text.mid(dash + 1).toLongLong(&ok);
    if (!ok || pid <= 1 || pid > INT_MAX)
        return false;
    // A lock of another machine (a shared home) says nothing about this one.
    if (!env.hostName.isEmpty() && text.left(dash) != env.hostName)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

BrowserProfiles::Located BrowserProfiles::locate(const QString &bundleID, const Environment &env)
{
    Located best;
    qint64 bestModified = -1;
    bool forbidden = false;
    for (const QString &dir : userDataDirs(bundleID, env)) {
        struct stat st {};
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0) {
            // A folder inside one we may not enter says so only through the error.
            if (errno == EACCES)
                forbidden = true;
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            continue;
        const QString profile = profileDir(dir);
        if (::access(QFile::encodeName(dir).constData(), R_OK | X_OK) != 0
            || (QFileInfo(profile).isDir() && ::access(QFile::encodeName(profile).constData(), R_OK | X_OK) != 0)
            || (QFileInfo(profile + QStringLiteral("/Sessions")).isDir()
                && ::access(QFile::encodeName(profile + QStringLiteral("/Sessions")).constData(), R_OK | X_OK) != 0)) {
            forbidden = true;
            continue;
        }
        const QString file = newestSessionFile(profile);
        if (file.isEmpty())
            continue;
        if (::access(QFile::encodeName(file).constData(), R_OK) != 0) {
            forbidden = true;
            continue;
        }
        const qint64 modified = QFileInfo(file).lastModified().toMSecsSinceEpoch();
        if (modified > bestModified) {
            bestModified = modified;
            best = Located {dir, file, Problem::none};
        }
    }
    if (best.problem != Problem::none && forbidden)
        best.problem = Problem::noPermission;
    return best;
}

// ---- Consent ----

std::optional<bool> BrowserConsent::decision(const Settings &settings, const QString &bundleID)
{
    const QString value = settings.value(QString::fromLatin1(keyPrefix) + bundleID).toString();
    if (value == QLatin1String("allowed"))
        return true;
    if (value == QLatin1String("declined"))
        return false;
    return std::nullopt;
}

void BrowserConsent::decide(Settings &settings, const QString &bundleID, bool allowed)
{
    settings.setValue(QString::fromLatin1(keyPrefix) + bundleID,
                      allowed ? QStringLiteral("allowed") : QStringLiteral("declined"));
}

// ---- Sessions ----

BrowserSessions::BrowserSessions(BrowserProfiles::Environment env)
    : m_env(std::move(env))
{
}

namespace {

bool sessionTimeBefore(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A folder changed within the last moments may change again without its time moving (file times
// are coarse): its time is only trusted once it is older than that.
struct timespec settledFolderTime(const struct timespec &modified)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec - modified.tv_sec >= 2)
        return modified;
    return {};
}

// The profile folders of a user-data folder that keep a session: the folder itself when it
// holds one (Opera), else each sub-folder with Sessions or "Current Session".
QStringList sessionProfileFolders(const QString &userDataDir)
{
    const auto keepsSessions = [](const QString &dir) {
        return QFileInfo(dir + QStringLiteral("/Sessions")).isDir() || QFileInfo::exists(dir + QStringLiteral("/Current Session"));
    };
    if (keepsSessions(userDataDir))
        return {userDataDir};
    QStringList out;
    const QStringList names = QDir(userDataDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        const QString dir = userDataDir + QLatin1Char('/') + name;
        if (keepsSessions(dir))
            out << dir;
    }
    return out;
}

} // namespace

BrowserSessions::Answer BrowserSessions::read(const QString &bundleID)
{
    Answer answer;
    bool forbidden = false;
    QList<std::pair<struct timespec, Log>> current;
    auto known = m_dirs.constFind(bundleID);
    if (known == m_dirs.cend())
        known = m_dirs.insert(bundleID, BrowserProfiles::userDataDirs(bundleID, m_env));
    const QStringList &dirs = *known;
    for (const QString &dir : dirs) {
        const QByteArray lockPath = QFile::encodeName(dir + QStringLiteral("/SingletonLock"));
        struct stat lock {};
        if (::lstat(lockPath.constData(), &lock) != 0 || !BrowserProfiles::isRunning(dir, m_env)) {
            m_folders.erase(dir);
            continue;
        }
        answer.running = true;
        Folder &folder = m_folders[dir];
        if (!sameTime(lock.st_mtim, folder.lockTime)) {
            // The browser started again: nothing known of the last run holds.
            folder = Folder {};
            folder.lockTime = lock.st_mtim;
        }
        struct stat st {};
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0) {
            forbidden = forbidden || errno == EACCES;
            continue;
        }
        if (!sameTime(st.st_mtim, folder.modified) || folder.profiles.isEmpty()) {
            folder.modified = settledFolderTime(st.st_mtim);
            folder.profiles = sessionProfileFolders(dir);
            for (auto it = folder.byProfile.begin(); it != folder.byProfile.end();)
                it = folder.profiles.contains(it->first.first) ? std::next(it) : folder.byProfile.erase(it);
        }
        // Each profile keeps its browser windows and its app windows (`--app=URL`) in logs of their own.
        QList<std::pair<QString, bool>> logs;
        for (const QString &profileDir : std::as_const(folder.profiles))
            logs << std::pair(profileDir, false) << std::pair(profileDir, true);
        for (const auto &[profileDir, apps] : std::as_const(logs)) {
            Profile &profile = folder.byProfile[{profileDir, apps}];
            // A new session file appears in its folder, which then changes too.
            const bool dirSame = (profile.file || apps) && !profile.sessionsDir.isEmpty()
                && ::stat(QFile::encodeName(profile.sessionsDir).constData(), &st) == 0
                && sameTime(st.st_mtim, profile.sessionsDirModified);
            if (!dirSame) {
                const QString file = apps ? BrowserProfiles::newestAppsFile(profileDir) : BrowserProfiles::newestSessionFile(profileDir);
                if (file.isEmpty()) {
                    profile = Profile {};
                    // Most profiles keep no app windows: their folder is listed again once it changes.
                    const QString sessionsDir = profileDir + QStringLiteral("/Sessions");
                    if (apps && ::stat(QFile::encodeName(sessionsDir).constData(), &st) == 0) {
                        profile.sessionsDir = sessionsDir;
                        profile.sessionsDirModified = settledFolderTime(st.st_mtim);
                    }
                    continue;
                }
                if (!profile.file || profile.file->path() != file)
                    profile = Profile {QString(), {}, std::make_unique<SessionFile>(file), {}, 0, std::nullopt, false};
                profile.sessionsDir = QFileInfo(file).absolutePath();
                if (::stat(QFile::encodeName(profile.sessionsDir).constData(), &st) == 0)
                    profile.sessionsDirModified = settledFolderTime(st.st_mtim);
            }
            if (!profile.file)
                continue;
            switch (profile.file->refresh()) {
            case SessionFile::Result::unchanged:
                break;
            case SessionFile::Result::updated: {
                const SnssLog &log = profile.file->log();
                profile.windows = profile.file->stale() ? QList<SessionWindow>() : log.windows();
                profile.activations = log.activations();
                profile.activeWindow = profile.file->stale() ? std::nullopt : log.activeWindow();
                profile.read = true;
                break;
            }
            case SessionFile::Result::partial:
                continue; // not current until read through
            case SessionFile::Result::missing:
                profile = Profile {};
                continue;
            case SessionFile::Result::unreadable:
                forbidden = true;
                profile = Profile {};
                continue;
            }
            // Last written before the browser started: not this run's.
            if (!profile.read || sessionTimeBefore(profile.file->modified(), folder.lockTime))
                continue;
            current.append({profile.file->modified(),
                            Log {profile.file->path(), profile.windows, profile.activations, profile.activeWindow,
                                 folder.lockTime, profile.file->modified()}});
        }
    }
    for (auto it = m_folders.begin(); it != m_folders.end();)
        it = dirs.contains(it->first) ? std::next(it) : m_folders.erase(it);

    std::stable_sort(current.begin(), current.end(),
                     [](const auto &a, const auto &b) { return sessionTimeBefore(b.first, a.first); });
    for (auto &[modified, log] : current) {
        if (answer.windows.isEmpty())
            answer.windows = log.windows; // shared, not copied
        else
            answer.windows += log.windows;
        answer.logs << std::move(log);
    }
    if (answer.logs.isEmpty())
        answer.problem = forbidden ? BrowserProfiles::Problem::noPermission : BrowserProfiles::Problem::notFound;
    return answer;
}

bool BrowserSessions::titleMatches(const SessionTab &tab, const QString &windowTitle)
{
    QString shown = tab.title;
    if (shown.isEmpty()) {
        // An untitled page is titled by its address without the scheme.
        shown = tab.url;
        for (const char *scheme : {"https://", "http://"})
            if (shown.startsWith(QLatin1String(scheme)))
                shown = shown.mid(qsizetype(qstrlen(scheme)));
    }
    if (shown.isEmpty() || !windowTitle.startsWith(shown))
        return false;
    const QStringView rest = QStringView(windowTitle).mid(shown.size());
    return rest.isEmpty() || rest.startsWith(u" - ") || rest.startsWith(u" \u2014 ") || rest.startsWith(u" \u2013 ");
}

std::optional<SessionWindow> BrowserSessions::frontWindow(const QList<SessionWindow> &windows,
                                                          const std::optional<QString> &focusedTitle)
{
    if (!focusedTitle || focusedTitle->isEmpty()) {
        if (!windows.isEmpty() && windows.first().activeTab)
            return windows.first();
        return std::nullopt;
    }
    // The windows come active first, so the first match is the log's active window when it matches.
    for (const SessionWindow &w : windows)
        if (w.activeTab && titleMatches(w.tabs[*w.activeTab], *focusedTitle))
            return w;
    return std::nullopt;
}

} // namespace pellmora
