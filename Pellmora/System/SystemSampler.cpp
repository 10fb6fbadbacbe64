#include "System/SystemSampler.h"

#include "System/ThisComputer.h"

#include <algorithm>
#include <sys/statvfs.h>

namespace pellmora {

namespace {

constexpr auto temperatureCacheAge = std::chrono::seconds(6);
constexpr auto diskCacheAge = std::chrono::seconds(60);
constexpr double scannerBaselineAge = 10.0;

AppProcessScanner::Options scannerOptions(const SystemSampler::Sources &s)
{
    AppProcessScanner::Options o = s.scanner;
    if (o.fs.root().empty())
        o.fs = s.fs;
    if (!o.clock)
        o.clock = s.clock;
    // The desktop's resolver knows only the live system's processes, not a recorded tree's.
    if (!o.resolver && !o.fs.root().empty())
        o.resolver = [](int, std::uint64_t) { return std::optional<AppOwner>(); };
    return o;
}

SystemSampler::Sources withDefaults(SystemSampler::Sources s)
{
    const std::string root = s.fs.root();
    if (!s.clock)
        s.clock = [] { return std::chrono::steady_clock::now(); };
    if (!s.disk)
        s.disk = [root] { return readDiskUsage(root.empty() ? std::string("/") : root); };
    if (!s.battery)
        s.battery = std::make_shared<LinuxBattery>(root);
    if (!s.temperatures)
        s.temperatures = [root] { return std::make_unique<TemperatureReader>(root); };
    return s;
}

} // namespace

std::optional<DiskUsage> readDiskUsage(const std::string &path)
{
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0 || st.f_blocks == 0)
        return std::nullopt;
    DiskUsage d;
    d.free = static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
    d.total = static_cast<std::int64_t>(st.f_blocks) * static_cast<std::int64_t>(st.f_frsize);
    return d;
}

SystemSampler::SystemSampler()
    : SystemSampler(Sources {})
{
}

SystemSampler::SystemSampler(Sources sources)
    : m_sources(withDefaults(std::move(sources)))
    , m_thermal(m_sources.fs.root())
    , m_scanner(scannerBaselineAge, scannerOptions(m_sources))
{
}

std::optional<double> SystemSampler::busyShare(const CpuTimes &a, const CpuTimes &b)
{
    if (b.user < a.user || b.nice < a.nice || b.system < a.system || b.idle < a.idle || b.irq < a.irq
        || b.softirq < a.softirq || b.steal < a.steal)
        return std::nullopt;
    const std::uint64_t total = b.total() - a.total();
    if (total == 0)
        return std::nullopt;
    return static_cast<double>(b.busy() - a.busy()) / static_cast<double>(total);
}

double SystemSampler::readCPU()
{
    const auto ticks = m_sources.fs.totalCpuTimes();
    if (!ticks)
        return 0;
    const auto previous = m_previousTicks;
    m_previousTicks = ticks;
    if (!previous)
        return 0;
    return busyShare(*previous, *ticks).value_or(0);
}

std::optional<DiskUsage> SystemSampler::readDisk(std::chrono::steady_clock::time_point now)
{
    if (m_cachedDisk && now - m_cachedDisk->at < diskCacheAge)
        return m_cachedDisk->value;
    if (auto d = m_sources.disk()) {
        m_cachedDisk = CachedDisk {*d, now};
        return d;
    }
    if (m_cachedDisk)
        return m_cachedDisk->value;
    return std::nullopt;
}

void SystemSampler::readTemperature(SystemSnapshot &snapshot, std::chrono::steady_clock::time_point now)
{
    if (!m_cachedTemperature || now - m_cachedTemperature->at >= temperatureCacheAge) {
        if (!m_temperatures)
            m_temperatures = m_sources.temperatures();
        m_cachedTemperature = CachedTemperature {m_temperatures ? m_temperatures->cpuTemperature() : std::nullopt, now};
    }
    snapshot.temperature = m_cachedTemperature->value;
    if (snapshot.temperature)
        snapshot.temperatureAt = m_cachedTemperature->at;
}

std::vector<AppResource> SystemSampler::topByCPU(const std::vector<AppResource> &apps)
{
    std::vector<AppResource> out;
    for (const AppResource &a : apps) {
        if (a.cpu >= appCPUThreshold)
            out.push_back(a);
    }
    std::stable_sort(out.begin(), out.end(), [](const AppResource &a, const AppResource &b) { return a.cpu > b.cpu; });
    if (out.size() > topCount)
        out.resize(topCount);
    return out;
}

std::vector<AppResource> SystemSampler::topByMemory(const std::vector<AppResource> &apps)
{
    std::vector<AppResource> out = apps;
    std::stable_sort(out.begin(), out.end(), [](const AppResource &a, const AppResource &b) { return a.memory > b.memory; });
    if (out.size() > topCount)
        out.resize(topCount);
    return out;
}

SystemSnapshot SystemSampler::sample(bool detailed)
{
    SystemSnapshot s;
    const auto now = m_sources.clock();
    s.takenAt = now;
    s.cpu = readCPU();
    if (const auto mem = m_sources.fs.memInfo()) {
        s.memoryTotal = ThisComputer::memory(m_sources.fs);
        const auto b = ThisComputer::breakdown(*mem, m_sources.fs.vmStat().value_or(VmStat {}), s.memoryTotal, ProcFs::pageSize());
        s.memoryUsed = b.apps + b.wired + b.compressed;
        s.swapUsed = mem->swapTotal > mem->swapFree ? mem->swapTotal - mem->swapFree : 0;
        const auto psi = m_sources.fs.pressure("memory");
        s.pressure = KernelStats::pressureFrom(psi, mem);
    } else {
        s.pressure = KernelStats::pressure(m_sources.fs);
    }
    s.thermalState = m_thermal.read();
    s.disk = readDisk(now);
    s.battery = m_sources.battery->battery();
    readTemperature(s, now);
    if (!detailed)
        return s;

    const auto scan = m_scanner.scan();
    std::vector<AppResource> apps;
    apps.reserve(scan.apps.size());
    for (const AppProcesses &a : scan.apps)
        apps.push_back(AppResource {a.id, a.name, a.appPath, a.cpu, a.footprint, static_cast<int>(a.processes.size())});
    s.topCPU = topByCPU(apps);
    s.topMemory = topByMemory(apps);
    s.hasAppCPU = scan.hasCPU;
    return s;
}

} // namespace pellmora
