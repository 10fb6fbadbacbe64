#include "Platform/ProcFs.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace pellmora {

namespace {

// Skips blanks, then reads one unsigned decimal number; false at the end of the text.
bool nextNumber(std::string_view &text, std::uint64_t &value)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const char *begin = text.data() + i;
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc())
        return false;
    text.remove_prefix(static_cast<std::size_t>(ptr - text.data()));
    return true;
}

// Skips blanks, then one word.
std::string_view nextWord(std::string_view &text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\n')
        ++j;
    std::string_view word = text.substr(i, j - i);
    text.remove_prefix(j);
    return word;
}

template <class F>
void forEachLine(std::string_view text, F &&f)
{
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        f(text.substr(0, nl));
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

double parseReal(std::string_view text)
{
    // from_chars for double is in GCC 12's library.
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Reads from `offset` 0 to the end; a /proc file makes its text anew at offset 0. With
// `shortReadEnds`, a read shorter than asked is the end (a process's stat comes whole in one).
bool readFromStart(int fd, std::string &out, bool shortReadEnds = false)
{
    out.clear();
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, static_cast<std::size_t>(n));
        offset += n;
        if (shortReadEnds && static_cast<std::size_t>(n) < sizeof buffer)
            return true;
    }
}

// The machine-wide files the samplers read every second or few; only the live system's, as a
// recorded tree's files may be replaced between readings.
bool isSteadyKernelFile(const std::string &path)
{
    static constexpr std::string_view steady[] = {"/proc/stat", "/proc/meminfo", "/proc/vmstat", "/proc/diskstats",
                                                  "/proc/pressure/memory", "/proc/pressure/cpu", "/proc/pressure/io"};
    return std::find(std::begin(steady), std::end(steady), path) != std::end(steady);
}

// Those files, open on one thread (each sampler reads on its own queue), closed with the thread:
// a reading costs no open and close of a /proc file.
class SteadyKernelFiles {
public:
    SteadyKernelFiles() = default;
    SteadyKernelFiles(const SteadyKernelFiles &) = delete;
    SteadyKernelFiles &operator=(const SteadyKernelFiles &) = delete;
    ~SteadyKernelFiles()
    {
        for (const auto &file : m_files)
            ::close(file.second);
    }

    bool read(const std::string &path, std::string &out)
    {
        auto found = std::find_if(m_files.begin(), m_files.end(), [&](const auto &file) { return file.first == path; });
        if (found == m_files.end()) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return false;
            m_files.emplace_back(path, fd);
            found = m_files.end() - 1;
        }
        if (readFromStart(found->second, out))
            return true;
        // Not kept when it cannot be read (pressure files exist but fail with psi=0).
        ::close(found->second);
        m_files.erase(found);
        return false;
    }

private:
    std::vector<std::pair<std::string, int>> m_files;
};

} // namespace

