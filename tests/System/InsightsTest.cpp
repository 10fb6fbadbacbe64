#include "Core/Bytes.h"
#include "System/Insights.h"

#include <gtest/gtest.h>

using namespace pellmora;
using Level = SystemInsight::Level;

namespace {

AppResource app(const char *name, double cpu = 0, std::uint64_t memory = 0)
{
    return AppResource {QString::fromLatin1(name), QString::fromLatin1(name), std::nullopt, cpu, memory, 1};
}

std::vector<QString> ids(const std::vector<SystemInsight> &list)
{
    std::vector<QString> out;
    for (const auto &i : list)
        out.push_back(i.id);
    return out;
}

const SystemInsight *find(const std::vector<SystemInsight> &list, const char *id)
{
    for (const auto &i : list) {
        if (i.id == QLatin1String(id))
            return &i;
    }
    return nullptr;
}

QString textOf(const SystemSnapshot &s, const char *id, const std::vector<double> &history = {})
{
    const auto list = SystemInsight::make(s, history);
    const SystemInsight *i = find(list, id);
    return i ? i->text : QString();
}

} // namespace

TEST(Insights, EverythingWrongAtOnceInLevelOrder)
{
    SystemSnapshot s;
    s.thermalState = ThermalState::serious;
    s.temperature = 95;
    s.pressure = MemoryPressure::critical;
    s.disk = DiskUsage {3000000000, 500000000000};
    s.battery = BatteryInfo {15, false, false, std::nullopt, std::nullopt};
    const auto list = SystemInsight::make(s, std::vector<double>(10, 0.9));
    EXPECT_EQ(ids(list), (std::vector<QString> {"heat", "memory", "disk", "cpu", "battery-low"}));
    EXPECT_EQ(list[0].level, Level::critical);
    EXPECT_EQ(list[0].symbol, "thermometer.high");
    EXPECT_EQ(list[0].text, "Your computer is hot and slowing itself down to cool off.");
    EXPECT_EQ(list[1].level, Level::critical);
    EXPECT_EQ(list[2].level, Level::critical);
    EXPECT_EQ(list[2].text, "Storage is almost full — only " + Bytes::file(3000000000) + " left.");
    EXPECT_EQ(list[3].text, "CPU has been busy (90%).");
    EXPECT_EQ(list[4].text, "Battery is low (15%).");
    EXPECT_EQ(list[4].symbol, "battery.25");
}

TEST(Insights, HeatNamesTheCpuLeaderOnlyWhenMeasured)
{
    SystemSnapshot s;
    s.thermalState = ThermalState::fair;
    s.topCPU = {app("Atlas", 0.5)};
    s.hasAppCPU = true;
    EXPECT_EQ(textOf(s, "heat"), "Your computer is getting warm — Atlas is working it hardest.");
    s.hasAppCPU = false;
    EXPECT_EQ(textOf(s, "heat"), "Your computer is getting warm.");
    s.temperature = 99; // a fair state does not look at the temperature
    EXPECT_EQ(textOf(s, "heat"), "Your computer is getting warm.");
}

TEST(Insights, ChipTemperatureThreshold)
{
    struct Case {
        double celsius;
        const char *text;
    };
    for (const Case &c : {Case {89.9, ""}, Case {90.0, "The chip is at 90°C."}, Case {97.8, "The chip is at 97°C."}}) {
        SystemSnapshot s;
        s.temperature = c.celsius;
        EXPECT_EQ(textOf(s, "heat"), QString::fromUtf8(c.text)) << c.celsius;
    }
}

TEST(Insights, MemoryPressureAndSwapClause)
{
    SystemSnapshot s;
    s.pressure = MemoryPressure::warning;
    s.swapUsed = 1073741824;
    EXPECT_EQ(textOf(s, "memory"), "Memory is under pressure.");
    s.swapUsed = 1073741825;
    s.topMemory = {app("Atlas", 0, 3221225472)};
    EXPECT_EQ(textOf(s, "memory"), "Memory is under pressure and " + Bytes::memory(1073741825) + " of swap is in use. Atlas is using the most ("
                                       + Bytes::memory(3221225472) + ").");
    s.pressure = MemoryPressure::critical;
    EXPECT_EQ(textOf(s, "memory"), "Memory is nearly full, so apps will feel slow. Atlas is using the most (" + Bytes::memory(3221225472) + ").");
    s.pressure = MemoryPressure::normal;
    EXPECT_EQ(textOf(s, "memory"), "");
}

