#pragma once

// The resource store's queue-side state, shared by the files that make up ResourceStore: the
// schema and its migration, the writes, the queries and the summaries.

#include "Storage/ResourceStore.h"

#include "Platform/SerialQueue.h"
#include "Storage/StoreFileWatch.h"
#include "Storage/StoreOpening.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QtDebug>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace pellmora {

// Conversions between values and columns.
namespace resourcecolumns {

inline constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

// ---- conversions into columns ----

inline int64_t timeColumn(const QDateTime &date)
{
    return date.toMSecsSinceEpoch() / 1000; // truncates toward zero
}

inline double secondsSince1970(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

inline int64_t saturating(uint64_t value)
{
    return value > uint64_t(int64Max) ? int64Max : int64_t(value);
}

// Never a non-finite number on disk: NaN reads as 0, infinities clamp to the 64-bit range.
inline int64_t rateColumn(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9.2233720368547758e18)
        return int64Max;
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<int64_t>::min();
    return int64_t(value);
}

inline double realColumn(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

inline int64_t mibColumn(uint64_t bytes)
{
    return int64_t(bytes >> 20);
}

inline int thousandths(double share)
{
    if (!(share > 0))
        return 0; // negative and NaN
    if (share > 1)
        share = 1;
    return int(std::lround(share * 1000.0));
}

inline int int32Column(int64_t value)
{
    return int(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
        std::numeric_limits<int32_t>::max()));
}

// The first whole second later than `after`, or no bound. Times of second and minute rows are
// whole seconds, so this one lower bound replaces "later than": with two lower bounds SQLite
// may range over the range's start and filter, reading every earlier page again.
inline double firstAfter(const std::optional<QDateTime> &after)
{
    return after ? std::floor(secondsSince1970(*after)) + 1.0 : -1.0e18;
}

inline int limitColumn(int64_t limit)
{
    return int(std::clamp<int64_t>(limit, 0, std::numeric_limits<int32_t>::max()));
}

inline int bucketColumn(int64_t bucket, int64_t least)
{
    return int(std::clamp<int64_t>(bucket, least, std::numeric_limits<int32_t>::max()));
}

// ---- conversions back ----

inline QDateTime dateFromSeconds(int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

inline QDateTime dateFromReal(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(int64_t(std::llround(seconds * 1000.0)), Qt::UTC);
}

inline uint64_t bytesFrom(int64_t value)
{
    return value < 0 ? 0 : uint64_t(value);
}

// A mean of bytes, truncated toward zero; negative (and NaN) reads 0.
inline uint64_t bytesFromMean(double value)
{
    if (!(value > 0))
        return 0;
    if (value >= 1.8446744073709552e19)
        return std::numeric_limits<uint64_t>::max();
    return uint64_t(value);
}

inline QString errorText(sqlite3 *db)
{
    const char *message = db ? sqlite3_errmsg(db) : nullptr;
    return message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
}

inline void logSqlError(sqlite3 *db)
{
    qWarning("Pellmora resource log SQL error: %s", qUtf8Printable(errorText(db)));
}

} // namespace resourcecolumns

// A column added to a table after its first release.
struct AddedColumn {
    const char *name;
    const char *alter; // the whole ALTER TABLE text
};

class ResourceStore::Connection {
public:
    ~Connection() { close(false); }

    // Finalizes the kept statements and closes; with `checkpoint`, first copies the write-ahead
    // log into the main file and truncates it.
    void close(bool checkpoint)
    {
        for (sqlite3_stmt *stmt : std::as_const(m_cache))
            sqlite3_finalize(stmt);
        m_cache.clear();
        if (!db)
            return;
        if (watch && watch->deleted()) {
            // Only this connection still reaches the file: a whole copy goes back to its place,
            // or beside it. Nothing of it is done by its name at the close (SQLite would delete
            // the -wal and -shm named after it, another file's by then).
            if (checkpoint)
                tellFileEvent(watch->writeBack(db));
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        } else if (watch && watch->detached()) {
            // Moved away: what the log held is in it; nothing of it is done by its old name.
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        } else {
            if (checkpoint && !damaged)
                checkpointAndTruncate();
            // A file left as it is keeps its log beside it, even from SQLite's own checkpoint at
            // the close.
            if (damaged)
                sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        }
        sqlite3_close_v2(db);
        db = nullptr;
    }

