// The performance page. Goals: one reading applied to the page (tiles, memory card, both charts
// over 300 readings, the cards below with 60 application rows) and painted as the screen paints
// it (what changed, into the window's backing store) within 2 ms of CPU on the GUI thread; the
// page shown at the recorder's page pace costs under 0.5 % of one core.
#include "WindowBenchmarkMain.h"
#include "UI/gallery/PerformanceSample.h"

#include "Platform/Settings.h"
#include "System/ResourceRecorder.h"
#include "UI/Performance/ApplicationsCard.h"
#include "UI/Performance/PerformanceView.h"
#include "UI/Kit/Style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <sys/resource.h>

using namespace pellmora;

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 3, 11), QTime(14, 42, 10), Qt::UTC);

double threadSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double processSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The page as the dashboard shows it, fed by hand.
PerformanceServices sampleServices()
{
    PerformanceServices services;
    gallery::useSampleDesktop(services, gallery::sampleLive(kNow, false));
    return services;
}

struct FedPage {
    explicit FedPage(bool onScreen = false)
    {
        // On screen (the offscreen platform's), the page paints what changed into its backing
        // store, as a window does.
        if (!onScreen)
            page.setAttribute(Qt::WA_DontShowOnScreen);
        page.resize(1000, 820);
        page.show();
        page.applyHistory(history);
        page.apply(live);
        // The sample's helpers have no window: with them the list holds its 60 rows.
        page.findChild<ApplicationsCard *>()->setShowsBackground(true);
        QApplication::processEvents();
        paint();
        rows = page.appsCard()->findChild<QAbstractItemView *>()->model()->rowCount();
    }
    // What the window's update request does: paints the regions marked changed.
    void paint()
    {
        QEvent request(QEvent::UpdateRequest);
        QApplication::sendEvent(&page, &request);
    }

    PerformanceView page {sampleServices()};
    std::deque<LiveResources> history = gallery::sampleHistory(kNow, false);
    LiveResources live = gallery::sampleLive(kNow, false);
    int n = 300;
    int rows = 0;
    // The next reading two seconds on, with the values moved.
    void next()
    {
        ++n;
        LiveResources r = gallery::sampleReading(kNow.addSecs(2 * (n - 299)), n, false);
        history.pop_front();
        history.push_back(r);
        live.at = r.at;
        live.cpu = r.cpu;
        live.cpuPerformance = r.cpuPerformance;
        live.swapInRate = r.swapInRate;
        live.swapOutRate = r.swapOutRate;
        live.ssd = r.ssd;
        for (size_t i = 0; i < live.apps.size(); ++i)
            live.apps[i].cpuCores = 0.002 * double((n + i) % 40);
    }
};

void ApplyOneReading(benchmark::State &state)
{
    FedPage f;
    state.counters["app_rows"] = f.rows;
    for (auto _ : state) {
        state.PauseTiming();
        f.next();
        state.ResumeTiming();
        f.page.apply(f.live);
        f.page.applyHistory(f.history);
        QApplication::processEvents(); // layout
    }
}
BENCHMARK(ApplyOneReading)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3)->ReportAggregatesOnly(true);

// The two halves: the reading to the tiles and cards, and the history to the two charts.
void ApplyPart(benchmark::State &state)
{
    FedPage f;
    for (auto _ : state) {
        state.PauseTiming();
        f.next();
        state.ResumeTiming();
        if (state.range(0) == 0)
            f.page.apply(f.live);
        else
            f.page.applyHistory(f.history);
        QApplication::processEvents();
    }
}
BENCHMARK(ApplyPart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3)->ReportAggregatesOnly(true);

// Counts the requests for a new layout anywhere in the program.
class LayoutRequests : public QObject {
public:
    LayoutRequests() { qApp->installEventFilter(this); }
    ~LayoutRequests() override { qApp->removeEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        return false;
    }
};

// The goal's figure: a reading applied and the changed parts painted, CPU time of the GUI thread,
// with the requests for a new layout each reading caused (each lays out the page's column again).
void ApplyOneReadingAndPaint(benchmark::State &state)
{
    FedPage f(true);
    state.counters["app_rows"] = f.rows;
    LayoutRequests layouts;
    int readings = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.next();
        state.ResumeTiming();
        f.page.apply(f.live);
        f.page.applyHistory(f.history);
        QApplication::processEvents();
        f.paint();
        ++readings;
    }
    state.counters["layout_requests_per_reading"] = double(layouts.count) / std::max(readings, 1);
}
BENCHMARK(ApplyOneReadingAndPaint)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3)->ReportAggregatesOnly(true);

// For comparison: the whole visible page painted again at every reading.
void ApplyOneReadingAndPaintAll(benchmark::State &state)
{
    FedPage f;
    QPixmap pixmap(f.page.size());
    for (auto _ : state) {
        state.PauseTiming();
        f.next();
        state.ResumeTiming();
        f.page.apply(f.live);
        f.page.applyHistory(f.history);
        QApplication::processEvents();
        f.page.render(&pixmap); // what is on screen: the scroll area's viewport
        benchmark::DoNotOptimize(pixmap);
    }
}
BENCHMARK(ApplyOneReadingAndPaintAll)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3)->ReportAggregatesOnly(true);

// The event loop, idle between events, for a while.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The real recorder on this computer's probes at the page's pace, with and without the page
// shown, for 20 seconds each; the difference is what the page costs.
void PageCostWhileShown(benchmark::State &state)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("Pellmora.conf")));
    settings.setValue(QStringLiteral("resourceLogEnabled"), false);
    ResourceRecorder::Dependencies deps;
    deps.settings = &settings;
    deps.store = [] { return nullptr; };
    ResourceRecorder recorder(std::move(deps));
    recorder.start();
    const auto run = [&](bool withPage, double &gui, double &process) {
        std::unique_ptr<PerformanceView> page;
        PerformanceServices services;
        services.recorder = &recorder;
        if (withPage) {
            page = std::make_unique<PerformanceView>(std::move(services));
            page->setAttribute(Qt::WA_DontShowOnScreen);
            page->resize(1000, 820);
            page->show();
        } else {
            recorder.setPageVisible(true);
        }
        runFor(3000);
        const double g0 = threadSeconds();
        const double p0 = processSeconds();
        QElapsedTimer wall;
        wall.start();
        runFor(20000);
        gui = (threadSeconds() - g0) / (double(wall.elapsed()) / 1000.0);
        process = (processSeconds() - p0) / (double(wall.elapsed()) / 1000.0);
        page.reset();
        recorder.setPageVisible(false);
    };
    for (auto _ : state) {
        double guiBase = 0, processBase = 0, guiPage = 0, processPage = 0;
        run(false, guiBase, processBase);
        run(true, guiPage, processPage);
        state.counters["recorder_only_core_pct"] = processBase * 100;
        state.counters["with_page_core_pct"] = processPage * 100;
        state.counters["page_core_pct"] = (processPage - processBase) * 100;
        state.counters["gui_thread_with_page_core_pct"] = guiPage * 100;
        state.counters["history"] = double(recorder.history().size());
    }
}
BENCHMARK(PageCostWhileShown)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

PELLMORA_WINDOW_BENCHMARK_MAIN()
