// The websites page from the fixture day, offscreen.
#include "PagesTestSupport.h"

#include "Analytics/ReportBuilder.h"
#include "Core/Fmt.h"
#include "UI/Charts/Charts.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Dashboard/DetailParts.h"
#include "UI/Dashboard/WebsitesView.h"
#include "UI/Kit/WidgetSlot.h"
#include "UI/Kit/FilterField.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

class WebsitesPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = contextFor(f);
        page = std::make_unique<WebsitesView>(context);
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
    std::unique_ptr<WebsitesView> page;
};

} // namespace

TEST_F(WebsitesPage, ListsSitesAndShowsTheLongest)
{
    // The first selection's detail is built once: a month's busiest item takes milliseconds.
    EXPECT_EQ(page->findChildren<UsageTrendChart *>().size(), 1);
    EXPECT_EQ(listTitles(), (QStringList { "github.com", "youtube.com", "news.example.org" }));
    ASSERT_EQ(page->list()->selectedId(), "github.com");
    DomainDetailView *d = page->detail();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->header()->titleLabel()->text(), "github.com");
    EXPECT_EQ(d->header()->statTexts(), (QStringList { "2 visits", "2 pages", "Firefox" }));
    EXPECT_EQ(d->header()->durationLabel()->text(), "25m");
    EXPECT_FALSE(d->alongsideCard()->isVisibleTo(page.get()));
    EXPECT_EQ(d->pagesCard()->shownItems().size(), 2u);
    const auto rows = d->pagesCard()->list()->findChildren<UsageItemRow *>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_NE(rows[0]->linkButton(), nullptr);
}

TEST_F(WebsitesPage, SiteOnlyPlayedAlongside)
{
    page->list()->selectId(QStringLiteral("youtube.com"));
    DomainDetailView *d = page->detail();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->header()->shareLabel()->text(), *Fmt::split(0, 700));
    ASSERT_TRUE(d->alongsideCard()->isVisibleTo(page.get()));
    EXPECT_EQ(d->alongsideSlot()->widget()->findChildren<AlongsideRow *>().size(), 1);
    EXPECT_EQ(d->pagesCard()->emptyLabel()->text(), "Only played alongside — never the focused tab.");
    d->pagesCard()->filterField()->setText(QStringLiteral("x"));
    EXPECT_EQ(d->pagesCard()->emptyLabel()->text(), "Only played alongside — never the focused tab.");
}

TEST_F(WebsitesPage, ListFilterKeepsTheSelectedSiteInTheDetail)
{
    FilterField *field = page->filterField();
    // A page title matches, not only the domain.
    QTest::keyClicks(field->lineEdit(), QStringLiteral("front"));
    EXPECT_EQ(listTitles(), QStringList { "news.example.org" });
    EXPECT_EQ(page->list()->selectedId(), "github.com"); // hidden by the filter, still shown
    ASSERT_TRUE(page->detail());
    EXPECT_EQ(page->detail()->domain(), "github.com");
    field->setText(QStringLiteral(" \t "));
    EXPECT_EQ(listTitles().size(), 3);
    // Page addresses are not searched by the list's filter.
    field->setText(QStringLiteral("pulls"));
    EXPECT_TRUE(listTitles().isEmpty());
    EXPECT_EQ(page->detail()->domain(), "github.com");
    field->setText(QStringLiteral("GITHUB"));
    EXPECT_EQ(listTitles(), QStringList { "github.com" });
    // The selected row is selected again once it shows.
    EXPECT_TRUE(page->list()->selectionModel()->isSelected(page->list()->listModel()->index(0)));

    // A new report keeps the filter and the selection.
    page->showReport(f.build());
    EXPECT_EQ(field->text(), "GITHUB");
    EXPECT_EQ(listTitles(), QStringList { "github.com" });
    EXPECT_EQ(page->list()->selectedId(), "github.com");
}

TEST_F(WebsitesPage, HeaderNamesAndCounts)
{
    std::vector<ClassifiedSession> sessions(4);
    sessions[0].appName = QStringLiteral("firefox");
    sessions[1].appName = QStringLiteral("Chromium");
    sessions[2].appName = QStringLiteral("firefox");
    sessions[3].appName = QStringLiteral("Brave");
    EXPECT_EQ(DomainDetailView::appNames(SessionList(sessions)), "Brave, Chromium, firefox");
    EXPECT_EQ(DomainDetailView::appNames({}), "");
}

TEST_F(WebsitesPage, AlongsideCardShowsFifteenRows)
{
    for (int i = 0; i < 17; ++i)
        f.source->list << fixtureSession(200 + i, wall(2026, 3, 11, 13, 0) + i * 60, 50,
                                         QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"),
                                         QStringLiteral("Clip %1").arg(i),
                                         QStringLiteral("https://www.youtube.com/watch?v=clip%1").arg(i),
                                         QStringLiteral("youtube.com"), SessionKind::watching);
    page->showReport(f.build());
    page->list()->selectId(QStringLiteral("youtube.com"));
    QWidget *rows = page->detail()->alongsideSlot()->widget();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->findChildren<AlongsideRow *>().size(), 15);
    EXPECT_EQ(rows->findChildren<Divider *>().size(), 14);
}

TEST_F(WebsitesPage, CategoryMenuAndKeyboard)
{
    DomainDetailView *d = page->detail();
    ASSERT_TRUE(chooseCategory(d->header(), CategoryMenu::menuText(label(ActivityCategory::entertainment))));
    EXPECT_EQ(f.categorizer.snapshot().domainOverrides.value(QStringLiteral("github.com")), ActivityCategory::entertainment);
    page->showReport(f.build());
    EXPECT_EQ(page->list()->listModel()->rows()[0].category, ActivityCategory::entertainment);
    EXPECT_TRUE(menuTexts(d->header()).contains(CategoryMenu::resetText()));

    page->list()->setFocus();
    QTest::keyClick(page->list(), Qt::Key_End);
    EXPECT_EQ(page->list()->selectedId(), "news.example.org");
    EXPECT_EQ(page->detail()->domain(), "news.example.org");
    QTest::keyClick(page->list(), Qt::Key_Up);
    EXPECT_EQ(page->detail()->domain(), "youtube.com");
}

TEST_F(WebsitesPage, EmptyReport)
{
    page->showReport(f.build({}));
    EXPECT_TRUE(page->showsEmptyState());
    EXPECT_EQ(page->emptyView()->titleLabel()->text(), "No websites yet");
}
