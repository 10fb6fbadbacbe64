#include "System/SystemSampler.h"
#include "support/TestSupport.h"
#include "FixtureSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace pellmora;
using pellmora::test::fixture;
using pellmora::test::kB;
using pellmora::test::writeFile;

namespace {

// A sampler over a recorded machine, with a clock and a disk the test controls.
struct Rig {
    explicit Rig(const std::string &root)
    {
        SystemSampler::Sources s;
        s.fs = ProcFs(root);
        s.clock = [this] { return now; };
        s.disk = [this]() -> std::optional<DiskUsage> {
            ++diskCalls;
            return disk;
        };
        sampler = std::make_unique<SystemSampler>(std::move(s));
    }
    void advance(double seconds)
    {
        now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }

    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(std::chrono::hours(10));
    std::optional<DiskUsage> disk = DiskUsage {100, 1000};
    int diskCalls = 0;
    std::unique_ptr<SystemSampler> sampler;
};

QString copyOf(const char *machine, const pellmora::test::TempFolder &dir)
{
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), QString::fromStdString(fixture(machine)) + "/.", dir.path()});
    return dir.path();
}

} // namespace

TEST(SystemSampler, ReadingsOfTheRecordedLaptop)
{
    Rig rig(fixture("hybrid"));
    const SystemSnapshot s = rig.sampler->sample(false);
    EXPECT_EQ(s.cpu, 0); // no previous ticks yet
    EXPECT_EQ(s.memoryTotal, 16069528 * kB);
    EXPECT_EQ(s.memoryUsed, (4771520 + 934216 + 312280 + 25472 + 61820 + 12288) * kB); // apps + wired + compressed
    EXPECT_EQ(s.swapUsed, (8388604 - 7340028) * kB);
    EXPECT_EQ(s.pressure, MemoryPressure::warning);
    EXPECT_EQ(s.thermalState, ThermalState::fair);
    ASSERT_TRUE(s.battery);
    EXPECT_EQ(s.battery->level, 73);
    // Heat is read on every reading, not only with the panel open, so it never goes stale.
    ASSERT_TRUE(s.temperature);
    EXPECT_DOUBLE_EQ(*s.temperature, 58.0);
    EXPECT_EQ(s.temperatureAt, rig.now);
    EXPECT_EQ(s.disk, (DiskUsage {100, 1000}));
    EXPECT_TRUE(s.topCPU.empty());
    EXPECT_TRUE(s.topMemory.empty());
    EXPECT_FALSE(s.hasAppCPU);
}

TEST(SystemSampler, MachinesWithoutBatteryOrPsi)
{
    Rig desktop(fixture("plain"));
    const auto d = desktop.sampler->sample(false);
    EXPECT_FALSE(d.battery);
    EXPECT_EQ(d.pressure, MemoryPressure::normal);
    EXPECT_EQ(d.swapUsed, 0u);
    EXPECT_DOUBLE_EQ(*d.temperature, 65.5);
    Rig board(fixture("arm"));
    const auto b = board.sampler->sample(false);
    EXPECT_EQ(b.pressure, MemoryPressure::warning); // from MemAvailable: 7.6 %
    EXPECT_TRUE(b.battery->isPluggedIn);
}

TEST(SystemSampler, CpuShareBetweenReadings)
{
    pellmora::test::TempFolder dir;
    const QString root = copyOf("plain", dir);
    Rig rig(root.toStdString());
    EXPECT_EQ(rig.sampler->sample(false).cpu, 0);
    // 300 busy ticks (user 200, system 50, softirq 50) and 700 idle; iowait is not counted.
    writeFile(root + "/proc/stat", "cpu  80200 100 20050 900700 9000 300 250 0 0 0\n");
    EXPECT_DOUBLE_EQ(rig.sampler->sample(false).cpu, 0.3);
    // Same ticks: no time passed, share 0.
    EXPECT_EQ(rig.sampler->sample(false).cpu, 0);
    // An idle counter that went backwards gives no share for that interval...
    writeFile(root + "/proc/stat", "cpu  80300 100 20050 900600 9000 300 250 0 0 0\n");
    EXPECT_EQ(rig.sampler->sample(false).cpu, 0);
    // ...and the next interval is measured from the new baseline.
    writeFile(root + "/proc/stat", "cpu  80400 100 20050 900900 9000 300 250 0 0 0\n");
    EXPECT_DOUBLE_EQ(rig.sampler->sample(false).cpu, 0.25);
}

TEST(SystemSampler, BusyShareIgnoresAnIowaitDip)
{
    CpuTimes a {.cpu = -1, .user = 100, .idle = 900, .iowait = 50};
    CpuTimes b = a;
    b.user = 150;
    b.idle = 950;
    b.iowait = 40; // iowait may step back on a live kernel
    EXPECT_DOUBLE_EQ(*SystemSampler::busyShare(a, b), 0.5);
}

