#include "UI/Charts/ChartModels.h"

#include "Core/Fmt.h"
#include "Platform/LocaleDates.h"
#include "UI/Kit/Style.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <map>

namespace pellmora {

namespace {

QString trChartModels(const char *text)
{
    return QCoreApplication::translate("pellmora::Charts", text);
}

QString formatIn(const Calendar &calendar, Timestamp t, const char *skeleton, const QLocale &locale)
{
    return LocaleDates::format(t.toDateTime(), QLatin1String(skeleton), locale, calendar.timeZone());
}

QString shortTimeIn(const Calendar &calendar, Timestamp t, const QLocale &locale)
{
    return LocaleDates::shortTime(t.toDateTime(), locale, calendar.timeZone());
}

Timestamp periodEnd(const Calendar &calendar, CalendarUnit unit, Timestamp start)
{
    if (const auto period = calendar.dateInterval(unit, start))
        return period->end;
    return start + (unit == CalendarUnit::hour ? 3600.0 : 86400.0);
}

std::vector<double> candidateSteps(bool hourly)
{
    std::vector<double> steps;
    if (hourly) {
        steps = {1, 2, 5, 10, 15, 20, 30};
        for (double h : {1, 2, 3, 5, 10, 20, 50, 100})
            steps.push_back(60 * h);
    } else {
        // Below an hour the steps are whole minutes, so a small range reads "15m 30m", not "0.2h".
        for (double minutes : {5.0, 10.0, 15.0, 20.0, 30.0})
            steps.push_back(minutes / 60);
        for (double scale = 1; scale < 1e6; scale *= 10)
            for (double m : {1.0, 2.0, 5.0})
                steps.push_back(m * scale);
    }
    return steps;
}

// A mark of an hours axis whose step is under an hour: "45m", "1h", "1h 30m".
QString minuteStepLabel(double hours, const QLocale &locale)
{
    const qlonglong minutes = qlonglong(std::llround(hours * 60));
    if (minutes < 60)
        return locale.toString(minutes) + QLatin1Char('m');
    if (minutes % 60 == 0)
        return locale.toString(minutes / 60) + QLatin1Char('h');
    return locale.toString(minutes / 60) + QStringLiteral("h ") + locale.toString(minutes % 60) + QLatin1Char('m');
}

std::vector<TimeMark> dailyMarks(const DateInterval &interval, const Calendar &calendar, int stride, const char *skeleton,
                                 bool centred, const QLocale &locale)
{
    std::vector<TimeMark> marks;
    for (Timestamp t : ChartAxis::dayStarts(interval, calendar, stride))
        marks.push_back({t, formatIn(calendar, t, skeleton, locale), centred, periodEnd(calendar, CalendarUnit::day, t)});
    return marks;
}

} // namespace

// ---- Axes

bool ChartAxis::isHourly(CalendarUnit granularity)
{
    return granularity == CalendarUnit::hour;
}

double ChartAxis::value(double seconds, CalendarUnit granularity)
{
    return seconds / (isHourly(granularity) ? 60.0 : 3600.0);
}

QString ChartAxis::valueLabel(double v, CalendarUnit granularity, const QLocale &locale)
{
    if (isHourly(granularity))
        return locale.toString(qlonglong(std::trunc(v))) + QLatin1Char('m');
    const double rounded = std::round(v * 10.0) / 10.0;
    const QString number = rounded == std::trunc(rounded) ? locale.toString(qlonglong(rounded))
                                                          : locale.toString(rounded, 'f', 1);
    return number + QLatin1Char('h');
}

std::vector<ValueMark> ChartAxis::valueMarks(double maxValue, CalendarUnit granularity, const QLocale &locale)
{
    const bool hourly = isHourly(granularity);
    if (!(maxValue > 0))
        maxValue = hourly ? 60 : 1;
    double step = 1;
    for (double candidate : candidateSteps(hourly)) {
        step = candidate;
        if (std::ceil(maxValue / candidate - 1e-9) <= 5)
            break;
    }
    const int count = std::max(1, int(std::ceil(maxValue / step - 1e-9)));
    std::vector<ValueMark> marks;
    const bool minuteSteps = !hourly && step < 1;
    for (int i = 0; i <= count; ++i)
        marks.push_back({i * step, minuteSteps ? minuteStepLabel(i * step, locale) : valueLabel(i * step, granularity, locale)});
    return marks;
}

QString ChartAxis::hourLabel(Timestamp at, const Calendar &calendar, const QLocale &locale)
{
    return formatIn(calendar, at, "j", locale);
}

std::vector<TimeMark> ChartAxis::hourlyMarks(const DateInterval &interval, const Calendar &calendar, const QLocale &locale)
{
    std::vector<TimeMark> marks;
    Timestamp day = calendar.startOfDay(interval.start);
    while (day <= interval.end) {
        const Timestamp next = periodEnd(calendar, CalendarUnit::day, day);
        int lastHour = -1;
        // Walk the day's real hours, so a 23- or 25-hour day keeps its clock labels right.
        for (Timestamp t = day; t < next && t <= interval.end; t += 3600.0) {
            const QTime clock = calendar.local(t).time();
            if (t < interval.start || clock.minute() != 0 || clock.hour() % 3 != 0 || clock.hour() == lastHour)
                continue;
            lastHour = clock.hour();
            marks.push_back({t, hourLabel(t, calendar, locale), false, t + 3600.0});
        }
        if (!(next > day))
            break;
        day = next;
    }
    return marks;
}

std::optional<int> ChartAxis::wholeDays(const DateInterval &interval, const Calendar &calendar)
{
    int n = 0;
    Timestamp t = interval.start;
    while (true) {
        const std::optional<Timestamp> next = calendar.adding(CalendarUnit::day, 1, t);
        if (!next)
            return n == 0 ? std::nullopt : std::optional<int>(n);
        if (*next > interval.end)
            return n;
        ++n;
        t = *next;
    }
}

std::vector<Timestamp> ChartAxis::dayStarts(const DateInterval &interval, const Calendar &calendar, int stride)
{
    std::vector<Timestamp> out;
    Timestamp t = calendar.startOfDay(interval.start);
    while (t < interval.end) {
        if (t >= interval.start)
            out.push_back(t);
        const std::optional<Timestamp> next = calendar.adding(CalendarUnit::day, std::max(1, stride), t);
        if (!next || !(*next > t))
            break;
        t = *next;
    }
    return out;
}

// ---- Category scale

const std::vector<QString> &CategoryScale::domain()
{
    static const std::vector<QString> labels = [] {
        std::vector<QString> out;
        for (ActivityCategory c : allActivityCategories)
            out.push_back(label(c));
        return out;
    }();
    return labels;
}

std::vector<QColor> CategoryScale::range(bool dark)
{
    std::vector<QColor> out;
    for (ActivityCategory c : allActivityCategories)
        out.push_back(Style::categoryColor(c, dark));
    return out;
}

QColor CategoryScale::colorFor(const QString &text, bool dark)
{
    const auto &labels = domain();
    const auto it = std::find(labels.begin(), labels.end(), text);
    if (it == labels.end())
        return Style::color(SystemColor::Gray, dark);
    return range(dark)[size_t(it - labels.begin())];
}

// ---- Activity chart

ActivityChartModel::ActivityChartModel(const ActivityReport &report, Calendar calendar, QLocale locale)
    : m_interval(report.interval)
    , m_granularity(report.granularity)
    , m_buckets(report.buckets)
    , m_calendar(std::move(calendar))
    , m_locale(std::move(locale))
    , m_hourly(ChartAxis::isHourly(report.granularity))
{
    std::map<double, size_t> index;
    for (const TimeBucket &bucket : m_buckets) {
        auto [it, inserted] = index.try_emplace(bucket.start.secondsSince1970(), m_bars.size());
        if (inserted)
            m_bars.push_back({bucket.start, periodEnd(m_calendar, m_granularity, bucket.start), {}, 0});
        Bar &bar = m_bars[it->second];
        const double v = ChartAxis::value(bucket.duration, m_granularity);
        bar.segments.push_back({bucket.category, bucket.duration, v, bar.value});
        bar.value += v;
    }
    std::stable_sort(m_bars.begin(), m_bars.end(), [](const Bar &a, const Bar &b) { return a.start < b.start; });

    if (m_hourly) {
        m_timeMarks = ChartAxis::hourlyMarks(m_interval, m_calendar, m_locale);
    } else {
        const int days = ChartAxis::wholeDays(m_interval, m_calendar).value_or(7);
        m_timeMarks = days <= 10 ? dailyMarks(m_interval, m_calendar, 1, "EEE", true, m_locale)
                                 : dailyMarks(m_interval, m_calendar, 5, "d", false, m_locale);
    }
    double top = 0;
    for (const Bar &bar : m_bars)
        top = std::max(top, bar.value);
    m_valueMarks = ChartAxis::valueMarks(top, m_granularity, m_locale);
}

QString ActivityChartModel::unitLabel() const
{
    return m_hourly ? trChartModels("Minutes") : trChartModels("Hours");
}

double ActivityChartModel::valueMax() const
{
    return m_valueMarks.empty() ? 1 : m_valueMarks.back().value;
}

std::optional<Timestamp> ActivityChartModel::selectedBucket(std::optional<Timestamp> hovered) const
{
    if (!hovered)
        return std::nullopt;
    const std::optional<DateInterval> period = m_calendar.dateInterval(m_granularity, *hovered);
    if (!period)
        return std::nullopt;
    // Periods are half-open: a moment on a boundary belongs to the later one.
    if (*hovered >= period->end)
        return period->end;
    return period->start;
}

double ActivityChartModel::opacity(Timestamp barStart, std::optional<Timestamp> selected)
{
    return !selected || barStart == *selected ? 1.0 : 0.4;
}

ActivityChartModel::Tooltip ActivityChartModel::tooltip(Timestamp d) const
{
    std::vector<TimeBucket> rows;
    for (const TimeBucket &bucket : m_buckets)
        if (bucket.start == d)
            rows.push_back(bucket);
    std::stable_sort(rows.begin(), rows.end(), [](const TimeBucket &a, const TimeBucket &b) { return a.duration > b.duration; });
    double total = 0;
    for (const TimeBucket &row : rows)
        total += row.duration;

    Tooltip tip;
    tip.title = m_hourly ? shortTimeIn(m_calendar, d, m_locale) + QStringLiteral(" – ") + shortTimeIn(m_calendar, d + 3600.0, m_locale)
                         : formatIn(m_calendar, d, "EEEEdMMM", m_locale);
    tip.hasActivity = total > 0;
    tip.totalLine = tip.hasActivity ? Fmt::duration(total) + trChartModels(" active") : trChartModels("No activity");
    for (const TimeBucket &row : rows)
        tip.rows.push_back({row.category, label(row.category), Fmt::duration(row.duration)});
    return tip;
}

// ---- Usage trend

UsageTrendModel::UsageTrendModel(const std::vector<SimpleBucket> &buckets, const DateInterval &interval,
                                 CalendarUnit granularity, Calendar calendar, QLocale locale)
    : m_interval(interval)
    , m_hourly(ChartAxis::isHourly(granularity))
{
    double top = 0;
    for (const SimpleBucket &bucket : buckets) {
        const double v = ChartAxis::value(bucket.duration, granularity);
        m_bars.push_back({bucket.start, periodEnd(calendar, granularity, bucket.start), bucket.duration, v});
        top = std::max(top, v);
    }
    if (m_hourly) {
        m_timeMarks = ChartAxis::hourlyMarks(interval, calendar, locale);
    } else {
        m_dayStride = (buckets.size() > 10 || interval.duration() > 950400.0) ? 5 : 1;
        m_timeMarks = dailyMarks(interval, calendar, m_dayStride, "dM", false, locale);
    }
    m_valueMarks = ChartAxis::valueMarks(top, granularity, locale);
}

double UsageTrendModel::valueMax() const
{
    return m_valueMarks.empty() ? 1 : m_valueMarks.back().value;
}

// ---- Category breakdown and stack bar

std::vector<double> CategoryBars::segmentWidths(const std::vector<CategoryUsage> &categories, double total, double width)
{
    std::vector<double> widths;
    if (!(total > 0))
        return widths;
    const double n = double(categories.size());
    for (const CategoryUsage &usage : categories)
        widths.push_back(std::max(2.0, (width - 2.0 * (n - 1)) * usage.duration / total));
    return widths;
}

std::vector<CategoryBars::Sector> CategoryBars::sectors(const std::vector<CategoryUsage> &categories)
{
    double sum = 0;
    for (const CategoryUsage &usage : categories)
        sum += std::max(0.0, usage.duration);
    std::vector<Sector> out;
    double at = 0;
    for (const CategoryUsage &usage : categories) {
        const double sweep = sum > 0 ? 360.0 * std::max(0.0, usage.duration) / sum : 0;
        out.push_back({usage.category, at, sweep});
        at += sweep;
    }
    return out;
}

// ---- Day strips

double DayStripsModel::Day::focusTotal() const
{
    double total = 0;
    for (size_t i = 0; i < sessions.size(); ++i)
        total += sessions.duration(i);
    return total;
}

namespace {

// Each day's part of a list. A report's lists are in order of start, so a day is one run of
// the list and shares its records; a list out of order has its later pieces copied in.
void splitIntoDays(const SessionList &list, const Calendar &calendar, std::map<double, DayStripsModel::Day> &byDay,
                   SessionList DayStripsModel::Day::*part)
{
    size_t runStart = 0;
    std::optional<DateInterval> runDay;
    const auto close = [&](size_t end) {
        if (!runDay || end == runStart)
            return;
        DayStripsModel::Day &day = byDay[runDay->start.secondsSince1970()];
        day.start = runDay->start;
        SessionList &into = day.*part;
        if (into.empty()) {
            into = list.slice(runStart, end);
        } else {
            for (size_t i = runStart; i < end; ++i)
                into.append(list, i);
        }
    };
    for (size_t i = 0; i < list.size(); ++i) {
        const Timestamp start = list.start(i);
        // Within the run's day (its end belongs to the next one).
        if (runDay && runDay->start <= start && start < runDay->end)
            continue;
        close(i);
        runStart = i;
        const Timestamp dayStart = calendar.startOfDay(start);
        const auto interval = calendar.dateInterval(CalendarUnit::day, start);
        runDay = DateInterval { dayStart, interval ? interval->end : dayStart };
    }
    close(list.size());
}

} // namespace

DayStripsModel::DayStripsModel(const ActivityReport &report, Calendar calendar, QLocale locale)
    : m_calendar(std::move(calendar))
    , m_locale(std::move(locale))
    , m_showsAlongside(!report.alongsideSessions.empty())
{
    std::map<double, Day> byDay;
    splitIntoDays(report.sessions, m_calendar, byDay, &Day::sessions);
    splitIntoDays(report.alongsideSessions, m_calendar, byDay, &Day::alongside);
    for (auto it = byDay.rbegin(); it != byDay.rend(); ++it)
        m_days.push_back(std::move(it->second));
    m_range = hourRange(m_days, m_calendar);

    bool present[allActivityCategories.size()] = {};
    for (size_t i = 0; i < report.sessions.size(); ++i)
        present[size_t(report.sessions.category(i))] = true;
    for (ActivityCategory c : allActivityCategories)
        if (present[size_t(c)])
            m_legend.push_back(c);
}

DayStripsModel::HourRange DayStripsModel::hourRange(const std::vector<Day> &days, const Calendar &calendar)
{
    int lower = 24;
    int upper = 0;
    for (const Day &day : days) {
        if (day.sessions.empty() && day.alongside.empty())
            continue;
        std::optional<Timestamp> first;
        std::optional<Timestamp> last;
        for (const SessionList *list : {&day.sessions, &day.alongside}) {
            for (size_t i = 0; i < list->size(); ++i) {
                if (!first || list->start(i) < *first)
                    first = list->start(i);
                if (!last || list->end(i) > *last)
                    last = list->end(i);
            }
        }
        lower = std::min(lower, calendar.local(*first).time().hour());
        const int h = int(std::ceil((*last - day.start) / 3600.0 - 1e-9));
        upper = std::max(upper, std::min(24, h));
    }
    if (lower < upper)
        return {std::max(lower, 0), upper};
    return {0, 24};
}

DayStripsModel::Sizes DayStripsModel::sizes(int dayCount)
{
    if (dayCount == 1)
        return {52, 12, 12, false};
    if (dayCount >= 9)
        return {20, 5, 6, true};
    return {32, 8, 12, false};
}

DayStripsModel::Hover DayStripsModel::hoverAt(const Day &day, bool alongside, double x, double width) const
{
    const double w = std::max(width, 1.0);
    const double fraction = std::clamp(x / w, 0.0, 1.0);
    const Timestamp time = origin(day) + span() * fraction;
    const double tolerance = span() * 4.0 / w;
    const SessionList &list = alongside ? day.alongside : day.sessions;
    std::optional<size_t> picked;
    double best = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const double distance = std::max({0.0, list.start(i) - time, time - list.end(i)});
        if (distance <= tolerance && (!picked || distance < best)) {
            picked = i;
            best = distance;
        }
    }
    if (!picked)
        return {day.start, alongside, fraction, time, std::nullopt, std::nullopt};
    return {day.start, alongside, fraction, time, list[*picked], StripInputs::columnOf(list, origin(day), span(), w, *picked)};
}

