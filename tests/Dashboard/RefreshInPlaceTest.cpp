// The dashboard's refresh, as its 30-second timer runs it (the store reloads and the window hands
// the page the new report): what the user set survives, and a report that did not change
// rebuilds nothing.
#include "DashboardFixture.h"

#include "UI/Charts/Charts.h"
#include "UI/Dashboard/AppsView.h"
#include "UI/Dashboard/DashboardView.h"
#include "UI/Dashboard/DateControls.h"
#include "UI/Dashboard/DetailHeader.h"
#include "UI/Dashboard/DetailParts.h"
#include "UI/Dashboard/OverviewView.h"
#include "UI/Dashboard/ProjectsView.h"
#include "UI/Dashboard/TimelineModel.h"
#include "UI/Dashboard/TimelineView.h"
#include "UI/Dashboard/UsageList.h"
#include "UI/Dashboard/WebsitesView.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/FilterField.h"
#include "UI/Kit/WidgetSlot.h"

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

const QString firefox = QStringLiteral("org.mozilla.firefox");

// Every widget below a pane, to tell whether a refresh made any of them again.
struct Widgets {
    explicit Widgets(QWidget *pane)
    {
        raw = pane->findChildren<QWidget *>();
        std::sort(raw.begin(), raw.end());
        for (QWidget *w : std::as_const(raw))
            kept.append(w);
    }
    int deleted() const
    {
        return int(std::count_if(kept.begin(), kept.end(), [](const QPointer<QWidget> &w) { return w.isNull(); }));
    }
    QList<QPointer<QWidget>> kept;
    QList<QWidget *> raw;
};

class RefreshInPlace : public ::testing::Test {
protected:
    void SetUp() override
    {
        DashboardView::Host host;
        host.store = f.store.get();
        host.settings = &f.settings;
        host.categorizer = &f.categorizer;
        host.liveSubtitle = [] { return QStringLiteral("Live"); };
        view = new DashboardView(host);
        view->show();
        QApplication::setActiveWindow(view);
        ASSERT_TRUE(f.load());
    }
    void TearDown() override { delete view.data(); }

    // What the 30-second timer does: reload the store, which hands the page its new report.
    void refresh()
    {
        ASSERT_TRUE(f.load());
        QApplication::processEvents();
    }
    // A few more minutes of Firefox on a page already listed: the report changes.
    void browseMore()
    {
        f.source->list << fixtureSession(100, wall(2026, 3, 11, 13, 0), 240, firefox, QStringLiteral("Firefox"),
                                         QStringLiteral("Pull requests"), QStringLiteral("https://github.com/pulls"),
                                         QStringLiteral("github.com"));
    }
    // Waits for widgets replaced during the refresh to be deleted, as the event loop does.
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    // The pointer over a session of the timeline's first day, its move sent to the strip as the
    // window system would (where the cursor already is from an earlier test, a move to it would
    // send nothing; and no enter Qt would pair with a leave): the readout tells that session.
    static void pointAtASession(DayStripsView *strips)
    {
        ASSERT_TRUE(strips);
        ASSERT_FALSE(strips->model().days().empty());
        StripCanvas *canvas = strips->strips(0).front();
        ASSERT_GT(canvas->width(), 100);
        std::optional<int> x;
        for (int at = 0; at < canvas->width() && !x; ++at)
            if (strips->model().hoverAt(strips->model().days()[0], false, at, canvas->width()).session)
                x = at;
        ASSERT_TRUE(x);
        const QPointF point(*x, canvas->height() / 2.0);
        QMouseEvent move(QEvent::MouseMove, point, canvas->mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        ASSERT_TRUE(strips->hover());
        ASSERT_FALSE(strips->readoutTexts().contains(DayStripsModel::pointerHint()));
    }

    DashboardFixture f;
    QPointer<DashboardView> view;
};

} // namespace

