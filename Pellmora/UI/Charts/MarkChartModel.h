#pragma once

// The marks, scales and axes of MarkChart, and the pure layout maths behind it: nice value ticks,
// time-axis steps, stacking and the per-column reduction of long series. Nothing here paints or
// touches a widget, so all of it is tested without a screen. See UI/MarkChart.h for how to use it.

#include "Analytics/Report.h"
#include "UI/Kit/Style.h"

#include <QColor>
#include <QLocale>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace pellmora {

// A value that is not there: a LineMark or AreaMark with it breaks its line or area.
inline constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// Where a mark sits across the chart: a moment on a time axis or a named slot on a category axis.
// A chart's marks are all of one kind.
struct MarkX {
    MarkX() = default;
    MarkX(Timestamp t) : seconds(t.secondsSince1970()) {}
    MarkX(QString name) : category(std::move(name)), isCategory(true) {}
    MarkX(const char *name) : MarkX(QString::fromUtf8(name)) {}

    double seconds = 0; // since 1970, for a time
    QString category;
    bool isCategory = false;
};

// A colour that follows the light or dark appearance: a system colour, the accent, the dimmed
// foreground, a fixed colour or a function of the palette; each at an opacity. The default one
// stands for "the next colour of the categorical palette".
class ChartColor {
public:
    ChartColor() = default;
    ChartColor(SystemColor color, qreal opacity = 1);
    ChartColor(const QColor &color);
    static ChartColor accent(qreal opacity = 1);
    static ChartColor secondary(qreal opacity = 1);
    static ChartColor fromPalette(std::function<QColor(const QPalette &)> pick, qreal opacity = 1);

    ChartColor withOpacity(qreal opacity) const;
    bool isAutomatic() const { return m_kind == Kind::automatic; }
    // Automatic colours resolve to the first colour of the categorical palette.
    QColor resolve(const QPalette &palette) const;

    // The fixed categorical palette, repeating after its last colour.
    static QColor categorical(int index, const QPalette &palette);
    static int categoricalCount();

private:
    enum class Kind { automatic, system, fixed, accent, secondary, function };
    Kind m_kind = Kind::automatic;
    SystemColor m_system = SystemColor::Blue;
    QColor m_fixed;
    qreal m_opacity = 1;
    std::function<QColor(const QPalette &)> m_pick;
};

// Series names to colours. Series named here keep this order in the legend (also those without
// a mark); any other series gets the next categorical colour in order of first appearance.
class ColorScale {
public:
    using Entry = std::pair<QString, ChartColor>;
    ColorScale() = default;
    ColorScale(std::initializer_list<Entry> entries) : m_entries(entries) {}
    void add(const QString &series, ChartColor color) { m_entries.emplace_back(series, std::move(color)); }
    const std::vector<Entry> &entries() const { return m_entries; }
    const ChartColor *find(const QString &series) const;

private:
    std::vector<Entry> m_entries;
};

// A stroke: width in points, and a dash of `dash` points on and `gap` off (solid when dash is 0).
struct LineStroke {
    double width = 2;
    double dash = 0;
    double gap = 0;
    bool dashed() const { return dash > 0 && gap > 0; }
};

// A bar from zero (or from the bars of other series below it at the same place) to `y`; a
// negative value goes down. Bars of several series at one place stack, up for positive values
// and down for negative ones.
struct BarMark {
    MarkX x{};
    double y = 0;
    QString series{};
    double width = 0;        // points; 0 = automatic
    QString label{};         // drawn past the bar's end: above an upward bar, below a downward one
    double cornerRadius = 0;
    double opacity = 1;
};

// One point of a line; the points of a series join in order. A missing value (kNoValue) breaks
// the line there instead of bridging the gap. A series is drawn with its first mark's stroke.
struct LineMark {
    MarkX x{};
    double y = 0;
    QString series{};
    LineStroke stroke = {};
    double opacity = 1;
};

// One point of a filled area, between `yStart` and `y`. Without `yStart` it rises from zero,
// stacked on the areas of the series before it (standard stacking: a series without a point at
// some place adds nothing there). A missing value breaks the area.
struct AreaMark {
    MarkX x{};
    double y = 0;
    QString series{};
    std::optional<double> yStart{};
    double opacity = 1;
};

// A horizontal line across the whole plot, with an optional annotation above its leading end.
struct RuleMark {
    double y = 0;
    QString series{};                            // its colour from the scale when named
    ChartColor color = ChartColor::secondary();  // otherwise this colour
    LineStroke stroke = {1, 0, 0};
    QString annotation{};
};

// The marks of one chart. Drawn in layers: areas, bars, lines, rules.
struct ChartMarks {
    std::vector<AreaMark> areas;
    std::vector<BarMark> bars;
    std::vector<LineMark> lines;
    std::vector<RuleMark> rules;

    ChartMarks &operator<<(AreaMark m) { areas.push_back(std::move(m)); return *this; }
    ChartMarks &operator<<(BarMark m) { bars.push_back(std::move(m)); return *this; }
    ChartMarks &operator<<(LineMark m) { lines.push_back(std::move(m)); return *this; }
    ChartMarks &operator<<(RuleMark m) { rules.push_back(std::move(m)); return *this; }
    bool empty() const { return areas.empty() && bars.empty() && lines.empty() && rules.empty(); }
    void clear();
};

