// The "Apps" card over a real recorder and a real optimizer acting on child processes.
#include "CardsHarness.h"

#include "UI/Kit/Components.h"
#include "UI/Kit/Style.h"
#include "UI/Performance/AppRowModel.h"
#include "UI/Performance/ApplicationsCard.h"
#include "UI/Performance/PerformanceAppRow.h"
#include "UI/Performance/PerformanceTexts.h"

#include <QCheckBox>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include <sched.h>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

constexpr uint64_t MiB = 1ull << 20;
constexpr pid_t frontPid = 999999;
const QString editor = QStringLiteral("com.example.Editor");
const QString mail = QStringLiteral("com.example.Mail");
const QString chat = QStringLiteral("com.example.Chat");
const QString notes = QStringLiteral("com.example.Notes");

QAction *action(QMenu *menu, const QString &text)
{
    if (!menu)
        return nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

QStringList actionTexts(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << (a->isSeparator() && a->text().isEmpty() ? QStringLiteral("--") : a->text());
    return out;
}

class ApplicationsCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        child = std::make_unique<Child>(Child::shell("exec sleep 1000"));
        ASSERT_TRUE(child->waitForTree(1));
        h.h.workspace.set(runningApp(editor, frontPid),
                          {runningApp(editor, frontPid), runningApp(mail, child->pid()), runningApp(chat, frontPid - 1)});
        card = std::make_unique<ApplicationsCard>(h.services);
        card->resize(1000, 600);
        card->show();
    }

    void TearDown() override
    {
        card.reset();
        h.h.optimizer->setEnabled(false);
    }

    const LiveResources &reading(uint64_t mailSize = 300 * MiB)
    {
        return h.reading({app(editor, "Editor", 900 * MiB, 0.5, 0.9, 3), app(mail, "Mail", mailSize, 0.01, std::nullopt, 1),
                          app(chat, "Chat", 200 * MiB, 0.05, 0.1, 2),
                          app(QStringLiteral("/usr/bin/indexer"), "indexer", 100 * MiB, 0.3, std::nullopt, 1, true)});
    }

    int row(const QString &id) const { return card->model()->rowOf(id); }
    AppRowView view(const QString &id) const { return card->model()->view(row(id)); }

    CardsHarness h;
    std::unique_ptr<Child> child;
    std::unique_ptr<ApplicationsCard> card;
};

TEST_F(ApplicationsCardTest, ListsRegularAppsBiggestFirstAndBackgroundOnRequest)
{
    EXPECT_EQ(card->card()->titleLabel()->text(), QStringLiteral("Apps"));
    EXPECT_FALSE(card->showsBackground());
    EXPECT_EQ(card->backgroundSwitch()->text(), QStringLiteral("Include background processes"));
    EXPECT_TRUE(card->note()->textLabel()->text().contains(QStringLiteral("\"at risk of being slow\"")));

    card->apply(reading());
    ASSERT_EQ(card->model()->count(), 3);
    // Shares of fast-core time are known here: the kinds-of-core column and its key show.
    EXPECT_TRUE(card->showsCores());
    EXPECT_TRUE(card->header()->texts().contains(QStringLiteral("Running on")));
    EXPECT_TRUE(card->note()->textLabel()->text().contains(QStringLiteral("Running on:")));
    EXPECT_EQ(card->model()->entry(0).app.name, QStringLiteral("Editor"));
    EXPECT_EQ(card->model()->biggest(), 900 * MiB);
    EXPECT_EQ(card->list()->height(), 3 * PerformanceAppRow::rowHeight() + 1);

    card->backgroundSwitch()->click();
    ASSERT_EQ(card->model()->count(), 4);
    const AppRowView indexer = card->model()->view(3);
    EXPECT_EQ(indexer.controls, AppRowView::Controls::backgroundProcess);
    EXPECT_FALSE(indexer.tier);
    EXPECT_EQ(view(mail).controls, AppRowView::Controls::buttons);
    EXPECT_EQ(view(editor).processCount, QStringLiteral("3 processes"));
    EXPECT_FALSE(view(mail).processCount);
    EXPECT_EQ(view(editor).cores, AppRowView::Cores::known);
    EXPECT_EQ(view(editor).coresTitle, QStringLiteral("Fast cores"));
    EXPECT_EQ(view(mail).coresTitle, QStringLiteral("Idle"));
    // A busy process whose threads have not been placed yet is still being measured.
    EXPECT_EQ(indexer.coresTitle, QStringLiteral("Measuring…"));
    EXPECT_TRUE(indexer.coresHelp.contains(QStringLiteral("still being measured")));
    EXPECT_EQ(indexer.cpu, QStringLiteral("30% of a core"));
    saveShot(card.get(), QStringLiteral("apps-background"));

    card->backgroundSwitch()->click();
    EXPECT_EQ(card->model()->count(), 3);
}

