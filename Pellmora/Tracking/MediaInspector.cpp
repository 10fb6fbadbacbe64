#include "Tracking/MediaInspector.h"

#include "Core/TextTools.h"
#include "Platform/AppIdentity.h"
#include "Platform/ProcessTools.h"
#include "Platform/WindowSystem.h"
#include "Platform/Workspace.h"

#include <QHash>

#include <mutex>

namespace pellmora::MediaInspector {

namespace {

std::mutex sourcesMutex;
Sources installed;

Sources current()
{
    std::lock_guard lock(sourcesMutex);
    Sources s = installed;
    if (!s.audio)
        s.audio = AudioStreams::platform();
    if (!s.inhibitors)
        s.inhibitors = InhibitorSource::platform();
    if (!s.appForPid)
        s.appForPid = &responsibleApp;
    if (!s.appForName)
        s.appForName = [](const QString &name) { return appNamed(name, Workspace::shared().runningApplications()); };
    if (!s.frontmostApp) {
        s.frontmostApp = []() -> std::optional<QString> {
            if (auto front = Workspace::shared().frontmostApplication())
                return front->id;
            return std::nullopt;
        };
    }
    if (!s.fullScreenPids) {
        s.fullScreenPids = [] {
            QSet<pid_t> out;
            WindowSystem &ws = WindowSystem::current();
            if (!ws.isAvailable())
                return out;
            const QList<QRectF> displays = ws.displays();
            for (const DesktopWindow &w : ws.windowsFrontToBack()) {
                if (!w.ordinary || w.pid <= 0)
                    continue;
                for (const QRectF &display : displays) {
                    if (coversDisplay(w.frame, display)) {
                        out.insert(w.pid);
                        break;
                    }
                }
            }
            return out;
        };
    }
    return s;
}

QSet<QString> audioApps(const Sources &s, bool output)
{
    const auto streams = s.audio->streams();
    if (!streams)
        return {};
    QSet<QString> out;
    QHash<pid_t, std::optional<QString>> seen;
    for (const AudioStream &stream : *streams) {
        if (stream.isOutput != output || stream.corked || stream.fromMonitor || stream.pid <= 0)
            continue;
        auto it = seen.find(stream.pid);
        if (it == seen.end())
            it = seen.insert(stream.pid, s.appForPid(stream.pid));
        if (*it && !(*it)->isEmpty() && **it != AppIdentityResolver::ownId())
            out.insert(**it);
    }
    return out;
}

} // namespace

void install(Sources sources)
{
    std::lock_guard lock(sourcesMutex);
    installed = std::move(sources);
}

std::optional<QString> appNamed(const QString &name, const QList<RunningApp> &running)
{
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    const QString aliased = AppIdentityResolver::alias(wanted.toLower());
    for (const RunningApp &app : running) {
        if (app.id.compare(wanted, Qt::CaseInsensitive) == 0 || app.id == aliased
            || app.desktopId.compare(wanted, Qt::CaseInsensitive) == 0
            || app.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return app.id;
    }
    return std::nullopt;
}

bool coversDisplay(const QRectF &window, const QRectF &display)
{
    // A pixel of slack for frames that round differently.
    return !display.isEmpty() && window.left() <= display.left() + 1 && window.top() <= display.top() + 1
        && window.right() >= display.right() - 1 && window.bottom() >= display.bottom() - 1;
}

std::optional<QString> responsibleApp(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    QHash<pid_t, QString> windowOwners;
    for (const RunningApp &app : Workspace::shared().runningApplications())
        if (app.pid > 0)
            windowOwners.insert(app.pid, app.id);
    pid_t walk = pid;
    for (int depth = 0; depth < 64 && walk > 1; ++depth) {
        if (auto it = windowOwners.constFind(walk); it != windowOwners.constEnd())
            return *it;
        const auto parent = ProcessTools::parentPid(walk);
        if (!parent)
            break;
        walk = *parent;
    }
    const auto identity = AppIdentityResolver::shared().forPid(pid);
    if (!identity)
        return std::nullopt;
    return identity->id;
}

QSet<QString> appsPlayingAudio()
{
    return audioApps(current(), true);
}

QSet<QString> appsRecordingAudio()
{
    return audioApps(current(), false);
}

const QSet<QString> &displayAssertionTypes()
{
    static const QSet<QString> types = {QStringLiteral("idle")};
    return types;
}

const QSet<QString> &systemSleepAssertionTypes()
{
    static const QSet<QString> types = {QStringLiteral("sleep")};
    return types;
}

QSet<QString> apps(const QSet<QString> &holding)
{
    const Sources s = current();
    const auto locks = s.inhibitors->list();
    if (!locks)
        return {};
    QSet<QString> out;
    QSet<uint> decided;
    for (const Inhibitor &lock : *locks) {
        if (lock.mode != QLatin1String("block"))
            continue;
        const bool named = !lock.appId.isEmpty() || !lock.appName.isEmpty() || lock.anyApplication;
        if (!named && (lock.pid == 0 || decided.contains(lock.pid)))
            continue;
        bool matches = false;
        for (const QString &what : lock.what.split(QLatin1Char(':'), Qt::SkipEmptyParts))
            matches |= holding.contains(what);
        if (!matches)
            continue;
        std::optional<QString> id;
        if (!lock.appId.isEmpty()) {
            id = AppIdentityResolver::alias(lock.appId); // named by its entry, no process to follow
        } else if (!lock.appName.isEmpty()) {
            id = s.appForName(lock.appName);
        } else if (lock.anyApplication) {
            // Someone keeps the session awake and the desktop does not say who: the front
            // application, when it is the one making sound.
            id = s.frontmostApp();
            if (id && !audioApps(s, true).contains(*id))
                id.reset();
        } else {
            decided.insert(lock.pid);
            id = s.appForPid(pid_t(lock.pid));
        }
        if (id && !id->isEmpty() && *id != AppIdentityResolver::ownId())
            out.insert(*id);
    }
    return out;
}

QSet<QString> fullScreenAppsPlayingAudio()
{
    const Sources s = current();
    const QSet<QString> audio = audioApps(s, true);
    QSet<QString> out;
    if (audio.isEmpty())
        return out; // the window list is not read for nothing
    for (pid_t pid : s.fullScreenPids()) {
        if (const auto id = s.appForPid(pid); id && audio.contains(*id))
            out.insert(*id);
    }
    return out;
}

QSet<QString> appsShowingVideo()
{
    return apps(displayAssertionTypes()) | fullScreenAppsPlayingAudio();
}

QSet<QString> appsPreventingSleep()
{
    return apps(systemSleepAssertionTypes());
}

const QStringList &mediaDomains()
{
    static const QStringList domains = {
        // video streaming and sharing
        QStringLiteral("youtube.com"), QStringLiteral("netflix.com"), QStringLiteral("vimeo.com"),
        QStringLiteral("dailymotion.com"), QStringLiteral("primevideo.com"), QStringLiteral("disneyplus.com"),
        QStringLiteral("hulu.com"), QStringLiteral("max.com"), QStringLiteral("tv.apple.com"),
        QStringLiteral("peacocktv.com"), QStringLiteral("paramountplus.com"), QStringLiteral("crunchyroll.com"),
        QStringLiteral("tiktok.com"), QStringLiteral("bilibili.com"),
        // music
        QStringLiteral("music.youtube.com"), QStringLiteral("open.spotify.com"), QStringLiteral("music.apple.com"),
        QStringLiteral("soundcloud.com"), QStringLiteral("deezer.com"), QStringLiteral("tidal.com"),
        QStringLiteral("pandora.com"), QStringLiteral("bandcamp.com"),
        // podcasts and audiobooks
        QStringLiteral("podcasts.apple.com"), QStringLiteral("audible.com"), QStringLiteral("pocketcasts.com"),
        // live streaming
        QStringLiteral("twitch.tv"), QStringLiteral("kick.com"),
        // online courses
        QStringLiteral("coursera.org"), QStringLiteral("udemy.com"),
        // video calls
        QStringLiteral("meet.google.com"), QStringLiteral("zoom.us"), QStringLiteral("teams.microsoft.com"),
        QStringLiteral("whereby.com"),
    };
    return domains;
}

bool isMediaURL(const QString &address)
{
    if (YouTube::videoID(address))
        return true;
    const auto domain = URLTools::domain(address);
    if (!domain)
        return false;
    for (const QString &media : mediaDomains())
        if (*domain == media || domain->endsWith(QLatin1Char('.') + media))
            return true;
    return false;
}

} // namespace pellmora::MediaInspector
