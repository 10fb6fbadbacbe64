#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <string>
#include <thread>

namespace pellmora {

// One named worker thread running submitted work in FIFO order.
// sync() from the queue's own thread would deadlock, so it aborts loudly instead.
class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue(); // runs what is already queued, then joins

    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void async(std::function<void()> work);
    void sync(const std::function<void()> &work);

    template <class F>
    auto syncResult(F &&f) -> decltype(f())
    {
        using R = decltype(f());
        if constexpr (std::is_void_v<R>) {
            sync(std::forward<F>(f));
        } else {
            std::optional<R> out;
            sync([&] { out.emplace(f()); });
            return std::move(*out);
        }
    }

    bool isCurrent() const;
    const std::string &name() const { return m_name; }

    // Runs `tick` on the queue every `interval`, the first `first` from now, without a timer
    // thread of its own: the queue waits for the next tick as it waits for work, so a tick costs
    // one wake-up, not two. A tick due while work runs comes after it, in turn with the work
    // queued meanwhile; ticks missed by a suspend or long work are not caught up. A second call
    // replaces the ticking; stopTicking() ends it (from any thread, the queue's own too). A tick
    // already running finishes.
    void startTicking(std::chrono::steady_clock::duration first, std::chrono::steady_clock::duration interval,
        std::function<void()> tick);
    void stopTicking();
    // Work that may wait up to `slack`: when the next tick is due by then, it runs right after
    // that tick, in the tick's wake-up, instead of waking the queue now; otherwise (or without
    // ticking) as async().
    void asyncWithin(std::chrono::steady_clock::duration slack, std::function<void()> work);

private:
    void run();

    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_work;
    bool m_stopping = false;
    std::function<void()> m_tick; // under m_mutex, as the two below
    std::chrono::steady_clock::duration m_tickInterval {};
    std::chrono::steady_clock::time_point m_nextTick;
    std::deque<std::function<void()>> m_atTick; // runs after the next tick, in its wake-up
    std::thread m_thread;
};

} // namespace pellmora