bool readKernelFile(const std::string &path, std::string &out)
{
    if (isSteadyKernelFile(path)) {
        thread_local SteadyKernelFiles files;
        return files.read(path, out);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = readFromStart(fd, out);
    ::close(fd);
    return ok;
}

std::string readFirstLine(const std::string &path)
{
    std::string text;
    if (!readKernelFile(path, text))
        return {};
    const std::size_t nl = text.find('\n');
    if (nl != std::string::npos)
        text.resize(nl);
    return text;
}

std::optional<std::int64_t> readNumberFile(const std::string &path)
{
    const std::string line = readFirstLine(path);
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ')
        ++i;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(line.data() + i, line.data() + line.size(), value);
    if (ec != std::errc() || ptr == line.data() + i)
        return std::nullopt;
    return value;
}

std::vector<int> parseCpuList(std::string_view text)
{
    std::vector<int> cpus;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        while (!part.empty() && (part.back() == '\n' || part.back() == ' '))
            part.remove_suffix(1);
        int a = 0, b = 0;
        const auto dash = part.find('-');
        auto [p1, e1] = std::from_chars(part.data(), part.data() + part.size(), a);
        if (e1 == std::errc() && a >= 0) {
            b = a;
            if (dash != std::string_view::npos)
                std::from_chars(part.data() + dash + 1, part.data() + part.size(), b);
            // Counted in 64 bits: a range ending at INT_MAX must not overflow the counter.
            for (std::int64_t c = a; c <= b && c - a < 65536; ++c)
                cpus.push_back(int(c));
        }
        (void)p1;
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return cpus;
}

ProcFs::ProcFs(std::string root)
    : m_root(std::move(root))
{
    while (!m_root.empty() && m_root.back() == '/')
        m_root.pop_back();
}

std::string ProcFs::path(std::string_view relative) const
{
    std::string p = m_root;
    p += '/';
    p += relative;
    return p;
}

long ProcFs::ticksPerSecond()
{
    static const long hz = [] {
        const long v = ::sysconf(_SC_CLK_TCK);
        return v > 0 ? v : 100;
    }();
    return hz;
}

std::uint64_t ProcFs::pageSize()
{
    static const std::uint64_t size = [] {
        const long v = ::sysconf(_SC_PAGESIZE);
        return v > 0 ? static_cast<std::uint64_t>(v) : std::uint64_t(4096);
    }();
    return size;
}

std::vector<CpuTimes> ProcFs::parseStat(std::string_view text)
{
    std::vector<CpuTimes> out;
    forEachLine(text, [&](std::string_view line) {
        if (!startsWith(line, "cpu"))
            return;
        std::string_view rest = line;
        const std::string_view name = nextWord(rest);
        CpuTimes t;
        if (name.size() > 3) {
            int index = 0;
            auto [p, ec] = std::from_chars(name.data() + 3, name.data() + name.size(), index);
            if (ec != std::errc() || p != name.data() + name.size())
                return;
            t.cpu = index;
        }
        std::uint64_t *fields[] = {&t.user, &t.nice, &t.system, &t.idle, &t.iowait,
                                   &t.irq, &t.softirq, &t.steal};
        int read = 0;
        for (std::uint64_t *f : fields) {
            if (!nextNumber(rest, *f))
                break;
            ++read;
        }
        if (read >= 4)
            out.push_back(t);
    });
    return out;
}

std::vector<CpuTimes> ProcFs::cpuTimes() const
{
    std::string text;
    if (!readKernelFile(path("proc/stat"), text))
        return {};
    return parseStat(text);
}

std::optional<CpuTimes> ProcFs::totalCpuTimes() const
{
    std::string text;
    if (!readKernelFile(path("proc/stat"), text))
        return std::nullopt;
    // The machine-wide line comes first; parse just that.
    const std::size_t nl = text.find('\n');
    auto lines = parseStat(std::string_view(text).substr(0, nl));
    if (lines.empty() || lines.front().cpu != -1)
        return std::nullopt;
    return lines.front();
}

MemInfo ProcFs::parseMemInfo(std::string_view text)
{
    MemInfo m;
    struct Field {
        std::string_view name;
        std::uint64_t MemInfo::*member;
    };
    static constexpr Field fields[] = {
        {"MemTotal", &MemInfo::memTotal},       {"MemFree", &MemInfo::memFree},
        {"MemAvailable", &MemInfo::memAvailable}, {"Buffers", &MemInfo::buffers},
        {"Cached", &MemInfo::cached},           {"SwapCached", &MemInfo::swapCached},
        {"AnonPages", &MemInfo::anonPages},     {"Shmem", &MemInfo::shmem},
        {"SReclaimable", &MemInfo::sReclaimable}, {"SUnreclaim", &MemInfo::sUnreclaim},
        {"KernelStack", &MemInfo::kernelStack}, {"PageTables", &MemInfo::pageTables},
        {"SecPageTables", &MemInfo::secPageTables}, {"Percpu", &MemInfo::percpu},
        {"Hugetlb", &MemInfo::hugetlb},         {"Zswap", &MemInfo::zswap},
        {"SwapTotal", &MemInfo::swapTotal},     {"SwapFree", &MemInfo::swapFree},
    };
    forEachLine(text, [&](std::string_view line) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return;
        const std::string_view name = line.substr(0, colon);
        for (const Field &f : fields) {
            if (f.name != name)
                continue;
            std::string_view rest = line.substr(colon + 1);
            std::uint64_t kb = 0;
            if (nextNumber(rest, kb)) {
                m.*(f.member) = kb * 1024;
                if (f.member == &MemInfo::memAvailable)
                    m.hasMemAvailable = true;
            }
            return;
        }
    });
    return m;
}

