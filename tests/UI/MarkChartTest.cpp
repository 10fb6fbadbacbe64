#include "UI/Charts/MarkChart.h"

#include "ChartFixtures.h"
#include "UI/Kit/Style.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

const Timestamp t0 = Timestamp::fromSecondsSince1970(1'800'000'000);

bool near(QColor a, QColor b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of a colour outside a rectangle (and inside the chart's own height, above the legend).
int outside(const QImage &image, const QRectF &plot, const QColor &color, int height)
{
    const QRect inner = plot.toAlignedRect().adjusted(-1, -1, 1, 1);
    int n = 0;
    for (int y = 0; y < std::min(height, image.height()); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!inner.contains(x, y) && near(image.pixelColor(x, y), color, 30))
                ++n;
    return n;
}

MarkChartSpec cpuSpec()
{
    MarkChartSpec spec;
    spec.valueAxis.domain = std::pair{0.0, 100.0};
    spec.valueAxis.ticks = {0, 50, 100};
    spec.valueAxis.format = QStringLiteral("%.0f%%");
    spec.colors = {{QStringLiteral("Fast cores"), ChartColor::accent()}, {QStringLiteral("Efficiency cores"), SystemColor::Green}};
    spec.hover = true;
    spec.height = 130;
    spec.locale = QLocale::c();
    return spec;
}

ChartMarks cpuMarks(int readings, double shift)
{
    ChartMarks marks;
    for (int i = 0; i < readings; ++i) {
        const Timestamp at = t0 + 2.0 * i;
        marks << LineMark{.x = at, .y = 50 + 40 * std::sin((i + shift) / 9.0), .series = "Fast cores"};
        marks << LineMark{.x = at, .y = 20 + 10 * std::cos((i + shift) / 7.0), .series = "Efficiency cores"};
    }
    return marks;
}

} // namespace

TEST(MarkChart, DrawsADashedRuleWhereItsValueIs)
{
    MarkChartSpec spec;
    spec.valueAxis.domain = std::pair{0.0, 100.0};
    spec.marks << RuleMark{.y = 50, .color = QColor(Qt::red), .stroke = {1, 4, 3}, .annotation = "RAM 16 GB"};
    MarkChart chart(spec);
    chart.setPalette(Style::palette(false));
    const QImage image = render(&chart, QSize(400, 150));
    const QRectF plot = chart.plotRect();
    const int y = int(std::floor(chart.yPixel(50)));
    // Along the rule's row: runs of red about 4 pixels long with gaps about 3 long.
    std::vector<int> runs;
    bool on = false;
    int length = 0;
    for (int x = int(plot.left()) + 1; x < int(plot.right()) - 1; ++x) {
        const bool red = near(image.pixelColor(x, y), Qt::red, 60);
        if (red == on) {
            ++length;
            continue;
        }
        if (length > 0)
            runs.push_back(on ? length : -length);
        on = red;
        length = 1;
    }
    ASSERT_GT(runs.size(), 20u);
    for (size_t i = 1; i + 1 < runs.size(); ++i) {
        if (runs[i] > 0)
            EXPECT_NEAR(runs[i], 4, 1) << i;
        else
            EXPECT_NEAR(-runs[i], 3, 1) << i;
    }
    // Nothing red on the rows just above and below: one point wide.
    EXPECT_EQ(countNear(image, QRect(int(plot.left()), y - 3, int(plot.width()), 2), Qt::red, 60), 0);
    EXPECT_EQ(countNear(image, QRect(int(plot.left()), y + 2, int(plot.width()), 2), Qt::red, 60), 0);
}

TEST(MarkChart, ANegativeBarHangsBelowTheZeroLine)
{
    MarkChartSpec spec;
    spec.colors = {{QStringLiteral("up"), QColor(Qt::red)}, {QStringLiteral("down"), QColor(Qt::blue)}};
    spec.valueAxis.magnitude = true;
    spec.valueAxis.format = QStringLiteral("%.0f MB/s");
    spec.locale = QLocale::c();
    for (int i = 0; i < 10; ++i) {
        spec.marks << BarMark{.x = t0 + 2.0 * i, .y = 10.0 + i, .series = "up"};
        spec.marks << BarMark{.x = t0 + 2.0 * i, .y = -20.0, .series = "down"};
    }
    MarkChart chart(spec);
    chart.setPalette(Style::palette(false));
    const QImage image = render(&chart, QSize(400, 150));
    const QRectF plot = chart.plotRect();
    const int zero = int(std::round(chart.yPixel(0)));
    const QRect above(int(plot.left()), int(plot.top()), int(plot.width()), zero - int(plot.top()) - 1);
    const QRect below(int(plot.left()), zero + 1, int(plot.width()), int(plot.bottom()) - zero - 1);
    EXPECT_GT(countNear(image, below, Qt::blue), 100);
    EXPECT_EQ(countNear(image, above, Qt::blue), 0);
    EXPECT_GT(countNear(image, above, Qt::red), 100);
    EXPECT_EQ(countNear(image, below, Qt::red), 0);
    // The bar reaches -20: its lowest blue pixel is at the tick for -20.
    int lowest = 0;
    for (int y = zero; y < int(plot.bottom()); ++y)
        if (countNear(image, QRect(int(plot.left()), y, int(plot.width()), 1), Qt::blue) > 0)
            lowest = y;
    EXPECT_NEAR(lowest, chart.yPixel(-20), 1.5);
    // Ticks below zero read without their sign.
    bool found = false;
    for (const auto &tick : chart.model().yTicks())
        if (tick.value == -20) {
            EXPECT_EQ(tick.label, QStringLiteral("20 MB/s"));
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST(MarkChart, NothingIsPaintedOutsideThePlot)
{
    MarkChartSpec spec;
    spec.valueAxis.domain = std::pair{0.0, 10.0};
    spec.timeAxis.domain = DateInterval{t0 + 100, t0 + 200};
    spec.colors = {{QStringLiteral("bars"), QColor(Qt::red)}, {QStringLiteral("line"), QColor(Qt::green)},
                   {QStringLiteral("area"), QColor(Qt::blue)}};
    // Values and places far outside both domains.
    for (int i = 0; i < 30; ++i) {
        const Timestamp at = t0 + 10.0 * i;
        spec.marks << BarMark{.x = at, .y = i % 2 ? 50.0 : -50.0, .series = "bars", .width = 30};
        spec.marks << LineMark{.x = at, .y = i % 3 ? 40.0 : -40.0, .series = "line", .stroke = {6, 0, 0}};
        spec.marks << AreaMark{.x = at, .y = 25, .series = "area", .yStart = -25.0};
    }
    MarkChart chart(spec);
    chart.setPalette(Style::palette(false));
    const QImage image = render(&chart, QSize(400, 150));
    const QRectF plot = chart.plotRect();
    EXPECT_GT(countNear(image, plot.toAlignedRect(), Qt::red, 30), 50);
    EXPECT_GT(countNear(image, plot.toAlignedRect(), Qt::green, 30), 50);
    for (QColor c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)})
        EXPECT_EQ(outside(image, plot, c, 150), 0) << c.name().toStdString();
}

TEST(MarkChart, LinesLeaveAGapWhereAValueIsMissing)
{
    MarkChartSpec spec;
    spec.colors = {{QStringLiteral("line"), QColor(Qt::red)}};
    spec.valueAxis.domain = std::pair{0.0, 10.0};
    for (int i = 0; i <= 20; ++i)
        spec.marks << LineMark{.x = t0 + 60.0 * i, .y = (i >= 8 && i <= 12) ? kNoValue : 5.0, .series = "line"};
    MarkChart chart(spec);
    chart.setPalette(Style::palette(false));
    const QImage image = render(&chart, QSize(400, 150));
    const QRectF plot = chart.plotRect();
    const int y = int(std::floor(chart.yPixel(5)));
    const QRect row(int(plot.left()), y - 2, int(plot.width()), 5);
    // Drawn up to the 7th and from the 13th point, nothing between the 8th and 12th.
    const int gapFrom = int(std::ceil(chart.xPixel((t0 + 60.0 * 7).secondsSince1970()))) + 3;
    const int gapTo = int(std::floor(chart.xPixel((t0 + 60.0 * 13).secondsSince1970()))) - 3;
    EXPECT_EQ(countNear(image, QRect(gapFrom, row.top(), gapTo - gapFrom, row.height()), Qt::red, 60), 0);
    EXPECT_GT(countNear(image, QRect(row.left(), row.top(), gapFrom - row.left(), row.height()), Qt::red, 60), 50);
    EXPECT_GT(countNear(image, QRect(gapTo, row.top(), row.right() - gapTo, row.height()), Qt::red, 60), 50);
}

TEST(MarkChart, LiveUpdatesKeepTheWidgetAndItsScale)
{
    MarkChart chart(cpuSpec());
    chart.setPalette(Style::palette(true));
    chart.setMarks(cpuMarks(300, 0));
    QImage first = render(&chart, QSize(500, 130));
    const auto childrenBefore = chart.children().size();
    chart.setMarks(cpuMarks(300, 5));
    QImage second = render(&chart, QSize(500, 130));
    EXPECT_EQ(chart.children().size(), childrenBefore);
    EXPECT_NE(first, second);
    // The fixed scale stays 0-100 whatever the readings.
    EXPECT_EQ(chart.model().yLower(), 0);
    EXPECT_EQ(chart.model().yUpper(), 100);
    // An empty history keeps the axis and draws no lines.
    chart.setMarks({});
    const QImage empty = render(&chart, QSize(500, 130));
    EXPECT_EQ(chart.model().yTicks().size(), 3u);
    EXPECT_EQ(countNear(empty, chart.plotRect().toAlignedRect(), Style::color(SystemColor::Green, true), 20), 0);
}

TEST(MarkChart, HoverShowsTheValuesAtTheNearestReading)
{
    MarkChart chart(cpuSpec());
    chart.setPalette(Style::palette(false));
    ChartMarks marks;
    marks << LineMark{.x = t0, .y = 34, .series = "Fast cores"} << LineMark{.x = t0, .y = 12, .series = "Efficiency cores"};
    marks << LineMark{.x = t0 + 60, .y = 80, .series = "Fast cores"} << LineMark{.x = t0 + 60, .y = 7, .series = "Efficiency cores"};
    chart.setMarks(marks);
    const QImage plain = render(&chart, QSize(500, 130));
    QSignalSpy spy(&chart, &MarkChart::hoverChanged);
    const QRectF plot = chart.plotRect();
    QMouseEvent move(QEvent::MouseMove, QPointF(plot.left() + plot.width() * 0.2, plot.center().y()), QPointF(), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &move);
    ASSERT_TRUE(chart.hovered().has_value());
    EXPECT_EQ(*chart.hovered(), t0.secondsSince1970());
    EXPECT_EQ(spy.count(), 1);
    const QStringList lines = chart.readout(*chart.hovered());
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], QStringLiteral("Fast cores: 34%"));
    EXPECT_EQ(lines[2], QStringLiteral("Efficiency cores: 12%"));
    const QImage hovered = chart.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_NE(plain, hovered);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chart, &leave);
    EXPECT_FALSE(chart.hovered().has_value());
}

