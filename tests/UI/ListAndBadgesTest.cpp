#include "UI/Kit/ComponentsBadges.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/ComponentsVisibility.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/Style.h"

#include "UiTestSupport.h"

#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace pellmora;

namespace {

std::unique_ptr<ExpandableList> listOf(int count, int initial, int *built = nullptr)
{
    return std::make_unique<ExpandableList>(count, initial, [built](int i) {
        if (built)
            ++*built;
        return new QLabel(QString::number(i));
    });
}

} // namespace

TEST(ExpandableList, ShowsAPortionAndStepsByAHundred)
{
    struct Step {
        int shown;
        int more;
    };
    int built = 0;
    auto list = listOf(500, 25, &built);
    const Step steps[] = {{25, 100}, {125, 100}, {225, 100}, {325, 100}, {425, 75}, {500, 0}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list->rows().size(), steps[i].shown);
        EXPECT_EQ(list->dividerCount(), steps[i].shown - 1);
        EXPECT_EQ(list->moreCount(), steps[i].more);
        EXPECT_EQ(built, steps[i].shown); // hidden rows are never built
        EXPECT_EQ(list->moreButton()->isHidden(), steps[i].more == 0);
        if (steps[i].more) {
            EXPECT_EQ(list->moreButton()->text(), QStringLiteral("Show %1 more").arg(steps[i].more));
        }
        if (i + 1 < std::size(steps))
            QTest::mouseClick(list->moreButton(), Qt::LeftButton);
    }
}

