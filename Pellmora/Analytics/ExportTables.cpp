#include "Analytics/ExportTables.h"

#include "Core/Models.h"

namespace pellmora::ExportTables {

using namespace ExportFormat;

const char systemHeader[]
    = "minute,cpu_percent,cpu_peak_percent,fast_cores_percent,efficiency_cores_percent,memory_used_mb,"
      "memory_total_mb,compressed_mb,swap_used_mb,swap_read_mb,swap_written_mb,pressure,thermal,stall_ms,"
      "front_app,ram_read_mb_s,ram_write_mb_s,ram_peak_mb_s,ssd_read_mb_s,ssd_write_mb_s,ssd_peak_mb_s,"
      "ssd_request_wait_us,active_seconds,idle_seconds,away_seconds,paused_seconds,app_switches,apps_open,"
      "processes,battery_percent,on_ac_power,low_power_mode,temperature_c,optimizer_setup\n";
const char appsHeader[]
    = "minute,app,bundle_id,cpu_percent_of_core,cpu_peak_percent_of_core,fast_core_share_percent,memory_mb,"
      "memory_peak_mb,in_ram_mb,out_of_ram_mb,pageins,front_seconds,state,processes,disk_read_mb,"
      "disk_written_mb,energy_joules,avg_watts,cpu_wakeups\n";
const char eventsHeader[] = "time,kind,app,bundle_id,detail,bytes_mb\n";
const char impactHeader[]
    = "setup,first_used,minutes_counted,reliable,memory_pressure_percent,critical_minutes,"
      "swap_read_mb_per_hour,slowdowns_per_hour,freezes_per_hour,avg_cpu_percent,avg_memory_mb,avg_swap_mb,"
      "avg_apps_frozen,avg_apps_on_efficiency_cores,avg_frozen_memory_mb\n";
const char secondsHeader[]
    = "time,cpu_percent,fast_cores_percent,efficiency_cores_percent,memory_used_mb,compressed_mb,"
      "swap_used_mb,pressure,thermal,ram_read_mb_s,ram_write_mb_s,ssd_read_mb_s,ssd_write_mb_s,"
      "swap_read_mb_s,swap_written_mb_s,stall_ms,seconds_since_input,state,front_app\n";
const char activityHeader[] = "start,end,duration_seconds,kind,app,bundle_id,category,project,site\n";

namespace {

inline void comma(QByteArray &out)
{
    out.append(',');
}

void optionalText(QByteArray &out, const std::optional<QString> &text)
{
    if (text)
        csvField(out, *text);
}

} // namespace

void systemRow(QByteArray &out, const SystemMinute &m, IsoWriter &iso, SystemMeasures measured)
{
    iso.append(out, m.minute);
    comma(out);
    percent(out, m.cpu);
    comma(out);
    percent(out, m.cpuPeak);
    comma(out);
    percent(out, m.cpuPerformance);
    comma(out);
    if (measured.efficiencyCores)
        percent(out, m.cpuEfficiency);
    for (uint64_t bytes : {m.memoryUsed, m.memoryTotal, m.compressed, m.swapUsed, m.swapIn, m.swapOut}) {
        comma(out);
        megabytes(out, double(bytes));
    }
    comma(out);
    out.append(pressureWord(m.pressure));
    comma(out);
    integer(out, m.thermal);
    comma(out);
    integer(out, m.lagMilliseconds);
    comma(out);
    optionalText(out, m.frontApp);
    for (double rate : {m.ramRead, m.ramWrite, m.ramPeak}) {
        comma(out);
        if (measured.ramTraffic)
            megabytesPerSecond(out, rate);
    }
    for (double rate : {m.ssdRead, m.ssdWrite, m.ssdPeak}) {
        comma(out);
        megabytesPerSecond(out, rate);
    }
    for (int64_t value : {m.ssdWaitMicroseconds, m.activeSeconds, m.idleSeconds, m.awaySeconds, m.pausedSeconds,
             m.switches, m.appsOpen, m.processes}) {
        comma(out);
        integer(out, value);
    }
    comma(out);
    if (m.battery)
        integer(out, *m.battery);
    comma(out);
    if (m.onAC)
        out.append(yesNo(*m.onAC));
    comma(out);
    out.append(yesNo(m.lowPower));
    comma(out);
    if (m.temperature)
        fixed(out, *m.temperature, 1);
    comma(out);
    optionalText(out, m.configLabel);
    out.append('\n');
}

void appRow(QByteArray &out, const AppMinute &a, IsoWriter &iso, AppMeasures measured)
{
    iso.append(out, a.minute);
    comma(out);
    csvField(out, a.name);
    comma(out);
    csvField(out, a.appID);
    comma(out);
    fixed(out, a.cpu * 100.0, 1);
    comma(out);
    fixed(out, a.cpuPeak * 100.0, 1);
    comma(out);
    if (a.pcoreShare)
        percent(out, *a.pcoreShare);
    const uint64_t outOfRAM = a.memory > a.resident ? a.memory - a.resident : 0;
    for (uint64_t bytes : {a.memory, a.memoryPeak, a.resident, outOfRAM}) {
        comma(out);
        megabytes(out, double(bytes));
    }
    comma(out);
    unsignedInteger(out, a.pageins);
    comma(out);
    integer(out, roundHalfAway(a.frontSeconds));
    comma(out);
    out.append(appStateWord(a.state));
    comma(out);
    integer(out, a.processes);
    comma(out);
    megabytes(out, double(a.diskRead));
    comma(out);
    megabytes(out, double(a.diskWritten));
    const double joules = double(a.energyMillijoules) / 1000.0;
    comma(out);
    if (measured.energy)
        fixed(out, joules, 2);
    comma(out);
    if (measured.energy)
        fixed(out, joules / 60.0, 2);
    comma(out);
    if (measured.wakeups)
        unsignedInteger(out, a.wakeups);
    out.append('\n');
}

void eventRow(QByteArray &out, const ResourceEvent &e, IsoWriter &iso)
{
    iso.append(out, e.at);
    comma(out);
    out.append(ResourceEventKinds::rawValue(e.kind).toUtf8());
    comma(out);
    optionalText(out, e.appName);
    comma(out);
    optionalText(out, e.appID);
    comma(out);
    csvField(out, e.detail);
    comma(out);
    if (e.bytes)
        megabytes(out, double(*e.bytes));
    out.append('\n');
}

void impactRow(QByteArray &out, const ConfigGroup &g, IsoWriter &iso)
{
    const int64_t m = g.stats.minutes;
    const double hours = double(m) / 60.0;
    auto perHour = [hours](double amount) { return hours > 0 ? amount / hours : 0.0; };
    csvField(out, g.label);
    comma(out);
    iso.append(out, g.firstUsed);
    comma(out);
    integer(out, m);
    comma(out);
    out.append(yesNo(m >= 30));
    comma(out);
    fixed(out, m >= 1 ? double(g.stats.pressureMinutes) / double(m) * 100.0 : 0.0, 1);
    comma(out);
    integer(out, g.stats.criticalMinutes);
    comma(out);
    fixed(out, perHour(double(g.stats.swapReadBytes)) / 1048576.0, 1);
    comma(out);
    fixed(out, perHour(double(g.stats.slowdownMinutes)), 2);
    comma(out);
    fixed(out, perHour(double(g.stats.stallMinutes)), 2);
    comma(out);
    percent(out, g.cpu);
    comma(out);
    megabytes(out, double(g.memoryUsed));
    comma(out);
    megabytes(out, double(g.swapUsed));
    comma(out);
    fixed(out, g.frozenApps, 2);
    comma(out);
    fixed(out, g.efficientApps, 2);
    comma(out);
    megabytes(out, double(g.frozenMemory));
    out.append('\n');
}

void secondRow(QByteArray &out, const SystemSecond &s, IsoWriter &iso, SystemMeasures measured)
{
    iso.append(out, s.at);
    comma(out);
    percent(out, s.cpu);
    comma(out);
    percent(out, s.cpuPerformance);
    comma(out);
    if (measured.efficiencyCores)
        percent(out, s.cpuEfficiency);
    for (uint64_t bytes : {s.memoryUsed, s.compressed, s.swapUsed}) {
        comma(out);
        megabytes(out, double(bytes));
    }
    comma(out);
    out.append(pressureWord(s.pressure));
    comma(out);
    integer(out, s.thermal);
    for (double rate : {s.ramRead, s.ramWrite}) {
        comma(out);
        if (measured.ramTraffic)
            megabytesPerSecond(out, rate);
    }
    for (double rate : {s.ssdRead, s.ssdWrite, s.swapInRate, s.swapOutRate}) {
        comma(out);
        megabytesPerSecond(out, rate);
    }
    comma(out);
    integer(out, s.lagMilliseconds);
    comma(out);
    integer(out, s.idleSeconds);
    comma(out);
    out.append(secondStateWord(s.state));
    comma(out);
    optionalText(out, s.frontApp);
    out.append('\n');
}

void activityRow(QByteArray &out, const ClassifiedSession &s, IsoWriter &iso)
{
    iso.append(out, s.start);
    comma(out);
    iso.append(out, s.end);
    comma(out);
    integer(out, roundHalfAway(s.end - s.start));
    comma(out);
    out.append(label(s.kind).toLower().toUtf8());
    comma(out);
    csvField(out, s.appName);
    comma(out);
    csvField(out, s.bundleID);
    comma(out);
    csvField(out, label(s.category));
    comma(out);
    optionalText(out, s.project);
    comma(out);
    optionalText(out, s.domain);
    out.append('\n');
}

} // namespace pellmora::ExportTables
