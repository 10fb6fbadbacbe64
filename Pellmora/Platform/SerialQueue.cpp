#include "Platform/SerialQueue.h"

#include <cstdio>
#include <cstdlib>
#include <pthread.h>

namespace pellmora {

SerialQueue::SerialQueue(std::string name)
    : m_name(std::move(name))
{
    m_thread = std::thread([this] { run(); });
    // Thread names are limited to 15 characters; keep the distinctive tail.
    std::string shortName = m_name.size() > 15 ? m_name.substr(m_name.size() - 15) : m_name;
    pthread_setname_np(m_thread.native_handle(), shortName.c_str());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_work.insert(m_work.end(), std::make_move_iterator(m_atTick.begin()), std::make_move_iterator(m_atTick.end()));
        m_atTick.clear();
    }
    m_cv.notify_all();
    if (m_thread.joinable()) {
        if (isCurrent())
            m_thread.detach();
        else
            m_thread.join();
    }
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    m_cv.notify_one();
}

void SerialQueue::sync(const std::function<void()> &work)
{
    if (isCurrent()) {
        std::fprintf(stderr, "SerialQueue %s: sync() called from its own thread\n", m_name.c_str());
        std::abort();
    }
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    async([&] {
        work();
        std::lock_guard lock(doneMutex);
        done = true;
        doneCv.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
}

void SerialQueue::asyncWithin(std::chrono::steady_clock::duration slack, std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_tick && !m_stopping && m_nextTick - std::chrono::steady_clock::now() <= slack) {
            // The queue wakes for the tick by then: no wake-up of its own.
            m_atTick.push_back(std::move(work));
            return;
        }
        m_work.push_back(std::move(work));
    }
    m_cv.notify_one();
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void SerialQueue::startTicking(std::chrono::steady_clock::duration first, std::chrono::steady_clock::duration interval,
    std::function<void()> tick)
{
    {
        std::lock_guard lock(m_mutex);
        m_tick = std::move(tick);
        m_tickInterval = interval;
        m_nextTick = std::chrono::steady_clock::now() + first;
        // Work that waited for the old ticking need not wait for the new one.
        m_work.insert(m_work.end(), std::make_move_iterator(m_atTick.begin()), std::make_move_iterator(m_atTick.end()));
        m_atTick.clear();
    }
    m_cv.notify_one();
}

void SerialQueue::stopTicking()
{
    std::function<void()> ending;
    {
        std::lock_guard lock(m_mutex);
        ending.swap(m_tick); // destroyed outside the lock
        m_work.insert(m_work.end(), std::make_move_iterator(m_atTick.begin()), std::make_move_iterator(m_atTick.end()));
        m_atTick.clear();
    }
    m_cv.notify_one();
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                if (m_stopping && m_work.empty())
                    return;
                if (m_tick && !m_stopping) {
                    const auto now = std::chrono::steady_clock::now();
                    if (now >= m_nextTick) {
                        m_nextTick += m_tickInterval;
                        if (m_nextTick <= now) // after a suspend or long work: no burst of ticks
                            m_nextTick = now + m_tickInterval;
                        next = m_tick;
                        // What waited for this tick runs right after it, before later work.
                        m_work.insert(m_work.begin(), std::make_move_iterator(m_atTick.begin()),
                            std::make_move_iterator(m_atTick.end()));
                        m_atTick.clear();
                        break;
                    }
                }
                if (!m_work.empty()) {
                    next = std::move(m_work.front());
                    m_work.pop_front();
                    break;
                }
                if (m_tick && !m_stopping)
                    m_cv.wait_until(lock, m_nextTick);
                else
                    m_cv.wait(lock);
            }
        }
        next();
    }
}

} // namespace pellmora
