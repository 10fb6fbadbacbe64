#include "UI/ResourceLog/ResourceLogTexts.h"

#include "Core/Bytes.h"
#include "Core/Fmt.h"
#include "Platform/LocaleDates.h"

#include "OrvantaCore/Config.h"

#include <QFile>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pellmora::ResourceLogTexts {

namespace {

const QString kDash = QStringLiteral("\u2014");

QString durationOf(double seconds)
{
    return Fmt::duration(seconds);
}

QString mem(uint64_t bytes)
{
    return Bytes::memory(qint64(std::min<uint64_t>(bytes, uint64_t(std::numeric_limits<qint64>::max()))));
}

} // namespace

long long wholePercent(double share)
{
    const double v = share * 100.0;
    return std::isfinite(v) ? std::llround(v) : 0;
}

QString byteAmount(double bytes)
{
    if (!(bytes > 0))
        return Bytes::memory(0);
    if (bytes >= 9.2e18)
        return Bytes::memory(std::numeric_limits<qint64>::max());
    return Bytes::memory(qint64(bytes));
}

QString oneDecimal(double value)
{
    return QLocale().toString(std::isfinite(value) ? value : 0.0, 'f', 1);
}

QString upToOneDecimal(double value)
{
    if (!std::isfinite(value))
        value = 0;
    const double rounded = std::round(value * 10.0) / 10.0;
    if (rounded == std::trunc(rounded))
        return QLocale().toString(rounded, 'f', 0);
    return QLocale().toString(rounded, 'f', 1);
}

QString systemName()
{
    static const QString name = [] {
        for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
            QFile file(QString::fromLatin1(path));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &raw : file.readAll().split('\n')) {
                const QByteArray line = raw.trimmed();
                if (!line.startsWith("NAME="))
                    continue;
                QString value = QString::fromUtf8(line.mid(5)).trimmed();
                if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) && value.endsWith(value.front()))
                    value = value.mid(1, value.size() - 2);
                if (!value.isEmpty())
                    return value;
            }
        }
        return QStringLiteral("Linux");
    }();
    return name;
}

// ---- tiles ----

std::vector<Tile> summaryTiles(const LogData &data)
{
    int64_t minutes = 0, pressure = 0;
    uint64_t written = 0, readBack = 0;
    for (const SystemBucket &b : data.series) {
        minutes += b.minutes;
        pressure += b.pressureMinutes;
        written += b.swapOut;
        readBack += b.swapIn;
    }
    std::vector<Tile> tiles;
    Tile t1 {QStringLiteral("Under memory pressure"), durationOf(double(pressure) * 60), std::nullopt,
             QStringLiteral("memorychip"), pressure > 0 ? Tint::orange : Tint::green};
    if (minutes > 0)
        t1.detail = QStringLiteral("%1% of %2 logged")
                        .arg(wholePercent(double(pressure) / double(minutes)))
                        .arg(durationOf(double(minutes) * 60));
    tiles.push_back(t1);
    tiles.push_back({QStringLiteral("Written to the SSD"), mem(written), QStringLiteral("%1 read back").arg(mem(readBack)),
                     QStringLiteral("arrow.triangle.2.circlepath"), Tint::purple});
    tiles.push_back({QStringLiteral("Slowdowns"), QString::number(data.slowdownCount),
                     QStringLiteral("moments you'd have felt"), QStringLiteral("tortoise"),
                     data.slowdownCount > 0 ? Tint::red : Tint::green});
    Tile t4 {QStringLiteral("Biggest app"), kDash, std::nullopt, QStringLiteral("square.stack.3d.up"), Tint::accent};
    if (!data.summaries.empty()) {
        const AppResourceSummary &app = data.summaries.front();
        t4.value = app.name;
        t4.detail = QStringLiteral("%1 on average, %2 at most").arg(mem(app.memory), mem(app.memoryPeak));
    }
    tiles.push_back(t4);
    return tiles;
}

