#include "UI/Charts/MarkChartModel.h"

#include "ChartFixtures.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace pellmora;
using namespace pellmora::test;

namespace {

bool isNice(double step)
{
    const double magnitude = std::pow(10.0, std::floor(std::log10(step) + 1e-12));
    const double m = step / magnitude;
    for (double nice : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (std::abs(m - nice) < 1e-9)
            return true;
    return false;
}

} // namespace

TEST(MarkScaleTicks, AwkwardRangesGetRoundStepsCoveringThem)
{
    struct Case {
        const char *name;
        double lo, hi, minStep;
        double lower, upper, step;
    };
    const Case cases[] = {
        {"all zero", 0, 0, 0, 0, 1, 0.2},
        {"all zero, whole labels", 0, 0, 1, 0, 1, 1},
        {"one value", 5, 5, 0, 4, 6, 0.5},
        {"one negative value", -3, -3, 0, -4, -2, 0.5},
        {"negative to positive", -20, 30, 0, -20, 30, 10},
        {"tiny", 0, 1e-9, 0, 0, 1e-9, 2e-10},
        {"huge", 0, 1e12, 0, 0, 1e12, 2e11},
        {"one huge value", 1e12, 1e12, 0, 0, 2e12, 5e11},
        {"eight GB", 0, 8, 0, 0, 8, 2},
        {"above a round number", 0, 16.5, 0, 0, 20, 5},
        {"2.5 cannot be written with no decimals", 0, 11, 1, 0, 15, 5},
        {"never finer than the labels", 0, 0.3, 1, 0, 1, 1},
        {"not a number", std::nan(""), std::nan(""), 0, 0, 1, 0.2},
        {"infinite end ignored", 0, INFINITY, 0, 0, 1, 0.2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = MarkScale::niceTicks(c.lo, c.hi, 5, c.minStep);
        EXPECT_NEAR(t.lower, c.lower, std::abs(c.step) * 1e-6);
        EXPECT_NEAR(t.upper, c.upper, std::abs(c.step) * 1e-6);
        EXPECT_NEAR(t.step, c.step, std::abs(c.step) * 1e-6);
        EXPECT_TRUE(isNice(t.step));
        ASSERT_GE(t.ticks.size(), 2u);
        EXPECT_DOUBLE_EQ(t.ticks.front(), t.lower);
        EXPECT_NEAR(t.ticks.back(), t.upper, t.step * 1e-6);
        EXPECT_LE(t.ticks.size(), 7u);
        // Ticks are evenly spaced and hit zero exactly when they pass it.
        for (size_t i = 1; i < t.ticks.size(); ++i)
            EXPECT_NEAR(t.ticks[i] - t.ticks[i - 1], t.step, t.step * 1e-6);
        if (t.lower < 0 && t.upper > 0) {
            EXPECT_NE(std::find(t.ticks.begin(), t.ticks.end(), 0.0), t.ticks.end());
        }
    }
}

TEST(MarkScaleTicks, LabelsFollowTheCallersFormat)
{
    const QLocale c = QLocale::c();
    EXPECT_EQ(MarkScale::formatValue(QStringLiteral("%.0f GB"), 3.6, false, c), QStringLiteral("4 GB"));
    EXPECT_EQ(MarkScale::formatValue(QStringLiteral("%.0f GB"), std::nan(""), false, c), QStringLiteral("0 GB"));
    EXPECT_EQ(MarkScale::formatValue(QStringLiteral("%.0f"), -0.3, false, c), QStringLiteral("0"));
    EXPECT_EQ(MarkScale::formatValue(QStringLiteral("%.0f MB/s"), -20, true, c), QStringLiteral("20 MB/s"));
    EXPECT_EQ(MarkScale::formatValue(QStringLiteral("%.0f MB/s"), -20, false, c), QStringLiteral("-20 MB/s"));
    EXPECT_EQ(MarkScale::formatValue(QStringLiteral("%.0f%%"), 50, false, c), QStringLiteral("50%"));
    EXPECT_EQ(MarkScale::formatValue(QStringLiteral("%.1f"), 12.25, false, c), QStringLiteral("12.3"));
    EXPECT_EQ(MarkScale::formatValue(QStringLiteral("%d h"), 2.6, false, c), QStringLiteral("3 h"));
    EXPECT_EQ(MarkScale::formatValue(QStringLiteral("no number"), 5, false, c), QStringLiteral("no number"));
    // The user's locale writes the digits.
    EXPECT_EQ(MarkScale::formatValue(QStringLiteral("%.1f"), 1.5, false, QLocale(QLocale::German)), QStringLiteral("1,5"));
    EXPECT_DOUBLE_EQ(MarkScale::formatResolution(QStringLiteral("%.0f GB")), 1);
    EXPECT_DOUBLE_EQ(MarkScale::formatResolution(QStringLiteral("%.2f")), 0.01);
    EXPECT_DOUBLE_EQ(MarkScale::formatResolution(QStringLiteral("plain")), 0);
}

TEST(MarkScaleTime, StepsFromFifteenMinutesToAMonthStayOnTheLocalClockAcrossAClockChange)
{
    const Calendar cal = berlin();
    // The clocks go back at 03:00 on 25 October 2026 and forward at 02:00 on 29 March 2026.
    const Timestamp fallBack = at(cal, 2026, 10, 25, 3);
    const Timestamp springForward = at(cal, 2026, 3, 29, 3);
    struct Case {
        const char *name;
        Timestamp end;
        double window;
        MarkScale::TimeUnit unit;
        int count;
        TimeLabels labels;
    };
    const Case cases[] = {
        {"15 minutes", fallBack + 600, 900, MarkScale::TimeUnit::minute, 2, TimeLabels::hourMinute},
        {"1 hour", fallBack + 1800, 3600, MarkScale::TimeUnit::minute, 10, TimeLabels::hourMinute},
        {"6 hours", fallBack + 3 * 3600, 6 * 3600, MarkScale::TimeUnit::hour, 1, TimeLabels::hour},
        {"24 hours", fallBack + 12 * 3600, 24 * 3600, MarkScale::TimeUnit::hour, 6, TimeLabels::hour},
        {"24 hours in spring", springForward + 12 * 3600, 24 * 3600, MarkScale::TimeUnit::hour, 6, TimeLabels::hour},
        {"7 days", fallBack + 3 * 86400, 7 * 86400, MarkScale::TimeUnit::day, 1, TimeLabels::date},
        {"31 days", fallBack + 15 * 86400, 31 * 86400, MarkScale::TimeUnit::day, 7, TimeLabels::date},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DateInterval interval{c.end - c.window, c.end};
        const auto t = MarkScale::timeTicks(interval, 6, cal);
        EXPECT_EQ(t.step.unit, c.unit);
        EXPECT_EQ(t.step.count, c.count);
        EXPECT_EQ(t.labels, c.labels);
        ASSERT_GE(t.ticks.size(), 2u);
        EXPECT_LE(t.ticks.size(), 9u);
        for (size_t i = 0; i < t.ticks.size(); ++i) {
            EXPECT_TRUE(interval.contains(t.ticks[i]));
            if (i > 0) {
                EXPECT_GT(t.ticks[i], t.ticks[i - 1]);
            }
            const QDateTime local = cal.local(t.ticks[i]);
            EXPECT_EQ(local.time().second(), 0);
            switch (c.unit) {
            case MarkScale::TimeUnit::minute: EXPECT_EQ(local.time().minute() % c.count, 0); break;
            case MarkScale::TimeUnit::hour:
                EXPECT_EQ(local.time().minute(), 0);
                EXPECT_EQ(local.time().hour() % c.count, 0) << local.toString().toStdString();
                break;
            case MarkScale::TimeUnit::day:
                EXPECT_EQ(local.time(), QTime(0, 0));
                if (c.count == 7) {
                    EXPECT_EQ(local.date().dayOfWeek(), Qt::Monday);
                }
                break;
            default: break;
            }
        }
    }
}

TEST(MarkScaleTime, EveryClockHourOfThe25HourDayGetsItsTickOnce)
{
    const Calendar cal = berlin();
    const DateInterval day{at(cal, 2026, 10, 25), at(cal, 2026, 10, 26)};
    ASSERT_EQ(day.duration(), 25 * 3600.0);
    const auto t = MarkScale::timeTicks(day, 8, cal);
    ASSERT_EQ(t.step.unit, MarkScale::TimeUnit::hour);
    ASSERT_EQ(t.step.count, 3);
    QStringList labels;
    for (Timestamp tick : t.ticks)
        labels << MarkScale::timeLabel(tick, TimeLabels::hour, cal, english());
    EXPECT_EQ(plainSpaces(labels.join(QLatin1Char(','))),
              QStringLiteral("12 AM,3 AM,6 AM,9 AM,12 PM,3 PM,6 PM,9 PM,12 AM"));
    // Short steps go on through the hour the clock repeats, without holes.
    const DateInterval night{at(cal, 2026, 10, 25, 1, 50), at(cal, 2026, 10, 25, 1, 50) + 2.5 * 3600};
    const auto q = MarkScale::timeTicks(night, 10, cal);
    ASSERT_EQ(q.step.seconds(), 900);
    for (size_t i = 1; i < q.ticks.size(); ++i)
        EXPECT_EQ(q.ticks[i] - q.ticks[i - 1], 900.0);
    EXPECT_EQ(plainSpaces(MarkScale::timeLabel(q.ticks.front(), TimeLabels::hourMinute, cal, english())),
              QStringLiteral("2:00 AM"));
}

TEST(MarkScaleStack, PositiveUpNegativeDownMissingAddsNothing)
{
    const auto s = MarkScale::stack({3, std::nan(""), -2, 4, -1});
    ASSERT_EQ(s.size(), 5u);
    const double expected[5][2] = {{0, 3}, {3, 3}, {0, -2}, {3, 7}, {-2, -3}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s[i].from, expected[i][0]) << i;
        EXPECT_EQ(s[i].to, expected[i][1]) << i;
    }
}

TEST(MarkScaleReduction, KeepsEachColumnsExtremesAndTheGaps)
{
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 30);
    const size_t n = 43200;
    std::vector<double> x(n), y(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = 600.0 * double(i) / double(n);
        y[i] = 75 + noise(random);
    }
    // A gap of missing values in column 300.
    for (size_t i = n / 2; i < n / 2 + 20; ++i)
        y[i] = kNoValue;
    std::vector<double> rx, ry;
    MarkScale::reduceColumns(x, y, rx, ry);
    EXPECT_LE(rx.size(), 4u * 600 + 2);
    EXPECT_TRUE(std::is_sorted(rx.begin(), rx.end()));
    // Each column's minimum and maximum survive.
    std::vector<double> lo(600, INFINITY), hi(600, -INFINITY), rlo(600, INFINITY), rhi(600, -INFINITY);
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(y[i]))
            continue;
        const size_t c = size_t(x[i]);
        lo[c] = std::min(lo[c], y[i]);
        hi[c] = std::max(hi[c], y[i]);
    }
    int breaks = 0;
    for (size_t i = 0; i < rx.size(); ++i) {
        if (!std::isfinite(ry[i])) {
            ++breaks;
            continue;
        }
        const size_t c = size_t(rx[i]);
        rlo[c] = std::min(rlo[c], ry[i]);
        rhi[c] = std::max(rhi[c], ry[i]);
    }
    EXPECT_EQ(breaks, 1);
    for (size_t c = 0; c < 600; ++c) {
        EXPECT_EQ(rlo[c], lo[c]) << c;
        EXPECT_EQ(rhi[c], hi[c]) << c;
    }


    // Column spans: one span per pixel column, holding each column's extremes.
    MarkScale::ColumnSpans middles, edges;
    MarkScale::columnSpans(x, y, MarkScale::SpanAt::middles, 0, 599, middles);
    MarkScale::columnSpans(x, y, MarkScale::SpanAt::edges, 0, 599, edges);
    ASSERT_EQ(middles.lo.size(), 600u);
    for (size_t c = 0; c < 600; ++c) {
        if (!std::isfinite(lo[c])) {
            EXPECT_TRUE(std::isnan(middles.lo[c])) << c; // inside the gap
            continue;
        }
        EXPECT_NEAR(middles.lo[c], lo[c], 1e-9) << c;
        EXPECT_NEAR(middles.hi[c], hi[c], 1e-9) << c;
        // Edges also take in the segments that join the neighbouring columns.
        EXPECT_LE(edges.lo[c], lo[c] + 1e-9);
        EXPECT_GE(edges.hi[c], hi[c] - 1e-9);
    }
}

