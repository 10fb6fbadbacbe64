#include "PageFixture.h"

#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/Components.h"
#include "UI/ResourceLog/EventList.h"
#include "UI/ResourceLog/LogTable.h"
#include "UI/ResourceLog/AppsCard.h"
#include "UI/ResourceLog/OptimizationImpactCard.h"
#include "UI/ResourceLog/ResourceLogCards.h"
#include "UI/ResourceLog/ResourceLogTexts.h"
#include "UI/ResourceLog/ResourceLogTiles.h"
#include "UI/ResourceLog/SpeedChartsCard.h"
#include "UI/ResourceLog/WorstMomentsCard.h"
#include "UI/ResourceLog/YourDayCard.h"
#include "UI/ResourceLog/SecondBySecondCard.h"
#include "UI/Kit/TextLabel.h"

#include <QPushButton>
#include <QCursor>
#include <QScrollBar>

using namespace pellmora;
using namespace pellmora::test;
using ResourceLogTexts::EventList;

namespace {

QStringList tileValues(TileRow *row)
{
    QStringList out;
    for (int i = 0; i < 4; ++i)
        if (StatCard *card = row->card(i))
            out << card->valueLabel()->text() + QStringLiteral(" | ") + card->detailLabel()->text();
    return out;
}

bool shown(QWidget *w)
{
    return w && w->isVisibleTo(w->window());
}

} // namespace

TEST_F(PageTest, MissingStoreShowsOnlyTheNotice)
{
    Settings::shared().setValue(QString::fromLatin1(SettingsKey::resourceLogEnabled), false);
    auto view = page(dayRange(seedDay()), false);
    EXPECT_EQ(view->state(), ResourceLogView::State::missingStore);
    EXPECT_EQ(view->noticeTitle()->text(), "The resource log couldn't be opened");
    EXPECT_EQ(view->noticeMessage()->text(), "Its file at " + storePath() + " isn't readable.");
    EXPECT_FALSE(shown(view->emptySettingsButton()));
    EXPECT_FALSE(shown(view->section(QStringLiteral("summaryTiles"))));
}

TEST_F(PageTest, EmptyRangeWithTheLogOnAndOff)
{
    auto view = page(dayRange(utc("2026-02-01T00:00:00Z")));
    EXPECT_EQ(view->state(), ResourceLogView::State::empty);
    EXPECT_EQ(view->noticeTitle()->text(), "Nothing logged in this range yet");
    EXPECT_FALSE(shown(view->emptySettingsButton()));

    Settings::shared().setValue(QString::fromLatin1(SettingsKey::resourceLogEnabled), false);
    auto off = page(dayRange(utc("2026-02-01T00:00:00Z")));
    EXPECT_EQ(off->noticeTitle()->text(), "The resource log is off");
    EXPECT_EQ(off->noticeMessage()->text(), "Switch it on in Settings \u203A Optimization to record which apps use your "
                                            "memory and CPU through the day.");
    ASSERT_TRUE(shown(off->emptySettingsButton()));
    off->emptySettingsButton()->click();
    EXPECT_EQ(openSettingsCalls, 1);
    EXPECT_EQ(Settings::shared().string(QString::fromLatin1(SettingsKey::settingsTab)), "optimization");
}

TEST_F(PageTest, LogOffButRowsPresentShowsTheFullPage)
{
    fillDay(*store, seedDay());
    Settings::shared().setValue(QString::fromLatin1(SettingsKey::resourceLogEnabled), false);
    auto view = page(dayRange(seedDay()));
    EXPECT_EQ(view->state(), ResourceLogView::State::full);
    EXPECT_FALSE(shown(view->noticeTitle()));
}

TEST_F(PageTest, LoadingStateBeforeTheFirstLoad)
{
    fillDay(*store, seedDay());
    store->flush();
    ResourceLogView view(environment());
    view.setRange(dayRange(seedDay()), QStringLiteral("Today"));
    EXPECT_EQ(view.state(), ResourceLogView::State::loading);
    ASSERT_TRUE(waitUntil([&] { return view.state() == ResourceLogView::State::full; }));
}

