#include "Storage/Database.h"

#include "Core/TextTools.h"
#include "Platform/DataFolder.h"
#include "Storage/StoreFileWatch.h"
#include "Storage/StoreOpening.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>
#include <sys/stat.h>

namespace pellmora {

// ---- Errors

DatabaseError::DatabaseError(Kind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_what(description().toStdString())
{
}

QString DatabaseError::description() const
{
    switch (m_kind) {
    case Kind::open: return QStringLiteral("Could not open database: ") + m_message;
    case Kind::execute: return QStringLiteral("Database error: ") + m_message;
    case Kind::foreign: return m_message;
    }
    return m_message;
}

// ---- Statements

namespace {

constexpr double activityTwelveHours = 43'200;

constexpr const char *activitySchemaScript =
    "CREATE TABLE IF NOT EXISTS sessions (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    start REAL NOT NULL,\n"
    "    end REAL NOT NULL,\n"
    "    bundle_id TEXT NOT NULL,\n"
    "    app_name TEXT NOT NULL,\n"
    "    title TEXT NOT NULL DEFAULT '',\n"
    "    url TEXT,\n"
    "    domain TEXT,\n"
    "    project TEXT,\n"
    "    kind INTEGER NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS sessions_start ON sessions(start);";

// What a file of ours holds; one made before sessions had kinds lacks that column.
const StoreOpening::Tables &activityTables()
{
    static const StoreOpening::Tables tables { activitySchemaScript, { QStringLiteral("kind") } };
    return tables;
}

constexpr const char *addKindColumn = "ALTER TABLE sessions ADD COLUMN kind INTEGER NOT NULL DEFAULT 0";
constexpr const char *insertSql =
    "INSERT INTO sessions (start, end, bundle_id, app_name, title, url, domain, project, kind)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
// RETURNING gives the row's new length, which keeps the range reads' look-back long enough.
constexpr const char *updateEndSql = "UPDATE sessions SET end = ? WHERE id = ? RETURNING end - start";
constexpr const char *rangeSql =
    "SELECT id, start, end, bundle_id, app_name, title, url, domain, project, kind\n"
    "FROM sessions\n"
    "WHERE start >= ? AND start < ? AND end > ?\n"
    "ORDER BY start";
// The ids of at least the rows rangeSql finds (the index alone answers it): how many, and the ids
// they lie between, are counted as they come. SQL's COUNT(*), MIN(id), MAX(id) took half as long
// again as stepping through the ids: MAX copies the id of nearly every row.
constexpr const char *rangeSpanSql = "SELECT id FROM sessions WHERE start >= ? AND start < ?";
// How many rows rangeSpanSql finds, counted inside SQLite from the index alone: less than half
// the time of stepping out each id. With rangeEndsSql's ids it spans a read in the order of id;
// rows stored out of that order are found afterwards by rangeOutsideSql.
constexpr const char *rangeCountSql = "SELECT COUNT(*) FROM sessions WHERE start >= ? AND start < ?";
// rangeSql's rows whose ids lie outside [?4, ?5], in no order.
constexpr const char *rangeOutsideSql =
    "SELECT id, start, end, bundle_id, app_name, title, url, domain, project, kind\n"
    "FROM sessions\n"
    "WHERE start >= ?1 AND start < ?2 AND end > ?3 AND (id < ?4 OR id > ?5)";
// The ids of the first row starting at or after the first bound and of the last starting before
// the second, both found in the start index: of equal starts, the lowest id first and the
// highest last.
constexpr const char *rangeEndsSql =
    "SELECT (SELECT id FROM sessions WHERE start >= ?1 ORDER BY start, id LIMIT 1),\n"
    "       (SELECT id FROM sessions WHERE start < ?2 ORDER BY start DESC, id DESC LIMIT 1)";
// rangeSql's rows in order of id, read straight from the table between two ids rather than
// looked up one by one from the index: over twice as fast when those ids lie close together.
// Whether a row is in the range is told from its start and end as they are read (see
// idRangeCheck()): SQL's own comparisons took a tenth of the read.
constexpr const char *idRangeSql =
    "SELECT id, start, end, bundle_id, app_name, title, url, domain, project, kind\n"
    "FROM sessions NOT INDEXED\n"
    "WHERE id >= ? AND id <= ?";
constexpr const char *deleteBeforeSql = "DELETE FROM sessions WHERE end < ?";
constexpr const char *countSql = "SELECT COUNT(*) FROM sessions";
constexpr const char *earliestSql = "SELECT MIN(start) FROM sessions";
// Every row's length and start, in the order rows were stored.
constexpr const char *scanSql = "SELECT end - start, start FROM sessions ORDER BY id";
constexpr const char *appTotalsSql =
    "SELECT bundle_id, MAX(app_name), SUM(end - start) AS total FROM sessions\n"
    "GROUP BY bundle_id ORDER BY total DESC LIMIT ?";
constexpr const char *domainTotalsSql =
    "SELECT domain, domain, SUM(end - start) AS total FROM sessions\n"
    "WHERE domain IS NOT NULL GROUP BY domain ORDER BY total DESC LIMIT ?";

bool isDamage(int extendedCode)
{
    return StoreFileWatch::isDamage(extendedCode);
}

// The damage a statement on this thread met, until its queue takes it (Database::takeDamage()).
thread_local int t_damage = 0;

// Notes a failed call's code when it says the file is damaged.
void noteFailure(sqlite3 *db, int status)
{
    if (status == SQLITE_OK || status == SQLITE_ROW || status == SQLITE_DONE || !db)
        return;
    const int code = sqlite3_extended_errcode(db);
    if (isDamage(code))
        t_damage = code;
    else if (isDamage(status))
        t_damage = status;
}

// Finalizes on every path out of a call.
class DatabaseStatement {
public:
    DatabaseStatement(sqlite3 *db, const char *sql)
    {
        if (!db)
            return;
        if (const int status = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); status != SQLITE_OK) {
            noteFailure(db, status);
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    // A statement prepared once and kept in `cache` for the connection's life (writes repeated many
    // times in an import); reset and cleared after each use instead of finalized.
    DatabaseStatement(sqlite3 *db, sqlite3_stmt *&cache, const char *sql)
        : m_kept(true)
    {
        if (!db)
            return; // closed
        if (!cache) {
            if (const int status = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &cache, nullptr);
                status != SQLITE_OK) {
                noteFailure(db, status);
                sqlite3_finalize(cache);
                cache = nullptr;
            }
        }
        m_stmt = cache;
    }
    ~DatabaseStatement()
    {
        if (!m_kept) {
            sqlite3_finalize(m_stmt);
        } else if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    DatabaseStatement(const DatabaseStatement &) = delete;
    DatabaseStatement &operator=(const DatabaseStatement &) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt *get() const { return m_stmt; }

    void bind(int i, double v) { sqlite3_bind_double(m_stmt, i, v); }
    void bind(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    void bind(int i, int v) { sqlite3_bind_int(m_stmt, i, v); }
    void bind(int i, const QString &v)
    {
        const QByteArray utf8 = v.toUtf8();
        sqlite3_bind_text(m_stmt, i, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, const std::optional<QString> &v)
    {
        if (v)
            bind(i, *v);
        else
            sqlite3_bind_null(m_stmt, i);
    }

    int step()
    {
        const int status = sqlite3_step(m_stmt);
        if (status != SQLITE_ROW && status != SQLITE_DONE) [[unlikely]]
            noteFailure(sqlite3_db_handle(m_stmt), status);
        return status;
    }

    bool isNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }
    double real(int col) const { return sqlite3_column_double(m_stmt, col); }
    qint64 int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
    std::optional<QString> text(int col) const
    {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
        if (!bytes)
            return std::nullopt;
        return QString::fromUtf8(bytes, sqlite3_column_bytes(m_stmt, col));
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
    bool m_kept = false;
};

QString activityErrorText(sqlite3 *db)
{
    const char *msg = db ? sqlite3_errmsg(db) : nullptr;
    return msg ? QString::fromUtf8(msg) : QStringLiteral("unknown error");
}

// Table names reach PRAGMA table_info only from these constants, indexed by Database::Table.
constexpr const char *activityTableInfoSql[] = { "PRAGMA table_info(sessions)" };

} // namespace

// ---- Queue

// After close() every call finds nothing and writes nothing.
template <class F, class W>
auto Database::onQueue(F &&f, W &&whileWaiting) -> decltype(f())
{
    std::exception_ptr failure;
    if constexpr (std::is_void_v<decltype(f())>) {
        m_queue.sync([&] {
            try {
                openIfWaiting();
                if (m_db)
                    f();
                else if constexpr (!std::is_null_pointer_v<std::decay_t<W>>) {
                    if (m_waitingForSpace)
                        whileWaiting();
                }
            } catch (...) {
                failure = std::current_exception();
            }
            takeDamage();
        });
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<decltype(f())> out;
        m_queue.sync([&] {
            try {
                openIfWaiting();
                if (m_db)
                    out.emplace(f());
                else
                    out.emplace();
            } catch (...) {
                failure = std::current_exception();
            }
            takeDamage();
        });
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*out);
    }
}

// ---- Location

QString Database::directory()
{
    return DataFolder::path();
}

namespace {
std::atomic<Database *> g_sharedDatabase { nullptr };
}

namespace {
// The shared database, or why it could not be opened; made once.
struct SharedOpening {
    Database *database = nullptr;
    QString error;
    bool foreign = false;
};

SharedOpening &sharedOpening()
{
    static SharedOpening opening = [] {
        SharedOpening out;
        try {
            // Lives to the end of the process; closeShared() closes its connection.
            out.database = new Database(QDir(Database::directory()).filePath(QStringLiteral("activity.sqlite")));
        } catch (const DatabaseError &e) {
            out.error = e.description();
            out.foreign = e.kind() == DatabaseError::Kind::foreign;
        } catch (const std::exception &e) {
            out.error = QString::fromLocal8Bit(e.what());
        }
        g_sharedDatabase.store(out.database);
        return out;
    }();
    return opening;
}
} // namespace

Database &Database::shared()
{
    const SharedOpening &opening = sharedOpening();
    if (!opening.database)
        qFatal("%s", qUtf8Printable(opening.error));
    return *opening.database;
}

bool Database::openShared(QString *error, bool *foreignFile)
{
    const SharedOpening &opening = sharedOpening();
    if (!opening.database && error)
        *error = opening.error;
    if (foreignFile)
        *foreignFile = opening.foreign;
    return opening.database != nullptr;
}

void Database::closeShared()
{
    if (Database *database = g_sharedDatabase.load())
        database->close();
}

bool Database::sharedIsSaving()
{
    const Database *database = g_sharedDatabase.load();
    return !database || database->isSaving();
}

SavingState Database::sharedSavingState()
{
    const Database *database = g_sharedDatabase.load();
    return database ? database->savingState() : SavingState::saving;
}

SavingState Database::savingState() const
{
    if (m_damageKnown.load())
        return SavingState::damaged;
    return isSaving() ? SavingState::saving : SavingState::failing;
}

qint64 Database::fileSize()
{
    return fileSize(QDir(directory()).filePath(QStringLiteral("activity.sqlite")));
}

qint64 Database::fileSize(const QString &databasePath)
{
    qint64 total = 0;
    for (const char *suffix : { "", "-wal", "-shm" }) {
        struct stat st;
        if (::stat(QFile::encodeName(databasePath + QLatin1String(suffix)).constData(), &st) == 0 && S_ISREG(st.st_mode))
            total += static_cast<qint64>(st.st_size);
    }
    return total;
}

// ---- Opening

Database::Database(const QString &filePath)
    : m_path(filePath)
{
    QString folderError;
    if (!DataFolder::ensureExists(QFileInfo(filePath).absolutePath(), &folderError))
        throw std::runtime_error(folderError.toStdString());

    // Two connections setting up a new file at once (the program and a reader started beside it)
    // can be refused a lock without SQLite's busy wait: switching to WAL takes the write lock
    // while holding a read one. Such a refusal is not the file's fault; the setup is tried again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int attempt = 0;; ++attempt) {
        bool contended = false;
        bool noSpace = false;
        try {
            openConnection(&contended, &noSpace);
            break;
        } catch (const DatabaseError &) {
            if (noSpace) {
                // A start on a full disk records as a run whose disk fills does: what it records
                // waits, and the file is opened once there is space.
                m_waitingForSpace = true;
                m_saving.store(false);
                qWarning("Pellmora SQL error: the activity database cannot be opened: the disk is full. What is "
                         "recorded waits in memory and is written once there is space");
                return;
            }
            if (!contended || std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 << std::min(attempt, 4)));
    }
    // A full scan; let it run on the queue ahead of the first call instead of on the caller. The
    // first look at the files after it learns what the main file holds (its pages are read then).
    m_queue.async([this] {
        scanSessions();
        takeDamage();
        if (m_db && sqlite3_get_autocommit(m_db))
            fileIsWhole();
    });
}

void Database::openIfWaiting()
{
    if (m_db || !m_waitingForSpace || m_openRefused)
        return;
    bool contended = false;
    bool noSpace = false;
    try {
        openConnection(&contended, &noSpace);
    } catch (const DatabaseError &e) {
        m_saving.store(false);
        if (noSpace || contended)
            return; // still full (said at start), or another connection's moment: tried again
        // Not for want of space (another program's file put in its place, say): tried no more;
        // what waits stays in memory.
        m_openRefused = true;
        qWarning("Pellmora SQL error: the activity database cannot be opened (%s); what was recorded since the "
                 "start is not written",
                 qUtf8Printable(e.message()));
        return;
    }
    m_waitingForSpace = false;
    qInfo("Pellmora: there is space again; the activity database is open");
    m_watch.opened(m_db);
    scanSessions();
    writeUnsavedOnQueue();
    if (m_pendingCheck)
        checkOnQueue(std::exchange(m_pendingCheck, {}));
}

void Database::openConnection(bool *contended, bool *noSpace)
{
    // Every statement runs on the one queue, which already serializes use of the connection;
    // SQLite's own per-call locking would only double that (a third of a month's read).
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    // This runs on the caller's thread: what an earlier opening there met is not this file's.
    t_damage = 0;
    m_damaged = false;
    m_saving.store(true);
    // Nothing is written to a file before it is known to be ours or empty: first the main file as
    // it lies on disk, read without writing anything (and so also on a full disk).
    {
        // That read takes no lock: a file another connection is checkpointing into may read torn.
        // What it cannot read, the connection below reads again with its locks and its -wal.
        const auto onDisk = StoreOpening::inspectFile(m_path, activityTables(), nullptr);
        if (onDisk && onDisk->holding == StoreOpening::Holding::foreign)
            throw DatabaseError::foreign(StoreOpening::foreignMessage(m_path, QStringLiteral("activity history"), *onDisk));
    }
    if (sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        const QString message = sqlite3_extended_errcode(m_db) == SQLITE_CANTOPEN_SYMLINK
            ? StoreOpening::linkMessage(m_path)
            : activityErrorText(m_db);
        *noSpace = StoreOpening::lacksSpace(m_db);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw DatabaseError::open(message);
    }
    bool foreign = false;
    try {
        sqlite3_busy_timeout(m_db, 3000);
        // Switching to WAL rewrites the file's header: a file in another journal mode is checked
        // first, and one that fails is left exactly as it is (the background check reports it).
        QString mode;
        {
            DatabaseStatement current(m_db, "PRAGMA journal_mode");
            if (!current || current.step() != SQLITE_ROW)
                throw DatabaseError::execute(activityErrorText(m_db));
            mode = current.text(0).value_or(QString());
        }
        if (mode != QLatin1String("wal")) {
            DatabaseStatement check(m_db, "PRAGMA quick_check(1)");
            if (!check || check.step() != SQLITE_ROW)
                throw DatabaseError::execute(activityErrorText(m_db));
            if (check.text(0).value_or(QString()) != QLatin1String("ok")) {
                m_damaged = true;
                m_damageKnown.store(true);
                m_saving.store(false);
            }
        }
        if (!m_damaged) {
            // Once more through this connection, which also reads what the -wal holds.
            const auto finding = StoreOpening::inspect(m_db, activityTables());
            if (!finding)
                throw DatabaseError::execute(activityErrorText(m_db));
            if (finding->holding == StoreOpening::Holding::foreign) {
                foreign = true;
                StoreOpening::leaveLogAsItIs(m_db);
                throw DatabaseError::foreign(
                    StoreOpening::foreignMessage(m_path, QStringLiteral("activity history"), *finding));
            }
            // Only a new file takes it (an existing one keeps the size it was made with). Every
            // commit appends whole pages to the log, at new offsets the kernel writes out each
            // time: a session's row dirties its table's, its index's and the id counter's page,
            // which cost half as many bytes as 4 KiB pages, for reads nearly as fast.
            execute(("PRAGMA page_size = " + std::to_string(newFilePageSize)).c_str());
            execute("PRAGMA journal_mode = WAL");
            execute("PRAGMA synchronous = NORMAL");
            // SQLite's own checkpoint after a commit would fold the log into a file no one looked
            // at: the store checkpoints a long log itself, after the look (checkpointIfDue()).
            sqlite3_wal_autocheckpoint(m_db, 0);
            execute(activitySchemaScript);
            if (!columns(Table::sessions).contains(QStringLiteral("kind")))
                execute(addKindColumn);
        }
        // SQLite opens a file it cannot write read-only, and every later write would fail
        // unseen: such a file is an error here, as is one it cannot take a write lock on.
        if (sqlite3_db_readonly(m_db, "main") == 1)
            throw DatabaseError::execute(QStringLiteral("attempt to write a readonly database"));
        execute("BEGIN IMMEDIATE");
        execute("ROLLBACK");
        // A new file's tables live in the log until a checkpoint: put them in the main file now,
        // so a copy of it alone (a backup) is a whole database from the start.
        m_watch.opened(m_db);
        if (!m_damaged)
            checkpoint(SQLITE_CHECKPOINT_PASSIVE);
    } catch (...) {
        // Busy or locked, or refused a write on a file opened for writing: another connection's
        // setup was under way.
        const int code = sqlite3_errcode(m_db);
        t_damage = 0; // the error says it
        *contended = !foreign
            && (code == SQLITE_BUSY || code == SQLITE_LOCKED
                || (code == SQLITE_READONLY && sqlite3_db_readonly(m_db, "main") == 0));
        *noSpace = !foreign && StoreOpening::lacksSpace(m_db);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

Database::~Database()
{
    close();
}

void Database::close()
{
    m_queue.sync([this] { closeOnQueue(); });
}

void Database::closeOnQueue()
{
    openIfWaiting(); // the last chance for what a start on a full disk kept
    const bool neverOpened = m_waitingForSpace;
    m_waitingForSpace = false;
    // The last chance for what failed writes kept; what still waits is lost, and said so.
    if (m_db)
        writeUnsavedOnQueue();
    if (!m_unsaved.empty()) {
        const qsizetype lost = qsizetype(m_unsaved.size());
        const QString what = lost == 1 ? QStringLiteral("1 session") : QStringLiteral("%1 sessions").arg(lost);
        const QString why = neverOpened ? QStringLiteral("the disk is full") : activityErrorText(m_db);
        // A kept end of a stored row has no start of its own: its end tells when it was recorded.
        const Unsaved &first = m_unsaved.front();
        const Timestamp since = first.id ? first.end : first.start;
        qWarning("Pellmora: %s recorded since %s could not be written to %s (%s) and %s lost", qUtf8Printable(what),
                 qUtf8Printable(QDateTime::fromSecsSinceEpoch(qint64(since.secondsSince1970())).toString(Qt::ISODate)),
                 qUtf8Printable(m_path), qUtf8Printable(why), lost == 1 ? "is" : "are");
        tellFileEvent({ StoreFileEvent::Kind::unsavedLost, m_path, {}, QStringLiteral("%1 (%2)").arg(what, why) });
        m_unsaved.clear();
        m_unsavedCount.store(0);
    }
    if (!m_db)
        return;
    sqlite3_finalize(m_insertStatement);
    sqlite3_finalize(m_updateEndStatement);
    m_insertStatement = nullptr;
    m_updateEndStatement = nullptr;
    if (m_watch.deleted()) {
        // Only this connection still reaches the file: a whole copy goes back to its place, or
        // beside it. Nothing of it is done by its name at the close (SQLite would delete the
        // -wal and -shm named after it, another file's by then).
        tellFileEvent(m_watch.writeBack(m_db));
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    } else if (m_watch.detached()) {
        // Moved away: what the log held is in it; nothing of it is done by its old name.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    } else {
        // The last connection to close would checkpoint too, but only when it is the last one;
        // a damaged file keeps its log beside it, as it was.
        checkpointAndTruncate();
        if (m_damaged)
            sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void Database::setCheckpointInterval(double seconds)
{
    m_queue.sync([&] { m_checkpointInterval = seconds; });
}

void Database::setMonotonicClock(std::function<double()> clock)
{
    m_queue.sync([&] {
        m_clock = std::move(clock);
        m_lastCheckpoint.reset();
    });
}

void Database::setWallClock(std::function<Timestamp()> clock)
{
    m_queue.sync([&] { m_wallClock = std::move(clock); });
}

void Database::noteDeletion(bool everything)
{
    m_deletedAt.store((m_wallClock ? m_wallClock() : Timestamp::now()).secondsSince1970());
    if (everything)
        ++m_wipes;
    ++m_deletions;
}

namespace {
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

void Database::checkpointIfDue()
{
    takeDamage(); // what an earlier statement met keeps the log out of the file
    if (!m_db || m_damaged || !sqlite3_get_autocommit(m_db))
        return;
    // Every write looks at the files first: a look costs a few stat calls, and a fault is found
    // by the next write after it (the open session is written every 15 seconds).
    if (!fileIsWhole())
        return;
    if (m_watch.logGone()) {
        checkpoint(SQLITE_CHECKPOINT_TRUNCATE); // nothing waits where no one else can read it
        return;
    }
    const double now = m_clock ? m_clock() : steadySeconds();
    if (m_watch.logFrames() >= StoreFileWatch::longLog) {
        // What SQLite's own checkpoint would do after this commit, once looked at.
        m_lastCheckpoint = now;
        checkpoint(SQLITE_CHECKPOINT_PASSIVE);
        return;
    }
    if (!m_rowsCheckpointed) {
        // The first rows of a run go to the main file at once, and the interval starts there:
        // a new history's copy holds sessions after its first minutes, not after half an hour.
        m_rowsCheckpointed = true;
        m_lastCheckpoint = now;
        checkpoint(SQLITE_CHECKPOINT_PASSIVE);
        return;
    }
    if (!m_lastCheckpoint) {
        m_lastCheckpoint = now; // the interval starts with the first write
        if (m_checkpointInterval > 0)
            return;
    }
    if (now - *m_lastCheckpoint < m_checkpointInterval)
        return;
    m_lastCheckpoint = now;
    // Passive: never waits for readers; each page is copied once per interval, however often
    // it was written in it. A whole checkpoint lets the next write start the log over.
    checkpoint(SQLITE_CHECKPOINT_PASSIVE);
}

void Database::checkpointAndTruncate()
{
    takeDamage();
    if (!m_db || m_damaged || !fileIsWhole())
        return;
    checkpoint(SQLITE_CHECKPOINT_TRUNCATE);
    m_lastCheckpoint = m_clock ? m_clock() : steadySeconds();
}

void Database::checkpoint(int mode)
{
    // A checkpoint that finds the file damaged (SQLite checks the file's length against the
    // log's) says so as a statement does.
    int logFrames = 0;
    int copied = 0;
    const int status = sqlite3_wal_checkpoint_v2(m_db, "main", mode, &logFrames, &copied);
    noteFailure(m_db, status);
    takeDamage();
    if (m_damaged)
        return;
    m_watch.checkpointed(m_db, status == SQLITE_OK && logFrames == copied);
}

void Database::forgetFileLength()
{
    m_watch.forgetLength();
}

bool Database::fileIsWhole()
{
    if (!m_db || m_damaged)
        return false;
    return followFileFinding(m_watch.look(m_db));
}

bool Database::followFileFinding(const StoreFileWatch::Finding &finding)
{
    using Fault = StoreFileWatch::Fault;
    using Kind = StoreFileEvent::Kind;
    const QString file = m_path;
    switch (finding.fault) {
    case Fault::none:
        return true;
    case Fault::logDeleted:
        // The main file is whole and ours: what only the unlinked log still holds goes into it
        // now, and so does each later write (checkpointIfDue()).
        checkpoint(SQLITE_CHECKPOINT_TRUNCATE);
        return !m_damaged;
    case Fault::damaged:
        foundDamaged(finding.text);
        return false;
    case Fault::deleted:
        // Only this connection still reaches the file: recording goes on into it, and closing
        // writes it back (see closeOnQueue()). Nothing is damaged.
        if (m_watch.pathTaken())
            qWarning("Pellmora: another file was put in place of the activity database %s; Pellmora leaves it as it "
                     "is, records on into its own file and writes that beside it when it quits",
                     qUtf8Printable(file));
        else
            qWarning("Pellmora: the activity database %s was deleted; Pellmora records on into its own open copy and "
                     "writes it back there when it quits",
                     qUtf8Printable(file));
        tellFileEvent({ m_watch.pathTaken() ? Kind::replaced : Kind::deleted, file, {}, finding.text });
        return true;
    case Fault::pathTaken:
        qWarning("Pellmora: another file was put where the deleted activity database %s was; Pellmora leaves it as it "
                 "is and writes its own beside it when it quits",
                 qUtf8Printable(file));
        tellFileEvent({ Kind::pathTaken, file, {}, finding.text });
        return true;
    case Fault::noRoom:
        m_noRoomForCopy.store(true);
        qWarning("Pellmora: there is no room for the copy of the deleted activity database %s (%s); unless space is "
                 "freed before Pellmora quits, what it holds is lost",
                 qUtf8Printable(file), qUtf8Printable(finding.text));
        tellFileEvent({ Kind::noRoom, file, {}, finding.text });
        return true;
    case Fault::roomAgain:
        m_noRoomForCopy.store(false);
        qInfo("Pellmora: there is room again for the copy of the deleted activity database %s (%s)",
              qUtf8Printable(file), qUtf8Printable(finding.text));
        tellFileEvent({ Kind::roomAgain, file, {}, finding.text });
        return true;
    case Fault::moved:
        // Left where it went, whole: nothing more is written to it.
        m_damaged = true;
        m_saving.store(false);
        m_damageLogged = true;
        qWarning("Pellmora: the activity database %s was moved to another name or folder; Pellmora leaves it there "
                 "as it is and saves nothing more until it is started again",
                 qUtf8Printable(file));
        tellFileEvent({ Kind::moved, file, {}, finding.text });
        return false;
    }
    return false;
}

void Database::tellFileEvent(StoreFileEvent event)
{
    if (m_fileEventHandler)
        m_fileEventHandler(event);
    else
        m_waitingEvents.push_back(std::move(event));
}

void Database::setFileEventHandler(std::function<void(const StoreFileEvent &)> handler)
{
    m_queue.sync([&] {
        m_fileEventHandler = std::move(handler);
        if (m_fileEventHandler)
            for (const StoreFileEvent &event : std::exchange(m_waitingEvents, {}))
                m_fileEventHandler(event);
    });
}

void Database::execute(const char *script)
{
    QString error;
    if (!tryExecute(script, &error))
        throw DatabaseError::execute(error);
}

bool Database::tryExecute(const char *script, QString *error)
{
    if (!m_db) {
        if (error)
            *error = QStringLiteral("the database is closed");
        return false;
    }
    char *message = nullptr;
    const int status = sqlite3_exec(m_db, script, nullptr, nullptr, &message);
    if (status == SQLITE_OK)
        return true;
    noteFailure(m_db, status);
    if (error)
        *error = message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
    sqlite3_free(message);
    return false;
}

QStringList Database::columns(Table table)
{
    QStringList names;
    DatabaseStatement stmt(m_db, activityTableInfoSql[static_cast<int>(table)]);
    if (!stmt) {
        logSqlError();
        return names;
    }
    while (stmt.step() == SQLITE_ROW)
        if (auto name = stmt.text(1))
            names << *name;
    return names;
}

void Database::logSqlError()
{
    // Damage is said once, by takeDamage() after the call, or was said when it was found.
    if (m_damaged || isDamage(sqlite3_extended_errcode(m_db)))
        return;
    qWarning("Pellmora SQL error: %s", qUtf8Printable(activityErrorText(m_db)));
}

void Database::noteWrite(bool succeeded)
{
    if (succeeded) {
        m_saving.store(!m_damaged);
        m_failureTold = false;
        checkpointIfDue();
        return;
    }
    m_saving.store(false);
    // A damaged file was said once, when it was found; a write it refuses says nothing more.
    if (m_damaged)
        return;
    const QString message = activityErrorText(m_db);
    if (m_failureHandler && !std::exchange(m_failureTold, true))
        m_failureHandler(message);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (message != m_lastLogged || now - m_lastLoggedAt >= 60'000) {
        qWarning("Pellmora SQL error: %s", qUtf8Printable(message));
        m_lastLogged = message;
        m_lastLoggedAt = now;
    }
}

void Database::checkInBackground(std::function<void(bool, const QString &)> done)
{
    m_queue.async([this, done = std::move(done)] { checkOnQueue(done); });
}

void Database::checkOnQueue(std::function<void(bool, const QString &)> done)
{
    if (!m_db) {
        if (m_waitingForSpace)
            m_pendingCheck = std::move(done); // run once the file is open
        return;
    }
    QString finding;
    {
        // The first problem only: enough to know, and it bounds the work on a wrecked file.
        DatabaseStatement stmt(m_db, "PRAGMA quick_check(1)");
        if (!stmt)
            finding = activityErrorText(m_db);
        else if (stmt.step() == SQLITE_ROW)
            finding = stmt.text(0).value_or(QString());
        else
            finding = activityErrorText(m_db);
    }
    const bool passed = finding == QLatin1String("ok");
    t_damage = 0; // the check's own finding says it
    if (!passed) {
        if (!std::exchange(m_damageLogged, true))
            qWarning("Pellmora SQL error: the activity database failed its check (%s); it is left as it is",
                     qUtf8Printable(finding.simplified()));
        markDamaged(finding);
    }
    if (done)
        done(passed, finding);
}

void Database::setDamageHandler(std::function<void(const QString &finding)> handler)
{
    m_queue.sync([&] {
        m_damageHandler = std::move(handler);
        if (m_damageKnown.load() && !m_damageTold)
            markDamaged(QStringLiteral("the database is damaged"), m_damaged);
    });
}

void Database::setFailureHandler(std::function<void(const QString &reason)> handler)
{
    m_queue.sync([&] {
        m_failureHandler = std::move(handler);
        // A start on a full disk was said before anyone listened.
        if (!m_db && m_waitingForSpace && m_failureHandler && !std::exchange(m_failureTold, true))
            m_failureHandler(QStringLiteral("database or disk is full"));
    });
}

void Database::takeDamage()
{
    const int code = std::exchange(t_damage, 0);
    if (!code || (m_damaged && m_damageTold))
        return;
    foundDamaged(QString::fromUtf8(sqlite3_errstr(code)));
}

void Database::foundDamaged(const QString &finding)
{
    if (!std::exchange(m_damageLogged, true))
        qWarning("Pellmora SQL error: the activity database is damaged (%s); it is left as it is and nothing more is "
                 "written to it",
                 qUtf8Printable(finding));
    markDamaged(finding);
}

void Database::markDamaged(const QString &finding, bool refuseWrites)
{
    if (refuseWrites) {
        m_damaged = true;
        m_saving.store(false);
    }
    m_damageKnown.store(true);
    if (m_damageTold || !m_damageHandler)
        return;
    m_damageTold = true;
    m_damageHandler(finding);
}

namespace {
constexpr double secondsPerDay = 86'400;
qint64 dayOf(double seconds)
{
    return qint64(std::clamp(std::floor(seconds / secondsPerDay), -1e15, 1e15));
}
} // namespace

void Database::scanSessions()
{
    m_startOrder.reset();
    DatabaseStatement stmt(m_db, scanSql);
    if (!stmt) {
        logSqlError();
        return;
    }
    // The longest of the lengths that are not NULL, none below 0.
    double longest = 0;
    StartOrder order;
    int status;
    while ((status = stmt.step()) == SQLITE_ROW) {
        if (!stmt.isNull(0))
            longest = std::max(longest, stmt.real(0));
        // Only a number can lie in a range; a text or NULL start never does.
        const int type = sqlite3_column_type(stmt.get(), 1);
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
            noteStart(order, stmt.real(1));
    }
    m_longestSession = longest;
    if (status != SQLITE_DONE) {
        logSqlError();
        return;
    }
    const std::optional<qint64> version = dataVersion();
    if (!version)
        return;
    order.dataVersion = *version;
    m_startOrder = std::move(order);
}

void Database::noteStart(StartOrder &order, double start)
{
    if (start < order.latestStart) {
        if (std::isfinite(start))
            order.displacedDays.insert(dayOf(start));
    } else {
        order.latestStart = start;
    }
}

std::optional<qint64> Database::dataVersion()
{
    DatabaseStatement stmt(m_db, "PRAGMA data_version");
    if (!stmt || stmt.step() != SQLITE_ROW)
        return std::nullopt;
    return stmt.int64(0);
}

bool Database::storedInOrder(double from, double to)
{
    if (!m_startOrder)
        return false;
    // Rows another connection wrote were not seen: from now on every read counts.
    const std::optional<qint64> version = dataVersion();
    if (!version || *version != m_startOrder->dataVersion) {
        m_startOrder.reset();
        return false;
    }
    const auto displaced = m_startOrder->displacedDays.lower_bound(dayOf(from));
    return displaced == m_startOrder->displacedDays.end() || *displaced > dayOf(to);
}

double Database::lookBack()
{
    return onQueue([this] { return std::max(activityTwelveHours, m_longestSession + 1); });
}

// ---- Writes

std::optional<qint64> Database::insertOnQueue(const ActivitySample &sample, Timestamp start, Timestamp end)
{
    if (refusesWrites()) {
        noteWrite(false);
        return std::nullopt;
    }
    DatabaseStatement stmt(m_db, m_insertStatement, insertSql);
    if (!stmt) {
        logSqlError();
        return std::nullopt;
    }
    stmt.bind(1, start.secondsSince1970());
    stmt.bind(2, end.secondsSince1970());
    stmt.bind(3, sample.bundleID);
    stmt.bind(4, sample.appName);
    stmt.bind(5, sample.title);
    stmt.bind(6, stripUserInfo(sample.url));
    stmt.bind(7, sample.domain);
    stmt.bind(8, sample.project);
    stmt.bind(9, static_cast<int>(rawValue(sample.kind)));
    if (stmt.step() != SQLITE_DONE) {
        noteWrite(false);
        return std::nullopt;
    }
    noteWrite(true);
    m_longestSession = std::max(m_longestSession, end - start);
    if (m_startOrder)
        noteStart(*m_startOrder, start.secondsSince1970());
    return sqlite3_last_insert_rowid(m_db);
}

bool Database::updateEndOnQueue(qint64 id, Timestamp end, bool *failed)
{
    auto fail = [&] {
        if (failed)
            *failed = true;
        return false;
    };
    if (refusesWrites()) {
        noteWrite(false);
        return fail();
    }
    DatabaseStatement stmt(m_db, m_updateEndStatement, updateEndSql);
    if (!stmt) {
        logSqlError();
        return fail();
    }
    stmt.bind(1, end.secondsSince1970());
    stmt.bind(2, id);
    const int first = stmt.step();
    if (first == SQLITE_DONE)
        return false; // no such row: nothing failed
    if (first != SQLITE_ROW) {
        noteWrite(false);
        return fail();
    }
    const double length = stmt.real(0);
    if (stmt.step() != SQLITE_DONE) {
        noteWrite(false);
        return fail();
    }
    noteWrite(true);
    m_longestSession = std::max(m_longestSession, length);
    return true;
}

// A write that succeeds brings what earlier failed writes kept.
std::optional<qint64> Database::insert(const ActivitySample &sample, Timestamp start, Timestamp end)
{
    return onQueue([&] {
        const std::optional<qint64> id = insertOnQueue(sample, start, end);
        if (id && !m_unsaved.empty())
            writeUnsavedOnQueue();
        return id;
    });
}

bool Database::updateEnd(qint64 id, Timestamp end)
{
    return onQueue([&] {
        const bool updated = updateEndOnQueue(id, end);
        if (updated && !m_unsaved.empty())
            writeUnsavedOnQueue();
        return updated;
    });
}

bool Database::updateSample(qint64 id, const ActivitySample &sample, Timestamp end)
{
    return onQueue([&] { return updateSampleOnQueue(id, sample, end); });
}

void Database::insertOrKeep(const ActivitySample &sample, Timestamp start, Timestamp end)
{
    onQueue(
        [&] {
            if (insertOnQueue(sample, start, end))
                writeUnsavedOnQueue();
            else
                keepOnQueue(Unsaved { std::nullopt, sample, start, end });
        },
        [&] { keepOnQueue(Unsaved { std::nullopt, sample, start, end }); });
}

void Database::updateEndOrKeep(qint64 id, Timestamp end)
{
    onQueue(
        [&] {
            bool failed = false;
            if (updateEndOnQueue(id, end, &failed))
                writeUnsavedOnQueue();
            else if (failed)
                keepOnQueue(Unsaved { id, {}, {}, end });
        },
        [&] { keepOnQueue(Unsaved { id, {}, {}, end }); });
}

bool Database::writeUnsaved()
{
    return onQueue([this] { return writeUnsavedOnQueue(); });
}

void Database::keepOnQueue(Unsaved unsaved)
{
    if (m_damaged)
        return; // never written again
    // A row's end moves again: one update is enough.
    auto same = unsaved.id ? std::find_if(m_unsaved.begin(), m_unsaved.end(), [&](const Unsaved &u) { return u.id == unsaved.id; })
                           : m_unsaved.end();
    if (same != m_unsaved.end())
        same->end = std::max(same->end, unsaved.end);
    else
        m_unsaved.push_back(std::move(unsaved));
    // Memory is bounded: at most a day of sessions waits, the oldest go first.
    qsizetype dropped = 0;
    while (qsizetype(m_unsaved.size()) > maxUnsaved
           || (m_unsaved.size() > 1 && m_unsaved.back().end - m_unsaved.front().end > maxUnsavedSpan)) {
        m_unsaved.pop_front();
        ++dropped;
    }
    if (dropped && !m_unsavedDropLogged) {
        m_unsavedDropLogged = true;
        qWarning("Pellmora: the activity database has not been written for a day; older unsaved sessions are dropped");
    }
    m_unsavedCount.store(qsizetype(m_unsaved.size()));
}

bool Database::writeUnsavedOnQueue()
{
    if (m_unsaved.empty())
        return true;
    if (!m_db || refusesWrites())
        return false;
    // In chunks of one transaction each: a long outage's sessions cost a few commits, and a
    // chunk that fails is kept whole.
    constexpr size_t chunk = 1000;
    while (!m_unsaved.empty()) {
        if (!tryExecute("BEGIN IMMEDIATE")) {
            noteWrite(false);
            return false;
        }
        const size_t count = std::min(chunk, m_unsaved.size());
        bool failed = false;
        for (size_t i = 0; i < count && !failed; ++i) {
            const Unsaved &u = m_unsaved[i];
            if (u.id)
                updateEndOnQueue(*u.id, u.end, &failed); // a row that is gone is done with
            else
                failed = !insertOnQueue(u.sample, u.start, u.end);
        }
        QString error;
        if (failed || !tryExecute("COMMIT", &error)) {
            if (!sqlite3_get_autocommit(m_db))
                tryExecute("ROLLBACK");
            noteWrite(false);
            return false;
        }
        m_unsaved.erase(m_unsaved.begin(), m_unsaved.begin() + qsizetype(count));
        m_unsavedCount.store(qsizetype(m_unsaved.size()));
        noteWrite(true);
    }
    m_unsavedDropLogged = false;
    return true;
}

void Database::forgetUnsavedBefore(std::optional<Timestamp> date)
{
    if (!date)
        m_unsaved.clear();
    else
        std::erase_if(m_unsaved, [&](const Unsaved &u) { return u.end < *date; });
    m_unsavedCount.store(qsizetype(m_unsaved.size()));
}

bool Database::updateSampleOnQueue(qint64 id, const ActivitySample &sample, Timestamp end)
{
    if (refusesWrites()) {
        noteWrite(false);
        return false;
    }
    // Rare (a few times per browser window at most): prepared when needed.
    DatabaseStatement stmt(m_db,
                           "UPDATE sessions SET title = ?, url = ?, domain = ?, project = ?, end = MAX(end, ?) "
                           "WHERE id = ? RETURNING end - start");
    if (!stmt) {
        logSqlError();
        return false;
    }
    stmt.bind(1, sample.title);
    stmt.bind(2, stripUserInfo(sample.url));
    stmt.bind(3, sample.domain);
    stmt.bind(4, sample.project);
    stmt.bind(5, end.secondsSince1970());
    stmt.bind(6, id);
    const int first = stmt.step();
    if (first == SQLITE_DONE)
        return false;
    if (first != SQLITE_ROW) {
        noteWrite(false);
        return false;
    }
    const double length = stmt.real(0);
    if (stmt.step() != SQLITE_DONE) {
        noteWrite(false);
        return false;
    }
    noteWrite(true);
    m_longestSession = std::max(m_longestSession, length);
    return true;
}

// ---- Reads

namespace {
// Texts by their UTF-8 bytes in one open-addressing table. A month's read looks up five texts a
// row, a million rows, while the file's pages stream through the caches: a slot holds the hash
// and where the bytes are, so that a lookup touches the slot and the bytes and nothing else. The
// bytes are hashed eight at a time. Entries never move, so their bytes and texts can be pointed at.
class TextTable {
public:
    struct Entry {
        std::string_view bytes;
        const QString &text;
    };

    // The entry of `key`, made with the text make() gives when there is none.
    template <class Make>
    Entry get(std::string_view key, Make make)
    {
        if ((m_texts.size() + 1) * 2 > m_slots.size())
            grow();
        const quint64 h = hash(key);
        for (size_t i = size_t(h) & m_mask;; i = (i + 1) & m_mask) {
            Slot &slot = m_slots[i];
            if (!slot.bytes) {
                m_texts.push_back(make());
                slot = { h, keep(key), &m_texts.back(), quint32(key.size()) };
                return { std::string_view(slot.bytes, key.size()), *slot.text };
            }
            if (slot.hash == h && slot.size == key.size()
                && (key.empty() || std::memcmp(slot.bytes, key.data(), key.size()) == 0))
                return { std::string_view(slot.bytes, key.size()), *slot.text };
        }
    }

private:
    struct Slot {
        quint64 hash = 0;
        const char *bytes = nullptr; // null in a free slot
        // The text itself rather than its place in the list: finding an element of a deque
        // divides by its blocks' length, at every row.
        const QString *text = nullptr;
        quint32 size = 0;
    };

    static quint64 hash(std::string_view key) { return text::hashBytes(key.data(), key.size()); }

    // A copy of the bytes that stays where it is (never null, also for no bytes).
    const char *keep(std::string_view key)
    {
        constexpr size_t block = 64 * 1024;
        if (key.size() + 1 > m_room) {
            const size_t size = std::max(block, key.size() + 1);
            m_blocks.push_back(std::make_unique<char[]>(size));
            m_next = m_blocks.back().get();
            m_room = size;
        }
        char *at = m_next;
        // An empty text may come without an address, which memcpy must not be given.
        if (!key.empty())
            std::memcpy(at, key.data(), key.size());
        at[key.size()] = 0;
        m_next += key.size() + 1;
        m_room -= key.size() + 1;
        return at;
    }

    void grow()
    {
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(std::max<size_t>(64, m_slots.size() * 2)));
        m_mask = m_slots.size() - 1;
        for (const Slot &slot : old) {
            if (!slot.bytes)
                continue;
            size_t i = size_t(slot.hash) & m_mask;
            while (m_slots[i].bytes)
                i = (i + 1) & m_mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    std::deque<QString> m_texts;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char *m_next = nullptr;
    size_t m_room = 0;
};

class TextPool {
public:
    std::optional<QString> text(const DatabaseStatement &stmt, int col)
    {
        const std::optional<std::string_view> read = bytes(stmt, col);
        if (!read)
            return std::nullopt;
        const std::string_view key = *read;
        // Neighbouring rows often repeat a column's text: check the last one before hashing.
        Last &last = m_last[static_cast<size_t>(col) % m_last.size()];
        if (last.col == col && last.bytes == key)
            return last.value;
        const TextTable::Entry entry = m_texts.get(key, [&] { return fromUtf8(key); });
        last = {col, entry.bytes, entry.text};
        return entry.text;
    }

    // The shared text of a column, stable for the pool's life; null for NULL.
    const QString *pointer(const DatabaseStatement &stmt, int col)
    {
        const std::optional<std::string_view> read = bytes(stmt, col);
        if (!read)
            return nullptr;
        const std::string_view key = *read;
        return &m_texts.get(key, [&] { return fromUtf8(key); }).text;
    }

    // As pointer(), checking the column's last text before hashing: neighbouring rows often
    // repeat it.
    const QString *shared(const DatabaseStatement &stmt, int col)
    {
        const std::optional<std::string_view> read = bytes(stmt, col);
        if (!read)
            return nullptr;
        const std::string_view key = *read;
        LastShared &last = m_lastShared[static_cast<size_t>(col) % m_lastShared.size()];
        if (last.col == col && last.bytes == key)
            return last.text;
        const TextTable::Entry entry = m_texts.get(key, [&] { return fromUtf8(key); });
        last = {col, entry.bytes, &entry.text};
        return &entry.text;
    }

    // appName() as a shared text, stable for the pool's life.
    const QString *sharedName(const DatabaseStatement &stmt, int col)
    {
        static const QString unknown = QStringLiteral("Unknown");
        const std::optional<std::string_view> read = bytes(stmt, col);
        if (!read)
            return &unknown;
        const std::string_view key = *read;
        LastShared &last = m_lastName;
        if (last.col == col && last.bytes == key)
            return last.text;
        const TextTable::Entry entry = m_names.get(key, [&] { return withoutInvisibleMarks(*text(stmt, col)); });
        last = {col, entry.bytes, &entry.text};
        return &entry.text;
    }

    // The name without invisible marks, worked out once per distinct name.
    QString appName(const DatabaseStatement &stmt, int col)
    {
        const std::optional<std::string_view> read = bytes(stmt, col);
        if (!read)
            return QStringLiteral("Unknown");
        const std::string_view key = *read;
        return m_names.get(key, [&] { return withoutInvisibleMarks(*text(stmt, col)); }).text;
    }

private:
    static QString fromUtf8(std::string_view bytes) { return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())); }

    // A column's text as UTF-8 bytes, none for NULL. A file that stores UTF-8 hands its bytes
    // over as they are, without the copy that ends each text with a zero.
    std::optional<std::string_view> bytes(const DatabaseStatement &stmt, int col)
    {
        if (m_storesUtf8 < 0)
            m_storesUtf8 = storesUtf8(sqlite3_db_handle(stmt.get())) ? 1 : 0;
        if (m_storesUtf8 == 1) {
            // One call into the statement and the value's own accessors after it (each column
            // call does the statement's checks again). The value is only read on this thread.
            sqlite3_value *value = sqlite3_column_value(stmt.get(), col);
            const auto *blob = static_cast<const char *>(sqlite3_value_blob(value));
            if (blob)
                return std::string_view(blob, static_cast<size_t>(sqlite3_value_bytes(value)));
            // No bytes: an empty text, or NULL.
            if (sqlite3_value_type(value) == SQLITE_NULL)
                return std::nullopt;
            return std::string_view();
        }
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), col));
        if (!text)
            return std::nullopt;
        return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt.get(), col)));
    }

    static bool storesUtf8(sqlite3 *db)
    {
        sqlite3_stmt *pragma = nullptr;
        bool utf8 = false;
        if (sqlite3_prepare_v2(db, "PRAGMA encoding", -1, &pragma, nullptr) == SQLITE_OK && sqlite3_step(pragma) == SQLITE_ROW) {
            const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(pragma, 0));
            utf8 = name && std::string_view(name) == "UTF-8";
        }
        sqlite3_finalize(pragma);
        return utf8;
    }

    int m_storesUtf8 = -1; // not known yet
    struct Last {
        int col = -1;
        std::string_view bytes; // points into m_texts' key, which never moves
        QString value;
    };
    TextTable m_texts;
    TextTable m_names;
    std::array<Last, 10> m_last;
    struct LastShared {
        int col = -1;
        std::string_view bytes; // points into a map's key, which never moves
        const QString *text = nullptr;
    };
    std::array<LastShared, 10> m_lastShared;
    LastShared m_lastName;
};

// Whether a row of idRangeSql is one rangeSql finds: its start in [bounds[0], bounds[1]) and its end
// after bounds[2], compared as SQL compares them (NULL matches nothing, a text or blob sorts
// after every number); startOnly when only its start is in (rangeCountSql counts it). A row that
// is in has its start and end put into `row`, as readStoredRow() reads them.
enum class InRange { no, startOnly, yes };
InRange idRangeCheck(sqlite3_stmt *stmt, const std::array<double, 3> &bounds, StoredSessionRow &row)
{
    sqlite3_value *start = sqlite3_column_value(stmt, 1);
    const int startType = sqlite3_value_type(start);
    if (startType != SQLITE_FLOAT && startType != SQLITE_INTEGER)
        return InRange::no;
    const double s = sqlite3_value_double(start);
    if (!(s >= bounds[0] && s < bounds[1]))
        return InRange::no;
    sqlite3_value *end = sqlite3_column_value(stmt, 2);
    double e = 0;
    switch (sqlite3_value_type(end)) {
    case SQLITE_FLOAT:
    case SQLITE_INTEGER:
        e = sqlite3_value_double(end);
        if (!(e > bounds[2]))
            return InRange::startOnly;
        break;
    case SQLITE_NULL: return InRange::startOnly;
    default: e = sqlite3_value_double(end);
    }
    row.start = Timestamp::fromSecondsSince1970(s);
    row.end = Timestamp::fromSecondsSince1970(e);
    return InRange::yes;
}

// The columns of rangeSql's row after its start and end, its texts from `pool`.
void readStoredRest(const DatabaseStatement &stmt, TextPool &pool, StoredSessionRow &row)
{
    static const QString unknownBundle = QStringLiteral("unknown");
    static const QString noTitle;
    sqlite3_stmt *const raw = stmt.get();
    row.id = sqlite3_value_int64(sqlite3_column_value(raw, 0));
    const QString *bundleID = pool.shared(stmt, 3);
    row.bundleID = bundleID ? bundleID : &unknownBundle;
    row.appName = pool.sharedName(stmt, 4);
    const QString *title = pool.shared(stmt, 5);
    row.title = title ? title : &noTitle;
    row.url = pool.shared(stmt, 6);
    row.domain = pool.shared(stmt, 7);
    row.project = pool.shared(stmt, 8);
    // NULL and unknown values read as focus.
    row.kind = sessionKindFromRaw(sqlite3_value_int(sqlite3_column_value(raw, 9))).value_or(SessionKind::focus);
}

// One row of rangeSql's columns, its texts from `pool`.
void readStoredRow(const DatabaseStatement &stmt, TextPool &pool, StoredSessionRow &row)
{
    sqlite3_stmt *const raw = stmt.get();
    row.start = Timestamp::fromSecondsSince1970(sqlite3_value_double(sqlite3_column_value(raw, 1)));
    row.end = Timestamp::fromSecondsSince1970(sqlite3_value_double(sqlite3_column_value(raw, 2)));
    readStoredRest(stmt, pool, row);
}
} // namespace

