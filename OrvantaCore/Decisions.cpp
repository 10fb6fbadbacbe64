#include "OrvantaCore/Decisions.h"

#include <sstream>

#include "OrvantaCore/NoQt.h"

namespace orvanta {

namespace {

std::string secondsText(Time t)
{
    std::ostringstream text;
    text.precision(17);
    text << secondsSinceReference(t);
    return text.str();
}

double secondsBetween(Time earlier, Time later) { return (later - earlier).count(); }

// Cases 1 and 2: optimization off, or the user has the application in front.
std::vector<Decision> release(ThawReason reason, const AppObservation& observation)
{
    std::vector<Decision> result;
    if (!observation.control.isRunning()) {
        result.push_back(Decision::thaw(reason));
    }
    if (observation.isEfficient) {
        result.push_back(Decision::restorePriority());
    }
    return result;
}

std::vector<Decision> restoreIfEfficient(const AppObservation& observation)
{
    if (observation.isEfficient) {
        return {Decision::restorePriority()};
    }
    return {};
}

}  // namespace

std::string_view rawValue(OptimizerMode mode) { return mode == OptimizerMode::focus ? "focus" : "balanced"; }

template <>
std::optional<OptimizerMode> fromRawValue<OptimizerMode>(std::string_view text)
{
    return detail::findRawValue(allOptimizerModes, text);
}

std::string_view rawValue(Protection protection)
{
    switch (protection) {
    case Protection::frontmost:
        return "frontmost";
    case Protection::playingAudio:
        return "playingAudio";
    case Protection::usingMicrophone:
        return "usingMicrophone";
    case Protection::showingVideo:
        return "showingVideo";
    case Protection::preventingSleep:
        return "preventingSleep";
    case Protection::recentlyLaunched:
        return "recentlyLaunched";
    case Protection::neverTouch:
        return "neverTouch";
    case Protection::essential:
        return "essential";
    }
    return "essential";
}

template <>
std::optional<Protection> fromRawValue<Protection>(std::string_view text)
{
    return detail::findRawValue(allProtections, text);
}

bool keepsPerformanceCores(Protection protection)
{
    return protection != Protection::preventingSleep && protection != Protection::recentlyLaunched;
}

std::string_view rawValue(ThawReason reason)
{
    switch (reason) {
    case ThawReason::opened:
        return "opened";
    case ThawReason::alwaysOn:
        return "alwaysOn";
    case ThawReason::protected_:
        return "protected";
    case ThawReason::optimizerOff:
        return "optimizerOff";
    }
    return "opened";
}

template <>
std::optional<ThawReason> fromRawValue<ThawReason>(std::string_view text)
{
    return detail::findRawValue(allThawReasons, text);
}

std::string toString(const ControlState& state)
{
    if (const auto* frozen = state.asFrozen()) {
        return "frozen(since: " + secondsText(frozen->since) +
               ", lastWake: " + (frozen->lastWake ? secondsText(*frozen->lastWake) : std::string{"nil"}) + ")";
    }
    if (const auto* waking = state.asWaking()) {
        return "waking(until: " + secondsText(waking->until) + ", frozenSince: " + secondsText(waking->frozenSince) + ")";
    }
    return "running";
}

// MARK: Decision

std::optional<ThawReason> Decision::thawReason() const
{
    return kind_ == Kind::thaw ? std::optional<ThawReason>{reason_} : std::nullopt;
}

std::optional<Time> Decision::wakeUntil() const
{
    return kind_ == Kind::wake ? std::optional<Time>{until_} : std::nullopt;
}

bool Decision::operator==(const Decision& other) const
{
    if (kind_ != other.kind_) {
        return false;
    }
    if (kind_ == Kind::thaw) {
        return reason_ == other.reason_;
    }
    if (kind_ == Kind::wake) {
        return until_ == other.until_;
    }
    return true;
}

std::string toString(const Decision& decision)
{
    switch (decision.kind()) {
    case Decision::Kind::thaw:
        return "thaw(" + std::string{rawValue(*decision.thawReason())} + ")";
    case Decision::Kind::wake:
        return "wake(until: " + secondsText(*decision.wakeUntil()) + ")";
    case Decision::Kind::freeze:
        return "freeze";
    case Decision::Kind::refreeze:
        return "refreeze";
    case Decision::Kind::makeEfficient:
        return "makeEfficient";
    case Decision::Kind::restorePriority:
        return "restorePriority";
    }
    return "freeze";
}

// MARK: decide

std::vector<Decision> decide(AppTier tier, const AppObservation& observation, const OptimizerTuning& tuning,
                             bool enabled, Time now)
{
    if (!enabled) {
        return release(ThawReason::optimizerOff, observation);
    }
    if (observation.isFrontmost) {
        return release(ThawReason::opened, observation);
    }
    const bool isProtected = observation.protection.has_value();

    if (const auto* frozen = observation.control.asFrozen()) {
        if (tier == AppTier::alwaysOn) {
            return {Decision::thaw(ThawReason::alwaysOn)};
        }
        if (isProtected) {
            return {Decision::thaw(ThawReason::protected_)};
        }
        if (tier == AppTier::canWait) {
            return {};
        }
        const Time reference = frozen->lastWake.value_or(frozen->since);
        if (secondsBetween(reference, now) >= tuning.checkEveryMinutes * 60) {
            return {Decision::wake(now + Seconds{tuning.wakeSeconds})};
        }
        return {};
    }

    if (const auto* waking = observation.control.asWaking()) {
        if (tier == AppTier::alwaysOn) {
            return {Decision::thaw(ThawReason::alwaysOn)};
        }
        if (isProtected) {
            return {Decision::thaw(ThawReason::protected_)};
        }
        if (now >= waking->until) {
            return {Decision::refreeze()};
        }
        return {};
    }

    // Running.
    if (tier != AppTier::alwaysOn && !isProtected) {
        const Time reference = observation.lastActive.value_or(observation.launched.value_or(kDistantPast));
        if (secondsBetween(reference, now) >= tuning.effectiveIdleMinutes() * 60) {
            return {Decision::freeze()};
        }
    }
    if (isProtected && keepsPerformanceCores(*observation.protection)) {
        return restoreIfEfficient(observation);
    }
    if (!tuning.useEfficiencyCores) {
        return restoreIfEfficient(observation);
    }
    if (observation.isEfficient) {
        return {};
    }
    if (observation.cpu >= tuning.effectiveEfficiencyThreshold()) {
        return {Decision::makeEfficient()};
    }
    return {};
}

// MARK: JSON

namespace {

using namespace detail;

OptimizerMode readMode(const Json& json, const std::string& key)
{
    return readEnum<OptimizerMode>(json, key, "a mode (balanced or focus)");
}

OptimizerTuning readTuning(const Json& json, const std::string& key)
{
    // Only what a field can mean: no negative times, nothing beyond a year, a share of at most
    // 1024 cores. Anything else would overflow the whole seconds the engine counts in.
    const auto number = [&](std::string_view name, int64_t most) {
        const double value = readNumber(member(json, key, name), childKey(key, name));
        if (!(value >= 0 && value <= double(most))) {
            fail(childKey(key, name), "expected a number from 0 to " + std::to_string(most));
        }
        return value;
    };
    constexpr int64_t yearMinutes = 366 * 24 * 60;
    OptimizerTuning tuning;
    tuning.mode = readMode(member(json, key, "mode"), childKey(key, "mode"));
    tuning.idleMinutes = number("idleMinutes", yearMinutes);
    tuning.focusIdleMinutes = number("focusIdleMinutes", yearMinutes);
    tuning.checkEveryMinutes = number("checkEveryMinutes", yearMinutes);
    tuning.wakeSeconds = number("wakeSeconds", yearMinutes * 60);
    tuning.useEfficiencyCores = readBool(member(json, key, "useEfficiencyCores"), childKey(key, "useEfficiencyCores"));
    tuning.efficiencyThreshold = number("efficiencyThreshold", 1024);
    return tuning;
}

}  // namespace

Json toJson(OptimizerMode mode) { return rawValue(mode); }
Json toJson(Protection protection) { return rawValue(protection); }
Json toJson(ThawReason reason) { return rawValue(reason); }

Json toJson(const OptimizerTuning& tuning)
{
    return Json{{"mode", rawValue(tuning.mode)},
                {"idleMinutes", writeNumber(tuning.idleMinutes)},
                {"focusIdleMinutes", writeNumber(tuning.focusIdleMinutes)},
                {"checkEveryMinutes", writeNumber(tuning.checkEveryMinutes)},
                {"wakeSeconds", writeNumber(tuning.wakeSeconds)},
                {"useEfficiencyCores", tuning.useEfficiencyCores},
                {"efficiencyThreshold", writeNumber(tuning.efficiencyThreshold)}};
}

template <>
Decoded<OptimizerMode> fromJson<OptimizerMode>(const Json& json)
{
    return decodeWith<OptimizerMode>(json, readMode);
}

template <>
Decoded<Protection> fromJson<Protection>(const Json& json)
{
    return decodeWith<Protection>(json, [](const Json& j, const std::string& key) {
        return readEnum<Protection>(j, key, "a protection");
    });
}

template <>
Decoded<ThawReason> fromJson<ThawReason>(const Json& json)
{
    return decodeWith<ThawReason>(json, [](const Json& j, const std::string& key) {
        return readEnum<ThawReason>(j, key, "a thaw reason");
    });
}

template <>
Decoded<OptimizerTuning> fromJson<OptimizerTuning>(const Json& json)
{
    return decodeWith<OptimizerTuning>(json, readTuning);
}

}  // namespace orvanta
