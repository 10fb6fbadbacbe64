// The resource log page over a seeded database: a day and a month, light and dark.
#include "UI/gallery/Gallery.h"

#include "Platform/SessionEvents.h"
#include "Storage/ResourceStore.h"
#include "UI/Performance/PerformanceServices.h"
#include "UI/ResourceLog/ResourceLogView.h"

#include "OrvantaCore/Config.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cmath>

namespace {

using namespace pellmora;

constexpr uint64_t MiB = 1ull << 20;
constexpr uint64_t GiB = 1ull << 30;

const QDateTime kMonthStart = QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC);
const QDateTime kNow = QDateTime(QDate(2026, 3, 31), QTime(18, 0), Qt::UTC);

orvanta::OptimizerConfig setup(int n)
{
    orvanta::OptimizerTuning tuning;
    tuning.idleMinutes = n == 0 ? 10 : 5;
    orvanta::OptimizerRules rules;
    rules.tiers[pellmora::gallery::appId("firefox-esr").toStdString()] = orvanta::AppTier::canWait;
    return orvanta::OptimizerConfig(true, tuning, rules);
}

// A working day from 08:00 to 19:00 on every day of March: busier afternoons, a memory-hungry
// browser, optimization off for the first ten days and two set-ups after. As most Linux computers
// log it: one kind of core, no RAM-traffic counters, no power per application.
void seed(ResourceStore &store)
{
    struct App {
        const char *id;
        const char *name;
        double gb;
    };
    // The biggest under the long name Debian gives its browser, as the summary's tile shows it.
    const App apps[] = {{"chromium", "Chromium Web Browser", 2.6}, {"firefox-esr", "Firefox ESR", 2.4},
                        {"code", "Visual Studio Code", 1.3},
                        {"org.gnome.Nautilus", "Files", 0.3},       {"slack", "Slack", 0.8},
                        {"org.gnome.Terminal", "Terminal", 0.1},    {"libreoffice-writer", "LibreOffice Writer", 0.6}};
    const QString firefox = gallery::appId("firefox-esr");
    for (int d = 0; d < 31; ++d) {
        const QDateTime day = kMonthStart.addDays(d);
        for (int i = 0; i < 11 * 60; i += 1) {
            const QDateTime at = day.addSecs(8 * 3600 + 60 * i);
            const double wave = 0.5 + 0.5 * std::sin((i + d * 37) / 45.0);
            SystemMinute m;
            m.minute = at;
            m.cpu = 0.15 + 0.3 * wave;
            m.cpuPerformance = 0.2 + 0.4 * wave;
            m.cpuEfficiency = 0;
            m.memoryUsed = uint64_t((7.5 + 4 * wave) * double(GiB));
            m.memoryTotal = 16 * GiB;
            m.swapUsed = uint64_t((0.5 + 1.5 * wave) * double(GiB));
            m.swapIn = i % 17 == 0 ? uint64_t(150 * wave) * MiB : 0;
            m.swapOut = 2 * MiB;
            m.pressure = wave > 0.85 ? 2 : 1;
            m.lagMilliseconds = i % 97 == 0 ? 800 : 30;
            const int hour = 8 + i / 60;
            m.activeSeconds = hour == 12 ? 10 : 45;
            m.idleSeconds = hour == 12 ? 20 : 10;
            m.awaySeconds = 60 - m.activeSeconds - m.idleSeconds;
            m.switches = 1 + i % 3;
            m.ssdRead = 2e7 + 1e8 * wave;
            m.ssdWrite = 1e7 + 5e7 * wave;
            m.ssdPeak = 4e8 + 3e8 * wave;
            m.config = d < 10 ? orvanta::OptimizerConfig::off() : setup(d < 20 ? 0 : 1);
            m.frozenApps = d < 10 ? 0 : 1.5;
            std::vector<AppMinute> rows;
            for (const App &a : apps) {
                AppMinute r;
                r.minute = at;
                r.appID = gallery::appId(a.id);
                r.name = QString::fromLatin1(a.name);
                r.memory = uint64_t(a.gb * (0.8 + 0.4 * wave) * double(GiB));
                r.memoryPeak = r.memory + 200 * MiB;
                r.resident = r.memory - r.memory / 8;
                r.cpu = a.gb / 4 * wave;
                r.pageins = 20;
                r.frontSeconds = r.appID == firefox ? 30 : 5;
                r.diskRead = 3 * MiB;
                r.diskWritten = MiB;
                r.state = d >= 10 && a.gb < 0.5 && i % 5 == 0 ? 2 : 0;
                rows.push_back(r);
            }
            store.write(m, rows);
            if (i % 97 == 0)
                store.add(ResourceEventKind::slowdown, std::nullopt,
                          QStringLiteral("The computer stalled for 0.8 s while Firefox ESR was in front."), std::nullopt, at);
            if (i == 30)
                store.add(ResourceEventKind::appOpened, EventApp {gallery::appId("slack"), QStringLiteral("Slack")},
                          QString(), std::nullopt, at);
            if (d >= 10 && i % 120 == 60)
                store.add(ResourceEventKind::freeze, EventApp {gallery::appId("org.gnome.Nautilus"), QStringLiteral("Files")},
                          QStringLiteral("Frozen after 10 minutes in the background."), std::nullopt, at);
        }
        store.add(ResourceEventKind::macSlept, std::nullopt, QString(), std::nullopt, day.addSecs(19 * 3600));
    }
    // Second rows of the last afternoon.
    std::vector<SystemSecond> seconds;
    const QDateTime from = kNow.addSecs(-3 * 3600);
    for (int i = 0; i < 3 * 3600; ++i) {
        const double wave = 0.5 + 0.5 * std::sin(i / 120.0);
        SystemSecond s;
        s.at = from.addSecs(i);
        s.cpu = 0.2 + 0.3 * wave + (i % 600 == 0 ? 0.4 : 0);
        s.ssdRead = i % 300 < 5 ? 9e8 : 2e7;
        s.ssdWrite = 1e7;
        s.lagMilliseconds = i % 1500 == 0 ? 1200 + i % 700 : 15;
        s.swapInRate = i % 300 < 5 ? 4e7 : 0;
        s.frontApp = gallery::appId("firefox-esr");
        seconds.push_back(s);
    }
    store.write(seconds);
    store.flush();
}

