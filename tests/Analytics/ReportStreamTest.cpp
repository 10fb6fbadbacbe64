// A report built from sessions handed over one at a time as they are read (from a list, or row by
// row from a real database file) must say exactly what the report of the whole list says.
#include "Analytics/ReportBuilder.h"
#include "Analytics/ReportBuilding.h"
#include "Analytics/SessionSource.h"
#include "ReportTestSupport.h"
#include "Storage/Database.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace pellmora;
using namespace pellmora::test;

namespace {

const Calendar streamCalendar(berlin, Qt::Monday);

// The sessions by start, equal starts by id.
std::vector<ClassifiedSession> byStartAndID(const SessionList &list)
{
    std::vector<ClassifiedSession> out(list.begin(), list.end());
    std::stable_sort(out.begin(), out.end(), [](const ClassifiedSession &a, const ClassifiedSession &b) {
        return a.start < b.start || (a.start == b.start && a.id < b.id);
    });
    return out;
}

// Everything a report holds, compared part by part so that a difference names its part. With
// `anyTieOrder`, sessions that start together may come in either order (and so their timeline
// blocks may differ, but not in number).
void expectSameReport(const ActivityReport &a, const ActivityReport &b, bool anyTieOrder = false)
{
    EXPECT_EQ(a.interval, b.interval);
    EXPECT_EQ(a.granularity, b.granularity);
    EXPECT_EQ(a.sessions.size(), b.sessions.size());
    if (anyTieOrder) {
        EXPECT_EQ(byStartAndID(a.sessions), byStartAndID(b.sessions));
        EXPECT_EQ(byStartAndID(a.alongsideSessions), byStartAndID(b.alongsideSessions));
    } else {
        EXPECT_TRUE(a.sessions == b.sessions);
        EXPECT_TRUE(a.alongsideSessions == b.alongsideSessions);
    }
    EXPECT_EQ(a.watchingTime, b.watchingTime);
    EXPECT_EQ(a.listeningTime, b.listeningTime);
    EXPECT_TRUE(a.alongsideItems == b.alongsideItems);
    EXPECT_EQ(a.youtubeAlongsideTime, b.youtubeAlongsideTime);
    EXPECT_EQ(a.total, b.total);
    EXPECT_EQ(a.productivity, b.productivity);
    EXPECT_TRUE(a.categories == b.categories);
    EXPECT_TRUE(a.apps == b.apps);
    EXPECT_TRUE(a.domains == b.domains);
    EXPECT_TRUE(a.videos == b.videos);
    EXPECT_EQ(a.youtubeTime, b.youtubeTime);
    EXPECT_TRUE(a.youtubeSearches == b.youtubeSearches);
    EXPECT_TRUE(a.projects == b.projects);
    EXPECT_TRUE(a.buckets == b.buckets);
    EXPECT_EQ(a.blocks.size(), b.blocks.size());
    if (!anyTieOrder) {
        EXPECT_TRUE(a.blocks == b.blocks);
    }
    EXPECT_EQ(a.firstActivity, b.firstActivity);
    EXPECT_EQ(a.lastActivity, b.lastActivity);
    EXPECT_EQ(a.activeDays, b.activeDays);
    EXPECT_EQ(a.switches, b.switches);
}

// One kind of history a user may have.
struct History {
    const char *name;
    unsigned seed;
    int count;
    bool shuffled;      // not in order of start (open sessions come last, for one)
    bool withRules;     // the user's categories and project rules
    CalendarUnit unit;  // the report's buckets
    double hours;       // the period, from an hour after the first session
};

// Sessions of a few applications and sites: runs of one application, overlaps, sessions that
// start before the period or end after it, null and empty texts, "|" in an id, videos, searches,
// music alongside, detected projects, and open sessions (negative ids).
std::vector<ActivitySession> history(const History &h)
{
    std::mt19937 rng(h.seed);
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    static const QString titles[] = { QString(), QStringLiteral(""), QStringLiteral("Notes"), QStringLiteral("notes"),
                                      QStringLiteral("Video A - YouTube"), QStringLiteral("Caf\u00e9"),
                                      QStringLiteral("a|b"), QStringLiteral("Report 2026") };
    static const QString apps[] = { QStringLiteral("code"), QStringLiteral("firefox"), QStringLiteral("org.gnome.Terminal"),
                                    QStringLiteral("tool|x"), QStringLiteral("spotify") };
    const Timestamp base = at(2026, 10, 24, 20); // the clock goes back on the 25th
    std::vector<ActivitySession> out;
    double t = 0;
    int app = 0;
    for (int i = 0; i < h.count; ++i) {
        ActivitySession s;
        s.id = i + 1;
        if (pick(6) == 0)
            app = pick(5);
        t += pick(5) == 0 ? pick(2000) : pick(30);
        s.start = base + t + pick(4) * 0.25;
        s.end = s.start + (pick(12) == 0 ? 0.0 : pick(400) + 0.5);
        s.kind = pick(8) == 0 ? SessionKind(1 + pick(2)) : SessionKind::focus;
        s.bundleID = apps[app];
        s.appName = pick(10) == 0 ? QStringLiteral("Other name") : s.bundleID;
        s.title = pick(3) == 0 ? QStringLiteral("Window %1").arg(pick(20)) : titles[pick(8)];
        switch (pick(7)) {
        case 0:
            s.url = QStringLiteral("https://www.youtube.com/watch?v=v%1").arg(pick(6));
            s.domain = QStringLiteral("youtube.com");
            break;
        case 1:
            s.url = QStringLiteral("https://www.youtube.com/results?search_query=Topic+%1").arg(pick(3));
            s.domain = QStringLiteral("youtube.com");
            break;
        case 2:
            s.url = QStringLiteral("https://d%1.example/p%2").arg(pick(4)).arg(pick(6));
            s.domain = QStringLiteral("d%1.example").arg(pick(4));
            break;
        case 3:
            s.url = QStringLiteral("");
            s.domain = QStringLiteral("");
            break;
        default:
            break;
        }
        if (pick(4) == 0)
            s.project = pick(6) == 0 ? QStringLiteral("") : QStringLiteral("P%1").arg(pick(3));
        out.push_back(s);
    }
    // Open sessions, handed out after the stored ones.
    for (int i = 0; i < 3 && !out.empty(); ++i) {
        ActivitySession s = out[size_t(pick(int(out.size())))];
        s.id = -1 - i;
        s.start = s.start + 1.0;
        s.end = s.end + 30.0;
        out.push_back(s);
    }
    if (!h.shuffled)
        return out;
    // Positions are shuffled and each session moved once (swapping sessions makes GCC warn).
    std::vector<size_t> order(out.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (size_t i = order.size(); i > 1; --i)
        std::swap(order[i - 1], order[rng() % i]);
    std::vector<ActivitySession> shuffled;
    shuffled.reserve(out.size());
    for (size_t from : order)
        shuffled.push_back(std::move(out[from]));
    return shuffled;
}

Classification streamClassification(bool withRules)
{
    if (!withRules)
        return Classification::from({}, {});
    Categorizer::Snapshot categories;
    categories.appOverrides.insert(QStringLiteral("code"), ActivityCategory::development);
    categories.domainOverrides.insert(QStringLiteral("d1.example"), ActivityCategory::work);
    return Classification::from(categories, { ProjectRule::create(QStringLiteral("Notes"), QStringLiteral("Writing")),
                                              ProjectRule::create(QStringLiteral("d2"), QStringLiteral("Site two")) });
}

DateInterval periodOf(const History &h)
{
    const Timestamp start = at(2026, 10, 24, 21);
    return DateInterval { start, start + 3600.0 * h.hours };
}

const History histories[] = {
    { "in order, a day in hours", 1, 300, false, false, CalendarUnit::hour, 24 },
    { "in order across the clock change", 2, 2000, false, true, CalendarUnit::hour, 30 },
    { "out of order, a week in days", 3, 1500, true, true, CalendarUnit::day, 24 * 7 },
    { "a month with the timeline made beside", 4, 60000, false, true, CalendarUnit::day, 24 * 31 },
    { "out of order, a month", 5, 24000, true, false, CalendarUnit::day, 24 * 31 },
    { "one session", 6, 1, false, false, CalendarUnit::day, 24 * 7 },
    { "nothing in the period", 7, 50, false, false, CalendarUnit::hour, 0.0001 },
};

} // namespace

TEST(ReportStreamTest, SessionsHandedOverOneByOneGiveTheReportOfTheList)
{
    for (const History &h : histories) {
        SCOPED_TRACE(h.name);
        const std::vector<ActivitySession> sessions = history(h);
        const Classification classification = streamClassification(h.withRules);
        const ActivityReport whole =
            ReportBuilder::build(sessions, periodOf(h), h.unit, streamCalendar, classification);

        ReportBuilder::Stream stream(periodOf(h), h.unit, streamCalendar, classification);
        // Each session a fresh copy that is gone before the next arrives, as a reader's row is.
        for (const ActivitySession &s : sessions) {
            ActivitySession row = s;
            row.bundleID = QString(s.bundleID.constData(), s.bundleID.size());
            row.title = QString(s.title.constData(), s.title.size());
            if (s.title.isNull())
                row.title = QString();
            stream.add(row);
        }
        const ActivityReport streamed = stream.finish();
        expectSameReport(streamed, whole);
        if (h.count > 100) {
            EXPECT_FALSE(streamed.blocks.empty());
        }
    }
}

// A summary (for pages of totals) says what the full report says, without the sessions; or, when a
// session comes after more than a window's worth of later ones, it refuses rather than guess.
TEST(ReportStreamTest, ASummaryHasEverythingButTheSessions)
{
    for (const History &h : histories) {
        SCOPED_TRACE(h.name);
        const std::vector<ActivitySession> sessions = history(h);
        const Classification classification = streamClassification(h.withRules);
        ActivityReport whole = ReportBuilder::build(sessions, periodOf(h), h.unit, streamCalendar, classification);
        ReportBuilder::Stream stream(periodOf(h), h.unit, streamCalendar, classification, false);
        try {
            for (const ActivitySession &s : sessions)
                stream.add(s);
        } catch (const ReportBuilder::OutOfOrder &) {
            // Only a history longer than the window can hold a session that far from its place.
            EXPECT_GT(sessions.size(), reportbuild::Builder::summaryWindow);
            continue;
        }
        const ActivityReport summary = stream.finish();
        EXPECT_FALSE(summary.hasSessions);
        EXPECT_TRUE(summary.sessions.empty());
        EXPECT_TRUE(summary.alongsideSessions.empty());
        EXPECT_TRUE(summary.blocks.empty());
        whole.sessions = {};
        whole.alongsideSessions = {};
        whole.blocks = std::vector<TimelineBlock>();
        expectSameReport(summary, whole);
    }
    // The long in-order history is summarized; the long shuffled one is refused.
    for (const bool shuffled : { false, true }) {
        const History h { "long", 8, int(reportbuild::Builder::summaryWindow) * 2, shuffled, true, CalendarUnit::day, 24 * 120 };
        std::vector<ActivitySession> sessions = history(h);
        sessions.resize(size_t(h.count)); // without the open sessions, which repeat earlier ones
        ReportBuilder::Stream stream(periodOf(h), h.unit, streamCalendar, streamClassification(true), false);
        bool refused = false;
        try {
            for (const ActivitySession &s : sessions)
                stream.add(s);
        } catch (const ReportBuilder::OutOfOrder &) {
            refused = true;
        }
        EXPECT_EQ(refused, shuffled);
        if (!shuffled) {
            ActivityReport whole = ReportBuilder::build(sessions, periodOf(h), h.unit, streamCalendar, streamClassification(true));
            whole.sessions = {};
            whole.alongsideSessions = {};
            whole.blocks = std::vector<TimelineBlock>();
            expectSameReport(stream.finish(), whole);
        }
    }
}

// The database hands its rows over as it reads them, in whatever order is fastest (ids close
// together are read straight from the table, ids scattered among other periods' rows by start):
// the same rows as the list it would make, and the report from them is the report of that list.
TEST(ReportStreamTest, ADatabaseReadRowByRowGivesTheReportOfItsList)
{
    struct Stored {
        const char *name;
        bool shuffled;     // written out of order: ids and starts disagree
        int otherPeriods;  // rows of other years written between the month's own
    };
    const Stored cases[] = { { "written in order", false, 0 },
                             { "written out of order", true, 0 },
                             { "written among other years' rows", false, 3 } };
    for (const Stored &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        Database database(folder.file(QStringLiteral("activity.sqlite")));
        const History h { "a stored month", 8, 6000, c.shuffled, true, CalendarUnit::day, 24 * 31 };
        for (const ActivitySession &s : history(h)) {
            if (s.id <= 0 || !(s.end > s.start))
                continue;
            ASSERT_TRUE(database.insert(s.sample(), s.start, s.end));
            for (int year = 1; year <= c.otherPeriods; ++year)
                ASSERT_TRUE(database.insert(s.sample(), s.start - year * 366 * 86400.0, s.end - year * 366 * 86400.0));
        }
        const DateInterval period = periodOf(h);

        const QList<ActivitySession> list = database.sessions(period.start, period.end);
        ASSERT_GT(list.size(), 5000);
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                                   [](const ActivitySession &a, const ActivitySession &b) { return a.start < b.start; }));
        QList<ActivitySession> ordered;
        database.readSessions(period.start, period.end, [&](const ActivitySession &s) { ordered.append(s); });
        EXPECT_EQ(ordered, list);
        QList<ActivitySession> rows;
        qint64 told = -1;
        database.readRows(
            period.start, period.end, [&](const StoredSessionRow &r) { rows.append(r.session()); },
            [&](qint64 n) { told = n; });
        EXPECT_GE(told, rows.size());
        const auto byStartAndID = [](const ActivitySession &a, const ActivitySession &b) {
            return a.start < b.start || (a.start == b.start && a.id < b.id);
        };
        std::stable_sort(rows.begin(), rows.end(), byStartAndID);
        EXPECT_EQ(rows, list);

