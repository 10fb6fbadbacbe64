#include "Optimizer/ProcessControl.h"

#include "Platform/CpuTopology.h"
#include "Platform/ProcFs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace pellmora {

namespace {

constexpr int ioprioWhoProcess = 1;
constexpr int ioprioClassShift = 13;
constexpr int ioprioClassIdle = 3;
constexpr int idleIoPriority = ioprioClassIdle << ioprioClassShift;

int ioprioGet(pid_t tid) { return static_cast<int>(::syscall(SYS_ioprio_get, ioprioWhoProcess, tid)); }
bool ioprioSet(pid_t tid, int value) { return ::syscall(SYS_ioprio_set, ioprioWhoProcess, tid, value) == 0; }
int ioClass(int value) { return value >> ioprioClassShift; }

// One thread's settings before the band, and which of them the band changed.
struct ThreadBand {
    pid_t tid = 0;
    std::uint64_t start = 0;
    bool policy = false;
    int previousPolicy = SCHED_OTHER;
    int previousPriority = 0;
    bool io = false;
    int previousIo = 0;
    bool affinity = false;
    cpu_set_t previousMask {};
};

std::unordered_map<ProcessKey, std::vector<ThreadBand>, ProcessKeyHash> &remembered()
{
    static std::unordered_map<ProcessKey, std::vector<ThreadBand>, ProcessKeyHash> map;
    return map;
}

std::optional<std::vector<int>> &efficiencyOverride()
{
    static std::optional<std::vector<int>> cpus;
    return cpus;
}

std::string procPath(const std::string &root, pid_t pid, const char *leaf)
{
    std::string path = root;
    path += '/';
    path += std::to_string(pid);
    if (leaf) {
        path += '/';
        path += leaf;
    }
    return path;
}

std::optional<uid_t> ownerOf(const std::string &root, pid_t pid)
{
    struct stat info {};
    if (::stat(procPath(root, pid, nullptr).c_str(), &info) != 0)
        return std::nullopt;
    return info.st_uid;
}

template <class T>
std::optional<T> parseNumber(std::string_view text)
{
    T value {};
    if (text.empty())
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::vector<pid_t> numericEntries(const std::string &folder)
{
    std::vector<pid_t> out;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return out;
    while (const dirent *entry = ::readdir(dir)) {
        if (const auto pid = parseNumber<pid_t>(entry->d_name); pid && *pid > 0)
            out.push_back(*pid);
    }
    ::closedir(dir);
    return out;
}

class PidFd {
public:
    explicit PidFd(pid_t pid) : m_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~PidFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PidFd(const PidFd &) = delete;
    PidFd &operator=(const PidFd &) = delete;
    bool isValid() const { return m_fd >= 0; }
    bool signal(int sig) const { return ::syscall(SYS_pidfd_send_signal, m_fd, sig, nullptr, 0) == 0; }

private:
    int m_fd;
};

// Every check before an act, on the live system.
bool passes(const ProcessKey &key, const ProcessControl::Roots &roots)
{
    if (key.pid <= 1 || key.pid == roots.ownPid)
        return false;
    const auto stat = ProcessControl::readStat(procPath(roots.proc, key.pid, "stat"));
    if (!stat || stat->start != key.start || stat->state == 'Z' || stat->state == 'X')
        return false;
    if (ProcessControl::essentialPrograms().contains(QString::fromStdString(stat->comm)))
        return false;
    const auto owner = ownerOf(roots.proc, key.pid);
    return owner && *owner == roots.uid;
}

bool signalKey(const ProcessKey &key, int sig)
{
    if (key.pid <= 1)
        return false;
    // The pidfd pins the process: if the pid still shows the key's start time after it was
    // opened, the descriptor refers to that very process.
    PidFd fd(key.pid);
    if (!fd.isValid())
        return false;
    if (!passes(key, ProcessControl::liveRoots()))
        return false;
    return fd.signal(sig);
}

cpu_set_t maskOf(const std::vector<int> &cpus)
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (int cpu : cpus) {
        if (cpu >= 0 && cpu < CPU_SETSIZE)
            CPU_SET(cpu, &mask);
    }
    return mask;
}

cpu_set_t everyCpu()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        CPU_SET(cpu, &mask);
    return mask;
}

