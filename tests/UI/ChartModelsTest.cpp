#include "UI/Charts/ChartModels.h"

#include "ChartFixtures.h"
#include "UiTestSupport.h"
#include "UI/Kit/Style.h"

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

QStringList labelsOf(const std::vector<TimeMark> &marks)
{
    QStringList out;
    for (const TimeMark &m : marks)
        out << plainSpaces(m.label);
    return out;
}

QStringList labelsOf(const std::vector<ValueMark> &marks)
{
    QStringList out;
    for (const ValueMark &m : marks)
        out << plainSpaces(m.label);
    return out;
}

} // namespace

TEST(ActivityChartModel, ADayCountsMinutesPerHour)
{
    const Calendar cal = berlin();
    ActivityReport r = report(cal, CalendarUnit::day, at(cal, 2026, 12, 8, 12));
    r.buckets = {{at(cal, 2026, 12, 8, 9), ActivityCategory::work, 45 * 60}};
    const ActivityChartModel model(r, cal, english());
    ASSERT_TRUE(model.isHourly());
    EXPECT_EQ(model.unitLabel(), QStringLiteral("Minutes"));
    ASSERT_EQ(model.bars().size(), 1u);
    EXPECT_EQ(model.bars()[0].start, at(cal, 2026, 12, 8, 9));
    EXPECT_EQ(model.bars()[0].end, at(cal, 2026, 12, 8, 10));
    EXPECT_DOUBLE_EQ(model.bars()[0].value, 45);
    EXPECT_GE(model.valueMax(), 45);
    for (const ValueMark &mark : model.valueMarks()) {
        EXPECT_TRUE(mark.label.endsWith(QLatin1Char('m')));
        EXPECT_EQ(mark.value, std::trunc(mark.value)); // whole minutes
    }
    // The time axis spans the whole day with a mark every 3 hours, both ends included.
    EXPECT_EQ(labelsOf(model.timeMarks()),
              (QStringList{"12 AM", "3 AM", "6 AM", "9 AM", "12 PM", "3 PM", "6 PM", "9 PM", "12 AM"}));
    EXPECT_EQ(model.domain().duration(), 86400);
}

TEST(ActivityChartModel, SegmentsStackInBucketOrderWithTheirCategoryColours)
{
    const Calendar cal = berlin();
    ActivityReport r = report(cal, CalendarUnit::day, at(cal, 2026, 12, 8, 12));
    const Timestamp nine = at(cal, 2026, 12, 8, 9);
    r.buckets = {{nine, ActivityCategory::development, 600}, {nine, ActivityCategory::social, 1200}, {nine + 3600, ActivityCategory::other, 60}};
    const ActivityChartModel model(r, cal, english());
    ASSERT_EQ(model.bars().size(), 2u);
    const auto &segments = model.bars()[0].segments;
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].category, ActivityCategory::development);
    EXPECT_DOUBLE_EQ(segments[0].base, 0);
    EXPECT_DOUBLE_EQ(segments[1].base, 10);
    EXPECT_DOUBLE_EQ(model.bars()[0].value, 30);
    // The scale maps by label text, in case order.
    EXPECT_EQ(CategoryScale::domain().size(), 7u);
    EXPECT_EQ(CategoryScale::domain()[1], QStringLiteral("Work & Docs"));
    EXPECT_EQ(CategoryScale::colorFor(QStringLiteral("Work & Docs"), false), Style::color(SystemColor::Teal, false));
    EXPECT_EQ(CategoryScale::range(true)[6], Style::color(SystemColor::Gray, true));
}

