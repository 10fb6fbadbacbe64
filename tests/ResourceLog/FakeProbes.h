#pragma once

#include "System/ResourceSampler.h"

#include <memory>

namespace pellmora::test {

// Probe readings a test sets by hand; the sampler owns the probes, the test keeps the state.
struct ProbeState {
    std::vector<orvanta::CoreTicks> cores {{0, 0}, {0, 0}};
    int efficiencyCores = 0;
    std::optional<ResourceProbes::Memory> memory = ResourceProbes::Memory {};
    uint64_t swapUsed = 0;
    MemoryPressure pressure = MemoryPressure::normal;
    ThermalState thermal = ThermalState::nominal;
    uint64_t physicalMemory = 16ull << 30;
    uint64_t pageSize = 4096;
    AppProcessScanner::Result scan;
    int processCount = 0;
    std::optional<RAMTraffic> ram;
    std::optional<DiskCounters> disk;
    uint64_t uptime = 1000000000000ull;
    std::optional<double> temperature;
    int scans = 0;
    int temperatureReads = 0;

    // Every core a further `busy` of `total` ticks.
    void advanceCores(uint64_t busy, uint64_t total)
    {
        for (auto &core : cores) {
            core.busy += busy;
            core.total += total;
        }
    }
    void advance(double seconds) { uptime += uint64_t(seconds * 1e9); }
};

class FakeProbes final : public ResourceProbes {
public:
    explicit FakeProbes(std::shared_ptr<ProbeState> state)
        : m_state(std::move(state))
    {
    }
    std::vector<orvanta::CoreTicks> coreTicks() override { return m_state->cores; }
    int efficiencyCores() override { return m_state->efficiencyCores; }
    std::optional<Memory> memory() override { return m_state->memory; }
    uint64_t swapUsed() override { return m_state->swapUsed; }
    MemoryPressure pressure() override { return m_state->pressure; }
    ThermalState thermal() override { return m_state->thermal; }
    uint64_t physicalMemory() override { return m_state->physicalMemory; }
    uint64_t pageSize() override { return m_state->pageSize; }
    AppProcessScanner::Result scanApps() override
    {
        ++m_state->scans;
        return m_state->scan;
    }
    int processCount() override { return m_state->processCount; }
    std::optional<RAMTraffic> ramTraffic() override { return m_state->ram; }
    std::optional<DiskCounters> diskCounters() override { return m_state->disk; }
    uint64_t uptimeNanoseconds() override { return m_state->uptime; }
    std::optional<double> cpuTemperature() override
    {
        ++m_state->temperatureReads;
        return m_state->temperature;
    }

private:
    std::shared_ptr<ProbeState> m_state;
};

inline AppProcesses fakeApp(const QString &id, std::optional<QString> bundleID, uint64_t footprint, double cpuCores = 0)
{
    AppProcesses app;
    app.id = id;
    app.name = id.toUpper();
    app.bundleID = std::move(bundleID);
    app.footprint = footprint;
    app.resident = footprint;
    app.cpuCores = cpuCores;
    app.processes = {ProcessKey {100, 1}};
    return app;
}

} // namespace pellmora::test
