// Cost of one desktop sample (frontmost application, window title, idle time, audio sets) on a
// private Xvfb session, and of naming 500 processes with an empty and a warm cache.
#include "Platform/AppIdentity.h"
#include "Platform/ProcessTools.h"
#include "Platform/X11Workspace.h"
#include "Tracking/MediaInspector.h"
#include "Tracking/SystemInspectors.h"
#include "support/XvfbFixture.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace pellmora;

namespace {

struct Desktop {
    test::XvfbSession session;
    std::unique_ptr<X11Workspace> workspace;
    test::XvfbSession::Client client;
};

std::unique_ptr<Desktop> desktop;

Desktop *theDesktop()
{
    if (!desktop) {
        desktop = std::make_unique<Desktop>();
        if (desktop->session.isRunning()) {
            desktop->client = desktop->session.startXterm(QStringLiteral("Benchmark window"), QStringLiteral("Bench"));
            desktop->session.activate(desktop->client.window);
            desktop->workspace = std::make_unique<X11Workspace>(desktop->session.display());
        }
    }
    return desktop->session.isRunning() ? desktop.get() : nullptr;
}

QList<pid_t> someLivePids(int count)
{
    QList<pid_t> live;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        if (ok && pid > 0)
            live << pid;
    }
    QList<pid_t> out;
    while (!live.isEmpty() && out.size() < count)
        out << live.value(out.size() % live.size());
    return out;
}

void BM_DesktopSample(benchmark::State &state)
{
    Desktop *d = theDesktop();
    if (!d) {
        state.SkipWithError("Xvfb could not start");
        return;
    }
    for (auto _ : state) {
        const auto front = d->workspace->frontmostApplication();
        const auto title = WindowInspector::focusedWindowTitle(front ? front->pid : 0);
        const double idle = IdleDetector::secondsSinceLastInput();
        const auto playing = MediaInspector::appsPlayingAudio();
        const auto recording = MediaInspector::appsRecordingAudio();
        benchmark::DoNotOptimize(title);
        benchmark::DoNotOptimize(idle);
        benchmark::DoNotOptimize(playing);
        benchmark::DoNotOptimize(recording);
    }
}
BENCHMARK(BM_DesktopSample)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Resolve500Cold(benchmark::State &state)
{
    AppIdentityResolver resolver;
    resolver.reloadDesktopEntries(); // the entry index is built once per run, not per sample
    const QList<pid_t> pids = someLivePids(500);
    for (auto _ : state) {
        resolver.clearCache();
        for (pid_t pid : pids)
            benchmark::DoNotOptimize(resolver.forPid(pid));
    }
}
BENCHMARK(BM_Resolve500Cold)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Resolve500Warm(benchmark::State &state)
{
    AppIdentityResolver resolver;
    const QList<pid_t> pids = someLivePids(500);
    for (pid_t pid : pids)
        resolver.forPid(pid);
    for (auto _ : state)
        for (pid_t pid : pids)
            benchmark::DoNotOptimize(resolver.forPid(pid));
}
BENCHMARK(BM_Resolve500Warm)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Callers that read the start time themselves (the process scanner) skip the re-read.
void BM_Resolve500WarmKnownStart(benchmark::State &state)
{
    AppIdentityResolver resolver;
    QList<std::pair<pid_t, quint64>> keys;
    for (pid_t pid : someLivePids(500))
        if (auto start = ProcessTools::startTime(pid))
            keys << std::pair{pid, *start};
    for (const auto &[pid, start] : keys)
        resolver.forProcess(pid, start);
    for (auto _ : state)
        for (const auto &[pid, start] : keys)
            benchmark::DoNotOptimize(resolver.forProcess(pid, start));
}
BENCHMARK(BM_Resolve500WarmKnownStart)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    desktop.reset(); // ends the X session and everything it started
    return 0;
}
