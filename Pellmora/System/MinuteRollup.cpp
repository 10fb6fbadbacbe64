#include "System/MinuteRollup.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pellmora {

int64_t roundedHalfAway(double value)
{
    if (!std::isfinite(value))
        return 0;
    if (std::fabs(value) >= 9.0e18)
        return value > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return std::llround(value);
}

uint64_t truncatedBytes(double value)
{
    if (!(value > 0))
        return 0;
    if (value >= 1.8e19)
        return std::numeric_limits<uint64_t>::max();
    return uint64_t(value);
}

namespace {

template <class Key, class Value, class Add>
void addTo(std::vector<std::pair<Key, Value>> &entries, const Key &key, Add &&add, Value fresh)
{
    auto found = std::find_if(entries.begin(), entries.end(), [&](const auto &e) { return e.first == key; });
    if (found == entries.end())
        entries.push_back({key, std::move(fresh)});
    else
        add(found->second);
}

double peakOf(const orvanta::Running &running)
{
    return running.count > 0 ? running.peak : 0;
}

} // namespace

void MinuteRollup::add(const MinuteSample &s)
{
    if (s.comparable) {
        m_comparable = true;
        m_cpu.add(s.cpu);
        m_cpuPerformance.add(s.cpuPerformance);
        m_cpuEfficiency.add(s.cpuEfficiency);
        m_swapIn += s.swapInBytes;
        m_swapOut += s.swapOutBytes;
        if (s.ram) {
            m_ramRead.add(s.ram->read);
            m_ramWrite.add(s.ram->write);
            m_ramTotal.add(s.ram->read + s.ram->write);
        }
        if (s.ssd) {
            m_ssdRead.add(s.ssd->read);
            m_ssdWrite.add(s.ssd->write);
            m_ssdTotal.add(s.ssd->read + s.ssd->write);
            if (s.ssdWaitSeconds && s.ssdRequestsPerSecond >= 1)
                m_ssdWait.add(*s.ssdWaitSeconds * 1000000.0);
        }
    }
    m_memoryUsed.add(double(s.memoryUsed));
    m_compressed.add(double(s.compressed));
    m_swapUsed = s.swapUsed;
    m_pressure = std::max(m_pressure, s.pressureLevel);
    m_thermal = std::max(m_thermal, s.thermal);
    m_lag = std::max(m_lag, s.lagMilliseconds);
    std::optional<std::string> front;
    if (s.frontmost)
        front = s.frontmost->toStdString();
    m_behaviour.add(s.activity, s.seconds, front ? std::optional<std::string_view>(*front) : std::nullopt);
    m_appsOpen = std::max(m_appsOpen, s.appsOpen);

    // Every sample credits its set-up, so a closed minute always has one.
    const double credit = std::max(s.seconds, 0.001);
    addTo(m_configSeconds, s.config.key(), [&](ConfigTime &t) { t.seconds += credit; },
        ConfigTime {s.config, credit});

    m_frozenApps.add(s.frozenApps);
    m_efficientApps.add(s.efficientApps);
    m_frozenMemory.add(double(s.frozenMemory));
    if (s.battery)
        m_battery = s.battery;
    if (s.onAC)
        m_onAC = s.onAC;
    if (s.lowPower)
        m_lowPower = true;
    if (s.frontmost)
        addTo(m_frontSeconds, *s.frontmost, [&](double &total) { total += s.seconds; }, s.seconds);
}

void MinuteRollup::addTail(const MinuteSample &s, double seconds)
{
    if (s.comparable && m_cpu.count == 0) {
        m_cpu.add(s.cpu);
        m_cpuPerformance.add(s.cpuPerformance);
        m_cpuEfficiency.add(s.cpuEfficiency);
        if (s.ram && m_ramTotal.count == 0) {
            m_ramRead.add(s.ram->read);
            m_ramWrite.add(s.ram->write);
            m_ramTotal.add(s.ram->read + s.ram->write);
        }
        if (s.ssd && m_ssdTotal.count == 0) {
            m_ssdRead.add(s.ssd->read);
            m_ssdWrite.add(s.ssd->write);
            m_ssdTotal.add(s.ssd->read + s.ssd->write);
        }
    }
    if (!(seconds > 0))
        return;
    m_behaviour.add(s.activity, seconds, std::nullopt);
    addTo(m_configSeconds, s.config.key(), [&](ConfigTime &t) { t.seconds += seconds; }, ConfigTime {s.config, seconds});
    if (s.frontmost)
        addTo(m_frontSeconds, *s.frontmost, [&](double &total) { total += seconds; }, seconds);
}

bool MinuteRollup::holdsReadings() const
{
    const orvanta::BehaviourAccumulator &b = m_behaviour;
    return m_comparable || b.activeSeconds + b.idleSeconds + b.awaySeconds + b.pausedSeconds >= 0.5;
}

