#include "UI/Charts/MarkChartModel.h"

#include "Platform/LocaleDates.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <numeric>

namespace pellmora {

// ---- Colours

ChartColor::ChartColor(SystemColor color, qreal opacity)
    : m_kind(Kind::system)
    , m_system(color)
    , m_opacity(opacity)
{
}

ChartColor::ChartColor(const QColor &color)
    : m_kind(Kind::fixed)
    , m_fixed(color)
{
}

ChartColor ChartColor::accent(qreal opacity)
{
    ChartColor c;
    c.m_kind = Kind::accent;
    c.m_opacity = opacity;
    return c;
}

ChartColor ChartColor::secondary(qreal opacity)
{
    ChartColor c;
    c.m_kind = Kind::secondary;
    c.m_opacity = opacity;
    return c;
}

ChartColor ChartColor::fromPalette(std::function<QColor(const QPalette &)> pick, qreal opacity)
{
    ChartColor c;
    c.m_kind = pick ? Kind::function : Kind::automatic;
    c.m_pick = std::move(pick);
    c.m_opacity = opacity;
    return c;
}

ChartColor ChartColor::withOpacity(qreal opacity) const
{
    ChartColor c = *this;
    c.m_opacity = opacity;
    return c;
}

namespace {

// The categorical palette: distinct hues first, the accent's blue leading.
constexpr std::array<SystemColor, 10> kCategorical{SystemColor::Blue,   SystemColor::Green, SystemColor::Orange,
                                                   SystemColor::Purple, SystemColor::Red,   SystemColor::Teal,
                                                   SystemColor::Pink,   SystemColor::Yellow, SystemColor::Brown,
                                                   SystemColor::Indigo};

} // namespace

QColor ChartColor::categorical(int index, const QPalette &palette)
{
    const int n = int(kCategorical.size());
    return Style::color(kCategorical[size_t(((index % n) + n) % n)], palette);
}

int ChartColor::categoricalCount()
{
    return int(kCategorical.size());
}

QColor ChartColor::resolve(const QPalette &palette) const
{
    QColor c;
    switch (m_kind) {
    case Kind::automatic: c = categorical(0, palette); break;
    case Kind::system: c = Style::color(m_system, palette); break;
    case Kind::fixed: c = m_fixed; break;
    case Kind::accent: c = Style::accent(palette); break;
    case Kind::secondary: c = Style::secondaryLabel(palette); break;
    case Kind::function: c = m_pick(palette); break;
    }
    c.setAlphaF(float(std::clamp(c.alphaF() * m_opacity, 0.0, 1.0)));
    return c;
}

const ChartColor *ColorScale::find(const QString &series) const
{
    for (const Entry &e : m_entries)
        if (e.first == series)
            return &e.second;
    return nullptr;
}

void ChartMarks::clear()
{
    areas.clear();
    bars.clear();
    lines.clear();
    rules.clear();
}

// ---- Value ticks and labels

namespace MarkScale {

NiceTicks niceTicks(double lo, double hi, int count, double minStep)
{
    if (!std::isfinite(lo) && !std::isfinite(hi))
        lo = hi = 0;
    else if (!std::isfinite(lo))
        lo = hi;
    else if (!std::isfinite(hi))
        hi = lo;
    if (lo > hi)
        std::swap(lo, hi);
    if (!(hi - lo > 0) || !std::isfinite(hi - lo)) {
        if (lo == 0) {
            lo = 0;
            hi = 1;
        } else {
            // One value: a round span around it.
            const double m = std::pow(10.0, std::floor(std::log10(std::abs(lo))));
            lo -= m;
            hi += m;
        }
    }
    count = std::max(1, count);
    const double raw = (hi - lo) / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * magnitude;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        const double candidate = m * magnitude;
        if (candidate < raw * (1 - 1e-9))
            continue;
        // A step the labels cannot write (2.5 under "%.0f") is skipped.
        if (minStep > 0 && candidate >= minStep) {
            const double ratio = candidate / minStep;
            if (std::abs(ratio - std::round(ratio)) > 1e-6)
                continue;
        }
        step = candidate;
        break;
    }
    if (minStep > 0 && step < minStep)
        step = minStep;
    NiceTicks out;
    out.step = step;
    out.lower = std::floor(lo / step + 1e-9) * step;
    out.upper = std::ceil(hi / step - 1e-9) * step;
    if (!(out.upper > out.lower))
        out.upper = out.lower + step;
    const int n = int(std::llround((out.upper - out.lower) / step));
    for (int i = 0; i <= n && i <= 1000; ++i) {
        double v = out.lower + i * step;
        if (std::abs(v) < step * 1e-9)
            v = 0;
        out.ticks.push_back(v);
    }
    return out;
}

namespace {

// One "%...f"-style conversion found in a format text.
struct Conversion {
    qsizetype start = -1;
    qsizetype end = -1; // one past the conversion letter
    int precision = 6;
    bool plus = false;
    char letter = 'f';
};

Conversion findConversion(const QString &format)
{
    Conversion c;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != QLatin1Char('%'))
            continue;
        if (i + 1 < format.size() && format[i + 1] == QLatin1Char('%')) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        bool plus = false;
        while (j < format.size() && QStringLiteral("-+ 0#").contains(format[j])) {
            plus = plus || format[j] == QLatin1Char('+');
            ++j;
        }
        while (j < format.size() && format[j].isDigit())
            ++j;
        int precision = -1;
        if (j < format.size() && format[j] == QLatin1Char('.')) {
            ++j;
            precision = 0;
            while (j < format.size() && format[j].isDigit()) {
                precision = std::min(precision * 10 + format[j].digitValue(), 20);
                ++j;
            }
        }
        while (j < format.size() && format[j] == QLatin1Char('l'))
            ++j;
        if (j < format.size() && QStringLiteral("fFgGeEdi").contains(format[j])) {
            c.start = i;
            c.end = j + 1;
            c.letter = char(format[j].toLatin1());
            c.plus = plus;
            if (c.letter == 'd' || c.letter == 'i')
                c.precision = 0;
            else
                c.precision = precision < 0 ? 6 : precision;
            return c;
        }
    }
    return c;
}

