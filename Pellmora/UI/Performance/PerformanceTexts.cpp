#include "UI/Performance/PerformanceTexts.h"

#include "Core/Bytes.h"
#include "Platform/LocaleDates.h"
#include "System/Insights.h"
#include "System/ThisComputer.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pellmora::PerformanceTexts {

namespace {

SwapPlace g_swapPlace = SwapPlace::ssd; // the GUI thread's

} // namespace

void setSwapPlace(SwapPlace place)
{
    g_swapPlace = place;
}

SwapPlace swapPlace()
{
    return g_swapPlace;
}

QString theSwap()
{
    return g_swapPlace == SwapPlace::ssd ? QStringLiteral("the SSD") : QStringLiteral("swap");
}

QString onSwap()
{
    return g_swapPlace == SwapPlace::ssd ? QStringLiteral("on the SSD") : QStringLiteral("in swap");
}

QString swapTitle()
{
    return g_swapPlace == SwapPlace::ssd ? QStringLiteral("SSD") : QStringLiteral("Swap");
}

MemoryPart swapPart(uint64_t bytes)
{
    if (g_swapPlace == SwapPlace::ssd)
        return {QStringLiteral("ssd"), QStringLiteral("On the SSD"), QStringLiteral("Overflow parked on the SSD (swap); slow to get back"),
                bytes, Tint::orange};
    return {QStringLiteral("ssd"), QStringLiteral("In swap"),
            QStringLiteral("Overflow compressed into swap in RAM (zram); slower to get back"), bytes, Tint::orange};
}

QString memory(quint64 bytes)
{
    return Bytes::memory(qint64(std::min<quint64>(bytes, quint64(std::numeric_limits<qint64>::max()))));
}

namespace {

constexpr double kMiB = 1048576.0;

// A rate of bytes per second as a memory count of whole bytes.
QString memoryRate(double bytesPerSecond)
{
    if (!std::isfinite(bytesPerSecond) || bytesPerSecond < 0)
        bytesPerSecond = 0;
    return memory(uint64_t(std::min(bytesPerSecond, 9.0e18)));
}

QString noFractionOrOne(double value)
{
    const double rounded = std::round(value * 10.0) / 10.0;
    return QLocale().toString(rounded, 'f', rounded == std::trunc(rounded) ? 0 : 1);
}

} // namespace

long long wholeNumber(double value)
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<long long>(std::round(std::clamp(value, -9.0e18, 9.0e18)));
}

QString percent(double share)
{
    return QString::number(wholeNumber(share * 100)) + QLatin1Char('%');
}

QString percentText(double share)
{
    const double p = share * 100;
    if (p > 0 && p < 1)
        return QStringLiteral("<1%");
    return percent(share);
}

// ---- tiles ----

bool isReadingBack(const LiveResources &live)
{
    return live.swapInRate >= kMiB;
}

int heatGrade(std::optional<double> temperature, ThermalState state)
{
    return int(heatLevel(temperature, state));
}

