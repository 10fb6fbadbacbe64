// The timeline page from fixture reports: its sections and rows as the user sees them, the search
// and "Hide brief", and rows opened by hand.
#include "PageFixtures.h"

#include "Core/Fmt.h"
#include "UI/Charts/Charts.h"
#include "UI/Kit/Components.h"
#include "UI/Dashboard/TimelineDelegate.h"
#include "UI/Dashboard/TimelineView.h"
#include "UI/Kit/TextLabel.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;
using Kind = TimelineModel::Kind;

namespace {

// Each row as a line: its kind and its texts.
QStringList lines(const TimelineView &view)
{
    QStringList out;
    const TimelineModel *model = view.model();
    for (int r = 0; r < model->rowCount(); ++r) {
        const char *kind = "";
        switch (model->rowAt(r).kind) {
        case Kind::strips: kind = "strips"; break;
        case Kind::noMatch: kind = "none"; break;
        case Kind::day: kind = "day"; break;
        case Kind::block: kind = model->isExpanded(model->rowAt(r).index) ? "open" : "block"; break;
        case Kind::entry: kind = "  entry"; break;
        }
        out << QString::fromLatin1(kind) + QStringLiteral(": ") + view.listView()->delegate()->texts(r).join(u'|');
    }
    return out;
}

// The block rows' application names, top to bottom.
QStringList blockApps(const TimelineView &view)
{
    QStringList out;
    for (int r = 0; r < view.model()->rowCount(); ++r)
        if (view.model()->rowAt(r).kind == Kind::block)
            out << view.model()->block(view.model()->rowAt(r).index).appName;
    return out;
}

QStringList entryTitles(const TimelineView &view)
{
    QStringList out;
    for (int r = 0; r < view.model()->rowCount(); ++r)
        if (view.model()->rowAt(r).kind == Kind::entry)
            out << view.listView()->delegate()->texts(r).at(1);
    return out;
}

int blockIndex(const TimelineView &view, const QString &app)
{
    const auto &blocks = view.model()->report().blocks;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].appName == app)
            return int(i);
    return -1;
}

// Two days of work: a browser with pages, an editor, a terminal, music alongside.
std::shared_ptr<const ActivityReport> twoDays()
{
    return timelineReport({
        block(1, "Editor", at(2026, 3, 9, 9, 0), 1800, {entry(11, at(2026, 3, 9, 9, 0), 1800, "main.cpp — pellmora")}),
        block(2, "Firefox", at(2026, 3, 9, 10, 0), 900,
              {entry(21, at(2026, 3, 9, 10, 0), 300, "Qt Documentation", "https://doc.qt.io/qt-6/qtreeview.html",
                     QStringLiteral("doc.qt.io")),
               entry(22, at(2026, 3, 9, 10, 5), 300, "Kitten pictures", "https://example.com/cats",
                     QStringLiteral("example.com")),
               entry(23, at(2026, 3, 9, 10, 10), 300, "", nullptr, QStringLiteral("local.test"))},
              SessionKind::focus, ActivityCategory::learning),
        block(3, "Music", at(2026, 3, 9, 10, 0), 1200, {entry(31, at(2026, 3, 9, 10, 0), 1200, "Song")}, SessionKind::listening,
              ActivityCategory::entertainment),
        block(4, "Terminal", at(2026, 3, 10, 8, 30), 59),
        block(5, "Editor", at(2026, 3, 10, 9, 0), 60, {entry(51, at(2026, 3, 10, 9, 0), 60, "notes.md")}),
    });
}

class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(900, 700);
        view.setReport(twoDays(), calendar());
    }
    TimelineView view;
};

