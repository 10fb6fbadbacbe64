#pragma once

#include "Core/Models.h"
#include "Platform/SerialQueue.h"
#include "Storage/StoreFileWatch.h"

#include <QList>
#include <QString>

#include <atomic>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace pellmora {

// A failure of the activity or resource database.
class DatabaseError : public std::exception {
public:
    enum class Kind {
        open,    // the file cannot be opened: "Could not open database: …"
        execute, // a statement script failed: "Database error: …"
        foreign, // another program's file, left as it is: the message says so whole
    };

    DatabaseError(Kind kind, QString message);
    static DatabaseError open(const QString &message) { return DatabaseError(Kind::open, message); }
    static DatabaseError execute(const QString &message) { return DatabaseError(Kind::execute, message); }
    static DatabaseError foreign(const QString &message) { return DatabaseError(Kind::foreign, message); }

    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    // The readable description shown to the user.
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    QString m_message;
    std::string m_what;
};

// One row of a top list: a bundle identifier or a domain, what to show, and seconds.
struct NamedTotal {
    QString id;
    QString name;
    double duration = 0;

    friend bool operator==(const NamedTotal &, const NamedTotal &) = default;
};

// One stored session as a read hands it over: its texts point into the read's own table of
// distinct texts, where each stays, unchanged and at the same address, until the read ends (equal
// texts at one address), so that a reader can remember what it made of a text by its address.
struct StoredSessionRow {
    qint64 id = 0;
    Timestamp start;
    Timestamp end;
    const QString *bundleID = nullptr; // never null once read
    const QString *appName = nullptr;  // never null once read
    const QString *title = nullptr;    // never null once read
    const QString *url = nullptr;      // null when absent
    const QString *domain = nullptr;   // null when absent
    const QString *project = nullptr;  // null when absent
    SessionKind kind = SessionKind::focus;

    // The row as a session of its own, its texts copied.
    ActivitySession session() const;
};

// Every recorded session, in "activity.sqlite" in the data folder. One connection, used only on
// the serial queue "Pellmora.database"; each public call waits for its result there, so it must
// never be made from that queue.
class Database {
public:
    struct ImportSummary {
        qint64 added = 0;
        qint64 extended = 0;
        qint64 duplicates = 0;

        friend bool operator==(const ImportSummary &, const ImportSummary &) = default;
    };

    // Opens Database::directory()/activity.sqlite once; the program stops when that fails.
    static Database &shared();
    // Opens the shared database now; false with the readable description in `error` when the
    // file cannot be opened (the program then shows it and stops), and `foreignFile` set when it
    // is another program's.
    static bool openShared(QString *error, bool *foreignFile = nullptr);
    // Closes the shared database's connection, if it was opened, leaving every row in the main
    // file (the write-ahead log checkpointed and emptied). Later calls find nothing and write
    // nothing. For the end of the program.
    static void closeShared();
    // The data folder (see DataFolder), worked out once per run.
    static QString directory();
    // Sum of the sizes of activity.sqlite and its -wal and -shm files in the data folder;
    // missing files count 0.
    static qint64 fileSize();
    static qint64 fileSize(const QString &databasePath);

    // Creates the file's folder (mode 0700) and opens or creates the file. Nothing is written to
    // a file before it is known to be empty or ours; another program's file is refused, unchanged.
    // Throws std::runtime_error when the folder cannot be made and DatabaseError when the file
    // cannot be opened or prepared, or is another program's. On a full disk the file is opened
    // later instead: until then nothing is saved (isSaving() is false), what insertOrKeep() and
    // updateEndOrKeep() are given waits as after a failed write, reads find nothing, and every
    // call tries the opening again until there is space.
    explicit Database(const QString &filePath);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    const QString &filePath() const { return m_path; }