TEST(ExpandableList, EdgesOfTheFirstPortion)
{
    struct Case {
        int count, initial, rows, more;
    };
    const Case cases[] = {
        {0, 25, 0, 0},  // nothing at all
        {3, 25, 3, 0},  // all fit: no button
        {26, 25, 25, 1},
        {40, 0, 0, 40}, // only the button
        {400, 0, 0, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        auto list = listOf(c.count, c.initial);
        EXPECT_EQ(list->rows().size(), c.rows);
        EXPECT_EQ(list->dividerCount(), std::max(0, c.rows - 1));
        EXPECT_EQ(list->moreCount(), c.more);
        EXPECT_EQ(list->moreButton()->isHidden(), c.more == 0);
    }
    auto oneMore = listOf(26, 25);
    oneMore->showMore();
    EXPECT_EQ(oneMore->rows().size(), 26);
    EXPECT_TRUE(oneMore->moreButton()->isHidden());
}

TEST(ExpandableList, NewItemsKeepTheRaisedLimit)
{
    auto list = listOf(500, 25);
    list->showMore();
    ASSERT_EQ(list->limit(), 125);
    list->setItems(80, [](int i) { return new QLabel(QString::number(i)); });
    EXPECT_EQ(list->rows().size(), 80);
    EXPECT_TRUE(list->moreButton()->isHidden());
    list->setItems(400, [](int i) { return new QLabel(QString::number(i)); });
    EXPECT_EQ(list->rows().size(), 125);
    EXPECT_EQ(list->moreCount(), 100);
}

TEST(ExpandableList, DividersSitOnlyBetweenRows)
{
    auto list = listOf(10, 3);
    test::render(list.get(), QSize(200, 200));
    const QList<QWidget *> rows = list->rows();
    ASSERT_EQ(rows.size(), 3);
    const QList<Divider *> dividers = list->findChildren<Divider *>();
    ASSERT_EQ(dividers.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(dividers[i]->y(), rows[i]->geometry().bottom());
        EXPECT_LE(dividers[i]->y(), rows[i + 1]->y());
        EXPECT_EQ(dividers[i]->width(), list->width());
    }
    EXPECT_GT(list->moreButton()->y(), rows[2]->geometry().bottom() + 7); // 8 points above the link
}

TEST(CategoryPill, EveryCategoryShowsItsLabelInItsColour)
{
    for (ActivityCategory category : allActivityCategories) {
        CategoryPill pill(category);
        const QImage image = test::render(&pill);
        const QColor tint = Style::categoryColor(category, pill.palette());
        EXPECT_EQ(pill.tint(), tint);
        // The text is the category's readable shade of its colour.
        EXPECT_GT(test::countNear(image, image.rect(), Style::categoryTextColor(category, pill.palette()), 40), 8)
            << label(category).toStdString();
        EXPECT_GE(pill.sizeHint().width(), QFontMetrics(Style::font(TextStyle::Caption2, QFont::DemiBold)).horizontalAdvance(label(category)));
    }
    EXPECT_EQ(Style::categoryColor(ActivityCategory::other, false), Style::color(SystemColor::Gray, false));
}

TEST(AlongsideBadge, TextsSymbolsAndTooltips)
{
    struct Case {
        SessionKind kind;
        const char *text, *symbol, *help;
    };
    const Case cases[] = {
        {SessionKind::focus, "Focused", "cursorarrow.rays", "Focused"},
        {SessionKind::watching, "Watching", "play.rectangle.fill", "Watching alongside"},
        {SessionKind::listening, "Listening", "headphones", "Listening in background"},
    };
    for (const Case &c : cases) {
        AlongsideBadge badge(c.kind);
        EXPECT_EQ(AlongsideBadge::text(c.kind), QLatin1String(c.text));
        EXPECT_EQ(AlongsideBadge::symbol(c.kind), QLatin1String(c.symbol));
        EXPECT_EQ(badge.toolTip(), QLatin1String(c.help));
        const QImage image = test::render(&badge);
        EXPECT_GT(test::countNear(image, image.rect(), Style::color(SystemColor::Teal, false), 50), 10);
    }
}

TEST(CategoryMenu, ListsTheCategoriesWithTheCurrentOneChecked)
{
    CategoryMenu menu(ActivityCategory::work, false, {});
    const QList<QAction *> actions = menu.menu()->actions();
    ASSERT_EQ(actions.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_FALSE(actions[i]->isSeparator());
        EXPECT_EQ(actions[i]->data().toString(), rawValue(allActivityCategories[size_t(i)]));
        EXPECT_EQ(!actions[i]->icon().isNull(), i == 1) << i; // only "Work & Docs" carries the check mark
    }
    // "&" is shown, not taken as a keyboard mnemonic.
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Work && Docs"));
    EXPECT_EQ(menu.toolTip(), QStringLiteral("Change category"));
}

TEST(CategoryMenu, ResetEntryOnlyWhenOverriddenAndChoicesAreReported)
{
    std::vector<std::optional<ActivityCategory>> chosen;
    CategoryMenu menu(ActivityCategory::social, true, [&](std::optional<ActivityCategory> c) { chosen.push_back(c); });
    const QList<QAction *> actions = menu.menu()->actions();
    ASSERT_EQ(actions.size(), 9);
    EXPECT_TRUE(actions[7]->isSeparator());
    EXPECT_EQ(actions[8]->text(), QStringLiteral("Reset to Default"));
    actions[5]->trigger(); // the current one is still reported
    actions[0]->trigger();
    actions[8]->trigger();
    ASSERT_EQ(chosen.size(), 3u);
    EXPECT_EQ(chosen[0], ActivityCategory::social);
    EXPECT_EQ(chosen[1], ActivityCategory::development);
    EXPECT_EQ(chosen[2], std::nullopt);
}

TEST(WindowVisibilityObserver, ReportsShowHideAndMinimiseOnce)
{
    QWidget window;
    window.resize(200, 100);
    auto *child = new QWidget(&window);
    std::vector<bool> seen;
    new WindowVisibilityObserver(child, [&](bool v) { seen.push_back(v); });
    // Not yet on screen: false comes first.
    ASSERT_EQ(seen, std::vector<bool>{false});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    window.update();
    QApplication::processEvents();
    EXPECT_EQ(seen.size(), 2u); // another expose that leaves it visible passes nothing on
    window.showMinimized();
    QApplication::processEvents();
    EXPECT_EQ(seen.back(), false);
    window.showNormal();
    QApplication::processEvents();
    EXPECT_EQ(seen.back(), true);
    window.hide();
    QApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true, false}));
}

TEST(WindowVisibilityObserver, MovingBetweenVisibleWindowsReportsNothingAndNewCallbacksAreQuiet)
{
    QWidget first, second;
    first.show();
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    auto *child = new QWidget(&first);
    int calls = 0;
    auto *observer = new WindowVisibilityObserver(child, [&](bool) { ++calls; });
    EXPECT_EQ(calls, 1);
    child->setParent(&second);
    QApplication::processEvents();
    EXPECT_EQ(calls, 1);
    int newCalls = 0;
    observer->setOnChange([&](bool v) {
        ++newCalls;
        EXPECT_FALSE(v);
    });
    EXPECT_EQ(newCalls, 0);
    second.hide();
    QApplication::processEvents();
    EXPECT_EQ(newCalls, 1);
    EXPECT_EQ(calls, 1);
}