std::vector<Tile> behaviourTiles(const LogData &data)
{
    int64_t active = 0, idle = 0, away = 0, switches = 0;
    for (const SystemBucket &b : data.series) {
        active += b.activeSeconds;
        idle += b.idleSeconds;
        away += b.awaySeconds;
        switches += b.switches;
    }
    const int64_t total = active + idle + away;
    if (total <= 0)
        return {};
    std::vector<Tile> tiles;
    tiles.push_back({QStringLiteral("At the computer"), durationOf(double(active)),
                     QStringLiteral("%1% of the time logged").arg(wholePercent(double(active) / double(total))),
                     QStringLiteral("figure.walk"), Tint::green});
    tiles.push_back({QStringLiteral("Idle or away"), durationOf(double(idle + away)),
                     QStringLiteral("%1 idle \u00B7 %2 locked or asleep").arg(durationOf(double(idle)), durationOf(double(away))),
                     QStringLiteral("moon.zzz"), Tint::orange});
    Tile t3 {QStringLiteral("App switches"), QLocale().toString(qlonglong(switches)), std::nullopt,
             QStringLiteral("arrow.left.arrow.right"), Tint::accent};
    if (active >= 360)
        t3.detail = QStringLiteral("about %1 per hour at the computer")
                        .arg(std::llround(double(switches) / (double(active) / 3600.0)));
    tiles.push_back(t3);
    Tile t4 {QStringLiteral("Busiest hour"), kDash, std::nullopt, QStringLiteral("clock"), Tint::accent};
    const HourProfile *busiest = nullptr;
    for (const HourProfile &h : data.hours)
        if (!busiest || h.activeSeconds > busiest->activeSeconds)
            busiest = &h;
    if (busiest) {
        t4.value = QString::asprintf("%02d:00", busiest->hour);
        t4.detail = QStringLiteral("%1 at the computer").arg(durationOf(double(busiest->activeSeconds)));
    }
    tiles.push_back(t4);
    return tiles;
}

// ---- applications table ----

const char *const kAppsNote =
    "Avg memory / Peak: what the app held on average and at most. Out of RAM: the part pushed out of RAM "
    "(compressed or parked on the SSD), an estimate. Avg CPU: cores busy on average (1 core = 100%). In front: "
    "time you spent using it. Frozen: time the optimizer kept it asleep. Page-ins: times it had to read memory "
    "back in. Disk: what it read from and wrote to the SSD. Power: its average draw while it was logged.";

const QStringList &appColumns()
{
    static const QStringList titles {
        QStringLiteral("App"), QStringLiteral("Avg memory"), QStringLiteral("Peak"), QStringLiteral("Out of RAM"),
        QStringLiteral("Avg CPU"), QStringLiteral("In front"), QStringLiteral("Frozen"), QStringLiteral("Page-ins"),
        QStringLiteral("Disk read"), QStringLiteral("Disk written"), QStringLiteral("Power")};
    return titles;
}

QString powerText(const AppResourceSummary &app)
{
    if (app.minutes <= 0)
        return kDash;
    const double watts = (double(app.energyMillijoules) / 1000.0) / (double(app.minutes) * 60.0);
    if (!(watts >= 0.05))
        return kDash;
    return QString::asprintf("%.1f W", watts);
}

static QString appCells_cpu(double cpu)
{
    QString text = Fmt::cores(cpu);
    text.remove(QStringLiteral(" of a core"));
    return text;
}

QStringList appCells(const AppResourceSummary &app)
{
    return {
        mem(app.memory),
        mem(app.memoryPeak),
        mem(app.outOfRAM),
        appCells_cpu(app.cpu),
        app.frontSeconds > 0 ? durationOf(app.frontSeconds) : kDash,
        app.frozenMinutes > 0 ? durationOf(double(app.frozenMinutes) * 60) : kDash,
        QLocale().toString(qulonglong(app.pageins)),
        app.diskRead > 0 ? mem(app.diskRead) : kDash,
        app.diskWritten > 0 ? mem(app.diskWritten) : kDash,
        powerText(app),
    };
}

