#include "System/AppProcessScanner.h"

#include "Platform/AppIdentity.h"
#include "System/KernelStats.h"

#include <QHash>

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace pellmora {

namespace {

constexpr std::size_t maxCachedExecutables = 4000;

std::uint64_t grew(std::uint64_t now, std::uint64_t before)
{
    return now > before ? now - before : 0;
}

std::uint64_t grew(const std::optional<std::uint64_t> &now, const std::optional<std::uint64_t> &before)
{
    return now && before ? grew(*now, *before) : 0;
}

} // namespace

AppProcessScanner::AppProcessScanner(double maxBaselineAge)
    : AppProcessScanner(maxBaselineAge, Options {})
{
}

AppProcessScanner::AppProcessScanner(double maxBaselineAge, Options options)
    : m_fs(std::move(options.fs))
    , m_clock(options.clock ? std::move(options.clock) : Clock([] { return std::chrono::steady_clock::now(); }))
    , m_resolver(options.resolver ? std::move(options.resolver) : defaultResolver())
    , m_maxBaselineAge(maxBaselineAge)
{
    const long online = options.cores > 0 ? options.cores : ::sysconf(_SC_NPROCESSORS_ONLN);
    m_cores = online > 0 ? static_cast<int>(online) : 1;
    const CpuTopology topology = options.topology ? *options.topology
                               : m_fs.root().empty() ? KernelStats::topology()
                                                     : CpuTopology::read(m_fs.root());
    m_hybrid = !topology.efficiencyCpus.empty();
    for (int cpu : topology.efficiencyCpus) {
        if (cpu < 0)
            continue;
        if (static_cast<std::size_t>(cpu) >= m_efficiencyCpu.size())
            m_efficiencyCpu.resize(static_cast<std::size_t>(cpu) + 1, false);
        m_efficiencyCpu[static_cast<std::size_t>(cpu)] = true;
    }
}

AppProcessScanner::ThreadTimes AppProcessScanner::readThreads(int pid, std::uint64_t processCpu,
    const ThreadTimes *before, CoreSplit *split)
{
    ++m_taskFoldersRead;
    ThreadTimes now;
    now.processCpu = processCpu;
    const std::vector<ThreadRecord> threads = m_fs.threads(pid);
    now.threads.reserve(threads.size());
    for (const ThreadRecord &t : threads) {
        now.threads.push_back({t.tid, t.startTicks, t.cpuNanos});
        if (!before || !split)
            continue;
        // A thread not there at the last reading started since: all its time is new.
        std::uint64_t ran = t.cpuNanos;
        const auto old = std::lower_bound(before->threads.begin(), before->threads.end(), t.tid,
            [](const ThreadTime &a, int tid) { return a.tid < tid; });
        if (old != before->threads.end() && old->tid == t.tid && old->start == t.startTicks)
            ran = t.cpuNanos >= old->cpu ? t.cpuNanos - old->cpu : 0;
        if (ran == 0)
            continue;
        // Where the thread last ran stands for its whole interval: an estimate, as the kernel
        // keeps no time per kind of core.
        const bool efficient = t.processor >= 0 && static_cast<std::size_t>(t.processor) < m_efficiencyCpu.size()
                            && m_efficiencyCpu[static_cast<std::size_t>(t.processor)];
        split->total += static_cast<double>(ran);
        if (!efficient)
            split->performance += static_cast<double>(ran);
    }
    return now;
}

AppProcessScanner::Resolver AppProcessScanner::defaultResolver()
{
    return [](int pid, std::uint64_t start) -> std::optional<AppOwner> {
        const auto identity = AppIdentityResolver::shared().forProcess(pid, start);
        if (!identity)
            return std::nullopt;
        AppOwner owner;
        owner.key = identity->id;
        owner.name = identity->name;
        if (!identity->desktopEntryPath.isEmpty())
            owner.appPath = identity->desktopEntryPath;
        owner.bundleID = identity->id;
        return owner;
    };
}

AppOwner AppProcessScanner::executableOwner(const std::string &path)
{
    AppOwner owner;
    owner.key = QString::fromStdString(path);
    const std::size_t slash = path.rfind('/');
    owner.name = QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
    return owner;
}

std::optional<AppOwner> AppProcessScanner::ownerOf(int pid, std::uint64_t start)
{
    if (auto owner = m_resolver(pid, start))
        return owner;
    const std::string exe = m_fs.executable(pid);
    if (exe.empty())
        return std::nullopt;
    auto it = m_owners.find(exe);
    if (it != m_owners.end())
        return it->second;
    AppOwner owner = executableOwner(exe);
    m_owners.emplace(exe, owner);
    return owner;
}

AppProcessScanner::Result AppProcessScanner::scan()
{
    const auto now = m_clock();
    double elapsedSeconds = 0;
    if (m_previousScan)
        elapsedSeconds = std::chrono::duration<double>(now - *m_previousScan).count();
    const bool hasCPU = m_previousScan && elapsedSeconds < m_maxBaselineAge;

    const std::vector<int> pids = m_fs.pids();
    m_statFiles.keepOnly(pids);
    if (pids.empty())
        return {};

    m_taskFoldersRead = 0;
    QHash<QString, AppProcesses> apps;
    QHash<QString, CoreSplit> tally; // this scan's CPU time by kind of core, per application
    std::unordered_map<ProcessKey, ThreadTimes, ProcessKeyHash> threadTimes;
    if (m_hybrid)
        threadTimes.reserve(m_threadTimes.size() + 16);
    std::unordered_map<ProcessKey, Counters, ProcessKeyHash> counters;
    std::unordered_map<ProcessKey, AppOwner, ProcessKeyHash> owners;
    counters.reserve(pids.size());
    owners.reserve(pids.size());

    for (int pid : pids) {
        auto record = m_statFiles.read(pid);
        if (!record || record->kernelThread)
            continue;
        const ProcessKey key {pid, record->startTicks};
        const auto before = m_previous.find(key);
        const bool known = before != m_previous.end();
        // Most processes sleep between two scans, and most that ran kept their memory: status
        // (the memory) is read again when the memory in stat moved, io (the storage) when the
        // process ran, each at least every kRereadEvery scans.
        const bool memoryStill = known && before->second.scansSinceStatus + 1 < kRereadEvery
            && before->second.virtualBytes == record->virtualBytes && before->second.rssPages == record->rssPages
            && before->second.pageins == record->majorFaults && before->second.threads == record->threads;
        const bool ioStill = known && before->second.scansSinceIo + 1 < kRereadEvery && before->second.cpu == record->cpuNanos;
        if (memoryStill) {
            record->resident = before->second.resident;
            record->swapped = before->second.swapped;
            record->footprint = before->second.footprint;
        } else {
            m_fs.readMemory(*record);
        }
        if (ioStill) {
            record->readBytes = before->second.diskRead;
            record->writtenBytes = before->second.diskWritten;
        } else {
            m_fs.readIo(*record);
        }

        std::optional<AppOwner> owner;
        if (auto known = m_processOwners.find(key); known != m_processOwners.end())
            owner = known->second;
        else
            owner = ownerOf(pid, record->startTicks);
        if (!owner)
            continue; // asked again next scan
        owners.emplace(key, *owner);

        Counters current {record->cpuNanos, record->majorFaults, record->readBytes, record->writtenBytes};
        current.minorFaults = record->minorFaults;
        current.threads = record->threads;
        current.virtualBytes = record->virtualBytes;
        current.rssPages = record->rssPages;
        current.resident = record->resident;
        current.swapped = record->swapped;
        current.footprint = record->footprint;
        current.scansSinceStatus = memoryStill ? before->second.scansSinceStatus + 1 : 0;
        current.scansSinceIo = ioStill ? before->second.scansSinceIo + 1 : 0;
        counters.emplace(key, current);

        const bool inserted = !apps.contains(owner->key);
        AppProcesses &app = apps[owner->key];
        if (inserted) {
            app.id = owner->key;
            app.name = owner->name;
            app.appPath = owner->appPath;
            app.bundleID = owner->bundleID;
        }

        if (hasCPU && elapsedSeconds > 0) {
            // A process whose CPU time went down is not the one we measured: no differences.
            if (before != m_previous.end() && current.cpu >= before->second.cpu) {
                app.cpuCores += static_cast<double>(current.cpu - before->second.cpu) / (elapsedSeconds * 1e9);
                app.pageins += grew(current.pageins, before->second.pageins);
                app.diskRead += grew(current.diskRead, before->second.diskRead);
                app.diskWritten += grew(current.diskWritten, before->second.diskWritten);
            }
        }
        // Which kind of core ran it: read the threads only of a process that ran since they were
        // last read (a process without a reading is read once it runs after its first scan).
        if (m_hybrid) {
            const auto known = m_threadTimes.find(key);
            const bool ranSince = known != m_threadTimes.end() ? known->second.processCpu != current.cpu
                                                               : before != m_previous.end() && before->second.cpu != current.cpu;
            if (ranSince) {
                const bool counts = hasCPU && known != m_threadTimes.end() && current.cpu > known->second.processCpu;
                CoreSplit *split = counts ? &tally[owner->key] : nullptr;
                threadTimes.emplace(key, readThreads(pid, current.cpu,
                    known != m_threadTimes.end() ? &known->second : nullptr, split));
            } else if (known != m_threadTimes.end()) {
                threadTimes.emplace(key, std::move(known->second));
            }
        }
        app.footprint += record->footprint;
        app.resident += record->resident;
        app.processes.push_back(key);
    }

    if (m_hybrid) {
        // The smoothed split fades with a 20-second time constant; an old baseline starts it anew.
        if (!hasCPU) {
            m_recentSplit.clear();
        } else {
            const double decay = std::exp(-elapsedSeconds / kShareTimeConstant);
            for (auto it = m_recentSplit.begin(); it != m_recentSplit.end();) {
                it->performance *= decay;
                it->total *= decay;
                it = it->total <= kShareFloorNanos ? m_recentSplit.erase(it) : std::next(it);
            }
            for (auto it = tally.cbegin(); it != tally.cend(); ++it) {
                if (!(it->total > 0))
                    continue;
                if (auto app = apps.find(it.key()); app != apps.end())
                    app->pcoreShare = std::min(1.0, it->performance / it->total);
                CoreSplit &recent = m_recentSplit[it.key()];
                recent.performance += it->performance;
                recent.total += it->total;
            }
            for (AppProcesses &app : apps) {
                const auto recent = m_recentSplit.constFind(app.id);
                if (recent != m_recentSplit.cend() && recent->total > 0)
                    app.recentPcoreShare = std::min(1.0, recent->performance / recent->total);
            }
        }
        m_threadTimes = std::move(threadTimes);
    }

    Result result;
    result.hasCPU = hasCPU;
    result.apps.reserve(apps.size());
    for (AppProcesses &app : apps) {
        app.cpu = app.cpuCores / m_cores;
        result.apps.push_back(std::move(app));
    }

    m_processCount = static_cast<int>(pids.size());
    m_previous = std::move(counters);
    m_previousScan = now;
    m_processOwners = std::move(owners);
    if (m_owners.size() > maxCachedExecutables)
        m_owners.clear();
    return result;
}

} // namespace pellmora
