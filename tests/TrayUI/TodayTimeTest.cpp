// One figure for today's recorded time: the tray item's picture and tooltip, its panel and the
// dashboard's "Today" read the model's today report, whichever store loaded today last.
#include "ModelOverDatabase.h"
#include "support/TestSupport.h"
#include "App/AppModel.h"
#include "App/TrayItems.h"
#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "Storage/Database.h"

#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

struct TodayFixture : test::ModelOverDatabase {
    TodayFixture()
    {
        model = std::make_unique<AppModel>(test::modelDependencies(database, now));
    }

    void record(double seconds)
    {
        const ActivitySample sample { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), QStringLiteral("Notes"),
                                      std::nullopt, std::nullopt, std::nullopt, SessionKind::focus };
        ASSERT_TRUE(database.insert(sample, now - 3600, now - 3600 + seconds));
    }

    void loaded(ReportStore &store)
    {
        store.reload();
        ASSERT_TRUE(test::waitUntil([&] { return !store.isLoading(); }));
    }
};

} // namespace

TEST(TodayTime, TrayPanelAndDashboardShowTheNewestLoadOfToday)
{
    TodayFixture f;
    AppModel &model = *f.model;
    ActivityTrayItem item(model, f.settings);
    QSignalSpy changed(&model, &AppModel::todayReportChanged);

    f.loaded(model.today());
    EXPECT_EQ(model.todayTotal(), 0);
    EXPECT_EQ(changed.count(), 1);

    // The dashboard opens on today a little later and finds 27 seconds: the tray item, its
    // panel and the dashboard's "Today" follow at once, without waiting for the today store.
    f.record(27);
    f.loaded(model.dashboard());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(model.todayTotal(), 27);
    EXPECT_EQ(item.labelState().todayTotal, 27);
    ASSERT_TRUE(item.panelState().report);
    EXPECT_EQ(item.panelState().report->total, 27);
    EXPECT_TRUE(item.icon()->toolTip().endsWith(QStringLiteral("Today: 0m")));

    // The dashboard turned to yesterday: today's figure stays, and the next load of today by
    // the today store takes over.
    model.dashboard().step(-1);
    ASSERT_TRUE(test::waitUntil([&] { return !model.dashboard().isLoading(); }));
    EXPECT_EQ(model.todayTotal(), 27);
    f.record(90);
    f.loaded(model.today());
    EXPECT_EQ(model.todayTotal(), 117);
    EXPECT_EQ(item.labelState().todayTotal, 117);
    EXPECT_TRUE(item.icon()->toolTip().endsWith(QStringLiteral("Today: 1m")));
    QThreadPool::globalInstance()->waitForDone();
}

// A first day: the loop stores its first session a few seconds after the user's first input,
// long before the stores' own refresh (a minute for today's, 30 s for the dashboard). The next
// status poll sees the loop's session stored while today holds less than a minute, and the tray
// item and the dashboard show the session then. A row is loaded once; a day with a minute in it
// waits for the usual refresh.
TEST(TodayTime, SessionsStoredInTheDaysFirstMinuteShowAtTheNextStatusPoll)
{
    test::ModelOverDatabase f;
    std::optional<LiveActivity> live;
    AppModel::Dependencies d = test::modelDependencies(f.database, f.now);
    d.capture.live = [&] { return live; };
    for (std::function<void()> *service : { &d.services.startCapture, &d.services.startSystemMonitor, &d.services.startOptimizer,
                                            &d.services.startRecorder, &d.services.launchAtLoginSteps,
                                            &d.services.refreshBrowserPermissions })
        *service = [] {};
    f.model = std::make_unique<AppModel>(d);
    AppModel &model = *f.model;
    model.start();
    ASSERT_TRUE(test::waitUntil([&] { return model.todayReport() && !model.today().isLoading(); }));
    EXPECT_EQ(model.todayTotal(), 0);
    QSignalSpy loads(&model.today(), &ReportStore::reportChanged);
    const auto pollLoadsNothing = [&] {
        const qsizetype before = loads.count();
        model.pollStatus();
        QCoreApplication::processEvents();
        EXPECT_FALSE(model.today().isLoading());
        EXPECT_EQ(loads.count(), before);
    };
    const auto sample = [](const char *title) {
        return ActivitySample { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), QString::fromLatin1(title),
                                std::nullopt, std::nullopt, std::nullopt, SessionKind::focus };
    };
    const auto store = [&](const char *title, double start, double end) {
        live = LiveActivity { sample(title), f.now + start, f.now + end, std::nullopt };
        live->rowID = f.database.insert(live->sample, live->start, live->lastSeen);
        return live->rowID.has_value();
    };

    // The session in the loop before it is stored: nothing to load yet.
    live = LiveActivity { sample("Notes"), f.now - 100, f.now - 98, std::nullopt };
    pollLoadsNothing();

    struct Step {
        const char *title;
        double start, end, shown; // today's total once the poll's load is in
    };
    const Step firstMinute[] = { { "Notes", -100, -98, 2 }, { "Plan", -98, -30, 70 } };
    for (const Step &step : firstMinute) {
        SCOPED_TRACE(step.title);
        ASSERT_TRUE(store(step.title, step.start, step.end));
        model.pollStatus();
        ASSERT_TRUE(test::waitUntil([&] { return model.todayTotal() == step.shown; })) << "today shows " << model.todayTotal() << " s";
        ASSERT_TRUE(test::waitUntil([&] { return model.dashboard().report() && model.dashboard().report()->total == step.shown; }))
            << "the dashboard's report has " << (model.dashboard().report() ? model.dashboard().report()->total : -1) << " s";
        // Loaded once.
        ASSERT_TRUE(test::waitUntil([&] { return !model.today().isLoading() && !model.dashboard().isLoading(); }));
        pollLoadsNothing();
    }

    // Past the day's first minute a new row waits for the stores' refresh.
    ASSERT_TRUE(store("Letters", -30, -20));
    pollLoadsNothing();
    EXPECT_EQ(model.todayTotal(), 70);
    QThreadPool::globalInstance()->waitForDone();
}