QString unescaped(QStringView text)
{
    QString out = text.toString();
    out.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return out;
}

} // namespace

double formatResolution(const QString &format)
{
    const Conversion c = findConversion(format);
    if (c.start < 0 || c.letter == 'g' || c.letter == 'G' || c.letter == 'e' || c.letter == 'E')
        return 0;
    return std::pow(10.0, -c.precision);
}

QString formatValue(const QString &format, double value, bool magnitude, const QLocale &locale)
{
    const Conversion c = findConversion(format);
    if (c.start < 0)
        return unescaped(format);
    if (!std::isfinite(value))
        value = 0;
    if (magnitude)
        value = std::abs(value);
    QString number;
    if (c.letter == 'g' || c.letter == 'G' || c.letter == 'e' || c.letter == 'E') {
        number = locale.toString(value, c.letter, c.precision == 0 ? 1 : c.precision);
    } else {
        const double scale = std::pow(10.0, c.precision);
        // No "-0" for a small negative value.
        if (std::round(std::abs(value) * scale) == 0)
            value = 0;
        number = locale.toString(value, 'f', c.precision);
    }
    if (c.plus && value >= 0)
        number.prepend(locale.positiveSign());
    return unescaped(QStringView(format).left(c.start)) + number + unescaped(QStringView(format).mid(c.end));
}

// ---- Time ticks

double TimeStep::seconds() const
{
    switch (unit) {
    case TimeUnit::second: return count;
    case TimeUnit::minute: return count * 60.0;
    case TimeUnit::hour: return count * 3600.0;
    case TimeUnit::day: return count * 86400.0;
    case TimeUnit::month: return count * 30 * 86400.0;
    }
    return count;
}

namespace {

const std::vector<TimeStep> &timeSteps()
{
    static const std::vector<TimeStep> steps = [] {
        std::vector<TimeStep> out;
        for (int n : {1, 2, 5, 10, 15, 30})
            out.push_back({TimeUnit::second, n});
        for (int n : {1, 2, 5, 10, 15, 30})
            out.push_back({TimeUnit::minute, n});
        for (int n : {1, 2, 3, 6, 12})
            out.push_back({TimeUnit::hour, n});
        for (int n : {1, 2, 7, 14})
            out.push_back({TimeUnit::day, n});
        for (int n : {1, 2, 3, 6, 12, 24, 60, 120})
            out.push_back({TimeUnit::month, n});
        return out;
    }();
    return steps;
}

Timestamp fromDateTime(const QDateTime &dt)
{
    return Timestamp::fromSecondsSince1970(double(dt.toMSecsSinceEpoch()) / 1000.0);
}

} // namespace

