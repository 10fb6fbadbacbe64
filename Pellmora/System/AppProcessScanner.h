#pragma once

#include "Platform/CpuTopology.h"
#include "Platform/ProcFs.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace pellmora {

// One process incarnation: a reused pid has another start time.
struct ProcessKey {
    int pid = 0;
    std::uint64_t start = 0; // /proc/<pid>/stat starttime, USER_HZ ticks after boot
    bool operator==(const ProcessKey &) const = default;
};

struct ProcessKeyHash {
    std::size_t operator()(const ProcessKey &k) const noexcept
    {
        return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.pid)) << 40) ^ k.start);
    }
};

// Who a process counts for.
struct AppOwner {
    QString key;                    // application id, else the executable's path
    QString name;
    std::optional<QString> appPath; // the desktop entry's path, when known
    std::optional<QString> bundleID; // the application id, when known
    bool operator==(const AppOwner &) const = default;
};

// One application's totals from one scan. Linux keeps no per-process energy or idle wake-ups, so
// those are always absent here. Nor does it count time per kind of core: on a computer with two
// kinds the shares are an estimate, each thread's CPU time counting for the kind of core it last
// ran on; on a computer with one kind they are absent.
struct AppProcesses {
    QString id;
    QString name;
    std::optional<QString> appPath;
    std::optional<QString> bundleID;
    double cpu = 0;           // cpuCores / cores: share of the whole machine
    double cpuCores = 0;      // cores busy over the interval (1.0 = one core)
    std::optional<double> pcoreShare;
    std::optional<double> recentPcoreShare;
    std::uint64_t footprint = 0;   // bytes: the processes' own memory, resident + swapped out
    std::uint64_t resident = 0;    // bytes of it in RAM (RssAnon + RssShmem); the rest is in swap
    std::uint64_t pageins = 0;     // major faults in the interval
    std::uint64_t diskRead = 0;    // bytes from storage in the interval (/proc/<pid>/io; only
    std::uint64_t diskWritten = 0; // readable for this user's processes)
    std::optional<std::uint64_t> energy;
    std::optional<std::uint64_t> wakeups;
    std::vector<ProcessKey> processes; // in /proc's order
};

// Turns /proc into one record per application. One scanner per owner, used from one thread.
class AppProcessScanner {
public:
    // Names a process's application; nothing when it cannot tell (the executable then decides).
    using Resolver = std::function<std::optional<AppOwner>(int pid, std::uint64_t startTicks)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Options {
        ProcFs fs;
        Clock clock;       // default: steady_clock
        int cores = 0;     // default: online CPUs
        Resolver resolver; // default: AppIdentityResolver::shared()
        std::optional<CpuTopology> topology; // default: read from the fs's root
    };

    explicit AppProcessScanner(double maxBaselineAge);
    AppProcessScanner(double maxBaselineAge, Options options);

    struct Result {
        std::vector<AppProcesses> apps; // in no particular order
        bool hasCPU = false;            // a baseline younger than maxBaselineAge existed
    };
    Result scan();

    // A process's status (its memory) is read again when the memory figures in its stat move, its
    // io when it ran, and each at least every this many scans.
    static constexpr int kRereadEvery = 10;

    // Time constant of the smoothed share, seconds; a smoothed entry whose total fell to this
    // many nanoseconds or less is dropped.
    static constexpr double kShareTimeConstant = 20;
    static constexpr double kShareFloorNanos = 1000;

    int processCount() const { return m_processCount; }
    // How many processes' task folders the last scan read: only those of processes that used CPU
    // since their threads were last read, and none on a computer with one kind of core.
    int taskFoldersRead() const { return m_taskFoldersRead; }
    bool hybrid() const { return m_hybrid; }
    int cores() const { return m_cores; }
    static Resolver defaultResolver();
    // A bare executable's owner: its path as key, its file name as name.
    static AppOwner executableOwner(const std::string &path);

private:
    struct Counters {
        std::uint64_t cpu = 0; // nanoseconds
        std::uint64_t pageins = 0;
        std::optional<std::uint64_t> diskRead;
        std::optional<std::uint64_t> diskWritten;
        // The rest of the process's stat, and what its status said when it was last read.
        std::uint64_t minorFaults = 0, threads = 0, virtualBytes = 0, rssPages = 0;
        std::uint64_t resident = 0, swapped = 0, footprint = 0;
        int scansSinceStatus = 0;
        int scansSinceIo = 0;
    };


    // A process's threads as last read, with the process's CPU time then: while that stays the
    // same no thread ran, so the folder need not be read again.
    struct ThreadTime {
        int tid = 0;
        std::uint64_t start = 0;
        std::uint64_t cpu = 0;
    };
    struct ThreadTimes {
        std::uint64_t processCpu = 0;
        std::vector<ThreadTime> threads; // by tid
    };
    // CPU time since the threads were last read, all and on the performance cores.
    struct CoreSplit {
        double performance = 0;
        double total = 0;
    };
    // Reads the task folder of a process that ran; adds to `split` what its threads ran since
    // `before` (nothing for a process read for the first time) and returns the new reading.
    ThreadTimes readThreads(int pid, std::uint64_t processCpu, const ThreadTimes *before, CoreSplit *split);

    std::optional<AppOwner> ownerOf(int pid, std::uint64_t start);

    ProcFs m_fs;
    ProcessStatFiles m_statFiles {m_fs};
    Clock m_clock;
    Resolver m_resolver;
    int m_cores = 1;
    double m_maxBaselineAge = 10;
    std::unordered_map<ProcessKey, Counters, ProcessKeyHash> m_previous;
    std::optional<std::chrono::steady_clock::time_point> m_previousScan;
    int m_processCount = 0;
    std::unordered_map<std::string, AppOwner> m_owners; // by executable path
    std::unordered_map<ProcessKey, AppOwner, ProcessKeyHash> m_processOwners;
    std::vector<bool> m_efficiencyCpu; // by CPU number
    bool m_hybrid = false;
    std::unordered_map<ProcessKey, ThreadTimes, ProcessKeyHash> m_threadTimes;
    QHash<QString, CoreSplit> m_recentSplit; // by application key, decayed nanoseconds
    int m_taskFoldersRead = 0;
};

} // namespace pellmora
