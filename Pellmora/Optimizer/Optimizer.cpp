#include "Optimizer/Optimizer.h"
#include "Platform/LocaleDates.h"

#include "Core/Bytes.h"
#include "Core/Fmt.h"
#include "Core/Settings.h"
#include "Optimizer/OptimizerAlerts.h"
#include "Optimizer/ProcessControl.h"
#include "Optimizer/SafetyNet.h"
#include "Platform/AppIdentity.h"
#include "Platform/SessionEvents.h"
#include "Platform/WholeSecondTimer.h"
#include "Platform/Settings.h"
#include "Storage/ResourceStore.h"
#include "Tracking/MediaInspector.h"

#include "OrvantaCore/Config.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace pellmora {

using orvanta::AppTier;
using orvanta::ControlState;
using orvanta::Decision;
using orvanta::Protection;
using orvanta::ThawReason;

namespace {

constexpr double recentlyLaunchedSeconds = 120;

orvanta::Time toTime(const QDateTime &date)
{
    return orvanta::timeFromReference(double(date.toMSecsSinceEpoch()) / 1000.0 - orvanta::kUnixSecondsAtReference);
}

orvanta::CalendarFields calendarOf(const QDateTime &date)
{
    const QDateTime local = date.toLocalTime();
    return orvanta::CalendarFields::fromIsoWeekday(local.date().dayOfWeek(), local.time().hour(), local.time().minute());
}

QString thawText(ThawReason reason)
{
    switch (reason) {
    case ThawReason::opened:
        return QStringLiteral("you opened it.");
    case ThawReason::alwaysOn:
        return QStringLiteral("it's always on now.");
    case ThawReason::protected_:
        return QStringLiteral("it started playing, recording or downloading.");
    case ThawReason::optimizerOff:
        return QStringLiteral("optimization was switched off.");
    }
    return {};
}

QString processCount(qsizetype n)
{
    return QString::number(n) + QStringLiteral(" process") + (n == 1 ? QString() : QStringLiteral("es"));
}

// Keys of `before` missing from `after`.
std::vector<ProcessKey> missing(const std::vector<ProcessKey> &before, const std::vector<ProcessKey> &after)
{
    std::vector<ProcessKey> out;
    for (const ProcessKey &key : before) {
        if (std::find(after.begin(), after.end(), key) == after.end())
            out.push_back(key);
    }
    return out;
}

template <class T>
std::optional<T> loadJson(Settings &settings, const char *key)
{
    const QVariant value = settings.value(QString::fromLatin1(key));
    if (!value.isValid() || (value.typeId() != QMetaType::QByteArray && value.typeId() != QMetaType::QString))
        return std::nullopt;
    const QByteArray text = value.toByteArray();
    auto decoded = orvanta::decode<T>(std::string_view(text.constData(), size_t(text.size())));
    if (!decoded) {
        // Read once, when the optimizer starts: said as for the settings that hold numbers.
        qWarning("Pellmora: the setting \"%s\" holds \"%s\", which is not a value it can take (%s); using its default",
            key, qUtf8Printable(QString::fromUtf8(text.left(80))), decoded.error().message().c_str());
        return std::nullopt;
    }
    return std::move(decoded).value();
}

template <class T>
void saveJson(Settings &settings, const char *key, const T &value)
{
    const std::string text = orvanta::encode(value);
    settings.setValue(QString::fromLatin1(key), QByteArray::fromStdString(text));
}

// Every process is in the safety net's record before it is stopped or slowed: a program killed
// between the act and its next record leaves none of them unlisted, to its watcher or the next
// start.
std::vector<ProcessKey> stopListed(SafetyNet &net, const std::vector<ProcessKey> &keys)
{
    net.recordAhead(keys, {});
    return ProcessControl::freeze(keys);
}

std::vector<ProcessKey> slowListed(SafetyNet &net, const std::vector<ProcessKey> &keys, bool adoptInherited = false)
{
    net.recordAhead({}, keys);
    return ProcessControl::makeEfficient(keys, adoptInherited);
}

} // namespace

