// The dashboard window offscreen: sections, hosting, saved and requested sections, the toolbar,
// the refresh timer, the permission banners.
#include "DashboardFixture.h"

#include "Core/Bytes.h"
#include "Core/Settings.h"
#include "System/ThisComputer.h"
#include "UI/Dashboard/DashboardSidebar.h"
#include "UI/Dashboard/DashboardView.h"
#include "UI/Dashboard/DateControls.h"
#include "UI/Dashboard/ProjectsView.h"
#include "UI/Dashboard/TimelineView.h"
#include "UI/Performance/PerformanceView.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ScreenFit.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Kit/ToolbarSearch.h"
#include "UI/Kit/TrackingStatusPanel.h"
#include "UI/Tray/TrayParts.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

// A page that counts the reports it is handed.
class CountingPage : public DashboardPage {
public:
    using DashboardPage::DashboardPage;
    void showReport(const std::shared_ptr<const ActivityReport> &report) override
    {
        ++reports;
        last = report;
    }
    int reports = 0;
    std::shared_ptr<const ActivityReport> last;
    using DashboardPage::context;
};

class DashboardWindowTest : public ::testing::Test {
protected:
    DashboardView *makeView()
    {
        DashboardView::Host host;
        host.store = f.store.get();
        host.settings = &f.settings;
        host.categorizer = &f.categorizer;
        host.refreshBrowserPermissions = [this] { ++permissionRefreshes; };
        host.liveSubtitle = [] { return QStringLiteral("Live · Test CPU · 16 GB"); };
        host.permissions.grantAccessibility = [this] { actions << QStringLiteral("grant"); };
        host.permissions.openAutomationSettings = [this] { actions << QStringLiteral("automation"); };
        host.permissions.requestBrowserAccess = [this](const BrowserApp &b) { actions << QStringLiteral("ask ") + b.name; };
        host.showActivityFile = [this] { actions << QStringLiteral("show file"); };
        view = new DashboardView(host);
        // The performance page without a recorder: it waits for its first reading.
        view->setPageFactory(DashboardSection::performance,
                             [](DashboardContext &) { return new PerformanceView(PerformanceServices {}); });
        return view;
    }
    void TearDown() override { delete view.data(); }

    DashboardFixture f;
    QPointer<DashboardView> view;
    int permissionRefreshes = 0;
    QStringList actions;
};

} // namespace

TEST(DashboardSection, RawValuesTitlesAndGroups)
{
    const QStringList raws { "overview", "timeline", "apps", "websites", "youtube", "projects", "performance", "resourceLog" };
    ASSERT_EQ(DashboardSections::all.size(), size_t(raws.size()));
    for (size_t i = 0; i < DashboardSections::all.size(); ++i) {
        EXPECT_EQ(rawValue(DashboardSections::all[i]), raws[qsizetype(i)]);
        EXPECT_EQ(dashboardSectionFromRaw(raws[qsizetype(i)]), DashboardSections::all[i]);
        EXPECT_FALSE(sectionTitle(DashboardSections::all[i]).isEmpty());
    }
    for (const char *bad : { "Overview", "resourcelog", "", " apps", "mac" })
        EXPECT_FALSE(dashboardSectionFromRaw(QString::fromLatin1(bad)).has_value()) << bad;
    EXPECT_EQ(sectionTitle(DashboardSection::resourceLog), "Resource Log");
    EXPECT_EQ(sectionSymbol(DashboardSection::performance), "gauge.with.dots.needle.67percent");
    EXPECT_EQ(DashboardSections::insights.back(), DashboardSection::projects);
    EXPECT_EQ(DashboardSections::computer.front(), DashboardSection::performance);
    EXPECT_EQ(DashboardSections::computerTitle(), "Computer");
}

TEST_F(DashboardWindowTest, SizesAndSidebar)
{
    makeView();
    EXPECT_EQ(view->size(), QSize(1240, 820));
    EXPECT_EQ(view->minimumSize(), QSize(1000, 660));
    QWidget *sidebarPane = view->splitter()->widget(0);
    EXPECT_EQ(sidebarPane->minimumWidth(), 190);
    EXPECT_EQ(sidebarPane->maximumWidth(), 260);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
    EXPECT_GE(sidebarPane->width(), 190);
    EXPECT_LE(sidebarPane->width(), 260);

    // The sidebar: two headers and eight sections, in order.
    auto *model = view->sidebar()->sectionModel();
    ASSERT_EQ(model->rowCount(), 10);
    EXPECT_EQ(model->index(0).data().toString(), "Insights");
    EXPECT_EQ(model->index(7).data().toString(), "Computer");
    EXPECT_EQ(model->index(8).data().toString(), "Performance");
    EXPECT_FALSE(model->flags(model->index(7)) & Qt::ItemIsSelectable);

    EXPECT_EQ(view->section(), DashboardSection::overview);
    ASSERT_TRUE(view->page());
    view->setSection(DashboardSection::performance);
    EXPECT_EQ(view->page()->objectName(), "performancePage");
}

