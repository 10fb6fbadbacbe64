#pragma once

#include "Core/Models.h"
#include "Platform/SerialQueue.h"
#include "Tracking/CaptureSources.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace pellmora {

class Database;
struct StoredSessionRow;
class Settings;

// Wall time for what is stored, monotonic seconds for the spacing of actions, so a clock that
// is set back never stalls recording.
class MonitorClock {
public:
    virtual ~MonitorClock() = default;
    virtual Timestamp now() = 0;
    virtual double monotonic() = 0;
    // Seconds on a clock that runs on while the computer sleeps (the monotonic one stops): how
    // long the loop did not look, a suspend nobody announced included.
    virtual double sinceBoot() { return monotonic(); }
};

class SystemMonitorClock : public MonitorClock {
public:
    Timestamp now() override;
    double monotonic() override;
    double sinceBoot() override;
};

// A clock moved by hand; the readings advance together unless a test sets the wall back or
// lets the computer sleep.
class FakeMonitorClock : public MonitorClock {
public:
    explicit FakeMonitorClock(Timestamp start, double monotonicStart = 1000.0);
    Timestamp now() override;
    double monotonic() override;
    double sinceBoot() override;
    void advance(double seconds);
    // Moves only the wall clock, as a user or a time sync would.
    void setWall(Timestamp wall);
    // A suspend: the wall clock and the one since boot move on, the monotonic one stands still.
    void sleep(double seconds);

private:
    std::mutex m_mutex;
    Timestamp m_wall;
    double m_mono;
    double m_boot;
};

// The capture loop: every two seconds (and at each desktop event) it looks at what the user is
// doing and keeps it as focus, watching and listening sessions in the activity database. All
// state lives on the serial queue "Pellmora.monitor"; the published snapshot is read under a lock.
class ActivityMonitor {
public:
    struct Options {
        double sampleInterval = 2.0;
        double firstTickDelay = 0.5;
        // Off for loops driven tick by tick (tests with a fake clock).
        bool timer = true;
        // Read for "idleMinutes"; nullptr means Settings::shared().
        Settings *settings = nullptr;
    };

    // A look that comes more than this many seconds after it was due (the last look and the
    // tick's period) did not see what happened in between, and the browsers are told so. Unless
    // it only waited for a read of the sessions on the queue, the program was stopped, the
    // machine frozen or asleep unannounced: the sessions it saw end where it last saw them, and
    // what is there now starts afresh. Half a tick: a loaded machine keeps the tick within a
    // small fraction of that, so it splits no session, while a stop of three seconds is never
    // taken for time in front.
    static constexpr double lateLook = 1.0;
    static constexpr double flushInterval = 15.0;
    static constexpr double alongsideInterval = 4.0;
    static constexpr double alongsideMinimum = 10.0;
    static constexpr double shortestFocusSession = 1.0;
    static constexpr qsizetype maxURLLength = 2048;
    static constexpr const char *privateBrowsingTitle = "Private Browsing";

    // Made on first use with Database::shared() and the desktop's sources (the shared workspace
    // and session events, so the first call belongs on the GUI thread); never released.
    static ActivityMonitor &shared();
    // A pause deadline that never comes: pause until resumed.
    static Timestamp distantFuture();

    ActivityMonitor(Database &database, std::shared_ptr<CaptureSources> sources,
                    std::shared_ptr<MonitorClock> clock = nullptr);
    ActivityMonitor(Database &database, std::shared_ptr<CaptureSources> sources,
                    std::shared_ptr<MonitorClock> clock, Options options);
    ~ActivityMonitor();
    ActivityMonitor(const ActivityMonitor &) = delete;
    ActivityMonitor &operator=(const ActivityMonitor &) = delete;

    // Starts the timer and listens to desktop events; returns at once. A second call does nothing.
    void start();
    // Pauses until the deadline (none resumes); returns at once.
    void pause(std::optional<Timestamp> until);
    // Stops the timer, closes the open sessions and publishes paused; returns when done. After
    // it no tick runs and nothing is written until start() is called again.
    void stop();

    // Stored sessions overlapping [from, to) plus the open ones; open sessions without a row
    // carry ids -1, -2, … handed out afresh at each call. Never call from the monitor's queue.
    QList<ActivitySession> sessions(Timestamp from, Timestamp to);
    // The same sessions one at a time, with no list made: the stored rows as the database reads
    // them (in any order) to `row`, then the open sessions without a row to `open`; `expect`,
    // when given, is told first how many at most will come. What they throw reaches the caller.
    // Never call from the monitor's queue.
    void readSessions(Timestamp from, Timestamp to, const std::function<void(const StoredSessionRow &)> &row,
                      const std::function<void(const ActivitySession &)> &open,
                      const std::function<void(qint64 sessions)> &expect = {});
    // The database the loop writes its sessions to.
    Database &database() const { return m_database; }

    // The published snapshot; each reader copies one field under the lock.
    TrackingState trackingState() const;
    std::optional<Timestamp> pausedUntil() const;
    std::optional<LiveActivity> live() const;
    QList<LiveActivity> liveAlongside() const;
    // Idle because no application was in front (the desktop itself), not for want of input.
    bool nothingInFront() const;
    // Called on the loop's queue after a tick that published another status than the one before
    // (the state, nothing in front, the pause deadline, the open session's row, whether its
    // sessions are saved): what the window thread follows without asking every 2 seconds. Null
    // ends it.
    void setStatusObserver(std::function<void()> observer);