const QSet<QString> &Optimizer::essentials()
{
    static const QSet<QString> ids {
        // The built-in table (its identifiers stay as they are).
        QStringLiteral("com.apple.finder"), QStringLiteral("com.apple.dock"), QStringLiteral("com.apple.systemuiserver"),
        QStringLiteral("com.apple.controlcenter"), QStringLiteral("com.apple.notificationcenterui"),
        QStringLiteral("com.apple.Spotlight"), QStringLiteral("com.apple.systempreferences"),
        QStringLiteral("com.apple.ActivityMonitor"), QStringLiteral("com.apple.loginwindow"),
        QStringLiteral("com.apple.screencaptureui"), QStringLiteral("com.apple.Terminal"),
        QStringLiteral("com.googlecode.iterm2"), QStringLiteral("dev.warp.Warp-Stable"),
        QStringLiteral("com.mitchellh.ghostty"), QStringLiteral("io.alacritty"), QStringLiteral("net.kovidgoyal.kitty"),
        QStringLiteral("com.github.wez.wezterm"), QStringLiteral("com.docker.docker"), QStringLiteral("com.apple.dt.Xcode"),
        // The Linux desktop: shells, panels, file managers, terminals, screen lockers, settings.
        QStringLiteral("org.gnome.Shell"), QStringLiteral("gnome-shell"), QStringLiteral("org.kde.plasmashell"),
        QStringLiteral("plasmashell"), QStringLiteral("xfce4-panel"), QStringLiteral("xfce4-session"),
        QStringLiteral("lxqt-panel"), QStringLiteral("mate-panel"), QStringLiteral("org.gnome.Nautilus"),
        QStringLiteral("nautilus"), QStringLiteral("org.kde.dolphin"), QStringLiteral("dolphin"), QStringLiteral("thunar"),
        QStringLiteral("Thunar"), QStringLiteral("nemo"), QStringLiteral("caja"), QStringLiteral("pcmanfm"),
        QStringLiteral("pcmanfm-qt"), QStringLiteral("org.gnome.Terminal"), QStringLiteral("gnome-terminal"),
        QStringLiteral("org.gnome.Console"), QStringLiteral("org.kde.konsole"), QStringLiteral("konsole"),
        QStringLiteral("xterm"), QStringLiteral("debian-xterm"), QStringLiteral("debian-uxterm"), QStringLiteral("uxterm"),
        QStringLiteral("kitty"), QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("xfce4-terminal"),
        QStringLiteral("com.gexperts.Tilix"), QStringLiteral("terminator"), QStringLiteral("foot"),
        QStringLiteral("xscreensaver"), QStringLiteral("light-locker"), QStringLiteral("org.gnome.ScreenSaver"),
        QStringLiteral("xfce4-screensaver"), QStringLiteral("org.gnome.Settings"), QStringLiteral("gnome-control-center"),
        QStringLiteral("systemsettings"), QStringLiteral("org.gnome.SystemMonitor"), QStringLiteral("gnome-system-monitor"),
        QStringLiteral("org.kde.plasma-systemmonitor"), QStringLiteral("xfce4-taskmanager"),
        // Docker Desktop (docker-desktop here, resolved to its other-platform id): freezing it
        // stops the containers the user is working with.
        QStringLiteral("com.electron.dockerdesktop"),
        QStringLiteral(PELLMORA_APP_ID),
    };
    return ids;
}

bool Optimizer::isEssential(const QString &id)
{
    return essentials().contains(id) || id == AppIdentityResolver::ownId();
}

namespace {
Optimizer *g_shared = nullptr;
}

Optimizer &Optimizer::shared()
{
    static Optimizer *optimizer = g_shared = new Optimizer({});
    return *optimizer;
}

Optimizer *Optimizer::sharedIfMade()
{
    return g_shared;
}

