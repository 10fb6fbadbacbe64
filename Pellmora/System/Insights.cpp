#include "System/Insights.h"

#include "Core/Bytes.h"

#include <algorithm>
#include <cmath>

namespace pellmora {

namespace {

constexpr std::uint64_t swapClauseAbove = 1073741824; // 1 GiB
constexpr std::int64_t storageCritical = 5000000000;
constexpr std::int64_t storageLow = 20000000000;

QString memoryText(std::uint64_t bytes)
{
    return Bytes::memory(static_cast<qint64>(std::min<std::uint64_t>(bytes, INT64_MAX)));
}

} // namespace

std::optional<SystemInsight::Level> SystemInsight::levelFromRaw(int raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<Level>(raw);
}

QColor SystemInsight::color(Level level)
{
    switch (level) {
    case Level::good: return QColor(52, 199, 89);
    case Level::info: return QColor(0, 122, 255);
    case Level::warning: return QColor(255, 149, 0);
    case Level::critical: return QColor(255, 59, 48);
    }
    return {};
}

std::vector<SystemInsight> SystemInsight::make(const SystemSnapshot &s, const std::vector<double> &cpuHistory)
{
    const AppResource *memoryLeader = s.topMemory.empty() ? nullptr : &s.topMemory.front();
    const AppResource *cpuLeader = s.hasAppCPU && !s.topCPU.empty() ? &s.topCPU.front() : nullptr;
    std::vector<SystemInsight> list;

    // Heat
    if (s.thermalState == ThermalState::serious || s.thermalState == ThermalState::critical) {
        list.push_back({"heat", Level::critical, "thermometer.high", "Your computer is hot and slowing itself down to cool off."});
    } else if (s.thermalState == ThermalState::fair) {
        QString text = QStringLiteral("Your computer is getting warm");
        if (cpuLeader)
            text += QStringLiteral(" — ") + cpuLeader->name + QStringLiteral(" is working it hardest");
        list.push_back({"heat", Level::warning, "thermometer.medium", text + QLatin1Char('.')});
    } else if (s.temperature && *s.temperature >= 90.0) {
        list.push_back({"heat", Level::warning, "thermometer.high",
                        QStringLiteral("The chip is at %1°C.").arg(static_cast<long long>(std::trunc(*s.temperature)))});
    }

    // Memory
    const QString leaderClause = memoryLeader
        ? QStringLiteral(" ") + memoryLeader->name + QStringLiteral(" is using the most (") + memoryText(memoryLeader->memory) + QStringLiteral(").")
        : QString();
    if (s.pressure == MemoryPressure::critical) {
        list.push_back({"memory", Level::critical, "memorychip", QStringLiteral("Memory is nearly full, so apps will feel slow.") + leaderClause});
    } else if (s.pressure == MemoryPressure::warning) {
        QString text = QStringLiteral("Memory is under pressure");
        if (s.swapUsed > swapClauseAbove)
            text += QStringLiteral(" and ") + memoryText(s.swapUsed) + QStringLiteral(" of swap is in use");
        list.push_back({"memory", Level::warning, "memorychip", text + QLatin1Char('.') + leaderClause});
    }

    // CPU: the mean of the last ten samples, when there are at least five
    const std::size_t n = std::min<std::size_t>(cpuHistory.size(), 10);
    if (n >= 5) {
        double sum = 0;
        for (std::size_t i = cpuHistory.size() - n; i < cpuHistory.size(); ++i)
            sum += cpuHistory[i];
        const double mean = sum / static_cast<double>(n);
        if (mean >= 0.7) {
            QString text = QStringLiteral("CPU has been busy (%1%)").arg(static_cast<long long>(std::trunc(mean * 100)));
            if (cpuLeader)
                text += QStringLiteral(", mostly ") + cpuLeader->name;
            list.push_back({"cpu", Level::warning, "cpu", text + QLatin1Char('.')});
        }
    }

    // Storage
    if (s.disk) {
        const DiskUsage &d = *s.disk;
        const double total = d.total < 1 ? 1.0 : static_cast<double>(d.total);
        if (d.free < storageCritical) {
            list.push_back({"disk", Level::critical, "internaldrive",
                            QStringLiteral("Storage is almost full — only ") + Bytes::file(d.free) + QStringLiteral(" left.")});
        } else if (d.free < storageLow || static_cast<double>(d.free) / total < 0.1) {
            list.push_back({"disk", Level::warning, "internaldrive",
                            QStringLiteral("Storage is getting full: ") + Bytes::file(d.free) + QStringLiteral(" free of ")
                                + Bytes::file(d.total) + QLatin1Char('.')});
        }
    }

    // Battery
    if (s.battery && !s.battery->isPluggedIn && s.battery->level <= 20) {
        list.push_back({"battery-low", Level::warning, "battery.25", QStringLiteral("Battery is low (%1%).").arg(s.battery->level)});
    }

    const bool anyAboveInfo = std::any_of(list.begin(), list.end(), [](const SystemInsight &i) { return i.level > Level::info; });
    if (!anyAboveInfo)
        list.insert(list.begin(), {"ok", Level::good, "checkmark.circle", "Everything looks healthy."});
    std::stable_sort(list.begin(), list.end(), [](const SystemInsight &a, const SystemInsight &b) { return a.level > b.level; });
    return list;
}

HeatLevel heatLevel(std::optional<double> temperature, ThermalState state)
{
    if (state == ThermalState::serious || state == ThermalState::critical)
        return HeatLevel::throttling;
    if (!temperature)
        return state == ThermalState::fair ? HeatLevel::warm : HeatLevel::normal;
    if (*temperature < 45)
        return HeatLevel::cool;
    if (*temperature < 70)
        return HeatLevel::normal;
    if (*temperature < 85)
        return HeatLevel::warm;
    return HeatLevel::hot;
}

} // namespace pellmora
