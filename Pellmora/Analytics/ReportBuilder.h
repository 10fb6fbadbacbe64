#pragma once

#include "Analytics/Classification.h"
#include "Analytics/Report.h"
#include "Analytics/SessionSource.h"

#include <QList>

#include <exception>
#include <memory>
#include <span>
#include <vector>

namespace pellmora {

namespace reportbuild {
class Builder;
} // namespace reportbuild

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

// What a summary Stream throws when a session comes after more than a window's worth of sessions
// that start after it (see Stream): the sessions must then be read again, keeping them.
struct OutOfOrder : std::exception {
    const char *what() const noexcept override { return "sessions far from the order of their start"; }
};

// A report built from sessions handed over one at a time (in any order, open ones included), as
// a source reads them: each is classified and kept compactly as it comes, so that no list of the
// period's sessions is made first. The same report build() makes of the same sessions. Stored
// rows must keep their texts where they are until finish().
//
// A summary stream (keepsSessions false) keeps no focus session: the report has every total,
// list and bucket of the full one, but no sessions or timeline (hasSessions false), and takes a
// few megabytes where a million sessions take fifty. It needs the sessions in about the order of
// their start, as stored sessions are read, and throws OutOfOrder from add() when they are not.
class Stream final : public SessionReader {
public:
    Stream(DateInterval interval, CalendarUnit granularity, const Calendar &calendar, Classification classification,
           bool keepsSessions = true);
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    // Takes a session; it is not kept, only what the report needs of it.
    void add(const ActivitySession &session);
    // Takes a stored row, its texts known by their addresses for the rest of the build.
    void add(const StoredSessionRow &row);
    void session(const ActivitySession &s) override { add(s); }
    void row(const StoredSessionRow &r) override { add(r); }
    // Room for that many sessions, so that the lists are not grown a step at a time.
    void expect(qint64 sessions) override;
    // Sessions count up to `now` at most: one that runs past it (an imported or foreign row, a
    // clock set back) is cut there, one that begins after it counts nothing, so that no figure of
    // the period holds more time than has passed in it. Call before the first add(); without it
    // sessions count as stored (exports of rows).
    void countUntil(Timestamp now);
    // Whether a session of the period was cut at now, or begins after it: the same sessions then
    // give a different report later.
    bool runsPastNow() const;
    // The report of the sessions added; call once.
    ActivityReport finish();
    // How many of the sessions added lay in the period.
    size_t taken() const;

private:
    Classification m_classification;
    std::unique_ptr<reportbuild::Builder> m_builder;
};

// The timeline blocks of a report's focus and alongside sessions (each list in order of start):
// runs of one application, in order of start.
std::vector<TimelineBlock> timeline(const SessionList &focus, const SessionList &alongside);

// Time per calendar period of `granularity` (any kinds, overlaps adding up), earliest first.
std::vector<SimpleBucket> buckets(const SessionList &sessions, CalendarUnit granularity, const Calendar &calendar);
std::vector<SimpleBucket> buckets(const std::vector<ClassifiedSession> &sessions, CalendarUnit granularity,
                                  const Calendar &calendar);

} // namespace ReportBuilder

} // namespace pellmora