bool DayStripsModel::belongsTo(const Hover &hover, const Day &day, bool alongside)
{
    return hover.day == day.start && hover.alongside == alongside;
}

QString DayStripsModel::headerTitle() const
{
    return trChartModels("When you were active");
}

QString DayStripsModel::headerNote() const
{
    QString note = trChartModels("Each row is one day, running left to right through the hours. A coloured block is a stretch "
                             "when you were actively using something, and its colour is the kind of activity (key below). "
                             "Empty space means you were away or idle.");
    if (m_showsAlongside)
        note += trChartModels(" The thin line under a row shows media playing next to what you were doing — watching or listening.");
    return note;
}

QString DayStripsModel::dayText(const Day &day) const
{
    return formatIn(m_calendar, day.start, "EEEd", m_locale);
}

QString DayStripsModel::totalText(const Day &day) const
{
    return Fmt::duration(day.focusTotal());
}

QString DayStripsModel::dayToolTip(const Day &day) const
{
    return formatIn(m_calendar, day.start, "EEEEdMMMM", m_locale) + QStringLiteral(": ") + totalText(day) + trChartModels(" active");
}

std::vector<int> DayStripsModel::markHours(HourRange range)
{
    const int step = range.upper - range.lower + 1 >= 14 ? 3 : 1;
    std::vector<int> hours;
    for (int h = range.lower; h <= range.upper; h += step)
        hours.push_back(h);
    return hours;
}

