#include "System/ResourceRecorder.h"

#include "Core/Settings.h"
#include "Platform/SerialQueue.h"
#include "Platform/SessionEvents.h"
#include "Platform/WholeSecondTimer.h"
#include "Platform/Settings.h"
#include "Platform/WindowSystem.h"
#include "Platform/Workspace.h"
#include "Storage/ResourceStore.h"
#include "System/ResourceEventNotes.h"
#include "System/SamplingQueue.h"
#include "System/SystemMonitor.h"
#include "Tracking/ActivityMonitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QMetaObject>

#include <algorithm>

namespace pellmora {

namespace {

double steadySeconds()
{
    return double(StallProbe::monotonicNanoseconds()) / 1e9;
}

// The desktop as this program sees it: the capture loop's state, the live monitor's battery,
// the X11 workspace, the session's sleep and wake, and power-profiles-daemon's power saver.
class DesktopEnvironment final : public RecorderEnvironment {
public:
    DesktopEnvironment()
    {
        Workspace &workspace = Workspace::shared();
        connect(&workspace, &Workspace::didLaunch, this, [this](const RunningApp &app) { Q_EMIT appLaunched(infoOf(app)); });
        connect(&workspace, &Workspace::didTerminate, this, [this](const RunningApp &app) { Q_EMIT appTerminated(infoOf(app)); });
        // Direct: the session waits for the sleep handler before it goes.
        SessionEvents &session = SessionEvents::shared();
        connect(&session, &SessionEvents::willSleep, this, &RecorderEnvironment::willSleep, Qt::DirectConnection);
        connect(&session, &SessionEvents::didWake, this, &RecorderEnvironment::didWake, Qt::DirectConnection);
    }

    // Each of these may be read on the sampler's thread: the loop's state and the workspace
    // under their locks, the monitor's latest battery under its own.
    bool readsOffThread() const override { return true; }
    TrackingState trackingState() override { return ActivityMonitor::shared().trackingState(); }
    std::optional<BatteryInfo> battery() override { return SystemMonitor::shared().latestBattery(); }
    bool lowPowerMode() override
    {
        // A D-Bus round trip per second is more than the answer is worth: ask every 10 seconds.
        std::lock_guard lock(m_lowPowerMutex);
        const double now = steadySeconds();
        if (!m_lowPowerAt || now - *m_lowPowerAt >= 10) {
            m_lowPowerAt = now;
            m_lowPower = readPowerSaver();
        }
        return m_lowPower;
    }
    std::optional<QString> frontmostBundleID() override
    {
        const auto front = Workspace::shared().frontmostApplication();
        return front ? std::optional<QString>(front->id) : std::nullopt;
    }
    int regularAppCount() override { return int(Workspace::shared().runningApplications().size()); }
    double secondsSinceInput() override { return WindowSystem::current().idleSeconds().value_or(0); }
    std::function<double()> askSecondsSinceInput() override
    {
        // The X server answers while the sampler reads the system, so no thread waits for it.
        auto answer = WindowSystem::current().askIdleSeconds();
        return [answer = std::move(answer)] { return answer().value_or(0); };
    }

private:
    static RunningAppInfo infoOf(const RunningApp &app)
    {
        RunningAppInfo info;
        if (!app.id.isEmpty())
            info.bundleID = app.id;
        if (!app.name.isEmpty())
            info.name = app.name;
        info.isRegular = true; // the workspace lists only applications with task-bar windows
        return info;
    }

