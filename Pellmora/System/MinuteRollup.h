#pragma once

#include "Storage/ResourceRecords.h"

#include "OrvantaCore/Config.h"
#include "OrvantaCore/ResourceMath.h"

#include <QHash>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellmora {

// What one sample adds to the open minute.
struct MinuteSample {
    // Loads, swap deltas and traffic count only when the sample had a previous reading.
    bool comparable = false;
    double cpu = 0;
    double cpuPerformance = 0;
    double cpuEfficiency = 0;
    uint64_t swapInBytes = 0;
    uint64_t swapOutBytes = 0;
    struct Traffic {
        double read = 0;
        double write = 0;
    };
    std::optional<Traffic> ram;
    std::optional<Traffic> ssd;
    std::optional<double> ssdWaitSeconds; // per request; counted with at least 1 request/s
    double ssdRequestsPerSecond = 0;

    uint64_t memoryUsed = 0;
    uint64_t compressed = 0;
    uint64_t swapUsed = 0;
    int pressureLevel = 1; // 1, 2, 4
    int thermal = 0;
    int64_t lagMilliseconds = 0;
    int activity = 0; // ActivityCode
    double seconds = 0; // since the previous sample, already limited to 0...30
    std::optional<QString> frontmost;
    int64_t appsOpen = 0;
    orvanta::OptimizerConfig config;
    double frozenApps = 0;
    double efficientApps = 0;
    uint64_t frozenMemory = 0;
    std::optional<int64_t> battery;
    std::optional<bool> onAC;
    bool lowPower = false;
};

// The running figures of the minute being logged, turned into one SystemMinute and the
// application minutes worth keeping when the minute is closed.
class MinuteRollup {
public:
    void add(const MinuteSample &sample);
    // The `seconds` of a sample's interval that lay in this minute, before the sample that closes
    // it: they count here, not in the next minute, so no minute holds more than its 60 seconds.
    // A minute without a load reading of its own (the log began in it) takes the sample's loads,
    // which were measured over that interval. A change of front application still counts in
    // the next minute.
    void addTail(const MinuteSample &sample, double seconds);
    // The minute holds something measured: a load reading of a sample of its own, or half a
    // second of the log's time (less rounds to no time at all, which reads as a minute of
    // unknown activity).
    bool holdsReadings() const;
    void addTemperature(double celsius);
    // A scan's process count; kept when higher.
    void raiseProcesses(int64_t count);
    // The minute's figures of one application, started with `name` on first use.
    orvanta::AppMinuteAccumulator &app(const QString &key, const QString &name);

    // Builds the closed minute and empties the figures for the next one; the swap in use,
    // battery, power source and last front application carry over.
    std::pair<SystemMinute, std::vector<AppMinute>> finish(const QDateTime &start, uint64_t memoryTotal);

private:
    bool m_comparable = false; // a sample of the minute's own had loads
    orvanta::Running m_cpu, m_cpuPerformance, m_cpuEfficiency;
    orvanta::Running m_memoryUsed, m_compressed;
    uint64_t m_swapUsed = 0;
    uint64_t m_swapIn = 0;
    uint64_t m_swapOut = 0;
    int m_pressure = 1;
    int m_thermal = 0;
    int64_t m_lag = 0;
    orvanta::Running m_ramRead, m_ramWrite, m_ramTotal;
    orvanta::Running m_ssdRead, m_ssdWrite, m_ssdTotal, m_ssdWait;
    orvanta::BehaviourAccumulator m_behaviour;
    int64_t m_appsOpen = 0;
    int64_t m_processes = 0;
    std::optional<int64_t> m_battery;
    std::optional<bool> m_onAC;
    bool m_lowPower = false;
    orvanta::Running m_temperature;
    struct ConfigTime {
        orvanta::OptimizerConfig config;
        double seconds = 0;
    };
    std::vector<std::pair<std::string, ConfigTime>> m_configSeconds; // by key, first met first
    orvanta::Running m_frozenApps, m_efficientApps, m_frozenMemory;
    std::vector<std::pair<QString, double>> m_frontSeconds; // by bundle id, first met first
    QHash<QString, orvanta::AppMinuteAccumulator> m_apps;
};

// Whole seconds or microseconds from a mean, halves away from zero; 0 for a non-number.
int64_t roundedHalfAway(double value);
// Whole bytes from a mean, truncated; 0 below zero and for a non-number.
uint64_t truncatedBytes(double value);

} // namespace pellmora
