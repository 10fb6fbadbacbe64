#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pellmora {

// A memory-controller counter of the kernel's perf "uncore" units (Intel's uncore_imc and
// uncore_imc_free_running), as sysfs describes it.
struct UncoreEvent {
    std::string pmu;          // "uncore_imc_0"
    std::uint32_t type = 0;   // the unit's perf type number
    std::uint64_t config = 0; // event code placed by the unit's format fields
    double bytesPerCount = 0; // scale times unit (64 for a cache line counted in MiB scale)
    int cpu = 0;              // the unit is read on the first CPU of its cpumask
    bool isRead = false;      // false: a write counter
};

// The read and write counters of every memory-controller unit under
// <root>/sys/bus/event_source/devices; empty on machines without them.
std::vector<UncoreEvent> memoryControllerEvents(const std::string &root = {});
// Places "event=0x04,umask=0x03" into a config word by format files such as "config:0-7".
std::optional<std::uint64_t> encodeEvent(const std::string &pmuDir, const std::string &terms);

// Open system-wide counters; the kernel allows them only with perf_event_paranoid <= 0 or
// CAP_PERFMON, so open() usually fails for an ordinary user.
class UncoreCounters {
public:
    static std::unique_ptr<UncoreCounters> open(const std::vector<UncoreEvent> &events);
    ~UncoreCounters();

    struct Totals {
        double readBytes = 0;
        double writtenBytes = 0;
    };
    // Cumulative bytes since the counters were opened; absent when a read fails.
    std::optional<Totals> read() const;

private:
    UncoreCounters() = default;
    struct Open {
        int fd;
        UncoreEvent event;
    };
    std::vector<Open> m_open;
};

} // namespace pellmora
