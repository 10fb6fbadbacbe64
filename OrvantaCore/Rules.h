#pragma once

// Which tier an application is in at a given moment: usual tiers, schedules by time of day and
// weekday, and temporary overrides. Plain values; no clock, no time zone, no shared state.

#include "OrvantaCore/Json.h"
#include "OrvantaCore/Time.h"
#include "OrvantaCore/Uuid.h"

#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

enum class AppTier {
    alwaysOn,           // never paused; a paused application in this tier is resumed
    checkPeriodically,  // paused when idle, woken at intervals for a short while
    canWait,            // paused when idle, until the user opens it
};

inline constexpr std::array<AppTier, 3> allAppTiers{AppTier::alwaysOn, AppTier::checkPeriodically, AppTier::canWait};

std::string_view rawValue(AppTier tier);  // "alwaysOn", "checkPeriodically", "canWait"

template <>
std::optional<AppTier> fromRawValue<AppTier>(std::string_view text);

// Bundle (application) identifier to tier.
using TierMap = std::map<std::string, AppTier, std::less<>>;

struct DailyWindow {
    int64_t start = 0;  // minute of the day at which the window opens (hour * 60 + minute)
    int64_t end = 0;    // minute at which it closes; `end` itself is outside
    std::set<int64_t> weekdays;  // 1 Sunday ... 7 Saturday

    // Runs past midnight into the next day.
    bool crossesMidnight() const { return end < start; }

    // Whether the window is open at the moment whose local fields are given. start == end is the
    // whole of each listed day; the early part of a window past midnight belongs to the day
    // after a listed day. Values are compared as they stand, without range checks.
    bool contains(const CalendarFields& calendar) const;

    bool operator==(const DailyWindow&) const = default;
};

struct Schedule {
    Uuid id;
    std::string name;
    bool isEnabled = true;
    DailyWindow window;
    TierMap tiers;  // applications not in the map are not affected

    bool operator==(const Schedule&) const = default;
};

struct TierOverride {
    std::string appID;
    AppTier tier = AppTier::alwaysOn;
    Time until;  // applies only while `until` is later than the moment asked about

    bool operator==(const TierOverride&) const = default;
};

// Where a tier comes from.
class TierSource {
public:
    enum class Kind { override, schedule, usual, unchosen };

    static TierSource fromOverride(Time until) { return TierSource{Kind::override, until, {}}; }
    static TierSource fromSchedule(std::string name) { return TierSource{Kind::schedule, {}, std::move(name)}; }
    static TierSource usual() { return TierSource{Kind::usual, {}, {}}; }
    static TierSource unchosen() { return TierSource{Kind::unchosen, {}, {}}; }

    Kind kind() const { return kind_; }
    std::optional<Time> overrideUntil() const;             // for an override only
    std::optional<std::string> scheduleName() const;       // for a schedule only

    bool operator==(const TierSource& other) const;

private:
    TierSource(Kind kind, Time until, std::string name) : kind_(kind), until_(until), name_(std::move(name)) {}

    Kind kind_;
    Time until_;
    std::string name_;
};

std::string toString(const TierSource& source);  // "override(until: 12.5)", "schedule(Work)", ...

struct TierInForce {
    AppTier tier = AppTier::alwaysOn;
    TierSource source = TierSource::unchosen();

    bool operator==(const TierInForce&) const = default;
};

struct OptimizerRules {
    using Source = TierSource;

    TierMap tiers;                         // the usual tiers
    std::vector<Schedule> schedules;       // an earlier schedule takes precedence
    std::vector<TierOverride> overrides;   // a later entry takes precedence
    std::set<std::string, std::less<>> neverTouch;     // read by the engine, not by the lookup

    // Override (latest unexpired first) > first enabled open schedule naming the app > usual
    // tier > alwaysOn "unchosen". `calendar` holds the local fields of `at`.
    TierInForce tier(std::string_view appID, Time at, const CalendarFields& calendar) const;

    // Replaces every override of the application with one at the end of the list.
    void setOverride(std::string_view appID, AppTier tier, Time until);
    void removeOverride(std::string_view appID);
    // Drops every override with until <= now; true when it removed at least one.
    bool pruneOverrides(Time now);

    bool operator==(const OptimizerRules&) const = default;
};

Json toJson(AppTier tier);
Json toJson(const DailyWindow& window);
Json toJson(const Schedule& schedule);
Json toJson(const TierOverride& entry);
Json toJson(const OptimizerRules& rules);

template <>
Decoded<AppTier> fromJson<AppTier>(const Json& json);
template <>
Decoded<DailyWindow> fromJson<DailyWindow>(const Json& json);
template <>
Decoded<Schedule> fromJson<Schedule>(const Json& json);
template <>
Decoded<TierOverride> fromJson<TierOverride>(const Json& json);
template <>
Decoded<OptimizerRules> fromJson<OptimizerRules>(const Json& json);

}  // namespace orvanta
