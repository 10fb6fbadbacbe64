// The YouTube page in the dashboard window at its smallest and its default size: a pane that fits
// shows no scroll bar, and every detail of a video row shows whole.
#include "DashboardFixture.h"

#include "UI/Dashboard/DashboardView.h"
#include "UI/Dashboard/PageKit.h"
#include "UI/Dashboard/YouTubeView.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/TextLabel.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

// The fixture day with a second video, watched focused, opened often, and a Short.
QList<ActivitySession> youtubeDay()
{
    QList<ActivitySession> list = fixtureDay();
    const QString firefox = QStringLiteral("org.mozilla.firefox");
    qint64 id = 100;
    for (int i = 0; i < 12; ++i)
        list << fixtureSession(id++, wall(2026, 3, 11, 12, 0) + i * 300, 120, firefox, QStringLiteral("Firefox"),
                               QStringLiteral("Designing a database engine, part two - YouTube"),
                               QStringLiteral("https://www.youtube.com/watch?v=db2"), QStringLiteral("youtube.com"));
    list << fixtureSession(id++, wall(2026, 3, 11, 13, 30), 60, firefox, QStringLiteral("Firefox"),
                           QStringLiteral("Cat tries cucumber - YouTube"), QStringLiteral("https://www.youtube.com/shorts/cat1"),
                           QStringLiteral("youtube.com"));
    return list;
}

} // namespace

TEST(YouTubeInTheWindow, RowsShowTheirDetailsWholeAndTheBarOnlyWhenThePaneScrolls)
{
    const QFont before = QApplication::font();
    for (int points : {10, 11})
        for (const QSize size : {QSize(DashboardView::kMinimumWidth, DashboardView::kMinimumHeight),
                                 QSize(DashboardView::kDefaultWidth, DashboardView::kDefaultHeight)}) {
            SCOPED_TRACE(testing::Message() << points << " pt, " << size.width() << "x" << size.height());
            QFont font = before;
            font.setPointSize(points);
            QApplication::setFont(font);
            DashboardFixture f;
            f.source->list = youtubeDay();
            DashboardView::Host host;
            host.store = f.store.get();
            host.settings = &f.settings;
            host.categorizer = &f.categorizer;
            host.liveSubtitle = [] { return QStringLiteral("Live"); };
            DashboardView view(host);
            ASSERT_TRUE(f.load());
            view.setSection(DashboardSection::youtube);
            view.resize(size);
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            QApplication::processEvents();
            auto *page = qobject_cast<YouTubeView *>(view.page());
            ASSERT_NE(page, nullptr);
            ASSERT_FALSE(page->showsEmptyState());

            // Every detail whole: a narrow row puts them on a second line.
            const QList<VideoRow *> rows = page->videoList()->findChildren<VideoRow *>();
            ASSERT_EQ(rows.size(), 3);
            for (VideoRow *row : rows) {
                for (TextLabel *label : row->findChildren<TextLabel *>()) {
                    // A separator where a line breaks is left out (no width).
                    if (label->isVisibleTo(row) && label->width() > 0 && label != row->titleLabel()) {
                        EXPECT_FALSE(label->isCut()) << label->text().toStdString() << " shown as "
                                                     << label->displayedText().toStdString();
                    }
                }
            }
            for (StatCard *card : page->statCards()) {
                EXPECT_FALSE(card->titleLabel()->isCut()) << card->titleLabel()->text().toStdString();
                EXPECT_FALSE(card->detailLabel()->isCut()) << card->detailLabel()->text().toStdString();
            }

            // The bar shows exactly when the column is taller than the pane.
            ScrollPage *pane = page->page();
            const int needed = pane->body()->heightForWidth(pane->viewport()->width());
            EXPECT_EQ(pane->verticalScrollBar()->isVisible(), needed > pane->viewport()->height())
                << needed << " in " << pane->viewport()->height();
            if (size.width() == DashboardView::kMinimumWidth) {
                EXPECT_FALSE(pane->verticalScrollBar()->isVisible()) << "three videos fit the smallest window";
            }
        }
    QApplication::setFont(before);
}
