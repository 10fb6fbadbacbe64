#pragma once

#include "Platform/Hwmon.h"
#include "System/SystemSampler.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace pellmora {

// One plain-language finding for the system panel.
struct SystemInsight {
    enum class Level : int { good = 0, info = 1, warning = 2, critical = 3 };

    QString id;     // "heat", "memory", "cpu", "disk", "battery-low" or "ok"
    Level level = Level::good;
    QString symbol; // a Symbol table name
    QString text;
    bool operator==(const SystemInsight &) const = default;

    static std::optional<Level> levelFromRaw(int raw);
    static QColor color(Level level); // green, blue, orange, red

    // Heat, memory, CPU, storage and battery findings, highest level first (stable), or the one
    // all-clear when none is above info.
    static std::vector<SystemInsight> make(const SystemSnapshot &snapshot, const std::vector<double> &cpuHistory);
};

// How hot the computer is, from the thermal state and the chip temperature.
enum class HeatLevel { cool, normal, warm, hot, throttling };
HeatLevel heatLevel(std::optional<double> temperature, ThermalState state);

} // namespace pellmora
