// Gallery pages of the mark charts: every mark kind, and each chart the resource log and
// performance pages draw, from small made-up fixtures.
#include "UI/Kit/Components.h"
#include "UI/Charts/MarkChart.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"
#include "UI/gallery/Gallery.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include <cmath>

using namespace pellmora;

namespace {

// A fixed Monday, so the pictures do not change from run to run.
const Timestamp kStart = Timestamp::fromDateTime(QDateTime(QDate(2026, 12, 7), QTime(0, 0)));

double wave(double i, double period, double phase = 0)
{
    return std::sin(i / period + phase);
}

QWidget *titled(const QString &title, QWidget *chart, const QString &note = {})
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new TextLabel(title, Style::font(TextStyle::Caption, QFont::DemiBold), Tone::Primary));
    layout->addWidget(chart);
    if (!note.isEmpty())
        layout->addWidget(new TextLabel(note, Style::font(TextStyle::Caption2), Tone::Secondary));
    return box;
}

QWidget *card(const QString &title, const QString &symbol, const QString &note, QWidget *chart)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    if (!note.isEmpty())
        layout->addWidget(new ChartNote(note));
    layout->addWidget(chart);
    return new Card(title, symbol, content);
}

// ---- Every mark kind

MarkChart *barsKind()
{
    MarkChartSpec spec;
    spec.height = 120;
    spec.legend = LegendPlacement::below;
    spec.valueAxis.magnitude = true;
    for (int i = 0; i < 8; ++i) {
        const Timestamp at = kStart + 3600.0 * i;
        spec.marks << BarMark{.x = at, .y = 4 + 3 * wave(i, 2), .series = "Up", .label = i == 3 ? QStringLiteral("7") : QString()};
        spec.marks << BarMark{.x = at, .y = -(2 + wave(i, 1.5)), .series = "Down"};
    }
    return new MarkChart(spec);
}

MarkChart *linesKind()
{
    MarkChartSpec spec;
    spec.height = 120;
    spec.legend = LegendPlacement::below;
    for (int i = 0; i < 40; ++i) {
        const Timestamp at = kStart + 600.0 * i;
        spec.marks << LineMark{.x = at, .y = (i >= 18 && i <= 22) ? kNoValue : 5 + 3 * wave(i, 5), .series = "Solid, with a gap"};
        spec.marks << LineMark{.x = at, .y = 9 + 2 * wave(i, 4, 1), .series = "Dashed", .stroke = {1, 3, 3}};
    }
    return new MarkChart(spec);
}

MarkChart *areasKind()
{
    MarkChartSpec spec;
    spec.height = 120;
    spec.legend = LegendPlacement::below;
    spec.colors = {{QStringLiteral("Between two values"), ChartColor(SystemColor::Teal, 0.3)}};
    for (int i = 0; i < 40; ++i) {
        const Timestamp at = kStart + 600.0 * i;
        spec.marks << AreaMark{.x = at, .y = 3 + wave(i, 6), .series = "Stacked A"};
        spec.marks << AreaMark{.x = at, .y = 2 + wave(i, 3, 2), .series = "Stacked B"};
        const double mid = 9 + wave(i, 5);
        spec.marks << AreaMark{.x = at, .y = mid + 1.5 + wave(i, 2), .series = "Between two values", .yStart = mid};
    }
    return new MarkChart(spec);
}

MarkChart *rulesKind()
{
    MarkChartSpec spec;
    spec.height = 120;
    spec.valueAxis.format = QStringLiteral("%.0f GB");
    for (int i = 0; i < 24; ++i)
        spec.marks << AreaMark{.x = kStart + 3600.0 * i, .y = 9 + 3 * wave(i, 4), .series = "In use", .opacity = 0.5};
    spec.marks << RuleMark{.y = 16, .stroke = {1, 4, 3}, .annotation = QStringLiteral("RAM 16 GB")};
    spec.marks << RuleMark{.y = 4, .color = ChartColor(SystemColor::Red), .annotation = QStringLiteral("Solid rule")};
    return new MarkChart(spec);
}

