#include "ReportTestSupport.h"

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

TEST(CalendarTest, DaysFollowClockChanges)
{
    const Calendar cal(berlin);
    struct Case {
        Timestamp inside;
        Timestamp start, end;
        double hours;
    } const cases[] = {
        { at(2024, 3, 31, 12), at(2024, 3, 31), at(2024, 4, 1), 23 },
        { at(2024, 10, 27, 12), at(2024, 10, 27), at(2024, 10, 28), 25 },
        { at(2024, 6, 5, 0), at(2024, 6, 5), at(2024, 6, 6), 24 },
        { at(2024, 6, 5, 23, 59, 59.999), at(2024, 6, 5), at(2024, 6, 6), 24 },
    };
    for (const auto &c : cases) {
        const auto day = cal.dateInterval(CalendarUnit::day, c.inside);
        ASSERT_TRUE(day);
        EXPECT_EQ(day->start, c.start);
        EXPECT_EQ(day->end, c.end);
        EXPECT_DOUBLE_EQ(day->duration(), c.hours * 3600);
    }
}

TEST(CalendarTest, HoursAroundClockChanges)
{
    const Calendar cal(berlin);
    // 2024-10-27: 02:00-03:00 happens twice (CEST then CET); each is its own hour of 3600 s.
    const Timestamp firstTwo = Timestamp::fromDateTime(QDateTime(QDate(2024, 10, 27), QTime(0, 30), QTimeZone::utc()));
    const Timestamp secondTwo = firstTwo + 3600;
    const auto a = cal.dateInterval(CalendarUnit::hour, firstTwo);
    const auto b = cal.dateInterval(CalendarUnit::hour, secondTwo);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->end, b->start);
    EXPECT_DOUBLE_EQ(a->duration(), 3600);
    EXPECT_DOUBLE_EQ(b->duration(), 3600);
    EXPECT_EQ(cal.local(a->start).time(), QTime(2, 0));
    EXPECT_EQ(cal.local(b->start).time(), QTime(2, 0));

    // Half-hour zones cut hours at half past in UTC.
    const Calendar kolkata(QTimeZone("Asia/Kolkata"));
    const auto h = kolkata.dateInterval(CalendarUnit::hour, at(2024, 6, 5, 10, 20, 0, QTimeZone("Asia/Kolkata")));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->start, at(2024, 6, 5, 10, 0, 0, QTimeZone("Asia/Kolkata")));
}

TEST(CalendarTest, WeeksStartOnTheFirstWeekday)
{
    const Timestamp wednesday = at(2024, 6, 5, 15);
    const auto monday = Calendar(berlin, Qt::Monday).dateInterval(CalendarUnit::weekOfYear, wednesday);
    const auto sunday = Calendar(berlin, Qt::Sunday).dateInterval(CalendarUnit::weekOfYear, wednesday);
    ASSERT_TRUE(monday && sunday);
    EXPECT_EQ(monday->start, at(2024, 6, 3));
    EXPECT_EQ(monday->end, at(2024, 6, 10));
    EXPECT_EQ(sunday->start, at(2024, 6, 2));
    EXPECT_EQ(sunday->end, at(2024, 6, 9));
    // A week across the spring change is one hour short.
    const auto short_ = Calendar(berlin, Qt::Monday).dateInterval(CalendarUnit::weekOfYear, at(2024, 3, 27));
    EXPECT_DOUBLE_EQ(short_->duration(), 7 * 86400 - 3600);

    EXPECT_EQ(Calendar(berlin, QLocale(QLocale::English, QLocale::UnitedStates).firstDayOfWeek()).firstWeekday(),
              Qt::Sunday);
    EXPECT_EQ(Calendar(berlin, QLocale(QLocale::German, QLocale::Germany).firstDayOfWeek()).firstWeekday(), Qt::Monday);
}

TEST(CalendarTest, MonthsAndAdding)
{
    const Calendar cal(berlin);
    const auto feb = cal.dateInterval(CalendarUnit::month, at(2024, 2, 10));
    ASSERT_TRUE(feb);
    EXPECT_EQ(feb->start, at(2024, 2, 1));
    EXPECT_EQ(feb->end, at(2024, 3, 1));
    EXPECT_EQ(cal.adding(CalendarUnit::month, -1, at(2024, 3, 31, 15)), at(2024, 2, 29, 15));
    EXPECT_EQ(cal.adding(CalendarUnit::day, 1, at(2024, 3, 30, 15)), at(2024, 3, 31, 15));
    EXPECT_EQ(cal.adding(CalendarUnit::weekOfYear, -1, at(2024, 1, 3, 9)), at(2023, 12, 27, 9));
    EXPECT_TRUE(cal.isDateInToday(at(2024, 6, 5, 0, 1), at(2024, 6, 5, 23)));
    EXPECT_TRUE(cal.isDateInYesterday(at(2024, 6, 4, 23, 59), at(2024, 6, 5, 0, 1)));
    EXPECT_FALSE(cal.isDateInYesterday(at(2024, 6, 3, 23, 59), at(2024, 6, 5, 0, 1)));
}

TEST(CalendarTest, CurrentCalendarTakesTheWeekStartFromTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const Calendar us = Calendar::current();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const Calendar de = Calendar::current();
    QLocale::setDefault(QLocale::system());
    EXPECT_EQ(us.firstWeekday(), Qt::Sunday);
    EXPECT_EQ(de.firstWeekday(), Qt::Monday);
    const Timestamp now = Timestamp::now(); // any day: the two weeks start a day or six apart
    EXPECT_NE(us.dateInterval(CalendarUnit::weekOfYear, now)->start,
              de.dateInterval(CalendarUnit::weekOfYear, now)->start);
}