Optimizer::Optimizer(Dependencies dependencies, QObject *parent) : QObject(parent), m_deps(std::move(dependencies))
{
    if (!m_deps.workspace)
        m_deps.workspace = &Workspace::shared();
    if (!m_deps.session)
        m_deps.session = &SessionEvents::shared();
    if (!m_deps.settings)
        m_deps.settings = &Settings::shared();
    if (!m_deps.store)
        m_deps.store = [] { return ResourceStore::shared(); };
    if (!m_deps.safetyNet)
        m_deps.safetyNet = &SafetyNet::shared();
    if (!m_deps.alerts)
        m_deps.alerts = &OptimizerAlerts::shared();
    if (!m_deps.now)
        m_deps.now = [] { return QDateTime::currentDateTime(); };
    Protections &p = m_deps.protections;
    if (!p.microphone)
        p.microphone = [] { return MediaInspector::appsRecordingAudio(); };
    if (!p.audio)
        p.audio = [] { return MediaInspector::appsPlayingAudio(); };
    if (!p.video)
        p.video = [] { return MediaInspector::appsShowingVideo(); };
    if (!p.sleep)
        p.sleep = [] { return MediaInspector::appsPreventingSleep(); };
    if (!m_deps.processes)
        m_deps.processes = [](pid_t pid) { return ProcessControl::processes(pid); };
    if (!m_deps.terminate) {
        m_deps.terminate = [](const RunningApp &app) {
            if (const auto key = ProcessControl::keyOf(app.pid))
                ProcessControl::terminate(*key);
        };
    }
    if (!m_deps.reschedule) {
        m_deps.reschedule = [] {
            ResourceRecorder &recorder = ResourceRecorder::shared();
            if (recorder.isStarted())
                recorder.schedule();
        };
    }
    if (!m_deps.ownId)
        m_deps.ownId = AppIdentityResolver::ownId();
    m_deps.safetyNet->onUnprotected = [this](const QString &reason) { safetyNetLost(reason); };

    m_enabled = m_deps.settings->boolean(QString::fromLatin1(SettingsKey::optimizerEnabled));
    m_rules = loadJson<orvanta::OptimizerRules>(*m_deps.settings, SettingsKey::optimizerRules).value_or(orvanta::OptimizerRules {});
    m_tuning = loadJson<orvanta::OptimizerTuning>(*m_deps.settings, SettingsKey::optimizerTuning).value_or(orvanta::OptimizerTuning {});

    setWholeSecondInterval(m_timer, 5000);
    connect(&m_timer, &QTimer::timeout, this, [this] { QMetaObject::invokeMethod(this, &Optimizer::tick, Qt::QueuedConnection); });
    setWholeSecondInterval(m_watchTimer, 1000);
    connect(&m_watchTimer, &QTimer::timeout, this, &Optimizer::thawFrontmostIfNeeded);
}

Optimizer::~Optimizer()
{
    m_deps.safetyNet->onUnprotected = nullptr;
}

void Optimizer::safetyNetLost(const QString &reason)
{
    // Nothing stays frozen or slowed with no watcher to put it back should the program die.
    const bool held = !m_managed.isEmpty();
    releaseAll();
    log(ResourceEventKind::recovered, std::nullopt,
        QStringLiteral("The safety net that resumes frozen apps if Pellmora ends could not be started again (")
            + reason + QStringLiteral("), so everything was put back."),
        std::nullopt);
    if (held)
        m_deps.alerts->safetyNetLost(reason);
}

// --- settings ---------------------------------------------------------------------------------

void Optimizer::save(const orvanta::OptimizerRules &rules)
{
    saveJson(*m_deps.settings, SettingsKey::optimizerRules, rules);
}

void Optimizer::saveTuning(const orvanta::OptimizerTuning &tuning)
{
    saveJson(*m_deps.settings, SettingsKey::optimizerTuning, tuning);
}

void Optimizer::setRules(orvanta::OptimizerRules rules)
{
    const bool changed = !(rules == m_rules);
    m_rules = std::move(rules);
    save(m_rules);
    if (changed)
        Q_EMIT rulesChanged();
}

void Optimizer::setTuning(orvanta::OptimizerTuning tuning)
{
    const bool changed = !(tuning == m_tuning);
    m_tuning = tuning;
    saveTuning(m_tuning);
    if (changed)
        Q_EMIT tuningChanged();
    if (m_enabled)
        tick();
}

// --- counters ---------------------------------------------------------------------------------

orvanta::OptimizerConfig Optimizer::config() const
{
    // The resource recorder asks every second: the summary (a fingerprint of the rules among it)
    // is made again only when what it sums up changed.
    if (!m_configMemo || m_configMemo->enabled != m_enabled || !(m_configMemo->tuning == m_tuning)
        || !(m_configMemo->rules == m_rules))
        m_configMemo = ConfigMemo {m_enabled, m_tuning, m_rules, orvanta::OptimizerConfig(m_enabled, m_tuning, m_rules)};
    return m_configMemo->config;
}