// ---- event lists ----

EventList listOf(ResourceEventKind kind)
{
    if (kind == ResourceEventKind::slowdown)
        return EventList::slowdowns;
    if (kind >= ResourceEventKind::appOpened && kind <= ResourceEventKind::thermal)
        return EventList::day;
    return EventList::optimizer;
}

std::vector<ResourceEvent> filtered(const std::vector<ResourceEvent> &events, EventList list)
{
    std::vector<ResourceEvent> kept;
    for (const ResourceEvent &e : events)
        if (listOf(e.kind) == list)
            kept.push_back(e);
    return kept;
}

QString listTitle(EventList list)
{
    switch (list) {
    case EventList::slowdowns: return QStringLiteral("Slowdown moments");
    case EventList::optimizer: return QStringLiteral("What happened");
    case EventList::day: return QStringLiteral("Your day");
    }
    return {};
}

QString listSymbol(EventList list)
{
    switch (list) {
    case EventList::slowdowns: return QStringLiteral("tortoise");
    case EventList::optimizer: return QStringLiteral("list.bullet.rectangle");
    case EventList::day: return QStringLiteral("sun.max");
    }
    return {};
}

int initialRows(EventList list)
{
    switch (list) {
    case EventList::slowdowns: return 6;
    case EventList::optimizer: return 10;
    case EventList::day: return 8;
    }
    return 6;
}

QString emptyText(EventList list, bool optimizerOn)
{
    switch (list) {
    case EventList::slowdowns:
        return QStringLiteral("None \u2014 the computer never stalled for long enough to notice in this range.");
    case EventList::optimizer:
        return optimizerOn ? QStringLiteral("The optimizer hasn't needed to do anything in this range.")
                           : QStringLiteral("Optimization is off, so nothing was frozen or slowed down. "
                                            "Memory-pressure changes show up here too.");
    case EventList::day:
        return QStringLiteral("Nothing yet. This fills in as apps open and close, the computer sleeps and wakes, "
                              "and you go idle or away.");
    }
    return {};
}

bool isWarning(ResourceEventKind kind)
{
    return kind == ResourceEventKind::slowdown || kind == ResourceEventKind::runaway;
}

QString eventTime(const QDateTime &at)
{
    return LocaleDates::format(at, QStringLiteral("yMMMdjmm"));
}

// ---- worst moments ----

const char *const kMomentsNote =
    "The single seconds, out of the second-by-second log, when the computer froze the longest and when the SSD "
    "and RAM were busiest, with what was in front and what memory was doing at that moment.";

QString momentTitle(MomentGroup group)
{
    switch (group) {
    case MomentGroup::stalls: return QStringLiteral("Longest freezes");
    case MomentGroup::ssd: return QStringLiteral("Busiest SSD seconds");
    case MomentGroup::ram: return QStringLiteral("Busiest RAM seconds");
    }
    return {};
}

QString momentFigure(MomentGroup group, const SystemSecond &second)
{
    switch (group) {
    case MomentGroup::stalls: return Fmt::seconds(second.lagMilliseconds) + QStringLiteral(" frozen");
    case MomentGroup::ssd: return Bytes::rate(second.ssdRead + second.ssdWrite);
    case MomentGroup::ram: return Bytes::rate(second.ramRead + second.ramWrite);
    }
    return {};
}

QString momentContext(const SystemSecond &second)
{
    const QString front = second.frontApp ? QStringLiteral("in front: ") + *second.frontApp : QString();
    return QStringLiteral("CPU %1% \u00B7 swap back in %2 \u00B7 %3")
        .arg(wholePercent(second.cpu))
        .arg(Bytes::rate(second.swapInRate), front);
}

QString momentTime(const QDateTime &at)
{
    return LocaleDates::format(at, QStringLiteral("yMMMdjmmss"));
}

// ---- your day ----

const QStringList &hourLabels()
{
    static const QStringList labels = [] {
        QStringList l;
        for (int h = 0; h < 24; ++h)
            l << QString::asprintf("%02d:00", h);
        return l;
    }();
    return labels;
}

