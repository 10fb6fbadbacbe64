#include "Platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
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