QString DayStripsModel::hourLabel(int hour) const
{
    const QDate today = QDateTime::currentDateTimeUtc().toTimeZone(m_calendar.timeZone()).date();
    const QDateTime at(today, QTime(hour % 24, 0), m_calendar.timeZone());
    return LocaleDates::format(at, QStringLiteral("j"), m_locale, m_calendar.timeZone());
}

std::vector<DayStripsModel::HourMark> DayStripsModel::hourMarks() const
{
    std::vector<HourMark> marks;
    const double width = m_range.upper - m_range.lower;
    for (int h : markHours(m_range))
        marks.push_back({h, hourLabel(h), (h - m_range.lower) / width});
    return marks;
}

std::vector<ActivityCategory> DayStripsModel::legend() const
{
    return m_legend;
}

QString DayStripsModel::legendTitle()
{
    return trChartModels("Colour = kind of activity");
}

QString DayStripsModel::pointerHint()
{
    return trChartModels("Move the pointer over a bar to see what you were doing at that moment.");
}

QString DayStripsModel::nothingText(const Hover &hover, Timestamp now) const
{
    const QString time = shortTimeIn(m_calendar, hover.time, m_locale);
    if (hover.time > now)
        return time;
    if (hover.alongside)
        return time + trChartModels(" — nothing played alongside");
    return time + trChartModels(" — nothing recorded; you were away or idle");
}

