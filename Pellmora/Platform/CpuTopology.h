#pragma once

#include <string>
#include <vector>

namespace pellmora {

// What the kernel tells about the processor: its name and which logical CPUs are efficiency
// cores. Hybrid x86 lists its core kinds in /sys/devices/cpu_core/cpus and cpu_atom/cpus; ARM
// big.LITTLE gives every CPU a relative cpu_capacity, and the CPUs with the lowest capacity are
// the efficiency cluster. Anything else has one kind of core and no efficiency cores.
struct CpuTopology {
    std::string chipName;
    std::vector<int> cpus;            // every possible logical CPU, ascending
    std::vector<int> efficiencyCpus;  // ascending; empty on a machine with one kind of core

    static CpuTopology read(const std::string &root = {});

    int processorCount() const { return cpus.empty() ? 1 : static_cast<int>(cpus.size()); }
    bool isEfficiency(int cpu) const;
};

} // namespace pellmora
