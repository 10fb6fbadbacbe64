#include "System/ResourceEventNotes.h"

#include "Core/Bytes.h"
#include "Core/Fmt.h"
#include "System/AppProcessScanner.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace pellmora::EventNotes {

namespace {

QString memory(uint64_t bytes)
{
    return Bytes::memory(qint64(std::min<uint64_t>(bytes, uint64_t(std::numeric_limits<qint64>::max()))));
}

} // namespace

QString stateName(TrackingState state)
{
    switch (state) {
    case TrackingState::tracking: return QStringLiteral("Active");
    case TrackingState::idle: return QStringLiteral("Idle");
    case TrackingState::away: return QStringLiteral("Away");
    case TrackingState::paused: return QStringLiteral("Paused");
    }
    return {};
}

QString pressureName(MemoryPressure pressure)
{
    switch (pressure) {
    case MemoryPressure::normal: return QStringLiteral("Normal");
    case MemoryPressure::warning: return QStringLiteral("High");
    case MemoryPressure::critical: return QStringLiteral("Critical");
    }
    return {};
}

QString thermalName(int rawState)
{
    switch (rawState) {
    case 0: return QStringLiteral("Nominal");
    case 1: return QStringLiteral("Fair");
    case 2: return QStringLiteral("Serious");
    default: return rawState < 0 ? QStringLiteral("Nominal") : QStringLiteral("Critical");
    }
}

QString activity(TrackingState from, TrackingState to, int idleMinutes)
{
    QString detail = stateName(from) + QStringLiteral(" \u2192 ") + stateName(to) + QLatin1Char('.');
    if (to == TrackingState::idle)
        detail += QStringLiteral(" No keyboard or mouse for %1 minutes.").arg(std::max(idleMinutes, 1));
    return detail;
}

QString configChanged(const QString &label)
{
    return QStringLiteral("Now: ") + label + QLatin1Char('.');
}

QString pressure(MemoryPressure now, uint64_t swapUsed, const std::vector<AppProcesses> &apps)
{
    QStringList most;
    for (size_t i = 0; i < apps.size() && i < 2; ++i)
        most << apps[i].name + QLatin1Char(' ') + memory(apps[i].footprint);
    return QStringLiteral("Memory pressure ") + pressureName(now).toLower() + QStringLiteral(", ")
        + memory(swapUsed) + QStringLiteral(" of swap in use. Most memory: ") + most.join(QStringLiteral(", "))
        + QLatin1Char('.');
}

QString heat(int fromRawState, int toRawState)
{
    return QStringLiteral("Heat ") + (toRawState > fromRawState ? QStringLiteral("rose") : QStringLiteral("eased"))
        + QStringLiteral(" to ") + thermalName(toRawState) + QLatin1Char('.');
}

QString powerSource(bool pluggedIn, std::optional<int> batteryLevel)
{
    if (pluggedIn)
        return QStringLiteral("Plugged in.");
    QString detail = QStringLiteral("Running on battery");
    if (batteryLevel)
        detail += QStringLiteral(" (%1%)").arg(*batteryLevel);
    return detail + QLatin1Char('.');
}

QString lowPower(bool on)
{
    return on ? QStringLiteral("Low Power Mode on.") : QStringLiteral("Low Power Mode off.");
}

QString slowdown(const SystemMinute &minute, const std::vector<AppMinute> &apps)
{
    QStringList reasons;
    if (minute.lagMilliseconds >= orvanta::MinuteHealth::kStallMilliseconds)
        reasons << QStringLiteral("the computer stalled for ") + Fmt::seconds(minute.lagMilliseconds);
    if (minute.swapIn > 0)
        reasons << memory(minute.swapIn) + QStringLiteral(" read back from the SSD");
    if (minute.pressure >= orvanta::MinuteHealth::kCriticalPressure)
        reasons << QStringLiteral("memory was critical");
    QString detail = reasons.join(QStringLiteral(", "));
    if (!detail.isEmpty())
        detail[0] = detail[0].toUpper();
    detail += QLatin1Char('.');

    std::vector<const AppMinute *> byMemory;
    for (const AppMinute &a : apps)
        byMemory.push_back(&a);
    std::stable_sort(byMemory.begin(), byMemory.end(), [](auto *a, auto *b) { return a->memory > b->memory; });
    QStringList most;
    for (size_t i = 0; i < byMemory.size() && i < 3; ++i)
        most << byMemory[i]->name + QLatin1Char(' ') + memory(byMemory[i]->memory);
    if (!most.isEmpty())
        detail += QStringLiteral(" Most memory: ") + most.join(QStringLiteral(", ")) + QLatin1Char('.');

    std::vector<const AppMinute *> busy;
    for (const AppMinute &a : apps) {
        if (a.cpu >= 0.25)
            busy.push_back(&a);
    }
    std::stable_sort(busy.begin(), busy.end(), [](auto *a, auto *b) { return a->cpu > b->cpu; });
    QStringList busiest;
    for (size_t i = 0; i < busy.size() && i < 2; ++i)
        busiest << busy[i]->name + QLatin1Char(' ') + Fmt::cores(busy[i]->cpu);
    if (!busiest.isEmpty())
        detail += QStringLiteral(" Busiest: ") + busiest.join(QStringLiteral(", ")) + QLatin1Char('.');
    return detail;
}

QString app(const QString &name, bool opened)
{
    return name + (opened ? QStringLiteral(" was opened.") : QStringLiteral(" was closed."));
}

QString slept()
{
    return QStringLiteral("The computer went to sleep.");
}

QString woke(std::optional<double> secondsAsleep)
{
    if (!secondsAsleep)
        return QStringLiteral("The computer woke up.");
    return QStringLiteral("Woke after ") + Fmt::duration(*secondsAsleep) + QStringLiteral(" asleep.");
}

} // namespace pellmora::EventNotes
