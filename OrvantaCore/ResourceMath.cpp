#include "OrvantaCore/ResourceMath.h"

#include <algorithm>

#include "OrvantaCore/NoQt.h"

namespace orvanta {

namespace {

double groupLoad(std::span<const CoreTicks> previous, std::span<const CoreTicks> current)
{
    double busy = 0;
    double total = 0;
    for (size_t i = 0; i < current.size(); ++i) {
        busy += static_cast<double>(current[i].busy - previous[i].busy);
        total += static_cast<double>(current[i].total - previous[i].total);
    }
    if (!(total > 0)) {
        return 0;
    }
    return std::clamp(busy / total, 0.0, 1.0);
}

}  // namespace

CoreLoad coreLoad(std::span<const CoreTicks> previous, std::span<const CoreTicks> current, int64_t efficiencyCores)
{
    if (previous.size() != current.size() || current.empty()) {
        return {};
    }
    const size_t n = current.size();
    const size_t e = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(efficiencyCores, 0)), n));
    CoreLoad load;
    if (e > 0) {
        load.efficiency = groupLoad(previous.first(e), current.first(e));
    }
    if (e < n) {
        load.performance = groupLoad(previous.subspan(e), current.subspan(e));
    }
    return load;
}

void Running::add(double value)
{
    sum += value;
    if (count == 0 || peak <= value) {
        peak = value;
    }
    ++count;
}

void AppMinuteAccumulator::add(double cpuCores, uint64_t memoryBytes, uint64_t residentBytes,
                               std::optional<double> pcoreShareValue, uint64_t pageinCount, double frontSecondsValue,
                               int64_t stateValue, int64_t processCount, uint64_t diskReadBytes,
                               uint64_t diskWrittenBytes, uint64_t energyNanojoules, uint64_t wakeupCount)
{
    diskRead += diskReadBytes;
    diskWritten += diskWrittenBytes;
    energy += energyNanojoules;
    wakeups += wakeupCount;
    pageins += pageinCount;
    cpu.add(cpuCores);
    memory.add(static_cast<double>(memoryBytes));
    resident.add(static_cast<double>(residentBytes));
    if (pcoreShareValue) {
        pcoreShare.add(*pcoreShareValue);
    }
    frontSeconds += frontSecondsValue;
    state = std::max(state, stateValue);
    processes = std::max(processes, processCount);
}

bool AppMinuteAccumulator::isWorthKeeping() const
{
    constexpr double kMemoryBytes = 104'857'600;  // 100 MiB
    constexpr uint64_t kDiskBytes = 52'428'800;   // 50 MiB
    if (memory.peak >= kMemoryBytes) {
        return true;
    }
    if (cpu.count > 0 && cpu.sum / static_cast<double>(cpu.count) >= 0.05) {
        return true;
    }
    if (frontSeconds > 0 || state >= 1) {
        return true;
    }
    // Compared without adding, so two huge totals cannot wrap around to a small one.
    if (diskRead >= kDiskBytes || diskWritten >= kDiskBytes - diskRead) {
        return true;
    }
    return watts() >= 0.3;
}

void BehaviourAccumulator::add(int64_t state, double seconds, std::optional<std::string_view> front)
{
    const double counted = seconds > 0 ? std::min(seconds, 30.0) : 0.0;  // NaN fails `> 0`
    switch (state) {
    case active:
        activeSeconds += counted;
        break;
    case idle:
        idleSeconds += counted;
        break;
    case away:
        awaySeconds += counted;
        break;
    default:
        pausedSeconds += counted;
        break;
    }
    if (state != active || !front) {
        return;
    }
    if (lastFront_ && *lastFront_ == *front) {
        return;
    }
    if (lastFront_) {
        ++switches;
    }
    lastFront_ = std::string{*front};
}

void BehaviourAccumulator::startNewMinute()
{
    activeSeconds = 0;
    idleSeconds = 0;
    awaySeconds = 0;
    pausedSeconds = 0;
    switches = 0;
}

}  // namespace orvanta
