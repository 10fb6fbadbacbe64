#include "System/SystemMonitor.h"

#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "Platform/WholeSecondTimer.h"

#include <QTimer>

namespace pellmora {

SystemMonitor &SystemMonitor::shared()
{
    static SystemMonitor *instance = new SystemMonitor();
    return *instance;
}

SystemMonitor::SystemMonitor(Sampler sampler, Settings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings ? settings : &Settings::shared())
    , m_chipName(QString::fromStdString(KernelStats::chipName()))
    , m_queue(std::make_unique<SerialQueue>("Pellmora.system"))
{
    if (sampler) {
        m_sampler = std::move(sampler);
    } else {
        // Made here, used only on the queue afterwards.
        auto own = std::make_shared<SystemSampler>();
        m_sampler = [own](bool detailed) { return own->sample(detailed); };
    }
}

SystemMonitor::~SystemMonitor()
{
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
    m_timer->start();
}

void SystemMonitor::tick()
{
    if (!m_panelVisible && !m_settings->boolean(QString::fromLatin1(SettingsKey::showSystemMonitor)))
        return;
    read(!m_panelVisible);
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

void SystemMonitor::refresh()
{
    read(false);
}

void SystemMonitor::read(bool mayWait)
{
    if (m_inFlight)
        return;
    m_inFlight = true;
    const bool detailed = m_panelVisible;
    if (mayWait) {
        {
            std::lock_guard lock(m_waitingMutex);
            m_waitingDue = false;
        }
        QTimer::singleShot(1000, Qt::VeryCoarseTimer, this, &SystemMonitor::takeWaiting);
    }
    m_queue->async([this, detailed] {
        SystemSnapshot snapshot = m_sampler(detailed);
        {
            std::lock_guard lock(m_waitingMutex);
            if (!m_waitingDue) {
                m_waiting = std::move(snapshot);
                return;
            }
        }
        QMetaObject::invokeMethod(this, [this, snapshot = std::move(snapshot)]() mutable { apply(std::move(snapshot)); },
                                  Qt::QueuedConnection);
    });
}

void SystemMonitor::takeWaiting()
{
    std::optional<SystemSnapshot> waiting;
    {
        std::lock_guard lock(m_waitingMutex);
        m_waitingDue = true;
        waiting.swap(m_waiting);
    }
    if (waiting)
        apply(std::move(*waiting));
}

void SystemMonitor::apply(SystemSnapshot next)
{
    m_inFlight = false;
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
    auto insights = SystemInsight::make(*m_snapshot, m_cpuHistory);
    Q_EMIT snapshotChanged();
    Q_EMIT cpuHistoryChanged();
    if (insights != m_insights) {
        m_insights = std::move(insights);
        Q_EMIT insightsChanged();
    }
}

} // namespace pellmora
