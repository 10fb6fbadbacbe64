#include "CaptureTestSupport.h"

using namespace pellmora;
using namespace pellmora::test;

namespace {

const QString kEditor = QStringLiteral("org.gnome.TextEditor");
const QString kMusic = QStringLiteral("spotify");
const QString kPlayer = QStringLiteral("org.videolan.VLC");
const CaptureApp kMusicApp { kMusic, QStringLiteral("Spotify"), 300 };
const CaptureApp kPlayerApp { kPlayer, QStringLiteral("VLC"), 400 };

class Alongside : public CaptureFixture {
protected:
    Alongside()
    {
        sources->setRunning({ kMusicApp, kPlayerApp });
        sources->setWindowTitle(kMusicApp.pid, QStringLiteral("Song One - Spotify"));
        sources->setWindowTitle(kPlayerApp.pid, QStringLiteral("film.mkv - VLC"));
        front(kEditor, QStringLiteral("notes.txt"));
    }
};

QList<ActivitySession> ofKind(const QList<ActivitySession> &rows, SessionKind kind)
{
    QList<ActivitySession> out;
    for (const ActivitySession &s : rows)
        if (s.kind == kind)
            out.append(s);
    return out;
}

} // namespace

TEST(AlongsideTable, SoundNeedsTenSecondsAndIsWrittenEveryFifteen)
{
    struct Case {
        double missedAt;      // the check that no longer hears it
        qsizetype rows;
        double end;
    };
    const QList<Case> cases { { 8, 0, 0 }, { 12, 1, 12 }, { 20, 1, 20 }, { 36, 1, 36 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.missedAt);
        CaptureRig rig;
        rig.sources->setRunning({ kMusicApp });
        rig.sources->setWindowTitle(kMusicApp.pid, QStringLiteral("Song One"));
        rig.front(kEditor, QStringLiteral("notes.txt"));
        rig.sources->setAudio({ kMusic });
        rig.tick();
        while (rig.elapsed() < c.missedAt - 2) {
            rig.step();
            // Written from the first check 15 seconds after the last write, once 10 seconds long.
            const auto written = ofKind(rig.rows(), SessionKind::listening);
            if (rig.elapsed() >= 16) {
                ASSERT_EQ(written.size(), 1);
                EXPECT_EQ(written[0].start, rig.at(0));
            } else {
                EXPECT_TRUE(written.isEmpty());
            }
        }
        rig.sources->setAudio({});
        rig.step();
        EXPECT_TRUE(rig.monitor->liveAlongside().isEmpty());
        const auto rows = ofKind(rig.rows(), SessionKind::listening);
        ASSERT_EQ(rows.size(), c.rows);
        if (c.rows) {
            EXPECT_EQ(rows[0].start, rig.at(0));
            EXPECT_EQ(rows[0].end, rig.at(c.end));
            EXPECT_EQ(rows[0].bundleID, kMusic);
            EXPECT_EQ(rows[0].title, QStringLiteral("Song One"));
        }
    }
}

TEST(AlongsideTable, WatchingNeedsAVisibleWindowAndNeverTheFrontApplication)
{
    struct Case {
        const char *name;
        bool video;
        bool audio;
        bool onScreen;
        bool inFront;
        std::optional<SessionKind> expected;
    };
    const QList<Case> cases {
        { "video in a visible window", true, true, true, false, SessionKind::watching },
        { "video in a hidden window with sound", true, true, false, false, SessionKind::listening },
        { "video in a hidden window, silent", true, false, false, false, std::nullopt },
        { "sound only", false, true, true, false, SessionKind::listening },
        { "the front application's own video", true, true, true, true, std::nullopt },
        { "the front application's own sound", false, true, true, true, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        rig.sources->setRunning({ kPlayerApp });
        rig.sources->setWindowTitle(kPlayerApp.pid, QStringLiteral("film.mkv - VLC"));
        if (c.inFront)
            rig.sources->setFrontmost(kPlayerApp);
        else
            rig.front(kEditor, QStringLiteral("notes.txt"));
        rig.sources->setVideo(c.video ? QSet<QString> { kPlayer } : QSet<QString> {});
        rig.sources->setAudio(c.audio ? QSet<QString> { kPlayer } : QSet<QString> {});
        rig.sources->setVisibleWindows(
            c.onScreen ? QList<CaptureScreenWindow> { { kPlayerApp.pid, QRectF(0, 0, 800, 600), false } }
                       : QList<CaptureScreenWindow> {});
        rig.tick();
        const auto open = rig.monitor->liveAlongside();
        if (!c.expected) {
            EXPECT_TRUE(open.isEmpty());
            continue;
        }
        ASSERT_EQ(open.size(), 1);
        EXPECT_EQ(open[0].sample.kind, *c.expected);
        EXPECT_EQ(open[0].sample.bundleID, kPlayer);
        EXPECT_EQ(open[0].sample.appName, QStringLiteral("VLC"));
        EXPECT_EQ(open[0].sample.title, QStringLiteral("film.mkv"));
        EXPECT_FALSE(open[0].sample.url);
        EXPECT_FALSE(open[0].sample.project);
    }
}

TEST_F(Alongside, EachTrackIsItsOwnSessionAndANameOnlyTitleIsEmpty)
{
    sources->setAudio({ kMusic });
    tick();
    for (int i = 0; i < 6; ++i)
        step(); // to 12
    sources->setWindowTitle(kMusicApp.pid, QStringLiteral("Spotify"));
    for (int i = 0; i < 9; ++i)
        step(); // to 30; the next check, at 16, sees the change
    monitor->stop();
    const auto rows = ofKind(this->rows(), SessionKind::listening);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].title, QStringLiteral("Song One"));
    EXPECT_EQ(rows[0].end, at(16));
    EXPECT_EQ(rows[1].title, QString());
    EXPECT_EQ(rows[1].start, at(16));
    EXPECT_EQ(rows[1].end, at(30));
}