std::vector<std::string> ProcFs::parseSwapAreas(std::string_view text)
{
    std::vector<std::string> out;
    bool header = true;
    forEachLine(text, [&](std::string_view line) {
        if (header) { // "Filename Type Size Used Priority"
            header = false;
            return;
        }
        // Blanks in a file name are written as "\040", so the name is the first word.
        const std::string_view name = nextWord(line);
        if (!name.empty())
            out.emplace_back(name);
    });
    return out;
}

std::vector<std::string> ProcFs::swapAreas() const
{
    std::string text;
    if (!readKernelFile(path("proc/swaps"), text))
        return {};
    return parseSwapAreas(text);
}

std::optional<MemInfo> ProcFs::memInfo() const
{
    std::string text;
    if (!readKernelFile(path("proc/meminfo"), text))
        return std::nullopt;
    MemInfo m = parseMemInfo(text);
    if (m.memTotal == 0)
        return std::nullopt;
    return m;
}

VmStat ProcFs::parseVmStat(std::string_view text)
{
    VmStat v;
    forEachLine(text, [&](std::string_view line) {
        std::string_view rest = line;
        const std::string_view name = nextWord(rest);
        if (name == "nr_zspages")
            nextNumber(rest, v.zspages);
        else if (name == "pgmajfault")
            nextNumber(rest, v.pgmajfault);
        else if (name == "pswpin")
            nextNumber(rest, v.pswpin);
        else if (name == "pswpout")
            nextNumber(rest, v.pswpout);
    });
    return v;
}

std::optional<VmStat> ProcFs::vmStat() const
{
    std::string text;
    if (!readKernelFile(path("proc/vmstat"), text))
        return std::nullopt;
    return parseVmStat(text);
}

std::optional<Pressure> ProcFs::parsePressure(std::string_view text)
{
    Pressure p;
    bool sawSome = false;
    forEachLine(text, [&](std::string_view line) {
        std::string_view rest = line;
        const std::string_view kind = nextWord(rest);
        PressureLine *target = kind == "some" ? &p.some : kind == "full" ? &p.full : nullptr;
        if (!target)
            return;
        if (target == &p.some)
            sawSome = true;
        for (std::string_view word = nextWord(rest); !word.empty(); word = nextWord(rest)) {
            const std::size_t eq = word.find('=');
            if (eq == std::string_view::npos)
                continue;
            const std::string_view key = word.substr(0, eq);
            const std::string_view value = word.substr(eq + 1);
            if (key == "avg10")
                target->avg10 = parseReal(value);
            else if (key == "avg60")
                target->avg60 = parseReal(value);
            else if (key == "avg300")
                target->avg300 = parseReal(value);
            else if (key == "total")
                std::from_chars(value.data(), value.data() + value.size(), target->totalMicros);
        }
    });
    if (!sawSome)
        return std::nullopt;
    return p;
}

std::optional<Pressure> ProcFs::pressure(std::string_view resource) const
{
    std::string text;
    std::string relative = "proc/pressure/";
    relative += resource;
    // With psi=0 on the command line the file exists but reading it fails (EOPNOTSUPP).
    if (!readKernelFile(path(relative), text))
        return std::nullopt;
    return parsePressure(text);
}

std::vector<DiskStatLine> ProcFs::parseDiskStats(std::string_view text)
{
    std::vector<DiskStatLine> out;
    forEachLine(text, [&](std::string_view line) {
        std::string_view rest = line;
        std::uint64_t major = 0, minor = 0;
        if (!nextNumber(rest, major) || !nextNumber(rest, minor))
            return;
        const std::string_view name = nextWord(rest);
        std::uint64_t v[8] = {};
        for (std::uint64_t &x : v) {
            if (!nextNumber(rest, x))
                return;
        }
        // reads, reads merged, sectors read, ms reading, writes, merged, sectors written, ms writing.
        // Sectors are always 512 bytes here, whatever the device's own sector size.
        DiskStatLine d;
        d.name = std::string(name);
        d.reads = v[0];
        d.bytesRead = v[2] * 512;
        d.nanosReading = v[3] * 1000000;
        d.writes = v[4];
        d.bytesWritten = v[6] * 512;
        d.nanosWriting = v[7] * 1000000;
        out.push_back(std::move(d));
    });
    return out;
}

