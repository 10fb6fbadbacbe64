#include "Analytics/ExportReport.h"

#include "Analytics/ExportFormat.h"
#include "Analytics/ExportJSON.h"
#include "Core/Bytes.h"
#include "Core/Fmt.h"
#include "OrvantaCore/Config.h"
#include "Platform/LocaleDates.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>

namespace pellmora::ExportReport {

using ExportFormat::markdown;
using ExportFormat::roundHalfAway;
using Snapshot = ResourceExporter::Snapshot;
using Context = ResourceExporter::Context;

namespace {

const QString emDash = QStringLiteral("\u2014");
// The key of the switched-off set-up.
const QString offKey = QString::fromStdString(orvanta::OptimizerConfig::off().key());

QString duration(double seconds)
{
    return Fmt::duration(seconds);
}

QString minutesText(int64_t minutes)
{
    return Fmt::duration(double(minutes) * 60.0);
}

QString wholePercent(double share)
{
    return QString::number(roundHalfAway(share * 100.0)) + u'%';
}

QString oneDecimal(double value)
{
    QByteArray out;
    ExportFormat::fixed(out, std::isfinite(value) ? value : 0.0, 1);
    return QString::fromLatin1(out);
}

QString hourText(int hour)
{
    return QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0'));
}

// The forms that follow the user's locale and time zone.
class Forms {
public:
    explicit Forms(const Context &context)
        : m_context(context)
    {
    }