QString DayStripsModel::nothingSymbol(const Hover &hover, Timestamp now)
{
    if (hover.time > now)
        return QStringLiteral("clock");
    return hover.alongside ? QStringLiteral("rectangle.on.rectangle") : QStringLiteral("moon.zzz");
}

QString DayStripsModel::timeText(const ClassifiedSession &s) const
{
    QString text;
    if (manyDays())
        text = formatIn(m_calendar, s.start, "EEEd", m_locale) + QStringLiteral(" · ");
    text += shortTimeIn(m_calendar, s.start, m_locale) + QStringLiteral(" – ") + shortTimeIn(m_calendar, s.end, m_locale);
    return text + QStringLiteral(" · ") + Fmt::duration(s.end - s.start);
}

QString DayStripsModel::secondLine(const ClassifiedSession &s)
{
    if (!s.title.isEmpty())
        return s.title;
    if (s.domain)
        return *s.domain;
    return trChartModels("Untitled window");
}

QString DayStripsModel::timeText(const Column &column) const
{
    QString text;
    if (manyDays())
        text = formatIn(m_calendar, column.start, "EEEd", m_locale) + QStringLiteral(" · ");
    text += shortTimeIn(m_calendar, column.start, m_locale) + QStringLiteral(" – ") + shortTimeIn(m_calendar, column.end, m_locale);
    return text + QStringLiteral(" · ") + Fmt::duration(column.active);
}

