#include "Platform/Hwmon.h"
#include "Platform/PerfUncore.h"
#include "Platform/PowerSupply.h"
#include "System/DataSpeeds.h"
#include "System/TemperatureReader.h"
#include "support/TestSupport.h"
#include "FixtureSupport.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

using namespace pellmora;
using pellmora::test::fixture;

namespace {

std::vector<std::string> names(const std::vector<TemperatureSensor> &sensors)
{
    std::vector<std::string> out;
    for (const auto &s : sensors)
        out.push_back(s.name);
    return out;
}

std::vector<TemperatureSensor> named(std::initializer_list<const char *> list)
{
    std::vector<TemperatureSensor> out;
    for (const char *n : list)
        out.push_back({n, {}});
    return out;
}

// A copy of a recorded machine that a test may change.
QString copyOf(const char *machine, const pellmora::test::TempFolder &dir)
{
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), QString::fromStdString(fixture(machine)) + "/.", dir.path()});
    return dir.path();
}

} // namespace

TEST(TemperatureReader, RecordedMachines)
{
    struct Case {
        const char *machine;
        std::vector<std::string> chosen;
        double celsius;
    };
    const Case cases[] = {
        {"hybrid", {"coretemp Package id 0"}, 58.0},
        {"plain", {"k10temp Tccd1", "k10temp Tccd2"}, 65.5}, // Tctl carries an offset: not a die sensor
        {"arm", {"cpu_thermal temp1"}, 47.222},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.machine);
        TemperatureReader reader(fixture(c.machine));
        EXPECT_EQ(names(reader.sensors()), c.chosen);
        ASSERT_TRUE(reader.cpuTemperature());
        EXPECT_NEAR(*reader.cpuTemperature(), c.celsius, 1e-9);
    }
}

TEST(TemperatureReader, SelectionByName)
{
    // Eight die sensors next to fallbacks: only die sensors, the first six in byte order.
    auto many = named({"zen Tccd8", "zen Tccd7", "zen Tccd6", "zen Tccd5", "zen Tccd4", "zen Tccd3", "zen Tccd2",
                       "zen Tccd1", "coretemp Core 0"});
    EXPECT_EQ(names(TemperatureReader::choose(many)),
              (std::vector<std::string> {"zen Tccd1", "zen Tccd2", "zen Tccd3", "zen Tccd4", "zen Tccd5", "zen Tccd6"}));
    EXPECT_EQ(names(TemperatureReader::choose(named({"k Tccd2", "k Tccd10", "k Tccd1"}))),
              (std::vector<std::string> {"k Tccd1", "k Tccd10", "k Tccd2"}));
    EXPECT_EQ(names(TemperatureReader::choose(named({"nvme Composite", "coretemp Core 4", "acpitz temp1", "k10temp Tctl"}))),
              (std::vector<std::string> {"coretemp Core 4", "k10temp Tctl"}));
    EXPECT_TRUE(TemperatureReader::choose(named({"nvme Composite", "amdgpu edge"})).empty());
}

TEST(TemperatureReader, ThermalZonesOnlyWithoutHwmonSensors)
{
    const auto zones = named({"acpitz", "x86_pkg_temp"});
    EXPECT_EQ(names(TemperatureReader(named({"coretemp Core 0"}), zones).sensors()), (std::vector<std::string> {"coretemp Core 0"}));
    EXPECT_EQ(names(TemperatureReader({}, zones).sensors()), (std::vector<std::string> {"x86_pkg_temp"}));
    EXPECT_FALSE(TemperatureReader({}, {}).cpuTemperature());
}

TEST(TemperatureReader, PlausibleWindowAndMean)
{
    EXPECT_EQ(TemperatureReader::mean({45.0, 47.0, 200.0}), 46.0);
    EXPECT_FALSE(TemperatureReader::mean({9.9, 130.5}));
    EXPECT_EQ(TemperatureReader::mean({10.0, 130.0}), 70.0);
    EXPECT_FALSE(TemperatureReader::mean({}));
}

TEST(ThermalState, TripPointsOfRecordedMachines)
{
    // TCPU at 62 degrees is within 10 of its passive trip at 70; a passive trip at 0 is a placeholder.
    EXPECT_EQ(thermalStateOf(thermalZones(fixture("hybrid"))), ThermalState::fair);
    EXPECT_EQ(thermalStateOf(thermalZones(fixture("arm"))), ThermalState::fair);
    EXPECT_EQ(ThermalStateReader(fixture("plain")).read(), ThermalState::nominal);
}

