#pragma once

#include "Platform/Hwmon.h"
#include "Platform/PowerSupply.h"
#include "Platform/ProcFs.h"
#include "System/AppProcessScanner.h"
#include "System/KernelStats.h"
#include "System/TemperatureReader.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pellmora {

// One application in the system panel's top lists.
struct AppResource {
    QString id;
    QString name;
    std::optional<QString> appPath;
    double cpu = 0;            // share of the whole machine since the previous scan
    std::uint64_t memory = 0;  // footprint, bytes
    int processes = 0;
    bool operator==(const AppResource &) const = default;
};

// Space on the volume at "/".
struct DiskUsage {
    std::int64_t free = 0;  // bytes an ordinary user can still write (statvfs f_bavail)
    std::int64_t total = 0; // bytes
    bool operator==(const DiskUsage &) const = default;
};
std::optional<DiskUsage> readDiskUsage(const std::string &path = "/");

// One whole reading of the computer.
struct SystemSnapshot {
    double cpu = 0;                      // busy share of all CPUs since the previous reading
    std::uint64_t memoryUsed = 0;        // apps + wired + compressed, bytes
    std::uint64_t memoryTotal = 0;       // the computer's memory (ThisComputer::memory), bytes
    std::uint64_t swapUsed = 0;          // bytes
    MemoryPressure pressure = MemoryPressure::normal;
    ThermalState thermalState = ThermalState::nominal;
    std::optional<double> temperature;   // degrees Celsius
    std::optional<DiskUsage> disk;
    std::optional<BatteryInfo> battery;
    std::vector<AppResource> topCPU;     // at most 5 at 0.2 % or more, highest first
    std::vector<AppResource> topMemory;  // at most 5, highest first
    bool hasAppCPU = false;
    // When this reading and its temperature were taken (monotonic), so a kept value can tell
    // its age.
    std::chrono::steady_clock::time_point takenAt {};
    std::optional<std::chrono::steady_clock::time_point> temperatureAt;
};

// Takes one reading for the system monitor. Used from one queue, one reading at a time.
class SystemSampler {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Sources {
        ProcFs fs;                                               // /proc and /sys under fs.root()
        std::function<std::optional<DiskUsage>()> disk;           // default: statvfs of "/"
        std::shared_ptr<BatterySource> battery;                  // default: UPower, else sysfs
        std::function<std::unique_ptr<TemperatureReader>()> temperatures; // default: hwmon
        Clock clock;                                             // default: steady_clock
        AppProcessScanner::Options scanner;                      // its fs and clock follow ours when unset
    };

    SystemSampler();
    explicit SystemSampler(Sources sources);

    // The heat and battery readings are taken on every reading, detailed or not, so they never
    // go stale while the panel is closed; the temperature at most every 6 seconds. Details add
    // the application lists.
    SystemSnapshot sample(bool detailed);

    static constexpr double appCPUThreshold = 0.002;
    static constexpr std::size_t topCount = 5;
    static std::vector<AppResource> topByCPU(const std::vector<AppResource> &apps);
    static std::vector<AppResource> topByMemory(const std::vector<AppResource> &apps);
    // Busy share between two /proc/stat readings; nothing when a counter went backwards or no
    // time passed.
    static std::optional<double> busyShare(const CpuTimes &before, const CpuTimes &after);

private:
    double readCPU();
    std::optional<DiskUsage> readDisk(std::chrono::steady_clock::time_point now);
    void readTemperature(SystemSnapshot &snapshot, std::chrono::steady_clock::time_point now);

    Sources m_sources;
    ThermalStateReader m_thermal;
    AppProcessScanner m_scanner;
    std::optional<CpuTimes> m_previousTicks;
    struct CachedTemperature {
        std::optional<double> value;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<CachedTemperature> m_cachedTemperature;
    struct CachedDisk {
        DiskUsage value;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<CachedDisk> m_cachedDisk;
    std::unique_ptr<TemperatureReader> m_temperatures;
};

} // namespace pellmora
