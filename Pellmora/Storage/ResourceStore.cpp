#include "Storage/ResourceStore.h"

#include "Platform/DataFolder.h"
#include "Platform/SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QtDebug>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pellmora {

namespace {

constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

// ---- conversions into columns ----

int64_t timeColumn(const QDateTime &date)
{
    return date.toMSecsSinceEpoch() / 1000; // truncates toward zero
}

double secondsSince1970(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

int64_t saturating(uint64_t value)
{
    return value > uint64_t(int64Max) ? int64Max : int64_t(value);
}

// Never a non-finite number on disk: NaN reads as 0, infinities clamp to the 64-bit range.
int64_t rateColumn(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9.2233720368547758e18)
        return int64Max;
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<int64_t>::min();
    return int64_t(value);
}

double realColumn(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

int64_t mibColumn(uint64_t bytes)
{
    return int64_t(bytes >> 20);
}

int thousandths(double share)
{
    if (!(share > 0))
        return 0; // negative and NaN
    if (share > 1)
        share = 1;
    return int(std::lround(share * 1000.0));
}

int int32Column(int64_t value)
{
    return int(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
        std::numeric_limits<int32_t>::max()));
}

// The first whole second later than `after`, or no bound. Times of second and minute rows are
// whole seconds, so this one lower bound replaces "later than": with two lower bounds SQLite
// may range over the range's start and filter, reading every earlier page again.
double firstAfter(const std::optional<QDateTime> &after)
{
    return after ? std::floor(secondsSince1970(*after)) + 1.0 : -1.0e18;
}

int limitColumn(int64_t limit)
{
    return int(std::clamp<int64_t>(limit, 0, std::numeric_limits<int32_t>::max()));
}

int bucketColumn(int64_t bucket, int64_t least)
{
    return int(std::clamp<int64_t>(bucket, least, std::numeric_limits<int32_t>::max()));
}

// ---- conversions back ----

QDateTime dateFromSeconds(int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

QDateTime dateFromReal(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(int64_t(std::llround(seconds * 1000.0)), Qt::UTC);
}

uint64_t bytesFrom(int64_t value)
{
    return value < 0 ? 0 : uint64_t(value);
}

// A mean of bytes, truncated toward zero; negative (and NaN) reads 0.
uint64_t bytesFromMean(double value)
{
    if (!(value > 0))
        return 0;
    if (value >= 1.8446744073709552e19)
        return std::numeric_limits<uint64_t>::max();
    return uint64_t(value);
}

void logSqlError(sqlite3 *db)
{
    const char *message = db ? sqlite3_errmsg(db) : nullptr;
    qWarning("Pellmora resource log SQL error: %s", message ? message : "unknown error");
}

// ---- statement texts (constants only; every value is bound) ----

const char *const schemaScript = R"SQL(
CREATE TABLE IF NOT EXISTS apps (
  id INTEGER PRIMARY KEY,
  key TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS system_minutes (
  minute INTEGER PRIMARY KEY,
  cpu REAL NOT NULL,
  cpu_peak REAL NOT NULL,
  cpu_p REAL NOT NULL,
  cpu_e REAL NOT NULL,
  mem_used INTEGER NOT NULL,
  mem_total INTEGER NOT NULL,
  compressed INTEGER NOT NULL,
  swap_used INTEGER NOT NULL,
  swap_in INTEGER NOT NULL,
  swap_out INTEGER NOT NULL,
  pressure INTEGER NOT NULL,
  thermal INTEGER NOT NULL,
  lag_ms INTEGER NOT NULL,
  front INTEGER
);
CREATE TABLE IF NOT EXISTS app_minutes (
  minute INTEGER NOT NULL,
  app INTEGER NOT NULL,
  cpu REAL NOT NULL,
  cpu_peak REAL NOT NULL,
  pcore REAL,
  memory INTEGER NOT NULL,
  mem_peak INTEGER NOT NULL,
  resident INTEGER NOT NULL,
  pageins INTEGER NOT NULL,
  front REAL NOT NULL,
  state INTEGER NOT NULL,
  processes INTEGER NOT NULL,
  PRIMARY KEY (minute, app)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS app_minutes_app ON app_minutes(app, minute);
CREATE TABLE IF NOT EXISTS events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at REAL NOT NULL,
  kind TEXT NOT NULL,
  app INTEGER,
  detail TEXT NOT NULL DEFAULT '',
  bytes INTEGER
);
CREATE INDEX IF NOT EXISTS events_at ON events(at);
CREATE TABLE IF NOT EXISTS configs (
  id INTEGER PRIMARY KEY,
  key TEXT NOT NULL UNIQUE,
  label TEXT NOT NULL,
  first_seen REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS system_seconds (
  ts INTEGER PRIMARY KEY,
  cpu INTEGER NOT NULL,
  cpu_p INTEGER NOT NULL,
  cpu_e INTEGER NOT NULL,
  mem_mb INTEGER NOT NULL,
  comp_mb INTEGER NOT NULL,
  swap_mb INTEGER NOT NULL,
  pressure INTEGER NOT NULL,
  thermal INTEGER NOT NULL,
  ram_r INTEGER NOT NULL,
  ram_w INTEGER NOT NULL,
  ssd_r INTEGER NOT NULL,
  ssd_w INTEGER NOT NULL,
  swap_in INTEGER NOT NULL,
  swap_out INTEGER NOT NULL,
  lag_ms INTEGER NOT NULL,
  idle_s INTEGER NOT NULL,
  state INTEGER NOT NULL,
  front INTEGER
) WITHOUT ROWID;
)SQL";

struct AddedColumn {
    const char *name;
    const char *alter; // the whole ALTER TABLE text
};

const AddedColumn systemMinuteColumns[] = {
    {"ram_r", "ALTER TABLE system_minutes ADD COLUMN ram_r INTEGER NOT NULL DEFAULT 0"},
    {"ram_w", "ALTER TABLE system_minutes ADD COLUMN ram_w INTEGER NOT NULL DEFAULT 0"},
    {"ram_peak", "ALTER TABLE system_minutes ADD COLUMN ram_peak INTEGER NOT NULL DEFAULT 0"},
    {"ssd_r", "ALTER TABLE system_minutes ADD COLUMN ssd_r INTEGER NOT NULL DEFAULT 0"},
    {"ssd_w", "ALTER TABLE system_minutes ADD COLUMN ssd_w INTEGER NOT NULL DEFAULT 0"},
    {"ssd_peak", "ALTER TABLE system_minutes ADD COLUMN ssd_peak INTEGER NOT NULL DEFAULT 0"},
    {"ssd_wait_us", "ALTER TABLE system_minutes ADD COLUMN ssd_wait_us INTEGER NOT NULL DEFAULT 0"},
    {"active_s", "ALTER TABLE system_minutes ADD COLUMN active_s INTEGER NOT NULL DEFAULT 0"},
    {"idle_s", "ALTER TABLE system_minutes ADD COLUMN idle_s INTEGER NOT NULL DEFAULT 0"},
    {"away_s", "ALTER TABLE system_minutes ADD COLUMN away_s INTEGER NOT NULL DEFAULT 0"},
    {"paused_s", "ALTER TABLE system_minutes ADD COLUMN paused_s INTEGER NOT NULL DEFAULT 0"},
    {"switches", "ALTER TABLE system_minutes ADD COLUMN switches INTEGER NOT NULL DEFAULT 0"},
    {"apps_open", "ALTER TABLE system_minutes ADD COLUMN apps_open INTEGER NOT NULL DEFAULT 0"},
    {"procs", "ALTER TABLE system_minutes ADD COLUMN procs INTEGER NOT NULL DEFAULT 0"},
    {"battery", "ALTER TABLE system_minutes ADD COLUMN battery INTEGER"},
    {"on_ac", "ALTER TABLE system_minutes ADD COLUMN on_ac INTEGER"},
    {"low_power", "ALTER TABLE system_minutes ADD COLUMN low_power INTEGER NOT NULL DEFAULT 0"},
    {"temp", "ALTER TABLE system_minutes ADD COLUMN temp REAL"},
    {"config", "ALTER TABLE system_minutes ADD COLUMN config INTEGER"},
    {"frozen_avg", "ALTER TABLE system_minutes ADD COLUMN frozen_avg REAL NOT NULL DEFAULT 0"},
    {"eff_avg", "ALTER TABLE system_minutes ADD COLUMN eff_avg REAL NOT NULL DEFAULT 0"},
    {"frozen_mb", "ALTER TABLE system_minutes ADD COLUMN frozen_mb INTEGER NOT NULL DEFAULT 0"},
};

const AddedColumn appMinuteColumns[] = {
    {"disk_r", "ALTER TABLE app_minutes ADD COLUMN disk_r INTEGER NOT NULL DEFAULT 0"},
    {"disk_w", "ALTER TABLE app_minutes ADD COLUMN disk_w INTEGER NOT NULL DEFAULT 0"},
    {"energy_mj", "ALTER TABLE app_minutes ADD COLUMN energy_mj INTEGER NOT NULL DEFAULT 0"},
    {"wakeups", "ALTER TABLE app_minutes ADD COLUMN wakeups INTEGER NOT NULL DEFAULT 0"},
};

#define PM_MINUTE_COLUMNS                                                                          \
    " (minute, cpu, cpu_peak, cpu_p, cpu_e, mem_used, mem_total, compressed, swap_used, swap_in, " \
    "swap_out, pressure, thermal, lag_ms, front, ram_r, ram_w, ram_peak, ssd_r, ssd_w, ssd_peak, " \
    "ssd_wait_us, active_s, idle_s, away_s, paused_s, switches, apps_open, procs, battery, "       \
    "on_ac, low_power, temp, config, frozen_avg, eff_avg, frozen_mb) VALUES (?, ?, ?, ?, ?, ?, ?, " \
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
const char *const insertMinute = "INSERT OR REPLACE INTO system_minutes" PM_MINUTE_COLUMNS;
const char *const insertMinuteKeep = "INSERT OR IGNORE INTO system_minutes" PM_MINUTE_COLUMNS;
#undef PM_MINUTE_COLUMNS

const char *const insertAppMinute
    = "INSERT OR REPLACE INTO app_minutes (minute, app, cpu, cpu_peak, pcore, memory, mem_peak, "
      "resident, pageins, front, state, processes, disk_r, disk_w, energy_mj, wakeups) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

#define PM_SECOND_COLUMNS                                                                          \
    " (ts, cpu, cpu_p, cpu_e, mem_mb, comp_mb, swap_mb, pressure, thermal, ram_r, ram_w, ssd_r, "  \
    "ssd_w, swap_in, swap_out, lag_ms, idle_s, state, front) "                                     \
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
const char *const insertSecond = "INSERT OR REPLACE INTO system_seconds" PM_SECOND_COLUMNS;
const char *const insertSecondKeep = "INSERT OR IGNORE INTO system_seconds" PM_SECOND_COLUMNS;
#undef PM_SECOND_COLUMNS

const char *const insertEvent = "INSERT INTO events (at, kind, app, detail, bytes) VALUES (?, ?, ?, ?, ?)";

const char *const upsertConfig = "INSERT INTO configs (key, label, first_seen) VALUES (?1, ?2, ?3)\n"
                                 "ON CONFLICT(key) DO UPDATE SET label = excluded.label RETURNING id";
const char *const upsertAppUnnamed = "INSERT INTO apps (key, name) VALUES (?1, ?1) ON CONFLICT(key) "
                                     "DO UPDATE SET key = key RETURNING id, name";
const char *const upsertAppNamed = "INSERT INTO apps (key, name) VALUES (?1, ?2) ON CONFLICT(key) "
                                   "DO UPDATE SET name = excluded.name RETURNING id, name";
const char *const renameApp = "UPDATE apps SET name = ? WHERE id = ?";

const char *const selectMinutes
    = "SELECT s.minute, s.cpu, s.cpu_peak, s.cpu_p, s.cpu_e, s.mem_used, s.mem_total, "
      "s.compressed, s.swap_used, s.swap_in, s.swap_out, s.pressure, s.thermal, s.lag_ms, a.key, "
      "s.ram_r, s.ram_w, s.ram_peak, s.ssd_r, s.ssd_w, s.ssd_peak, s.ssd_wait_us, s.active_s, "
      "s.idle_s, s.away_s, s.paused_s, s.switches, s.apps_open, s.procs, s.battery, s.on_ac, "
      "s.low_power, s.temp, c.label "
      "FROM system_minutes s LEFT JOIN apps a ON a.id = s.front LEFT JOIN configs c ON c.id = s.config "
      "WHERE s.minute >= ? AND s.minute < ? ORDER BY s.minute";

const char *const selectAppMinutes
    = "SELECT m.minute, a.key, a.name, m.cpu, m.cpu_peak, m.pcore, m.memory, m.mem_peak, "
      "m.resident, m.pageins, m.front, m.state, m.processes, m.disk_r, m.disk_w, m.energy_mj, "
      "m.wakeups FROM app_minutes m JOIN apps a ON a.id = m.app "
      "WHERE m.minute >= ? AND m.minute < ? ORDER BY m.minute, m.memory DESC";

// The same rows, a page of whole minutes from ?3 on: up to the (?4 + 1)th distinct minute. One
// lower and one upper bound each, so every page is an index range of its own.
const char *const selectAppMinutesPage
    = "SELECT m.minute, a.key, a.name, m.cpu, m.cpu_peak, m.pcore, m.memory, m.mem_peak, "
      "m.resident, m.pageins, m.front, m.state, m.processes, m.disk_r, m.disk_w, m.energy_mj, "
      "m.wakeups FROM app_minutes m JOIN apps a ON a.id = m.app "
      "WHERE m.minute >= MAX(?1, ?3) AND m.minute < COALESCE("
      "(SELECT minute FROM app_minutes WHERE minute >= MAX(?1, ?3) AND minute < ?2 "
      "GROUP BY minute ORDER BY minute LIMIT 1 OFFSET ?4), ?2) "
      "ORDER BY m.minute, m.memory DESC";

const char *const selectEvents = "SELECT e.id, e.at, e.kind, a.key, a.name, e.detail, e.bytes "
                                 "FROM events e LEFT JOIN apps a ON a.id = e.app "
                                 "WHERE e.at >= ? AND e.at < ? ORDER BY e.at DESC LIMIT ?";

#define PM_SECONDS_SELECT                                                                          \
    "SELECT s.ts, s.cpu, s.cpu_p, s.cpu_e, s.mem_mb, s.comp_mb, s.swap_mb, s.pressure, "           \
    "s.thermal, s.ram_r, s.ram_w, s.ssd_r, s.ssd_w, s.swap_in, s.swap_out, s.lag_ms, s.idle_s, "   \
    "s.state, a.key FROM system_seconds s LEFT JOIN apps a ON a.id = s.front "
const char *const selectSecondsPage
    = PM_SECONDS_SELECT "WHERE s.ts >= MAX(?1, ?3) AND s.ts < ?2 ORDER BY s.ts LIMIT ?4";
const char *const selectWorstByLag
    = PM_SECONDS_SELECT "WHERE s.ts >= ? AND s.ts < ? ORDER BY lag_ms DESC LIMIT ?";
const char *const selectWorstBySSD
    = PM_SECONDS_SELECT "WHERE s.ts >= ? AND s.ts < ? ORDER BY ssd_r + ssd_w DESC LIMIT ?";
const char *const selectWorstByRAM
    = PM_SECONDS_SELECT "WHERE s.ts >= ? AND s.ts < ? ORDER BY ram_r + ram_w DESC LIMIT ?";
const char *const selectWorstByCPU
    = PM_SECONDS_SELECT "WHERE s.ts >= ? AND s.ts < ? ORDER BY cpu DESC LIMIT ?";
#undef PM_SECONDS_SELECT

const char *const countSeconds = "SELECT COUNT(*) FROM system_seconds WHERE ts >= ? AND ts < ?";
const char *const selectEarliestMinute = "SELECT MIN(minute) FROM system_minutes";
const char *const countEventsOfKind = "SELECT COUNT(*) FROM events WHERE at >= ? AND at < ? AND kind = ?";

// Application summaries are summed here rather than with GROUP BY: grouping a month of rows
// by application makes SQLite sort them all, which costs several times the scan itself.
const char *const selectAppMinuteFigures
    = "SELECT app, cpu, cpu_peak, pcore, memory, mem_peak, resident, pageins, front, state, disk_r, "
      "disk_w, energy_mj, wakeups FROM app_minutes WHERE minute >= ? AND minute < ?";
const char *const selectAppNames = "SELECT id, key, name FROM apps";

const char *const selectSystemSeries
    = "SELECT (minute / ?1) * ?1 AS b, AVG(cpu), MAX(cpu_peak), AVG(cpu_p), AVG(cpu_e), "
      "AVG(mem_used), MAX(swap_used), SUM(swap_in), SUM(swap_out), MAX(pressure), "
      "SUM(pressure >= 2), MAX(lag_ms), COUNT(*), AVG(ram_r), AVG(ram_w), MAX(ram_peak), "
      "AVG(ssd_r), AVG(ssd_w), MAX(ssd_peak), SUM(active_s), SUM(idle_s), SUM(away_s), "
      "SUM(switches) FROM system_minutes WHERE minute >= ?2 AND minute < ?3 GROUP BY b ORDER BY b";

const char *const selectSecondsSeries
    = "SELECT (ts / ?1) * ?1 AS b, AVG(cpu), MAX(cpu), AVG(ram_r), AVG(ram_w), MAX(ram_r + ram_w), "
      "AVG(ssd_r), AVG(ssd_w), MAX(ssd_r + ssd_w), MAX(swap_mb), MAX(pressure), MAX(lag_ms) "
      "FROM system_seconds WHERE ts >= ?2 AND ts < ?3 GROUP BY b ORDER BY b";

const char *const selectHourProfiles
    = "SELECT CAST(strftime('%H', minute, 'unixepoch', 'localtime') AS INTEGER) AS h, "
      "SUM(active_s), SUM(idle_s), SUM(away_s), SUM(switches), AVG(mem_used), SUM(swap_in), "
      "SUM(pressure >= 2), AVG(cpu), COUNT(*), MAX(lag_ms) "
      "FROM system_minutes WHERE minute >= ? AND minute < ? GROUP BY h ORDER BY h";

const char *const appMemorySeriesHead
    = "SELECT (m.minute / ?1) * ?1 AS b, a.key, a.name, AVG(m.memory) "
      "FROM app_minutes m JOIN apps a ON a.id = m.app "
      "WHERE m.minute >= ?2 AND m.minute < ?3 AND a.key IN (";
const char *const appMemorySeriesTail = ")\nGROUP BY b, m.app ORDER BY b";

const char *const selectConfigGroups
    = "SELECT c.id, c.key, c.label, MIN(m.minute), COUNT(*), SUM(m.pressure >= 2), "
      "SUM(m.pressure >= 4), SUM(m.swap_in), "
      "SUM(m.lag_ms >= 500 OR m.pressure >= 4 OR m.swap_in >= 268435456), SUM(m.lag_ms >= 500), "
      "AVG(m.cpu), AVG(m.mem_used), AVG(m.swap_used), AVG(m.frozen_avg), AVG(m.eff_avg), "
      "AVG(m.frozen_mb), SUM(m.active_s + m.idle_s + m.away_s + m.paused_s = 0) "
      "FROM system_minutes m JOIN configs c ON c.id = m.config "
      "WHERE m.minute >= ? AND m.minute < ? "
      "AND (m.active_s >= 30 OR m.active_s + m.idle_s + m.away_s + m.paused_s = 0) "
      "GROUP BY c.id ORDER BY c.key = 'off' DESC, MIN(m.minute)";

const char *const pruneMinutes = "DELETE FROM system_minutes WHERE minute < ?";
const char *const pruneAppMinutes = "DELETE FROM app_minutes WHERE minute < ?";
const char *const pruneEvents = "DELETE FROM events WHERE at < ?";
const char *const pruneSeconds = "DELETE FROM system_seconds WHERE ts < ?";
const char *const pruneApps
    = "DELETE FROM apps WHERE id NOT IN (SELECT app FROM app_minutes) "
      "AND id NOT IN (SELECT front FROM system_minutes WHERE front IS NOT NULL) "
      "AND id NOT IN (SELECT front FROM system_seconds WHERE front IS NOT NULL) "
      "AND id NOT IN (SELECT app FROM events WHERE app IS NOT NULL)";
const char *const pruneConfigs
    = "DELETE FROM configs WHERE id NOT IN (SELECT config FROM system_minutes WHERE config IS NOT NULL)";
const char *const deleteEverything
    = "DELETE FROM system_minutes; DELETE FROM system_seconds; DELETE FROM app_minutes; "
      "DELETE FROM events; DELETE FROM apps; DELETE FROM configs;";

const char *const selectSwitchEvents
    = "SELECT at, kind FROM events WHERE kind IN ('optimizerOn', 'optimizerOff') ORDER BY at";
const char *const backfillOff = "UPDATE system_minutes SET config = ?1 WHERE config IS NULL";
const char *const backfillOn = "UPDATE system_minutes SET config = ?1 WHERE minute >= ?2 AND minute < ?3";

} // namespace

// ---------------------------------------------------------------------------------------------
// The connection and everything that runs on the store's queue.

class ResourceStore::Connection {
public:
    ~Connection()
    {
        for (sqlite3_stmt *stmt : std::as_const(m_cache))
            sqlite3_finalize(stmt);
        if (db)
            sqlite3_close_v2(db);
    }

    sqlite3 *db = nullptr;

    // One prepared statement: reset and unbound when it goes out of scope. Statements of the
    // hot write paths are kept prepared for the life of the connection.
    class Statement {
    public:
        Statement(Connection &connection, const char *sql, bool keep = false)
            : m_keep(keep)
        {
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
                logSqlError(connection.db);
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
            if (sqlite3_prepare_v2(connection.db, sql.constData(), int(sql.size()), &m_stmt, nullptr)
                    != SQLITE_OK
                || !m_stmt) {
                logSqlError(connection.db);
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
        void bindRange(const ResourceRange &range)
        {
            bind(1, secondsSince1970(range.start));
            bind(2, secondsSince1970(range.end));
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
        char *message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
            return std::nullopt;
        QString text = message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
        sqlite3_free(message);
        return text;
    }

    // ---- opening ----

    void addColumns(const char *tableInfo, const AddedColumn *columns, size_t count)
    {
        QSet<QString> present;
        {
            Statement info(*this, tableInfo);
            if (info) {
                while (info.next())
                    present.insert(info.text(1));
            }
        }
        for (size_t i = 0; i < count; ++i) {
            if (!present.contains(QLatin1String(columns[i].name)))
                execute(columns[i].alter); // a column that cannot be added is skipped
        }
    }

    void backfillConfigs()
    {
        {
            Statement version(*this, "PRAGMA user_version");
            if (version && version.next() && version.integer(0) >= 2)
                return;
        }
        struct Interval {
            double start;
            double end;
        };
        std::vector<Interval> intervals;
        {
            Statement switches(*this, selectSwitchEvents);
            if (switches) {
                bool open = false;
                double start = 0;
                while (switches.next()) {
                    const double at = switches.real(0);
                    if (switches.text(1) == QLatin1String("optimizerOn")) {
                        if (!open)
                            start = at;
                        open = true;
                    } else if (open) {
                        intervals.push_back({start, at});
                        open = false;
                    }
                }
                if (open)
                    intervals.push_back({start, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0});
            }
        }
        const orvanta::OptimizerConfig &off = orvanta::OptimizerConfig::off();
        const auto offID = configID(QString::fromStdString(off.key()), QString::fromStdString(off.label()));
        const auto onID = configID(QString::fromUtf8(orvanta::OptimizerConfig::unrecordedOn.data(),
                                       qsizetype(orvanta::OptimizerConfig::unrecordedOn.size())),
            QString::fromLatin1(unrecordedOnLabel));
        {
            Statement update(*this, backfillOff);
            if (update) {
                update.bind(1, offID);
                update.step();
            }
        }
        for (const Interval &interval : intervals) {
            Statement update(*this, backfillOn);
            if (!update)
                continue;
            update.bind(1, onID);
            update.bind(2, interval.start - 60.0);
            update.bind(3, interval.end);
            update.step();
        }
        execute("PRAGMA user_version = 2");
    }

    // ---- ids ----

    // A set-up that could not be stored is not remembered, so the next minute tries again.
    std::optional<int64_t> configID(const QString &key, const QString &label)
    {
        const auto cached = configIDs.find(key);
        if (cached != configIDs.end())
            return cached.value();
        Statement upsert(*this, upsertConfig, true);
        if (!upsert)
            return std::nullopt;
        upsert.bind(1, key);
        upsert.bind(2, label);
        upsert.bind(3, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
        if (!upsert.next())
            return std::nullopt;
        const int64_t id = upsert.integer(0);
        configIDs.insert(key, id);
        return id;
    }

    std::optional<int64_t> appID(const QString &key, const std::optional<QString> &name)
    {
        const auto cached = appIDs.find(key);
        if (cached != appIDs.end()) {
            const int64_t id = cached.value();
            if (!name || appNames[key] == *name)
                return id;
            Statement rename(*this, renameApp, true);
            if (rename) {
                rename.bind(1, *name);
                rename.bind(2, id);
                rename.step();
            }
            appNames[key] = *name;
            return id;
        }
        Statement upsert(*this, name ? upsertAppNamed : upsertAppUnnamed, true);
        if (!upsert)
            return std::nullopt;
        upsert.bind(1, key);
        if (name)
            upsert.bind(2, *name);
        if (!upsert.next())
            return std::nullopt;
        const int64_t id = upsert.integer(0);
        appIDs.insert(key, id);
        appNames[key] = upsert.isNull(1) ? key : upsert.text(1);
        return id;
    }

    std::optional<int64_t> frontID(const std::optional<QString> &front)
    {
        if (!front)
            return std::nullopt;
        return appID(*front, std::nullopt);
    }

    void clearCaches()
    {
        configIDs.clear();
        appIDs.clear();
        appNames.clear();
    }

    // ---- writes ----

    void addEvent(ResourceEventKind kind, const std::optional<EventApp> &app, const QString &detail,
        std::optional<uint64_t> bytes, double at)
    {
        Statement insert(*this, insertEvent, true);
        if (!insert)
            return;
        // The id lookup may run statements of its own, so it comes before the binds.
        std::optional<int64_t> appRow;
        if (app)
            appRow = appID(app->id, app->name);
        insert.bind(1, at);
        insert.bind(2, ResourceEventKinds::rawValue(kind));
        insert.bind(3, appRow);
        insert.bind(4, detail);
        if (bytes)
            insert.bind(5, saturating(*bytes));
        else
            insert.bindNull(5);
        insert.step();
    }

    void writeMinute(const SystemMinute &m, const std::vector<AppMinute> &apps, WriteMode mode)
    {
        execute("BEGIN IMMEDIATE");
        bool minuteKept = true;
        {
            const auto front = frontID(m.frontApp);
            std::optional<int64_t> config;
            if (m.config)
                config = configID(QString::fromStdString(m.config->key()),
                    QString::fromStdString(m.config->label()));
            Statement insert(*this, mode == WriteMode::replace ? insertMinute : insertMinuteKeep, true);
            if (insert) {
                insert.bind(1, timeColumn(m.minute));
                insert.bind(2, realColumn(m.cpu));
                insert.bind(3, realColumn(m.cpuPeak));
                insert.bind(4, realColumn(m.cpuPerformance));
                insert.bind(5, realColumn(m.cpuEfficiency));
                insert.bind(6, saturating(m.memoryUsed));
                insert.bind(7, saturating(m.memoryTotal));
                insert.bind(8, saturating(m.compressed));
                insert.bind(9, saturating(m.swapUsed));
                insert.bind(10, saturating(m.swapIn));
                insert.bind(11, saturating(m.swapOut));
                insert.bind32(12, m.pressure);
                insert.bind32(13, m.thermal);
                insert.bind32(14, int32Column(m.lagMilliseconds));
                insert.bind(15, front);
                insert.bind(16, rateColumn(m.ramRead));
                insert.bind(17, rateColumn(m.ramWrite));
                insert.bind(18, rateColumn(m.ramPeak));
                insert.bind(19, rateColumn(m.ssdRead));
                insert.bind(20, rateColumn(m.ssdWrite));
                insert.bind(21, rateColumn(m.ssdPeak));
                insert.bind32(22, int32Column(m.ssdWaitMicroseconds));
                insert.bind32(23, int32Column(m.activeSeconds));
                insert.bind32(24, int32Column(m.idleSeconds));
                insert.bind32(25, int32Column(m.awaySeconds));
                insert.bind32(26, int32Column(m.pausedSeconds));
                insert.bind32(27, int32Column(m.switches));
                insert.bind32(28, int32Column(m.appsOpen));
                insert.bind32(29, int32Column(m.processes));
                if (m.battery)
                    insert.bind32(30, int32Column(*m.battery));
                else
                    insert.bindNull(30);
                if (m.onAC)
                    insert.bind32(31, *m.onAC ? 1 : 0);
                else
                    insert.bindNull(31);
                insert.bind32(32, m.lowPower ? 1 : 0);
                if (m.temperature && std::isfinite(*m.temperature))
                    insert.bind(33, *m.temperature);
                else
                    insert.bindNull(33);
                insert.bind(34, config);
                insert.bind(35, realColumn(m.frozenApps));
                insert.bind(36, realColumn(m.efficientApps));
                insert.bind(37, mibColumn(m.frozenMemory));
                insert.step();
                if (mode == WriteMode::keepExisting)
                    minuteKept = sqlite3_changes(db) > 0;
            }
        }
        if (minuteKept) {
            for (const AppMinute &a : apps)
                writeAppMinute(a);
        }
        execute("COMMIT");
    }

    void writeAppMinute(const AppMinute &a)
    {
        const auto app = appID(a.appID, a.name);
        if (!app)
            return;
        Statement insert(*this, insertAppMinute, true);
        if (!insert)
            return;
        insert.bind(1, timeColumn(a.minute));
        insert.bind(2, *app);
        insert.bind(3, realColumn(a.cpu));
        insert.bind(4, realColumn(a.cpuPeak));
        if (a.pcoreShare && std::isfinite(*a.pcoreShare))
            insert.bind(5, *a.pcoreShare);
        else
            insert.bindNull(5);
        insert.bind(6, saturating(a.memory));
        insert.bind(7, saturating(a.memoryPeak));
        insert.bind(8, saturating(a.resident));
        insert.bind(9, saturating(a.pageins));
        insert.bind(10, realColumn(a.frontSeconds));
        insert.bind32(11, int32Column(a.state));
        insert.bind32(12, int32Column(a.processes));
        insert.bind(13, saturating(a.diskRead));
        insert.bind(14, saturating(a.diskWritten));
        insert.bind(15, saturating(a.energyMillijoules));
        insert.bind(16, saturating(a.wakeups));
        insert.step();
    }

    void writeSeconds(const std::vector<SystemSecond> &rows, WriteMode mode)
    {
        execute("BEGIN IMMEDIATE");
        for (const SystemSecond &s : rows) {
            const auto front = frontID(s.frontApp);
            Statement insert(*this, mode == WriteMode::replace ? insertSecond : insertSecondKeep, true);
            if (!insert)
                continue;
            insert.bind(1, timeColumn(s.at));
            insert.bind32(2, thousandths(s.cpu));
            insert.bind32(3, thousandths(s.cpuPerformance));
            insert.bind32(4, thousandths(s.cpuEfficiency));
            insert.bind(5, mibColumn(s.memoryUsed));
            insert.bind(6, mibColumn(s.compressed));
            insert.bind(7, mibColumn(s.swapUsed));
            insert.bind32(8, s.pressure);
            insert.bind32(9, s.thermal);
            insert.bind(10, rateColumn(s.ramRead));
            insert.bind(11, rateColumn(s.ramWrite));
            insert.bind(12, rateColumn(s.ssdRead));
            insert.bind(13, rateColumn(s.ssdWrite));
            insert.bind(14, rateColumn(s.swapInRate));
            insert.bind(15, rateColumn(s.swapOutRate));
            insert.bind32(16, int32Column(s.lagMilliseconds));
            insert.bind32(17, int32Column(s.idleSeconds));
            insert.bind32(18, s.state);
            insert.bind(19, front);
            insert.step();
        }
        execute("COMMIT");
    }

    void deleteBefore(const char *sql, double before)
    {
        Statement remove(*this, sql);
        if (!remove)
            return;
        remove.bind(1, before);
        remove.step();
    }

    // ---- reading rows back ----

    static SystemSecond readSecond(const Statement &row)
    {
        SystemSecond s;
        s.at = dateFromSeconds(row.integer(0));
        s.cpu = double(row.integer(1)) / 1000.0;
        s.cpuPerformance = double(row.integer(2)) / 1000.0;
        s.cpuEfficiency = double(row.integer(3)) / 1000.0;
        s.memoryUsed = bytesFrom(row.integer(4)) * 1048576ull;
        s.compressed = bytesFrom(row.integer(5)) * 1048576ull;
        s.swapUsed = bytesFrom(row.integer(6)) * 1048576ull;
        s.pressure = int(row.integer(7));
        s.thermal = int(row.integer(8));
        s.ramRead = double(row.integer(9));
        s.ramWrite = double(row.integer(10));
        s.ssdRead = double(row.integer(11));
        s.ssdWrite = double(row.integer(12));
        s.swapInRate = double(row.integer(13));
        s.swapOutRate = double(row.integer(14));
        s.lagMilliseconds = row.integer(15);
        s.idleSeconds = row.integer(16);
        s.state = int(row.integer(17));
        s.frontApp = row.optionalText(18);
        return s;
    }

    std::vector<SystemSecond> readSeconds(Statement &query)
    {
        std::vector<SystemSecond> out;
        while (query.next())
            out.push_back(readSecond(query));
        return out;
    }

    QHash<QString, int64_t> configIDs;
    QHash<QString, int64_t> appIDs;
    QHash<QString, QString> appNames;

private:
    QHash<const char *, sqlite3_stmt *> m_cache;
};

using Statement = ResourceStore::Connection::Statement;

// ---------------------------------------------------------------------------------------------

QString ResourceStore::defaultPath()
{
    return DataFolder::path() + QStringLiteral("/resources.sqlite");
}

ResourceStore *ResourceStore::shared()
{
    static ResourceStore *instance = [] {
        QString error;
        std::unique_ptr<ResourceStore> store = open(defaultPath(), &error);
        if (!store)
            qWarning("Pellmora: resource log unavailable: %s", qUtf8Printable(error));
        return store.release(); // lives for the rest of the process
    }();
    return instance;
}

std::unique_ptr<ResourceStore> ResourceStore::open(const QString &path, QString *error)
{
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return nullptr;
    };

    QString folderError;
    if (!DataFolder::ensureExists(QFileInfo(path).absolutePath(), &folderError))
        return fail(folderError);

    auto connection = std::make_unique<Connection>();
    const QByteArray nativePath = QFile::encodeName(path);
    // The connection is used by one thread at a time (opening here, then only the queue), so
    // SQLite's per-call connection mutex would only cost: a third of a month's summary.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(nativePath.constData(), &connection->db, flags, nullptr) != SQLITE_OK) {
        const char *message = connection->db ? sqlite3_errmsg(connection->db) : nullptr;
        const QString text = message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
        return fail(QStringLiteral("Could not open database: ") + text);
    }
    sqlite3_busy_timeout(connection->db, 3000);

    for (const char *setup : {"PRAGMA auto_vacuum = INCREMENTAL", "PRAGMA journal_mode = WAL",
             "PRAGMA synchronous = NORMAL", schemaScript}) {
        if (auto failure = connection->execute(setup))
            return fail(QStringLiteral("Database error: ") + *failure);
    }
    connection->addColumns("PRAGMA table_info(system_minutes)", systemMinuteColumns, std::size(systemMinuteColumns));
    connection->addColumns("PRAGMA table_info(app_minutes)", appMinuteColumns, std::size(appMinuteColumns));
    connection->backfillConfigs();

    return std::unique_ptr<ResourceStore>(new ResourceStore(path, std::move(connection)));
}

ResourceStore::ResourceStore(QString path, std::unique_ptr<Connection> connection)
    : m_path(std::move(path))
    , m_connection(std::move(connection))
    , m_queue(std::make_unique<SerialQueue>("Pellmora.resourceStore"))
{
}

ResourceStore::~ResourceStore()
{
    m_queue.reset(); // runs what is queued, then the connection closes
}

void ResourceStore::flush()
{
    m_queue->sync([] {});
}

void ResourceStore::add(ResourceEventKind kind, const std::optional<EventApp> &app,
    const QString &detail, std::optional<uint64_t> bytes, const QDateTime &at)
{
    const double when = secondsSince1970(at);
    m_queue->async([c = m_connection.get(), kind, app, detail, bytes, when] {
        c->addEvent(kind, app, detail, bytes, when);
    });
}

void ResourceStore::write(const SystemMinute &minute, const std::vector<AppMinute> &apps, WriteMode mode)
{
    m_queue->async([c = m_connection.get(), minute, apps, mode] { c->writeMinute(minute, apps, mode); });
}

void ResourceStore::write(const std::vector<SystemSecond> &seconds, WriteMode mode)
{
    if (seconds.empty())
        return;
    m_queue->async([c = m_connection.get(), seconds, mode] { c->writeSeconds(seconds, mode); });
}

void ResourceStore::prune(const QDateTime &before, const std::optional<QDateTime> &seconds)
{
    const double minuteCut = secondsSince1970(before);
    const double secondCut = seconds ? secondsSince1970(*seconds) : minuteCut;
    m_queue->sync([c = m_connection.get(), minuteCut, secondCut] {
        c->deleteBefore(pruneMinutes, minuteCut);
        c->deleteBefore(pruneAppMinutes, minuteCut);
        c->deleteBefore(pruneEvents, minuteCut);
        c->deleteBefore(pruneSeconds, secondCut);
        c->execute(pruneApps);
        c->execute(pruneConfigs);
        c->clearCaches();
        c->execute("PRAGMA incremental_vacuum");
    });
}

void ResourceStore::deleteAll()
{
    m_queue->sync([c = m_connection.get()] {
        c->execute(deleteEverything);
        c->clearCaches();
        c->execute("VACUUM");
    });
}

std::vector<SystemMinute> ResourceStore::systemMinutes(const ResourceRange &range)
{
    return m_queue->syncResult([c = m_connection.get(), range] {
        std::vector<SystemMinute> out;
        Statement q(*c, selectMinutes);
        if (!q)
            return out;
        q.bindRange(range);
        while (q.next()) {
            SystemMinute m;
            m.minute = dateFromSeconds(q.integer(0));
            m.cpu = q.real(1);
            m.cpuPeak = q.real(2);
            m.cpuPerformance = q.real(3);
            m.cpuEfficiency = q.real(4);
            m.memoryUsed = bytesFrom(q.integer(5));
            m.memoryTotal = bytesFrom(q.integer(6));
            m.compressed = bytesFrom(q.integer(7));
            m.swapUsed = bytesFrom(q.integer(8));
            m.swapIn = bytesFrom(q.integer(9));
            m.swapOut = bytesFrom(q.integer(10));
            m.pressure = int(q.integer(11));
            m.thermal = int(q.integer(12));
            m.lagMilliseconds = q.integer(13);
            m.frontApp = q.optionalText(14);
            m.ramRead = double(q.integer(15));
            m.ramWrite = double(q.integer(16));
            m.ramPeak = double(q.integer(17));
            m.ssdRead = double(q.integer(18));
            m.ssdWrite = double(q.integer(19));
            m.ssdPeak = double(q.integer(20));
            m.ssdWaitMicroseconds = q.integer(21);
            m.activeSeconds = q.integer(22);
            m.idleSeconds = q.integer(23);
            m.awaySeconds = q.integer(24);
            m.pausedSeconds = q.integer(25);
            m.switches = q.integer(26);
            m.appsOpen = q.integer(27);
            m.processes = q.integer(28);
            if (!q.isNull(29))
                m.battery = q.integer(29);
            if (!q.isNull(30))
                m.onAC = q.integer(30) != 0;
            m.lowPower = q.integer(31) != 0;
            if (!q.isNull(32))
                m.temperature = q.real(32);
            m.configLabel = q.optionalText(33);
            out.push_back(std::move(m));
        }
        return out;
    });
}

namespace {

std::vector<AppMinute> readAppMinutes(Statement &q)
{
    std::vector<AppMinute> out;
    const QString missing = QStringLiteral("?");
    // The same few applications fill every minute: each text is decoded once per read and
    // shared by its rows.
    QHash<QByteArray, QString> texts;
    auto shared = [&](int column) {
        if (q.isNull(column))
            return missing;
        const QByteArray raw = q.rawText(column);
        auto found = texts.constFind(raw);
        if (found == texts.constEnd())
            found = texts.insert(QByteArray(raw.constData(), raw.size()), QString::fromUtf8(raw));
        return found.value();
    };
    while (q.next()) {
        AppMinute a;
        a.minute = dateFromSeconds(q.integer(0));
        a.appID = shared(1);
        a.name = shared(2);
        a.cpu = q.real(3);
        a.cpuPeak = q.real(4);
        if (!q.isNull(5))
            a.pcoreShare = q.real(5);
        a.memory = bytesFrom(q.integer(6));
        a.memoryPeak = bytesFrom(q.integer(7));
        a.resident = bytesFrom(q.integer(8));
        a.pageins = bytesFrom(q.integer(9));
        a.frontSeconds = q.real(10);
        a.state = int(q.integer(11));
        a.processes = q.integer(12);
        a.diskRead = bytesFrom(q.integer(13));
        a.diskWritten = bytesFrom(q.integer(14));
        a.energyMillijoules = bytesFrom(q.integer(15));
        a.wakeups = bytesFrom(q.integer(16));
        out.push_back(std::move(a));
    }
    return out;
}

} // namespace

std::vector<AppMinute> ResourceStore::appMinutes(const ResourceRange &range)
{
    return m_queue->syncResult([c = m_connection.get(), range] {
        Statement q(*c, selectAppMinutes);
        if (!q)
            return std::vector<AppMinute>();
        q.bindRange(range);
        return readAppMinutes(q);
    });
}

std::vector<AppMinute> ResourceStore::appMinutes(const ResourceRange &range,
    const std::optional<QDateTime> &after, int64_t minuteLimit)
{
    return m_queue->syncResult([c = m_connection.get(), range, after, minuteLimit] {
        Statement q(*c, selectAppMinutesPage);
        if (!q)
            return std::vector<AppMinute>();
        q.bindRange(range);
        q.bind(3, firstAfter(after));
        q.bind32(4, std::max(limitColumn(minuteLimit), 1));
        return readAppMinutes(q);
    });
}

std::vector<ResourceEvent> ResourceStore::events(const ResourceRange &range, int64_t limit)
{
    return m_queue->syncResult([c = m_connection.get(), range, limit] {
        std::vector<ResourceEvent> out;
        Statement q(*c, selectEvents);
        if (!q)
            return out;
        q.bindRange(range);
        q.bind32(3, limitColumn(limit));
        while (q.next()) {
            if (q.isNull(2))
                continue;
            const auto kind = ResourceEventKinds::fromRaw(q.text(2));
            if (!kind)
                continue;
            ResourceEvent e;
            e.id = q.integer(0);
            e.at = dateFromReal(q.real(1));
            e.kind = *kind;
            e.appID = q.optionalText(3);
            e.appName = q.optionalText(4);
            e.detail = q.isNull(5) ? QString() : q.text(5);
            if (!q.isNull(6))
                e.bytes = bytesFrom(q.integer(6));
            out.push_back(std::move(e));
        }
        return out;
    });
}

std::vector<SystemSecond> ResourceStore::seconds(const ResourceRange &range,
    const std::optional<QDateTime> &after, int64_t limit)
{
    return m_queue->syncResult([c = m_connection.get(), range, after, limit] {
        Statement q(*c, selectSecondsPage);
        if (!q)
            return std::vector<SystemSecond>();
        q.bindRange(range);
        q.bind(3, firstAfter(after));
        q.bind32(4, limitColumn(limit));
        return c->readSeconds(q);
    });
}

std::vector<SystemSecond> ResourceStore::worstSeconds(const ResourceRange &range,
    MomentOrder order, int64_t limit)
{
    const char *sql = selectWorstByLag;
    switch (order) {
    case MomentOrder::lag: sql = selectWorstByLag; break;
    case MomentOrder::ssd: sql = selectWorstBySSD; break;
    case MomentOrder::ram: sql = selectWorstByRAM; break;
    case MomentOrder::cpu: sql = selectWorstByCPU; break;
    }
    return m_queue->syncResult([c = m_connection.get(), range, sql, limit] {
        Statement q(*c, sql);
        if (!q)
            return std::vector<SystemSecond>();
        q.bindRange(range);
        q.bind32(3, limitColumn(limit));
        return c->readSeconds(q);
    });
}

int64_t ResourceStore::secondsCount(const ResourceRange &range)
{
    return m_queue->syncResult([c = m_connection.get(), range]() -> int64_t {
        Statement q(*c, countSeconds);
        if (!q)
            return 0;
        q.bindRange(range);
        return q.next() ? q.integer(0) : 0;
    });
}

int64_t ResourceStore::eventCount(const ResourceRange &range, ResourceEventKind kind)
{
    const QString raw = ResourceEventKinds::rawValue(kind);
    return m_queue->syncResult([c = m_connection.get(), range, raw]() -> int64_t {
        Statement q(*c, countEventsOfKind);
        if (!q)
            return 0;
        q.bindRange(range);
        q.bind(3, raw);
        return q.next() ? q.integer(0) : 0;
    });
}

std::optional<QDateTime> ResourceStore::earliestMinute()
{
    return m_queue->syncResult([c = m_connection.get()]() -> std::optional<QDateTime> {
        Statement q(*c, selectEarliestMinute);
        if (!q || !q.next() || q.isNull(0))
            return std::nullopt;
        return dateFromSeconds(q.integer(0));
    });
}

bool ResourceStore::copyDatabase(const QString &path)
{
    return m_queue->syncResult([c = m_connection.get(), path] {
        QFile::remove(path);
        Statement q(*c, "VACUUM INTO ?");
        if (!q)
            return false;
        q.bind(1, path);
        return q.step() == SQLITE_DONE;
    });
}

int64_t ResourceStore::fileSize()
{
    return fileSize(defaultPath());
}

int64_t ResourceStore::fileSize(const QString &databasePath)
{
    int64_t total = 0;
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QFileInfo info(databasePath + QLatin1String(suffix));
        if (info.exists())
            total += info.size();
    }
    return total;
}

std::vector<AppResourceSummary> ResourceStore::appSummaries(const ResourceRange &range)
{
    return m_queue->syncResult([c = m_connection.get(), range] {
        struct Totals {
            int64_t minutes = 0;
            double cpu = 0;
            double cpuPeak = 0;
            double memory = 0;
            int64_t memoryPeak = 0;
            double outOfRAM = 0;
            int64_t pageins = 0;
            double front = 0;
            int64_t frozen = 0;
            int64_t efficient = 0;
            double pcore = 0;
            int64_t pcoreCount = 0;
            int64_t diskRead = 0;
            int64_t diskWritten = 0;
            int64_t energy = 0;
            int64_t wakeups = 0;
        };
        auto add = [](int64_t &total, int64_t value) {
            if (__builtin_add_overflow(total, value, &total))
                total = value > 0 ? int64Max : std::numeric_limits<int64_t>::min();
        };
        std::vector<AppResourceSummary> out;
        // Application ids are small row ids, so a vector indexed by id is the usual case.
        std::vector<Totals> dense;
        QHash<int64_t, Totals> sparse;
        auto totalsOf = [&](int64_t id) -> Totals & {
            if (id >= 0 && id < 65536) {
                if (size_t(id) >= dense.size())
                    dense.resize(size_t(id) + 1);
                return dense[size_t(id)];
            }
            return sparse[id];
        };
        auto find = [&](int64_t id) -> const Totals * {
            if (id >= 0 && id < 65536)
                return size_t(id) < dense.size() && dense[size_t(id)].minutes > 0 ? &dense[size_t(id)] : nullptr;
            const auto found = sparse.constFind(id);
            return found == sparse.constEnd() ? nullptr : &found.value();
        };
        bool any = false;
        {
            Statement q(*c, selectAppMinuteFigures);
            if (!q)
                return out;
            q.bindRange(range);
            while (q.next()) {
                Totals &t = totalsOf(q.integer(0));
                any = true;
                const double cpuPeak = q.real(2);
                const int64_t memory = q.integer(4);
                const int64_t memoryPeak = q.integer(5);
                t.cpuPeak = t.minutes == 0 ? cpuPeak : std::max(t.cpuPeak, cpuPeak);
                t.memoryPeak = t.minutes == 0 ? memoryPeak : std::max(t.memoryPeak, memoryPeak);
                ++t.minutes;
                t.cpu += q.real(1);
                if (!q.isNull(3)) {
                    t.pcore += q.real(3);
                    ++t.pcoreCount;
                }
                t.memory += double(memory);
                t.outOfRAM += double(std::max<int64_t>(memory - q.integer(6), 0));
                add(t.pageins, q.integer(7));
                t.front += q.real(8);
                const int64_t state = q.integer(9);
                t.frozen += state == 2;
                t.efficient += state == 1;
                add(t.diskRead, q.integer(10));
                add(t.diskWritten, q.integer(11));
                add(t.energy, q.integer(12));
                add(t.wakeups, q.integer(13));
            }
        }
        if (!any)
            return out;
        Statement names(*c, selectAppNames);
        if (!names)
            return out;
        struct Row {
            double meanMemory;
            int64_t id;
            AppResourceSummary summary;
        };
        std::vector<Row> rows;
        while (names.next()) {
            const Totals *found = find(names.integer(0));
            if (!found)
                continue;
            const Totals &t = *found;
            const double n = double(t.minutes);
            AppResourceSummary s;
            s.id = names.text(1);
            s.name = names.isNull(2) ? s.id : names.text(2);
            s.minutes = t.minutes;
            s.cpu = t.cpu / n;
            s.cpuPeak = t.cpuPeak;
            s.memory = bytesFromMean(t.memory / n);
            s.memoryPeak = bytesFrom(t.memoryPeak);
            s.outOfRAM = bytesFromMean(t.outOfRAM / n);
            s.pageins = bytesFrom(t.pageins);
            s.frontSeconds = t.front;
            s.frozenMinutes = t.frozen;
            s.efficientMinutes = t.efficient;
            if (t.pcoreCount > 0)
                s.pcoreShare = t.pcore / double(t.pcoreCount);
            s.diskRead = bytesFrom(t.diskRead);
            s.diskWritten = bytesFrom(t.diskWritten);
            s.energyMillijoules = bytesFrom(t.energy);
            s.wakeups = bytesFrom(t.wakeups);
            rows.push_back({t.memory / n, names.integer(0), std::move(s)});
        }
        std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
            return a.meanMemory != b.meanMemory ? a.meanMemory > b.meanMemory : a.id < b.id;
        });
        out.reserve(rows.size());
        for (Row &row : rows)
            out.push_back(std::move(row.summary));
        return out;
    });
}

std::vector<SystemBucket> ResourceStore::systemSeries(const ResourceRange &range, int64_t bucketSeconds)
{
    const int bucket = bucketColumn(bucketSeconds, 60);
    return m_queue->syncResult([c = m_connection.get(), range, bucket] {
        std::vector<SystemBucket> out;
        Statement q(*c, selectSystemSeries);
        if (!q)
            return out;
        q.bind32(1, bucket);
        q.bind(2, secondsSince1970(range.start));
        q.bind(3, secondsSince1970(range.end));
        while (q.next()) {
            SystemBucket b;
            b.start = dateFromSeconds(q.integer(0));
            b.cpu = q.real(1);
            b.cpuPeak = q.real(2);
            b.cpuPerformance = q.real(3);
            b.cpuEfficiency = q.real(4);
            b.memoryUsed = bytesFromMean(q.real(5));
            b.swapUsed = bytesFrom(q.integer(6));
            b.swapIn = bytesFrom(q.integer(7));
            b.swapOut = bytesFrom(q.integer(8));
            b.pressure = q.integer(9);
            b.pressureMinutes = q.integer(10);
            b.lagMilliseconds = q.integer(11);
            b.minutes = q.integer(12);
            b.ramRead = q.real(13);
            b.ramWrite = q.real(14);
            b.ramPeak = q.real(15);
            b.ssdRead = q.real(16);
            b.ssdWrite = q.real(17);
            b.ssdPeak = q.real(18);
            b.activeSeconds = q.integer(19);
            b.idleSeconds = q.integer(20);
            b.awaySeconds = q.integer(21);
            b.switches = q.integer(22);
            out.push_back(std::move(b));
        }
        return out;
    });
}

std::vector<SecondBucket> ResourceStore::secondsSeries(const ResourceRange &range, int64_t bucketSeconds)
{
    const int bucket = bucketColumn(bucketSeconds, 1);
    return m_queue->syncResult([c = m_connection.get(), range, bucket] {
        std::vector<SecondBucket> out;
        Statement q(*c, selectSecondsSeries);
        if (!q)
            return out;
        q.bind32(1, bucket);
        q.bind(2, secondsSince1970(range.start));
        q.bind(3, secondsSince1970(range.end));
        while (q.next()) {
            SecondBucket b;
            b.start = dateFromSeconds(q.integer(0));
            b.cpu = q.real(1) / 1000.0;
            b.cpuPeak = q.real(2) / 1000.0;
            b.ramRead = q.real(3);
            b.ramWrite = q.real(4);
            b.ramPeak = q.real(5);
            b.ssdRead = q.real(6);
            b.ssdWrite = q.real(7);
            b.ssdPeak = q.real(8);
            b.swapUsed = bytesFrom(q.integer(9)) * 1048576ull;
            b.pressure = q.integer(10);
            b.lagMilliseconds = q.integer(11);
            out.push_back(std::move(b));
        }
        return out;
    });
}

std::vector<HourProfile> ResourceStore::hourProfiles(const ResourceRange &range)
{
    return m_queue->syncResult([c = m_connection.get(), range] {
        std::vector<HourProfile> out;
        Statement q(*c, selectHourProfiles);
        if (!q)
            return out;
        q.bindRange(range);
        while (q.next()) {
            HourProfile h;
            h.hour = int(q.integer(0));
            h.activeSeconds = q.integer(1);
            h.idleSeconds = q.integer(2);
            h.awaySeconds = q.integer(3);
            h.switches = q.integer(4);
            h.memoryUsed = bytesFromMean(q.real(5));
            h.swapIn = bytesFrom(q.integer(6));
            h.pressureMinutes = q.integer(7);
            h.cpu = q.real(8);
            h.minutes = q.integer(9);
            h.lagMilliseconds = q.integer(10);
            out.push_back(std::move(h));
        }
        return out;
    });
}

std::vector<AppMemoryPoint> ResourceStore::appMemorySeries(const QStringList &appKeys,
    const ResourceRange &range, int64_t bucketSeconds)
{
    const int bucket = bucketColumn(bucketSeconds, 60);
    return m_queue->syncResult([c = m_connection.get(), appKeys, range, bucket] {
        std::vector<AppMemoryPoint> out;
        // One "?" per key; the text holds nothing but constants.
        QByteArray sql(appMemorySeriesHead);
        for (qsizetype i = 0; i < appKeys.size(); ++i)
            sql += i == 0 ? "?" : ", ?";
        sql += appMemorySeriesTail;
        Statement q(*c, sql);
        if (!q)
            return out;
        q.bind32(1, bucket);
        q.bind(2, secondsSince1970(range.start));
        q.bind(3, secondsSince1970(range.end));
        for (qsizetype i = 0; i < appKeys.size(); ++i)
            q.bind(int(4 + i), appKeys[i]);
        const QString missing = QStringLiteral("?");
        while (q.next()) {
            AppMemoryPoint p;
            p.start = dateFromSeconds(q.integer(0));
            p.appID = q.optionalText(1).value_or(missing);
            p.name = q.optionalText(2).value_or(missing);
            p.memory = bytesFromMean(q.real(3));
            out.push_back(std::move(p));
        }
        return out;
    });
}

std::vector<ConfigGroup> ResourceStore::configGroups(const ResourceRange &range)
{
    return m_queue->syncResult([c = m_connection.get(), range] {
        std::vector<ConfigGroup> out;
        Statement q(*c, selectConfigGroups);
        if (!q)
            return out;
        q.bindRange(range);
        while (q.next()) {
            ConfigGroup g;
            g.id = q.integer(0);
            g.key = q.isNull(1) ? QString() : q.text(1);
            g.label = q.isNull(2) ? QString() : q.text(2);
            g.firstUsed = dateFromSeconds(q.integer(3));
            g.stats.minutes = q.integer(4);
            g.stats.pressureMinutes = q.integer(5);
            g.stats.criticalMinutes = q.integer(6);
            g.stats.swapReadBytes = bytesFrom(q.integer(7));
            g.stats.slowdownMinutes = q.integer(8);
            g.stats.stallMinutes = q.integer(9);
            g.cpu = q.real(10);
            g.memoryUsed = bytesFromMean(q.real(11));
            g.swapUsed = bytesFromMean(q.real(12));
            g.frozenApps = q.real(13);
            g.efficientApps = q.real(14);
            g.frozenMemory = bytesFromMean(q.real(15)) * 1048576ull;
            g.uncertainMinutes = q.integer(16);
            out.push_back(std::move(g));
        }
        return out;
    });
}

} // namespace pellmora