std::vector<DiskStatLine> ProcFs::diskStats() const
{
    std::string text;
    if (!readKernelFile(path("proc/diskstats"), text))
        return {};
    return parseDiskStats(text);
}

std::vector<int> ProcFs::pids() const
{
    std::vector<int> out;
    DIR *dir = ::opendir(path("proc").c_str());
    if (!dir)
        return out;
    out.reserve(512);
    while (dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] < '1' || name[0] > '9')
            continue;
        int pid = 0;
        const char *end = name + std::strlen(name);
        auto [p, ec] = std::from_chars(name, end, pid);
        if (ec == std::errc() && p == end && pid > 0)
            out.push_back(pid);
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end()); // the kernel lists ascending; a recorded tree may not
    return out;
}

std::optional<ProcessRecord> ProcFs::parseProcessStat(std::string_view text)
{
    ProcessRecord r;
    {
        std::string_view head = text;
        std::uint64_t pid = 0;
        if (!nextNumber(head, pid) || pid == 0 || pid > INT_MAX)
            return std::nullopt;
        r.pid = static_cast<int>(pid);
    }
    // The command name may hold blanks and parentheses: the fields go on after the last ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(close + 1);
    // Words from field 3 (state) on; field n is words[n - 3]. Some fields can be negative
    // (tpgid, priority, nice), so read words and convert only those used.
    // Fields 3 to 22 must be there; vsize (23) and rss (24) are read when they are.
    std::string_view words[22];
    for (std::size_t i = 0; i < std::size(words); ++i) {
        words[i] = nextWord(rest);
        if (words[i].empty() && i < 20)
            return std::nullopt;
    }
    auto number = [&](int field) {
        std::uint64_t value = 0;
        const std::string_view w = words[field - 3];
        std::from_chars(w.data(), w.data() + w.size(), value);
        return value;
    };
    const std::uint64_t flags = number(9);
    r.minorFaults = number(10);
    r.majorFaults = number(12);
    r.threads = number(20);
    r.virtualBytes = number(23);
    r.rssPages = number(24);
    const std::uint64_t utime = number(14);
    const std::uint64_t stime = number(15);
    r.startTicks = number(22);
    const std::uint64_t hz = static_cast<std::uint64_t>(ProcFs::ticksPerSecond());
    r.cpuNanos = (utime + stime) * (1000000000ULL / hz);
    r.kernelThread = (flags & 0x00200000ULL) != 0; // PF_KTHREAD
    return r;
}

std::optional<ThreadRecord> ProcFs::parseThreadStat(std::string_view text)
{
    ThreadRecord t;
    {
        std::string_view head = text;
        std::uint64_t tid = 0;
        if (!nextNumber(head, tid) || tid == 0 || tid > INT_MAX)
            return std::nullopt;
        t.tid = static_cast<int>(tid);
    }
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(close + 1);
    // Fields 3 (state) to 39 (processor); field n is words[n - 3].
    std::string_view words[37];
    for (std::string_view &word : words) {
        word = nextWord(rest);
        if (word.empty())
            return std::nullopt;
    }
    auto number = [&](int field) {
        std::uint64_t value = 0;
        const std::string_view w = words[field - 3];
        std::from_chars(w.data(), w.data() + w.size(), value);
        return value;
    };
    const std::uint64_t hz = static_cast<std::uint64_t>(ProcFs::ticksPerSecond());
    t.cpuNanos = (number(14) + number(15)) * (1000000000ULL / hz);
    t.startTicks = number(22);
    int processor = -1;
    const std::string_view w = words[39 - 3];
    auto [ptr, ec] = std::from_chars(w.data(), w.data() + w.size(), processor);
    if (ec != std::errc() || processor < 0)
        return std::nullopt;
    t.processor = processor;
    return t;
}