TEST(SystemSampler, DiskSpaceIsCachedForAMinute)
{
    Rig rig(fixture("plain"));
    rig.sampler->sample(false);
    rig.advance(30);
    rig.sampler->sample(false);
    EXPECT_EQ(rig.diskCalls, 1);
    rig.advance(31);
    rig.disk.reset(); // the volume does not answer: the old value, asked again next time
    EXPECT_EQ(rig.sampler->sample(false).disk, (DiskUsage {100, 1000}));
    EXPECT_EQ(rig.diskCalls, 2);
    rig.disk = DiskUsage {50, 1000};
    EXPECT_EQ(rig.sampler->sample(false).disk, (DiskUsage {50, 1000}));
    EXPECT_EQ(rig.diskCalls, 3);
}

TEST(SystemSampler, NeverReadDiskIsAbsent)
{
    Rig rig(fixture("plain"));
    rig.disk.reset();
    EXPECT_FALSE(rig.sampler->sample(false).disk);
}

TEST(SystemSampler, TemperatureIsReadAtMostEverySixSeconds)
{
    pellmora::test::TempFolder dir;
    const QString root = copyOf("arm", dir);
    const QString sensor = root + "/sys/class/hwmon/hwmon0/temp1_input";
    Rig rig(root.toStdString());
    EXPECT_DOUBLE_EQ(*rig.sampler->sample(true).temperature, 47.222);
    writeFile(sensor, "50000\n");
    rig.advance(3);
    EXPECT_DOUBLE_EQ(*rig.sampler->sample(false).temperature, 47.222);
    rig.advance(3);
    EXPECT_DOUBLE_EQ(*rig.sampler->sample(false).temperature, 50.0);
    // An implausible reading is absent and stays absent for the six seconds too.
    writeFile(sensor, "140000\n");
    rig.advance(6);
    const auto hot = rig.sampler->sample(false);
    EXPECT_FALSE(hot.temperature);
    EXPECT_FALSE(hot.temperatureAt);
    writeFile(sensor, "51000\n");
    rig.advance(1);
    EXPECT_FALSE(rig.sampler->sample(false).temperature);
}

TEST(SystemSampler, TopLists)
{
    auto app = [](const char *id, double cpu, std::uint64_t memory) {
        return AppResource {id, id, std::nullopt, cpu, memory, 1};
    };
    const std::vector<AppResource> apps {app("a", 0.0019, 900), app("b", 0.5, 10), app("c", 0.002, 20), app("d", 0.3, 30),
                                         app("e", 0.3, 40), app("f", 0.01, 50), app("g", 0.9, 60), app("h", 0.02, 900)};
    std::vector<QString> cpu, memory;
    for (const auto &a : SystemSampler::topByCPU(apps))
        cpu.push_back(a.id);
    for (const auto &a : SystemSampler::topByMemory(apps))
        memory.push_back(a.id);
    EXPECT_EQ(cpu, (std::vector<QString> {"g", "b", "d", "e", "h"}));
    EXPECT_EQ(memory, (std::vector<QString> {"a", "h", "g", "f", "e"}));
}

TEST(SystemSampler, DetailedReadingScansTheProcesses)
{
    pellmora::test::TempFolder dir;
    const QString root = copyOf("plain", dir);
    writeFile(root + "/proc/77/stat", "77 (atlas) S 1 77 77 0 -1 4194560 0 0 0 0 100 0 0 0 20 0 1 0 5000 0 10 0 0\n");
    writeFile(root + "/proc/77/status", "Name:\tatlas\nVmRSS:\t    2400 kB\nRssAnon:\t    1800 kB\nRssFile:\t     400 kB\n"
                                         "RssShmem:\t     200 kB\nVmSwap:\t    1000 kB\n");
    QFile::link("/opt/atlas/atlas", root + "/proc/77/exe");
    Rig rig(root.toStdString());
    const auto first = rig.sampler->sample(true);
    EXPECT_FALSE(first.hasAppCPU);
    EXPECT_TRUE(first.topCPU.empty());
    ASSERT_EQ(first.topMemory.size(), 1u);
    // The panel's memory is the application's total: in RAM (anonymous and shared) and swapped.
    EXPECT_EQ(first.topMemory[0], (AppResource {"/opt/atlas/atlas", "atlas", std::nullopt, 0, (1800 + 200 + 1000) * 1024, 1}));
    rig.advance(2);
    writeFile(root + "/proc/77/stat", QStringLiteral("77 (atlas) S 1 77 77 0 -1 4194560 0 0 0 0 %1 0 0 0 20 0 1 0 5000 0 10 0 0\n")
                                          .arg(100 + ProcFs::ticksPerSecond())
                                          .toUtf8());
    const auto second = rig.sampler->sample(true);
    EXPECT_TRUE(second.hasAppCPU);
    ASSERT_EQ(second.topCPU.size(), 1u);
    EXPECT_GT(second.topCPU[0].cpu, 0.0);
    const auto plain = rig.sampler->sample(false);
    EXPECT_TRUE(plain.topMemory.empty());
    EXPECT_FALSE(plain.hasAppCPU);
}
