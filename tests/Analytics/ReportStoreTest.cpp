#include "Analytics/ReportBuilding.h"
#include "Analytics/ReportStore.h"
#include "ReportTestSupport.h"
#include "Storage/Database.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

using namespace pellmora;
using namespace pellmora::test;

namespace {

// Hands out fixed sessions and notes which periods were asked for; can hold a read until released.
class FakeSource : public SessionSource {
public:
    QList<ActivitySession> sessions(Timestamp from, Timestamp to) override
    {
        QList<ActivitySession> answer;
        {
            std::lock_guard lock(mutex);
            requests.push_back(DateInterval { from, to });
            answer = stored; // what the table held when asked
        }
        if (holdNext.exchange(false))
            gate.acquire();
        return answer;
    }
    void setStored(QList<ActivitySession> sessions)
    {
        std::lock_guard lock(mutex);
        stored = std::move(sessions);
    }
    std::optional<quint64> changeStamp(Timestamp, Timestamp) override
    {
        std::lock_guard lock(mutex);
        ++stampReads;
        return stamp;
    }
    size_t requestCount()
    {
        std::lock_guard lock(mutex);
        return requests.size();
    }
    DateInterval lastRequest()
    {
        std::lock_guard lock(mutex);
        return requests.back();
    }

    QList<ActivitySession> stored;
    std::optional<quint64> stamp; // none: the source cannot tell
    int stampReads = 0;
    std::atomic<bool> holdNext { false };
    QSemaphore gate;
    std::mutex mutex;
    std::vector<DateInterval> requests;
};

Classification plainClassification()
{
    return Classification::from(Categorizer::Snapshot {}, {});
}

class ReportStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // A held load keeps a worker: the next needs another, even on a machine with one core.
        QThreadPool::globalInstance()->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    }
    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QLocale::setDefault(QLocale::system());
    }

    std::unique_ptr<ReportStore> make(RangeMode mode, bool followsNow)
    {
        return std::make_unique<ReportStore>(mode, followsNow, source, environment());
    }

    ReportStore::Environment environment()
    {
        return { plainClassification, [this] { return now; }, [] { return Calendar(berlin, Qt::Monday); } };
    }

    // Waits for every started load and delivers what they posted.
    void settle()
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    Timestamp now = at(2024, 6, 5, 15, 10);
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
};

} // namespace

TEST_F(ReportStoreTest, StartsEmptyAndLoadsOnRequest)
{
    auto store = make(RangeMode::day, false);
    EXPECT_FALSE(store->isLoading());
    EXPECT_FALSE(store->lastLoaded());
    EXPECT_EQ(store->report()->interval, (DateInterval { at(2024, 6, 5), at(2024, 6, 6) }));
    EXPECT_EQ(source->requestCount(), 0u);

    source->setStored({ session(1, at(2024, 6, 5, 9), 600, QStringLiteral("com.a")),
                       session(2, at(2024, 6, 4, 23, 55), 600, QStringLiteral("com.a")) });
    int published = 0;
    QObject::connect(store.get(), &ReportStore::reportChanged, [&] { ++published; });
    store->reload();
    EXPECT_TRUE(store->isLoading());
    ASSERT_TRUE(waitUntil([&] { return !store->isLoading(); }));
    EXPECT_EQ(published, 1);
    EXPECT_DOUBLE_EQ(store->report()->total, 900);
    EXPECT_EQ(store->report()->granularity, CalendarUnit::hour);
    EXPECT_EQ(store->lastLoaded(), now);
    EXPECT_EQ(source->lastRequest(), (DateInterval { at(2024, 6, 5), at(2024, 6, 6) }));
}

// Loads leave the timeline to be made when read, unless the store is told its page shows it.
TEST_F(ReportStoreTest, LoadsMakeTheTimelineOnlyWhenAsked)
{
    auto store = make(RangeMode::day, false);
    source->setStored({ session(1, at(2024, 6, 5, 9), 600, QStringLiteral("com.a")),
                        session(2, at(2024, 6, 5, 10), 600, QStringLiteral("com.b")) });
    for (const bool makes : { false, true, false }) {
        store->setMakesTimeline(makes);
        store->reload();
        ASSERT_TRUE(waitUntil([&] { return !store->isLoading(); }));
        EXPECT_EQ(store->report()->blocks.isMade(), makes);
        EXPECT_EQ(store->report()->blocks.size(), 2u);
    }
}

