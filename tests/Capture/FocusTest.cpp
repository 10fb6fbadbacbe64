#include "CaptureTestSupport.h"

#include <functional>

using namespace pellmora;
using namespace pellmora::test;

namespace {

class Focus : public CaptureFixture {};

using Rig = CaptureRig;

struct StateCase {
    const char *name;
    std::function<void(Rig &)> setup;
    TrackingState expected;
};

} // namespace

TEST(FocusTable, StateFollowsPauseAwayIdleAndInput)
{
    const QList<StateCase> cases {
        { "active in front", [](Rig &) {}, TrackingState::tracking },
        { "idle below threshold", [](Rig &f) { f.sources->setIdle(179); }, TrackingState::tracking },
        { "idle at threshold", [](Rig &f) { f.sources->setIdle(180); }, TrackingState::idle },
        { "nothing in front", [](Rig &f) { f.sources->setFrontmost(std::nullopt); }, TrackingState::idle },
        { "idleMinutes 0 counts as 1",
          [](Rig &f) {
              f.settings.setValue(QStringLiteral("idleMinutes"), 0);
              f.sources->setIdle(61);
          },
          TrackingState::idle },
        { "idleMinutes 5",
          [](Rig &f) {
              f.settings.setValue(QStringLiteral("idleMinutes"), 5);
              f.sources->setIdle(200);
          },
          TrackingState::tracking },
        { "computer asleep",
          [](Rig &f) {
              f.sources->setIdle(10);
              f.post(CaptureEvent::willSleep);
          },
          TrackingState::away },
        { "displays asleep",
          [](Rig &f) {
              f.sources->setIdle(10);
              f.post(CaptureEvent::screensSlept);
          },
          TrackingState::away },
        { "session inactive", [](Rig &f) { f.post(CaptureEvent::sessionResigned); }, TrackingState::away },
        { "screen locked", [](Rig &f) { f.post(CaptureEvent::screenLocked); }, TrackingState::away },
        { "locker in front", [](Rig &f) { f.front(QStringLiteral("xscreensaver"), {}); }, TrackingState::away },
        { "woke again",
          [](Rig &f) {
              f.sources->setIdle(10);
              f.post(CaptureEvent::willSleep);
              f.post(CaptureEvent::didWake);
          },
          TrackingState::tracking },
        { "unlocked again",
          [](Rig &f) {
              f.post(CaptureEvent::screenLocked);
              f.post(CaptureEvent::screenUnlocked);
          },
          TrackingState::tracking },
        { "paused", [](Rig &f) { f.monitor->pause(f.at(600)); }, TrackingState::paused },
        { "pause deadline passed", [](Rig &f) { f.monitor->pause(f.at(-1)); }, TrackingState::tracking },
        { "paused without end", [](Rig &f) { f.monitor->pause(ActivityMonitor::distantFuture()); },
          TrackingState::paused },
        { "resumed", [](Rig &f) {
              f.monitor->pause(ActivityMonitor::distantFuture());
              f.monitor->pause(std::nullopt);
          },
          TrackingState::tracking },
    };
    for (const StateCase &c : cases) {
        SCOPED_TRACE(c.name);
        Rig f;
        f.front(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("notes.txt"));
        f.tick();
        c.setup(f);
        f.step();
        EXPECT_EQ(f.monitor->trackingState(), c.expected);
        EXPECT_EQ(f.monitor->live().has_value(), c.expected == TrackingState::tracking);
    }
}