    sqlite3 *db = nullptr;

    // One prepared statement: reset and unbound when it goes out of scope. Statements of the
    // hot write paths are kept prepared for the life of the connection.
    class Statement {
    public:
        Statement(Connection &connection, const char *sql, bool keep = false)
            : m_keep(keep)
        {
            if (!connection.db)
                return; // closed
            if (keep) {
                auto found = connection.m_cache.find(sql);
                if (found != connection.m_cache.end()) {
                    m_stmt = found.value();
                    return;
                }
            }
            const unsigned flags = keep ? SQLITE_PREPARE_PERSISTENT : 0;
            if (sqlite3_prepare_v3(connection.db, sql, -1, flags, &m_stmt, nullptr) != SQLITE_OK
                || !m_stmt) {
                resourcecolumns::logSqlError(connection.db);
                sqlite3_finalize(m_stmt);
                m_stmt = nullptr;
                return;
            }
            if (keep)
                connection.m_cache.insert(sql, m_stmt);
        }
        // Built from constant pieces (an IN list of "?").
        Statement(Connection &connection, const QByteArray &sql)
        {
            if (!connection.db)
                return; // closed
            if (sqlite3_prepare_v2(connection.db, sql.constData(), int(sql.size()), &m_stmt, nullptr)
                    != SQLITE_OK
                || !m_stmt) {
                resourcecolumns::logSqlError(connection.db);
                sqlite3_finalize(m_stmt);
                m_stmt = nullptr;
            }
        }
        ~Statement()
        {
            if (!m_stmt)
                return;
            if (m_keep) {
                sqlite3_reset(m_stmt);
                sqlite3_clear_bindings(m_stmt);
            } else {
                sqlite3_finalize(m_stmt);
            }
        }
        Statement(const Statement &) = delete;
        Statement &operator=(const Statement &) = delete;

        explicit operator bool() const { return m_stmt != nullptr; }
        sqlite3_stmt *handle() const { return m_stmt; }