// A busy month's timeline, made for the timeline page, goes when the window leaves that page; the
// report's sessions and figures stay, nothing is loaded again, and the timeline is the same when
// read again.
TEST_F(ReportStoreTest, ABigReportsTimelineGoesWhenNoPageShowsIt)
{
    QList<ActivitySession> stored;
    for (int i = 0; i < 50000; ++i)
        stored << session(i + 1, at(2024, 6, 1, 8) + 30.0 * i, 20, i % 3 ? QStringLiteral("com.a") : QStringLiteral("com.b"));
    source->setStored(stored);
    now = at(2024, 6, 28); // after the last of them: sessions count up to now at most
    auto store = make(RangeMode::month, false);
    int published = 0;
    QObject::connect(store.get(), &ReportStore::reportChanged, [&] { ++published; });
    store->setMakesTimeline(true);
    store->reload();
    ASSERT_TRUE(waitUntil([&] { return !store->isLoading(); }, 30000));
    std::weak_ptr<const ActivityReport> made = store->report();
    ASSERT_TRUE(store->report()->blocks.isMade());
    const size_t blocks = store->report()->blocks.size();
    const qint64 lastBlock = store->report()->blocks.back().id;
    const double total = store->report()->total;

    store->setMakesTimeline(false);
    EXPECT_TRUE(made.expired());
    EXPECT_FALSE(store->report()->blocks.isMade());
    EXPECT_EQ(store->report()->sessions.size(), 50000u);
    EXPECT_DOUBLE_EQ(store->report()->total, total);
    EXPECT_EQ(store->report()->blocks.size(), blocks);
    EXPECT_EQ(store->report()->blocks.back().id, lastBlock);
    EXPECT_EQ(published, 1);
    EXPECT_FALSE(store->isLoading());
    QThreadPool::globalInstance()->waitForDone();
}

// A week or a month loaded for a page of totals keeps no sessions; a day always does. Asking for
// them reloads, and sessions stored too far from the order of their start are read again, kept.
TEST_F(ReportStoreTest, LoadsKeepTheSessionsOnlyWhereAPageShowsThem)
{
    QList<ActivitySession> stored;
    for (int i = 0; i < 40; ++i)
        stored << session(i + 1, at(2024, 6, 3, 9) + 60.0 * i, 50, i % 2 ? QStringLiteral("com.a") : QStringLiteral("com.b"));
    source->setStored(stored);
    auto store = make(RangeMode::week, false);
    int published = 0;
    QObject::connect(store.get(), &ReportStore::reportChanged, [&] { ++published; });
    store->setKeepsSessions(false);
    EXPECT_EQ(published, 0); // nothing was loaded yet
    store->reload();
    settle();
    EXPECT_FALSE(store->report()->hasSessions);
    EXPECT_TRUE(store->report()->sessions.empty());
    EXPECT_DOUBLE_EQ(store->report()->total, 2000);
    EXPECT_EQ(store->report()->switches, 39);

    // The page now shows sessions: a load brings them, with the same totals.
    store->setKeepsSessions(true);
    EXPECT_TRUE(store->isLoading());
    settle();
    EXPECT_TRUE(store->report()->hasSessions);
    EXPECT_EQ(store->report()->sessions.size(), 40u);
    EXPECT_DOUBLE_EQ(store->report()->total, 2000);
    EXPECT_EQ(store->report()->switches, 39);
    // Going back to totals only keeps the report: it has all they need.
    const size_t requests = source->requestCount();
    store->setKeepsSessions(false);
    settle();
    EXPECT_EQ(source->requestCount(), requests);
    EXPECT_TRUE(store->report()->hasSessions);

    // A day is cheap: its loads keep the sessions whatever the page.
    store->setMode(RangeMode::day);
    store->setAnchor(at(2024, 6, 3, 12));
    settle();
    EXPECT_TRUE(store->report()->hasSessions);
    EXPECT_EQ(store->report()->sessions.size(), 40u);

    // A month whose first session was stored after a window's worth of later ones (an imported
    // history): the summary cannot place it, the load keeps and sorts the sessions instead.
    QList<ActivitySession> late;
    for (int i = 0; i < int(reportbuild::Builder::summaryWindow) + 10; ++i)
        late << session(i + 1, at(2024, 6, 10) + 10.0 * i, 5, QStringLiteral("com.a"));
    late << session(0, at(2024, 6, 2), 5, QStringLiteral("com.b"));
    source->setStored(late);
    now = at(2024, 6, 28);
    store->setMode(RangeMode::month);
    settle();
    EXPECT_TRUE(store->report()->hasSessions);
    EXPECT_EQ(store->report()->sessions.size(), size_t(late.size()));
    EXPECT_EQ(store->report()->firstActivity, at(2024, 6, 2));
    EXPECT_EQ(store->report()->switches, 1);
}

