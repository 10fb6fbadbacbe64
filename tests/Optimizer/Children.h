#pragma once

// Real child processes for the optimizer's tests. Each child runs in a process group of its
// own; the destructor continues and kills the whole group and reaps the child, so no test
// leaves a process stopped or running, whatever its outcome.

#include "Optimizer/ProcessControl.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace pellmora::test {

class Child {
public:
    // argv[0] is run as given (a path); the child gets its own process group.
    explicit Child(const std::vector<std::string> &argv);
    // `sh -c script`
    static Child shell(const std::string &script);
    ~Child();
    Child(Child &&other) noexcept;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return m_pid; }
    bool isValid() const { return m_pid > 0; }
    ProcessKey key() const;
    // Every process of the child's group that is still alive (the child first).
    std::vector<pid_t> group() const;
    // Waits until `count` processes live under the child (itself included).
    bool waitForTree(size_t count) const;
    // SIGKILL to the child alone, then reaps it; its group lives on until the destructor.
    void killAndReap();

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// Process state letter from /proc/<pid>/stat ('T' stopped, 'S' sleeping); '?' when gone.
char stateOf(pid_t pid);
bool isStopped(pid_t pid);
bool waitStopped(pid_t pid, bool stopped, int timeoutMs = 4000);
// Scheduling policy (without the reset-on-fork flag) and I/O priority of a thread.
int policyOf(pid_t tid);
int ioPriorityOf(pid_t tid);
std::vector<int> affinityOf(pid_t tid);
// Continues and kills a process by pid after checking its start time (for processes the test
// started but no longer parents).
void continueAndKill(const ProcessKey &key);
// Continues, kills and reaps a child of this process that has not been reaped yet (a watcher a
// safety net started); nothing for any other pid.
void endChild(pid_t pid);

} // namespace pellmora::test