    // Applications that mean the user is away when in front (screen lockers, greeters), and
    // short-lived system prompts that do not split a focus session.
    static const QSet<QString> &lockScreenApps();
    static const QSet<QString> &transientSystemUI();

private:
    friend struct ActivityMonitorTestPeer;

    struct Alongside {
        LiveActivity live;
        double startMono = 0;
        double lastSeenMono = 0;
        double lasted() const { return lastSeenMono - startMono; }
    };

    void tick();
    void tick(Timestamp now, double mono);
    void closeCurrent(Timestamp at);
    // The open sessions end where the loop last saw them (the wall clock went back, or the loop
    // did not look for a while).
    void closeAtLastSight();
    // Whether the loop's last look lies further back than a late tick may be.
    bool unseenSinceLastLook(double sinceBoot) const;
    // Open sessions whose rows a deletion removed go on in new rows.
    void noticeDeletions();
    void flush(double mono);
    void publish(TrackingState state, bool nothingInFront = false);
    void registerObservers();
    void handle(CaptureEvent event);
    void startTimer();
    void stopTimer();

    ActivitySample makeSample(const CaptureApp &app, const QString &key);
    // The title of the process's window as read; as last read when the read got no answer.
    QString windowTitle(pid_t pid);

    void refreshAlongsideIfDue(Timestamp now, double mono, const std::optional<CaptureApp> &frontmost,
                               bool allowWatching);
    void closeAllAlongside(Timestamp at, double mono);
    void flushAlongside(double mono);
    void closeAlongside(const Alongside &session, Timestamp at, double mono);
    QList<ActivitySample> detectAlongside(const std::optional<CaptureApp> &frontmost, const QSet<QString> &audio,
                                          const QSet<QString> &video);
    QList<ActivitySample> browserAlongside(const CaptureApp &app, const QString &appName, bool isFocused,
                                           bool playsVideo, bool playsAudio,
                                           const QList<CaptureScreenWindow> &screen);

    // The session in front and the alongside ones long enough to count: what readers add to the rows.
    QList<LiveActivity> openOnQueue() const;
    QList<ActivitySession> sessionsOnQueue(Timestamp from, Timestamp to);
    void readOnQueue(Timestamp from, Timestamp to, const std::function<void(const StoredSessionRow &)> &row,
                     const std::function<void(const ActivitySession &)> &open,
                     const std::function<void(qint64)> &expect);

    Database &m_database;
    std::shared_ptr<CaptureSources> m_sources;
    std::shared_ptr<MonitorClock> m_clock;
    Options m_options;

    // Used only on the queue.
    bool m_running = false;
    bool m_stopped = false;
    bool m_observing = false;
    std::optional<LiveActivity> m_current;
    // The open session's browser window could not be told from a private one yet.
    bool m_currentUndetermined = false;
    // What the last sample's browser tab said of itself.
    bool m_sampleUndetermined = false;
    bool m_sampleLearned = false;
    // The screen windows of the last sample's tab and of the open session's, when known.
    quint32 m_sampleWindow = 0;
    quint32 m_currentWindow = 0;
    // The last title read of each process the loop asked about.
    QHash<pid_t, QString> m_lastTitles;
    std::optional<Timestamp> m_lastTickWall;
    // The last look, on the clock since boot: a tick much later than due was held up.
    std::optional<double> m_lastLook;
    // When the last read of the sessions on the queue ended, on the same clock: a tick that
    // waited for it was held up by the program's own work.
    std::optional<double> m_readEnded;
    std::optional<double> m_lastFlush;
    std::optional<Timestamp> m_lastPassiveEngagement;
    QSet<QString> m_awayReasons;
    // When "sleep" or "display" last came in, on the monotonic clock.
    std::optional<double> m_awaySince;
    std::optional<Timestamp> m_pausedUntil;
    QHash<ActivitySample, Alongside> m_alongside;
    std::optional<double> m_lastAlongsideCheck;
    std::optional<double> m_lastAlongsideFlush;
    QSet<QString> m_appsPlayingVideo;
    QSet<QString> m_appsWatchedAlongside;
    // The database's deletion counts last seen, and the last retry of what failed writes kept.
    quint64 m_deletionsSeen = 0;
    quint64 m_wipesSeen = 0;
    std::optional<double> m_lastUnsavedTry;

    // What the status observer was last told of.
    struct Status {
        TrackingState state = TrackingState::tracking;
        bool nothingInFront = false;
        std::optional<Timestamp> pausedUntil;
        std::optional<qint64> row;
        SavingState saving = SavingState::saving;
        bool operator==(const Status &) const = default;
    };

    // Guards only the published snapshot and the status observer.
    mutable std::mutex m_lock;
    std::function<void()> m_statusObserver;
    std::optional<Status> m_toldStatus;
    std::optional<LiveActivity> m_publishedLive;
    QList<LiveActivity> m_publishedAlongside;
    TrackingState m_publishedState = TrackingState::tracking;
    std::optional<Timestamp> m_publishedPausedUntil;
    bool m_publishedNothingInFront = false;

    // Whether the queue ticks for the capture loop.
    std::atomic<bool> m_ticking {false};

    // Last member: destroyed first, so queued work still finds everything else alive.
    SerialQueue m_queue { "Pellmora.monitor" };
};

} // namespace pellmora
