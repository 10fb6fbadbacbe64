#pragma once

#include "Core/Models.h"
#include "Platform/PowerSupply.h"
#include "System/ResourceSampler.h"
#include "System/StallProbe.h"

#include "OrvantaCore/Config.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pellmora {

class ResourceStore;
class SerialQueue;
class Settings;

// What the recorder reads of the optimizer; the optimizer implements it.
class OptimizerState {
public:
    virtual ~OptimizerState() = default;
    virtual bool isEnabled() const = 0;
    // The set-up in force (OptimizerConfig(enabled, tuning, rules)).
    virtual orvanta::OptimizerConfig config() const = 0;
    // 2 for a frozen application, 1 for one holding a slowed process; others left out.
    virtual QHash<QString, int> logStates() const = 0;
    virtual int64_t frozenCount() const = 0;
    virtual int64_t efficientCount() const = 0;
    virtual uint64_t frozenMemory() const = 0;
};

// Where readings with freshly scanned applications go (the optimizer).
class ResourceSampleSink {
public:
    virtual ~ResourceSampleSink() = default;
    virtual void didSample(const LiveResources &live) = 0;
};

// An application that was launched or quit.
struct RunningAppInfo {
    std::optional<QString> bundleID;
    std::optional<QString> name;
    bool isRegular = true; // an application with windows, not a tray agent
};

// What the recorder reads of the desktop on the GUI thread, and the desktop's notices.
class RecorderEnvironment : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual TrackingState trackingState() = 0;
    // Absent without an internal battery.
    virtual std::optional<BatteryInfo> battery() = 0;
    // The power-saver profile is active.
    virtual bool lowPowerMode() = 0;
    virtual std::optional<QString> frontmostBundleID() = 0;
    virtual int regularAppCount() = 0;
    // Seconds since the last keyboard or pointer input.
    virtual double secondsSinceInput() = 0;
    // Called on the sampler's thread before its readings: asks for secondsSinceInput(), and
    // the returned function, called once on that thread after them, answers.
    virtual std::function<double()> askSecondsSinceInput()
    {
        return [this] { return secondsSinceInput(); };
    }
    // Whether trackingState(), battery(), lowPowerMode(), frontmostBundleID() and
    // regularAppCount() may be called on the sampler's thread too; then the log's readings are
    // taken there without the window thread.
    virtual bool readsOffThread() const { return false; }

Q_SIGNALS:
    void appLaunched(const pellmora::RunningAppInfo &app);
    void appTerminated(const pellmora::RunningAppInfo &app);
    void willSleep();
    void didWake();
};

// The clock of the resource log and owner of the live reading: samples the computer at the
// chosen pace on "Pellmora.resources", publishes the reading and its history, feeds the
// optimizer, stores second rows in batches and finished minutes, notes events and prunes.
// Lives on the GUI thread.
// While the optimizer is off and the desktop can be read from the sampler's thread, the
// sampler's queue keeps the pace itself, right after the stall probe's tick: it hands each reading
// to the window thread as it comes while the page shows, and otherwise in batches, when a minute
// is finished or the second rows are due to be written. With the optimizer on, the window
// thread's timer keeps it and each reading is applied as it comes.
class ResourceRecorder : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        Settings *settings = nullptr; // default: Settings::shared()
        std::function<ResourceStore *()> store; // default: ResourceStore::shared()
        std::unique_ptr<ResourceSampler> sampler; // default: this computer's probes
        std::shared_ptr<RecorderEnvironment> environment; // default: what this build can read
        OptimizerState *optimizer = nullptr;
        ResourceSampleSink *sink = nullptr;
        std::function<QDateTime()> now; // wall clock
        std::function<double()> monotonic; // seconds, for intervals
        // The sampler's queue; default: one of its own, "Pellmora.resources".
        std::shared_ptr<SerialQueue> queue;
    };

    static ResourceRecorder &shared();
    explicit ResourceRecorder(Dependencies dependencies, QObject *parent = nullptr);
    ~ResourceRecorder() override;

    // The optimizer meets the recorder here once it exists.
    void setOptimizer(OptimizerState *optimizer, ResourceSampleSink *sink);

    void start();
    void schedule();
    double tickInterval() const;
    bool isNeeded() const;
    void sample();
    void writePendingSeconds();

    bool isStarted() const { return m_started; }
    bool isLogging() const;
    int detailSeconds() const;
    bool isPageVisible() const { return m_pageVisible.load(); }
    void setPageVisible(bool visible);
    bool isSampleInFlight() const { return m_inFlight; }

    // The latest reading, with the latest scan's applications.
    const std::optional<LiveResources> &live() const { return m_live; }
    // The latest readings for the charts, oldest first; their application lists are left empty.
    const std::deque<LiveResources> &history() const { return m_history; }
    // The window thread's timer: its interval is the pace; it runs unless the sampler's queue
    // keeps the pace (onItsOwn()).
    const QTimer &timer() const { return m_timer; }
    bool isTicking() const { return m_timer.isActive() || m_ticker != 0; }
    bool onItsOwn() const { return m_ticker != 0; }
    StallProbe &probe() { return *m_probe; }
    // Readings taken on the queue's own ticks, and the times they were handed to the window
    // thread.
    quint64 queueReadings() const { return m_queueReadings.load(); }
    quint64 handOvers() const { return m_handOvers.load(); }

    static constexpr size_t historyLimit = 300;
    // Second rows are written at most this many seconds apart (or 30 at a time).
    static constexpr double secondsBatchSeconds = 20;

    // The notes; called by apply(), public so the desktop glue and tests reach them. Each is
    // noted at the reading's time.
    void noteActivity(TrackingState state);
    void noteConfig(const orvanta::OptimizerConfig &config);
    void notePressure(const LiveResources &live, ResourceStore &store);
    void noteHeat(const LiveResources &live, ResourceStore &store);
    void noteSlowdown(const SystemMinute &minute, const std::vector<AppMinute> &apps, ResourceStore &store);
    void noteApp(const RunningAppInfo &app, bool opened);
    void noteSleep();
    void noteWake();