QHash<QString, int> Optimizer::logStates() const
{
    QHash<QString, int> states;
    for (const ManagedApp &m : m_managed) {
        if (m.control.isFrozen())
            states.insert(m.id, 2);
        else if (!m.slowed.empty())
            states.insert(m.id, 1);
    }
    return states;
}

int64_t Optimizer::frozenCount() const
{
    return std::count_if(m_managed.begin(), m_managed.end(), [](const ManagedApp &m) { return m.control.isFrozen(); });
}

int64_t Optimizer::efficientCount() const
{
    return std::count_if(m_managed.begin(), m_managed.end(), [](const ManagedApp &m) { return !m.slowed.empty(); });
}

uint64_t Optimizer::frozenMemory() const
{
    uint64_t sum = 0;
    for (const ManagedApp &m : m_managed) {
        if (m.control.isFrozen())
            sum += m.frozenFootprint;
    }
    return sum;
}

// --- life cycle -------------------------------------------------------------------------------

void Optimizer::log(ResourceEventKind kind, const std::optional<EventApp> &app, const QString &detail,
                    std::optional<uint64_t> bytes)
{
    if (ResourceStore *store = m_deps.store())
        store->add(kind, app, detail, bytes, m_deps.now());
}

void Optimizer::start()
{
    if (m_started)
        return;
    m_started = true;
    const int n = m_deps.safetyNet->recoverEarlierRuns();
    if (n > 0)
        log(ResourceEventKind::recovered, std::nullopt,
            QStringLiteral("Resumed ") + processCount(n) + QStringLiteral(" an earlier run had left frozen or slowed."),
            std::nullopt);
    observeWorkspace();
    if (m_enabled)
        begin();
}

void Optimizer::observeWorkspace()
{
    Workspace *workspace = m_deps.workspace;
    connect(workspace, &Workspace::didActivate, this, [this](const RunningApp &app) { activated(app); });
    connect(workspace, &Workspace::didDeactivate, this, [this](const RunningApp &app) {
        if (!app.id.isEmpty())
            m_lastActive.insert(app.id, m_deps.now());
    });
    connect(workspace, &Workspace::didTerminate, this, [this](const RunningApp &app) {
        if (app.id.isEmpty())
            return;
        // Helpers of an application whose main process ended may still be stopped: every held
        // key is put back (the start-time check skips the ones that are gone). A record of
        // another instance that still runs stays.
        const auto it = m_managed.constFind(app.id);
        if (it != m_managed.cend() && (it->pid == app.pid || !ProcessControl::keyOf(it->pid)))
            forget(app.id);
        Q_EMIT managedChanged();
        m_lastActive.remove(app.id);
        persist();
    });
    connect(m_deps.session, &SessionEvents::willPowerOff, this, [this] {
        // Nothing is frozen again while the computer goes down.
        m_poweringOff = true;
        releaseAll();
    });
}

void Optimizer::begin()
{
    m_deps.safetyNet->startWatcher();
    const QDateTime now = m_deps.now();
    for (const RunningApp &app : m_deps.workspace->runningApplications()) {
        if (!app.id.isEmpty() && !m_lastActive.contains(app.id))
            m_lastActive.insert(app.id, now);
    }
    if (m_deps.timers) {
        m_timer.start();
        m_watchTimer.start();
    }
    tick();
}

void Optimizer::stopTimers()
{
    m_timer.stop();
    m_watchTimer.stop();
}

void Optimizer::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    Q_EMIT enabledChanged(on);
    m_deps.settings->setValue(QString::fromLatin1(SettingsKey::optimizerEnabled), on);
    if (on) {
        log(ResourceEventKind::optimizerOn, std::nullopt,
            (m_tuning.mode == orvanta::OptimizerMode::focus ? QStringLiteral("Focus") : QStringLiteral("Balanced"))
                + QStringLiteral(" mode."),
            std::nullopt);
        begin();
    } else {
        releaseAll();
        stopTimers();
        log(ResourceEventKind::optimizerOff, std::nullopt, QStringLiteral("Everything was put back."), std::nullopt);
    }
    m_deps.reschedule();
}

bool Optimizer::giveBack(ManagedApp &record)
{
    ProcessControl::resume(record.frozen);
    record.frozen.clear();
    record.control = ControlState::running();
    record.slowed = ProcessControl::restorePriority(record.slowed);
    return record.slowed.empty();
}