std::vector<Tile> tiles(const LiveResources &live, std::optional<double> temperature, int efficiencyCores)
{
    std::vector<Tile> out;
    out.reserve(4);

    Tile memoryTile;
    memoryTile.title = QStringLiteral("Memory");
    switch (live.pressure) {
    case MemoryPressure::warning:
        memoryTile.value = QStringLiteral("High");
        memoryTile.tint = Tint::orange;
        break;
    case MemoryPressure::critical:
        memoryTile.value = QStringLiteral("Critical");
        memoryTile.tint = Tint::red;
        break;
    default:
        memoryTile.value = QStringLiteral("Normal");
        memoryTile.tint = Tint::green;
        break;
    }
    memoryTile.detail = memory(live.memoryUsed) + QStringLiteral(" of ") + memory(live.memoryTotal) + QStringLiteral(" RAM in use");
    memoryTile.symbol = QStringLiteral("memorychip");
    out.push_back(memoryTile);

    const bool readingBack = isReadingBack(live);
    if (g_swapPlace != SwapPlace::none) {
        Tile swapTile;
        swapTile.title = swapTitle() + QStringLiteral(" used as memory");
        swapTile.value = memory(live.swapUsed);
        swapTile.detail = readingBack
            ? QStringLiteral("Reading ") + memoryRate(live.swapInRate) + QStringLiteral("/s back from ") + theSwap()
            : QStringLiteral("Not reading from ") + theSwap() + QStringLiteral(" right now");
        swapTile.symbol = QStringLiteral("arrow.triangle.2.circlepath");
        swapTile.tint = readingBack ? Tint::orange : Tint::secondary;
        out.push_back(swapTile);
    }

    Tile cpuTile;
    cpuTile.title = QStringLiteral("CPU");
    cpuTile.value = percent(live.cpu);
    if (efficiencyCores > 0)
        cpuTile.detail = QStringLiteral("Fast cores ") + percent(live.cpuPerformance) + QStringLiteral(" \u00B7 efficiency ")
            + percent(live.cpuEfficiency);
    cpuTile.symbol = QStringLiteral("cpu");
    cpuTile.tint = live.cpu >= 0.8 ? Tint::orange : Tint::accent;
    out.push_back(cpuTile);

    const int grade = heatGrade(temperature, live.thermal);
    static const char *const grades[] = {"Cool", "Normal", "Warm", "Hot", "Slowing down"};
    Tile heat;
    heat.title = QStringLiteral("Heat");
    heat.value = QString::fromLatin1(grades[std::clamp(grade, 0, 4)]);
    heat.detail = temperature && std::isfinite(*temperature)
        ? QString::number(static_cast<long long>(std::trunc(*temperature))) + QStringLiteral("\u00B0C")
        : QStringLiteral("Chip temperature");
    heat.symbol = QStringLiteral("thermometer.medium");
    heat.tint = grade <= 1 ? Tint::green : grade == 2 ? Tint::orange : Tint::red;
    out.push_back(heat);
    return out;
}

// ---- memory card ----

int usedPercent(const LiveResources &live)
{
    return int(wholeNumber(double(live.memoryUsed) / std::max(double(live.memoryTotal), 1.0) * 100));
}

QString memorySentence(const LiveResources &live)
{
    const QString used = memory(live.memoryUsed);
    const QString swap = memory(live.swapUsed);
    // Said here once; the card's other places leave swap's figures out.
    if (g_swapPlace == SwapPlace::none) {
        if (live.pressure == MemoryPressure::normal)
            return QStringLiteral("Your apps fit in RAM (") + used
                + QStringLiteral("). This computer has no swap, so nothing is ever parked outside RAM.");
        return QStringLiteral("Your apps want more than RAM holds (") + used
            + QStringLiteral(" in use). This computer has no swap to park the overflow in, so when RAM runs out, apps "
                             "are closed to free it.");
    }
    if (live.swapUsed < 268435456)
        return QStringLiteral("Your apps fit in RAM (") + used + QStringLiteral("); almost nothing is ") + onSwap() + QStringLiteral(". This is the healthy state.");
    if (live.pressure == MemoryPressure::normal)
        return used + QStringLiteral(" is in RAM and ") + swap
            + QStringLiteral(" is parked ") + onSwap() + QStringLiteral(". Memory pressure is normal, so this is mostly old leftovers that "
                             "aren't being used \u2014 apps only wait when they need it back.");
    return used + QStringLiteral(" is in RAM and ") + swap
        + QStringLiteral(" is parked ") + onSwap() + QStringLiteral(". Your apps want more than RAM holds, so the computer keeps moving memory "
                         "back and forth \u2014 that's the slowness and hanging you feel.");
}

QString ramTileDetail(const LiveResources &live)
{
    return QStringLiteral("of ") + memory(live.memoryTotal) + QStringLiteral(" \u00B7 ") + QString::number(usedPercent(live))
        + QStringLiteral("% full");
}

QString ssdTileDetail(const LiveResources &live)
{
    if (g_swapPlace == SwapPlace::none)
        return {};
    if (live.swapUsed == 0)
        return QStringLiteral("Nothing parked there");
    if (isReadingBack(live))
        return QStringLiteral("Reading ") + memoryRate(live.swapInRate) + QStringLiteral("/s of it back into RAM right now");
    return QStringLiteral("Parked there; not being read right now");
}