TEST(MarkChart, LegendListsTheScaleInOrderBelowTheChart)
{
    MarkChartSpec spec;
    spec.height = 120;
    spec.legend = LegendPlacement::below;
    spec.colors = {{QStringLiteral("RAM in use"), ChartColor::accent()},
                   {QStringLiteral("Parked on the SSD"), SystemColor::Purple},
                   {QStringLiteral("Read back from the SSD"), SystemColor::Orange}};
    // No swap read back at all: no bars, but the legend still names the series.
    spec.marks << AreaMark{.x = t0, .y = 8, .series = "RAM in use", .opacity = 0.5}
               << AreaMark{.x = t0 + 3600, .y = 9, .series = "RAM in use", .opacity = 0.5};
    MarkChart chart(spec);
    chart.setPalette(Style::palette(false));
    QStringList legend;
    for (int s : chart.model().legend())
        legend << chart.model().series()[size_t(s)].name;
    EXPECT_EQ(legend, (QStringList{"RAM in use", "Parked on the SSD", "Read back from the SSD"}));
    EXPECT_GT(chart.heightForWidth(600), 120);
    // A narrow chart wraps its legend onto more rows.
    EXPECT_GT(chart.heightForWidth(160), chart.heightForWidth(600));
    const QImage image = render(&chart, QSize(600, chart.heightForWidth(600)));
    const QRect legendArea(0, 121, 600, image.height() - 121);
    EXPECT_GT(countNear(image, legendArea, Style::color(SystemColor::Orange, false), 30), 10);
    EXPECT_GT(countNear(image, legendArea, Style::color(SystemColor::Purple, false), 30), 10);
}