    // Copies what the write-ahead log holds into the main file and empties the log, then closes
    // the connection; later calls find nothing and write nothing. The destructor does it too.
    void close();
    // Rows reach the main file at the latest this long after their write (a passive checkpoint
    // after the first write that finds the interval passed); tests shorten it. The tables reach
    // it when the file is opened, and the first rows of a run with their write.
    static constexpr double defaultCheckpointInterval = 1800;
    void setCheckpointInterval(double seconds);
    // The page size of a file made new; a file made before keeps its own.
    static constexpr int newFilePageSize = 2048;
    // The monotonic clock of the checkpoint interval, in seconds; for tests and benchmarks.
    void setMonotonicClock(std::function<double()> clock);
    // The wall clock that times deletions; for tests whose writers run on a clock of their own.
    void setWallClock(std::function<Timestamp()> clock);
    // Reads in any order of at least `fromRows` rows stored close together are shared between
    // `helpers` connections of their own (0: one, when there is a core to spare), `chunkIDs` ids
    // at a time; for tests.
    void setParallelRead(qint64 fromRows, qint64 chunkIDs, int helpers = 0);
    // The new row's identifier, or none when it could not be written. A user name and password
    // in the address are not stored.
    std::optional<qint64> insert(const ActivitySample &sample, Timestamp start, Timestamp end);
    // Moves a row's end; true when a row was changed.
    bool updateEnd(qint64 id, Timestamp end);
    // A closed session's row, or a written one's last end: written now or, when the write fails
    // (a full disk), kept in memory and written with the next write that succeeds or at
    // writeUnsaved(). At most a day of sessions is kept (the oldest go first). A row that is
    // gone is not written again.
    void insertOrKeep(const ActivitySample &sample, Timestamp start, Timestamp end);
    void updateEndOrKeep(qint64 id, Timestamp end);
    // Writes what failed writes kept; true when nothing is left waiting.
    bool writeUnsaved();
    // Whether sessions kept by failed writes wait to be written, and how many. Any thread.
    bool hasUnsaved() const { return m_unsavedCount.load() > 0; }
    qsizetype unsavedCount() const { return m_unsavedCount.load(); }
    static constexpr qsizetype maxUnsaved = 43'200; // a new session at every tick of a day
    static constexpr double maxUnsavedSpan = 86'400;
    // Gives a written row what its session learned later (a browser page's address, or a
    // window's title and address once it was told from a private one) and moves its end.
    bool updateSample(qint64 id, const ActivitySample &sample, Timestamp end);
    // Sessions that overlap [from, to), ordered by start. Sessions that began before `from` are
    // found however long they ran.
    QList<ActivitySession> sessions(Timestamp from, Timestamp to);
    // The same sessions, in the same order, handed to `visit` one at a time as they are read
    // (on the database's queue: `visit` must not call the database), with no list made. A session
    // is valid only during its call. What `visit` throws ends the read and reaches the caller.
    void readSessions(Timestamp from, Timestamp to, const std::function<void(const ActivitySession &)> &visit);
    // The same rows before they are made into sessions (see StoredSessionRow), which copies no
    // text, in any order (the fastest to read). `expect`, when given, is told first how many rows
    // at most will come.
    void readRows(Timestamp from, Timestamp to, const std::function<void(const StoredSessionRow &)> &visit,
                  const std::function<void(qint64 rows)> &expect = {});
    // Merges imported sessions into the stored ones in one transaction. Throws DatabaseError when
    // the merge could not be committed; then nothing of it is kept.
    ImportSummary importSessions(const QList<ActivitySession> &sessions);
    // Removes every session that ended before `date`, then gives the space back.
    // Throws DatabaseError when the sessions could not be removed.
    void deleteSessions(Timestamp date);
    // Removes every session. Throws DatabaseError when that fails.
    void deleteAll();
    // How many deletions ran, of anything and of everything: a writer whose rows may be gone
    // compares them with what it saw before. The second moves first. Any thread.
    quint64 deletionCount() const { return m_deletions.load(); }
    quint64 wipeCount() const { return m_wipes.load(); }
    // When the latest deletion removed its rows; set before the counts move. Any thread.
    Timestamp lastDeletionAt() const { return Timestamp::fromSecondsSince1970(m_deletedAt.load()); }
    // Whether the row is stored (true when that cannot be told).
    bool hasRow(qint64 id);
    // How many sessions are stored; none when they could not be counted (a damaged file), with
    // why in `failure`.
    std::optional<qint64> sessionCount(QString *failure = nullptr);
    // A number that differs after any change to the stored sessions, by this connection or any
    // other: a reader compares it to skip reading what it already has. Cheap; waits on the queue.
    quint64 changeStamp();
    std::optional<Timestamp> earliestStart();
    // Longest first, all kinds; names as stored.
    QList<NamedTotal> appTotals(int limit);
    QList<NamedTotal> domainTotals(int limit);

    // How far before a range's start a range read looks for sessions that run into it: 12 hours,
    // or the longest stored session when that is longer.
    double lookBack();