struct Thread {
    pid_t tid;
    std::uint64_t start;
};

std::vector<Thread> threadsOf(pid_t pid)
{
    std::vector<Thread> out;
    const std::string folder = procPath("/proc", pid, "task");
    for (pid_t tid : numericEntries(folder)) {
        if (const auto stat = ProcessControl::readStat(folder + '/' + std::to_string(tid) + "/stat"))
            out.push_back({tid, stat->start});
    }
    return out;
}

// Takes a thread out of the band without knowing its earlier settings: only what the band sets
// is undone.
bool clearThread(pid_t tid, const cpu_set_t *efficiency)
{
    bool ok = true;
    const int policy = ::sched_getscheduler(tid);
    if (policy >= 0 && (policy & ~SCHED_RESET_ON_FORK) == SCHED_BATCH) {
        sched_param param {};
        ok = ::sched_setscheduler(tid, SCHED_OTHER, &param) == 0 && ok;
    }
    const int io = ioprioGet(tid);
    if (io >= 0 && ioClass(io) == ioprioClassIdle)
        ok = ioprioSet(tid, 0) && ok;
    if (efficiency) {
        cpu_set_t mask;
        if (::sched_getaffinity(tid, sizeof mask, &mask) == 0) {
            cpu_set_t outside;
            CPU_AND(&outside, &mask, efficiency);
            if (CPU_EQUAL(&outside, &mask)) {
                const cpu_set_t all = everyCpu();
                ok = ::sched_setaffinity(tid, sizeof all, &all) == 0 && ok;
            }
        }
    }
    return ok;
}

bool restoreThread(const ThreadBand &band)
{
    bool ok = true;
    if (band.policy) {
        sched_param param {};
        param.sched_priority = band.previousPriority;
        ok = ::sched_setscheduler(band.tid, band.previousPolicy, &param) == 0 && ok;
    }
    if (band.io)
        ok = ioprioSet(band.tid, band.previousIo) && ok;
    if (band.affinity)
        ok = ::sched_setaffinity(band.tid, sizeof band.previousMask, &band.previousMask) == 0 && ok;
    return ok;
}

} // namespace

ProcessControl::Roots ProcessControl::liveRoots()
{
    static const Roots roots {"/proc", "/sys", ::getuid(), ::getpid()};
    return roots;
}

const QSet<QString> &ProcessControl::essentialPrograms()
{
    // Command names as the kernel keeps them (at most 15 characters).
    static const QSet<QString> names {
        QStringLiteral("pellmora"),        QStringLiteral("systemd"),         QStringLiteral("dbus-daemon"),
        QStringLiteral("dbus-broker"),     QStringLiteral("Xorg"),            QStringLiteral("Xwayland"),
        QStringLiteral("Xvfb"),            QStringLiteral("gnome-shell"),     QStringLiteral("gnome-session-b"),
        QStringLiteral("mutter"),          QStringLiteral("plasmashell"),     QStringLiteral("kwin_x11"),
        QStringLiteral("kwin_wayland"),    QStringLiteral("ksmserver"),       QStringLiteral("xfce4-panel"),
        QStringLiteral("xfce4-session"),   QStringLiteral("xfwm4"),           QStringLiteral("xfdesktop"),
        QStringLiteral("lxpanel"),         QStringLiteral("lxqt-panel"),      QStringLiteral("mate-panel"),
        QStringLiteral("cinnamon"),        QStringLiteral("budgie-panel"),    QStringLiteral("openbox"),
        QStringLiteral("nautilus"),        QStringLiteral("dolphin"),         QStringLiteral("thunar"),
        QStringLiteral("Thunar"),          QStringLiteral("nemo"),            QStringLiteral("caja"),
        QStringLiteral("pcmanfm"),         QStringLiteral("pcmanfm-qt"),      QStringLiteral("gnome-terminal-"),
        QStringLiteral("gnome-terminal"),  QStringLiteral("konsole"),         QStringLiteral("xterm"),
        QStringLiteral("kitty"),           QStringLiteral("alacritty"),       QStringLiteral("wezterm-gui"),
        QStringLiteral("ghostty"),         QStringLiteral("xfce4-terminal"),  QStringLiteral("tilix"),
        QStringLiteral("terminator"),      QStringLiteral("foot"),            QStringLiteral("urxvt"),
        QStringLiteral("xscreensaver"),    QStringLiteral("light-locker"),    QStringLiteral("gnome-screensav"),
        QStringLiteral("xfce4-screensav"), QStringLiteral("i3lock"),          QStringLiteral("xsecurelock"),
        QStringLiteral("kscreenlocker_g"), QStringLiteral("pipewire"),        QStringLiteral("pipewire-pulse"),
        QStringLiteral("wireplumber"),     QStringLiteral("pulseaudio"),      QStringLiteral("gnome-system-mo"),
        QStringLiteral("gnome-control-c"), QStringLiteral("systemsettings"),  QStringLiteral("dockerd"),
    };
    return names;
}