TEST_F(Alongside, ChecksAreAtLeastFourSecondsApart)
{
    sources->setAudio({ kMusic });
    tick();
    EXPECT_EQ(sources->mediaQueries(), 1);
    run(3.5);
    sources->setAudio({});
    EXPECT_EQ(sources->mediaQueries(), 1);
    post(CaptureEvent::activated); // an extra tick changes nothing either
    EXPECT_EQ(sources->mediaQueries(), 1);
    EXPECT_EQ(monitor->liveAlongside().size(), 1);
    step(0.5);
    EXPECT_EQ(sources->mediaQueries(), 2);
    EXPECT_TRUE(monitor->liveAlongside().isEmpty());
    // The window list is asked only while something shows video.
    EXPECT_EQ(sources->screenQueries(), 0);
}

TEST_F(Alongside, ALockedScreenKeepsListeningAndEndsWatching)
{
    sources->setAudio({ kMusic });
    sources->setVideo({ kPlayer });
    sources->setVisibleWindows({ { kPlayerApp.pid, QRectF(0, 0, 800, 600), false } });
    tick();
    for (int i = 0; i < 6; ++i)
        step(); // to 12
    auto open = monitor->liveAlongside();
    ASSERT_EQ(open.size(), 2);
    EXPECT_EQ(open[0].sample.kind, SessionKind::watching); // watching first
    EXPECT_EQ(open[1].sample.kind, SessionKind::listening);

    post(CaptureEvent::screenLocked);
    EXPECT_EQ(monitor->trackingState(), TrackingState::away);
    step(2); // 14: next check at 16
    step(2);
    open = monitor->liveAlongside();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0].sample.bundleID, kMusic);
    EXPECT_EQ(open[0].start, at(0));
    const auto watched = ofKind(rows(), SessionKind::watching);
    ASSERT_EQ(watched.size(), 1);
    EXPECT_EQ(watched[0].end, at(16));
}

TEST_F(Alongside, ALockedScreenRecordsTheSoundOfTheApplicationLeftInFront)
{
    sources->setFrontmost(kMusicApp);
    sources->setAudio({ kMusic });
    tick();
    EXPECT_TRUE(monitor->liveAlongside().isEmpty());
    post(CaptureEvent::screenLocked);
    step(4);
    ASSERT_EQ(monitor->liveAlongside().size(), 1);
    EXPECT_EQ(monitor->liveAlongside()[0].sample.kind, SessionKind::listening);
}

TEST(AlongsideTable, SleepAndSessionSwitchCloseEverythingAtOnce)
{
    for (CaptureEvent event : { CaptureEvent::willSleep, CaptureEvent::sessionResigned }) {
        SCOPED_TRACE(static_cast<int>(event));
        CaptureRig rig;
        rig.sources->setRunning({ kMusicApp });
        rig.sources->setWindowTitle(kMusicApp.pid, QStringLiteral("Song"));
        rig.front(kEditor, QStringLiteral("notes.txt"));
        rig.sources->setAudio({ kMusic });
        rig.sources->setIdle(30);
        rig.tick();
        for (int i = 0; i < 5; ++i)
            rig.step(); // to 10
        rig.clock->advance(1);
        rig.post(event);
        EXPECT_TRUE(rig.monitor->liveAlongside().isEmpty());
        const auto rows = ofKind(rig.rows(), SessionKind::listening);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].end, rig.at(11));
    }
}

TEST_F(Alongside, PublishedListRunsWatchingThenListeningOldestFirst)
{
    const CaptureApp radio { QStringLiteral("org.gnome.Rhythmbox3"), QStringLiteral("Rhythmbox"), 500 };
    sources->setRunning({ kMusicApp, kPlayerApp, radio });
    sources->setWindowTitle(radio.pid, QStringLiteral("Radio"));
    sources->setAudio({ kMusic });
    tick();
    run(4);
    sources->setAudio({ kMusic, radio.id, kPlayer });
    sources->setVideo({ kPlayer });
    sources->setVisibleWindows({ { kPlayerApp.pid, QRectF(0, 0, 800, 600), true } });
    run(4);
    const auto open = monitor->liveAlongside();
    ASSERT_EQ(open.size(), 3);
    EXPECT_EQ(open[0].sample.bundleID, kPlayer);
    EXPECT_EQ(open[1].sample.bundleID, kMusic);
    EXPECT_EQ(open[2].sample.bundleID, radio.id);
}
