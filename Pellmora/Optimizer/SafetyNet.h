#pragma once

#include "System/AppProcessScanner.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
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
// line each), two /bin/sh watchers outside the program's process group that each put them back
// once the program is gone, and the recovery of records earlier runs left behind.
// Two, so that a watcher that dies leaves the other on guard while it is replaced: replacing one
// takes a wake-up and a process start, which a loaded machine stretches to hundreds of ms.
// Used on the GUI thread; a thread of its own looks out for the watchers' ends.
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
    // Launches the watchers once per run (again after a failed launch). Where there is an event
    // loop, a thread of the net waits for their ends (pidfds, else a look every 100 ms) and
    // starts a new watcher on the same record for each that ended, without waiting for anything
    // else the program does; the record is then written again from what was last recorded. When
    // none runs and none can be started (or they keep ending), `onUnprotected` is told why on the
    // GUI thread.
    void startWatcher();
    static constexpr int watcherCount = 2;
    bool hasWatcher() const { return watcherPid() > 0; }
    // The first watcher that runs (0 when none does), and every one that runs.
    pid_t watcherPid() const;
    std::vector<pid_t> watcherPids() const;
    // Called on the GUI thread when no watcher runs and no new one could be started: whoever
    // holds processes must let them go. Its argument says why, in plain words.
    std::function<void(const QString &reason)> onUnprotected;
    // Watchers that end this many times within watcherRestartWindowSeconds are not started again.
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
    using Watchers = std::array<pid_t, watcherCount>;
    void lookOut(Watchers watchers, const QStringList &args);
    void stopLookout();
    bool ownerEnded() const;

    Options m_options;
    std::array<std::atomic<pid_t>, watcherCount> m_watchers {};
    // Set once a watcher has ended this run; read by the GUI thread.
    std::atomic<bool> m_watcherEnded {false};
    // The ends of watchers (ms of a monotonic clock): the look-out's alone (one at a time).
    std::vector<qint64> m_watcherEnds;
    // The look-out and its wake-up (an eventfd that ends it).
    std::thread m_lookout;
    int m_stopFd = -1;
    // Where the look-out's news reaches the GUI thread; gone with the net.
    std::unique_ptr<QObject> m_context;
    // What was last recorded and what the record file last held, shared by the GUI thread and the
    // look-out. The look-out starts watchers without it.
    std::mutex m_mutex;
    std::vector<ProcessKey> m_frozen;
    std::vector<ProcessKey> m_slowed;
    QByteArray m_written;
};

} // namespace pellmora
