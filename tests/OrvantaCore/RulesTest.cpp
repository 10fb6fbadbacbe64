#include "Printers.h"

#include <gtest/gtest.h>

using namespace orvanta;

namespace {

constexpr int64_t Sun = 1, Mon = 2, Tue = 3, Wed = 4, Thu = 5, Fri = 6, Sat = 7;

CalendarFields local(int64_t weekday, int64_t hour, int64_t minute) { return CalendarFields{weekday, hour, minute}; }

struct WindowCase {
    const char* what;
    DailyWindow window;
    CalendarFields moment;
    bool open;
};

class DailyWindowContains : public testing::TestWithParam<WindowCase> {};

TEST_P(DailyWindowContains, Case)
{
    const WindowCase& c = GetParam();
    EXPECT_EQ(c.window.contains(c.moment), c.open) << c.what;
}

const DailyWindow kOfficeHours{540, 1080, {Mon, Tue, Wed, Thu, Fri}};
const DailyWindow kMondayNight{1320, 360, {Mon}};
const DailyWindow kSaturdayNight{1320, 360, {Sat}};
const DailyWindow kAllDayWednesday{600, 600, {Wed}};

INSTANTIATE_TEST_SUITE_P(
    Table, DailyWindowContains,
    testing::Values(
        WindowCase{"office hours open at 09:00 Monday", kOfficeHours, local(Mon, 9, 0), true},
        WindowCase{"office hours open at 17:59 Friday", kOfficeHours, local(Fri, 17, 59), true},
        WindowCase{"office hours closed at 18:00", kOfficeHours, local(Fri, 18, 0), false},
        WindowCase{"office hours closed at 08:59", kOfficeHours, local(Tue, 8, 59), false},
        WindowCase{"office hours closed on Saturday", kOfficeHours, local(Sat, 12, 0), false},
        WindowCase{"office hours closed on Sunday", kOfficeHours, local(Sun, 12, 0), false},
        WindowCase{"night open Monday 22:00", kMondayNight, local(Mon, 22, 0), true},
        WindowCase{"night open Monday 23:59", kMondayNight, local(Mon, 23, 59), true},
        WindowCase{"night open Tuesday 00:00", kMondayNight, local(Tue, 0, 0), true},
        WindowCase{"night open Tuesday 05:59", kMondayNight, local(Tue, 5, 59), true},
        WindowCase{"night closed Tuesday 06:00", kMondayNight, local(Tue, 6, 0), false},
        WindowCase{"night closed Monday 03:00 (Sunday not listed)", kMondayNight, local(Mon, 3, 0), false},
        WindowCase{"night closed Monday 21:59", kMondayNight, local(Mon, 21, 59), false},
        WindowCase{"night closed Tuesday 22:00", kMondayNight, local(Tue, 22, 0), false},
        WindowCase{"Saturday night reaches Sunday 02:00", kSaturdayNight, local(Sun, 2, 0), true},
        WindowCase{"Saturday night reaches Sunday 05:59", kSaturdayNight, local(Sun, 5, 59), true},
        WindowCase{"Saturday night ends Sunday 06:00", kSaturdayNight, local(Sun, 6, 0), false},
        WindowCase{"Saturday night closed Saturday 05:00", kSaturdayNight, local(Sat, 5, 0), false},
        WindowCase{"Saturday night open Saturday 22:30", kSaturdayNight, local(Sat, 22, 30), true},
        WindowCase{"start == end open at 00:00", kAllDayWednesday, local(Wed, 0, 0), true},
        WindowCase{"start == end open at 23:59", kAllDayWednesday, local(Wed, 23, 59), true},
        WindowCase{"start == end closed on an unlisted day", kAllDayWednesday, local(Thu, 12, 0), false},
        WindowCase{"no weekdays never open", DailyWindow{0, 1440, {}}, local(Mon, 12, 0), false},
        WindowCase{"no weekdays past midnight never open", DailyWindow{1320, 360, {}}, local(Sun, 1, 0), false},
        WindowCase{"missing weekday is closed", DailyWindow{0, 0, {Mon}}, CalendarFields{std::nullopt, 12, 0}, false},
        WindowCase{"missing hour and minute count as midnight", DailyWindow{0, 1, {Mon}}, CalendarFields{Mon, {}, {}},
                   true},
        WindowCase{"missing minute counts as 0", DailyWindow{600, 601, {Mon}}, CalendarFields{Mon, 10, {}}, true}));

TEST(DailyWindow, CrossesMidnightOnlyWhenEndIsBeforeStart)
{
    EXPECT_TRUE(kMondayNight.crossesMidnight());
    EXPECT_FALSE(kOfficeHours.crossesMidnight());
    EXPECT_FALSE(kAllDayWednesday.crossesMidnight());
}

TEST(CalendarFields, IsoWeekdaysMapToSundayFirstNumbering)
{
    EXPECT_EQ(CalendarFields::fromIsoWeekday(1, 8, 30), local(Mon, 8, 30));
    EXPECT_EQ(CalendarFields::fromIsoWeekday(6, 0, 0).weekday, Sat);
    EXPECT_EQ(CalendarFields::fromIsoWeekday(7, 0, 0).weekday, Sun);
}

// MARK: tier lookup

Schedule nilIdSchedule(std::string name, bool enabled, DailyWindow window, TierMap tiers)
{
    return Schedule{Uuid{}, std::move(name), enabled, std::move(window), std::move(tiers)};
}

const std::string kSlack = "com.tinyspeck.slackmacgap";
const std::string kMail = "com.apple.mail";
const Time kRulesNow = at(1000);
const CalendarFields kMondayNoon = local(Mon, 12, 0);
const DailyWindow kAlwaysMonday{0, 0, {Mon}};

TEST(TierLookup, NothingChosenIsAlwaysOnUnchosen)
{
    EXPECT_EQ(OptimizerRules{}.tier(kSlack, kRulesNow, kMondayNoon), (TierInForce{AppTier::alwaysOn, TierSource::unchosen()}));
}

TEST(TierLookup, UsualAlwaysOnIsReportedAsUsual)
{
    OptimizerRules rules;
    rules.tiers[kSlack] = AppTier::alwaysOn;
    EXPECT_EQ(rules.tier(kSlack, kRulesNow, kMondayNoon), (TierInForce{AppTier::alwaysOn, TierSource::usual()}));
}

TEST(TierLookup, OverrideBeatsOpenScheduleAndUsualTier)
{
    OptimizerRules rules;
    rules.tiers[kSlack] = AppTier::checkPeriodically;
    rules.schedules.push_back(nilIdSchedule("Work", true, kAlwaysMonday, {{kSlack, AppTier::alwaysOn}}));
    rules.overrides.push_back(TierOverride{kSlack, AppTier::canWait, at(2000)});
    EXPECT_EQ(rules.tier(kSlack, kRulesNow, kMondayNoon),
              (TierInForce{AppTier::canWait, TierSource::fromOverride(at(2000))}));
}

TEST(TierLookup, OverrideEndingAtTheMomentDoesNotApply)
{
    OptimizerRules rules;
    rules.tiers[kSlack] = AppTier::checkPeriodically;
    rules.overrides.push_back(TierOverride{kSlack, AppTier::canWait, kRulesNow});
    EXPECT_EQ(rules.tier(kSlack, kRulesNow, kMondayNoon).source, TierSource::usual());
    EXPECT_EQ(rules.tier(kSlack, at(999.5), kMondayNoon).tier, AppTier::canWait);
}

TEST(TierLookup, LaterOverrideWinsAndTheEarlierOneAppliesAfterItExpires)
{
    OptimizerRules rules;
    rules.overrides.push_back(TierOverride{kSlack, AppTier::checkPeriodically, at(5000)});
    rules.overrides.push_back(TierOverride{kMail, AppTier::canWait, at(9000)});
    rules.overrides.push_back(TierOverride{kSlack, AppTier::canWait, at(2000)});

    EXPECT_EQ(rules.tier(kSlack, kRulesNow, kMondayNoon).tier, AppTier::canWait);
    EXPECT_EQ(rules.tier(kSlack, at(2000), kMondayNoon),
              (TierInForce{AppTier::checkPeriodically, TierSource::fromOverride(at(5000))}));
    EXPECT_EQ(rules.tier(kSlack, at(5000), kMondayNoon).source, TierSource::unchosen());
}

TEST(TierLookup, SchedulesApplyInListOrderWhenOpenEnabledAndNaming)
{
    OptimizerRules rules;
    rules.tiers[kSlack] = AppTier::alwaysOn;
    rules.schedules = {
        nilIdSchedule("Disabled", false, kAlwaysMonday, {{kSlack, AppTier::checkPeriodically}}),
        nilIdSchedule("Closed", true, DailyWindow{0, 60, {Mon}}, {{kSlack, AppTier::checkPeriodically}}),
        nilIdSchedule("Other app", true, kAlwaysMonday, {{kMail, AppTier::checkPeriodically}}),
        nilIdSchedule("First", true, kAlwaysMonday, {{kSlack, AppTier::canWait}}),
        nilIdSchedule("Second", true, kAlwaysMonday, {{kSlack, AppTier::checkPeriodically}}),
    };
    EXPECT_EQ(rules.tier(kSlack, kRulesNow, kMondayNoon), (TierInForce{AppTier::canWait, TierSource::fromSchedule("First")}));
    // On Tuesday no schedule is open: the usual tier decides.
    EXPECT_EQ(rules.tier(kSlack, kRulesNow, local(Tue, 12, 0)), (TierInForce{AppTier::alwaysOn, TierSource::usual()}));
    EXPECT_EQ(rules.tier(kMail, kRulesNow, kMondayNoon).source, TierSource::fromSchedule("Other app"));
}

TEST(TierLookup, AlwaysOnInScheduleEndsTheSearch)
{
    OptimizerRules rules;
    rules.tiers[kSlack] = AppTier::canWait;
    rules.schedules = {nilIdSchedule("Calls", true, kAlwaysMonday, {{kSlack, AppTier::alwaysOn}})};
    EXPECT_EQ(rules.tier(kSlack, kRulesNow, kMondayNoon), (TierInForce{AppTier::alwaysOn, TierSource::fromSchedule("Calls")}));
}

TEST(TierLookup, NeverTouchPlaysNoPart)
{
    OptimizerRules rules;
    rules.tiers[kSlack] = AppTier::canWait;
    rules.neverTouch.insert(kSlack);
    EXPECT_EQ(rules.tier(kSlack, kRulesNow, kMondayNoon).tier, AppTier::canWait);
}

TEST(TierSource, EqualityLooksAtCaseAndData)
{
    EXPECT_EQ(TierSource::fromOverride(at(1)), TierSource::fromOverride(at(1)));
    EXPECT_NE(TierSource::fromOverride(at(1)), TierSource::fromOverride(at(2)));
    EXPECT_NE(TierSource::fromSchedule("A"), TierSource::fromSchedule("B"));
    EXPECT_NE(TierSource::usual(), TierSource::unchosen());
    EXPECT_EQ(TierSource::fromOverride(at(3)).overrideUntil(), at(3));
    EXPECT_EQ(TierSource::usual().scheduleName(), std::nullopt);
}

// MARK: changing overrides

std::vector<std::string> overrideApps(const OptimizerRules& rules)
{
    std::vector<std::string> apps;
    for (const auto& entry : rules.overrides) {
        apps.push_back(entry.appID);
    }
    return apps;
}

TEST(Overrides, SetReplacesEveryEntryOfTheAppAndAppends)
{
    OptimizerRules rules;
    rules.overrides = {{kSlack, AppTier::canWait, at(1)}, {"a", AppTier::canWait, at(2)},
                       {kSlack, AppTier::checkPeriodically, at(3)}, {"b", AppTier::canWait, at(4)}};
    rules.setOverride(kSlack, AppTier::alwaysOn, at(10));
    EXPECT_EQ(overrideApps(rules), (std::vector<std::string>{"a", "b", kSlack}));
    EXPECT_EQ(rules.overrides.back(), (TierOverride{kSlack, AppTier::alwaysOn, at(10)}));
}

TEST(Overrides, SetStoresAnEndInThePastUnchanged)
{
    OptimizerRules rules;
    rules.setOverride(kSlack, AppTier::canWait, at(-5));
    ASSERT_EQ(rules.overrides.size(), 1u);
    EXPECT_EQ(rules.overrides[0].until, at(-5));
}

TEST(Overrides, RemoveDropsOnlyThatApp)
{
    OptimizerRules rules;
    rules.overrides = {{kSlack, AppTier::canWait, at(1)}, {"a", AppTier::canWait, at(2)}, {kSlack, AppTier::canWait, at(3)}};
    rules.removeOverride(kSlack);
    EXPECT_EQ(overrideApps(rules), (std::vector<std::string>{"a"}));
    rules.removeOverride("missing");
    EXPECT_EQ(overrideApps(rules), (std::vector<std::string>{"a"}));
}

TEST(Overrides, PruneRemovesEndedEntriesAndReportsIt)
{
    OptimizerRules rules;
    EXPECT_FALSE(rules.pruneOverrides(kRulesNow));

    rules.overrides = {{"a", AppTier::canWait, at(999)}, {"b", AppTier::canWait, at(2000)}, {"c", AppTier::canWait, kRulesNow}};
    const auto before = rules;
    EXPECT_FALSE(rules.pruneOverrides(at(500)));
    EXPECT_EQ(rules, before);

    EXPECT_TRUE(rules.pruneOverrides(kRulesNow));
    EXPECT_EQ(overrideApps(rules), (std::vector<std::string>{"b"}));
}

TEST(OptimizerRules, EqualityTakesEveryFieldIntoAccount)
{
    OptimizerRules a;
    a.tiers[kSlack] = AppTier::canWait;
    a.schedules.push_back(nilIdSchedule("Work", true, kOfficeHours, {{kMail, AppTier::canWait}}));
    OptimizerRules b = a;
    EXPECT_EQ(a, b);
    b.schedules[0].window.weekdays.insert(Sat);
    EXPECT_NE(a, b);
    b = a;
    b.neverTouch.insert(kMail);
    EXPECT_NE(a, b);
    b = a;
    b.schedules[0].id = Uuid::parse("00000000-0000-0000-0000-000000000001").value();
    EXPECT_NE(a, b);
}

}  // namespace
