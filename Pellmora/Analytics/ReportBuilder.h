#pragma once

#include "Analytics/Classification.h"
#include "Analytics/Report.h"

#include <QList>

#include <span>
#include <vector>

namespace pellmora {

namespace ReportBuilder {

// The report of `interval` from sessions in any order (open ones included): clipped,
// classified, tallied, bucketed by `granularity`, with timeline blocks. Pure apart from
// reading the shared categorizer and project rules once.
ActivityReport build(std::span<const ActivitySession> sessions, DateInterval interval, CalendarUnit granularity,
                     const Calendar &calendar);
ActivityReport build(std::span<const ActivitySession> sessions, DateInterval interval, CalendarUnit granularity,
                     const Calendar &calendar, const Classification &classification);
inline ActivityReport build(const QList<ActivitySession> &sessions, DateInterval interval, CalendarUnit granularity,
                            const Calendar &calendar)
{
    return build(std::span<const ActivitySession>(sessions.constData(), size_t(sessions.size())), interval,
                 granularity, calendar);
}

// Time per calendar period of `granularity` (any kinds, overlaps adding up), earliest first.
std::vector<SimpleBucket> buckets(const SessionList &sessions, CalendarUnit granularity, const Calendar &calendar);
std::vector<SimpleBucket> buckets(const std::vector<ClassifiedSession> &sessions, CalendarUnit granularity,
                                  const Calendar &calendar);

} // namespace ReportBuilder

} // namespace pellmora
