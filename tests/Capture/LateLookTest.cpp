// A capture loop that wakes far later than its tick did not see what happened meanwhile: the
// sessions it saw end where it last looked, and what is there when it looks again starts afresh.
// A loop that is only a little late, as a loaded machine makes it, splits nothing.
#include "CaptureTestSupport.h"

#include <QRandomGenerator>

#include <algorithm>
#include <functional>

using namespace pellmora;
using namespace pellmora::test;

namespace {

const QString kEditor = QStringLiteral("org.gnome.TextEditor");
const QString kTerminal = QStringLiteral("org.gnome.Terminal");
const QString kMusic = QStringLiteral("spotify");

// The latest a look may come after the one before and still count as seeing all between.
constexpr double kPeriod = 2.0;
constexpr double kLimit = kPeriod + ActivityMonitor::lateLook;

QStringList rowsOf(CaptureRig &f, SessionKind kind = SessionKind::focus)
{
    QStringList out;
    for (const ActivitySession &s : f.rows())
        if (s.kind == kind)
            out << QStringLiteral("%1 %2..%3").arg(s.title).arg(s.start - f.at(0)).arg(s.end - f.at(0));
    return out;
}

} // namespace

TEST(LateLookTable, ALookFarLaterThanDueEndsWhatItSawWhereItLastLooked)
{
    struct Case {
        const char *name;
        // Runs from the last look at 10 s, leaving the loop where it looks next (or not).
        std::function<void(CaptureRig &)> between;
        QStringList rows;
        bool notLooking;
    };
    const double lateButSeen = kLimit - 0.1;
    const QList<Case> cases {
        { "on time", [](CaptureRig &f) { f.clock->advance(kPeriod); }, { QStringLiteral("notes 0..18") }, false },
        { "late as a loaded machine makes it",
          [&](CaptureRig &f) { f.clock->advance(lateButSeen); },
          { QStringLiteral("notes 0..%1").arg(16 + lateButSeen) }, false },
        { "stopped for 65 s, the same window in front again",
          [](CaptureRig &f) { f.clock->advance(65); },
          { QStringLiteral("notes 0..10"), QStringLiteral("notes 75..81") }, true },
        { "stopped for 65 s while the user went on to another window",
          [](CaptureRig &f) {
              f.clock->advance(65);
              f.front(kTerminal, QStringLiteral("shell"), 200);
          },
          { QStringLiteral("notes 0..10"), QStringLiteral("shell 75..81") }, true },
        // A long export or a month of a big history read through the loop's queue: the program
        // was busy, not stopped.
        { "held up by a long read of the sessions",
          [](CaptureRig &f) {
              f.clock->advance(0.5);
              f.monitor->readSessions(f.at(-3600), f.at(3600), [&](const StoredSessionRow &) { f.clock->advance(6); },
                                      [](const ActivitySession &) {});
          },
          { QStringLiteral("notes 0..22.5") }, true },
        { "just past the limit", [](CaptureRig &f) { f.clock->advance(kLimit + 0.1); },
          { QStringLiteral("notes 0..10"), QStringLiteral("notes %1..%2").arg(10 + kLimit + 0.1).arg(16 + kLimit + 0.1) }, true },
        // The monotonic clock stands still through a suspend; the clock since boot does not.
        { "asleep for an hour, unannounced",
          [](CaptureRig &f) {
              f.clock->sleep(3600);
              f.clock->advance(1);
          },
          { QStringLiteral("notes 0..10"), QStringLiteral("notes 3611..3617") }, true },
        { "asleep for an hour, announced",
          [](CaptureRig &f) {
              f.clock->advance(1);
              f.post(CaptureEvent::willSleep);
              f.clock->sleep(3600);
              f.post(CaptureEvent::didWake);
          },
          { QStringLiteral("notes 0..11"), QStringLiteral("notes 3611..3617") }, true },
        { "paused, then stopped for 65 s",
          [](CaptureRig &f) {
              f.monitor->pause(f.at(30));
              f.drain();
              f.clock->advance(65);
          },
          { QStringLiteral("notes 0..10"), QStringLiteral("notes 75..81") }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig f;
        f.front(kEditor, QStringLiteral("notes"));
        f.tick();
        for (int i = 0; i < 5; ++i)
            f.step(); // the last look at 10
        const int before = f.sources->notLookingCount();
        c.between(f);
        f.tick();
        EXPECT_EQ(f.sources->notLookingCount() > before, c.notLooking);
        for (int i = 0; i < 3; ++i)
            f.step();
        f.monitor->stop();
        EXPECT_EQ(rowsOf(f), c.rows);
    }
}

// Sound playing beside the front window was last checked up to a check's interval before the
// loop stopped looking: it ends there, and starts again only once heard ten seconds anew.
TEST(LateLook, WhatPlaysAlongsideEndsAtItsLastCheck)
{
    CaptureRig f;
    f.sources->setRunning({ CaptureApp { kMusic, QStringLiteral("Spotify"), 300 } });
    f.sources->setWindowTitle(300, QStringLiteral("Song - Spotify"));
    f.sources->setAudio({ kMusic });
    f.front(kEditor, QStringLiteral("notes"));
    f.tick();
    for (int i = 0; i < 7; ++i)
        f.step(); // checked at 0, 4, 8, 12; the last look at 14
    f.clock->advance(30);
    f.tick(); // 44
    ASSERT_EQ(f.monitor->liveAlongside().size(), 1);
    EXPECT_EQ(f.monitor->liveAlongside().first().start, f.at(44)) << "heard anew from the late look";
    for (int i = 0; i < 6; ++i)
        f.step(); // 56: heard anew at 44, 48, 52, 56
    f.monitor->stop();
    EXPECT_EQ(rowsOf(f, SessionKind::listening), QStringList({ QStringLiteral("Song 0..12"), QStringLiteral("Song 44..56") }));
    EXPECT_EQ(rowsOf(f), QStringList({ QStringLiteral("notes 0..14"), QStringLiteral("notes 44..56") }));
}

// Ended while it had not looked for long (resumed only to be ended, its desktop gone), the loop
// stores nothing past its last look; ended on time, its sessions run to the end.
TEST(LateLook, EndingAfterAHoldUpStoresNothingPastTheLastLook)
{
    for (const double held : { 1.0, 30.0 }) {
        SCOPED_TRACE(held);
        CaptureRig f;
        f.front(kEditor, QStringLiteral("notes"));
        f.tick();
        for (int i = 0; i < 5; ++i)
            f.step(); // 10
        f.clock->advance(held);
        f.monitor->stop();
        EXPECT_EQ(rowsOf(f), QStringList({ QStringLiteral("notes 0..%1").arg(held < kLimit ? 10 + held : 10) }));
    }
}

// The loop on a machine as loaded as a busy one gets: its 2-s ticks come late by up to what such
// a machine makes of them, desktop events add ticks of their own at any moment, the user
// switches between three windows at random, and now and then the whole program is stopped for
// a while. Over many such runs:
// - no session is split where the loop saw the same window throughout (only a look at another
//   window, or a wait past the limit, ends one);
// - nothing is stored for the time between a look and one that came past the limit;
// - rows never overlap, and what the loop saw on time is stored.
TEST(LateLookModel, ABusyMachineSplitsNothingAndAStoppedLoopStoresNothingUnseen)
{
    // A loaded machine keeps the tick within a small fraction of lateLook (measured beside the
    // real program: see docs/linux.md); the model lets it come late by up to lateLook itself.
    const double busyLateness = ActivityMonitor::lateLook;
    const QStringList windows { QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma") };
    int stopsSeen = 0;
    int lookedLate = 0;
    for (quint32 seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE(seed);
        QRandomGenerator random(seed);
        const double span = 240.0;

        // What is in front when: switches about every 5 s.
        QList<std::pair<double, int>> fronts { { 0.0, 0 } };
        for (double t = random.bounded(5.0); t < span; t += 0.2 + random.bounded(10.0)) {
            int next = int(random.bounded(2)) + 1;
            fronts.append({ t, (fronts.last().second + next) % 3 });
        }
        auto frontAt = [&](double t) {
            int w = 0;
            for (const auto &[at, window] : fronts)
                if (at <= t)
                    w = window;
            return w;
        };

        // Stops in about half the runs: from just past the limit to over a minute.
        QList<std::pair<double, double>> stops;
        if (random.bounded(2) == 0) {
            const double from = 20 + random.bounded(span - 100);
            const double lengths[] = { kLimit + 0.05, kLimit + 1.0, 8.0, 65.0 };
            stops.append({ from, from + lengths[random.bounded(4)] });
        }
        auto stoppedAt = [&](double t) -> std::optional<double> {
            for (const auto &[from, to] : stops)
                if (t >= from && t < to)
                    return to;
            return std::nullopt;
        };

        // The queue's ticks: due every period, late by up to busyLateness (mostly a little), a
        // stopped program ticks once when it runs again; desktop events tick too, soon after a
        // switch (or when the program runs again).
        QList<double> looks;
        double due = 0.5;
        while (due < span) {
            const double roll = random.bounded(1.0);
            double late = roll < 0.8 ? random.bounded(0.05) : roll < 0.97 ? random.bounded(0.5) : random.bounded(busyLateness);
            double at = due + late;
            if (const std::optional<double> resumed = stoppedAt(at))
                at = *resumed + random.bounded(0.05);
            looks.append(at);
            due += kPeriod;
            if (due <= at)
                due = at + kPeriod;
        }
        for (const auto &[at, window] : fronts) {
            if (at == 0.0 || random.bounded(4) == 0)
                continue;
            double tick = at + random.bounded(0.3);
            if (const std::optional<double> resumed = stoppedAt(tick))
                tick = *resumed + random.bounded(0.05);
            looks.append(tick);
        }
        std::sort(looks.begin(), looks.end());

        CaptureRig f;
        const double origin = 0.0;
        double now = origin;
        QList<std::pair<double, int>> seen;
        for (const double t : std::as_const(looks)) {
            f.clock->advance(t - now);
            now = t;
            const int w = frontAt(t);
            f.front(QStringLiteral("app.") + windows[w], windows[w], 100 + w);
            f.tick();
            seen.append({ t, w });
        }
        f.clock->advance(0.5);
        f.monitor->stop();
        const double end = now + 0.5;

        // Where the loop did not look for longer than the limit.
        QList<std::pair<double, double>> unseen;
        for (qsizetype i = 1; i < seen.size(); ++i)
            if (seen[i].first - seen[i - 1].first > kLimit)
                unseen.append({ seen[i - 1].first, seen[i].first });
        stopsSeen += stops.isEmpty() ? 0 : 1;
        for (qsizetype i = 1; i < seen.size(); ++i)
            lookedLate += seen[i].first - seen[i - 1].first > kPeriod + 0.5 ? 1 : 0;
        if (stops.isEmpty()) {
            ASSERT_TRUE(unseen.isEmpty()) << "a busy machine's lateness went past the limit";
        } else {
            ASSERT_FALSE(unseen.isEmpty()) << "a stop went unnoticed";
        }

        QList<ActivitySession> rows = f.rows();
        std::sort(rows.begin(), rows.end(), [](const ActivitySession &a, const ActivitySession &b) { return a.start < b.start; });
        auto offset = [&](Timestamp t) { return t - f.at(0); };
        // The fake wall clock adds up each step at the size of today's date.
        constexpr double kEps = 1e-3;
        double stored = 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const double from = offset(rows[i].start);
            const double to = offset(rows[i].end);
            stored += to - from;
            if (i > 0) {
                ASSERT_GE(from, offset(rows[i - 1].end) - kEps) << "rows overlap";
            }
            for (const auto &[a, b] : unseen)
                ASSERT_TRUE(to <= a + kEps || from >= b - kEps)
                    << rows[i].title.toStdString() << " " << from << ".." << to << " runs into the unseen " << a << ".." << b;
            // A row ends either where the loop saw another window, or where it last looked before
            // a wait past the limit (or at the end).
            if (i + 1 < rows.size() && rows[i + 1].title == rows[i].title && std::abs(offset(rows[i + 1].start) - to) < kLimit) {
                const bool anotherBetween = std::any_of(seen.cbegin(), seen.cend(), [&](const std::pair<double, int> &look) {
                    return look.first >= to - kEps && look.first <= offset(rows[i + 1].start) + kEps
                        && windows[look.second] != rows[i].title;
                });
                const bool waitBetween = std::any_of(unseen.cbegin(), unseen.cend(), [&](const std::pair<double, double> &u) {
                    return u.first >= to - kEps && u.second <= offset(rows[i + 1].start) + kEps;
                });
                ASSERT_TRUE(anotherBetween || waitBetween) << rows[i].title.toStdString() << " split at " << to;
            }
        }
        // Looked-at time not stored: the gaps past the limit, and sessions shorter than a second.
        double unseenTime = 0;
        for (const auto &[a, b] : unseen)
            unseenTime += b - a;
        EXPECT_GT(stored, (end - seen.first().first - unseenTime) * 0.9);
    }
    EXPECT_GT(stopsSeen, 30);
    EXPECT_GT(lookedLate, 30);
}
