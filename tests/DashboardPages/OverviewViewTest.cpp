// The overview page from fixture reports: the figures, the lists and their limits, the empty
// states and "See all".
#include "PageFixtures.h"
#include "support/TestSupport.h"

#include "Core/Fmt.h"
#include "Platform/LocaleDates.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Dashboard/OverviewView.h"
#include "UI/Dashboard/PageKit.h"
#include "UI/Kit/TextLabel.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

AppUsage app(const QString &name, double focus, double alongside = 0, const QString &item = {})
{
    AppUsage a;
    a.bundleID = QStringLiteral("org.example.") + name.toLower();
    a.name = name;
    a.duration = focus;
    a.alongside = alongside;
    if (!item.isEmpty())
        a.items.push_back(UsageItem{item, item, std::nullopt, std::nullopt, focus, 1, {}});
    return a;
}

std::shared_ptr<ActivityReport> dayReport()
{
    auto r = std::make_shared<ActivityReport>();
    r->interval = {at(2026, 3, 9), at(2026, 3, 10)};
    r->total = 9 * 3600;
    r->productivity = {{Productivity::productive, 3 * 3600}, {Productivity::distracting, 3600}};
    r->firstActivity = at(2026, 3, 9, 9, 5);
    r->lastActivity = at(2026, 3, 9, 18, 30);
    r->activeDays = 1;
    r->switches = 42;
    for (int i = 0; i < 8; ++i)
        r->apps.push_back(app(QStringLiteral("App%1").arg(i), 3600.0 / (i + 1), i == 0 ? 600 : 0, QStringLiteral("Window %1").arg(i)));
    return r;
}

TEST(Overview, NoActivityShowsOnlyTheEmptyState)
{
    OverviewView view;
    view.setReport(std::make_shared<ActivityReport>(), RangeMode::day, calendar());
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_EQ(view.emptyView()->titleLabel()->text(), QStringLiteral("No activity yet"));
    EXPECT_EQ(view.emptyView()->messageLabel()->text(),
              QStringLiteral("Use your computer as usual \u2014 apps, websites and videos will show up here within a few "
                             "seconds. Websites and videos need your browser allowed in Settings \u203A Permissions."));
}

TEST(Overview, TheSixFigures)
{
    OverviewView view;
    auto r = dayReport();
    r->watchingTime = 0;
    r->listeningTime = 30;
    r->youtubeTime = 600;
    r->videos = {video("a", 300, 0, 1), video("b", 200, 0, 2, at(2026, 3, 9, 10), true), video("c", 100, 0, 1, at(2026, 3, 9, 10), true)};
    r->domains.push_back(DomainUsage{QStringLiteral("doc.qt.io"), ActivityCategory::learning, 600, 0, 1, {}});
    view.setReport(r, RangeMode::day, calendar());
    ASSERT_FALSE(view.showsEmptyState());
    const QList<StatCard *> cards = view.statCards();
    ASSERT_EQ(cards.size(), 6);
    const auto time = [](Timestamp t) { return LocaleDates::shortTime(calendar().local(t), QLocale(), calendar().timeZone()); };
    const QStringList expected[] = {
        {"Active Time", "9h", time(*r->firstActivity) + QStringLiteral(" \u2013 ") + time(*r->lastActivity)},
        {"Productive", "3h", "33% of active time"},
        {"Distracting", "1h", "11% of active time"},
        {"Alongside", "30s", "0s video \u00B7 30s audio"},
        {"YouTube", "10m", "1 video \u00B7 2 shorts"},
        {"App Switches", "42", "8 apps \u00B7 1 site"},
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(cards[i]->titleLabel()->text(), expected[i][0]);
        EXPECT_EQ(cards[i]->valueLabel()->text(), expected[i][1]);
        EXPECT_EQ(cards[i]->detailLabel()->text(), expected[i][2]);
    }
    EXPECT_EQ(cards[3]->toolTip(),
              QStringLiteral("Video on another screen or audio in the background while you worked. Not part of active time."));
}

