#pragma once

#include "Platform/Hwmon.h"
#include "Storage/ResourceRecords.h"
#include "System/AppProcessScanner.h"
#include "System/DataSpeeds.h"
#include "System/KernelStats.h"
#include "System/MinuteRollup.h"

#include "OrvantaCore/Config.h"
#include "OrvantaCore/ResourceMath.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pellmora {

// The latest reading of the whole computer; kept in memory only.
struct LiveResources {
    QDateTime at;
    double cpu = 0; // busy share of all cores since the previous sample
    double cpuPerformance = 0;
    double cpuEfficiency = 0; // 0 without efficiency cores
    uint64_t memoryUsed = 0;
    uint64_t memoryTotal = 0;
    uint64_t compressed = 0;
    KernelStats::MemoryBreakdown breakdown;
    uint64_t swapUsed = 0;
    double swapInRate = 0; // bytes per second
    double swapOutRate = 0;
    MemoryPressure pressure = MemoryPressure::normal;
    ThermalState thermal = ThermalState::nominal;
    std::vector<AppProcesses> apps; // of the latest scan, largest footprint first
    bool hasCPU = false; // the CPU figures of `apps` are meaningful
    std::optional<RAMTraffic> ram;
    std::optional<SSDTraffic> ssd;
};

// What the sampler reads of the computer. The Linux implementation reads /proc and /sys;
// tests hand in their own.
class ResourceProbes {
public:
    virtual ~ResourceProbes() = default;

    struct Memory {
        KernelStats::MemoryBreakdown breakdown;
        uint64_t swapInPages = 0; // since boot
        uint64_t swapOutPages = 0;
    };

    // Per logical CPU, efficiency cores first; empty when unreadable.
    virtual std::vector<orvanta::CoreTicks> coreTicks() = 0;
    virtual int efficiencyCores() = 0;
    // Absent when the memory statistics cannot be read.
    virtual std::optional<Memory> memory() = 0;
    // Swap in use, bytes; 0 when unreadable.
    virtual uint64_t swapUsed() = 0;
    virtual MemoryPressure pressure() = 0;
    virtual ThermalState thermal() = 0;
    virtual uint64_t physicalMemory() = 0;
    virtual uint64_t pageSize() = 0;
    virtual AppProcessScanner::Result scanApps() = 0;
    // Processes the latest scan listed.
    virtual int processCount() = 0;
    // Absent where the memory controller cannot be read.
    virtual std::optional<RAMTraffic> ramTraffic() = 0;
    virtual std::optional<DiskCounters> diskCounters() = 0;
    // Monotonic nanoseconds (time asleep not counted).
    virtual uint64_t uptimeNanoseconds() = 0;
    virtual std::optional<double> cpuTemperature() = 0;

    static std::unique_ptr<ResourceProbes> forThisSystem();
};

// Turns one tick of the recorder into the live reading, the row of that second and, when the
// tick falls in another minute, the finished previous minute. Used on one queue, one sample at
// a time.
class ResourceSampler {
public:
    struct Context {
        std::optional<QString> frontmost; // bundle identifier
        QHash<QString, int> states; // AppLogState by bundle identifier; absent counts 0
        int64_t lagMilliseconds = 0;
        bool scanApps = false;
        int activity = 0; // ActivityCode
        double inputIdleSeconds = 0;
        // When set, asked for the seconds since input after the readings, in place of
        // inputIdleSeconds (an answer that may take a round trip overlaps them).
        std::function<double()> inputIdle;
        std::optional<int64_t> battery;
        std::optional<bool> onAC;
        bool lowPower = false;
        int64_t appsOpen = 0;
        orvanta::OptimizerConfig config;
        int64_t frozenApps = 0;
        int64_t efficientApps = 0;
        uint64_t frozenMemory = 0;
    };

    struct Output {
        // Its `apps` are those of this sample's scan, and empty when it did not scan.
        LiveResources live;
        SystemSecond second;
        bool isComparable = false; // false only for the first sample
        bool scannedApps = false;
        std::optional<std::pair<SystemMinute, std::vector<AppMinute>>> finished;
    };

    explicit ResourceSampler(std::unique_ptr<ResourceProbes> probes = ResourceProbes::forThisSystem());

    Output sample(const Context &context, const QDateTime &now);
    // Drive traffic since the previous call.
    std::optional<SSDTraffic> diskTraffic();

    static int pressureLevel(MemoryPressure pressure);
    static QDateTime minuteOf(const QDateTime &time);

private:
    std::unique_ptr<ResourceProbes> m_probes;
    struct Scan {
        std::vector<AppProcesses> apps; // handed to the output at the end of the sample
        bool hasCPU = false;
    };
    std::optional<Scan> m_lastScan;
    std::optional<std::vector<orvanta::CoreTicks>> m_previousCores;
    struct Swap {
        uint64_t ins = 0;
        uint64_t outs = 0;
        uint64_t at = 0; // uptime nanoseconds
    };
    std::optional<Swap> m_previousSwap;
    std::optional<uint64_t> m_previousSample; // uptime nanoseconds
    struct Disk {
        DiskCounters counters;
        uint64_t at = 0;
    };
    std::optional<Disk> m_previousDisk;
    std::optional<QDateTime> m_minuteStart;
    MinuteRollup m_rollup;
    std::optional<uint64_t> m_lastTemperatureRead; // uptime nanoseconds
    QHash<QString, double> m_frontSinceScan;
};

} // namespace pellmora
