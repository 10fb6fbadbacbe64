// The YouTube and projects pages from fixture reports, and the pages hosted in the dashboard.
#include "PageFixtures.h"

#include "Core/Fmt.h"
#include "Core/ProjectDetection.h"
#include "Platform/Settings.h"
#include "UI/Charts/Charts.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Dashboard/DashboardPage.h"
#include "UI/Dashboard/ProjectsView.h"
#include "UI/Dashboard/UsageList.h"
#include "UI/Dashboard/TimelineView.h"
#include "UI/Dashboard/YouTubeView.h"
#include "UI/Dashboard/DetailHeader.h"
#include "UI/Kit/FilterField.h"
#include "UI/Kit/ProjectRulesEditor.h"
#include "UI/Kit/TextLabel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

QStringList titles(const std::vector<VideoUsage> &videos)
{
    QStringList out;
    for (const VideoUsage &v : videos)
        out << v.videoID;
    return out;
}

std::shared_ptr<ActivityReport> youtubeReport()
{
    auto r = std::make_shared<ActivityReport>();
    r->total = 7200;
    r->youtubeTime = 1800;
    r->youtubeAlongsideTime = 600;
    r->videos = {
        video("long", 1500, 900, 3, at(2026, 3, 9, 10)), // 600 s focused
        video("mid", 700, 0, 1, at(2026, 3, 9, 12)),
        video("short", 120, 0, 2, at(2026, 3, 9, 12), true),
        video("tiny", 60, 0.5, 1, at(2026, 3, 9, 9)),
    };
    r->youtubeSearches = {UsageItem{"qt", "qt model view", {}, QStringLiteral("https://www.youtube.com/results?search_query=qt"), 0, 2, {}}};
    return r;
}

TEST(YouTube, NoTimeOnTheSiteShowsOnlyTheEmptyState)
{
    YouTubeView view;
    view.setReport(std::make_shared<ActivityReport>());
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_EQ(view.emptyView()->titleLabel()->text(), QStringLiteral("No YouTube activity"));
    auto alongsideOnly = std::make_shared<ActivityReport>();
    alongsideOnly->youtubeAlongsideTime = 30;
    view.setReport(alongsideOnly);
    EXPECT_FALSE(view.showsEmptyState());
}

TEST(YouTube, FiguresCountFocusedTime)
{
    YouTubeView view;
    view.setReport(youtubeReport());
    const QList<StatCard *> cards = view.statCards();
    ASSERT_EQ(cards.size(), 4);
    // Focused: 600 + 700 + 120 + 59.5 = 1479.5 s; Shorts 120 s. Browsing is the focused time
    // outside videos, 1800 - 1479.5 s: the 10 minutes played alongside are no browsing.
    const QStringList expected[] = {
        {"Time on YouTube", "40m", "30m focused \u00B7 10m alongside"},
        {"Videos", "3", "watched 22m"},
        {"Shorts", "1", "watched 2m"},
        {"Browsing & Searching", "5m", "1 search"},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cards[i]->titleLabel()->text(), expected[i][0]);
        EXPECT_EQ(cards[i]->valueLabel()->text(), expected[i][1]);
        EXPECT_EQ(cards[i]->detailLabel()->text(), expected[i][2]);
    }
    // More focused video time than time on the site: zero browsing.
    auto r = youtubeReport();
    r->youtubeTime = 100;
    r->youtubeAlongsideTime = 0;
    r->youtubeSearches.clear();
    view.setReport(r);
    EXPECT_EQ(cards[3]->valueLabel()->text(), QStringLiteral("0s"));
    EXPECT_EQ(cards[3]->detailLabel()->text(), QStringLiteral("0 searches"));
    EXPECT_EQ(cards[0]->detailLabel()->text(), QStringLiteral("1% of active time"));
    EXPECT_FALSE(view.searchesCard()->isVisibleTo(&view));

    // A day of 4 minutes on search pages, a video watched 20 minutes in front and one that
    // played 24 minutes on the side: browsing is the 4 minutes.
    auto day = std::make_shared<ActivityReport>();
    day->total = 3 * 3600;
    day->youtubeTime = 24 * 60;
    day->youtubeAlongsideTime = 24 * 60;
    day->videos = {video("front", 20 * 60, 0, 1), video("side", 24 * 60, 24 * 60, 1)};
    view.setReport(day);
    EXPECT_EQ(cards[3]->valueLabel()->text(), QStringLiteral("4m"));
    EXPECT_EQ(cards[0]->valueLabel()->text(), QStringLiteral("48m"));
}