ResourceStore *galleryStore()
{
    static QTemporaryDir dir { gallery::scratchTemplate() };
    static std::unique_ptr<ResourceStore> store = [] {
        auto s = ResourceStore::open(dir.filePath(QStringLiteral("resources.sqlite")));
        if (s)
            seed(*s);
        return s;
    }();
    return store.get();
}

// The whole column at its natural height, so the gallery shows every section.
class FullPage : public QWidget {
public:
    explicit FullPage(const ResourceRange &range, const QString &title)
    {
        static FakeSessionEvents session;
        ResourceLogView::Environment env;
        env.store = [] { return galleryStore(); };
        env.session = &session;
        env.now = [] { return kNow; };
        env.cores = [] { return CoreCounts {8, 0}; };
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new ResourceLogView(env, this);
        layout->addWidget(m_view);
        m_view->setRange(range, title);
        QElapsedTimer timer;
        timer.start();
        while ((!m_view->data() || m_view->isLoading()) && timer.elapsed() < 30000) {
            QThreadPool::globalInstance()->waitForDone(50);
            QApplication::processEvents();
        }
    }
    QSize sizeHint() const override
    {
        QWidget *column = m_view->scrollArea()->widget();
        return {1000, column->sizeHint().height()};
    }

private:
    ResourceLogView *m_view;
};

const pellmora::gallery::Registration day("resource-log-day", [] {
    const QDateTime d = kMonthStart.addDays(30);
    return new FullPage({d, d.addDays(1)}, QStringLiteral("Today"));
}, pellmora::gallery::kDashboardContentWidth, {pellmora::gallery::kDashboardContentMinimum, 0});

const pellmora::gallery::Registration month("resource-log-month", [] {
    return new FullPage({kMonthStart, kMonthStart.addMonths(1)}, QStringLiteral("March 2026"));
}, pellmora::gallery::kDashboardContentWidth, {pellmora::gallery::kDashboardContentMinimum, 0});

} // namespace
