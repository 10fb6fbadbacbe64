// The applications page from the fixture day, offscreen.
#include "PagesTestSupport.h"

#include "Analytics/ReportBuilder.h"
#include "Core/Fmt.h"
#include "UI/Charts/Charts.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Dashboard/AppsView.h"
#include "UI/Dashboard/DetailParts.h"
#include "UI/Dashboard/OverviewView.h"
#include "UI/Dashboard/TimelineView.h"
#include "UI/Kit/WidgetSlot.h"
#include "UI/Kit/FilterField.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

const QString code = QStringLiteral("com.microsoft.VSCode");
const QString firefox = QStringLiteral("org.mozilla.firefox");
const QString spotify = QStringLiteral("com.spotify.client");

class AppsPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = contextFor(f);
        page = std::make_unique<AppsView>(context);
        page->resize(1000, 700);
        page->show();
        page->showReport(f.build());
    }
    QStringList listTitles() const
    {
        QStringList out;
        for (const UsageListRow &r : page->list()->listModel()->rows())
            out << r.title;
        return out;
    }

    DashboardFixture f;
    DashboardContext context;
    std::unique_ptr<AppsView> page;
};

} // namespace

TEST_F(AppsPage, ListsAppsLongestFirstAndSelectsTheFirst)
{
    // The first selection's detail is built once: a month's busiest item takes milliseconds.
    EXPECT_EQ(page->findChildren<UsageTrendChart *>().size(), 1);
    EXPECT_FALSE(page->showsEmptyState());
    EXPECT_EQ(listTitles(), (QStringList { "Code", "Firefox", "Spotify", "Terminal" }));
    const auto &rows = page->list()->listModel()->rows();
    EXPECT_DOUBLE_EQ(rows[0].fraction, 1.0);
    EXPECT_DOUBLE_EQ(rows[1].fraction, 2800.0 / 5400.0);
    // The split line only where something played alongside.
    const QModelIndex ff = page->list()->listModel()->index(1);
    EXPECT_EQ(ff.data(UsageListModel::SplitTextRole).toString(), *Fmt::split(2100, 700));
    EXPECT_FALSE(page->list()->listModel()->index(0).data(UsageListModel::SplitTextRole).isValid());
    EXPECT_EQ(ff.data(UsageListModel::DurationTextRole).toString(), Fmt::duration(2800));

    ASSERT_EQ(page->list()->selectedId(), code);
    AppDetailView *d = page->detail();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->header()->titleLabel()->text(), "Code");
    EXPECT_EQ(d->header()->statTexts(), (QStringList { "2 sessions", code }));
    EXPECT_EQ(d->header()->durationLabel()->text(), "1h 30m");
    const double total = f.build()->total;
    EXPECT_EQ(d->header()->shareLabel()->text(), DetailHeader::shareText(5400, total));
    EXPECT_FALSE(d->sitesCard()->isVisibleTo(page.get()));
    EXPECT_FALSE(d->alongsideCard()->isVisibleTo(page.get()));
    EXPECT_EQ(d->itemsCard()->card()->titleLabel()->text(), "Windows & Activity");
    EXPECT_EQ(d->itemsCard()->shownItems().size(), 2u);
    EXPECT_NE(d->chartSlot()->widget(), nullptr);
}

TEST_F(AppsPage, BrowserDetail)
{
    page->list()->selectId(firefox);
    AppDetailView *d = page->detail();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->header()->shareLabel()->text(), *Fmt::split(2100, 700)); // the note replaces the share
    EXPECT_EQ(d->itemsCard()->card()->titleLabel()->text(), "Pages");
    ASSERT_TRUE(d->sitesCard()->isVisibleTo(page.get()));
    EXPECT_EQ(d->sitesCard()->titleLabel()->text(), "Websites in Firefox");
    const auto rows = d->sitesSlot()->widget()->findChildren<UsageRow *>();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->titleLabel()->text(), "github.com");
    EXPECT_EQ(rows[1]->titleLabel()->text(), "youtube.com"); // watched alongside counts too
    EXPECT_EQ(rows[2]->titleLabel()->text(), "news.example.org");
    EXPECT_DOUBLE_EQ(rows[0]->bar()->fraction(), 1.0);
    EXPECT_TRUE(d->alongsideCard()->isVisibleTo(page.get()));
    EXPECT_EQ(d->alongsideList()->count(), 1);
    // Pages carry links.
    const auto items = d->itemsCard()->list()->findChildren<UsageItemRow *>();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_NE(items.first()->linkButton(), nullptr);
}