TEST(YouTube, OrdersAndFilter)
{
    YouTubeView view;
    view.setReport(youtubeReport());
    // Longest focused watch first, not the report's order.
    EXPECT_EQ(titles(view.sortedVideos()), (QStringList{"mid", "long", "short", "tiny"}));
    EXPECT_EQ(view.sortButton(YouTubeView::Sort::watchTime)->text(), QStringLiteral("Watch time"));
    QTest::mouseClick(view.sortButton(YouTubeView::Sort::recent), Qt::LeftButton);
    EXPECT_EQ(view.sort(), YouTubeView::Sort::recent);
    // Latest first; two at the same moment keep their watch-time order.
    EXPECT_EQ(titles(view.sortedVideos()), (QStringList{"mid", "short", "long", "tiny"}));
    EXPECT_EQ(view.videoList()->count(), 4);

    view.filterField()->lineEdit()->setText(QStringLiteral("  VIDEO L "));
    EXPECT_EQ(titles(view.sortedVideos()), QStringList{"long"});
    view.filterField()->lineEdit()->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(view.videoList()->isHidden());
    EXPECT_EQ(view.videosNote()->text(), QStringLiteral("No matches."));
    view.filterField()->lineEdit()->setText(QStringLiteral("   "));
    EXPECT_EQ(view.sortedVideos().size(), 4u);

    // A new report keeps the order and the filter.
    view.filterField()->lineEdit()->setText(QStringLiteral("video m"));
    view.setReport(youtubeReport());
    EXPECT_EQ(view.sort(), YouTubeView::Sort::recent);
    EXPECT_EQ(titles(view.sortedVideos()), QStringList{"mid"});

    EXPECT_EQ(YouTubeView::sortFromRaw(QStringLiteral("Recent")), YouTubeView::Sort::recent);
    EXPECT_EQ(YouTubeView::sortFromRaw(QStringLiteral("recent")), std::nullopt);
}

TEST(YouTube, NoVideosSaysSoUnlessFiltering)
{
    YouTubeView view;
    auto r = youtubeReport();
    r->videos.clear();
    view.setReport(r);
    EXPECT_EQ(view.videosNote()->text(), QStringLiteral("You browsed YouTube but didn't open a video."));
    EXPECT_EQ(view.statCards()[1]->valueLabel()->text(), QStringLiteral("0"));
    EXPECT_EQ(view.statCards()[1]->detailLabel()->text(), QStringLiteral("watched 0s"));
    view.filterField()->lineEdit()->setText(QStringLiteral("  "));
    EXPECT_EQ(view.videosNote()->text(), QStringLiteral("No matches."));
}

TEST(YouTube, VideoRowDetails)
{
    const VideoUsage once = video("a", 100, 59, 1, at(2026, 3, 9, 10));
    VideoRow row(once, false);
    const QStringList details = row.detailTexts();
    EXPECT_EQ(details.value(0), QStringLiteral("Opened once"));
    EXPECT_TRUE(details.contains(QStringLiteral("59s alongside")));
    EXPECT_TRUE(details.contains(QStringLiteral("first ") + Fmt::lastSeen(once.firstWatched.toDateTime())));
    EXPECT_EQ(row.durationLabel()->text(), QStringLiteral("41s"));

    VideoRow shortRow(video("b", 100, 0.5, 3, at(2026, 3, 9, 10), true), false);
    EXPECT_TRUE(shortRow.showsShortBadge());
    EXPECT_EQ(shortRow.detailTexts().value(0), QStringLiteral("Short"));
    EXPECT_EQ(shortRow.detailTexts().value(1), QStringLiteral("Opened 3 times"));
    EXPECT_FALSE(shortRow.detailTexts().join(u'|').contains(QStringLiteral("alongside")));
}

// ---- Projects

