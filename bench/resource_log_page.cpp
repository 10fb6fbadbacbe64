// The resource log page on a month of data (43,200 minutes with 15 applications each, a week of
// second rows at pace 1). Goals: a month range loaded and painted under 500 ms; the page's
// periodic reload of a month that did not change at most 5 % of one core (its processor time
// over the 30 seconds between reloads); the second-by-second card's 10-second reload (query and
// repaint of the one-hour window) under 50 ms.
#include "WindowBenchmarkMain.h"
#include "Platform/SessionEvents.h"
#include "Storage/ResourceStore.h"
#include "UI/ResourceLog/ResourceLogData.h"
#include "UI/ResourceLog/ResourceLogView.h"
#include "UI/ResourceLog/SecondBySecondCard.h"
#include "UI/Kit/Style.h"

#include "OrvantaCore/Config.h"

#include <QApplication>
#include <QEventLoop>
#include <QPixmap>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>

using namespace pellmora;

namespace {

constexpr uint64_t MiB = 1ull << 20;
constexpr uint64_t GiB = 1ull << 30;
const QDateTime kStart = QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC);
const QDateTime kEnd = kStart.addDays(30);

struct MonthLog {
    QTemporaryDir dir;
    std::unique_ptr<ResourceStore> store;

    MonthLog()
    {
        store = ResourceStore::open(dir.filePath(QStringLiteral("resources.sqlite")));
        orvanta::OptimizerRules rules;
        rules.tiers["app.3"] = orvanta::AppTier::canWait;
        const orvanta::OptimizerConfig on(true, orvanta::OptimizerTuning(), rules);
        for (int n = 0; n < 30 * 1440; ++n) {
            const QDateTime at = kStart.addSecs(60 * n);
            const double wave = 0.5 + 0.5 * std::sin(n / 50.0);
            SystemMinute m;
            m.minute = at;
            m.cpu = 0.3 * wave;
            m.cpuPerformance = 0.4 * wave;
            m.cpuEfficiency = 0.2;
            m.memoryUsed = uint64_t((8 + 3 * wave) * double(GiB));
            m.swapUsed = GiB;
            m.swapIn = n % 13 == 0 ? 40 * MiB : 0;
            m.swapOut = MiB;
            m.pressure = n % 9 == 0 ? 2 : 1;
            m.lagMilliseconds = n % 71 == 0 ? 900 : 10;
            m.activeSeconds = 40;
            m.idleSeconds = 15;
            m.awaySeconds = 5;
            m.switches = 2;
            m.ramRead = 3e9;
            m.ramWrite = 1e9;
            m.ramPeak = 8e9;
            m.ssdRead = 5e7;
            m.ssdWrite = 2e7;
            m.ssdPeak = 5e8;
            m.config = n < 15 * 1440 ? orvanta::OptimizerConfig::off() : on;
            std::vector<AppMinute> apps;
            for (int k = 0; k < 15; ++k) {
                AppMinute a;
                a.minute = at;
                a.appID = QStringLiteral("app.%1").arg((n / 240 + k) % 40);
                a.name = QStringLiteral("Application %1").arg((n / 240 + k) % 40);
                a.memory = uint64_t(100 + 40 * k) * MiB;
                a.memoryPeak = a.memory + 10 * MiB;
                a.resident = a.memory / 2;
                a.cpu = 0.05 * k;
                a.frontSeconds = k == 0 ? 40 : 0;
                apps.push_back(a);
            }
            store->write(m, apps);
            if (n % 71 == 0)
                store->add(ResourceEventKind::slowdown, std::nullopt, QStringLiteral("Stalled."), std::nullopt, at);
            if (n % 30 == 0)
                store->add(ResourceEventKind::appOpened, EventApp {QStringLiteral("app.1"), QStringLiteral("App")},
                           QString(), std::nullopt, at);
        }
        for (int d = 0; d < 7; ++d) {
            std::vector<SystemSecond> rows;
            for (int s = 0; s < 86400; ++s) {
                SystemSecond r;
                r.at = kEnd.addDays(-7 + d).addSecs(s);
                r.cpu = 0.3;
                r.ramRead = 2e9;
                r.ssdRead = s % 100 == 0 ? 5e8 : 1e6;
                r.lagMilliseconds = s % 900 == 0 ? 400 : 5;
                r.frontApp = QStringLiteral("app.1");
                rows.push_back(r);
            }
            store->write(rows);
        }
        store->flush();
    }
    static MonthLog &shared()
    {
        static MonthLog log;
        return log;
    }
};