std::optional<ProcessControl::Stat> ProcessControl::parseStat(std::string_view text)
{
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    Stat stat;
    stat.comm = std::string(text.substr(open + 1, close - open - 1));
    // Fields after the command name, counted from 3 (state).
    std::string_view rest = text.substr(close + 1);
    int field = 2;
    bool haveStart = false;
    while (!rest.empty()) {
        const size_t begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos)
            break;
        rest.remove_prefix(begin);
        const size_t end = std::min(rest.find_first_of(" \n"), rest.size());
        const std::string_view word = rest.substr(0, end);
        rest.remove_prefix(end);
        if (!rest.empty() && rest.front() == '\n')
            rest = {};
        ++field;
        if (field == 3) {
            stat.state = word.empty() ? '?' : word.front();
        } else if (field == 4) {
            stat.ppid = parseNumber<pid_t>(word).value_or(0);
        } else if (field == 22) {
            const auto start = parseNumber<std::uint64_t>(word);
            if (!start)
                return std::nullopt;
            stat.start = *start;
            haveStart = true;
        } else if (field == 41) {
            stat.policy = parseNumber<int>(word).value_or(0);
            break;
        }
    }
    if (!haveStart)
        return std::nullopt;
    return stat;
}

std::optional<ProcessControl::Stat> ProcessControl::readStat(const std::string &path)
{
    std::string text;
    if (!readKernelFile(path, text))
        return std::nullopt;
    return parseStat(text);
}

std::optional<std::string> ProcessControl::cgroupPath(std::string_view cgroupFile)
{
    std::optional<std::string> systemd;
    while (!cgroupFile.empty()) {
        const size_t end = std::min(cgroupFile.find('\n'), cgroupFile.size());
        const std::string_view line = cgroupFile.substr(0, end);
        cgroupFile.remove_prefix(std::min(end + 1, cgroupFile.size()));
        if (line.substr(0, 3) == "0::")
            return std::string(line.substr(3));
        const size_t at = line.find(":name=systemd:");
        if (at != std::string_view::npos)
            systemd = std::string(line.substr(at + 14));
    }
    return systemd;
}

bool ProcessControl::isAppUnit(std::string_view cgroupPath)
{
    const size_t slash = cgroupPath.rfind('/');
    const std::string_view leaf = slash == std::string_view::npos ? cgroupPath : cgroupPath.substr(slash + 1);
    const auto endsWith = [&](std::string_view suffix) {
        return leaf.size() > suffix.size() && leaf.substr(leaf.size() - suffix.size()) == suffix;
    };
    const auto startsWith = [&](std::string_view prefix) { return leaf.substr(0, prefix.size()) == prefix; };
    if (!endsWith(".scope") && !endsWith(".service"))
        return false;
    return startsWith("app-") || startsWith("flatpak-") || startsWith("snap.");
}

std::vector<ProcessKey> ProcessControl::processes(pid_t pid)
{
    return processes(pid, liveRoots());
}

