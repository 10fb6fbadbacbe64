#include "Platform/CpuTopology.h"
#include "Platform/ProcFs.h"
#include "System/KernelStats.h"
#include "support/TestSupport.h"
#include "FixtureSupport.h"

#include <QDir>
#include <QFile>

#include <thread>

#include <gtest/gtest.h>

using namespace pellmora;
using pellmora::test::fixture;
using pellmora::test::kB;

TEST(ProcStat, MachineLineFirstThenEveryCpuWithAllCounters)
{
    const auto lines = ProcFs(fixture("hybrid")).cpuTimes();
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[0].cpu, -1);
    EXPECT_EQ(lines[0].user, 160000u);
    EXPECT_EQ(lines[0].iowait, 3000u);
    EXPECT_EQ(lines[16].cpu, 15);
    const CpuTimes &c0 = lines[1];
    EXPECT_EQ(c0.cpu, 0);
    // busy = user + nice + system + irq + softirq + steal; iowait is in neither sum.
    EXPECT_EQ(c0.busy(), 12000u + 30 + 3000 + 40 + 25);
    EXPECT_EQ(c0.total(), c0.busy() + 150000u);
}

TEST(ProcStat, ShortAndForeignLinesAreSkipped)
{
    const auto lines = ProcFs::parseStat("cpu 1 2 3 4\ncpufreq 9 9 9 9\ncpu7 1 2\nintr 5\ncpu3 10 0 5 100 7\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].cpu, -1);
    EXPECT_EQ(lines[1].cpu, 3);
    EXPECT_EQ(lines[1].iowait, 7u);
    EXPECT_EQ(lines[1].steal, 0u);
}

TEST(CpuTopology, RecordedMachines)
{
    struct Case {
        const char *machine;
        const char *chip;
        int processors;
        int efficiency;
    };
    const Case cases[] = {
        {"hybrid", "12th Gen Intel(R) Core(TM) i7-1260P", 16, 8},
        {"plain", "AMD Ryzen 7 5700G with Radeon Graphics", 8, 0},
        {"arm", "Pine64 Pinebook Pro", 6, 4}, // four little cores of capacity 485, two big of 1024
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.machine);
        const CpuTopology t = CpuTopology::read(fixture(c.machine));
        EXPECT_EQ(t.chipName, c.chip);
        EXPECT_EQ(t.processorCount(), c.processors);
        EXPECT_EQ(static_cast<int>(t.efficiencyCpus.size()), c.efficiency);
    }
    EXPECT_TRUE(CpuTopology::read(fixture("hybrid")).isEfficiency(8));
    EXPECT_FALSE(CpuTopology::read(fixture("hybrid")).isEfficiency(7));
}

TEST(CpuTopology, EqualCapacitiesMeanOneKindOfCore)
{
    pellmora::test::TempFolder dir;
    const QString root = dir.path();
    pellmora::test::writeFile(root + "/sys/devices/system/cpu/possible", "0-1\n");
    pellmora::test::writeFile(root + "/sys/devices/system/cpu/cpu0/cpu_capacity", "1024\n");
    pellmora::test::writeFile(root + "/sys/devices/system/cpu/cpu1/cpu_capacity", "1024\n");
    EXPECT_TRUE(CpuTopology::read(root.toStdString()).efficiencyCpus.empty());
}

TEST(KernelStats, CoreTicksPutEfficiencyCoresFirst)
{
    const std::string root = fixture("hybrid");
    const auto ticks = KernelStats::coreTicks(ProcFs(root), CpuTopology::read(root));
    ASSERT_EQ(ticks.size(), 16u);
    // cpu8, the first atom core, leads; cpu0, the first big core, follows the eight atoms.
    EXPECT_EQ(ticks[0], (CoreTicks {4080 + 30 + 3008 + 40 + 25, 4080 + 30 + 3008 + 40 + 25 + 158000}));
    EXPECT_EQ(ticks[8], (CoreTicks {12000 + 30 + 3000 + 40 + 25, 12000 + 30 + 3000 + 40 + 25 + 150000}));
}

TEST(KernelStats, TicksThatStepBackGiveNoInterval)
{
    const std::vector<CoreTicks> before {{10, 100}, {20, 200}};
    EXPECT_TRUE(KernelStats::ticksAdvanced(before, {{15, 150}, {20, 200}}));
    EXPECT_FALSE(KernelStats::ticksAdvanced(before, {{15, 90}, {20, 200}})); // idle stepped back
    EXPECT_FALSE(KernelStats::ticksAdvanced(before, {{15, 150}}));           // a CPU went offline
    EXPECT_FALSE(KernelStats::ticksAdvanced({}, {}));
}

