#include "CaptureTestSupport.h"

#include "Analytics/ReportBuilder.h"
#include "Analytics/ReportStore.h"
#include "Analytics/SessionSource.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>

using namespace pellmora;
using namespace pellmora::test;

namespace {

class ReportSource : public CaptureFixture {};

QList<ActivitySession> sortedByStartAndID(QList<ActivitySession> list)
{
    std::stable_sort(list.begin(), list.end(), [](const ActivitySession &a, const ActivitySession &b) {
        return a.start < b.start || (a.start == b.start && a.id < b.id);
    });
    return list;
}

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

// Read row by row, the loop's source hands over what its list holds: the stored rows (a written
// session that is still open reaching as far as it is open), then the open sessions without a
// row. A report of either is the same.
TEST_F(ReportSource, ReadingRowByRowGivesTheSessionsOfTheList)
{
    const CaptureApp music { QStringLiteral("spotify"), QStringLiteral("Spotify"), 300 };
    sources->setRunning({ music });
    sources->setWindowTitle(music.pid, QStringLiteral("Song One"));
    sources->setAudio({ music.id });
    front(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("a"));
    tick();
    for (int i = 0; i < 12; ++i)
        step(); // "a" written and still open; the music written too
    sources->setWindowTitle(100, QStringLiteral("b"));
    step(); // "b" opens, without a row
    step();

    MonitorSessionSource source(monitor.get());
    const Timestamp from = at(-3600);
    const Timestamp to = clock->now() + 1.0;
    const QList<ActivitySession> list = monitor->sessions(from, to);
    QList<ActivitySession> read;
    source.read(from, to, [&](const ActivitySession &s) { read.append(s); });
    ASSERT_EQ(read.size(), list.size());
    // The stored rows in whatever order the file gives them fastest; the open ones last.
    EXPECT_EQ(sortedByStartAndID(read), sortedByStartAndID(list));
    EXPECT_LT(read.back().id, 0);
    const QList<ActivitySession> stored = database.sessions(from, to);
    EXPECT_TRUE(std::any_of(read.begin(), read.end(), [](const ActivitySession &s) { return s.id < 0; }));
    EXPECT_TRUE(std::any_of(read.begin(), read.end(),
                            [](const ActivitySession &s) { return s.kind == SessionKind::listening; }));
    // Some stored row reaches further in the read than in the file: its session is still open.
    bool extended = false;
    for (const ActivitySession &s : stored)
        for (const ActivitySession &r : read)
            extended = extended || (r.id == s.id && r.end > s.end);
    EXPECT_TRUE(extended);

    const DateInterval day { at(-3600), at(3600) };
    const Calendar calendar = Calendar::current();
    ReportBuilder::Stream stream(day, CalendarUnit::hour, calendar, Classification::current());
    source.read(from, to, [&](const ActivitySession &s) { stream.add(s); });
    const ActivityReport streamed = stream.finish();
    const ActivityReport whole = ReportBuilder::build(list, day, CalendarUnit::hour, calendar);
    EXPECT_EQ(streamed.total, whole.total);
    EXPECT_TRUE(streamed.sessions == whole.sessions);
    EXPECT_TRUE(streamed.alongsideSessions == whole.alongsideSessions);
    EXPECT_TRUE(streamed.blocks == whole.blocks);
    EXPECT_TRUE(streamed.apps == whole.apps);
}
