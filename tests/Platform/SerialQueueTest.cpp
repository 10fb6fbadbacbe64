#include "Platform/SerialQueue.h"

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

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