// The value (vertical) axis.
struct ValueAxis {
    // Fixed domain; automatic when absent: the marks' values and zero, widened to nice ticks.
    std::optional<std::pair<double, double>> domain;
    // Fixed tick values (inside the domain); automatic nice ticks when empty.
    std::vector<double> ticks;
    // Label: text around one "%f"-style conversion with an optional precision ("%.0f GB", "%.1f%%").
    // The precision also stops automatic ticks from being finer than the labels can show.
    QString format = QStringLiteral("%.0f");
    bool magnitude = false;                 // labels without sign: a tick at -20 reads like +20
    std::function<QString(double)> label;   // replaces `format` when set
    int tickCount = 5;                      // about how many automatic ticks
    bool grid = true;
};

enum class TimeLabels { automatic, hourMinute, hour, date };

// The horizontal axis of a chart whose marks sit at moments.
struct TimeAxis {
    std::optional<DateInterval> domain;        // automatic: the span of the marks
    int tickCount = 6;                         // about how many ticks, fewer when labels would crowd
    TimeLabels labels = TimeLabels::automatic; // automatic: by the step (and dates at midnight)
    std::function<QString(Timestamp)> label;   // replaces the built-in labels when set
    bool grid = true;
};

// The horizontal axis of a chart whose marks sit in named slots.
struct CategoryAxis {
    QStringList domain;    // every slot, in order, also those without marks; automatic when empty
    QStringList labelled;  // slots with a label (and a grid line); all when empty
    bool grid = false;
};

enum class LegendPlacement { none, below };

// Everything a MarkChart draws.
struct MarkChartSpec {
    ChartMarks marks;
    ColorScale colors;
    ValueAxis valueAxis;
    TimeAxis timeAxis;
    CategoryAxis categoryAxis;
    LegendPlacement legend = LegendPlacement::none;
    bool hover = false;           // a readout of the values under the pointer
    int height = 150;             // the chart with its axes, without the legend
    bool stackBars = true;        // false: bars of several series at one place overlap
    // Stretches of a time axis without readings, [from, to] in seconds since 1970: shaded behind
    // the marks, so a line joined across one is not read as readings.
    std::vector<std::pair<double, double>> gaps;
    QString accessibleName;
    QLocale locale;
    QTimeZone timeZone = QTimeZone::systemTimeZone();
};

// ---- Pure layout maths ------------------------------------------------------------------------

namespace MarkScale {

struct NiceTicks {
    double lower = 0;
    double upper = 1;
    double step = 1;
    std::vector<double> ticks;
};

// Ticks at a round step (1, 2, 2.5 or 5 times a power of ten) covering [lo, hi], about `count`
// of them, never finer than `minStep`. An empty span is widened around its value (zero gives 0 to
// 1); values that are not finite are ignored (none at all give 0 to 1).
NiceTicks niceTicks(double lo, double hi, int count = 5, double minStep = 0);

// The smallest step a "%.Nf" format can tell apart (10^-N); 0 when it has no precision.
double formatResolution(const QString &format);
// The value written with a "%f"-style format in the locale; a value that is not a number is
// written as 0, and -0 as 0.
QString formatValue(const QString &format, double value, bool magnitude = false, const QLocale &locale = QLocale());

enum class TimeUnit { second, minute, hour, day, month };

struct TimeStep {
    TimeUnit unit = TimeUnit::minute;
    int count = 1;
    double seconds() const; // nominal length (a month counts 30 days)
};

struct TimeTicks {
    TimeStep step;
    std::vector<Timestamp> ticks;
    TimeLabels labels = TimeLabels::hourMinute; // what the step calls for
};

// Ticks on wall-clock boundaries of the calendar's zone (every 3 hours means 00:00, 03:00, ...
// on every local day, also on the days the clock changes), about `count` of them inside the
// interval, both ends included.
TimeTicks timeTicks(const DateInterval &interval, int count, const Calendar &calendar);
// The label of a tick: hour and minute, hour, or day and month; automatic labels at a midnight
// of a chart spanning several days show the date.
QString timeLabel(Timestamp t, TimeLabels labels, const Calendar &calendar, const QLocale &locale = QLocale());

// Standard stacking of values at one place: each value sits on the sum of those before it of its
// sign. Missing values (not finite) add nothing and get an empty segment at the current top.
struct Segment {
    double from = 0;
    double to = 0;
};
std::vector<Segment> stack(const std::vector<double> &values);

// Where readings taken `bucket` seconds apart stop: the stretches between neighbouring values of
// `x` (ascending) further apart than one and a half buckets, and at least 12 seconds more than a
// bucket, so a slower pace of readings is not taken for a gap. A chart breaks its lines there
// (a time without readings has no point) or, where its lines join across, shades the stretch.
std::vector<std::pair<double, double>> gaps(const std::vector<double> &x, double bucket);

// A polyline reduced to at most four points per pixel column (first, lowest, highest, last), so
// every column keeps its extremes. `x` must be ascending; breaks (not finite y) are kept as a
// point with y NaN.
void reduceColumns(const std::vector<double> &x, const std::vector<double> &y, std::vector<double> &outX,
                   std::vector<double> &outY);
// What a series reaches in each pixel column [c, c + 1) between `firstColumn` and `lastColumn`:
// the lowest and highest value among its points there and where its segments cross the column
// (at the column's edges for `edges`, else at its middle). NaN where the series has no value
// (before its first point, after its last, across a gap). This is how long series are painted:
// one span per column, whatever the number of points, every column keeping its extremes.
struct ColumnSpans {
    int firstColumn = 0;
    std::vector<double> lo;
    std::vector<double> hi;
};
enum class SpanAt { edges, middles };
void columnSpans(const std::vector<double> &x, const std::vector<double> &y, SpanAt at, int firstColumn, int lastColumn,
                 ColumnSpans &out);

} // namespace MarkScale