    // False once a write failed (until one succeeds again and what failed writes kept is
    // written) and for good once the file is known to be damaged. Any thread.
    bool isSaving() const { return m_saving.load() && !hasUnsaved() && !m_noRoomForCopy.load(); }
    // The same, with why not. Any thread.
    SavingState savingState() const;
    // The shared database's isSaving() and savingState(); saving while it has not been opened.
    // Any thread.
    static bool sharedIsSaving();
    static SavingState sharedSavingState();
    // Runs SQLite's quick check on the queue after what was queued before. A file that fails it
    // is left as it is from then on: every write is refused. `done` runs on the queue with the
    // outcome and SQLite's first finding.
    void checkInBackground(std::function<void(bool passed, const QString &finding)> done = {});
    // Called once, on the queue, when the file is found damaged: by the quick check, by any read
    // or write that SQLite answers so, or by the look at the files after each write (cut short,
    // deleted, put aside, its first page or its -wal gone; see StoreFileWatch).
    // From then on the file is left as it is, as after a failed check. Called at once when that
    // was found before.
    void setDamageHandler(std::function<void(const QString &finding)> handler);
    // Called on the queue when writes start failing for another reason (a full disk), once until
    // a write is stored again.
    void setFailureHandler(std::function<void(const QString &reason)> handler);
    // Called on the queue with what the user is told of the file beyond damage: deleted, moved or
    // put in its place while recording goes on (StoreFileWatch), no room for the copy that goes
    // back, and at closing where that copy went or what was lost. Events before the handler was
    // set come when it is.
    void setFileEventHandler(std::function<void(const StoreFileEvent &event)> handler);

private:
    friend struct DatabaseTestPeer;
    enum class Table { sessions };

    void execute(const char *script);
    bool tryExecute(const char *script, QString *error = nullptr);
    QStringList columns(Table table);
    std::optional<qint64> insertOnQueue(const ActivitySample &sample, Timestamp start, Timestamp end);
    // `failed`, when given, tells a failed write from a row that is not there.
    bool updateEndOnQueue(qint64 id, Timestamp end, bool *failed = nullptr);
    bool updateSampleOnQueue(qint64 id, const ActivitySample &sample, Timestamp end);
    QList<ActivitySession> querySessions(Timestamp from, Timestamp to);
    // Rows in order of start, or with `anyOrder` in whatever order reads fastest.
    void readOnQueue(Timestamp from, Timestamp to, const std::function<void(const StoredSessionRow &)> &visit,
                     const std::function<void(qint64)> &expect = {}, bool anyOrder = false);
    QList<NamedTotal> totals(const char *sql, int limit);
    // One pass over every row: the longest session and where rows stand out of the order of
    // their start.
    void scanSessions();
    struct StartOrder;
    // A row stored after all others into `order`, by its start.
    static void noteStart(StartOrder &order, double start);
    // PRAGMA data_version: it changes when another connection changes the file.
    std::optional<qint64> dataVersion();
    // Whether every row starting in [from, to) lies between the ids of the range's first and
    // last starts (the first of equal starts taken by the lowest id, the last by the highest).
    bool storedInOrder(double from, double to);
    void logSqlError();
    // After a write's step: logs a failure ("Pellmora SQL error: ...", a repeated message at most
    // once a minute) and keeps isSaving() up to date.
    void noteWrite(bool succeeded);
    // A passive checkpoint when the interval has passed since the last one; outside transactions.
    void checkpointIfDue();
    // Copies the log into the main file and truncates the log (after deletions and at closing).
    void checkpointAndTruncate();
    // A checkpoint of `mode`; one that finds the file damaged marks it so.
    void checkpoint(int mode);
    // Whether the files are as this connection wrote them (StoreFileWatch), after every write and
    // before every checkpoint; a fault found is said once and marks the file as damaged.
    bool fileIsWhole();
    // After the database's own vacuum: the file may get shorter at any checkpoint from then on,
    // SQLite's own automatic one (once the log holds 1,000 pages) included.
    void forgetFileLength();
    void closeOnQueue();
    // Opens the file and sets it up; throws DatabaseError, with *contended set when another
    // connection's lock refused it and *noSpace when the disk is full.
    void openConnection(bool *contended, bool *noSpace);
    // While the file waits for space (a start on a full disk): tries the opening again. On the
    // queue, before every call's work.
    void openIfWaiting();
    // The quick check on the queue; kept for the opening while the file waits for space.
    void checkOnQueue(std::function<void(bool passed, const QString &finding)> done);
    // A write to a file that failed its quick check.
    bool refusesWrites() const { return m_damaged; }
    // What SQLite said of the file on this queue since the last call: a damaged file is left as
    // it is from then on. On the queue, after every piece of work.
    void takeDamage();
    // With `refuseWrites` false (a file deleted under the connection) writes go on into it.
    void markDamaged(const QString &finding, bool refuseWrites = true);
    // Logs the finding once and marks the file damaged.
    void foundDamaged(const QString &finding);
    // Tells the file event handler, or keeps the event until there is one.
    void tellFileEvent(StoreFileEvent event);
    // What a finding of the file watch that is not damage does (deleted, moved, no room ...);
    // false when nothing more may be written to the file.
    bool followFileFinding(const StoreFileWatch::Finding &finding);
    // A session a failed write left: a new row, or a stored row's new end.
    struct Unsaved {
        std::optional<qint64> id;
        ActivitySample sample;
        Timestamp start;
        Timestamp end;
    };
    void keepOnQueue(Unsaved unsaved);
    bool writeUnsavedOnQueue();
    void forgetUnsavedBefore(std::optional<Timestamp> date);
    // Times the deletion that just removed its rows, then moves the counts (the wipes first).
    void noteDeletion(bool everything);
    ImportSummary mergeOnQueue(const QList<ActivitySession> &sessions, Timestamp earliest, Timestamp latest);