ActivitySession StoredSessionRow::session() const
{
    ActivitySession s;
    s.id = id;
    s.start = start;
    s.end = end;
    s.bundleID = *bundleID;
    s.appName = *appName;
    s.title = *title;
    if (url)
        s.url = *url;
    if (domain)
        s.domain = *domain;
    if (project)
        s.project = *project;
    s.kind = kind;
    return s;
}

namespace {

// rangeSpanSql's answer.
struct RangeSpan {
    qint64 count = 0;
    qint64 firstID = 0;
    qint64 lastID = -1;
};

// rangeSpanSql prepared in `span`, answered for [earliest, to).
std::optional<RangeSpan> databaseRangeSpan(DatabaseStatement &span, double earliest, double to)
{
    if (!span)
        return std::nullopt;
    span.bind(1, earliest);
    span.bind(2, to);
    RangeSpan out { 0, 0, 0 };
    int status;
    while ((status = span.step()) == SQLITE_ROW) {
        const qint64 id = span.int64(0);
        if (out.count == 0 || id < out.firstID)
            out.firstID = id;
        if (out.count == 0 || id > out.lastID)
            out.lastID = id;
        ++out.count;
    }
    if (status != SQLITE_DONE)
        return std::nullopt;
    return out;
}

// Read-only connections of their own that share a big read: SQLite spends most of a month's.
class HelperReads {
public:
    // `count` connections to the file, or none when any cannot be opened (not a file others can
    // open, or not now): then one connection reads it all.
    HelperReads(const QString &path, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            auto helper = std::make_unique<Helper>();
            const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
            if (sqlite3_open_v2(QFile::encodeName(path).constData(), &helper->db, flags, nullptr) != SQLITE_OK) {
                m_helpers.clear();
                return;
            }
            sqlite3_busy_timeout(helper->db, 3000);
            // Pages are copied in, not mapped: a file another program cuts short during the read
            // then reads as damaged instead of ending the process, and mapping saved no measurable
            // processor time while it kept the month's pages resident for the read.
            m_helpers.push_back(std::move(helper));
        }
    }
    size_t size() const { return m_helpers.size(); }