TimeTicks timeTicks(const DateInterval &interval, int count, const Calendar &calendar)
{
    TimeTicks out;
    const double span = interval.duration();
    if (!(span > 0) || !std::isfinite(span))
        return out;
    count = std::max(1, count);
    out.step = timeSteps().back();
    for (const TimeStep &s : timeSteps()) {
        if (span / s.seconds() <= count * 1.3) {
            out.step = s;
            break;
        }
    }
    const TimeStep step = out.step;
    out.labels = step.unit == TimeUnit::second || step.unit == TimeUnit::minute ? TimeLabels::hourMinute
               : step.unit == TimeUnit::hour                                      ? TimeLabels::hour
                                                                                  : TimeLabels::date;
    const QTimeZone &zone = calendar.timeZone();
    const double start = interval.start.secondsSince1970();
    const double end = interval.end.secondsSince1970();

    if (step.seconds() <= 3600) {
        // Steps dividing an hour stay on the local clock's boundaries when the offset changes by
        // whole hours, so absolute steps from the first boundary are enough.
        const double s = step.seconds();
        const double offset = calendar.offsetFromUtc(interval.start);
        double t = std::ceil((start + offset) / s - 1e-9) * s - offset;
        for (int guard = 0; t <= end + 1e-6 && guard < 10000; ++guard, t += s) {
            // A half-hour zone change can shift the grid: put it back on the local clock.
            const double local = t + calendar.offsetFromUtc(Timestamp::fromSecondsSince1970(t));
            const double misalign = std::fmod(local, s);
            if (std::abs(misalign) > 1e-6 && std::abs(misalign - s) > 1e-6)
                t += s - misalign;
            if (t >= start - 1e-6 && t <= end + 1e-6)
                out.ticks.push_back(Timestamp::fromSecondsSince1970(t));
        }
        return out;
    }

    const QDate first = calendar.local(interval.start).date();
    const QDate last = calendar.local(interval.end).date();
    if (!first.isValid() || !last.isValid())
        return out;
    auto push = [&](const QDateTime &dt) {
        if (!dt.isValid())
            return;
        const Timestamp t = fromDateTime(dt);
        if (t.secondsSince1970() < start - 1e-6 || t.secondsSince1970() > end + 1e-6)
            return;
        if (!out.ticks.empty() && !(t > out.ticks.back()))
            return;
        out.ticks.push_back(t);
    };

    if (step.unit == TimeUnit::hour) {
        // Every n hours of each local day's clock: 00:00, 03:00 ... also on a 23- or 25-hour day.
        for (QDate d = first; d <= last; d = d.addDays(1)) {
            for (int h = 0; h < 24; h += step.count) {
                const QDateTime dt(d, QTime(h, 0), zone);
                // A time the clock skipped is moved by Qt; it is not a boundary.
                if (dt.isValid() && dt.time().hour() == h && dt.date() == d)
                    push(dt);
            }
            if (out.ticks.size() > 10000)
                break;
        }
        return out;
    }

    if (step.unit == TimeUnit::day) {
        QDate d = first;
        if (step.count == 7 || step.count == 14) {
            while (d.dayOfWeek() != calendar.firstWeekday())
                d = d.addDays(1);
        }
        for (; d <= last && out.ticks.size() < 10000; d = d.addDays(step.count))
            push(d.startOfDay(zone));
        return out;
    }

    // Months: the first of every n-th month, counted from January.
    QDate d(first.year(), first.month(), 1);
    for (; d <= last && out.ticks.size() < 10000; d = d.addMonths(1)) {
        const int index = d.year() * 12 + d.month() - 1;
        if (index % step.count == 0)
            push(d.startOfDay(zone));
    }
    return out;
}

QString timeLabel(Timestamp t, TimeLabels labels, const Calendar &calendar, const QLocale &locale)
{
    const QDateTime moment = t.toDateTime();
    switch (labels) {
    case TimeLabels::automatic:
    case TimeLabels::hourMinute:
        if (calendar.local(t).time().second() != 0)
            return LocaleDates::format(moment, QStringLiteral("jmmss"), locale, calendar.timeZone());
        return LocaleDates::shortTime(moment, locale, calendar.timeZone());
    case TimeLabels::hour:
        return LocaleDates::format(moment, QStringLiteral("j"), locale, calendar.timeZone());
    case TimeLabels::date:
        return LocaleDates::format(moment, QStringLiteral("MMMd"), locale, calendar.timeZone());
    }
    return {};
}

// ---- Stacking and reduction

std::vector<Segment> stack(const std::vector<double> &values)
{
    std::vector<Segment> out;
    out.reserve(values.size());
    double up = 0;
    double down = 0;
    for (double v : values) {
        if (!std::isfinite(v)) {
            out.push_back({up, up});
        } else if (v >= 0) {
            out.push_back({up, up + v});
            up += v;
        } else {
            out.push_back({down, down + v});
            down += v;
        }
    }
    return out;
}

std::vector<std::pair<double, double>> gaps(const std::vector<double> &x, double bucket)
{
    std::vector<std::pair<double, double>> out;
    const double longest = std::max(bucket * 1.5, bucket + 12);
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i] - x[i - 1] > longest)
            out.emplace_back(x[i - 1], x[i]);
    return out;
}