// A tick that does not look at the front window (paused, away, idle), one held up well past its
// time, and a switch of windows the desktop saw too late all tell the browsers: what they wrote
// meanwhile cannot be matched to what was in front.
TEST(FocusTable, TheBrowsersHearWhenTheLoopWasNotLooking)
{
    struct Case {
        const char *name;
        std::function<void(Rig &)> setup;
        double seconds; // to the next tick
        bool notLooking;
    };
    const QList<Case> cases {
        { "active in front", [](Rig &) {}, 2.0, false },
        { "nothing in front", [](Rig &f) { f.sources->setFrontmost(std::nullopt); }, 2.0, false },
        { "a tick a little late", [](Rig &) {}, 3.0, false },
        { "paused", [](Rig &f) { f.monitor->pause(f.at(600)); }, 2.0, true },
        { "idle", [](Rig &f) { f.sources->setIdle(180); }, 2.0, true },
        { "screen locked", [](Rig &f) { f.post(CaptureEvent::screenLocked); }, 2.0, true },
        { "a tick held up", [](Rig &) {}, 5.0, true },
        { "a switch seen too late", [](Rig &f) { f.post(CaptureEvent::missedSwitch); }, 2.0, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig f;
        f.front(QStringLiteral("org.chromium.Chromium"), QStringLiteral("Docs - Chromium"));
        f.tick();
        f.step();
        const int before = f.sources->notLookingCount();
        c.setup(f);
        f.drain();
        f.step(c.seconds);
        EXPECT_EQ(f.sources->notLookingCount() > before, c.notLooking);
    }
}

TEST(FocusTable, RecentInputClearsOnlySleepAndDisplay)
{
    struct Case {
        CaptureEvent event;
        bool frontIsLocker;
        TrackingState expected;
    };
    const QList<Case> cases {
        { CaptureEvent::willSleep, false, TrackingState::tracking },
        { CaptureEvent::screensSlept, false, TrackingState::tracking },
        { CaptureEvent::screenLocked, false, TrackingState::away },
        { CaptureEvent::sessionResigned, false, TrackingState::away },
        { CaptureEvent::willSleep, true, TrackingState::away },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.event));
        Rig f;
        f.front(c.frontIsLocker ? QStringLiteral("i3lock") : QStringLiteral("org.gnome.TextEditor"), {});
        // Input just before the notice (closing the lid) does not cancel it.
        f.sources->setIdle(1);
        f.post(c.event);
        ASSERT_EQ(f.monitor->trackingState(), TrackingState::away);
        f.clock->advance(1);
        f.post(CaptureEvent::activated);
        ASSERT_EQ(f.monitor->trackingState(), TrackingState::away);

        f.sources->setIdle(10);
        f.post(c.event);
        ASSERT_EQ(f.monitor->trackingState(), TrackingState::away);
        f.sources->setIdle(1); // input within the last 3 seconds, a wake notification missed
        f.step();
        EXPECT_EQ(f.monitor->trackingState(), c.expected);
    }
}

TEST_F(Focus, PauseDeadlineIsPublishedAndPassesByItself)
{
    front(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("a"));
    tick();
    run(4);
    monitor->pause(at(30));
    drain();
    EXPECT_EQ(monitor->trackingState(), TrackingState::paused);
    EXPECT_EQ(monitor->pausedUntil(), at(30));
    EXPECT_FALSE(monitor->live());
    // The pause closed the open session at once.
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows()[0].end, at(4));

    step(20); // t = 24
    EXPECT_EQ(monitor->trackingState(), TrackingState::paused);
    EXPECT_EQ(rows().size(), 1);
    step(8); // t = 32: deadline passed
    EXPECT_EQ(monitor->trackingState(), TrackingState::tracking);
    EXPECT_FALSE(monitor->pausedUntil());
    ASSERT_TRUE(monitor->live());
    EXPECT_EQ(monitor->live()->start, at(32));
}

TEST_F(Focus, RowsAreWrittenAtFirstWriteEveryFifteenSecondsAndAtClose)
{
    front(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("a"));
    // Each step: seconds to move on, then the expected row count and the end of the last row.
    struct Step {
        double advance;
        qsizetype rows;
        double lastEnd;
    };
    tick(); // opens at 0, no write
    EXPECT_TRUE(rows().isEmpty());
    const QList<Step> steps {
        { 2, 1, 2 },   // first unchanged tick: nothing was written before, so it writes now
        { 2, 1, 2 },   // 4
        { 2, 1, 2 },   // 6
        { 10, 1, 2 },  // 16: 14 s after the write
        { 1, 1, 17 },  // 17: 15 s after it
        { 14, 1, 17 }, // 31
        { 2, 1, 33 },  // 33
    };
    for (const Step &s : steps) {
        run(s.advance);
        SCOPED_TRACE(elapsed());
        const auto r = rows();
        ASSERT_EQ(r.size(), s.rows);
        EXPECT_EQ(r.last().start, at(0));
        EXPECT_EQ(r.last().end, at(s.lastEnd));
    }
    EXPECT_EQ(monitor->live()->rowID, rows().last().id);

    // A new title closes the row at this tick and opens the next session there, without a gap.
    sources->setWindowTitle(100, QStringLiteral("b"));
    step(1); // 34
    auto r = rows();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].end, at(34));
    EXPECT_EQ(monitor->live()->start, at(34));
    EXPECT_EQ(monitor->live()->sample.title, QStringLiteral("b"));

    // Written sessions close with their end moved, however short they were.
    run(15); // 49, and at 48, the first unchanged tick 15 s after the last write at 33, "b" was written
    ASSERT_EQ(rows().size(), 2);
    sources->setWindowTitle(100, QStringLiteral("c"));
    step(0.5);
    r = rows();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[1].start, at(34));
    EXPECT_EQ(r[1].end, at(49.5));
}

