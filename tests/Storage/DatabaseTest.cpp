#include "DatabaseFixture.h"

#include <QDir>
#include <QFile>
#include <QCryptographicHash>
#include <QFileInfo>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

using namespace pellmora;
using namespace pellmora::test;

namespace {

class DatabaseTest : public DatabaseFixture {};

QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const DatabaseError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no error");
}

// The statements the database's own connection runs while `run` runs.
QStringList statementsOf(Database &db, const std::function<void()> &run)
{
    QStringList statements;
    sqlite3_trace_v2(
        DatabaseTestPeer::handle(db), SQLITE_TRACE_STMT,
        [](unsigned, void *ctx, void *stmt, void *) {
            static_cast<QStringList *>(ctx)->append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(stmt))));
            return 0;
        },
        &statements);
    run();
    sqlite3_trace_v2(DatabaseTestPeer::handle(db), 0, nullptr, nullptr);
    return statements;
}

} // namespace

TEST_F(DatabaseTest, OpeningCreatesAPrivateFolderAndAWalDatabase)
{
    db();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path()).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    RawConnection raw(path());
    EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.scalar("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'sessions'"), "sessions_start");
}

TEST_F(DatabaseTest, InsertedSessionReadsBackWithEveryField)
{
    ActivitySample s = sample();
    s.url = QStringLiteral("https://alice:hunter2@mail.example.org/inbox");
    s.project = QStringLiteral("Pellmora");
    s.kind = SessionKind::watching;
    const auto id = db().insert(s, at("09:00:00.25"), at("09:30"));
    ASSERT_TRUE(id.has_value());
    EXPECT_GT(*id, 0);

    const auto rows = db().sessions(at("00:00"), at("23:59"));
    ASSERT_EQ(rows.size(), 1);
    ActivitySample expected = s;
    expected.url = QStringLiteral("https://mail.example.org/inbox");
    EXPECT_EQ(rows[0], ActivitySession::from(expected, *id, at("09:00:00.25"), at("09:30")));

    // Absent stays absent and empty stays empty.
    ActivitySample bare = sample(QString());
    bare.url = QString();
    bare.domain.reset();
    db().insert(bare, at("10:00"), at("10:01"));
    const auto both = db().sessions(at("00:00"), at("23:59"));
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[1].url, std::optional<QString>(QString()));
    EXPECT_FALSE(both[1].domain.has_value());
    EXPECT_EQ(both[1].title, QString());
}

TEST_F(DatabaseTest, UpdateEndMovesOnlyThatRow)
{
    const auto a = db().insert(sample("A"), at("09:00"), at("09:01"));
    const auto b = db().insert(sample("B"), at("09:01"), at("09:02"));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(db().updateEnd(*a, at("09:05")));
    EXPECT_FALSE(db().updateEnd(*b + 100, at("09:05")));
    const auto rows = db().sessions(at("00:00"), at("23:59"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].end, at("09:05"));
    EXPECT_EQ(rows[1].end, at("09:02"));
}

TEST_F(DatabaseTest, RangeReadEdges)
{
    struct Case {
        const char *title;
        const char *start;
        const char *end;
        bool inRange;
    };
    const Case cases[] = {
        { "runs into range", "09:00", "10:30", true },
        { "ends at range start", "09:00", "10:00", false },
        { "starts at range end", "11:00", "11:30", false },
        { "inside", "10:15", "10:20", true },
        { "eleven hours before", "-01:00", "10:05", true },
    };
    for (const Case &c : cases)
        db().insert(sample(c.title), at(c.start), at(c.end));
    QStringList found;
    for (const ActivitySession &s : db().sessions(at("10:00"), at("11:00")))
        found << s.title;
    QStringList expected;
    for (const Case &c : cases)
        if (c.inRange)
            expected << c.title;
    std::sort(expected.begin(), expected.end(), [&](const QString &x, const QString &y) {
        auto startOf = [&](const QString &t) {
            for (const Case &c : cases)
                if (t == c.title)
                    return at(c.start);
            return Timestamp();
        };
        return startOf(x) < startOf(y);
    });
    EXPECT_EQ(found, expected);
}