void reduceColumns(const std::vector<double> &x, const std::vector<double> &y, std::vector<double> &outX,
                   std::vector<double> &outY)
{
    outX.clear();
    outY.clear();
    const size_t n = std::min(x.size(), y.size());
    size_t i = 0;
    while (i < n) {
        if (!std::isfinite(y[i])) {
            if (!outY.empty() && std::isfinite(outY.back())) {
                outX.push_back(x[i]);
                outY.push_back(kNoValue);
            }
            ++i;
            continue;
        }
        // The run of finite points in this pixel column.
        const double column = std::floor(x[i]);
        const size_t first = i;
        size_t lo = i, hi = i, last = i;
        for (++i; i < n && std::floor(x[i]) == column && std::isfinite(y[i]); ++i) {
            if (y[i] < y[lo])
                lo = i;
            if (y[i] > y[hi])
                hi = i;
            last = i;
        }
        size_t picks[4] = {first, std::min(lo, hi), std::max(lo, hi), last};
        size_t previous = n;
        for (size_t k : picks) {
            if (k == previous)
                continue;
            outX.push_back(x[k]);
            outY.push_back(y[k]);
            previous = k;
        }
    }
}

void columnSpans(const std::vector<double> &x, const std::vector<double> &y, SpanAt at, int firstColumn, int lastColumn,
                 ColumnSpans &out)
{
    out.firstColumn = firstColumn;
    const size_t columns = lastColumn >= firstColumn ? size_t(lastColumn - firstColumn + 1) : 0;
    out.lo.assign(columns, kNoValue);
    out.hi.assign(columns, kNoValue);
    if (columns == 0)
        return;
    auto take = [&](double column, double v) {
        if (column < firstColumn || column > lastColumn)
            return;
        const size_t c = size_t(column - firstColumn);
        if (!(out.lo[c] <= v))
            out.lo[c] = v;
        if (!(out.hi[c] >= v))
            out.hi[c] = v;
    };
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(y[i]) || !std::isfinite(x[i]))
            continue;
        take(std::floor(x[i]), y[i]);
        if (i + 1 >= n || !std::isfinite(y[i + 1]) || !(x[i + 1] > x[i]))
            continue;
        // Where the segment to the next point crosses column edges or middles (inside the range only,
        // so points far outside the plot cost nothing).
        const double x0 = x[i], x1 = x[i + 1];
        const double slope = (y[i + 1] - y[i]) / (x1 - x0);
        const double offset = at == SpanAt::edges ? 0.0 : 0.5;
        double k = std::max(std::ceil(x0 - offset), double(firstColumn) - 1);
        const double kEnd = std::min(std::floor(x1 - offset), double(lastColumn) + 1);
        for (; k <= kEnd; k += 1) {
            const double px = k + offset;
            if (px < x0 || px > x1)
                continue;
            const double v = y[i] + (px - x0) * slope;
            if (at == SpanAt::edges) {
                take(k - 1, v);
                take(k, v);
            } else {
                take(k, v);
            }
        }
    }
}

} // namespace MarkScale

// ---- Layout

Calendar MarkChartModel::calendar() const
{
    return Calendar(m_spec.timeZone.isValid() ? m_spec.timeZone : QTimeZone::systemTimeZone());
}

void MarkChartModel::setSpec(const MarkChartSpec &spec)
{
    m_spec = spec;
    m_spec.marks.clear();
    m_timeDomain = spec.timeAxis.domain;
    m_labelCache.clear();
    setMarks(spec.marks);
}

void MarkChartModel::setTimeDomain(std::optional<DateInterval> domain)
{
    m_timeDomain = domain;
    layoutXDomain();
}

int MarkChartModel::categoryIndex(const QString &name) const
{
    const auto it = std::lower_bound(m_categoryIndex.begin(), m_categoryIndex.end(), name,
                                     [](const std::pair<QString, int> &a, const QString &b) { return a.first < b; });
    if (it != m_categoryIndex.end() && it->first == name)
        return it->second;
    return -1;
}

