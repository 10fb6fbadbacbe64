// Reading a Chromium-family browser's session file. Goals, for a file of 50 windows and 500 tabs
// (a few navigations each): the first read within 20 ms; a capture tick that finds the file
// unchanged within 0.05 ms; a tab switch (a few appended records) within 1 ms. A crafted file of
// 20,000 tabs and 200,000 "window closed" records (4 MB): read through within 100 ms, and no
// single refresh (one capture tick) longer than a few milliseconds.
#include "Platform/BrowserSessions.h"
#include "support/SnssWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pellmora;
using pellmora::test::SnssWriter;

namespace {

constexpr int windowCount = 50;
constexpr int tabsPerWindow = 10;
const QString browser = QStringLiteral("org.chromium.Chromium");

struct Profile {
    QTemporaryDir home;
    QString file;
    BrowserProfiles::Environment env;

    Profile()
    {
        const QString sessions = home.path() + QStringLiteral("/.config/chromium/Default/Sessions");
        QDir().mkpath(sessions);
        file = sessions + QStringLiteral("/Session_13441766384727889");
        env = BrowserProfiles::Environment {home.path(), home.path() + QStringLiteral("/.config"), QStringLiteral("bench")};
        SnssWriter w;
        for (qint32 win = 0; win < windowCount; ++win) {
            const qint32 windowID = 1000 + win;
            w.windowType(windowID, 0).bounds(windowID, QRect(win * 10, win * 10, 1200, 800));
            for (qint32 i = 0; i < tabsPerWindow; ++i) {
                const qint32 tab = 100000 + win * 100 + i;
                w.tabWindow(windowID, tab).tabIndex(tab, i);
                // A short history per tab, its last page selected.
                for (qint32 n = 0; n < 3; ++n)
                    w.navigation(tab, n,
                                 QStringLiteral("https://site%1.example.com/articles/%2/page-%3?ref=feed").arg(tab).arg(n).arg(i),
                                 QStringLiteral("An article title of ordinary length, number %1").arg(n));
                w.selectedNavigation(tab, 2);
            }
            w.selectedTab(windowID, win % tabsPerWindow).activeWindow(windowID);
        }
        w.appendTo(file);
        // A browser that runs (its lock names this process) and has for a while.
        const QString dir = home.path() + QStringLiteral("/.config/chromium");
        const QByteArray lock = QFile::encodeName(dir + QStringLiteral("/SingletonLock"));
        ::symlink(QByteArray("bench-" + QByteArray::number(::getpid())).constData(), lock.constData());
        struct timespec old[2] {};
        ::clock_gettime(CLOCK_REALTIME, &old[0]);
        old[0].tv_sec -= 600;
        old[1] = old[0];
        ::utimensat(AT_FDCWD, lock.constData(), old, AT_SYMLINK_NOFOLLOW);
        for (const QString &folder : {dir, sessions})
            ::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), old, 0);
    }
};

void FirstRead(benchmark::State &state)
{
    Profile p;
    for (auto _ : state) {
        BrowserSessions sessions(p.env);
        const BrowserSessions::Answer answer = sessions.read(browser);
        if (answer.windows.size() != windowCount)
            state.SkipWithError("wrong window count");
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(FirstRead)->Unit(benchmark::kMillisecond);

void UnchangedTick(benchmark::State &state)
{
    Profile p;
    BrowserSessions sessions(p.env);
    sessions.read(browser);
    for (auto _ : state) {
        const BrowserSessions::Answer answer = sessions.read(browser);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(UnchangedTick)->Unit(benchmark::kMicrosecond);

void TabSwitch(benchmark::State &state)
{
    Profile p;
    BrowserSessions sessions(p.env);
    sessions.read(browser);
    qint32 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // What a browser appends when the user picks another tab of another window.
        const qint32 window = 1000 + (n % windowCount);
        SnssWriter().activeWindow(window).selectedTab(window, n % tabsPerWindow).appendTo(p.file);
        ++n;
        state.ResumeTiming();
        const BrowserSessions::Answer answer = sessions.read(browser);
        if (answer.windows.isEmpty() || answer.windows.first().id != window)
            state.SkipWithError("the switch was not read");
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(TabSwitch)->Unit(benchmark::kMicrosecond);

// The crafted file read through, as the log is fed.
void CraftedCloseFlood(benchmark::State &state)
{
    const QByteArray flood = SnssWriter::closeFlood(20000, 200000);
    for (auto _ : state) {
        SnssLog log;
        benchmark::DoNotOptimize(log.feed(flood.constData(), std::size_t(flood.size())));
    }
}
BENCHMARK(CraftedCloseFlood)->Unit(benchmark::kMillisecond);

// The crafted file from disk, a refresh per capture tick: the longest single refresh is the
// figure (counter "longest_refresh_ms"), with the number of refreshes it took.
void CraftedCloseFloodRefreshes(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Session_1"));
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(SnssWriter::closeFlood(20000, 200000));
    out.close();
    double longest = 0;
    int refreshes = 0;
    for (auto _ : state) {
        SessionFile file(path);
        SessionFile::Result result = SessionFile::Result::partial;
        refreshes = 0;
        while (result == SessionFile::Result::partial) {
            const auto start = std::chrono::steady_clock::now();
            result = file.refresh();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            ++refreshes;
        }
    }
    state.counters["longest_refresh_ms"] = longest;
    state.counters["refreshes"] = refreshes;
}
BENCHMARK(CraftedCloseFloodRefreshes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