// A read in any order takes the rows straight from the table between the range's ids and tells
// from each row's start and end whether it is one of the range's: rows of other times written in
// between, the edges, and values a hand-edited file may hold are told as the range read by start
// tells them, with and without a helper connection.
TEST_F(DatabaseTest, ReadsBetweenIdsFindWhatTheRangeReadFinds)
{
    struct Case {
        const char *title;
        const char *start;
        const char *end;
        const char *edit; // SQL run on the row afterwards, or none
        bool inRange;
    };
    const Case cases[] = {
        { "runs into range", "09:00", "10:30", nullptr, true },
        { "ends at range start", "09:00", "10:00", nullptr, false },
        { "starts at range end", "11:00", "11:30", nullptr, false },
        { "eleven hours before", "-01:00", "10:05", nullptr, true },
        // Read as the longest session, it stretches the look-back to itself.
        { "thirteen hours before", "-03:00", "10:05", nullptr, true },
        { "the day before", "-14:00", "-13:00", nullptr, false },
        { "the next afternoon", "37:00", "37:30", nullptr, false },
        { "whole seconds", "10:40", "10:41", "UPDATE sessions SET start = CAST(start AS INTEGER) WHERE id = %1", true },
        { "start as text", "10:20", "10:25", "UPDATE sessions SET start = 'soon' WHERE id = %1", false },
        { "end as text", "10:20", "10:25", "UPDATE sessions SET end = 'later' WHERE id = %1", true },
    };
    QStringList expected;
    for (int i = 0; i < 40; ++i) {
        const QString inside = QStringLiteral("inside %1").arg(i);
        ASSERT_TRUE(db().insert(sample(inside), at("10:00") + i * 60.0 + 1, at("10:00") + i * 60.0 + 30));
        expected << inside;
        // The cases lie among the range's own rows, between its first and last ids.
        if (i % 4 == 1 && size_t(i / 4) < std::size(cases)) {
            const Case &c = cases[i / 4];
            const std::optional<qint64> id = db().insert(sample(QString::fromUtf8(c.title)), at(c.start), at(c.end));
            ASSERT_TRUE(id);
            if (c.edit) {
                RawConnection raw(path());
                ASSERT_TRUE(raw.exec(QString::fromLatin1(c.edit).arg(*id).toUtf8().constData()));
            }
            if (c.inRange)
                expected << QString::fromUtf8(c.title);
        }
    }
    expected.sort();
    const QString expectedTitles = expected.join(u'|');
    const auto titles = [](const QList<ActivitySession> &list) {
        QStringList out;
        for (const ActivitySession &s : list)
            out << s.title;
        out.sort();
        return out.join(u'|');
    };
    const QList<ActivitySession> byStart = db().sessions(at("10:00"), at("11:00"));
    EXPECT_EQ(titles(byStart), expectedTitles);
    // No helper (the rows are too few), then one.
    for (const qint64 helperFrom : { qint64(1'000'000), qint64(1) }) {
        SCOPED_TRACE(helperFrom);
        db().setParallelRead(helperFrom, 7, 1);
        QList<ActivitySession> rows;
        db().readRows(at("10:00"), at("11:00"), [&](const StoredSessionRow &r) { rows.append(r.session()); });
        EXPECT_EQ(titles(rows), expectedTitles);
        std::sort(rows.begin(), rows.end(), [](const ActivitySession &a, const ActivitySession &b) {
            return a.start < b.start || (a.start == b.start && a.id < b.id);
        });
        EXPECT_EQ(rows, byStart);
    }
}

// Rows stored in the order of their start are read between the range's first and last ids
// without counting the range first. A row stored out of place (written here, found when the file
// is opened, or written by another connection) makes the reads of its days count, and find it.
TEST_F(DatabaseTest, OnlyRangesWithRowsOutOfPlaceAreCounted)
{
    db().setParallelRead(1, 7, 1);
    const auto titlesOf = [](const QList<ActivitySession> &list) {
        QStringList out;
        for (const ActivitySession &s : list)
            out << s.title;
        out.sort();
        return out;
    };
    // The titles a read between ids finds, and whether it counted the range.
    const auto readBetweenIds = [&](const char *from, const char *to) {
        QList<ActivitySession> rows;
        const QStringList statements = statementsOf(db(), [&] {
            db().readRows(at(from), at(to), [&](const StoredSessionRow &r) { rows.append(r.session()); });
        });
        return std::make_pair(titlesOf(rows), statements.join(u'\n').contains(QLatin1String("COUNT(")));
    };
    const auto insertRows = [&](const char *prefix, const char *from) {
        for (int i = 0; i < 30; ++i) {
            ASSERT_TRUE(db().insert(sample(QStringLiteral("%1 %2").arg(QLatin1String(prefix)).arg(i)),
                                    at(from) + i * 60.0 + 1, at(from) + i * 60.0 + 30));
        }
        // Equal starts end the range: the last of its ids is the highest of them.
        for (const char *tie : { "a", "b", "c" }) {
            ASSERT_TRUE(db().insert(sample(QStringLiteral("%1 tie %2").arg(QLatin1String(prefix), QLatin1String(tie))),
                                    at(from) + 59 * 60.0, at(from) + 59 * 60.0 + 30));
        }
    };
    insertRows("today", "10:00");

    struct Step {
        const char *what;
        std::function<void()> change;
        const char *addsTitle; // to the range [10:00, 11:00), or none
        bool counts;
    };
    const Step steps[] = {
        { "all in order", [] {}, nullptr, false },
        { "out of place three days before",
          [&] { ASSERT_TRUE(db().insert(sample("three days before"), at("-72:00"), at("-71:00"))); }, nullptr, false },
        { "out of place within the range",
          [&] { ASSERT_TRUE(db().insert(sample("late arrival"), at("10:30:10"), at("10:30:20"))); }, "late arrival", true },
        { "the file opened again", [&] { reopen(); db().setParallelRead(1, 7, 1); }, nullptr, true },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const QStringList expected = titlesOf(db().sessions(at("10:00"), at("11:00")));
        if (step.addsTitle) {
            EXPECT_TRUE(expected.contains(QLatin1String(step.addsTitle)));
        }
        const auto [titles, counted] = readBetweenIds("10:00", "11:00");
        EXPECT_EQ(titles, expected);
        EXPECT_EQ(counted, step.counts);
    }

    // Two days later, in order, and then a row another connection puts among its rows.
    insertRows("later", "58:00");
    EXPECT_FALSE(readBetweenIds("58:00", "59:00").second);
    {
        RawConnection other(path());
        ASSERT_TRUE(other.exec(QStringLiteral("INSERT INTO sessions (start, end, bundle_id, app_name, title) "
                                              "VALUES (%1, %2, 'com.example.other', 'Other', 'written elsewhere')")
                                   .arg(at("58:30:10").secondsSince1970(), 0, 'f', 3)
                                   .arg(at("58:30:20").secondsSince1970(), 0, 'f', 3)
                                   .toUtf8()
                                   .constData()));
    }
    const auto [titles, counted] = readBetweenIds("58:00", "59:00");
    EXPECT_EQ(titles, titlesOf(db().sessions(at("58:00"), at("59:00"))));
    EXPECT_TRUE(titles.contains(QLatin1String("written elsewhere")));
    EXPECT_TRUE(counted);
}