TEST(KernelStats, BreakdownOfRecordedMachinesAddsUpToTheTotal)
{
    struct Case {
        const char *machine;
        std::uint64_t apps, wired, compressed, cached, free; // kB
    };
    const Case cases[] = {
        {"hybrid", 4771520 + 934216, 312280 + 25472 + 61820 + 12288, 0, 412340 + (6824416 - 934216) + 10240 + 560120, 3079032},
        // zsmalloc pages win over Zswap: 25,000 pages of 4 KiB
        {"plain", 4200000, 200000 + 20000 + 40000 + 10000 + 524288, 100000, 100000 + 4800000 + 400000, 22373712},
        {"arm", 2950000, 98000, 0, 10000 + 350000 + 2000 + 40000, 510000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.machine);
        const ProcFs fs(fixture(c.machine));
        const auto mem = fs.memInfo();
        ASSERT_TRUE(mem);
        const auto b = KernelStats::breakdown(*mem, fs.vmStat().value_or(VmStat {}), mem->memTotal, 4096);
        EXPECT_EQ(b.apps, c.apps * kB);
        EXPECT_EQ(b.wired, c.wired * kB);
        EXPECT_EQ(b.compressed, c.compressed * kB);
        EXPECT_EQ(b.cached, c.cached * kB);
        EXPECT_EQ(b.free, c.free * kB);
        EXPECT_EQ(b.apps + b.wired + b.compressed + b.cached + b.free, mem->memTotal);
    }
}

TEST(KernelStats, BreakdownNeverWrapsWhenThePartsExceedTheTotal)
{
    MemInfo m;
    m.anonPages = 900;
    m.cached = 100;
    m.shmem = 300; // more shared memory than cache: the file cache counts as 0
    const auto b = KernelStats::breakdown(m, VmStat {}, 1000, 4096);
    EXPECT_EQ(b.apps, 1200u);
    EXPECT_EQ(b.cached, 0u);
    EXPECT_EQ(b.free, 0u);
}

TEST(KernelStats, PressureLevels)
{
    EXPECT_EQ(KernelStats::pressure(ProcFs(fixture("hybrid"))), MemoryPressure::warning); // some avg10 12.5
    EXPECT_EQ(KernelStats::pressure(ProcFs(fixture("plain"))), MemoryPressure::normal);
    // No PSI: 300,000 of 3,960,000 kB available is 7.6 %, below 10 %.
    EXPECT_EQ(KernelStats::pressure(ProcFs(fixture("arm"))), MemoryPressure::warning);

    struct Case {
        double some, full;
        MemoryPressure level;
    };
    for (const Case &c : {Case {0, 0, MemoryPressure::normal}, Case {9.99, 9.99, MemoryPressure::normal},
                          Case {10, 0, MemoryPressure::warning}, Case {50, 10, MemoryPressure::critical}}) {
        Pressure p;
        p.some.avg10 = c.some;
        p.full.avg10 = c.full;
        EXPECT_EQ(KernelStats::pressureFrom(p, std::nullopt), c.level) << c.some << " " << c.full;
    }
    struct Share {
        std::uint64_t available;
        MemoryPressure level;
    };
    for (const Share &s : {Share {49, MemoryPressure::critical}, Share {50, MemoryPressure::warning},
                           Share {99, MemoryPressure::warning}, Share {100, MemoryPressure::normal}}) {
        MemInfo m;
        m.memTotal = 1000;
        m.memAvailable = s.available;
        m.hasMemAvailable = true;
        EXPECT_EQ(KernelStats::pressureFrom(std::nullopt, m), s.level) << s.available;
    }
    EXPECT_EQ(KernelStats::pressureFrom(std::nullopt, std::nullopt), MemoryPressure::normal);
}

TEST(KernelStats, PressureRawValues)
{
    EXPECT_EQ(static_cast<int>(MemoryPressure::normal), 1);
    EXPECT_EQ(static_cast<int>(MemoryPressure::warning), 2);
    EXPECT_EQ(static_cast<int>(MemoryPressure::critical), 4);
    EXPECT_EQ(memoryPressureFromRaw(4), MemoryPressure::critical);
    EXPECT_FALSE(memoryPressureFromRaw(3));
    EXPECT_FALSE(memoryPressureFromRaw(0));
}