TEST(MarkChart, ALongLiveLineLooksLikeTheJoinedLine)
{
    // A live chart's 300 readings, sparse on a wide chart, with readings missing in the middle.
    auto chartOf = [](QColor color) {
        MarkChartSpec spec;
        spec.colors = {{QStringLiteral("line"), color}};
        spec.valueAxis.domain = std::pair{0.0, 100.0};
        for (int i = 0; i < 300; ++i) {
            const double y = (i >= 140 && i < 150) ? kNoValue : 50 + 40 * std::sin(i / 5.0) * std::cos(i / 23.0);
            spec.marks << LineMark{.x = t0 + 1.0 * i, .y = y, .series = "line"};
        }
        return spec;
    };
    // An opaque colour is painted as overlapping segments; one a hair short of opaque as the
    // joined line.
    MarkChart opaque(chartOf(QColor(200, 30, 30)));
    MarkChart joined(chartOf(QColor(200, 30, 30, 254)));
    for (MarkChart *chart : {&opaque, &joined})
        chart->setPalette(Style::palette(false));
    const QImage a = render(&opaque, QSize(1100, 200));
    const QImage b = render(&joined, QSize(1100, 200));
    ASSERT_EQ(a.size(), b.size());
    const QRect plot = opaque.plotRect().toAlignedRect();
    ASSERT_GT(plot.width(), 600) << "the line must be sparse (fewer readings than half its columns)";
    const int lineB = countNear(b, plot, QColor(200, 30, 30), 60);
    ASSERT_GT(lineB, 1000);
    int differing = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x)
            if (!near(a.pixelColor(x, y), b.pixelColor(x, y), 60))
                ++differing;
    EXPECT_LT(differing, lineB / 20) << "of " << lineB << " line pixels";
    // The missing readings stay a gap.
    const int gapFrom = int(std::ceil(opaque.xPixel((t0 + 139.0).secondsSince1970()))) + 3;
    const int gapTo = int(std::floor(opaque.xPixel((t0 + 150.0).secondsSince1970()))) - 3;
    EXPECT_EQ(countNear(a, QRect(gapFrom, plot.top(), gapTo - gapFrom, plot.height()), QColor(200, 30, 30), 60), 0);
}