void Optimizer::forget(const QString &id)
{
    const auto it = m_managed.find(id);
    if (it == m_managed.end())
        return;
    ManagedApp record = *it;
    if (giveBack(record)) {
        removeRecord(id);
    } else {
        // What could not be restored stays held, so it is tried again and stays in the record
        // the safety net keeps.
        record.isManual = false;
        putRecord(record);
    }
}

void Optimizer::putRecord(const ManagedApp &record)
{
    m_managed.insert(record.id, record);
    Q_EMIT managedChanged();
}

void Optimizer::removeRecord(const QString &id)
{
    m_managed.remove(id);
    Q_EMIT managedChanged();
}

void Optimizer::releaseAll()
{
    // What is given back counts as used now, so the next pass does not take it again at once.
    const QDateTime now = m_deps.now();
    const QStringList ids = m_managed.keys();
    for (const QString &id : ids) {
        const auto it = m_managed.constFind(id);
        if (it == m_managed.cend())
            continue;
        const bool wasRunning = it->control.isRunning();
        const EventApp app {it->id, it->name};
        forget(id);
        m_lastActive.insert(id, now);
        if (!wasRunning)
            log(ResourceEventKind::thaw, app, QStringLiteral("Resumed: optimization was switched off or the app quit."),
                std::nullopt);
    }
    persist();
}

// --- the pass ---------------------------------------------------------------------------------

void Optimizer::store(const ManagedApp &record)
{
    if (record.control.isRunning() && record.slowed.empty() && !record.isManual) {
        if (m_managed.contains(record.id))
            removeRecord(record.id);
        return;
    }
    const auto it = m_managed.constFind(record.id);
    if (it == m_managed.cend() || !(*it == record))
        putRecord(record);
}

void Optimizer::persist()
{
    std::vector<ProcessKey> frozen;
    std::vector<ProcessKey> slowed;
    for (const ManagedApp &m : std::as_const(m_managed)) {
        frozen.insert(frozen.end(), m.frozen.begin(), m.frozen.end());
        slowed.insert(slowed.end(), m.slowed.begin(), m.slowed.end());
    }
    m_deps.safetyNet->record(frozen, slowed);
}

ManagedApp Optimizer::recordFor(const RunningApp &app) const
{
    ManagedApp m;
    m.id = app.id;
    m.name = app.name.isEmpty() ? app.id : app.name;
    m.pid = app.pid;
    return m;
}

bool Optimizer::isFrontmostPid(pid_t pid) const
{
    const auto front = m_deps.workspace->frontmostApplication();
    return front && front->pid == pid;
}

