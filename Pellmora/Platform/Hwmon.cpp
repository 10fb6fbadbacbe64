#include "Platform/Hwmon.h"

#include "Platform/ProcFs.h"

#include <algorithm>
#include <dirent.h>
#include <unistd.h>

namespace pellmora {

namespace {

// Entry names of a folder that start with prefix, sorted naturally (hwmon2 before hwmon10).
std::vector<std::string> entries(const std::string &dir, const std::string &prefix)
{
    std::vector<std::string> out;
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return out;
    while (dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0)
            out.push_back(name);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(), [](const std::string &a, const std::string &b) {
        if (a.size() != b.size())
            return a.size() < b.size();
        return a < b;
    });
    return out;
}

} // namespace

std::vector<TemperatureSensor> hwmonSensors(const std::string &root)
{
    std::vector<TemperatureSensor> out;
    const std::string base = root + "/sys/class/hwmon/";
    for (const std::string &hw : entries(base, "hwmon")) {
        const std::string dir = base + hw + "/";
        const std::string chip = readFirstLine(dir + "name");
        for (const std::string &file : entries(dir, "temp")) {
            const std::string suffix = "_input";
            if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const std::string stem = file.substr(0, file.size() - suffix.size());
            std::string label = readFirstLine(dir + stem + "_label");
            if (label.empty())
                label = stem;
            out.push_back({chip.empty() ? label : chip + " " + label, dir + file});
        }
    }
    return out;
}

std::vector<TemperatureSensor> thermalZoneSensors(const std::string &root)
{
    std::vector<TemperatureSensor> out;
    const std::string base = root + "/sys/class/thermal/";
    for (const std::string &zone : entries(base, "thermal_zone")) {
        const std::string dir = base + zone + "/";
        const std::string type = readFirstLine(dir + "type");
        if (!type.empty())
            out.push_back({type, dir + "temp"});
    }
    return out;
}

std::optional<double> readCelsius(const std::string &inputPath)
{
    const auto milli = readNumberFile(inputPath);
    if (!milli)
        return std::nullopt;
    return static_cast<double>(*milli) / 1000.0;
}

std::vector<ThermalZone> thermalZones(const std::string &root)
{
    std::vector<ThermalZone> out;
    const std::string base = root + "/sys/class/thermal/";
    for (const std::string &zone : entries(base, "thermal_zone")) {
        const std::string dir = base + zone + "/";
        ThermalZone z;
        z.type = readFirstLine(dir + "type");
        z.tempPath = dir + "temp";
        z.celsius = readCelsius(z.tempPath);
        for (int i = 0; i < 32; ++i) {
            const std::string prefix = dir + "trip_point_" + std::to_string(i);
            const std::string type = readFirstLine(prefix + "_type");
            if (type.empty())
                break;
            if (auto c = readCelsius(prefix + "_temp"))
                z.trips.push_back({type, *c});
        }
        out.push_back(std::move(z));
    }
    return out;
}

ThermalState thermalStateOf(const std::vector<ThermalZone> &zones)
{
    ThermalState worst = ThermalState::nominal;
    for (const ThermalZone &z : zones) {
        if (!z.celsius)
            continue;
        const double t = *z.celsius;
        ThermalState state = ThermalState::nominal;
        for (const TripPoint &trip : z.trips) {
            // A trip at 0 or below is a placeholder of the firmware, not a limit.
            if (trip.celsius <= 0)
                continue;
            ThermalState s = ThermalState::nominal;
            if ((trip.type == "critical" || trip.type == "hot") && t >= trip.celsius)
                s = ThermalState::critical;
            else if (trip.type == "passive" && t >= trip.celsius)
                s = ThermalState::serious;
            else if (trip.type == "passive" && t >= trip.celsius - 10.0)
                s = ThermalState::fair;
            state = std::max(state, s);
        }
        worst = std::max(worst, state);
    }
    return worst;
}

std::vector<std::string> throttleFiles(const std::string &root)
{
    const std::string base = root + "/sys/devices/system/cpu/";
    std::vector<std::string> files;
    for (const std::string &cpu : entries(base, "cpu")) {
        if (cpu.size() < 4 || cpu[3] < '0' || cpu[3] > '9')
            continue;
        for (const char *file : {"/thermal_throttle/core_throttle_count", "/thermal_throttle/package_throttle_count"}) {
            std::string path = base + cpu + file;
            if (::access(path.c_str(), R_OK) == 0)
                files.push_back(std::move(path));
        }
    }
    return files;
}

std::optional<std::uint64_t> throttleEvents(const std::vector<std::string> &files)
{
    std::uint64_t sum = 0;
    bool any = false;
    for (const std::string &file : files) {
        if (auto n = readNumberFile(file)) {
            sum += static_cast<std::uint64_t>(std::max<std::int64_t>(*n, 0));
            any = true;
        }
    }
    if (!any)
        return std::nullopt;
    return sum;
}

ThermalStateReader::ThermalStateReader(std::string root)
    : m_root(std::move(root))
{
}

ThermalState ThermalStateReader::read()
{
    const auto now = std::chrono::steady_clock::now();
    if (!m_listedAt || now - *m_listedAt >= std::chrono::seconds(60)) {
        m_zones = thermalZones(m_root);
        m_throttleFiles = throttleFiles(m_root);
        m_listedAt = now;
    } else {
        for (ThermalZone &z : m_zones)
            z.celsius = readCelsius(z.tempPath);
    }
    ThermalState state = thermalStateOf(m_zones);
    const auto events = throttleEvents(m_throttleFiles);
    if (events && m_previousThrottle && *events > *m_previousThrottle)
        state = std::max(state, ThermalState::serious);
    if (events)
        m_previousThrottle = events;
    return state;
}

} // namespace pellmora
