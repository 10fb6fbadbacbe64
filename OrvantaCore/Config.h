#pragma once

// The optimizer set-up in force, reduced to what changes its effect (its key groups resource-log
// minutes), and the statistics that compare set-ups.

#include "OrvantaCore/Decisions.h"
#include "OrvantaCore/Rules.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

struct OptimizerConfig {
    bool enabled = false;
    OptimizerMode mode = OptimizerMode::balanced;
    int64_t freezeAfterMinutes = 10;  // effective idle minutes, rounded half away from zero
    int64_t checkEveryMinutes = 15;
    int64_t wakeSeconds = 45;
    bool efficiencyCores = true;
    int64_t appRules = 0;   // distinct applications with a rule in force
    int64_t schedules = 0;  // enabled schedules
    std::string fingerprint = "cbf29ce4";  // up to eight lower-case hex digits of the rules

    OptimizerConfig() = default;  // the fields of `off()`
    OptimizerConfig(bool enabled, const OptimizerTuning& tuning, const OptimizerRules& rules);

    // Not enabled, default tuning, empty rules; key "off".
    static const OptimizerConfig& off();
    // The key of minutes logged with optimization on before set-ups were recorded.
    static constexpr std::string_view unrecordedOn = "on-unrecorded";

    // "off", or "on|<mode>|<freeze>|<check>|<wake>|<e or ->|<fingerprint>".
    std::string key() const;
    // "Optimization off", or e.g. "Balanced, freeze after 10 min, efficiency cores on, 4 app rules, 1 schedule".
    std::string label() const;

    // The rules as lines (sorted usual rules, enabled schedules in list order, sorted never-touch
    // entries) joined by line feeds; texts sort by byte order. Exposed for tests and diagnostics.
    static std::string canonicalText(const OptimizerRules& rules);
    // 64-bit FNV-1a of the UTF-8 bytes, hex without leading zeros, first eight characters.
    static std::string fingerprintOf(std::string_view canonicalText);

    bool operator==(const OptimizerConfig&) const = default;
};

// One set-up's sums over its counted minutes.
struct ConfigStats {
    int64_t minutes = 0;
    int64_t pressureMinutes = 0;  // pressure level 2 or higher
    int64_t criticalMinutes = 0;  // pressure level 4 or higher (not compared here)
    uint64_t swapReadBytes = 0;
    int64_t slowdownMinutes = 0;  // by MinuteHealth::isSlowdown
    int64_t stallMinutes = 0;     // longest stall of 500 ms or more

    static constexpr int64_t reliableMinutes = 30;

    bool isReliable() const { return minutes >= reliableMinutes; }
    double hours() const { return static_cast<double>(minutes) / 60.0; }
    double pressureShare() const;    // 0...1; 0 without minutes
    double readBackPerHour() const;  // bytes per hour; 0 without hours
    double slowdownsPerHour() const;
    double stallsPerHour() const;

    bool operator==(const ConfigStats&) const = default;
};

// One compared figure; for every figure a lower value is better.
struct ConfigChange {
    enum class Verdict { better, worse, same };

    std::string name;
    double before = 0;  // baseline
    double after = 0;   // candidate

    // (after - before) / before * 100; absent when before is not above 0.
    std::optional<double> percent() const;
    // A change of -5 % or less is better, +5 % or more worse; from a zero baseline any rise is worse.
    Verdict verdict() const;

    bool operator==(const ConfigChange&) const = default;
};

std::string_view toString(ConfigChange::Verdict verdict);  // "better", "worse", "same"

// Titles of the four compared figures, recognised by name by the pages that show them.
inline constexpr std::string_view kPressureFigure = "Time under memory pressure";
inline constexpr std::string_view kReadBackFigure = "Memory read back from the SSD";
inline constexpr std::string_view kSlowdownFigure = "Slowdowns per hour";
inline constexpr std::string_view kStallFigure = "Freezes of half a second or more per hour";

// Four rows in this order: pressure share, read-back per hour, slowdowns and stalls per hour.
std::vector<ConfigChange> compare(const ConfigStats& baseline, const ConfigStats& candidate);

}  // namespace orvanta
