#pragma once

#include "Platform/CpuTopology.h"
#include "Platform/ProcFs.h"
#include "OrvantaCore/ResourceMath.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellmora {

// One logical CPU's tick counters since boot (USER_HZ ticks).
using CoreTicks = orvanta::CoreTicks;

// The kernel's memory-pressure levels, with their raw values.
enum class MemoryPressure : int { normal = 1, warning = 2, critical = 4 };
std::optional<MemoryPressure> memoryPressureFromRaw(int raw);

// Readings straight from the kernel that several probes share. The constant ones are read once
// per process; the functions keep nothing between calls and may run on any thread.
class KernelStats {
public:
    KernelStats() = delete;

    // Physical memory split five ways; the fields add up to the total (see breakdown()).
    struct MemoryBreakdown {
        std::uint64_t apps = 0;       // anonymous memory and shared memory (tmpfs, shm): AnonPages + Shmem
        std::uint64_t wired = 0;      // kernel memory that cannot be dropped: SUnreclaim + KernelStack
                                      // + PageTables + SecPageTables + Percpu + Hugetlb pool
        std::uint64_t compressed = 0; // the compressed-memory pool of zram and zswap
        std::uint64_t cached = 0;     // file pages the system can drop: Buffers + Cached - Shmem
                                      // + SwapCached + SReclaimable
        std::uint64_t free = 0;       // the rest: MemFree and memory no counter accounts for
        bool operator==(const MemoryBreakdown &) const = default;
    };

    static const std::string &chipName();
    static int efficiencyCores();
    static int performanceCores();
    static std::uint64_t pageSize();
    static std::uint64_t physicalMemory(); // MemTotal; 0 when /proc/meminfo cannot be read
    // The memory the firmware handed to the kernel: online memory blocks times the block size
    // (MemTotal leaves out what firmware and kernel keep back); 0 without memory blocks.
    static std::uint64_t installedMemory(const std::string &root = {});
    static const CpuTopology &topology();

    // Pure: the breakdown of /proc/meminfo and /proc/vmstat for a total in bytes. The compressed
    // pool is the zsmalloc pages of vmstat when there are any, else meminfo's Zswap; free is what
    // the total leaves over, 0 when the other four exceed it.
    static MemoryBreakdown breakdown(const MemInfo &mem, const VmStat &vm, std::uint64_t total, std::uint64_t pageSize);
    static std::optional<MemoryBreakdown> memoryBreakdown(const ProcFs &fs = ProcFs());

    // PSI when the kernel has it (full avg10 >= 10 critical, some avg10 >= 10 warning), else
    // MemAvailable against MemTotal (below 5 % critical, below 10 % warning); normal when
    // neither can be read.
    static MemoryPressure pressureFrom(const std::optional<Pressure> &psi, const std::optional<MemInfo> &mem);
    static MemoryPressure pressure(const ProcFs &fs = ProcFs());

    // Per logical CPU, efficiency cores first (in CPU order), then the others; empty when
    // /proc/stat cannot be read.
    static std::vector<CoreTicks> coreTicks();
    static std::vector<CoreTicks> coreTicks(const ProcFs &fs, const CpuTopology &topology);
    static CoreTicks ticksOf(const CpuTimes &times);
    // True when current continues previous: the same CPUs and no busy or total count went
    // backwards. A reading that fails this (a CPU taken offline, an idle counter that stepped
    // back) gives no load for its interval.
    static bool ticksAdvanced(const std::vector<CoreTicks> &previous, const std::vector<CoreTicks> &current);
};

} // namespace pellmora