TEST(AppDetail, BrowserSitesAreGroupedSummedAndSortedStably)
{
    std::vector<ClassifiedSession> sessions;
    const auto add = [&](const char *domain, double seconds, ActivityCategory c) {
        ClassifiedSession s;
        s.start = Timestamp::fromSecondsSince1970(1000);
        s.end = s.start + seconds;
        if (domain)
            s.domain = QString::fromLatin1(domain);
        s.category = c;
        sessions.push_back(s);
    };
    add("b.org", 10, ActivityCategory::work);
    add(nullptr, 500, ActivityCategory::other);
    add("a.org", 30, ActivityCategory::social);
    add("b.org", 20, ActivityCategory::learning);
    add("c.org", 30, ActivityCategory::other);
    const auto sites = AppDetailView::browserSites(SessionList(sessions));
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[0].domain, "b.org");
    EXPECT_EQ(sites[0].duration, 30);
    EXPECT_EQ(sites[0].category, ActivityCategory::work); // the first session's
    EXPECT_EQ(sites[1].domain, "a.org");                  // a tie keeps the order met
    EXPECT_EQ(sites[2].domain, "c.org");
    EXPECT_TRUE(AppDetailView::browserSites({}).empty());
}

TEST_F(AppsPage, AlongsideOnlyAppAndEmptyTexts)
{
    page->list()->selectId(spotify);
    AppDetailView *d = page->detail();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->header()->shareLabel()->text(), "25m alongside");
    EXPECT_EQ(d->header()->durationLabel()->text(), "25m");
    FilteredItemsCard *items = d->itemsCard();
    EXPECT_TRUE(items->emptyLabel()->isVisibleTo(page.get()));
    EXPECT_EQ(items->emptyLabel()->text(), "Only played alongside — never the focused window.");
    items->filterField()->setText(QStringLiteral(" "));
    EXPECT_EQ(items->emptyLabel()->text(), "No matches."); // a filter of spaces counts here
    EXPECT_EQ(AppDetailView::emptyItemsText(true, 12), "No window titles recorded.");
}

// The header counts what an application has: its sessions in front, or, for one that only
// played alongside, its plays; a browser in front that also played a video still counts sessions.
TEST_F(AppsPage, TheHeaderCountsSessionsOrPlaysAlongside)
{
    // The header's statistics as the user reads them.
    const auto countIn = [&](const QString &id) {
        page->list()->selectId(id);
        AppDetailView *d = page->detail();
        return d ? d->header()->statTexts().join(QStringLiteral("  ")).toStdString() : std::string();
    };
    EXPECT_EQ(countIn(spotify), "1 play alongside  com.spotify.client");
    EXPECT_EQ(countIn(firefox), "2 sessions  org.mozilla.firefox");
    // The next song.
    f.source->list << fixtureSession(100, wall(2026, 3, 11, 9, 0) + 5100, 240, spotify, QStringLiteral("Spotify"),
                                     QStringLiteral("Second song"), std::nullopt, std::nullopt, SessionKind::listening);
    page->showReport(f.build());
    EXPECT_EQ(countIn(spotify), "2 plays alongside  com.spotify.client");
}