QString DayStripsModel::secondLine(const Column &column) const
{
    return (column.sessions == 1 ? trChartModels("%1 session") : trChartModels("%1 sessions")).arg(m_locale.toString(column.sessions));
}

// ---- Strip canvas inputs

namespace {

// Where a session starts on a strip, in whole pixel columns, and whether it is narrower than one.
struct StripColumnPlace {
    qint64 column = 0;
    bool narrow = false;
};

struct StripScale {
    double origin = 0;
    double span = 1;
    double width = 0; // 0 when the geometry cannot place anything
    StripScale(Timestamp at, double stripSpan, double stripWidth)
        : origin(at.secondsSince1970())
        , span(stripSpan)
        , width(stripSpan > 0 && stripWidth > 0 && std::isfinite(stripWidth / stripSpan) ? stripWidth : 0)
    {
    }
    // The same arithmetic as a block's place, so a block's column is the one it is drawn in.
    StripColumnPlace place(const SessionList::Record &r) const
    {
        if (width <= 0)
            return {};
        const double from = (r.start - origin) / span * width;
        return {qint64(std::floor(std::clamp(from, -1e15, 1e15))), (r.end - r.start) / span * width < 1.0};
    }
    // Sessions at a and b share a block.
    bool sameBlock(const SessionList &list, size_t a, size_t b) const
    {
        const StripColumnPlace pa = place(list.record(a));
        const StripColumnPlace pb = place(list.record(b));
        return pa.narrow && pb.narrow && pa.column == pb.column;
    }
};

// The category holding most of the time of sessions [first, last); on a tie the one whose
// session comes later, as that one would have been drawn over the other.
ActivityCategory stripDominantCategory(const SessionList &list, size_t first, size_t last)
{
    double seconds[allActivityCategories.size()] = {};
    size_t latest[allActivityCategories.size()] = {};
    for (size_t k = first; k < last; ++k) {
        const SessionList::Record &r = list.record(k);
        seconds[size_t(r.category)] += r.end - r.start;
        latest[size_t(r.category)] = k + 1;
    }
    size_t best = size_t(list.record(first).category);
    for (size_t c = 0; c < allActivityCategories.size(); ++c) {
        if (!latest[c])
            continue;
        if (seconds[c] > seconds[best] || (seconds[c] == seconds[best] && latest[c] > latest[best]))
            best = c;
    }
    return ActivityCategory(best);
}

} // namespace