TEST_F(DashboardWindowTest, SavedAndRequestedSections)
{
    struct Case {
        const char *saved;
        std::optional<DashboardSection> requested;
        DashboardSection expected;
    };
    const Case cases[] = {
        { nullptr, std::nullopt, DashboardSection::overview },
        { "websites", std::nullopt, DashboardSection::websites },
        { "Websites", std::nullopt, DashboardSection::overview },   // not a raw value
        { "nonsense", std::nullopt, DashboardSection::overview },
        { "websites", DashboardSection::performance, DashboardSection::performance }, // requested wins
    };
    for (const Case &c : cases) {
        if (c.saved)
            f.settings.setValue(QString::fromLatin1(SettingsKey::dashboardSection), QString::fromLatin1(c.saved));
        else
            f.settings.remove(QString::fromLatin1(SettingsKey::dashboardSection));
        makeView();
        view->open(c.requested);
        EXPECT_EQ(view->section(), c.expected) << (c.saved ? c.saved : "none");
        EXPECT_EQ(view->sidebar()->section(), c.expected);
        if (c.requested) {
            EXPECT_EQ(f.settings.string(QString::fromLatin1(SettingsKey::dashboardSection)), rawValue(*c.requested));
        }
        delete view.data();
    }
    EXPECT_EQ(permissionRefreshes, int(std::size(cases)));
}

TEST_F(DashboardWindowTest, ChoosingInTheSidebarSavesAndArrowsSkipHeaders)
{
    makeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    view->sidebar()->setFocus();
    view->setSection(DashboardSection::projects);
    QTest::keyClick(view->sidebar(), Qt::Key_Down); // over the "Computer" header
    EXPECT_EQ(view->section(), DashboardSection::performance);
    EXPECT_EQ(f.settings.string(QString::fromLatin1(SettingsKey::dashboardSection)), "performance");
    QTest::keyClick(view->sidebar(), Qt::Key_Up);
    EXPECT_EQ(view->section(), DashboardSection::projects);
    view->setSection(DashboardSection::overview);
    QTest::keyClick(view->sidebar(), Qt::Key_Up); // the "Insights" header stays unselectable
    EXPECT_EQ(view->section(), DashboardSection::overview);
}

TEST_F(DashboardWindowTest, HostedPagesGetReportsAndCanNavigate)
{
    makeView();
    CountingPage *made = nullptr;
    int factoryCalls = 0;
    view->setPageFactory(DashboardSection::timeline, [&](DashboardContext &context) {
        ++factoryCalls;
        made = new CountingPage(context);
        return made;
    });
    ASSERT_TRUE(f.load());
    view->setSection(DashboardSection::timeline);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->reports, 1); // handed the store's report at once
    EXPECT_EQ(made->last, f.store->report());
    EXPECT_EQ(made->context().store, f.store.get());
    EXPECT_EQ(made->context().settings, &f.settings);

    ASSERT_TRUE(f.load());
    EXPECT_EQ(made->reports, 2);
    // The timeline page's reports come with their timeline made; other pages' do not.
    EXPECT_TRUE(f.store->makesTimeline());
    EXPECT_TRUE(f.store->report()->blocks.isMade());

    // "See all": a page switches the section; it is deleted after its own event.
    QPointer<CountingPage> page = made;
    made->context().navigate(DashboardSection::apps);
    EXPECT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return view->section() == DashboardSection::apps; }));
    ASSERT_TRUE(waitUntil([&] { return page.isNull(); }));
    EXPECT_FALSE(f.store->makesTimeline());

    // Coming back makes a fresh page.
    view->setSection(DashboardSection::timeline);
    EXPECT_EQ(factoryCalls, 2);
}

// A busy report loaded for another page has no timeline yet: switching to the timeline makes it
// on a worker and hands the report over then, rather than stall the window while it is made.
TEST_F(DashboardWindowTest, TheTimelinePageGetsABusyReportOnceItsTimelineIsMade)
{
    QList<ActivitySession> busy;
    const Timestamp start = fixtureNow() - 15 * 3600.0;
    for (int i = 0; i < int(DashboardView::kTimelineMadeAsideFrom) + 10; ++i) {
        ActivitySample sample;
        sample.bundleID = i % 2 ? QStringLiteral("com.a") : QStringLiteral("com.b");
        sample.appName = QStringLiteral("A");
        sample.title = QStringLiteral("t");
        busy << ActivitySession::from(sample, i + 1, start + i * 2.0, start + i * 2.0 + 1.0);
    }
    f.source->list = busy;
    makeView();
    CountingPage *made = nullptr;
    view->setPageFactory(DashboardSection::timeline, [&](DashboardContext &context) { return made = new CountingPage(context); });
    view->setSection(DashboardSection::overview);
    ASSERT_TRUE(f.load());
    const std::shared_ptr<const ActivityReport> report = f.store->report();
    ASSERT_GE(report->sessions.size(), DashboardView::kTimelineMadeAsideFrom);
    EXPECT_FALSE(report->blocks.isMade());

    view->setSection(DashboardSection::timeline);
    ASSERT_TRUE(made);
    ASSERT_TRUE(waitUntil([&] { return made->reports == 1; }));
    EXPECT_EQ(made->last, report);
    EXPECT_TRUE(report->blocks.isMade());
}