QWidget *everyKind()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(18);
    grid->addWidget(titled(QStringLiteral("BarMark: signed, stacked by series, a label"), barsKind()), 0, 0);
    grid->addWidget(titled(QStringLiteral("LineMark: solid with a gap, dashed"), linesKind()), 0, 1);
    grid->addWidget(titled(QStringLiteral("AreaMark: stacked, and between two values"), areasKind()), 1, 0);
    grid->addWidget(titled(QStringLiteral("RuleMark: dashed with its annotation, solid"), rulesKind()), 1, 1);
    grid->setRowStretch(2, 1);
    return page;
}

// ---- The pages' charts

constexpr double GB = 1073741824.0;

MarkChart *memoryChart()
{
    MarkChartSpec spec;
    spec.height = 210;
    spec.legend = LegendPlacement::below;
    spec.colors = {{QStringLiteral("RAM in use"), ChartColor::accent()},
                   {QStringLiteral("Parked on the SSD"), SystemColor::Purple},
                   {QStringLiteral("Read back from the SSD"), SystemColor::Orange}};
    spec.valueAxis.format = QStringLiteral("%.0f GB");
    spec.accessibleName = QStringLiteral("RAM and the SSD over time");
    for (int i = 0; i < 24; ++i) {
        if (i >= 2 && i <= 5)
            continue; // the computer slept: no buckets, the neighbours join
        const Timestamp at = kStart + 3600.0 * i;
        const double used = (9 + 4 * wave(i, 4) + (i > 15 ? 3 : 0)) * GB;
        const double swap = (1 + 0.8 * (i > 12 ? (i - 12) * 0.6 : 0)) * GB;
        const double swapIn = i % 5 == 3 ? (0.4 + 0.3 * wave(i, 1)) * GB : 0;
        spec.marks << AreaMark{.x = at, .y = used / GB, .series = "RAM in use", .opacity = 0.5};
        spec.marks << LineMark{.x = at, .y = swap / GB, .series = "Parked on the SSD"};
        if (swapIn > 0)
            spec.marks << BarMark{.x = at, .y = swapIn / GB, .series = "Read back from the SSD"};
    }
    spec.marks << RuleMark{.y = 16, .stroke = {1, 4, 3}, .annotation = QStringLiteral("RAM 16 GB")};
    return new MarkChart(spec);
}

MarkChartSpec cpuSpec(int height)
{
    MarkChartSpec spec;
    spec.height = height;
    spec.valueAxis.domain = std::pair{0.0, 100.0};
    spec.valueAxis.ticks = {0, 50, 100};
    spec.valueAxis.format = QStringLiteral("%.0f%%");
    spec.colors = {{QStringLiteral("Fast cores"), ChartColor::accent()}, {QStringLiteral("Efficiency cores"), SystemColor::Green}};
    return spec;
}

MarkChart *cpuChart()
{
    MarkChartSpec spec = cpuSpec(150);
    for (int i = 0; i < 48; ++i) {
        const Timestamp at = kStart + 1800.0 * i;
        spec.marks << LineMark{.x = at, .y = 35 + 25 * wave(i, 5) + (i % 9 == 4 ? 30 : 0), .series = "Fast cores"};
        spec.marks << LineMark{.x = at, .y = 20 + 10 * wave(i, 7, 1), .series = "Efficiency cores"};
    }
    return new MarkChart(spec);
}

MarkChart *holdersChart()
{
    MarkChartSpec spec;
    spec.height = 150;
    spec.legend = LegendPlacement::below;
    spec.valueAxis.format = QStringLiteral("%.0f GB");
    const char *apps[] = {"Firefox", "Code", "Thunderbird", "Slack", "GIMP"};
    for (int i = 0; i < 24; ++i) {
        for (int a = 0; a < 5; ++a) {
            if (a == 4 && (i < 8 || i > 14))
                continue; // logged only part of the day: adds nothing elsewhere
            spec.marks << AreaMark{.x = kStart + 3600.0 * i, .y = (3.2 - 0.5 * a) * (1 + 0.3 * wave(i, 3, a)), .series = apps[a]};
        }
    }
    return new MarkChart(spec);
}