Tint ssdTileTint(const LiveResources &live)
{
    return live.swapUsed >= 1073741824ull ? Tint::orange : Tint::secondary;
}

std::vector<MemoryPart> ramParts(const LiveResources &live)
{
    const auto &b = live.breakdown;
    return {
        {QStringLiteral("apps"), QStringLiteral("Apps"), QStringLiteral("What your open apps are using"), b.apps, Tint::accent},
        {QStringLiteral("wired"), QStringLiteral("%1 itself").arg(ThisComputer::systemName()),
         QStringLiteral("Held by the system; can't be moved out"), b.wired, Tint::indigo},
        {QStringLiteral("compressed"), QStringLiteral("Compressed"), QStringLiteral("Squeezed to save room, still in RAM"),
         b.compressed, Tint::teal},
        {QStringLiteral("cached"), QStringLiteral("Cached files"), QStringLiteral("Recent files kept close; given back when needed"),
         b.cached, Tint::cached},
        {QStringLiteral("free"), QStringLiteral("Free"), QStringLiteral("Empty RAM"), b.free, Tint::free},
    };
}

std::vector<MemoryPart> legendParts(const LiveResources &live)
{
    std::vector<MemoryPart> parts = ramParts(live);
    if (live.swapUsed > 0)
        parts.push_back(swapPart(live.swapUsed));
    return parts;
}

QString partHelp(const MemoryPart &part)
{
    return part.title + QStringLiteral(": ") + memory(part.bytes) + QStringLiteral(" \u2014 ") + part.meaning;
}

QString mapHeader(const LiveResources &live)
{
    return QStringLiteral("RAM \u00B7 ") + memory(live.memoryTotal) + QStringLiteral(" in this computer");
}

QString mapSwapHeader(const LiveResources &live)
{
    if (live.swapUsed == 0)
        return {};
    return swapTitle() + QStringLiteral(" \u00B7 ") + memory(live.swapUsed) + QStringLiteral(" parked");
}

std::vector<Segment> barSegments(const std::vector<MemoryPart> &parts, uint64_t total, uint64_t swap, double width)
{
    if (!std::isfinite(width) || width <= 0)
        return {};
    // The parts can add up to more than the total when the kernel's counters overlap; the bar
    // then shares out the larger sum, so it never runs past its end.
    double ram = 0;
    for (const MemoryPart &p : parts)
        ram += double(p.bytes);
    const double denominator = std::max(std::max(double(total), ram) + double(swap), 1.0);
    const double reserved = 2.0 * double(std::max<size_t>(parts.size(), 1) - 1) + (swap > 0 ? 10.0 : 0.0);
    const double available = std::max(width - reserved, 0.0);

    std::vector<Segment> out;
    double x = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].bytes == 0)
            continue;
        if (!out.empty())
            x += 2;
        const double w = std::max(available * double(parts[i].bytes) / denominator, 2.0);
        out.push_back({int(i), x, w});
        x += w;
    }
    if (swap > 0) {
        x += out.empty() ? 0 : 10;
        const double w = std::max(available * double(swap) / denominator, 3.0);
        out.push_back({-1, x, w});
        x += w;
    }
    // Minimum widths and gaps can still pass a very narrow bar: squeeze everything to fit.
    if (x > width) {
        const double k = width / x;
        for (Segment &s : out) {
            s.x *= k;
            s.width *= k;
        }
    }
    return out;
}

// ---- speed panels ----

QString ramAbsent(bool counters, bool topSpeed)
{
    if (!counters)
        return QStringLiteral("This computer's memory controller has no counters the kernel can read, so RAM speed isn't shown.");
    QString text = QStringLiteral(
        "The kernel opens the memory controller's counters only to privileged programs, so RAM speed isn't shown. To "
        "show it, run “sudo sysctl kernel.perf_event_paranoid=0” (until the next restart) or give Pellmora the "
        "CAP_PERFMON capability with setcap.");
    if (!topSpeed)
        text += QStringLiteral(" Its top speed comes from the firmware's memory tables, which only root can read: "
                               "“sudo chmod a+r /sys/firmware/dmi/entries/17-*/raw” shares them until the next restart.");
    return text;
}

