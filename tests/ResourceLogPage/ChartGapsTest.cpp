// Readings with a gap between them (the computer asleep, the log off, a restart): the
// second-by-second charts draw no line and no "worst" band across it; the range charts, which
// join their neighbours, shade it so the joining line is not read as readings; the stacked
// areas of who held the memory stop at it, so its shading shows.
#include "UI/Charts/MarkChart.h"
#include "UI/Kit/Style.h"
#include "UI/ResourceLog/ResourceLogCharts.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

const QDateTime gapStart = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

bool gapNear(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels in the plot's columns from x0 to x1 (chart coordinates) that differ from the same chart
// drawn without marks (its background, grid and axes): marks, or shading.
int markedPixels(const QImage &image, const QImage &plain, const QRectF &plot, double x0, double x1)
{
    int n = 0;
    for (int x = int(std::ceil(x0)); x <= int(std::floor(x1)); ++x)
        for (int y = int(plot.top()) + 1; y < int(plot.bottom()) - 1; ++y)
            if (!gapNear(image.pixelColor(x, y), plain.pixelColor(x, y), 6))
                ++n;
    return n;
}

// The spec with every series invisible and nothing shaded: the same axes, no marks.
MarkChartSpec withoutMarks(MarkChartSpec spec)
{
    QStringList names;
    for (const auto &[series, color] : spec.colors.entries())
        names << series;
    // Series the chart colours from its own palette too.
    for (const AreaMark &m : spec.marks.areas)
        names << m.series;
    for (const LineMark &m : spec.marks.lines)
        names << m.series;
    names.removeDuplicates();
    ColorScale clear;
    for (const QString &series : names)
        clear.add(series, ChartColor(QColor(0, 0, 0, 0)));
    spec.colors = clear;
    spec.gaps.clear();
    return spec;
}

QImage drawChart(MarkChart &chart, const MarkChartSpec &spec)
{
    chart.setSpec(spec);
    chart.resize(700, chart.heightForWidth(700));
    QImage image(chart.size(), QImage::Format_ARGB32);
    image.fill(QApplication::palette().color(QPalette::Window));
    chart.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

double xAt(const MarkChart &chart, const QDateTime &t)
{
    const QRectF plot = chart.plotRect();
    const auto &m = chart.model();
    return plot.left() + (double(t.toSecsSinceEpoch()) - m.xLower()) / (m.xUpper() - m.xLower()) * plot.width();
}

} // namespace

TEST(ChartGaps, SecondBySecondChartsDrawNothingAcrossAGap)
{
    // One hour's window of 6-second buckets: 20 minutes of readings, 18 minutes without, then 20
    // minutes more, the second stretch far busier than the first.
    std::vector<SecondBucket> buckets;
    for (int s = 0; s < 1200; s += 6)
        buckets.push_back({.start = gapStart.addSecs(s), .cpu = 0.05, .cpuPeak = 0.3});
    const QDateTime resumed = gapStart.addSecs(1200 + 18 * 60);
    for (int s = 0; s < 1200; s += 6)
        buckets.push_back({.start = resumed.addSecs(s), .cpu = 0.8, .cpuPeak = 0.95});
    const ResourceRange window {gapStart.addSecs(-60), gapStart.addSecs(3540)};

    const MarkChartSpec spec = ResourceLogCharts::seconds(0, buckets, window, 3600);
    MarkChart chart, plainChart;
    const QImage image = drawChart(chart, spec);
    const QImage plain = drawChart(plainChart, withoutMarks(spec));
    const QRectF plot = chart.plotRect();
    const double lastBefore = xAt(chart, gapStart.addSecs(1194));
    const double firstAfter = xAt(chart, resumed);
    ASSERT_GT(firstAfter - lastBefore, 100);
    // Inside the gap, away from the ends' round caps: no line, no band.
    EXPECT_EQ(markedPixels(image, plain, plot, lastBefore + 4, firstAfter - 4), 0);
    // The readings on either side are drawn.
    EXPECT_GT(markedPixels(image, plain, plot, lastBefore - 40, lastBefore - 4), 20);
    EXPECT_GT(markedPixels(image, plain, plot, firstAfter + 4, firstAfter + 40), 20);

    // A slower pace of readings is not a gap: readings 10 seconds apart in the 15-minute window
    // (one-second buckets) join.
    std::vector<SecondBucket> paced;
    for (int s = 0; s < 900; s += 10)
        paced.push_back({.start = gapStart.addSecs(s), .cpu = 0.4, .cpuPeak = 0.6});
    const MarkChartSpec pacedSpec = ResourceLogCharts::seconds(0, paced, {gapStart, gapStart.addSecs(900)}, 900);
    MarkChart pacedChart, pacedPlainChart;
    const QImage pacedImage = drawChart(pacedChart, pacedSpec);
    const QImage pacedPlain = drawChart(pacedPlainChart, withoutMarks(pacedSpec));
    const QRectF pacedPlot = pacedChart.plotRect();
    for (int s = 100; s < 800; s += 50) {
        const double x = xAt(pacedChart, gapStart.addSecs(s + 5)); // between two readings
        EXPECT_GT(markedPixels(pacedImage, pacedPlain, pacedPlot, x, x + 1), 0) << "at second " << s + 5;
    }
}

TEST(ChartGaps, RangeChartsJoinAcrossANightAndShadeIt)
{
    // Five-minute buckets through an evening and the next morning, nothing in the night.
    std::vector<SystemBucket> series;
    for (int i = 0; i < 36; ++i)
        series.push_back({.start = gapStart.addSecs(300 * i), .cpuPerformance = 0.2});
    const QDateTime morning = gapStart.addSecs(300 * 35 + 8 * 3600);
    for (int i = 0; i < 36; ++i)
        series.push_back({.start = morning.addSecs(300 * i), .cpuPerformance = 0.6});

    const MarkChartSpec spec = ResourceLogCharts::cpu(series, false);
    ASSERT_EQ(spec.gaps.size(), 1u);
    EXPECT_EQ(spec.gaps[0].first, double(gapStart.addSecs(300 * 35).toSecsSinceEpoch()));
    EXPECT_EQ(spec.gaps[0].second, double(morning.toSecsSinceEpoch()));
    // The line still joins its neighbours across the night.
    EXPECT_EQ(spec.marks.lines.size(), series.size());
    EXPECT_TRUE(std::all_of(spec.marks.lines.begin(), spec.marks.lines.end(),
                            [](const LineMark &m) { return std::isfinite(m.y); }));

    MarkChart chart, plainChart;
    const QImage image = drawChart(chart, spec);
    const QImage plain = drawChart(plainChart, withoutMarks(spec));
    const QRectF plot = chart.plotRect();
    const double from = xAt(chart, gapStart.addSecs(300 * 35));
    const double to = xAt(chart, morning);
    // The night is shaded over most of its height, not only where the line crosses it.
    const int column = int((from + to) / 2);
    int shaded = 0;
    for (int y = int(plot.top()) + 2; y < int(plot.bottom()) - 2; ++y)
        if (!gapNear(image.pixelColor(column, y), plain.pixelColor(column, y), 3))
            ++shaded;
    EXPECT_GT(shaded, int(plot.height() / 4));
    // The evening itself is not.
    const int evening = int(xAt(chart, gapStart.addSecs(300 * 10)));
    int unshaded = 0;
    for (int y = int(plot.top()) + 2; y < int(plot.bottom()) - 2; ++y)
        if (gapNear(image.pixelColor(evening, y), plain.pixelColor(evening, y), 3))
            ++unshaded;
    EXPECT_GT(unshaded, int(plot.height() / 2));

    // Buckets side by side have no gap.
    series.resize(36);
    EXPECT_TRUE(ResourceLogCharts::cpu(series, false).gaps.empty());
    EXPECT_TRUE(ResourceLogCharts::memory(series, 8ull << 30).gaps.empty());
}

TEST(ChartGaps, WhoHeldTheMemoryShowsTheNightShadedNotCoveredByItsAreas)
{
    // Two apps' memory every five minutes through an evening and the next morning.
    std::vector<AppMemoryPoint> points;
    const QDateTime morning = gapStart.addSecs(300 * 35 + 8 * 3600);
    for (const QDateTime &first : {gapStart, morning})
        for (int i = 0; i < 36; ++i) {
            points.push_back({first.addSecs(300 * i), QStringLiteral("firefox"), QStringLiteral("Firefox"), 3ull << 30});
            points.push_back({first.addSecs(300 * i), QStringLiteral("code"), QStringLiteral("Code"), 2ull << 30});
        }
    const MarkChartSpec spec = ResourceLogCharts::holders(points);
    ASSERT_EQ(spec.gaps.size(), 1u);
    EXPECT_EQ(spec.gaps[0].first, double(gapStart.addSecs(300 * 35).toSecsSinceEpoch()));
    EXPECT_EQ(spec.gaps[0].second, double(morning.toSecsSinceEpoch()));

    // The same chart with only its shading: every series drawn clear.
    MarkChartSpec shadingOnly = withoutMarks(spec);
    shadingOnly.gaps = spec.gaps;
    MarkChart chart, plainChart, shadingChart;
    const QImage image = drawChart(chart, spec);
    const QImage plain = drawChart(plainChart, withoutMarks(spec));
    const QImage shading = drawChart(shadingChart, shadingOnly);
    const QRectF plot = chart.plotRect();
    const double from = xAt(chart, gapStart.addSecs(300 * 35));
    const double to = xAt(chart, morning);
    ASSERT_GT(to - from, 100);
    // Across the night, away from the areas' ends: the shading as it is alone, over most of the
    // plot's height.
    int covered = 0, shaded = 0;
    for (int x = int(from) + 4; x <= int(to) - 4; ++x)
        for (int y = int(plot.top()) + 2; y < int(plot.bottom()) - 2; ++y) {
            covered += !gapNear(image.pixelColor(x, y), shading.pixelColor(x, y), 3);
            shaded += !gapNear(shading.pixelColor(x, y), plain.pixelColor(x, y), 3);
        }
    EXPECT_EQ(covered, 0);
    EXPECT_GT(shaded, int((to - from - 8) * plot.height() / 4));
    // The evening and the morning are filled.
    EXPECT_GT(markedPixels(image, plain, plot, from - 40, from - 4), 200);
    EXPECT_GT(markedPixels(image, plain, plot, to + 4, to + 40), 200);
}
