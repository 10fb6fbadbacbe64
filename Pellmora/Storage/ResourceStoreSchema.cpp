#include "Storage/ResourceStoreConnection.h"

#include <QSet>

namespace pellmora {

using namespace resourcecolumns;
using Statement = ResourceStore::Connection::Statement;

namespace {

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
);
)SQL";

// Second rows keyed by their time in a rowid table: each batch lands on the table's last leaf
// and a full leaf just gains a new one, where the old keyed-index shape re-balanced three
// leaves and their parent every few batches.
const char *const reshapeSeconds = R"SQL(
CREATE TABLE system_seconds_reshaped (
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
);
INSERT INTO system_seconds_reshaped (ts, cpu, cpu_p, cpu_e, mem_mb, comp_mb, swap_mb, pressure,
  thermal, ram_r, ram_w, ssd_r, ssd_w, swap_in, swap_out, lag_ms, idle_s, state, front)
  SELECT ts, cpu, cpu_p, cpu_e, mem_mb, comp_mb, swap_mb, pressure, thermal, ram_r, ram_w, ssd_r,
  ssd_w, swap_in, swap_out, lag_ms, idle_s, state, front FROM system_seconds ORDER BY ts;
DROP TABLE system_seconds;
ALTER TABLE system_seconds_reshaped RENAME TO system_seconds;
)SQL";

// A keyed-index (WITHOUT ROWID) table lists its key as an index of origin "pk".
const char *const secondsKeyedByIndex
    = "SELECT 1 FROM pragma_index_list('system_seconds') WHERE origin = 'pk'";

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


const char *const selectSwitchEvents
    = "SELECT at, kind FROM events WHERE kind IN ('optimizerOn', 'optimizerOff') ORDER BY at";
const char *const backfillOff = "UPDATE system_minutes SET config = ?1 WHERE config IS NULL";
const char *const backfillOn = "UPDATE system_minutes SET config = ?1 WHERE minute >= ?2 AND minute < ?3";

} // namespace

namespace {
// Failures that space coming back can mend: the tables are completed later instead.
bool lacksSpace(sqlite3 *db)
{
    const int code = sqlite3_errcode(db);
    return code == SQLITE_FULL || code == SQLITE_IOERR;
}
} // namespace

const StoreOpening::Tables &ResourceStore::Connection::tables()
{
    // The added columns are not in the script: an older file may lack only those.
    static const StoreOpening::Tables tables { schemaScript, {} };
    return tables;
}

std::optional<QString> ResourceStore::Connection::setUp()
{
    bool noSpace = false;
    std::optional<QString> failure = prepare(&noSpace);
    if (!failure || !noSpace)
        return failure;
    // A start on a full disk: what is measured waits in memory, as when the disk fills during a
    // run, and the setup is tried again before each write.
    setUpWhole = false;
    schemaWhole = false;
    saving.store(false);
    readable.store(false);
    qWarning("Pellmora resource log SQL error: the resource log cannot be opened: the disk is full. What is measured "
             "waits in memory and is written once there is space");
    return std::nullopt;
}

std::optional<QString> ResourceStore::Connection::prepare(bool *noSpace)
{
    const auto failed = [&](const QString &failure) {
        *noSpace = StoreOpening::lacksSpace(db);
        return failure;
    };
    // Nothing is written to a file before it is known to be ours or empty; this connection also
    // reads what the -wal holds. The first read of the file: on a full disk it fails here, unsaid.
    {
        const auto finding = StoreOpening::inspect(db, tables());
        if (!finding)
            return failed(errorText(db));
        if (finding->holding == StoreOpening::Holding::foreign) {
            StoreOpening::leaveLogAsItIs(db);
            return StoreOpening::foreignMessage(QString::fromUtf8(sqlite3_db_filename(db, "main")),
                                                QStringLiteral("resource log"), *finding);
        }
    }
    // Switching to WAL rewrites the file's header: a file in another journal mode is checked
    // first, and one that fails is left exactly as it is (the background check reports it).
    {
        Statement mode(*this, "PRAGMA journal_mode");
        if (!mode || !mode.next())
            return failed(errorText(db));
        if (mode.text(0) != QLatin1String("wal")) {
            Statement check(*this, "PRAGMA quick_check(1)");
            if (!check || !check.next())
                return failed(errorText(db));
            if (check.text(0) != QLatin1String("ok")) {
                damaged = true;
                saving.store(false);
                return std::nullopt;
            }
        }
    }
    // Setting the vacuum mode writes the file's header even when it is already set: only a file
    // that does not have it yet is touched, so opening a damaged file changes nothing in it.
    bool incremental = false;
    {
        Statement mode(*this, "PRAGMA auto_vacuum");
        incremental = mode && mode.next() && mode.integer(0) == 2;
    }
    if (!incremental) {
        if (auto failure = execute("PRAGMA auto_vacuum = INCREMENTAL"))
            return failed(*failure);
    }
    for (const char *setup : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"}) {
        if (auto failure = execute(setup))
            return failed(*failure);
    }
    // SQLite's own checkpoint after a commit would fold the log into a file no one looked at:
    // the store checkpoints a long log itself, after the look (checkpointIfDue()).
    sqlite3_wal_autocheckpoint(db, 0);
    if (auto failure = buildSchema()) {
        if (!lacksSpace(db))
            return failure;
        // Writes wait for whole tables: a minute written without its columns would be lost.
        schemaWhole = false;
        saving.store(false);
        noteFailure(QStringLiteral("the resource log's tables could not be completed (%1); "
                                   "nothing is saved until they are")
                        .arg(*failure));
    }
    // A file SQLite could only open read-only, or cannot take a write lock on, would lose every
    // later write unseen.
    if (sqlite3_db_readonly(db, "main") == 1)
        return QStringLiteral("attempt to write a readonly database");
    if (auto failure = execute("BEGIN IMMEDIATE")) {
        if (!lacksSpace(db))
            return failure;
        schemaWhole = false; // tried again, with the tables, before each write
        saving.store(false);
        return std::nullopt;
    }
    execute("ROLLBACK");
    // A new file's tables live in the log until a checkpoint: put them in the main file now, so
    // a copy of it alone (a backup) is a whole database from the start.
    checkpointPassive();
    return std::nullopt;
}