TEST(FocusTable, UnwrittenSessionsNeedOneSecond)
{
    struct Case {
        double lasted;
        bool stored;
    };
    for (const Case &c : QList<Case> { { 0.5, false }, { 0.99, false }, { 1.0, true }, { 1.5, true } }) {
        SCOPED_TRACE(c.lasted);
        Rig f;
        f.front(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("a"));
        f.tick();
        f.sources->setWindowTitle(100, QStringLiteral("b"));
        f.step(c.lasted);
        const auto r = f.rows();
        ASSERT_EQ(r.size(), c.stored ? 1 : 0);
        if (c.stored) {
            EXPECT_EQ(r[0].title, QStringLiteral("a"));
            EXPECT_EQ(r[0].duration(), c.lasted);
        }
    }
}

TEST_F(Focus, GoingIdleMovesTheEndBackToTheLastInput)
{
    front(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("a"));
    tick();
    // Active for 20 seconds, then no input at all.
    const double lastInput = 20;
    auto stepTo = [&](double t) {
        sources->setIdle(std::max(0.0, t - lastInput));
        step(t - elapsed());
    };
    for (double t = 2; t <= 198; t += 2)
        stepTo(t);
    // Rows were written while the idle time grew towards the threshold...
    ASSERT_EQ(rows().size(), 1);
    ASSERT_GT(rows()[0].end, at(lastInput));
    stepTo(200); // idle 180
    EXPECT_EQ(monitor->trackingState(), TrackingState::idle);
    EXPECT_FALSE(monitor->live());
    const auto r = rows();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].end, at(lastInput));
}

TEST_F(Focus, VideoInTheFrontApplicationKeepsTheSessionWhileIdle)
{
    const QString player = QStringLiteral("org.videolan.VLC");
    sources->setRunning({ CaptureApp { player, QStringLiteral("VLC"), 100 } });
    front(player, QStringLiteral("film.mkv"), 100, QStringLiteral("VLC"));
    sources->setVideo({ player });
    sources->setAudio({ player });
    tick();
    for (int i = 0; i < 150; ++i) { // five minutes without input
        sources->setIdle(elapsed() + 2);
        step(2);
        ASSERT_EQ(monitor->trackingState(), TrackingState::tracking);
    }
    // Its own sound is part of the focus session.
    EXPECT_TRUE(monitor->liveAlongside().isEmpty());
    const double videoStopped = elapsed();
    sources->setVideo({});
    sources->setAudio({});
    for (int i = 0; i < 3; ++i) {
        sources->setIdle(elapsed() + 2);
        step(2);
    }
    EXPECT_EQ(monitor->trackingState(), TrackingState::idle);
    const auto r = rows();
    ASSERT_EQ(r.size(), 1);
    // The last tick that saw the video playing, not the last input.
    EXPECT_GE(r[0].end, at(videoStopped - 4));
    EXPECT_LE(r[0].end, at(videoStopped + 2));
}