TEST_F(ReportStoreTest, AnchorAndModeReloadOnlyWhenThePeriodChanges)
{
    auto store = make(RangeMode::day, false);
    store->setAnchor(at(2024, 6, 5, 8));
    EXPECT_FALSE(store->isLoading());
    store->setAnchor(at(2024, 6, 4, 8));
    EXPECT_TRUE(store->isLoading());
    settle();

    store->setMode(RangeMode::day);
    EXPECT_FALSE(store->isLoading());
    store->setMode(RangeMode::week);
    EXPECT_TRUE(store->isLoading());
    settle();
    EXPECT_EQ(store->report()->interval, (DateInterval { at(2024, 6, 3), at(2024, 6, 10) }));
    EXPECT_EQ(store->report()->granularity, CalendarUnit::day);

    // Monday to Sunday of one week: no load; the next Monday: a load.
    const size_t before = source->requestCount();
    store->setAnchor(at(2024, 6, 9, 20));
    EXPECT_FALSE(store->isLoading());
    store->setAnchor(at(2024, 6, 10, 1));
    EXPECT_TRUE(store->isLoading());
    settle();
    EXPECT_EQ(source->requestCount(), before + 1);
}

TEST_F(ReportStoreTest, FollowingStoreReturnsToThePresent)
{
    auto store = make(RangeMode::day, true);
    store->setAnchor(at(2024, 6, 4, 12)); // loads yesterday once
    settle();
    const size_t before = source->requestCount();
    store->reload();
    settle();
    EXPECT_EQ(store->anchor(), now);
    EXPECT_EQ(source->requestCount(), before + 1);
    EXPECT_EQ(source->lastRequest(), (DateInterval { at(2024, 6, 5), at(2024, 6, 6) }));
}

TEST_F(ReportStoreTest, SteppingNeverReachesTheFuture)
{
    auto store = make(RangeMode::day, false);
    store->setAnchor(at(2024, 6, 5, 15));
    EXPECT_EQ(store->title(), QStringLiteral("Today"));
    store->step(-1);
    EXPECT_EQ(store->anchor(), at(2024, 6, 4, 15));
    EXPECT_EQ(store->title(), QStringLiteral("Yesterday"));
    store->step(1);
    EXPECT_EQ(store->anchor(), at(2024, 6, 5, 15));
    settle();
    store->step(1);
    EXPECT_EQ(store->anchor(), now);
    EXPECT_FALSE(store->isLoading());

    store->setMode(RangeMode::month);
    store->setAnchor(at(2024, 3, 31, 9));
    store->step(-1);
    EXPECT_EQ(store->anchor(), at(2024, 2, 29, 9));
}

TEST_F(ReportStoreTest, TitlesAndSubtitles)
{
    auto store = make(RangeMode::day, false);
    EXPECT_EQ(store->subtitle(), QStringLiteral("Wednesday, June 5, 2024"));
    store->setAnchor(at(2024, 6, 1, 10));
    EXPECT_EQ(store->title(), QStringLiteral("Saturday, June 1"));

    store->setMode(RangeMode::week);
    store->setAnchor(now);
    EXPECT_TRUE(store->isCurrent());
    EXPECT_EQ(store->title(), QStringLiteral("This Week"));
    EXPECT_EQ(store->subtitle(), QStringLiteral("Jun 3 \u2013 Jun 9, 2024"));
    store->step(-1);
    EXPECT_EQ(store->title(), QStringLiteral("Week of May 27"));

    store->setMode(RangeMode::month);
    store->setAnchor(now);
    EXPECT_EQ(store->title(), QStringLiteral("This Month"));
    EXPECT_EQ(store->subtitle(), QStringLiteral("Jun 1 \u2013 Jun 30, 2024"));
    store->step(-1);
    EXPECT_EQ(store->title(), QStringLiteral("May 2024"));
}

TEST_F(ReportStoreTest, RangeModes)
{
    EXPECT_EQ(rangeModeFromRaw(QStringLiteral("week")), RangeMode::week);
    EXPECT_EQ(rangeModeFromRaw(QStringLiteral("Week")), std::nullopt);
    for (RangeMode m : allRangeModes)
        EXPECT_EQ(rangeModeFromRaw(rawValue(m)), m);
    EXPECT_EQ(granularity(RangeMode::day), CalendarUnit::hour);
    EXPECT_EQ(granularity(RangeMode::month), CalendarUnit::day);
}