QString ssdAbsent()
{
    return QStringLiteral("%1 isn't reporting SSD speed on this computer.").arg(ThisComputer::systemName());
}

QString ramTotalLine(const RAMTraffic &traffic)
{
    return QStringLiteral("Reading ") + Bytes::rate(traffic.read) + QStringLiteral(" \u00B7 writing ") + Bytes::rate(traffic.write);
}

double ramShare(const RAMTraffic &traffic, double topSpeed)
{
    return topSpeed > 0 ? (traffic.read + traffic.write) / topSpeed : 0;
}

QString ramTopSpeedLine(const RAMTraffic &traffic, double topSpeed)
{
    return percentText(ramShare(traffic, topSpeed)) + QStringLiteral(" of the ") + Bytes::rate(topSpeed)
        + QStringLiteral(" top speed the firmware lists for this memory");
}

std::vector<Client> shownClients(const RAMTraffic &traffic)
{
    const double total = traffic.read + traffic.write;
    std::vector<Client> out;
    if (!(total > 0))
        return out;
    for (const RAMTraffic::Client &c : traffic.clients) {
        const double share = c.bytesPerSecond / total;
        if (share >= 0.01)
            out.push_back({QString::fromStdString(c.id), QString::fromStdString(c.name), share});
    }
    return out;
}

QString clientsText(const std::vector<Client> &clients)
{
    QStringList items;
    for (const Client &c : clients)
        items << c.name + QLatin1Char(' ') + percentText(c.share);
    return QStringLiteral("Who's using it: ") + items.join(QStringLiteral(" \u00B7 "));
}

Tint clientColor(const QString &id)
{
    if (id == QLatin1String("fast"))
        return Tint::accent;
    if (id == QLatin1String("efficient"))
        return Tint::green;
    if (id == QLatin1String("graphics"))
        return Tint::purple;
    if (id == QLatin1String("media"))
        return Tint::teal;
    if (id == QLatin1String("storage"))
        return Tint::orange;
    return Tint::gray;
}

QString ssdTotalLine(const SSDTraffic &traffic)
{
    return QStringLiteral("Reading ") + Bytes::rate(traffic.read) + QStringLiteral(" \u00B7 writing ") + Bytes::rate(traffic.write);
}

double ssdShare(const SSDTraffic &traffic, const SSDSpeedTest::Result &result)
{
    const double top = std::max(result.readBytesPerSecond, result.writeBytesPerSecond);
    return top > 0 ? (traffic.read + traffic.write) / top : 0;
}

QString ssdTopSpeedLine(const SSDTraffic &traffic, const SSDSpeedTest::Result &result)
{
    return percentText(ssdShare(traffic, result)) + QStringLiteral(" of its tested top speed (reads ")
        + Bytes::rate(result.readBytesPerSecond) + QStringLiteral(", writes ") + Bytes::rate(result.writeBytesPerSecond)
        + QStringLiteral(", tested ") + LocaleDates::format(result.date, QStringLiteral("yMMMdjmm")) + QLatin1Char(')');
}

QString requestText(const SSDTraffic &traffic)
{
    if (!(traffic.requestsPerSecond >= 1) || !traffic.wait)
        return QStringLiteral("Almost no requests right now.");
    const double ms = *traffic.wait * 1000;
    const QString wait = ms >= 1 ? QStringLiteral("about ") + noFractionOrOne(ms) + QStringLiteral(" ms") : QStringLiteral("under 1 ms");
    return QLocale().toString(wholeNumber(traffic.requestsPerSecond)) + QStringLiteral(" requests a second, each waiting ") + wait
        + QLatin1Char('.');
}

QString swapText(const SSDTraffic &traffic, const LiveResources &live)
{
    // Without swap there is no swapping to rule out: the memory card has said so once.
    if (g_swapPlace == SwapPlace::none)
        return {};
    // Swap on zram never reaches the drive, whatever the swap counters say.
    if (g_swapPlace == SwapPlace::zram)
        return QStringLiteral("None of this is memory swapping.");
    const double total = traffic.read + traffic.write;
    const double swap = live.swapInRate + live.swapOutRate;
    if (total > 0 && swap > 0)
        return percentText(std::min(swap / total, 1.0)) + QStringLiteral(" of this is memory swapping (") + Bytes::rate(swap)
            + QStringLiteral(").");
    return QStringLiteral("None of this is memory swapping.");
}

