#include "OrvantaCore/ResourceMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace orvanta;

namespace {

std::vector<CoreTicks> ticks(std::initializer_list<std::pair<uint64_t, uint64_t>> cores)
{
    std::vector<CoreTicks> list;
    for (const auto& [busy, total] : cores) {
        list.push_back(CoreTicks{busy, total});
    }
    return list;
}

// 4 efficiency cores busy 50 of 100 ticks each and 6 performance cores busy 10 of 100 each.
std::pair<std::vector<CoreTicks>, std::vector<CoreTicks>> hybridReadings()
{
    std::vector<CoreTicks> previous(10, CoreTicks{1000, 5000});
    std::vector<CoreTicks> current;
    for (int i = 0; i < 10; ++i) {
        current.push_back(CoreTicks{1000 + (i < 4 ? 50u : 10u), 5100});
    }
    return {previous, current};
}

TEST(CoreLoad, EfficiencyCoresFirstWeightedByTicks)
{
    const auto [previous, current] = hybridReadings();
    const CoreLoad load = coreLoad(previous, current, 4);
    EXPECT_DOUBLE_EQ(load.efficiency, 0.5);
    EXPECT_DOUBLE_EQ(load.performance, 0.1);
    // With all cores as one group the first result is the load of the whole processor.
    EXPECT_DOUBLE_EQ(coreLoad(previous, current, 10).efficiency, 260.0 / 1000.0);
}

TEST(CoreLoad, GroupSizesAreClamped)
{
    const auto [previous, current] = hybridReadings();
    for (const int64_t none : {int64_t{0}, int64_t{-3}}) {
        const CoreLoad load = coreLoad(previous, current, none);
        EXPECT_EQ(load.efficiency, 0);
        EXPECT_DOUBLE_EQ(load.performance, 0.26);
    }
    for (const int64_t all : {int64_t{10}, int64_t{64}}) {
        const CoreLoad load = coreLoad(previous, current, all);
        EXPECT_DOUBLE_EQ(load.efficiency, 0.26);
        EXPECT_EQ(load.performance, 0);
    }
}

TEST(CoreLoad, MismatchedOrEmptyListsAndIdleClocksGiveZero)
{
    EXPECT_EQ(coreLoad(ticks({{1, 2}}), ticks({{1, 2}, {3, 4}}), 1), CoreLoad{});
    EXPECT_EQ(coreLoad({}, {}, 0), CoreLoad{});
    EXPECT_EQ(coreLoad(ticks({{5, 100}, {5, 100}}), ticks({{5, 100}, {5, 100}}), 1), CoreLoad{});
}

TEST(CoreLoad, WeightsByTicksNotByMeanOfShares)
{
    // Core 0: 10 of 10 ticks; core 1: 0 of 90. Mean of shares would be 0.5; by ticks it is 0.1.
    EXPECT_DOUBLE_EQ(coreLoad(ticks({{0, 0}, {0, 0}}), ticks({{10, 10}, {0, 90}}), 2).efficiency, 0.1);
}

TEST(CoreLoad, WrapsAroundAndStaysWithinZeroAndOne)
{
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // Counters that overflowed between readings still give the right share.
    EXPECT_DOUBLE_EQ(coreLoad(ticks({{kMax - 9, kMax - 19}}), ticks({{10, 80}}), 0).performance, 0.2);
    // A busy counter that went backwards gives a huge difference: the share is capped at 1.
    EXPECT_EQ(coreLoad(ticks({{500, 1000}}), ticks({{400, 1100}}), 1).efficiency, 1);
    // A busy count above the total is capped as well.
    EXPECT_EQ(coreLoad(ticks({{0, 0}}), ticks({{200, 100}}), 1).efficiency, 1);
}

TEST(Running, MeanAndPeak)
{
    Running empty;
    EXPECT_EQ(empty.average(), 0);
    EXPECT_EQ(empty.peak, 0);

    Running negative;
    negative.add(-1);
    EXPECT_EQ(negative.peak, -1);

    Running r;
    for (const double x : {2.0, 5.0, 3.0}) {
        r.add(x);
    }
    EXPECT_EQ(r.sum, 10);
    EXPECT_EQ(r.peak, 5);
    EXPECT_EQ(r.count, 3);
    EXPECT_NEAR(r.average(), 3.333333, 1e-6);
}

AppMinuteAccumulator once(double cpu, uint64_t memory, double front, int64_t state, uint64_t read, uint64_t written,
                          uint64_t energy)
{
    AppMinuteAccumulator minute{"App"};
    minute.add(cpu, memory, 0, std::nullopt, 0, front, state, 1, read, written, energy, 0);
    return minute;
}

TEST(AppMinuteAccumulator, NothingReceivedIsNotWorthKeeping)
{
    const AppMinuteAccumulator minute{"Idle"};
    EXPECT_EQ(minute.name, "Idle");
    EXPECT_FALSE(minute.isWorthKeeping());
    EXPECT_FALSE(once(0, 0, 0, 0, 0, 0, 0).isWorthKeeping());
}

TEST(AppMinuteAccumulator, EachConditionAloneKeepsTheMinuteAtItsEdge)
{
    struct Case {
        const char* what;
        AppMinuteAccumulator minute;
        bool keep;
    };
    const Case cases[] = {
        {"memory peak 100 MiB", once(0, 104'857'600, 0, 0, 0, 0, 0), true},
        {"memory peak 1 byte less", once(0, 104'857'599, 0, 0, 0, 0, 0), false},
        {"mean CPU 0.05", once(0.05, 0, 0, 0, 0, 0, 0), true},
        {"mean CPU 0.049", once(0.049, 0, 0, 0, 0, 0, 0), false},
        {"any front time", once(0, 0, 0.001, 0, 0, 0, 0), true},
        {"state 1", once(0, 0, 0, 1, 0, 0, 0), true},
        {"disk 50 MiB", once(0, 0, 0, 0, 52'428'000, 800, 0), true},
        {"disk 1 byte less", once(0, 0, 0, 0, 52'428'000, 799, 0), false},
        {"0.3 W", once(0, 0, 0, 0, 0, 0, 18'000'000'000), true},
        {"1 nJ less", once(0, 0, 0, 0, 0, 0, 17'999'999'999), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.minute.isWorthKeeping(), c.keep) << c.what;
    }
}

TEST(AppMinuteAccumulator, HugeDiskTotalsDoNotWrapIntoSmallOnes)
{
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    EXPECT_TRUE(once(0, 0, 0, 0, kMax, 2, 0).isWorthKeeping());
    EXPECT_TRUE(once(0, 0, 0, 0, 10, kMax, 0).isWorthKeeping());
}

TEST(AppMinuteAccumulator, AddsSumsPeaksAndMaxima)
{
    AppMinuteAccumulator minute{"Mail"};
    minute.add(0.5, 200, 100, 0.25, 3, 2.0, 2, 4, 10, 20, 6'000'000'000, 7);
    minute.add(1.5, 100, 300, std::nullopt, 1, 0.5, 0, 2, 5, 5, 6'000'000'000, 1);
    EXPECT_EQ(minute.cpu.count, 2);
    EXPECT_EQ(minute.cpu.average(), 1.0);
    EXPECT_EQ(minute.memory.peak, 200);
    EXPECT_EQ(minute.resident.peak, 300);
    EXPECT_EQ(minute.pcoreShare.count, 1);
    EXPECT_EQ(minute.pcoreShare.sum, 0.25);
    EXPECT_EQ(minute.pageins, 4u);
    EXPECT_EQ(minute.frontSeconds, 2.5);
    EXPECT_EQ(minute.state, 2);
    EXPECT_EQ(minute.processes, 4);
    EXPECT_EQ(minute.diskRead, 15u);
    EXPECT_EQ(minute.diskWritten, 25u);
    EXPECT_EQ(minute.wakeups, 8u);
    EXPECT_DOUBLE_EQ(minute.watts(), 0.2);
}

TEST(AppMinuteAccumulator, ShareStaysEmptyWithoutSharesAndTotalsWrap)
{
    AppMinuteAccumulator minute{"App"};
    minute.diskRead = std::numeric_limits<uint64_t>::max();
    minute.add(0.1, 1, 1, std::nullopt, 0, 0, 0, 0, 2, 0, 0, 0);
    minute.add(0.1, 1, 1, std::nullopt, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(minute.pcoreShare, Running{});
    EXPECT_EQ(minute.cpu.count, 2);
    EXPECT_EQ(minute.memory.count, 2);
    EXPECT_EQ(minute.resident.count, 2);
    EXPECT_EQ(minute.diskRead, 1u);
}

TEST(OutOfRAM, FootprintBeyondResident)
{
    EXPECT_EQ(outOfRAM(300, 500), 0u);
    EXPECT_EQ(outOfRAM(500, 300), 200u);
    EXPECT_EQ(outOfRAM(500, 500), 0u);
}

TEST(MinuteHealth, SlowdownEdges)
{
    EXPECT_FALSE((MinuteHealth{2, 268'435'455, 0, 499}.isSlowdown()));
    EXPECT_TRUE((MinuteHealth{2, 268'435'455, 0, 500}.isSlowdown()));
    EXPECT_TRUE((MinuteHealth{4, 0, 0, 0}.isSlowdown()));
    EXPECT_TRUE((MinuteHealth{1, 268'435'456, 0, 0}.isSlowdown()));
    EXPECT_FALSE((MinuteHealth{1, 0, std::numeric_limits<uint64_t>::max(), 0}.isSlowdown()));
}

TEST(BehaviourAccumulator, SecondsAreLimitedAndFiledByState)
{
    BehaviourAccumulator b;
    b.add(BehaviourAccumulator::active, 45, std::nullopt);
    b.add(BehaviourAccumulator::idle, -3, std::nullopt);
    b.add(BehaviourAccumulator::idle, 2.5, std::nullopt);
    b.add(BehaviourAccumulator::away, std::nan(""), std::nullopt);
    b.add(BehaviourAccumulator::away, 30, std::nullopt);
    b.add(7, 4, std::nullopt);
    b.add(BehaviourAccumulator::paused, 1, std::nullopt);
    EXPECT_EQ(b.activeSeconds, 30);
    EXPECT_EQ(b.idleSeconds, 2.5);
    EXPECT_EQ(b.awaySeconds, 30);
    EXPECT_EQ(b.pausedSeconds, 5);
}

TEST(BehaviourAccumulator, CountsSwitchesOnlyBetweenActiveFrontApplications)
{
    BehaviourAccumulator b;
    using Front = std::optional<std::string_view>;
    for (const Front front : {Front{"A"}, Front{"A"}, Front{"B"}, Front{}, Front{"B"}, Front{"A"}}) {
        b.add(BehaviourAccumulator::active, 1, front);
    }
    EXPECT_EQ(b.switches, 2);

    BehaviourAccumulator c;
    c.add(BehaviourAccumulator::active, 1, "A");
    c.add(BehaviourAccumulator::idle, 1, "B");
    EXPECT_EQ(c.switches, 0);
    EXPECT_EQ(c.lastFront(), "A");
    c.add(BehaviourAccumulator::active, 1, "B");
    EXPECT_EQ(c.switches, 1);
}

TEST(BehaviourAccumulator, ASwitchAcrossTheMinuteBoundaryCountsInTheNewMinute)
{
    BehaviourAccumulator b;
    b.add(BehaviourAccumulator::active, 10, "A");
    b.add(BehaviourAccumulator::idle, 10, std::nullopt);
    b.startNewMinute();
    EXPECT_EQ(b.activeSeconds, 0);
    EXPECT_EQ(b.idleSeconds, 0);
    EXPECT_EQ(b.switches, 0);
    EXPECT_EQ(b.lastFront(), "A");
    b.add(BehaviourAccumulator::active, 2, "B");
    EXPECT_EQ(b.switches, 1);
}

}  // namespace