    // idRangeSql's rows (bounds: earliest start, end and start of the range) handed to `visit` on
    // this thread, in order of id: the ids are cut into chunks of `chunkIDs`, read in turn by the
    // connections, each keeping at most two chunks that were not handed over yet. Returns how
    // many rows read had their start in the range. What `visit` throws ends the read and reaches
    // the caller.
    size_t read(qint64 firstID, qint64 lastID, qint64 chunkIDs, const std::array<double, 3> &bounds,
                const std::function<void(const StoredSessionRow &)> &visit)
    {
        size_t starts = 0;
        const qint64 chunkCount = (lastID - firstID) / chunkIDs + 1;
        const size_t helperCount = m_helpers.size();
        const size_t slotCount = 2 * helperCount;
        struct Slot {
            std::vector<StoredSessionRow> rows;
            size_t starts = 0;  // rows read whose start lies in the range, handed over or not
            qint64 chunk = -1; // the chunk the rows are of, once read
        };
        std::vector<Slot> slots(slotCount);
        std::mutex lock;
        std::condition_variable changed;
        qint64 handedOver = 0; // chunks before this one are done with
        bool stop = false;
        std::exception_ptr failure;
        std::optional<QString> sqlFailure;
        int damage = 0; // under `lock`: what a connection's SQLite said of a damaged file

        const auto readChunks = [&](size_t index, Helper &helper) {
            try {
                DatabaseStatement stmt(helper.db, helper.rows, idRangeSql);
                if (!stmt)
                    throw DatabaseError::execute(activityErrorText(helper.db));
                for (qint64 chunk = qint64(index); chunk < chunkCount; chunk += qint64(helperCount)) {
                    Slot &slot = slots[size_t(chunk) % slotCount];
                    {
                        std::unique_lock held(lock);
                        changed.wait(held, [&] { return stop || chunk < handedOver + qint64(slotCount); });
                        if (stop)
                            return;
                    }
                    // The slot is this connection's alone until it says the chunk is read.
                    slot.rows.clear();
                    slot.starts = 0;
                    const qint64 low = firstID + chunk * chunkIDs;
                    stmt.bind(1, low);
                    stmt.bind(2, std::min(lastID, low + chunkIDs - 1));
                    StoredSessionRow row;
                    int status;
                    while ((status = stmt.step()) == SQLITE_ROW) {
                        const InRange in = idRangeCheck(stmt.get(), bounds, row);
                        if (in == InRange::no)
                            continue;
                        ++slot.starts;
                        if (in == InRange::startOnly)
                            continue;
                        readStoredRest(stmt, helper.pool, row);
                        slot.rows.push_back(row);
                    }
                    sqlite3_reset(stmt.get());
                    std::lock_guard held(lock);
                    if (status != SQLITE_DONE && !sqlFailure)
                        sqlFailure = activityErrorText(helper.db);
                    if (t_damage)
                        damage = std::exchange(t_damage, 0);
                    slot.chunk = chunk;
                    changed.notify_all();
                }
            } catch (...) {
                std::lock_guard held(lock);
                if (t_damage)
                    damage = std::exchange(t_damage, 0);
                if (!failure)
                    failure = std::current_exception();
                stop = true;
                changed.notify_all();
            }
        };
        std::vector<std::thread> threads;
        for (size_t i = 0; i < helperCount; ++i)
            threads.emplace_back(readChunks, i, std::ref(*m_helpers[i]));
        const auto end = [&] {
            {
                std::lock_guard held(lock);
                stop = true;
            }
            changed.notify_all();
            for (std::thread &t : threads)
                t.join();
        };
        try {
            for (qint64 chunk = 0; chunk < chunkCount; ++chunk) {
                Slot &slot = slots[size_t(chunk) % slotCount];
                {
                    std::unique_lock held(lock);
                    changed.wait(held, [&] { return stop || slot.chunk == chunk; });
                    if (slot.chunk != chunk)
                        break; // a connection failed
                }
                for (const StoredSessionRow &row : slot.rows)
                    visit(row);
                starts += slot.starts;
                std::lock_guard held(lock);
                handedOver = chunk + 1;
                changed.notify_all();
            }
        } catch (...) {
            end();
            throw;
        }
        end();
        // The helpers' threads have ended: what they met is this thread's to say.
        if (damage)
            t_damage = damage;
        if (failure)
            std::rethrow_exception(failure);
        if (sqlFailure && !damage)
            qWarning("Pellmora SQL error: %s", qUtf8Printable(*sqlFailure));
        return starts;
    }

private:
    struct Helper {
        sqlite3 *db = nullptr;
        sqlite3_stmt *rows = nullptr;
        TextPool pool; // the texts of its rows, kept until the read ends
        ~Helper()
        {
            sqlite3_finalize(rows);
            sqlite3_close_v2(db);
        }
    };

