#include "Platform/SerialQueue.h"

#include <algorithm>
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
        const auto next = nextTick();
        if (next && !m_stopping && *next - std::chrono::steady_clock::now() <= slack) {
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

std::optional<std::chrono::steady_clock::time_point> SerialQueue::nextTick() const
{
    std::optional<std::chrono::steady_clock::time_point> next;
    for (const Ticker &t : m_tickers)
        if (!next || t.next < *next)
            next = t.next;
    return next;
}

void SerialQueue::setTicker(Ticker ticker)
{
    std::function<void()> replaced; // destroyed outside the lock
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_tickers.begin(), m_tickers.end(), [&](const Ticker &t) { return t.id == ticker.id; });
        if (it != m_tickers.end()) {
            replaced.swap(it->tick);
            *it = std::move(ticker);
        } else if (ticker.id == 0) {
            m_tickers.insert(m_tickers.begin(), std::move(ticker)); // the ticking comes first
        } else {
            m_tickers.push_back(std::move(ticker));
        }
        // Work that waited for the old ticks need not wait for the new ones.
        m_work.insert(m_work.end(), std::make_move_iterator(m_atTick.begin()), std::make_move_iterator(m_atTick.end()));
        m_atTick.clear();
    }
    m_cv.notify_one();
}

void SerialQueue::startTicking(std::chrono::steady_clock::duration first, std::chrono::steady_clock::duration interval,
    std::function<void()> tick)
{
    setTicker(Ticker {0, std::move(tick), interval, std::chrono::steady_clock::now() + first});
}

int SerialQueue::addTicker(std::chrono::steady_clock::duration first, std::chrono::steady_clock::duration interval,
    std::function<void()> tick)
{
    int id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = ++m_lastTickerId;
    }
    setTicker(Ticker {id, std::move(tick), interval, std::chrono::steady_clock::now() + first});
    return id;
}

void SerialQueue::stopTicking()
{
    removeTicker(0);
}

void SerialQueue::removeTicker(int id)
{
    std::function<void()> ending;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_tickers.begin(), m_tickers.end(), [&](const Ticker &t) { return t.id == id; });
        if (it != m_tickers.end()) {
            ending.swap(it->tick); // destroyed outside the lock
            m_tickers.erase(it);
        }
        if (m_tickers.empty()) {
            m_work.insert(m_work.end(), std::make_move_iterator(m_atTick.begin()), std::make_move_iterator(m_atTick.end()));
            m_atTick.clear();
        }
    }
    m_cv.notify_one();
}

void SerialQueue::run()
{
    for (;;) {
        std::vector<std::function<void()>> ticks;
        std::function<void()> next;
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                if (m_stopping && m_work.empty())
                    return;
                if (!m_tickers.empty() && !m_stopping) {
                    const auto now = std::chrono::steady_clock::now();
                    const auto due = nextTick();
                    if (now >= *due) {
                        // Every tick due by now or within `together` runs in this wake-up.
                        for (Ticker &t : m_tickers) {
                            if (t.next > now + together)
                                continue;
                            t.next += t.interval;
                            // After a suspend or long work: no burst of ticks, and the next on
                            // its own beat, so tickers that shared wake-ups go on sharing them.
                            if (t.next <= now)
                                t.next += t.interval.count() > 0 ? ((now - t.next) / t.interval + 1) * t.interval
                                                                 : now - t.next + std::chrono::milliseconds(1);
                            ticks.push_back(t.tick);
                        }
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
                if (!m_tickers.empty() && !m_stopping)
                    m_cv.wait_until(lock, *nextTick());
                else
                    m_cv.wait(lock);
            }
        }
        for (const std::function<void()> &tick : ticks)
            tick();
        if (next)
            next();
    }
}

} // namespace pellmora