void Optimizer::tick()
{
    if (!m_enabled)
        return;
    // Without a watcher nothing is frozen or slowed: a new one is tried each pass.
    m_deps.safetyNet->startWatcher();
    if (!m_deps.safetyNet->hasWatcher()) {
        if (!m_managed.isEmpty())
            releaseAll();
        return;
    }
    const QDateTime nowDate = m_deps.now();
    const orvanta::Time now = toTime(nowDate);

    const bool ended = std::any_of(m_rules.overrides.begin(), m_rules.overrides.end(),
                                   [&](const orvanta::TierOverride &o) { return o.until <= now; });
    if (ended) {
        m_rules.pruneOverrides(now);
        save(m_rules);
        Q_EMIT rulesChanged();
    }

    const auto front = m_deps.workspace->frontmostApplication();
    std::optional<QString> frontId;
    if (front && !front->id.isEmpty()) {
        frontId = front->id;
        m_lastActive.insert(front->id, nowDate);
    }

    const QList<RunningApp> running = m_deps.workspace->runningApplications();
    const QSet<QString> microphone = m_deps.protections.microphone();
    const QSet<QString> audio = m_deps.protections.audio();
    const QSet<QString> video = m_deps.protections.video();
    const QSet<QString> sleep = m_deps.protections.sleep();
    const QString &ownId = *m_deps.ownId;
    const orvanta::CalendarFields calendar = calendarOf(nowDate);

    QSet<QString> seen;
    for (const RunningApp &app : running) {
        const QString &id = app.id;
        if (id.isEmpty())
            continue;
        const auto existing = m_managed.constFind(id);
        ManagedApp record;
        if (existing != m_managed.cend() && existing->pid == app.pid) {
            record = *existing;
        } else if (existing != m_managed.cend() && ProcessControl::keyOf(existing->pid)
                   && std::any_of(running.begin(), running.end(),
                                  [&](const RunningApp &other) { return other.id == id && other.pid == existing->pid; })) {
            // Another instance of the application is the one held; it has its own turn.
            seen.insert(id);
            continue;
        } else if (seen.contains(id)) {
            continue; // one instance per application and pass
        } else {
            if (existing != m_managed.cend()) {
                // The instance the record was made for has gone: what it held is put back first.
                ManagedApp old = *existing;
                if (!giveBack(old)) {
                    seen.insert(id);
                    putRecord(old);
                    continue;
                }
            }
            record = recordFor(app);
        }
        seen.insert(id);

        const bool isFront = frontId && *frontId == id;
        if (record.isManual && !isFront) {
            if (!record.slowed.empty())
                reapplyEfficiency(record);
            store(record);
            continue;
        }

        std::optional<Protection> protection;
        if (isFront)
            protection = Protection::frontmost;
        else if (essentials().contains(id) || id == ownId)
            protection = Protection::essential;
        else if (m_rules.neverTouch.count(id.toStdString()))
            protection = Protection::neverTouch;
        else if (microphone.contains(id))
            protection = Protection::usingMicrophone;
        else if (audio.contains(id))
            protection = Protection::playingAudio;
        else if (video.contains(id))
            protection = Protection::showingVideo;
        else if (sleep.contains(id))
            protection = Protection::preventingSleep;
        else if (app.launchDate && app.launchDate->msecsTo(nowDate) < qint64(recentlyLaunchedSeconds * 1000))
            protection = Protection::recentlyLaunched;

        orvanta::AppObservation observation;
        observation.appID = id.toStdString();
        observation.isFrontmost = isFront;
        const auto active = m_lastActive.constFind(id);
        if (active != m_lastActive.cend())
            observation.lastActive = toTime(*active);
        if (app.launchDate)
            observation.launched = toTime(*app.launchDate);
        observation.protection = protection;
        observation.control = record.control;
        observation.isEfficient = !record.slowed.empty();
        observation.cpu = m_cpuShares.value(id, 0.0);

        const AppTier tier = m_rules.tier(observation.appID, now, calendar).tier;
        for (const Decision &decision : orvanta::decide(tier, observation, m_tuning, true, now)) {
            double idle = 0;
            if (active != m_lastActive.cend())
                idle = double(active->msecsTo(nowDate)) / 1000.0;
            else if (app.launchDate)
                idle = double(app.launchDate->msecsTo(nowDate)) / 1000.0;
            carryOut(decision, record, idle, nowDate);
        }
        if (!record.slowed.empty())
            reapplyEfficiency(record);
        store(record);
    }

    // Applications that quit or stopped being regular: what they held is put back first.
    const QStringList held = m_managed.keys();
    for (const QString &id : held) {
        if (!seen.contains(id))
            forget(id);
    }
    persist();
}

