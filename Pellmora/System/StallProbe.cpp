#include "System/StallProbe.h"

#include "Platform/SerialQueue.h"

#include <algorithm>
#include <ctime>

namespace pellmora {

void LatenessTracker::start(uint64_t nowNanoseconds)
{
    m_last = nowNanoseconds;
}

void LatenessTracker::fire(uint64_t nowNanoseconds)
{
    const int64_t lateness = int64_t(nowNanoseconds - m_last) - 1000000000;
    m_last = nowNanoseconds;
    if (lateness >= 1000000)
        m_worst = std::max(m_worst, lateness / 1000000);
}

int64_t LatenessTracker::takeWorst()
{
    const int64_t worst = m_worst;
    m_worst = 0;
    return worst;
}

void LatenessTracker::reset()
{
    m_worst = 0;
}

uint64_t StallProbe::monotonicNanoseconds()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

StallProbe::StallProbe(SerialQueue &queue)
    : m_queue(queue)
{
}

StallProbe::~StallProbe()
{
    stop();
}

void StallProbe::start(std::chrono::nanoseconds first)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_running)
            return;
        m_running = true;
        // Lateness is measured a second after the previous firing: a first tick at another
        // distance than a second is measured from a second before it.
        m_tracker.start(monotonicNanoseconds() + uint64_t(first.count()) - 1000000000ull);
    }
    m_queue.startTicking(std::chrono::duration_cast<std::chrono::steady_clock::duration>(first),
        std::chrono::seconds(1), [this] { fire(); });
}

void StallProbe::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_tracker.reset();
        if (!m_running)
            return;
        m_running = false;
    }
    m_queue.stopTicking();
    // A tick under way ends before the probe may go.
    if (!m_queue.isCurrent())
        m_queue.sync([] {});
}

int64_t StallProbe::takeWorst()
{
    std::lock_guard lock(m_mutex);
    return m_tracker.takeWorst();
}

bool StallProbe::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void StallProbe::fire()
{
    const uint64_t now = monotonicNanoseconds();
    std::lock_guard lock(m_mutex);
    // A tick that was under way while the probe stopped gathers nothing worth keeping.
    if (!m_running)
        return;
    m_tracker.fire(now);
    ++m_firings;
}

} // namespace pellmora
