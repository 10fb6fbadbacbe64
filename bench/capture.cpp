// The capture loop's costs on a private X server (Xvfb + openbox) with 30 terminal windows:
// - CPU time of one tick on the loop's own thread, ticks 2 seconds apart on a driven clock so
//   every other tick runs the media check with the window list (goal: 90th percentile under 2 ms,
//   CPU and wall time);
// - the same tick with a 64 KB title of combining marks that changes every tick (goal: under 2 ms);
// - sessions(in:) for a month of about 29,000 stored sessions while the loop ticks on a fast
//   timer (goal: under 150 ms);
// - CPU of the loop's thread over steady recording with the real 2-second timer, measured over
//   20 seconds and extrapolated to 10 minutes.
#include "Platform/SessionEvents.h"
#include "Platform/Settings.h"
#include "Platform/X11Workspace.h"
#include "Storage/Database.h"
#include "Tracking/ActivityMonitor.h"
#include "Tracking/SystemInspectors.h"
#include "support/XvfbFixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

namespace pellmora {

struct ActivityMonitorTestPeer {
    static void tick(ActivityMonitor &m) { m.m_queue.sync([&] { m.tick(); }); }
    // CPU seconds of one tick on the loop's thread.
    static double timedTick(ActivityMonitor &m)
    {
        return m.m_queue.syncResult([&] {
            const double before = threadCpu();
            m.tick();
            return threadCpu() - before;
        });
    }
    static double loopThreadCpu(ActivityMonitor &m)
    {
        return m.m_queue.syncResult([] { return threadCpu(); });
    }
    static double threadCpu()
    {
        timespec ts {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
};

} // namespace pellmora

using namespace pellmora;

namespace {

constexpr int windowCount = 30;
constexpr double start = 1797238800.0; // 2026-12-14 09:00 UTC

struct Desktop {
    std::unique_ptr<test::XvfbSession> session;
    std::unique_ptr<X11Workspace> workspace;
    std::unique_ptr<FakeSessionEvents> sessionEvents = std::make_unique<FakeSessionEvents>();
    QList<test::XvfbSession::Client> clients;
};

Desktop *desktop = nullptr;
QTemporaryDir *scratch = nullptr;

Desktop &theDesktop()
{
    if (!desktop) {
        desktop = new Desktop;
        desktop->session = std::make_unique<test::XvfbSession>();
        if (desktop->session->isRunning()) {
            for (int i = 0; i < windowCount; ++i) {
                const QStringList geometry { QStringLiteral("-geometry"),
                                             QStringLiteral("60x15+%1+%2").arg(30 * (i % 10)).arg(40 * (i / 10)) };
                desktop->clients.append(desktop->session->startXterm(QStringLiteral("Window %1").arg(i),
                                                                     QStringLiteral("Bench%1").arg(i), geometry));
            }
            desktop->workspace = std::make_unique<X11Workspace>(desktop->session->display());
            desktop->session->activate(desktop->clients.last().window);
            test::XvfbSession::waitFor([] { return desktop->workspace->frontmostApplication().has_value(); });
        }
    }
    return *desktop;
}

// Sound and video from the terminals, so each check asks for the window list and titles.
std::shared_ptr<DesktopCaptureSources> desktopSources(Desktop &d)
{
    const QString id = d.workspace->frontmostApplication()->id;
    DesktopCaptureSources::Media media;
    media.appsPlayingAudio = [id] { return QSet<QString> { id }; };
    media.appsShowingVideo = [id] { return QSet<QString> { id }; };
    media.isMediaURL = [](const QString &) { return false; };
    return std::make_shared<DesktopCaptureSources>(*d.workspace, *d.sessionEvents, std::make_unique<BrowserInspector>(),
                                                   media);
}

void BM_TickOnDesktop(benchmark::State &state)
{
    Desktop &d = theDesktop();
    if (!d.workspace) {
        state.SkipWithError("no X session");
        return;
    }
    Settings settings(scratch->filePath(QStringLiteral("tick.conf")));
    settings.registerDefaults({ { QStringLiteral("idleMinutes"), 600 } });
    Database database(scratch->filePath(QStringLiteral("tick.sqlite")));
    auto clock = std::make_shared<FakeMonitorClock>(Timestamp::fromSecondsSince1970(start));
    ActivityMonitor::Options options;
    options.timer = false;
    options.settings = &settings;
    ActivityMonitor monitor(database, desktopSources(d), clock, options);
    // The first ticks open connections and caches.
    for (int i = 0; i < 3; ++i) {
        clock->advance(2);
        ActivityMonitorTestPeer::tick(monitor);
    }
    std::vector<double> times;
    std::vector<double> walls;
    for (auto _ : state) {
        clock->advance(2);
        const auto began = std::chrono::steady_clock::now();
        const double cpu = ActivityMonitorTestPeer::timedTick(monitor);
        walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        state.SetIterationTime(cpu);
        times.push_back(cpu);
    }
    std::sort(times.begin(), times.end());
    std::sort(walls.begin(), walls.end());
    state.counters["median_ms"] = times[times.size() / 2] * 1000.0;
    state.counters["p90_ms"] = times[times.size() * 9 / 10] * 1000.0;
    state.counters["p99_ms"] = times[times.size() * 99 / 100] * 1000.0;
    // Wall time too: waiting for the X server's replies costs no CPU but holds the tick.
    state.counters["wall_median_ms"] = walls[walls.size() / 2] * 1000.0;
    state.counters["wall_p90_ms"] = walls[walls.size() * 9 / 10] * 1000.0;
    state.counters["wall_p99_ms"] = walls[walls.size() * 99 / 100] * 1000.0;
    state.counters["windows"] = double(d.clients.size());
    monitor.stop();
}
BENCHMARK(BM_TickOnDesktop)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);

// A web page that sets a 64 KB title of words buried in combining marks, a new one every tick,
// in the frontmost browser window and in a player playing alongside.
QString hostileTitle(int tick)
{
    static const char16_t marks[] = { 0x0301, 0x0316, 0x0334, 0x0345, 0x0489, 0x20DD };
    QString title;
    title.reserve(32768);
    for (int word = 0; title.size() < 32768 - 80; ++word) {
        title += QStringLiteral("word%1 ").arg(word + tick);
        for (int m = 0; m < 40 + (word * 7 + tick) % 40; ++m)
            title += QChar(marks[(word + m) % 6]);
        title += u' ';
    }
    return title + QStringLiteral(" — Firefox");
}

void BM_TickWithHostileTitle(benchmark::State &state)
{
    Settings settings(scratch->filePath(QStringLiteral("hostile.conf")));
    settings.registerDefaults({ { QStringLiteral("idleMinutes"), 600 } });
    Database database(scratch->filePath(QStringLiteral("hostile.sqlite")));
    auto sources = std::make_shared<FakeCaptureSources>();
    const CaptureApp browser { QStringLiteral("firefox"), QStringLiteral("Firefox"), 1 };
    const CaptureApp player { QStringLiteral("org.example.Player"), QStringLiteral("Player"), 2 };
    sources->setFrontmost(browser);
    sources->setRunning({ browser, player });
    sources->setTitleOnly({ browser.id });
    sources->setAudio({ player.id });
    auto clock = std::make_shared<FakeMonitorClock>(Timestamp::fromSecondsSince1970(start));
    ActivityMonitor::Options options;
    options.timer = false;
    options.settings = &settings;
    ActivityMonitor monitor(database, sources, clock, options);
    int tick = 0;
    std::vector<double> times;
    for (auto _ : state) {
        const QString title = hostileTitle(++tick);
        sources->setWindowTitle(browser.pid, title);
        sources->setWindowTitle(player.pid, title);
        clock->advance(2);
        const double cpu = ActivityMonitorTestPeer::timedTick(monitor);
        state.SetIterationTime(cpu);
        times.push_back(cpu);
    }
    std::sort(times.begin(), times.end());
    state.counters["title_KB"] = double(hostileTitle(1).size() * 2) / 1024.0;
    state.counters["p50_ms"] = times[times.size() / 2] * 1000.0;
    state.counters["p90_ms"] = times[times.size() * 9 / 10] * 1000.0;
    state.counters["max_ms"] = times.back() * 1000.0;
    monitor.stop();
}
BENCHMARK(BM_TickWithHostileTitle)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

void BM_MonthOfSessionsWhileTicking(benchmark::State &state)
{
    Settings settings(scratch->filePath(QStringLiteral("month.conf")));
    settings.registerDefaults({ { QStringLiteral("idleMinutes"), 3 } });
    Database database(scratch->filePath(QStringLiteral("month.sqlite")));
    // 30 days of 8 hours with a new session every 30 seconds, kinds and apps mixed.
    QList<ActivitySession> stored;
    for (int day = 0; day < 30; ++day) {
        const double dayStart = start - 86400.0 * (30 - day);
        for (int i = 0; i < 960; ++i) {
            ActivitySession s;
            s.start = Timestamp::fromSecondsSince1970(dayStart + 30.0 * i);
            s.end = s.start + 28;
            s.bundleID = QStringLiteral("app.%1").arg(i % 17);
            s.appName = QStringLiteral("App %1").arg(i % 17);
            s.title = QStringLiteral("Document %1 of day %2").arg(i).arg(day);
            if (i % 5 == 0) {
                s.url = QStringLiteral("https://site%1.example.com/page/%2").arg(i % 23).arg(i);
                s.domain = QStringLiteral("site%1.example.com").arg(i % 23);
            }
            s.kind = i % 11 == 0 ? SessionKind::listening : SessionKind::focus;
            stored.append(s);
        }
    }
    database.importSessions(stored);

    auto sources = std::make_shared<FakeCaptureSources>();
    sources->setFrontmost(CaptureApp { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), 1 });
    sources->setWindowTitle(1, QStringLiteral("notes.txt"));
    ActivityMonitor::Options options;
    options.settings = &settings;
    options.sampleInterval = 0.02; // a hundred times the real pace
    options.firstTickDelay = 0.0;
    ActivityMonitor monitor(database, sources, nullptr, options);
    monitor.start();

