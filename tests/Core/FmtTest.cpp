#include "Core/Fmt.h"
#include "Platform/LocaleDates.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

using namespace pellmora;

namespace {

// ICU writes a narrow no-break space before AM/PM; compare with plain spaces.
QString plain(QString s)
{
    return s.replace(QChar(0x202F), u' ').replace(QChar(0x00A0), u' ');
}

class FmtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedTz = qgetenv("TZ");
        qputenv("TZ", "America/New_York");
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::system());
        if (savedTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", savedTz);
        tzset();
    }
    QByteArray savedTz;
};

struct DoubleCase {
    double in;
    const char *out;
};

} // namespace

TEST_F(FmtTest, Duration)
{
    const DoubleCase cases[] = {
        { 44.6, "45s" }, { 59.5, "1m" },   { 119, "1m" },     { 3600, "1h" },   { 3659, "1h" },
        { 3660, "1h 1m" }, { 90000, "25h" }, { 0, "0s" },      { 59.4, "59s" },  { -3, "-3s" },
        { 7199, "1h 59m" }, { 7200, "2h" },  { -59.5, "-60s" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(Fmt::duration(c.in), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(FmtTest, MenuBar)
{
    const DoubleCase cases[] = {
        { 59, "0m" }, { 3599, "59m" }, { 3600, "1h 0m" }, { 5400, "1h 30m" },
        { 59.9, "0m" }, { -30, "0m" }, { 86400, "24h 0m" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(Fmt::menuBar(c.in), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(FmtTest, Percent)
{
    struct Case {
        double part, total;
        const char *out;
    } const cases[] = {
        { 1, 3, "33%" }, { 1, 8, "13%" }, { 5, 0, "0%" }, { 3, 2, "150%" }, { 0, 0, "0%" },
        { 1, -1, "0%" }, { 1, std::nan(""), "0%" }, { -1, 8, "-13%" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(Fmt::percent(c.part, c.total), QString::fromUtf8(c.out)) << c.part << "/" << c.total;
}

TEST_F(FmtTest, Split)
{
    EXPECT_EQ(Fmt::split(3600, 600), QStringLiteral("1h focused \u00B7 10m alongside"));
    EXPECT_EQ(Fmt::split(0, 45), QStringLiteral("45s alongside"));
    EXPECT_EQ(Fmt::split(0.9, 1), QStringLiteral("1s alongside"));
    EXPECT_EQ(Fmt::split(100, 0.5), std::nullopt);
}

TEST_F(FmtTest, CountSaysOneInTheSingular)
{
    const QString one = QStringLiteral("1 session"), many = QStringLiteral("%1 sessions");
    EXPECT_EQ(Fmt::count(1, one, many), QStringLiteral("1 session"));
    EXPECT_EQ(Fmt::count(0, one, many), QStringLiteral("0 sessions"));
    EXPECT_EQ(Fmt::count(12, one, many), QStringLiteral("12 sessions"));
}

TEST_F(FmtTest, SecondsAndCores)
{
    struct Case {
        qint64 ms;
        const char *out;
    } const ms[] = {
        { 10000, "10 s" }, { 10999, "10 s" }, { 1500, "1.5 s" }, { 9999, "10.0 s" }, { 0, "0.0 s" }, { -500, "-0.5 s" },
    };
    for (const auto &c : ms)
        EXPECT_EQ(Fmt::seconds(c.ms), QString::fromUtf8(c.out)) << c.ms;

    const DoubleCase cores[] = {
        { 0.25, "25% of a core" }, { 0.999, "100% of a core" }, { 1.0, "1.0 cores" },
        { 2.26, "2.3 cores" }, { 0, "0% of a core" }, { 0.004, "0% of a core" },
    };
    for (const auto &c : cores)
        EXPECT_EQ(Fmt::cores(c.in), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(FmtTest, NumbersFollowTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Fmt::seconds(1500), QStringLiteral("1,5 s"));
    EXPECT_EQ(Fmt::cores(2.26), QStringLiteral("2,3 cores"));
}

TEST_F(FmtTest, TimeRangeInTwelveAndTwentyFourHourLocales)
{
    const QTimeZone zone("America/New_York");
    const QDateTime a(QDate(2024, 6, 5), QTime(9, 5), zone);
    const QDateTime b(QDate(2024, 6, 5), QTime(10, 30), zone);
    EXPECT_EQ(plain(Fmt::timeRange(a, b)), QStringLiteral("9:05 AM \u2013 10:30 AM"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Fmt::timeRange(a, b), QStringLiteral("09:05 \u2013 10:30"));
}

TEST_F(FmtTest, RelativeDayAndLastSeen)
{
    const QTimeZone zone("America/New_York");
    const QDateTime todayStart = QDateTime::currentDateTime().toTimeZone(zone).date().startOfDay(zone);
    EXPECT_EQ(Fmt::relativeDay(todayStart.addSecs(60)), QStringLiteral("Today"));
    EXPECT_EQ(Fmt::relativeDay(todayStart.addSecs(-60)), QStringLiteral("Yesterday"));
    EXPECT_EQ(Fmt::relativeDay(todayStart.addDays(-2)).contains(u','), true);

    const QDateTime monday(QDate(2025, 12, 8), QTime(9, 41), zone);
    EXPECT_EQ(Fmt::relativeDay(monday), QStringLiteral("Monday, Dec 8"));
    EXPECT_EQ(plain(Fmt::lastSeen(monday)), QStringLiteral("Dec 8, 9:41 AM"));

    const QDateTime afterMidnight = todayStart.addSecs(60);
    EXPECT_EQ(plain(Fmt::lastSeen(afterMidnight)), plain(LocaleDates::shortTime(afterMidnight)));
    EXPECT_EQ(plain(Fmt::lastSeen(afterMidnight)), QStringLiteral("12:01 AM"));
}

TEST_F(FmtTest, SkeletonsFollowTheLocale)
{
    const QTimeZone zone("America/New_York");
    const QDateTime t(QDate(2024, 6, 5), QTime(12, 0), zone);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(LocaleDates::format(t, QStringLiteral("EEEEdMMMM"), us, zone), QStringLiteral("Wednesday, June 5"));
    EXPECT_EQ(LocaleDates::format(t, QStringLiteral("EEEEdMMMMy"), us, zone),
              QStringLiteral("Wednesday, June 5, 2024"));
    EXPECT_EQ(LocaleDates::format(t, QStringLiteral("yMMMM"), us, zone), QStringLiteral("June 2024"));
    EXPECT_EQ(LocaleDates::format(t, QStringLiteral("dMMM"), us, zone), QStringLiteral("Jun 5"));
    const QLocale de(QLocale::German, QLocale::Germany);
    EXPECT_EQ(LocaleDates::format(t, QStringLiteral("EEEEdMMMM"), de, zone), QStringLiteral("Mittwoch, 5. Juni"));
    // The zone decides the day: 02:00 in Tokyo is still the previous day in New York.
    const QDateTime tokyo(QDate(2024, 6, 6), QTime(2, 0), QTimeZone("Asia/Tokyo"));
    EXPECT_EQ(LocaleDates::format(tokyo, QStringLiteral("dMMM"), us, zone), QStringLiteral("Jun 5"));
}