TEST_F(PageTest, SeededDay)
{
    fillDay(*store, seedDay());
    auto view = page(dayRange(seedDay()));
    ASSERT_EQ(view->state(), ResourceLogView::State::full);
    const LogData &data = *view->data();
    EXPECT_EQ(data.bucket, 300);
    EXPECT_EQ(data.series.size(), 36u);
    EXPECT_EQ(data.slowdownCount, 7);
    EXPECT_EQ(data.configs.size(), 2u);
    EXPECT_EQ(data.stalls.size(), 1u); // 150 ms and 10 ms stalls are dropped
    EXPECT_EQ(data.memorySeries.size(), 36u * 3);

    EXPECT_EQ(tileValues(view->summaryTiles()),
              (QStringList {"45m | 25% of 3h logged", "180 MB | 180 MB read back", "7 | moments you'd have felt",
                            "Firefox | 2 GB on average, 3 GB at most"}));
    EXPECT_EQ(tileValues(view->behaviourTiles()),
              (QStringList {"2h | 67% of the time logged", "1h | 30m idle \u00B7 30m locked or asleep",
                            "360 | about 180 per hour at the computer", "09:00 | 40m at the computer"}));
    for (const char *name : {"impact", "behaviourTiles", "yourDay", "memory", "cpuRow", "speed", "seconds", "moments",
                             "slowdowns", "apps", "optimizerLog", "dayLog"})
        EXPECT_TRUE(shown(view->section(QString::fromLatin1(name)))) << name;

    // Worst moments: the one stall of 200 ms or more, the busiest SSD and RAM seconds first.
    WorstMomentsCard *moments = view->momentsCard();
    EXPECT_EQ(moments->groupTitles(),
              (QStringList {"Longest freezes", "Busiest SSD seconds", "Busiest RAM seconds"}));
    ASSERT_EQ(moments->rows(0).size(), 1u);
    EXPECT_EQ(moments->rows(0)[0][1], "2.3 s frozen");
    // Nothing was in front: no separator is left hanging.
    EXPECT_EQ(moments->rows(0)[0][2], "CPU 13% \u00B7 swap back in 0 bytes/s");
    EXPECT_EQ(moments->rows(1).size(), 5u);
    EXPECT_EQ(moments->rows(1)[0][1], "1.2 GB/s");
    // The application in front by the name the log recorded for it.
    EXPECT_EQ(moments->rows(1)[0][2], "CPU 30% \u00B7 swap back in 0 bytes/s \u00B7 in front: Firefox");
    EXPECT_EQ(moments->rows(2)[0][1], "15.5 GB/s");
}

TEST_F(PageTest, AppsTable)
{
    fillDay(*store, seedDay());
    auto view = page(dayRange(seedDay()));
    LogTableModel *model = view->appsTable()->tableModel();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->columnCount(), 11);
    auto row = [&](int r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->data(model->index(r, c), Qt::DisplayRole).toString();
        return cells;
    };
    EXPECT_EQ(row(0), (QStringList {"Firefox", "2 GB", "3 GB", "256 MB", "35%", "1h 30m", "10m", "18,000", "180 MB",
                                    "\u2014", "\u2014"}));
    EXPECT_EQ(row(1)[4], "1.2 cores");
    EXPECT_EQ(row(1)[10], "0.5 W");
    EXPECT_EQ(row(2)[0], "<b>Shell</b>"); // outside text stays plain
    EXPECT_EQ(model->data(model->index(0, 0), LogTableModel::AppIdRole).toString(), "org.mozilla.firefox");

    // A narrower card has pairs of columns share one, the names keeping room for about twenty
    // characters; narrower than even that allows, the names give way to about twelve and then
    // the table scrolls sideways, the value columns keeping their widths.
    LogTableView *table = view->appsTable();
    EXPECT_EQ(model->foldedPairs(), 0);
    view->resize(760, 900);
    QCoreApplication::processEvents();
    EXPECT_GT(model->foldedPairs(), 0);
    EXPECT_GE(table->columnWidth(0), table->nameMinimum());
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
    view->resize(400, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->foldedPairs(), model->pairCount());
    const int valueWidth = table->columnWidth(1);
    EXPECT_EQ(table->columnWidth(0), table->nameLeast());
    EXPECT_LT(table->nameLeast(), table->nameMinimum());
    EXPECT_GE(table->horizontalScrollBar()->maximum(), 1);
    view->resize(300, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(table->columnWidth(1), valueWidth);
    // Wide again, a column each.
    view->resize(1400, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->foldedPairs(), 0);
    EXPECT_EQ(model->columnCount(), 11);
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
}