    std::vector<std::unique_ptr<Helper>> m_helpers;
};

} // namespace

void Database::readOnQueue(Timestamp from, Timestamp to, const std::function<void(const StoredSessionRow &)> &visit,
                           const std::function<void(qint64)> &expect, bool anyOrder)
{
    const double lookBackSeconds = std::max(activityTwelveHours, m_longestSession + 1);
    const double earliest = from.secondsSince1970() - lookBackSeconds;
    // A big period stored in about the order of its start (as recording and imports write it) is
    // shared between helper connections. Told by two index lookups: the ids of the range's first
    // and last rows.
    std::unique_ptr<HelperReads> helpers;
    std::optional<RangeSpan> span;
    bool complete = false; // every row of the range lies in the span
    if (anyOrder) {
        // This thread hands the rows over while one helper reads them: more helpers ended a
        // million-row month sooner, but each reads the texts into a table of its own and they
        // fight for the caches, and on a busy machine the read took a fifth more processor time.
        const unsigned cores = std::thread::hardware_concurrency();
        // A connection of their own opens the file by its name, which may lead elsewhere now.
        const size_t helperCount = m_watch.detached() ? 0
            : m_parallelHelpers > 0                 ? size_t(m_parallelHelpers)
                                                    : (cores > 1 ? 1 : 0);
        DatabaseStatement ends(m_db, rangeEndsSql);
        if (helperCount > 0 && ends) {
            ends.bind(1, earliest);
            ends.bind(2, to.secondsSince1970());
            if (ends.step() == SQLITE_ROW && !ends.isNull(0) && !ends.isNull(1)
                && std::abs(ends.int64(1) - ends.int64(0)) >= m_parallelReadFrom) {
                helpers = std::make_unique<HelperReads>(m_path, helperCount);
                const qint64 firstID = std::min(ends.int64(0), ends.int64(1));
                const qint64 lastID = std::max(ends.int64(0), ends.int64(1));
                if (helpers->size() == 0) {
                    helpers.reset();
                } else if (storedInOrder(earliest, to.secondsSince1970())) {
                    // Every row of the range lies between the two ids: at most that many.
                    span = RangeSpan { lastID - firstID + 1, firstID, lastID };
                    complete = true;
                } else {
                    // The ids between the two ends and how many rows there are: when the rows
                    // lie between them, as the order they were stored in puts them, that is the
                    // span.
                    DatabaseStatement count(m_db, rangeCountSql);
                    if (count) {
                        count.bind(1, earliest);
                        count.bind(2, to.secondsSince1970());
                        if (count.step() == SQLITE_ROW)
                            span = RangeSpan { count.int64(0), firstID, lastID };
                    }
                }
            }
        }
    }
    if (!span && (expect || anyOrder)) {
        DatabaseStatement statement(m_db, rangeSpanSql);
        span = databaseRangeSpan(statement, earliest, to.secondsSince1970());
    }
    if (expect && span)
        expect(span->count);
    // Rows stored in about the order of their start lie between close ids; others, scattered
    // among other periods' rows, are looked up by start.
    const bool byID = anyOrder && span && span->count > 0 && span->lastID - span->firstID < 2 * span->count + 4096;
    const std::array<double, 3> bounds { earliest, to.secondsSince1970(), from.secondsSince1970() };
    const auto bindBounds = [&](DatabaseStatement &stmt) {
        for (size_t i = 0; i < bounds.size(); ++i)
            stmt.bind(1 + int(i), bounds[i]);
    };
    // Hands over the rows a statement finds; with `checkRange` (idRangeSql's rows) only those in
    // the range. Texts point into the pool, which keeps each distinct text once for the whole
    // read: a row copies none.
    const auto handOver = [&](DatabaseStatement &stmt, bool checkRange) {
        TextPool pool;
        StoredSessionRow row;
        while (stmt.step() == SQLITE_ROW) {
            if (!checkRange)
                readStoredRow(stmt, pool, row);
            else if (idRangeCheck(stmt.get(), bounds, row) == InRange::yes)
                readStoredRest(stmt, pool, row);
            else
                continue;
            visit(row);
        }
    };
    if (byID && helpers) {
        const size_t starts = helpers->read(span->firstID, span->lastID, m_parallelChunk, bounds, visit);
        // Fewer rows between the ends than the range holds: some were stored out of order (an
        // imported history); they come last.
        if (!complete && qint64(starts) < span->count) {
            DatabaseStatement outside(m_db, rangeOutsideSql);
            if (!outside) {
                logSqlError();
                return;
            }
            bindBounds(outside);
            outside.bind(4, span->firstID);
            outside.bind(5, span->lastID);
            handOver(outside, false);
        }
        return;
    }
    DatabaseStatement stmt(m_db, byID ? idRangeSql : rangeSql);
    if (!stmt) {
        logSqlError();
        return;
    }
    if (byID) {
        stmt.bind(1, span->firstID);
        stmt.bind(2, span->lastID);
    } else {
        bindBounds(stmt);
    }
    handOver(stmt, byID);
}

