#pragma once

// The per-minute arithmetic of the resource log: core loads from tick counters, running means
// and peaks, one application's minute, the slowdown rule and the user's behaviour in a minute.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace orvanta {

// One logical CPU's tick counters since start-up.
struct CoreTicks {
    uint64_t busy = 0;
    uint64_t total = 0;

    bool operator==(const CoreTicks&) const = default;
};

struct CoreLoad {
    double efficiency = 0;   // 0...1
    double performance = 0;  // 0...1

    bool operator==(const CoreLoad&) const = default;
};

// Busy share of the efficiency cores (the first `efficiencyCores` entries, clamped to 0...n) and
// of the remaining performance cores between two readings, weighted by ticks and clamped to
// 0...1. Both are 0 when the lists differ in length or `current` is empty; a group without
// cores or without elapsed ticks is 0.
//
// Contract: differences are taken with unsigned 64-bit wrap-around, as counters that overflow
// need. A counter that went backwards (a CPU taken offline and back) therefore gives a huge
// difference and a meaningless share for that one reading; it never fails and stays within
// 0...1, and callers that can tell a reset apart should drop that reading.
CoreLoad coreLoad(std::span<const CoreTicks> previous, std::span<const CoreTicks> current, int64_t efficiencyCores);

// Mean and peak of a series.
struct Running {
    double sum = 0;
    double peak = 0;  // the first value becomes the peak, even a negative one
    int64_t count = 0;

    void add(double value);
    double average() const { return count > 0 ? sum / static_cast<double>(count) : 0; }

    bool operator==(const Running&) const = default;
};

// One application's figures over one minute.
struct AppMinuteAccumulator {
    std::string name;
    Running cpu;         // cores per sample
    Running memory;      // footprint bytes per sample
    Running resident;    // resident bytes per sample
    Running pcoreShare;  // share on performance cores, only for samples that had one
    uint64_t pageins = 0;
    double frontSeconds = 0;
    int64_t state = 0;  // highest seen: 0 normal, 1 on the efficiency cores, 2 frozen
    int64_t processes = 0;
    uint64_t diskRead = 0;
    uint64_t diskWritten = 0;
    uint64_t energy = 0;  // nanojoules
    uint64_t wakeups = 0;

    AppMinuteAccumulator() = default;
    explicit AppMinuteAccumulator(std::string appName) : name(std::move(appName)) {}

    // Unsigned totals wrap around rather than fail; state and processes keep the larger value.
    void add(double cpuCores, uint64_t memoryBytes, uint64_t residentBytes, std::optional<double> pcoreShareValue,
             uint64_t pageinCount, double frontSecondsValue, int64_t stateValue, int64_t processCount,
             uint64_t diskReadBytes, uint64_t diskWrittenBytes, uint64_t energyNanojoules, uint64_t wakeupCount);

    // Nanojoules over a minute, in watts.
    double watts() const { return static_cast<double>(energy) / 60'000'000'000.0; }

    // Whether the minute is worth storing: 100 MiB peak memory, a mean CPU of 0.05 cores, any
    // front time, a frozen or slowed state, 50 MiB of disk traffic or 0.3 W.
    bool isWorthKeeping() const;

    bool operator==(const AppMinuteAccumulator&) const = default;
};

// Memory held compressed or in swap rather than in RAM.
constexpr uint64_t outOfRAM(uint64_t footprint, uint64_t resident)
{
    return footprint >= resident ? footprint - resident : 0;
}

struct MinuteHealth {
    int64_t pressure = 1;  // 1 normal, 2 warning, 4 critical
    uint64_t swapInBytes = 0;
    uint64_t swapOutBytes = 0;
    int64_t lagMilliseconds = 0;  // longest stall of the minute

    static constexpr int64_t kStallMilliseconds = 500;
    static constexpr int64_t kCriticalPressure = 4;
    static constexpr uint64_t kSwapInBytes = 268'435'456;  // 256 MiB

    // A stall of 500 ms, critical pressure or 256 MiB read back from swap; swap-out plays no part.
    bool isSlowdown() const
    {
        return lagMilliseconds >= kStallMilliseconds || pressure >= kCriticalPressure || swapInBytes >= kSwapInBytes;
    }
};

// The user's activity states and application switches within one minute.
class BehaviourAccumulator {
public:
    static constexpr int64_t active = 0;
    static constexpr int64_t idle = 1;
    static constexpr int64_t away = 2;
    static constexpr int64_t paused = 3;  // also any unknown code

    double activeSeconds = 0;
    double idleSeconds = 0;
    double awaySeconds = 0;
    double pausedSeconds = 0;
    int64_t switches = 0;

    // Seconds are limited to 0...30 (NaN counts 0). Only active samples with a front application
    // count switches; the first one seen only sets the last front application.
    void add(int64_t state, double seconds, std::optional<std::string_view> front);

    // Zeroes the totals and switches; the last front application is kept, so a change across
    // the minute boundary counts in the new minute.
    void startNewMinute();

    const std::optional<std::string>& lastFront() const { return lastFront_; }

    bool operator==(const BehaviourAccumulator&) const = default;

private:
    std::optional<std::string> lastFront_;
};

}  // namespace orvanta
