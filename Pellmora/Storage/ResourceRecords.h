#pragma once

#include "OrvantaCore/Config.h"
#include "OrvantaCore/ResourceMath.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace pellmora {

// Rows at or after `start` and before `end`.
struct ResourceRange {
    QDateTime start;
    QDateTime end;
};

// Activity codes of second rows and behaviour totals.
enum class ActivityCode : int { active = 0, idle = 1, away = 2, paused = 3 };

// Per-application optimizer state of application minutes.
enum class AppLogState : int { normal = 0, efficient = 1, frozen = 2 };

// One stored second of the whole computer.
struct SystemSecond {
    QDateTime at;
    double cpu = 0;
    double cpuPerformance = 0;
    double cpuEfficiency = 0;
    uint64_t memoryUsed = 0;
    uint64_t compressed = 0;
    uint64_t swapUsed = 0;
    int pressure = 1; // kernel level 1, 2, 4
    int thermal = 0; // 0 nominal ... 3 critical
    double ramRead = 0;
    double ramWrite = 0;
    double ssdRead = 0;
    double ssdWrite = 0;
    double swapInRate = 0;
    double swapOutRate = 0;
    int64_t lagMilliseconds = 0;
    int64_t idleSeconds = 0;
    int state = 0; // ActivityCode
    std::optional<QString> frontApp;
    bool operator==(const SystemSecond &) const = default;
};

// One stored minute of the whole computer; `minute` is its start.
struct SystemMinute {
    QDateTime minute;
    double cpu = 0;
    double cpuPeak = 0;
    double cpuPerformance = 0;
    double cpuEfficiency = 0;
    uint64_t memoryUsed = 0;
    uint64_t memoryTotal = 0;
    uint64_t compressed = 0;
    uint64_t swapUsed = 0;
    uint64_t swapIn = 0;
    uint64_t swapOut = 0;
    int pressure = 1;
    int thermal = 0;
    int64_t lagMilliseconds = 0;
    std::optional<QString> frontApp;
    double ramRead = 0;
    double ramWrite = 0;
    double ramPeak = 0;
    double ssdRead = 0;
    double ssdWrite = 0;
    double ssdPeak = 0;
    int64_t ssdWaitMicroseconds = 0;
    int64_t activeSeconds = 0;
    int64_t idleSeconds = 0;
    int64_t awaySeconds = 0;
    int64_t pausedSeconds = 0;
    int64_t switches = 0;
    int64_t appsOpen = 0;
    int64_t processes = 0;
    std::optional<int64_t> battery;
    std::optional<bool> onAC;
    bool lowPower = false;
    std::optional<double> temperature;
    std::optional<orvanta::OptimizerConfig> config; // not read back
    std::optional<QString> configLabel; // filled only when read back
    double frozenApps = 0;
    double efficientApps = 0;
    uint64_t frozenMemory = 0;
    bool operator==(const SystemMinute &) const = default;
};

// One stored minute of one application.
struct AppMinute {
    QDateTime minute;
    QString appID;
    QString name;
    double cpu = 0;
    double cpuPeak = 0;
    std::optional<double> pcoreShare;
    uint64_t memory = 0;
    uint64_t memoryPeak = 0;
    uint64_t resident = 0;
    uint64_t pageins = 0;
    double frontSeconds = 0;
    int state = 0; // AppLogState
    int64_t processes = 0;
    uint64_t diskRead = 0;
    uint64_t diskWritten = 0;
    uint64_t energyMillijoules = 0;
    uint64_t wakeups = 0;
    bool operator==(const AppMinute &) const = default;
};

// The figures of a minute that decide whether the user felt it (a slowdown).
orvanta::MinuteHealth health(const SystemMinute &minute);

struct AppResourceSummary {
    QString id;
    QString name;
    int64_t minutes = 0;
    double cpu = 0;
    double cpuPeak = 0;
    uint64_t memory = 0;
    uint64_t memoryPeak = 0;
    uint64_t outOfRAM = 0;
    uint64_t pageins = 0;
    double frontSeconds = 0;
    int64_t frozenMinutes = 0;
    int64_t efficientMinutes = 0;
    std::optional<double> pcoreShare;
    uint64_t diskRead = 0;
    uint64_t diskWritten = 0;
    uint64_t energyMillijoules = 0;
    uint64_t wakeups = 0;
    bool operator==(const AppResourceSummary &) const = default;
};

struct SystemBucket {
    QDateTime start;
    double cpu = 0;
    double cpuPeak = 0;
    double cpuPerformance = 0;
    double cpuEfficiency = 0;
    uint64_t memoryUsed = 0;
    uint64_t swapUsed = 0;
    uint64_t swapIn = 0;
    uint64_t swapOut = 0;
    int64_t pressure = 0;
    int64_t pressureMinutes = 0;
    int64_t lagMilliseconds = 0;
    int64_t minutes = 0;
    double ramRead = 0;
    double ramWrite = 0;
    double ramPeak = 0;
    double ssdRead = 0;
    double ssdWrite = 0;
    double ssdPeak = 0;
    int64_t activeSeconds = 0;
    int64_t idleSeconds = 0;
    int64_t awaySeconds = 0;
    int64_t switches = 0;
    bool operator==(const SystemBucket &) const = default;
};

struct SecondBucket {
    QDateTime start;
    double cpu = 0;
    double cpuPeak = 0;
    double ramRead = 0;
    double ramWrite = 0;
    double ramPeak = 0;
    double ssdRead = 0;
    double ssdWrite = 0;
    double ssdPeak = 0;
    uint64_t swapUsed = 0;
    int64_t pressure = 0;
    int64_t lagMilliseconds = 0;
    bool operator==(const SecondBucket &) const = default;
};

// One hour of the local day over a range.
struct HourProfile {
    int hour = 0;
    int64_t activeSeconds = 0;
    int64_t idleSeconds = 0;
    int64_t awaySeconds = 0;
    int64_t switches = 0;
    uint64_t memoryUsed = 0;
    uint64_t swapIn = 0;
    int64_t pressureMinutes = 0;
    double cpu = 0;
    int64_t minutes = 0;
    int64_t lagMilliseconds = 0;
    bool operator==(const HourProfile &) const = default;
};

struct AppMemoryPoint {
    QDateTime start;
    QString appID;
    QString name;
    uint64_t memory = 0;
    bool operator==(const AppMemoryPoint &) const = default;
};

struct ConfigGroup {
    int64_t id = 0;
    QString key;
    QString label;
    QDateTime firstUsed;
    orvanta::ConfigStats stats;
    double cpu = 0;
    uint64_t memoryUsed = 0;
    uint64_t swapUsed = 0;
    double frozenApps = 0;
    double efficientApps = 0;
    uint64_t frozenMemory = 0;
    int64_t uncertainMinutes = 0;
    bool operator==(const ConfigGroup &) const = default;
};

} // namespace pellmora