void Database::setParallelRead(qint64 fromRows, qint64 chunkIDs, int helpers)
{
    m_queue.sync([&] {
        m_parallelReadFrom = fromRows;
        m_parallelChunk = std::max<qint64>(chunkIDs, 1);
        m_parallelHelpers = std::max(helpers, 0);
    });
}

QList<ActivitySession> Database::querySessions(Timestamp from, Timestamp to)
{
    QList<ActivitySession> out;
    readOnQueue(from, to, [&out](const StoredSessionRow &row) { out.append(row.session()); });
    return out;
}

QList<ActivitySession> Database::sessions(Timestamp from, Timestamp to)
{
    return onQueue([&] { return querySessions(from, to); });
}

void Database::readSessions(Timestamp from, Timestamp to, const std::function<void(const ActivitySession &)> &visit)
{
    onQueue([&] { readOnQueue(from, to, [&visit](const StoredSessionRow &row) { visit(row.session()); }); });
}

void Database::readRows(Timestamp from, Timestamp to, const std::function<void(const StoredSessionRow &)> &visit,
                        const std::function<void(qint64)> &expect)
{
    onQueue([&] { readOnQueue(from, to, visit, expect, true); });
}

quint64 Database::changeStamp()
{
    return onQueue([this]() -> quint64 {
        if (!m_db)
            return 0;
        // Rows this connection changed, and SQLite's counter of commits by other connections.
        qint64 otherCommits = 0;
        DatabaseStatement stmt(m_db, "PRAGMA data_version");
        if (stmt && stmt.step() == SQLITE_ROW)
            otherCommits = stmt.int64(0);
        return quint64(sqlite3_total_changes64(m_db)) ^ (quint64(otherCommits) << 40);
    });
}