TEST_F(DatabaseTest, LongSessionsStayVisibleToRangeReads)
{
    // Began 13 hours before the range and is still running into it.
    db().insert(sample("long"), at("-03:00"), at("10:30"));
    const auto rows = db().sessions(at("10:00"), at("11:00"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].title, "long");

    // A session that grows past 12 hours by moving its end is found too, also after reopening.
    const auto id = db().insert(sample("grown"), at("-10:00"), at("-09:00"));
    ASSERT_TRUE(id);
    db().updateEnd(*id, at("23:00"));
    reopen();
    QStringList titles;
    for (const ActivitySession &s : db().sessions(at("22:00"), at("23:30")))
        titles << s.title;
    EXPECT_EQ(titles, QStringList { "grown" });
    EXPECT_GE(db().lookBack(), 33 * 3600.0);
}

TEST_F(DatabaseTest, RangeReadUsesTheStartIndex)
{
    db().sessionCount();
    const QStringList statements = statementsOf(db(), [&] { db().sessions(at("10:00"), at("11:00")); });
    ASSERT_EQ(statements.size(), 1);

    RawConnection raw(path());
    const QByteArray explain = "EXPLAIN QUERY PLAN " + statements[0].toUtf8();
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw.get(), explain.constData(), -1, &stmt, nullptr), SQLITE_OK);
    QString plan;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        plan += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3))) + u'\n';
    sqlite3_finalize(stmt);
    EXPECT_TRUE(plan.contains("USING INDEX sessions_start")) << plan.toStdString();
}

TEST_F(DatabaseTest, DeleteBeforeKeepsSessionsEndingAtTheDate)
{
    db().insert(sample("ends at"), at("08:00"), at("09:00"));
    db().insert(sample("ends before"), at("08:00"), at("08:59:59"));
    db().deleteSessions(at("09:00"));
    const auto rows = db().sessions(at("00:00"), at("23:00"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].title, "ends at");
    db().deleteAll();
    EXPECT_EQ(db().sessionCount(), 0);
}

TEST_F(DatabaseTest, DeletionFailureIsReported)
{
    db().insert(sample(), at("08:00"), at("09:00"));
    sqlite3_busy_timeout(DatabaseTestPeer::handle(db()), 20);
    RawConnection other(path());
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    EXPECT_EQ(errorOf([&] { db().deleteAll(); }), "Database error: database is locked");
    EXPECT_EQ(errorOf([&] { db().deleteSessions(at("10:00")); }), "Database error: database is locked");
    ASSERT_TRUE(other.exec("ROLLBACK"));
    EXPECT_EQ(db().sessionCount(), 1);
}

TEST_F(DatabaseTest, CountAndEarliestStart)
{
    EXPECT_EQ(db().sessionCount(), 0);
    EXPECT_FALSE(db().earliestStart().has_value());
    db().insert(sample(), at("10:00"), at("10:10"));
    db().insert(sample(), at("09:00:00.5"), at("09:10"));
    EXPECT_EQ(db().sessionCount(), 2);
    EXPECT_EQ(db().earliestStart(), at("09:00:00.5"));
}