TEST_F(PageTest, FortyAppsAtMost)
{
    const QDateTime at = seedDay().addSecs(9 * 3600);
    SystemMinute m;
    m.minute = at;
    m.activeSeconds = 60;
    std::vector<AppMinute> apps;
    for (int i = 0; i < 41; ++i) {
        AppMinute a;
        a.minute = at;
        a.appID = QStringLiteral("app.%1").arg(i);
        a.name = QStringLiteral("App %1").arg(i);
        a.memory = uint64_t(100 - i) * MiB;
        apps.push_back(a);
    }
    store->write(m, apps);
    auto view = page(dayRange(seedDay()));
    EXPECT_EQ(view->data()->summaries.size(), 41u);
    EXPECT_EQ(view->appsTable()->tableModel()->rowCount(), 40);
    EXPECT_EQ(view->data()->memorySeries.size(), 5u);
    // No second rows: no worst moments, the second-by-second card all the same.
    EXPECT_FALSE(shown(view->section(QStringLiteral("moments"))));
    EXPECT_TRUE(shown(view->section(QStringLiteral("seconds"))));
    EXPECT_FALSE(shown(view->section(QStringLiteral("speed"))));
}

TEST_F(PageTest, EventLists)
{
    fillDay(*store, seedDay());
    auto view = page(dayRange(seedDay()));
    EventListPanel *slow = view->eventList(int(EventList::slowdowns));
    EXPECT_EQ(slow->count(), 7);
    EXPECT_EQ(slow->model()->rowCount(), 6);
    EXPECT_EQ(slow->moreCount(), 1);
    EXPECT_EQ(slow->moreButton()->text(), "Show 1 more");
    slow->moreButton()->click();
    EXPECT_EQ(slow->model()->rowCount(), 7);
    EXPECT_FALSE(shown(slow->moreButton()));

    EventListPanel *what = view->eventList(int(EventList::optimizer));
    ASSERT_EQ(what->count(), 3); // configChanged, runaway, pressure: newest first
    EXPECT_EQ(what->model()->data(what->model()->index(0, 0)).toString(), "Setup changed");
    EXPECT_EQ(what->model()->data(what->model()->index(1, 0)).toString(), "Runaway CPU");
    EXPECT_EQ(what->model()->data(what->model()->index(1, 0), EventListModel::AppNameRole).toString(), "Firefox");
    EventListPanel *day = view->eventList(int(EventList::day));
    EXPECT_EQ(day->count(), 3);
    EXPECT_TRUE(shown(day->view()));
    EXPECT_FALSE(shown(day->emptyLabel()));
    // The shown rows fill the list's height: the page scrolls, not the list.
    EXPECT_EQ(day->view()->height(), [&] {
        int h = 0;
        for (int r = 0; r < day->model()->rowCount(); ++r)
            h += day->view()->rowHeight(day->model()->index(r, 0), day->view()->viewport()->width());
        return h;
    }());
}

TEST_F(PageTest, EmptyEventListsFollowTheOptimizerSetting)
{
    SystemMinute m;
    m.minute = seedDay().addSecs(3600);
    store->write(m, {});
    auto view = page(dayRange(seedDay()));
    ASSERT_EQ(view->state(), ResourceLogView::State::full);
    EventListPanel *what = view->eventList(int(EventList::optimizer));
    EXPECT_TRUE(shown(what->emptyLabel()));
    EXPECT_EQ(what->emptyLabel()->text(), ResourceLogTexts::emptyText(EventList::optimizer, false));
    Settings::shared().setValue(QString::fromLatin1(SettingsKey::optimizerEnabled), true);
    EXPECT_EQ(what->emptyLabel()->text(), "The optimizer hasn't needed to do anything in this range.");
    EXPECT_EQ(view->eventList(int(EventList::slowdowns))->emptyLabel()->text(),
              "None \u2014 the computer never stalled for long enough to notice in this range.");
    EXPECT_FALSE(shown(view->section(QStringLiteral("behaviourTiles"))));
    EXPECT_FALSE(shown(view->section(QStringLiteral("yourDay"))));
}

