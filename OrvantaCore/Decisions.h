#pragma once

// What the optimizer does next with one application: thaw, wake, freeze, re-freeze, move to the
// efficiency cores or restore normal priority. decide() is a pure function of its arguments.

#include "OrvantaCore/Json.h"
#include "OrvantaCore/Rules.h"
#include "OrvantaCore/Time.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvanta {

enum class OptimizerMode { balanced, focus };

inline constexpr std::array<OptimizerMode, 2> allOptimizerModes{OptimizerMode::balanced, OptimizerMode::focus};

std::string_view rawValue(OptimizerMode mode);  // "balanced", "focus"
template <>
std::optional<OptimizerMode> fromRawValue<OptimizerMode>(std::string_view text);

struct OptimizerTuning {
    OptimizerMode mode = OptimizerMode::balanced;
    double idleMinutes = 10;        // idle minutes before a background app is frozen (balanced)
    double focusIdleMinutes = 3;    // the same in focus mode
    double checkEveryMinutes = 15;  // minutes between wakes of a frozen checkPeriodically app
    double wakeSeconds = 45;        // how long such a wake lasts
    bool useEfficiencyCores = true;
    double efficiencyThreshold = 0.1;  // CPU share of one core (balanced mode)

    double effectiveIdleMinutes() const { return mode == OptimizerMode::focus ? focusIdleMinutes : idleMinutes; }
    double effectiveEfficiencyThreshold() const { return mode == OptimizerMode::focus ? 0.02 : efficiencyThreshold; }

    bool operator==(const OptimizerTuning&) const = default;
};

// Why an application must not be frozen right now; the engine gives at most one.
enum class Protection {
    frontmost,
    playingAudio,
    usingMicrophone,
    showingVideo,
    preventingSleep,
    recentlyLaunched,
    neverTouch,
    essential,
};

inline constexpr std::array<Protection, 8> allProtections{
    Protection::frontmost,       Protection::playingAudio,     Protection::usingMicrophone, Protection::showingVideo,
    Protection::preventingSleep, Protection::recentlyLaunched, Protection::neverTouch,      Protection::essential};

std::string_view rawValue(Protection protection);  // the case name
template <>
std::optional<Protection> fromRawValue<Protection>(std::string_view text);

// Protections under which a running application is kept off the efficiency cores (all but
// preventingSleep and recentlyLaunched, which only forbid freezing).
bool keepsPerformanceCores(Protection protection);

// The engine's state of one application.
class ControlState {
public:
    struct Frozen {
        Time since;                    // first frozen, kept across wakes
        std::optional<Time> lastWake;  // re-frozen after its latest wake; absent before any wake
        bool operator==(const Frozen&) const = default;
    };
    struct Waking {
        Time until;        // when the wake ends
        Time frozenSince;  // the `since` of the frozen state it was woken from
        bool operator==(const Waking&) const = default;
    };
    struct Running {
        bool operator==(const Running&) const = default;
    };

    ControlState() : state_(Running{}) {}
    ControlState(Frozen frozen) : state_(frozen) {}
    ControlState(Waking waking) : state_(waking) {}
    ControlState(Running running) : state_(running) {}

    static ControlState frozen(Time since, std::optional<Time> lastWake = std::nullopt) { return Frozen{since, lastWake}; }
    static ControlState waking(Time until, Time frozenSince) { return Waking{until, frozenSince}; }
    static ControlState running() { return Running{}; }

    bool isFrozen() const { return std::holds_alternative<Frozen>(state_); }  // a waking app is not
    bool isWaking() const { return std::holds_alternative<Waking>(state_); }
    bool isRunning() const { return std::holds_alternative<Running>(state_); }
    const Frozen* asFrozen() const { return std::get_if<Frozen>(&state_); }
    const Waking* asWaking() const { return std::get_if<Waking>(&state_); }

    bool operator==(const ControlState&) const = default;

private:
    std::variant<Frozen, Waking, Running> state_;
};

std::string toString(const ControlState& state);

struct AppObservation {
    std::string appID;
    bool isFrontmost = false;
    std::optional<Time> lastActive;  // last seen frontmost
    std::optional<Time> launched;
    std::optional<Protection> protection;
    ControlState control;
    bool isEfficient = false;  // held at background priority (efficiency cores)
    double cpu = 0;            // share of one core; 1 is one core fully busy
};

// `protected` is a C++ keyword; the raw value is still "protected".
enum class ThawReason { opened, alwaysOn, protected_, optimizerOff };

inline constexpr std::array<ThawReason, 4> allThawReasons{ThawReason::opened, ThawReason::alwaysOn,
                                                           ThawReason::protected_, ThawReason::optimizerOff};

std::string_view rawValue(ThawReason reason);  // "opened", "alwaysOn", "protected", "optimizerOff"
template <>
std::optional<ThawReason> fromRawValue<ThawReason>(std::string_view text);

class Decision {
public:
    enum class Kind { thaw, wake, freeze, refreeze, makeEfficient, restorePriority };

    static Decision thaw(ThawReason reason) { return Decision{Kind::thaw, reason, {}}; }
    static Decision wake(Time until) { return Decision{Kind::wake, {}, until}; }
    static Decision freeze() { return Decision{Kind::freeze, {}, {}}; }
    static Decision refreeze() { return Decision{Kind::refreeze, {}, {}}; }
    static Decision makeEfficient() { return Decision{Kind::makeEfficient, {}, {}}; }
    static Decision restorePriority() { return Decision{Kind::restorePriority, {}, {}}; }

    Kind kind() const { return kind_; }
    std::optional<ThawReason> thawReason() const;  // for a thaw only
    std::optional<Time> wakeUntil() const;         // for a wake only

    bool operator==(const Decision& other) const;

private:
    Decision(Kind kind, ThawReason reason, Time until) : kind_(kind), reason_(reason), until_(until) {}

    Kind kind_;
    ThawReason reason_;
    Time until_;
};

std::string toString(const Decision& decision);  // "thaw(opened)", "wake(until: 945)", "freeze", ...

// The actions for one application, to be carried out in order; empty when nothing is to be done.
// Never more than two (a thaw followed by restorePriority). Comparisons with a value that is not
// a number are false, so a NaN tuning never wakes, freezes or moves anything.
std::vector<Decision> decide(AppTier tier, const AppObservation& observation, const OptimizerTuning& tuning,
                             bool enabled, Time now);

Json toJson(OptimizerMode mode);
Json toJson(Protection protection);
Json toJson(ThawReason reason);
Json toJson(const OptimizerTuning& tuning);

template <>
Decoded<OptimizerMode> fromJson<OptimizerMode>(const Json& json);
template <>
Decoded<Protection> fromJson<Protection>(const Json& json);
template <>
Decoded<ThawReason> fromJson<ThawReason>(const Json& json);
template <>
Decoded<OptimizerTuning> fromJson<OptimizerTuning>(const Json& json);

}  // namespace orvanta
