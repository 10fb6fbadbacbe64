#include "System/KernelStats.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

namespace pellmora {

std::optional<MemoryPressure> memoryPressureFromRaw(int raw)
{
    switch (raw) {
    case 1: return MemoryPressure::normal;
    case 2: return MemoryPressure::warning;
    case 4: return MemoryPressure::critical;
    default: return std::nullopt;
    }
}

const CpuTopology &KernelStats::topology()
{
    static const CpuTopology t = CpuTopology::read();
    return t;
}

const std::string &KernelStats::chipName()
{
    return topology().chipName;
}

int KernelStats::efficiencyCores()
{
    return static_cast<int>(topology().efficiencyCpus.size());
}

int KernelStats::performanceCores()
{
    return std::max(1, topology().processorCount() - efficiencyCores());
}

std::uint64_t KernelStats::pageSize()
{
    return ProcFs::pageSize();
}

std::uint64_t KernelStats::physicalMemory()
{
    static const std::uint64_t total = [] {
        const auto mem = ProcFs().memInfo();
        return mem ? mem->memTotal : std::uint64_t(0);
    }();
    return total;
}

std::uint64_t KernelStats::installedMemory(const std::string &root)
{
    const std::string base = root + "/sys/devices/system/memory/";
    // The block size is written in hexadecimal without a prefix ("8000000").
    const std::string hex = readFirstLine(base + "block_size_bytes");
    if (hex.empty())
        return 0;
    const std::uint64_t size = std::strtoull(hex.c_str(), nullptr, 16);
    std::uint64_t blocks = 0;
    DIR *dir = ::opendir(base.c_str());
    if (!dir)
        return 0;
    while (dirent *e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, "memory", 6) != 0 || !std::isdigit(static_cast<unsigned char>(e->d_name[6])))
            continue;
        if (readFirstLine(base + e->d_name + "/state") == "online")
            ++blocks;
    }
    ::closedir(dir);
    return blocks * size;
}

KernelStats::MemoryBreakdown KernelStats::breakdown(const MemInfo &mem, const VmStat &vm, std::uint64_t total, std::uint64_t pageSize)
{
    MemoryBreakdown b;
    b.apps = mem.anonPages + mem.shmem;
    b.wired = mem.sUnreclaim + mem.kernelStack + mem.pageTables + mem.secPageTables + mem.percpu + mem.hugetlb;
    b.compressed = vm.zspages > 0 ? vm.zspages * pageSize : mem.zswap;
    // Shared memory sits in Cached but cannot be dropped; it was counted with the apps.
    const std::uint64_t fileCache = mem.cached > mem.shmem ? mem.cached - mem.shmem : 0;
    b.cached = mem.buffers + fileCache + mem.swapCached + mem.sReclaimable;
    const std::uint64_t used = b.apps + b.wired + b.compressed + b.cached;
    b.free = used < total ? total - used : 0;
    return b;
}

std::optional<KernelStats::MemoryBreakdown> KernelStats::memoryBreakdown(const ProcFs &fs)
{
    const auto mem = fs.memInfo();
    if (!mem)
        return std::nullopt;
    return breakdown(*mem, fs.vmStat().value_or(VmStat{}), mem->memTotal, pageSize());
}

MemoryPressure KernelStats::pressureFrom(const std::optional<Pressure> &psi, const std::optional<MemInfo> &mem)
{
    if (psi) {
        if (psi->full.avg10 >= 10.0)
            return MemoryPressure::critical;
        if (psi->some.avg10 >= 10.0)
            return MemoryPressure::warning;
        return MemoryPressure::normal;
    }
    if (mem && mem->memTotal > 0 && mem->hasMemAvailable) {
        const double share = static_cast<double>(mem->memAvailable) / static_cast<double>(mem->memTotal);
        if (share < 0.05)
            return MemoryPressure::critical;
        if (share < 0.10)
            return MemoryPressure::warning;
    }
    return MemoryPressure::normal;
}

MemoryPressure KernelStats::pressure(const ProcFs &fs)
{
    auto psi = fs.pressure("memory");
    if (psi)
        return pressureFrom(psi, std::nullopt);
    return pressureFrom(std::nullopt, fs.memInfo());
}

CoreTicks KernelStats::ticksOf(const CpuTimes &times)
{
    return CoreTicks{times.busy(), times.total()};
}

bool KernelStats::ticksAdvanced(const std::vector<CoreTicks> &previous, const std::vector<CoreTicks> &current)
{
    if (previous.size() != current.size() || current.empty())
        return false;
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (current[i].busy < previous[i].busy || current[i].total < previous[i].total)
            return false;
    }
    return true;
}

std::vector<CoreTicks> KernelStats::coreTicks()
{
    return coreTicks(ProcFs(), topology());
}

std::vector<CoreTicks> KernelStats::coreTicks(const ProcFs &fs, const CpuTopology &topology)
{
    std::vector<CpuTimes> lines = fs.cpuTimes();
    std::erase_if(lines, [](const CpuTimes &t) { return t.cpu < 0; });
    std::stable_sort(lines.begin(), lines.end(), [](const CpuTimes &a, const CpuTimes &b) { return a.cpu < b.cpu; });
    std::stable_partition(lines.begin(), lines.end(), [&](const CpuTimes &t) { return topology.isEfficiency(t.cpu); });
    std::vector<CoreTicks> out;
    out.reserve(lines.size());
    for (const CpuTimes &t : lines)
        out.push_back(ticksOf(t));
    return out;
}

} // namespace pellmora
