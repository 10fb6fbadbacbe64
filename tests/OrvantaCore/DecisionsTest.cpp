#include "Printers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvanta;

namespace {

using Decisions = std::vector<Decision>;

const Time kNow = at(100'000);
Time ago(double seconds) { return kNow - Seconds{seconds}; }

AppObservation running(std::optional<Time> lastActive = std::nullopt, bool efficient = false, double cpu = 0)
{
    AppObservation o;
    o.appID = "com.example.app";
    o.lastActive = lastActive;
    o.control = ControlState::running();
    o.isEfficient = efficient;
    o.cpu = cpu;
    return o;
}

AppObservation withState(ControlState state, bool efficient = false)
{
    AppObservation o = running(ago(10), efficient);
    o.control = state;
    return o;
}

AppObservation frontmost(AppObservation o)
{
    o.isFrontmost = true;
    return o;
}

AppObservation protectedBy(AppObservation o, Protection protection)
{
    o.protection = protection;
    return o;
}

const ControlState kFrozen = ControlState::frozen(ago(60));
const ControlState kWaking = ControlState::waking(kNow + Seconds{30}, ago(600));

OptimizerTuning focusTuning()
{
    OptimizerTuning tuning;
    tuning.mode = OptimizerMode::focus;
    return tuning;
}

OptimizerTuning withoutEfficiencyCores()
{
    OptimizerTuning tuning;
    tuning.useEfficiencyCores = false;
    return tuning;
}

struct DecideCase {
    const char* what;
    AppTier tier;
    AppObservation observation;
    OptimizerTuning tuning;
    bool enabled;
    Decisions expected;
};

class Decide : public testing::TestWithParam<DecideCase> {};

TEST_P(Decide, Case)
{
    const DecideCase& c = GetParam();
    EXPECT_EQ(decide(c.tier, c.observation, c.tuning, c.enabled, kNow), c.expected) << c.what;
}

const Decision kThawOff = Decision::thaw(ThawReason::optimizerOff);
const Decision kThawOpened = Decision::thaw(ThawReason::opened);
const Decision kThawAlwaysOn = Decision::thaw(ThawReason::alwaysOn);
const Decision kThawProtected = Decision::thaw(ThawReason::protected_);
const Decision kRestore = Decision::restorePriority();

constexpr auto alwaysOn = AppTier::alwaysOn;
constexpr auto checkPeriodically = AppTier::checkPeriodically;
constexpr auto canWait = AppTier::canWait;

INSTANTIATE_TEST_SUITE_P(
    OptimizationOff, Decide,
    testing::Values(
        DecideCase{"running at normal priority", canWait, running(ago(99999)), {}, false, {}},
        DecideCase{"frozen on the efficiency cores", canWait, withState(kFrozen, true), {}, false, {kThawOff, kRestore}},
        DecideCase{"waking", checkPeriodically, withState(kWaking), {}, false, {kThawOff}},
        DecideCase{"running on the efficiency cores", alwaysOn, running(ago(1), true), {}, false, {kRestore}}));

INSTANTIATE_TEST_SUITE_P(
    Frontmost, Decide,
    testing::Values(
        DecideCase{"running, idle for hours, canWait", canWait, frontmost(running(ago(99999))), {}, true, {}},
        DecideCase{"frozen canWait", canWait, frontmost(withState(kFrozen)), {}, true, {kThawOpened}},
        DecideCase{"waking on the efficiency cores", checkPeriodically, frontmost(withState(kWaking, true)), {}, true,
                   {kThawOpened, kRestore}},
        DecideCase{"running on the efficiency cores", canWait, frontmost(running(ago(1), true, 2.0)), {}, true,
                   {kRestore}},
        DecideCase{"frontmost wins over optimization being on with a protection", canWait,
                   frontmost(protectedBy(withState(kFrozen), Protection::playingAudio)), {}, true, {kThawOpened}}));

INSTANTIATE_TEST_SUITE_P(
    Frozen, Decide,
    testing::Values(
        DecideCase{"alwaysOn", alwaysOn, withState(kFrozen), {}, true, {kThawAlwaysOn}},
        DecideCase{"alwaysOn and protected: the tier wins", alwaysOn,
                   protectedBy(withState(kFrozen), Protection::usingMicrophone), {}, true, {kThawAlwaysOn}},
        DecideCase{"protected canWait", canWait, protectedBy(withState(kFrozen), Protection::recentlyLaunched), {}, true,
                   {kThawProtected}},
        DecideCase{"canWait stays frozen however long", canWait, withState(ControlState::frozen(ago(1e9))), {}, true,
                   {}},
        DecideCase{"check due exactly 900 s after freezing", checkPeriodically,
                   withState(ControlState::frozen(ago(900))), {}, true, {Decision::wake(kNow + Seconds{45})}},
        DecideCase{"check not due at 899 s", checkPeriodically, withState(ControlState::frozen(ago(899))), {}, true,
                   {}},
        DecideCase{"after a wake the interval counts from lastWake", checkPeriodically,
                   withState(ControlState::frozen(ago(5000), ago(899))), {}, true, {}},
        DecideCase{"and is due 900 s after lastWake", checkPeriodically,
                   withState(ControlState::frozen(ago(5000), ago(900))), {}, true,
                   {Decision::wake(kNow + Seconds{45})}},
        DecideCase{"frozen on the efficiency cores keeps its priority", canWait, withState(kFrozen, true), {}, true,
                   {}}));

OptimizerTuning checkEvery(double minutes, double wakeSeconds)
{
    OptimizerTuning tuning;
    tuning.checkEveryMinutes = minutes;
    tuning.wakeSeconds = wakeSeconds;
    return tuning;
}

INSTANTIATE_TEST_SUITE_P(
    FrozenTuning, Decide,
    testing::Values(DecideCase{"custom interval and wake length", checkPeriodically,
                               withState(ControlState::frozen(ago(120))), checkEvery(2, 10.5), true,
                               {Decision::wake(kNow + Seconds{10.5})}},
                    DecideCase{"a NaN interval never wakes", checkPeriodically,
                               withState(ControlState::frozen(ago(1e9))), checkEvery(std::nan(""), 45), true, {}}));

INSTANTIATE_TEST_SUITE_P(
    Waking, Decide,
    testing::Values(
        DecideCase{"alwaysOn", alwaysOn, withState(kWaking), {}, true, {kThawAlwaysOn}},
        DecideCase{"protected", checkPeriodically, protectedBy(withState(kWaking), Protection::showingVideo), {}, true,
                   {kThawProtected}},
        DecideCase{"wake still running", checkPeriodically, withState(kWaking), {}, true, {}},
        DecideCase{"wake over exactly now", checkPeriodically, withState(ControlState::waking(kNow, ago(900))), {},
                   true, {Decision::refreeze()}},
        DecideCase{"canWait is re-frozen too", canWait, withState(ControlState::waking(kNow, ago(900))), {}, true,
                   {Decision::refreeze()}},
        DecideCase{"wake long over", checkPeriodically, withState(ControlState::waking(ago(100), ago(900))), {}, true,
                   {Decision::refreeze()}}));

INSTANTIATE_TEST_SUITE_P(
    RunningFreeze, Decide,
    testing::Values(
        DecideCase{"canWait idle exactly 600 s", canWait, running(ago(600)), {}, true, {Decision::freeze()}},
        DecideCase{"canWait idle 599 s", canWait, running(ago(599)), {}, true, {}},
        DecideCase{"focus mode freezes at 180 s", checkPeriodically, running(ago(180)), focusTuning(), true,
                   {Decision::freeze()}},
        DecideCase{"focus mode waits at 179 s", checkPeriodically, running(ago(179)), focusTuning(), true, {}},
        DecideCase{"alwaysOn is never frozen", alwaysOn, running(ago(1e6)), {}, true, {}},
        DecideCase{"no lastActive: launch 5 minutes ago is not yet idle",
                   canWait,
                   [] {
                       AppObservation o = running();
                       o.launched = ago(300);
                       return o;
                   }(),
                   {}, true, {}},
        DecideCase{"no lastActive: launch 10 minutes ago is idle",
                   canWait,
                   [] {
                       AppObservation o = running();
                       o.launched = ago(600);
                       return o;
                   }(),
                   {}, true, {Decision::freeze()}},
        DecideCase{"lastActive wins over an old launch",
                   canWait,
                   [] {
                       AppObservation o = running(ago(10));
                       o.launched = ago(1e6);
                       return o;
                   }(),
                   {}, true, {}},
        DecideCase{"neither moment: frozen at the first pass", canWait, running(), {}, true, {Decision::freeze()}},
        DecideCase{"freeze comes without restorePriority", canWait, running(ago(600), true), {}, true,
                   {Decision::freeze()}}));

OptimizerTuning balancedThreshold(double threshold)
{
    OptimizerTuning tuning;
    tuning.efficiencyThreshold = threshold;
    return tuning;
}

OptimizerTuning focusWithThreshold(double threshold)
{
    OptimizerTuning tuning = focusTuning();
    tuning.efficiencyThreshold = threshold;
    return tuning;
}

INSTANTIATE_TEST_SUITE_P(
    RunningEfficiency, Decide,
    testing::Values(
        DecideCase{"recentlyLaunched and busy moves", canWait,
                   protectedBy(running(ago(1e6), false, 0.5), Protection::recentlyLaunched), {}, true,
                   {Decision::makeEfficient()}},
        DecideCase{"preventingSleep and busy moves", checkPeriodically,
                   protectedBy(running(ago(1e6), false, 0.5), Protection::preventingSleep), {}, true,
                   {Decision::makeEfficient()}},
        DecideCase{"playingAudio on the efficiency cores is restored", canWait,
                   protectedBy(running(ago(1), true), Protection::playingAudio), {}, true, {kRestore}},
        DecideCase{"essential and busy stays on the performance cores", alwaysOn,
                   protectedBy(running(ago(1), false, 3.0), Protection::essential), {}, true, {}},
        DecideCase{"threshold reached exactly", alwaysOn, running(ago(1), false, 0.1), balancedThreshold(0.1), true,
                   {Decision::makeEfficient()}},
        DecideCase{"just below the threshold", alwaysOn, running(ago(1), false, 0.099), balancedThreshold(0.1), true,
                   {}},
        DecideCase{"focus mode moves at 0.02 whatever the threshold", alwaysOn, running(ago(1), false, 0.02),
                   focusWithThreshold(0.9), true, {Decision::makeEfficient()}},
        DecideCase{"focus mode leaves 0.019", alwaysOn, running(ago(1), false, 0.019), focusWithThreshold(0.0), true,
                   {}},
        DecideCase{"already efficient stays, however idle the CPU", canWait, running(ago(1), true, 0.0), {}, true, {}},
        DecideCase{"efficiency cores switched off restores", canWait, running(ago(1), true, 0.9),
                   withoutEfficiencyCores(), true, {kRestore}},
        DecideCase{"efficiency cores switched off and at normal priority", canWait, running(ago(1), false, 0.9),
                   withoutEfficiencyCores(), true, {}},
        DecideCase{"NaN CPU never moves", alwaysOn, running(ago(1), false, std::nan("")), {}, true, {}}));

// The engine's cycle: freeze, wake after the interval, re-freeze when the wake is over, thaw when
// opened. Each step feeds the state the engine would set back into the next decision.
TEST(DecideCycle, FreezeWakeRefreezeAndThaw)
{
    const OptimizerTuning tuning;
    const Time start = at(0);
    AppObservation o = running(start);

    EXPECT_EQ(decide(checkPeriodically, o, tuning, true, start + Seconds{600}), Decisions{Decision::freeze()});
    const Time frozenAt = start + Seconds{600};
    o.control = ControlState::frozen(frozenAt);

    const Time firstWake = frozenAt + Seconds{900};
    EXPECT_EQ(decide(checkPeriodically, o, tuning, true, firstWake - Seconds{1}), Decisions{});
    const Decisions wake = decide(checkPeriodically, o, tuning, true, firstWake);
    ASSERT_EQ(wake, Decisions{Decision::wake(firstWake + Seconds{45})});
    o.control = ControlState::waking(*wake[0].wakeUntil(), frozenAt);
    EXPECT_FALSE(o.control.isFrozen());

    EXPECT_EQ(decide(checkPeriodically, o, tuning, true, firstWake + Seconds{44}), Decisions{});
    const Time refrozenAt = firstWake + Seconds{45};
    EXPECT_EQ(decide(checkPeriodically, o, tuning, true, refrozenAt), Decisions{Decision::refreeze()});
    o.control = ControlState::frozen(frozenAt, refrozenAt);
    EXPECT_TRUE(o.control.isFrozen());

    EXPECT_EQ(decide(checkPeriodically, o, tuning, true, refrozenAt + Seconds{899}), Decisions{});
    EXPECT_EQ(decide(checkPeriodically, o, tuning, true, refrozenAt + Seconds{900}),
              Decisions{Decision::wake(refrozenAt + Seconds{945})});

    o.isFrontmost = true;
    EXPECT_EQ(decide(checkPeriodically, o, tuning, true, refrozenAt + Seconds{10}), Decisions{kThawOpened});
}

TEST(OptimizerTuning, DefaultsAndEffectiveValues)
{
    const OptimizerTuning tuning;
    EXPECT_EQ(tuning.mode, OptimizerMode::balanced);
    EXPECT_EQ(tuning.effectiveIdleMinutes(), 10);
    EXPECT_EQ(tuning.effectiveEfficiencyThreshold(), 0.1);
    EXPECT_EQ(tuning.checkEveryMinutes, 15);
    EXPECT_EQ(tuning.wakeSeconds, 45);
    EXPECT_TRUE(tuning.useEfficiencyCores);
    const OptimizerTuning focus = focusWithThreshold(0.7);
    EXPECT_EQ(focus.effectiveIdleMinutes(), 3);
    EXPECT_EQ(focus.effectiveEfficiencyThreshold(), 0.02);
}

TEST(Protection, OnlySleepAndLaunchProtectionsAllowTheEfficiencyCores)
{
    for (const Protection protection : allProtections) {
        const bool expected = protection != Protection::preventingSleep && protection != Protection::recentlyLaunched;
        EXPECT_EQ(keepsPerformanceCores(protection), expected) << rawValue(protection);
    }
}

TEST(ControlState, EqualityAndAccessors)
{
    EXPECT_EQ(ControlState{}, ControlState::running());
    EXPECT_EQ(ControlState::frozen(at(1)), ControlState::frozen(at(1), std::nullopt));
    EXPECT_NE(ControlState::frozen(at(1)), ControlState::frozen(at(1), at(2)));
    EXPECT_NE(ControlState::waking(at(1), at(2)), ControlState::waking(at(1), at(3)));
    EXPECT_EQ(ControlState::waking(at(5), at(2)).asWaking()->until, at(5));
    EXPECT_EQ(ControlState::running().asFrozen(), nullptr);
}

TEST(Decision, EqualityAndTexts)
{
    EXPECT_NE(Decision::thaw(ThawReason::opened), Decision::thaw(ThawReason::alwaysOn));
    EXPECT_NE(Decision::wake(at(1)), Decision::wake(at(2)));
    EXPECT_NE(Decision::freeze(), Decision::refreeze());
    EXPECT_EQ(Decision::thaw(ThawReason::protected_).thawReason(), ThawReason::protected_);
    EXPECT_EQ(Decision::freeze().wakeUntil(), std::nullopt);
    EXPECT_EQ(toString(Decision::thaw(ThawReason::protected_)), "thaw(protected)");
    EXPECT_EQ(toString(Decision::wake(at(945))), "wake(until: 945)");
}

}  // namespace
