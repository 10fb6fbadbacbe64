#pragma once

#include "Storage/ResourceEvents.h"
#include "Storage/ResourceRecords.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pellmora {

class ResourceStore;

// Everything the resource log page shows for one range, read in one pass on a worker and handed
// to the GUI thread whole. Every section of the page is drawn from it alone.
struct LogData {
    std::vector<SystemBucket> series;            // bucket order
    int64_t bucket = 300;                        // seconds: 300, 3,600 or 14,400
    std::vector<AppResourceSummary> summaries;   // largest average memory first
    std::vector<ResourceEvent> events;           // newest first, at most kEventLimit
    std::vector<AppMemoryPoint> memorySeries;    // the first five applications of `summaries`
    std::vector<HourProfile> hours;              // hour order
    std::vector<SystemSecond> stalls;            // at most 8, each 200 ms or longer
    std::vector<SystemSecond> ssdMoments;        // at most 8
    std::vector<SystemSecond> ramMoments;        // at most 8
    std::vector<ConfigGroup> configs;            // "off" first, then by first use
    // The names of the applications in front during the worst moments, by their key: as the log
    // recorded them, else as the desktop names them; a key without a name is left out.
    QHash<QString, QString> frontNames;
    // Slowdown events of the whole range; `events` holds only the newest of them.
    int64_t slowdownCount = 0;

    static constexpr int64_t kEventLimit = 2000;
    static constexpr int64_t kMomentLimit = 8;
    static constexpr int64_t kHolderCount = 5;
    static constexpr int64_t kStallFloorMs = 200;

    bool operator==(const LogData &) const = default;
};

namespace ResourceLog {

// Five-minute buckets up to 36 hours, hours up to 8 days, four hours beyond (bounds inclusive).
int64_t bucketFor(const ResourceRange &range);

// Runs the page's queries, in three groups side by side. Blocks: call it on a worker.
LogData load(ResourceStore &store, const ResourceRange &range);

// The names of the worst moments' front applications (LogData::frontNames): the range's
// recorded names, else `installedName` (default: the desktop entry's).
QHash<QString, QString> frontNames(const LogData &data,
                                   const std::function<std::optional<QString>(const QString &)> &installedName);
QHash<QString, QString> frontNames(const LogData &data);

} // namespace ResourceLog
} // namespace pellmora