TEST(ActivityChartModel, TheHoveredMomentSelectsItsPeriod)
{
    const Calendar cal = berlin();
    ActivityReport r = report(cal, CalendarUnit::day, at(cal, 2026, 12, 8, 12));
    r.buckets = {{at(cal, 2026, 12, 8, 9), ActivityCategory::work, 600}};
    const ActivityChartModel model(r, cal, english());
    EXPECT_EQ(model.selectedBucket(std::nullopt), std::nullopt);
    EXPECT_EQ(model.selectedBucket(at(cal, 2026, 12, 8, 9, 59, 59)), at(cal, 2026, 12, 8, 9));
    EXPECT_EQ(model.selectedBucket(at(cal, 2026, 12, 8, 10)), at(cal, 2026, 12, 8, 10));
    // An hour without activity is selected all the same, and every bar fades.
    const auto eleven = model.selectedBucket(at(cal, 2026, 12, 8, 11, 20));
    ASSERT_EQ(eleven, at(cal, 2026, 12, 8, 11));
    EXPECT_DOUBLE_EQ(ActivityChartModel::opacity(model.bars()[0].start, eleven), 0.4);
    EXPECT_DOUBLE_EQ(ActivityChartModel::opacity(model.bars()[0].start, std::nullopt), 1.0);
    EXPECT_DOUBLE_EQ(ActivityChartModel::opacity(model.bars()[0].start, at(cal, 2026, 12, 8, 9)), 1.0);
    const auto tip = model.tooltip(*eleven);
    EXPECT_EQ(plainSpaces(tip.title), QStringLiteral("11:00 AM – 12:00 PM"));
    EXPECT_EQ(tip.totalLine, QStringLiteral("No activity"));
    EXPECT_TRUE(tip.rows.empty());
}

TEST(ActivityChartModel, TooltipListsLongestFirstAndKeepsTiesInReportOrder)
{
    const Calendar cal = berlin();
    ActivityReport r = report(cal, CalendarUnit::day, at(cal, 2026, 12, 8, 12));
    const Timestamp nine = at(cal, 2026, 12, 8, 9);
    r.buckets = {{nine, ActivityCategory::development, 900},
                 {nine, ActivityCategory::learning, 1800},
                 {nine, ActivityCategory::communication, 900},
                 {nine, ActivityCategory::social, 1800}};
    const auto tip = ActivityChartModel(r, cal, english()).tooltip(nine);
    ASSERT_EQ(tip.rows.size(), 4u);
    EXPECT_EQ(tip.rows[0].label, QStringLiteral("Learning & AI"));
    EXPECT_EQ(tip.rows[1].label, QStringLiteral("Social Media"));
    EXPECT_EQ(tip.rows[2].label, QStringLiteral("Development"));
    EXPECT_EQ(tip.rows[3].label, QStringLiteral("Communication"));
    EXPECT_EQ(tip.rows[0].duration, QStringLiteral("30m"));
    EXPECT_EQ(tip.totalLine, QStringLiteral("1h 30m active"));
}

TEST(ActivityChartModel, ATwentyFiveHourDayKeepsItsClockLabels)
{
    const Calendar cal = berlin();
    // Clocks go back from 3:00 to 2:00 on this Sunday.
    ActivityReport r = report(cal, CalendarUnit::day, at(cal, 2026, 10, 25, 12));
    ASSERT_EQ(r.interval.duration(), 25 * 3600);
    const Timestamp firstTwo = at(cal, 2026, 10, 25, 0) + 2 * 3600.0;
    const Timestamp secondTwo = firstTwo + 3600.0;
    r.buckets = {{firstTwo, ActivityCategory::work, 600}, {secondTwo, ActivityCategory::work, 1200}};
    const ActivityChartModel model(r, cal, english());
    ASSERT_EQ(model.bars().size(), 2u); // the repeated hour has a bar of its own
    EXPECT_EQ(model.bars()[0].end, secondTwo);
    EXPECT_EQ(model.selectedBucket(secondTwo + 10), secondTwo);
    EXPECT_EQ(labelsOf(model.timeMarks()),
              (QStringList{"12 AM", "3 AM", "6 AM", "9 AM", "12 PM", "3 PM", "6 PM", "9 PM", "12 AM"}));
    // 3 AM comes four real hours after midnight.
    EXPECT_EQ(model.timeMarks()[1].at - model.timeMarks()[0].at, 4 * 3600);
    // The title of the repeated hour still ends exactly one hour after its start.
    EXPECT_EQ(plainSpaces(model.tooltip(firstTwo).title), QStringLiteral("2:00 AM – 2:00 AM"));
}

