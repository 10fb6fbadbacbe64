#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pellmora {

// Readers of the kernel's text files under /proc. Every reader takes a root folder that is put in
// front of "/proc/..." ("" for the live system), so tests can run on a recorded tree.

// Reads a small kernel file in one go without stdio; false when it cannot be opened or read.
// The live system's machine-wide counters (/proc/stat, meminfo, vmstat, diskstats, pressure) stay
// open on the reading thread and are read again from the start: the samplers read them every
// second or few.
bool readKernelFile(const std::string &path, std::string &out);
// The first line of a file without its line feed; empty when unreadable.
std::string readFirstLine(const std::string &path);
// The whole number in a file ("1024\n"); absent when unreadable or not a number.
std::optional<std::int64_t> readNumberFile(const std::string &path);
// A kernel CPU list such as "0-3,8,10-11".
std::vector<int> parseCpuList(std::string_view text);

// One line of /proc/stat, in USER_HZ ticks since boot.
struct CpuTimes {
    int cpu = -1; // -1 for the machine-wide "cpu" line
    std::uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0,
                  steal = 0;

    // Only counters that never go backwards count: iowait can dip on a live kernel, so it is
    // left out of both sums.
    std::uint64_t busy() const { return user + nice + system + irq + softirq + steal; }
    std::uint64_t total() const { return busy() + idle; }
};

// /proc/meminfo, in bytes (the file says kB).
struct MemInfo {
    std::uint64_t memTotal = 0, memFree = 0, memAvailable = 0, buffers = 0, cached = 0,
                  swapCached = 0, anonPages = 0, shmem = 0, sReclaimable = 0, sUnreclaim = 0,
                  kernelStack = 0, pageTables = 0, secPageTables = 0, percpu = 0, hugetlb = 0,
                  zswap = 0, swapTotal = 0, swapFree = 0;
    bool hasMemAvailable = false;
};

// The few /proc/vmstat counters the readings use.
struct VmStat {
    std::uint64_t zspages = 0;   // nr_zspages: pages of the zsmalloc pool (zram and zswap)
    std::uint64_t pgmajfault = 0;
    std::uint64_t pswpin = 0;    // pages swapped in since boot
    std::uint64_t pswpout = 0;   // pages swapped out since boot
};

// One line of /proc/pressure/<resource>.
struct PressureLine {
    double avg10 = 0, avg60 = 0, avg300 = 0;
    std::uint64_t totalMicros = 0;
};
struct Pressure {
    PressureLine some;
    PressureLine full;
};

// One whole disk of /proc/diskstats with its counters in bytes and nanoseconds.
struct DiskStatLine {
    std::string name;
    std::uint64_t bytesRead = 0, bytesWritten = 0, reads = 0, writes = 0, nanosReading = 0,
                  nanosWriting = 0;
};

// One process from /proc/<pid>/stat, status and io.
struct ProcessRecord {
    int pid = 0;
    std::uint64_t startTicks = 0;   // USER_HZ ticks after boot: with the pid, one incarnation
    std::uint64_t cpuNanos = 0;     // user + system time of all threads
    std::uint64_t majorFaults = 0;  // page-ins
    // What else moves in stat when a process runs or its pages come and go: when none of these
    // nor the CPU time moved, its status and io say what they said before.
    std::uint64_t minorFaults = 0;
    std::uint64_t threads = 0;
    std::uint64_t virtualBytes = 0;
    std::uint64_t rssPages = 0;
    // The process's own memory, in bytes: in RAM (RssAnon + RssShmem), swapped out (VmSwap), and
    // the two together. 0 for a process whose status could not be read.
    std::uint64_t resident = 0;
    std::uint64_t swapped = 0;
    std::uint64_t footprint = 0;
    std::optional<std::uint64_t> readBytes;    // storage reads; absent when io is not readable
    std::optional<std::uint64_t> writtenBytes; // storage writes
    bool kernelThread = false;
};

// One thread of a process, from /proc/<pid>/task/<tid>/stat.
struct ThreadRecord {
    int tid = 0;
    std::uint64_t startTicks = 0; // with the tid, one thread
    std::uint64_t cpuNanos = 0;   // user + system time
    int processor = -1;           // the CPU it last ran on
};

class ProcFs {
public:
    ProcFs() = default;
    explicit ProcFs(std::string root);

    const std::string &root() const { return m_root; }
    std::string path(std::string_view relative) const; // "proc/stat" -> <root>/proc/stat