        void bind(int index, int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
        void bind32(int index, int value) { sqlite3_bind_int(m_stmt, index, value); }
        void bind(int index, double value) { sqlite3_bind_double(m_stmt, index, value); }
        void bind(int index, const QString &text)
        {
            const QByteArray utf8 = text.toUtf8();
            sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        void bindNull(int index) { sqlite3_bind_null(m_stmt, index); }
        void bind(int index, const std::optional<int64_t> &value)
        {
            value ? bind(index, *value) : bindNull(index);
        }
        // The range's start and end as parameters `first` and `first + 1`.
        void bindRange(const ResourceRange &range, int first = 1)
        {
            bind(first, resourcecolumns::secondsSince1970(range.start));
            bind(first + 1, resourcecolumns::secondsSince1970(range.end));
        }

        int step() { return sqlite3_step(m_stmt); }
        bool next() { return step() == SQLITE_ROW; }

        bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
        int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
        double real(int column) const { return sqlite3_column_double(m_stmt, column); }
        QString text(int column) const
        {
            const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
            return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
        }
        std::optional<QString> optionalText(int column) const
        {
            if (isNull(column))
                return std::nullopt;
            return text(column);
        }
        // The column's UTF-8 bytes, valid until the next step.
        QByteArray rawText(int column) const
        {
            const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
            return QByteArray::fromRawData(data, data ? sqlite3_column_bytes(m_stmt, column) : 0);
        }

    private:
        sqlite3_stmt *m_stmt = nullptr;
        bool m_keep = false;
    };

    // Runs a text without parameters; the error text when it fails.
    std::optional<QString> execute(const char *sql)
    {
        if (!db)
            return QStringLiteral("the database is closed");
        char *message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
            return std::nullopt;
        QString text = message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
        sqlite3_free(message);
        return text;
    }

    // ---- opening (ResourceStoreSchema.cpp) ----

    // What a file of the store holds (StoreOpening).
    static const StoreOpening::Tables &tables();
    // Journal mode, tables and added columns; the error text when the file cannot take them or
    // is another program's (nothing is written to such a file). Tables that could not be
    // completed for want of space leave schemaWhole false; a disk too full for any of it leaves
    // setUpWhole false too, and ensureSchema() tries the whole setup again.
    std::optional<QString> setUp();
    // The setup's steps; `noSpace` tells a failure for want of space.
    std::optional<QString> prepare(bool *noSpace);
    // SQLite's quick check; a file that fails it is left as it is. Kept for the setup while that
    // waits for space.
    void check(std::function<void(bool passed, const QString &finding)> done);
    // Tables, added columns and the back-fill; the first failure's text.
    std::optional<QString> buildSchema();
    // True once the tables are whole; tries again to complete them while they are not.
    bool ensureSchema();
    std::optional<QString> addColumns(const char *tableInfo, const AddedColumn *columns, size_t count);
    void backfillConfigs();
    // Moves second rows kept in the older keyed-index table into the rowid table.
    void reshapeSecondsTable();

    // ---- ids and writes (ResourceStoreWrites.cpp) ----

    std::optional<int64_t> configID(const QString &key, const QString &label);
    std::optional<int64_t> appID(const QString &key, const std::optional<QString> &name);
    std::optional<int64_t> frontID(const std::optional<QString> &front);
    void clearCaches();
    void addEvent(ResourceEventKind kind, const std::optional<EventApp> &app, const QString &detail,
        std::optional<uint64_t> bytes, double at);
    // A minute and second rows (none, or those that wait with it) in one transaction.
    void writeMinute(const SystemMinute &m, const std::vector<AppMinute> &apps, WriteMode mode,
        const std::vector<SystemSecond> &seconds, WriteMode secondsMode);
    void writeMinuteRows(const SystemMinute &m, const std::vector<AppMinute> &apps, WriteMode mode);
    void writeAppMinute(const AppMinute &a);
    void writeSeconds(const std::vector<SystemSecond> &rows, WriteMode mode);
    void writeSecondRows(const std::vector<SystemSecond> &rows, WriteMode mode);
    void writeSecondRow(const SystemSecond &s, WriteMode mode);
    // The event's insert; false when it was not stored.
    bool writeEventRow(ResourceEventKind kind, const std::optional<EventApp> &app, const QString &detail,
        std::optional<uint64_t> bytes, double at);
    void deleteBefore(const char *sql, double before);
    // A write's step: a failure is logged.
    void checked(int step);
    void begin();
    // True when the transaction was stored whole.
    bool commit();

    // ---- rows that failed writes left (ResourceStoreWrites.cpp) ----

    // A write that could not be stored (a full disk, tables not complete yet) keeps its rows in
    // memory, at most a day of each kind, the oldest dropped first; they are written after the
    // next write that is stored, and at closing. A file that failed its check or is closed keeps
    // nothing.
    struct KeptMinute {
        SystemMinute minute;
        std::vector<AppMinute> apps;
        WriteMode mode = WriteMode::replace;
    };
    struct KeptEvent {
        ResourceEventKind kind = ResourceEventKind::freeze;
        std::optional<EventApp> app;
        QString detail;
        std::optional<uint64_t> bytes;
        double at = 0;
    };
    static constexpr size_t maxKeptSeconds = 86'400; // a day at one row a second
    static constexpr size_t maxKeptMinutes = 1'440;
    static constexpr size_t maxKeptEvents = 10'000;
    static constexpr double maxKeptSpan = 86'400;
    bool keeps() const { return db && !damaged; }
    void keepSeconds(const std::vector<SystemSecond> &rows, WriteMode mode);
    void keepMinute(const SystemMinute &m, const std::vector<AppMinute> &apps, WriteMode mode);
    void keepEvent(KeptEvent event);
    // Drops the oldest beyond the bounds (one log line until the rows are written again).
    void boundKept();
    // Writes what was kept, oldest first, in transactions of a bounded size; true when nothing
    // is left waiting. A transaction that fails is kept whole.
    bool writeKept();
    // Forgets kept rows that retention or deletion removes from the file.
    void forgetKeptBefore(double minuteCut, double secondCut);
    void forgetKept();
    void countKept();
    bool hasKept() const { return !keptSeconds.empty() || !keptMinutes.empty() || !keptEvents.empty(); }
    // A passive checkpoint when the interval has passed since the last one; outside transactions.
    void checkpointIfDue();
    // Copies what the log holds into the main file now, without waiting for readers.
    void checkpointPassive();
    void checkpointAndTruncate();
    // A checkpoint of `mode`; one that finds the file damaged is logged as a failed write.
    void checkpoint(int mode);
    double monotonicNow() const;
    void noteFailure(const QString &message);

    // ---- the files under other programs' hands (ResourceStoreWrites.cpp) ----

    // Whether the files are as the connection wrote them (StoreFileWatch); a fault found is said
    // once and leaves the file as it is. After every write and before every checkpoint.
    bool filesWhole();
    // A failed call's code that says the file is damaged marks it so, once.
    void noteDamage(int extendedCode);
    // Marks the file damaged: nothing more is written to it; logs the finding and tells the
    // handler, each once.
    void markDamaged(const QString &finding);
    // What a finding of the file watch that is not damage does (deleted, moved, no room ...);
    // false when nothing more may be written to the file.
    bool followFileFinding(const StoreFileWatch::Finding &finding);
    // Tells the file event handler, or keeps the event until there is one.
    void tellFileEvent(StoreFileEvent event);
    // At closing: what failed writes kept and could not write is lost; said once.
    void tellKeptLost();
    // True once the file was found damaged (said once, when found): it is left as it is.
    bool refuseWrite();

    // ---- reading rows back (ResourceStoreQueries.cpp) ----

    static SystemSecond readSecond(const Statement &row);

    // Every row of a stepped statement, each made by `readRow` (a row it answers with nothing
    // is skipped).
    template <class ReadRow>
    static auto rowsOf(Statement &query, ReadRow &&readRow);

    // The skeleton of the range queries: prepares `sql`, binds the range as ?1 and ?2 (or, with
    // a bucket length, the length as ?1 and the range as ?2 and ?3), lets `more` bind the rest
    // and reads every row. No rows when the text does not prepare (the error is logged).
    template <class ReadRow>
    auto rangeRows(const char *sql, const ResourceRange &range, ReadRow &&readRow, std::optional<int> bucket = {},
        const std::function<void(Statement &)> &more = {});
    // The first column of the first row of a range query (a count), 0 when there is none.
    int64_t rangeCount(const char *sql, const ResourceRange &range, const std::function<void(Statement &)> &more = {})
    {
        Statement q(*this, sql);
        if (!q)
            return 0;
        q.bindRange(range);
        if (more)
            more(q);
        return q.next() ? q.integer(0) : 0;
    }

    bool damaged = false;
    std::unique_ptr<StoreFileWatch> watch; // the queue's connection only
    std::atomic<bool> damageKnown {false}; // any thread
    bool damageLogged = false;
    bool damageTold = false;
    std::function<void(const QString &)> damageHandler;
    std::function<void(const QString &)> failureHandler;
    std::function<void(const StoreFileEvent &)> fileEventHandler;
    std::vector<StoreFileEvent> waitingEvents;
    // The file was deleted and no folder has room for its copy. Any thread.
    std::atomic<bool> noRoomForCopy {false};
    // The path no longer leads to the file: no reader may open it by its name. Any thread.
    std::atomic<bool> detached {false};
    bool failureTold = false; // since the last write that was stored
    bool setUpWhole = true;
    // False while the setup waits for space: nothing can be read then, and reads do not try.
    std::atomic<bool> readable {true};
    std::function<void(bool, const QString &)> pendingCheck;
    bool schemaWhole = true;
    bool writeFailed = false; // in the write under way
    std::atomic<bool> saving {true};
    std::deque<std::pair<SystemSecond, WriteMode>> keptSeconds;
    std::deque<KeptMinute> keptMinutes;
    std::deque<KeptEvent> keptEvents;
    std::atomic<size_t> keptRows {0}; // any thread
    bool keptDropLogged = false;
    double checkpointInterval = ResourceStore::defaultCheckpointInterval;
    std::function<double()> clock;
    std::optional<double> lastCheckpoint;
    bool rowsCheckpointed = false;
    bool minuteCheckpointed = false;
    QString lastFailure;
    qint64 lastFailureAt = 0;

    QHash<QString, int64_t> configIDs;
    QHash<QString, int64_t> appIDs;
    QHash<QString, QString> appNames;

private:
    QHash<const char *, sqlite3_stmt *> m_cache;
};

// Read-only connections to the store's file, kept open between queries. WAL lets them read while
// the queue writes, each from the last commit before its statement began.
class ResourceStore::Readers {
public:
    explicit Readers(const QString &path);
    ~Readers();