        const Classification classification = streamClassification(true);
        const ActivityReport whole = ReportBuilder::build(
            std::span<const ActivitySession>(list.constData(), size_t(list.size())), period, h.unit, streamCalendar,
            classification);
        DatabaseSessionSource source(database);
        ReportBuilder::Stream stream(period, h.unit, streamCalendar, classification);
        source.read(period.start, period.end, stream);
        expectSameReport(stream.finish(), whole);

        // Shared between helper connections, in chunks of ids that are not all full: the same
        // rows, and so the same report. Rows stored out of order come last, so among those a
        // session may meet another of the same start in the other order.
        for (const int helpers : { 1, 3 }) {
            SCOPED_TRACE(helpers);
            database.setParallelRead(1000, 777, helpers);
            QList<ActivitySession> shared;
            told = -1;
            database.readRows(
                period.start, period.end, [&](const StoredSessionRow &r) { shared.append(r.session()); },
                [&](qint64 n) { told = n; });
            EXPECT_GE(told, shared.size());
            std::stable_sort(shared.begin(), shared.end(), byStartAndID);
            EXPECT_EQ(shared, rows);
            ReportBuilder::Stream sharedStream(period, h.unit, streamCalendar, classification);
            source.read(period.start, period.end, sharedStream);
            expectSameReport(sharedStream.finish(), whole, c.shuffled);
            // A summary of the same rows: a month that fits its window comes out whole.
            ReportBuilder::Stream summaryStream(period, h.unit, streamCalendar, classification, false);
            source.read(period.start, period.end, summaryStream);
            ActivityReport summarized = whole;
            summarized.sessions = {};
            summarized.alongsideSessions = {};
            summarized.blocks = std::vector<TimelineBlock>();
            expectSameReport(summaryStream.finish(), summarized);
        }
    }
}