std::pair<size_t, size_t> StripInputs::blockOf(const SessionList &list, Timestamp origin, double span, double width, size_t i)
{
    const StripScale scale(origin, span, width);
    size_t first = i;
    size_t last = i + 1;
    while (first > 0 && scale.sameBlock(list, first - 1, i))
        --first;
    while (last < list.size() && scale.sameBlock(list, last, i))
        ++last;
    return {first, last};
}

std::optional<DayStripsModel::Column> StripInputs::columnOf(const SessionList &list, Timestamp origin, double span,
                                                            double width, size_t i)
{
    const auto [first, last] = blockOf(list, origin, span, width, i);
    if (last - first < 2)
        return std::nullopt;
    DayStripsModel::Column column;
    column.category = stripDominantCategory(list, first, last);
    column.sessions = int(last - first);
    std::vector<std::pair<quint32, double>> apps; // a column holds a handful of applications
    size_t bestApp = first;
    double bestSeconds = -1;
    for (size_t k = first; k < last; ++k) {
        const SessionList::Record &r = list.record(k);
        const Timestamp start = Timestamp::fromSecondsSince1970(r.start);
        const Timestamp end = Timestamp::fromSecondsSince1970(r.end);
        if (k == first || start < column.start)
            column.start = start;
        if (k == first || end > column.end)
            column.end = end;
        column.active += r.end - r.start;
        if (r.category != column.category)
            continue;
        auto app = std::find_if(apps.begin(), apps.end(), [&](const auto &a) { return a.first == r.bundleID; });
        if (app == apps.end())
            app = apps.insert(apps.end(), {r.bundleID, 0.0});
        app->second += r.end - r.start;
        if (app->second > bestSeconds) {
            bestSeconds = app->second;
            bestApp = k;
        }
    }
    column.appName = list.appName(bestApp);
    column.bundleID = list.bundleID(bestApp);
    return column;
}

