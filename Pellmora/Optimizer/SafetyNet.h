#pragma once

#include "System/AppProcessScanner.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace pellmora {

// Keeps frozen and slowed processes from outliving the program in that state: a record of every
// held process ("optimizer-held-<pid>.txt" in the data folder, one "stop|slow <pid> <start>"
// line each), a /bin/sh watcher outside the program's process group that puts them back once
// the program is gone, and the recovery of records earlier runs left behind.
// Used on the GUI thread; a thread of its own looks out for the watcher's end.
class SafetyNet {
public:
    struct Options {
        QString folder;          // where records live; default: the data folder
        pid_t ownerPid = 0;      // the program; default: this process
        std::uint64_t ownerStart = 0; // its start time; default: read from /proc
        // Start the watcher in its own transient systemd user scope when systemd --user runs.
        bool useSystemdScope = true;
        // Boot time; a record last written before it names processes of an earlier boot.
        std::optional<QDateTime> bootTime;
    };

    static SafetyNet &shared();
    SafetyNet();
    explicit SafetyNet(Options options);

    QString fileName() const;
    QString filePath() const;
    pid_t ownerPid() const { return m_options.ownerPid; }

    // Rewrites this run's record atomically; deletes it when both lists are empty.
    void record(const std::vector<ProcessKey> &frozen, const std::vector<ProcessKey> &slowed);
    // Adds processes about to be stopped or slowed to the record, beside what was last recorded,
    // before they are touched: a program killed between the act and its next record() leaves
    // none of them unlisted. The next record() says again what is held.
    void recordAhead(const std::vector<ProcessKey> &stopping, const std::vector<ProcessKey> &slowing);
    // Launches the watcher once per run (again after a failed launch). Where there is an event
    // loop, a thread of the net waits for the watcher's end (a pidfd, else a look every 100 ms)
    // and starts a new watcher on the same record at once, written again from what was last
    // recorded, whatever the GUI thread is doing: a program killed soon after its watcher still
    // leaves one behind. When none can be started (or they keep ending), `onUnprotected` is told
    // why on the GUI thread.
    void startWatcher();
    bool hasWatcher() const { return m_watcher > 0; }
    pid_t watcherPid() const { return m_watcher; }
    // Called on the GUI thread when the watcher ended and no new one could be started: whoever
    // holds processes must let them go. Its argument says why, in plain words.
    std::function<void(const QString &reason)> onUnprotected;
    // A watcher that ends this many times within watcherRestartWindowSeconds is not started again.
    static constexpr int maxWatcherRestarts = 5;
    static constexpr int watcherRestartWindowSeconds = 60;
    // Puts back what the records of ended runs list; the number of listed processes that were
    // still the same processes.
    int recoverEarlierRuns();

    // The watcher: $1 the program's pid, $2 the record, $3 the program's start time, $4 the CPU
    // list to give slowed threads back (empty when the band does not narrow affinity).
    static const char *watcherScript();
    // The lines of a record the watcher acts on: "stop" or "slow", a pid above 1 without a
    // leading zero, a start time; whole lines only.
    struct Line {
        bool stop = true;
        ProcessKey key;
    };
    static std::vector<Line> parse(const QByteArray &text);

    ~SafetyNet();
    SafetyNet(const SafetyNet &) = delete;
    SafetyNet &operator=(const SafetyNet &) = delete;

private:
    bool ownerStillRuns(pid_t owner, const QString &path) const;
    QStringList watcherArguments() const;
    static pid_t launchWatcher(const QStringList &args, QString *error);
    void writeRecord();
    void lookOut(pid_t watcher);
    void stopLookout();
    bool ownerEnded() const;

    Options m_options;
    std::atomic<pid_t> m_watcher {0};
    // The look-out and its wake-up (an eventfd that ends it).
    std::thread m_lookout;
    int m_stopFd = -1;
    // Where the look-out's news reaches the GUI thread; gone with the net.
    std::unique_ptr<QObject> m_context;
    // What was last recorded, what the record file last held, the watcher's arguments and the ends
    // of watchers (ms of a monotonic clock), shared by the GUI thread and the look-out.
    std::mutex m_mutex;
    std::vector<ProcessKey> m_frozen;
    std::vector<ProcessKey> m_slowed;
    QStringList m_arguments;
    std::vector<qint64> m_watcherEnds;
    QByteArray m_written;
};

} // namespace pellmora
