#include "System/ResourceSampler.h"

#include "Platform/ProcFs.h"
#include "System/StallProbe.h"
#include "System/TemperatureReader.h"
#include "System/ThisComputer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace pellmora {

namespace {

class LinuxProbes final : public ResourceProbes {
public:
    LinuxProbes()
        : m_scanner(40)
        , m_memoryTraffic(MemoryTraffic::create())
    {
    }

    std::vector<orvanta::CoreTicks> coreTicks() override
    {
        std::vector<orvanta::CoreTicks> out;
        for (const CoreTicks &t : KernelStats::coreTicks())
            out.push_back({t.busy, t.total});
        return out;
    }
    int efficiencyCores() override { return KernelStats::efficiencyCores(); }

    std::optional<Memory> memory() override
    {
        m_memInfo = m_fs.memInfo();
        const auto vm = m_fs.vmStat(); // with the swap page counters: one read for both
        if (!m_memInfo || !vm)
            return std::nullopt;
        Memory out;
        out.breakdown = ThisComputer::breakdown(*m_memInfo, *vm, physicalMemory(), pageSize());
        out.swapInPages = vm->pswpin;
        out.swapOutPages = vm->pswpout;
        return out;
    }
    uint64_t swapUsed() override
    {
        if (!m_memInfo)
            return 0;
        return m_memInfo->swapTotal > m_memInfo->swapFree ? m_memInfo->swapTotal - m_memInfo->swapFree : 0;
    }
    MemoryPressure pressure() override { return KernelStats::pressure(m_fs); }
    ThermalState thermal() override { return m_thermal.read(); }
    uint64_t physicalMemory() override { return ThisComputer::memory(m_fs); }
    uint64_t pageSize() override { return KernelStats::pageSize(); }
    AppProcessScanner::Result scanApps() override { return m_scanner.scan(); }
    int processCount() override { return m_scanner.processCount(); }
    std::optional<RAMTraffic> ramTraffic() override
    {
        return m_memoryTraffic ? m_memoryTraffic->sample() : std::nullopt;
    }
    std::optional<DiskCounters> diskCounters() override { return DiskCounters::internalDrives(m_fs, m_disks); }
    uint64_t uptimeNanoseconds() override { return StallProbe::monotonicNanoseconds(); }
    std::optional<double> cpuTemperature() override
    {
        if (!m_temperatures)
            m_temperatures = std::make_unique<TemperatureReader>();
        return m_temperatures->cpuTemperature();
    }

private:
    ProcFs m_fs;
    DiskVerdicts m_disks;
    std::optional<MemInfo> m_memInfo;
    AppProcessScanner m_scanner;
    std::unique_ptr<MemoryTraffic> m_memoryTraffic;
    ThermalStateReader m_thermal;
    std::unique_ptr<TemperatureReader> m_temperatures;
};

int64_t wholeSeconds(double seconds)
{
    if (!(seconds > 0))
        return 0; // negative and non-numbers
    if (seconds >= 9.0e18)
        return std::numeric_limits<int64_t>::max();
    return int64_t(seconds);
}

} // namespace

std::unique_ptr<ResourceProbes> ResourceProbes::forThisSystem()
{
    return std::make_unique<LinuxProbes>();
}

int ResourceSampler::pressureLevel(MemoryPressure pressure)
{
    return static_cast<int>(pressure);
}

QDateTime ResourceSampler::minuteOf(const QDateTime &time)
{
    const int64_t ms = time.toMSecsSinceEpoch();
    const int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const int64_t minute = seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60);
    return QDateTime::fromSecsSinceEpoch(minute * 60, Qt::UTC);
}

ResourceSampler::ResourceSampler(std::unique_ptr<ResourceProbes> probes)
    : m_probes(std::move(probes))
{
}

std::optional<SSDTraffic> ResourceSampler::diskTraffic()
{
    const auto counters = m_probes->diskCounters();
    if (!counters)
        return std::nullopt;
    const uint64_t now = m_probes->uptimeNanoseconds();
    std::optional<SSDTraffic> result;
    if (m_previousDisk && now > m_previousDisk->at)
        result = counters->rates(m_previousDisk->counters, double(now - m_previousDisk->at) / 1e9);
    m_previousDisk = Disk {*counters, now};
    return result;
}

