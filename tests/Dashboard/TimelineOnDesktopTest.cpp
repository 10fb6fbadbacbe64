// The timeline in the dashboard window shown on a real X desktop (Xvfb with openbox), refreshed
// live as its 30-second timer does while today's list grows: the strips' block keeps its rows
// together (no blank band under its explanation) and its colour key stays above the first day's
// header. The window runs in a child of this test on the desktop the test started.
//
// PELLMORA_SCREENS=<folder> keeps a picture of the window after each refresh there.
#include "DashboardFixture.h"

#include "Analytics/ReportStore.h"
#include "UI/Charts/Charts.h"
#include "UI/Dashboard/DashboardView.h"
#include "UI/Dashboard/TimelineModel.h"
#include "UI/Dashboard/TimelineView.h"
#include "support/PrivateBus.h"
#include "support/XvfbFixture.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

const char *const timelineDesktopVariable = "PELLMORA_TIMELINE_ON_DESKTOP";

// The strips' view inside the list's first row, and its parts from top to bottom.
struct TimelineDesktopStrips {
    QWidget *holder = nullptr;
    DayStripsView *strips = nullptr;
    QWidget *note = nullptr;
    QWidget *readout = nullptr;
    QWidget *legend = nullptr;
};

TimelineDesktopStrips timelineDesktopStrips(TimelineView *page)
{
    TimelineDesktopStrips s;
    s.holder = page->listView()->indexWidget(page->model()->index(0));
    s.strips = page->stripsView();
    if (!s.holder || !s.strips)
        return s;
    // The view's layout: the title and note, the readout, the rows, then the key's title and key.
    QLayout *outer = s.strips->layout();
    if (QLayout *header = outer->itemAt(0)->layout(); header && header->count() > 1)
        s.note = header->itemAt(1)->widget();
    s.readout = s.strips->readout();
    if (QLayout *key = outer->itemAt(outer->count() - 1)->layout(); key && key->count() > 1)
        s.legend = key->itemAt(key->count() - 1)->widget();
    return s;
}

QRect timelineDesktopPlace(QWidget *w, QWidget *in)
{
    return QRect(w->mapTo(in, QPoint(0, 0)), w->size());
}

} // namespace