ProjectUsage project(const QString &name, double duration, int items = 2)
{
    ProjectUsage p;
    p.name = name;
    p.duration = duration;
    p.firstSeen = at(2026, 3, 9, 9);
    p.lastSeen = at(2026, 3, 9, 17);
    p.apps = {UsageItem{"org.example.code", "Code", {}, {}, duration * 0.75, 3, {}},
              UsageItem{"org.example.term", "Terminal", {}, {}, duration * 0.25, 2, {}}};
    for (int i = 0; i < items; ++i)
        p.items.push_back(UsageItem{QStringLiteral("t%1").arg(i), QStringLiteral("%1 file %2.cpp").arg(name).arg(i),
                                    QStringLiteral("subtitle only"), QStringLiteral("https://example.com/hidden"),
                                    duration / items, 1, {}});
    return p;
}

std::shared_ptr<ActivityReport> projectsReport()
{
    auto r = std::make_shared<ActivityReport>();
    r->total = 5 * 3600;
    r->projects = {project(QStringLiteral("pellmora"), 3 * 3600, 30), project(QStringLiteral("acme"), 3600)};
    ClassifiedSession s;
    s.start = at(2026, 3, 9, 9);
    s.end = at(2026, 3, 9, 12);
    s.project = QStringLiteral("pellmora");
    r->sessions.push_back(s);
    r->interval = {at(2026, 3, 9), at(2026, 3, 10)};
    return r;
}

class ProjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("Pellmora.conf")));
        rules = std::make_unique<ProjectRules>(*settings);
    }
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<ProjectRules> rules;
};

