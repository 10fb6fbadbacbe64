#include "PageFixture.h"

#include "UI/Charts/MarkChart.h"
#include "UI/ResourceLog/SecondBySecondCard.h"

#include <QAbstractButton>
#include <QTest>
#include <QSignalSpy>

using namespace pellmora;
using namespace pellmora::test;

namespace {

class SecondsTest : public PageTest {
protected:
    std::unique_ptr<SecondBySecondCard> card()
    {
        store->flush();
        auto c = std::make_unique<SecondBySecondCard>(
            SecondBySecondCard::Environment {[s = store.get()] { return s; }, [this] { return now; }, &pool, &session});
        c->resize(900, 700);
        return c;
    }
    bool settle(SecondBySecondCard &c, int loads)
    {
        return waitUntil([&] { return c.isLoaded() && c.loadsStarted() >= loads; }) && (pool.waitForDone(), true)
               && (QCoreApplication::processEvents(), true);
    }
};

} // namespace

TEST_F(SecondsTest, LoadingThenTheWindowEndingNow)
{
    fillDay(*store, seedDay());
    now = utc("2026-03-10T11:30:00Z");
    auto c = card();
    EXPECT_EQ(c->statusText(), "Loading\u2026");
    c->setRange(dayRange(seedDay()));
    c->show();
    ASSERT_TRUE(settle(*c, 1));
    EXPECT_EQ(c->shownWindow().end, now);
    EXPECT_EQ(c->shownWindow().start, utc("2026-03-10T10:30:00Z"));
    EXPECT_EQ(c->buckets().size(), 20u); // 120 seconds in 6-second buckets
    EXPECT_EQ(c->statusText(), ResourceLogTexts::caption(3600));
    EXPECT_TRUE(c->showsStalls());
    EXPECT_TRUE(plainSpaces(c->noteText()).contains("ending at 11:30 AM"));
    EXPECT_TRUE(c->isRefreshing());
    // The chart's time axis spans the window, not the data.
    EXPECT_DOUBLE_EQ(c->charts()[0]->model().xLower(), double(now.toSecsSinceEpoch() - 3600));
}

TEST_F(SecondsTest, WakeReloadsAtOnce)
{
    fillDay(*store, seedDay());
    now = utc("2026-03-10T11:30:00Z");
    auto c = card();
    c->setRange(dayRange(seedDay()));
    c->show();
    ASSERT_TRUE(settle(*c, 1));
    const int before = c->loadsStarted();
    now = now.addSecs(3600); // asleep for an hour
    session.wake();
    EXPECT_EQ(c->loadsStarted(), before + 1);
    ASSERT_TRUE(settle(*c, before + 1));
    EXPECT_EQ(c->shownWindow().end, now);
    EXPECT_TRUE(c->buckets().empty());
    EXPECT_EQ(c->statusText(), QString::fromUtf8(ResourceLogTexts::kSecondsEmpty));
}

TEST_F(SecondsTest, APastRangeLoadsOnceAndStaysStill)
{
    fillDay(*store, seedDay());
    now = utc("2026-03-20T12:00:00Z");
    auto c = card();
    c->setRange(dayRange(seedDay()));
    c->show();
    ASSERT_TRUE(settle(*c, 1));
    EXPECT_FALSE(c->isRefreshing());
    EXPECT_EQ(c->shownWindow().end, utc("2026-03-11T00:00:00Z"));
    EXPECT_TRUE(c->buckets().empty());
    session.wake();
    EXPECT_EQ(c->loadsStarted(), 1);
}

TEST_F(SecondsTest, PickingAWindowShowsItsCaptionAtOnceAndOnlyItsOwnPoints)
{
    fillDay(*store, seedDay());
    now = utc("2026-03-10T11:05:00Z");
    auto c = card();
    c->setRange(dayRange(seedDay()));
    c->show();
    ASSERT_TRUE(settle(*c, 1));
    ASSERT_EQ(c->buckets().size(), 20u);
    // Two picks in a row: only the last one's result counts, whichever load ends last.
    c->setWindow(86400);
    c->setWindow(900);
    EXPECT_EQ(c->statusText(), "Every reading.");
    ASSERT_TRUE(settle(*c, 3));
    EXPECT_EQ(c->window(), 900);
    EXPECT_EQ(c->buckets().size(), 120u); // single readings
    EXPECT_EQ(c->buckets().front().start, utc("2026-03-10T11:00:00Z"));
}

TEST_F(SecondsTest, NoStallsChartBelow200Milliseconds)
{
    now = utc("2026-03-10T11:30:00Z");
    std::vector<SystemSecond> rows;
    for (int i = 0; i < 30; ++i) {
        SystemSecond s;
        s.at = utc("2026-03-10T11:00:00Z").addSecs(i);
        s.lagMilliseconds = 199;
        rows.push_back(s);
    }
    store->write(rows);
    auto c = card();
    c->setRange(dayRange(seedDay()));
    c->show();
    ASSERT_TRUE(settle(*c, 1));
    EXPECT_FALSE(c->buckets().empty());
    EXPECT_FALSE(c->showsStalls());
}

TEST_F(SecondsTest, TheWindowPickerAnswersTheMouseAndTheKeyboard)
{
    fillDay(*store, seedDay());
    now = utc("2026-03-10T11:05:00Z");
    auto c = card();
    c->setRange(dayRange(seedDay()));
    c->show();
    ASSERT_TRUE(settle(*c, 1));
    const QList<QAbstractButton *> buttons = c->windowButtons();
    ASSERT_EQ(buttons.size(), 4);
    EXPECT_EQ(c->window(), 3600);
    EXPECT_TRUE(buttons[1]->isChecked());
    for (QAbstractButton *b : buttons)
        EXPECT_EQ(b->focusPolicy(), Qt::StrongFocus);

    // The arrow keys move the choice along, and each choice loads its own window.
    buttons[1]->setFocus();
    QTest::keyClick(buttons[1], Qt::Key_Right);
    EXPECT_EQ(c->window(), 21600);
    EXPECT_TRUE(buttons[2]->isChecked());
    EXPECT_FALSE(buttons[1]->isChecked());
    ASSERT_TRUE(settle(*c, 2));

    // A click picks; a click on the chosen one keeps it.
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(c->window(), 900);
    EXPECT_EQ(c->statusText(), "Every reading.");
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_TRUE(buttons[0]->isChecked());
    ASSERT_TRUE(settle(*c, 3));
    EXPECT_EQ(c->buckets().size(), 120u);
}