TEST_F(ApplicationsCardTest, ReadingsUpdateRowsInPlaceKeepingSelectionAndOpenMenu)
{
    card->apply(reading());
    card->openControls(row(mail));
    QMenu *menu = card->openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(card->list()->currentIndex().row(), row(mail)); // opening a row's options chooses the row
    card->list()->setCurrentIndex(card->model()->index(row(chat)));

    QSignalSpy resets(card->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(card->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(card->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(card->model(), &QAbstractItemModel::rowsMoved);
    // Mail grows past the editor: the same rows change places; nothing is rebuilt.
    card->apply(reading(2000 * MiB));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(card->model()->entry(0).app.name, QStringLiteral("Mail"));
    EXPECT_EQ(card->model()->biggest(), 2000 * MiB);
    EXPECT_EQ(card->list()->currentIndex().data(AppListModel::IdRole).toString(), chat);
    EXPECT_EQ(card->list()->selectionModel()->selectedIndexes().value(0).data(AppListModel::IdRole).toString(), chat);
    EXPECT_EQ(card->openMenu(), menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(card->openMenuApp(), mail);

    // Chat quits and Notes opens: only those two rows come and go.
    h.h.workspace.set(runningApp(editor, frontPid),
                      {runningApp(editor, frontPid), runningApp(mail, child->pid()), runningApp(notes, frontPid - 2)});
    card->apply(h.reading({app(editor, "Editor", 900 * MiB), app(mail, "Mail", 300 * MiB), app(notes, "Notes", 50 * MiB)}));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(card->model()->count(), 3);
    EXPECT_EQ(card->model()->entry(2).app.name, QStringLiteral("Notes"));
    EXPECT_TRUE(menu->isVisible());
    menu->close();
}

TEST_F(ApplicationsCardTest, FreezeNowStopsTheAppAndResumeContinuesIt)
{
    h.enable();
    card->apply(reading());
    card->openControls(row(mail));
    QAction *freeze = action(card->openMenu(), QStringLiteral("Freeze Now"));
    ASSERT_NE(freeze, nullptr);
    ASSERT_TRUE(freeze->isEnabled());
    freeze->trigger();
    card->openMenu()->close();
    ASSERT_TRUE(waitStopped(child->pid(), true));
    EXPECT_EQ(stateOf(child->pid()), 'T');

    AppRowView v = view(mail);
    ASSERT_TRUE(v.state);
    EXPECT_EQ(v.state->text, QStringLiteral("Frozen"));
    EXPECT_EQ(v.state->symbol, QStringLiteral("snowflake"));
    EXPECT_TRUE(v.showsResume);
    saveShot(card.get(), QStringLiteral("apps-frozen"));

    // The row's Resume button, pressed with the mouse. The reading may still move the row (the
    // note grew by the kinds-of-core sentence): the buttons are found where the row is now.
    const auto buttonsNow = [&] {
        const QRect rect = card->list()->visualRect(card->model()->index(row(mail)));
        return card->delegate()->buttons(QRectF(rect), card->model()->view(row(mail)));
    };
    ASSERT_FALSE(buttonsNow().resume.isEmpty());
    EXPECT_TRUE(waitUntil([&] {
        QTest::mouseMove(card->list()->viewport(), buttonsNow().options.center().toPoint());
        return card->delegate()->hoveredButton() == 2;
    }, 3000));
    EXPECT_TRUE(waitUntil([&] {
        QTest::mouseMove(card->list()->viewport(), buttonsNow().resume.center().toPoint());
        return card->delegate()->hoveredButton() == 1;
    }, 3000));
    QTest::mouseClick(card->list()->viewport(), Qt::LeftButton, {}, buttonsNow().resume.center().toPoint());
    ASSERT_TRUE(waitStopped(child->pid(), false));
    v = view(mail);
    EXPECT_FALSE(v.state);
    EXPECT_FALSE(v.showsResume);
}

// In a card too narrow for the buttons' words beside a whole name, Resume and Options show their
// symbols, say what they are in their tooltips and still work.
TEST_F(ApplicationsCardTest, NarrowRowsKeepTheirButtonsAsSymbols)
{
    h.enable();
    card->resize(700, 600);
    card->apply(reading());
    card->openControls(row(mail));
    QAction *freeze = action(card->openMenu(), QStringLiteral("Freeze Now"));
    ASSERT_NE(freeze, nullptr);
    freeze->trigger();
    card->openMenu()->close();
    ASSERT_TRUE(waitStopped(child->pid(), true));
    ASSERT_TRUE(view(mail).showsResume);
    QCoreApplication::processEvents();
    saveShot(card.get(), QStringLiteral("apps-frozen-narrow"));

    const QRect rect = card->list()->visualRect(card->model()->index(row(mail)));
    ASSERT_TRUE(AppColumns::across(QRectF(rect), card->delegate()->showsCores(), card->delegate()->widestName()).symbolButtons);
    const PerformanceAppRow::Buttons b = card->delegate()->buttons(QRectF(rect), view(mail));
    const QFontMetricsF words(Style::font(TextStyle::Callout));
    EXPECT_LT(b.resume.width(), words.horizontalAdvance(QStringLiteral("Resume")));
    EXPECT_LT(b.options.width(), words.horizontalAdvance(QStringLiteral("Options")));
    EXPECT_EQ(card->delegate()->helpAt(QRectF(rect), view(mail), b.options.center()),
              QStringLiteral("Options: ") + view(mail).controlsHelp);
    EXPECT_EQ(card->delegate()->helpAt(QRectF(rect), view(mail), b.resume.center()), QStringLiteral("Resume Mail"));
    // The name keeps its cell whole beside them.
    const QRectF app = AppColumns::across(QRectF(rect), card->delegate()->showsCores(), card->delegate()->widestName()).app;
    EXPECT_GE(app.width(), 22 + 8 + QFontMetricsF(Style::font(TextStyle::Body)).horizontalAdvance(QStringLiteral("Editor")));

    QTest::mouseClick(card->list()->viewport(), Qt::LeftButton, {}, b.resume.center().toPoint());
    ASSERT_TRUE(waitStopped(child->pid(), false));
    EXPECT_FALSE(view(mail).showsResume);
    QTest::mouseClick(card->list()->viewport(), Qt::LeftButton, {}, b.options.center().toPoint());
    ASSERT_NE(card->openMenu(), nullptr);
    EXPECT_EQ(card->openMenuApp(), mail);
    card->openMenu()->close();
}

TEST_F(ApplicationsCardTest, MoveToEfficiencyCoresAndBackByKeyboard)
{
    h.enable();
    card->apply(reading());
    card->openControls(row(mail));
    QAction *move = action(card->openMenu(), QStringLiteral("Move to Efficiency Cores"));
    ASSERT_NE(move, nullptr);
    ASSERT_TRUE(move->isEnabled());
    EXPECT_TRUE(move->toolTip().isEmpty() || move->toolTip() == move->text()); // a hybrid computer
    move->trigger();
    card->openMenu()->close();
    EXPECT_EQ(policyOf(child->pid()), SCHED_BATCH);
    AppRowView v = view(mail);
    ASSERT_TRUE(v.state);
    EXPECT_EQ(v.state->text, QStringLiteral("Efficiency cores"));
    EXPECT_TRUE(v.showsResume);
    EXPECT_TRUE(v.coresHelp.contains(QStringLiteral("barely using"))); // idle: not busy

    // Space on the chosen row is its Resume button; Return opens its options.
    card->list()->setFocus();
    card->list()->setCurrentIndex(card->model()->index(row(mail)));
    QTest::keyClick(card->list(), Qt::Key_Space);
    EXPECT_EQ(policyOf(child->pid()), SCHED_OTHER);
    EXPECT_FALSE(view(mail).state);
    QTest::keyClick(card->list(), Qt::Key_Return);
    ASSERT_NE(card->openMenu(), nullptr);
    EXPECT_EQ(card->openMenuApp(), mail);
    card->openMenu()->close();
}

TEST_F(ApplicationsCardTest, QuitAsksTheAppToEnd)
{
    card->apply(reading());
    card->openControls(row(mail));
    QAction *quit = action(card->openMenu(), QStringLiteral("Quit Mail"));
    ASSERT_NE(quit, nullptr);
    EXPECT_TRUE(quit->isEnabled()); // even with the optimizer off
    quit->trigger();
    card->openMenu()->close();
    EXPECT_EQ(h.h.terminated, QStringList {mail});
}

TEST_F(ApplicationsCardTest, MenuItemsFollowTheOptimizerAndProtection)
{
    const QString terminal = QStringLiteral("org.gnome.Terminal");
    const QString own = QStringLiteral("pellmora");
    h.h.workspace.set(runningApp(editor, frontPid),
                      {runningApp(editor, frontPid), runningApp(mail, child->pid()), runningApp(terminal, 4001), runningApp(own, 4002)});
    const auto readingAll = [&] {
        return h.reading({app(editor, "Editor", 900 * MiB), app(mail, "Mail", 300 * MiB), app(terminal, "Terminal", 90 * MiB),
                          app(own, "Pellmora", 80 * MiB)});
    };
    card->apply(readingAll());

    struct Case {
        const char *name;
        bool on;
        QString id;
        bool freeze, move, quit;
        QString help;
    };
    const std::vector<Case> cases = {
        {"off", false, mail, false, false, true, "How Mail is treated"},
        {"on", true, mail, true, true, true, "How Mail is treated"},
        {"frontmost", true, editor, false, true, true, "How Editor is treated"},
        {"essential", true, terminal, false, false, true, "Terminal is never frozen or slowed down."},
        {"itself", true, own, false, false, false, "Pellmora is never frozen or slowed down."},
    };
    for (const Case &c : cases) {
        if (c.on && !h.h.optimizer->isEnabled())
            h.enable();
        card->apply(readingAll());
        const int r = row(c.id);
        ASSERT_GE(r, 0) << c.name;
        EXPECT_EQ(card->model()->view(r).controlsHelp, c.help) << c.name;
        card->openControls(r);
        QMenu *menu = card->openMenu();
        ASSERT_NE(menu, nullptr) << c.name;
        EXPECT_TRUE(action(menu, QStringLiteral("Always on"))->isEnabled()) << c.name;
        EXPECT_TRUE(action(menu, QStringLiteral("Can wait for 1 hour"))->isEnabled()) << c.name;
        EXPECT_EQ(action(menu, QStringLiteral("Freeze Now"))->isEnabled(), c.freeze) << c.name;
        EXPECT_EQ(action(menu, QStringLiteral("Move to Efficiency Cores"))->isEnabled(), c.move) << c.name;
        EXPECT_EQ(menu->actions().last()->isEnabled(), c.quit) << c.name;
        menu->close();
    }
    // The never-touch list does not protect an application in the menu.
    orvanta::OptimizerRules rules = h.h.optimizer->rules();
    rules.neverTouch.insert(mail.toStdString());
    h.h.optimizer->setRules(rules);
    card->openControls(row(mail));
    EXPECT_TRUE(action(card->openMenu(), QStringLiteral("Freeze Now"))->isEnabled());
    card->openMenu()->close();
}

TEST_F(ApplicationsCardTest, TiersAndTemporaryTiersFromTheMenu)
{
    card->apply(reading());
    const auto open = [&] {
        card->openControls(row(mail));
        return card->openMenu();
    };
    QMenu *menu = open();
    EXPECT_EQ(actionTexts(menu),
              (QStringList {"Usually", "Always on", "Check every few minutes", "Can wait", "For now", "Always on for 1 hour",
                            "Always on for 3 hours", "Always on for 8 hours", "Can wait for 1 hour", "Can wait for 3 hours", "--",
                            "Freeze Now", "Move to Efficiency Cores", "Quit Mail"}));
    EXPECT_TRUE(action(menu, QStringLiteral("Always on"))->isChecked()); // no usual rule yet
    action(menu, QStringLiteral("Can wait"))->trigger();
    menu->close();
    EXPECT_EQ(h.h.optimizer->rules().tiers.at(mail.toStdString()), orvanta::AppTier::canWait);
    ASSERT_TRUE(view(mail).tier);
    EXPECT_EQ(view(mail).tier->text, QStringLiteral("Can wait"));

    menu = open();
    EXPECT_TRUE(action(menu, QStringLiteral("Can wait"))->isChecked());
    action(menu, QStringLiteral("Always on"))->trigger(); // removes the usual rule rather than storing it
    menu->close();
    EXPECT_FALSE(h.h.optimizer->rules().tiers.count(mail.toStdString()));
    EXPECT_FALSE(view(mail).tier);

    menu = open();
    EXPECT_EQ(action(menu, QStringLiteral("Remove Temporary Rule")), nullptr);
    action(menu, QStringLiteral("Always on for 3 hours"))->trigger();
    menu->close();
    ASSERT_EQ(h.h.optimizer->rules().overrides.size(), 1u);
    ASSERT_TRUE(view(mail).tier);
    EXPECT_TRUE(view(mail).tier->text.startsWith(QStringLiteral("Always on until ")));
    EXPECT_EQ(view(mail).tier->symbol, QStringLiteral("clock.badge"));

    menu = open();
    ASSERT_NE(action(menu, QStringLiteral("Remove Temporary Rule")), nullptr);
    action(menu, QStringLiteral("Remove Temporary Rule"))->trigger();
    menu->close();
    EXPECT_TRUE(h.h.optimizer->rules().overrides.empty());

    // An application that is not running has no controls; a background process none either.
    card->setShowsBackground(true);
    card->openControls(3);
    EXPECT_EQ(card->openMenu(), nullptr);
}

TEST(ApplicationsCardKinds, OneKindOfCoreHasNoRunningOnColumn)
{
    CardsHarness h(0);
    Child child = Child::shell("exec sleep 1000");
    ASSERT_TRUE(child.waitForTree(1));
    h.h.workspace.set(std::nullopt, {runningApp(mail, child.pid())});
    ApplicationsCard card(h.services);
    card.resize(820, 400);
    EXPECT_EQ(card.header()->texts().size(), 4);
    EXPECT_FALSE(card.showsCores());
    EXPECT_FALSE(card.note()->textLabel()->text().contains(QStringLiteral("Running on")));
    card.apply(h.reading({app(mail, "Mail", 300 * MiB, 0.5, std::nullopt)}));
    EXPECT_EQ(card.model()->view(0).cpu, QStringLiteral("50% of a core"));
    const QRectF rect(0, 0, 820, PerformanceAppRow::rowHeight());
    const AppRowView v = card.model()->view(0);
    // Nothing of the row answers with the kinds-of-core help.
    for (int x = 0; x < 820; x += 5)
        EXPECT_NE(card.delegate()->helpAt(rect, v, QPointF(x, rect.center().y())), v.coresHelp);

    h.enable();
    card.openControls(0);
    QAction *move = action(card.openMenu(), QStringLiteral("Move to Efficiency Cores"));
    ASSERT_NE(move, nullptr);
    EXPECT_TRUE(move->isEnabled());
    EXPECT_EQ(move->toolTip(),
              QStringLiteral("This computer has one kind of core, so Mail keeps its cores and runs at background priority instead."));
    move->trigger();
    card.openMenu()->close();
    EXPECT_EQ(policyOf(child.pid()), SCHED_BATCH);
    card.resume(0);
    EXPECT_EQ(policyOf(child.pid()), SCHED_OTHER);
    saveShot(&card, QStringLiteral("apps-onekind"));
}

// Without swap nothing is ever pushed out of RAM: the rows would show "0 bytes" in that place on
// every line, so the header, the rows and the note leave it out until a reading finds swap in use.
TEST(ApplicationsCardSwap, WithoutSwapThePushedOutFigureIsLeftOutUntilSwapIsInUse)
{
    const PerformanceTexts::SwapPlace before = PerformanceTexts::swapPlace();
    PerformanceTexts::setSwapPlace(PerformanceTexts::SwapPlace::none);
    struct Restore {
        PerformanceTexts::SwapPlace place;
        ~Restore() { PerformanceTexts::setSwapPlace(place); }
    } restore {before};
    CardsHarness h(0);
    ApplicationsCard card(h.services);
    card.resize(900, 400);
    card.show();
    AppProcesses big = app(mail, "Mail", 300 * MiB);
    big.bundleID.reset();
    card.setShowsBackground(true);
    card.apply(h.reading({big}));
    ASSERT_EQ(card.model()->count(), 1);

    struct Case {
        const char *what;
        uint64_t swapUsed;
        bool pushedOut;
    };
    for (const Case &c : {Case {"no swap", 0, false}, Case {"swap turned on and in use", 64 * MiB, true},
                          Case {"swap idle again", 0, true}}) {
        h.probes->swapUsed = c.swapUsed;
        card.apply(h.reading({big}));
        const AppRowView v = card.model()->view(0);
        EXPECT_EQ(card.hasSwap(), c.pushedOut) << c.what;
        EXPECT_EQ(card.header()->texts()[1], c.pushedOut ? QStringLiteral("Memory — total · in RAM · pushed out")
                                                         : QStringLiteral("Memory — total · in RAM")) << c.what;
        EXPECT_EQ(card.header()->accessibleName().contains(QStringLiteral("pushed out")), c.pushedOut) << c.what;
        EXPECT_EQ(card.delegate()->memoryDetail(v), c.pushedOut ? v.resident + QStringLiteral(" · ") + v.out : v.resident) << c.what;
        EXPECT_EQ(card.note()->textLabel()->text().contains(QStringLiteral("pushed out of RAM")), c.pushedOut) << c.what;
        if (!c.pushedOut)
            saveShot(&card, QStringLiteral("apps-noswap"));
    }
}

// Until the scanner has placed some application's threads on a kind of core, the column would
// only say "Measuring…", so it and its key stay out until a share is known.
TEST(ApplicationsCardKinds, HybridWithoutCoreSharesHasNoRunningOnColumn)
{
    CardsHarness h(4);
    h.h.workspace.set(std::nullopt, {runningApp(mail, frontPid), runningApp(chat, frontPid - 1)});
    ApplicationsCard card(h.services);
    card.resize(1000, 400);
    card.apply(h.reading({app(mail, "Mail", 300 * MiB, 0.5), app(chat, "Chat", 200 * MiB, 0.3)}));
    EXPECT_FALSE(card.showsCores());
    EXPECT_EQ(card.header()->texts(), (QStringList {"App", "Memory — total · in RAM · pushed out", "CPU (1 core = 100%)", ""}));
    EXPECT_FALSE(card.note()->textLabel()->text().contains(QStringLiteral("Running on")));
    EXPECT_FALSE(card.note()->textLabel()->text().contains(QStringLiteral("efficiency")));
    const QRectF rect(0, 0, 1000, PerformanceAppRow::rowHeight());
    const AppRowView &v = card.model()->view(0);
    for (int x = 0; x < 1000; x += 5)
        EXPECT_NE(card.delegate()->helpAt(rect, v, QPointF(x, rect.center().y())), v.coresHelp);
    saveShot(&card, QStringLiteral("apps-hybrid-no-shares"));

    // Once a share is known the column comes, and goes again with it.
    card.apply(h.reading({app(mail, "Mail", 300 * MiB, 0.5, 0.2), app(chat, "Chat", 200 * MiB, 0.3)}));
    EXPECT_TRUE(card.showsCores());
    EXPECT_TRUE(card.header()->texts().contains(QStringLiteral("Running on")));
    card.apply(h.reading({app(mail, "Mail", 300 * MiB, 0.5), app(chat, "Chat", 200 * MiB, 0.3)}));
    EXPECT_FALSE(card.showsCores());
}

// A reading repaints only the rows whose look changed.
TEST_F(ApplicationsCardTest, OnlyRowsThatLookDifferentAreReportedChanged)
{
    card->apply(reading());
    QSignalSpy changed(card->model(), &QAbstractItemModel::dataChanged);
    card->apply(reading());
    EXPECT_EQ(changed.count(), 0);
    // A few pages more for Mail change neither its texts nor its bar.
    card->apply(reading(300 * MiB + 8192));
    EXPECT_EQ(changed.count(), 0);
    card->apply(reading(400 * MiB));
    ASSERT_EQ(changed.count(), 1);
    const QModelIndex first = changed[0][0].value<QModelIndex>();
    const QModelIndex last = changed[0][1].value<QModelIndex>();
    EXPECT_EQ(first.row(), row(mail));
    EXPECT_EQ(last.row(), row(mail));
}

// A click on "Options" opens the menu under the button, where the keyboard opens it.
TEST_F(ApplicationsCardTest, ClickOnOptionsOpensTheMenuUnderTheButton)
{
    card->apply(reading());
    QTest::qWait(100); // the note and the list laid out after the reading
    const int r = row(mail);
    const QRect rowRect = card->list()->visualRect(card->model()->index(r));
    const PerformanceAppRow::Buttons b = card->delegate()->buttons(QRectF(rowRect), card->model()->view(r));
    ASSERT_FALSE(b.options.isEmpty());
    const QPoint inside = b.options.center().toPoint() + QPoint(int(b.options.width() / 4), 0);
    QTest::mouseClick(card->list()->viewport(), Qt::LeftButton, {}, inside);
    QMenu *menu = card->openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(card->openMenuApp(), mail);
    const QPoint under = card->list()->viewport()->mapToGlobal(b.options.bottomLeft().toPoint());
    // Its top at the button's bottom edge (the pointer was higher up, inside the button); sideways
    // the screen may push it in.
    EXPECT_EQ(menu->pos().y(), under.y());
    EXPECT_LE(menu->pos().x(), under.x());
    menu->close();
}

} // namespace