TEST_F(TimelineTest, DaysLatestFirstWithTheirBlocksLatestFirst)
{
    EXPECT_FALSE(view.showsEmptyState());
    const QString monday = Fmt::relativeDay(calendar().local(at(2026, 3, 9)));
    const QString tuesday = Fmt::relativeDay(calendar().local(at(2026, 3, 10)));
    const QStringList shown = lines(view);
    ASSERT_EQ(shown.size(), 8);
    EXPECT_EQ(shown[0], QStringLiteral("strips: "));
    EXPECT_EQ(shown[1], QStringLiteral("day: ") + tuesday + QStringLiteral("|1m"));
    EXPECT_TRUE(shown[2].startsWith(QStringLiteral("block: Editor|Development|notes.md|1m|"))) << shown[2].toStdString();
    EXPECT_TRUE(shown[3].startsWith(QStringLiteral("block: Terminal|Development|Terminal window|59s|")));
    // The day's total counts focus only: music alongside adds nothing.
    EXPECT_EQ(shown[4], QStringLiteral("day: ") + monday + QStringLiteral("|45m"));
    // Two blocks with the same start: the later one in the report comes first.
    EXPECT_TRUE(shown[5].startsWith(QStringLiteral("block: Music|Listening|Song|20m|")));
    EXPECT_TRUE(shown[6].startsWith(QStringLiteral("block: Firefox|Learning & AI|3 items|Qt Documentation|15m|")))
        << shown[6].toStdString();
    EXPECT_TRUE(shown[7].startsWith(QStringLiteral("block: Editor|Development|main.cpp — pellmora|30m|")));
    EXPECT_NE(view.listView()->indexWidget(view.model()->index(0)), nullptr);
}

TEST_F(TimelineTest, EntriesOfAnOpenBlock)
{
    view.model()->toggle(blockIndex(view, "Firefox"));
    const QStringList shown = lines(view);
    const int at = int(shown.indexOf(QRegularExpression(QStringLiteral("^open: Firefox.*"))));
    ASSERT_GE(at, 0);
    EXPECT_TRUE(shown[at + 1].endsWith(QStringLiteral("|Qt Documentation|doc.qt.io|5m")));
    EXPECT_TRUE(shown[at + 2].endsWith(QStringLiteral("|Kitten pictures|example.com|5m")));
    // An empty title reads "Untitled window"; its domain still shows.
    EXPECT_TRUE(shown[at + 3].endsWith(QStringLiteral("|Untitled window|local.test|5m")));
    EXPECT_EQ(TimelineDelegate::entryHeight(true) > TimelineDelegate::entryHeight(false), true);
}

TEST(TimelineEmpty, NoActivityShowsTheEmptyStateAndAlongsideOnlyShowsTheList)
{
    TimelineView view;
    view.setReport(timelineReport({}), calendar());
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_EQ(view.emptyView()->titleLabel()->text(), QStringLiteral("No activity yet"));
    EXPECT_FALSE(view.searchField()->isHidden()); // the search stays, as in the toolbar

    view.setReport(timelineReport({block(1, "Music", at(2026, 3, 9, 10), 600, {}, SessionKind::listening)}), calendar());
    EXPECT_FALSE(view.showsEmptyState());
    const QStringList shown = lines(view);
    ASSERT_EQ(shown.size(), 3);
    EXPECT_TRUE(shown[1].endsWith(QStringLiteral("|0s")));
}

TEST(TimelineDays, ADaysHeaderNamesTheDayOfTheReportsCalendar)
{
    // Early morning far east of the system's zone (and late evening far west): the header names
    // the calendar's day, as the strips do, whatever day it is in the system's zone then.
    for (const char *zoneName : {"Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
        const QTimeZone zone(zoneName);
        const Calendar other(zone);
        const int hour = zone.offsetFromUtc(QDateTime::currentDateTimeUtc()) > 0 ? 1 : 23;
        const Timestamp start = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 9), QTime(hour, 0), zone));
        TimelineView view;
        view.setReport(timelineReport({block(1, "Editor", start, 600)}), other);
        ASSERT_EQ(view.model()->sections().size(), 1u);
        const QString expected = Fmt::relativeDay(QDateTime(QDate(2026, 3, 9), QTime(12, 0)));
        EXPECT_EQ(view.model()->dayTitle(view.model()->sections()[0].day), expected) << zoneName;
    }
}

TEST(TimelineDays, ABlockPastMidnightStandsUnderTheDayItStarted)
{
    TimelineView view;
    view.setReport(timelineReport({block(1, "Editor", at(2026, 3, 9, 23, 50), 1800)}), calendar());
    ASSERT_EQ(view.model()->sections().size(), 1u);
    EXPECT_EQ(view.model()->sections()[0].day, at(2026, 3, 9));
}

