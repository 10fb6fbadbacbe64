// Mark charts on long series: painting a 600-point band chart and a 43,200-point line chart into
// 600x150 (goal: each below 5 ms), and feeding a live chart 300 new readings (goal: below 1 ms).
#include "UI/Charts/MarkChart.h"
#include "UI/Kit/Style.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace pellmora;

namespace {

const Timestamp kStart = Timestamp::fromSecondsSince1970(1'800'000'000);

void paintInto(MarkChart &chart, benchmark::State &state)
{
    chart.setPalette(Style::palette(false));
    chart.resize(600, 150);
    QImage image(600, 150, QImage::Format_ARGB32_Premultiplied);
    // One paint first: fonts and tick labels are cached from then on, as on screen.
    chart.render(&image);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        chart.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BandChart600(benchmark::State &state)
{
    MarkChartSpec spec;
    spec.height = 150;
    spec.colors = {{QStringLiteral("Worst"), ChartColor::accent(0.25)}, {QStringLiteral("Average"), ChartColor::accent()}};
    for (int i = 0; i < 600; ++i) {
        const Timestamp at = kStart + 6.0 * i;
        const double avg = 30 + 20 * std::sin(i / 30.0) + 5 * std::sin(i * 1.7);
        spec.marks << AreaMark{.x = at, .y = avg + 10 + 8 * std::abs(std::sin(i * 0.9)), .series = "Worst", .yStart = avg};
        spec.marks << LineMark{.x = at, .y = avg, .series = "Average"};
    }
    MarkChart chart(std::move(spec));
    paintInto(chart, state);
}
BENCHMARK(BandChart600)->Unit(benchmark::kMillisecond);

// The frame alone (axes, grid, labels): what every chart pays before its marks.
void EmptyChart(benchmark::State &state)
{
    MarkChartSpec spec;
    spec.height = 150;
    spec.timeAxis.domain = DateInterval{kStart, kStart + 86400 * 30.0};
    spec.valueAxis.domain = std::pair{0.0, 100.0};
    MarkChart chart(std::move(spec));
    paintInto(chart, state);
}
BENCHMARK(EmptyChart)->Unit(benchmark::kMillisecond);

void LineChart43200(benchmark::State &state)
{
    MarkChartSpec spec;
    spec.height = 150;
    spec.marks.lines.reserve(43200);
    // A month of minutes.
    for (int i = 0; i < 43200; ++i)
        spec.marks << LineMark{.x = kStart + 60.0 * i, .y = 40 + 30 * std::sin(i / 700.0) + 15 * std::sin(i * 0.37), .series = "CPU"};
    MarkChart chart(std::move(spec));
    paintInto(chart, state);
}
BENCHMARK(LineChart43200)->Unit(benchmark::kMillisecond);

// What the performance page does every 2 seconds: new marks from the 300 readings kept.
void LiveRebuild300(benchmark::State &state)
{
    MarkChartSpec spec;
    spec.height = 130;
    spec.valueAxis.domain = std::pair{0.0, 100.0};
    spec.valueAxis.ticks = {0, 50, 100};
    spec.valueAxis.format = QStringLiteral("%.0f%%");
    spec.colors = {{QStringLiteral("Fast cores"), ChartColor::accent()}, {QStringLiteral("Efficiency cores"), SystemColor::Green}};
    MarkChart chart(spec);
    chart.resize(600, 130);
    std::vector<double> fast(300), slow(300);
    for (int i = 0; i < 300; ++i) {
        fast[size_t(i)] = 50 + 40 * std::sin(i / 9.0);
        slow[size_t(i)] = 20 + 10 * std::cos(i / 7.0);
    }
    int shift = 0;
    for (auto _ : state) {
        ChartMarks marks;
        marks.lines.reserve(600);
        for (int i = 0; i < 300; ++i) {
            const Timestamp at = kStart + 2.0 * (i + shift);
            marks << LineMark{.x = at, .y = fast[size_t(i)], .series = "Fast cores"};
            marks << LineMark{.x = at, .y = slow[size_t(i)], .series = "Efficiency cores"};
        }
        chart.setMarks(std::move(marks));
        // The new time ticks and their labels, as the next paint asks for them.
        benchmark::DoNotOptimize(chart.model().xTicks(chart.plotRect().width()).size());
        ++shift;
    }
}
BENCHMARK(LiveRebuild300)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