int MarkChartModel::seriesIndex(const QString &name, const LineStroke *stroke, double opacity)
{
    // Marks of one series usually come in runs, so the last hit is checked first.
    int index = -1;
    if (m_lastSeries >= 0 && m_lastSeries < int(m_series.size()) && m_series[size_t(m_lastSeries)].name == name) {
        index = m_lastSeries;
    } else {
        for (size_t i = 0; i < m_series.size(); ++i) {
            if (m_series[i].name == name) {
                index = int(i);
                break;
            }
        }
    }
    if (index < 0) {
        Series s;
        s.name = name;
        int automatic = 0;
        for (const Series &other : m_series)
            automatic += other.named ? 0 : 1;
        s.color = ChartColor::fromPalette([automatic](const QPalette &p) { return ChartColor::categorical(automatic, p); });
        s.opacity = opacity;
        if (stroke)
            s.stroke = *stroke;
        m_series.push_back(std::move(s));
        index = int(m_series.size()) - 1;
        m_strokeSet.push_back(stroke != nullptr);
    } else if (stroke && !m_strokeSet[size_t(index)]) {
        m_series[size_t(index)].stroke = *stroke;
        m_series[size_t(index)].opacity = opacity;
        m_strokeSet[size_t(index)] = true;
    }
    m_lastSeries = index;
    return index;
}

double MarkChartModel::xOf(const MarkX &x)
{
    if (!m_categorical)
        return x.isCategory ? kNoValue : x.seconds;
    if (!x.isCategory)
        return kNoValue;
    const int i = categoryIndex(x.category);
    return i < 0 ? kNoValue : i + 0.5;
}

