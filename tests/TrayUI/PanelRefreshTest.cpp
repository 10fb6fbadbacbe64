// A refresh of an open tray panel (a resume, a new reading, a new load of today) shows the new
// content at once: Qt shows widgets added to a shown window only when the event loop comes round
// again, and a paint before that, or a loop held up, showed the panel blank with its footer
// halfway up.
#include "ModelOverDatabase.h"
#include "support/TestSupport.h"
#include "App/AppModel.h"
#include "App/TrayItems.h"
#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "Storage/Database.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Kit/TrackingStatusPanel.h"
#include "UI/Tray/MenuBarView.h"
#include "UI/Tray/MetricTile.h"
#include "UI/Tray/SystemMonitorView.h"
#include "UI/Tray/TrayPopup.h"

#include <QApplication>
#include <QAbstractButton>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

struct RefreshFixture : test::ModelOverDatabase {
    TrackingState state = TrackingState::paused;

    RefreshFixture()
    {
        AppModel::Dependencies d = test::modelDependencies(database, now);
        d.capture.trackingState = [this] { return state; };
        d.capture.pause = [this](std::optional<Timestamp> until) {
            state = until ? TrackingState::paused : TrackingState::tracking;
        };
        model = std::make_unique<AppModel>(std::move(d));
    }
};

// How far the footer's last button sits above the panel's bottom edge.
int footerGap(const QWidget *panel, const QString &button)
{
    for (const QAbstractButton *b : panel->findChildren<QAbstractButton *>())
        if (b->text() == button)
            return panel->height() - (b->mapTo(panel, QPoint()).y() + b->height());
    return -1;
}

bool shownText(const QWidget *panel, const QString &text)
{
    for (const TextLabel *l : panel->findChildren<TextLabel *>())
        if (l->text() == text && l->isVisible() && l->height() > 0)
            return true;
    return false;
}

} // namespace

TEST(PanelRefresh, AResumeInTheOpenActivityPanelShowsItsContentAtOnce)
{
    RefreshFixture f;
    ActivityTrayItem item(*f.model, f.settings);
    f.model->pollStatus();
    item.togglePanel();
    ASSERT_TRUE(test::waitUntil([&] { return item.popup()->isVisible(); }));
    QTest::qWait(50);
    const QWidget *panel = item.view();
    const int settled = footerGap(panel, QStringLiteral("Dashboard"));
    ASSERT_GE(settled, 0);
    ASSERT_TRUE(shownText(panel, QStringLiteral("Paused")));

    // The panel's own button resumes; nothing runs between the click and the check.
    QTest::mouseClick(item.view()->pauseControl()->button(), Qt::LeftButton);
    ASSERT_EQ(f.model->trackingState(), TrackingState::tracking);
    EXPECT_TRUE(shownText(panel, QStringLiteral("Active")));
    EXPECT_TRUE(shownText(panel, QStringLiteral("Today")));
    EXPECT_EQ(footerGap(panel, QStringLiteral("Dashboard")), settled);

    // A new load of today while it is open, and the next reading: the same.
    f.model->today().reload();
    ASSERT_TRUE(test::waitUntil([&] { return !f.model->today().isLoading(); }));
    item.refreshPanel();
    EXPECT_TRUE(shownText(panel, QStringLiteral("Today")));
    EXPECT_EQ(footerGap(panel, QStringLiteral("Dashboard")), settled);
    item.popup()->hide();
    QThreadPool::globalInstance()->waitForDone();
}

TEST(PanelRefresh, ANewReadingInTheOpenSystemPanelShowsItsContentAtOnce)
{
    auto *view = new SystemMonitorView({});
    TrayPopup popup(view);
    SystemPanelInputs in;
    SystemSnapshot s;
    s.cpu = 0.2;
    s.memoryUsed = 4ull << 30;
    s.memoryTotal = 16ull << 30;
    in.snapshot = s;
    in.activeProcessorCount = 8;
    view->setInputs(in);
    popup.showNear(QRect(1200, 0, 24, 24), QRect(0, 0, 1280, 1024));
    ASSERT_TRUE(test::waitUntil([&] { return popup.isVisible(); }));
    QTest::qWait(50);
    const int settled = footerGap(view, QStringLiteral("Performance"));
    ASSERT_GE(settled, 0);

    in.snapshot->cpu = 0.55;
    view->setInputs(in);
    EXPECT_TRUE(shownText(view, QStringLiteral("55%")));
    for (const MetricTile *tile : view->findChildren<MetricTile *>())
        EXPECT_TRUE(tile->isVisible());
    EXPECT_EQ(footerGap(view, QStringLiteral("Performance")), settled);
    popup.hide();
}
