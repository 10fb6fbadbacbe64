#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellmora {

// One temperature input of the kernel. Its name joins the hwmon chip's name and the input's
// label ("k10temp Tdie", "coretemp Package id 0", "cpu_thermal temp1"); a thermal zone is named by
// its type ("x86_pkg_temp").
struct TemperatureSensor {
    std::string name;
    std::string inputPath; // millidegrees Celsius
};

// Every temperature input under <root>/sys/class/hwmon, in folder order.
std::vector<TemperatureSensor> hwmonSensors(const std::string &root = {});
// Every thermal zone under <root>/sys/class/thermal, in folder order.
std::vector<TemperatureSensor> thermalZoneSensors(const std::string &root = {});
// Degrees Celsius from a millidegree file; absent when unreadable.
std::optional<double> readCelsius(const std::string &inputPath);

struct TripPoint {
    std::string type; // "passive", "active", "hot", "critical"
    double celsius = 0;
};
struct ThermalZone {
    std::string type;
    std::optional<double> celsius;
    std::vector<TripPoint> trips;
    std::string tempPath = {};
};
std::vector<ThermalZone> thermalZones(const std::string &root = {});

// The platform's thermal states: nominal 0, fair 1, serious 2, critical 3.
enum class ThermalState : int { nominal = 0, fair = 1, serious = 2, critical = 3 };

// A zone at or above a hot or critical trip is critical, at or above a passive trip (where the
// kernel starts throttling) serious, within 10 degrees below a passive trip fair.
ThermalState thermalStateOf(const std::vector<ThermalZone> &zones);

// The CPUs' thermal throttle event counter files (core and package); none on machines without
// them.
std::vector<std::string> throttleFiles(const std::string &root = {});
// Their sum; absent when none of them can be read.
std::optional<std::uint64_t> throttleEvents(const std::vector<std::string> &files);

// Thermal state from the trip points, raised to serious while the throttle counters rise.
// Keeps the previous counter sum, so one reader per owner. The zones and their trip points are
// listed once a minute, with the throttle counters; each reading reads only the temperatures and
// counters.
class ThermalStateReader {
public:
    explicit ThermalStateReader(std::string root = {});
    ThermalState read();

private:
    std::string m_root;
    std::optional<std::uint64_t> m_previousThrottle;
    std::vector<ThermalZone> m_zones;
    std::vector<std::string> m_throttleFiles;
    std::optional<std::chrono::steady_clock::time_point> m_listedAt;
};

} // namespace pellmora