QString testButtonText(bool testing, bool hasResult)
{
    if (testing)
        return QStringLiteral("Testing\u2026");
    return hasResult ? QStringLiteral("Test Again") : QStringLiteral("Test SSD Speed");
}

std::optional<QString> speedComparison(std::optional<double> topSpeed, const std::optional<SSDSpeedTest::Result> &test)
{
    if (!topSpeed)
        return std::nullopt;
    const QString top = Bytes::rate(*topSpeed);
    if (!test || !(test->readBytesPerSecond > 0))
        return QStringLiteral("RAM can move data at up to ") + top
            + QStringLiteral(", far faster than any SSD. Run the quick SSD test below to see the exact difference on this computer.");
    return QStringLiteral("RAM can move data at up to ") + top + QStringLiteral("; this SSD reads at ")
        + Bytes::rate(test->readBytesPerSecond) + QStringLiteral(" when tested. RAM is about ")
        + QString::number(wholeNumber(*topSpeed / test->readBytesPerSecond))
        + QStringLiteral("\u00D7 faster, which is why an app feels slow when its memory is on the SSD.");
}

// ---- cores ----

KeyText fastKey(int performanceCores)
{
    return {QStringLiteral("Fast cores (%1 in this computer)").arg(performanceCores),
            QStringLiteral("The powerful ones. They finish heavy work quickly, but use more power and make more heat and fan noise.")};
}

KeyText efficientKey(int efficiencyCores)
{
    return {QStringLiteral("Efficiency cores (%1 in this computer)").arg(efficiencyCores),
            QStringLiteral("Smaller and slower, but they sip power. %1 runs light and background work here so the fast cores "
                           "stay free for what you're doing. Busy here is normal and cheap.")
                .arg(ThisComputer::systemName())};
}

KeyText oneKindKey(int cores)
{
    return {QStringLiteral("Cores (%1 in this computer)").arg(cores),
            QStringLiteral("This computer has one kind of core, so there's no fast/efficiency split.")};
}

std::optional<QString> rightNow(const std::vector<AppProcesses> &apps, bool fast)
{
    if (apps.empty())
        return std::nullopt;
    // Linux keeps no per-application record of which kind of core ran it: with no share known
    // for any application there is nothing to say, rather than "nothing is running".
    if (std::none_of(apps.begin(), apps.end(), [](const AppProcesses &a) { return a.recentPcoreShare.has_value(); }))
        return std::nullopt;
    struct Kept {
        const QString *name;
        double cores;
    };
    std::vector<Kept> kept;
    for (const AppProcesses &a : apps) {
        if (!(a.cpuCores >= 0.02) || !a.recentPcoreShare)
            continue;
        const double share = fast ? *a.recentPcoreShare : 1 - *a.recentPcoreShare;
        const double cores = a.cpuCores * share;
        if (cores >= 0.02)
            kept.push_back({&a.name, cores});
    }
    if (kept.empty())
        return QStringLiteral("Right now: nothing noticeable is running here.");
    std::stable_sort(kept.begin(), kept.end(), [](const Kept &a, const Kept &b) { return a.cores > b.cores; });
    QStringList items;
    for (size_t i = 0; i < std::min<size_t>(kept.size(), 3); ++i)
        items << *kept[i].name + QLatin1Char(' ') + QString::number(wholeNumber(kept[i].cores * 100)) + QLatin1Char('%');
    QString line = QStringLiteral("Right now: ") + items.join(QStringLiteral(", "));
    if (kept.size() > 3)
        line += QStringLiteral(", and %1 more").arg(kept.size() - 3);
    return line + QStringLiteral(" (each as a share of one core).");
}

// ---- charts ----

QString historyTimeFormat(const std::deque<LiveResources> &history)
{
    if (history.empty() || history.front().at.msecsTo(history.back().at) < 240000)
        return QStringLiteral("HHmmss");
    return QStringLiteral("jmm");
}

} // namespace pellmora::PerformanceTexts
