// Sessions closed while the activity database cannot be written (a full disk) wait in memory and
// reach the file with the next write that succeeds.
#include "DatabaseFixture.h"

#include <functional>

namespace pellmora::test {
namespace {

class UnsavedSessionsTest : public DatabaseFixture {
protected:
    // SQLite refuses every change while on, as it does on a full disk.
    void refuseWrites(bool on)
    {
        ASSERT_EQ(sqlite3_exec(DatabaseTestPeer::handle(db()), on ? "PRAGMA query_only = 1" : "PRAGMA query_only = 0",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    QStringList stored()
    {
        QStringList out;
        for (const ActivitySession &s : db().sessions(at("00:00"), at("23:59")))
            out << QStringLiteral("%1 %2-%3")
                       .arg(s.title, QDateTime::fromSecsSinceEpoch(qint64(s.start.secondsSince1970()), Qt::UTC).toString(u"HH:mm"),
                            QDateTime::fromSecsSinceEpoch(qint64(s.end.secondsSince1970()), Qt::UTC).toString(u"HH:mm"));
        return out;
    }
};

} // namespace

TEST_F(UnsavedSessionsTest, KeptSessionsAreWrittenByTheNextWriteThatSucceedsAndSavingWaitsForThem)
{
    struct Case {
        const char *name;
        std::function<void()> write;
        QStringList after; // besides what was kept
    };
    const Case cases[] = {
        { "a new row", [this] { db().insert(sample("D"), at("09:00"), at("09:05")); }, { "D 09:00-09:05" } },
        { "a closed session", [this] { db().insertOrKeep(sample("D"), at("09:00"), at("09:05")); },
          { "D 09:00-09:05" } },
        { "a moved end", [this] { db().updateEnd(1, at("08:11")); }, {} },
        { "the loop's retry", [this] { EXPECT_TRUE(db().writeUnsaved()); }, {} },
        { "closing", [this] { reopen(); }, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        close();
        QFile::remove(path());
        QFile::remove(path() + "-wal");
        QFile::remove(path() + "-shm");
        const auto a = db().insert(sample("A"), at("08:00"), at("08:10"));
        ASSERT_EQ(a, 1);

        refuseWrites(true);
        db().insertOrKeep(sample("B"), at("08:10"), at("08:20"));
        db().updateEndOrKeep(*a, at("08:15"));
        db().insertOrKeep(sample("C"), at("08:20"), at("08:30"));
        db().updateEndOrKeep(*a, at("08:16")); // the same row's end again: one update waits
        EXPECT_EQ(db().unsavedCount(), 3);
        EXPECT_FALSE(db().isSaving());
        EXPECT_FALSE(db().writeUnsaved());
        EXPECT_EQ(db().unsavedCount(), 3);

        // Space is back, but nothing was written yet: still not saving.
        refuseWrites(false);
        EXPECT_FALSE(db().isSaving());
        EXPECT_EQ(stored(), QStringList { "A 08:00-08:10" });

        c.write();
        EXPECT_FALSE(db().hasUnsaved());
        EXPECT_TRUE(db().isSaving());
        QStringList expected { "A 08:00-08:16", "B 08:10-08:20", "C 08:20-08:30" };
        expected += c.after;
        EXPECT_EQ(stored(), expected);
    }
}

TEST_F(UnsavedSessionsTest, AtMostADayWaitsAndTheOldestGoFirst)
{
    refuseWrites(true);
    LogCapture log;
    db().insertOrKeep(sample("first"), at("00:00"), at("00:30"));
    db().insertOrKeep(sample("second"), at("00:30"), at("12:00"));
    EXPECT_EQ(db().unsavedCount(), 2);
    // A day and more after the first one's end: it goes.
    db().insertOrKeep(sample("third"), at("12:00"), at("00:30") + Database::maxUnsavedSpan + 1);
    EXPECT_EQ(db().unsavedCount(), 2);
    EXPECT_EQ(log.count(QStringLiteral("older unsaved sessions are dropped")), 1);
    refuseWrites(false);
    EXPECT_TRUE(db().writeUnsaved());
    QStringList titles;
    for (const ActivitySession &s : db().sessions(at("00:00"), at("00:00") + 2 * 86400.0))
        titles << s.title;
    EXPECT_EQ(titles, QStringList({ "second", "third" }));
}

TEST_F(UnsavedSessionsTest, DeletionsTakeKeptSessionsAlongAndAreCounted)
{
    db().insert(sample("A"), at("07:00"), at("07:30"));
    refuseWrites(true);
    db().insertOrKeep(sample("B"), at("08:00"), at("08:20"));
    db().insertOrKeep(sample("C"), at("09:00"), at("10:00"));
    refuseWrites(false);
    const quint64 deletions = db().deletionCount();
    const quint64 wipes = db().wipeCount();

    db().deleteSessions(at("09:30"));
    EXPECT_EQ(db().deletionCount(), deletions + 1);
    EXPECT_EQ(db().wipeCount(), wipes);
    EXPECT_EQ(db().unsavedCount(), 1);
    EXPECT_TRUE(db().writeUnsaved());
    EXPECT_EQ(stored(), QStringList { "C 09:00-10:00" });
    EXPECT_TRUE(db().hasRow(2));
    EXPECT_FALSE(db().hasRow(1));

    refuseWrites(true);
    db().insertOrKeep(sample("D"), at("11:00"), at("11:10"));
    refuseWrites(false);
    db().deleteAll();
    EXPECT_EQ(db().deletionCount(), deletions + 2);
    EXPECT_EQ(db().wipeCount(), wipes + 1);
    EXPECT_FALSE(db().hasUnsaved());
    EXPECT_FALSE(db().hasRow(2));
    EXPECT_TRUE(stored().isEmpty());
}

} // namespace pellmora::test