TEST_F(RefreshInPlace, AppsKeepTheSelectedRowTheFilterAndFocusAndRebuildNothingWhenNothingChanged)
{
    view->setSection(DashboardSection::apps);
    auto *page = qobject_cast<AppsView *>(view->page());
    ASSERT_NE(page, nullptr);
    page->list()->selectId(firefox);
    AppDetailView *detail = page->detail();
    ASSERT_NE(detail, nullptr);
    detail->itemsCard()->filterField()->setText(QStringLiteral("pull"));
    auto *field = detail->itemsCard()->filterField()->findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    settle();
    ASSERT_TRUE(field->hasFocus());

    // The same report again: not one widget of the detail pane is made anew.
    const Widgets before(detail);
    refresh();
    settle();
    EXPECT_EQ(page->detail(), detail);
    EXPECT_EQ(before.deleted(), 0);
    EXPECT_EQ(Widgets(detail).raw, before.raw);

    // A report with more time: the selection, the filter, the focus and the chart stay.
    QWidget *chart = detail->chartSlot()->widget();
    browseMore();
    refresh();
    settle();
    EXPECT_EQ(page->list()->selectedId(), firefox);
    EXPECT_EQ(page->list()->currentIndex().data(UsageListModel::IdRole).toString(), firefox);
    EXPECT_EQ(page->detail(), detail);
    EXPECT_EQ(detail->itemsCard()->filterField()->text(), QStringLiteral("pull"));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(detail->chartSlot()->widget(), chart);
    EXPECT_EQ(detail->header()->content().duration, 1200 + 600 + 300 + 240 + 700);
}

TEST_F(RefreshInPlace, WebsitesKeepTheirDetailAndRowsWhenNothingChanged)
{
    view->setSection(DashboardSection::websites);
    auto *page = qobject_cast<WebsitesView *>(view->page());
    ASSERT_NE(page, nullptr);
    page->list()->selectId(QStringLiteral("github.com"));
    auto *detail = page->detail();
    ASSERT_NE(detail, nullptr);
    detail->pagesCard()->filterField()->setText(QStringLiteral("issues"));
    settle();

    const Widgets before(detail);
    refresh();
    settle();
    EXPECT_EQ(page->detail(), detail);
    EXPECT_EQ(before.deleted(), 0);
    EXPECT_EQ(Widgets(detail).raw, before.raw);

    browseMore();
    refresh();
    settle();
    EXPECT_EQ(page->list()->selectedId(), QStringLiteral("github.com"));
    EXPECT_EQ(detail->pagesCard()->filterField()->text(), QStringLiteral("issues"));
    EXPECT_EQ(detail->pagesCard()->shownItems().size(), 1u);
}

TEST_F(RefreshInPlace, ProjectsKeepTheirDetailWhenNothingChanged)
{
    // The editor's sessions belong to a project, as the capture loop records them.
    for (ActivitySession &s : f.source->list)
        if (s.bundleID == QStringLiteral("com.microsoft.VSCode"))
            s.project = QStringLiteral("pellmora");
    refresh();
    view->setSection(DashboardSection::projects);
    auto *page = qobject_cast<ProjectsView *>(view->page());
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->showsEmptyState());
    ProjectDetailView *detail = page->detail();
    ASSERT_NE(detail, nullptr);
    detail->filterField()->setText(QStringLiteral("cpp"));
    settle();

    const Widgets before(detail);
    refresh();
    settle();
    EXPECT_EQ(page->detail(), detail);
    EXPECT_EQ(before.deleted(), 0);
    EXPECT_EQ(Widgets(detail).raw, before.raw);
    EXPECT_EQ(detail->filterField()->text(), QStringLiteral("cpp"));
    // The rules button sits in the window's toolbar, not in a row of the page.
    ASSERT_NE(page->rulesButton(), nullptr);
    EXPECT_TRUE(page->rulesButton()->isVisible());
    EXPECT_FALSE(page->isAncestorOf(page->rulesButton()));
}

TEST_F(RefreshInPlace, TheOverviewChartKeepsTheHoveredHour)
{
    view->setSection(DashboardSection::overview);
    auto *page = qobject_cast<OverviewView *>(view->page());
    ASSERT_NE(page, nullptr);
    ActivityChart *chart = page->activityChart();
    ASSERT_NE(chart, nullptr);
    chart->setHovered(wall(2026, 3, 11, 10, 30));
    const auto selected = chart->selectedBucket();
    ASSERT_TRUE(selected.has_value());

    browseMore();
    refresh();
    settle();
    EXPECT_EQ(page->activityChart(), chart);
    EXPECT_EQ(chart->selectedBucket(), selected);
    // The new minutes are drawn: 13:00 now has a bar.
    double at13 = 0;
    for (const auto &bar : chart->model().bars())
        if (bar.start == wall(2026, 3, 11, 13))
            at13 += bar.value;
    EXPECT_GT(at13, 0);
}