TEST(MarkScaleReduction, SparsePointsFillTheColumnsBetweenThem)
{
    // Three points across ten columns, the middle one missing: values only up to the gap and after it.
    MarkScale::ColumnSpans spans;
    MarkScale::columnSpans({0.5, 4.5, 6.5, 9.5}, {0, 8, kNoValue, 2}, MarkScale::SpanAt::middles, 0, 9, spans);
    for (int c = 0; c <= 4; ++c) {
        EXPECT_DOUBLE_EQ(spans.lo[size_t(c)], 2.0 * c) << c;
        EXPECT_DOUBLE_EQ(spans.hi[size_t(c)], 2.0 * c) << c;
    }
    for (int c = 5; c <= 8; ++c)
        EXPECT_TRUE(std::isnan(spans.lo[size_t(c)])) << c;
    EXPECT_EQ(spans.lo[9], 2);
    // Points far outside the columns asked for cost nothing and change nothing outside.
    MarkScale::columnSpans({-1e9, 1e9}, {0, 1}, MarkScale::SpanAt::edges, 0, 3, spans);
    ASSERT_EQ(spans.lo.size(), 4u);
    EXPECT_NEAR(spans.lo[0], 0.5, 1e-6);
}

TEST(MarkChartModel, StacksAreasWithAMissingSeriesAndBarsBySign)
{
    const Timestamp t0 = Timestamp::fromSecondsSince1970(1'800'000'000);
    MarkChartSpec spec;
    spec.colors = {{QStringLiteral("B"), SystemColor::Orange}};
    // A is logged at three places, B (the scale's first series, so stacked first) at two.
    spec.marks << AreaMark{.x = t0, .y = 2, .series = "A"} << AreaMark{.x = t0 + 60, .y = 3, .series = "A"}
               << AreaMark{.x = t0 + 120, .y = 4, .series = "A"} << AreaMark{.x = t0, .y = 1, .series = "B"}
               << AreaMark{.x = t0 + 120, .y = 5, .series = "B"};
    spec.marks << BarMark{.x = t0, .y = 4, .series = "up"} << BarMark{.x = t0, .y = -3, .series = "down"}
               << BarMark{.x = t0, .y = 2, .series = "up2"};
    const MarkChartModel model(spec);
    ASSERT_EQ(model.areas().size(), 2u);
    const auto &b = model.areas()[0];
    const auto &a = model.areas()[1];
    EXPECT_EQ(model.series()[size_t(b.series)].name, QStringLiteral("B"));
    ASSERT_EQ(a.x.size(), 3u);
    // B adds nothing where it has no point; A sits on B elsewhere.
    EXPECT_EQ(b.lower, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(b.upper, (std::vector<double>{1, 0, 5}));
    EXPECT_EQ(a.lower, (std::vector<double>{1, 0, 5}));
    EXPECT_EQ(a.upper, (std::vector<double>{3, 3, 9}));

    ASSERT_EQ(model.bars().size(), 3u);
    double top = 0, bottom = 0;
    for (const auto &bar : model.bars()) {
        top = std::max(top, bar.to);
        bottom = std::min(bottom, bar.to);
    }
    EXPECT_EQ(top, 6);
    EXPECT_EQ(bottom, -3);
    // The automatic value axis holds the stacks, below zero too.
    EXPECT_LE(model.yLower(), -3);
    EXPECT_GE(model.yUpper(), 9);
    // The legend: the scale's series first, then the others as they came.
    QStringList legend;
    for (int s : model.legend())
        legend << model.series()[size_t(s)].name;
    EXPECT_EQ(legend, (QStringList{"B", "A", "up", "down", "up2"}));
}

TEST(MarkChartModel, LinesBreakAtMissingValuesAndKeepTheirOrder)
{
    const Timestamp t0 = Timestamp::fromSecondsSince1970(1'800'000'000);
    MarkChartSpec spec;
    spec.marks << LineMark{.x = t0 + 120, .y = 3, .series = "L"} << LineMark{.x = t0, .y = 1, .series = "L"}
               << LineMark{.x = t0 + 60, .y = kNoValue, .series = "L"}
               << LineMark{.x = t0 + 180, .y = 4, .series = "L", .stroke = {1, 3, 3}};
    const MarkChartModel model(spec);
    ASSERT_EQ(model.lines().size(), 1u);
    const auto &line = model.lines().front();
    EXPECT_EQ(line.x, (std::vector<double>{t0.secondsSince1970(), t0.secondsSince1970() + 60, t0.secondsSince1970() + 120,
                                           t0.secondsSince1970() + 180}));
    EXPECT_EQ(line.upper[0], 1);
    EXPECT_TRUE(std::isnan(line.upper[1]));
    // The series takes its first mark's stroke.
    EXPECT_FALSE(model.series().front().stroke.dashed());
    EXPECT_EQ(model.xLower(), t0.secondsSince1970());
    EXPECT_EQ(model.xUpper(), t0.secondsSince1970() + 180);
}

TEST(MarkChartModel, FixedAxesAndCategorySlots)
{
    MarkChartSpec spec;
    spec.valueAxis.domain = std::pair{0.0, 100.0};
    spec.valueAxis.ticks = {0, 50, 100};
    spec.valueAxis.format = QStringLiteral("%.0f%%");
    QStringList hours;
    for (int h = 0; h < 24; ++h)
        hours << QString::asprintf("%02d:00", h);
    spec.categoryAxis.domain = hours;
    for (int h = 0; h < 24; h += 3)
        spec.categoryAxis.labelled << hours[h];
    spec.marks << BarMark{.x = "09:00", .y = 50, .series = "At the computer"} << BarMark{.x = "09:00", .y = 30, .series = "Idle"}
               << BarMark{.x = "14:00", .y = 100, .series = "At the computer"} << BarMark{.x = "nowhere", .y = 5};
    const MarkChartModel model(spec);
    EXPECT_TRUE(model.isCategorical());
    EXPECT_EQ(model.categories().size(), 24);
    ASSERT_EQ(model.bars().size(), 3u); // a slot outside the domain is dropped
    EXPECT_EQ(model.bars()[0].x, 9.5);
    EXPECT_EQ(model.bars()[1].from, 50);
    EXPECT_EQ(model.bars()[1].to, 80);
    EXPECT_EQ(model.bars()[2].x, 14.5);
    EXPECT_EQ(model.yLower(), 0);
    EXPECT_EQ(model.yUpper(), 100);
    QStringList y;
    for (const auto &t : model.yTicks())
        y << t.label;
    EXPECT_EQ(y, (QStringList{"0%", "50%", "100%"}));
    QStringList x;
    for (const auto &t : model.xTicks(600))
        x << t.label;
    EXPECT_EQ(x, (QStringList{"00:00", "03:00", "06:00", "09:00", "12:00", "15:00", "18:00", "21:00"}));
}

TEST(MarkChartModel, AFixedTimeDomainIsKeptWhateverTheMarks)
{
    const Calendar cal = berlin();
    MarkChartSpec spec;
    spec.timeZone = cal.timeZone();
    spec.locale = english();
    const Timestamp end = at(cal, 2026, 12, 14, 10);
    spec.timeAxis.domain = DateInterval{end - 3600, end};
    spec.marks << LineMark{.x = end - 7200, .y = 1, .series = "early"} << LineMark{.x = end - 60, .y = 2, .series = "early"};
    MarkChartModel model(spec);
    EXPECT_EQ(model.xLower(), (end - 3600).secondsSince1970());
    EXPECT_EQ(model.xUpper(), end.secondsSince1970());
    QStringList labels;
    for (const auto &t : model.xTicks(600))
        labels << plainSpaces(t.label);
    EXPECT_EQ(labels, (QStringList{"9:00 AM", "9:10 AM", "9:20 AM", "9:30 AM", "9:40 AM", "9:50 AM", "10:00 AM"}));
    // A narrow plot gets fewer ticks rather than overlapping labels.
    EXPECT_LT(model.xTicks(200).size(), 5u);
    // Without the fixed domain the axis spans the marks again.
    model.setTimeDomain(std::nullopt);
    EXPECT_EQ(model.xLower(), (end - 7200).secondsSince1970());
    EXPECT_EQ(model.xUpper(), (end - 60).secondsSince1970());
}