TEST_F(DatabaseTest, OldFileWithoutKindColumnGetsIt)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    {
        RawConnection raw(path());
        raw.exec("CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, start REAL NOT NULL, end REAL NOT NULL,"
                 " bundle_id TEXT NOT NULL, app_name TEXT NOT NULL, title TEXT NOT NULL DEFAULT '', url TEXT,"
                 " domain TEXT, project TEXT);"
                 "INSERT INTO sessions (start, end, bundle_id, app_name) VALUES (1714554000, 1714554600, 'a', 'A');");
    }
    const auto rows = db().sessions(at("09:00"), at("10:00"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].kind, SessionKind::focus);
    EXPECT_EQ(rows[0].title, QString());
}

// Rows' texts are read as the bytes the file stores: a file that keeps its texts in UTF-16 (made
// by another program) still reads back the same texts, empty and absent ones apart.
TEST_F(DatabaseTest, TextsReadBackFromAFileStoringUtf16)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    {
        RawConnection raw(path());
        raw.exec("PRAGMA encoding = 'UTF-16le';"
                 "CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, start REAL NOT NULL, end REAL NOT NULL,"
                 " bundle_id TEXT NOT NULL, app_name TEXT NOT NULL, title TEXT NOT NULL DEFAULT '', url TEXT,"
                 " domain TEXT, project TEXT, kind INTEGER NOT NULL DEFAULT 0);"
                 "INSERT INTO sessions (start, end, bundle_id, app_name, title, url, domain) VALUES"
                 " (1714554000, 1714554600, 'b\u00e4r', 'B\u00e4r', 'Caf\u00e9 \u2014 \u8a08\u753b', '', NULL);");
        EXPECT_EQ(raw.scalar("PRAGMA encoding"), "UTF-16le");
    }
    const auto rows = db().sessions(at("09:00"), at("10:00"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].bundleID, QStringLiteral("b\u00e4r"));
    EXPECT_EQ(rows[0].title, QStringLiteral("Caf\u00e9 \u2014 \u8a08\u753b"));
    EXPECT_EQ(rows[0].url, std::optional<QString>(QString()));
    EXPECT_FALSE(rows[0].domain.has_value());
}

TEST_F(DatabaseTest, UnknownKindAndMissingTextsReadAsDefaults)
{
    db().insert(sample("seven"), at("09:00"), at("09:10"));
    close();
    {
        RawConnection raw(path());
        raw.exec("UPDATE sessions SET kind = 7");
        raw.exec("INSERT INTO sessions (start, end, bundle_id, app_name, kind) VALUES (1714554900, 1714555000, 'b', 'B', 2)");
    }
    const auto rows = db().sessions(at("09:00"), at("10:00"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].kind, SessionKind::focus);
    EXPECT_EQ(rows[1].kind, SessionKind::listening);
}

TEST_F(DatabaseTest, NamesLoseMarksOnReadButNotInTotals)
{
    ActivitySample s = sample();
    s.appName = QString::fromUtf8("Fire\u200Ffox");
    db().insert(s, at("09:00"), at("09:10"));
    EXPECT_EQ(db().sessions(at("09:00"), at("10:00")).value(0).appName, "Firefox");
    EXPECT_EQ(db().appTotals(500).value(0).name, QString::fromUtf8("Fire\u200Ffox"));
}

TEST_F(DatabaseTest, TotalsAreLongestFirstAndLimited)
{
    db();
    RawConnection raw(path());
    raw.exec("BEGIN");
    for (int i = 0; i < 600; ++i) {
        const QByteArray sql = QStringLiteral("INSERT INTO sessions (start, end, bundle_id, app_name, domain, kind) "
                                              "VALUES (0, %1, 'app%2', 'App %2', %3, %4)")
                                   .arg(i + 1)
                                   .arg(i)
                                   .arg(i % 2 ? QStringLiteral("NULL") : QStringLiteral("'site%1.example'").arg(i))
                                   .arg(i % 3)
                                   .toUtf8();
        raw.exec(sql.constData());
    }
    raw.exec("COMMIT");

    const auto apps = db().appTotals(500);
    ASSERT_EQ(apps.size(), 500);
    EXPECT_EQ(apps.first(), (NamedTotal { "app599", "App 599", 600 }));
    EXPECT_EQ(apps.last().id, "app100");

    const auto domains = db().domainTotals(500);
    ASSERT_EQ(domains.size(), 300);
    EXPECT_EQ(domains.first(), (NamedTotal { "site598.example", "site598.example", 599 }));
}