std::optional<qint64> Database::sessionCount(QString *failure)
{
    QString why = QStringLiteral("the database is closed"); // unless it is still open
    const std::optional<qint64> count = onQueue([&]() -> std::optional<qint64> {
        DatabaseStatement stmt(m_db, countSql);
        if (stmt && stmt.step() == SQLITE_ROW)
            return stmt.int64(0);
        why = isDamage(sqlite3_extended_errcode(m_db)) || m_damaged ? QStringLiteral("the database file is damaged")
                                                                    : activityErrorText(m_db);
        logSqlError();
        return std::nullopt;
    });
    if (!count && failure)
        *failure = why;
    return count;
}

std::optional<Timestamp> Database::earliestStart()
{
    return onQueue([this]() -> std::optional<Timestamp> {
        DatabaseStatement stmt(m_db, earliestSql);
        if (!stmt) {
            logSqlError();
            return std::nullopt;
        }
        if (stmt.step() != SQLITE_ROW || stmt.isNull(0))
            return std::nullopt;
        return Timestamp::fromSecondsSince1970(stmt.real(0));
    });
}

QList<NamedTotal> Database::totals(const char *sql, int limit)
{
    QList<NamedTotal> out;
    DatabaseStatement stmt(m_db, sql);
    if (!stmt) {
        logSqlError();
        return out;
    }
    stmt.bind(1, limit);
    while (stmt.step() == SQLITE_ROW) {
        const auto id = stmt.text(0);
        if (!id)
            continue;
        out.append(NamedTotal { *id, stmt.text(1).value_or(*id), stmt.real(2) });
    }
    return out;
}

