#include "CaptureTestSupport.h"

using namespace pellmora;
using namespace pellmora::test;

namespace {

const QString kDeletionEditor = QStringLiteral("org.gnome.TextEditor");
const QString kDeletionMusic = QStringLiteral("spotify");
const CaptureApp kDeletionMusicApp { kDeletionMusic, QStringLiteral("Spotify"), 300 };

const ActivitySession *firstOfKind(const QList<ActivitySession> &rows, SessionKind kind)
{
    for (const ActivitySession &s : rows)
        if (s.kind == kind)
            return &s;
    return nullptr;
}

} // namespace

// History is deleted from the settings (a background thread) while a focus session and a
// listening session are open and written. The deletion comes between two looks, as a click does:
// the focus session was last seen a second before it, the listening one (looked at every 4
// seconds) three. Nothing from before the deletion comes back, and the time after it is stored:
// in new rows from the moment of the deletion when it took the open rows, in the same rows when
// it left them alone.
TEST(CaptureDeletion, OpenSessionsGoOnInNewRowsFromTheMomentOfTheDeletion)
{
    struct Case {
        const char *name;
        std::function<void(CaptureRig &)> remove;
        double start; // of both rows afterwards
    };
    const Case cases[] = {
        { "everything", [](CaptureRig &rig) { rig.database.deleteAll(); }, 43 },
        // The open rows were last written at 34 (focus) and 32 (listening): both ended before 43.
        { "before now", [](CaptureRig &rig) { rig.database.deleteSessions(rig.at(43)); }, 43 },
        { "older history only", [](CaptureRig &rig) { rig.database.deleteSessions(rig.at(-3600)); }, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        rig.sources->setRunning({ kDeletionMusicApp });
        rig.sources->setWindowTitle(kDeletionMusicApp.pid, QStringLiteral("Song One"));
        rig.sources->setAudio({ kDeletionMusic });
        rig.front(kDeletionEditor, QStringLiteral("notes.txt"));
        rig.tick();
        while (rig.elapsed() < 42)
            rig.step(); // sound last checked at 40
        {
            const auto rows = rig.rows();
            ASSERT_EQ(rows.size(), 2);
            EXPECT_EQ(firstOfKind(rows, SessionKind::focus)->end, rig.at(34));
            EXPECT_EQ(firstOfKind(rows, SessionKind::listening)->end, rig.at(32));
        }

        rig.clock->advance(1);
        c.remove(rig); // at 43
        rig.step(1); // 44, a tick and the next check of sound
        const auto read = rig.monitor->sessions(rig.at(-3600), rig.at(3600));
        ASSERT_EQ(read.size(), 2);
        for (const ActivitySession &s : read) {
            EXPECT_EQ(s.start, rig.at(c.start)) << s.title.toStdString();
            EXPECT_EQ(s.end, rig.at(44)) << s.title.toStdString();
        }

        while (rig.elapsed() < 100)
            rig.step();
        ASSERT_TRUE(rig.monitor->live());
        EXPECT_EQ(rig.monitor->live()->start, rig.at(c.start));
        ASSERT_EQ(rig.monitor->liveAlongside().size(), 1);
        EXPECT_EQ(rig.monitor->liveAlongside().first().start, rig.at(c.start));
        rig.monitor->stop();

        const auto rows = rig.rows();
        ASSERT_EQ(rows.size(), 2);
        const ActivitySession *focus = firstOfKind(rows, SessionKind::focus);
        const ActivitySession *listening = firstOfKind(rows, SessionKind::listening);
        ASSERT_TRUE(focus && listening);
        EXPECT_EQ(focus->title, QStringLiteral("notes.txt"));
        EXPECT_EQ(focus->start, rig.at(c.start));
        EXPECT_EQ(focus->end, rig.at(100));
        EXPECT_EQ(listening->title, QStringLiteral("Song One"));
        EXPECT_EQ(listening->start, rig.at(c.start));
        EXPECT_EQ(listening->end, rig.at(100));
    }
}

// Everything deleted while a session is open but not written yet: what came before the deletion
// does not come back with it, not even the second since the session was last seen.
TEST(CaptureDeletion, DeletingEverythingCutsASessionNotWrittenYet)
{
    CaptureRig rig;
    rig.front(kDeletionEditor, QStringLiteral("notes.txt"));
    rig.tick();
    for (int i = 0; i < 3; ++i)
        rig.step(); // 6, written at 2
    rig.front(kDeletionEditor, QStringLiteral("todo.txt"));
    rig.step(); // 8: a new session, no row until 17 or later
    rig.step(); // 10
    ASSERT_EQ(rig.rows().size(), 1);
    rig.clock->advance(1);
    rig.database.deleteAll(); // at 11
    // Read at once, the open session has no time yet: nothing before the deletion shows.
    EXPECT_TRUE(rig.monitor->sessions(rig.at(-3600), rig.at(3600)).isEmpty());
    rig.step(1); // 12
    rig.step(); // 14
    rig.monitor->stop();
    const auto rows = rig.rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].title, QStringLiteral("todo.txt"));
    EXPECT_EQ(rows[0].start, rig.at(11));
    EXPECT_EQ(rows[0].end, rig.at(14));
}