    // Machine-wide line first (cpu -1), then every "cpuN" line in the file's order.
    std::vector<CpuTimes> cpuTimes() const;
    std::optional<CpuTimes> totalCpuTimes() const;
    std::optional<MemInfo> memInfo() const;
    std::optional<VmStat> vmStat() const;
    // Absent when the kernel has no pressure-stall information (or it is switched off).
    std::optional<Pressure> pressure(std::string_view resource = "memory") const;
    // Every line of /proc/diskstats; filter with SysFs-aware internalDisks() below.
    std::vector<DiskStatLine> diskStats() const;
    // The swap areas of /proc/swaps by their file name ("/dev/zram0", "/swapfile"); empty
    // without swap.
    std::vector<std::string> swapAreas() const;
    static std::vector<std::string> parseSwapAreas(std::string_view text);

    std::vector<int> pids() const;
    // stat, status and (with withIo) io of one process.
    std::optional<ProcessRecord> process(int pid, bool withIo = true) const;
    // Only its stat; readMemory() and readIo() add the rest.
    std::optional<ProcessRecord> processStat(int pid) const;
    // The memory figures from status (left at 0 when it cannot be read).
    void readMemory(ProcessRecord &record) const;
    // The storage counters from io (left absent when it cannot be read).
    void readIo(ProcessRecord &record) const;
    // Every thread of a process that could be read, by tid; empty when the process ended.
    std::vector<ThreadRecord> threads(int pid) const;
    // The executable's path, else the first word of its command line; empty for kernel threads
    // and for processes that ended.
    std::string executable(int pid) const;

    static long ticksPerSecond();
    static std::uint64_t pageSize();

    // Parsers, exposed for tests.
    static std::vector<CpuTimes> parseStat(std::string_view text);
    static MemInfo parseMemInfo(std::string_view text);
    static VmStat parseVmStat(std::string_view text);
    static std::optional<Pressure> parsePressure(std::string_view text);
    static std::vector<DiskStatLine> parseDiskStats(std::string_view text);
    static std::optional<ProcessRecord> parseProcessStat(std::string_view text);
    static std::optional<ThreadRecord> parseThreadStat(std::string_view text);

private:
    std::string m_root;
};

// Processes' stat files kept open from one scan to the next: reading an open /proc file again
// costs about a third of opening, reading and closing it. The file of a process that ended reads
// nothing, and its pid's file is then opened anew, as a new process may have that pid. Only files
// of the live proc file system are kept; a recorded tree's are read by their path each time.
// At most `limit` files are kept, and at most defaultLimit() by all readers together, well under
// the program's open-file limit. One thread per reader.
class ProcessStatFiles {
public:
    explicit ProcessStatFiles(const ProcFs &fs);
    ProcessStatFiles(const ProcFs &fs, std::size_t limit);
    ~ProcessStatFiles();
    ProcessStatFiles(const ProcessStatFiles &) = delete;
    ProcessStatFiles &operator=(const ProcessStatFiles &) = delete;

    // As ProcFs::processStat.
    std::optional<ProcessRecord> read(int pid);
    // Closes the files of processes no longer listed; `pids` is sorted.
    void keepOnly(const std::vector<int> &pids);
    std::size_t openCount() const { return m_files.size(); }
    // Files kept by all readers together.
    static std::size_t openInAll();
    // Half the open-file limit above 2,048, else what the limit leaves over 512, at most 8,192.
    static std::size_t defaultLimit();

private:
    std::string m_proc; // "<root>/proc/"
    bool m_live = false;
    std::size_t m_limit = 0;
    std::unordered_map<int, int> m_files; // pid -> descriptor
    std::string m_text;
};

// Whole internal disks: not loop, ram, zram, device-mapper, md, optical, floppy or network block
// devices, not removable, not attached through USB, not SD cards.
bool isInternalDisk(const std::string &root, const std::string &name);
std::vector<DiskStatLine> internalDisks(const ProcFs &fs);
// The same, for a caller that reads often: each disk's verdict is kept for a minute, as the sysfs
// checks cost more than the counters. A disk that appears is checked at once.
struct DiskVerdicts {
    std::unordered_map<std::string, bool> internal; // by name
    std::optional<std::chrono::steady_clock::time_point> checkedAt;
};
std::vector<DiskStatLine> internalDisks(const ProcFs &fs, DiskVerdicts &verdicts);

} // namespace pellmora