    const Timestamp to = Timestamp::now() + 60;
    const Timestamp from = to - 31 * 86400.0;
    qsizetype count = 0;
    for (auto _ : state) {
        const auto sessions = monitor.sessions(from, to);
        count = sessions.size();
        benchmark::DoNotOptimize(count);
    }
    state.counters["sessions"] = double(count);
    monitor.stop();
}
BENCHMARK(BM_MonthOfSessionsWhileTicking)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_SteadyRecordingCpu(benchmark::State &state)
{
    Desktop &d = theDesktop();
    if (!d.workspace) {
        state.SkipWithError("no X session");
        return;
    }
    Settings settings(scratch->filePath(QStringLiteral("steady.conf")));
    settings.registerDefaults({ { QStringLiteral("idleMinutes"), 600 } });
    Database database(scratch->filePath(QStringLiteral("steady.sqlite")));
    constexpr int seconds = 20;
    double cpu = 0;
    for (auto _ : state) {
        ActivityMonitor monitor(database, desktopSources(d), nullptr, ActivityMonitor::Options { 2.0, 0.5, true, &settings });
        monitor.start();
        const double before = ActivityMonitorTestPeer::loopThreadCpu(monitor);
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        cpu = ActivityMonitorTestPeer::loopThreadCpu(monitor) - before;
        monitor.stop();
    }
    state.counters["cpu_ms_per_20s"] = cpu * 1000.0;
    state.counters["cpu_ms_per_10min"] = cpu * 1000.0 * (600.0 / seconds);
    state.counters["cpu_percent"] = cpu / seconds * 100.0;
}
BENCHMARK(BM_SteadyRecordingCpu)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    scratch = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete desktop; // ends the X session and its clients
    return 0;
}