// A failure while rows are handed over ends the read and reaches the reader; the database is
// still there for the next one.
TEST(ReportStreamTest, AFailureWhileReadingReachesTheReader)
{
    TempFolder folder;
    Database database(folder.file(QStringLiteral("activity.sqlite")));
    ActivitySample sample { QStringLiteral("code"), QStringLiteral("Code"), QStringLiteral("a"), std::nullopt,
                            std::nullopt, std::nullopt, SessionKind::focus };
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(database.insert(sample, at(2026, 10, 5, 9, i), at(2026, 10, 5, 9, i, 30)));
    int seen = 0;
    EXPECT_THROW(database.readSessions(at(2026, 10, 5), at(2026, 10, 6),
                                       [&](const ActivitySession &) {
                                           if (++seen == 2)
                                               throw std::runtime_error("stop");
                                       }),
                 std::runtime_error);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(database.sessions(at(2026, 10, 5), at(2026, 10, 6)).size(), 5);

    // The same when helper connections read: the failure comes out once the helpers have
    // stopped, and the next read finds every row.
    for (int i = 5; i < 3000; ++i)
        ASSERT_TRUE(database.insert(sample, at(2026, 10, 5, 9) + i * 10.0, at(2026, 10, 5, 9) + i * 10.0 + 5));
    database.setParallelRead(100, 50, 3);
    seen = 0;
    EXPECT_THROW(database.readRows(at(2026, 10, 5), at(2026, 10, 6),
                                   [&](const StoredSessionRow &) {
                                       if (++seen == 1234)
                                           throw std::runtime_error("stop");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(seen, 1234);
    qint64 rows = 0;
    database.readRows(at(2026, 10, 5), at(2026, 10, 6), [&](const StoredSessionRow &) { ++rows; });
    EXPECT_EQ(rows, 3000);
}

// Rows come nearly in order of start, a few written late; or in no order at all. Either way the
// report lists its sessions by start, those with equal starts in the order they came, as a
// stable sort would.
TEST(ReportStreamTest, SessionsComeOutByStartWithTiesInTheOrderTheyCame)
{
    struct Order {
        const char *name;
        int lateEvery; // every n-th session moved to the end of the list
        bool reversed;
    };
    const Order orders[] = { { "in order", 0, false }, { "a few written late", 97, false },
                             { "many written late", 3, false }, { "reversed", 0, true } };
    for (const Order &o : orders) {
        SCOPED_TRACE(o.name);
        std::vector<ActivitySession> sessions;
        for (int i = 0; i < 3000; ++i)
            sessions.push_back(session(i + 1, at(2026, 10, 5, 8) + double(i / 3) * 10.0, 5, QStringLiteral("code"),
                                       QStringLiteral("T%1").arg(i % 7)));
        if (o.lateEvery > 0) {
            std::vector<ActivitySession> onTime;
            std::vector<ActivitySession> late;
            for (size_t i = 0; i < sessions.size(); ++i)
                (i % size_t(o.lateEvery) == 1 ? late : onTime).push_back(sessions[i]);
            onTime.insert(onTime.end(), late.begin(), late.end());
            sessions = onTime;
        }
        if (o.reversed)
            std::reverse(sessions.begin(), sessions.end());
        std::vector<ActivitySession> expected = sessions;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const ActivitySession &a, const ActivitySession &b) { return a.start < b.start; });
        const ActivityReport report = ReportBuilder::build(sessions, DateInterval { at(2026, 10, 5), at(2026, 10, 6) },
                                                           CalendarUnit::hour, streamCalendar,
                                                           streamClassification(false));
        ASSERT_EQ(report.sessions.size(), expected.size());
        std::vector<qint64> ids;
        std::vector<qint64> expectedIDs;
        for (size_t i = 0; i < expected.size(); ++i) {
            ids.push_back(report.sessions.record(i).id);
            expectedIDs.push_back(expected[i].id);
        }
        EXPECT_EQ(ids, expectedIDs);
    }
}