QString hourLabel(int hour)
{
    return hourLabels().at(std::clamp(hour, 0, 23));
}

std::vector<Share> shares(const std::vector<HourProfile> &hours)
{
    std::vector<Share> out;
    for (const HourProfile &h : hours) {
        double total = double(h.activeSeconds + h.idleSeconds + h.awaySeconds);
        if (total < 1)
            total = 1;
        const QString label = hourLabel(h.hour);
        out.push_back({QString::number(h.hour) + u'a', label, QStringLiteral("At the computer"),
                       double(h.activeSeconds) / total * 100});
        out.push_back({QString::number(h.hour) + u'i', label, QStringLiteral("Idle"), double(h.idleSeconds) / total * 100});
        out.push_back({QString::number(h.hour) + u'w', label, QStringLiteral("Away (locked or asleep)"),
                       double(h.awaySeconds) / total * 100});
    }
    return out;
}

double pressurePercent(const HourProfile &hour)
{
    return hour.minutes > 0 ? double(hour.pressureMinutes) / double(hour.minutes) * 100 : 0;
}

double readBackMBPerMinute(const HourProfile &hour)
{
    return hour.minutes > 0 ? double(hour.swapIn) / 1048576.0 / double(hour.minutes) : 0;
}

bool hasDayTime(const std::vector<HourProfile> &hours)
{
    return std::any_of(hours.begin(), hours.end(),
                       [](const HourProfile &h) { return h.activeSeconds + h.idleSeconds + h.awaySeconds > 0; });
}

bool hasSpeeds(const std::vector<SystemBucket> &series)
{
    return std::any_of(series.begin(), series.end(), [](const SystemBucket &b) { return b.ramPeak > 0 || b.ssdPeak > 0; });
}

// ---- the optimization impact card ----

const char *const Impact::kIntro =
    "How your computer did with optimization off, and with each setup you've tried (each combination of mode, "
    "freeze time, efficiency cores and app rules counts as its own setup). Only the minutes you were at the "
    "computer are counted. Different stretches of your day are never identical, so treat a difference of a few "
    "percent as noise, and trust the setups with the most hours.";
const char *const Impact::kNothingYet =
    "Nothing to compare yet. The log files each minute under the setup that was active, so this fills in as you "
    "use the computer.";
const char *const Impact::kNoSetups =
    "Optimization hasn't been on for long enough to compare. Turn it on in Settings \u203A Optimization and use "
    "your computer as usual; this card then sets it against the minutes you've already recorded with it off.";
const char *const Impact::kNoBaseline =
    "There are no minutes with optimization off in this range to compare against. Switch it off for a while "
    "(Settings \u203A Optimization) and they'll appear here.";
const char *const Impact::kDefinitionsFormat =
    "Under pressure: the share of the time %1 said memory was tight. Read back: memory the SSD had to hand back "
    "to apps each hour (less means less waiting). Slowdowns: minutes that would have felt slow \u2014 a freeze of "
    "half a second or more, critical memory, or over 256 MB read back. Freezes: minutes with a stall of half a "
    "second or more. Lower is better for all four.";

Impact::Impact(std::vector<ConfigGroup> groups)
    : m_groups(std::move(groups))
{
}

const ConfigGroup *Impact::baseline() const
{
    for (const ConfigGroup &g : m_groups)
        if (g.key == QLatin1String("off"))
            return &g;
    return nullptr;
}

std::vector<const ConfigGroup *> Impact::setups() const
{
    std::vector<const ConfigGroup *> out;
    for (const ConfigGroup &g : m_groups)
        if (g.key != QLatin1String("off"))
            out.push_back(&g);
    return out;
}

static bool isUnrecorded(const ConfigGroup &g)
{
    return g.key == QLatin1String(orvanta::OptimizerConfig::unrecordedOn.data(),
                                  qsizetype(orvanta::OptimizerConfig::unrecordedOn.size()));
}

