#include "OrvantaCore/Config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "OrvantaCore/NoQt.h"

namespace orvanta {

namespace {

// Halves away from zero; NaN gives 0 and values beyond 64 bits the nearest limit.
int64_t wholeNumber(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = std::round(value);
    if (rounded >= 9223372036854775807.0) {
        return std::numeric_limits<int64_t>::max();
    }
    if (rounded <= -9223372036854775808.0) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(rounded);
}

std::string tierEntry(const std::string& appID, AppTier tier) { return appID + "=" + std::string{rawValue(tier)}; }

std::string scheduleLine(const Schedule& schedule)
{
    std::string line = "S[" + std::to_string(schedule.window.start) + "-" + std::to_string(schedule.window.end) + "|";
    bool first = true;
    for (const int64_t day : schedule.window.weekdays) {  // a set: already ascending
        line += (first ? "" : ",") + std::to_string(day);
        first = false;
    }
    line += "|";
    // Entries sort as whole texts ("com.a.b=..." before "com.a=..."), not by key.
    std::vector<std::string> entries;
    entries.reserve(schedule.tiers.size());
    for (const auto& [appID, tier] : schedule.tiers) {
        entries.push_back(tierEntry(appID, tier));
    }
    std::sort(entries.begin(), entries.end());
    first = true;
    for (const std::string& entry : entries) {
        line += (first ? "" : ";") + entry;
        first = false;
    }
    line += "]";
    return line;
}

std::string plural(int64_t count, const char* noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

OptimizerConfig::OptimizerConfig(bool enabled_, const OptimizerTuning& tuning, const OptimizerRules& rules)
    : enabled(enabled_),
      mode(tuning.mode),
      freezeAfterMinutes(wholeNumber(tuning.effectiveIdleMinutes())),
      checkEveryMinutes(wholeNumber(tuning.checkEveryMinutes)),
      wakeSeconds(wholeNumber(tuning.wakeSeconds)),
      efficiencyCores(tuning.useEfficiencyCores)
{
    std::set<std::string_view> ruled;
    for (const auto& [appID, tier] : rules.tiers) {
        if (tier != AppTier::alwaysOn) {
            ruled.insert(appID);
        }
    }
    for (const Schedule& schedule : rules.schedules) {
        if (!schedule.isEnabled) {
            continue;
        }
        ++schedules;
        for (const auto& entry : schedule.tiers) {
            ruled.insert(entry.first);
        }
    }
    appRules = static_cast<int64_t>(ruled.size());
    fingerprint = fingerprintOf(canonicalText(rules));
}

const OptimizerConfig& OptimizerConfig::off()
{
    static const OptimizerConfig config{false, OptimizerTuning{}, OptimizerRules{}};
    return config;
}

std::string OptimizerConfig::canonicalText(const OptimizerRules& rules)
{
    std::vector<std::string> usual;
    for (const auto& [appID, tier] : rules.tiers) {
        if (tier != AppTier::alwaysOn) {
            usual.push_back(tierEntry(appID, tier));
        }
    }
    std::sort(usual.begin(), usual.end());

    std::vector<std::string> lines = std::move(usual);
    for (const Schedule& schedule : rules.schedules) {
        if (schedule.isEnabled) {
            lines.push_back(scheduleLine(schedule));
        }
    }
    for (const std::string& appID : rules.neverTouch) {  // a set: already ascending
        lines.push_back("N:" + appID);
    }

    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += lines[i];
    }
    return text;
}

std::string OptimizerConfig::fingerprintOf(std::string_view canonicalText)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : canonicalText) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x100000001b3ULL;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(hash));
    return std::string{digits}.substr(0, 8);
}

std::string OptimizerConfig::key() const
{
    if (!enabled) {
        return "off";
    }
    return "on|" + std::string{rawValue(mode)} + "|" + std::to_string(freezeAfterMinutes) + "|" +
           std::to_string(checkEveryMinutes) + "|" + std::to_string(wakeSeconds) + "|" + (efficiencyCores ? "e" : "-") +
           "|" + fingerprint;
}

std::string OptimizerConfig::label() const
{
    if (!enabled) {
        return "Optimization off";
    }
    std::string text = mode == OptimizerMode::focus ? "Focus" : "Balanced";
    text += ", freeze after " + std::to_string(freezeAfterMinutes) + " min, efficiency cores ";
    text += efficiencyCores ? "on" : "off";
    text += ", ";
    if (appRules == 0) {
        return text + "no app rules";
    }
    text += plural(appRules, "app rule");
    if (schedules > 0) {
        text += ", " + plural(schedules, "schedule");
    }
    return text;
}

// MARK: ConfigStats

namespace {

double perHour(double amount, double hours) { return hours > 0 ? amount / hours : 0; }

}  // namespace

double ConfigStats::pressureShare() const
{
    return minutes > 0 ? static_cast<double>(pressureMinutes) / static_cast<double>(minutes) : 0;
}

double ConfigStats::readBackPerHour() const { return perHour(static_cast<double>(swapReadBytes), hours()); }
double ConfigStats::slowdownsPerHour() const { return perHour(static_cast<double>(slowdownMinutes), hours()); }
double ConfigStats::stallsPerHour() const { return perHour(static_cast<double>(stallMinutes), hours()); }

// MARK: ConfigChange

std::optional<double> ConfigChange::percent() const
{
    if (before > 0) {
        return (after - before) / before * 100;
    }
    return std::nullopt;
}

ConfigChange::Verdict ConfigChange::verdict() const
{
    if (const auto change = percent()) {
        if (*change <= -5) {
            return Verdict::better;
        }
        if (*change >= 5) {
            return Verdict::worse;
        }
        return Verdict::same;
    }
    return after > 0 ? Verdict::worse : Verdict::same;
}

std::string_view toString(ConfigChange::Verdict verdict)
{
    switch (verdict) {
    case ConfigChange::Verdict::better:
        return "better";
    case ConfigChange::Verdict::worse:
        return "worse";
    case ConfigChange::Verdict::same:
        return "same";
    }
    return "same";
}

std::vector<ConfigChange> compare(const ConfigStats& baseline, const ConfigStats& candidate)
{
    return {
        {std::string{kPressureFigure}, baseline.pressureShare(), candidate.pressureShare()},
        {std::string{kReadBackFigure}, baseline.readBackPerHour(), candidate.readBackPerHour()},
        {std::string{kSlowdownFigure}, baseline.slowdownsPerHour(), candidate.slowdownsPerHour()},
        {std::string{kStallFigure}, baseline.stallsPerHour(), candidate.stallsPerHour()},
    };
}

}  // namespace orvanta
