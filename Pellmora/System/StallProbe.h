#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace pellmora {

// How late each one-second firing comes after the previous one; the worst lateness in whole
// milliseconds waits until it is taken. Lateness under 1 ms, and early firings, count nothing.
class LatenessTracker {
public:
    void start(uint64_t nowNanoseconds);
    void fire(uint64_t nowNanoseconds);
    int64_t takeWorst();
    void reset();

private:
    uint64_t m_last = 0;
    int64_t m_worst = 0;
};

// Notices when the computer stalls: a strict one-second timer on a thread of its own
// (timerfd on the monotonic clock, so time asleep is no stall). The thread keeps the
// program's normal scheduling, so moving other programs to a background band never delays it.
class StallProbe {
public:
    StallProbe();
    ~StallProbe();
    StallProbe(const StallProbe &) = delete;
    StallProbe &operator=(const StallProbe &) = delete;

    // Starts the timer unless it runs; measures from now.
    void start();
    // Stops the timer and forgets the worst lateness gathered so far.
    void stop();
    // The worst lateness in milliseconds since the previous call, then 0.
    int64_t takeWorst();

    bool isRunning() const;
    // Firings since construction (for tests and diagnostics).
    uint64_t firings() const { return m_firings.load(); }

    static uint64_t monotonicNanoseconds();

private:
    void run(int timerFd, int stopFd);

    mutable std::mutex m_mutex;
    LatenessTracker m_tracker;
    std::thread m_thread;
    int m_stopFd = -1;
    std::atomic<uint64_t> m_firings {0};
};

} // namespace pellmora