// The second-by-second card's CPU chart: 600 averages with the worst second above each.
MarkChart *bandChart()
{
    MarkChartSpec spec;
    spec.height = 110;
    const Timestamp end = kStart + 10 * 3600.0;
    spec.timeAxis.domain = DateInterval{end - 3600, end};
    spec.timeAxis.labels = TimeLabels::hourMinute;
    spec.colors = {{QStringLiteral("Worst"), ChartColor::accent(0.25)}, {QStringLiteral("Average"), ChartColor::accent()}};
    for (int i = 0; i < 600; ++i) {
        const Timestamp at = end - 3600 + 6.0 * i;
        const double avg = 22 + 12 * wave(i, 40) + 6 * wave(i, 7, 1) + (i > 380 && i < 400 ? 45 : 0);
        const double worst = avg + 8 + 10 * std::abs(wave(i, 3));
        spec.marks << AreaMark{.x = at, .y = worst, .series = "Worst", .yStart = avg};
        spec.marks << LineMark{.x = at, .y = avg, .series = "Average"};
    }
    return new MarkChart(spec);
}

MarkChart *swapChart()
{
    MarkChartSpec spec;
    spec.height = 130;
    spec.hover = true;
    spec.valueAxis.magnitude = true;
    spec.valueAxis.format = QStringLiteral("%.0f MB/s");
    spec.colors = {{QStringLiteral("Read back into RAM (up)"), SystemColor::Orange},
                   {QStringLiteral("Pushed out to the SSD (down)"), SystemColor::Purple}};
    for (int i = 0; i < 60; ++i) {
        const Timestamp at = kStart + 9 * 3600.0 + 2.0 * i;
        const double in = i % 13 == 5 ? 18 + 6 * wave(i, 2) : (i % 7 == 2 ? 3 : 0);
        const double out = i % 11 == 7 ? 22 : (i % 5 == 1 ? 4 : 0);
        spec.marks << BarMark{.x = at, .y = in, .series = "Read back into RAM (up)",
                              .label = in >= 10 ? QString::number(std::lround(in)) : QString()};
        spec.marks << BarMark{.x = at, .y = -out, .series = "Pushed out to the SSD (down)",
                              .label = out >= 10 ? QString::number(std::lround(out)) : QString()};
    }
    return new MarkChart(spec);
}

MarkChart *dayChart()
{
    MarkChartSpec spec;
    spec.height = 170;
    spec.legend = LegendPlacement::below;
    spec.colors = {{QStringLiteral("At the computer"), SystemColor::Green},
                   {QStringLiteral("Idle"), SystemColor::Orange},
                   {QStringLiteral("Away (locked or asleep)"), SystemColor::Red}};
    spec.valueAxis.domain = std::pair{0.0, 100.0};
    spec.valueAxis.ticks = {0, 50, 100};
    spec.valueAxis.format = QStringLiteral("%.0f%%");
    for (int h = 0; h < 24; ++h)
        spec.categoryAxis.domain << QString::asprintf("%02d:00", h);
    for (int h = 0; h < 24; h += 3)
        spec.categoryAxis.labelled << spec.categoryAxis.domain[h];
    spec.categoryAxis.grid = true;
    for (int h = 7; h < 23; ++h) {
        if (h == 12)
            continue; // an hour without a profile stays empty
        const double active = 55 + 30 * wave(h, 3);
        const double idle = (100 - active) * 0.6;
        const QString hour = spec.categoryAxis.domain[h];
        spec.marks << BarMark{.x = hour, .y = active, .series = "At the computer"};
        spec.marks << BarMark{.x = hour, .y = idle, .series = "Idle"};
        spec.marks << BarMark{.x = hour, .y = 100 - active - idle, .series = "Away (locked or asleep)"};
    }
    return new MarkChart(spec);
}