TEST_F(TimelineTest, HideBriefKeepsAMinuteAndTheStrips)
{
    DayStripsView *strips = view.stripsView();
    ASSERT_NE(strips, nullptr);
    EXPECT_EQ(view.hideBriefButton()->text(), QStringLiteral("Hide brief"));
    EXPECT_EQ(view.hideBriefButton()->toolTip(), QStringLiteral("Hide stretches shorter than one minute"));
    view.hideBriefButton()->click();
    EXPECT_EQ(blockApps(view), (QStringList{"Editor", "Music", "Firefox", "Editor"}));
    EXPECT_EQ(view.stripsView(), strips);
    EXPECT_EQ(view.listView()->indexWidget(view.model()->index(0))->findChild<DayStripsView *>(), strips);
    view.hideBriefButton()->click();
    EXPECT_EQ(blockApps(view).size(), 5);
}

TEST_F(TimelineTest, SearchTrimsIgnoresCaseAndLooksAtNamesTitlesAndAddresses)
{
    const struct {
        const char *typed;
        QStringList blocks;
        QStringList entries;
    } cases[] = {
        // The application name: every entry of its blocks.
        {"  fIREfox\t", {"Firefox"}, {"Qt Documentation", "Kitten pictures", "Untitled window"}},
        // One title: only that entry.
        {"KITTEN", {"Firefox"}, {"Kitten pictures"}},
        // An address: the entry whose address holds it.
        {"qtreeview.html", {"Firefox"}, {"Qt Documentation"}},
        // A domain alone is not searched.
        {"local.test", {}, {}},
        // Across the joined text: the block stays, no entry matches on its own.
        {"firefox qt", {"Firefox"}, {}},
        {"editor", {"Editor", "Editor"}, {"notes.md", "main.cpp — pellmora"}},
    };
    for (const auto &c : cases) {
        view.searchField()->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(blockApps(view), c.blocks) << c.typed;
        EXPECT_EQ(entryTitles(view), c.entries) << c.typed;
    }
}

TEST_F(TimelineTest, TheEntryCountIsOfAllEntriesWhileSearching)
{
    view.searchField()->setText(QStringLiteral("kitten"));
    const int row = view.model()->blockRow(2);
    EXPECT_EQ(view.listView()->delegate()->texts(row).at(2), QStringLiteral("3 items"));
    // A block of one entry shows no count.
    view.searchField()->setText(QStringLiteral("notes"));
    EXPECT_FALSE(view.listView()->delegate()->texts(view.model()->blockRow(5)).join(u'|').contains(QStringLiteral("items")));
}

TEST_F(TimelineTest, NothingMatchesQuotesTheSearchAsTyped)
{
    view.searchField()->setText(QStringLiteral(" zebra "));
    QStringList shown = lines(view);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1], QStringLiteral("none: Nothing matches \u201C zebra \u201D."));
    EXPECT_NE(view.listView()->indexWidget(view.model()->index(0)), nullptr);

    // An empty search with every block hidden by the toggle: empty quotation marks.
    view.searchField()->clear();
    view.setReport(timelineReport({block(1, "Terminal", at(2026, 3, 10, 8), 30)}), calendar());
    view.hideBriefButton()->click();
    shown = lines(view);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1], QStringLiteral("none: Nothing matches \u201C\u201D."));
}

TEST_F(TimelineTest, TypingOpensEveryRowAndClearingClosesThemAll)
{
    const int music = blockIndex(view, "Music");
    view.model()->setExpanded(music, true);
    view.searchField()->setText(QStringLiteral("e"));
    for (int r = 0; r < view.model()->rowCount(); ++r) {
        if (view.model()->rowAt(r).kind == Kind::block) {
            EXPECT_TRUE(view.model()->isExpanded(view.model()->rowAt(r).index));
        }
    }
    // While searching, a row can be closed by hand.
    const int firefox = blockIndex(view, "Firefox");
    view.model()->setExpanded(firefox, false);
    EXPECT_FALSE(view.model()->isExpanded(firefox));
    // Another query: every row follows it again.
    view.searchField()->setText(QStringLiteral("ed"));
    EXPECT_TRUE(view.model()->isExpanded(blockIndex(view, "Editor")));
    view.searchField()->clear();
    for (int r = 0; r < view.model()->rowCount(); ++r)
        EXPECT_NE(view.model()->rowAt(r).kind, Kind::entry);
    EXPECT_FALSE(view.model()->isExpanded(music));
}