TEST(ThermalState, Rules)
{
    auto zone = [](double t, std::vector<TripPoint> trips) { return ThermalZone {"z", t, std::move(trips)}; };
    struct Case {
        double celsius;
        ThermalState state;
    };
    const std::vector<TripPoint> trips {{"passive", 80}, {"hot", 95}, {"critical", 100}};
    for (const Case &c : {Case {69.9, ThermalState::nominal}, Case {70, ThermalState::fair}, Case {80, ThermalState::serious},
                          Case {95, ThermalState::critical}, Case {101, ThermalState::critical}}) {
        EXPECT_EQ(thermalStateOf({zone(c.celsius, trips)}), c.state) << c.celsius;
    }
    // The worst zone counts; a zone without a reading does not.
    EXPECT_EQ(thermalStateOf({zone(50, trips), zone(85, trips), ThermalZone {"x", std::nullopt, trips}}), ThermalState::serious);
}

TEST(ThermalState, RisingThrottleCountersAndZoneTemperatures)
{
    pellmora::test::TempFolder dir;
    const QString root = copyOf("hybrid", dir);
    ThermalStateReader reader(root.toStdString());
    EXPECT_EQ(reader.read(), ThermalState::fair);
    EXPECT_EQ(reader.read(), ThermalState::fair); // unchanged counters
    pellmora::test::writeFile(root + "/sys/devices/system/cpu/cpu2/thermal_throttle/core_throttle_count", "4\n");
    EXPECT_EQ(reader.read(), ThermalState::serious);
    EXPECT_EQ(reader.read(), ThermalState::fair); // no rise since
    // A zone that passes its passive trip is read at the next reading.
    pellmora::test::writeFile(root + "/sys/class/thermal/thermal_zone2/temp", "71000\n");
    EXPECT_EQ(reader.read(), ThermalState::serious);
}

TEST(Battery, RecordedMachines)
{
    const auto laptop = SysfsBattery(fixture("hybrid")).battery();
    ASSERT_TRUE(laptop);
    EXPECT_EQ(laptop->level, 73);
    EXPECT_FALSE(laptop->isCharging);
    EXPECT_FALSE(laptop->isPluggedIn);
    EXPECT_EQ(laptop->minutesRemaining, 255); // 38.76 Wh at 9.12 W
    EXPECT_FALSE(laptop->minutesToFull);

    const auto board = SysfsBattery(fixture("arm")).battery();
    ASSERT_TRUE(board);
    EXPECT_EQ(board->level, 51); // 5.0 of 9.8 Ah
    EXPECT_TRUE(board->isCharging);
    EXPECT_TRUE(board->isPluggedIn); // the USB-C supply is online
    EXPECT_EQ(board->minutesToFull, 120);
    EXPECT_FALSE(board->minutesRemaining);

    EXPECT_FALSE(SysfsBattery(fixture("plain")).battery()); // a desktop
    EXPECT_FALSE(LinuxBattery(fixture("plain")).battery());
}

TEST(Battery, KernelFieldRules)
{
    using U = SysfsBattery::Uevent;
    EXPECT_EQ(SysfsBattery::fromUevent(U {{"CAPACITY", "104"}, {"STATUS", "Full"}}, std::nullopt)->level, 100);
    // Without a mains supply to ask, the status tells whether power is connected.
    EXPECT_TRUE(SysfsBattery::fromUevent(U {{"CAPACITY", "80"}, {"STATUS", "Not charging"}}, std::nullopt)->isPluggedIn);
    EXPECT_FALSE(SysfsBattery::fromUevent(U {{"CAPACITY", "80"}, {"STATUS", "Discharging"}}, std::nullopt)->isPluggedIn);
    EXPECT_FALSE(SysfsBattery::fromUevent(U {{"CAPACITY", "80"}, {"PRESENT", "0"}}, std::nullopt));
    EXPECT_FALSE(SysfsBattery::fromUevent(U {{"STATUS", "Discharging"}}, std::nullopt)); // no charge figure
    const auto zeroDraw = SysfsBattery::fromUevent(
        U {{"CAPACITY", "50"}, {"STATUS", "Discharging"}, {"ENERGY_NOW", "1000"}, {"POWER_NOW", "0"}, {"TIME_TO_EMPTY_NOW", "0"}}, false);
    EXPECT_FALSE(zeroDraw->minutesRemaining);

    // Counters near the 64-bit limit and a negative charge: no overflow, a level within 0-100.
    const auto huge = SysfsBattery::fromUevent(
        U {{"STATUS", "Charging"}, {"ENERGY_NOW", "9000000000000000000"}, {"ENERGY_FULL", "9100000000000000000"}}, true);
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->level, 98);
    const auto negative = SysfsBattery::fromUevent(U {{"STATUS", "Charging"}, {"ENERGY_NOW", "-5"},
        {"ENERGY_FULL", "9223372036854775807"}, {"POWER_NOW", "9223372036854775807"}}, true);
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->level, 0);
    EXPECT_EQ(negative->minutesToFull, 60) << "a full charge at the full rate takes an hour";
}