TEST_F(AppsPage, WindowsFilter)
{
    FilteredItemsCard *items = page->detail()->itemsCard();
    FilterField *field = items->filterField();
    EXPECT_FALSE(field->clearButton()->isVisibleTo(page.get()));
    QTest::keyClicks(field->lineEdit(), QStringLiteral("DASH"));
    EXPECT_TRUE(field->clearButton()->isVisibleTo(page.get()));
    ASSERT_EQ(items->shownItems().size(), 1u);
    EXPECT_TRUE(items->shownItems()[0].title.startsWith("DashboardView.cpp"));
    // Spaces and tabs around the text are ignored; spaces alone show everything.
    field->setText(QStringLiteral("\t main \t"));
    EXPECT_EQ(items->shownItems().size(), 1u);
    field->setText(QStringLiteral("   "));
    EXPECT_EQ(items->shownItems().size(), 2u);
    field->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(items->shownItems().empty());
    EXPECT_EQ(items->emptyLabel()->text(), "No matches.");
    QTest::mouseClick(field->clearButton(), Qt::LeftButton);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(items->shownItems().size(), 2u);
    EXPECT_FALSE(field->clearButton()->isVisibleTo(page.get()));
    // Escape clears too.
    QTest::keyClicks(field->lineEdit(), QStringLiteral("x"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(field->text(), "");

    // A filter that matches only an address keeps the page.
    std::vector<UsageItem> list(2);
    list[0].title = QStringLiteral("Home");
    list[0].url = QStringLiteral("https://example.org/settings");
    list[1].title = QStringLiteral("Other");
    EXPECT_EQ(DetailParts::filtered(list, QStringLiteral("SETTINGS")).size(), 1u);
}

TEST_F(AppsPage, RefreshKeepsSelectionFilterScrollAndShownRows)
{
    // A browser with many pages, so that there is something to scroll and to show more of.
    for (int i = 0; i < 80; ++i)
        f.source->list << fixtureSession(100 + i, wall(2026, 3, 11, 12, 0) + i * 30, 20, firefox,
                                         QStringLiteral("Firefox"), QStringLiteral("Page %1").arg(i),
                                         QStringLiteral("https://docs.example.org/%1").arg(i),
                                         QStringLiteral("docs.example.org"));
    page->showReport(f.build());
    page->list()->setFocus();
    QTest::keyClick(page->list(), Qt::Key_Down); // arrows move the selection
    ASSERT_EQ(page->list()->selectedId(), firefox);
    AppDetailView *d = page->detail();
    FilteredItemsCard *items = d->itemsCard();
    items->filterField()->setText(QStringLiteral("page"));
    ASSERT_EQ(items->list()->shownCount(), 25);
    items->list()->showMore();
    ASSERT_EQ(items->list()->shownCount(), 81); // "Front page" matches too
    QScrollBar *bar = d->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 200; }));
    bar->setValue(200);

    // Thirty seconds later: one more page in the new report.
    f.source->list << fixtureSession(999, wall(2026, 3, 11, 15, 0), 60, firefox, QStringLiteral("Firefox"),
                                     QStringLiteral("Page new"), QStringLiteral("https://docs.example.org/new"),
                                     QStringLiteral("docs.example.org"));
    page->showReport(f.build());
    EXPECT_EQ(page->detail(), d); // updated in place
    EXPECT_EQ(page->list()->selectedId(), firefox);
    EXPECT_EQ(page->list()->currentIndex().row(), page->list()->listModel()->rowOf(firefox));
    EXPECT_EQ(items->filterField()->text(), "page");
    EXPECT_EQ(items->list()->shownCount(), 82);
    EXPECT_EQ(bar->value(), 200);

    // Choosing another application starts its detail afresh.
    page->list()->selectId(code);
    EXPECT_NE(page->detail(), nullptr);
    EXPECT_EQ(page->detail()->itemsCard()->filterField()->text(), "");
}

TEST_F(AppsPage, SelectionMissingFromANewPeriodAndEmptyReports)
{
    page->list()->selectId(spotify);
    QList<ActivitySession> without;
    for (const ActivitySession &s : f.source->list)
        if (s.bundleID != spotify)
            without << s;
    page->showReport(f.build(without));
    EXPECT_EQ(page->detail(), nullptr);
    EXPECT_TRUE(page->placeholder()->isVisibleTo(page.get()));
    EXPECT_EQ(page->placeholder()->titleLabel()->text(), "Select an app");
    EXPECT_EQ(page->list()->selectedId(), spotify); // never changed by the page

    page->showReport(f.build({}));
    EXPECT_TRUE(page->showsEmptyState());
    EXPECT_EQ(page->emptyView()->titleLabel()->text(), "No activity yet");
    EXPECT_EQ(page->emptyView()->messageLabel()->text(),
              "Use your computer as usual — apps, websites and videos will show up here within a few seconds.");
}

// An empty period that is over promises nothing: activity will not show up in it any more.
TEST_F(AppsPage, AnEmptyPastPeriodSaysNothingWasRecordedOnEveryPage)
{
    OverviewView overview(context);
    TimelineView timeline(context);
    const auto texts = [&](DashboardPage *p) -> std::pair<QString, QString> {
        EmptyActivityView *v = nullptr;
        if (p == page.get())
            v = page->emptyView();
        else if (p == &overview)
            v = overview.emptyView();
        else
            v = timeline.emptyView();
        return {v->titleLabel()->text(), v->messageLabel()->text()};
    };
    const QList<DashboardPage *> pages {page.get(), &overview, &timeline};

    // Today, still under way: activity shows up within seconds.
    for (DashboardPage *p : pages) {
        p->showReport(f.build({}));
        EXPECT_EQ(texts(p).first, "No activity yet");
        EXPECT_TRUE(texts(p).second.contains(QStringLiteral("within a few seconds"))) << texts(p).second.toStdString();
    }
    // Last month, over: nothing was recorded.
    f.store->setMode(RangeMode::month);
    f.store->setAnchor(f.now - 40 * 86400.0);
    for (DashboardPage *p : pages) {
        p->showReport(f.build({}));
        EXPECT_EQ(texts(p), std::make_pair(QStringLiteral("No activity"), QStringLiteral("Nothing was recorded in this period.")));
    }
    // Back to this month, which is under way.
    f.store->setAnchor(f.now);
    for (DashboardPage *p : pages) {
        p->showReport(f.build({}));
        EXPECT_EQ(texts(p).first, "No activity yet");
    }
}