TEST_F(TimelineTest, ARowOpenedByHandStaysOpenWhenScrolledAwayAndBackAndOnRefresh)
{
    // A long period, so the row really leaves the screen.
    std::vector<TimelineBlock> blocks;
    for (int i = 0; i < 400; ++i)
        blocks.push_back(block(1000 + i, QStringLiteral("App%1").arg(i % 7), at(2026, 3, 1 + i / 20, 8) + (i % 20) * 600.0, 300,
                               {entry(i * 10 + 1, at(2026, 3, 1 + i / 20, 8) + (i % 20) * 600.0, 150, "One"),
                                entry(i * 10 + 2, at(2026, 3, 1 + i / 20, 8) + (i % 20) * 600.0 + 150, 150, "Two")}));
    const auto report = timelineReport(blocks);
    view.setReport(report, calendar());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Open the first block with a click, as the user does.
    TimelineListView *list = view.listView();
    const int row = view.model()->blockRow(1399);
    const QRect rect = list->visualRect(view.model()->index(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_TRUE(view.model()->isExpanded(int(report->blocks.size()) - 1));
    EXPECT_EQ(view.model()->rowAt(row + 1).kind, Kind::entry);

    list->scrollToBottom();
    QApplication::processEvents();
    EXPECT_FALSE(list->viewport()->rect().intersects(list->visualRect(view.model()->index(row))));
    list->scrollToTop();
    QApplication::processEvents();
    EXPECT_TRUE(view.model()->isExpanded(int(report->blocks.size()) - 1));

    // A refresh of the same period keeps it open, and keeps the scroll position.
    list->verticalScrollBar()->setValue(400);
    view.setReport(timelineReport(blocks), calendar());
    QApplication::processEvents();
    EXPECT_TRUE(view.model()->isExpanded(int(report->blocks.size()) - 1));
    EXPECT_EQ(list->verticalScrollBar()->value(), 400);

    // The keyboard closes it again.
    list->setCurrentIndex(view.model()->index(view.model()->blockRow(1399)));
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_FALSE(view.model()->isExpanded(int(report->blocks.size()) - 1));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(view.model()->isExpanded(int(report->blocks.size()) - 1));
}

TEST_F(TimelineTest, TheCurrentRowFollowsItsBlockIntoANewReportOrGoesWithIt)
{
    // The terminal's block is the fourth of the first report; the new reports hold it elsewhere,
    // or not at all and fewer blocks than that.
    struct Case {
        const char *what;
        std::vector<TimelineBlock> blocks;
        QString current; // the current row's block after the new report; empty: none
    };
    const Case cases[] = {
        {"moved",
         {block(4, "Terminal", at(2026, 3, 10, 8, 30), 59), block(6, "Chat", at(2026, 3, 10, 9, 0), 60),
          block(7, "Mail", at(2026, 3, 10, 10, 0), 60), block(8, "Calendar", at(2026, 3, 10, 11, 0), 60)},
         QStringLiteral("Terminal")},
        {"gone", {block(9, "Chat", at(2026, 3, 11, 9, 0), 60)}, QString()},
    };
    for (const Case &c : cases) {
        view.setReport(twoDays(), calendar());
        TimelineListView *list = view.listView();
        list->setCurrentIndex(view.model()->index(view.model()->blockRow(4)));
        ASSERT_EQ(view.model()->block(view.model()->rowAt(list->currentIndex().row()).index).appName, QStringLiteral("Terminal"));
        view.setReport(timelineReport(c.blocks), calendar());
        const QModelIndex current = list->currentIndex();
        if (c.current.isEmpty()) {
            EXPECT_FALSE(current.isValid()) << c.what;
            continue;
        }
        ASSERT_TRUE(current.isValid()) << c.what;
        EXPECT_EQ(view.model()->rowAt(current.row()).kind, Kind::block) << c.what;
        EXPECT_EQ(view.model()->block(view.model()->rowAt(current.row()).index).appName, c.current) << c.what;
    }
}

// Leaving a busy month for a short period gives the page a fresh list (the old one kept room for
// every row of the month); the user sees the same rows, current row and strips as before.
TEST_F(TimelineTest, AListLeftByABusyMonthIsRenewedWithItsCurrentRowAndStrips)
{
    std::vector<TimelineBlock> month;
    for (int i = 0; i < 60000; ++i)
        month.push_back(block(100 + i, i % 2 ? QStringLiteral("Chat") : QStringLiteral("Mail"), at(2026, 3, 1) + 30.0 * i, 20));
    month.push_back(block(4, "Terminal", at(2026, 3, 10, 8, 30), 59));
    view.setReport(timelineReport(month), calendar());
    QPointer<TimelineListView> old = view.listView();
    old->setCurrentIndex(view.model()->index(view.model()->blockRow(4)));

    view.setReport(twoDays(), calendar());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    TimelineListView *list = view.listView();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->model(), view.model());
    const QModelIndex current = list->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(view.model()->block(view.model()->rowAt(current.row()).index).appName, QStringLiteral("Terminal"));
    EXPECT_NE(list->indexWidget(view.model()->index(0)), nullptr) << "the day strips";
    TimelineView fresh;
    fresh.resize(900, 700);
    fresh.setReport(twoDays(), calendar());
    EXPECT_EQ(lines(view), lines(fresh));

    // A short period after a short one keeps its list.
    view.setReport(twoDays(), calendar());
    EXPECT_EQ(view.listView(), list);
}

TEST_F(TimelineTest, ASearchFindsTheSameWhetherANewReportsIndexIsMadeAheadOrOnDemand)
{
    for (const bool waitForWorkers : {true, false}) {
        view.searchField()->clear();
        view.setReport(twoDays(), calendar());
        // The index of a new report is made on a worker; a search may come before it is done.
        if (waitForWorkers)
            QThreadPool::globalInstance()->waitForDone();
        view.searchField()->setText(QStringLiteral("kitten"));
        EXPECT_EQ(blockApps(view), QStringList{"Firefox"}) << waitForWorkers;
        EXPECT_EQ(entryTitles(view), QStringList{"Kitten pictures"}) << waitForWorkers;
    }
}

TEST_F(TimelineTest, ASearchShowsItsFirstMatchWhereTheStripsFillThePage)
{
    // A low window: the strips take the whole list, as a month's do.
    view.resize(900, 220);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    TimelineListView *list = view.listView();
    ASSERT_GE(list->visualRect(view.model()->index(1)).bottom(), list->viewport()->height());
    for (const char *typed : {"e", "ed", "zebra"}) {
        view.searchField()->setText(QString::fromLatin1(typed));
        QApplication::processEvents();
        // The first day that matches (or the no-match line) is in sight, at the top.
        const QRect first = list->visualRect(view.model()->index(1));
        EXPECT_EQ(first.top(), 0) << typed;
        EXPECT_LE(first.bottom(), list->viewport()->height()) << typed;
    }
    // No search: back to the top, strips first.
    view.searchField()->clear();
    QApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);

    // Where the first match shows under the strips, the strips stay in sight.
    view.resize(900, 700);
    QApplication::processEvents();
    view.searchField()->setText(QStringLiteral("e"));
    QApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
}

