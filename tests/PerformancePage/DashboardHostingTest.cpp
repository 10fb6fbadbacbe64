// The dashboard window hosting the performance page: choosing "Performance" shows it at the
// page's pace; choosing another section deletes it and the recorder goes back to its own.
#include "PageFixture.h"

#include "Dashboard/DashboardFixture.h"
#include "UI/Dashboard/DashboardView.h"
#include "UI/Performance/PerformanceView.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

TEST(PerformanceHosting, TheDashboardShowsThePageWhileItsSectionIsChosen)
{
    DashboardFixture d;
    PageFixture f;
    DashboardView::Host host;
    host.store = d.store.get();
    host.settings = &d.settings;
    host.categorizer = &d.categorizer;
    host.liveSubtitle = [] { return QStringLiteral("Live · Test CPU · 16 GB"); };
    int settingsOpened = 0;
    host.openSettings = [&] { ++settingsOpened; };
    DashboardView view(host);
    view.setPageFactory(DashboardSection::performance, [&](DashboardContext &context) {
        PerformanceServices services = f.services();
        services.openOptimizationSettings = [&context, &f] {
            f.settings.setValue(QStringLiteral("settingsTab"), QStringLiteral("optimization"));
            context.openSettings();
        };
        return new PerformanceView(std::move(services));
    });
    view.open(DashboardSection::performance);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QPointer<PerformanceView> page = qobject_cast<PerformanceView *>(view.page());
    ASSERT_TRUE(page);
    EXPECT_EQ(view.title(), "Performance");
    EXPECT_TRUE(f.recorder->isPageVisible());
    ASSERT_TRUE(waitUntil([&] { return page->content()->isVisibleTo(page); }));
    page->services().openOptimizationSettings();
    EXPECT_EQ(f.settings.string(QStringLiteral("settingsTab")), "optimization");
    EXPECT_EQ(settingsOpened, 1);

    view.setSection(DashboardSection::overview);
    EXPECT_FALSE(f.recorder->isPageVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
}