// ---- The laid-out chart in data units ---------------------------------------------------------

// A chart's marks laid out in data units: x in seconds since 1970 (time) or slot index (category,
// the slot's middle at index + 0.5), stacked values, series and their colours, domains and
// ticks. Pixels are the painter's business; `xTicks` depends on the plot width it is given.
class MarkChartModel {
public:
    struct Series {
        QString name;
        ChartColor color;
        bool named = false; // given by the scale
        LineStroke stroke;
        double opacity = 1;
    };
    struct Bar {
        double x = 0;
        double from = 0;
        double to = 0;
        int series = -1;
        double width = 0; // points; 0 = automatic
        QString label;
        double cornerRadius = 0;
        double opacity = 1;
    };
    // One line or area of a series, in ascending x; NaN y breaks it.
    struct Path {
        int series = -1;
        std::vector<double> x;
        std::vector<double> lower; // areas only
        std::vector<double> upper;
        double opacity = 1;
        bool band = false; // between two given values, not stacked
    };
    struct Rule {
        double y = 0;
        int series = -1;
        ChartColor color;
        LineStroke stroke;
        QString annotation{};
    };
    struct Tick {
        double value = 0;
        QString label;
        bool grid = true;
    };

    MarkChartModel() = default;
    explicit MarkChartModel(const MarkChartSpec &spec) { setSpec(spec); }

    // Lays out the whole spec (marks, scale, axes).
    void setSpec(const MarkChartSpec &spec);
    // Lays out new marks under the same scale and axes.
    void setMarks(const ChartMarks &marks);
    void setTimeDomain(std::optional<DateInterval> domain);

    bool isCategorical() const { return m_categorical; }
    double xLower() const { return m_xLower; }
    double xUpper() const { return m_xUpper; }
    const QStringList &categories() const { return m_categories; }
    // The slot of a category; -1 when it has none.
    int categoryIndex(const QString &name) const;

    double yLower() const { return m_y.lower; }
    double yUpper() const { return m_y.upper; }
    const std::vector<Tick> &yTicks() const { return m_yTicks; }
    // The time or category ticks for a plot this many points wide (cached by width).
    const std::vector<Tick> &xTicks(double plotWidth) const;

    const std::vector<Series> &series() const { return m_series; }
    // Series in legend order: the scale's, then the others by first appearance.
    std::vector<int> legend() const;
    const std::vector<Bar> &bars() const { return m_bars; }
    const std::vector<Path> &lines() const { return m_lines; }
    const std::vector<Path> &areas() const { return m_areas; }
    const std::vector<Rule> &rules() const { return m_rules; }
    // Automatic bar width in data units (the closest distance between bars, 1 slot for categories).
    double barSlot() const { return m_barSlot; }
    // Every distinct x of the marks, ascending (for hover).
    const std::vector<double> &positions() const { return m_positions; }

    QString valueLabel(double v) const;
    QString xLabel(double x) const;
    const MarkChartSpec &spec() const { return m_spec; }

private:
    int seriesIndex(const QString &name, const LineStroke *stroke, double opacity);
    double xOf(const MarkX &x);
    void layoutMarks();
    void layoutXDomain();
    void layoutValueAxis();
    Calendar calendar() const;

    MarkChartSpec m_spec;
    bool m_categorical = false;
    double m_xLower = 0;
    double m_xUpper = 1;
    QStringList m_categories;
    std::vector<std::pair<QString, int>> m_categoryIndex; // sorted for lookup
    MarkScale::NiceTicks m_y;
    std::vector<Tick> m_yTicks;
    std::vector<Series> m_series;
    std::vector<bool> m_strokeSet; // per series: its stroke came from a line mark
    int m_lastSeries = -1;
    std::vector<Bar> m_bars;
    std::vector<Path> m_lines;
    std::vector<Path> m_areas;
    std::vector<Rule> m_rules;
    std::vector<double> m_positions;
    double m_barSlot = 0;
    std::optional<DateInterval> m_timeDomain;

    mutable double m_ticksWidth = -1;
    mutable std::vector<Tick> m_xTicks;
    mutable std::vector<std::pair<double, QString>> m_labelCache; // time labels kept across updates
};

} // namespace pellmora