TEST_F(ReportStoreTest, OnlyTheNewestLoadPublishes)
{
    auto store = make(RangeMode::day, false);
    source->setStored({ session(1, at(2024, 6, 5, 9), 60, QStringLiteral("com.a")) });
    int published = 0;
    QObject::connect(store.get(), &ReportStore::reportChanged, [&] { ++published; });
    source->holdNext = true;
    store->reload(); // held until released
    ASSERT_TRUE(waitUntil([&] { return source->requestCount() == 1; }));
    source->setStored({ session(1, at(2024, 6, 5, 9), 120, QStringLiteral("com.a")) });
    store->reload();
    ASSERT_TRUE(waitUntil([&] { return published == 1; }));
    EXPECT_FALSE(store->isLoading());
    source->gate.release();
    settle();
    EXPECT_EQ(published, 1);
    EXPECT_DOUBLE_EQ(store->report()->total, 120);
}

TEST_F(ReportStoreTest, AStoreGoneBeforeItsLoadEndsIsLeftAlone)
{
    auto store = make(RangeMode::day, false);
    source->holdNext = true;
    store->reload();
    ASSERT_TRUE(waitUntil([&] { return source->requestCount() == 1; }));
    store.reset();
    source->gate.release();
    settle(); // nothing to publish to, and no crash
}

TEST_F(ReportStoreTest, AutoRefreshRules)
{
    // A past period is never refreshed by the timer.
    auto past = make(RangeMode::week, false);
    past->setAnchor(at(2024, 5, 28));
    settle();
    size_t before = source->requestCount();
    past->autoRefreshTick();
    EXPECT_EQ(source->requestCount(), before);

    // Week and month reload at most once a minute; day at every tick; off screen never.
    past->setAnchor(now);
    settle();
    before = source->requestCount();
    now = now + 30;
    past->autoRefreshTick();
    EXPECT_FALSE(past->isLoading());
    now = now + 30;
    past->autoRefreshTick();
    EXPECT_TRUE(past->isLoading());
    settle();
    EXPECT_EQ(source->requestCount(), before + 1);

    auto today = make(RangeMode::day, true);
    today->reload();
    settle();
    before = source->requestCount();
    today->autoRefreshTick();
    settle();
    EXPECT_EQ(source->requestCount(), before + 1);
    today->setOnScreen(false);
    today->autoRefreshTick();
    EXPECT_FALSE(today->isLoading());

    // The timer itself ticks; a second start replaces the first.
    today->setOnScreen(true);
    today->startAutoRefresh(3600);
    today->startAutoRefresh(0.01);
    before = source->requestCount();
    EXPECT_TRUE(waitUntil([&] { return source->requestCount() >= before + 2; }));
    today->startAutoRefresh(3600);
}

TEST_F(ReportStoreTest, ReadsTheActivityDatabase)
{
    TempFolder folder;
    Database database(folder.file(QStringLiteral("activity.sqlite")));
    ActivitySample sample { QStringLiteral("com.a"), QStringLiteral("A"), QStringLiteral("Doc"), std::nullopt,
                            std::nullopt, std::nullopt, SessionKind::focus };
    ASSERT_TRUE(database.insert(sample, at(2024, 6, 5, 9), at(2024, 6, 5, 9, 30)));
    // Music left playing from the evening before, longer than half a day, still counts.
    sample.kind = SessionKind::listening;
    sample.bundleID = QStringLiteral("com.music");
    ASSERT_TRUE(database.insert(sample, at(2024, 6, 4, 18), at(2024, 6, 5, 10)));
    ASSERT_TRUE(database.insert(sample, at(2024, 6, 6, 0), at(2024, 6, 6, 1)));

    auto store = std::make_unique<ReportStore>(RangeMode::day, false,
                                               std::make_shared<DatabaseSessionSource>(database), environment());
    store->reload();
    ASSERT_TRUE(waitUntil([&] { return !store->isLoading(); }));
    EXPECT_DOUBLE_EQ(store->report()->total, 1800);
    EXPECT_DOUBLE_EQ(store->report()->listeningTime, 10 * 3600);
}