TEST_F(ProjectsTest, NoProjectsShowsTheEmptyStateAndBothButtonsOpenTheRules)
{
    ProjectsView view(*rules);
    view.setReport(std::make_shared<ActivityReport>());
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_EQ(view.emptyView()->titleLabel()->text(), QStringLiteral("No projects detected"));
    EXPECT_EQ(view.addRulesButton()->text(), QStringLiteral("Add Project Rules\u2026"));
    EXPECT_EQ(view.rulesButton()->toolTip(), QStringLiteral("Group activity into projects by keyword"));

    QTest::mouseClick(view.addRulesButton(), Qt::LeftButton);
    ASSERT_NE(view.sheet(), nullptr);
    EXPECT_EQ(view.sheet()->size(), QSize(600, 460));
    // Changes in the sheet are stored at once; "Done" closes it.
    view.sheet()->editor()->keywordField()->setText(QStringLiteral("acme"));
    view.sheet()->editor()->projectField()->setText(QStringLiteral("Acme"));
    view.sheet()->editor()->add();
    EXPECT_EQ(rules->rules().size(), 1);
    QTest::mouseClick(view.sheet()->doneButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(view.sheet() == nullptr || !view.sheet()->isVisible());

    view.rulesButton()->click();
    ASSERT_NE(view.sheet(), nullptr);
    EXPECT_EQ(view.sheet()->editor()->rules().size(), 1);
}

// The sheet opens ready to type a rule: the keyword, Tab, the project, Return adds it.
TEST_F(ProjectsTest, TheRulesSheetTakesARuleTypedStraightAway)
{
    ProjectsView view(*rules);
    view.setReport(projectsReport());
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.rulesButton()->click();
    ProjectRulesSheet *sheet = view.sheet();
    ASSERT_NE(sheet, nullptr);
    // As the window manager does with a new window.
    QApplication::setActiveWindow(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    const auto typing = [] { return QApplication::focusWidget(); };
    EXPECT_EQ(typing(), sheet->editor()->keywordField());
    QTest::keyClicks(typing(), QStringLiteral("acme"));
    QTest::keyClick(typing(), Qt::Key_Tab);
    QTest::keyClicks(typing(), QStringLiteral("Acme Website"));
    QTest::keyClick(typing(), Qt::Key_Return);
    ASSERT_EQ(rules->rules().size(), 1);
    EXPECT_EQ(rules->rules()[0].keyword, QStringLiteral("acme"));
    EXPECT_EQ(rules->rules()[0].project, QStringLiteral("Acme Website"));
    EXPECT_TRUE(sheet->isVisible()); // Return added the rule; it did not close the sheet
    sheet->reject();
}

TEST_F(ProjectsTest, TheFirstProjectIsSelectedAndBarsAreAgainstTheLongest)
{
    ProjectsView view(*rules);
    view.setReport(projectsReport());
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_EQ(view.selection(), QStringLiteral("pellmora"));
    ASSERT_NE(view.detail(), nullptr);
    EXPECT_EQ(view.listView()->currentIndex().row(), 0);
    const QAbstractItemModel *model = view.listView()->model();
    EXPECT_DOUBLE_EQ(model->index(0, 0).data(UsageListModel::FractionRole).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(model->index(1, 0).data(UsageListModel::FractionRole).toDouble(), 1.0 / 3.0);

    ProjectDetailView *detail = view.detail();
    EXPECT_EQ(detail->header()->content().title, QStringLiteral("pellmora"));
    EXPECT_EQ(detail->header()->statTexts().value(0),
              Fmt::lastSeen(at(2026, 3, 9, 9).toDateTime()) + QStringLiteral(" \u2013 ") + Fmt::lastSeen(at(2026, 3, 9, 17).toDateTime()));
    EXPECT_EQ(detail->appsCard()->content()->findChildren<UsageRow *>().size(), 2);
    // More than 25 items: 25 shown, then the control that shows more.
    EXPECT_EQ(detail->itemList()->count(), 30);
    EXPECT_EQ(detail->itemList()->shownCount(), 25);
    EXPECT_GT(detail->itemList()->moreCount(), 0);
}

TEST_F(ProjectsTest, TheFilterSearchesTitlesOnlyAndStartsEmptyForAnotherProject)
{
    ProjectsView view(*rules);
    view.setReport(projectsReport());
    ProjectDetailView *detail = view.detail();
    ASSERT_NE(detail, nullptr);
    detail->filterField()->lineEdit()->setText(QStringLiteral(" FILE 1"));
    EXPECT_EQ(detail->filtered().size(), 11u); // 1, 10..19
    detail->filterField()->lineEdit()->setText(QStringLiteral("subtitle"));
    EXPECT_TRUE(detail->filtered().empty());
    EXPECT_TRUE(detail->itemList()->isHidden());
    EXPECT_EQ(detail->noMatchLabel()->text(), QStringLiteral("No matches."));
    detail->filterField()->lineEdit()->setText(QStringLiteral(" \t"));
    EXPECT_EQ(detail->filtered().size(), 30u);

    detail->filterField()->lineEdit()->setText(QStringLiteral("file"));
    // A refresh keeps the filter.
    view.setReport(projectsReport());
    EXPECT_EQ(view.detail()->filterField()->text(), QStringLiteral("file"));
    // Another project: a fresh detail with an empty filter.
    view.listView()->setCurrentIndex(view.listView()->model()->index(1, 0));
    ASSERT_NE(view.detail(), nullptr);
    EXPECT_EQ(view.detail()->project().name, QStringLiteral("acme"));
    EXPECT_TRUE(view.detail()->filterField()->text().isEmpty());
}

TEST_F(ProjectsTest, ASelectionMissingFromANewReportIsKept)
{
    ProjectsView view(*rules);
    auto first = projectsReport();
    const std::weak_ptr<const ActivityReport> firstHeld = first;
    view.setReport(std::move(first));
    view.select(QStringLiteral("acme"));
    auto without = projectsReport();
    without->projects.pop_back();
    view.setReport(without);
    EXPECT_EQ(view.selection(), QStringLiteral("acme"));
    EXPECT_EQ(view.detail(), nullptr);
    EXPECT_FALSE(view.listView()->currentIndex().isValid());
    // Nothing hidden holds on to the report the detail was made from (a month's sessions, after
    // the user went back to a day).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstHeld.expired());
    // It comes back with the project.
    view.setReport(projectsReport());
    ASSERT_NE(view.detail(), nullptr);
    EXPECT_EQ(view.detail()->project().name, QStringLiteral("acme"));
}

// ---- Pages of the window

TEST(DashboardPages, EverySectionOfTheReportHasAPageThatTakesTheReport)
{
    DashboardContext context;
    for (DashboardSection section : {DashboardSection::overview, DashboardSection::timeline, DashboardSection::apps,
                                     DashboardSection::websites, DashboardSection::youtube, DashboardSection::projects}) {
        SCOPED_TRACE(rawValue(section).toStdString());
        std::unique_ptr<QWidget> page(defaultDashboardPage(section, context));
        auto *hosted = qobject_cast<DashboardPage *>(page.get());
        ASSERT_NE(hosted, nullptr);
        hosted->showReport(projectsReport());
        // No section stands in for another: nothing says it is missing.
        for (auto *label : page->findChildren<QLabel *>())
            EXPECT_FALSE(label->text().contains(QStringLiteral("not available")));
    }
}

} // namespace
