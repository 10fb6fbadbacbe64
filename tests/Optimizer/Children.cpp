#include "Children.h"

#include "support/TestSupport.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <sched.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace pellmora::test {

Child::Child(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    // Killed with the test program should it crash (its own children are hung up with their
    // orphaned group).
    std::vector<std::string> copy;
    if (::access("/usr/bin/setpriv", X_OK) == 0)
        copy = {"/usr/bin/setpriv", "--pdeathsig", "KILL", "--"};
    copy.insert(copy.end(), argv.begin(), argv.end());
    for (std::string &arg : copy)
        args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    m_pid = pid;
}

Child Child::shell(const std::string &script)
{
    return Child({"/bin/sh", "-c", script});
}

Child::Child(Child &&other) noexcept : m_pid(other.m_pid), m_reaped(other.m_reaped)
{
    other.m_pid = -1;
}

Child::~Child()
{
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGCONT);
    ::kill(-m_pid, SIGKILL);
    if (!m_reaped)
        ::waitpid(m_pid, nullptr, 0);
}

ProcessKey Child::key() const
{
    return ProcessControl::keyOf(m_pid).value_or(ProcessKey {m_pid, 0});
}

std::vector<pid_t> Child::group() const
{
    std::vector<pid_t> out;
    if (m_pid <= 0)
        return out;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (ok && ::getpgid(pid) == m_pid && stateOf(pid) != 'Z')
            out.push_back(pid);
    }
    std::stable_partition(out.begin(), out.end(), [this](pid_t p) { return p == m_pid; });
    return out;
}

bool Child::waitForTree(size_t count) const
{
    // A shell waits uninterruptibly while a child it vforked has not exec'd yet; a stop sent then
    // takes effect only later, so the tree counts as settled once no process is in that state.
    // A child can show up a moment before its parent enters that wait, so the same settled tree
    // must be seen twice in a row.
    std::vector<ProcessKey> previous;
    return waitUntil([&] {
        auto keys = ProcessControl::processes(m_pid);
        const bool settled = keys.size() >= count
            && std::none_of(keys.begin(), keys.end(), [](const ProcessKey &k) { return stateOf(k.pid) == 'D'; });
        if (!settled) {
            previous.clear();
            return false;
        }
        const bool same = keys == previous;
        previous = std::move(keys);
        return same;
    }, 5000);
}

void Child::killAndReap()
{
    if (m_pid <= 0 || m_reaped)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_reaped = true;
}

char stateOf(pid_t pid)
{
    const auto stat = ProcessControl::readStat("/proc/" + std::to_string(pid) + "/stat");
    return stat ? stat->state : '?';
}

bool isStopped(pid_t pid)
{
    return stateOf(pid) == 'T';
}

bool waitStopped(pid_t pid, bool stopped, int timeoutMs)
{
    return waitUntil([&] { return isStopped(pid) == stopped; }, timeoutMs);
}

int policyOf(pid_t tid)
{
    const int policy = ::sched_getscheduler(tid);
    return policy < 0 ? policy : (policy & ~SCHED_RESET_ON_FORK);
}

int ioPriorityOf(pid_t tid)
{
    return static_cast<int>(::syscall(SYS_ioprio_get, 1, tid));
}

std::vector<int> affinityOf(pid_t tid)
{
    std::vector<int> cpus;
    cpu_set_t mask;
    if (::sched_getaffinity(tid, sizeof mask, &mask) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &mask))
            cpus.push_back(cpu);
    }
    return cpus;
}

void continueAndKill(const ProcessKey &key)
{
    const auto now = ProcessControl::keyOf(key.pid);
    if (!now || now->start != key.start)
        return;
    ::kill(key.pid, SIGCONT);
    ::kill(key.pid, SIGKILL);
}

void endChild(pid_t pid)
{
    // Not reaped yet: the pid is still that child's, whatever it is doing.
    if (pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) != 0)
        return;
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace pellmora::test