TEST_F(DatabaseTest, FileSizeCountsOnlyWhatExists)
{
    EXPECT_EQ(Database::fileSize(path()), 0);
    db().insert(sample(), at("09:00"), at("09:10"));
    const qint64 withCompanions = Database::fileSize(path());
    EXPECT_EQ(withCompanions, QFileInfo(path()).size() + QFileInfo(path() + "-wal").size() + QFileInfo(path() + "-shm").size());
    close();
    QFile::remove(path() + "-wal");
    EXPECT_EQ(Database::fileSize(path()), QFileInfo(path()).size() + QFileInfo(path() + "-shm").size());
}

TEST_F(DatabaseTest, UnopenableFileGivesOpenError)
{
    QDir().mkpath(path()); // a folder where the file should be
    EXPECT_EQ(errorOf([&] { db(); }), "Could not open database: unable to open database file");
}

TEST_F(DatabaseTest, LinkedFileIsNotFollowed)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    const QString elsewhere = m_folder.file("elsewhere.sqlite");
    ASSERT_TRUE(QFile::link(elsewhere, path()));
    EXPECT_TRUE(errorOf([&] { db(); }).startsWith("Could not open database: "));
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
}

TEST_F(DatabaseTest, CorruptFileGivesDatabaseError)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'x'));
    f.close();
    EXPECT_EQ(errorOf([&] { db(); }), "Database error: file is not a database");
}

