#include "DatabaseFixture.h"

using namespace pellmora;
using namespace pellmora::test;

namespace {

using Summary = Database::ImportSummary;

class ImportMergeTest : public DatabaseFixture {
protected:
    // "title start–end" of every stored row, by start.
    QStringList stored()
    {
        QStringList out;
        for (const ActivitySession &s : db().sessions(at("00:00"), at("23:59:59")))
            out << QStringLiteral("%1 %2-%3")
                       .arg(s.title, s.start.toDateTime().toUTC().toString("HH:mm:ss"),
                            s.end.toDateTime().toUTC().toString("HH:mm:ss"));
        return out;
    }
};

QString describe(const Summary &s)
{
    return QStringLiteral("added %1, extended %2, duplicates %3").arg(s.added).arg(s.extended).arg(s.duplicates);
}

} // namespace

TEST_F(ImportMergeTest, OneStoredSessionAgainstOneImported)
{
    struct Case {
        const char *what;
        ActivitySample imported;
        const char *start;
        const char *end;
        Summary expected;
        QStringList after;
    };
    const ActivitySample same = sample();
    const Case cases[] = {
        { "starts within a second, ends no later", same, "10:00:00.5", "10:30:00.4", { 0, 0, 1 }, { "Inbox 10:00:00-10:30:00" } },
        { "starts within a second, ends later", same, "10:00:01", "10:45", { 0, 1, 0 }, { "Inbox 10:00:00-10:45:00" } },
        { "inside, overlapping fully", same, "10:10", "10:20", { 0, 0, 1 }, { "Inbox 10:00:00-10:30:00" } },
        { "overlap under half", same, "10:25", "11:00", { 1, 0, 0 }, { "Inbox 10:00:00-10:30:00", "Inbox 10:25:00-11:00:00" } },
        { "covers it, start stays", same, "09:50", "10:40", { 0, 1, 0 }, { "Inbox 10:00:00-10:40:00" } },
        { "other title", sample("Drafts"), "10:00", "10:30", { 1, 0, 0 }, { "Inbox 10:00:00-10:30:00", "Drafts 10:00:00-10:30:00" } },
        { "other kind", sample("Inbox", SessionKind::listening), "10:00", "10:30", { 1, 0, 0 }, { "Inbox 10:00:00-10:30:00", "Inbox 10:00:00-10:30:00" } },
        { "zero length inside", same, "10:15", "10:15", { 1, 0, 0 }, { "Inbox 10:00:00-10:30:00", "Inbox 10:15:00-10:15:00" } },
        { "zero length at start", same, "10:00:00.5", "10:00:00.5", { 0, 0, 1 }, { "Inbox 10:00:00-10:30:00" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        db().deleteAll();
        db().insert(sample(), at("10:00"), at("10:30"));
        const Summary summary = db().importSessions({ session(c.imported, at(c.start), at(c.end)) });
        EXPECT_EQ(describe(summary), describe(c.expected));
        EXPECT_EQ(stored(), c.after);
    }
}

TEST_F(ImportMergeTest, RepeatedSessionInOneFileIsADuplicateOfItself)
{
    const auto s = session(sample(), at("10:00"), at("10:30"));
    EXPECT_EQ(describe(db().importSessions({ s, s })), describe({ 1, 0, 1 }));
    EXPECT_EQ(stored(), QStringList { "Inbox 10:00:00-10:30:00" });
    // A second import of the same file changes nothing.
    EXPECT_EQ(describe(db().importSessions({ s, s })), describe({ 0, 0, 2 }));
}

TEST_F(ImportMergeTest, UnsortedFileIsMergedInStartOrder)
{
    const Summary summary = db().importSessions({ session(sample(), at("10:10"), at("10:20")),
                                                  session(sample(), at("10:00"), at("10:30")) });
    EXPECT_EQ(describe(summary), describe({ 1, 0, 1 }));
    EXPECT_EQ(stored(), QStringList { "Inbox 10:00:00-10:30:00" });
}

TEST_F(ImportMergeTest, AbsentAndEmptyAddressShareAKey)
{
    ActivitySample noAddress = sample();
    noAddress.url.reset();
    db().insert(noAddress, at("10:00"), at("10:30"));
    ActivitySample emptyAddress = sample();
    emptyAddress.url = QString();
    EXPECT_EQ(describe(db().importSessions({ session(emptyAddress, at("10:00"), at("10:30")) })), describe({ 0, 0, 1 }));
}

TEST_F(ImportMergeTest, CredentialsInAnImportedAddressAreDroppedAndStillMatch)
{
    db().insert(sample(), at("10:00"), at("10:30"));
    ActivitySample withCredentials = sample();
    withCredentials.url = QStringLiteral("https://bob:pw@mail.example.org/");
    EXPECT_EQ(describe(db().importSessions({ session(withCredentials, at("10:00"), at("10:30")),
                                             session(withCredentials, at("12:00"), at("12:30")) })),
              describe({ 1, 0, 1 }));
    for (const ActivitySession &s : db().sessions(at("00:00"), at("23:00")))
        EXPECT_EQ(s.url, QStringLiteral("https://mail.example.org/"));
}

TEST_F(ImportMergeTest, OnlyTheTwoLatestStartingCandidatesAreTried)
{
    db().insert(sample(), at("09:00"), at("09:10"));
    db().insert(sample(), at("09:20"), at("09:30"));
    db().insert(sample(), at("09:40"), at("09:50"));
    EXPECT_EQ(describe(db().importSessions({ session(sample(), at("09:01"), at("09:09")) })), describe({ 0, 0, 1 }));
    EXPECT_EQ(describe(db().importSessions({ session(sample(), at("09:00"), at("09:55")) })), describe({ 0, 1, 0 }));
    EXPECT_EQ(stored(), (QStringList { "Inbox 09:00:00-09:10:00", "Inbox 09:20:00-09:30:00", "Inbox 09:40:00-09:55:00" }));
}

TEST_F(ImportMergeTest, EmptyListTouchesNothing)
{
    db();
    RawConnection other(path());
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    sqlite3_busy_timeout(DatabaseTestPeer::handle(db()), 20);
    EXPECT_EQ(describe(db().importSessions({})), describe({ 0, 0, 0 }));
    other.exec("ROLLBACK");
}

TEST_F(ImportMergeTest, FailedCommitKeepsNothingAndLaterWritesLand)
{
    db().insert(sample("kept"), at("08:00"), at("08:30"));
    sqlite3_commit_hook(DatabaseTestPeer::handle(db()), [](void *) { return 1; }, nullptr);
    try {
        db().importSessions({ session(sample("new"), at("10:00"), at("10:30")), session(sample("kept"), at("08:00"), at("09:00")) });
        ADD_FAILURE() << "the import reported success";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.description().startsWith("Database error: ")) << e.what();
    }
    EXPECT_TRUE(sqlite3_get_autocommit(DatabaseTestPeer::handle(db())));
    sqlite3_commit_hook(DatabaseTestPeer::handle(db()), nullptr, nullptr);

    // The capture loop's next write commits on its own and another connection sees it.
    const auto id = db().insert(sample("after"), at("11:00"), at("11:01"));
    ASSERT_TRUE(id);
    RawConnection other(path());
    EXPECT_EQ(other.scalar("SELECT group_concat(title || ' ' || (end - start), ',') FROM sessions ORDER BY start"),
              "kept 1800.0,after 60.0");
}

TEST_F(ImportMergeTest, WriteLockHeldElsewhereFailsTheWholeImport)
{
    db().insert(sample(), at("08:00"), at("08:30"));
    sqlite3_busy_timeout(DatabaseTestPeer::handle(db()), 20);
    RawConnection other(path());
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    EXPECT_THROW(db().importSessions({ session(sample(), at("10:00"), at("10:30")) }), DatabaseError);
    other.exec("ROLLBACK");
    EXPECT_EQ(db().sessionCount(), 1);
    EXPECT_TRUE(sqlite3_get_autocommit(DatabaseTestPeer::handle(db())));
}

TEST_F(ImportMergeTest, ExtensionCountsOnlyWhenWritten)
{
    db().insert(sample(), at("10:00"), at("10:30"));
    {
        RawConnection other(path());
        other.exec("CREATE TRIGGER keep_end BEFORE UPDATE ON sessions BEGIN SELECT RAISE(ABORT, 'kept'); END");
    }
    const Summary summary = db().importSessions({ session(sample(), at("10:00"), at("10:45")),
                                                  session(sample("other"), at("12:00"), at("12:10")) });
    EXPECT_EQ(describe(summary), describe({ 1, 0, 0 }));
    EXPECT_EQ(stored(), (QStringList { "Inbox 10:00:00-10:30:00", "other 12:00:00-12:10:00" }));
}
