// The Wayland desktop source against the X11 one: the cost of one capture sample (frontmost
// application, window title, idle time), the watcher's own CPU time per second of an idle
// desktop, and how long a focus change takes to reach the workspace. Wayland runs on a private
// headless sway (as an unprivileged user when run as root), X11 on a private Xvfb with openbox.
#include "Platform/WaylandDesktop.h"
#include "Platform/WindowSystem.h"
#include "Platform/X11Workspace.h"
#include "Tracking/SystemInspectors.h"
#include "support/SwaySession.h"
#include "support/XvfbFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>
#include <sys/resource.h>

using namespace pellmora;

namespace {

struct Sway {
    test::SwaySession session;
    QProcess *foot = nullptr;
    QProcess *xterm = nullptr;
    std::unique_ptr<WaylandWorkspace> workspace;
};
std::unique_ptr<Sway> sway;

Sway *theSway()
{
    if (!sway) {
        sway = std::make_unique<Sway>();
        if (sway->session.isRunning()) {
            sway->foot = sway->session.start(QStringLiteral("foot"), {QStringLiteral("--title=bench"), QStringLiteral("sleep"), QStringLiteral("900")});
            sway->xterm = sway->session.start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("bench x"), QStringLiteral("-e"),
                                                                        QStringLiteral("sleep"), QStringLiteral("900")});
            if (!sway->foot || !sway->xterm || !sway->session.waitForWindowOf(sway->foot->processId())
                || !sway->session.waitForWindowOf(sway->xterm->processId()))
                return nullptr;
            sway->workspace = std::make_unique<WaylandWorkspace>(sway->session.waylandDisplay(), sway->session.swaySocket());
            test::XvfbSession::waitFor([] { return sway->workspace->frontmostApplication().has_value(); });
        }
    }
    return sway->session.isRunning() && sway->workspace ? sway.get() : nullptr;
}

struct X11 {
    test::XvfbSession session;
    std::unique_ptr<X11Workspace> workspace;
};
std::unique_ptr<X11> x11;

X11 *theX11()
{
    if (!x11) {
        x11 = std::make_unique<X11>();
        if (x11->session.isRunning()) {
            const auto client = x11->session.startXterm(QStringLiteral("bench x"), QStringLiteral("Bench"));
            x11->session.activate(client.window);
            x11->workspace = std::make_unique<X11Workspace>(x11->session.display());
        }
    }
    return x11->session.isRunning() ? x11.get() : nullptr;
}

template <class W>
void sample(W &workspace, benchmark::State &state)
{
    for (auto _ : state) {
        const auto front = workspace.frontmostApplication();
        const auto title = WindowInspector::focusedWindowTitle(front ? front->pid : 0);
        const double idle = IdleDetector::secondsSinceLastInput();
        benchmark::DoNotOptimize(title);
        benchmark::DoNotOptimize(idle);
    }
}

void BM_WaylandSample(benchmark::State &state)
{
    Sway *s = theSway();
    if (!s) {
        state.SkipWithError("headless sway could not start");
        return;
    }
    WaylandDesktop::setActive(&s->workspace->desktop());
    sample(*s->workspace, state);
    WaylandDesktop::setActive(nullptr);
}
BENCHMARK(BM_WaylandSample)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_X11Sample(benchmark::State &state)
{
    X11 *x = theX11();
    if (!x) {
        state.SkipWithError("Xvfb could not start");
        return;
    }
    sample(*x->workspace, state);
}
BENCHMARK(BM_X11Sample)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

double processCpuSeconds()
{
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The process's CPU time over one second of a desktop where nothing happens: what the watcher
// thread costs while idle (the benchmark thread itself sleeps). Reported as a counter.
template <class Fn>
void idleSecond(benchmark::State &state, Fn ready)
{
    if (!ready()) {
        state.SkipWithError("the desktop could not start");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        QThread::msleep(1000);
        total += processCpuSeconds() - before;
    }
    state.counters["cpu_ms_per_s"] = benchmark::Counter(total * 1000.0 / double(state.iterations()));
}

void BM_WaylandIdleSecond(benchmark::State &state)
{
    idleSecond(state, [] { return theSway() != nullptr; });
}
BENCHMARK(BM_WaylandIdleSecond)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_X11IdleSecond(benchmark::State &state)
{
    idleSecond(state, [] { return theX11() != nullptr; });
}
BENCHMARK(BM_X11IdleSecond)->Iterations(3)->Unit(benchmark::kMillisecond);

// From the compositor's focus change (swaymsg answered) to the workspace's new frontmost pid.
void BM_WaylandFocusReachesWorkspace(benchmark::State &state)
{
    Sway *s = theSway();
    if (!s) {
        state.SkipWithError("headless sway could not start");
        return;
    }
    bool toFoot = true;
    for (auto _ : state) {
        QProcess *target = toFoot ? s->foot : s->xterm;
        toFoot = !toFoot;
        s->session.swaymsg({QStringLiteral("[pid=%1] focus").arg(target->processId())});
        QElapsedTimer timer;
        timer.start();
        while (!(s->workspace->frontmostApplication() && s->workspace->frontmostApplication()->pid == target->processId())
               && timer.elapsed() < 5000)
            QThread::usleep(200);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_WaylandFocusReachesWorkspace)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (sway)
        sway->workspace.reset();
    sway.reset();
    x11.reset();
    return 0;
}