std::optional<QString> ResourceStore::Connection::buildSchema()
{
    if (auto failure = execute(schemaScript))
        return failure;
    // An index by application touched one page per application every minute, most of what the
    // log wrote; the reads go by minute, and the one that asks by application reads a range the
    // summaries read whole anyway.
    if (auto failure = execute("DROP INDEX IF EXISTS app_minutes_app"))
        return failure;
    reshapeSecondsTable();
    if (auto failure = addColumns("PRAGMA table_info(system_minutes)", systemMinuteColumns, std::size(systemMinuteColumns)))
        return failure;
    if (auto failure = addColumns("PRAGMA table_info(app_minutes)", appMinuteColumns, std::size(appMinuteColumns)))
        return failure;
    backfillConfigs();
    return std::nullopt;
}

bool ResourceStore::Connection::ensureSchema()
{
    if (schemaWhole)
        return true;
    if (!setUpWhole) {
        schemaWhole = true; // unless the tables cannot be completed yet
        bool noSpace = false;
        if (auto failure = prepare(&noSpace)) {
            schemaWhole = false;
            if (!noSpace) {
                // Not for want of space (another program's file put in its place, say): left as
                // it is from now on.
                damaged = true;
                noteFailure(*failure);
            }
            return false; // still full: said at start
        }
        setUpWhole = true;
        readable.store(true);
        if (watch)
            watch->opened(db);
        if (pendingCheck)
            check(std::exchange(pendingCheck, {}));
        if (damaged || !schemaWhole)
            return false;
        qInfo("Pellmora: there is space again; the resource log is open");
        clearCaches();
        return true;
    }
    if (auto failure = buildSchema()) {
        noteFailure(QStringLiteral("the resource log's tables could not be completed (%1); "
                                   "nothing is saved until they are")
                        .arg(*failure));
        return false;
    }
    schemaWhole = true;
    clearCaches(); // ids looked up while the tables were not whole
    checkpointPassive();
    return true;
}

void ResourceStore::Connection::reshapeSecondsTable()
{
    {
        Statement keyed(*this, secondsKeyedByIndex);
        if (!keyed || !keyed.next())
            return; // already a rowid table
    }
    // One transaction: a failure (a full disk) leaves the old table whole and in use, and the
    // next opening tries again.
    if (auto failure = execute("BEGIN IMMEDIATE")) {
        qWarning("Pellmora resource log SQL error: %s", qUtf8Printable(*failure));
        return;
    }
    if (auto failure = execute(reshapeSeconds)) {
        qWarning("Pellmora resource log SQL error: %s", qUtf8Printable(*failure));
        execute("ROLLBACK");
        return;
    }
    if (auto failure = execute("COMMIT")) {
        qWarning("Pellmora resource log SQL error: %s", qUtf8Printable(*failure));
        execute("ROLLBACK");
    }
}

std::optional<QString> ResourceStore::Connection::addColumns(const char *tableInfo, const AddedColumn *columns, size_t count)
{
    QSet<QString> present;
    {
        Statement info(*this, tableInfo);
        if (info) {
            while (info.next())
                present.insert(info.text(1));
        }
    }
    if (present.isEmpty())
        return errorText(db);
    for (size_t i = 0; i < count; ++i) {
        if (present.contains(QLatin1String(columns[i].name)))
            continue;
        if (auto failure = execute(columns[i].alter))
            return failure;
    }
    return std::nullopt;
}

void ResourceStore::Connection::backfillConfigs()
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

} // namespace pellmora