Q_SIGNALS:
    void liveChanged();
    void historyChanged();
    void pageVisibleChanged(bool visible);

private:
    // A tick's sample joins the probe's tick on the sampler's queue when that comes by then;
    // later samples wake the queue as any other.
    static constexpr std::chrono::milliseconds tickSlack {500};

    // What a reading was taken with, beside the sampler's output: what apply() notes.
    struct Taken {
        ResourceSampler::Output output;
        bool logging = false;
        bool asked = false; // asked by the window thread (sample()), which waits for it
        QDateTime at;
        TrackingState state = TrackingState::tracking;
        orvanta::OptimizerConfig config;
        std::optional<BatteryInfo> battery;
        bool lowPower = false;
    };
    // What the queue's own ticks read of the window thread's state, set by schedule().
    struct OffThread {
        bool logging = false;
        orvanta::OptimizerConfig config;
        QHash<QString, int> states;
        int64_t frozen = 0;
        int64_t efficient = 0;
        uint64_t frozenMemory = 0;
    };

    // `onTick`: the recorder's timer asked; its reading may wait for the next tick's wake-up.
    void sample(bool onTick);
    // The queue's own tick: one reading, handed over when a batch is due.
    void sampleOnQueue();
    // The context of one reading; `environment` read on the calling thread.
    ResourceSampler::Context context(double monotonic, Taken &taken);
    // Takes a reading on the queue and keeps it; true when it is to be handed over now.
    bool take(ResourceSampler::Context context, Taken taken, bool handOver);
    // The readings that waited (for the window thread's next wake-up or a batch), applied now,
    // oldest first.
    void applyWaitingOutput();
    void startProbe();
    void observeTheDay();
    void apply(Taken &&taken);
    void noteActivity(TrackingState state, const QDateTime &at);
    void noteConfig(const orvanta::OptimizerConfig &config, const QDateTime &at);
    void notePressure(const LiveResources &live, ResourceStore &store, const QDateTime &at);
    void noteHeat(const LiveResources &live, const std::optional<BatteryInfo> &battery, bool lowPower,
        ResourceStore &store, const QDateTime &at);
    // The queue's own ticking, while only the log wants readings.
    void tickOnQueue(bool on);
    // Buffers the output's second row; flushes when the batch is due unless `mayFlush` is false
    // (a finished minute takes the waiting rows with it).
    void noteSecond(const ResourceSampler::Output &output, bool mayFlush = true);
    // Empties the buffer and restarts the flush interval; the rows that waited.
    std::vector<SystemSecond> takePendingSeconds();
    void pruneIfDue(ResourceStore &store);
    ResourceStore *store() const;

    Dependencies m_deps;
    std::optional<LiveResources> m_live;
    std::deque<LiveResources> m_history;
    std::atomic<bool> m_pageVisible {false};
    QTimer m_timer;
    bool m_inFlight = false;
    std::optional<double> m_lastPrune;
    std::optional<QDateTime> m_lastSlowdown;
    std::optional<MemoryPressure> m_lastPressure;
    std::optional<int> m_lastThermal;
    std::optional<TrackingState> m_lastActivity;
    struct Power {
        std::optional<bool> onAC;
        bool lowPower = false;
    };
    std::optional<Power> m_lastPower;
    std::optional<orvanta::OptimizerConfig> m_lastConfig;
    bool m_started = false;
    std::vector<SystemSecond> m_pendingSeconds;
    bool m_pendingKeepExisting = false;
    std::optional<QDateTime> m_lastSecondWritten;
    std::optional<QDateTime> m_newestSecondStored; // rows at or before it were stored this run
    std::optional<QDateTime> m_newestMinuteWritten;
    double m_lastSecondsFlush = 0;
    std::mutex m_scanMutex; // the two below, read on whichever thread takes a reading
    std::optional<double> m_lastAppScan;
    int64_t m_appsOpen = 0;
    std::optional<QDateTime> m_sleptAt;
    QThreadPool m_pruning;
    // Readings nothing on screen waits for: applied at the window thread's next tick, or in a
    // batch, instead of waking it for each. Filled on the sampler's queue, in its order.
    std::mutex m_waitingMutex;
    std::vector<Taken> m_waiting;
    OffThread m_offThread; // under m_waitingMutex
    std::atomic<double> m_secondsDue {0}; // monotonic: when the waiting second rows are due
    int m_ticker = 0; // on m_queue, while it keeps the pace itself
    std::atomic<quint64> m_queueReadings {0};
    std::atomic<quint64> m_handOvers {0};
    // What runs on it finishes on destruction, before the state it reports to goes.
    std::shared_ptr<SerialQueue> m_queue;
    // Ticks on m_queue; stopped in the destructor before the queue goes.
    std::unique_ptr<StallProbe> m_probe;
};

} // namespace pellmora
