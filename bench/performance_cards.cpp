// The performance page's optimization, applications and tips cards taking one reading with 80
// applications (60 rows listed). Goal: applying a reading on the GUI thread well under 4 ms,
// so that with both charts the page stays under 4 ms; the repaint of the cards is measured apart.
#include "WindowBenchmarkMain.h"
#include "Core/Settings.h"
#include "Optimizer/Optimizer.h"
#include "Optimizer/SafetyNet.h"
#include "Platform/SessionEvents.h"
#include "Platform/Settings.h"
#include "Platform/Workspace.h"
#include "System/ResourceSampler.h"
#include "UI/Performance/AppRowModel.h"
#include "UI/Performance/ApplicationsCard.h"
#include "UI/Performance/OptimizationCard.h"
#include "UI/Performance/PerformanceServices.h"
#include "UI/Performance/TipsCard.h"
#include "UI/Kit/Style.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QListView>
#include <QPixmap>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

using namespace pellmora;

namespace {

constexpr uint64_t MiB = 1ull << 20;

struct Page {
    QTemporaryDir dir;
    Settings settings {dir.filePath(QStringLiteral("Pellmora.conf"))};
    FakeWorkspace workspace;
    FakeSessionEvents session;
    SafetyNet net {SafetyNet::Options {dir.path(), 0, 0, false, std::nullopt}};
    std::unique_ptr<Optimizer> optimizer;
    PerformanceServices services;
    LiveResources live;
    std::unique_ptr<QWidget> column;
    OptimizationCard *optimization = nullptr;
    ApplicationsCard *apps = nullptr;
    TipsCard *tips = nullptr;

    Page()
    {
        settings.registerDefaults(AppSettings::defaults());
        settings.setValue(QString::fromLatin1(SettingsKey::optimizerEnabled), true);
        Optimizer::Dependencies deps;
        deps.workspace = &workspace;
        deps.session = &session;
        deps.settings = &settings;
        deps.store = [] { return nullptr; };
        deps.safetyNet = &net;
        deps.timers = false;
        deps.processes = [](pid_t) { return std::vector<ProcessKey> {}; };
        optimizer = std::make_unique<Optimizer>(std::move(deps));
        orvanta::OptimizerRules rules;
        for (int i = 0; i < 80; i += 3)
            rules.tiers[QStringLiteral("app.%1").arg(i).toStdString()] = orvanta::AppTier(i % 3);
        optimizer->setRules(rules);

        QList<RunningApp> running;
        for (int i = 0; i < 80; ++i) {
            AppProcesses a;
            a.id = QStringLiteral("app.%1").arg(i);
            a.name = QStringLiteral("Application %1").arg(i);
            a.bundleID = a.id;
            a.footprint = uint64_t(2000 - 20 * i) * MiB;
            a.resident = a.footprint - uint64_t(i % 7) * MiB;
            a.cpuCores = 0.01 * (i % 40);
            if (i % 2)
                a.recentPcoreShare = (i % 10) / 10.0;
            a.processes = std::vector<ProcessKey>(size_t(1 + i % 5), ProcessKey {i, 1});
            live.apps.push_back(a);
            if (i < 70)
                running << RunningApp {a.id, a.name, 1000 + i, std::nullopt, {}, {}, {}};
        }
        live.memoryTotal = 16ull << 30;
        live.swapUsed = 9ull << 30;
        live.pressure = MemoryPressure::warning;
        workspace.set(std::nullopt, running);

        services.optimizer = optimizer.get();
        services.settings = &settings;
        services.runningApps = [this] { return workspace.runningApplications(); };
        services.frontmostApp = [] { return std::nullopt; };
        services.installedName = [](const QString &) { return std::nullopt; };
        services.efficiencyCores = [] { return 4; };

        column = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(column.get());
        optimization = new OptimizationCard(services);
        apps = new ApplicationsCard(services);
        tips = new TipsCard(services);
        layout->addWidget(optimization);
        layout->addWidget(apps);
        layout->addWidget(tips);
        column->setAttribute(Qt::WA_DontShowOnScreen);
        column->resize(1000, 800);
        column->show();
        applyOnce(0);
        QApplication::processEvents();
    }

    ~Page()
    {
        column.reset();
    }

    // The next reading: every footprint changes and two neighbours trade places.
    void applyOnce(int n)
    {
        for (size_t i = 0; i < live.apps.size(); ++i)
            live.apps[i].footprint += (n % 2 ? 1 : -1) * int64_t(i) * 1024;
        std::swap(live.apps[size_t(n % 50)], live.apps[size_t(n % 50) + 1]);
        optimization->apply(live);
        apps->apply(live);
        tips->apply(live);
    }
};

void ApplyReading(benchmark::State &state)
{
    Page page;
    int n = 1;
    for (auto _ : state)
        page.applyOnce(n++);
    state.counters["rows"] = page.apps->list()->model()->rowCount();
}
BENCHMARK(ApplyReading)->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(3)->ReportAggregatesOnly(true);

// What a window shows of the page after a reading: 1000 by 800 points over the rows.
void ApplyAndRepaint(benchmark::State &state)
{
    Page page;
    QPixmap pixmap(1000, 800);
    const QRegion window(0, page.apps->y() + 100, 1000, 800);
    int n = 1;
    for (auto _ : state) {
        page.applyOnce(n++);
        QApplication::processEvents();
        page.column->render(&pixmap, QPoint(), window);
        benchmark::DoNotOptimize(pixmap);
    }
}
BENCHMARK(ApplyAndRepaint)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(3)->ReportAggregatesOnly(true);

void RowViews(benchmark::State &state)
{
    Page page;
    auto *model = static_cast<AppListModel *>(page.apps->list()->model());
    for (auto _ : state)
        for (int r = 0; r < model->count(); ++r)
            benchmark::DoNotOptimize(model->view(r));
}
BENCHMARK(RowViews)->Unit(benchmark::kMicrosecond)->Iterations(20);

// Every one of the 60 rows painted (about 3,200 points of list).
void WholeListRepaint(benchmark::State &state)
{
    Page page;
    QPixmap pixmap(page.apps->list()->size());
    for (auto _ : state) {
        page.apps->list()->render(&pixmap);
        benchmark::DoNotOptimize(pixmap);
    }
}
BENCHMARK(WholeListRepaint)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

PELLMORA_WINDOW_BENCHMARK_MAIN()