void MarkChartModel::setMarks(const ChartMarks &marks)
{
    m_series.clear();
    m_strokeSet.clear();
    m_lastSeries = -1;
    m_bars.clear();
    m_lines.clear();
    m_areas.clear();
    m_rules.clear();
    m_positions.clear();
    m_ticksWidth = -1;

    // Series named by the scale come first and keep its order and colours.
    for (const auto &[name, color] : m_spec.colors.entries()) {
        Series s;
        s.name = name;
        s.color = color.isAutomatic() ? ChartColor::fromPalette([n = int(m_series.size())](const QPalette &p) {
            return ChartColor::categorical(n, p);
        })
                                      : color;
        s.named = true;
        m_series.push_back(std::move(s));
        m_strokeSet.push_back(false);
    }

    // The x axis' kind and its categories.
    const MarkX *sample = !marks.areas.empty() ? &marks.areas.front().x
                        : !marks.bars.empty()  ? &marks.bars.front().x
                        : !marks.lines.empty() ? &marks.lines.front().x
                                               : nullptr;
    m_categorical = !m_spec.categoryAxis.domain.isEmpty() || (sample && sample->isCategory);
    m_categories.clear();
    m_categoryIndex.clear();
    if (m_categorical) {
        QHash<QString, int> seen;
        auto addCategory = [&](const QString &c) {
            if (!seen.contains(c)) {
                seen.insert(c, int(m_categories.size()));
                m_categories << c;
            }
        };
        for (const QString &c : m_spec.categoryAxis.domain)
            addCategory(c);
        if (m_spec.categoryAxis.domain.isEmpty()) {
            for (const AreaMark &m : marks.areas)
                addCategory(m.x.category);
            for (const BarMark &m : marks.bars)
                addCategory(m.x.category);
            for (const LineMark &m : marks.lines)
                addCategory(m.x.category);
        }
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            m_categoryIndex.emplace_back(it.key(), it.value());
        std::sort(m_categoryIndex.begin(), m_categoryIndex.end());
    }

    // Areas: bands between two values stand alone; the others stack by series at each place.
    {
        std::vector<std::vector<std::pair<double, double>>> stacked; // per series: (x, y)
        std::vector<int> stackedSeries;
        std::vector<int> bandIndex; // series -> index in m_areas for bands
        for (const AreaMark &m : marks.areas) {
            const double x = xOf(m.x);
            if (!std::isfinite(x))
                continue;
            const int s = seriesIndex(m.series, nullptr, m.opacity);
            if (m.yStart) {
                if (bandIndex.size() <= size_t(s))
                    bandIndex.resize(size_t(s) + 1, -1);
                if (bandIndex[size_t(s)] < 0) {
                    bandIndex[size_t(s)] = int(m_areas.size());
                    m_areas.push_back(Path{s, {}, {}, {}, m.opacity, true});
                }
                Path &band = m_areas[size_t(bandIndex[size_t(s)])];
                band.x.push_back(x);
                const bool ok = std::isfinite(m.y) && std::isfinite(*m.yStart);
                band.lower.push_back(ok ? std::min(*m.yStart, m.y) : kNoValue);
                band.upper.push_back(ok ? std::max(*m.yStart, m.y) : kNoValue);
                continue;
            }
            auto it = std::find(stackedSeries.begin(), stackedSeries.end(), s);
            size_t k = size_t(it - stackedSeries.begin());
            if (it == stackedSeries.end()) {
                stackedSeries.push_back(s);
                stacked.emplace_back();
                m_areas.push_back(Path{s, {}, {}, {}, m.opacity});
                m_areas.back().series = -1 - s; // filled below
            }
            stacked[k].emplace_back(x, m.y);
        }
        // Bands in ascending x.
        for (Path &p : m_areas) {
            if (p.series < 0 || std::is_sorted(p.x.begin(), p.x.end()))
                continue;
            std::vector<size_t> order(p.x.size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return p.x[a] < p.x[b]; });
            Path sorted{p.series, {}, {}, {}, p.opacity, true};
            for (size_t i : order) {
                sorted.x.push_back(p.x[i]);
                sorted.lower.push_back(p.lower[i]);
                sorted.upper.push_back(p.upper[i]);
            }
            p = std::move(sorted);
        }
        if (!stacked.empty()) {
            // Stack in series order (the scale's, then first appearance).
            std::vector<size_t> order(stackedSeries.size());
            std::iota(order.begin(), order.end(), 0);
            std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return stackedSeries[a] < stackedSeries[b]; });
            std::vector<double> xs;
            for (auto &points : stacked) {
                std::stable_sort(points.begin(), points.end(),
                                 [](const auto &a, const auto &b) { return a.first < b.first; });
                for (const auto &pt : points)
                    xs.push_back(pt.first);
            }
            std::sort(xs.begin(), xs.end());
            xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
            std::vector<double> up(xs.size(), 0.0), down(xs.size(), 0.0);
            for (size_t k : order) {
                const auto &points = stacked[k];
                Path *path = nullptr;
                for (Path &p : m_areas)
                    if (p.series == -1 - stackedSeries[k])
                        path = &p;
                path->series = stackedSeries[k];
                path->x = xs;
                path->lower.assign(xs.size(), 0.0);
                path->upper.assign(xs.size(), 0.0);
                size_t j = 0;
                for (size_t i = 0; i < xs.size(); ++i) {
                    double v = 0;
                    bool present = false;
                    // Several points at one place add up.
                    while (j < points.size() && points[j].first == xs[i]) {
                        if (!present)
                            v = 0;
                        present = true;
                        v = std::isfinite(v) && std::isfinite(points[j].second) ? v + points[j].second : kNoValue;
                        ++j;
                    }
                    if (!std::isfinite(v)) {
                        path->lower[i] = path->upper[i] = kNoValue;
                    } else if (v >= 0) {
                        path->lower[i] = up[i];
                        path->upper[i] = up[i] + v;
                        up[i] += v;
                    } else {
                        path->lower[i] = down[i] + v;
                        path->upper[i] = down[i];
                        down[i] += v;
                    }
                }
            }
            // Drawn in stacking order, lowest first.
            std::stable_sort(m_areas.begin(), m_areas.end(), [&](const Path &a, const Path &b) {
                const bool sa = std::find(stackedSeries.begin(), stackedSeries.end(), a.series) != stackedSeries.end();
                const bool sb = std::find(stackedSeries.begin(), stackedSeries.end(), b.series) != stackedSeries.end();
                if (sa != sb)
                    return !sa;
                return sa && a.series < b.series;
            });
        }
    }

    // Bars: several series at one place stack in series order, positive up and negative down.
    {
        struct Item {
            double x;
            int series;
            size_t mark;
        };
        std::vector<Item> items;
        items.reserve(marks.bars.size());
        for (size_t i = 0; i < marks.bars.size(); ++i) {
            const BarMark &m = marks.bars[i];
            const double x = xOf(m.x);
            if (!std::isfinite(x) || !std::isfinite(m.y))
                continue;
            items.push_back({x, seriesIndex(m.series, nullptr, m.opacity), i});
        }
        std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
            return a.x < b.x || (a.x == b.x && a.series < b.series);
        });
        double up = 0, down = 0, at = kNoValue;
        for (const Item &item : items) {
            const BarMark &m = marks.bars[item.mark];
            if (item.x != at) {
                at = item.x;
                up = down = 0;
            }
            Bar bar;
            bar.x = item.x;
            bar.series = item.series;
            if (!m_spec.stackBars) {
                bar.from = 0;
                bar.to = m.y;
            } else if (m.y >= 0) {
                bar.from = up;
                bar.to = up + m.y;
                up += m.y;
            } else {
                bar.from = down;
                bar.to = down + m.y;
                down += m.y;
            }
            bar.width = m.width;
            bar.label = m.label;
            bar.cornerRadius = m.cornerRadius;
            bar.opacity = m.opacity;
            m_bars.push_back(std::move(bar));
        }
        if (m_categorical)
            m_barSlot = 1;
    }

    // Lines: one path per series, in ascending x.
    {
        std::vector<int> pathOf;
        for (const LineMark &m : marks.lines) {
            const double x = xOf(m.x);
            if (!std::isfinite(x))
                continue;
            const int s = seriesIndex(m.series, &m.stroke, m.opacity);
            if (pathOf.size() <= size_t(s))
                pathOf.resize(size_t(s) + 1, -1);
            if (pathOf[size_t(s)] < 0) {
                pathOf[size_t(s)] = int(m_lines.size());
                m_lines.push_back(Path{s, {}, {}, {}, m.opacity});
            }
            Path &p = m_lines[size_t(pathOf[size_t(s)])];
            p.x.push_back(x);
            p.upper.push_back(std::isfinite(m.y) ? m.y : kNoValue);
        }
        for (Path &p : m_lines) {
            if (std::is_sorted(p.x.begin(), p.x.end()))
                continue;
            std::vector<size_t> order(p.x.size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return p.x[a] < p.x[b]; });
            std::vector<double> x, y;
            for (size_t i : order) {
                x.push_back(p.x[i]);
                y.push_back(p.upper[i]);
            }
            p.x = std::move(x);
            p.upper = std::move(y);
        }
    }

    for (const RuleMark &m : marks.rules) {
        Rule r;
        r.y = m.y;
        r.series = m.series.isEmpty() ? -1 : seriesIndex(m.series, nullptr, 1);
        r.color = m.color;
        r.stroke = m.stroke;
        r.annotation = m.annotation;
        m_rules.push_back(std::move(r));
    }

    // Every place that holds a mark, for the pointer.
    for (const Bar &b : m_bars)
        m_positions.push_back(b.x);
    for (const Path &p : m_lines)
        m_positions.insert(m_positions.end(), p.x.begin(), p.x.end());
    for (const Path &p : m_areas)
        m_positions.insert(m_positions.end(), p.x.begin(), p.x.end());
    std::sort(m_positions.begin(), m_positions.end());
    m_positions.erase(std::unique(m_positions.begin(), m_positions.end()), m_positions.end());
    // Automatic bars are as wide as the closest marks allow, so hourly buckets get hour-wide bars
    // even where only a few of them have one.
    if (!m_categorical) {
        m_barSlot = 0;
        for (size_t i = 1; i < m_positions.size(); ++i) {
            const double d = m_positions[i] - m_positions[i - 1];
            if (d > 0 && (m_barSlot == 0 || d < m_barSlot))
                m_barSlot = d;
        }
    }

    layoutXDomain();
    layoutValueAxis();
}

