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
    bool isPageVisible() const { return m_pageVisible; }
    void setPageVisible(bool visible);
    bool isSampleInFlight() const { return m_inFlight; }

    // The latest reading, with the latest scan's applications.
    const std::optional<LiveResources> &live() const { return m_live; }
    // The latest readings for the charts, oldest first; their application lists are left empty.
    const std::deque<LiveResources> &history() const { return m_history; }
    const QTimer &timer() const { return m_timer; }
    StallProbe &probe() { return *m_probe; }

    static constexpr size_t historyLimit = 300;

    // The notes; called by sample() and apply(), public so the desktop glue and tests reach them.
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
    // The probe ticks this long after the whole second, when the window thread's whole-second
    // timers (this recorder's among them) have fired.
    static constexpr std::chrono::milliseconds probePhase {250};

    // `onTick`: the recorder's timer asked; its reading may wait for the next tick's wake-up.
    void sample(bool onTick);
    // A reading that waited for the window thread's next wake-up, applied now.
    void applyWaitingOutput();
    void startProbe();
    void observeTheDay();
    void apply(ResourceSampler::Output &&output, bool logging);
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
    bool m_pageVisible = false;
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
    std::optional<double> m_lastAppScan;
    int64_t m_appsOpen = 0;
    std::optional<QDateTime> m_sleptAt;
    QThreadPool m_pruning;
    // A reading nothing on screen waits for: applied at the window thread's next tick instead
    // of waking it once more. Filled on the sampler's queue.
    std::mutex m_waitingMutex;
    struct Waiting {
        ResourceSampler::Output output;
        bool logging = false;
    };
    std::optional<Waiting> m_waiting;
    // Its thread is joined first on destruction, before the state it reports to goes.
    std::unique_ptr<SerialQueue> m_queue;
    // Ticks on m_queue; stopped in the destructor before the queue goes.
    std::unique_ptr<StallProbe> m_probe;
};

} // namespace pellmora
