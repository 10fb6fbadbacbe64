#pragma once

#include "Platform/Workspace.h"
#include "Storage/ResourceEvents.h"
#include "System/AppProcessScanner.h"
#include "System/ResourceRecorder.h"

#include "OrvantaCore/Decisions.h"
#include "OrvantaCore/Rules.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

namespace pellmora {

class OptimizerAlerts;
class ResourceStore;
class SafetyNet;
class SessionEvents;
class Settings;

// One application the optimizer holds something of.
struct ManagedApp {
    QString id;
    QString name;
    pid_t pid = 0;
    orvanta::ControlState control;
    std::vector<ProcessKey> frozen; // stopped by the optimizer, to be continued
    std::vector<ProcessKey> slowed; // in the background band, to be restored
    uint64_t frozenFootprint = 0;   // bytes when last frozen; counts only while frozen
    bool isManual = false;          // frozen or moved by hand
    bool operator==(const ManagedApp &) const = default;
};

// The optimizer engine: freezes, wakes, thaws and slows background applications by the
// optimizer logic's decisions, and lets the user do the same by hand. Lives on the GUI thread.
class Optimizer : public QObject, public OptimizerState, public ResourceSampleSink {
    Q_OBJECT
public:
    // Applications that are sets of processes the optimizer never freezes or slows on its own.
    struct Protections {
        std::function<QSet<QString>()> microphone;
        std::function<QSet<QString>()> audio;
        std::function<QSet<QString>()> video;
        std::function<QSet<QString>()> sleep;
    };

    struct Dependencies {
        Workspace *workspace = nullptr;     // default: Workspace::shared()
        SessionEvents *session = nullptr;   // default: SessionEvents::shared()
        Settings *settings = nullptr;       // default: Settings::shared()
        std::function<ResourceStore *()> store; // default: ResourceStore::shared()
        SafetyNet *safetyNet = nullptr;     // default: SafetyNet::shared()
        OptimizerAlerts *alerts = nullptr;  // default: OptimizerAlerts::shared()
        std::function<QDateTime()> now;     // default: the wall clock
        Protections protections;            // default: MediaInspector
        std::function<std::vector<ProcessKey>(pid_t)> processes; // default: ProcessControl::processes
        std::function<void(const RunningApp &)> terminate;      // default: SIGTERM to its process
        std::function<void()> reschedule;   // default: the resource recorder, once started
        std::optional<QString> ownId;       // default: AppIdentityResolver::ownId()
        bool timers = true;                 // run the pass and the frontmost check on timers
    };

    static Optimizer &shared();
    // The shared optimizer once something has made it, else null (nothing is made).
    static Optimizer *sharedIfMade();
    explicit Optimizer(Dependencies dependencies, QObject *parent = nullptr);
    ~Optimizer() override;

    // The 19 system parts and developer tools of the built-in table plus the Linux desktop's
    // shells, panels, file managers, terminals and screen lockers.
    static const QSet<QString> &essentials();
    // Applications whose treatment cannot be changed: the essentials and Pellmora itself.
    static bool isEssential(const QString &id);

    void start();
    void setEnabled(bool on);
    // Gives back everything held; what was held counts as used now.
    void releaseAll();

    bool isEnabled() const override { return m_enabled; }
    bool isRunning() const { return m_timer.isActive(); }
    const QMap<QString, ManagedApp> &managed() const { return m_managed; }
    const orvanta::OptimizerRules &rules() const { return m_rules; }
    void setRules(orvanta::OptimizerRules rules);
    const orvanta::OptimizerTuning &tuning() const { return m_tuning; }
    void setTuning(orvanta::OptimizerTuning tuning);
    const QHash<QString, QDateTime> &lastActive() const { return m_lastActive; }

    // OptimizerState
    orvanta::OptimizerConfig config() const override;
    QHash<QString, int> logStates() const override;
    int64_t frozenCount() const override;
    int64_t efficientCount() const override;
    uint64_t frozenMemory() const override;

    // The pass; also run by the timer every 5 seconds.
    void tick();
    // ResourceSampleSink
    void didSample(const LiveResources &live) override;

    void activated(const std::optional<RunningApp> &app);
    void thawFrontmostIfNeeded();

    // By hand.
    void freezeNow(const RunningApp &app);
    void moveToEfficiencyCores(const RunningApp &app);
    void resume(const QString &id);
    void quit(const RunningApp &app);
    void setTier(std::optional<orvanta::AppTier> tier, const QString &id);
    void setOverride(orvanta::AppTier tier, const QString &id, const QString &name, double hours);
    void removeOverride(const QString &id);

    static QString tierLabel(orvanta::AppTier tier);

Q_SIGNALS:
    void enabledChanged(bool on);
    void managedChanged();
    void rulesChanged();
    void tuningChanged();

private:
    void begin();
    void stopTimers();
    void observeWorkspace();
    void carryOut(const orvanta::Decision &decision, ManagedApp &record, double idle, const QDateTime &now);
    void reapplyEfficiency(ManagedApp &record);
    void store(const ManagedApp &record);
    void persist();
    void safetyNetLost(const QString &reason);
    // Continues and restores what a record holds; false when some slowed process could not be
    // restored (those stay in record.slowed).
    bool giveBack(ManagedApp &record);
    // Removes the record after giving everything back, or keeps what could not be restored.
    void forget(const QString &id);
    void save(const orvanta::OptimizerRules &rules);
    void saveTuning(const orvanta::OptimizerTuning &tuning);
    void log(ResourceEventKind kind, const std::optional<EventApp> &app, const QString &detail,
             std::optional<uint64_t> bytes);
    bool isFrontmostPid(pid_t pid) const;
    ManagedApp recordFor(const RunningApp &app) const;
    void putRecord(const ManagedApp &record);
    void removeRecord(const QString &id);

    Dependencies m_deps;
    bool m_enabled = false;
    QMap<QString, ManagedApp> m_managed;
    orvanta::OptimizerRules m_rules;
    orvanta::OptimizerTuning m_tuning;
    // config() as last made, with what it was made from; used on the window thread only.
    struct ConfigMemo {
        bool enabled = false;
        orvanta::OptimizerTuning tuning;
        orvanta::OptimizerRules rules;
        orvanta::OptimizerConfig config;
    };
    mutable std::optional<ConfigMemo> m_configMemo;
    QHash<QString, QDateTime> m_lastActive;
    QHash<QString, uint64_t> m_footprints;
    QHash<QString, double> m_cpuShares;
    QTimer m_timer;
    QTimer m_watchTimer;
    bool m_started = false;
    bool m_poweringOff = false;
};

} // namespace pellmora
