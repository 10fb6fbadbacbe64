#include "PageFixture.h"

#include "Analytics/ReportStore.h"
#include "Analytics/SessionSource.h"
#include "UI/ResourceLog/ResourceLogPage.h"

using namespace pellmora;
using namespace pellmora::test;

namespace {

class NoSessions final : public SessionSource {
public:
    QList<ActivitySession> sessions(Timestamp, Timestamp) override { return {}; }
};

} // namespace

TEST_F(PageTest, FollowsTheDashboardPeriod)
{
    fillMonth(*store);
    store->flush();
    ReportStore::Environment world;
    world.now = [] { return Timestamp::fromDateTime(utc("2026-03-20T12:00:00Z")); };
    ReportStore reports(RangeMode::day, false, std::make_shared<NoSessions>(), world);
    reports.setAnchor(Timestamp::fromDateTime(utc("2026-03-10T12:00:00Z")));
    std::unique_ptr<ResourceLogView> view(makeResourceLogPage(&reports, [this] { ++openSettingsCalls; }, nullptr,
                                                              environment()));
    EXPECT_EQ(view->range().start, reports.period().start.toDateTime());
    ASSERT_TRUE(waitUntil([&] { return view->data().has_value() && !view->isLoading(); }));
    EXPECT_EQ(view->data()->bucket, 300);
    reports.setMode(RangeMode::month);
    EXPECT_EQ(view->range().start, utc("2026-03-01T00:00:00Z"));
    ASSERT_TRUE(waitUntil([&] { return view->data()->bucket == 14400 && !view->isLoading(); }));
}