TEST_F(PageTest, ShowMoreSurvivesANewLoad)
{
    const QDateTime start = seedDay().addSecs(9 * 3600);
    SystemMinute m;
    m.minute = start;
    store->write(m, {});
    for (int i = 0; i < 350; ++i)
        store->add(ResourceEventKind::power, std::nullopt, QString(), std::nullopt, start.addSecs(i));
    auto view = page(dayRange(seedDay()));
    EventListPanel *day = view->eventList(int(EventList::day));
    EXPECT_EQ(day->model()->rowCount(), 8);
    const int expected[][2] = {{108, 100}, {208, 100}, {308, 42}};
    EXPECT_EQ(day->moreCount(), 100);
    for (const auto &e : expected) {
        day->showMore();
        EXPECT_EQ(day->model()->rowCount(), e[0]);
        EXPECT_EQ(day->moreCount(), e[1]);
    }
    day->showMore();
    EXPECT_EQ(day->model()->rowCount(), 350);
    EXPECT_EQ(day->moreCount(), 0);
    view->reload();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    EXPECT_EQ(day->model()->rowCount(), 350);
}

TEST_F(PageTest, WeekAndMonth)
{
    fillMonth(*store);
    auto week = page(weekRange());
    EXPECT_EQ(week->data()->bucket, 3600);
    EXPECT_EQ(week->data()->series.size(), 7u * 3);
    EXPECT_EQ(week->data()->slowdownCount, 49);
    auto month = page(monthRange());
    EXPECT_EQ(month->data()->bucket, 14400);
    EXPECT_EQ(month->data()->slowdownCount, 31 * 7);
    EXPECT_EQ(month->summaryTiles()->card(2)->valueLabel()->text(), "217");
    EXPECT_EQ(month->summaryTiles()->card(0)->detailLabel()->text(), "25% of 93h logged");
}

TEST_F(PageTest, SlowdownsCountedBeyondTheListedEvents)
{
    const QDateTime start = seedDay().addSecs(9 * 3600);
    SystemMinute m;
    m.minute = start;
    store->write(m, {});
    for (int i = 0; i < 2100; ++i)
        store->add(ResourceEventKind::slowdown, std::nullopt, QString(), std::nullopt, start.addSecs(i));
    for (int i = 0; i < 10; ++i)
        store->add(ResourceEventKind::power, std::nullopt, QString(), std::nullopt, start.addSecs(3000 + i));
    auto view = page(dayRange(seedDay()));
    EXPECT_EQ(view->data()->events.size(), 2000u);
    EXPECT_EQ(view->data()->slowdownCount, 2100);
    EXPECT_EQ(view->summaryTiles()->card(2)->valueLabel()->text(), "2100");
}

TEST_F(PageTest, ASupersededLoadNeverReplacesTheNewerRange)
{
    fillMonth(*store);
    store->flush();
    ResourceLogView view(environment());
    view.resize(1100, 900);
    view.show();
    // The month is slower to read than the day picked right after it.
    view.setRange(monthRange(), QStringLiteral("March 2026"));
    view.setRange(dayRange(seedDay()), QStringLiteral("Today"));
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    pool.waitForDone();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.data().has_value());
    EXPECT_EQ(view.data()->bucket, 300);
    EXPECT_EQ(view.data()->slowdownCount, 7);
}

TEST_F(PageTest, ANewRangeKeepsTheOldSectionsUntilItsDataIsIn)
{
    fillMonth(*store);
    auto view = page(dayRange(seedDay()));
    view->setRange(weekRange(), QStringLiteral("This Week"));
    EXPECT_EQ(view->state(), ResourceLogView::State::full); // no spinner again
    EXPECT_EQ(view->data()->bucket, 300);
    ASSERT_TRUE(waitUntil([&] { return view->data()->bucket == 3600; }));
}

TEST_F(PageTest, ImpactCardOnTheSeededDay)
{
    fillDay(*store, seedDay());
    auto view = page(dayRange(seedDay()));
    OptimizationImpactCard *card = view->impactCard();
    const QStringList texts = card->visibleTexts();
    EXPECT_TRUE(texts.contains("Setup 1")) << texts.join(" / ").toStdString();
    EXPECT_TRUE(texts.contains("1h 30m counted"));
    EXPECT_TRUE(texts.contains("Time under memory pressure"));
    EXPECT_TRUE(texts.contains("Slowdowns per hour"));
    EXPECT_FALSE(texts.contains(QString::fromUtf8(OptimizationImpact::kNothingYet)));
    EXPECT_EQ(card->table()->tableModel()->rowCount(), 2);
    EXPECT_EQ(card->table()->tableModel()->data(card->table()->tableModel()->index(0, 0)).toString(), "Optimization off");
    EXPECT_EQ(card->charts().size(), 4);
}