TEST(ActivityChartModel, AWeekHasAWeekdayUnderEveryBar)
{
    const Calendar cal = berlin();
    ActivityReport r = report(cal, CalendarUnit::weekOfYear, at(cal, 2026, 12, 9, 12));
    r.buckets = {{at(cal, 2026, 12, 9), ActivityCategory::work, 5400}};
    const ActivityChartModel model(r, cal, english());
    EXPECT_FALSE(model.isHourly());
    EXPECT_EQ(model.unitLabel(), QStringLiteral("Hours"));
    EXPECT_EQ(labelsOf(model.timeMarks()), (QStringList{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
    for (const TimeMark &mark : model.timeMarks())
        EXPECT_TRUE(mark.centred);
    EXPECT_DOUBLE_EQ(model.bars()[0].value, 1.5);
    // An hour and a half at most: the axis steps in whole minutes, written in minutes and hours.
    EXPECT_EQ(labelsOf(model.valueMarks()), (QStringList{"0m", "20m", "40m", "1h", "1h 20m", "1h 40m"}));
    EXPECT_EQ(model.tooltip(at(cal, 2026, 12, 9)).title, QStringLiteral("Wednesday, Dec 9"));
}

TEST(ActivityChartModel, AMonthMarksEveryFifthDayAndTenDaysIsTheLimit)
{
    const Calendar cal = berlin();
    const ActivityReport month = report(cal, CalendarUnit::month, at(cal, 2026, 12, 9));
    const ActivityChartModel model(month, cal, english());
    EXPECT_EQ(labelsOf(model.timeMarks()), (QStringList{"1", "6", "11", "16", "21", "26", "31"}));
    EXPECT_FALSE(model.timeMarks()[0].centred);
    EXPECT_TRUE(model.bars().empty());
    EXPECT_EQ(model.tooltip(at(cal, 2026, 12, 3)).totalLine, QStringLiteral("No activity"));

    struct Case {
        int days;
        size_t marks;
    };
    for (const Case c : {Case{10, 10}, Case{11, 3}}) {
        ActivityReport r = ActivityReport::empty({at(cal, 2026, 12, 1), at(cal, 2026, 12, 1 + c.days)}, CalendarUnit::day);
        EXPECT_EQ(ActivityChartModel(r, cal, english()).timeMarks().size(), c.marks) << c.days;
    }
}

TEST(ChartAxis, ValueLabelsFollowTheUnitAndTheLocale)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case {
        double value;
        CalendarUnit unit;
        QLocale locale;
        const char *text;
    };
    const Case cases[] = {
        {45.7, CalendarUnit::hour, english(), "45m"}, {0, CalendarUnit::hour, english(), "0m"},
        {1.5, CalendarUnit::day, english(), "1.5h"},  {2, CalendarUnit::day, english(), "2h"},
        {0.25, CalendarUnit::day, english(), "0.3h"}, {1.5, CalendarUnit::day, german, "1,5h"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChartAxis::valueLabel(c.value, c.unit, c.locale), QString::fromUtf8(c.text)) << c.text;
    EXPECT_EQ(labelsOf(ChartAxis::valueMarks(45, CalendarUnit::hour, english())), (QStringList{"0m", "10m", "20m", "30m", "40m", "50m"}));
    // An hours axis over a small range steps in whole minutes.
    EXPECT_EQ(labelsOf(ChartAxis::valueMarks(0, CalendarUnit::day, english())), (QStringList{"0m", "15m", "30m", "45m", "1h"}));
    EXPECT_EQ(labelsOf(ChartAxis::valueMarks(0.1, CalendarUnit::day, english())), (QStringList{"0m", "5m", "10m"}));
    EXPECT_EQ(labelsOf(ChartAxis::valueMarks(2.2, CalendarUnit::day, english())),
              (QStringList{"0m", "30m", "1h", "1h 30m", "2h", "2h 30m"}));
    EXPECT_EQ(labelsOf(ChartAxis::valueMarks(2.6, CalendarUnit::day, english())), (QStringList{"0h", "1h", "2h", "3h"}));
    EXPECT_EQ(labelsOf(ChartAxis::valueMarks(7, CalendarUnit::day, english())), (QStringList{"0h", "2h", "4h", "6h", "8h"}));
}

TEST(UsageTrendModel, DayStrideFollowsBarsAndIntervalLength)
{
    const Calendar cal = berlin();
    const Timestamp start = at(cal, 2026, 12, 1);
    auto buckets = [&](int n) {
        std::vector<SimpleBucket> out;
        for (int i = 0; i < n; ++i)
            out.push_back({*cal.adding(CalendarUnit::day, i, start), 3600});
        return out;
    };
    struct Case {
        double seconds;
        int bars;
        int stride;
    };
    const Case cases[] = {{950400, 10, 1}, {950401, 10, 5}, {950400, 11, 5}, {7 * 86400, 3, 1}, {31 * 86400, 2, 5}};
    for (const Case &c : cases) {
        const UsageTrendModel model(buckets(c.bars), {start, start + c.seconds}, CalendarUnit::day, cal, english());
        EXPECT_EQ(model.dayStride(), c.stride) << c.seconds << " " << c.bars;
    }
    const UsageTrendModel week(buckets(3), {start, start + 7 * 86400.0}, CalendarUnit::day, cal, english());
    EXPECT_EQ(labelsOf(week.timeMarks()), (QStringList{"12/1", "12/2", "12/3", "12/4", "12/5", "12/6", "12/7"}));
    EXPECT_EQ(week.bars().size(), 3u);
    EXPECT_DOUBLE_EQ(week.bars()[0].value, 1);
    const UsageTrendModel day({{at(cal, 2026, 12, 1, 9), 600}, {at(cal, 2026, 12, 1, 10), 1200}},
                              {start, start + 86400.0}, CalendarUnit::hour, cal, english());
    EXPECT_DOUBLE_EQ(day.bars()[1].value, 20);
    EXPECT_EQ(day.timeMarks().size(), 9u);
}

TEST(CategoryBars, StackBarWidthsAndRingSectors)
{
    using C = ActivityCategory;
    const auto widths = CategoryBars::segmentWidths({{C::work, 50}, {C::social, 30}, {C::other, 20}}, 100, 206);
    ASSERT_EQ(widths.size(), 3u);
    EXPECT_DOUBLE_EQ(widths[0], 101);
    EXPECT_DOUBLE_EQ(widths[1], 60.6);
    EXPECT_DOUBLE_EQ(widths[2], 40.4);
    EXPECT_EQ(CategoryBars::segmentWidths({{C::work, 100}}, 100, 150), std::vector<double>{150});
    EXPECT_DOUBLE_EQ(CategoryBars::segmentWidths({{C::work, 100}, {C::social, 0}}, 100, 150)[1], 2);
    EXPECT_TRUE(CategoryBars::segmentWidths({{C::work, 100}}, 0, 150).empty());
    EXPECT_DOUBLE_EQ(CategoryBars::segmentWidths({{C::work, 25}, {C::social, 25}}, 100, 102)[0], 25);

    const auto sectors = CategoryBars::sectors({{C::work, 30}, {C::social, 10}});
    ASSERT_EQ(sectors.size(), 2u);
    EXPECT_DOUBLE_EQ(sectors[0].sweepDegrees, 270);
    EXPECT_DOUBLE_EQ(sectors[1].startDegrees, 270);
    EXPECT_DOUBLE_EQ(CategoryBars::sectors({{C::work, 5}})[0].sweepDegrees, 360);
}