std::vector<ThreadRecord> ProcFs::threads(int pid) const
{
    std::vector<ThreadRecord> out;
    std::string folder = path("proc/");
    folder += std::to_string(pid);
    folder += "/task/";
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return out;
    std::string file;
    std::string text;
    while (dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] < '1' || name[0] > '9')
            continue;
        file.assign(folder);
        file += name;
        file += "/stat";
        if (!readKernelFile(file, text))
            continue; // the thread ended
        if (auto thread = parseThreadStat(text))
            out.push_back(*thread);
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const ThreadRecord &a, const ThreadRecord &b) { return a.tid < b.tid; });
    return out;
}

std::optional<ProcessRecord> ProcFs::processStat(int pid) const
{
    std::string file = path("proc/");
    file += std::to_string(pid);
    file += "/stat";
    std::string text;
    if (!readKernelFile(file, text))
        return std::nullopt;
    auto record = parseProcessStat(text);
    if (!record || record->pid != pid)
        return std::nullopt;
    return record;
}

void ProcFs::readMemory(ProcessRecord &record) const
{
    std::string file = path("proc/");
    file += std::to_string(record.pid);
    file += "/status";
    std::string text;
    if (!readKernelFile(file, text))
        return;
    // The process's own pages: anonymous and shared-memory pages in RAM, and what went to
    // swap. File pages are the page cache's and count for no one.
    std::uint64_t anon = 0, shmem = 0, swap = 0;
    forEachLine(text, [&](std::string_view line) {
        std::uint64_t *field = startsWith(line, "RssAnon:")  ? &anon
                             : startsWith(line, "RssShmem:") ? &shmem
                             : startsWith(line, "VmSwap:")   ? &swap
                                                             : nullptr;
        if (!field)
            return;
        line.remove_prefix(line.find(':') + 1);
        std::uint64_t kib = 0;
        if (nextNumber(line, kib))
            *field = kib * 1024;
    });
    record.resident = anon + shmem;
    record.swapped = swap;
    record.footprint = record.resident + swap;
}

void ProcFs::readIo(ProcessRecord &record) const
{
    std::string file = path("proc/");
    file += std::to_string(record.pid);
    file += "/io";
    std::string text;
    if (!readKernelFile(file, text))
        return;
    forEachLine(text, [&](std::string_view line) {
        std::uint64_t value = 0;
        if (startsWith(line, "read_bytes:")) {
            line.remove_prefix(11);
            if (nextNumber(line, value))
                record.readBytes = value;
        } else if (startsWith(line, "write_bytes:")) {
            line.remove_prefix(12);
            if (nextNumber(line, value))
                record.writtenBytes = value;
        }
    });
}

std::optional<ProcessRecord> ProcFs::process(int pid, bool withIo) const
{
    auto record = processStat(pid);
    if (!record || record->kernelThread)
        return record;
    readMemory(*record);
    if (withIo)
        readIo(*record);
    return record;
}

namespace {

// Files kept by every reader in the program together: two scanners each keeping one per process
// would reach the open-file limit on a busy machine.
std::atomic<std::size_t> g_keptStatFiles {0};

bool takeStatFileSlot()
{
    static const std::size_t budget = ProcessStatFiles::defaultLimit();
    std::size_t kept = g_keptStatFiles.load();
    while (kept < budget) {
        if (g_keptStatFiles.compare_exchange_weak(kept, kept + 1))
            return true;
    }
    return false;
}

void closeKeptStatFile(int fd)
{
    ::close(fd);
    g_keptStatFiles.fetch_sub(1);
}

} // namespace

ProcessStatFiles::ProcessStatFiles(const ProcFs &fs)
    : ProcessStatFiles(fs, defaultLimit())
{
}

