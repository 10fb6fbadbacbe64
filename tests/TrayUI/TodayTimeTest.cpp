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

// A row another program wrote from an hour ago to the year 3000, and one starting later today:
// the tray item, its panel and the dashboard's "Today" count the hour that passed and no more.
TEST(TodayTime, ARowRunningPastNowCountsOnlyTheTimeThatPassed)
{
    TodayFixture f;
    AppModel &model = *f.model;
    ActivityTrayItem item(model, f.settings);
    const ActivitySample sample { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"),
                                  QStringLiteral("Notes"), std::nullopt, std::nullopt, std::nullopt, SessionKind::focus };
    ASSERT_TRUE(f.database.insert(sample, f.now - 3600, Timestamp::fromSecondsSince1970(32'503'680'000)));
    ASSERT_TRUE(f.database.insert(sample, f.now + 600, f.now + 4000));

    f.loaded(model.today());
    EXPECT_EQ(model.todayTotal(), 3600);
    EXPECT_EQ(item.labelState().todayTotal, 3600);
    ASSERT_TRUE(item.panelState().report);
    const ActivityReport &report = *item.panelState().report;
    EXPECT_EQ(report.total, 3600);
    ASSERT_EQ(report.apps.size(), 1u);
    EXPECT_EQ(report.apps.front().duration, 3600);
    EXPECT_EQ(report.lastActivity, f.now);
    EXPECT_TRUE(item.icon()->toolTip().endsWith(QStringLiteral("Today: 1h 0m")));
    QThreadPool::globalInstance()->waitForDone();
}

// A first day: the loop stores its first session a few seconds after the user's first input,
// long before the stores' own refresh (a minute for today's, 30 s for the dashboard), and its
// first write may hold half a second. Until today holds a minute, the status poll loads a newly
// stored session and the loop's later writes, so the tray item and the dashboard follow them;
// an unchanged database loads nothing, and a day with a minute in it waits for the usual refresh.
TEST(TodayTime, TheDaysFirstMinuteFollowsTheLoopsWritesAtEachStatusPoll)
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
    const auto settled = [&] {
        return test::waitUntil([&] { return model.todayReport() && !model.today().isLoading() && !model.dashboard().isLoading(); });
    };
    ASSERT_TRUE(settled());
    EXPECT_EQ(model.todayTotal(), 0);
    QSignalSpy loads(&model.today(), &ReportStore::reportChanged);
    QSignalSpy dashboardLoads(&model.dashboard(), &ReportStore::reportChanged);

    const auto sample = [](const char *title) {
        return ActivitySample { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), QString::fromLatin1(title),
                                std::nullopt, std::nullopt, std::nullopt, SessionKind::focus };
    };
    // What the loop does before a poll: its session in memory only, a new row, the row's end
    // written again, or nothing.
    enum class Loop { open, newRow, grows, nothing };
    struct Step {
        const char *what;
        Loop loop;
        double start, end; // the live session, seconds from now
        std::optional<double> shown; // today's total after the poll; none: nothing is loaded
    };
    const Step steps[] = {
        { "the session not yet stored", Loop::open, -100, -98, std::nullopt },
        { "its first write", Loop::newRow, -100, -99.5, 0.5 },
        { "unchanged", Loop::nothing, -100, -99.5, std::nullopt },
        { "its end written 15 s later", Loop::grows, -100, -85, 15 },
        { "another session's first write", Loop::newRow, -85, -35, 65 },
        { "past the first minute, a new row", Loop::newRow, -35, -20, std::nullopt },
        { "past the first minute, a longer row", Loop::grows, -35, -5, std::nullopt },
    };
    double total = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const std::optional<qint64> row = live ? live->rowID : std::nullopt;
        live = LiveActivity { sample(step.what), f.now + step.start, f.now + step.end, row };
        if (step.loop == Loop::open) {
            live->rowID.reset();
        } else if (step.loop == Loop::newRow) {
            live->rowID = f.database.insert(live->sample, live->start, live->lastSeen);
        } else if (step.loop == Loop::grows) {
            ASSERT_TRUE(f.database.updateEnd(*live->rowID, live->lastSeen));
        }
        ASSERT_TRUE(live->rowID || step.loop == Loop::open);

        const qsizetype before = loads.count(), dashboardBefore = dashboardLoads.count();
        model.pollStatus();
        if (step.shown) {
            total = *step.shown;
            ASSERT_TRUE(test::waitUntil([&] { return model.todayTotal() == total; })) << "today shows " << model.todayTotal() << " s";
            ASSERT_TRUE(test::waitUntil([&] { return model.dashboard().report() && model.dashboard().report()->total == total; }))
                << "the dashboard's report has " << (model.dashboard().report() ? model.dashboard().report()->total : -1) << " s";
            ASSERT_TRUE(settled());
        } else {
            ASSERT_TRUE(settled());
            EXPECT_EQ(loads.count(), before);
            EXPECT_EQ(dashboardLoads.count(), dashboardBefore);
            EXPECT_EQ(model.todayTotal(), total);
        }
    }
    QThreadPool::globalInstance()->waitForDone();
}
