#include "OrvantaCore/Rules.h"

#include <algorithm>
#include <sstream>

#include "OrvantaCore/NoQt.h"

namespace orvanta {

std::string_view rawValue(AppTier tier)
{
    switch (tier) {
    case AppTier::alwaysOn:
        return "alwaysOn";
    case AppTier::checkPeriodically:
        return "checkPeriodically";
    case AppTier::canWait:
        return "canWait";
    }
    return "alwaysOn";
}

template <>
std::optional<AppTier> fromRawValue<AppTier>(std::string_view text)
{
    return detail::findRawValue(allAppTiers, text);
}

// MARK: DailyWindow

bool DailyWindow::contains(const CalendarFields& calendar) const
{
    if (!calendar.weekday) {
        return false;
    }
    const int64_t weekday = *calendar.weekday;
    const int64_t m = calendar.hour.value_or(0) * 60 + calendar.minute.value_or(0);
    const bool listed = weekdays.contains(weekday);
    if (start == end) {
        return listed;
    }
    if (start < end) {
        return listed && start <= m && m < end;
    }
    const int64_t previous = weekday == 1 ? 7 : weekday - 1;
    return (listed && m >= start) || (weekdays.contains(previous) && m < end);
}

// MARK: TierSource

std::optional<Time> TierSource::overrideUntil() const
{
    return kind_ == Kind::override ? std::optional<Time>{until_} : std::nullopt;
}

std::optional<std::string> TierSource::scheduleName() const
{
    return kind_ == Kind::schedule ? std::optional<std::string>{name_} : std::nullopt;
}

bool TierSource::operator==(const TierSource& other) const
{
    if (kind_ != other.kind_) {
        return false;
    }
    switch (kind_) {
    case Kind::override:
        return until_ == other.until_;
    case Kind::schedule:
        return name_ == other.name_;
    case Kind::usual:
    case Kind::unchosen:
        return true;
    }
    return true;
}

std::string toString(const TierSource& source)
{
    switch (source.kind()) {
    case TierSource::Kind::override: {
        std::ostringstream text;
        text.precision(17);
        text << "override(until: " << secondsSinceReference(*source.overrideUntil()) << ")";
        return text.str();
    }
    case TierSource::Kind::schedule:
        return "schedule(" + *source.scheduleName() + ")";
    case TierSource::Kind::usual:
        return "usual";
    case TierSource::Kind::unchosen:
        return "unchosen";
    }
    return "unchosen";
}

// MARK: OptimizerRules

TierInForce OptimizerRules::tier(std::string_view appID, Time at, const CalendarFields& calendar) const
{
    for (auto entry = overrides.rbegin(); entry != overrides.rend(); ++entry) {
        if (entry->appID == appID && entry->until > at) {
            return {entry->tier, TierSource::fromOverride(entry->until)};
        }
    }
    for (const Schedule& schedule : schedules) {
        if (!schedule.isEnabled || !schedule.window.contains(calendar)) {
            continue;
        }
        if (const auto found = schedule.tiers.find(appID); found != schedule.tiers.end()) {
            return {found->second, TierSource::fromSchedule(schedule.name)};
        }
    }
    if (const auto found = tiers.find(appID); found != tiers.end()) {
        return {found->second, TierSource::usual()};
    }
    return {AppTier::alwaysOn, TierSource::unchosen()};
}

void OptimizerRules::setOverride(std::string_view appID, AppTier tier, Time until)
{
    removeOverride(appID);
    overrides.push_back(TierOverride{std::string{appID}, tier, until});
}

void OptimizerRules::removeOverride(std::string_view appID)
{
    std::erase_if(overrides, [&](const TierOverride& entry) { return entry.appID == appID; });
}

bool OptimizerRules::pruneOverrides(Time now)
{
    return std::erase_if(overrides, [&](const TierOverride& entry) { return entry.until <= now; }) > 0;
}

// MARK: JSON

namespace {

using namespace detail;

Json tierMapJson(const TierMap& map)
{
    Json object = Json::object();
    for (const auto& [appID, tier] : map) {
        object[appID] = rawValue(tier);
    }
    return object;
}

AppTier readTier(const Json& json, const std::string& key)
{
    return readEnum<AppTier>(json, key, "a tier (alwaysOn, checkPeriodically or canWait)");
}

TierMap readTierMap(const Json& json, const std::string& key)
{
    requireObject(json, key);
    TierMap map;
    for (const auto& [appID, value] : json.items()) {
        map.emplace(appID, readTier(value, key + "[\"" + appID + "\"]"));
    }
    return map;
}

DailyWindow readWindow(const Json& json, const std::string& key)
{
    DailyWindow window;
    window.start = readInteger(member(json, key, "start"), childKey(key, "start"));
    window.end = readInteger(member(json, key, "end"), childKey(key, "end"));
    const std::string daysKey = childKey(key, "weekdays");
    const Json& days = member(json, key, "weekdays");
    requireArray(days, daysKey);
    for (size_t i = 0; i < days.size(); ++i) {
        window.weekdays.insert(readInteger(days[i], elementKey(daysKey, i)));
    }
    return window;
}

Schedule readSchedule(const Json& json, const std::string& key)
{
    Schedule schedule;
    schedule.id = readUuid(member(json, key, "id"), childKey(key, "id"));
    schedule.name = readString(member(json, key, "name"), childKey(key, "name"));
    schedule.isEnabled = readBool(member(json, key, "isEnabled"), childKey(key, "isEnabled"));
    schedule.window = readWindow(member(json, key, "window"), childKey(key, "window"));
    schedule.tiers = readTierMap(member(json, key, "tiers"), childKey(key, "tiers"));
    return schedule;
}

TierOverride readOverride(const Json& json, const std::string& key)
{
    TierOverride entry;
    entry.appID = readString(member(json, key, "appID"), childKey(key, "appID"));
    entry.tier = readTier(member(json, key, "tier"), childKey(key, "tier"));
    entry.until = readTime(member(json, key, "until"), childKey(key, "until"));
    return entry;
}

template <class T, class Read>
std::vector<T> readArray(const Json& json, const std::string& key, Read read)
{
    requireArray(json, key);
    std::vector<T> items;
    items.reserve(json.size());
    for (size_t i = 0; i < json.size(); ++i) {
        items.push_back(read(json[i], elementKey(key, i)));
    }
    return items;
}

OptimizerRules readRules(const Json& json, const std::string& key)
{
    OptimizerRules rules;
    rules.tiers = readTierMap(member(json, key, "tiers"), childKey(key, "tiers"));
    rules.schedules = readArray<Schedule>(member(json, key, "schedules"), childKey(key, "schedules"), readSchedule);
    rules.overrides = readArray<TierOverride>(member(json, key, "overrides"), childKey(key, "overrides"), readOverride);
    for (std::string& appID : readArray<std::string>(member(json, key, "neverTouch"), childKey(key, "neverTouch"), readString)) {
        rules.neverTouch.insert(std::move(appID));
    }
    return rules;
}

}  // namespace

Json toJson(AppTier tier) { return rawValue(tier); }

Json toJson(const DailyWindow& window)
{
    return Json{{"start", window.start}, {"end", window.end}, {"weekdays", window.weekdays}};
}

Json toJson(const Schedule& schedule)
{
    return Json{{"id", schedule.id.string()},
                {"name", schedule.name},
                {"isEnabled", schedule.isEnabled},
                {"window", toJson(schedule.window)},
                {"tiers", tierMapJson(schedule.tiers)}};
}

Json toJson(const TierOverride& entry)
{
    return Json{{"appID", entry.appID}, {"tier", rawValue(entry.tier)}, {"until", writeNumber(secondsSinceReference(entry.until))}};
}

Json toJson(const OptimizerRules& rules)
{
    Json schedules = Json::array();
    for (const Schedule& schedule : rules.schedules) {
        schedules.push_back(toJson(schedule));
    }
    Json overrides = Json::array();
    for (const TierOverride& entry : rules.overrides) {
        overrides.push_back(toJson(entry));
    }
    return Json{{"tiers", tierMapJson(rules.tiers)},
                {"schedules", std::move(schedules)},
                {"overrides", std::move(overrides)},
                {"neverTouch", rules.neverTouch}};
}

template <>
Decoded<AppTier> fromJson<AppTier>(const Json& json)
{
    return decodeWith<AppTier>(json, readTier);
}

template <>
Decoded<DailyWindow> fromJson<DailyWindow>(const Json& json)
{
    return decodeWith<DailyWindow>(json, readWindow);
}

template <>
Decoded<Schedule> fromJson<Schedule>(const Json& json)
{
    return decodeWith<Schedule>(json, readSchedule);
}

template <>
Decoded<TierOverride> fromJson<TierOverride>(const Json& json)
{
    return decodeWith<TierOverride>(json, readOverride);
}

template <>
Decoded<OptimizerRules> fromJson<OptimizerRules>(const Json& json)
{
    return decodeWith<OptimizerRules>(json, readRules);
}

}  // namespace orvanta