void Optimizer::carryOut(const Decision &decision, ManagedApp &record, double idle, const QDateTime &now)
{
    const EventApp app {record.id, record.name};
    switch (decision.kind()) {
    case Decision::Kind::thaw: {
        ProcessControl::resume(record.frozen);
        record.frozen.clear();
        record.control = ControlState::running();
        log(ResourceEventKind::thaw, app, QStringLiteral("Resumed: ") + thawText(*decision.thawReason()), std::nullopt);
        break;
    }
    case Decision::Kind::wake: {
        const auto *frozen = record.control.asFrozen();
        if (!frozen)
            return;
        ProcessControl::resume(record.frozen);
        record.frozen.clear();
        record.control = ControlState::waking(*decision.wakeUntil(), frozen->since);
        log(ResourceEventKind::wake, app,
            QStringLiteral("Checking for new messages for ") + QString::number(qint64(m_tuning.wakeSeconds))
                + QStringLiteral(" s."),
            std::nullopt);
        break;
    }
    case Decision::Kind::freeze: {
        if (m_poweringOff || isFrontmostPid(record.pid))
            return;
        const std::vector<ProcessKey> stopped = stopListed(*m_deps.safetyNet, m_deps.processes(record.pid));
        if (stopped.empty())
            return;
        ProcessControl::resume(missing(record.frozen, stopped));
        record.frozen = stopped;
        record.control = ControlState::frozen(toTime(now));
        record.frozenFootprint = m_footprints.value(record.id, 0);
        log(ResourceEventKind::freeze, app,
            QStringLiteral("Idle for ") + Fmt::duration(idle) + QStringLiteral(". ") + processCount(qsizetype(stopped.size()))
                + QStringLiteral("."),
            record.frozenFootprint);
        break;
    }
    case Decision::Kind::refreeze: {
        const auto *waking = record.control.asWaking();
        if (!waking || m_poweringOff || isFrontmostPid(record.pid))
            return;
        const orvanta::Time frozenSince = waking->frozenSince;
        record.frozen = stopListed(*m_deps.safetyNet, m_deps.processes(record.pid));
        record.control = record.frozen.empty() ? ControlState::running()
                                               : ControlState::frozen(frozenSince, toTime(now));
        break;
    }
    case Decision::Kind::makeEfficient: {
        if (m_poweringOff)
            return;
        const std::vector<ProcessKey> changed = slowListed(*m_deps.safetyNet, m_deps.processes(record.pid));
        // Processes slowed earlier that are no longer listed get their priority back.
        const std::vector<ProcessKey> unkept = ProcessControl::restorePriority(missing(record.slowed, changed));
        record.slowed = changed;
        record.slowed.insert(record.slowed.end(), unkept.begin(), unkept.end());
        if (!changed.empty())
            log(ResourceEventKind::efficient, app,
                QStringLiteral("Using ") + Fmt::cores(m_cpuShares.value(record.id, 0.0)) + QStringLiteral(" in the background."),
                std::nullopt);
        break;
    }
    case Decision::Kind::restorePriority:
        record.slowed = ProcessControl::restorePriority(record.slowed);
        break;
    }
}

void Optimizer::reapplyEfficiency(ManagedApp &record)
{
    if (m_poweringOff)
        return;
    std::vector<ProcessKey> fresh;
    for (const ProcessKey &key : m_deps.processes(record.pid)) {
        if (std::find(record.slowed.begin(), record.slowed.end(), key) == record.slowed.end())
            fresh.push_back(key);
    }
    if (fresh.empty())
        return;
    const std::vector<ProcessKey> changed = slowListed(*m_deps.safetyNet, fresh, true);
    record.slowed.insert(record.slowed.end(), changed.begin(), changed.end());
}

void Optimizer::didSample(const LiveResources &live)
{
    QHash<QString, uint64_t> memory;
    QHash<QString, double> cpu;
    for (const AppProcesses &app : live.apps) {
        if (!app.bundleID)
            continue;
        memory[*app.bundleID] += app.footprint;
        if (live.hasCPU)
            cpu[*app.bundleID] += app.cpuCores;
    }
    m_footprints = std::move(memory);
    if (live.hasCPU)
        m_cpuShares = std::move(cpu);
    if (m_enabled) {
        std::optional<QString> frontId;
        if (const auto front = m_deps.workspace->frontmostApplication(); front && !front->id.isEmpty())
            frontId = front->id;
        m_deps.alerts->check(live, frontId);
    }
}

// --- activation -------------------------------------------------------------------------------

void Optimizer::activated(const std::optional<RunningApp> &app)
{
    if (!app || app->id.isEmpty())
        return;
    const QString id = app->id;
    m_lastActive.insert(id, m_deps.now());
    const auto it = m_managed.constFind(id);
    if (it == m_managed.cend() || it->pid != app->pid)
        return;
    const bool wasRunning = it->control.isRunning();
    const EventApp event {it->id, it->name};
    forget(id);
    if (!wasRunning)
        log(ResourceEventKind::thaw, event, QStringLiteral("Resumed: you opened it."), std::nullopt);
    persist();
}

void Optimizer::thawFrontmostIfNeeded()
{
    const auto front = m_deps.workspace->frontmostApplication();
    if (!front || front->id.isEmpty())
        return;
    const auto it = m_managed.constFind(front->id);
    if (it == m_managed.cend() || (it->control.isRunning() && it->slowed.empty()))
        return;
    activated(front);
}

// --- by hand ----------------------------------------------------------------------------------

