#include "System/StallProbe.h"

#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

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

StallProbe::StallProbe() = default;

StallProbe::~StallProbe()
{
    stop();
}

void StallProbe::start()
{
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable())
        return;
    const int timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const int stopFd = eventfd(0, EFD_CLOEXEC);
    if (timerFd < 0 || stopFd < 0) {
        qWarning("Pellmora: couldn't start the stall probe: %s", std::strerror(errno));
        if (timerFd >= 0)
            ::close(timerFd);
        if (stopFd >= 0)
            ::close(stopFd);
        return;
    }
    itimerspec spec {};
    spec.it_value.tv_sec = 1;
    spec.it_interval.tv_sec = 1;
    timerfd_settime(timerFd, 0, &spec, nullptr);
    m_tracker.start(monotonicNanoseconds());
    m_stopFd = stopFd;
    m_thread = std::thread([this, timerFd, stopFd] { run(timerFd, stopFd); });
    pthread_setname_np(m_thread.native_handle(), "Pellmora.stall");
}

void StallProbe::stop()
{
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_tracker.reset();
        if (!m_thread.joinable())
            return;
        const uint64_t one = 1;
        if (::write(m_stopFd, &one, sizeof one) < 0)
            qWarning("Pellmora: couldn't stop the stall probe: %s", std::strerror(errno));
        thread = std::move(m_thread);
        m_stopFd = -1;
    }
    thread.join();
    std::lock_guard lock(m_mutex);
    m_tracker.reset(); // a firing between the two locks gathered nothing worth keeping
}

int64_t StallProbe::takeWorst()
{
    std::lock_guard lock(m_mutex);
    return m_tracker.takeWorst();
}

bool StallProbe::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_thread.joinable();
}

void StallProbe::run(int timerFd, int stopFd)
{
    pollfd fds[2] = {{timerFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents)
            break;
        if (fds[0].revents & POLLIN) {
            uint64_t expirations = 0;
            if (::read(timerFd, &expirations, sizeof expirations) == sizeof expirations) {
                const uint64_t now = monotonicNanoseconds();
                std::lock_guard lock(m_mutex);
                m_tracker.fire(now);
                ++m_firings;
            }
        }
    }
    ::close(timerFd);
    ::close(stopFd);
}

} // namespace pellmora
