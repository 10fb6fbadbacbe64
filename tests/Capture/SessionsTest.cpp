#include "CaptureTestSupport.h"

using namespace pellmora;
using namespace pellmora::test;

namespace {

const QString kEditor = QStringLiteral("org.gnome.TextEditor");
const CaptureApp kMusicApp { QStringLiteral("spotify"), QStringLiteral("Spotify"), 300 };

class OpenSessions : public CaptureFixture {
protected:
    OpenSessions()
    {
        sources->setRunning({ kMusicApp });
        sources->setWindowTitle(kMusicApp.pid, QStringLiteral("Song"));
        front(kEditor, QStringLiteral("a"));
    }
    QList<ActivitySession> all() { return monitor->sessions(at(-3600), at(3600)); }
    // "a" from 0, written at 2; then "b" opens at 4 and is not written before 17.
    void openUnwrittenB()
    {
        tick();
        step();
        sources->setWindowTitle(100, QStringLiteral("b"));
        step();
    }
};

} // namespace

TEST_F(OpenSessions, UnwrittenFocusSessionGetsATemporaryId)
{
    openUnwrittenB();
    // Just opened: seen once, not handed out.
    auto s = all();
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s[0].title, QStringLiteral("a"));
    EXPECT_GT(s[0].id, 0);

    for (int i = 0; i < 5; ++i)
        step(); // 14
    s = all();
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s[1].id, -1);
    EXPECT_EQ(s[1].title, QStringLiteral("b"));
    EXPECT_EQ(s[1].start, at(4));
    EXPECT_EQ(s[1].end, at(14));
    EXPECT_EQ(s[1].kind, SessionKind::focus);
    // Temporary ids are never stored.
    EXPECT_EQ(database.sessions(at(-3600), at(3600)).size(), 1);
}

TEST_F(OpenSessions, AlongsideSessionsAppearOnceTenSecondsLongAfterTheFocusSession)
{
    sources->setAudio({ kMusicApp.id });
    openUnwrittenB(); // music heard from 0
    run(4); // 8
    auto s = all();
    ASSERT_EQ(s.size(), 2); // "a" stored, "b" open
    EXPECT_EQ(s[1].id, -1);
    run(4); // 12
    s = all();
    ASSERT_EQ(s.size(), 3);
    EXPECT_EQ(s[1].kind, SessionKind::focus);
    EXPECT_EQ(s[2].id, -2);
    EXPECT_EQ(s[2].kind, SessionKind::listening);
    EXPECT_EQ(s[2].start, at(0));
    EXPECT_EQ(s[2].end, at(12));
}

TEST_F(OpenSessions, StoredOpenSessionEndsAtTheLastTick)
{
    tick();
    step(); // written at 2
    for (int i = 0; i < 7; ++i)
        step(); // 16: written at 2, last seen 16
    const auto stored = database.sessions(at(-3600), at(3600));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].end, at(2));
    const auto s = all();
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s[0].id, stored[0].id);
    EXPECT_EQ(s[0].end, at(16));
}

TEST_F(OpenSessions, IntervalsDecideWhatIsHandedOut)
{
    openUnwrittenB(); // a: 0..4 stored, b: open from 4
    for (int i = 0; i < 3; ++i)
        step(); // 10
    struct Case {
        const char *name;
        double from;
        double to;
        QList<qint64> ids; // 0 stands for the stored row of "a"
    };
    const QList<Case> cases {
        { "whole day", -3600, 3600, { 0, -1 } },
        { "ends before the open session started", -3600, 4, { 0 } },
        { "starts after its last sighting", 10, 3600, {} },
        { "starts inside it", 9, 3600, { -1 } },
    };
    const qint64 storedID = database.sessions(at(-3600), at(3600)).value(0).id;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<qint64> ids;
        for (const ActivitySession &s : monitor->sessions(at(c.from), at(c.to)))
            ids.append(s.id == storedID ? 0 : s.id);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(OpenSessions, StoredRowEndingBeforeThePeriodHidesTheOpenSessionUntilTheNextWrite)
{
    tick();
    step(); // written at 2
    for (int i = 0; i < 5; ++i)
        step(); // 12, row still ends at 2
    EXPECT_TRUE(monitor->sessions(at(5), at(3600)).isEmpty());
    for (int i = 0; i < 3; ++i)
        step(); // 18: written again
    const auto s = monitor->sessions(at(5), at(3600));
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s[0].end, at(18));
}