TEST_F(DashboardWindowTest, ToolbarFollowsTheStore)
{
    makeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    DateControls *dc = view->dateControls();
    EXPECT_EQ(view->title(), "Today");
    EXPECT_FALSE(dc->nextButton()->isEnabled());
    EXPECT_FALSE(dc->todayButton()->isEnabled());
    EXPECT_EQ(dc->previousButton()->toolTip(), "Previous / next day");

    QTest::mouseClick(dc->previousButton(), Qt::LeftButton);
    EXPECT_EQ(view->title(), "Yesterday");
    EXPECT_TRUE(dc->nextButton()->isEnabled());
    EXPECT_TRUE(dc->todayButton()->isEnabled());
    EXPECT_EQ(dc->dateField()->date(), QDate(2026, 3, 10));
    EXPECT_EQ(view->windowTitle(), "Overview · Yesterday — Pellmora");

    QTest::keyClick(view, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(view->title(), "Today");

    // Week mode: "Today" stays enabled in the current week, "Next" does not.
    QTest::mouseClick(dc->modeButton(1), Qt::LeftButton);
    EXPECT_EQ(f.store->mode(), RangeMode::week);
    EXPECT_FALSE(dc->nextButton()->isEnabled());
    EXPECT_TRUE(dc->todayButton()->isEnabled());
    EXPECT_EQ(dc->nextButton()->toolTip(), "Previous / next week");
    QTest::mouseClick(dc->modeButton(2), Qt::LeftButton);
    EXPECT_EQ(dc->nextButton()->toolTip(), "Previous / next month");
    EXPECT_EQ(view->title(), "This Month");

    // The date field stops at today.
    EXPECT_EQ(dc->dateField()->maximumDate(), QDate(2026, 3, 11));
    dc->dateField()->setDate(QDate(2026, 2, 3));
    EXPECT_EQ(f.store->period(), interval(RangeMode::month, wall(2026, 2, 3, 12), Calendar(fixtureZone())));

    // Ctrl+R reloads: the busy mark shows while the load runs.
    f.store->setMode(RangeMode::day);
    ASSERT_TRUE(waitUntil([&] { return !f.store->isLoading(); }));
    const int before = f.published;
    QTest::keyClick(view, Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(f.store->isLoading());
    EXPECT_TRUE(dc->busyIndicator()->isVisibleTo(view));
    ASSERT_TRUE(waitUntil([&] { return f.published > before && !f.store->isLoading(); }));
    EXPECT_FALSE(dc->busyIndicator()->isVisibleTo(view));
}

TEST_F(DashboardWindowTest, APagesToolbarItemsComeAndGoWithThePage)
{
    makeView();
    view->show();
    // A report page: "Project Rules" sits in the toolbar, not in the page.
    view->setSection(DashboardSection::projects);
    auto *projects = qobject_cast<ProjectsView *>(view->page());
    ASSERT_NE(projects, nullptr);
    QPointer<QToolButton> rules = projects->rulesButton();
    ASSERT_TRUE(rules);
    EXPECT_EQ(view->dateControls()->pageItems(), rules.data());
    EXPECT_TRUE(rules->isVisibleTo(view));
    EXPECT_FALSE(projects->isAncestorOf(rules));

    // A plain widget page puts its items there the same way; the page before takes its own away.
    QPointer<QWidget> item;
    view->setPageFactory(DashboardSection::performance, [&](DashboardContext &context) {
        item = new QPushButton(QStringLiteral("Item"));
        context.setToolbarItems(item);
        return new QWidget;
    });
    view->setSection(DashboardSection::performance);
    EXPECT_TRUE(rules.isNull());
    ASSERT_TRUE(item);
    EXPECT_EQ(view->dateControls()->pageItems(), item.data());

    view->setSection(DashboardSection::overview);
    EXPECT_TRUE(item.isNull());
    EXPECT_EQ(view->dateControls()->pageItems(), nullptr);
}

TEST_F(DashboardWindowTest, InTheSmallestWindowAPagesToolbarButtonsLeaveTheTitlesWhole)
{
    const QFont before = QApplication::font();
    for (int points : {10, 11}) {
        QFont font = before;
        font.setPointSize(points);
        QApplication::setFont(font);
        makeView();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        view->setSection(DashboardSection::projects);
        auto *projects = qobject_cast<ProjectsView *>(view->page());
        ASSERT_NE(projects, nullptr);
        QToolButton *rules = projects->rulesButton();
        for (const QSize size : {QSize(DashboardView::kDefaultWidth, DashboardView::kDefaultHeight),
                                 QSize(DashboardView::kMinimumWidth, DashboardView::kMinimumHeight),
                                 QSize(DashboardView::kDefaultWidth, DashboardView::kDefaultHeight)}) {
            SCOPED_TRACE(testing::Message() << points << " pt, " << size.width());
            view->resize(size);
            QApplication::processEvents();
            EXPECT_FALSE(view->titleLabel()->isCut()) << view->titleLabel()->displayedText().toStdString();
            EXPECT_FALSE(view->subtitleLabel()->isCut()) << view->subtitleLabel()->displayedText().toStdString();
            // Its name shows where there is room, and is always its tooltip and accessible name.
            if (size.width() == DashboardView::kDefaultWidth) {
                EXPECT_EQ(rules->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
            }
            EXPECT_EQ(rules->accessibleName(), "Project Rules");
            EXPECT_LE(rules->sizeHint().width(), rules->width() + 1);
        }
        delete view.data();
    }
    QApplication::setFont(before);
}

// The timeline's search shares the toolbar with the period's title and the date controls: in
// the smallest window it narrows and then folds into a button before any of them is squeezed,
// and the folded search still opens, filters and shows that it is on.
TEST_F(DashboardWindowTest, TheToolbarsSearchGivesWayBeforeThePeriodControls)
{
    const QFont before = QApplication::font();
    int collapsed = 0;
    for (int points : {10, 11}) {
        QFont font = before;
        font.setPointSize(points);
        QApplication::setFont(font);
        makeView();
        // As the program shows it: the content scrolls where the window is smaller than it.
        scrollWhenSmall(view);
        auto *area = qobject_cast<QScrollArea *>(view->centralWidget());
        ASSERT_NE(area, nullptr);
        f.store->setMode(RangeMode::week);
        ASSERT_TRUE(f.load());
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        view->setSection(DashboardSection::timeline);
        // The week was loaded for the overview, without sessions: the page comes with them.
        waitUntil([&] { return qobject_cast<TimelineView *>(view->page()) != nullptr; });
        auto *page = qobject_cast<TimelineView *>(view->page());
        if (!page) {
            ADD_FAILURE() << "the timeline page is missing";
            break;
        }
        ToolbarSearch *search = page->search();
        DateControls *controls = view->dateControls();
        const auto checkWhole = [&] {
            for (int i = 0; i < 3; ++i) {
                QToolButton *segment = controls->modeButton(i);
                EXPECT_GE(segment->width() + 1, segment->sizeHint().width()) << segment->text().toStdString();
            }
            for (QWidget *w : std::initializer_list<QWidget *> {controls->todayButton(), controls->dateField(), controls->refreshButton()})
                EXPECT_GE(w->width() + 1, w->sizeHint().width()) << w->metaObject()->className();
            EXPECT_FALSE(view->titleLabel()->isCut());
            EXPECT_FALSE(view->subtitleLabel()->isCut());
            // Nothing of the row runs past the window's right edge, and nothing scrolls sideways.
            const QRect refresh(controls->refreshButton()->mapTo(view, QPoint(0, 0)), controls->refreshButton()->size());
            EXPECT_LE(refresh.right(), view->width());
            EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
        };
        for (const QSize size : {QSize(DashboardView::kDefaultWidth, DashboardView::kDefaultHeight),
                                 QSize(DashboardView::kMinimumWidth, DashboardView::kMinimumHeight)}) {
            SCOPED_TRACE(testing::Message() << points << " pt, " << size.width() << " px");
            view->resize(size);
            QApplication::processEvents();
            checkWhole();
            if (size.width() == DashboardView::kDefaultWidth) {
                EXPECT_FALSE(search->isCollapsed());
                EXPECT_TRUE(search->field()->isVisible());
                EXPECT_GE(search->field()->width(), search->minimumFieldWidth());
                EXPECT_FALSE(controls->isCompact());
            }
        }

        // The smallest window: with room the field narrows, else it is a button, which opens
        // the field in a panel.
        if (!search->isCollapsed()) {
            EXPECT_GE(search->field()->width(), search->minimumFieldWidth());
            search->field()->setText(QStringLiteral("reddit"));
        } else {
            ++collapsed;
            EXPECT_FALSE(search->field()->isVisible());
            EXPECT_TRUE(search->button()->isVisible());
            EXPECT_EQ(search->button()->accessibleName(), "Search titles, apps, URLs");
            QTest::mouseClick(search->button(), Qt::LeftButton);
            QWidget *panel = search->panel();
            EXPECT_TRUE(panel && panel->isVisible());
            EXPECT_TRUE(panel && panel->isAncestorOf(search->field()));
            EXPECT_GE(search->field()->width(), search->minimumFieldWidth());
            QTest::keyClicks(search->field(), QStringLiteral("reddit"));
            EXPECT_EQ(page->model()->query(), "reddit");
            QTest::keyClick(search->field(), Qt::Key_Escape);
            QApplication::processEvents();
            EXPECT_TRUE(panel && !panel->isVisible());
            EXPECT_TRUE(search->isAncestorOf(search->field()));
            EXPECT_FALSE(search->field()->isVisible());
            // The search stays on, and the button says so.
            EXPECT_EQ(search->field()->text(), "reddit");
            EXPECT_TRUE(search->button()->isChecked());
            EXPECT_TRUE(search->button()->toolTip().contains(QStringLiteral("reddit")));
            checkWhole();
        }

        // Room again: the field is back in the toolbar with the search in it.
        view->resize(DashboardView::kDefaultWidth, DashboardView::kDefaultHeight);
        QApplication::processEvents();
        EXPECT_FALSE(search->isCollapsed());
        EXPECT_TRUE(search->field()->isVisible());
        EXPECT_EQ(search->field()->text(), "reddit");
        checkWhole();
        delete view.data();
    }
    QApplication::setFont(before);
    // An 11-point font leaves no room for the field beside the week's title.
    EXPECT_GE(collapsed, 1);
}

TEST_F(DashboardWindowTest, PerformanceHasNoDateControls)
{
    makeView();
    view->show();
    view->setSection(DashboardSection::performance);
    EXPECT_EQ(view->title(), "Performance");
    EXPECT_TRUE(view->subtitle().startsWith("Live · "));
    EXPECT_FALSE(view->dateControls()->isVisibleTo(view));
    EXPECT_FALSE(view->dateControls()->navigation()->isVisibleTo(view));
    // Its shortcuts do nothing there.
    QTest::keyClick(view, Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_TRUE(f.store->isCurrent());
    view->setSection(DashboardSection::resourceLog);
    EXPECT_TRUE(view->dateControls()->isVisibleTo(view));
    EXPECT_EQ(view->title(), "Today");
    // The installed memory as every window gives it.
    const QString live = DashboardView::defaultLiveSubtitle();
    EXPECT_TRUE(live.startsWith("Live"));
    if (ThisComputer::memory() > 0) {
        EXPECT_TRUE(live.endsWith(QStringLiteral(" · ") + Bytes::memory(qint64(ThisComputer::memory())))) << live.toStdString();
    }
}

TEST_F(DashboardWindowTest, RefreshRunsWhileOpenAndStopsOnClose)
{
    makeView();
    view->open();
    EXPECT_TRUE(f.store->isAutoRefreshing());
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    ASSERT_TRUE(waitUntil([&] { return f.store->isOnScreen(); }));
    // Ctrl+W closes the window; the store keeps its report but no longer refreshes.
    ASSERT_TRUE(f.load());
    const auto report = f.store->report();
    QTest::keyClick(view, Qt::Key_W, Qt::ControlModifier);
    // Until its delete runs, the closed window says so: the handle will not show it again.
    if (view) {
        EXPECT_TRUE(view->isClosed());
    }
    ASSERT_TRUE(waitUntil([&] { return view.isNull(); }));
    EXPECT_FALSE(f.store->isAutoRefreshing());
    EXPECT_FALSE(f.store->isOnScreen());
    EXPECT_EQ(f.store->report(), report);
}

TEST_F(DashboardWindowTest, PermissionBanners)
{
    makeView();
    view->show();
    PermissionBanner *banner = view->permissionBanner();
    const BrowserApp chrome { QStringLiteral("com.google.Chrome"), QStringLiteral("Chrome") };
    const BrowserApp brave { QStringLiteral("com.brave.Browser"), QStringLiteral("Brave") };
    const BrowserApp firefox { QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox") };

    // What a user on X11 has: window titles readable, every browser "not running".
    view->setPermissions(true, { { chrome, AutomationStatus::notRunning }, { firefox, AutomationStatus::unknown } });
    EXPECT_EQ(banner->kind(), PermissionBanner::Kind::none);
    EXPECT_FALSE(banner->isVisibleTo(view));

    // Accessibility first, whatever the browsers say; it cannot be dismissed.
    view->setPermissions(false, { { chrome, AutomationStatus::denied }, { brave, AutomationStatus::denied } });
    ASSERT_EQ(banner->kind(), PermissionBanner::Kind::accessibility);
    EXPECT_TRUE(banner->isVisibleTo(view));
    EXPECT_EQ(banner->banner()->titleLabel()->text(), "Allow Accessibility access to see window titles");
    EXPECT_EQ(banner->banner()->dismissButton(), nullptr);
    QTest::mouseClick(banner->banner()->actionButton(), Qt::LeftButton);
    EXPECT_EQ(actions, QStringList { "grant" });

    // Granted: the first browser lacking permission, in the given order.
    view->setPermissions(true, { { firefox, AutomationStatus::notRunning }, { chrome, AutomationStatus::denied },
                                 { brave, AutomationStatus::notDetermined } });
    ASSERT_EQ(banner->kind(), PermissionBanner::Kind::browser);
    EXPECT_EQ(banner->banner()->titleLabel()->text(), "Track Chrome tabs");
    EXPECT_EQ(banner->banner()->actionButton()->text(), "Open Settings");
    QTest::mouseClick(banner->banner()->actionButton(), Qt::LeftButton);
    EXPECT_EQ(actions.last(), "automation");

    // A browser the user turned off in the Permissions tab is not asked about again.
    view->setPermissions(true, { { chrome, AutomationStatus::denied, BrowserAccessProblem::declined } });
    EXPECT_EQ(banner->kind(), PermissionBanner::Kind::none);

    view->setPermissions(true, { { chrome, AutomationStatus::granted }, { brave, AutomationStatus::notDetermined } });
    EXPECT_EQ(banner->banner()->titleLabel()->text(), "Track Brave tabs");
    EXPECT_EQ(banner->banner()->actionButton()->text(), "Allow");
    QTest::mouseClick(banner->banner()->actionButton(), Qt::LeftButton);
    EXPECT_EQ(actions.last(), "ask Brave");

    // Dismissed for good, for every browser; the setting is written.
    ASSERT_NE(banner->banner()->dismissButton(), nullptr);
    QTest::mouseClick(banner->banner()->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(banner->kind(), PermissionBanner::Kind::none);
    EXPECT_FALSE(banner->isVisibleTo(view));
    EXPECT_TRUE(f.settings.boolean(QString::fromLatin1(SettingsKey::dismissedBrowserBanner)));
    view->setPermissions(true, { { firefox, AutomationStatus::denied } });
    EXPECT_EQ(banner->kind(), PermissionBanner::Kind::none);
    // Accessibility still shows after a dismissal.
    view->setPermissions(false, {});
    EXPECT_EQ(banner->kind(), PermissionBanner::Kind::accessibility);
}

TEST_F(DashboardWindowTest, TheBrowserBannerShowsAboveTheActivityPagesOnly)
{
    makeView();
    // The computer's pages as plain widgets: which banner shows follows the section alone.
    for (DashboardSection s : DashboardSections::computer)
        view->setPageFactory(s, [](DashboardContext &) { return new QWidget; });
    view->show();
    PermissionBanner *banner = view->permissionBanner();
    const BrowserApp chromium { QStringLiteral("chromium"), QStringLiteral("Chromium") };
    const struct {
        DashboardSection section;
        bool browserBanner;
    } cases[] = {
        {DashboardSection::overview, true},  {DashboardSection::timeline, true},
        {DashboardSection::apps, true},      {DashboardSection::websites, true},
        {DashboardSection::youtube, true},   {DashboardSection::projects, true},
        {DashboardSection::performance, false}, {DashboardSection::resourceLog, false},
    };
    ASSERT_EQ(std::size(cases), DashboardSections::all.size());
    view->setPermissions(true, { { chromium, AutomationStatus::notDetermined } });
    for (const auto &c : cases) {
        view->setSection(c.section);
        EXPECT_EQ(banner->kind(), c.browserBanner ? PermissionBanner::Kind::browser : PermissionBanner::Kind::none)
            << rawValue(c.section).toStdString();
        EXPECT_EQ(banner->isVisibleTo(view), c.browserBanner) << rawValue(c.section).toStdString();
    }
    // A change of permissions while a computer page shows keeps it bare; back on an activity page
    // the banner returns.
    view->setPermissions(true, { { chromium, AutomationStatus::denied } });
    EXPECT_EQ(banner->kind(), PermissionBanner::Kind::none);
    view->setSection(DashboardSection::websites);
    ASSERT_EQ(banner->kind(), PermissionBanner::Kind::browser);
    EXPECT_EQ(banner->banner()->actionButton()->text(), "Open Settings");
    // Window titles concern every page, the computer's too.
    view->setPermissions(false, { { chromium, AutomationStatus::notDetermined } });
    for (const auto &c : cases) {
        view->setSection(c.section);
        EXPECT_EQ(banner->kind(), PermissionBanner::Kind::accessibility) << rawValue(c.section).toStdString();
    }
}

TEST_F(DashboardWindowTest, SidebarTextsReadAndAreNeverCut)
{
    makeView();
    for (const QSize size : {QSize(DashboardView::kDefaultWidth, DashboardView::kDefaultHeight),
                             QSize(DashboardView::kMinimumWidth, DashboardView::kMinimumHeight)}) {
        SCOPED_TRACE(size.width());
        view->resize(size);
        view->show();
        // A timed pause: the resume button names its end, on two lines where one is too narrow.
        view->setTrackingStatus({TrackingState::paused, f.now + 900, 3600});
        QApplication::processEvents();
        QToolButton *button = view->statusPanel()->pauseControl()->button();
        const QString title = PauseControl::resumeTitle(f.now + 900);
        EXPECT_EQ(QString(button->text()).replace(u'\n', u' '), title);
        EXPECT_EQ(button->accessibleName(), title);
        const QFontMetrics metrics(button->font());
        for (const QString &line : button->text().split(u'\n'))
            EXPECT_LE(metrics.horizontalAdvance(line) + button->iconSize().width(), button->width()) << line.toStdString();

        // The group headers are drawn in the window's colours, not the disabled ones.
        const QPalette palette = view->sidebar()->palette();
        EXPECT_GE(Style::contrast(DashboardSidebarDelegate::headerColor(palette), DashboardSidebarDelegate::backdrop(palette)), 4.5);
    }
}

// Time that does not reach the activity database is not being recorded: the sidebar says so, and
// why, as the tray does, instead of a green "Tracking"; it says "Tracking" again once it does.
TEST_F(DashboardWindowTest, TheSidebarSaysWhenRecordingIsNotSavedAndWhy)
{
    makeView();
    view->resize(DashboardView::kMinimumWidth, DashboardView::kMinimumHeight);
    view->show();
    TrackingStatusPanel *panel = view->statusPanel();
    struct Case {
        SavingState saving;
        const char *state;
        const char *reason;
    };
    const Case cases[] = {
        {SavingState::damaged, "Not being saved", "The activity database is damaged."},
        {SavingState::failing, "Not being saved", "The activity database cannot be written."},
        {SavingState::saving, "Tracking", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        view->setTrackingStatus({TrackingState::tracking, std::nullopt, 3600, c.saving});
        QApplication::processEvents();
        EXPECT_EQ(panel->stateLabel()->text(), QString::fromUtf8(c.state));
        EXPECT_EQ(panel->reasonLabel()->isVisible(), c.saving != SavingState::saving);
        if (c.saving == SavingState::saving) {
            EXPECT_EQ(panel->dot()->color(), TrackingStatusPanel::stateColor(TrackingState::tracking, SavingState::saving));
            continue;
        }
        EXPECT_EQ(panel->reasonLabel()->text(), QString::fromUtf8(c.reason));
        EXPECT_GT(panel->dot()->color().red(), 200);
        EXPECT_LT(panel->dot()->color().green(), 120);
        // The reason wraps inside the card rather than being cut.
        EXPECT_LE(panel->reasonLabel()->geometry().right(), panel->contentsRect().right());
        EXPECT_GE(panel->reasonLabel()->height(), panel->reasonLabel()->heightForWidth(panel->reasonLabel()->width()));
        if (const QString folder = qEnvironmentVariable("PELLMORA_SCREENSHOTS"); !folder.isEmpty())
            test::grabInPoints(view).save(folder + QStringLiteral("/sidebar-not-saved-%1.png").arg(int(c.saving)));
    }
}

// A damaged activity database may lack what the activity pages read, and nothing new reaches it:
// they say so above them, and an empty one no longer promises activity within seconds. A file
// that only cannot be written holds back what is recent and writes it later: no banner.
TEST_F(DashboardWindowTest, ADamagedActivityDatabaseIsSaidAboveTheActivityPages)
{
    f.source->list.clear();
    makeView();
    for (DashboardSection s : DashboardSections::computer)
        view->setPageFactory(s, [](DashboardContext &) { return new QWidget; });
    view->resize(DashboardView::kMinimumWidth, DashboardView::kMinimumHeight);
    view->show();
    ASSERT_TRUE(f.load());
    DamagedHistoryBanner *notice = view->damagedHistoryBanner();
    // The page's empty state (the apps page has another, for no selection).
    const auto emptyState = [&]() -> EmptyActivityView * {
        for (EmptyActivityView *e : view->page()->findChildren<EmptyActivityView *>())
            if (e->ownTitle() == QLatin1String("No activity yet"))
                return e->isVisibleTo(view) ? e : nullptr;
        return nullptr;
    };
    const auto status = [&](SavingState saving) {
        view->setTrackingStatus({TrackingState::tracking, std::nullopt, 0, saving});
        QApplication::processEvents();
    };
    const QString promise = QStringLiteral("will show up here within a few seconds");

    view->setSection(DashboardSection::overview);
    status(SavingState::saving);
    EXPECT_FALSE(notice->isVisibleTo(view));
    ASSERT_TRUE(emptyState());
    EXPECT_EQ(emptyState()->titleLabel()->text(), "No activity yet");
    EXPECT_TRUE(emptyState()->messageLabel()->text().contains(promise));

    // Found damaged while the overview shows: the banner comes, the empty state changes at once.
    status(SavingState::damaged);
    ASSERT_TRUE(notice->isVisibleTo(view));
    ASSERT_TRUE(emptyState());
    EXPECT_EQ(emptyState()->titleLabel()->text(), "No activity to show");
    Banner *banner = notice->banner();
    EXPECT_EQ(banner->titleLabel()->text(), "The activity database is damaged, so what is shown here may be incomplete.");
    EXPECT_EQ(banner->accessibleName(), banner->titleLabel()->text());
    EXPECT_TRUE(banner->messageLabel()->text().contains("copy activity.sqlite and any activity.sqlite-wal beside it"));
    EXPECT_EQ(banner->dismissButton(), nullptr);
    EXPECT_EQ(banner->actionButton()->text(), "Show in File Manager");
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    EXPECT_EQ(actions, QStringList {"show file"});
    // Whole at the smallest size.
    for (TextLabel *text : {banner->titleLabel(), banner->messageLabel()})
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();

    const struct {
        DashboardSection section;
        bool activity;   // an activity page: the banner shows above it
        bool emptyState; // its empty state is the one that promises activity
    } cases[] = {
        {DashboardSection::overview, true, true},     {DashboardSection::timeline, true, true},
        {DashboardSection::apps, true, true},         {DashboardSection::websites, true, false},
        {DashboardSection::youtube, true, false},     {DashboardSection::projects, true, false},
        {DashboardSection::performance, false, false}, {DashboardSection::resourceLog, false, false},
    };
    ASSERT_EQ(std::size(cases), DashboardSections::all.size());
    for (const auto &c : cases) {
        SCOPED_TRACE(rawValue(c.section).toStdString());
        view->setSection(c.section);
        QApplication::processEvents();
        EXPECT_EQ(notice->isVisibleTo(view), c.activity);
        if (!c.emptyState)
            continue;
        ASSERT_TRUE(emptyState());
        EXPECT_EQ(emptyState()->titleLabel()->text(), "No activity to show");
        EXPECT_TRUE(emptyState()->messageLabel()->text().startsWith("The activity database is damaged"));
        EXPECT_FALSE(emptyState()->messageLabel()->text().contains(promise));
    }
    if (const QString folder = qEnvironmentVariable("PELLMORA_SCREENSHOTS"); !folder.isEmpty()) {
        view->setSection(DashboardSection::overview);
        QApplication::processEvents();
        test::grabInPoints(view).save(folder + QStringLiteral("/damaged-notice-empty-overview.png"));
    }

    // Writes that fail, then saving again: no banner, the page's own words are back.
    for (SavingState saving : {SavingState::failing, SavingState::saving}) {
        SCOPED_TRACE(int(saving));
        view->setSection(DashboardSection::apps);
        status(SavingState::damaged);
        status(saving);
        EXPECT_FALSE(notice->isVisibleTo(view));
        ASSERT_TRUE(emptyState());
        EXPECT_EQ(emptyState()->titleLabel()->text(), "No activity yet");
        EXPECT_TRUE(emptyState()->messageLabel()->text().contains(promise));
    }
}

// The banner over the figures that could be read, as the user meets it on a month's overview.
TEST_F(DashboardWindowTest, TheDamagedDatabaseBannerStandsOverTheFiguresRead)
{
    makeView();
    view->show();
    ASSERT_TRUE(f.load());
    view->setSection(DashboardSection::overview);
    const BrowserApp chromium {QStringLiteral("chromium"), QStringLiteral("Chromium")};
    view->setPermissions(true, {{chromium, AutomationStatus::notDetermined}});
    view->setTrackingStatus({TrackingState::tracking, std::nullopt, 3600, SavingState::damaged});
    QApplication::processEvents();
    ASSERT_TRUE(view->damagedHistoryBanner()->isVisibleTo(view));
    ASSERT_TRUE(view->permissionBanner()->isVisibleTo(view));
    // The damage first: it tells how far the figures below can be trusted.
    EXPECT_LT(view->damagedHistoryBanner()->geometry().bottom(), view->permissionBanner()->geometry().top());
    if (const QString folder = qEnvironmentVariable("PELLMORA_SCREENSHOTS"); !folder.isEmpty())
        test::grabInPoints(view).save(folder + QStringLiteral("/damaged-notice-overview.png"));
}

// The window comes back where the user left it, but never outside the screen's free area nor
// below its smallest size where there is room for that.
TEST(DashboardPlace, ASavedFrameIsFittedToTheFreeArea)
{
    const QSize minimum(DashboardView::kMinimumWidth, DashboardView::kMinimumHeight);
    const QRect screen(0, 32, 1920, 1048); // a 1080-line screen under a 32-line panel
    struct Case {
        const char *what;
        QRect saved;
        QRect free;
        QRect expected;
    };
    const QSize frame = windowFrameAllowance;
    const Case cases[] = {
        {"inside: as it was", QRect(200, 150, 1300, 850), screen, QRect(200, 150, 1300, 850)},
        {"past the right edge: moved in", QRect(1500, 150, 1300, 850), screen,
         QRect(1920 - 1300 - frame.width(), 150, 1300, 850)},
        {"above the panel: moved below it", QRect(100, 0, 1300, 850), screen, QRect(100, 32, 1300, 850)},
        {"larger than the screen: as large as fits", QRect(0, 0, 2600, 1600), screen,
         QRect(0, 32, 1920 - frame.width(), 1048 - frame.height())},
        {"smaller than the window may be: its smallest", QRect(300, 200, 400, 300), screen,
         QRect(300, 200, minimum.width(), minimum.height())},
        {"a smaller screen now: within it", QRect(900, 500, 1300, 850), QRect(0, 0, 1280, 800),
         QRect(0, 0, 1280 - frame.width(), 800 - frame.height())},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DashboardView::placeWithin(c.saved, c.free, minimum), c.expected) << c.what;
}

TEST_F(DashboardWindowTest, ClosedAndOpenedAgainTheWindowKeepsItsSize)
{
    makeView();
    view->resize(1111, 777);
    view->show();
    ASSERT_TRUE(view->close());
    const QString saved = f.settings.string(QString::fromLatin1(SettingsKey::dashboardWindowFrame));
    EXPECT_TRUE(saved.endsWith(QStringLiteral(",1111,777"))) << saved.toStdString();
    delete view.data();

    makeView();
    view->restorePlace();
    // As it was, as far as this screen's free area has room for it.
    const QStringList parts = saved.split(u',');
    const QRect frame(parts[0].toInt(), parts[1].toInt(), 1111, 777);
    // (A test screen smaller than the window's smallest size leaves it at that size.)
    EXPECT_EQ(view->size(),
              DashboardView::placeWithin(frame, freeAreaAt(frame.center()), view->minimumSize()).size().expandedTo(view->minimumSize()));
    delete view.data();

    // A broken value changes nothing.
    f.settings.setValue(QString::fromLatin1(SettingsKey::dashboardWindowFrame), QStringLiteral("left,top"));
    makeView();
    const QSize before = view->size();
    view->restorePlace();
    EXPECT_EQ(view->size(), before);
}

// Fitted as the program fits it, the window given a tile 320 points wide (a tiling compositor
// does not ask) takes that width, and every page can be scrolled to its right edge: none is cut.
TEST_F(DashboardWindowTest, InANarrowTileEveryPageScrollsToItsRightEdge)
{
    makeView();
    scrollWhenSmall(view);
    fitToScreen(view, QSize(DashboardView::kMinimumWidth, DashboardView::kMinimumHeight));
    f.store->setMode(RangeMode::week);
    ASSERT_TRUE(f.load());
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    auto *outer = qobject_cast<QScrollArea *>(view->centralWidget());
    ASSERT_NE(outer, nullptr);
    for (DashboardSection section : {DashboardSection::overview, DashboardSection::timeline, DashboardSection::apps,
                                     DashboardSection::websites, DashboardSection::youtube, DashboardSection::projects}) {
        SCOPED_TRACE(int(section));
        view->setSection(section);
        // A page of sessions after the overview's totals loads them first: the page measured is
        // the one they bring, not the note standing in for it.
        ASSERT_TRUE(waitUntil([&] { return !f.store->isLoading(); }));
        view->resize(320, 660);
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(view->width(), 320);
        // The whole content scrolls sideways, to its end.
        outer->horizontalScrollBar()->setValue(outer->horizontalScrollBar()->maximum());
        QApplication::processEvents();
        EXPECT_GT(outer->horizontalScrollBar()->maximum(), 0);
        // No pane inside holds a column wider than it shows: that would be cut with no way to it.
        for (QScrollArea *pane : view->page()->findChildren<QScrollArea *>()) {
            if (!pane->isVisible() || !pane->widget())
                continue;
            EXPECT_LE(pane->widget()->width(), pane->viewport()->width() + pane->horizontalScrollBar()->maximum())
                << pane->metaObject()->className();
            if (pane->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
                EXPECT_LE(pane->widget()->width(), pane->viewport()->width()) << pane->metaObject()->className();
            }
        }
        // The page ends inside the window once scrolled.
        const QRect page(view->page()->mapTo(view, QPoint(0, 0)), view->page()->size());
        EXPECT_LE(page.right(), view->width()) << page.right();
    }
}
