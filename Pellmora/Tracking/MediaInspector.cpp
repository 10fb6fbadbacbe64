#include "Tracking/MediaInspector.h"

#include "Core/TextTools.h"
#include "Platform/AppIdentity.h"
#include "Platform/ProcessTools.h"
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
    return s;
}

QSet<QString> audioApps(bool output)
{
    const Sources s = current();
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
    return audioApps(true);
}

QSet<QString> appsRecordingAudio()
{
    return audioApps(false);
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
        if (lock.appId.isEmpty() && (lock.pid == 0 || decided.contains(lock.pid)))
            continue;
        bool matches = false;
        for (const QString &what : lock.what.split(QLatin1Char(':'), Qt::SkipEmptyParts))
            matches |= holding.contains(what);
        if (!matches)
            continue;
        std::optional<QString> id;
        if (!lock.appId.isEmpty()) {
            id = AppIdentityResolver::alias(lock.appId); // named by its entry, no process to follow
        } else {
            decided.insert(lock.pid);
            id = s.appForPid(pid_t(lock.pid));
        }
        if (id && !id->isEmpty() && *id != AppIdentityResolver::ownId())
            out.insert(*id);
    }
    return out;
}

QSet<QString> appsShowingVideo()
{
    return apps(displayAssertionTypes());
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