TEST_F(TimelineTest, ANewReportKeepsTheSearchAndTheToggle)
{
    view.searchField()->setText(QStringLiteral("editor"));
    view.hideBriefButton()->click();
    view.setReport(twoDays(), calendar());
    EXPECT_EQ(view.model()->search(), QStringLiteral("editor"));
    EXPECT_TRUE(view.model()->hidesBrief());
    EXPECT_EQ(blockApps(view), (QStringList{"Editor", "Editor"}));
}

TEST(TimelineSearchIndex, LowersEachPartOnItsOwn)
{
    // "İ" lowers to two code units: the marks must still point at the right parts.
    std::vector<TimelineBlock> blocks{block(1, QStringLiteral("İİApp"), at(2026, 3, 9), 60,
                                            {entry(1, at(2026, 3, 9), 30, QStringLiteral("Tİtle"), "https://x.test/Path", QStringLiteral("x.test")),
                                             entry(2, at(2026, 3, 9), 30, QStringLiteral("Other"))})};
    const TimelineSearchIndex index(blocks);
    EXPECT_TRUE(index.appMatches(0, u"app"));
    EXPECT_FALSE(index.appMatches(0, u"tle"));
    EXPECT_TRUE(index.entryMatches(0, 0, u"path"));
    EXPECT_FALSE(index.entryMatches(0, 1, u"path"));
    EXPECT_TRUE(index.entryMatches(0, 1, u"other"));
    EXPECT_TRUE(index.blockMatches(0, u"app t"));
}

