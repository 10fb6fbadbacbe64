#pragma once

// Points in time and calendar fields as the optimizer logic sees them. The module never reads a
// clock or a time zone: callers pass the current moment and its local calendar fields.

#include <chrono>
#include <cstdint>
#include <optional>

namespace orvanta {

// Stored dates count seconds since 2001-01-01 00:00:00 UTC; keeping that epoch (rather than the
// Unix one) makes a stored date read back bit for bit. There is deliberately no now().
struct ReferenceClock {
    using rep = double;
    using period = std::ratio<1>;
    using duration = std::chrono::duration<double>;
    using time_point = std::chrono::time_point<ReferenceClock, duration>;
    static constexpr bool is_steady = false;
};

using Seconds = std::chrono::duration<double>;
using Time = ReferenceClock::time_point;

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
inline constexpr double kUnixSecondsAtReference = 978307200.0;

// The most distant past a moment may lie in (the start of year 1), used where a missing moment
// must count as "long ago" while staying a finite number.
inline constexpr Time kDistantPast{Seconds{-63114076800.0}};

constexpr Time timeFromReference(double secondsSinceReference) { return Time{Seconds{secondsSinceReference}}; }
constexpr double secondsSinceReference(Time t) { return t.time_since_epoch().count(); }

inline Time fromSystemTime(std::chrono::system_clock::time_point t)
{
    const double unixSeconds = std::chrono::duration<double>(t.time_since_epoch()).count();
    return timeFromReference(unixSeconds - kUnixSecondsAtReference);
}

inline std::chrono::system_clock::time_point toSystemTime(Time t)
{
    const Seconds sinceUnix{secondsSinceReference(t) + kUnixSecondsAtReference};
    return std::chrono::system_clock::time_point{
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceUnix)};
}

// The local calendar fields of one moment, worked out by the caller in the user's time zone.
// Any field may be missing; a missing weekday means "no day", a missing hour or minute counts 0.
struct CalendarFields {
    std::optional<int64_t> weekday;  // 1 Sunday, 2 Monday, ... 7 Saturday
    std::optional<int64_t> hour;     // 0...23
    std::optional<int64_t> minute;   // 0...59

    // From an ISO weekday (1 Monday ... 7 Sunday, as most libraries count) to the numbering above.
    static constexpr CalendarFields fromIsoWeekday(int64_t isoWeekday, int64_t hour, int64_t minute)
    {
        return CalendarFields{isoWeekday % 7 + 1, hour, minute};
    }

    bool operator==(const CalendarFields&) const = default;
};

}  // namespace orvanta