TEST(ProcFs, MissingPressureFileMeansNoPsi)
{
    EXPECT_FALSE(ProcFs(fixture("arm")).pressure("memory"));
    const auto p = ProcFs(fixture("hybrid")).pressure("memory");
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->some.avg10, 12.5);
    EXPECT_DOUBLE_EQ(p->full.avg60, 1.0);
    EXPECT_EQ(p->full.totalMicros, 2212345u);
}

TEST(ProcFs, VmStatGivesItsFewCountersWithTheSwapPages)
{
    const VmStat v = ProcFs::parseVmStat("nr_free_pages 10\nnr_zspages 7\npgmajfault 12\npswpin 300\npswpout 4000\n"
                                         "pswpin_extra 9\npgpgin 5\n");
    EXPECT_EQ(v.zspages, 7u);
    EXPECT_EQ(v.pgmajfault, 12u);
    EXPECT_EQ(v.pswpin, 300u);
    EXPECT_EQ(v.pswpout, 4000u);
    EXPECT_EQ(ProcFs::parseVmStat("pswpout\n").pswpout, 0u);
}

// The live system's counters stay open on the reading thread: every reading is whole and fresh,
// and the files close with the thread.
TEST(ProcFs, LiveCountersReadAgainAreWholeAndCloseWithTheirThread)
{
    const auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
    const auto before = openFiles();
    qsizetype during = 0;
    std::thread reader([&] {
        const ProcFs fs;
        for (int i = 0; i < 3; ++i) {
            const auto times = fs.cpuTimes();
            ASSERT_GE(times.size(), 2u);
            EXPECT_EQ(times.front().cpu, -1);
            const auto mem = fs.memInfo();
            ASSERT_TRUE(mem);
            EXPECT_GT(mem->memTotal, 0u);
            std::string text;
            ASSERT_TRUE(readKernelFile("/proc/vmstat", text));
            EXPECT_NE(text.find("\npgfault "), std::string::npos);
            EXPECT_EQ(text.back(), '\n');
        }
        during = openFiles();
    });
    reader.join();
    EXPECT_GT(during, before);
    EXPECT_EQ(openFiles(), before);
    // A recorded tree's files are read anew each time: a changed file shows its new text.
    pellmora::test::TempFolder dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("proc")));
    const ProcFs recorded(dir.path().toStdString());
    for (const char *line : {"cpu 1 2 3 4\n", "cpu 9 2 3 4\n"}) {
        QFile file(dir.file("proc/stat.new"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(line);
        file.close();
        QFile::remove(dir.file("proc/stat"));
        ASSERT_TRUE(file.rename(dir.file("proc/stat")));
        const auto times = recorded.totalCpuTimes();
        ASSERT_TRUE(times);
        EXPECT_EQ(times->user, line[4] == '1' ? 1u : 9u);
    }
}

TEST(ProcFs, CpuListsParse)
{
    EXPECT_EQ(parseCpuList("0-3,8,10-11\n"), (std::vector<int> {0, 1, 2, 3, 8, 10, 11}));
    EXPECT_EQ(parseCpuList("5"), (std::vector<int> {5}));
    EXPECT_TRUE(parseCpuList("").empty());
    // Ends of the int range: the counter must not overflow past the last CPU.
    EXPECT_EQ(parseCpuList("2147483647"), (std::vector<int> {2147483647}));
    EXPECT_EQ(parseCpuList("2147483646-2147483647"), (std::vector<int> {2147483646, 2147483647}));
    EXPECT_EQ(parseCpuList("-3,2"), (std::vector<int> {2})) << "no CPU has a negative number";
}

TEST(ProcFs, ProcessStatWithBlanksAndParenthesesInTheName)
{
    const std::string stat = "4242 (Web (Content) 2) S 1 4242 4242 0 -1 4194560 9000 0 77 0 250 50 0 0 20 0 31 0 "
                             "123456 2000000000 30000 18446744073709551615 1 1 0 0 0 0 0 4096 0 0 0 0 17 3 0 0 0 0 0\n";
    const auto r = ProcFs::parseProcessStat(stat);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pid, 4242);
    EXPECT_EQ(r->majorFaults, 77u);
    EXPECT_EQ(r->cpuNanos, 300u * (1000000000u / ProcFs::ticksPerSecond()));
    EXPECT_EQ(r->startTicks, 123456u);
    EXPECT_FALSE(r->kernelThread);
    const auto k = ProcFs::parseProcessStat("2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 0 0 0 20 0 1 0 3 0 0 18446744073709551615 0 0\n");
    ASSERT_TRUE(k);
    EXPECT_TRUE(k->kernelThread);
    EXPECT_FALSE(ProcFs::parseProcessStat("12 (cut"));
}
