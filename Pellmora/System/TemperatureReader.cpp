#include "System/TemperatureReader.h"

#include <algorithm>
#include <string_view>

namespace pellmora {

namespace {

constexpr std::string_view preferredNames[] = {"Tdie", "Tccd", "Package id"};
constexpr std::string_view fallbackNames[] = {"Tctl", "Core ", "cpu_thermal", "cpu-thermal",
                                              "soc_thermal", "soc-thermal", "x86_pkg_temp"};
constexpr std::size_t maxSensors = 6;

bool contains(const std::string &name, std::string_view part)
{
    return name.find(part) != std::string::npos;
}

} // namespace

std::vector<TemperatureSensor> TemperatureReader::choose(const std::vector<TemperatureSensor> &all)
{
    std::vector<TemperatureSensor> candidates;
    for (const TemperatureSensor &s : all) {
        if (std::any_of(std::begin(preferredNames), std::end(preferredNames), [&](auto p) { return contains(s.name, p); }))
            candidates.push_back(s);
    }
    if (candidates.empty()) {
        for (const TemperatureSensor &s : all) {
            if (std::any_of(std::begin(fallbackNames), std::end(fallbackNames), [&](auto p) { return contains(s.name, p); }))
                candidates.push_back(s);
        }
    }
    // Byte order, so "Tccd10" comes before "Tccd2" as the kernel's names sort.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TemperatureSensor &a, const TemperatureSensor &b) { return a.name < b.name; });
    if (candidates.size() > maxSensors)
        candidates.resize(maxSensors);
    return candidates;
}

std::optional<double> TemperatureReader::mean(const std::vector<double> &values)
{
    double sum = 0;
    int kept = 0;
    for (double v : values) {
        if (v >= 10.0 && v <= 130.0) {
            sum += v;
            ++kept;
        }
    }
    if (kept == 0)
        return std::nullopt;
    return sum / kept;
}

TemperatureReader::TemperatureReader(const std::string &root)
    : TemperatureReader(hwmonSensors(root), thermalZoneSensors(root))
{
}

TemperatureReader::TemperatureReader(const std::vector<TemperatureSensor> &hwmon, const std::vector<TemperatureSensor> &zones)
{
    m_sensors = choose(hwmon);
    if (m_sensors.empty())
        m_sensors = choose(zones);
}

std::optional<double> TemperatureReader::cpuTemperature() const
{
    std::vector<double> values;
    values.reserve(m_sensors.size());
    for (const TemperatureSensor &s : m_sensors) {
        if (auto c = readCelsius(s.inputPath))
            values.push_back(*c);
    }
    return mean(values);
}

} // namespace pellmora
