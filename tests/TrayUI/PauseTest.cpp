#include "Platform/LocaleDates.h"
#include "Tracking/ActivityMonitor.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Kit/TrackingStatusPanel.h"
#include "UI/Tray/TrayParts.h"

#include <QLocale>
#include <QMenu>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

Timestamp local(const QTimeZone &zone, int y, int mo, int d, int h, int mi)
{
    return Timestamp::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi), zone));
}

} // namespace

TEST(PauseControl, DeadlinesOfTheMenuEntries)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const Calendar calendar(berlin);
    struct Case {
        PauseControl::Entry entry;
        Timestamp now;
        std::optional<double> seconds;
        const char *title;
    };
    const Case cases[] = {
        { PauseControl::Entry::minutes15, local(berlin, 2026, 12, 14, 10, 0), 900, "15 minutes" },
        { PauseControl::Entry::minutes30, local(berlin, 2026, 12, 14, 10, 0), 1800, "30 minutes" },
        { PauseControl::Entry::hour1, local(berlin, 2026, 12, 14, 10, 0), 3600, "1 hour" },
        { PauseControl::Entry::untilTomorrow, local(berlin, 2026, 12, 14, 23, 59), 60, "Until tomorrow" },
        { PauseControl::Entry::untilTomorrow, local(berlin, 2026, 12, 14, 0, 0), 86400, "Until tomorrow" },
        // Clocks go forward at 02:00: the day has 23 hours and the pause still ends at midnight.
        { PauseControl::Entry::untilTomorrow, local(berlin, 2026, 3, 29, 10, 0), 14 * 3600, "Until tomorrow" },
        // Clocks go back at 03:00: a 25-hour day, so 24 real hours remain from 01:00.
        { PauseControl::Entry::untilTomorrow, local(berlin, 2026, 10, 25, 1, 0), 24 * 3600, "Until tomorrow" },
        { PauseControl::Entry::untilResumed, local(berlin, 2026, 12, 14, 10, 0), std::nullopt, "Until I resume" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(PauseControl::title(c.entry), QString::fromLatin1(c.title));
        const auto seconds = PauseControl::seconds(c.entry, c.now, calendar);
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
        if (!seconds)
            continue;
        EXPECT_DOUBLE_EQ(*seconds, *c.seconds);
        if (c.entry == PauseControl::Entry::untilTomorrow) {
            EXPECT_EQ(calendar.local(c.now + *seconds).time(), QTime(0, 0));
        }
    }
}

TEST(PauseControl, ResumeTitleShowsTheEndOnlyForATimedPause)
{
    EXPECT_EQ(PauseControl::resumeTitle(std::nullopt), QStringLiteral("Resume Tracking"));
    EXPECT_EQ(PauseControl::resumeTitle(ActivityMonitor::distantFuture()), QStringLiteral("Resume Tracking"));
    const Timestamp until = Timestamp::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 15)));
    EXPECT_EQ(PauseControl::resumeTitle(until),
              QStringLiteral("Resume (paused until %1)").arg(LocaleDates::shortTime(until.toDateTime())));
}

TEST(PauseControl, MenuPausesAndButtonResumes)
{
    std::vector<std::optional<double>> pauses;
    int resumes = 0;
    PauseControl control({ [&](std::optional<double> s) { pauses.push_back(s); }, [&] { ++resumes; } }, false);

    control.setStatus({ TrackingState::tracking, std::nullopt, 0 });
    EXPECT_EQ(control.button()->text(), QStringLiteral("Pause Tracking"));
    EXPECT_EQ(control.button()->toolTip(), QStringLiteral("Pause tracking"));
    ASSERT_EQ(control.button()->menu(), control.menu());
    QStringList entries;
    for (QAction *a : control.menu()->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(entries, (QStringList { "15 minutes", "30 minutes", "1 hour", "Until tomorrow", "-", "Until I resume" }));
    control.menu()->actions().at(0)->trigger();
    control.menu()->actions().last()->trigger();
    ASSERT_EQ(pauses.size(), 2u);
    EXPECT_EQ(pauses[0], 900.0);
    EXPECT_FALSE(pauses[1].has_value());

    control.setStatus({ TrackingState::paused, ActivityMonitor::distantFuture(), 0 });
    EXPECT_EQ(control.button()->text(), QStringLiteral("Resume Tracking"));
    EXPECT_EQ(control.button()->toolTip(), QStringLiteral("Resume tracking"));
    EXPECT_EQ(control.button()->menu(), nullptr);
    control.button()->click();
    EXPECT_EQ(resumes, 1);
    EXPECT_EQ(pauses.size(), 2u);
}

TEST(TrackingStatusPanel, StateTextColourAndTotal)
{
    TrackingStatusPanel panel({});
    struct Case {
        TrackingState state;
        const char *text;
        SystemColor color;
    };
    const Case cases[] = {
        // The tray's light: green while recording, red for every state that records nothing.
        { TrackingState::tracking, "Tracking", SystemColor::Green },
        { TrackingState::idle, "Idle", SystemColor::Red },
        { TrackingState::away, "Away (locked or asleep)", SystemColor::Red },
        { TrackingState::paused, "Paused", SystemColor::Red },
    };
    for (const Case &c : cases) {
        panel.setStatus({ c.state, std::nullopt, 3900 });
        EXPECT_EQ(panel.stateLabel()->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(panel.dot()->color(), Style::color(c.color, false));
        EXPECT_EQ(panel.totalLabel()->text(), QStringLiteral("1h 5m"));
    }
    panel.setStatus({ TrackingState::tracking, std::nullopt, 0 });
    EXPECT_EQ(panel.totalLabel()->text(), QStringLiteral("0s"));
}
