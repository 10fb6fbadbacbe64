#pragma once

// Everything the performance page writes and works out from one live reading, as pure functions,
// so the texts, thresholds and bar geometry are checked without drawing.

#include "System/ResourceSampler.h"
#include "System/SSDSpeedTest.h"
#include "UI/Kit/Tile.h"

#include <QString>

#include <deque>
#include <optional>
#include <vector>

namespace pellmora::PerformanceTexts {

using Tint = pellmora::Tint;

// "13%": the share times 100, halves away from zero.
QString percent(double share);
// As percent(), but a share above 0 and below 1 % is "<1%".
QString percentText(double share);
// Round half away from zero; 0 for what is not a number.
long long wholeNumber(double value);
// A memory amount in the memory style (units of 1,024; zero written as a number).
QString memory(quint64 bytes);

// Where swapped-out memory goes: a swap partition or file on a disk (the SSD), or only swap on
// zram, compressed in RAM. The page's texts name it accordingly; set by the page from the
// computer's swap areas, the SSD until then.
// none: the computer has no swap at all.
enum class SwapPlace { ssd, zram, none };
void setSwapPlace(SwapPlace place);
SwapPlace swapPlace();
// "the SSD" or "swap"; "on the SSD" or "in swap"; "SSD" or "Swap" (a title's first word).
QString theSwap();
QString onSwap();
QString swapTitle();

// ---- the four tiles ----

using Tile = pellmora::Tile;

// 1 MiB/s read back from swap or more.
bool isReadingBack(const LiveResources &live);
// The heat grade 0...4 (cool, normal, warm, hot, slowing down).
int heatGrade(std::optional<double> temperature, ThermalState state);
// Memory, SSD used as memory, CPU, Heat. `temperature` is the chip temperature when a current one
// is known; `efficiencyCores` decides the CPU tile's split line.
std::vector<Tile> tiles(const LiveResources &live, std::optional<double> temperature, int efficiencyCores);

// ---- memory card ----

int usedPercent(const LiveResources &live);
QString memorySentence(const LiveResources &live);
QString ramTileDetail(const LiveResources &live);
QString ssdTileDetail(const LiveResources &live);
Tint ssdTileTint(const LiveResources &live);

struct MemoryPart {
    QString id;
    QString title;
    QString meaning;
    uint64_t bytes = 0;
    Tint color = Tint::accent;
    bool operator==(const MemoryPart &) const = default;
};
// The part of the memory map for the memory swapped out.
MemoryPart swapPart(uint64_t bytes);
// The five parts of RAM, always, in order.
std::vector<MemoryPart> ramParts(const LiveResources &live);
// The five RAM parts, then the swap part while swap is in use.
std::vector<MemoryPart> legendParts(const LiveResources &live);
QString partHelp(const MemoryPart &part);
QString mapHeader(const LiveResources &live);
// Empty without swap.
QString mapSwapHeader(const LiveResources &live);

// One segment of the memory bar: where it starts and how wide it is, in points from the bar's
// left edge. `part` indexes the parts given; -1 is the swap segment.
struct Segment {
    int part = -1;
    double x = 0;
    double width = 0;
};
// The bar's segments for a bar `width` points wide. RAM parts share the bar with the swap
// segment in proportion to their bytes (a tiny part still 2 points, the swap 3); whatever the
// readings, every segment lies within 0...width.
std::vector<Segment> barSegments(const std::vector<MemoryPart> &parts, uint64_t total, uint64_t swap, double width);

// ---- speed panels ----

// Why RAM speed is not shown and how a user can allow it: `counters` where the kernel lists
// memory-controller counters this user may not open, `topSpeed` where the firmware's memory
// tables were read.
QString ramAbsent(bool counters, bool topSpeed);
// "<system> isn't reporting SSD speed on this computer."
QString ssdAbsent();
QString ramTotalLine(const RAMTraffic &traffic);      // "Reading … · writing …"
QString ramTopSpeedLine(const RAMTraffic &traffic, double topSpeed);
double ramShare(const RAMTraffic &traffic, double topSpeed);

struct Client {
    QString id;
    QString name;
    double share = 0;
};
// The clients at 1 % of the traffic or more, in order.
std::vector<Client> shownClients(const RAMTraffic &traffic);
QString clientsText(const std::vector<Client> &clients);
Tint clientColor(const QString &id);

QString ssdTotalLine(const SSDTraffic &traffic);
QString ssdTopSpeedLine(const SSDTraffic &traffic, const SSDSpeedTest::Result &result);
double ssdShare(const SSDTraffic &traffic, const SSDSpeedTest::Result &result);
QString requestText(const SSDTraffic &traffic);
// How much of the drive's traffic is memory swapping; nothing on a computer without swap.
QString swapText(const SSDTraffic &traffic, const LiveResources &live);
QString testButtonText(bool testing, bool hasResult);
// Nothing when the top speed is unknown.
std::optional<QString> speedComparison(std::optional<double> topSpeed, const std::optional<SSDSpeedTest::Result> &test);

// ---- cores ----

struct KeyText {
    QString title;
    QString text;
};
KeyText fastKey(int performanceCores);
KeyText efficientKey(int efficiencyCores);
KeyText oneKindKey(int cores);
// The "Right now" line of one kind of core; nothing for an empty list, and nothing when no
// application's core-kind share is known (Linux does not tell).
std::optional<QString> rightNow(const std::vector<AppProcesses> &apps, bool fast);

// ---- charts ----

// The date-field skeleton of the charts' time labels: with seconds until the readings span
// 4 minutes, then hour and minute in the locale's clock.
QString historyTimeFormat(const std::deque<LiveResources> &history);

} // namespace pellmora::PerformanceTexts