TEST(Battery, UPowerProperties)
{
    QVariantMap device {{"Type", 2u}, {"PowerSupply", true}, {"IsPresent", true}, {"Percentage", 42.6},
                        {"State", 1u}, {"TimeToEmpty", qint64(0)}, {"TimeToFull", qint64(3000)}};
    const auto b = UPowerBattery::fromProperties(device, false);
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, (BatteryInfo {43, true, true, std::nullopt, 50}));
    device["PowerSupply"] = false; // a wireless mouse
    EXPECT_FALSE(UPowerBattery::fromProperties(device, false));
    device["PowerSupply"] = true;
    device["Type"] = 1u; // line power
    EXPECT_FALSE(UPowerBattery::fromProperties(device, false));
}

TEST(DiskCounters, InternalWholeDisksOfRecordedMachines)
{
    struct Case {
        const char *machine;
        std::vector<std::string> disks;
    };
    const Case cases[] = {
        {"hybrid", {"nvme0n1"}},         // not the USB stick, partitions, loop, zram or dm
        {"plain", {"sda", "nvme0n1"}},   // not the optical drive or the md array
        {"arm", {"mmcblk2"}},            // the eMMC, not the SD card
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.machine);
        std::vector<std::string> found;
        for (const auto &d : internalDisks(ProcFs(fixture(c.machine))))
            found.push_back(d.name);
        EXPECT_EQ(found, c.disks);
    }
    const auto plain = DiskCounters::internalDrives(ProcFs(fixture("plain")));
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, (DiskCounters {(8000 + 16000) * 512, (4000 + 12000) * 512, 1000 + 500 + 2000 + 1500, 1300000000}));
    const auto laptop = DiskCounters::internalDrives(ProcFs(fixture("hybrid")));
    ASSERT_TRUE(laptop);
    EXPECT_EQ(laptop->bytesRead, 14223446ull * 512);
    EXPECT_EQ(laptop->nanosBusy, (52133ull + 381422) * 1000000);
    pellmora::test::TempFolder empty;
    EXPECT_FALSE(DiskCounters::internalDrives(ProcFs(empty.path().toStdString())));
}

TEST(DiskCounters, KeptVerdictsTakeADiskThatAppearsAtOnce)
{
    pellmora::test::TempFolder dir;
    const QString root = copyOf("plain", dir);
    const ProcFs fs(root.toStdString());
    DiskVerdicts verdicts;
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto &d : internalDisks(fs, verdicts))
            out.push_back(d.name);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string> {"sda", "nvme0n1"}));
    EXPECT_EQ(names(), (std::vector<std::string> {"sda", "nvme0n1"}));
    // A second internal disk shows up, and a USB stick that is not counted.
    QFile stats(root + "/proc/diskstats");
    ASSERT_TRUE(stats.open(QIODevice::Append));
    stats.write("   8      16 sdb 10 0 80 5 20 0 160 7 0 12 12 0 0 0 0 0 0\n"
                "   8      32 sdc 10 0 80 5 20 0 160 7 0 12 12 0 0 0 0 0 0\n");
    stats.close();
    pellmora::test::writeFile(root + "/sys/block/sdb/removable", "0\n");
    pellmora::test::writeFile(root + "/sys/block/sdc/removable", "1\n");
    EXPECT_EQ(names(), (std::vector<std::string> {"sda", "nvme0n1", "sdb"}));
    const auto counters = DiskCounters::internalDrives(fs, verdicts);
    ASSERT_TRUE(counters);
    EXPECT_EQ(counters->bytesRead, (8000u + 16000 + 80) * 512);
}

