#include "UI/ResourceLog/ResourceLogData.h"

#include "Platform/AppIdentity.h"
#include "Storage/ResourceStore.h"

#include <algorithm>
#include <future>

namespace pellmora::ResourceLog {

int64_t bucketFor(const ResourceRange &range)
{
    const int64_t seconds = range.start.secsTo(range.end);
    if (seconds <= 129600)
        return 300;
    if (seconds <= 691200)
        return 3600;
    return 14400;
}

LogData load(ResourceStore &store, const ResourceRange &range)
{
    LogData data;
    data.bucket = bucketFor(range);
    // Three independent groups of queries, each on a read connection of its own: the second
    // rows, the minutes of the whole computer, and (here) the application minutes, the largest.
    auto moments = std::async(std::launch::async, [&store, range, &data] {
        using Order = ResourceStore::MomentOrder;
        // Empty lists when the range has no second rows.
        auto worst = store.worstSeconds(range, {Order::lag, Order::ssd, Order::ram}, LogData::kMomentLimit);
        if (worst.size() == 3) {
            data.stalls = std::move(worst[0]);
            std::erase_if(data.stalls, [](const SystemSecond &s) { return s.lagMilliseconds < LogData::kStallFloorMs; });
            data.ssdMoments = std::move(worst[1]);
            data.ramMoments = std::move(worst[2]);
        }
        data.events = store.events(range, LogData::kEventLimit);
        data.slowdownCount = store.eventCount(range, ResourceEventKind::slowdown);
    });
    auto minutes = std::async(std::launch::async, [&store, range, &data] {
        ResourceStore::MinuteOverview minutes = store.minuteOverview(range, data.bucket);
        data.series = std::move(minutes.series);
        data.hours = std::move(minutes.hours);
        data.configs = std::move(minutes.configs);
    });
    // The summaries and the memory of the largest applications, from one reading.
    ResourceStore::AppOverview apps = store.appOverview(range, data.bucket, LogData::kHolderCount);
    data.summaries = std::move(apps.summaries);
    data.memorySeries = std::move(apps.memorySeries);
    moments.wait();
    minutes.wait();
    data.frontNames = frontNames(data);
    return data;
}

QHash<QString, QString> frontNames(const LogData &data, const std::function<std::optional<QString>(const QString &)> &installedName)
{
    QHash<QString, QString> recorded;
    for (const AppResourceSummary &s : data.summaries)
        if (!s.name.isEmpty() && s.name != s.id)
            recorded.insert(s.id, s.name);
    QHash<QString, QString> names;
    for (const auto *list : {&data.stalls, &data.ssdMoments, &data.ramMoments})
        for (const SystemSecond &second : *list) {
            if (!second.frontApp || second.frontApp->isEmpty() || names.contains(*second.frontApp))
                continue;
            const QString &key = *second.frontApp;
            if (const auto it = recorded.constFind(key); it != recorded.cend())
                names.insert(key, *it);
            else if (const auto name = installedName(key); name && !name->isEmpty())
                names.insert(key, *name);
        }
    return names;
}

QHash<QString, QString> frontNames(const LogData &data)
{
    return frontNames(data, [](const QString &key) -> std::optional<QString> {
        const AppIdentity identity = AppIdentityResolver::shared().forId(key);
        if (identity.desktopEntryPath.isEmpty() || identity.name.isEmpty())
            return std::nullopt;
        return identity.name;
    });
}

} // namespace pellmora::ResourceLog