QString Impact::shortName(const ConfigGroup &group) const
{
    if (group.key == QLatin1String("off"))
        return QStringLiteral("Off");
    if (isUnrecorded(group))
        return QStringLiteral("On (older)");
    int n = 0;
    for (const ConfigGroup *g : setups()) {
        if (isUnrecorded(*g))
            continue;
        ++n;
        if (*g == group)
            return QStringLiteral("Setup %1").arg(n);
    }
    return QStringLiteral("Setup");
}

int Impact::colorIndex(const ConfigGroup &group) const
{
    if (group.key == QLatin1String("off"))
        return -1;
    const auto list = setups();
    for (size_t i = 0; i < list.size(); ++i)
        if (*list[i] == group)
            return int(i % 6);
    return 0;
}

QString Impact::notEnough(const QString &name, int64_t minutes)
{
    return QStringLiteral("Not enough to judge yet: %1 has %2 minute%3 counted, and a fair comparison needs at least %4.")
        .arg(name)
        .arg(minutes)
        .arg(minutes == 1 ? QString() : QStringLiteral("s"))
        .arg(orvanta::ConfigStats::reliableMinutes);
}

Impact::Row Impact::row(const std::string &name, double before, double after, int verdict)
{
    Row r;
    r.name = QString::fromStdString(name);
    r.verdict = Verdict(verdict);
    if (before > 0) {
        const double p = (after - before) / before * 100.0;
        const long long k = std::llabs(std::llround(p));
        r.change = r.verdict == Verdict::better ? QStringLiteral("%1% less").arg(k)
                 : r.verdict == Verdict::worse  ? QStringLiteral("%1% more").arg(k)
                                                : QStringLiteral("about the same");
    } else {
        r.change = r.verdict == Verdict::worse ? QStringLiteral("it was none before") : QStringLiteral("no change");
    }
    const QString arrow = QStringLiteral(" \u2192 ");
    if (name == orvanta::kPressureFigure)
        r.values = QStringLiteral("%1%").arg(wholePercent(before)) + arrow + QStringLiteral("%1%").arg(wholePercent(after));
    else if (name == orvanta::kReadBackFigure)
        r.values = byteAmount(before) + arrow + byteAmount(after) + QStringLiteral(" an hour");
    else
        r.values = upToOneDecimal(before) + arrow + upToOneDecimal(after) + QStringLiteral(" an hour");
    return r;
}

std::vector<Impact::Block> Impact::blocks() const
{
    std::vector<Block> out;
    const ConfigGroup *base = baseline();
    for (const ConfigGroup *g : setups()) {
        Block b;
        b.id = g->id;
        b.shortName = shortName(*g);
        b.label = g->label;
        b.counted = Fmt::duration(double(g->stats.minutes) * 60) + QStringLiteral(" counted");
        b.colorIndex = colorIndex(*g);
        if (base) {
            if (g->stats.minutes < orvanta::ConfigStats::reliableMinutes) {
                b.notEnough = notEnough(b.shortName, g->stats.minutes);
            } else if (base->stats.minutes < orvanta::ConfigStats::reliableMinutes) {
                b.notEnough = notEnough(QStringLiteral("optimization off"), base->stats.minutes);
            } else {
                for (const orvanta::ConfigChange &c : orvanta::compare(base->stats, g->stats))
                    b.rows.push_back(row(c.name, c.before, c.after, int(c.verdict())));
            }
        }
        out.push_back(std::move(b));
    }
    return out;
}

const QStringList &Impact::tableColumns()
{
    static const QStringList titles {
        QStringLiteral("Setup"), QStringLiteral("Counted"), QStringLiteral("Under pressure"),
        QStringLiteral("Read back / hr"), QStringLiteral("Slowdowns / hr"), QStringLiteral("Freezes / hr"),
        QStringLiteral("Avg CPU"), QStringLiteral("Avg memory"), QStringLiteral("Apps frozen")};
    return titles;
}