MarkChart *setupChart()
{
    MarkChartSpec spec;
    spec.height = 130;
    spec.valueAxis.label = [](double v) { return QLocale().toString(v, 'f', v == std::round(v) ? 0 : 1); };
    const std::pair<const char *, SystemColor> setups[] = {
        {"Off", SystemColor::Gray}, {"Balanced", SystemColor::Blue}, {"Focus", SystemColor::Purple}, {"Strict", SystemColor::Teal}};
    const double values[] = {12.5, 7.2, 4.1, 0};
    for (size_t i = 0; i < 4; ++i) {
        spec.colors.add(QString::fromUtf8(setups[i].first), setups[i].second);
        spec.categoryAxis.domain << QString::fromUtf8(setups[i].first);
        spec.marks << BarMark{.x = setups[i].first, .y = values[i], .series = setups[i].first, .cornerRadius = 3};
    }
    return new MarkChart(spec);
}

MarkChart *speedChart()
{
    MarkChartSpec spec;
    spec.height = 150;
    spec.legend = LegendPlacement::below;
    spec.colors = {{QStringLiteral("Read"), SystemColor::Orange},
                   {QStringLiteral("Written"), SystemColor::Purple},
                   {QStringLiteral("Fastest moment (read + written)"), ChartColor(SystemColor::Gray, 0.6)}};
    for (int i = 0; i < 7 * 24; i += 2) {
        const Timestamp at = kStart + 3600.0 * i;
        const double read = 220 + 120 * wave(i, 9);
        const double written = 90 + 50 * wave(i, 6, 2);
        spec.marks << LineMark{.x = at, .y = read, .series = "Read"};
        spec.marks << LineMark{.x = at, .y = written, .series = "Written"};
        spec.marks << LineMark{.x = at, .y = read + written + 300 + 150 * wave(i, 3), .series = "Fastest moment (read + written)",
                               .stroke = {1, 3, 3}};
    }
    return new MarkChart(spec);
}

QWidget *pagesCharts()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(card(QStringLiteral("RAM and the SSD over time"), QStringLiteral("memorychip"),
                           QStringLiteral("Blue area: how much of your RAM was in use. The dashed line is the most RAM this "
                                          "computer has (16 GB)."),
                           memoryChart()));
    auto *row = new QGridLayout;
    row->setHorizontalSpacing(16);
    row->setVerticalSpacing(16);
    row->addWidget(card(QStringLiteral("CPU"), QStringLiteral("cpu"), {}, cpuChart()), 0, 0, Qt::AlignTop);
    row->addWidget(card(QStringLiteral("Who held the memory"), QStringLiteral("square.stack.3d.up"), {}, holdersChart()), 0, 1,
                   Qt::AlignTop);
    row->addWidget(card(QStringLiteral("Second by second"), QStringLiteral("waveform.path.ecg"), {},
                        titled(QStringLiteral("CPU, % of all cores"), bandChart())),
                   1, 0, Qt::AlignTop);
    row->addWidget(card(QStringLiteral("Memory moving to and from the SSD"), QStringLiteral("arrow.triangle.2.circlepath"), {},
                        swapChart()),
                   1, 1, Qt::AlignTop);
    row->addWidget(card(QStringLiteral("Your day, hour by hour"), QStringLiteral("figure.walk"), {}, dayChart()), 2, 0, Qt::AlignTop);
    row->addWidget(card(QStringLiteral("Slowdowns an hour"), QStringLiteral("chart.bar"), {}, setupChart()), 2, 1, Qt::AlignTop);
    row->addWidget(card(QStringLiteral("RAM and SSD speed"), QStringLiteral("gauge.with.dots.needle.67percent"), {},
                        titled(QStringLiteral("SSD, MB/s"), speedChart())),
                   3, 0, 1, 2);
    layout->addLayout(row);
    layout->addStretch(1);
    return page;
}

const gallery::Registration kinds("mark-kinds", everyKind, 900);
const gallery::Registration pages("mark-charts", pagesCharts, 1000);

} // namespace