std::vector<ProcessKey> ProcessControl::processes(pid_t pid, const Roots &roots)
{
    if (pid <= 1 || pid == roots.ownPid)
        return {};
    const auto own = readStat(procPath(roots.proc, pid, "stat"));
    const auto owner = ownerOf(roots.proc, pid);
    if (!own || !owner || *owner != roots.uid || own->state == 'Z'
        || essentialPrograms().contains(QString::fromStdString(own->comm)))
        return {};

    // This program and the processes it runs under are never part of an application.
    std::unordered_set<pid_t> excluded;
    for (pid_t p = roots.ownPid; p > 1 && excluded.insert(p).second;) {
        const auto s = readStat(procPath(roots.proc, p, "stat"));
        if (!s)
            break;
        p = s->ppid;
    }
    if (excluded.count(pid))
        return {};

    std::vector<ProcessKey> out {{pid, own->start}};
    const auto keep = [&](pid_t p, const Stat &s) {
        if (p == pid || excluded.count(p) || s.state == 'Z')
            return false;
        const auto uid = ownerOf(roots.proc, p);
        return uid && *uid == roots.uid && !essentialPrograms().contains(QString::fromStdString(s.comm));
    };

    std::string cgroupText;
    std::optional<std::string> group;
    if (readKernelFile(procPath(roots.proc, pid, "cgroup"), cgroupText))
        group = cgroupPath(cgroupText);
    std::string ownCgroupText;
    if (roots.ownPid > 0 && readKernelFile(procPath(roots.proc, roots.ownPid, "cgroup"), ownCgroupText)
        && cgroupPath(ownCgroupText) == group)
        group.reset();
    if (group && isAppUnit(*group)) {
        for (const char *mount : {"/fs/cgroup", "/fs/cgroup/unified", "/fs/cgroup/systemd"}) {
            std::string procs;
            if (!readKernelFile(roots.sys + mount + *group + "/cgroup.procs", procs))
                continue;
            std::string_view rest = procs;
            while (!rest.empty()) {
                const size_t end = std::min(rest.find('\n'), rest.size());
                const auto member = parseNumber<pid_t>(rest.substr(0, end));
                rest.remove_prefix(std::min(end + 1, rest.size()));
                if (!member)
                    continue;
                const auto s = readStat(procPath(roots.proc, *member, "stat"));
                if (s && keep(*member, *s))
                    out.push_back({*member, s->start});
            }
            return out;
        }
    }

    // The process tree under the window's process, in /proc's order.
    struct Entry {
        pid_t pid;
        Stat stat;
    };
    std::vector<Entry> all;
    std::unordered_map<pid_t, std::vector<pid_t>> children;
    for (pid_t p : numericEntries(roots.proc)) {
        auto s = readStat(procPath(roots.proc, p, "stat"));
        if (!s)
            continue;
        children[s->ppid].push_back(p);
        all.push_back({p, std::move(*s)});
    }
    std::unordered_map<pid_t, const Stat *> byPid;
    for (const Entry &e : all)
        byPid.emplace(e.pid, &e.stat);
    std::unordered_set<pid_t> below;
    std::vector<pid_t> pending {pid};
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        const auto it = children.find(parent);
        if (it == children.end())
            continue;
        for (pid_t child : it->second) {
            const Stat *s = byPid[child];
            // An essential program under the application keeps what runs under it.
            if (!s || !keep(child, *s) || !below.insert(child).second)
                continue;
            pending.push_back(child);
        }
    }
    for (const Entry &e : all) {
        if (below.count(e.pid))
            out.push_back({e.pid, e.stat.start});
    }
    return out;
}

std::vector<ProcessKey> ProcessControl::freeze(const std::vector<ProcessKey> &keys)
{
    std::vector<ProcessKey> stopped;
    for (const ProcessKey &key : keys) {
        if (signalKey(key, SIGSTOP))
            stopped.push_back(key);
    }
    return stopped;
}

void ProcessControl::resume(const std::vector<ProcessKey> &keys)
{
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        signalKey(*it, SIGCONT);
}

bool ProcessControl::terminate(const ProcessKey &key)
{
    return signalKey(key, SIGTERM);
}

std::optional<ProcessKey> ProcessControl::keyOf(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    const auto stat = readStat(procPath("/proc", pid, "stat"));
    if (!stat || stat->state == 'Z')
        return std::nullopt;
    return ProcessKey {pid, stat->start};
}

bool ProcessControl::mayAct(const ProcessKey &key)
{
    return passes(key, liveRoots());
}

std::vector<int> ProcessControl::efficiencyCpus()
{
    if (efficiencyOverride())
        return *efficiencyOverride();
    static const std::vector<int> cpus = CpuTopology::read().efficiencyCpus;
    return cpus;
}