TEST(Insights, CpuHistoryWindow)
{
    SystemSnapshot s;
    EXPECT_EQ(textOf(s, "cpu", std::vector<double>(4, 1.0)), "");
    EXPECT_EQ(textOf(s, "cpu", std::vector<double>(5, 0.7)), "CPU has been busy (70%).");
    s.topCPU = {app("Atlas", 0.6)};
    s.hasAppCPU = true;
    EXPECT_EQ(textOf(s, "cpu", std::vector<double>(5, 0.7)), "CPU has been busy (70%), mostly Atlas.");
    std::vector<double> twelve {1.0, 1.0};
    twelve.insert(twelve.end(), 10, 0.69);
    EXPECT_EQ(textOf(s, "cpu", twelve), "");
}

TEST(Insights, StorageLevels)
{
    struct Case {
        std::int64_t free, total;
        std::optional<Level> level;
    };
    const Case cases[] = {
        {4999999999, 1000000000000, Level::critical},
        {5000000000, 1000000000000, Level::warning}, // below 20 GB
        {30000000000, 400000000000, Level::warning}, // 7.5 %
        {30000000000, 250000000000, std::nullopt},   // 12 %
    };
    for (const Case &c : cases) {
        SystemSnapshot s;
        s.disk = DiskUsage {c.free, c.total};
        const auto list = SystemInsight::make(s, {});
        const SystemInsight *i = find(list, "disk");
        ASSERT_EQ(i != nullptr, c.level.has_value()) << c.free << " of " << c.total;
        if (i) {
            EXPECT_EQ(i->level, *c.level);
        }
    }
    SystemSnapshot s;
    s.disk = DiskUsage {30000000000, 400000000000};
    EXPECT_EQ(textOf(s, "disk"), "Storage is getting full: " + Bytes::file(30000000000) + " free of " + Bytes::file(400000000000) + ".");
}

TEST(Insights, BatteryLowOnlyUnpluggedAtTwentyOrLess)
{
    struct Case {
        int level;
        bool plugged;
        bool warns;
    };
    for (const Case &c : {Case {20, false, true}, Case {21, false, false}, Case {5, true, false}}) {
        SystemSnapshot s;
        s.battery = BatteryInfo {c.level, true, c.plugged, std::nullopt, std::nullopt};
        EXPECT_EQ(find(SystemInsight::make(s, {}), "battery-low") != nullptr, c.warns) << c.level;
    }
}

TEST(Insights, AllClearOnlyWhenNothingFires)
{
    const auto healthy = SystemInsight::make(SystemSnapshot {}, {});
    ASSERT_EQ(healthy.size(), 1u);
    EXPECT_EQ(healthy[0], (SystemInsight {"ok", Level::good, "checkmark.circle", "Everything looks healthy."}));
    const auto busy = SystemInsight::make(SystemSnapshot {}, std::vector<double>(5, 1.0));
    EXPECT_EQ(ids(busy), (std::vector<QString> {"cpu"}));
}

TEST(Insights, StableOrderWithinALevel)
{
    SystemSnapshot s;
    s.thermalState = ThermalState::fair;
    s.pressure = MemoryPressure::critical;
    EXPECT_EQ(ids(SystemInsight::make(s, {})), (std::vector<QString> {"memory", "heat"}));
}

TEST(Insights, LevelRawValuesAndColours)
{
    EXPECT_EQ(SystemInsight::levelFromRaw(3), Level::critical);
    EXPECT_FALSE(SystemInsight::levelFromRaw(4));
    EXPECT_FALSE(SystemInsight::levelFromRaw(-1));
    EXPECT_NE(SystemInsight::color(Level::good), SystemInsight::color(Level::critical));
}

TEST(HeatLevel, Grades)
{
    struct Case {
        std::optional<double> celsius;
        ThermalState state;
        HeatLevel level;
    };
    const Case cases[] = {
        {std::nullopt, ThermalState::nominal, HeatLevel::normal}, {std::nullopt, ThermalState::fair, HeatLevel::warm},
        {44.9, ThermalState::nominal, HeatLevel::cool},           {45, ThermalState::nominal, HeatLevel::normal},
        {70, ThermalState::fair, HeatLevel::warm},                {85, ThermalState::nominal, HeatLevel::hot},
        {30, ThermalState::critical, HeatLevel::throttling},      {40, ThermalState::fair, HeatLevel::cool},
    };
    for (const Case &c : cases)
        EXPECT_EQ(heatLevel(c.celsius, c.state), c.level) << c.celsius.value_or(-1) << " " << static_cast<int>(c.state);
}
