#include "System/DataSpeeds.h"

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <cstring>

namespace pellmora {

namespace {

std::uint64_t monotonicNanos()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

unsigned word(const std::string &r, std::size_t offset)
{
    return static_cast<unsigned char>(r[offset]) | (static_cast<unsigned char>(r[offset + 1]) << 8);
}

std::uint32_t dword(const std::string &r, std::size_t offset)
{
    return word(r, offset) | (static_cast<std::uint32_t>(word(r, offset + 2)) << 16);
}

} // namespace

std::unique_ptr<MemoryTraffic> MemoryTraffic::create(const std::string &root)
{
    std::shared_ptr<UncoreCounters> counters = UncoreCounters::open(memoryControllerEvents(root));
    if (!counters)
        return nullptr;
    return std::make_unique<MemoryTraffic>(
        [counters]() -> std::optional<Totals> {
            const auto t = counters->read();
            if (!t)
                return std::nullopt;
            return Totals{t->readBytes, t->writtenBytes};
        },
        monotonicNanos);
}

MemoryTraffic::MemoryTraffic(Source source, Clock clock)
    : m_source(std::move(source))
    , m_clock(std::move(clock))
{
}

std::optional<RAMTraffic> MemoryTraffic::sample()
{
    const auto totals = m_source();
    if (!totals)
        return std::nullopt;
    const std::uint64_t now = m_clock();
    const auto previous = m_previous;
    const std::uint64_t previousAt = m_previousAt;
    m_previous = totals;
    m_previousAt = now;
    if (!previous || previousAt >= now)
        return std::nullopt;
    if (totals->readBytes < previous->readBytes || totals->writtenBytes < previous->writtenBytes)
        return std::nullopt;
    const double read = totals->readBytes - previous->readBytes;
    const double written = totals->writtenBytes - previous->writtenBytes;
    if (read + written == 0)
        return std::nullopt;
    const double seconds = static_cast<double>(now - previousAt) / 1e9;
    RAMTraffic t;
    t.read = read / seconds;
    t.write = written / seconds;
    return t;
}

std::optional<double> RAMSpeed::fromSmbios(const std::vector<std::string> &records)
{
    double sum = 0;
    for (const std::string &r : records) {
        // type 17, long enough for the speed field (SMBIOS 2.3 and later)
        if (r.size() < 0x17 || static_cast<unsigned char>(r[0]) != 17)
            continue;
        const std::size_t length = static_cast<unsigned char>(r[1]);
        if (length < 0x17 || length > r.size())
            continue;
        const unsigned size = word(r, 0x0C);
        if (size == 0) // empty slot
            continue;
        const unsigned dataWidth = word(r, 0x0A);
        if (dataWidth == 0 || dataWidth == 0xFFFF)
            continue;
        std::uint32_t speed = word(r, 0x15);
        // The configured speed (what the module runs at) where given, else its rated speed.
        if (length >= 0x22 && word(r, 0x20) != 0 && word(r, 0x20) != 0xFFFF)
            speed = word(r, 0x20);
        if (speed == 0xFFFF && length >= 0x58)
            speed = dword(r, 0x54);
        if (speed == 0 || speed == 0xFFFF)
            continue;
        sum += static_cast<double>(speed) * 1e6 * (static_cast<double>(dataWidth) / 8.0);
    }
    if (sum <= 0)
        return std::nullopt;
    return sum;
}

std::optional<double> RAMSpeed::read(const std::string &root)
{
    const std::string base = root + "/sys/firmware/dmi/entries/";
    DIR *dir = ::opendir(base.c_str());
    if (!dir)
        return std::nullopt;
    std::vector<std::string> names;
    while (dirent *e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, "17-", 3) == 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    std::vector<std::string> records;
    for (const std::string &name : names) {
        std::string raw;
        if (readKernelFile(base + name + "/raw", raw))
            records.push_back(std::move(raw));
    }
    return fromSmbios(records);
}

std::optional<double> RAMSpeed::topSpeed()
{
    static const std::optional<double> speed = read({});
    return speed;
}

DiskCounters DiskCounters::sum(const std::vector<DiskStatLine> &disks)
{
    DiskCounters c;
    for (const DiskStatLine &d : disks) {
        c.bytesRead += d.bytesRead;
        c.bytesWritten += d.bytesWritten;
        c.operations += d.reads + d.writes;
        c.nanosBusy += d.nanosReading + d.nanosWriting;
    }
    return c;
}

std::optional<DiskCounters> DiskCounters::internalDrives(const ProcFs &fs)
{
    DiskVerdicts fresh;
    return internalDrives(fs, fresh);
}

std::optional<DiskCounters> DiskCounters::internalDrives(const ProcFs &fs, DiskVerdicts &verdicts)
{
    const auto disks = internalDisks(fs, verdicts);
    if (disks.empty())
        return std::nullopt;
    return sum(disks);
}

std::optional<SSDTraffic> DiskCounters::rates(const DiskCounters &since, double seconds) const
{
    if (!(seconds > 0) || bytesRead < since.bytesRead || bytesWritten < since.bytesWritten
        || operations < since.operations || nanosBusy < since.nanosBusy)
        return std::nullopt;
    SSDTraffic t;
    t.read = static_cast<double>(bytesRead - since.bytesRead) / seconds;
    t.write = static_cast<double>(bytesWritten - since.bytesWritten) / seconds;
    const std::uint64_t ops = operations - since.operations;
    t.requestsPerSecond = static_cast<double>(ops) / seconds;
    if (ops != 0)
        t.wait = static_cast<double>(nanosBusy - since.nanosBusy) / static_cast<double>(ops) / 1e9;
    return t;
}

} // namespace pellmora