TEST(TimelineSearchIndex, TextsRepeatedOverBlocksAnswerForEachBlock)
{
    // The same title in two blocks (and once in other letter case), an address only in one.
    std::vector<TimelineBlock> blocks{
        block(1, "Firefox", at(2026, 3, 9, 9), 60,
              {entry(11, at(2026, 3, 9, 9), 30, "Inbox - Mail", "https://mail.test/inbox", QStringLiteral("mail.test")), entry(12, at(2026, 3, 9, 9), 30, "News")}),
        block(2, "Thunderbird", at(2026, 3, 9, 10), 60, {entry(21, at(2026, 3, 9, 10), 60, "INBOX - MAIL")}),
        block(3, "Firefox", at(2026, 3, 9, 11), 60, {entry(31, at(2026, 3, 9, 11), 60, "News")}),
    };
    const TimelineSearchIndex index(blocks);
    ASSERT_EQ(index.size(), 3u);
    const struct {
        QString query;
        std::vector<bool> blocks, apps;
        std::vector<std::vector<bool>> entries;
    } cases[] = {
        {"inbox", {true, true, false}, {false, false, false}, {{true, false}, {true}, {false}}},
        {"mail.test", {true, false, false}, {false, false, false}, {{true, false}, {false}, {false}}},
        {"fox", {true, false, true}, {true, false, true}, {{false, false}, {false}, {false}}},
        // Across the joined parts: the block only.
        {"fox inbox", {true, false, false}, {false, false, false}, {{false, false}, {false}, {false}}},
        {"inbox news", {true, false, false}, {false, false, false}, {{false, false}, {false}, {false}}},
        {"zebra", {false, false, false}, {false, false, false}, {{false, false}, {false}, {false}}},
    };
    for (const auto &c : cases) {
        const TimelineSearchIndex::Hits hits = index.find(c.query);
        for (size_t b = 0; b < blocks.size(); ++b) {
            EXPECT_EQ(index.blockMatches(b, hits), c.blocks[b]) << c.query.toStdString() << " block " << b;
            EXPECT_EQ(index.blockMatches(b, c.query), c.blocks[b]) << c.query.toStdString() << " block " << b;
            EXPECT_EQ(index.appMatches(b, hits), c.apps[b]) << c.query.toStdString() << " block " << b;
            for (size_t e = 0; e < blocks[b].entries.size(); ++e)
                EXPECT_EQ(index.entryMatches(b, e, hits), c.entries[b][e]) << c.query.toStdString() << " " << b << "/" << e;
        }
    }
}

} // namespace

