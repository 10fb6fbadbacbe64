// What the tray items redraw while a panel is open (every 2 seconds) and at each label change.
#include "UI/Tray/MenuBarLabel.h"
#include "UI/Tray/MenuBarView.h"
#include "UI/Tray/SystemMenuLabel.h"
#include "UI/Tray/SystemMonitorView.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace pellmora;

namespace {

MenuBarState activity()
{
    MenuBarState s;
    auto r = std::make_shared<ActivityReport>(ActivityReport::empty({}, CalendarUnit::hour));
    r->total = 5 * 3600;
    r->switches = 140;
    r->categories = { { ActivityCategory::development, 9000 }, { ActivityCategory::work, 6000 },
                      { ActivityCategory::communication, 3000 } };
    for (int i = 0; i < 12; ++i)
        r->apps.push_back({ QStringLiteral("app.%1").arg(i), QStringLiteral("Application %1").arg(i),
                            ActivityCategory::development, 4000.0 / (i + 1), 0, 1, {}, {} });
    for (int i = 0; i < 10; ++i)
        r->domains.push_back({ QStringLiteral("site%1.example").arg(i), ActivityCategory::learning, 2000.0 / (i + 1), 0, 1, {} });
    s.report = r;
    LiveActivity now;
    now.sample.bundleID = QStringLiteral("org.mozilla.firefox");
    now.sample.appName = QStringLiteral("Firefox");
    now.sample.title = QStringLiteral("A page");
    now.lastSeen = now.start + 300;
    s.live = now;
    s.liveAlongside = { now, now };
    s.liveAlongside[0].sample.kind = SessionKind::watching;
    s.liveAlongside[1].sample.kind = SessionKind::listening;
    return s;
}

SystemPanelInputs system()
{
    SystemPanelInputs in;
    SystemSnapshot s;
    s.cpu = 0.3;
    s.memoryUsed = 8ull << 30;
    s.memoryTotal = 16ull << 30;
    s.temperature = 50;
    s.disk = DiskUsage { 100'000'000'000, 500'000'000'000 };
    s.battery = BatteryInfo { 80, false, false, 200, std::nullopt };
    for (int i = 0; i < 5; ++i)
        s.topMemory.push_back({ QStringLiteral("a%1").arg(i), QStringLiteral("App %1").arg(i), std::nullopt, 0.1 / (i + 1),
                                (1ull << 30) / (i + 1), 3 });
    s.topCPU = s.topMemory;
    s.hasAppCPU = true;
    in.snapshot = s;
    for (int i = 0; i < 60; ++i)
        in.cpuHistory.push_back(0.3 + 0.2 * std::sin(i));
    in.insights = { { "ok", SystemInsight::Level::good, "checkmark.circle", "Everything is running smoothly." } };
    in.chipName = QStringLiteral("Chip");
    in.activeProcessorCount = 8;
    return in;
}

void ActivityPanelRebuild(benchmark::State &state)
{
    MenuBarView view({});
    const MenuBarState s = activity();
    for (auto _ : state) {
        view.setState(s);
        benchmark::DoNotOptimize(view.height());
    }
}
BENCHMARK(ActivityPanelRebuild)->Unit(benchmark::kMicrosecond);

void SystemPanelRebuild(benchmark::State &state)
{
    SystemMonitorView view({});
    const SystemPanelInputs in = system();
    for (auto _ : state) {
        view.setInputs(in);
        benchmark::DoNotOptimize(view.height());
    }
}
BENCHMARK(SystemPanelRebuild)->Unit(benchmark::kMicrosecond);

void TrayLabels(benchmark::State &state)
{
    const auto snapshot = system().snapshot;
    double total = 0;
    for (auto _ : state) {
        total += 60; // a new time each round: nothing comes from a cache but the light
        benchmark::DoNotOptimize(MenuBarLabel::image({ TrackingState::tracking, total, true, true }, 44, Qt::black));
        benchmark::DoNotOptimize(SystemMenuLabel::image(SystemMenuStyle::iconAndPercent, snapshot, 44, Qt::black));
    }
}
BENCHMARK(TrayLabels)->Unit(benchmark::kMicrosecond);

// The system item's picture in a square tray slot as the load moves, every 3 seconds, through
// more values than the pictures kept for both items (the figures' outlines are kept apart).
void SystemTrayPictureAsTheLoadMoves(benchmark::State &state)
{
    auto snapshot = system().snapshot;
    int n = 0;
    for (auto _ : state) {
        n = (n + 7) % 97;
        snapshot->cpu = n / 100.0;
        benchmark::DoNotOptimize(SystemMenuLabel::compactImage(SystemMenuStyle::iconAndPercent, snapshot, 26, Qt::black));
    }
}
BENCHMARK(SystemTrayPictureAsTheLoadMoves)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