    static bool readPowerSaver()
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected() || !bus.interface())
            return false;
        for (const auto &[service, path] : {std::pair {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
                 std::pair {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"}}) {
            if (!bus.interface()->isServiceRegistered(QString::fromLatin1(service)))
                continue;
            QDBusInterface profiles(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(service), bus);
            return profiles.property("ActiveProfile").toString() == QLatin1String("power-saver");
        }
        return false;
    }

    std::mutex m_lowPowerMutex;
    std::optional<double> m_lowPowerAt;
    bool m_lowPower = false;
};

double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace

ResourceRecorder &ResourceRecorder::shared()
{
    static ResourceRecorder *recorder = [] {
        Dependencies deps;
        deps.queue = sharedSamplingQueue();
        return new ResourceRecorder(std::move(deps));
    }();
    return *recorder;
}

ResourceRecorder::ResourceRecorder(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    if (!m_deps.settings)
        m_deps.settings = &Settings::shared();
    if (!m_deps.store)
        m_deps.store = &ResourceStore::shared;
    if (!m_deps.sampler)
        m_deps.sampler = std::make_unique<ResourceSampler>();
    if (!m_deps.environment)
        m_deps.environment = std::make_shared<DesktopEnvironment>();
    if (!m_deps.now)
        m_deps.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_deps.monotonic)
        m_deps.monotonic = steadySeconds;
    m_lastSecondsFlush = m_deps.monotonic();
    m_secondsDue = m_lastSecondsFlush + secondsBatchSeconds;
    m_pruning.setMaxThreadCount(1);
    m_queue = m_deps.queue ? std::move(m_deps.queue) : std::make_shared<SerialQueue>("Pellmora.resources");
    m_probe = std::make_unique<StallProbe>(*m_queue);

    connect(&m_timer, &QTimer::timeout, this, [this] {
        applyWaitingOutput();
        if (isNeeded())
            sample(true);
    });
    // Changes of the log's settings take effect at once once the recorder runs.
    connect(m_deps.settings, &Settings::changed, this, [this](const QString &key) {
        if (m_started && (key == QLatin1String(SettingsKey::resourceLogEnabled) || key == QLatin1String(SettingsKey::resourceDetail)))
            schedule();
    });
}

ResourceRecorder::~ResourceRecorder()
{
    tickOnQueue(false);
    m_probe->stop();
    // Finishes a sample under way (on a shared queue, everything queued for this recorder); its
    // result is dropped with this object.
    if (!m_queue->isCurrent())
        m_queue->sync([] {});
    m_queue.reset();
    m_pruning.waitForDone();
}

void ResourceRecorder::setOptimizer(OptimizerState *optimizer, ResourceSampleSink *sink)
{
    m_deps.optimizer = optimizer;
    m_deps.sink = sink;
}

ResourceStore *ResourceRecorder::store() const
{
    return m_deps.store();
}

bool ResourceRecorder::isLogging() const
{
    return m_deps.settings->boolean(QLatin1String(SettingsKey::resourceLogEnabled)) && store() != nullptr;
}

int ResourceRecorder::detailSeconds() const
{
    const int value = m_deps.settings->integer(QLatin1String(SettingsKey::resourceDetail));
    return value == 0 || value == 5 || value == 10 ? value : 1;
}

double ResourceRecorder::tickInterval() const
{
    if (isLogging()) {
        const int detail = detailSeconds();
        const double base = detail == 0 ? 10 : detail;
        return m_pageVisible ? std::min(base, 2.0) : base;
    }
    return m_pageVisible ? 2 : 10;
}

bool ResourceRecorder::isNeeded() const
{
    return isLogging() || (m_deps.optimizer && m_deps.optimizer->isEnabled()) || m_pageVisible;
}

void ResourceRecorder::start()
{
    if (m_started)
        return;
    m_started = true;
    observeTheDay();
    schedule();
    sample();
}

void ResourceRecorder::schedule()
{
    // Whole seconds: the tick shares its wake-up with the other periodic work of the thread.
    const int intervalMs = int(tickInterval() * 1000);
    m_timer.setTimerType(wholeSecondTimerType(intervalMs));
    m_timer.setInterval(intervalMs);
    const bool logging = isLogging();
    if (logging) {
        startProbe();
    } else {
        m_probe->stop();
        writePendingSeconds();
    }
    const OptimizerState *optimizer = m_deps.optimizer;
    const bool optimizing = optimizer && optimizer->isEnabled();
    // Neither the optimizer nor its state wants the readings: the queue keeps the pace, with
    // what it needs of the window thread's state taken now (with the optimizer off, none of it
    // changes meanwhile), and hands each reading to the page as it comes, or the log's in batches.
    if (m_started && isNeeded() && !optimizing && m_deps.environment->readsOffThread()) {
        {
            std::lock_guard lock(m_waitingMutex);
            m_offThread.logging = logging;
            m_offThread.config = optimizer ? optimizer->config() : orvanta::OptimizerConfig::off();
            m_offThread.states = optimizer ? optimizer->logStates() : QHash<QString, int> {};
            m_offThread.frozen = optimizer ? optimizer->frozenCount() : 0;
            m_offThread.efficient = optimizer ? optimizer->efficientCount() : 0;
            m_offThread.frozenMemory = optimizer ? optimizer->frozenMemory() : 0;
        }
        m_timer.stop();
        tickOnQueue(true);
        return;
    }
    tickOnQueue(false);
    m_timer.start();
}

void ResourceRecorder::tickOnQueue(bool on)
{
    if (m_ticker != 0) {
        m_queue->removeTicker(m_ticker);
        m_ticker = 0;
    }
    if (!on)
        return;
    // On the probe's beat, right after it in the same wake-up.
    using namespace std::chrono;
    m_ticker = m_queue->addTicker(untilNextWholeSecond(), duration_cast<steady_clock::duration>(m_timer.intervalAsDuration()),
        [this] { sampleOnQueue(); });
}

void ResourceRecorder::startProbe()
{
    if (m_probe->isRunning())
        return;
    // The probe's tick comes a little after the whole second, when the window thread's
    // whole-second timers have fired: a tick's sample, asked then, joins it.
    m_probe->start(std::chrono::duration_cast<std::chrono::nanoseconds>(untilNextWholeSecond()));
}

void ResourceRecorder::setPageVisible(bool visible)
{
    if (visible == m_pageVisible)
        return;
    m_pageVisible = visible;
    applyWaitingOutput(); // the page shows the latest reading at once
    Q_EMIT pageVisibleChanged(visible);
    schedule();
    if (visible)
        sample();
}

void ResourceRecorder::sample()
{
    sample(false);
}

ResourceSampler::Context ResourceRecorder::context(double monotonic, Taken &taken)
{
    RecorderEnvironment &env = *m_deps.environment;
    ResourceSampler::Context context;
    {
        std::lock_guard lock(m_scanMutex);
        if (!m_lastAppScan || monotonic - *m_lastAppScan >= (m_pageVisible ? 2.6 : 9.6)) {
            m_lastAppScan = monotonic;
            m_appsOpen = env.regularAppCount();
            context.scanApps = true;
        }
        context.appsOpen = m_appsOpen;
    }
    taken.state = env.trackingState();
    taken.battery = env.battery();
    if (taken.battery) {
        context.battery = taken.battery->level;
        context.onAC = taken.battery->isPluggedIn;
    }
    context.frontmost = env.frontmostBundleID();
    taken.lowPower = env.lowPowerMode();
    context.lowPower = taken.lowPower;
    context.activity = static_cast<int>(taken.state);
    return context;
}

void ResourceRecorder::sample(bool onTick)
{
    applyWaitingOutput();
    if (m_inFlight)
        return;
    m_inFlight = true;
    Taken taken;
    taken.at = m_deps.now();
    taken.asked = true;
    taken.logging = isLogging();
    ResourceSampler::Context context = this->context(m_deps.monotonic(), taken);
    const OptimizerState *optimizer = m_deps.optimizer;
    context.config = optimizer ? optimizer->config() : orvanta::OptimizerConfig::off();
    taken.config = context.config;
    if (optimizer) {
        context.states = optimizer->logStates();
        context.frozenApps = optimizer->frozenCount();
        context.efficientApps = optimizer->efficientCount();
        context.frozenMemory = optimizer->frozenMemory();
    }
    // Only the log waits for a tick's reading (neither the page nor the optimizer): it is applied
    // at the window thread's next whole-second wake-up rather than waking it once more. Slower
    // paces apply at once, as a reading would otherwise wait seconds.
    const bool mayWait = onTick && !m_pageVisible && !(optimizer && optimizer->isEnabled()) && m_timer.interval() <= 1000;
    auto work = [this, context = std::move(context), taken = std::move(taken), mayWait]() mutable {
        if (take(std::move(context), std::move(taken), !mayWait))
            QMetaObject::invokeMethod(this, &ResourceRecorder::applyWaitingOutput, Qt::QueuedConnection);
    };
    if (onTick && m_probe->isRunning())
        m_queue->asyncWithin(tickSlack, std::move(work));
    else
        m_queue->async(std::move(work));
}

void ResourceRecorder::sampleOnQueue()
{
    Taken taken;
    taken.at = m_deps.now();
    const double monotonic = m_deps.monotonic();
    OffThread off;
    {
        std::lock_guard lock(m_waitingMutex);
        off = m_offThread;
    }
    taken.logging = off.logging;
    taken.config = off.config;
    ResourceSampler::Context context = this->context(monotonic, taken);
    context.config = off.config;
    context.states = off.states;
    context.frozenApps = off.frozen;
    context.efficientApps = off.efficient;
    context.frozenMemory = off.frozenMemory;
    ++m_queueReadings;
    // The page shows each reading as it comes. Otherwise a batch is due when a minute is finished
    // (its rows go at once, as ever) or the second rows are due to be written; the readings
    // before wait on this thread.
    const bool handOver = m_pageVisible.load() || (off.logging && monotonic >= m_secondsDue.load());
    if (take(std::move(context), std::move(taken), handOver)) {
        ++m_handOvers;
        QMetaObject::invokeMethod(this, &ResourceRecorder::applyWaitingOutput, Qt::QueuedConnection);
    }
}

bool ResourceRecorder::take(ResourceSampler::Context context, Taken taken, bool handOver)
{
    // Taken on the queue, right after the probe's tick when the sample joined it.
    context.lagMilliseconds = m_probe->takeWorst();
    context.inputIdle = m_deps.environment->askSecondsSinceInput();
    taken.output = m_deps.sampler->sample(context, taken.at);
    handOver = handOver || taken.output.finished.has_value();
    std::lock_guard lock(m_waitingMutex);
    m_waiting.push_back(std::move(taken));
    // Thirty rows at the most, as the batches hold.
    return handOver || m_waiting.size() >= 30;
}

void ResourceRecorder::applyWaitingOutput()
{
    std::vector<Taken> waiting;
    {
        std::lock_guard lock(m_waitingMutex);
        waiting.swap(m_waiting);
    }
    for (Taken &taken : waiting)
        apply(std::move(taken));
}

void ResourceRecorder::apply(Taken &&taken)
{
    if (taken.asked)
        m_inFlight = false;
    ResourceSampler::Output &output = taken.output;
    noteActivity(taken.state, taken.at);
    noteConfig(taken.config, taken.at);
    // The sampler hands over applications only when it scanned them: the reading keeps the
    // latest scan's until the next one.
    std::vector<AppProcesses> apps;
    if (output.scannedApps)
        apps = std::move(output.live.apps);
    else if (m_live)
        apps = std::move(m_live->apps);
    // The charts read the history's figures only: its entries go without the application lists,
    // which would be copied every second into 300 entries.
    output.live.apps.clear();
    std::optional<LiveResources> entry;
    if (output.isComparable)
        entry = output.live;
    output.live.apps = std::move(apps);
    m_live = std::move(output.live);
    Q_EMIT liveChanged();
    if (entry) {
        if (m_history.size() >= historyLimit)
            m_history.pop_front();
        m_history.push_back(std::move(*entry));
        Q_EMIT historyChanged();
    }
    if (output.scannedApps && m_deps.sink)
        m_deps.sink->didSample(*m_live);

    ResourceStore *s = store();
    if (!taken.logging || !s)
        return;
    notePressure(*m_live, *s, taken.at);
    noteHeat(*m_live, taken.battery, taken.lowPower, *s, taken.at);
    noteSecond(output, !output.finished);
    if (output.finished) {
        const auto &[minute, apps] = *output.finished;
        // A minute met again after the clock went back never replaces the stored one.
        const bool again = m_newestMinuteWritten && minute.minute <= *m_newestMinuteWritten;
        // The second rows that wait go with the minute: one commit where two would each write
        // the log's last pages and its index. The next batch follows 20 s later, as ever.
        const auto secondsMode = m_pendingKeepExisting ? ResourceStore::WriteMode::keepExisting : ResourceStore::WriteMode::replace;
        s->write(minute, apps, again ? ResourceStore::WriteMode::keepExisting : ResourceStore::WriteMode::replace,
            takePendingSeconds(), secondsMode);
        if (!again)
            m_newestMinuteWritten = minute.minute;
        noteSlowdown(minute, apps, *s);
    }
    pruneIfDue(*s);
}

void ResourceRecorder::noteSecond(const ResourceSampler::Output &output, bool mayFlush)
{
    const int pace = detailSeconds();
    if (pace <= 0 || !output.isComparable)
        return;
    const SystemSecond &second = output.second;
    if (m_lastSecondWritten) {
        const double since = secondsBetween(*m_lastSecondWritten, second.at);
        // A clock set back gives a negative gap: take the row rather than wait for the clock.
        if (since >= 0 && since < pace - 0.4)
            return;
    }
    m_lastSecondWritten = second.at;
    // Rows at times already stored this run (the clock went back) keep the stored ones.
    const bool keepExisting = m_newestSecondStored && second.at <= *m_newestSecondStored;
    if (!m_pendingSeconds.empty() && keepExisting != m_pendingKeepExisting)
        writePendingSeconds();
    m_pendingKeepExisting = keepExisting;
    m_pendingSeconds.push_back(second);
    if (!m_newestSecondStored || second.at > *m_newestSecondStored)
        m_newestSecondStored = second.at;
    if (mayFlush && (m_pendingSeconds.size() >= 30 || m_deps.monotonic() - m_lastSecondsFlush >= secondsBatchSeconds))
        writePendingSeconds();
}

std::vector<SystemSecond> ResourceRecorder::takePendingSeconds()
{
    m_lastSecondsFlush = m_deps.monotonic();
    m_secondsDue = m_lastSecondsFlush + secondsBatchSeconds;
    std::vector<SystemSecond> rows;
    rows.swap(m_pendingSeconds);
    return rows;
}

void ResourceRecorder::writePendingSeconds()
{
    applyWaitingOutput(); // its row goes too
    std::vector<SystemSecond> rows = takePendingSeconds();
    if (rows.empty())
        return;
    if (ResourceStore *s = store())
        s->write(rows, m_pendingKeepExisting ? ResourceStore::WriteMode::keepExisting : ResourceStore::WriteMode::replace);
}

void ResourceRecorder::pruneIfDue(ResourceStore &store)
{
    const double monotonic = m_deps.monotonic();
    if (m_lastPrune && monotonic - *m_lastPrune < 21600)
        return;
    m_lastPrune = monotonic;
    const int logDays = std::max(1, m_deps.settings->integer(QLatin1String(SettingsKey::resourceLogDays)));
    const int detailDays = std::clamp(m_deps.settings->integer(QLatin1String(SettingsKey::resourceDetailDays)), 1, logDays);
    const QDateTime now = m_deps.now();
    const QDateTime before = now.addSecs(-int64_t(logDays) * 86400);
    const QDateTime seconds = now.addSecs(-int64_t(detailDays) * 86400);
    ResourceStore *target = &store;
    m_pruning.start([target, before, seconds] { target->prune(before, seconds); });
}

// ---- event notes ----

void ResourceRecorder::observeTheDay()
{
    RecorderEnvironment *env = m_deps.environment.get();
    connect(env, &RecorderEnvironment::appLaunched, this, [this](const RunningAppInfo &app) { noteApp(app, true); });
    connect(env, &RecorderEnvironment::appTerminated, this, [this](const RunningAppInfo &app) { noteApp(app, false); });
    connect(env, &RecorderEnvironment::willSleep, this, &ResourceRecorder::noteSleep);
    connect(env, &RecorderEnvironment::didWake, this, &ResourceRecorder::noteWake);
}

void ResourceRecorder::noteActivity(TrackingState state)
{
    noteActivity(state, m_deps.now());
}

void ResourceRecorder::noteActivity(TrackingState state, const QDateTime &at)
{
    if (m_lastActivity && *m_lastActivity != state && isLogging()) {
        const int idleMinutes = m_deps.settings->integer(QLatin1String(SettingsKey::idleMinutes));
        store()->add(ResourceEventKind::activity, std::nullopt, EventNotes::activity(*m_lastActivity, state, idleMinutes),
            std::nullopt, at);
    }
    m_lastActivity = state;
}

void ResourceRecorder::noteConfig(const orvanta::OptimizerConfig &config)
{
    noteConfig(config, m_deps.now());
}

void ResourceRecorder::noteConfig(const orvanta::OptimizerConfig &config, const QDateTime &at)
{
    if (m_lastConfig && m_lastConfig->key() != config.key() && m_lastConfig->enabled == config.enabled && isLogging()) {
        store()->add(ResourceEventKind::configChanged, std::nullopt,
            EventNotes::configChanged(QString::fromStdString(config.label())), std::nullopt, at);
    }
    m_lastConfig = config;
}

void ResourceRecorder::notePressure(const LiveResources &live, ResourceStore &store)
{
    notePressure(live, store, m_deps.now());
}

void ResourceRecorder::notePressure(const LiveResources &live, ResourceStore &store, const QDateTime &at)
{
    if (m_lastPressure && *m_lastPressure != MemoryPressure::critical
        && ResourceSampler::pressureLevel(*m_lastPressure) < ResourceSampler::pressureLevel(live.pressure)) {
        store.add(ResourceEventKind::pressure, std::nullopt, EventNotes::pressure(live.pressure, live.swapUsed, live.apps),
            std::nullopt, at);
    }
    m_lastPressure = live.pressure;
}

void ResourceRecorder::noteHeat(const LiveResources &live, ResourceStore &store)
{
    noteHeat(live, m_deps.environment->battery(), m_deps.environment->lowPowerMode(), store, m_deps.now());
}

void ResourceRecorder::noteHeat(const LiveResources &live, const std::optional<BatteryInfo> &battery, bool lowPower,
    ResourceStore &store, const QDateTime &at)
{
    const int thermal = static_cast<int>(live.thermal);
    if (m_lastThermal && *m_lastThermal != thermal)
        store.add(ResourceEventKind::thermal, std::nullopt, EventNotes::heat(*m_lastThermal, thermal), std::nullopt, at);

    Power now;
    if (battery)
        now.onAC = battery->isPluggedIn;
    now.lowPower = lowPower;
    if (m_lastPower) {
        if (m_lastPower->onAC && now.onAC && *m_lastPower->onAC != *now.onAC) {
            store.add(ResourceEventKind::power, std::nullopt,
                EventNotes::powerSource(*now.onAC, battery ? std::optional<int>(battery->level) : std::nullopt),
                std::nullopt, at);
        }
        if (m_lastPower->lowPower != now.lowPower)
            store.add(ResourceEventKind::power, std::nullopt, EventNotes::lowPower(now.lowPower), std::nullopt, at);
    }
    m_lastPower = now;
    m_lastThermal = thermal;
}

void ResourceRecorder::noteSlowdown(const SystemMinute &minute, const std::vector<AppMinute> &apps, ResourceStore &store)
{
    if (!health(minute).isSlowdown())
        return;
    if (m_lastSlowdown) {
        const double since = secondsBetween(*m_lastSlowdown, minute.minute);
        // A clock set back (a negative gap) does not silence slowdowns until it catches up.
        if (since >= 0 && since < 180)
            return;
    }
    m_lastSlowdown = minute.minute;
    store.add(ResourceEventKind::slowdown, std::nullopt, EventNotes::slowdown(minute, apps), minute.swapIn, minute.minute);
}

void ResourceRecorder::noteApp(const RunningAppInfo &app, bool opened)
{
    if (!isLogging() || !app.isRegular || !app.bundleID || *app.bundleID == QLatin1String(PELLMORA_APP_ID))
        return;
    const QString name = app.name.value_or(*app.bundleID);
    store()->add(opened ? ResourceEventKind::appOpened : ResourceEventKind::appClosed, EventApp {*app.bundleID, name},
        EventNotes::app(name, opened), std::nullopt, m_deps.now());
}

void ResourceRecorder::noteSleep()
{
    m_sleptAt = m_deps.now();
    if (!isLogging())
        return;
    writePendingSeconds();
    store()->add(ResourceEventKind::macSlept, std::nullopt, EventNotes::slept(), std::nullopt, *m_sleptAt);
}

void ResourceRecorder::noteWake()
{
    if (!isLogging())
        return;
    const QDateTime now = m_deps.now();
    std::optional<double> asleep;
    if (m_sleptAt)
        asleep = secondsBetween(*m_sleptAt, now);
    m_sleptAt.reset();
    store()->add(ResourceEventKind::macWoke, std::nullopt, EventNotes::woke(asleep), std::nullopt, now);
}

} // namespace pellmora