namespace {

TEST(TimelineStrips, TheFirstFrameShowsEveryStripAndLabel)
{
    // A view never painted before, drawn once: the pictures kept for later frames must not cost
    // the first one its strips.
    TimelineView view;
    view.resize(900, 700);
    view.setReport(twoDays(), calendar());
    const QImage first = view.grab().toImage();
    const QImage second = view.grab().toImage();
    EXPECT_EQ(first, second);
}

TEST_F(TimelineTest, RepaintsBeneathTheStripsReuseTheirPictures)
{
    // As with a month: the scroll bar stays, so the strips keep their width.
    view.listView()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QImage frame(view.listView()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    view.listView()->viewport()->render(&frame);
    const QList<StripCanvas *> strips = view.stripsView()->findChildren<StripCanvas *>();
    ASSERT_FALSE(strips.isEmpty());
    QList<int> painted;
    for (StripCanvas *s : strips)
        painted << s->paintCount();
    // A keystroke repaints the list; the strips, unchanged, are not drawn again.
    view.searchField()->setText(QStringLiteral("e"));
    QApplication::processEvents();
    view.listView()->viewport()->render(&frame);
    for (qsizetype i = 0; i < strips.size(); ++i)
        EXPECT_EQ(strips[i]->paintCount(), painted[i]);
    // Pointing at a strip changes its inputs: that one is drawn again.
    view.stripsView()->pointerMoved(0, false, 50, strips[0]->width());
    view.listView()->viewport()->render(&frame);
    int redrawn = 0;
    for (qsizetype i = 0; i < strips.size(); ++i)
        redrawn += strips[i]->paintCount() != painted[i];
    EXPECT_GE(redrawn, 1);
    // The pointer leaves: the strip looks as at rest, whose picture was kept.
    for (qsizetype i = 0; i < strips.size(); ++i)
        painted[i] = strips[i]->paintCount();
    view.stripsView()->pointerLeft(0, false);
    view.listView()->viewport()->render(&frame);
    for (qsizetype i = 0; i < strips.size(); ++i)
        EXPECT_EQ(strips[i]->paintCount(), painted[i]);
}

} // namespace

namespace {

// A week and a month of days, each with a block, and the longest totals a day can show.
std::shared_ptr<const ActivityReport> stripDays(int days)
{
    std::vector<TimelineBlock> blocks;
    for (int d = 0; d < days; ++d)
        blocks.push_back(block(d + 1, "Editor", at(2026, 3, 1 + d, 8, 0), 10 * 3600 + 59 * 60));
    return timelineReport(std::move(blocks));
}

TEST(TimelineStrips, DatesAndTotalsAreWholeAtTheDesktopsFontSizes)
{
    const QFont before = QApplication::font();
    for (int points : {10, 11})
        for (int days : {7, 31}) {
            SCOPED_TRACE(testing::Message() << points << " pt, " << days << " days");
            QFont font = before;
            font.setPointSize(points);
            QApplication::setFont(font);
            TimelineView view;
            view.resize(900, 700);
            view.setReport(stripDays(days), calendar());
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            DayStripsView *strips = view.stripsView();
            ASSERT_NE(strips, nullptr);
            int labels = 0;
            for (TextLabel *label : strips->findChildren<TextLabel *>()) {
                if (!label->isVisibleTo(strips))
                    continue;
                ++labels;
                EXPECT_FALSE(label->isCut()) << label->text().toStdString() << " shown as "
                                             << label->displayedText().toStdString();
            }
            EXPECT_GE(labels, 2 * days);
        }
    QApplication::setFont(before);
}

} // namespace

namespace {

// What the readout says of a moment with nothing under the pointer, by the dashboard's clock:
// only a past moment on the focus strip was away or idle; a moment on the thin line under a
// stretch of focus is one when nothing played alongside; a moment still to come claims nothing.
TEST(TimelineStrips, TheReadoutOfAnEmptyMomentSaysOnlyWhatIsTrue)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
    // Today until 12:20: the editor 9:00 to 10:00, the browser 11:00 to 12:15, music alongside
    // 9:00 to 9:30; the strips run from 9 to 13.
    DashboardContext context;
    context.now = [] { return at(2026, 3, 9, 12, 20); };
    TimelineView view(context);
    view.resize(900, 700);
    view.setReport(timelineReport({
                       block(1, "Editor", at(2026, 3, 9, 9, 0), 3600),
                       block(2, "Firefox", at(2026, 3, 9, 11, 0), 4500),
                       block(3, "Music", at(2026, 3, 9, 9, 0), 1800, {}, SessionKind::listening, ActivityCategory::entertainment),
                   }),
                   calendar());
    DayStripsView *strips = view.stripsView();
    ASSERT_NE(strips, nullptr);
    ASSERT_EQ(strips->model().hourRange(), (DayStripsModel::HourRange{9, 13}));
    struct Case {
        bool alongside;
        int hour, minute;
        const char *readout;
    };
    const Case cases[] = {
        {false, 10, 30, "10:30 AM — nothing recorded; you were away or idle"},
        {true, 11, 30, "11:30 AM — nothing played alongside"}, // the browser was in front
        {true, 10, 30, "10:30 AM — nothing played alongside"},
        {false, 12, 45, "12:45 PM"}, // after now
        {true, 12, 50, "12:50 PM"},
    };
    // Four hours over 2400 points: ten points a minute.
    const double width = 2400;
    for (const Case &c : cases) {
        const double x = ((c.hour - 9) * 60 + c.minute) * 10.0;
        strips->pointerMoved(0, c.alongside, x, width);
        ASSERT_TRUE(strips->hover() && !strips->hover()->session) << c.readout;
        // Qt puts a narrow no-break space before AM and PM.
        const QString shown = strips->readoutTexts().join(u'|').replace(QChar(0x202F), u' ');
        EXPECT_EQ(shown, QString::fromUtf8(c.readout));
        strips->pointerLeft(0, c.alongside);
    }
}

} // namespace
