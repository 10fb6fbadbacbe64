// The dashboard window over a busy month: opening it to its first painted page, switching
// sections, and a keystroke in the websites filter over 5,000 sites.
#include "Analytics/ReportStore.h"
#include "Core/Categorizer.h"
#include "Platform/Settings.h"
#include "UI/Dashboard/AppsView.h"
#include "UI/Dashboard/DashboardView.h"
#include "UI/Dashboard/UsageList.h"
#include "UI/Dashboard/WebsitesView.h"
#include "UI/Kit/FilterField.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <random>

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

struct World {
    explicit World(int count, int sites)
        : settings(dir.filePath(QStringLiteral("Pellmora.conf")))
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
    DashboardView *makeView(ReportStore &store)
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
    QTemporaryDir dir;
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