bool operator==(const StripInputs &a, const StripInputs &b)
{
    if (a.origin != b.origin || a.span != b.span || a.faded != b.faded || a.cursor != b.cursor
        || a.highlighted != b.highlighted || a.sessions.size() != b.sessions.size())
        return false;
    return a.sessions.empty() || a.sessions.end(a.sessions.size() - 1) == b.sessions.end(b.sessions.size() - 1);
}

std::vector<StripInputs::Block> StripInputs::blocks(double width) const
{
    std::vector<Block> out;
    const size_t n = sessions.size();
    out.reserve(std::min(n, size_t(std::clamp(width, 0.0, 1e5)) * 2 + 16));
    const StripScale scale(origin, span, width);
    const auto blockAt = [&](const SessionList::Record &s) {
        const double x = (s.start - origin.secondsSince1970()) / span * width + 0.5;
        const double w = std::max((s.end - s.start) / span * width - 1.0, 2.0);
        return Block{x, w, s.category, highlighted && *highlighted == s.id};
    };
    size_t i = 0;
    while (i < n) {
        const StripColumnPlace place = scale.place(sessions.record(i));
        size_t last = i + 1;
        if (place.narrow) {
            while (last < n) {
                const StripColumnPlace next = scale.place(sessions.record(last));
                if (!next.narrow || next.column != place.column)
                    break;
                ++last;
            }
        }
        if (last == i + 1) {
            out.push_back(blockAt(sessions.record(i)));
            i = last;
            continue;
        }
        // What the run's blocks would cover, in one colour.
        Block merged = blockAt(sessions.record(i));
        double right = merged.x + merged.width;
        for (size_t k = i + 1; k < last; ++k) {
            const Block b = blockAt(sessions.record(k));
            merged.x = std::min(merged.x, b.x);
            right = std::max(right, b.x + b.width);
            merged.outlined = merged.outlined || b.outlined;
        }
        merged.width = right - merged.x;
        merged.category = stripDominantCategory(sessions, i, last);
        merged.sessions = int(last - i);
        out.push_back(merged);
        i = last;
    }
    return out;
}

std::vector<double> StripInputs::hourLines(double width) const
{
    std::vector<double> out;
    if (faded || hours < 2)
        return out;
    for (int i = 1; i < hours; ++i)
        out.push_back(i * width / hours - 0.5);
    return out;
}

} // namespace pellmora