// A system prompt, or one of Pellmora's tray panels where it takes the front (a passing window),
// in front for a moment does not split the session; with nothing open it is recorded like any
// application.
TEST(FocusTable, PassingWindowsDoNotSplitTheSession)
{
    struct Case {
        const char *name;
        CaptureApp passing;
        QString title;
    };
    const Case cases[] = {
        { "system prompt", CaptureApp { QStringLiteral("gcr-prompter"), QStringLiteral("gcr-prompter"), 200 },
          QStringLiteral("Unlock keyring") },
        { "Pellmora's panel", CaptureApp { QStringLiteral("pellmora"), QStringLiteral("Pellmora"), 300, true },
          QStringLiteral("Pellmora") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig f;
        f.front(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("a"));
        f.tick();
        f.step();
        f.sources->setFrontmost(c.passing);
        f.sources->setWindowTitle(c.passing.pid, c.title);
        f.step();
        ASSERT_TRUE(f.monitor->live());
        EXPECT_EQ(f.monitor->live()->sample.bundleID, QStringLiteral("org.gnome.TextEditor"));
        EXPECT_EQ(f.monitor->live()->lastSeen, f.at(4));
        f.front(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("a"));
        f.step();
        EXPECT_EQ(f.monitor->live()->start, f.at(0));

        // With nothing open, it is recorded like any application.
        f.monitor->pause(ActivityMonitor::distantFuture());
        f.drain();
        f.sources->setFrontmost(c.passing);
        f.monitor->pause(std::nullopt);
        f.drain();
        ASSERT_TRUE(f.monitor->live());
        EXPECT_EQ(f.monitor->live()->sample.bundleID, c.passing.id);
        EXPECT_EQ(f.monitor->live()->sample.title, c.title);
    }
}

TEST_F(Focus, StopClosesEverythingAndNothingRunsAfterIt)
{
    const QString music = QStringLiteral("spotify");
    sources->setRunning({ CaptureApp { music, QStringLiteral("Spotify"), 300 } });
    sources->setAudio({ music });
    front(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("a"));
    tick();
    for (int i = 0; i < 6; ++i)
        step();
    ASSERT_EQ(monitor->liveAlongside().size(), 1);
    clock->advance(1);
    monitor->stop();
    EXPECT_EQ(monitor->trackingState(), TrackingState::paused);
    EXPECT_FALSE(monitor->live());
    EXPECT_TRUE(monitor->liveAlongside().isEmpty());
    auto r = rows();
    ASSERT_EQ(r.size(), 2);
    for (const ActivitySession &s : r)
        EXPECT_EQ(s.end, at(13));

    // Later desktop events and pause calls neither tick nor write.
    const int queries = sources->mediaQueries();
    clock->advance(30);
    for (CaptureEvent e : { CaptureEvent::activated, CaptureEvent::didWake, CaptureEvent::screenUnlocked })
        post(e);
    monitor->pause(std::nullopt);
    drain();
    EXPECT_EQ(sources->mediaQueries(), queries);
    EXPECT_EQ(monitor->trackingState(), TrackingState::paused);
    EXPECT_FALSE(monitor->live());
    EXPECT_EQ(rows(), r);

    // A new start() records again.
    monitor->start();
    post(CaptureEvent::activated);
    EXPECT_EQ(monitor->trackingState(), TrackingState::tracking);
    EXPECT_TRUE(monitor->live());
}

TEST_F(Focus, WallClockSetBackNeitherStallsWritesNorStoresBackwardRows)
{
    front(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("a"));
    tick();
    for (int i = 0; i < 10; ++i)
        step(); // to 20, written at 2 and 18
    clock->setWall(at(20 - 3600));
    tick();
    // The session seen last at 20 ends there; a new one opens at the new time.
    ASSERT_TRUE(monitor->live());
    EXPECT_EQ(monitor->live()->start, at(20 - 3600));
    for (int i = 0; i < 8; ++i)
        step(); // 16 monotonic seconds
    const auto r = rows();
    ASSERT_EQ(r.size(), 2);
    for (const ActivitySession &s : r)
        EXPECT_GE(s.end, s.start);
    EXPECT_EQ(r[1].start, at(0));
    EXPECT_EQ(r[1].end, at(20));
    // The new session was written at the first tick 15 monotonic seconds after the write at 18.
    EXPECT_EQ(r[0].start, at(20 - 3600));
    EXPECT_EQ(r[0].end, at(20 - 3600 + 14));
}

TEST_F(Focus, TwoStartsMakeOneTimerAndOneSetOfObservers)
{
    Database db(folder.file(QStringLiteral("timer.sqlite")));
    auto fake = std::make_shared<FakeCaptureSources>();
    ActivityMonitor::Options options;
    options.settings = &settings;
    options.sampleInterval = 0.05;
    options.firstTickDelay = 0.0;
    ActivityMonitor m(db, fake, std::make_shared<SystemMonitorClock>(), options);
    fake->setFrontmost(CaptureApp { QStringLiteral("xterm"), QStringLiteral("XTerm"), 1 });
    m.start();
    m.start();
    EXPECT_TRUE(waitUntil([&] { return m.live().has_value(); }));
    EXPECT_TRUE(ActivityMonitorTestPeer::timerRunning(m));
    m.stop();
    EXPECT_FALSE(ActivityMonitorTestPeer::timerRunning(m));
    EXPECT_EQ(m.trackingState(), TrackingState::paused);
}
