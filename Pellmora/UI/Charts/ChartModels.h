#pragma once

#include "Analytics/Report.h"

#include <QColor>
#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

namespace pellmora {

// Pure models of the activity charts: every bar, segment, tick, label, selection and tooltip
// row is computed here from a report, the calendar and the locale, so the painters only draw.

// A mark on a time axis.
struct TimeMark {
    Timestamp at;
    QString label;
    // Label centred in the period that starts at the mark rather than beside its grid line.
    bool centred = false;
    Timestamp slotEnd;
};

// A mark on a value axis.
struct ValueMark {
    double value = 0;
    QString label;
};

namespace ChartAxis {

// Minutes for an hourly chart, hours for a daily one, whatever the size of the values.
bool isHourly(CalendarUnit granularity);
double value(double seconds, CalendarUnit granularity);
// "45m" (fraction dropped) when hourly; "1.5h", "2h" (at most one fraction digit) when daily.
QString valueLabel(double value, CalendarUnit granularity, const QLocale &locale = QLocale());
// Automatic marks from 0 up to at least maxValue at a round step.
std::vector<ValueMark> valueMarks(double maxValue, CalendarUnit granularity, const QLocale &locale = QLocale());
// A mark every 3 clock hours of each local day inside the interval, both ends included.
std::vector<TimeMark> hourlyMarks(const DateInterval &interval, const Calendar &calendar, const QLocale &locale = QLocale());
// Whole calendar days from the interval's start to its end; none when the calendar cannot say.
std::optional<int> wholeDays(const DateInterval &interval, const Calendar &calendar);
// Local day starts from the interval's start every `stride` days, before its end.
std::vector<Timestamp> dayStarts(const DateInterval &interval, const Calendar &calendar, int stride);
// The hour text of an axis ("9 AM", "09 Uhr").
QString hourLabel(Timestamp at, const Calendar &calendar, const QLocale &locale = QLocale());

} // namespace ChartAxis

// The category colour scale: labels and colours in case order, the same for every chart.
struct CategoryScale {
    static const std::vector<QString> &domain();
    static std::vector<QColor> range(bool dark);
    // The colour for a label, found by the label text (not by the case).
    static QColor colorFor(const QString &label, bool dark);
};

class ActivityChartModel {
public:
    struct Segment {
        ActivityCategory category = ActivityCategory::other;
        double seconds = 0;
        double value = 0; // in the axis unit
        double base = 0;  // stacked below it
    };
    struct Bar {
        Timestamp start;
        Timestamp end; // the end of the calendar period
        std::vector<Segment> segments; // in the report's bucket order
        double value = 0;
    };
    struct TooltipRow {
        ActivityCategory category = ActivityCategory::other;
        QString label;
        QString duration;
    };
    struct Tooltip {
        QString title;
        QString totalLine;
        bool hasActivity = false;
        std::vector<TooltipRow> rows;
    };

    ActivityChartModel(const ActivityReport &report, Calendar calendar, QLocale locale = QLocale());

    bool isHourly() const { return m_hourly; }
    QString unitLabel() const;
    const DateInterval &domain() const { return m_interval; }
    const std::vector<Bar> &bars() const { return m_bars; }
    const std::vector<TimeMark> &timeMarks() const { return m_timeMarks; }
    const std::vector<ValueMark> &valueMarks() const { return m_valueMarks; }
    double valueMax() const;

    // The start of the calendar period containing the hovered moment.
    std::optional<Timestamp> selectedBucket(std::optional<Timestamp> hovered) const;
    // 1 with no selection or inside the selected period, 0.4 for every other bar.
    static double opacity(Timestamp barStart, std::optional<Timestamp> selected);
    Tooltip tooltip(Timestamp periodStart) const;

private:
    // Only what the chart reads of the report: a month's report holds a million sessions.
    DateInterval m_interval;
    CalendarUnit m_granularity;
    std::vector<TimeBucket> m_buckets;
    Calendar m_calendar;
    QLocale m_locale;
    bool m_hourly;
    std::vector<Bar> m_bars;
    std::vector<TimeMark> m_timeMarks;
    std::vector<ValueMark> m_valueMarks;
};

class UsageTrendModel {
public:
    struct Bar {
        Timestamp start;
        Timestamp end;
        double seconds = 0;
        double value = 0;
    };

    // The buckets come from the report builder's bucketing of the item's sessions.
    UsageTrendModel(const std::vector<SimpleBucket> &buckets, const DateInterval &interval, CalendarUnit granularity,
                    Calendar calendar, QLocale locale = QLocale());

