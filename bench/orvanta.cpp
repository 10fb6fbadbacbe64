// Speed of the optimizer logic on realistic loads: one pass of decisions over many applications,
// and the set-up fingerprint over large rules.

#include "OrvantaCore/Config.h"
#include "OrvantaCore/Decisions.h"
#include "OrvantaCore/Rules.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

using namespace orvanta;

namespace {

struct App {
    AppTier tier;
    AppObservation observation;
};

std::vector<App> mixedApplications(size_t count, Time now)
{
    std::mt19937 random{7};
    std::uniform_real_distribution<double> minutes(0, 30);
    std::uniform_real_distribution<double> cpu(0, 0.4);
    std::vector<App> apps;
    for (size_t i = 0; i < count; ++i) {
        AppObservation o;
        o.appID = "com.example.app" + std::to_string(i);
        o.lastActive = now - Seconds{minutes(random) * 60};
        o.launched = now - Seconds{3600};
        o.cpu = cpu(random);
        o.isEfficient = i % 5 == 0;
        o.isFrontmost = i == 0;
        if (i % 11 == 0) {
            o.protection = allProtections[i % allProtections.size()];
        }
        switch (i % 4) {
        case 0:
            o.control = ControlState::frozen(now - Seconds{minutes(random) * 60});
            break;
        case 1:
            o.control = ControlState::waking(now + Seconds{20} - Seconds{i % 3 * 20.0}, now - Seconds{900});
            break;
        default:
            o.control = ControlState::running();
            break;
        }
        apps.push_back(App{allAppTiers[i % allAppTiers.size()], std::move(o)});
    }
    return apps;
}

void BM_DecideFiveHundredApplications(benchmark::State& state)
{
    const Time now = timeFromReference(800'000'000);
    const std::vector<App> apps = mixedApplications(500, now);
    OptimizerTuning tuning;
    for (auto _ : state) {
        size_t decisions = 0;
        for (const App& app : apps) {
            decisions += decide(app.tier, app.observation, tuning, true, now).size();
        }
        benchmark::DoNotOptimize(decisions);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 500);
}
BENCHMARK(BM_DecideFiveHundredApplications);

// 1,000 entries: 600 usual tiers, 20 enabled schedules of 15 applications, 100 never-touch apps.
OptimizerRules thousandEntryRules()
{
    OptimizerRules rules;
    for (int i = 0; i < 600; ++i) {
        rules.tiers["com.vendor" + std::to_string(i % 37) + ".app" + std::to_string(i)] = allAppTiers[i % 3];
    }
    for (int s = 0; s < 20; ++s) {
        Schedule schedule{Uuid{}, "Schedule " + std::to_string(s), true, DailyWindow{s * 60, s * 60 + 480, {2, 3, 4, 5, 6}}, {}};
        for (int i = 0; i < 15; ++i) {
            schedule.tiers["org.example.s" + std::to_string(s) + ".a" + std::to_string(i)] = allAppTiers[(s + i) % 3];
        }
        rules.schedules.push_back(std::move(schedule));
    }
    for (int i = 0; i < 100; ++i) {
        rules.neverTouch.insert("net.never" + std::to_string(i));
    }
    return rules;
}

void BM_ConfigFingerprintThousandEntries(benchmark::State& state)
{
    const OptimizerRules rules = thousandEntryRules();
    const OptimizerTuning tuning;
    for (auto _ : state) {
        const OptimizerConfig config{true, tuning, rules};
        benchmark::DoNotOptimize(config.fingerprint.data());
    }
}
BENCHMARK(BM_ConfigFingerprintThousandEntries);

void BM_TierLookupFiveHundredApplications(benchmark::State& state)
{
    const OptimizerRules rules = thousandEntryRules();
    const CalendarFields tuesdayMorning{3, 9, 30};
    const Time now = timeFromReference(800'000'000);
    std::vector<std::string> apps;
    for (int i = 0; i < 500; ++i) {
        apps.push_back("com.vendor" + std::to_string(i % 37) + ".app" + std::to_string(i));
    }
    for (auto _ : state) {
        for (const std::string& app : apps) {
            benchmark::DoNotOptimize(rules.tier(app, now, tuesdayMorning));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 500);
}
BENCHMARK(BM_TierLookupFiveHundredApplications);

}  // namespace

BENCHMARK_MAIN();
