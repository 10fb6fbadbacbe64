#include "UI/ResourceLog/ResourceLogData.h"

#include "Storage/ResourceStore.h"

#include <algorithm>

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
    data.summaries = store.appSummaries(range);
    QStringList top;
    for (size_t i = 0; i < data.summaries.size() && i < size_t(LogData::kHolderCount); ++i)
        top << data.summaries[i].id;
    const int64_t secondRows = store.secondsCount(range);
    data.series = store.systemSeries(range, data.bucket);
    data.events = store.events(range, LogData::kEventLimit);
    data.slowdownCount = store.eventCount(range, ResourceEventKind::slowdown);
    if (!top.isEmpty())
        data.memorySeries = store.appMemorySeries(top, range, data.bucket);
    data.hours = store.hourProfiles(range);
    if (secondRows > 0) {
        data.stalls = store.worstSeconds(range, ResourceStore::MomentOrder::lag, LogData::kMomentLimit);
        std::erase_if(data.stalls, [](const SystemSecond &s) { return s.lagMilliseconds < LogData::kStallFloorMs; });
        data.ssdMoments = store.worstSeconds(range, ResourceStore::MomentOrder::ssd, LogData::kMomentLimit);
        data.ramMoments = store.worstSeconds(range, ResourceStore::MomentOrder::ram, LogData::kMomentLimit);
    }
    data.configs = store.configGroups(range);
    return data;
}

} // namespace pellmora::ResourceLog
