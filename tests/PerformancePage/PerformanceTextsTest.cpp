// What the performance page writes and works out from one reading: tiles, memory card, speed
// panels, cores and chart time labels.
#include "Core/Bytes.h"
#include "Platform/ProcFs.h"
#include "UI/Performance/PerformanceServices.h"
#include "UI/Performance/PerformanceTexts.h"
#include "UI/Performance/SpeedTiles.h"
#include "System/ThisComputer.h"

#include <QLocale>

#include <cmath>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::PerformanceTexts;

namespace {

class PerformanceTextsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(saved); }
    QLocale saved;
};

LiveResources reading()
{
    LiveResources r;
    r.at = QDateTime::fromSecsSinceEpoch(1796119200, Qt::UTC);
    r.memoryUsed = 12884901888ull;
    r.memoryTotal = 17179869184ull;
    return r;
}

AppProcesses app(const QString &name, double cores, std::optional<double> pshare)
{
    AppProcesses a;
    a.id = name;
    a.name = name;
    a.cpuCores = cores;
    a.recentPcoreShare = pshare;
    return a;
}

} // namespace

TEST_F(PerformanceTextsTest, PercentRoundsHalvesAwayAndMarksTinyShares)
{
    EXPECT_EQ(percent(0.125), "13%");
    EXPECT_EQ(percent(0.004), "0%");
    EXPECT_EQ(percent(1.0), "100%");
    EXPECT_EQ(percent(std::nan("")), "0%");
    EXPECT_EQ(percentText(0.004), "<1%");
    EXPECT_EQ(percentText(0), "0%");
    EXPECT_EQ(percentText(0.005), "<1%"); // any share above 0 and below 1 %
    EXPECT_EQ(percentText(0.01), "1%");
    EXPECT_EQ(percentText(0.994), "99%");
    EXPECT_EQ(percentText(0.995), "100%");
    EXPECT_EQ(percentText(1.5), "150%");
}

TEST_F(PerformanceTextsTest, MemoryAndSwapTiles)
{
    struct Case {
        MemoryPressure pressure;
        const char *value;
        Tint tint;
    };
    for (const Case &c : {Case {MemoryPressure::normal, "Normal", Tint::green}, Case {MemoryPressure::warning, "High", Tint::orange},
                          Case {MemoryPressure::critical, "Critical", Tint::red}}) {
        LiveResources r = reading();
        r.pressure = c.pressure;
        const Tile t = tiles(r, std::nullopt, 0)[0];
        EXPECT_EQ(t.title, "Memory");
        EXPECT_EQ(t.value, c.value);
        EXPECT_EQ(t.tint, c.tint);
        EXPECT_EQ(t.detail, memory(r.memoryUsed) + " of " + memory(r.memoryTotal) + " RAM in use");
    }

    LiveResources r = reading();
    r.swapUsed = 3ull << 30;
    r.swapInRate = 1048576;
    Tile swap = tiles(r, std::nullopt, 0)[1];
    EXPECT_EQ(swap.title, "SSD used as memory");
    EXPECT_EQ(swap.value, memory(3ull << 30));
    EXPECT_EQ(swap.detail, "Reading " + memory(1048576) + "/s back from the SSD");
    EXPECT_EQ(swap.tint, Tint::orange);
    r.swapInRate = 1048575;
    swap = tiles(r, std::nullopt, 0)[1];
    EXPECT_EQ(swap.detail, "Not reading from the SSD right now");
    EXPECT_EQ(swap.tint, Tint::secondary);
}