    // A free connection, or a new one; null when the file cannot be opened for reading.
    std::unique_ptr<Connection> take();
    void give(std::unique_ptr<Connection> connection);
    // Closes the free connections; the ones in use close when they are given back.
    void closeAll();

private:
    QByteArray m_path;
    std::mutex m_mutex;
    bool m_closed = false;
    std::vector<std::unique_ptr<Connection>> m_free;
};

namespace resourcecolumns {

template <class T>
struct IsOptional : std::false_type { };
template <class T>
struct IsOptional<std::optional<T>> : std::true_type { };

} // namespace resourcecolumns

template <class ReadRow>
auto ResourceStore::Connection::rowsOf(Statement &query, ReadRow &&readRow)
{
    using Made = std::invoke_result_t<ReadRow &, const Statement &>;
    if constexpr (resourcecolumns::IsOptional<Made>::value) {
        std::vector<typename Made::value_type> out;
        while (query.next())
            if (auto row = readRow(std::as_const(query)))
                out.push_back(std::move(*row));
        return out;
    } else {
        std::vector<Made> out;
        while (query.next())
            out.push_back(readRow(std::as_const(query)));
        return out;
    }
}

template <class ReadRow>
auto ResourceStore::Connection::rangeRows(const char *sql, const ResourceRange &range, ReadRow &&readRow,
    std::optional<int> bucket, const std::function<void(Statement &)> &more)
{
    Statement q(*this, sql);
    using Rows = decltype(rowsOf(q, readRow));
    if (!q)
        return Rows();
    if (bucket) {
        q.bind32(1, *bucket);
        q.bindRange(range, 2);
    } else {
        q.bindRange(range);
    }
    if (more)
        more(q);
    return rowsOf(q, readRow);
}

template <class Read>
auto ResourceStore::read(Read &&query) -> decltype(query(static_cast<Connection *>(nullptr)))
{
    flush();
    if (!m_connection->readable.load())
        return decltype(query(static_cast<Connection *>(nullptr))) {};
    if (std::unique_ptr<Connection> reader = m_connection->detached.load() ? nullptr : m_readers->take()) {
        auto result = query(reader.get());
        m_readers->give(std::move(reader));
        return result;
    }
    return m_queue->syncResult([&] { return query(m_connection.get()); });
}

} // namespace pellmora