TEST_F(ReportStoreTest, ARefreshWhoseSessionsDidNotChangeBuildsNothing)
{
    source->setStored({ session(1, at(2024, 6, 5, 9), 3600, QStringLiteral("com.a")) });
    source->stamp = 7;
    auto store = make(RangeMode::month, true);
    int published = 0;
    QObject::connect(store.get(), &ReportStore::reportChanged, [&] { ++published; });
    store->reload();
    settle();
    ASSERT_EQ(published, 1);
    const auto first = store->report();

    // The timer's refresh a minute later: same stamp, so the sessions are not read, no report is
    // published, and the next refresh again waits a minute.
    const size_t reads = source->requestCount();
    now = now + 60;
    store->autoRefreshTick();
    EXPECT_TRUE(store->isLoading());
    settle();
    EXPECT_FALSE(store->isLoading());
    EXPECT_EQ(source->requestCount(), reads);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(store->report(), first);
    EXPECT_EQ(store->unchangedLoads(), 1u);
    EXPECT_EQ(store->lastLoaded(), now);

    // Something was recorded: the stamp moves and the refresh builds the new report.
    source->setStored({ session(1, at(2024, 6, 5, 9), 3600, QStringLiteral("com.a")),
                        session(2, at(2024, 6, 5, 11), 1800, QStringLiteral("com.a")) });
    source->stamp = 8;
    now = now + 60;
    store->autoRefreshTick();
    settle();
    EXPECT_EQ(published, 2);
    EXPECT_DOUBLE_EQ(store->report()->total, 5400);

    // An asked-for reload (a category changed, the user refreshed) always builds.
    store->reload();
    settle();
    EXPECT_EQ(published, 3);

    // Another period is never taken for the one shown, whatever its stamp.
    store->setMode(RangeMode::week);
    settle();
    EXPECT_EQ(published, 4);
    now = now + 60;
    store->autoRefreshTick();
    settle();
    EXPECT_EQ(published, 4);
    EXPECT_EQ(store->unchangedLoads(), 2u);
}

TEST_F(ReportStoreTest, ASourceThatCannotTellIsReadAtEveryRefresh)
{
    source->setStored({ session(1, at(2024, 6, 5, 9), 3600, QStringLiteral("com.a")) });
    auto store = make(RangeMode::day, true);
    int published = 0;
    QObject::connect(store.get(), &ReportStore::reportChanged, [&] { ++published; });
    store->reload();
    settle();
    for (int i = 0; i < 3; ++i) {
        now = now + 30;
        store->autoRefreshTick();
        settle();
    }
    EXPECT_EQ(published, 4);
    EXPECT_EQ(store->unchangedLoads(), 0u);
}

TEST_F(ReportStoreTest, TheDatabaseStampMovesWithEveryWriteAndNotWithReads)
{
    TempFolder folder;
    Database database(folder.file(QStringLiteral("activity.sqlite")));
    DatabaseSessionSource dbSource(database);
    const Timestamp from = at(2024, 6, 1);
    const Timestamp to = at(2024, 7, 1);
    std::vector<std::optional<quint64>> seen { dbSource.changeStamp(from, to) };
    ASSERT_TRUE(seen.back().has_value());

    ActivitySample sample { QStringLiteral("com.a"), QStringLiteral("A"), QStringLiteral("Doc"), std::nullopt,
                            std::nullopt, std::nullopt, SessionKind::focus };
    const auto id = database.insert(sample, at(2024, 6, 5, 9), at(2024, 6, 5, 9, 30));
    ASSERT_TRUE(id);
    seen.push_back(dbSource.changeStamp(from, to));
    // Reads leave it alone.
    (void)dbSource.sessions(from, to);
    (void)database.sessionCount();
    EXPECT_EQ(dbSource.changeStamp(from, to), seen.back());

    ASSERT_TRUE(database.updateEnd(*id, at(2024, 6, 5, 9, 45)));
    seen.push_back(dbSource.changeStamp(from, to));
    ActivitySession imported = ActivitySession::from(sample, 0, at(2024, 6, 6, 9), at(2024, 6, 6, 10));
    imported.title = QStringLiteral("Other");
    database.importSessions({ imported });
    seen.push_back(dbSource.changeStamp(from, to));
    database.deleteSessions(at(2024, 6, 6));
    seen.push_back(dbSource.changeStamp(from, to));
    database.deleteAll();
    seen.push_back(dbSource.changeStamp(from, to));

    for (size_t i = 1; i < seen.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(seen[i], seen[j]) << "write " << i << " against " << j;
}