ProcessStatFiles::ProcessStatFiles(const ProcFs &fs, std::size_t limit)
    : m_proc(fs.path("proc/"))
    , m_limit(limit)
{
    struct statfs info {};
    m_live = limit > 0 && ::statfs(m_proc.c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

ProcessStatFiles::~ProcessStatFiles()
{
    for (const auto &[pid, fd] : m_files)
        closeKeptStatFile(fd);
}

std::size_t ProcessStatFiles::openInAll()
{
    return g_keptStatFiles.load();
}

std::size_t ProcessStatFiles::defaultLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 512;
    const auto soft = static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t spare = soft > 2048 ? soft / 2 : soft > 512 ? soft - 512 : 0;
    return std::min<std::size_t>(spare, 8192);
}

std::optional<ProcessRecord> ProcessStatFiles::read(int pid)
{
    // The whole file from its start; false when the process behind the descriptor has ended.
    const auto readFrom = [this](int fd) { return readFromStart(fd, m_text, true) && !m_text.empty(); };
    const auto parsed = [&]() -> std::optional<ProcessRecord> {
        auto record = ProcFs::parseProcessStat(m_text);
        if (!record || record->pid != pid)
            return std::nullopt;
        return record;
    };

    if (const auto kept = m_files.find(pid); kept != m_files.end()) {
        if (readFrom(kept->second))
            return parsed();
        closeKeptStatFile(kept->second);
        m_files.erase(kept);
    }
    const std::string file = m_proc + std::to_string(pid) + "/stat";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const bool ok = readFrom(fd);
    if (ok && m_live && m_files.size() < m_limit && takeStatFileSlot())
        m_files.emplace(pid, fd);
    else
        ::close(fd);
    return ok ? parsed() : std::nullopt;
}

void ProcessStatFiles::keepOnly(const std::vector<int> &pids)
{
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (std::binary_search(pids.begin(), pids.end(), it->first)) {
            ++it;
        } else {
            closeKeptStatFile(it->second);
            it = m_files.erase(it);
        }
    }
}

std::string ProcFs::executable(int pid) const
{
    std::string base = path("proc/") + std::to_string(pid);
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink((base + "/exe").c_str(), buffer, sizeof buffer - 1);
    if (n > 0) {
        std::string exe(buffer, static_cast<std::size_t>(n));
        // A replaced binary reads "/usr/bin/foo (deleted)"; the name still tells the program.
        constexpr std::string_view deleted = " (deleted)";
        if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        return exe;
    }
    // Another user's process: its command line is still readable.
    std::string cmdline;
    if (!readKernelFile(base + "/cmdline", cmdline))
        return {};
    const std::size_t nul = cmdline.find('\0');
    if (nul != std::string::npos)
        cmdline.resize(nul);
    return cmdline;
}

bool isInternalDisk(const std::string &root, const std::string &name)
{
    static constexpr std::string_view skipped[] = {"loop", "ram", "zram", "dm-", "md", "sr",
                                                   "fd",   "nbd", "rbd"};
    for (std::string_view prefix : skipped) {
        if (startsWith(name, prefix))
            return false;
    }
    // Partitions are not listed in /sys/block, whole disks are.
    const std::string block = root + "/sys/block/" + name;
    struct stat st {};
    if (::stat(block.c_str(), &st) != 0)
        return false;
    if (readNumberFile(block + "/removable").value_or(0) != 0)
        return false;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(block.c_str(), target, sizeof target - 1);
    if (n > 0) {
        const std::string_view link(target, static_cast<std::size_t>(n));
        if (link.find("/usb") != std::string_view::npos)
            return false;
    }
    if (startsWith(name, "mmcblk") && readFirstLine(block + "/device/type") == "SD")
        return false;
    return true;
}

std::vector<DiskStatLine> internalDisks(const ProcFs &fs)
{
    DiskVerdicts fresh;
    return internalDisks(fs, fresh);
}

std::vector<DiskStatLine> internalDisks(const ProcFs &fs, DiskVerdicts &verdicts)
{
    const auto now = std::chrono::steady_clock::now();
    if (!verdicts.checkedAt || now - *verdicts.checkedAt >= std::chrono::minutes(1)) {
        verdicts.internal.clear();
        verdicts.checkedAt = now;
    }
    std::vector<DiskStatLine> out;
    for (DiskStatLine &d : fs.diskStats()) {
        auto known = verdicts.internal.find(d.name);
        if (known == verdicts.internal.end())
            known = verdicts.internal.emplace(d.name, isInternalDisk(fs.root(), d.name)).first;
        if (known->second)
            out.push_back(std::move(d));
    }
    return out;
}

} // namespace pellmora
