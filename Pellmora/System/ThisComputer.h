#pragma once

#include "System/KernelStats.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace pellmora {

// The computer the program runs on, named and sized one way for every window and export.
class ThisComputer {
public:
    ThisComputer() = delete;

    // The distribution's name, what a text says where it speaks of the system ("Debian GNU/Linux
    // isn't reporting…"): os-release's NAME, else PRETTY_NAME, else "Linux". Read once.
    static const QString &systemName();
    // The name with its version, where a text names the system's version (the support lines, the
    // exports): NAME and VERSION_ID ("Debian GNU/Linux 12"), else PRETTY_NAME, else the name.
    static const QString &systemNameAndVersion();
    static QString systemName(const QByteArray &osRelease);
    static QString systemNameAndVersion(const QByteArray &osRelease);

    // The computer's memory: what is installed (the online memory blocks), else MemTotal, which
    // lacks what firmware and kernel keep back. 0 when neither can be read. Read once.
    static std::uint64_t memory();
    // The same for the tree under a ProcFs root (read at each call unless the root is the real one).
    static std::uint64_t memory(const ProcFs &fs);
    // In whole GiB: installed memory rounded to the nearest; MemTotal rounded up (a 16 GiB
    // machine says 16, not 15).
    static std::uint64_t memoryGiB();
    static std::uint64_t wholeGiB(std::uint64_t installedBytes, std::uint64_t memTotalBytes);

    // Pure: the memory map for the computer's memory. What firmware and kernel keep back (memory
    // above MemTotal) is held by the system, so the five parts add up to memory.
    static KernelStats::MemoryBreakdown breakdown(const MemInfo &mem, const VmStat &vm, std::uint64_t memory,
                                                   std::uint64_t pageSize);
};

} // namespace pellmora