// Swap on zram is compressed RAM, not the SSD: the texts say "swap" there.
TEST_F(PerformanceTextsTest, SwapOnZramIsCalledSwap)
{
    EXPECT_EQ(ProcFs::parseSwapAreas("Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                                     "/dev/zram0                              partition\t8388604\t\t1024\t\t100\n"),
              (std::vector<std::string> {"/dev/zram0"}));
    EXPECT_TRUE(ProcFs::parseSwapAreas("Filename Type Size Used Priority\n").empty());
    EXPECT_TRUE(PerformanceServices::swapIsZramOnly({"/dev/zram0", "/dev/zram1"}));
    EXPECT_FALSE(PerformanceServices::swapIsZramOnly({"/dev/zram0", "/swapfile"}));
    EXPECT_FALSE(PerformanceServices::swapIsZramOnly({"/dev/nvme0n1p3"}));
    EXPECT_FALSE(PerformanceServices::swapIsZramOnly({}));

    LiveResources r = reading();
    r.swapUsed = 3ull << 30;
    r.pressure = MemoryPressure::warning;
    setSwapPlace(SwapPlace::zram);
    const Tile swap = tiles(r, std::nullopt, 0)[1];
    const std::vector<MemoryPart> parts = legendParts(r);
    const QString sentence = memorySentence(r);
    const QString header = mapSwapHeader(r);
    setSwapPlace(SwapPlace::ssd);
    EXPECT_EQ(swap.title, "Swap used as memory");
    EXPECT_EQ(swap.detail, "Not reading from swap right now");
    EXPECT_EQ(parts.back().title, "In swap");
    EXPECT_TRUE(parts.back().meaning.contains("zram"));
    EXPECT_TRUE(sentence.contains(" is parked in swap."));
    EXPECT_EQ(header, "Swap \u00B7 " + memory(3ull << 30) + " parked");
    for (const QString &text : QStringList {swap.title, swap.detail.value_or(QString()), parts.back().title, parts.back().meaning, sentence, header})
        EXPECT_FALSE(text.contains("SSD")) << text.toStdString();
}

TEST_F(PerformanceTextsTest, CPUTileOnOneKindAndHybridMachines)
{
    LiveResources r = reading();
    r.cpu = 0.125;
    r.cpuPerformance = 0.42;
    r.cpuEfficiency = 0.07;
    Tile cpu = tiles(r, std::nullopt, 0)[2];
    EXPECT_EQ(cpu.value, "13%");
    EXPECT_FALSE(cpu.detail.has_value());
    EXPECT_EQ(cpu.tint, Tint::accent);
    cpu = tiles(r, std::nullopt, 4)[2];
    EXPECT_EQ(cpu.detail, QString::fromUtf8("Fast cores 42% · efficiency 7%"));

    r.cpu = 0.8;
    EXPECT_EQ(tiles(r, std::nullopt, 0)[2].tint, Tint::orange);
    r.cpu = 0.79;
    EXPECT_EQ(tiles(r, std::nullopt, 0)[2].tint, Tint::accent);
}

TEST_F(PerformanceTextsTest, HeatTileByTemperatureAndThermalState)
{
    struct Case {
        std::optional<double> temperature;
        ThermalState state;
        const char *value;
        const char *detail;
        Tint tint;
    };
    const Case cases[] = {
        {40.0, ThermalState::serious, "Slowing down", "40\u00B0C", Tint::red},
        {std::nullopt, ThermalState::critical, "Slowing down", "Chip temperature", Tint::red},
        {std::nullopt, ThermalState::fair, "Warm", "Chip temperature", Tint::orange},
        {std::nullopt, ThermalState::nominal, "Normal", "Chip temperature", Tint::green},
        {44.9, ThermalState::nominal, "Cool", "44\u00B0C", Tint::green},
        {45.0, ThermalState::nominal, "Normal", "45\u00B0C", Tint::green},
        {45.7, ThermalState::nominal, "Normal", "45\u00B0C", Tint::green},
        {70.0, ThermalState::nominal, "Warm", "70\u00B0C", Tint::orange},
        {85.0, ThermalState::fair, "Hot", "85\u00B0C", Tint::red},
    };
    for (const Case &c : cases) {
        LiveResources r = reading();
        r.thermal = c.state;
        const Tile heat = tiles(r, c.temperature, 0)[3];
        EXPECT_EQ(heat.title, "Heat");
        EXPECT_EQ(heat.value, c.value) << c.detail;
        EXPECT_EQ(heat.detail, QString::fromUtf8(c.detail));
        EXPECT_EQ(heat.tint, c.tint) << c.value;
    }
}

TEST_F(PerformanceTextsTest, MemoryCardTextsAtTheirThresholds)
{
    LiveResources r = reading();
    EXPECT_EQ(usedPercent(r), 75);
    EXPECT_EQ(ramTileDetail(r), "of " + memory(r.memoryTotal) + QString::fromUtf8(" · 75% full"));
    r.memoryTotal = 0;
    r.memoryUsed = 0;
    EXPECT_EQ(usedPercent(r), 0); // a total of 0 counts as 1 byte

    r = reading();
    r.swapUsed = 268435455;
    EXPECT_EQ(memorySentence(r), "Your apps fit in RAM (" + memory(r.memoryUsed) + "); almost nothing is on the SSD. This is the healthy state.");
    r.swapUsed = 268435456;
    EXPECT_TRUE(memorySentence(r).contains("Memory pressure is normal"));
    EXPECT_TRUE(memorySentence(r).startsWith(memory(r.memoryUsed) + " is in RAM and " + memory(268435456) + " is parked on the SSD."));
    r.pressure = MemoryPressure::warning;
    EXPECT_TRUE(memorySentence(r).contains("Your apps want more than RAM holds, so the computer keeps moving memory"));

    struct Case {
        uint64_t swap;
        double in;
        const char *detail;
        Tint tint;
    };
    const QString reading1M = "Reading " + memory(1048576) + "/s of it back into RAM right now";
    const Case cases[] = {
        {0, 0, "Nothing parked there", Tint::secondary},
        {5, 1048575, "Parked there; not being read right now", Tint::secondary},
        {1073741823, 0, "Parked there; not being read right now", Tint::secondary},
        {1073741824, 0, "Parked there; not being read right now", Tint::orange},
        {5, 1048576, nullptr, Tint::secondary},
    };
    for (const Case &c : cases) {
        LiveResources s = reading();
        s.swapUsed = c.swap;
        s.swapInRate = c.in;
        EXPECT_EQ(ssdTileDetail(s), c.detail ? QString::fromUtf8(c.detail) : reading1M);
        EXPECT_EQ(ssdTileTint(s), c.tint);
    }
}

TEST_F(PerformanceTextsTest, MemoryMapPartsAndHeaders)
{
    LiveResources r = reading();
    r.breakdown = {8ull << 30, 1ull << 30, 0, 0, 7ull << 30};
    auto parts = legendParts(r);
    ASSERT_EQ(parts.size(), 5u); // no swap: no swap part
    QStringList ids;
    for (const auto &p : parts)
        ids << p.id;
    EXPECT_EQ(ids, QStringList({"apps", "wired", "compressed", "cached", "free"}));
    EXPECT_EQ(parts[1].title, ThisComputer::systemName() + " itself");
    EXPECT_EQ(parts[3].color, Tint::cached);
    EXPECT_EQ(mapHeader(r), QString::fromUtf8("RAM · ") + memory(r.memoryTotal) + " in this computer");
    EXPECT_TRUE(mapSwapHeader(r).isEmpty());
    EXPECT_EQ(partHelp(parts[0]), "Apps: " + memory(8ull << 30) + QString::fromUtf8(" — What your open apps are using"));

    r.swapUsed = 2ull << 30;
    parts = legendParts(r);
    ASSERT_EQ(parts.size(), 6u);
    EXPECT_EQ(parts[5].id, "ssd");
    EXPECT_EQ(parts[5].title, "On the SSD");
    EXPECT_EQ(parts[5].color, Tint::orange);
    EXPECT_EQ(mapSwapHeader(r), QString::fromUtf8("SSD · ") + memory(2ull << 30) + " parked");
}

TEST_F(PerformanceTextsTest, BarSegmentsShareTheWidth)
{
    LiveResources r = reading();
    r.memoryTotal = 16ull << 30;
    r.breakdown = {8ull << 30, 0, 0, 0, 0};
    // Five parts, no swap: (300 - 8) x 0.5.
    auto segs = barSegments(ramParts(r), r.memoryTotal, 0, 300);
    ASSERT_EQ(segs.size(), 1u); // parts of 0 bytes are left out of the bar
    EXPECT_DOUBLE_EQ(segs[0].width, 146);
    // With 16 GiB of swap: available 282, the apps take a quarter.
    segs = barSegments(ramParts(r), r.memoryTotal, 16ull << 30, 300);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_DOUBLE_EQ(segs[0].width, 70.5);
    EXPECT_EQ(segs[1].part, -1);
    EXPECT_DOUBLE_EQ(segs[1].width, 141);

    // A tiny part is still 2 points, a tiny swap 3.
    r.breakdown = {4ull << 30, 1, 0, 0, 4ull << 30};
    segs = barSegments(ramParts(r), r.memoryTotal, 1, 300);
    ASSERT_EQ(segs.size(), 4u);
    EXPECT_DOUBLE_EQ(segs[1].width, 2);
    EXPECT_DOUBLE_EQ(segs[3].width, 3);
}

TEST_F(PerformanceTextsTest, BarNeverRunsPastItsFrame)
{
    // Readings the kernel's counters can give: parts adding up to far more than the total, a
    // total of 0, huge swap, and bars narrower than the gaps and minimum widths.
    const uint64_t big = uint64_t(1) << 62;
    const std::vector<KernelStats::MemoryBreakdown> breakdowns = {
        {big, big, big, big, big}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {16ull << 30, 16ull << 30, 0, 0, 0}};
    for (const auto &b : breakdowns)
        for (uint64_t total : {uint64_t(0), uint64_t(1), uint64_t(16) << 30})
            for (uint64_t swap : {uint64_t(0), uint64_t(1), big})
                for (double width : {0.0, 1.0, 7.0, 20.0, 300.0, 1200.0}) {
                    LiveResources r;
                    r.breakdown = b;
                    r.memoryTotal = total;
                    for (const Segment &s : barSegments(ramParts(r), total, swap, width)) {
                        EXPECT_GE(s.x, 0);
                        EXPECT_GE(s.width, 0);
                        EXPECT_LE(s.x + s.width, width + 1e-9) << width << " " << total << " " << swap;
                    }
                }
}

TEST_F(PerformanceTextsTest, SpeedPanelTexts)
{
    SSDTraffic ssd;
    ssd.requestsPerSecond = 0.9;
    ssd.wait = 0.001;
    EXPECT_EQ(requestText(ssd), "Almost no requests right now.");
    ssd.requestsPerSecond = 5;
    ssd.wait.reset();
    EXPECT_EQ(requestText(ssd), "Almost no requests right now.");
    ssd.requestsPerSecond = 1.4;
    ssd.wait = 0.0004;
    EXPECT_EQ(requestText(ssd), "1 requests a second, each waiting under 1 ms.");
    ssd.requestsPerSecond = 12.5;
    ssd.wait = 0.0025;
    EXPECT_EQ(requestText(ssd), "13 requests a second, each waiting about 2.5 ms.");
    ssd.requestsPerSecond = 1234;
    ssd.wait = 0.003;
    EXPECT_EQ(requestText(ssd), "1,234 requests a second, each waiting about 3 ms.");

    LiveResources live = reading();
    ssd.read = 10e6;
    ssd.write = 0;
    EXPECT_EQ(swapText(ssd, live), "None of this is memory swapping.");
    live.swapInRate = 20e6;
    EXPECT_EQ(swapText(ssd, live), "100% of this is memory swapping (" + Bytes::rate(20e6) + ").");
    live.swapInRate = 1e6;
    EXPECT_EQ(swapText(ssd, live), "10% of this is memory swapping (" + Bytes::rate(1e6) + ").");
    ssd.read = 0;
    EXPECT_EQ(swapText(ssd, live), "None of this is memory swapping.");
    // Swap on zram never reaches the drive; a computer without swap is not told about swapping.
    ssd.read = 10e6;
    live.swapInRate = 1e6;
    live.swapOutRate = 2e6;
    const struct {
        SwapPlace place;
        QString text;
    } swapLines[] = {
        {SwapPlace::ssd, "30% of this is memory swapping (" + Bytes::rate(3e6) + ")."},
        {SwapPlace::zram, "None of this is memory swapping."},
        {SwapPlace::none, QString()},
    };
    for (const auto &line : swapLines) {
        setSwapPlace(line.place);
        const QString text = swapText(ssd, live);
        setSwapPlace(SwapPlace::ssd);
        EXPECT_EQ(text, line.text) << int(line.place);
    }

    // The SSD's share is taken against the faster of the tested directions.
    SSDSpeedTest::Result result {2.8e9, 3.1e9, QDateTime::currentDateTime()};
    ssd.read = 3.1e9 / 2;
    EXPECT_DOUBLE_EQ(ssdShare(ssd, result), 0.5);
    EXPECT_TRUE(ssdTopSpeedLine(ssd, result).startsWith("50% of its tested top speed (reads " + Bytes::rate(2.8e9)));

    EXPECT_FALSE(speedComparison(std::nullopt, result).has_value());
    EXPECT_TRUE(speedComparison(100e9, std::nullopt)->endsWith("Run the quick SSD test below to see the exact difference on this computer."));
    SSDSpeedTest::Result slow {3e9, 2e9, QDateTime::currentDateTime()};
    EXPECT_TRUE(speedComparison(100e9, slow)->contains(QString::fromUtf8("RAM is about 33× faster")));

    EXPECT_EQ(testButtonText(true, true), QString::fromUtf8("Testing…"));
    EXPECT_EQ(testButtonText(false, false), "Test SSD Speed");
    EXPECT_EQ(testButtonText(false, true), "Test Again");

    RAMTraffic ram;
    ram.read = 0;
    ram.write = 0;
    EXPECT_TRUE(ramTopSpeedLine(ram, 50e9).startsWith("0% of the"));
    ram.read = 60e9;
    EXPECT_TRUE(ramTopSpeedLine(ram, 50e9).startsWith("120% of the"));
    ram.read = 100;
    ram.clients = {{"fast", "Fast cores", 90.1}, {"media", "Screen, video & camera", 0.9}, {"other", "Other", 1}};
    const auto shown = shownClients(ram);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(clientsText(shown), QString::fromUtf8("Who's using it: Fast cores 90% · Other 1%"));
    // What is missing, and how to give it where a user can.
    EXPECT_EQ(ramAbsent(false, false),
              "This computer's memory controller has no counters the kernel can read, so RAM speed isn't shown.");
    EXPECT_TRUE(ramAbsent(true, true).contains("so RAM speed isn't shown."));
    EXPECT_TRUE(ramAbsent(true, true).contains("sudo sysctl kernel.perf_event_paranoid=0"));
    EXPECT_TRUE(ramAbsent(true, true).contains("CAP_PERFMON"));
    EXPECT_FALSE(ramAbsent(true, true).contains("firmware"));
    EXPECT_TRUE(ramAbsent(true, false).contains("/sys/firmware/dmi/entries"));
    for (bool counters : {false, true})
        EXPECT_FALSE(ramAbsent(counters, false).contains("macOS"));
}

TEST_F(PerformanceTextsTest, FillBarKeepsAStubAndItsWidth)
{
    EXPECT_DOUBLE_EQ(FillBar::filledWidth(-0.5, 200), 3);
    EXPECT_DOUBLE_EQ(FillBar::filledWidth(0, 200), 3);
    EXPECT_DOUBLE_EQ(FillBar::filledWidth(0.001, 200), 3);
    EXPECT_DOUBLE_EQ(FillBar::filledWidth(1.7, 200), 200);
    EXPECT_DOUBLE_EQ(FillBar::filledWidth(std::nan(""), 200), 3);
    EXPECT_DOUBLE_EQ(FillBar::filledWidth(0.5, 2), 2);
}

TEST_F(PerformanceTextsTest, RightNowLines)
{
    EXPECT_FALSE(rightNow({}, true).has_value());
    // No application tells its kind of core (always so on Linux): no line rather than "nothing".
    EXPECT_FALSE(rightNow({app("A", 3, std::nullopt)}, true).has_value());

    const std::vector<AppProcesses> one = {app("Editor", 0.5, 0.99), app("Idle", 0.01, 1.0), app("Busy", 9, std::nullopt)};
    EXPECT_EQ(rightNow(one, true), "Right now: Editor 50% (each as a share of one core).");
    EXPECT_EQ(rightNow(one, false), "Right now: nothing noticeable is running here.");

    EXPECT_EQ(rightNow({app("X", 0.125, 1.0)}, true), "Right now: X 13% (each as a share of one core).");
    EXPECT_EQ(rightNow({app("X", std::nan(""), 1.0), app("Y", 0.1, 1.0)}, true), "Right now: Y 10% (each as a share of one core).");

    const std::vector<AppProcesses> three = {app("A", 0.1, 1), app("B", 0.3, 1), app("C", 0.1, 1)};
    EXPECT_EQ(rightNow(three, true), "Right now: B 30%, A 10%, C 10% (each as a share of one core).");
    const std::vector<AppProcesses> five = {app("C", 0.04, 1), app("A", 2.3, 1), app("E", 0.03, 1), app("B", 0.45, 1), app("D", 0.035, 1)};
    EXPECT_EQ(rightNow(five, true), "Right now: A 230%, B 45%, C 4%, and 2 more (each as a share of one core).");
}

TEST_F(PerformanceTextsTest, CoreKeysSayComputer)
{
    EXPECT_EQ(fastKey(6).title, "Fast cores (6 in this computer)");
    EXPECT_EQ(efficientKey(8).title, "Efficiency cores (8 in this computer)");
    EXPECT_EQ(oneKindKey(4).title, "Cores (4 in this computer)");
    EXPECT_EQ(oneKindKey(4).text, "This computer has one kind of core, so there's no fast/efficiency split.");
    EXPECT_FALSE(efficientKey(8).text.contains("macOS"));
}

TEST_F(PerformanceTextsTest, HistoryTimeFormatSwitchesAtFourMinutes)
{
    std::deque<LiveResources> history;
    EXPECT_EQ(historyTimeFormat(history), "HHmmss");
    LiveResources a = reading();
    LiveResources b = a;
    b.at = a.at.addSecs(239);
    history = {a, b};
    EXPECT_EQ(historyTimeFormat(history), "HHmmss");
    history.back().at = a.at.addSecs(240);
    EXPECT_EQ(historyTimeFormat(history), "jmm");
}
