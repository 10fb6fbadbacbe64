// The dashboard window over a busy month: opening it to its first painted page, switching
// sections, and a keystroke in the websites filter over 5,000 sites. Then a month of a million
// one-second sessions in a real database file (an import a user can make): each page built from
// it, the memory it holds, an unchanged refresh and the switch between pages.
//
// Goals for the million-session month: a page within 1 s, at most 300 MB resident, an unchanged
// 30-second refresh at most 1 % of a core, a page switch within 300 ms on a quiet machine, the
// timeline's first show within 300 ms.
#include "Analytics/HistoryTransfer.h"
#include "Analytics/ReportStore.h"
#include "Core/Categorizer.h"
#include "Platform/Memory.h"
#include "Platform/Settings.h"
#include "Storage/Database.h"
#include "UI/Charts/ChartModels.h"
#include "UI/Dashboard/AppsView.h"
#include "UI/Dashboard/DashboardView.h"
#include "UI/Dashboard/TimelineView.h"
#include "UI/Dashboard/UsageList.h"
#include "UI/Dashboard/WebsitesView.h"
#include "UI/Kit/FilterField.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QThreadPool>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <random>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace pellmora;

namespace {

const QTimeZone &zone()
{
    static const QTimeZone z(QByteArrayLiteral("Europe/Berlin"));
    return z;
}

Timestamp monthNow()
{
    return Timestamp::fromDateTime(QDateTime(QDate(2026, 11, 30), QTime(18, 0), zone()));
}

// A month of work, `count` sessions over `sites` websites and a dozen applications, with music
// and videos alongside.
QList<ActivitySession> month(int count, int sites)
{
    std::mt19937 rng(7);
    static const char *apps[] = { "com.microsoft.VSCode", "org.gnome.Terminal", "org.mozilla.firefox", "com.google.Chrome",
                                  "com.slack.Slack", "org.gnome.Nautilus", "org.mozilla.thunderbird",
                                  "org.libreoffice.LibreOffice.writer", "md.obsidian", "org.gnome.Calculator" };
    const Timestamp start = Timestamp::fromDateTime(QDateTime(QDate(2026, 11, 1), QTime(0, 0), zone()));
    const double span = monthNow() - start;
    const double step = span / count;
    QList<ActivitySession> out;
    out.reserve(count + count / 5);
    for (int i = 0; i < count; ++i) {
        ActivitySession s;
        s.id = i + 1;
        s.start = start + i * step;
        s.end = s.start + step * 0.8;
        const int app = int(rng() % 10);
        s.bundleID = QString::fromLatin1(apps[app]);
        s.appName = s.bundleID.section(u'.', -1);
        s.title = QStringLiteral("Window %1").arg(rng() % 3000);
        if (app == 2 || app == 3) {
            const int site = int(rng() % unsigned(sites));
            s.domain = QStringLiteral("site%1.example").arg(site);
            s.url = QStringLiteral("https://%1/page/%2").arg(*s.domain).arg(rng() % 40);
            s.title = QStringLiteral("Page %1 of site %2").arg(rng() % 40).arg(site);
        }
        out << s;
    }
    for (int i = 0; i < count / 5; ++i) {
        ActivitySession s;
        s.id = count + i + 1;
        s.start = start + i * step * 5;
        s.end = s.start + step * 4;
        s.kind = i % 4 == 0 ? SessionKind::watching : SessionKind::listening;
        s.bundleID = s.kind == SessionKind::watching ? QStringLiteral("org.mozilla.firefox") : QStringLiteral("com.spotify.client");
        s.appName = s.bundleID.section(u'.', -1);
        s.title = QStringLiteral("Track %1").arg(rng() % 500);
        if (s.kind == SessionKind::watching) {
            s.domain = QStringLiteral("youtube.com");
            s.url = QStringLiteral("https://www.youtube.com/watch?v=bg%1").arg(rng() % 100);
        }
        out << s;
    }
    return out;
}

class MonthSource : public SessionSource {
public:
    explicit MonthSource(QList<ActivitySession> list) : m_list(std::move(list)) {}
    QList<ActivitySession> sessions(Timestamp, Timestamp) override { return m_list; }

private:
    QList<ActivitySession> m_list;
};

// The worlds live for the whole run and are never destroyed (their stores' threads may still
// hold them at exit), so their files go in main's folder, which is removed when main returns.
QString &benchScratch()
{
    static QString path;
    return path;
}

// A dashboard window drawn offscreen over a world's store, settings and categories.
DashboardView *offscreenDashboard(ReportStore &store, Settings &settings, Categorizer &categorizer)
{
    DashboardView::Host host;
    host.store = &store;
    host.settings = &settings;
    host.categorizer = &categorizer;
    host.liveSubtitle = [] { return QStringLiteral("Live"); };
    auto *view = new DashboardView(host);
    view->setAttribute(Qt::WA_DontShowOnScreen);
    return view;
}

struct World {
    explicit World(int count, int sites)
        : settings(benchScratch() + QStringLiteral("/month-%1-%2.conf").arg(count).arg(sites))
        , categorizer(settings)
        , source(std::make_shared<MonthSource>(month(count, sites)))
    {
    }
    std::unique_ptr<ReportStore> makeStore()
    {
        ReportStore::Environment env;
        env.now = [] { return monthNow(); };
        env.calendar = [] { return Calendar(zone()); };
        env.classification = [this] { return Classification::from(categorizer.snapshot(), {}); };
        auto store = std::make_unique<ReportStore>(RangeMode::month, false, source, env);
        return store;
    }
    DashboardView *makeView(ReportStore &store) { return offscreenDashboard(store, settings, categorizer); }
    Settings settings;
    Categorizer categorizer;
    std::shared_ptr<MonthSource> source;
};

World &monthWorld()
{
    static World *w = new World(100000, 400);
    return *w;
}

bool waitForReport(ReportStore &store)
{
    QEventLoop loop;
    QObject::connect(&store, &ReportStore::reportChanged, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    return store.report() && !store.report()->apps.empty();
}

// From the request to the Apps page painted with the month's report.
void BM_OpenMonthToFirstPaintedPage(benchmark::State &state)
{
    World &w = monthWorld();
    w.settings.setValue(QStringLiteral("dashboardSection"), QStringLiteral("apps"));
    for (auto _ : state) {
        auto store = w.makeStore();
        QElapsedTimer clock;
        clock.start();
        DashboardView *view = w.makeView(*store);
        view->open();
        view->show();
        if (!waitForReport(*store)) {
            state.SkipWithError("no report");
            break;
        }
        QApplication::processEvents();
        benchmark::DoNotOptimize(view->page()->grab());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        delete view;
        store.reset();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_OpenMonthToFirstPaintedPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Leaving one page for another and painting it, with the month's report loaded.
void BM_SwitchSection(benchmark::State &state)
{
    World &w = monthWorld();
    auto store = w.makeStore();
    DashboardView *view = w.makeView(*store);
    view->open(DashboardSection::apps);
    view->show();
    waitForReport(*store);
    QApplication::processEvents();
    bool sites = true;
    for (auto _ : state) {
        view->setSection(sites ? DashboardSection::websites : DashboardSection::apps);
        QApplication::processEvents();
        // The page left is deleted as the program's event loop would; processEvents() alone
        // keeps every old page, and each switch would then walk them all.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchmark::DoNotOptimize(view->page()->grab());
        sites = !sites;
    }
    delete view;
}
BENCHMARK(BM_SwitchSection)->Unit(benchmark::kMillisecond);

// One typed character in the websites filter over 5,000 sites, the list repainted.
void BM_FilterKeystroke(benchmark::State &state)
{
    static World *w = new World(60000, 5000);
    auto store = w->makeStore();
    store->reload();
    waitForReport(*store);
    DashboardContext context;
    context.store = store.get();
    context.settings = &w->settings;
    context.categorizer = &w->categorizer;
    WebsitesView page(context);
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.resize(1040, 760);
    page.show();
    page.showReport(store->report());
    QApplication::processEvents();
    state.counters["sites"] = double(store->report()->domains.size());
    const QStringList texts { QStringLiteral("s"), QStringLiteral("si"), QStringLiteral("sit"), QStringLiteral("site1"),
                              QStringLiteral("site12"), QStringLiteral("site1"), QStringLiteral("page 3") };
    int i = 0;
    for (auto _ : state) {
        page.filterField()->setText(texts[i++ % texts.size()]);
        page.list()->viewport()->repaint();
    }
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);


// ---- A million one-second sessions ----------------------------------------------------------

constexpr int kMillion = 1000000;

// Where the million-session database lives: $PELLMORA_BENCH_MONTH_DB (kept and reused when it
// exists), else a temporary folder removed at the end.
QString &millionPath()
{
    static QString path;
    return path;
}

// The million-session month as a user brings it in: the history file scripts/make-month-history
// writes (40 applications, 997 window titles, 23 sites of about 100 pages, one session every
// 1.2 s from the 1st, the application changing at most sessions), imported through Settings >
// Data's path into a new database file, in a child process so that the benchmark's own memory
// figures start clean. $PELLMORA_BENCH_MONTH_CSV names a file made beforehand. False when it
// could not.
bool writeMillionDatabase(const QString &path)
{
    if (QFileInfo::exists(path))
        return true;
    QString csv = QString::fromLocal8Bit(qgetenv("PELLMORA_BENCH_MONTH_CSV"));
    if (csv.isEmpty()) {
        csv = QFileInfo(path).absolutePath() + QStringLiteral("/month-history.csv");
        QProcess script;
        script.start(QStringLiteral(PELLMORA_SOURCE_DIR "/scripts/make-month-history"),
                     { csv, QStringLiteral("--sessions"), QString::number(kMillion), QStringLiteral("--start"),
                       QDateTime(QDate(2026, 11, 1), QTime(0, 0), zone()).toString(Qt::ISODate) });
        if (!script.waitForFinished(600000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
            fprintf(stderr, "could not make the history file: %s\n", script.readAllStandardError().constData());
            return false;
        }
    }
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        int code = 0;
        try {
            Database db(path);
            const HistoryTransfer::ImportResult result = HistoryTransfer::importFiles({ csv }, db);
            if (result.error) {
                fprintf(stderr, "could not import %s: %s\n", qPrintable(csv), qPrintable(*result.error));
                code = 1;
            }
            db.close();
        } catch (const std::exception &e) {
            fprintf(stderr, "could not write the benchmark's database: %s\n", e.what());
            code = 1;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Resident and peak resident memory of this process, in MB; the peak starts afresh with
// resetPeak().
double statusMB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}
double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct MillionWorld {
    MillionWorld()
        : settings(benchScratch() + QStringLiteral("/million.conf"))
        , categorizer(settings)
        , database(millionPath())
        , source(std::make_shared<DatabaseSessionSource>(database))
    {
        // Opening queues a scan of the file: let it end first, as it has long before a user opens
        // a month.
        database.changeStamp();
    }
    std::unique_ptr<ReportStore> makeStore(RangeMode mode = RangeMode::month)
    {
        ReportStore::Environment env;
        env.now = [this] { return now; };
        env.calendar = [] { return Calendar(zone()); };
        env.classification = [this] { return Classification::from(categorizer.snapshot(), {}); };
        return std::make_unique<ReportStore>(mode, true, source, env);
    }
    DashboardView *makeView(ReportStore &store)
    {
        DashboardView *view = offscreenDashboard(store, settings, categorizer);
        view->resize(DashboardView::kDefaultWidth, DashboardView::kDefaultHeight);
        return view;
    }
    Settings settings;
    Categorizer categorizer;
    Database database;
    std::shared_ptr<DatabaseSessionSource> source;
    Timestamp now = monthNow();
};

MillionWorld *millionWorld()
{
    static MillionWorld *w = millionPath().isEmpty() ? nullptr : new MillionWorld;
    return w;
}

// Waits for the store's load to finish and its page to take the report.
bool settle(ReportStore &store)
{
    QElapsedTimer clock;
    clock.start();
    // An event loop that sleeps until the store says something: processEvents() with a time
    // limit returns at once when nothing is pending, and spinning on it took a core from the load.
    while ((store.isLoading() || !store.lastLoaded()) && clock.elapsed() < 120000) {
        QEventLoop loop;
        QObject::connect(&store, &ReportStore::isLoadingChanged, &loop, &QEventLoop::quit);
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Two passes of posted events: the page's layout that taking the report asked for, then the
    // cards' own layouts that one set off. A grab after the first painted the overview's rows
    // squeezed into their old heights, overlapping and unreadable.
    QApplication::processEvents();
    QApplication::processEvents();
    return !store.isLoading() && store.lastLoaded();
}

const DashboardSection kReportPages[] = { DashboardSection::overview, DashboardSection::timeline,
                                          DashboardSection::apps,     DashboardSection::websites,
                                          DashboardSection::youtube,  DashboardSection::projects };

// The month on one page, as the window does it: the page opened on Day, then Month chosen, then
// Day again. Per page: the CPU time of every thread from choosing Month until the page is
// painted and the workers are done (least_cpu_s the least of the runs, cpu_s the first, which a
// freshly started window makes: its build's memory is new to the process, and touching new
// memory for the first time is much of what it costs), the resident memory on Day before
// (before_MB), the peak on the way (peak_MB), once shown (resident_MB), once Day is back
// (left_MB), once another page took the page's place on Day (switched_MB) and once the window
// is gone (after_MB).
void BM_MillionMonthPage(benchmark::State &state)
{
    MillionWorld *w = millionWorld();
    if (!w) {
        state.SkipWithError("no database");
        return;
    }
    const DashboardSection section = kReportPages[state.range(0)];
    state.SetLabel(rawValue(section).toStdString());
    double before = 0;
    double resident = 0;
    double peak = 0;
    double cpu = 0;
    double firstCPU = -1;
    double left = 0;
    double switched = 0;
    double after = 0;
    for (auto _ : state) {
        auto store = w->makeStore(RangeMode::day);
        DashboardView *view = w->makeView(*store);
        view->open(section);
        view->show();
        if (!settle(*store)) {
            state.SkipWithError("no report");
            break;
        }
        QThreadPool::globalInstance()->waitForDone();
        before = statusMB("VmRSS:");
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = cpuSeconds();
        store->setMode(RangeMode::month);
        if (!settle(*store)) {
            state.SkipWithError("no report");
            break;
        }
        benchmark::DoNotOptimize(view->page()->grab());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        QThreadPool::globalInstance()->waitForDone();
        const double spent = cpuSeconds() - cpuBefore;
        if (firstCPU < 0)
            firstCPU = spent;
        cpu = cpu > 0 ? std::min(cpu, spent) : spent;
        resident = statusMB("VmRSS:");
        peak = statusMB("VmHWM:");
        state.counters["anon_MB"] = statusMB("RssAnon:");
        state.counters["file_MB"] = statusMB("RssFile:");
        // The overview's and the video page's loads keep no sessions.
        state.counters["sessions"] = double(store->report()->sessions.size() + store->report()->alongsideSessions.size());
        state.counters["keeps_sessions"] = store->report()->hasSessions ? 1 : 0;
        // Only the timeline page reads the timeline: for the others it stays unmade.
        state.counters["timeline_made"] = store->report()->blocks.isMade() ? 1 : 0;
        // Back to Day, its page painted, as a user leaves the month.
        store->setMode(RangeMode::day);
        settle(*store);
        benchmark::DoNotOptimize(view->page()->grab());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThreadPool::globalInstance()->waitForDone();
        left = statusMB("VmRSS:");
        // Then another page on Day: what the page itself held.
        view->setSection(section == DashboardSection::overview ? DashboardSection::apps : DashboardSection::overview);
        settle(*store);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThreadPool::globalInstance()->waitForDone();
        switched = statusMB("VmRSS:");
        delete view;
        store.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThreadPool::globalInstance()->waitForDone();
        after = statusMB("VmRSS:");
    }
    state.counters["cpu_s"] = firstCPU;
    state.counters["least_cpu_s"] = cpu;
    state.counters["before_MB"] = before;
    state.counters["resident_MB"] = resident;
    state.counters["peak_MB"] = peak;
    state.counters["left_MB"] = left;
    state.counters["switched_MB"] = switched;
    state.counters["after_MB"] = after;
}
BENCHMARK(BM_MillionMonthPage)->DenseRange(0, 5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The window's 30-second refresh of the current month: the CPU time the process spends on it
// (every thread), as a share of a core over the 30 seconds. Second argument 0: nothing was
// recorded in between; 1: one session was (the month is then built again, as every refresh did
// before the store could tell).
void BM_MillionMonthRefresh(benchmark::State &state)
{
    MillionWorld *w = millionWorld();
    if (!w) {
        state.SkipWithError("no database");
        return;
    }
    const DashboardSection section = kReportPages[state.range(0)];
    state.SetLabel(rawValue(section).toStdString());
    auto store = w->makeStore();
    DashboardView *view = w->makeView(*store);
    view->open(section);
    view->show();
    settle(*store);
    double cpu = 0;
    int refreshes = 0;
    for (auto _ : state) {
        w->now = w->now + double(DashboardView::kRefreshSeconds);
        // The window is on screen (the offscreen platform never says so).
        store->setOnScreen(true);
        if (state.range(1)) {
            ActivitySample sample;
            sample.bundleID = QStringLiteral("code");
            sample.appName = QStringLiteral("Visual Studio Code");
            sample.title = QStringLiteral("bench.cpp");
            w->database.insert(sample, w->now - 20, w->now - 19);
        }
        const double before = cpuSeconds();
        store->autoRefreshTick();
        settle(*store);
        QThreadPool::globalInstance()->waitForDone();
        cpu += cpuSeconds() - before;
        ++refreshes;
    }
    w->now = monthNow();
    state.counters["core_percent"] = refreshes ? cpu / refreshes / DashboardView::kRefreshSeconds * 100 : 0;
    state.counters["builds_skipped"] = double(store->unchangedLoads());
    delete view;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThreadPool::globalInstance()->waitForDone();
}
BENCHMARK(BM_MillionMonthRefresh)->Args({ 0, 0 })->Args({ 1, 0 })->Args({ 1, 1 })->Unit(benchmark::kMillisecond)->Iterations(4);

// Switching between the month's pages, each painted: the time of one switch to each page.
void BM_MillionMonthSwitch(benchmark::State &state)
{
    MillionWorld *w = millionWorld();
    if (!w) {
        state.SkipWithError("no database");
        return;
    }
    auto store = w->makeStore();
    DashboardView *view = w->makeView(*store);
    // Opened on a page that shows sessions, so the report has them: every switch is then the
    // page alone (a switch from a summary to such a page loads the month again).
    view->open(DashboardSection::timeline);
    view->show();
    settle(*store);
    size_t at = 0;
    double slowest[std::size(kReportPages)] = {};
    for (auto _ : state) {
        at = (at + 1) % std::size(kReportPages);
        QElapsedTimer clock;
        clock.start();
        view->setSection(kReportPages[at]);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchmark::DoNotOptimize(view->page()->grab());
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        slowest[at] = std::max(slowest[at], seconds);
        state.SetIterationTime(seconds);
    }
    // The slowest switch to each page.
    for (size_t i = 0; i < std::size(kReportPages); ++i)
        state.counters[rawValue(kReportPages[i]).toStdString() + "_ms"] = slowest[i] * 1000;
    delete view;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_MillionMonthSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(24);

// The timeline page's first show of the month, its report already built: the page made, the
// report handed to it, laid out and painted once, as a switch to it does. Its day strips hold
// the million sessions; what they draw must follow their width, not that number.
void BM_MillionTimelineFirstShow(benchmark::State &state)
{
    MillionWorld *w = millionWorld();
    if (!w) {
        state.SkipWithError("no database");
        return;
    }
    auto store = w->makeStore();
    store->reload();
    if (!settle(*store)) {
        state.SkipWithError("no report");
        return;
    }
    const std::shared_ptr<const ActivityReport> report = store->report();
    QImage frame(QSize(DashboardView::kDefaultWidth, DashboardView::kDefaultHeight), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        TimelineView page;
        page.setAttribute(Qt::WA_DontShowOnScreen);
        page.resize(frame.size());
        page.setReport(report, Calendar(zone()));
        page.show();
        QApplication::processEvents();
        page.render(&frame);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["sessions"] = double(report->sessions.size() + report->alongsideSessions.size());
    state.counters["days"] = double(DayStripsModel(*report, Calendar(zone())).days().size());
}
BENCHMARK(BM_MillionTimelineFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// The month on the timeline, then the overview in its place on the same month: the memory with
// the timeline shown and once the overview took its place (the report keeps its sessions, not
// the timeline's blocks), and the CPU time of the switch (every thread).
void BM_MillionMonthLeaveTimeline(benchmark::State &state)
{
    MillionWorld *w = millionWorld();
    if (!w) {
        state.SkipWithError("no database");
        return;
    }
    double shown = 0;
    double left = 0;
    double cpu = 0;
    for (auto _ : state) {
        auto store = w->makeStore();
        DashboardView *view = w->makeView(*store);
        view->open(DashboardSection::timeline);
        view->show();
        if (!settle(*store)) {
            state.SkipWithError("no report");
            break;
        }
        QThreadPool::globalInstance()->waitForDone();
        shown = statusMB("VmRSS:");
        const double before = cpuSeconds();
        view->setSection(DashboardSection::overview);
        settle(*store);
        benchmark::DoNotOptimize(view->page()->grab());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThreadPool::globalInstance()->waitForDone();
        cpu = cpuSeconds() - before;
        left = statusMB("VmRSS:");
        delete view;
        store.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThreadPool::globalInstance()->waitForDone();
    }
    state.counters["timeline_MB"] = shown;
    state.counters["overview_MB"] = left;
    state.counters["switch_cpu_s"] = cpu;
}
BENCHMARK(BM_MillionMonthLeaveTimeline)->Unit(benchmark::kMillisecond)->Iterations(2);

// The timeline's search index over the month's blocks, as a new report's worker makes it.
void BM_MillionTimelineSearchIndex(benchmark::State &state)
{
    MillionWorld *w = millionWorld();
    if (!w) {
        state.SkipWithError("no database");
        return;
    }
    auto store = w->makeStore();
    store->setMakesTimeline(true);
    store->reload();
    if (!settle(*store)) {
        state.SkipWithError("no report");
        return;
    }
    const TimelineBlocks &blocks = store->report()->blocks;
    for (auto _ : state) {
        TimelineSearchIndex index(blocks);
        benchmark::DoNotOptimize(index.size());
    }
    state.counters["blocks"] = double(blocks.size());
}
BENCHMARK(BM_MillionTimelineSearchIndex)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // As the program does.
    memory::shareAllocatorPools();
    // The database is written before anything else runs, by a child of its own.
    QTemporaryDir scratch;
    benchScratch() = scratch.path();
    const QByteArray kept = qgetenv("PELLMORA_BENCH_MONTH_DB");
    millionPath() = kept.isEmpty() ? scratch.filePath(QStringLiteral("activity.sqlite")) : QString::fromLocal8Bit(kept);
    if (!writeMillionDatabase(millionPath()))
        millionPath().clear();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
