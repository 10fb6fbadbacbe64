#pragma once

#include "Platform/PerfUncore.h"
#include "Platform/ProcFs.h"

#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pellmora {

// Memory-controller traffic over one interval.
struct RAMTraffic {
    struct Client {
        std::string id;
        std::string name;
        double bytesPerSecond = 0;
        bool operator==(const Client &) const = default;
    };
    double read = 0;   // bytes per second
    double write = 0;  // bytes per second
    // By group of chip units, largest first. Linux's memory-controller counters do not tell who
    // caused the traffic, so this list stays empty here.
    std::vector<Client> clients;
};

// Reads the memory controller's byte counters through perf's uncore units. create() gives
// nothing where the machine has no such units or the kernel does not let this user open them
// (perf_event_paranoid above 0 without CAP_PERFMON); RAM traffic is then not shown.
class MemoryTraffic {
public:
    static std::unique_ptr<MemoryTraffic> create(const std::string &root = {});
    // For tests and other sources: cumulative read and written bytes.
    struct Totals {
        double readBytes = 0;
        double writtenBytes = 0;
    };
    using Source = std::function<std::optional<Totals>()>;
    using Clock = std::function<std::uint64_t()>; // monotonic nanoseconds
    MemoryTraffic(Source source, Clock clock);

    // The average since the previous call; nothing on the first call, when the clock did not
    // advance, when a counter went backwards or when nothing moved.
    std::optional<RAMTraffic> sample();

private:
    Source m_source;
    Clock m_clock;
    std::optional<Totals> m_previous;
    std::uint64_t m_previousAt = 0;
};

// The memory's theoretical bandwidth, bytes per second, from the SMBIOS memory-device records
// (readable only with privileges on most systems); absent when Linux cannot tell.
class RAMSpeed {
public:
    RAMSpeed() = delete;
    static std::optional<double> topSpeed();
    // Pure: the sum over installed modules of transfers per second times data width, from the
    // raw SMBIOS type-17 records. Each module is taken to sit on its own channel.
    static std::optional<double> fromSmbios(const std::vector<std::string> &type17Records);
    static std::optional<double> read(const std::string &root);
};

struct SSDTraffic {
    double read = 0;              // bytes per second
    double write = 0;             // bytes per second
    double requestsPerSecond = 0;
    std::optional<double> wait;   // mean seconds per request; absent when none completed
};

// Cumulative traffic of the internal whole disks (see isInternalDisk), summed.
struct DiskCounters {
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
    std::uint64_t operations = 0; // reads + writes completed
    std::uint64_t nanosBusy = 0;  // time spent reading plus writing

    static std::optional<DiskCounters> internalDrives(const ProcFs &fs = ProcFs());
    static std::optional<DiskCounters> internalDrives(const ProcFs &fs, DiskVerdicts &verdicts);
    static DiskCounters sum(const std::vector<DiskStatLine> &disks);
    // Called on the newer reading. Nothing when seconds is not above 0 or any counter went
    // backwards (a reset or a removed disk): no rate rather than a wrapped one.
    std::optional<SSDTraffic> rates(const DiskCounters &since, double seconds) const;
    bool operator==(const DiskCounters &) const = default;
};

} // namespace pellmora
