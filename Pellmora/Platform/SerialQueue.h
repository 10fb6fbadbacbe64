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
#include <vector>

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
    // More periodic work beside that ticking, each with its own interval, on the same terms.
    // Ticks of several that fall due within `together` of each other run in one wake-up, the
    // ticking's first, then the others in the order they were added: periodic work that starts
    // on the same whole second shares its wake-ups. removeTicker() ends one (from any thread).
    static constexpr std::chrono::milliseconds together {50};
    int addTicker(std::chrono::steady_clock::duration first, std::chrono::steady_clock::duration interval,
        std::function<void()> tick);
    void removeTicker(int id);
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
    struct Ticker {
        int id = 0; // 0: the ticking of startTicking()
        std::function<void()> tick;
        std::chrono::steady_clock::duration interval {};
        std::chrono::steady_clock::time_point next;
    };
    void setTicker(Ticker ticker);
    // The earliest tick due; none without tickers. Under m_mutex.
    std::optional<std::chrono::steady_clock::time_point> nextTick() const;
    std::vector<Ticker> m_tickers; // under m_mutex, as everything below
    int m_lastTickerId = 0;
    std::deque<std::function<void()>> m_atTick; // runs after the next tick, in its wake-up
    std::thread m_thread;
};

} // namespace pellmora
