#include "Printers.h"

#include <gtest/gtest.h>

using namespace orvanta;

namespace {

Schedule schedule(std::string name, bool enabled, DailyWindow window, TierMap tiers)
{
    return Schedule{Uuid::random(), std::move(name), enabled, std::move(window), std::move(tiers)};
}

// The worked example: three usual tiers, one enabled and one disabled schedule, one never-touch app.
OptimizerRules exampleRules()
{
    OptimizerRules rules;
    rules.tiers = {{"com.tinyspeck.slackmacgap", AppTier::checkPeriodically},
                   {"com.microsoft.teams2", AppTier::canWait},
                   {"com.spotify.client", AppTier::alwaysOn}};
    rules.schedules = {
        schedule("Work", true, DailyWindow{540, 1020, {2, 3, 4, 5, 6}},
                 {{"com.spotify.client", AppTier::canWait}, {"com.apple.Safari", AppTier::alwaysOn}}),
        schedule("Weekend", false, DailyWindow{0, 0, {1, 7}}, {{"com.apple.mail", AppTier::canWait}}),
    };
    rules.neverTouch = {"com.apple.Terminal"};
    return rules;
}

TEST(OptimizerConfig, CanonicalTextOfTheExample)
{
    EXPECT_EQ(OptimizerConfig::canonicalText(exampleRules()),
              "com.microsoft.teams2=canWait\n"
              "com.tinyspeck.slackmacgap=checkPeriodically\n"
              "S[540-1020|2,3,4,5,6|com.apple.Safari=alwaysOn;com.spotify.client=canWait]\n"
              "N:com.apple.Terminal");
}

TEST(OptimizerConfig, TheExampleBuildsItsFieldsKeyAndLabel)
{
    const OptimizerConfig config{true, OptimizerTuning{}, exampleRules()};
    EXPECT_EQ(config.appRules, 4);
    EXPECT_EQ(config.schedules, 1);
    EXPECT_EQ(config.fingerprint, "5023c2c1");
    EXPECT_EQ(config.key(), "on|balanced|10|15|45|e|5023c2c1");
    EXPECT_EQ(config.label(), "Balanced, freeze after 10 min, efficiency cores on, 4 app rules, 1 schedule");
}

TEST(OptimizerConfig, Fingerprints)
{
    EXPECT_EQ(OptimizerConfig::fingerprintOf(""), "cbf29ce4");
    // FNV-1a of "a" is af63dc4c8601ec8c.
    EXPECT_EQ(OptimizerConfig::fingerprintOf("a"), "af63dc4c");
}

TEST(OptimizerConfig, LeadingZerosAreDroppedBeforeKeepingEightDigits)
{
    // FNV-1a of "x0" is 08f10807b58d7275: the fingerprint starts at its first non-zero digit.
    EXPECT_EQ(OptimizerConfig::fingerprintOf("x0"), "8f10807b");
}

TEST(OptimizerConfig, OffIsTheDefaultSetUpSwitchedOff)
{
    const OptimizerConfig& off = OptimizerConfig::off();
    EXPECT_FALSE(off.enabled);
    EXPECT_EQ(off.mode, OptimizerMode::balanced);
    EXPECT_EQ(off.freezeAfterMinutes, 10);
    EXPECT_EQ(off.checkEveryMinutes, 15);
    EXPECT_EQ(off.wakeSeconds, 45);
    EXPECT_TRUE(off.efficiencyCores);
    EXPECT_EQ(off.appRules, 0);
    EXPECT_EQ(off.schedules, 0);
    EXPECT_EQ(off.fingerprint, "cbf29ce4");
    EXPECT_EQ(off.key(), "off");
    EXPECT_EQ(off.label(), "Optimization off");
    EXPECT_EQ(off, OptimizerConfig{});
    EXPECT_EQ(OptimizerConfig::unrecordedOn, "on-unrecorded");
}

TEST(OptimizerConfig, EnabledWithEmptyRules)
{
    const OptimizerConfig config{true, OptimizerTuning{}, OptimizerRules{}};
    EXPECT_EQ(config.key(), "on|balanced|10|15|45|e|cbf29ce4");
    EXPECT_EQ(config.label(), "Balanced, freeze after 10 min, efficiency cores on, no app rules");
}

TEST(OptimizerConfig, DisabledSetUpsShareKeyAndLabelButDifferAsRecords)
{
    OptimizerTuning focus;
    focus.mode = OptimizerMode::focus;
    const OptimizerConfig a{false, OptimizerTuning{}, OptimizerRules{}};
    const OptimizerConfig b{false, focus, exampleRules()};
    EXPECT_EQ(a.key(), b.key());
    EXPECT_EQ(a.label(), b.label());
    EXPECT_NE(a, b);
}

TEST(OptimizerConfig, FocusLabelWithCounts)
{
    OptimizerTuning tuning;
    tuning.mode = OptimizerMode::focus;
    tuning.focusIdleMinutes = 3;
    tuning.idleMinutes = 20;
    tuning.useEfficiencyCores = false;
    OptimizerRules rules;
    rules.schedules = {schedule("A", true, DailyWindow{}, {{"one.app", AppTier::canWait}}),
                       schedule("B", true, DailyWindow{}, {{"one.app", AppTier::alwaysOn}})};
    const OptimizerConfig config{true, tuning, rules};
    EXPECT_EQ(config.label(), "Focus, freeze after 3 min, efficiency cores off, 1 app rule, 2 schedules");
    EXPECT_EQ(config.key().substr(0, 17), "on|focus|3|15|45|");
    EXPECT_EQ(config.key()[17], '-');
}

TEST(OptimizerConfig, LabelCounts)
{
    struct Case {
        int64_t appRules;
        int64_t schedules;
        const char* ending;
    };
    for (const Case& c : {Case{1, 0, "1 app rule"}, Case{2, 0, "2 app rules"}, Case{2, 1, "2 app rules, 1 schedule"},
                          Case{1, 3, "1 app rule, 3 schedules"}, Case{0, 2, "no app rules"}}) {
        OptimizerConfig config;
        config.enabled = true;
        config.appRules = c.appRules;
        config.schedules = c.schedules;
        const std::string label = config.label();
        EXPECT_EQ(label.substr(label.size() - std::string{c.ending}.size()), c.ending) << label;
    }
}

TEST(OptimizerConfig, EmptyEnabledSchedulesCountInKeyNotInLabel)
{
    OptimizerRules rules;
    rules.schedules = {schedule("A", true, DailyWindow{60, 120, {}}, {}), schedule("B", true, DailyWindow{0, 0, {2}}, {})};
    EXPECT_EQ(OptimizerConfig::canonicalText(rules), "S[60-120||]\nS[0-0|2|]");
    const OptimizerConfig config{true, OptimizerTuning{}, rules};
    EXPECT_EQ(config.schedules, 2);
    EXPECT_EQ(config.appRules, 0);
    EXPECT_EQ(config.label(), "Balanced, freeze after 10 min, efficiency cores on, no app rules");
    EXPECT_NE(config.key(), OptimizerConfig(true, OptimizerTuning{}, OptimizerRules{}).key());
}

TEST(OptimizerConfig, RoundsHalvesAwayFromZero)
{
    struct Case {
        double minutes;
        int64_t whole;
    };
    for (const Case& c : {Case{2.5, 3}, Case{2.4, 2}, Case{3.5, 4}, Case{2.49, 2}, Case{-2.5, -3}}) {
        OptimizerTuning tuning;
        tuning.idleMinutes = c.minutes;
        tuning.checkEveryMinutes = c.minutes;
        tuning.wakeSeconds = c.minutes;
        const OptimizerConfig config{true, tuning, OptimizerRules{}};
        EXPECT_EQ(config.freezeAfterMinutes, c.whole) << c.minutes;
        EXPECT_EQ(config.checkEveryMinutes, c.whole) << c.minutes;
        EXPECT_EQ(config.wakeSeconds, c.whole) << c.minutes;
    }
}

TEST(OptimizerConfig, NonFiniteTuningValuesDoNotCrash)
{
    OptimizerTuning tuning;
    tuning.idleMinutes = std::nan("");
    tuning.checkEveryMinutes = std::numeric_limits<double>::infinity();
    tuning.wakeSeconds = -1e300;
    const OptimizerConfig config{true, tuning, OptimizerRules{}};
    EXPECT_EQ(config.freezeAfterMinutes, 0);
    EXPECT_EQ(config.checkEveryMinutes, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(config.wakeSeconds, std::numeric_limits<int64_t>::min());
}

// Changes that must leave the key as it is.
TEST(OptimizerConfig, KeyIgnoresWhatDoesNotChangeTheEffect)
{
    const OptimizerRules base = exampleRules();
    const std::string key = OptimizerConfig(true, OptimizerTuning{}, base).key();

    OptimizerRules renamed = base;
    renamed.schedules[0].name = "Renamed";
    renamed.schedules[0].id = Uuid::random();
    EXPECT_EQ(OptimizerConfig(true, OptimizerTuning{}, renamed).key(), key);

    OptimizerRules withOverride = base;
    withOverride.setOverride("com.apple.mail", AppTier::canWait, at(1e9));
    EXPECT_EQ(OptimizerConfig(true, OptimizerTuning{}, withOverride).key(), key);

    OptimizerRules editedDisabled = base;
    editedDisabled.schedules[1].tiers["x.y"] = AppTier::checkPeriodically;
    editedDisabled.schedules[1].window.start = 5;
    EXPECT_EQ(OptimizerConfig(true, OptimizerTuning{}, editedDisabled).key(), key);

    OptimizerRules usualAlwaysOn = base;
    usualAlwaysOn.tiers["new.app"] = AppTier::alwaysOn;
    EXPECT_EQ(OptimizerConfig(true, OptimizerTuning{}, usualAlwaysOn).key(), key);

    OptimizerTuning tuning;
    tuning.efficiencyThreshold = 0.5;
    tuning.focusIdleMinutes = 7;
    EXPECT_EQ(OptimizerConfig(true, tuning, base).key(), key);
}

TEST(OptimizerConfig, FingerprintIgnoresInsertionOrderButNotScheduleOrder)
{
    OptimizerRules a;
    a.tiers.emplace("b.app", AppTier::canWait);
    a.tiers.emplace("a.app", AppTier::checkPeriodically);
    a.neverTouch = {"z", "y"};
    a.schedules = {schedule("1", true, DailyWindow{1, 2, {7, 1, 4}}, {{"q", AppTier::canWait}, {"p", AppTier::alwaysOn}}),
                   schedule("2", true, DailyWindow{3, 4, {2}}, {})};
    OptimizerRules b;
    b.neverTouch = {"y", "z"};
    b.tiers.emplace("a.app", AppTier::checkPeriodically);
    b.tiers.emplace("b.app", AppTier::canWait);
    b.schedules = {schedule("1", true, DailyWindow{1, 2, {4, 7, 1}}, {{"p", AppTier::alwaysOn}, {"q", AppTier::canWait}}),
                   schedule("2", true, DailyWindow{3, 4, {2}}, {})};
    EXPECT_EQ(OptimizerConfig(true, {}, a).fingerprint, OptimizerConfig(true, {}, b).fingerprint);

    std::swap(b.schedules[0], b.schedules[1]);
    EXPECT_NE(OptimizerConfig(true, {}, a).fingerprint, OptimizerConfig(true, {}, b).fingerprint);
}

TEST(OptimizerConfig, LinesSortAsWholeTexts)
{
    OptimizerRules rules;
    rules.tiers = {{"com.a", AppTier::canWait}, {"com.a.b", AppTier::canWait}};
    rules.schedules = {schedule("S", true, DailyWindow{-5, 10, {}}, {{"com.a", AppTier::canWait}, {"com.a.b", AppTier::canWait}})};
    EXPECT_EQ(OptimizerConfig::canonicalText(rules), "com.a.b=canWait\ncom.a=canWait\nS[-5-10||com.a.b=canWait;com.a=canWait]");
}

TEST(OptimizerConfig, NonAsciiIdentifiersSortByTheirBytes)
{
    OptimizerRules rules;
    rules.neverTouch = {"\xC3\xA9.app", "z.app", "A.app"};
    EXPECT_EQ(OptimizerConfig::canonicalText(rules), "N:A.app\nN:z.app\nN:\xC3\xA9.app");
}

TEST(OptimizerConfig, AnAppCountsOnceAndAlwaysOnCountsOnlyInsideSchedules)
{
    OptimizerRules rules;
    rules.tiers = {{"both.app", AppTier::canWait}, {"usual.on", AppTier::alwaysOn}};
    rules.schedules = {schedule("S", true, DailyWindow{}, {{"both.app", AppTier::checkPeriodically}, {"usual.on", AppTier::alwaysOn}})};
    const OptimizerConfig config{true, {}, rules};
    EXPECT_EQ(config.appRules, 2);
    EXPECT_EQ(OptimizerConfig::canonicalText(rules), "both.app=canWait\nS[0-0||both.app=checkPeriodically;usual.on=alwaysOn]");
}

// MARK: statistics and comparison

TEST(ConfigStats, ReliableFromThirtyMinutes)
{
    EXPECT_FALSE(ConfigStats{.minutes = 29}.isReliable());
    EXPECT_TRUE(ConfigStats{.minutes = 30}.isReliable());
    EXPECT_EQ(ConfigStats::reliableMinutes, 30);
}

TEST(ConfigStats, RatesAndShares)
{
    const ConfigStats empty{.minutes = 0, .pressureMinutes = 3, .swapReadBytes = 100, .slowdownMinutes = 2, .stallMinutes = 1};
    EXPECT_EQ(empty.pressureShare(), 0);
    EXPECT_EQ(empty.readBackPerHour(), 0);
    EXPECT_EQ(empty.slowdownsPerHour(), 0);
    EXPECT_EQ(empty.stallsPerHour(), 0);

    EXPECT_DOUBLE_EQ((ConfigStats{.minutes = 10, .pressureMinutes = 3}.pressureShare()), 0.3);
    EXPECT_DOUBLE_EQ((ConfigStats{.minutes = 90, .slowdownMinutes = 3}.slowdownsPerHour()), 2);
    EXPECT_DOUBLE_EQ((ConfigStats{.minutes = 30, .swapReadBytes = 1000}.readBackPerHour()), 2000);
    EXPECT_DOUBLE_EQ((ConfigStats{.minutes = 120, .stallMinutes = 5}.stallsPerHour()), 2.5);
    EXPECT_DOUBLE_EQ((ConfigStats{.minutes = 90}.hours()), 1.5);
    EXPECT_EQ((ConfigStats{.minutes = -5, .pressureMinutes = 1}.pressureShare()), 0);
}

struct VerdictCase {
    double before;
    double after;
    std::optional<double> percent;
    ConfigChange::Verdict verdict;
};

class ConfigChangeVerdict : public testing::TestWithParam<VerdictCase> {};

TEST_P(ConfigChangeVerdict, Case)
{
    const VerdictCase& c = GetParam();
    const ConfigChange change{"figure", c.before, c.after};
    EXPECT_EQ(change.verdict(), c.verdict) << c.before << " -> " << c.after;
    ASSERT_EQ(change.percent().has_value(), c.percent.has_value());
    if (c.percent) {
        EXPECT_NEAR(*change.percent(), *c.percent, 1e-9);
    }
}

using V = ConfigChange::Verdict;

INSTANTIATE_TEST_SUITE_P(Table, ConfigChangeVerdict,
                         testing::Values(VerdictCase{10, 9.5, -5, V::better}, VerdictCase{10, 10.5, 5, V::worse},
                                         VerdictCase{10, 10.4, 4, V::same}, VerdictCase{10, 9.6, -4, V::same},
                                         VerdictCase{10, 0, -100, V::better}, VerdictCase{100, 95, -5, V::better},
                                         VerdictCase{100, 105, 5, V::worse}, VerdictCase{100, 95.01, -4.99, V::same},
                                         VerdictCase{100, 104.99, 4.99, V::same}, VerdictCase{0.3, 0.285, -5, V::better},
                                         VerdictCase{0, 0, std::nullopt, V::same},
                                         VerdictCase{0, 0.1, std::nullopt, V::worse},
                                         VerdictCase{-1, 0, std::nullopt, V::same},
                                         VerdictCase{std::nan(""), 1, std::nullopt, V::worse}));

TEST(Compare, FourNamedRowsInOrder)
{
    const ConfigStats baseline{.minutes = 60, .pressureMinutes = 30, .swapReadBytes = 600, .slowdownMinutes = 6, .stallMinutes = 3};
    const ConfigStats candidate{.minutes = 120, .pressureMinutes = 12, .criticalMinutes = 99, .swapReadBytes = 1200,
                                .slowdownMinutes = 2, .stallMinutes = 8};
    const auto rows = compare(baseline, candidate);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (ConfigChange{"Time under memory pressure", 0.5, 0.1}));
    EXPECT_EQ(rows[1], (ConfigChange{"Memory read back from the SSD", 600, 600}));
    EXPECT_EQ(rows[2], (ConfigChange{"Slowdowns per hour", 6, 1}));
    EXPECT_EQ(rows[3], (ConfigChange{"Freezes of half a second or more per hour", 3, 4}));
    EXPECT_EQ(rows[0].verdict(), V::better);
    EXPECT_EQ(rows[1].verdict(), V::same);
    EXPECT_EQ(rows[3].verdict(), V::worse);
}

TEST(Compare, EqualStatsAreTheSameOnEveryRow)
{
    const ConfigStats stats{.minutes = 45, .pressureMinutes = 0, .swapReadBytes = 5000, .slowdownMinutes = 1};
    for (const ConfigChange& row : compare(stats, stats)) {
        EXPECT_EQ(row.verdict(), V::same) << row.name;
        EXPECT_EQ(row.percent().has_value(), row.before > 0) << row.name;
    }
}

}  // namespace
