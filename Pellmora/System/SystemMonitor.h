#pragma once

#include "Platform/SerialQueue.h"
#include "System/Insights.h"
#include "System/SystemSampler.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QTimer;

namespace pellmora {

class Settings;

// The live loop behind the system tray item: a reading every 2 s while the panel is open (with
// the application lists) and every 3 s otherwise, on the queue "Pellmora.system", one at a time;
// the latest snapshot, the last 60 CPU shares and the insights, all on the GUI thread.
class SystemMonitor : public QObject {
    Q_OBJECT
public:
    // Takes one reading; runs on the monitor's queue only.
    using Sampler = std::function<SystemSnapshot(bool detailed)>;

    static SystemMonitor &shared(); // made on first use, never released

    // Default: its own SystemSampler and Settings::shared().
    explicit SystemMonitor(Sampler sampler = {}, Settings *settings = nullptr, QObject *parent = nullptr);
    ~SystemMonitor() override;

    static constexpr int historyLimit = 60;
    static constexpr int visibleIntervalMs = 2000;
    static constexpr int hiddenIntervalMs = 3000;
    static constexpr int secondSampleDelayMs = 1000;

    const std::optional<SystemSnapshot> &snapshot() const { return m_snapshot; }
    const std::vector<double> &cpuHistory() const { return m_cpuHistory; }
    const std::vector<SystemInsight> &insights() const { return m_insights; }
    const QString &chipName() const { return m_chipName; }
    bool isPanelVisible() const { return m_panelVisible; }
    void setPanelVisible(bool visible);
    bool isInFlight() const { return m_inFlight; }

    // Absent until scheduleTimer() first runs: the shell schedules and refreshes only then.
    QTimer *timer() const { return m_timer; }
    void scheduleTimer();
    // One reading now, unless one is already out (then the request is dropped).
    void refresh();

Q_SIGNALS:
    void snapshotChanged();
    void cpuHistoryChanged();
    void insightsChanged();
    void panelVisibleChanged(bool visible);

private:
    void tick();
    // `mayWait`: a reading for the tray alone, applied on the next whole second (a wake-up the
    // thread's whole-second timers share) rather than on a wake-up of its own.
    void read(bool mayWait);
    // The whole second came (or the panel opened): a waiting reading is applied now, a reading
    // still under way as soon as it is done.
    void takeWaiting();
    void apply(SystemSnapshot snapshot);

    Sampler m_sampler;
    Settings *m_settings;
    std::optional<SystemSnapshot> m_snapshot;
    std::vector<double> m_cpuHistory;
    std::vector<SystemInsight> m_insights;
    bool m_panelVisible = false;
    bool m_inFlight = false;
    QTimer *m_timer = nullptr;
    QString m_chipName;
    std::mutex m_waitingMutex; // guards the two below, filled on the queue
    std::optional<SystemSnapshot> m_waiting;
    bool m_waitingDue = true;
    // Last: destroyed first, so a reading in flight finishes while everything it uses exists.
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace pellmora