void MinuteRollup::addTemperature(double celsius)
{
    m_temperature.add(celsius);
}

void MinuteRollup::raiseProcesses(int64_t count)
{
    m_processes = std::max(m_processes, count);
}

orvanta::AppMinuteAccumulator &MinuteRollup::app(const QString &key, const QString &name)
{
    auto found = m_apps.find(key);
    if (found == m_apps.end())
        found = m_apps.insert(key, orvanta::AppMinuteAccumulator(name.toStdString()));
    return found.value();
}

std::pair<SystemMinute, std::vector<AppMinute>> MinuteRollup::finish(const QDateTime &start, uint64_t memoryTotal)
{
    SystemMinute m;
    m.minute = start;
    m.cpu = m_cpu.average();
    m.cpuPeak = peakOf(m_cpu);
    m.cpuPerformance = m_cpuPerformance.average();
    m.cpuEfficiency = m_cpuEfficiency.average();
    m.memoryUsed = truncatedBytes(m_memoryUsed.average());
    m.memoryTotal = memoryTotal;
    m.compressed = truncatedBytes(m_compressed.average());
    m.swapUsed = m_swapUsed;
    m.swapIn = m_swapIn;
    m.swapOut = m_swapOut;
    m.pressure = m_pressure;
    m.thermal = m_thermal;
    m.lagMilliseconds = m_lag;
    // Ties go to the entry met first.
    const std::pair<QString, double> *mostFront = nullptr;
    for (const auto &entry : m_frontSeconds) {
        if (!mostFront || entry.second > mostFront->second)
            mostFront = &entry;
    }
    if (mostFront)
        m.frontApp = mostFront->first;
    m.ramRead = m_ramRead.average();
    m.ramWrite = m_ramWrite.average();
    m.ramPeak = peakOf(m_ramTotal);
    m.ssdRead = m_ssdRead.average();
    m.ssdWrite = m_ssdWrite.average();
    m.ssdPeak = peakOf(m_ssdTotal);
    m.ssdWaitMicroseconds = roundedHalfAway(m_ssdWait.average());
    m.activeSeconds = roundedHalfAway(m_behaviour.activeSeconds);
    m.idleSeconds = roundedHalfAway(m_behaviour.idleSeconds);
    m.awaySeconds = roundedHalfAway(m_behaviour.awaySeconds);
    m.pausedSeconds = roundedHalfAway(m_behaviour.pausedSeconds);
    m.switches = m_behaviour.switches;
    m.appsOpen = m_appsOpen;
    m.processes = m_processes;
    m.battery = m_battery;
    m.onAC = m_onAC;
    m.lowPower = m_lowPower;
    if (m_temperature.count > 0)
        m.temperature = m_temperature.average();
    const ConfigTime *mostConfig = nullptr;
    for (const auto &entry : m_configSeconds) {
        if (!mostConfig || entry.second.seconds > mostConfig->seconds)
            mostConfig = &entry.second;
    }
    if (mostConfig)
        m.config = mostConfig->config;
    m.frozenApps = m_frozenApps.average();
    m.efficientApps = m_efficientApps.average();
    m.frozenMemory = truncatedBytes(m_frozenMemory.average());

    std::vector<AppMinute> apps;
    for (auto it = m_apps.cbegin(); it != m_apps.cend(); ++it) {
        const orvanta::AppMinuteAccumulator &acc = it.value();
        if (!acc.isWorthKeeping())
            continue;
        AppMinute a;
        a.minute = start;
        a.appID = it.key();
        a.name = QString::fromStdString(acc.name);
        a.cpu = acc.cpu.average();
        a.cpuPeak = peakOf(acc.cpu);
        if (acc.pcoreShare.count > 0)
            a.pcoreShare = acc.pcoreShare.average();
        a.memory = truncatedBytes(acc.memory.average());
        a.memoryPeak = truncatedBytes(peakOf(acc.memory));
        a.resident = truncatedBytes(acc.resident.average());
        a.pageins = acc.pageins;
        a.frontSeconds = acc.frontSeconds;
        a.state = int(acc.state);
        a.processes = acc.processes;
        a.diskRead = acc.diskRead;
        a.diskWritten = acc.diskWritten;
        a.energyMillijoules = acc.energy / 1000000;
        a.wakeups = acc.wakeups;
        apps.push_back(std::move(a));
    }

    // Empty the minute; these carry over.
    const uint64_t swapUsed = m_swapUsed;
    const auto battery = m_battery;
    const auto onAC = m_onAC;
    orvanta::BehaviourAccumulator behaviour = m_behaviour;
    behaviour.startNewMinute();
    *this = MinuteRollup();
    m_swapUsed = swapUsed;
    m_battery = battery;
    m_onAC = onAC;
    m_behaviour = behaviour;
    return {std::move(m), std::move(apps)};
}

} // namespace pellmora
