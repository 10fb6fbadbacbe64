#include "System/SystemMonitor.h"

#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "Platform/WholeSecondTimer.h"
#include "System/SamplingQueue.h"

#include <QTimer>

namespace pellmora {

SystemMonitor &SystemMonitor::shared()
{
    static SystemMonitor *instance = new SystemMonitor({}, nullptr, nullptr, sharedSamplingQueue());
    return *instance;
}

SystemMonitor::SystemMonitor(Sampler sampler, Settings *settings, QObject *parent, std::shared_ptr<SerialQueue> queue)
    : QObject(parent)
    , m_settings(settings ? settings : &Settings::shared())
    , m_chipName(QString::fromStdString(KernelStats::chipName()))
    , m_queue(queue ? std::move(queue) : std::make_shared<SerialQueue>("Pellmora.system"))
{
    if (sampler) {
        m_sampler = std::move(sampler);
    } else {
        // Made here, used only on the queue afterwards.
        auto own = std::make_shared<SystemSampler>();
        m_sampler = [own](bool detailed) { return own->sample(detailed); };
    }
    const QString showItem = QString::fromLatin1(SettingsKey::showSystemMonitor);
    m_showItem = m_settings->boolean(showItem);
    connect(m_settings, &Settings::changed, this, [this, showItem](const QString &key) {
        if (key == showItem)
            m_showItem = m_settings->boolean(showItem);
    });
}

SystemMonitor::~SystemMonitor()
{
    tickOnQueue(false);
    // On a shared queue, what was queued for this monitor runs before it goes.
    if (!m_queue->isCurrent())
        m_queue->sync([] {});
    m_queue.reset();
}

void SystemMonitor::scheduleTimer()
{
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    m_timer = new QTimer(this);
    // On the second, with the other periodic work of the thread: one wake-up for all of it.
    setWholeSecondInterval(*m_timer, m_panelVisible ? visibleIntervalMs : hiddenIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &SystemMonitor::tick);
    if (m_panelVisible)
        m_timer->start();
    tickOnQueue(!m_panelVisible);
}

void SystemMonitor::tickOnQueue(bool on)
{
    if (m_ticker != 0) {
        m_queue->removeTicker(m_ticker);
        m_ticker = 0;
    }
    if (!on)
        return;
    // The first a whole interval from now, on the beat the queue's other periodic work keeps.
    using namespace std::chrono;
    const auto interval = milliseconds(hiddenIntervalMs);
    m_ticker = m_queue->addTicker(untilNextWholeSecond() + interval - seconds(1), interval, [this] { readOnQueue(); });
}

void SystemMonitor::tick()
{
    if (!m_panelVisible && !m_settings->boolean(QString::fromLatin1(SettingsKey::showSystemMonitor)))
        return;
    read(true);
}

void SystemMonitor::setPanelVisible(bool visible)
{
    if (visible == m_panelVisible)
        return;
    m_panelVisible = visible;
    if (visible)
        takeWaiting(); // the panel starts from the latest reading
    scheduleTimer();
    Q_EMIT panelVisibleChanged(visible);
    if (visible) {
        refresh();
        // The second reading gives the applications' CPU against the first one's baseline.
        QTimer::singleShot(secondSampleDelayMs, this, &SystemMonitor::refresh);
    }
}

void SystemMonitor::setShownKey(ShownKey key)
{
    std::lock_guard lock(m_waitingMutex);
    m_shownKey = std::move(key);
    m_handedKey.reset();
}

void SystemMonitor::setPageWatching(bool watching)
{
    {
        std::lock_guard lock(m_waitingMutex);
        m_pageWatching = watching;
    }
    if (watching)
        takeWaiting();
}

std::optional<BatteryInfo> SystemMonitor::latestBattery() const
{
    std::lock_guard lock(m_waitingMutex);
    return m_battery;
}

void SystemMonitor::refresh()
{
    read(false);
}

void SystemMonitor::read(bool periodic)
{
    if (m_inFlight)
        return;
    m_inFlight = true;
    const bool detailed = m_panelVisible;
    auto work = [this, detailed] {
        keep(m_sampler(detailed), true);
        QMetaObject::invokeMethod(this, [this] {
            m_inFlight = false;
            takeWaiting();
        }, Qt::QueuedConnection);
    };
    // A periodic reading on a queue that ticks every second waits for that tick: it shares its
    // wake-up and never delays the stall probe's tick, which is measured.
    if (periodic)
        m_queue->asyncWithin(std::chrono::seconds(1), std::move(work));
    else
        m_queue->async(std::move(work));
}

void SystemMonitor::readOnQueue()
{
    if (!m_showItem.load())
        return;
    ++m_queueReadings;
    if (keep(m_sampler(false), false)) {
        ++m_handOvers;
        QMetaObject::invokeMethod(this, &SystemMonitor::takeWaiting, Qt::QueuedConnection);
    }
}

bool SystemMonitor::keep(SystemSnapshot snapshot, bool handOver)
{
    std::lock_guard lock(m_waitingMutex);
    m_battery = snapshot.battery;
    // What the tray shows of it: a reading that changes nothing there waits, unless someone else
    // looks at every reading.
    if (m_shownKey && !handOver && !m_pageWatching) {
        const QString key = m_shownKey(snapshot);
        handOver = key != m_handedKey;
        if (handOver)
            m_handedKey = key;
    } else {
        handOver = true;
        if (m_shownKey)
            m_handedKey = m_shownKey(snapshot);
    }
    // The history holds 60; older waiting readings would fall out of it anyway.
    if (m_waiting.size() >= std::size_t(historyLimit))
        m_waiting.erase(m_waiting.begin());
    m_waiting.push_back(std::move(snapshot));
    return handOver;
}

void SystemMonitor::takeWaiting()
{
    std::vector<SystemSnapshot> waiting;
    {
        std::lock_guard lock(m_waitingMutex);
        waiting.swap(m_waiting);
    }
    if (waiting.empty())
        return;
    for (SystemSnapshot &snapshot : waiting)
        apply(std::move(snapshot));
    auto insights = SystemInsight::make(*m_snapshot, m_cpuHistory);
    Q_EMIT snapshotChanged();
    Q_EMIT cpuHistoryChanged();
    if (insights != m_insights) {
        m_insights = std::move(insights);
        Q_EMIT insightsChanged();
    }
}

void SystemMonitor::apply(SystemSnapshot next)
{
    if (m_snapshot) {
        if (next.topMemory.empty()) {
            next.topCPU = m_snapshot->topCPU;
            next.topMemory = m_snapshot->topMemory;
            next.hasAppCPU = m_snapshot->hasAppCPU;
        }
        if (!next.temperature) {
            next.temperature = m_snapshot->temperature;
            next.temperatureAt = m_snapshot->temperatureAt;
        }
    }
    m_snapshot = std::move(next);
    m_cpuHistory.push_back(m_snapshot->cpu);
    if (m_cpuHistory.size() > static_cast<std::size_t>(historyLimit))
        m_cpuHistory.erase(m_cpuHistory.begin(), m_cpuHistory.end() - historyLimit);
}

} // namespace pellmora
