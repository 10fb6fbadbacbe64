#pragma once

#include "UI/ResourceLog/ResourceLogData.h"
#include "UI/Kit/Tile.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pellmora {

// The resource log page's figures and texts, computed from its data alone so that they can be
// checked without drawing. The widgets only lay these out.
namespace ResourceLogTexts {

// ---- shared number texts ----
// x × 100 to a whole number, halves away from zero ("13").
long long wholePercent(double share);
// Memory-style bytes; negative and not-a-number count as 0, fractions are dropped.
QString byteAmount(double bytes);
// "2.5", "0.0" in the current locale.
QString oneDecimal(double value);
// "3", "2.5" in the current locale.
QString upToOneDecimal(double value);
// The distribution's name where the log's texts named the other platform's system.
QString systemName();

// ---- tiles ----
using Tint = pellmora::Tint;
using Tile = pellmora::Tile;

std::vector<Tile> summaryTiles(const LogData &data);
// Empty when the range has no active, idle or away time.
std::vector<Tile> behaviourTiles(const LogData &data);

// ---- applications table ----
inline constexpr int kAppRows = 40;
const QStringList &appColumns(); // the eleven titles, "App" first
// The ten value cells after the name.
QStringList appCells(const AppResourceSummary &app);
QString powerText(const AppResourceSummary &app);
extern const char *const kAppsNote;

// ---- event lists ----
enum class EventList { slowdowns, optimizer, day };
EventList listOf(ResourceEventKind kind);
// Kept in input order.
std::vector<ResourceEvent> filtered(const std::vector<ResourceEvent> &events, EventList list);
QString listTitle(EventList list);
QString listSymbol(EventList list);
int initialRows(EventList list);
QString emptyText(EventList list, bool optimizerOn);
// Orange icons: slowdowns and runaway CPU.
bool isWarning(ResourceEventKind kind);
// Abbreviated date and short time ("Dec 8, 2026, 9:41 AM").
QString eventTime(const QDateTime &at);

// ---- worst moments ----
enum class MomentGroup { stalls, ssd, ram };
inline constexpr int kMomentRows = 5;
QString momentTitle(MomentGroup group);
QString momentFigure(MomentGroup group, const SystemSecond &second);
QString momentContext(const SystemSecond &second);
// Abbreviated date and the time with seconds.
QString momentTime(const QDateTime &at);
extern const char *const kMomentsNote;

// ---- your day ----
struct Share {
    QString id;
    QString hour;
    QString state;
    double percent = 0;
};
const QStringList &hourLabels();
QString hourLabel(int hour); // clamped to 0...23
std::vector<Share> shares(const std::vector<HourProfile> &hours);
double pressurePercent(const HourProfile &hour);
double readBackMBPerMinute(const HourProfile &hour);
bool hasDayTime(const std::vector<HourProfile> &hours);

// ---- speed charts ----
bool hasSpeeds(const std::vector<SystemBucket> &series);

// ---- the optimization impact card ----
class Impact {
public:
    explicit Impact(std::vector<ConfigGroup> groups);

    enum class Verdict { better, worse, same };
    struct Row {
        QString name;
        Verdict verdict = Verdict::same;
        QString change;  // "5% less", "it was none before"
        QString values;  // "12% → 7%"
    };
    struct Block {
        int64_t id = 0;
        QString shortName;
        QString label;
        QString counted;                 // "2h 5m counted"
        int colorIndex = -1;             // -1 gray, else 0...5 of the palette
        std::optional<QString> notEnough;
        std::vector<Row> rows;           // empty without a baseline or with the sentence
    };
    struct TableRow {
        int64_t id = 0;
        QString name;                    // "Optimization off" or the short name
        std::optional<QString> label;    // none for "off"
        int colorIndex = -1;
        QStringList cells;               // the eight value cells
    };

    const std::vector<ConfigGroup> &groups() const { return m_groups; }
    const ConfigGroup *baseline() const;
    std::vector<const ConfigGroup *> setups() const;
    QString shortName(const ConfigGroup &group) const;
    int colorIndex(const ConfigGroup &group) const;

    std::vector<Block> blocks() const;
    std::vector<TableRow> table() const;
    std::optional<QString> uncertainNote() const;
    // Bar heights per group, in group order, for each of the four charts.
    std::vector<double> chartValues(int chart) const;

    static const QStringList &tableColumns();
    static const QStringList &chartTitles();
    static QString notEnough(const QString &name, int64_t minutes);
    static Row row(const std::string &name, double before, double after, int verdict);

    static const char *const kIntro;
    static const char *const kNothingYet;
    static const char *const kNoSetups;
    static const char *const kNoBaseline;
    static const char *const kDefinitionsFormat; // %1 is the system's name

private:
    std::vector<ConfigGroup> m_groups;
};

// ---- second by second ----
struct Window {
    QString label;
    double seconds = 0;
};
const std::vector<Window> &windows();
inline constexpr double kDefaultWindow = 3600;
int64_t bucketSize(double window);
QString caption(double window);
// Ends at the earlier of the range's end and now, reaching `window` seconds back.
ResourceRange shownWindow(const ResourceRange &range, double window, const QDateTime &now);
// The range still reaches the present (its end is at most a minute behind).
bool followsNow(const ResourceRange &range, const QDateTime &now);
QString secondsNote(const QDateTime &end);
extern const char *const kSecondsEmpty;

} // namespace ResourceLogTexts
} // namespace pellmora