void waitFor(const std::function<bool()> &done)
{
    while (!done()) {
        QThreadPool::globalInstance()->waitForDone(1);
        QApplication::processEvents(QEventLoop::AllEvents);
    }
}

void MonthLoadedAndPainted(benchmark::State &state)
{
    MonthLog &log = MonthLog::shared();
    FakeSessionEvents session;
    for (auto _ : state) {
        ResourceLogView::Environment env;
        env.store = [&log] { return log.store.get(); };
        env.session = &session;
        env.now = [] { return kEnd.addDays(-1); };
        ResourceLogView view(env);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(1100, 900);
        view.show();
        view.setRange({kStart, kEnd}, QStringLiteral("March 2026"));
        waitFor([&] { return view.data().has_value() && !view.isLoading() && view.secondsCard()->isLoaded(); });
        // Every section painted at its full height, as scrolling through the page would.
        QWidget *column = view.scrollArea()->widget();
        column->resize(1080, column->sizeHint().height());
        QPixmap pixmap(column->size());
        column->render(&pixmap);
        benchmark::DoNotOptimize(pixmap);
    }
}
BENCHMARK(MonthLoadedAndPainted)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

// The page's queries alone, as its worker runs them: the part of a month's load that is not the
// GUI thread's.
void MonthQueries(benchmark::State &state)
{
    MonthLog &log = MonthLog::shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(ResourceLog::load(*log.store, {kStart, kEnd}));
}
BENCHMARK(MonthQueries)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

// The periodic reload of a range whose rows did not change: the page's queries on a worker, the
// comparison that leaves every section as it is, and whatever repaint follows. "core_share" is
// the process's processor time (all threads) per reload over the 30 seconds between two.
void PeriodicReloadOfAnUnchangedMonth(benchmark::State &state)
{
    MonthLog &log = MonthLog::shared();
    FakeSessionEvents session;
    ResourceLogView::Environment env;
    env.store = [&log] { return log.store.get(); };
    env.session = &session;
    env.now = [] { return kEnd.addDays(-1); };
    ResourceLogView view(env);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(1100, 900);
    view.show();
    view.setRange({kStart, kEnd}, QStringLiteral("March 2026"));
    waitFor([&] { return view.data().has_value() && !view.isLoading() && view.secondsCard()->isLoaded(); });
    QApplication::processEvents();
    const std::clock_t start = std::clock();
    int64_t reloads = 0;
    for (auto _ : state) {
        bool done = false;
        auto connection = QObject::connect(&view, &ResourceLogView::loaded, [&] { done = true; });
        view.reload();
        waitFor([&] { return done; });
        QObject::disconnect(connection);
        QApplication::processEvents();
        ++reloads;
    }
    const double cpuSeconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    state.counters["core_share"] = reloads > 0 ? cpuSeconds / double(reloads) / (ResourceLogView::kRefreshMs / 1000.0) : 0;
}
BENCHMARK(PeriodicReloadOfAnUnchangedMonth)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

void SecondBySecondReload(benchmark::State &state)
{
    MonthLog &log = MonthLog::shared();
    FakeSessionEvents session;
    QDateTime now = kEnd.addSecs(-3 * 3600);
    SecondBySecondCard card({[&log] { return log.store.get(); }, [&now] { return now; }, nullptr, &session});
    card.setAttribute(Qt::WA_DontShowOnScreen);
    card.resize(1000, 700);
    card.setRange({kEnd.addDays(-1), kEnd});
    card.show();
    waitFor([&] { return card.isLoaded(); });
    QPixmap pixmap(card.size());
    for (auto _ : state) {
        now = now.addSecs(10);
        const int before = card.loadsStarted();
        bool done = false;
        auto connection = QObject::connect(&card, &SecondBySecondCard::loadFinished, [&] { done = true; });
        card.load();
        waitFor([&] { return done && card.loadsStarted() == before + 1; });
        QObject::disconnect(connection);
        card.render(&pixmap);
        benchmark::DoNotOptimize(pixmap);
    }
}
BENCHMARK(SecondBySecondReload)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

PELLMORA_WINDOW_BENCHMARK_MAIN()