// A week on the overview is loaded without its sessions; the apps page, whose detail charts them,
// waits for a load that keeps them rather than draw itself from a summary.
TEST_F(RefreshInPlace, APageThatShowsSessionsWaitsForThem)
{
    f.store->setMode(RangeMode::week);
    view->setSection(DashboardSection::overview);
    ASSERT_TRUE(f.load());
    EXPECT_FALSE(f.store->report()->hasSessions);
    const double total = f.store->report()->total;
    EXPECT_GT(total, 0);

    const int before = f.published;
    view->setSection(DashboardSection::apps);
    // Until they come a note says so, rather than an apps page telling of no activity.
    auto *note = qobject_cast<EmptyActivityView *>(view->page());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->titleLabel()->text(), QStringLiteral("Loading sessions…"));
    EXPECT_TRUE(f.store->isLoading());
    ASSERT_TRUE(waitUntil([&] { return f.published > before && !f.store->isLoading(); }));
    settle();
    auto *page = qobject_cast<AppsView *>(view->page());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(f.store->report()->hasSessions);
    EXPECT_DOUBLE_EQ(f.store->report()->total, total);
    ASSERT_NE(page->detail(), nullptr);
    auto *chart = page->detail()->findChild<UsageTrendChart *>();
    ASSERT_NE(chart, nullptr);
    EXPECT_GT(chart->model().valueMax(), 0);

    // Back on the overview the report with sessions serves: nothing is loaded.
    const int published = f.published;
    view->setSection(DashboardSection::overview);
    EXPECT_FALSE(f.store->isLoading());
    EXPECT_EQ(f.published, published);
}

// The timeline's refresh, as the 30-second timer runs it on a week: the strips keep their row's
// height and place (no band opens under their note, their legend does not cover the first day's
// header), and the list keeps the row the user scrolled to at the top.
TEST_F(RefreshInPlace, TheTimelineKeepsItsStripsRowAndScrollPlace)
{
    // A week of working days, so the strips have several rows and the list scrolls.
    for (int day = 9; day <= 10; ++day)
        for (const ActivitySession &s : fixtureDay()) {
            ActivitySession copy = s;
            copy.id += 100 * day;
            copy.start = copy.start - (11 - day) * 86400.0;
            copy.end = copy.end - (11 - day) * 86400.0;
            f.source->list << copy;
        }
    f.store->setMode(RangeMode::week);
    ASSERT_TRUE(f.load());
    view->resize(DashboardView::kMinimumWidth, DashboardView::kMinimumHeight);
    view->setSection(DashboardSection::timeline);
    // The week was loaded for the overview, without its sessions: the timeline waits for them.
    EXPECT_FALSE(f.store->report()->hasSessions);
    EXPECT_TRUE(f.store->isLoading());
    ASSERT_TRUE(f.load());
    settle();
    auto *page = qobject_cast<TimelineView *>(view->page());
    ASSERT_NE(page, nullptr);
    TimelineListView *list = page->listView();
    TimelineModel *model = page->model();
    settle();

    // The strips' row and widget agree, and the first day's header starts below them.
    const auto checkLayout = [&](const char *when) {
        const QModelIndex strips = model->index(0);
        QWidget *holder = list->indexWidget(strips);
        ASSERT_NE(holder, nullptr) << when;
        const QRect row = list->visualRect(strips);
        EXPECT_EQ(holder->geometry(), row) << when;
        EXPECT_EQ(row.height(), holder->layout()->totalHeightForWidth(row.width())) << when;
        int day = -1;
        for (int r = 1; r < model->rowCount() && day < 0; ++r)
            if (model->rowAt(r).kind == TimelineModel::Kind::day)
                day = r;
        ASSERT_GT(day, 0) << when;
        EXPECT_GE(list->visualRect(model->index(day)).top(), holder->geometry().bottom()) << when;
    };
    checkLayout("on arrival");

    // Refreshed at the top: same layout, with a new stretch of browsing today.
    browseMore();
    refresh();
    settle();
    checkLayout("after a refresh at the top");
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    browseMore();
    f.source->list.last().id = 101;
    f.source->list.last().start = wall(2026, 3, 11, 14, 0);
    f.source->list.last().end = wall(2026, 3, 11, 14, 5);
    refresh();
    settle();
    checkLayout("after a second refresh");

    // Scrolled down to a block of an earlier day: a refresh that adds a block above it keeps
    // that block at the top.
    ASSERT_GT(list->verticalScrollBar()->maximum(), 2);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() - 1);
    settle();
    const QModelIndex top = list->indexAt(QPoint(1, 1));
    ASSERT_TRUE(top.isValid());
    const QString topText = top.data(Qt::DisplayRole).toString();
    const int topKind = top.data(TimelineModel::KindRole).toInt();
    browseMore();
    f.source->list.last().id = 102;
    f.source->list.last().start = wall(2026, 3, 11, 15, 0);
    f.source->list.last().end = wall(2026, 3, 11, 15, 5);
    refresh();
    settle();
    const QModelIndex after = list->indexAt(QPoint(1, 1));
    EXPECT_EQ(after.data(TimelineModel::KindRole).toInt(), topKind);
    EXPECT_EQ(after.data(Qt::DisplayRole).toString(), topText);
    checkLayout("after a refresh scrolled down");
}