TEST(Overview, DetailTexts)
{
    ActivityReport r;
    r.total = 9 * 3600;
    r.activeDays = 3;
    EXPECT_EQ(OverviewView::activeDetail(r, RangeMode::week, calendar()), QStringLiteral("avg 3h / active day"));
    r.activeDays = 0;
    EXPECT_EQ(OverviewView::activeDetail(r, RangeMode::week, calendar()), QStringLiteral("avg 9h / active day"));
    // A day with only media alongside has no first activity.
    r.total = 0;
    EXPECT_EQ(OverviewView::activeDetail(r, RangeMode::day, calendar()), QStringLiteral("avg 0s / active day"));

    const struct {
        std::vector<VideoUsage> videos;
        const char *text;
    } cases[] = {
        {{video("a", 1, 0, 1), video("b", 1, 0, 1), video("c", 1, 0, 1)}, "3 videos"},
        {{video("a", 1, 0, 1), video("b", 1, 0, 1, at(2026, 3, 9, 10), true), video("c", 1, 0, 1, at(2026, 3, 9, 10), true)}, "1 video \u00B7 2 shorts"},
        {{video("a", 1, 0, 1, at(2026, 3, 9, 10), true)}, "0 videos \u00B7 1 short"},
        {{}, "0 videos"},
    };
    for (const auto &c : cases) {
        r.videos = c.videos;
        EXPECT_EQ(OverviewView::youtubeDetail(r), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(OverviewView::alongsideDetail(r), QStringLiteral("Nothing played on the side"));

    // The video line: the alongside time from one minute on, else views.
    const QString last = Fmt::lastSeen(at(2026, 3, 9, 10).toDateTime());
    EXPECT_EQ(OverviewView::videoLine(video("a", 100, 59, 3)), QStringLiteral("3\u00D7 \u00B7 last ") + last);
    EXPECT_EQ(OverviewView::videoLine(video("a", 100, 60, 3)), QStringLiteral("1m alongside \u00B7 last ") + last);
    EXPECT_EQ(OverviewView::videoLine(video("a", 100, 0, 4, at(2026, 3, 9, 10), true)), QStringLiteral("Short \u00B7 4\u00D7"));
}

TEST(Overview, ListsAreCutAndBarsDrawnAgainstTheFirst)
{
    OverviewView view;
    auto r = dayReport();
    for (int i = 0; i < 7; ++i)
        r->videos.push_back(video(QString::number(i), 700 - i * 10, 0, 1));
    r->youtubeTime = 3600;
    view.setReport(r, RangeMode::day, calendar());

    Card *apps = view.card(QStringLiteral("Top Apps"));
    ASSERT_NE(apps, nullptr);
    const QList<UsageRow *> rows = apps->content()->findChildren<UsageRow *>();
    ASSERT_EQ(rows.size(), 7);
    EXPECT_DOUBLE_EQ(rows[0]->bar()->fraction(), 1.0);
    EXPECT_DOUBLE_EQ(rows[1]->bar()->fraction(), 1800.0 / 4200.0);
    // The split when something played alongside, else the first item's title.
    EXPECT_EQ(rows[0]->subtitleLabel()->text(), QStringLiteral("1h focused \u00B7 10m alongside"));
    EXPECT_EQ(rows[1]->subtitleLabel()->text(), QStringLiteral("Window 1"));

    Card *videos = view.card(QStringLiteral("YouTube"));
    ASSERT_NE(videos, nullptr);
    int videoRows = 0;
    for (TextLabel *label : videos->content()->findChildren<TextLabel *>())
        videoRows += label->text().startsWith(QStringLiteral("Video "));
    EXPECT_EQ(videoRows, 6);

    // No alongside items and no projects: those cards are absent.
    EXPECT_EQ(view.card(QStringLiteral("Watched & listened alongside")), nullptr);
    EXPECT_EQ(view.card(QStringLiteral("Projects")), nullptr);
    // No websites: the hint instead of rows.
    Card *sites = view.card(QStringLiteral("Top Websites"));
    ASSERT_NE(sites, nullptr);
    EXPECT_EQ(sites->content()->findChildren<UsageRow *>().size(), 0);
}

TEST(Overview, VideosShowTheirFocusedTimeLongestFirst)
{
    OverviewView view;
    auto r = dayReport();
    r->youtubeTime = 1000;
    // The report orders by time including alongside; the page by focused time.
    r->videos = {video("a", 900, 800, 1), video("b", 420, 0, 1)};
    view.setReport(r, RangeMode::day, calendar());
    Card *videos = view.card(QStringLiteral("YouTube"));
    ASSERT_NE(videos, nullptr);
    QStringList texts;
    for (TextLabel *label : videos->content()->findChildren<TextLabel *>())
        texts << label->text();
    const qsizetype b = texts.indexOf(QStringLiteral("Video b"));
    const qsizetype a = texts.indexOf(QStringLiteral("Video a"));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_LT(b, a);
    EXPECT_TRUE(texts.contains(QStringLiteral("7m"))); // b: 420 s
    EXPECT_TRUE(texts.contains(QStringLiteral("1m"))); // a: 900 - 800 s
}

TEST(Overview, EmptyVideoAndSiteTexts)
{
    ActivityReport r;
    EXPECT_EQ(OverviewView::emptyYouTubeText(r), QStringLiteral("No YouTube videos watched."));
    r.youtubeTime = 90;
    r.youtubeAlongsideTime = 30;
    EXPECT_EQ(OverviewView::emptyYouTubeText(r), QStringLiteral("2m on YouTube, but no videos opened."));
}

TEST(Overview, AlongsideDividersAndProjects)
{
    OverviewView view;
    auto r = dayReport();
    r->watchingTime = 300;
    for (int i = 0; i < 3; ++i) {
        AlongsideItem item;
        item.id = QStringLiteral("item%1").arg(i);
        item.title = QStringLiteral("Song %1").arg(i);
        item.appName = QStringLiteral("Music");
        item.duration = 100;
        r->alongsideItems.push_back(item);
    }
    ProjectUsage big{QStringLiteral("pellmora"), 3 * 3600.0, {}, {}, {}, {}};
    big.apps = {UsageItem{"code", "Code", {}, {}, 100, 1, {}}, UsageItem{"term", "Terminal", {}, {}, 50, 1, {}},
                UsageItem{"ff", "Firefox", {}, {}, 20, 1, {}}, UsageItem{"x", "Extra", {}, {}, 10, 1, {}}};
    r->projects = {big, ProjectUsage{QStringLiteral("bare"), 3600.0, {}, {}, {}, {}}};
    view.setReport(r, RangeMode::day, calendar());

    Card *alongside = view.card(QStringLiteral("Watched & listened alongside"));
    ASSERT_NE(alongside, nullptr);
    EXPECT_EQ(alongside->content()->findChildren<AlongsideRow *>().size(), 3);
    EXPECT_EQ(alongside->content()->findChildren<Divider *>().size(), 2);

    Card *projects = view.card(QStringLiteral("Projects"));
    ASSERT_NE(projects, nullptr);
    const QList<UsageRow *> rows = projects->content()->findChildren<UsageRow *>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->subtitleLabel()->text(), QStringLiteral("Code, Terminal, Firefox"));
    EXPECT_TRUE(rows[1]->subtitleLabel() == nullptr || rows[1]->subtitleLabel()->text().isEmpty());
    EXPECT_DOUBLE_EQ(rows[1]->bar()->fraction(), 1.0 / 3.0);
}

TEST(Overview, SeeAllSwitchesTheSection)
{
    std::vector<DashboardSection> asked;
    OverviewView view([&](DashboardSection s) { asked.push_back(s); });
    auto r = dayReport();
    r->projects = {ProjectUsage{QStringLiteral("p"), 60.0, {}, {}, {}, {}}};
    view.setReport(r, RangeMode::day, calendar());
    for (const char *title : {"Top Apps", "Top Websites", "YouTube", "Projects"}) {
        Card *card = view.card(QString::fromLatin1(title));
        ASSERT_NE(card, nullptr) << title;
        auto *seeAll = card->findChild<SeeAllButton *>();
        ASSERT_NE(seeAll, nullptr) << title;
        QTest::mouseClick(seeAll, Qt::LeftButton);
    }
    EXPECT_EQ(asked, (std::vector<DashboardSection>{DashboardSection::apps, DashboardSection::websites,
                                                    DashboardSection::youtube, DashboardSection::projects}));
}

TEST(Overview, ARefreshKeepsUnchangedPartsAndTheScrollPosition)
{
    OverviewView view;
    view.resize(900, 500);
    view.show();
    auto r = dayReport();
    view.setReport(r, RangeMode::day, calendar());
    // The pane learns the column's new height once the column is laid out.
    ASSERT_TRUE(waitUntil([&] { return view.page()->verticalScrollBar()->maximum() >= 200; }));
    Card *apps = view.card(QStringLiteral("Top Apps"));
    view.page()->verticalScrollBar()->setValue(200);
    auto again = std::make_shared<ActivityReport>(*r);
    again->switches = 50;
    view.setReport(again, RangeMode::day, calendar());
    EXPECT_EQ(view.card(QStringLiteral("Top Apps")), apps);
    EXPECT_EQ(view.statCards()[5]->valueLabel()->text(), QStringLiteral("50"));
    EXPECT_EQ(view.page()->verticalScrollBar()->value(), 200);
}

} // namespace
