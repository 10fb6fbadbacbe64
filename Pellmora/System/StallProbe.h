#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace pellmora {

class SerialQueue;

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

// Notices when the computer stalls: a strict one-second tick on a serial queue (steady clock,
// so time asleep is no stall). The queue is the resource sampler's: the probe's tick is the
// wake-up the sampler's work joins, so measuring costs no thread and no wake-up of its own.
// The queue's thread keeps the program's normal scheduling, so moving other programs to a
// background band never delays it.
class StallProbe {
public:
    explicit StallProbe(SerialQueue &queue);
    ~StallProbe();
    StallProbe(const StallProbe &) = delete;
    StallProbe &operator=(const StallProbe &) = delete;

    // Starts ticking unless it runs; the first tick comes `first` from now (a second by
    // default) and is measured as if the previous one had come a second before it.
    void start(std::chrono::nanoseconds first = std::chrono::seconds(1));
    // Stops ticking and forgets the worst lateness gathered so far.
    void stop();
    // The worst lateness in milliseconds since the previous call, then 0.
    int64_t takeWorst();

    bool isRunning() const;
    // Firings since construction (for tests and diagnostics).
    uint64_t firings() const { return m_firings.load(); }

    static uint64_t monotonicNanoseconds();

private:
    void fire();

    SerialQueue &m_queue;
    mutable std::mutex m_mutex;
    LatenessTracker m_tracker;
    bool m_running = false;
    std::atomic<uint64_t> m_firings {0};
};

} // namespace pellmora