QList<NamedTotal> Database::appTotals(int limit)
{
    return onQueue([&] { return totals(appTotalsSql, limit); });
}

QList<NamedTotal> Database::domainTotals(int limit)
{
    return onQueue([&] { return totals(domainTotalsSql, limit); });
}

// ---- Deletion

void Database::deleteSessions(Timestamp date)
{
    onQueue([&] {
        if (refusesWrites())
            throw DatabaseError::execute(QStringLiteral("the database is damaged and is left as it is"));
        std::optional<QString> failure;
        DatabaseStatement stmt(m_db, deleteBeforeSql);
        if (!stmt) {
            logSqlError();
            failure = activityErrorText(m_db);
        } else {
            stmt.bind(1, date.secondsSince1970());
            if (stmt.step() != SQLITE_DONE)
                failure = activityErrorText(m_db);
        }
        if (!failure) {
            // Kept sessions follow the same rule as the rows.
            forgetUnsavedBefore(date);
            noteDeletion(false);
        }
        // The space is given back even when nothing could be removed; a failed vacuum loses nothing.
        // The vacuum writes the compacted file into the log: the checkpoint puts it in place.
        tryExecute("VACUUM");
        forgetFileLength();
        checkpointAndTruncate();
        scanSessions();
        if (failure)
            throw DatabaseError::execute(*failure);
    });
}