ResourceSampler::Output ResourceSampler::sample(const Context &context, const QDateTime &now)
{
    Output out;
    const uint64_t uptime = m_probes->uptimeNanoseconds();

    // 1. Core loads.
    double cpu = 0, cpuPerformance = 0, cpuEfficiency = 0;
    std::vector<orvanta::CoreTicks> cores = m_probes->coreTicks();
    const bool comparable = m_previousCores.has_value();
    if (m_previousCores && m_previousCores->size() == cores.size()) {
        const orvanta::CoreLoad split = orvanta::coreLoad(*m_previousCores, cores, m_probes->efficiencyCores());
        cpuEfficiency = split.efficiency;
        cpuPerformance = split.performance;
        cpu = orvanta::coreLoad(*m_previousCores, cores, int64_t(cores.size())).efficiency;
    }
    m_previousCores = std::move(cores);

    // 2, 3. Memory statistics and swap deltas.
    const auto memory = m_probes->memory();
    const uint64_t pageSize = m_probes->pageSize();
    uint64_t swapInBytes = 0, swapOutBytes = 0;
    double swapInRate = 0, swapOutRate = 0;
    if (memory) {
        if (m_previousSwap && memory->swapInPages >= m_previousSwap->ins && memory->swapOutPages >= m_previousSwap->outs) {
            swapInBytes = (memory->swapInPages - m_previousSwap->ins) * pageSize;
            swapOutBytes = (memory->swapOutPages - m_previousSwap->outs) * pageSize;
            const double seconds = std::max(double(uptime - std::min(uptime, m_previousSwap->at)) / 1e9, 0.5);
            swapInRate = double(swapInBytes) / seconds;
            swapOutRate = double(swapOutBytes) / seconds;
        }
        m_previousSwap = Swap {memory->swapInPages, memory->swapOutPages, uptime};
    }

    // 4, 5. Interval since the previous sample, at most 30 seconds.
    double dt = 0;
    if (m_previousSample && uptime > *m_previousSample)
        dt = std::min(double(uptime - *m_previousSample) / 1e9, 30.0);
    m_previousSample = uptime;
    if (context.frontmost)
        m_frontSinceScan[*context.frontmost] += dt;

    // 6, 7. Application scan.
    bool scanned = false;
    if (context.scanApps || !m_lastScan) {
        AppProcessScanner::Result result = m_probes->scanApps();
        std::stable_sort(result.apps.begin(), result.apps.end(),
            [](const AppProcesses &a, const AppProcesses &b) { return a.footprint > b.footprint; });
        m_lastScan = Scan {std::move(result.apps), result.hasCPU};
        m_rollup.raiseProcesses(m_probes->processCount());
        scanned = true;
    }
    const bool liveHasCPU = m_lastScan && m_lastScan->hasCPU;

    // 8. Traffic.
    const std::optional<RAMTraffic> ram = m_probes->ramTraffic();
    const std::optional<SSDTraffic> ssd = diskTraffic();

    // 9 - 11. Memory, swap in use, pressure, heat.
    const KernelStats::MemoryBreakdown breakdown = memory ? memory->breakdown : KernelStats::MemoryBreakdown {};
    const uint64_t memoryUsed = breakdown.apps + breakdown.wired + breakdown.compressed;
    const uint64_t swapUsed = m_probes->swapUsed();
    const MemoryPressure pressure = m_probes->pressure();
    const ThermalState thermal = m_probes->thermal();
    const uint64_t physical = m_probes->physicalMemory();

    // 12. The live reading.
    LiveResources &live = out.live;
    live.at = now;
    live.cpu = cpu;
    live.cpuPerformance = cpuPerformance;
    live.cpuEfficiency = cpuEfficiency;
    live.memoryUsed = memoryUsed;
    live.memoryTotal = physical;
    live.compressed = breakdown.compressed;
    live.breakdown = breakdown;
    live.swapUsed = swapUsed;
    live.swapInRate = swapInRate;
    live.swapOutRate = swapOutRate;
    live.pressure = pressure;
    live.thermal = thermal;
    live.hasCPU = liveHasCPU;
    live.ram = ram;
    live.ssd = ssd;

    // 14 - 17. This sample's share of the open minute.
    MinuteSample s;
    s.comparable = comparable;
    s.cpu = cpu;
    s.cpuPerformance = cpuPerformance;
    s.cpuEfficiency = cpuEfficiency;
    s.swapInBytes = swapInBytes;
    s.swapOutBytes = swapOutBytes;
    if (ram)
        s.ram = MinuteSample::Traffic {ram->read, ram->write};
    if (ssd) {
        s.ssd = MinuteSample::Traffic {ssd->read, ssd->write};
        s.ssdWaitSeconds = ssd->wait;
        s.ssdRequestsPerSecond = ssd->requestsPerSecond;
    }
    s.memoryUsed = memoryUsed;
    s.compressed = breakdown.compressed;
    s.swapUsed = swapUsed;
    s.pressureLevel = pressureLevel(pressure);
    s.thermal = static_cast<int>(thermal);
    s.lagMilliseconds = context.lagMilliseconds;
    s.activity = context.activity;
    s.seconds = dt;
    s.frontmost = context.frontmost;
    s.appsOpen = context.appsOpen;
    s.config = context.config;
    s.frozenApps = double(context.frozenApps);
    s.efficientApps = double(context.efficientApps);
    s.frozenMemory = context.frozenMemory;
    s.battery = context.battery;
    s.onAC = context.onAC;
    s.lowPower = context.lowPower;

    // 13. A new minute closes the open one, whichever way the clock moved. When it is the minute
    // just before, the part of this sample's interval that lay in it is its own; a minute that
    // then holds nothing measured (the log began in its last half second) is not written.
    const QDateTime minute = minuteOf(now);
    if (m_minuteStart && *m_minuteStart != minute) {
        if (m_minuteStart->secsTo(minute) == 60) {
            const double intoMinute = double(minute.msecsTo(now)) / 1000.0;
            const double before = std::clamp(s.seconds - intoMinute, 0.0, s.seconds);
            m_rollup.addTail(s, before);
            s.seconds -= before;
        }
        const bool measured = m_rollup.holdsReadings();
        auto finished = m_rollup.finish(*m_minuteStart, physical);
        if (measured)
            out.finished = std::move(finished);
    }
    m_minuteStart = minute;

    m_rollup.add(s);

    // 16. Temperature at most every 10 seconds.
    if (!m_lastTemperatureRead || uptime < *m_lastTemperatureRead
        || uptime - *m_lastTemperatureRead >= 10000000000ull) {
        m_lastTemperatureRead = uptime;
        if (const auto celsius = m_probes->cpuTemperature())
            m_rollup.addTemperature(*celsius);
    }

    // 18. Per-application figures of a fresh scan.
    if (scanned) {
        for (const AppProcesses &app : m_lastScan->apps) {
            const QString key = app.bundleID.value_or(app.id);
            double front = 0;
            if (app.bundleID)
                front = m_frontSinceScan.value(*app.bundleID, 0);
            const int state = app.bundleID ? context.states.value(*app.bundleID, 0) : 0;
            m_rollup.app(key, app.name)
                .add(liveHasCPU ? app.cpuCores : 0, app.footprint, app.resident, app.pcoreShare, app.pageins,
                    front, state, int64_t(app.processes.size()), app.diskRead, app.diskWritten,
                    app.energy.value_or(0), app.wakeups.value_or(0));
        }
        m_frontSinceScan.clear();
        // Handed over, not copied: the recorder keeps them until the next scan.
        live.apps = std::move(m_lastScan->apps);
        m_lastScan->apps.clear();
    }

    // 19. The second row.
    SystemSecond &second = out.second;
    second.at = now;
    second.cpu = cpu;
    second.cpuPerformance = cpuPerformance;
    second.cpuEfficiency = cpuEfficiency;
    second.memoryUsed = memoryUsed;
    second.compressed = breakdown.compressed;
    second.swapUsed = swapUsed;
    second.pressure = pressureLevel(pressure);
    second.thermal = static_cast<int>(thermal);
    second.ramRead = ram ? ram->read : 0;
    second.ramWrite = ram ? ram->write : 0;
    second.ssdRead = ssd ? ssd->read : 0;
    second.ssdWrite = ssd ? ssd->write : 0;
    second.swapInRate = swapInRate;
    second.swapOutRate = swapOutRate;
    second.lagMilliseconds = context.lagMilliseconds;
    second.idleSeconds = wholeSeconds(context.inputIdle ? context.inputIdle() : context.inputIdleSeconds);
    second.state = context.activity;
    second.frontApp = context.frontmost;

    out.isComparable = comparable;
    out.scannedApps = scanned;
    return out;
}

} // namespace pellmora