TEST(DiskCounters, Rates)
{
    const DiskCounters older {1000, 2000, 10, 5000};
    const DiskCounters newer {1000 + 4000000, 2000 + 1000000, 210, 5000 + 100000000};
    const auto t = newer.rates(older, 2.0);
    ASSERT_TRUE(t);
    EXPECT_DOUBLE_EQ(t->read, 2000000);
    EXPECT_DOUBLE_EQ(t->write, 500000);
    EXPECT_DOUBLE_EQ(t->requestsPerSecond, 100);
    EXPECT_DOUBLE_EQ(*t->wait, 0.0005);

    const auto same = older.rates(older, 1.0);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->read, 0);
    EXPECT_FALSE(same->wait);
    EXPECT_FALSE(newer.rates(older, 0));
    // A counter that went backwards (a reset, a disk removed) gives no rate at all.
    DiskCounters reset = newer;
    reset.bytesWritten = 10;
    EXPECT_FALSE(reset.rates(older, 2.0));
}

TEST(MemoryTraffic, CountersDescribedBySysfs)
{
    const auto events = memoryControllerEvents(fixture("hybrid"));
    ASSERT_EQ(events.size(), 2u); // the free-running unit wins over the programmable one
    EXPECT_EQ(events[0].pmu, "uncore_imc_free_running_0");
    EXPECT_EQ(events[0].type, 24u);
    EXPECT_EQ(events[0].config, 0x20ffu);
    EXPECT_DOUBLE_EQ(events[0].bytesPerCount, 64.0);
    EXPECT_TRUE(events[0].isRead);
    EXPECT_EQ(events[1].config, 0x21ffu);
    EXPECT_FALSE(events[1].isRead);
    EXPECT_TRUE(memoryControllerEvents(fixture("plain")).empty());
    EXPECT_FALSE(MemoryTraffic::create(fixture("plain")));
}

TEST(MemoryTraffic, RatesBetweenSamples)
{
    std::optional<MemoryTraffic::Totals> totals = MemoryTraffic::Totals {1000, 500};
    std::uint64_t now = 5'000'000'000;
    MemoryTraffic traffic([&] { return totals; }, [&] { return now; });
    EXPECT_FALSE(traffic.sample()); // first call: a baseline only
    totals = MemoryTraffic::Totals {1000 + 3e9, 500 + 1e9};
    now += 2'000'000'000;
    const auto t = traffic.sample();
    ASSERT_TRUE(t);
    EXPECT_DOUBLE_EQ(t->read, 1.5e9);
    EXPECT_DOUBLE_EQ(t->write, 5e8);
    EXPECT_TRUE(t->clients.empty());
    now += 1'000'000'000;
    EXPECT_FALSE(traffic.sample()); // nothing moved
    totals = MemoryTraffic::Totals {10, 10};
    now += 1'000'000'000;
    EXPECT_FALSE(traffic.sample()); // went backwards
    totals = MemoryTraffic::Totals {20, 10};
    EXPECT_FALSE(traffic.sample()); // clock did not advance
}

TEST(RAMSpeed, SmbiosMemoryDevices)
{
    // Two DDR4 modules, 64-bit data width, configured at 3200 MT/s; an empty slot.
    auto record = [](unsigned size, unsigned width, unsigned speed, unsigned configured) {
        std::string r(0x28, '\0');
        r[0] = 17;
        r[1] = 0x28;
        r[0x0A] = static_cast<char>(width & 0xFF);
        r[0x0C] = static_cast<char>(size & 0xFF);
        r[0x0D] = static_cast<char>(size >> 8);
        r[0x15] = static_cast<char>(speed & 0xFF);
        r[0x16] = static_cast<char>(speed >> 8);
        r[0x20] = static_cast<char>(configured & 0xFF);
        r[0x21] = static_cast<char>(configured >> 8);
        return r;
    };
    const auto speed = RAMSpeed::fromSmbios({record(8192, 64, 3200, 3200), record(8192, 64, 3600, 3200), record(0, 64, 0, 0)});
    ASSERT_TRUE(speed);
    EXPECT_DOUBLE_EQ(*speed, 2 * 3200e6 * 8);
    EXPECT_FALSE(RAMSpeed::fromSmbios({record(0, 64, 3200, 3200)}));
    EXPECT_FALSE(RAMSpeed::fromSmbios({}));
}
