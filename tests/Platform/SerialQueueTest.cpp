#include "Platform/SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <unistd.h>

using pellmora::SerialQueue;

TEST(SerialQueue, RunsWorkInOrderOnItsOwnThread)
{
    SerialQueue queue("Pellmora.test");
    std::vector<int> seen;
    for (int i = 0; i < 100; ++i)
        queue.async([&seen, i] { seen.push_back(i); });
    bool onQueue = false;
    queue.sync([&] { onQueue = queue.isCurrent(); });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_EQ(queue.syncResult([] { return 42; }), 42);
}

TEST(SerialQueue, DestructionFinishesQueuedWork)
{
    std::atomic<int> count = 0;
    {
        SerialQueue queue("Pellmora.drain");
        for (int i = 0; i < 50; ++i)
            queue.async([&] { ++count; });
    }
    EXPECT_EQ(count.load(), 50);
}

namespace {
int threadsOfThisProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}
} // namespace

TEST(SerialQueue, TicksRunOnTheQueueInTurnWithWorkAndNeedNoThreadOfTheirOwn)
{
    SerialQueue queue("Pellmora.ticks");
    queue.sync([] {});
    const int threads = threadsOfThisProcess();
    std::atomic<int> ticks = 0;
    std::atomic<bool> offQueue = false;
    using namespace std::chrono_literals;
    queue.startTicking(0ms, 20ms, [&] {
        if (!queue.isCurrent())
            offQueue = true;
        ++ticks;
    });
    EXPECT_EQ(threadsOfThisProcess(), threads);
    QElapsedTimer waited;
    waited.start();
    while (ticks < 3 && waited.elapsed() < 10000)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE(ticks, 3);
    EXPECT_FALSE(offQueue);

    // Work that outlasts many intervals is followed by one tick, not by the ones it missed.
    const int before = ticks;
    queue.sync([] { std::this_thread::sleep_for(300ms); });
    queue.sync([] {});
    EXPECT_LE(ticks - before, 3);

    // Stopped from the queue itself: no tick after that.
    queue.sync([&] { queue.stopTicking(); });
    const int stopped = ticks;
    std::this_thread::sleep_for(100ms);
    queue.sync([] {});
    EXPECT_EQ(ticks, stopped);
}

namespace {
// Times the thread went to sleep so far.
long queueSleeps(pid_t tid)
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(24).trimmed().toLong();
    return -1;
}
} // namespace

TEST(SerialQueue, WorkThatMayWaitJoinsTheNextTicksWakeUp)
{
    using namespace std::chrono_literals;
    SerialQueue queue("Pellmora.joins");
    const pid_t tid = queue.syncResult([] { return pid_t(gettid()); });
    std::atomic<int> ticks = 0;
    std::atomic<int> ticksSeenByWork = -1;
    queue.startTicking(600ms, 10s, [&] { ++ticks; });
    std::this_thread::sleep_for(50ms); // asleep until the tick
    const long sleeps = queueSleeps(tid);
    ASSERT_GE(sleeps, 0);
    queue.asyncWithin(2s, [&] { ticksSeenByWork = ticks.load(); });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(ticksSeenByWork, -1); // not woken for it
    QElapsedTimer waited;
    waited.start();
    while (ticksSeenByWork < 0 && waited.elapsed() < 10000)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(ticksSeenByWork, 1); // right after the tick
    std::this_thread::sleep_for(50ms);
    EXPECT_LE(queueSleeps(tid) - sleeps, 1); // the tick's wake-up, and no other

    // The next tick is 10 s away: work that may wait only a little runs at once.
    std::atomic<bool> soon = false;
    queue.asyncWithin(100ms, [&] { soon = true; });
    waited.restart();
    while (!soon && waited.elapsed() < 5000)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(soon);
    EXPECT_EQ(ticks, 1);

    // Waiting work is never lost: ending the ticking runs it, and so does the queue's end;
    // without ticking it runs at once.
    std::atomic<int> ran = 0;
    queue.asyncWithin(20s, [&] { ++ran; });
    queue.stopTicking();
    queue.sync([] {});
    EXPECT_EQ(ran, 1);
    queue.asyncWithin(20s, [&] { ++ran; });
    queue.sync([] {});
    EXPECT_EQ(ran, 2);
    {
        SerialQueue ending("Pellmora.ending");
        ending.startTicking(20s, 20s, [] {});
        ending.asyncWithin(30s, [&] { ++ran; });
    }
    EXPECT_EQ(ran, 3);
}

TEST(SerialQueueDeathTest, SyncFromOwnThreadAbortsInsteadOfDeadlocking)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SerialQueue queue("Pellmora.self");
            queue.sync([&] { queue.sync([] {}); });
        },
        "called from its own thread");
}