std::vector<Impact::TableRow> Impact::table() const
{
    std::vector<TableRow> out;
    for (const ConfigGroup &g : m_groups) {
        const bool off = g.key == QLatin1String("off");
        TableRow r;
        r.id = g.id;
        r.name = off ? QStringLiteral("Optimization off") : shortName(g);
        if (!off)
            r.label = g.label;
        r.colorIndex = colorIndex(g);
        r.cells = {
            Fmt::duration(double(g.stats.minutes) * 60),
            QStringLiteral("%1%").arg(wholePercent(g.stats.pressureShare())),
            byteAmount(g.stats.readBackPerHour()),
            oneDecimal(g.stats.slowdownsPerHour()),
            oneDecimal(g.stats.stallsPerHour()),
            QStringLiteral("%1%").arg(wholePercent(g.cpu)),
            byteAmount(double(g.memoryUsed)),
            off ? kDash : oneDecimal(g.frozenApps),
        };
        out.push_back(std::move(r));
    }
    return out;
}

std::optional<QString> Impact::uncertainNote() const
{
    for (const ConfigGroup &g : m_groups) {
        if (g.uncertainMinutes <= 0)
            continue;
        const QString name = g.key == QLatin1String("off") ? QStringLiteral("Optimization off") : shortName(g);
        return QStringLiteral("%1 of the minutes under \"%2\" are from before the log recorded whether you were at "
                              "the computer, so they may include time you were away.")
            .arg(g.uncertainMinutes)
            .arg(name);
    }
    return std::nullopt;
}

const QStringList &Impact::chartTitles()
{
    static const QStringList titles {
        QStringLiteral("Memory under pressure, % of the time"), QStringLiteral("Read back from the SSD, MB an hour"),
        QStringLiteral("Slowdowns an hour"), QStringLiteral("Freezes of half a second or more, an hour")};
    return titles;
}

std::vector<double> Impact::chartValues(int chart) const
{
    std::vector<double> out;
    for (const ConfigGroup &g : m_groups) {
        switch (chart) {
        case 0: out.push_back(g.stats.pressureShare() * 100); break;
        case 1: out.push_back(g.stats.readBackPerHour() / 1048576.0); break;
        case 2: out.push_back(g.stats.slowdownsPerHour()); break;
        default: out.push_back(g.stats.stallsPerHour()); break;
        }
    }
    return out;
}

// ---- second by second ----

const char *const kSecondsEmpty =
    "No second-by-second readings in this window. They're recorded while \"Read the computer\" in Settings "
    "\u203A Optimization is set to a pace and the computer is awake.";

const std::vector<Window> &windows()
{
    static const std::vector<Window> list {
        {QStringLiteral("15 minutes"), 900},
        {QStringLiteral("1 hour"), 3600},
        {QStringLiteral("6 hours"), 21600},
        {QStringLiteral("24 hours"), 86400},
    };
    return list;
}

int64_t bucketSize(double window)
{
    return std::max<int64_t>(1, int64_t(window / 600));
}

QString caption(double window)
{
    const int64_t size = bucketSize(window);
    if (size == 1)
        return QStringLiteral("Every reading.");
    return QStringLiteral("Each point is the average of %1 seconds; faint areas show the worst second within it.").arg(size);
}

ResourceRange shownWindow(const ResourceRange &range, double window, const QDateTime &now)
{
    const QDateTime end = std::min(range.end, now);
    return {end.addMSecs(-qint64(window * 1000)), end};
}

bool followsNow(const ResourceRange &range, const QDateTime &now)
{
    return range.end >= now.addSecs(-60);
}

QString secondsNote(const QDateTime &end)
{
    return QStringLiteral("The computer's readings with nothing averaged away, for the window you pick, ending at %1. "
                          "Use it to see exactly what happened around a hang: did CPU spike, did RAM or the SSD get "
                          "flooded, did memory have to be read back. The log keeps this detail for the number of days "
                          "set in Settings \u203A Optimization.")
        .arg(LocaleDates::shortTime(end));
}

} // namespace pellmora::ResourceLogTexts