TEST_F(AppsPage, CategoryMenuChangesTheCategoryThroughTheCategorizer)
{
    AppDetailView *d = page->detail();
    EXPECT_FALSE(menuTexts(d->header()).contains(CategoryMenu::resetText()));
    ASSERT_TRUE(chooseCategory(d->header(), CategoryMenu::menuText(label(ActivityCategory::communication))));
    EXPECT_EQ(f.categorizer.appOverride(code), ActivityCategory::communication);

    page->showReport(f.build()); // the report rebuilt after the change
    EXPECT_EQ(page->list()->listModel()->rows()[0].category, ActivityCategory::communication);
    ASSERT_TRUE(menuTexts(d->header()).contains(CategoryMenu::resetText()));
    ASSERT_TRUE(chooseCategory(d->header(), CategoryMenu::resetText()));
    EXPECT_FALSE(f.categorizer.appOverride(code).has_value());
    page->showReport(f.build());
    EXPECT_NE(page->list()->listModel()->rows()[0].category, ActivityCategory::communication);
    EXPECT_FALSE(menuTexts(d->header()).contains(CategoryMenu::resetText()));
}

// After a click on a row, Tab goes through the detail in the order a reader meets it, and every
// stop shows that it has focus: the pane (arrows scroll it), the category menu, the links of what
// played alongside, the filter, the links of the pages, then back to the list.
TEST_F(AppsPage, EveryTabStopOfTheDetailShowsItsFocusInReadingOrder)
{
    QApplication::setActiveWindow(page.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    const QRect row = page->list()->visualRect(page->list()->listModel()->index(1));
    QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_EQ(page->list()->selectedId(), firefox);
    QApplication::processEvents(); // the detail is laid out
    AppDetailView *d = page->detail();
    ASSERT_TRUE(d && d->alongsideCard()->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), page->list());

    // What shows focus: a text field's frame is its filter field's, the caret aside.
    const auto look = [](QWidget *stop) {
        QWidget *host = stop;
        if (qobject_cast<QLineEdit *>(stop) && qobject_cast<FilterField *>(stop->parentWidget()))
            host = stop->parentWidget();
        QImage image = host->grab().toImage();
        // Only the band along the edges, where a ring is drawn: what scrolls inside a pane, or
        // a caret, is not focus.
        QPainter p(&image);
        p.fillRect(QRect(QPoint(0, 0), host->size()).adjusted(4, 4, -4, -4), Qt::black);
        return image;
    };
    QList<QWidget *> stops;
    QWidget *focus = page->list();
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(focus, Qt::Key_Tab);
        QApplication::processEvents();
        QWidget *next = QApplication::focusWidget();
        ASSERT_NE(next, nullptr);
        if (next == page->list())
            break;
        ASSERT_FALSE(stops.contains(next)) << "Tab went round inside the detail";
        const QImage focused = look(next);
        stops << next;
        focus = next;
        // Without focus (it moves on to the list for a moment) the stop looks different.
        page->list()->setFocus(Qt::TabFocusReason);
        EXPECT_NE(look(next), focused) << next->metaObject()->className() << " " << i;
        next->setFocus(Qt::TabFocusReason);
    }
    ASSERT_GE(stops.size(), 4);
    EXPECT_EQ(stops[0], d->scrollArea());
    EXPECT_TRUE(qobject_cast<CategoryMenu *>(stops[1]));
    const qsizetype filter = stops.indexOf(d->itemsCard()->filterField()->lineEdit());
    ASSERT_GE(filter, 0);
    // The stops below the pane's own one follow each other down the page.
    QWidget *content = d->scrollArea()->widget();
    int y = -1;
    for (qsizetype i = 1; i < stops.size(); ++i) {
        const int top = stops[i]->mapTo(content, QPoint(0, 0)).y();
        EXPECT_GE(top + stops[i]->height(), y) << i;
        y = top;
    }
    // A link of what played alongside comes before the filter, the pages' links after it.
    EXPECT_TRUE(d->alongsideCard()->isAncestorOf(stops[2]));
    EXPECT_GT(stops.size(), filter + 1);
    EXPECT_TRUE(d->itemsCard()->isAncestorOf(stops[filter + 1]));
}