    bool isHourly() const { return m_hourly; }
    const DateInterval &domain() const { return m_interval; }
    const std::vector<Bar> &bars() const { return m_bars; }
    const std::vector<TimeMark> &timeMarks() const { return m_timeMarks; }
    const std::vector<ValueMark> &valueMarks() const { return m_valueMarks; }
    double valueMax() const;
    // 5 when there are more than 10 bars or the interval lasts longer than 11 days, else 1.
    int dayStride() const { return m_dayStride; }

private:
    DateInterval m_interval;
    bool m_hourly;
    int m_dayStride = 1;
    std::vector<Bar> m_bars;
    std::vector<TimeMark> m_timeMarks;
    std::vector<ValueMark> m_valueMarks;
};

namespace CategoryBars {
// Widths of the stack bar's segments on a bar `width` wide, 2-point gaps between them; empty
// when the total is not above 0 (the bar then shows its grey track).
std::vector<double> segmentWidths(const std::vector<CategoryUsage> &categories, double total, double width);
// The ring's sectors: start angle and sweep in degrees, clockwise from the top.
struct Sector {
    ActivityCategory category = ActivityCategory::other;
    double startDegrees = 0;
    double sweepDegrees = 0;
};
std::vector<Sector> sectors(const std::vector<CategoryUsage> &categories);
} // namespace CategoryBars

// The day strips of a report: one row per day with sessions, newest first.
class DayStripsModel {
public:
    // A day's sessions share the report's records (a month holds a million).
    struct Day {
        Timestamp start;
        SessionList sessions;
        SessionList alongside;
        double focusTotal() const;
    };
    struct HourRange {
        int lower = 0;
        int upper = 24;
        friend bool operator==(const HourRange &, const HourRange &) = default;
    };
    struct Sizes {
        int focusHeight = 32;
        int alongsideHeight = 8;
        int rowSpacing = 12;
        bool dense = false;
    };
    // Sessions too short to be told apart at the strip's width, drawn as one block: what the
    // readout says of them instead of the one session the pointer picked among them.
    struct Column {
        Timestamp start;
        Timestamp end;
        int sessions = 0;
        double active = 0; // seconds of all its sessions
        ActivityCategory category = ActivityCategory::other; // the block's colour
        QString appName;   // the application with most of that category's time
        QString bundleID;
        friend bool operator==(const Column &, const Column &) = default;
    };
    struct Hover {
        Timestamp day;
        bool alongside = false;
        double fraction = 0;
        Timestamp time;
        std::optional<ClassifiedSession> session;
        // The picked session's column, when it is merged with others.
        std::optional<Column> column;
        friend bool operator==(const Hover &, const Hover &) = default;
    };
    struct HourMark {
        int hour = 0;
        QString label;
        double position = 0; // share of the axis width, 0...1
    };

    DayStripsModel(const ActivityReport &report, Calendar calendar, QLocale locale = QLocale());

    const std::vector<Day> &days() const { return m_days; }
    HourRange hourRange() const { return m_range; }
    static HourRange hourRange(const std::vector<Day> &days, const Calendar &calendar);
    static Sizes sizes(int dayCount);
    Sizes sizes() const { return sizes(int(m_days.size())); }
    bool showsAlongside() const { return m_showsAlongside; }
    bool manyDays() const { return m_days.size() > 1; }

    // The strip geometry of a day.
    Timestamp origin(const Day &day) const { return day.start + m_range.lower * 3600.0; }
    double span() const { return (m_range.upper - m_range.lower) * 3600.0; }
    int hours() const { return m_range.upper - m_range.lower; }

    // The hover for a pointer x points from the left of a strip `width` wide.
    Hover hoverAt(const Day &day, bool alongside, double x, double width) const;
    // Whether a pointer leaving a strip clears this hover.
    static bool belongsTo(const Hover &hover, const Day &day, bool alongside);

    QString headerTitle() const;
    QString headerNote() const;
    QString dayText(const Day &day) const;
    QString totalText(const Day &day) const;
    QString dayToolTip(const Day &day) const;
    std::vector<HourMark> hourMarks() const;
    static std::vector<int> markHours(HourRange range);
    QString hourLabel(int hour) const;
    // Categories of focus sessions, in case order.
    std::vector<ActivityCategory> legend() const;
    static QString legendTitle();

    // Readout texts.
    static QString pointerHint();
    // A moment with no session under the pointer. Only a past moment on the focus strip means
    // the user was away or idle; on the alongside strip it means nothing played alongside, and
    // a moment after `now` has not come yet, so nothing is claimed of it.
    QString nothingText(const Hover &hover, Timestamp now) const;
    static QString nothingSymbol(const Hover &hover, Timestamp now);
    QString timeText(const ClassifiedSession &session) const;
    static QString secondLine(const ClassifiedSession &session);
    // A merged column: its time range and the time of all its sessions; "37 sessions".
    QString timeText(const Column &column) const;
    QString secondLine(const Column &column) const;

private:
    Calendar m_calendar;
    QLocale m_locale;
    std::vector<Day> m_days;
    HourRange m_range;
    bool m_showsAlongside = false;
    std::vector<ActivityCategory> m_legend;
};

// What one strip draws; equal inputs are not drawn again.
struct StripInputs {
    SessionList sessions; // shares the report's records
    Timestamp origin;
    double span = 3600;
    int hours = 1;
    bool faded = false;
    std::optional<double> cursor;
    std::optional<qint64> highlighted;

    // Coarse on purpose: compares the geometry, the pointer, the outline, the number of sessions
    // and the last session's end only.
    friend bool operator==(const StripInputs &a, const StripInputs &b);

    struct Block {
        double x = 0;
        double width = 0;
        ActivityCategory category = ActivityCategory::other;
        bool outlined = false;
        int sessions = 1; // more than one: a merged column
    };
    // One block per session, except that sessions narrower than a pixel column which start in
    // the same column, one after the other in the list, make one block: it covers what theirs
    // would and takes the colour of the category holding most of their time. A month's strip
    // then draws some two blocks per column, whatever the number of its sessions.
    std::vector<Block> blocks(double width) const;
    // The sessions [first, last) of `list` that share one block with the session at i on a strip
    // `width` wide; just i when it is drawn alone.
    static std::pair<size_t, size_t> blockOf(const SessionList &list, Timestamp origin, double span, double width, size_t i);
    // What a merged column holds; none for a block of one session.
    static std::optional<DayStripsModel::Column> columnOf(const SessionList &list, Timestamp origin, double span,
                                                          double width, size_t i);
    std::vector<double> hourLines(double width) const;
    static double backgroundRadius(double height) { return std::min(height * 0.5, 6.0); }
};

} // namespace pellmora