    // Runs `f` on the queue when the file is open; a void call runs `whileWaiting` instead while
    // the file waits for space.
    template <class F, class W = std::nullptr_t>
    auto onQueue(F &&f, W &&whileWaiting = nullptr) -> decltype(f());

    QString m_path;
    sqlite3 *m_db = nullptr;
    // Kept prepared: the writes an import repeats for every row.
    sqlite3_stmt *m_insertStatement = nullptr;
    sqlite3_stmt *m_updateEndStatement = nullptr;
    double m_longestSession = 0;
    // A row that starts before a row stored ahead of it is out of place: reads of a period count
    // its rows, to find such rows, unless none starts on the period's days. Known from
    // scanSessions() on, as long as no other connection changes the file.
    struct StartOrder {
        double latestStart = -std::numeric_limits<double>::infinity();
        std::set<qint64> displacedDays; // days since 1970 (UTC) of out-of-place starts
        qint64 dataVersion = 0;
    };
    std::optional<StartOrder> m_startOrder; // queue only
    std::atomic<bool> m_saving { true };
    std::deque<Unsaved> m_unsaved; // queue only
    std::atomic<qsizetype> m_unsavedCount { 0 };
    bool m_unsavedDropLogged = false; // queue only
    std::atomic<quint64> m_deletions { 0 };
    std::atomic<quint64> m_wipes { 0 };
    std::atomic<double> m_deletedAt { 0 };
    std::function<Timestamp()> m_wallClock; // queue only
    bool m_damaged = false; // queue only
    std::atomic<bool> m_damageKnown { false };
    std::function<void(const QString &)> m_damageHandler; // queue only
    // The file could not be opened at start for want of space: what is recorded waits, and the
    // opening is tried again (until it fails for another reason: refused).
    bool m_waitingForSpace = false; // queue only
    bool m_openRefused = false;     // queue only
    std::function<void(bool, const QString &)> m_pendingCheck; // queue only
    bool m_damageTold = false;                             // queue only
    bool m_damageLogged = false;                           // queue only: the one log line of a damaged file
    std::function<void(const QString &)> m_failureHandler; // queue only
    std::function<void(const StoreFileEvent &)> m_fileEventHandler; // queue only
    std::vector<StoreFileEvent> m_waitingEvents;                  // queue only
    // A deleted file whose copy no folder has room for: not saved, though recorded. Any thread.
    std::atomic<bool> m_noRoomForCopy { false };
    bool m_failureTold = false;                            // queue only, since the last stored write
    QString m_lastLogged;   // queue only
    qint64 m_lastLoggedAt = 0;
    double m_checkpointInterval = defaultCheckpointInterval; // queue only
    std::function<double()> m_clock;                          // queue only
    std::optional<double> m_lastCheckpoint;                   // queue only
    bool m_rowsCheckpointed = false;                          // queue only
    StoreFileWatch m_watch { m_path };                        // queue only
    // Helper connections for a big read: from this many rows, chunks of this many ids, this many
    // connections (0: by the cores).
    qint64 m_parallelReadFrom = 100000; // queue only
    qint64 m_parallelChunk = 8192;      // queue only
    int m_parallelHelpers = 0;          // queue only
    SerialQueue m_queue { "Pellmora.database" };
};

} // namespace pellmora