// The pointer resting on a day's strip while the refresh brings new strips: the readout still
// tells what is under it, not the hint to move the pointer.
TEST_F(RefreshInPlace, TheTimelineReadoutStaysUnderARestingPointer)
{
    view->setSection(DashboardSection::timeline);
    settle();
    auto *page = qobject_cast<TimelineView *>(view->page());
    ASSERT_NE(page, nullptr);
    QPointer<DayStripsView> strips = page->stripsView();
    ASSERT_NO_FATAL_FAILURE(pointAtASession(strips));
    const QStringList pointed = strips->readoutTexts();

    browseMore();
    refresh();
    settle();
    ASSERT_NE(page->stripsView(), strips.data()); // new strips for the new report
    EXPECT_EQ(page->stripsView()->readoutTexts(), pointed);

    // The pointer leaving the new strips takes the readout with it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(page->stripsView()->strips(0).front(), &leave);
    EXPECT_TRUE(page->stripsView()->readoutTexts().contains(DayStripsModel::pointerHint()));
}

// The pointer on a day's strip through a refresh, then moving straight onto "Month": strips
// that were never told the pointer entered them (the refresh's new ones, which only took the
// readout over) are never told it left; its move elsewhere takes the readout with it all the
// same, and the month's strips show the hint, not a moment of the day left behind.
TEST_F(RefreshInPlace, TheTimelineReadoutGoesWhenThePointerLeavesForMonth)
{
    view->resize(1240, 820);
    view->setSection(DashboardSection::timeline);
    settle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    auto *page = qobject_cast<TimelineView *>(view->page());
    ASSERT_NE(page, nullptr);
    DayStripsView *strips = page->stripsView();
    ASSERT_NO_FATAL_FAILURE(pointAtASession(strips));
    const QStringList pointed = strips->readoutTexts();

    browseMore();
    refresh();
    settle();
    ASSERT_NE(page->stripsView(), strips);
    ASSERT_EQ(page->stripsView()->readoutTexts(), pointed);

    QToolButton *month = view->dateControls()->modeButton(2);
    ASSERT_NE(month, nullptr);
    QTest::mouseMove(view, month->mapTo(view.data(), month->rect().center()));
    QApplication::processEvents();
    EXPECT_FALSE(page->stripsView()->hover()) << "still reads: " << qPrintable(page->stripsView()->readoutTexts().join(u'|'));
    const int before = f.published;
    QTest::mouseClick(month, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return f.published > before && !f.store->isLoading(); }));
    settle();
    ASSERT_EQ(f.store->mode(), RangeMode::month);
    DayStripsView *monthStrips = page->stripsView();
    ASSERT_TRUE(monthStrips);
    EXPECT_FALSE(monthStrips->hover()) << "Month reads: " << qPrintable(monthStrips->readoutTexts().join(u'|'));
    EXPECT_TRUE(monthStrips->readoutTexts().contains(DayStripsModel::pointerHint()));
}
