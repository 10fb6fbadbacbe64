#pragma once

#include "Platform/SerialQueue.h"
#include "System/Insights.h"
#include "System/SystemSampler.h"

#include <QObject>
#include <QString>

#include <atomic>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QTimer;

namespace pellmora {

class Settings;

// The live loop behind the system tray item: a reading every 2 s while the panel is open (with
// the application lists) and every 3 s otherwise, on its queue, one at a time; the latest
// snapshot, the last 60 CPU shares and the insights, all on the GUI thread.
// While the panel is closed the queue ticks by itself and the window thread is handed the
// readings only when what the tray shows of them changes (or the performance page shows the
// temperature): then every reading since, in order, so the history misses none.
class SystemMonitor : public QObject {
    Q_OBJECT
public:
    // Takes one reading; runs on the monitor's queue only.
    using Sampler = std::function<SystemSnapshot(bool detailed)>;
    // What the tray shows of a reading; called on the monitor's queue.
    using ShownKey = std::function<QString(const SystemSnapshot &)>;

    static SystemMonitor &shared(); // made on first use, never released; on the sampling queue

    // Default: its own SystemSampler, Settings::shared() and a queue "Pellmora.system" of its own.
    explicit SystemMonitor(Sampler sampler = {}, Settings *settings = nullptr, QObject *parent = nullptr,
        std::shared_ptr<SerialQueue> queue = {});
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

    // Absent until scheduleTimer() first runs: the shell schedules and refreshes only then. It
    // fires while the panel is open; closed, the queue ticks at its interval instead.
    QTimer *timer() const { return m_timer; }
    void scheduleTimer();
    // One reading now, unless one is already out (then the request is dropped).
    void refresh();
    // Set by the tray item: readings whose key equals the last one handed over wait. Unset,
    // every reading is handed over.
    void setShownKey(ShownKey key);
    // The performance page's heat tile follows the temperature of every reading while it shows.
    void setPageWatching(bool watching);
    // The latest reading's battery, on any thread.
    std::optional<BatteryInfo> latestBattery() const;
    // Readings taken while the panel was closed, and the hand-overs of them to the window thread.
    quint64 queueReadings() const { return m_queueReadings.load(); }
    quint64 handOvers() const { return m_handOvers.load(); }

Q_SIGNALS:
    void snapshotChanged();
    void cpuHistoryChanged();
    void insightsChanged();
    void panelVisibleChanged(bool visible);

private:
    void tick();
    // A reading asked on the window thread (with details while the panel shows), handed over
    // when taken; a `periodic` one joins the queue's next tick when that comes within a second.
    void read(bool periodic);
    // A reading of the queue's own tick while the panel is closed.
    void readOnQueue();
    // Keeps a reading taken on the queue; true when it is to be handed over now.
    bool keep(SystemSnapshot snapshot, bool handOver);
    // Applies every kept reading, oldest first.
    void takeWaiting();
    void apply(SystemSnapshot snapshot);
    // The queue's ticking while the panel is closed, started and stopped by scheduleTimer().
    void tickOnQueue(bool on);

    Sampler m_sampler;
    Settings *m_settings;
    std::optional<SystemSnapshot> m_snapshot;
    std::vector<double> m_cpuHistory;
    std::vector<SystemInsight> m_insights;
    bool m_panelVisible = false;
    bool m_inFlight = false;
    QTimer *m_timer = nullptr;
    QString m_chipName;
    int m_ticker = 0; // on m_queue, while the panel is closed
    std::atomic<bool> m_showItem {true}; // "showSystemMonitor", for the queue's ticks
    mutable std::mutex m_waitingMutex; // guards what follows, filled on the queue
    std::vector<SystemSnapshot> m_waiting;
    std::optional<QString> m_handedKey;
    ShownKey m_shownKey;
    bool m_pageWatching = false;
    std::optional<BatteryInfo> m_battery;
    std::atomic<quint64> m_queueReadings {0};
    std::atomic<quint64> m_handOvers {0};
    // Last: its work finishes while everything it uses exists (the destructor waits for it when
    // the queue is shared).
    std::shared_ptr<SerialQueue> m_queue;
};

} // namespace pellmora