void Optimizer::freezeNow(const RunningApp &app)
{
    const QString &id = app.id;
    if (!m_enabled || m_poweringOff || id.isEmpty() || id == *m_deps.ownId || essentials().contains(id))
        return;
    if (const auto front = m_deps.workspace->frontmostApplication(); front && front->pid == app.pid)
        return;
    ManagedApp m = m_managed.value(id, recordFor(app));
    const std::vector<ProcessKey> stopped = stopListed(*m_deps.safetyNet, m_deps.processes(m.pid));
    if (stopped.empty())
        return;
    ProcessControl::resume(missing(m.frozen, stopped));
    m.frozen = stopped;
    m.control = ControlState::frozen(toTime(m_deps.now()));
    m.frozenFootprint = m_footprints.value(id, 0);
    m.isManual = true;
    putRecord(m);
    log(ResourceEventKind::freeze, EventApp {m.id, m.name}, QStringLiteral("Frozen by hand; it wakes up when you open it."),
        m.frozenFootprint);
    persist();
}

void Optimizer::moveToEfficiencyCores(const RunningApp &app)
{
    const QString &id = app.id;
    if (!m_enabled || m_poweringOff || id.isEmpty() || id == *m_deps.ownId)
        return;
    ManagedApp m = m_managed.value(id, recordFor(app));
    const std::vector<ProcessKey> changed = slowListed(*m_deps.safetyNet, m_deps.processes(m.pid));
    if (changed.empty())
        return;
    const std::vector<ProcessKey> unkept = ProcessControl::restorePriority(missing(m.slowed, changed));
    m.slowed = changed;
    m.slowed.insert(m.slowed.end(), unkept.begin(), unkept.end());
    m.isManual = true;
    putRecord(m);
    log(ResourceEventKind::efficient, EventApp {m.id, m.name},
        QStringLiteral("Moved by hand; it gets full speed back when you open it."), std::nullopt);
    persist();
}

void Optimizer::resume(const QString &id)
{
    const auto it = m_managed.constFind(id);
    if (it == m_managed.cend())
        return;
    const bool wasRunning = it->control.isRunning();
    const EventApp app {it->id, it->name};
    forget(id);
    if (!wasRunning)
        log(ResourceEventKind::thaw, app, QStringLiteral("Resumed by hand."), std::nullopt);
    m_lastActive.insert(id, m_deps.now());
    persist();
}

void Optimizer::quit(const RunningApp &app)
{
    if (app.id.isEmpty())
        return;
    if (m_managed.contains(app.id))
        resume(app.id);
    const auto bytes = m_footprints.constFind(app.id);
    log(ResourceEventKind::quit, EventApp {app.id, app.name.isEmpty() ? app.id : app.name}, QStringLiteral("Quit from Pellmora."),
        bytes == m_footprints.cend() ? std::nullopt : std::optional<uint64_t>(*bytes));
    m_deps.terminate(app);
}

QString Optimizer::tierLabel(AppTier tier)
{
    switch (tier) {
    case AppTier::alwaysOn:
        return QStringLiteral("Always on");
    case AppTier::checkPeriodically:
        return QStringLiteral("Check every few minutes");
    case AppTier::canWait:
        return QStringLiteral("Can wait");
    }
    return {};
}

void Optimizer::setTier(std::optional<AppTier> tier, const QString &id)
{
    const std::string key = id.toStdString();
    if (tier)
        m_rules.tiers[key] = *tier;
    else
        m_rules.tiers.erase(key);
    save(m_rules);
    Q_EMIT rulesChanged();
    tick();
}

void Optimizer::setOverride(AppTier tier, const QString &id, const QString &name, double hours)
{
    const QDateTime until = m_deps.now().addMSecs(qint64(std::llround(hours * 3600.0 * 1000.0)));
    m_rules.setOverride(id.toStdString(), tier, toTime(until));
    save(m_rules);
    Q_EMIT rulesChanged();
    log(ResourceEventKind::override_, EventApp {id, name},
        // The user's time format, as the app's badge shows the same moment.
        tierLabel(tier) + QStringLiteral(" until ") + LocaleDates::shortTime(until.toLocalTime()) + QStringLiteral("."),
        std::nullopt);
    tick();
}

void Optimizer::removeOverride(const QString &id)
{
    m_rules.removeOverride(id.toStdString());
    save(m_rules);
    Q_EMIT rulesChanged();
    tick();
}

} // namespace pellmora
