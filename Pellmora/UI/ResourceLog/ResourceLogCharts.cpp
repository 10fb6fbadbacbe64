#include "UI/ResourceLog/ResourceLogCharts.h"

#include "Core/Bytes.h"
#include "System/ThisComputer.h"
#include "UI/Kit/Style.h"
#include "UI/ResourceLog/ResourceLogTexts.h"

namespace pellmora::ResourceLogCharts {

namespace {

constexpr double kGiB = 1073741824.0;

double gb(uint64_t bytes)
{
    return double(bytes) / kGiB;
}

MarkX at(const QDateTime &t)
{
    return MarkX(Timestamp::fromSecondsSince1970(double(t.toMSecsSinceEpoch()) / 1000.0));
}

DateInterval intervalOf(const ResourceRange &range)
{
    return {Timestamp::fromSecondsSince1970(double(range.start.toMSecsSinceEpoch()) / 1000.0),
            Timestamp::fromSecondsSince1970(double(range.end.toMSecsSinceEpoch()) / 1000.0)};
}

// The hour slots of the day charts: every hour a slot, every third one labelled.
void hourAxis(MarkChartSpec &spec)
{
    spec.categoryAxis.domain = hourLabels();
    for (int h = 0; h < 24; h += 3)
        spec.categoryAxis.labelled << hourLabels().at(h);
    spec.categoryAxis.grid = true;
}

MarkChartSpec base(int height, const QString &name, bool legend = false)
{
    MarkChartSpec spec;
    spec.height = height;
    spec.accessibleName = name;
    if (legend)
        spec.legend = LegendPlacement::below;
    return spec;
}

double logChartSeconds(const QDateTime &t)
{
    return double(t.toMSecsSinceEpoch()) / 1000.0;
}

// The range charts join their neighbours across a night or a stop of the log (one point per
// bucket that has minutes); the stretches between are shaded so the joining line is not read as
// readings. The buckets' size is their closest spacing.
std::vector<std::pair<double, double>> logChartGaps(std::vector<double> x)
{
    std::sort(x.begin(), x.end());
    x.erase(std::unique(x.begin(), x.end()), x.end());
    double step = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (const double d = x[i] - x[i - 1]; d > 0 && (step == 0 || d < step))
            step = d;
    return step > 0 ? MarkScale::gaps(x, step) : std::vector<std::pair<double, double>>{};
}

template <class Row>
std::vector<std::pair<double, double>> logChartGapsOf(const std::vector<Row> &rows)
{
    std::vector<double> x;
    x.reserve(rows.size());
    for (const Row &r : rows)
        x.push_back(logChartSeconds(r.start));
    return logChartGaps(std::move(x));
}

void percentAxis(MarkChartSpec &spec)
{
    spec.valueAxis.domain = std::pair(0.0, 100.0);
    spec.valueAxis.ticks = {0, 50, 100};
    spec.valueAxis.format = QStringLiteral("%.0f%%");
}

} // namespace

QColor setupColor(int index, const QPalette &palette)
{
    switch (index) {
    case 0: return Style::accent(palette);
    case 1: return Style::color(SystemColor::Green, palette);
    case 2: return Style::color(SystemColor::Purple, palette);
    case 3: return Style::color(SystemColor::Orange, palette);
    case 4: return Style::color(SystemColor::Teal, palette);
    case 5: return Style::color(SystemColor::Pink, palette);
    default: return Style::color(SystemColor::Gray, palette);
    }
}

uint64_t ramBytes()
{
    // The one installed-memory figure the exports and the other windows give.
    return ThisComputer::memory();
}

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


MarkChartSpec memory(const std::vector<SystemBucket> &series, uint64_t ram)
{
    MarkChartSpec spec = base(210, QStringLiteral("RAM and the SSD over time"), true);
    spec.colors = {{QStringLiteral("RAM in use"), ChartColor::accent()},
                   {QStringLiteral("Parked on the SSD"), SystemColor::Purple},
                   {QStringLiteral("Read back from the SSD"), SystemColor::Orange}};
    spec.valueAxis.format = QStringLiteral("%.0f GB");
    for (const SystemBucket &b : series) {
        spec.marks << AreaMark {.x = at(b.start), .y = gb(b.memoryUsed), .series = QStringLiteral("RAM in use"), .opacity = 0.5};
        spec.marks << LineMark {.x = at(b.start), .y = gb(b.swapUsed), .series = QStringLiteral("Parked on the SSD")};
        if (b.swapIn > 0)
            spec.marks << BarMark {.x = at(b.start), .y = gb(b.swapIn), .series = QStringLiteral("Read back from the SSD")};
    }
    spec.marks << RuleMark {.y = gb(ram), .stroke = {1, 4, 3}, .annotation = QStringLiteral("RAM ") + Bytes::memory(qint64(ram))};
    spec.gaps = logChartGapsOf(series);
    return spec;
}

MarkChartSpec cpu(const std::vector<SystemBucket> &series, bool efficiencyCores)
{
    MarkChartSpec spec = base(150, QStringLiteral("CPU"));
    const QString all = efficiencyCores ? QStringLiteral("Fast cores") : QStringLiteral("All cores");
    spec.colors = {{all, ChartColor::accent()}};
    if (efficiencyCores)
        spec.colors.add(QStringLiteral("Efficiency cores"), SystemColor::Green);
    percentAxis(spec);
    for (const SystemBucket &b : series) {
        spec.marks << LineMark {.x = at(b.start), .y = b.cpuPerformance * 100, .series = all};
        if (efficiencyCores)
            spec.marks << LineMark {.x = at(b.start), .y = b.cpuEfficiency * 100, .series = QStringLiteral("Efficiency cores")};
    }
    spec.gaps = logChartGapsOf(series);
    return spec;
}

MarkChartSpec holders(const std::vector<AppMemoryPoint> &points)
{
    MarkChartSpec spec = base(150, QStringLiteral("Who held the memory"), true);
    spec.valueAxis.format = QStringLiteral("%.0f GB");
    QStringList names;
    for (const AppMemoryPoint &p : points) {
        spec.marks << AreaMark {.x = at(p.start), .y = gb(p.memory), .series = p.name};
        if (!names.contains(p.name))
            names << p.name;
    }
    spec.gaps = logChartGapsOf(points);
    // Stacked areas would cover a night's shading: each stops at the gap's middle instead, so
    // the hatching shows where nothing was read.
    for (const auto &[from, to] : spec.gaps) {
        const MarkX middle(Timestamp::fromSecondsSince1970((from + to) / 2));
        for (const QString &name : names)
            spec.marks << AreaMark {.x = middle, .y = kNoValue, .series = name};
    }
    return spec;
}

MarkChartSpec day(const std::vector<HourProfile> &hours)
{
    MarkChartSpec spec = base(170, QStringLiteral("Your day, hour by hour"), true);
    spec.colors = {{QStringLiteral("At the computer"), SystemColor::Green},
                   {QStringLiteral("Idle"), SystemColor::Orange},
                   {QStringLiteral("Away (locked or asleep)"), SystemColor::Red}};
    hourAxis(spec);
    percentAxis(spec);
    for (const Share &s : shares(hours))
        spec.marks << BarMark {.x = MarkX(s.hour), .y = s.percent, .series = s.state};
    return spec;
}

MarkChartSpec dayPressure(const std::vector<HourProfile> &hours)
{
    MarkChartSpec spec = base(90, QStringLiteral("Memory under pressure"));
    spec.colors = {{QStringLiteral("Share"), SystemColor::Orange}};
    hourAxis(spec);
    percentAxis(spec);
    for (const HourProfile &h : hours)
        spec.marks << BarMark {.x = MarkX(hourLabel(h.hour)), .y = pressurePercent(h),
                               .series = QStringLiteral("Share")};
    return spec;
}

MarkChartSpec dayReadBack(const std::vector<HourProfile> &hours)
{
    MarkChartSpec spec = base(90, QStringLiteral("Memory read back from the SSD"));
    spec.colors = {{QStringLiteral("MB"), SystemColor::Purple}};
    hourAxis(spec);
    spec.valueAxis.format = QStringLiteral("%.0f MB");
    for (const HourProfile &h : hours)
        spec.marks << BarMark {.x = MarkX(hourLabel(h.hour)),
                               .y = readBackMBPerMinute(h), .series = QStringLiteral("MB")};
    return spec;
}

MarkChartSpec ramSpeed(const std::vector<SystemBucket> &series)
{
    MarkChartSpec spec = base(150, QStringLiteral("RAM, GB/s"), true);
    spec.colors = {{QStringLiteral("Average"), ChartColor::accent()},
                   {QStringLiteral("Fastest moment"), ChartColor::accent(0.4)}};
    for (const SystemBucket &b : series) {
        if (!(b.ramPeak > 0))
            continue;
        spec.marks << LineMark {.x = at(b.start), .y = (b.ramRead + b.ramWrite) / 1e9, .series = QStringLiteral("Average")};
        spec.marks << LineMark {.x = at(b.start), .y = b.ramPeak / 1e9, .series = QStringLiteral("Fastest moment"),
                                .stroke = {1, 3, 3}};
    }
    spec.gaps = logChartGapsOf(series);
    return spec;
}

MarkChartSpec ssdSpeed(const std::vector<SystemBucket> &series)
{
    MarkChartSpec spec = base(150, QStringLiteral("SSD, MB/s"), true);
    spec.colors = {{QStringLiteral("Read"), SystemColor::Orange},
                   {QStringLiteral("Written"), SystemColor::Purple},
                   {QStringLiteral("Fastest moment (read + written)"), ChartColor(SystemColor::Gray, 0.6)}};
    for (const SystemBucket &b : series) {
        if (!(b.ssdPeak > 0))
            continue;
        spec.marks << LineMark {.x = at(b.start), .y = b.ssdRead / 1e6, .series = QStringLiteral("Read")};
        spec.marks << LineMark {.x = at(b.start), .y = b.ssdWrite / 1e6, .series = QStringLiteral("Written")};
        spec.marks << LineMark {.x = at(b.start), .y = b.ssdPeak / 1e6,
                                .series = QStringLiteral("Fastest moment (read + written)"), .stroke = {1, 3, 3}};
    }
    spec.gaps = logChartGapsOf(series);
    return spec;
}

MarkChartSpec seconds(int chart, const std::vector<SecondBucket> &buckets, const ResourceRange &window,
                      double windowSeconds)
{
    static const char *const titles[] = {"CPU, % of all cores", "RAM speed, GB/s", "SSD speed, MB/s (read and written)"};
    MarkChartSpec spec = base(110, QString::fromLatin1(titles[std::clamp(chart, 0, 2)]));
    const ChartColor color = chart == 0 ? ChartColor::accent() : chart == 1 ? ChartColor(SystemColor::Teal)
                                                                            : ChartColor(SystemColor::Orange);
    spec.colors = {{QStringLiteral("Average"), color}, {QStringLiteral("Worst"), color.withOpacity(0.25)}};
    spec.timeAxis.domain = intervalOf(window);
    spec.timeAxis.labels = windowSeconds > 43200 ? TimeLabels::hour : TimeLabels::hourMinute;
    // A time without readings has no point: the lines and bands stop at every gap (asleep, the
    // log off, a restart) instead of bridging it.
    const double bucket = std::max(1.0, std::floor(windowSeconds / 600));
    std::vector<double> starts;
    starts.reserve(buckets.size());
    for (const SecondBucket &b : buckets)
        starts.push_back(logChartSeconds(b.start));
    const auto gaps = MarkScale::gaps(starts, bucket);
    auto nextGap = gaps.begin();
    for (const SecondBucket &b : buckets) {
        if (nextGap != gaps.end() && logChartSeconds(b.start) >= nextGap->second) {
            const MarkX middle(Timestamp::fromSecondsSince1970((nextGap->first + nextGap->second) / 2));
            spec.marks << AreaMark {.x = middle, .y = kNoValue, .series = QStringLiteral("Worst"), .yStart = kNoValue};
            spec.marks << LineMark {.x = middle, .y = kNoValue, .series = QStringLiteral("Average")};
            ++nextGap;
        }
        double average = 0, worst = 0;
        switch (chart) {
        case 0: average = b.cpu * 100; worst = b.cpuPeak * 100; break;
        case 1: average = (b.ramRead + b.ramWrite) / 1e9; worst = b.ramPeak / 1e9; break;
        default: average = (b.ssdRead + b.ssdWrite) / 1e6; worst = b.ssdPeak / 1e6; break;
        }
        spec.marks << AreaMark {.x = at(b.start), .y = worst, .series = QStringLiteral("Worst"), .yStart = average};
        spec.marks << LineMark {.x = at(b.start), .y = average, .series = QStringLiteral("Average")};
    }
    return spec;
}

bool hasStalls(const std::vector<SecondBucket> &buckets)
{
    return std::any_of(buckets.begin(), buckets.end(),
                       [](const SecondBucket &b) { return b.lagMilliseconds >= LogData::kStallFloorMs; });
}

MarkChartSpec stalls(const std::vector<SecondBucket> &buckets, const ResourceRange &window, double windowSeconds)
{
    MarkChartSpec spec = base(70, QStringLiteral("Stalls, seconds the computer froze"));
    spec.colors = {{QStringLiteral("Seconds"), SystemColor::Red}};
    spec.timeAxis.domain = intervalOf(window);
    spec.timeAxis.labels = windowSeconds > 43200 ? TimeLabels::hour : TimeLabels::hourMinute;
    for (const SecondBucket &b : buckets)
        if (b.lagMilliseconds >= LogData::kStallFloorMs)
            spec.marks << BarMark {.x = at(b.start), .y = double(b.lagMilliseconds) / 1000.0,
                                   .series = QStringLiteral("Seconds"), .width = 4};
    return spec;
}

MarkChartSpec impact(const QStringList &names, const std::vector<int> &colors, const std::vector<double> &values)
{
    MarkChartSpec spec;
    spec.height = 130;
    spec.categoryAxis.domain = names;
    spec.valueAxis.label = [](double v) { return ResourceLogTexts::upToOneDecimal(std::isfinite(v) ? v : 0); };
    for (int i = 0; i < names.size() && size_t(i) < values.size(); ++i) {
        // Each bar its own series, so it takes its set-up's colour.
        const QString series = QStringLiteral("%1").arg(i);
        const int index = size_t(i) < colors.size() ? colors[size_t(i)] : -1;
        spec.colors.add(series, ChartColor::fromPalette([index](const QPalette &p) { return setupColor(index, p); }));
        spec.marks << BarMark {.x = MarkX(names[i]), .y = values[size_t(i)], .series = series, .cornerRadius = 3};
    }
    return spec;
}

MarkChart *make(QWidget *parent)
{
    return new MarkChart(parent);
}

void setImpactChart(MarkChart *chart, const QStringList &names, const std::vector<int> &colors,
                    const std::vector<double> &values)
{
    chart->setSpec(impact(names, colors, values));
}

} // namespace pellmora::ResourceLogCharts