TEST_F(DatabaseTest, FolderThatCannotBeMadeIsReported)
{
    QFile blocker(m_folder.file("data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(errorOf([&] { db(); }).startsWith("other: "));
}

TEST_F(DatabaseTest, CallsFromManyThreadsAllLand)
{
    db();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                db().insert(sample(QString::number(t)), at("09:00") + i, at("09:00") + i + 1);
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(db().sessionCount(), 200);
}

TEST_F(DatabaseTest, FileThatCannotBeWrittenIsAnErrorAtOpen)
{
    db().insert(sample(), at("08:00"), at("09:00"));
    close();
    UnwritableFile locked(path());
    if (!locked.isValid())
        GTEST_SKIP() << "cannot make a file unwritable here";
    EXPECT_EQ(errorOf([&] { db(); }), "Database error: attempt to write a readonly database");
}

// Another program setting up the same new file at the same moment holds its write lock while this
// opening holds a read one, which SQLite refuses at once instead of waiting: the opening waits for
// the other to finish, and a lock that is never let go is still an error.
TEST_F(DatabaseTest, ANewFileSetUpByAnotherConnectionAtOnceIsWaitedFor)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
    RawConnection other(path());
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(other.exec("PRAGMA user_version = 1"));
    EXPECT_EQ(errorOf([&] { db(); }), "Database error: database is locked");

    std::thread finish([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("COMMIT");
    });
    EXPECT_EQ(errorOf([&] { db().insert(sample(), at("08:00"), at("09:00")); }), "no error");
    finish.join();
    EXPECT_EQ(db().sessionCount(), 1);
    EXPECT_EQ(RawConnection(path()).scalar("PRAGMA journal_mode"), "wal");
}

TEST_F(DatabaseTest, FailedWritesAreLoggedAndSavingSaysSo)
{
    LogCapture log;
    db().insert(sample(), at("08:00"), at("09:00"));
    EXPECT_TRUE(db().isSaving());
    // A disk that is full for this file: no page can be added.
    RawConnection view(path());
    const QByteArray pages = view.scalar("PRAGMA page_count").toUtf8();
    ASSERT_EQ(sqlite3_exec(DatabaseTestPeer::handle(db()), ("PRAGMA max_page_count = " + pages).constData(), nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    const QString longTitle(3000, u'x');
    bool failed = false;
    for (int i = 0; i < 50 && !failed; ++i)
        failed = !db().insert(sample(longTitle + QString::number(i)), at("10:00"), at("10:01"));
    ASSERT_TRUE(failed);
    EXPECT_FALSE(db().isSaving());
    EXPECT_GE(log.count(QStringLiteral("Pellmora SQL error: database or disk is full")), 1);

    ASSERT_EQ(sqlite3_exec(DatabaseTestPeer::handle(db()), "PRAGMA max_page_count = 1000000", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_TRUE(db().insert(sample(), at("11:00"), at("11:01")));
    EXPECT_TRUE(db().isSaving());
}

TEST_F(DatabaseTest, DamagedFileFailsTheBackgroundCheckAndIsLeftAsItIs)
{
    for (int i = 0; i < 400; ++i)
        db().insert(sample(QString(200, QChar(char16_t(u'a' + i % 26))) + QString::number(i)), at("08:00") + i * 60.0,
                    at("08:00") + i * 60.0 + 30);
    {
        // A clean check first.
        std::atomic<int> outcome = -1;
        db().checkInBackground([&](bool passed, const QString &) { outcome = passed ? 1 : 0; });
        ASSERT_TRUE(waitUntil([&] { return outcome != -1; }));
        EXPECT_EQ(outcome, 1);
    }
    close(); // the last connection folds the journal into the file
    ASSERT_FALSE(QFileInfo::exists(path() + "-wal"));
    {
        // A page in the middle of the sessions goes bad.
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_GT(file.size(), 4096 * 20);
        file.seek(4096 * 10);
        file.write(QByteArray(4096, '\xee'));
    }
    auto digest = [&] {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                              : QByteArray();
    };
    const QByteArray before = digest();

    LogCapture log;
    std::atomic<int> outcome = -1;
    QString finding;
    std::mutex mutex;
    db().checkInBackground([&](bool passed, const QString &text) {
        std::lock_guard lock(mutex);
        finding = text;
        outcome = passed ? 1 : 0;
    });
    ASSERT_TRUE(waitUntil([&] { return outcome != -1; }));
    EXPECT_EQ(outcome, 0);
    {
        std::lock_guard lock(mutex);
        EXPECT_FALSE(finding.isEmpty());
        EXPECT_NE(finding, QStringLiteral("ok"));
    }
    EXPECT_FALSE(db().isSaving());
    // One finding, one line: the opening's read of every row met the damage before the check did.
    EXPECT_EQ(log.count(QStringLiteral("Pellmora SQL error: the activity database")), 1)
        << log.messages().join(u'\n').toStdString();

    // Nothing is written to it any more, and saying so is an error, not silence.
    EXPECT_FALSE(db().insert(sample(), at("20:00"), at("20:01")));
    EXPECT_FALSE(db().updateEnd(1, at("09:30")));
    EXPECT_TRUE(errorOf([&] { db().importSessions({ session(sample(), at("21:00"), at("21:05")) }); })
                    .startsWith("Database error: "));
    EXPECT_TRUE(errorOf([&] { db().deleteAll(); }).startsWith("Database error: "));
    // Said once: refusing the writes adds no line.
    EXPECT_EQ(log.count(QStringLiteral("Pellmora SQL error")), 1) << log.messages().join(u'\n').toStdString();
    close();
    EXPECT_EQ(digest(), before);
}

// Another program cuts the file to half its length under the open database: the first read that
// meets the missing pages finds it damaged and says so once; from then on the file is left as it
// is (nothing written to it, nothing folded into it at closing, its log kept beside it), as after
// a failed check. A big period's read through a helper connection finds it the same way, also
// when the file is cut while that connection reads it.
TEST_F(DatabaseTest, AFileCutShortWhileOpenIsFoundDamagedAndLeftAsItIs)
{
    struct Case {
        const char *name;
        int helpers;
        bool duringTheRead;
    };
    for (const Case c : { Case { "read by its own connection", 0, false }, Case { "read by a helper connection", 1, false },
                          Case { "cut while a helper connection reads it", 1, true } }) {
        SCOPED_TRACE(c.name);
        close();
        for (const char *suffix : { "", "-wal", "-shm" })
            QFile::remove(path() + QLatin1String(suffix));
        db();
        {
            // Thirty thousand sessions of a month, in the main file.
            RawConnection other(path());
            ASSERT_TRUE(other.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29999)\n"
                                   "INSERT INTO sessions (start, end, bundle_id, app_name, title, kind)\n"
                                   "SELECT 1714521600 + i * 80, 1714521600 + i * 80 + 70, 'app' || (i % 40), 'App',\n"
                                   "       printf('window %d with a title of some length', i), 0 FROM n"));
        }
        reopen();
        if (c.helpers)
            db().setParallelRead(1000, 2048, c.helpers);
        else
            db().setParallelRead(std::numeric_limits<qint64>::max(), 1, 0);
        // A page cache far smaller than the file, as a long history's is.
        ASSERT_EQ(sqlite3_exec(DatabaseTestPeer::handle(db()), "PRAGMA cache_size = 8", nullptr, nullptr, nullptr), SQLITE_OK);
        std::atomic<int> told = 0;
        db().setDamageHandler([&](const QString &) { ++told; });
        ASSERT_TRUE(db().insert(sample(), at("09:00"), at("09:01"))); // in the log, beside the file
        EXPECT_EQ(db().savingState(), SavingState::saving);

        const qint64 size = QFileInfo(path()).size();
        ASSERT_GT(size, 40 * 4096);
        const auto cutToHalf = [&] { return QFile::resize(path(), size / 2 / 4096 * 4096); };
        if (!c.duringTheRead) {
            ASSERT_TRUE(cutToHalf());
        }

        LogCapture log;
        const Timestamp from = Timestamp::fromSecondsSince1970(1'714'521'600);
        const Timestamp to = from + 31 * 86'400.0;
        qint64 rows = 0;
        bool cutDuringTheRead = false;
        db().readRows(from, to, [&](const StoredSessionRow &) {
            // The helper has read its first chunks by the time the first row is handed over.
            if (c.duringTheRead && rows == 0)
                cutDuringTheRead = cutToHalf();
            ++rows;
        });
        if (c.duringTheRead) {
            ASSERT_TRUE(cutDuringTheRead);
        }
        const auto digest = [&] {
            QFile file(path());
            return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                                  : QByteArray();
        };
        const QByteArray cut = digest();
        EXPECT_LT(rows, 30'000);
        EXPECT_EQ(db().savingState(), SavingState::damaged);
        EXPECT_FALSE(db().isSaving());
        EXPECT_EQ(told, 1);
        EXPECT_EQ(log.count(QStringLiteral("the activity database is damaged")), 1) << log.messages().join(u'\n').toStdString();

        // Said once, whatever reads it next; nothing more is written to it. One finding, one line.
        db().sessions(from, to);
        EXPECT_FALSE(db().insert(sample(), at("10:00"), at("10:01")));
        EXPECT_EQ(told, 1);
        EXPECT_EQ(log.count(QStringLiteral("Pellmora SQL error")), 1) << log.messages().join(u'\n').toStdString();
        close();
        EXPECT_EQ(digest(), cut);
        EXPECT_TRUE(QFileInfo::exists(path() + QStringLiteral("-wal")));
    }
}

namespace {

// Thirty thousand sessions of a month, written by another connection and folded into the main
// file by the database's own closing; the database opened on it again.
void storeAMonth(const QString &path)
{
    RawConnection other(path);
    ASSERT_TRUE(other.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29999)\n"
                           "INSERT INTO sessions (start, end, bundle_id, app_name, title, kind)\n"
                           "SELECT 1714521600 + i * 80, 1714521600 + i * 80 + 70, 'app' || (i % 40), 'App',\n"
                           "       printf('window %d with a title of some length', i), 0 FROM n"));
}

// Another program overwrites the middle third of the file: the sessions' pages there are lost
// while the file still opens.
void overwriteMiddlePages(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 pages = file.size() / 4096;
    ASSERT_GT(pages, 60);
    file.seek(pages / 3 * 4096);
    file.write(QByteArray((pages / 3) * 4096, '\xee'));
}

QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

} // namespace

// The program in the tray only writes (a new row, then its end moved every 15 s) while another
// program cuts the file. Nothing reads the missing pages, yet the damage is found by the look at
// the file's length after the next write, or at closing when the program
// quits first, and said once; the file and its log are left as they are, nothing folded in.
TEST_F(DatabaseTest, AFileCutUnderAWriterIsFoundBeforeMoreIsWritten)
{
    struct Case {
        const char *name;
        bool toHalf; // else by its last three pages, less than SQLite's own checkpoint notices
        bool quitFirst;
        int rowsAfter = 0; // rows written at once after the cut: the log grows by more than was cut
    };
    for (const Case c : { Case { "cut to half", true, false }, Case { "cut by its last pages", false, false },
                          Case { "cut to half, then Quit", true, true }, Case { "cut by its last pages, then Quit", false, true },
                          Case { "cut by its last pages, then many rows", false, false, 40 } }) {
        SCOPED_TRACE(c.name);
        close();
        for (const char *suffix : { "", "-wal", "-shm" })
            QFile::remove(path() + QLatin1String(suffix));
        db();
        storeAMonth(path());
        reopen();
        std::atomic<double> clock = 1000;
        db().setMonotonicClock([&] { return clock.load(); });
        std::atomic<int> told = 0;
        db().setDamageHandler([&](const QString &) { ++told; });

        const auto id = db().insert(sample(), at("09:00"), at("09:00:15"));
        ASSERT_TRUE(id);
        double moved = 15;
        const auto write = [&] {
            clock = clock + 15;
            moved += 15;
            return db().updateEnd(*id, at("09:00") + moved);
        };
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(write());
        ASSERT_EQ(db().savingState(), SavingState::saving);

        const qint64 size = QFileInfo(path()).size();
        ASSERT_GT(size, 100 * 4096);
        ASSERT_TRUE(QFile::resize(path(), c.toHalf ? size / 2 / 4096 * 4096 : size - 3 * 4096));
        const QByteArray cut = fileDigest(path());
        const qint64 logBefore = QFileInfo(path() + QStringLiteral("-wal")).size();
        LogCapture log;
        if (c.rowsAfter) {
            // One write of many rows: the look after it must not take the grown log for the lost pages.
            QList<ActivitySession> rows;
            for (int i = 0; i < c.rowsAfter; ++i)
                rows.append(session(sample(QStringLiteral("row %1 written after the cut ").arg(i) + QString(1000, u'x')),
                                    at("09:30") + i, at("09:30") + i + 1));
            EXPECT_EQ(errorOf([&] { db().importSessions(rows); }), "no error");
            ASSERT_GT(QFileInfo(path() + QStringLiteral("-wal")).size() - logBefore, 3 * 4096);
        }

        if (c.quitFirst) {
            ASSERT_TRUE(write());
            close();
        } else {
            write(); // the next write finds it
            EXPECT_EQ(db().savingState(), SavingState::damaged);
            EXPECT_EQ(told, 1);
            // Nothing more is written to it.
            EXPECT_FALSE(write());
            EXPECT_FALSE(db().insert(sample(), at("10:00"), at("10:01")));
            EXPECT_EQ(told, 1);
            close();
        }
        EXPECT_EQ(log.count(QStringLiteral("the activity database is damaged")), 1) << log.messages().join(u'\n').toStdString();
        EXPECT_EQ(fileDigest(path()), cut);
        EXPECT_TRUE(QFileInfo::exists(path() + QStringLiteral("-wal")));
    }
}

// What the look at the file's length must not take for a cut: the file made shorter by the
// database's own deletions, and by another connection's deletion and vacuum folded in by either.
TEST_F(DatabaseTest, AFileMadeShorterByDeletionsIsNotTakenForACut)
{
    db();
    storeAMonth(path());
    reopen();
    std::atomic<double> clock = 1000;
    db().setMonotonicClock([&] { return clock.load(); });
    db().setCheckpointInterval(60);
    std::atomic<int> told = 0;
    db().setDamageHandler([&](const QString &) { ++told; });
    LogCapture log;
    const double may1 = 1'714'521'600;
    double now = may1 + 30 * 86'400;
    const auto writeFor = [&](double seconds) {
        for (double t = 0; t < seconds; t += 15) {
            clock = clock + 15;
            now += 15;
            ASSERT_TRUE(db().insert(sample(), Timestamp::fromSecondsSince1970(now), Timestamp::fromSecondsSince1970(now + 10)));
        }
    };
    writeFor(120);
    const qint64 whole = QFileInfo(path()).size();

    // The program's own deletion gives the space back.
    db().deleteSessions(Timestamp::fromSecondsSince1970(may1 + 10 * 86'400));
    const qint64 afterOwn = QFileInfo(path()).size();
    EXPECT_LT(afterOwn, whole);
    writeFor(120);

    // Another connection deletes, vacuums and folds its log in; or leaves that to the program.
    for (const bool foldsItIn : { true, false }) {
        SCOPED_TRACE(foldsItIn ? "folded in by the other connection" : "folded in by the program");
        const qint64 before = QFileInfo(path()).size();
        {
            RawConnection other(path());
            ASSERT_TRUE(other.exec(foldsItIn ? "DELETE FROM sessions WHERE start < 1715990400" // 18 May
                                             : "DELETE FROM sessions WHERE start < 1716854400")); // 28 May
            ASSERT_TRUE(other.exec("VACUUM"));
            if (foldsItIn) {
                ASSERT_TRUE(other.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
                EXPECT_LT(QFileInfo(path()).size(), before);
            }
        }
        writeFor(240);
        EXPECT_LT(QFileInfo(path()).size(), before);
    }

    // A reader holds the program's own checkpoint after its deletion short of the log's end; once
    // it is gone, another connection's checkpoint makes the file shorter.
    {
        const qint64 before = QFileInfo(path()).size();
        RawConnection reader(path());
        ASSERT_TRUE(reader.exec("BEGIN"));
        ASSERT_FALSE(reader.scalar("SELECT COUNT(*) FROM sessions").isEmpty());
        db().deleteSessions(Timestamp::fromSecondsSince1970(may1 + 29 * 86'400));
        EXPECT_EQ(QFileInfo(path()).size(), before);
        ASSERT_TRUE(reader.exec("COMMIT"));
        RawConnection other(path());
        ASSERT_TRUE(other.exec("PRAGMA wal_checkpoint(PASSIVE)"));
        EXPECT_LT(QFileInfo(path()).size(), before);
        writeFor(120);
    }
    EXPECT_EQ(db().savingState(), SavingState::saving);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(log.count(QStringLiteral("damaged")), 0) << log.messages().join(u'\n').toStdString();
}

// A count that could not be made is not 0: none, with why.
TEST_F(DatabaseTest, TheCountOfADamagedFileSaysWhyItCouldNotBeMade)
{
    QString why = QStringLiteral("unset");
    EXPECT_EQ(db().sessionCount(&why), 0);
    EXPECT_EQ(why, QStringLiteral("unset"));
    storeAMonth(path());
    EXPECT_EQ(db().sessionCount(&why), 30'000);

    close();
    overwriteMiddlePages(path());
    EXPECT_EQ(db().sessionCount(&why), std::nullopt);
    EXPECT_EQ(why, QStringLiteral("the database file is damaged"));
    EXPECT_EQ(db().savingState(), SavingState::damaged);

    db().close();
    EXPECT_EQ(db().sessionCount(&why), std::nullopt);
    EXPECT_EQ(why, QStringLiteral("the database is closed"));
}