// The child: the window on the desktop named by PELLMORA_TEST_DISPLAY.
TEST(TimelineOnDesktopChild, DISABLED_LiveRefreshes)
{
    if (!qEnvironmentVariableIsSet(timelineDesktopVariable))
        GTEST_SKIP() << "run by TimelineOnDesktop only";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString shots = qEnvironmentVariable("PELLMORA_SCREENS");
    if (!shots.isEmpty())
        QDir().mkpath(shots);

    // Three working days this week; the day's and the week's timeline, at the window's default
    // and smallest size.
    struct Case {
        RangeMode mode;
        QSize size;
    };
    const Case cases[] = {
        {RangeMode::day, QSize(DashboardView::kDefaultWidth, DashboardView::kDefaultHeight)},
        {RangeMode::week, QSize(DashboardView::kDefaultWidth, DashboardView::kDefaultHeight)},
        {RangeMode::week, QSize(DashboardView::kMinimumWidth, DashboardView::kMinimumHeight)},
        {RangeMode::day, QSize(DashboardView::kMinimumWidth, DashboardView::kMinimumHeight)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << rawValue(c.mode).toStdString() << ", " << c.size.width() << "×"
                                        << c.size.height());
        DashboardFixture f;
        for (int day = 9; day <= 10; ++day)
            for (const ActivitySession &s : fixtureDay()) {
                ActivitySession copy = s;
                copy.id += 100 * day;
                copy.start = copy.start - (11 - day) * 86400.0;
                copy.end = copy.end - (11 - day) * 86400.0;
                f.source->list << copy;
            }
        f.store->setMode(c.mode);
        DashboardView::Host host;
        host.store = f.store.get();
        host.settings = &f.settings;
        host.categorizer = &f.categorizer;
        host.liveSubtitle = [] { return QStringLiteral("Live"); };
        auto *view = new DashboardView(host);
        const auto close = qScopeGuard([&] { delete view; });
        view->resize(c.size);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        view->setSection(DashboardSection::timeline);
        ASSERT_TRUE(f.load());
        QTest::qWait(300);
        auto *page = qobject_cast<TimelineView *>(view->page());
        ASSERT_NE(page, nullptr);
        TimelineListView *list = page->listView();
        // The row the new strips get as the report arrives, before the window paints it: as
        // tall as the strips at the list's width from the start, so no frame shows a band.
        QStringList arrivals;
        QObject::connect(f.store.get(), &ReportStore::reportChanged, view, [&] {
            QWidget *holder = list->indexWidget(page->model()->index(0));
            const QRect row = list->visualRect(page->model()->index(0));
            if (holder && row.height() != holder->layout()->totalHeightForWidth(list->viewport()->width()))
                arrivals << QStringLiteral("row %1 px tall, its strips %2 px")
                                .arg(row.height())
                                .arg(holder->layout()->totalHeightForWidth(list->viewport()->width()));
        });

        for (int refresh = 0; refresh <= 4; ++refresh) {
            SCOPED_TRACE(testing::Message() << "refresh " << refresh);
            if (refresh > 0) {
                // Another stretch today, ending before the fixture's "now" (16:00).
                f.source->list << fixtureSession(500 + refresh, wall(2026, 3, 11, 12, 10 * refresh), 240,
                                                 QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"),
                                                 QStringLiteral("Page %1").arg(refresh),
                                                 QStringLiteral("https://example.org/%1").arg(refresh),
                                                 QStringLiteral("example.org"));
                ASSERT_TRUE(f.load());
                // The window's own pace: the deferred deletes and layouts of the event loop.
                QTest::qWait(300);
            }
            EXPECT_TRUE(arrivals.isEmpty()) << arrivals.join(QStringLiteral("; ")).toStdString();
            arrivals.clear();
            const TimelineDesktopStrips s = timelineDesktopStrips(page);
            ASSERT_TRUE(s.holder && s.strips && s.note && s.readout && s.legend);
            ASSERT_TRUE(s.holder->isVisible());
            QWidget *viewport = list->viewport();
            const QRect row = list->visualRect(page->model()->index(0));
            EXPECT_EQ(s.holder->geometry(), row);
            EXPECT_EQ(row.height(), s.holder->layout()->totalHeightForWidth(row.width()));
            // No band under the explanation: the readout follows it at the layout's spacing.
            const QRect note = timelineDesktopPlace(s.note, viewport);
            const QRect readout = timelineDesktopPlace(s.readout, viewport);
            EXPECT_EQ(readout.top() - note.bottom() - 1, s.strips->layout()->spacing());
            EXPECT_EQ(note.height(), s.note->heightForWidth(note.width()));
            // The key ends inside the block, above the first day's header.
            const QRect legend = timelineDesktopPlace(s.legend, viewport);
            int day = -1;
            for (int r = 1; r < page->model()->rowCount() && day < 0; ++r)
                if (page->model()->rowAt(r).kind == TimelineModel::Kind::day)
                    day = r;
            ASSERT_GT(day, 0);
            const QRect header = list->visualRect(page->model()->index(day));
            EXPECT_LE(legend.bottom(), row.bottom());
            EXPECT_LT(legend.bottom(), header.top());
            EXPECT_LE(header.top() - legend.bottom() - 1, s.holder->layout()->contentsMargins().bottom());

            if (!shots.isEmpty() && (refresh == 0 || refresh == 4))
                view->screen()
                    ->grabWindow(view->winId())
                    .save(QStringLiteral("%1/timeline-%2-%3-refresh%4.png")
                              .arg(shots, rawValue(c.mode))
                              .arg(c.size.width())
                              .arg(refresh));
        }
    }
}

TEST(TimelineOnDesktop, LiveRefreshesKeepTheStripsTogetherAndTheirKeyAboveTheFirstDay)
{
    XvfbSession x;
    if (!x.isRunning())
        GTEST_SKIP() << x.error().toStdString();
    // The window's bus (the accessibility bridge asks for one): ours, ended with the test.
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(timelineDesktopVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("PELLMORA_TEST_DISPLAY"), QString::fromLatin1(x.display()));
    env.insert(QStringLiteral("PELLMORA_TEST_BUS"), bus.address());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    makeTestHelper(child);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=TimelineOnDesktopChild.DISABLED_LiveRefreshes")});
    ASSERT_TRUE(child.waitForStarted());
    const auto reap = qScopeGuard([&] { endTestHelper(child); });
    const bool ended = child.waitForFinished(180000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    ASSERT_TRUE(ended) << "the window's run did not end:\n" << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}