void MarkChartModel::layoutXDomain()
{
    m_ticksWidth = -1;
    if (m_categorical) {
        m_xLower = 0;
        m_xUpper = std::max<double>(1, m_categories.size());
    } else if (m_timeDomain) {
        m_xLower = m_timeDomain->start.secondsSince1970();
        m_xUpper = m_timeDomain->end.secondsSince1970();
    } else if (!m_positions.empty()) {
        m_xLower = m_positions.front();
        m_xUpper = m_positions.back();
        // Bars are centred on their place: leave room for the outer halves.
        if (!m_bars.empty()) {
            const double half = (m_barSlot > 0 ? m_barSlot : std::max(60.0, (m_xUpper - m_xLower) / 20)) / 2;
            m_xLower = std::min(m_xLower, m_bars.front().x - half);
            m_xUpper = std::max(m_xUpper, m_bars.back().x + half);
        }
        if (!(m_xUpper > m_xLower)) {
            m_xLower -= 30;
            m_xUpper += 30;
        }
    } else {
        m_xLower = m_xUpper = 0;
    }

}

void MarkChartModel::layoutValueAxis()
{
    const ValueAxis &axis = m_spec.valueAxis;
    const double resolution = axis.label ? 0 : MarkScale::formatResolution(axis.format);
    if (axis.domain) {
        m_y.lower = std::min(axis.domain->first, axis.domain->second);
        m_y.upper = std::max(axis.domain->first, axis.domain->second);
        if (!(m_y.upper > m_y.lower))
            m_y.upper = m_y.lower + 1;
        if (axis.ticks.empty()) {
            const auto nice = MarkScale::niceTicks(m_y.lower, m_y.upper, axis.tickCount, resolution);
            m_y.step = nice.step;
            m_y.ticks.clear();
            for (double t : nice.ticks)
                if (t >= m_y.lower - 1e-9 * nice.step && t <= m_y.upper + 1e-9 * nice.step)
                    m_y.ticks.push_back(t);
        } else {
            m_y.ticks = axis.ticks;
        }
    } else {
        double lo = 0, hi = 0;
        auto take = [&](double v) {
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        };
        for (const Bar &b : m_bars) {
            take(b.from);
            take(b.to);
        }
        for (const Path &p : m_lines)
            for (double v : p.upper)
                take(v);
        for (const Path &p : m_areas) {
            for (double v : p.upper)
                take(v);
            for (double v : p.lower)
                take(v);
        }
        for (const Rule &r : m_rules)
            take(r.y);
        for (double t : axis.ticks)
            take(t);
        // Room for the labels past the ends of labelled bars.
        bool labelUp = false, labelDown = false;
        for (const Bar &b : m_bars) {
            if (b.label.isEmpty())
                continue;
            (b.to < b.from || (b.to == b.from && b.to < 0) ? labelDown : labelUp) = true;
        }
        const double span = hi - lo;
        if (labelUp)
            hi += span * 0.12;
        if (labelDown)
            lo -= span * 0.12;
        m_y = MarkScale::niceTicks(lo, hi, axis.tickCount, resolution);
        if (!axis.ticks.empty())
            m_y.ticks = axis.ticks;
    }
    m_yTicks.clear();
    for (double t : m_y.ticks)
        m_yTicks.push_back({t, valueLabel(t), axis.grid});
}

