#include "CaptureTestSupport.h"

#include "Analytics/ReportBuilder.h"
#include "Analytics/ReportStore.h"
#include "Analytics/SessionSource.h"

#include <QCoreApplication>
#include <QThreadPool>

using namespace pellmora;
using namespace pellmora::test;

namespace {

class ReportSource : public CaptureFixture {};

} // namespace

// A report of today shows the session that is still open and has no row yet.
TEST_F(ReportSource, ReportsIncludeTheOpenSessions)
{
    front(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("a"));
    tick();
    step(); // "a" written at 2
    sources->setWindowTitle(100, QStringLiteral("b"));
    step(); // "b" opens at 4
    for (int i = 0; i < 3; ++i)
        step(); // 10

    ReportStore::Environment environment;
    environment.now = [this] { return clock->now(); };
    auto store = std::make_unique<ReportStore>(RangeMode::day, false,
                                               std::make_shared<MonitorSessionSource>(monitor.get()), environment);
    store->reload();
    ASSERT_TRUE(waitUntil([&] { return !store->isLoading(); }));
    // Stored "a" (0..4) and open "b" (4..10).
    EXPECT_DOUBLE_EQ(store->report()->total, 10);

    // The stored rows alone miss the open part.
    auto stored = std::make_unique<ReportStore>(RangeMode::day, false,
                                                std::make_shared<DatabaseSessionSource>(database), environment);
    stored->reload();
    ASSERT_TRUE(waitUntil([&] { return !stored->isLoading(); }));
    EXPECT_DOUBLE_EQ(stored->report()->total, 4);
}
