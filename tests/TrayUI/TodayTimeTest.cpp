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
