#pragma once

#include "Platform/Hwmon.h"

#include <optional>
#include <string>
#include <vector>

namespace pellmora {

// The chip's temperature: the mean of up to six on-die sensors chosen once, by name, when the
// reader is made. Die sensors are preferred (k10temp/zenpower "Tdie" and "Tccd<n>", coretemp
// "Package id <n>"); without them the fallbacks are "Tctl", coretemp "Core <n>" and the CPU
// thermal zones of ARM and x86 ("cpu_thermal", "cpu-thermal", "soc_thermal", "soc-thermal",
// "x86_pkg_temp"). hwmon answers first; thermal zones only when hwmon has no such sensor.
// Values outside 10 to 130 degrees are dropped. Not for concurrent use.
class TemperatureReader {
public:
    explicit TemperatureReader(const std::string &root = {});
    // For tests and other sources: the sensors to choose from.
    TemperatureReader(const std::vector<TemperatureSensor> &hwmon, const std::vector<TemperatureSensor> &zones);

    std::optional<double> cpuTemperature() const;
    const std::vector<TemperatureSensor> &sensors() const { return m_sensors; }

    static std::vector<TemperatureSensor> choose(const std::vector<TemperatureSensor> &all);
    static std::optional<double> mean(const std::vector<double> &values);

private:
    std::vector<TemperatureSensor> m_sensors;
};

} // namespace pellmora