TEST_F(PageTest, ImpactCardStates)
{
    OptimizationImpactCard card([this] { ++openSettingsCalls; });
    card.resize(900, 600);
    card.show();
    QStringList texts = card.visibleTexts();
    EXPECT_TRUE(texts.contains(QString::fromUtf8(OptimizationImpact::kNothingYet)));
    EXPECT_FALSE(card.table()->isVisible());

    ConfigGroup off;
    off.id = 1;
    off.key = QStringLiteral("off");
    off.stats.minutes = 40;
    card.setGroups({off});
    texts = card.visibleTexts();
    EXPECT_TRUE(texts.contains(QString::fromUtf8(OptimizationImpact::kNoSetups)));
    EXPECT_FALSE(texts.contains(QString::fromUtf8(OptimizationImpact::kNoBaseline)));
    EXPECT_TRUE(card.table()->isVisible());
    card.openSettingsButton()->click();
    EXPECT_EQ(openSettingsCalls, 1);

    ConfigGroup a = off;
    a.id = 2;
    a.key = QStringLiteral("on|a");
    a.label = QStringLiteral("Focus");
    card.setGroups({a});
    texts = card.visibleTexts();
    EXPECT_TRUE(texts.contains(QString::fromUtf8(OptimizationImpact::kNoBaseline)));
    EXPECT_FALSE(texts.contains("Time under memory pressure"));
}

TEST_F(PageTest, AReloadWithANewEventKeepsTheVisibleRowsInPlace)
{
    fillDay(*store, seedDay());
    auto view = page(dayRange(seedDay()));
    ASSERT_EQ(view->state(), ResourceLogView::State::full);
    QScrollArea *scroll = view->scrollArea();
    QWidget *viewport = scroll->viewport();
    EventListPanel *day = view->eventList(int(EventList::day));
    ASSERT_GE(day->model()->rowCount(), 2);
    // The user has scrolled to "What happened" and points at its second row, the page laid out.
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    };
    settle();
    scroll->ensureWidgetVisible(day, 0, 200);
    settle();
    QListView *rows = day->view();
    auto rowTop = [&](int64_t id) -> std::optional<int> {
        const auto &events = day->model()->events();
        for (int r = 0; r < day->model()->rowCount(); ++r)
            if (events[size_t(r)].id == id)
                return rows->viewport()->mapTo(viewport, rows->visualRect(day->model()->index(r)).topLeft()).y();
        return std::nullopt;
    };
    std::vector<std::pair<int64_t, int>> before;
    for (int r = 0; r < day->model()->rowCount(); ++r) {
        const int64_t id = day->model()->events()[size_t(r)].id;
        before.emplace_back(id, *rowTop(id));
    }
    const QRect second = rows->visualRect(day->model()->index(1));
    QCursor::setPos(rows->viewport()->mapToGlobal(second.center()));
    const int moreTop = day->moreButton()->isVisible() ? day->moreButton()->mapTo(viewport, QPoint()).y() : 0;

    // A new event, the newest, lands at the top of the list.
    store->add(ResourceEventKind::power, std::nullopt, QStringLiteral("Plugged in."), std::nullopt,
               seedDay().addSecs(9 * 3600 + 7150));
    store->flush();
    view->reload();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    settle();
    ASSERT_EQ(day->count(), int(before.size()) + 1);
    ASSERT_EQ(day->model()->events()[0].detail, "Plugged in.");

    for (const auto &[id, y] : before) {
        if (const auto now = rowTop(id)) {
            EXPECT_EQ(*now, y) << "event " << id;
        }
    }
    // The row under the pointer is the one that was there.
    EXPECT_EQ(rows->indexAt(rows->viewport()->mapFromGlobal(QCursor::pos())).row(), 2);
    if (moreTop > 0 && day->moreButton()->isVisible()) {
        EXPECT_GE(day->moreButton()->mapTo(viewport, QPoint()).y(), moreTop);
    }
    // Near the page's end the rows were kept in place with no blank left below the last card,
    // there or scrolled back up.
    QWidget *column = scroll->widget();
    const auto endsAtItsContent = [&] {
        return column->height() == std::max(viewport->height(), column->heightForWidth(column->width()));
    };
    EXPECT_TRUE(endsAtItsContent()) << column->height() << " for " << column->heightForWidth(column->width());
    scroll->verticalScrollBar()->setValue(0);
    settle();
    EXPECT_TRUE(endsAtItsContent()) << column->height() << " for " << column->heightForWidth(column->width());
}