void Database::deleteAll()
{
    onQueue([&] {
        if (refusesWrites())
            throw DatabaseError::execute(QStringLiteral("the database is damaged and is left as it is"));
        QString error;
        const bool deleted = tryExecute("DELETE FROM sessions", &error);
        if (deleted) {
            forgetUnsavedBefore(std::nullopt);
            noteDeletion(true);
        }
        tryExecute("VACUUM");
        forgetFileLength();
        checkpointAndTruncate();
        scanSessions();
        if (!deleted)
            throw DatabaseError::execute(error);
    });
}

bool Database::hasRow(qint64 id)
{
    return onQueue([&] {
        DatabaseStatement stmt(m_db, "SELECT 1 FROM sessions WHERE id = ?");
        if (!stmt) {
            logSqlError();
            return true;
        }
        stmt.bind(1, id);
        const int step = stmt.step();
        return step == SQLITE_ROW || step != SQLITE_DONE;
    });
}

// ---- Import merge

namespace {
struct Span {
    qint64 id;
    double start;
    double end;
};

// Only kind, bundle identifier, title and address decide which sessions may match. A key refers to
// a session that has them (stored or imported) instead of copying its texts, and the spans of a key,
// most often one, live inside the index: a large import is not held a second time.
struct MatchKey {
    SessionKind kind;
    const QString *bundleID;
    const QString *title;
    const QString *url; // without credentials

    friend bool operator==(const MatchKey &a, const MatchKey &b)
    {
        return a.kind == b.kind && *a.bundleID == *b.bundleID && *a.title == *b.title && *a.url == *b.url;
    }
};

size_t qHash(const MatchKey &k, size_t seed = 0)
{
    return qHashMulti(seed, int(k.kind), *k.bundleID, *k.title, *k.url);
}

const QString unknownBundle = QStringLiteral("unknown");
const QString noTitle;

constexpr const char *matchRangeSql =
    "SELECT id, start, end, bundle_id, title, url, kind\n"
    "FROM sessions\n"
    "WHERE start >= ? AND start < ? AND end > ?\n"
    "ORDER BY start";

const QString noAddress;

using Spans = QVarLengthArray<Span, 1>;
} // namespace

Database::ImportSummary Database::importSessions(const QList<ActivitySession> &imported)
{
    if (imported.isEmpty())
        return {};
    double earliest = imported.first().start.secondsSince1970();
    double latest = imported.first().end.secondsSince1970();
    for (const ActivitySession &s : imported) {
        earliest = std::min(earliest, s.start.secondsSince1970());
        latest = std::max(latest, s.end.secondsSince1970());
    }
    return onQueue([&] {
        return mergeOnQueue(imported, Timestamp::fromSecondsSince1970(earliest), Timestamp::fromSecondsSince1970(latest));
    });
}

Database::ImportSummary Database::mergeOnQueue(const QList<ActivitySession> &imported, Timestamp earliest, Timestamp latest)
{
    if (refusesWrites())
        throw DatabaseError::execute(QStringLiteral("the database is damaged and is left as it is"));
    // The stored sessions of the range as keys and spans only: a history that already holds the
    // file is not read back whole beside it. The texts are shared in `pool`.
    QHash<MatchKey, Spans> index;
    TextPool pool;
    {
        DatabaseStatement stmt(m_db, matchRangeSql);
        if (!stmt) {
            logSqlError();
            throw DatabaseError::execute(activityErrorText(m_db));
        }
        const double from = (earliest - 2).secondsSince1970();
        stmt.bind(1, from - std::max(activityTwelveHours, m_longestSession + 1));
        stmt.bind(2, (latest + 2).secondsSince1970());
        stmt.bind(3, from);
        // Keys repeat (a window, a page): the index holds far fewer keys than sessions, so it is
        // not sized for every session.
        while (stmt.step() == SQLITE_ROW) {
            const QString *bundle = pool.pointer(stmt, 3);
            const QString *title = pool.pointer(stmt, 4);
            const QString *url = pool.pointer(stmt, 5);
            const SessionKind kind = sessionKindFromRaw(sqlite3_column_int(stmt.get(), 6)).value_or(SessionKind::focus);
            index[MatchKey { kind, bundle ? bundle : &unknownBundle, title ? title : &noTitle, url ? url : &noAddress }]
                .push_back(Span { stmt.int64(0), stmt.real(1), stmt.real(2) });
        }
    }

    QString error;
    if (!tryExecute("BEGIN IMMEDIATE", &error)) {
        qWarning("Pellmora SQL error: %s", qUtf8Printable(error));
        throw DatabaseError::execute(error);
    }

    // Leaves the shared connection outside any transaction, so later writes commit on their own.
    auto abandon = [this](const QString &why) {
        if (!sqlite3_get_autocommit(m_db))
            tryExecute("ROLLBACK");
        qWarning("Pellmora SQL error: %s", qUtf8Printable(why));
        throw DatabaseError::execute(why);
    };

    // Addresses that lost their credentials, kept for the keys that point at them.
    std::deque<QString> strippedAddresses;
    std::vector<const ActivitySession *> order;
    order.reserve(imported.size());
    for (const ActivitySession &s : imported)
        order.push_back(&s);
    std::stable_sort(order.begin(), order.end(),
                     [](const ActivitySession *x, const ActivitySession *y) { return x->start < y->start; });

    ImportSummary summary;
    for (const ActivitySession *session : order) {
        const double a = session->start.secondsSince1970();
        const double b = session->end.secondsSince1970();
        // Stored addresses never carry credentials, so the file's must not either to match them.
        const std::optional<QString> url = stripUserInfo(session->url);
        const QString *address = &noAddress;
        if (url && session->url && url->constData() == session->url->constData())
            address = &*session->url;
        else if (url)
            address = &strippedAddresses.emplace_back(*url);
        Spans &spans = index[MatchKey { session->kind, &session->bundleID, &session->title, address }];

        const auto firstAfter = std::lower_bound(spans.begin(), spans.end(), b + 1,
                                                 [](const Span &s, double t) { return s.start < t; });
        const qsizetype i = firstAfter - spans.begin();
        Span *match = nullptr;
        for (qsizetype c = i - 1; c >= 0 && c >= i - 2; --c) {
            Span &candidate = spans[c];
            const double overlap = std::min(candidate.end, b) - std::max(candidate.start, a);
            if (std::abs(candidate.start - a) <= 1
                || (overlap > 0 && overlap >= 0.5 * std::min(candidate.end - candidate.start, b - a))) {
                match = &candidate;
                break;
            }
        }

        if (match && b <= match->end + 1) {
            ++summary.duplicates;
        } else if (match) {
            if (updateEndOnQueue(match->id, session->end)) {
                match->end = b;
                ++summary.extended;
            } else if (sqlite3_get_autocommit(m_db)) {
                abandon(activityErrorText(m_db));
            }
        } else {
            const ActivitySample sample { session->bundleID, session->appName, session->title, url,
                                          session->domain,   session->project, session->kind };
            if (const auto rowID = insertOnQueue(sample, session->start, session->end)) {
                const auto at = std::upper_bound(spans.begin(), spans.end(), a,
                                                 [](double t, const Span &s) { return t < s.start; });
                spans.insert(at, Span { *rowID, a, b });
                ++summary.added;
            } else if (sqlite3_get_autocommit(m_db)) {
                // SQLite rolled the whole transaction back; carrying on would write outside it.
                abandon(activityErrorText(m_db));
            }
        }
    }

    if (!tryExecute("COMMIT", &error))
        abandon(error);
    checkpointIfDue();
    return summary;
}

} // namespace pellmora