QString MarkChartModel::valueLabel(double v) const
{
    const ValueAxis &axis = m_spec.valueAxis;
    if (axis.label)
        return axis.label(axis.magnitude ? std::abs(v) : v);
    return MarkScale::formatValue(axis.format, v, axis.magnitude, m_spec.locale);
}

const std::vector<MarkChartModel::Tick> &MarkChartModel::xTicks(double plotWidth) const
{
    if (plotWidth == m_ticksWidth)
        return m_xTicks;
    m_ticksWidth = plotWidth;
    m_xTicks.clear();
    if (m_categorical) {
        const QStringList &labelled = m_spec.categoryAxis.labelled;
        for (qsizetype i = 0; i < m_categories.size(); ++i) {
            const QString &c = m_categories[i];
            if (labelled.isEmpty() || labelled.contains(c))
                m_xTicks.push_back({i + 0.5, c, m_spec.categoryAxis.grid});
        }
        return m_xTicks;
    }
    if (!(m_xUpper > m_xLower))
        return m_xTicks;
    const TimeAxis &axis = m_spec.timeAxis;
    // About 64 points per label keeps short times apart.
    const int fit = std::max(2, int(plotWidth / 64));
    const Calendar cal = calendar();
    const DateInterval interval{Timestamp::fromSecondsSince1970(m_xLower), Timestamp::fromSecondsSince1970(m_xUpper)};
    const MarkScale::TimeTicks ticks = MarkScale::timeTicks(interval, std::min(axis.tickCount, fit), cal);
    const TimeLabels labels = axis.labels == TimeLabels::automatic ? ticks.labels : axis.labels;
    const bool severalDays = m_xUpper - m_xLower > 86400;
    for (Timestamp t : ticks.ticks) {
        const double x = t.secondsSince1970();
        QString label;
        if (axis.label) {
            label = axis.label(t);
        } else {
            TimeLabels kind = labels;
            if (axis.labels == TimeLabels::automatic && severalDays && kind != TimeLabels::date
                && cal.local(t).time() == QTime(0, 0))
                kind = TimeLabels::date;
            const double key = x * 8 + double(int(kind));
            auto it = std::find_if(m_labelCache.begin(), m_labelCache.end(), [&](const auto &e) { return e.first == key; });
            if (it != m_labelCache.end()) {
                label = it->second;
            } else {
                label = MarkScale::timeLabel(t, kind, cal, m_spec.locale);
                if (m_labelCache.size() > 64)
                    m_labelCache.erase(m_labelCache.begin());
                m_labelCache.emplace_back(key, label);
            }
        }
        m_xTicks.push_back({x, label, axis.grid});
    }
    return m_xTicks;
}

QString MarkChartModel::xLabel(double x) const
{
    if (m_categorical) {
        const qsizetype i = qsizetype(std::floor(x));
        return i >= 0 && i < m_categories.size() ? m_categories[i] : QString();
    }
    const Calendar cal = calendar();
    const Timestamp t = Timestamp::fromSecondsSince1970(x);
    if (m_xUpper - m_xLower > 2 * 86400)
        return LocaleDates::format(t.toDateTime(), QStringLiteral("MMMdjmm"), m_spec.locale, cal.timeZone());
    return MarkScale::timeLabel(t, TimeLabels::hourMinute, cal, m_spec.locale);
}

std::vector<int> MarkChartModel::legend() const
{
    std::vector<int> out;
    for (size_t i = 0; i < m_series.size(); ++i)
        if (!m_series[i].name.isEmpty())
            out.push_back(int(i));
    return out;
}

} // namespace pellmora
