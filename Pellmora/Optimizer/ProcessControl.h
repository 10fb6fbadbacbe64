#pragma once

#include "System/AppProcessScanner.h"

#include <QSet>
#include <QString>

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pellmora {

// The one place where the optimizer touches other processes. Every act first opens a pidfd,
// then checks that the pid still names the process of the key (same start time), that it
// belongs to this user, is not this program and is not an essential desktop program; only then
// does it signal through the pidfd or change the scheduling of the process's threads.
// Called on the GUI thread (the band's saved values are kept without a lock).
class ProcessControl {
public:
    ProcessControl() = delete;

    struct Roots {
        std::string proc = "/proc";
        std::string sys = "/sys";
        uid_t uid = 0;     // the user whose processes count
        pid_t ownPid = 0;  // this program; it and its ancestors are never listed
    };
    static Roots liveRoots();

    // The processes of the application whose window belongs to `pid`, its own process first: the
    // application's own cgroup when it is a per-application unit (app-*.scope, app-*.service,
    // flatpak, snap) that does not also hold this program; else `pid` and every process below
    // it. Same user only; this program, its ancestors and essential programs (and whatever runs
    // under them) are left out. Empty when `pid` is gone.
    static std::vector<ProcessKey> processes(pid_t pid);
    static std::vector<ProcessKey> processes(pid_t pid, const Roots &roots);

    // SIGSTOP in list order; the keys actually stopped.
    static std::vector<ProcessKey> freeze(const std::vector<ProcessKey> &keys);
    // SIGCONT from the last key to the first.
    static void resume(const std::vector<ProcessKey> &keys);
    // The background band: efficiency cores (where the machine has them), SCHED_BATCH and the idle
    // I/O class, set per thread and only where a thread is at the ordinary setting. The previous
    // values are remembered per thread. The keys of which something changed. With
    // `adoptInherited`, a thread that already sits in the band (a process forked by a slowed
    // one inherits it) counts as changed, to be put back to the ordinary setting later.
    static std::vector<ProcessKey> makeEfficient(const std::vector<ProcessKey> &keys, bool adoptInherited = false);
    // Puts every thread back exactly as it was; threads without remembered values (started after
    // the move, or slowed by an earlier run) lose the band's settings. The keys it could not
    // restore (the process still runs but the kernel refused); ended processes are not listed.
    static std::vector<ProcessKey> restorePriority(const std::vector<ProcessKey> &keys);
    // Quit request: SIGTERM to one process after the same checks.
    static bool terminate(const ProcessKey &key);

    // The key of a live process; none when it is gone.
    static std::optional<ProcessKey> keyOf(pid_t pid);
    // Whether every check before an act passes.
    static bool mayAct(const ProcessKey &key);

    // Command names (as /proc/<pid>/comm shows them) never stopped or slowed: desktop shells,
    // panels, file managers, terminals, screen lockers, session services and this program.
    static const QSet<QString> &essentialPrograms();

    // The efficiency cores used by the band; by default those the CPU topology lists.
    static std::vector<int> efficiencyCpus();
    static void setEfficiencyCpus(std::optional<std::vector<int>> cpus);
    // How many processes have remembered band values (for checks).
    static size_t rememberedCount();

    // Fields of /proc/<pid>/stat the checks use; none when unreadable.
    struct Stat {
        std::string comm;
        char state = '?';
        pid_t ppid = 0;
        std::uint64_t start = 0;
        int policy = 0; // field 41
    };
    static std::optional<Stat> parseStat(std::string_view text);
    static std::optional<Stat> readStat(const std::string &path);
    // The cgroup path of a /proc/<pid>/cgroup text (the unified line, else systemd's).
    static std::optional<std::string> cgroupPath(std::string_view cgroupFile);
    // Whether a cgroup path ends in a per-application unit.
    static bool isAppUnit(std::string_view cgroupPath);
};

} // namespace pellmora
