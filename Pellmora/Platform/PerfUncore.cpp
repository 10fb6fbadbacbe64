#include "Platform/PerfUncore.h"

#include "Platform/ProcFs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pellmora {

namespace {

std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t next = text.find(sep, pos);
        if (next == std::string::npos)
            next = text.size();
        out.push_back(text.substr(pos, next - pos));
        pos = next + 1;
    }
    return out;
}

double unitFactor(const std::string &unit)
{
    if (unit == "MiB")
        return 1024.0 * 1024.0;
    if (unit == "KiB")
        return 1024.0;
    if (unit == "GiB")
        return 1024.0 * 1024.0 * 1024.0;
    if (unit == "Bytes" || unit == "B" || unit.empty())
        return 1.0;
    return 0.0; // a unit we cannot turn into bytes
}

} // namespace

std::optional<std::uint64_t> encodeEvent(const std::string &pmuDir, const std::string &terms)
{
    std::uint64_t config = 0;
    for (const std::string &term : split(terms, ',')) {
        const std::size_t eq = term.find('=');
        const std::string key = term.substr(0, eq);
        const std::string value = eq == std::string::npos ? "1" : term.substr(eq + 1);
        const std::string format = readFirstLine(pmuDir + "/format/" + key);
        // "config:0-7" or "config:21"; other config words are not used by these counters.
        if (format.rfind("config:", 0) != 0)
            return std::nullopt;
        const std::string bits = format.substr(7);
        const std::size_t dash = bits.find('-');
        const int low = std::atoi(bits.substr(0, dash).c_str());
        const int high = dash == std::string::npos ? low : std::atoi(bits.substr(dash + 1).c_str());
        if (low < 0 || high > 63 || high < low)
            return std::nullopt;
        char *end = nullptr;
        const std::uint64_t v = std::strtoull(value.c_str(), &end, 0);
        if (!end || *end != '\0')
            return std::nullopt;
        const int width = high - low + 1;
        const std::uint64_t mask = width >= 64 ? ~0ULL : ((1ULL << width) - 1);
        config |= (v & mask) << low;
    }
    return config;
}

std::vector<UncoreEvent> memoryControllerEvents(const std::string &root)
{
    std::vector<UncoreEvent> out;
    const std::string base = root + "/sys/bus/event_source/devices/";
    DIR *dir = ::opendir(base.c_str());
    if (!dir)
        return out;
    std::vector<std::string> pmus;
    while (dirent *e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, "uncore_imc", 10) == 0)
            pmus.emplace_back(e->d_name);
    }
    ::closedir(dir);
    std::sort(pmus.begin(), pmus.end());
    // Free-running counters never need programming; prefer them when the machine has them.
    const bool freeRunning = std::any_of(pmus.begin(), pmus.end(), [](const std::string &p) {
        return p.find("free_running") != std::string::npos;
    });
    for (const std::string &pmu : pmus) {
        if (freeRunning != (pmu.find("free_running") != std::string::npos))
            continue;
        const std::string dirPath = base + pmu;
        const auto type = readNumberFile(dirPath + "/type");
        if (!type)
            continue;
        const auto cpus = parseCpuList(readFirstLine(dirPath + "/cpumask"));
        for (const auto &[name, isRead] : {std::pair<const char *, bool>{"data_reads", true}, {"data_read", true},
                                           {"data_writes", false}, {"data_write", false}}) {
            const std::string eventPath = dirPath + "/events/" + name;
            const std::string terms = readFirstLine(eventPath);
            if (terms.empty())
                continue;
            const auto config = encodeEvent(dirPath, terms);
            const std::string scaleText = readFirstLine(eventPath + ".scale");
            const double scale = scaleText.empty() ? 1.0 : std::strtod(scaleText.c_str(), nullptr);
            const double factor = unitFactor(readFirstLine(eventPath + ".unit"));
            if (!config || scale <= 0 || factor <= 0)
                continue;
            UncoreEvent ev;
            ev.pmu = pmu;
            ev.type = static_cast<std::uint32_t>(*type);
            ev.config = *config;
            ev.bytesPerCount = scale * factor;
            ev.cpu = cpus.empty() ? 0 : cpus.front();
            ev.isRead = isRead;
            out.push_back(ev);
        }
    }
    return out;
}

std::unique_ptr<UncoreCounters> UncoreCounters::open(const std::vector<UncoreEvent> &events)
{
    if (events.empty())
        return nullptr;
    std::unique_ptr<UncoreCounters> counters(new UncoreCounters());
    for (const UncoreEvent &ev : events) {
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof attr);
        attr.size = sizeof attr;
        attr.type = ev.type;
        attr.config = ev.config;
        const long fd = ::syscall(SYS_perf_event_open, &attr, -1, ev.cpu, -1, PERF_FLAG_FD_CLOEXEC);
        if (fd < 0)
            return nullptr; // all or nothing: a partial sum would understate the traffic
        counters->m_open.push_back({static_cast<int>(fd), ev});
    }
    return counters;
}

UncoreCounters::~UncoreCounters()
{
    for (const Open &o : m_open)
        ::close(o.fd);
}

std::optional<UncoreCounters::Totals> UncoreCounters::read() const
{
    Totals t;
    for (const Open &o : m_open) {
        std::uint64_t count = 0;
        if (::read(o.fd, &count, sizeof count) != static_cast<ssize_t>(sizeof count))
            return std::nullopt;
        const double bytes = static_cast<double>(count) * o.event.bytesPerCount;
        (o.event.isRead ? t.readBytes : t.writtenBytes) += bytes;
    }
    return t;
}

} // namespace pellmora