    QString memory(int64_t bytes) const { return Bytes::format(bytes, Bytes::Style::memory, m_context.locale); }
    QString memory(uint64_t bytes) const { return memory(ExportFormat::byteCount(bytes)); }
    QString memory(double bytes) const { return memory(ExportFormat::byteCount(bytes)); }
    QString grouped(int64_t value) const { return m_context.locale.toString(qlonglong(value)); }
    QString grouped(uint64_t value) const { return m_context.locale.toString(qulonglong(value)); }
    QString dateTime(const QDateTime &moment) const
    {
        return LocaleDates::format(moment, QStringLiteral("yMMMdjmm"), m_context.locale, m_context.zone);
    }
    QString dateTimeWithSeconds(const QDateTime &moment) const
    {
        return LocaleDates::format(moment, QStringLiteral("yMMMdjmmss"), m_context.locale, m_context.zone);
    }

private:
    const Context &m_context;
};

QString tableRow(const QStringList &cells)
{
    return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

QString separator(int columns)
{
    QString out = QStringLiteral("|");
    for (int i = 0; i < columns; ++i)
        out += QStringLiteral("---|");
    return out;
}

void macLine(QStringList &lines, const ResourceExporter::Mac &mac)
{
    lines << QStringLiteral("Computer: %1, %2 GB RAM, %3 performance + %4 efficiency cores, %5.")
                 .arg(markdown(mac.chip))
                 .arg(mac.memoryGB)
                 .arg(mac.performanceCores)
                 .arg(mac.efficiencyCores)
                 .arg(markdown(mac.macOS));
}

void optimizationSection(QStringList &lines, const Snapshot &s, const Forms &forms)
{
    if (s.configs.empty())
        return;
    lines << QString() << QStringLiteral("## Optimization: off versus on");
    lines << QStringLiteral("Only minutes you were at the computer are counted; under %1 minutes is too little to "
                            "judge. Each combination of mode, freeze time, efficiency cores and app rules is its own "
                            "setup.")
                 .arg(orvanta::ConfigStats::reliableMinutes);
    lines << QString()
          << QStringLiteral("| Setup | Counted | Under pressure | Read back / hr | Slowdowns / hr | Freezes / hr | "
                            "Avg CPU | Avg memory | Apps frozen (avg) |")
          << separator(9);
    for (const ConfigGroup &g : s.configs) {
        const int64_t m = g.stats.minutes;
        const double hours = double(m) / 60.0;
        QString setup = markdown(g.label);
        if (m < orvanta::ConfigStats::reliableMinutes)
            setup += QStringLiteral(" (too little data)");
        lines << tableRow({
            setup,
            minutesText(m),
            wholePercent(m > 0 ? double(g.stats.pressureMinutes) / double(m) : 0.0),
            forms.memory(hours > 0 ? double(g.stats.swapReadBytes) / hours : 0.0),
            oneDecimal(hours > 0 ? double(g.stats.slowdownMinutes) / hours : 0.0),
            oneDecimal(hours > 0 ? double(g.stats.stallMinutes) / hours : 0.0),
            wholePercent(g.cpu),
            forms.memory(g.memoryUsed),
            g.key == offKey ? emDash : oneDecimal(g.frozenApps),
        });
    }

    const auto baseline = std::find_if(s.configs.begin(), s.configs.end(),
        [](const ConfigGroup &g) { return g.key == offKey; });
    if (baseline == s.configs.end() || baseline->stats.minutes < orvanta::ConfigStats::reliableMinutes)
        return;
    const orvanta::ConfigStats &base = baseline->stats;
    for (const ConfigGroup &g : s.configs) {
        if (g.key == offKey || g.stats.minutes < orvanta::ConfigStats::reliableMinutes)
            continue;
        lines << QString() << QStringLiteral("Compared with optimization off, **%1**:").arg(markdown(g.label));
        for (const orvanta::ConfigChange &row : orvanta::compare(base, g.stats))
            lines << QStringLiteral("- %1: %2").arg(QString::fromStdString(row.name), changeText(row.before, row.after));
    }
}

void memorySection(QStringList &lines, const Snapshot &s, const Forms &forms)
{
    const int64_t n = int64_t(s.system.size());
    int64_t pressured = 0, critical = 0;
    uint64_t swapPeak = 0, swapOut = 0, swapIn = 0;
    for (const SystemMinute &m : s.system) {
        pressured += m.pressure >= 2;
        critical += m.pressure >= 4;
        swapPeak = std::max(swapPeak, m.swapUsed);
        swapOut += m.swapOut;
        swapIn += m.swapIn;
    }
    lines << QString() << QStringLiteral("## Memory");
    lines << QStringLiteral("- Under pressure: %1 (%2), critical %3.")
                 .arg(minutesText(pressured), ResourceExporter::percent(pressured, n), minutesText(critical));
    lines << QStringLiteral("- Swap: peak %1; %2 written out to the SSD, %3 read back.")
                 .arg(forms.memory(swapPeak), forms.memory(swapOut), forms.memory(swapIn));
    std::vector<const ResourceEvent *> slowdowns;
    for (const ResourceEvent &e : s.events) {
        if (e.kind == ResourceEventKind::slowdown)
            slowdowns.push_back(&e);
    }
    lines << QStringLiteral("- Slowdown moments: %1.").arg(slowdowns.size());
    const size_t from = slowdowns.size() > 12 ? slowdowns.size() - 12 : 0;
    for (size_t i = from; i < slowdowns.size(); ++i)
        lines << QStringLiteral("  - %1: %2").arg(forms.dateTime(slowdowns[i]->at), markdown(slowdowns[i]->detail));
}

void usageSection(QStringList &lines, const Snapshot &s, const Forms &forms)
{
    int64_t active = 0, idle = 0, away = 0, paused = 0, switches = 0;
    int64_t openSum = 0, openCount = 0, openMax = 0, processesMax = 0;
    int64_t offAC = 0, thermalMinutes = 0, temperatureCount = 0;
    bool powerKnown = false, lowPower = false;
    double temperatureSum = 0, temperatureMax = -std::numeric_limits<double>::infinity();
    for (const SystemMinute &m : s.system) {
        active += m.activeSeconds;
        idle += m.idleSeconds;
        away += m.awaySeconds;
        paused += m.pausedSeconds;
        switches += m.switches;
        if (m.appsOpen > 0) {
            openSum += m.appsOpen;
            ++openCount;
            openMax = std::max(openMax, m.appsOpen);
        }
        processesMax = std::max(processesMax, m.processes);
        if (m.onAC) {
            powerKnown = true;
            offAC += !*m.onAC;
        }
        lowPower = lowPower || m.lowPower;
        if (m.temperature && std::isfinite(*m.temperature)) {
            temperatureSum += *m.temperature;
            temperatureMax = std::max(temperatureMax, *m.temperature);
            ++temperatureCount;
        }
        thermalMinutes += m.thermal >= 2;
    }
    if (active + idle + away + paused <= 0)
        return;

    lines << QString() << QStringLiteral("## How you used the computer");
    lines << QStringLiteral("- At the computer (active): %1. Idle: %2. Away (locked or asleep): %3. Paused: %4.")
                 .arg(duration(double(active)), duration(double(idle)), duration(double(away)), duration(double(paused)));
    const double activeHours = double(active) / 3600.0;
    QString switchLine = QStringLiteral("- App switches: ") + forms.grouped(switches);
    if (activeHours >= 0.1)
        switchLine += QStringLiteral(" (about %1 per active hour)").arg(roundHalfAway(double(switches) / activeHours));
    lines << switchLine + u'.';
    if (openCount > 0) {
        lines << QStringLiteral("- Apps open at once: %1 on average, %2 at most. Processes running: up to %3.")
                     .arg(roundHalfAway(double(openSum) / double(openCount)))
                     .arg(openMax)
                     .arg(processesMax);
    }

    std::vector<HourProfile> hours = s.hours;
    std::stable_sort(hours.begin(), hours.end(),
        [](const HourProfile &a, const HourProfile &b) { return a.activeSeconds > b.activeSeconds; });
    QStringList busiest;
    for (size_t i = 0; i < hours.size() && i < 3; ++i) {
        if (hours[i].activeSeconds > 0)
            busiest << QStringLiteral("%1 (%2)").arg(hourText(hours[i].hour), duration(double(hours[i].activeSeconds)));
    }
    if (!busiest.isEmpty())
        lines << QStringLiteral("- Busiest hours: ") + busiest.join(QStringLiteral(", ")) + u'.';

    if (powerKnown) {
        QString battery = QStringLiteral("- On battery for %1 of the %2 logged")
                              .arg(minutesText(offAC), minutesText(int64_t(s.system.size())));
        if (lowPower)
            battery += QStringLiteral("; Low Power Mode was on at times");
        lines << battery + u'.';
    }
    if (temperatureCount > 0) {
        lines << QStringLiteral("- Chip temperature: %1°C on average, %2°C at most; throttling for %3.")
                     .arg(roundHalfAway(temperatureSum / double(temperatureCount)))
                     .arg(roundHalfAway(temperatureMax))
                     .arg(minutesText(thermalMinutes));
    }
}

void speedSection(QStringList &lines, const Snapshot &s, const Context &context, const Forms &forms)
{
    double ramSum = 0, ramPeak = 0, ssdReadSum = 0, ssdWriteSum = 0, ssdPeak = 0;
    int64_t ramCount = 0, ssdCount = 0, waitSum = 0, waitCount = 0;
    for (const SystemMinute &m : s.system) {
        const double ram = m.ramRead + m.ramWrite;
        if (ram > 0) {
            ramSum += ram;
            ++ramCount;
        }
        if (m.ssdRead + m.ssdWrite > 0)
            ++ssdCount;
        ramPeak = std::max(ramPeak, m.ramPeak);
        ssdPeak = std::max(ssdPeak, m.ssdPeak);
        ssdReadSum += m.ssdRead;
        ssdWriteSum += m.ssdWrite;
        if (m.ssdWaitMicroseconds > 0) {
            waitSum += m.ssdWaitMicroseconds;
            ++waitCount;
        }
    }
    if (!context.mac.ramTraffic)
        ramCount = 0;
    if (ramCount == 0 && ssdCount == 0)
        return;
    lines << QString() << QStringLiteral("## RAM and SSD speed");
    if (ramCount > 0) {
        QString line = QStringLiteral("- RAM traffic: %1 on average, %2 at the fastest moment")
                           .arg(Bytes::rate(ramSum / double(ramCount)), Bytes::rate(ramPeak));
        if (context.ramTopSpeed)
            line += QStringLiteral(" (the chip's top speed is %1)").arg(Bytes::rate(*context.ramTopSpeed));
        lines << line + u'.';
    }
    if (ssdCount > 0) {
        const double n = double(std::max<size_t>(s.system.size(), 1));
        QString line = QStringLiteral("- SSD: %1 read and %2 written on average, %3 at the fastest moment")
                           .arg(Bytes::rate(ssdReadSum / n), Bytes::rate(ssdWriteSum / n), Bytes::rate(ssdPeak));
        if (waitCount > 0)
            line += QStringLiteral("; an average request waited %1 µs").arg(waitSum / waitCount);
        lines << line + u'.';
    }
    if (context.speedTest) {
        lines << QStringLiteral("- SSD tested at %1 read and %2 write (%3).")
                     .arg(Bytes::rate(context.speedTest->readBytesPerSecond),
                         Bytes::rate(context.speedTest->writeBytesPerSecond),
                         forms.dateTime(context.speedTest->date));
    }
}

void hourSection(QStringList &lines, const Snapshot &s, const Forms &forms)
{
    lines << QString() << QStringLiteral("## By hour of day") << QString()
          << QStringLiteral("| Hour | At the computer | Idle or away | Switches | Minutes logged | Memory used | "
                            "Swap read back | Under pressure | CPU | Stall peak |")
          << separator(10);
    for (const HourProfile &h : s.hours) {
        lines << tableRow({
            hourText(h.hour),
            duration(double(h.activeSeconds)),
            duration(double(h.idleSeconds + h.awaySeconds)),
            QString::number(h.switches),
            QString::number(h.minutes),
            forms.memory(h.memoryUsed),
            forms.memory(h.swapIn),
            ResourceExporter::percent(h.pressureMinutes, h.minutes),
            wholePercent(h.cpu),
            Fmt::seconds(h.lagMilliseconds),
        });
    }
}

QString powerText(const AppResourceSummary &a)
{
    if (a.minutes <= 0)
        return emDash;
    const double watts = (double(a.energyMillijoules) / 1000.0) / (double(a.minutes) * 60.0);
    if (!(watts >= 0.05))
        return emDash;
    return oneDecimal(watts) + QStringLiteral(" W");
}

void appSection(QStringList &lines, const Snapshot &s, const Forms &forms)
{
    lines << QString() << QStringLiteral("## Apps (by average memory)") << QString()
          << QStringLiteral("| App | Avg memory | Peak | Out of RAM (avg) | Avg CPU | Peak CPU | In front | Frozen | "
                            "Efficiency cores | Page-ins | Disk read | Disk written | Avg power |")
          << separator(13);
    for (size_t i = 0; i < s.summaries.size() && i < 20; ++i) {
        const AppResourceSummary &a = s.summaries[i];
        lines << tableRow({
            markdown(a.name),
            forms.memory(a.memory),
            forms.memory(a.memoryPeak),
            forms.memory(a.outOfRAM),
            Fmt::cores(a.cpu),
            Fmt::cores(a.cpuPeak),
            duration(a.frontSeconds),
            minutesText(a.frozenMinutes),
            minutesText(a.efficientMinutes),
            forms.grouped(a.pageins),
            forms.memory(a.diskRead),
            forms.memory(a.diskWritten),
            powerText(a),
        });
    }
}

// `ramTraffic`: the computer measures it; otherwise the stored 0 is left out, not shown as a speed.
QString describe(const SystemSecond &s, bool ramTraffic, const Forms &forms)
{
    const QString ram = ramTraffic ? QStringLiteral("RAM %1, ").arg(Bytes::rate(s.ramRead + s.ramWrite)) : QString();
    return QStringLiteral("%1 \u2014 CPU %2, %3SSD %4, swap back in %5, stall %6, memory pressure %7, in front: %8")
        .arg(forms.dateTimeWithSeconds(s.at), wholePercent(s.cpu), ram, Bytes::rate(s.ssdRead + s.ssdWrite),
            Bytes::rate(s.swapInRate), Fmt::seconds(s.lagMilliseconds),
            QString::fromLatin1(ExportFormat::pressureWord(s.pressure)),
            s.frontApp ? markdown(*s.frontApp) : QStringLiteral("unknown"));
}

void worstSection(QStringList &lines, const Snapshot &s, const Context &context, const Forms &forms)
{
    const bool ramTraffic = context.mac.ramTraffic;
    if (s.secondsLogged <= 0)
        return;
    lines << QString()
          << QStringLiteral("## Worst moments, second by second (%1 readings)").arg(forms.grouped(s.secondsLogged));
    const std::pair<const char *, const std::vector<SystemSecond> *> lists[] = {
        {"Longest stalls", &s.worstStalls},
        {"Fastest SSD traffic", &s.worstSSD},
        {"Fastest RAM traffic", &s.worstRAM},
    };
    for (const auto &[title, list] : lists) {
        if (list->empty() || (list == &s.worstRAM && !ramTraffic))
            continue;
        lines << QString() << QStringLiteral("**%1**").arg(QLatin1String(title));
        for (size_t i = 0; i < list->size() && i < 6; ++i)
            lines << QStringLiteral("- ") + describe((*list)[i], ramTraffic, forms);
    }
}

bool isDayEvent(ResourceEventKind kind)
{
    switch (kind) {
    case ResourceEventKind::appOpened:
    case ResourceEventKind::appClosed:
    case ResourceEventKind::macSlept:
    case ResourceEventKind::macWoke:
    case ResourceEventKind::activity:
    case ResourceEventKind::power:
    case ResourceEventKind::thermal:
        return true;
    default:
        return false;
    }
}

bool isOptimizerEvent(ResourceEventKind kind)
{
    return !isDayEvent(kind) && kind != ResourceEventKind::slowdown && kind != ResourceEventKind::pressure;
}

QString countsLine(const std::vector<const ResourceEvent *> &events)
{
    std::map<ResourceEventKind, int64_t> counts;
    for (const ResourceEvent *e : events)
        ++counts[e->kind];
    QStringList texts;
    for (const auto &[kind, count] : counts)
        texts << QStringLiteral("%1: %2").arg(ResourceEventKinds::title(kind)).arg(count);
    // By the texts' characters, so the order follows the titles.
    std::sort(texts.begin(), texts.end(), [](const QString &a, const QString &b) {
        return QStringView(a).toUcs4() < QStringView(b).toUcs4();
    });
    return texts.join(QStringLiteral(" \u00b7 "));
}

void eventLines(QStringList &lines, const std::vector<const ResourceEvent *> &events, const Forms &forms)
{
    lines << countsLine(events) << QString();
    const size_t from = events.size() > 40 ? events.size() - 40 : 0;
    for (size_t i = from; i < events.size(); ++i) {
        const ResourceEvent &e = *events[i];
        QString line = QStringLiteral("- %1 \u2014 %2").arg(forms.dateTime(e.at), ResourceEventKinds::title(e.kind));
        if (e.appName)
            line += QStringLiteral(" \u00b7 ") + markdown(*e.appName);
        line += QStringLiteral(": ") + markdown(e.detail);
        lines << line;
    }
}

void eventSections(QStringList &lines, const Snapshot &s, const Context &context, const Forms &forms)
{
    std::vector<const ResourceEvent *> day, optimizer;
    for (const ResourceEvent &e : s.events) {
        if (isDayEvent(e.kind))
            day.push_back(&e);
        else if (isOptimizerEvent(e.kind))
            optimizer.push_back(&e);
    }
    if (!day.empty()) {
        lines << QString() << QStringLiteral("## Your day");
        eventLines(lines, day, forms);
    }
    lines << QString() << QStringLiteral("## What the optimizer did");
    if (!optimizer.empty())
        eventLines(lines, optimizer, forms);
    else
        lines << QStringLiteral("Nothing in this range%1.")
                     .arg(context.optimizerEnabled ? QString() : QStringLiteral(" (optimization was off)"));
}

void settingsAndFooter(QStringList &lines, const Context &context)
{
    lines << QString() << QStringLiteral("## Settings when this was exported") << QStringLiteral("```json");
    const QByteArray json = ExportJSON::pretty(context.settings);
    lines << QString::fromUtf8(json);
    lines << QStringLiteral("```") << QString() << QStringLiteral("---");
    lines << QStringLiteral("Generated by Pellmora ") + context.version;
}

} // namespace

QString changeText(double before, double after)
{
    if (before > 0) {
        const orvanta::ConfigChange change { std::string(), before, after };
        if (change.verdict() == orvanta::ConfigChange::Verdict::same)
            return QStringLiteral("about the same");
        const double p = (after - before) / before * 100.0;
        return QStringLiteral("%1% %2").arg(roundHalfAway(std::fabs(p))).arg(p < 0 ? QStringLiteral("less") : QStringLiteral("more"));
    }
    return after > 0 ? QStringLiteral("up from none") : QStringLiteral("none in either");
}

QString report(const Snapshot &s, const Context &context)
{
    const Forms forms(context);
    QStringList lines;
    lines << QStringLiteral("# Pellmora resource report \u2014 ") + markdown(s.title) << QString();
    macLine(lines, context.mac);
    if (s.system.empty()) {
        lines << QStringLiteral("Nothing was logged in this range.");
        return lines.join(u'\n') + u'\n';
    }
    lines << QStringLiteral("Logged: %1 between %2 and %3.")
                 .arg(minutesText(int64_t(s.system.size())), forms.dateTime(s.system.front().minute),
                     forms.dateTime(s.system.back().minute));
    optimizationSection(lines, s, forms);
    memorySection(lines, s, forms);
    usageSection(lines, s, forms);
    speedSection(lines, s, context, forms);
    hourSection(lines, s, forms);
    appSection(lines, s, forms);
    worstSection(lines, s, context, forms);
    eventSections(lines, s, context, forms);
    settingsAndFooter(lines, context);
    return lines.join(u'\n') + u'\n';
}

// "an Intel(R) Xeon(R) …", "a Ryzen …": the article goes by the sound of the name's start.
static QString withArticle(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("a computer");
    const QChar first = trimmed.front().toLower();
    const bool vowel = QStringLiteral("aeiou").contains(first) || first == u'8' || trimmed.startsWith(QLatin1String("11"))
                    || trimmed.startsWith(QLatin1String("18"));
    return (vowel ? QStringLiteral("an ") : QStringLiteral("a ")) + trimmed;
}

// What the per-application columns leave empty on this computer, and why.
static QStringList readmeNotMeasured(const ResourceExporter::Mac &mac)
{
    QStringList lines;
    if (!mac.appEnergy && !mac.appWakeups)
        lines << QStringLiteral("The kernel keeps no energy or processor wake-up count per app, so energy_joules, "
                                "avg_watts and cpu_wakeups are empty in apps-minutes.csv and null in data.json.");
    else if (!mac.appEnergy)
        lines << QStringLiteral("The kernel keeps no energy count per app, so energy_joules and avg_watts are empty "
                                "in apps-minutes.csv and energy_millijoules is null in data.json.");
    else if (!mac.appWakeups)
        lines << QStringLiteral("The kernel keeps no processor wake-up count per app, so cpu_wakeups is empty in "
                                "apps-minutes.csv and null in data.json.");
    if (!mac.ramTraffic)
        lines << QStringLiteral("The memory controller's traffic cannot be read on this computer, so ram_read_mb_s, "
                                "ram_write_mb_s and ram_peak_mb_s are empty in system-minutes.csv and seconds.csv, "
                                "the ram_*_bytes_per_s keys are null in data.json, and the report lists no RAM "
                                "traffic.");
    if (mac.efficiencyCores > 0)
        lines << QStringLiteral("Which kind of core an app ran on is an estimate: each of its threads' processor "
                                "time counts for the kind of core the thread last ran on.");
    else
        lines << QStringLiteral("This computer has one kind of core, so no app has a fast/efficiency split: "
                                "fast_core_share_percent is empty and fast_core_share is null. Nothing runs on "
                                "efficiency cores either: efficiency_cores_percent is empty in system-minutes.csv and "
                                "seconds.csv and efficiency_cores is null in data.json.");
    return lines;
}

QString readme(const Snapshot &s, const QString &settings, int64_t sessions, int64_t appRows, const Context &context)
{
    const Forms forms(context);
    const ResourceExporter::Mac &mac = context.mac;
    QStringList lines;
    lines << QStringLiteral("Pellmora %1 export \u2014 %2").arg(context.version, s.title);
    lines << QStringLiteral("Exported %1 from %2 with %3 GB of RAM (%4).")
                 .arg(forms.dateTime(context.now), withArticle(mac.chip))
                 .arg(mac.memoryGB)
                 .arg(mac.macOS);
    lines << QStringLiteral("Range: %1 to %2.").arg(forms.dateTime(s.interval.start), forms.dateTime(s.interval.end));
    lines << QString() << QStringLiteral("FILES");
    lines << QStringLiteral("report.md            A readable summary: how you used the computer, memory, speeds, apps, "
                            "worst moments, what the optimizer did.");
    lines << QStringLiteral("system-minutes.csv   One row per minute for the whole computer (%1 rows): CPU, memory, "
                            "swap, %2,")
                 .arg(forms.grouped(int64_t(s.system.size())),
                     mac.ramTraffic ? QStringLiteral("RAM and SSD speed") : QStringLiteral("SSD speed"));
    lines << QStringLiteral("                     how you spent the minute (active / idle / away / paused seconds, app "
                            "switches), open apps, battery, heat,");
    lines << QStringLiteral("                     and which optimizer setup was active (the optimizer_setup column).");
    lines << QStringLiteral("apps-minutes.csv     One row per app per minute it mattered (%1 rows): CPU, memory (in RAM "
                            "and pushed out),")
                 .arg(forms.grouped(appRows));
    lines << QStringLiteral("                     disk read and written, %1%2time in front.")
                 .arg(mac.appEnergy ? QStringLiteral("energy, ") : QString(),
                     mac.efficiencyCores > 0 ? QStringLiteral("which kind of core it ran on, ") : QString());
    lines << QStringLiteral("seconds.csv          The second-by-second readings (%1 rows, at the pace set in Settings): "
                            "whole-computer numbers only.")
                 .arg(forms.grouped(s.secondsLogged));
    lines << QStringLiteral("events.csv           Slowdowns, memory pressure, what the optimizer did, apps opening and "
                            "closing, sleep and wake, active/away changes.");
    lines << QStringLiteral("optimization-impact.csv  One row per optimizer setup (and \"off\"): how the computer did "
                            "while each was in use, for comparing them.");
    lines << QStringLiteral("activity-sessions.csv What you used and when (%1 rows): app, category, project, site. No "
                            "window titles or URLs.")
                 .arg(forms.grouped(sessions));
    lines << QStringLiteral("data.json            The minute-level data and settings in one file.");
    lines << QStringLiteral("resources.sqlite     A copy of the raw log database, for anyone who wants to query it "
                            "with SQL.");
    lines << QString() << QStringLiteral("UNITS");
    lines << QStringLiteral("Memory in MB (1 MB = 1,048,576 bytes). Speeds in MB/s (1 MB = 1,000,000 bytes), the way "
                            "drives and memory are rated.");
    lines << QStringLiteral("CPU in percent of all cores (system files) or percent of one core (apps files, so 150 "
                            "means one and a half cores).");
    lines << QStringLiteral("Times are in the computer's local time zone. Pressure: normal, warning, critical. Thermal: "
                            "0 nominal to 3 critical.");
    lines << QString() << QStringLiteral("ON THIS COMPUTER");
    lines << readmeNotMeasured(mac);
    lines << QString() << QStringLiteral("PRIVACY");
    lines << QStringLiteral("Only app names, categories and numbers. Never window titles, tabs, URLs or content.");
    lines << QString() << QStringLiteral("SETTINGS WHEN EXPORTED");
    lines << settings;
    return lines.join(u'\n') + u'\n';
}

} // namespace pellmora::ExportReport