void ProcessControl::setEfficiencyCpus(std::optional<std::vector<int>> cpus)
{
    efficiencyOverride() = std::move(cpus);
}

size_t ProcessControl::rememberedCount()
{
    return remembered().size();
}

std::vector<ProcessKey> ProcessControl::makeEfficient(const std::vector<ProcessKey> &keys, bool adoptInherited)
{
    std::vector<ProcessKey> changed;
    const std::vector<int> efficiency = efficiencyCpus();
    const cpu_set_t efficiencyMask = maskOf(efficiency);
    for (const ProcessKey &key : keys) {
        if (!mayAct(key))
            continue;
        std::vector<ThreadBand> &bands = remembered()[key];
        for (const Thread &thread : threadsOf(key.pid)) {
            const bool known = std::any_of(bands.begin(), bands.end(), [&](const ThreadBand &b) {
                return b.tid == thread.tid && b.start == thread.start;
            });
            if (known)
                continue;
            ThreadBand band;
            band.tid = thread.tid;
            band.start = thread.start;
            const int policy = ::sched_getscheduler(thread.tid);
            if (policy >= 0) {
                sched_param param {};
                ::sched_getparam(thread.tid, &param);
                if ((policy & ~SCHED_RESET_ON_FORK) == SCHED_OTHER) {
                    sched_param batch {};
                    if (::sched_setscheduler(thread.tid, SCHED_BATCH | (policy & SCHED_RESET_ON_FORK), &batch) == 0) {
                        band.policy = true;
                        band.previousPolicy = policy;
                        band.previousPriority = param.sched_priority;
                    }
                } else if (adoptInherited && (policy & ~SCHED_RESET_ON_FORK) == SCHED_BATCH) {
                    band.policy = true;
                    band.previousPolicy = SCHED_OTHER | (policy & SCHED_RESET_ON_FORK);
                }
            }
            const int io = ioprioGet(thread.tid);
            if (io >= 0 && ioClass(io) != ioprioClassIdle) {
                if (ioprioSet(thread.tid, idleIoPriority)) {
                    band.io = true;
                    band.previousIo = io;
                }
            } else if (io >= 0 && adoptInherited) {
                band.io = true;
                band.previousIo = 0;
            }
            cpu_set_t mask;
            if (!efficiency.empty() && ::sched_getaffinity(thread.tid, sizeof mask, &mask) == 0) {
                cpu_set_t narrowed;
                CPU_AND(&narrowed, &mask, &efficiencyMask);
                if (CPU_COUNT(&narrowed) > 0 && !CPU_EQUAL(&narrowed, &mask)) {
                    if (::sched_setaffinity(thread.tid, sizeof narrowed, &narrowed) == 0) {
                        band.affinity = true;
                        band.previousMask = mask;
                    }
                } else if (adoptInherited && CPU_EQUAL(&narrowed, &mask)) {
                    band.affinity = true;
                    band.previousMask = everyCpu();
                }
            }
            if (band.policy || band.io || band.affinity)
                bands.push_back(band);
        }
        if (bands.empty())
            remembered().erase(key);
        else
            changed.push_back(key);
    }
    return changed;
}

std::vector<ProcessKey> ProcessControl::restorePriority(const std::vector<ProcessKey> &keys)
{
    std::vector<ProcessKey> refused;
    const std::vector<int> efficiency = efficiencyCpus();
    const cpu_set_t efficiencyMask = maskOf(efficiency);
    for (const ProcessKey &key : keys) {
        const auto found = remembered().find(key);
        if (!mayAct(key)) {
            if (found != remembered().end())
                remembered().erase(found);
            continue;
        }
        bool ok = true;
        for (const Thread &thread : threadsOf(key.pid)) {
            const ThreadBand *band = nullptr;
            if (found != remembered().end()) {
                for (const ThreadBand &b : found->second) {
                    if (b.tid == thread.tid && b.start == thread.start)
                        band = &b;
                }
            }
            if (band)
                ok = restoreThread(*band) && ok;
            else
                ok = clearThread(thread.tid, efficiency.empty() ? nullptr : &efficiencyMask) && ok;
        }
        if (ok) {
            if (found != remembered().end())
                remembered().erase(found);
        } else {
            refused.push_back(key);
        }
    }
    return refused;
}

} // namespace pellmora
