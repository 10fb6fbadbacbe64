#include "Storage/ResourceStoreConnection.h"

namespace pellmora {

using namespace resourcecolumns;
using Statement = ResourceStore::Connection::Statement;

namespace {

// ---- statement texts (constants only; every value is bound) ----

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

} // namespace

// A set-up that could not be stored is not remembered, so the next minute tries again.
std::optional<int64_t> ResourceStore::Connection::configID(const QString &key, const QString &label)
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

std::optional<int64_t> ResourceStore::Connection::appID(const QString &key, const std::optional<QString> &name)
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
            checked(rename.step());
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

std::optional<int64_t> ResourceStore::Connection::frontID(const std::optional<QString> &front)
{
    if (!front)
        return std::nullopt;
    return appID(*front, std::nullopt);
}

void ResourceStore::Connection::clearCaches()
{
    configIDs.clear();
    appIDs.clear();
    appNames.clear();
}

void ResourceStore::Connection::addEvent(ResourceEventKind kind, const std::optional<EventApp> &app, const QString &detail,
    std::optional<uint64_t> bytes, double at)
{
    if (refuseWrite()) {
        if (keeps())
            keepEvent({kind, app, detail, bytes, at});
        return;
    }
    if (!writeEventRow(kind, app, detail, bytes, at)) {
        keepEvent({kind, app, detail, bytes, at});
        return;
    }
    saving.store(true);
    failureTold = false;
    checkpointIfDue();
    writeKept();
}

bool ResourceStore::Connection::writeEventRow(ResourceEventKind kind, const std::optional<EventApp> &app,
    const QString &detail, std::optional<uint64_t> bytes, double at)
{
    Statement insert(*this, insertEvent, true);
    if (!insert)
        return false;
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
    const int step = insert.step();
    checked(step);
    return step == SQLITE_DONE;
}

void ResourceStore::Connection::writeMinute(const SystemMinute &m, const std::vector<AppMinute> &apps, WriteMode mode,
    const std::vector<SystemSecond> &seconds, WriteMode secondsMode)
{
    if (refuseWrite()) {
        if (keeps()) {
            keepSeconds(seconds, secondsMode);
            keepMinute(m, apps, mode);
        }
        return;
    }
    begin();
    writeSecondRows(seconds, secondsMode);
    writeMinuteRows(m, apps, mode);
    if (!commit()) {
        // Written again whole: the rows replace, or keep, what part of them got stored.
        keepSeconds(seconds, secondsMode);
        keepMinute(m, apps, mode);
        return;
    }
    // The first minute of a run goes to the main file at once, as the first rows did.
    if (!minuteCheckpointed && saving.load()) {
        minuteCheckpointed = true;
        checkpointPassive();
    }
    writeKept();
}

void ResourceStore::Connection::writeMinuteRows(const SystemMinute &m, const std::vector<AppMinute> &apps, WriteMode mode)
{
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
            checked(insert.step());
            if (mode == WriteMode::keepExisting)
                minuteKept = sqlite3_changes(db) > 0;
        }
    }
    if (minuteKept) {
        for (const AppMinute &a : apps)
            writeAppMinute(a);
    }
}

void ResourceStore::Connection::writeAppMinute(const AppMinute &a)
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
    checked(insert.step());
}

void ResourceStore::Connection::writeSeconds(const std::vector<SystemSecond> &rows, WriteMode mode)
{
    if (refuseWrite()) {
        if (keeps())
            keepSeconds(rows, mode);
        return;
    }
    begin();
    writeSecondRows(rows, mode);
    if (!commit()) {
        keepSeconds(rows, mode);
        return;
    }
    writeKept();
}

void ResourceStore::Connection::writeSecondRows(const std::vector<SystemSecond> &rows, WriteMode mode)
{
    for (const SystemSecond &s : rows)
        writeSecondRow(s, mode);
}

void ResourceStore::Connection::writeSecondRow(const SystemSecond &s, WriteMode mode)
{
    const auto front = frontID(s.frontApp);
    Statement insert(*this, mode == WriteMode::replace ? insertSecond : insertSecondKeep, true);
    if (!insert)
        return;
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
    checked(insert.step());
}

void ResourceStore::Connection::deleteBefore(const char *sql, double before)
{
    Statement remove(*this, sql);
    if (!remove)
        return;
    remove.bind(1, before);
    remove.step();
}

void ResourceStore::Connection::checked(int step)
{
    if (step != SQLITE_DONE && step != SQLITE_ROW) {
        writeFailed = true;
        noteFailure(resourcecolumns::errorText(db));
        noteDamage(db ? sqlite3_extended_errcode(db) : step);
    }
}

void ResourceStore::Connection::begin()
{
    writeFailed = false;
    execute("BEGIN IMMEDIATE");
}

bool ResourceStore::Connection::commit()
{
    if (auto failure = execute("COMMIT")) {
        noteFailure(*failure);
        noteDamage(db ? sqlite3_extended_errcode(db) : SQLITE_OK);
        if (db && !sqlite3_get_autocommit(db))
            execute("ROLLBACK");
        return false;
    }
    if (!writeFailed) {
        saving.store(true);
        failureTold = false;
    }
    checkpointIfDue();
    return !writeFailed;
}

// ---- rows that failed writes left ----

void ResourceStore::Connection::keepSeconds(const std::vector<SystemSecond> &rows, WriteMode mode)
{
    for (const SystemSecond &s : rows)
        keptSeconds.emplace_back(s, mode);
    boundKept();
}

void ResourceStore::Connection::keepMinute(const SystemMinute &m, const std::vector<AppMinute> &apps, WriteMode mode)
{
    keptMinutes.push_back({m, apps, mode});
    boundKept();
}

void ResourceStore::Connection::keepEvent(KeptEvent event)
{
    keptEvents.push_back(std::move(event));
    boundKept();
}

void ResourceStore::Connection::boundKept()
{
    // A clock set back makes "newest" an earlier time: the span is taken either way.
    auto tooLong = [](double first, double last) { return std::abs(last - first) > maxKeptSpan; };
    size_t dropped = 0;
    while (keptSeconds.size() > maxKeptSeconds
        || (keptSeconds.size() > 1
            && tooLong(secondsSince1970(keptSeconds.front().first.at), secondsSince1970(keptSeconds.back().first.at)))) {
        keptSeconds.pop_front();
        ++dropped;
    }
    while (keptMinutes.size() > maxKeptMinutes
        || (keptMinutes.size() > 1
            && tooLong(secondsSince1970(keptMinutes.front().minute.minute), secondsSince1970(keptMinutes.back().minute.minute)))) {
        keptMinutes.pop_front();
        ++dropped;
    }
    while (keptEvents.size() > maxKeptEvents
        || (keptEvents.size() > 1 && tooLong(keptEvents.front().at, keptEvents.back().at))) {
        keptEvents.pop_front();
        ++dropped;
    }
    if (dropped && !keptDropLogged) {
        keptDropLogged = true;
        qWarning("Pellmora: the resource log has not been written for a day; older unsaved rows are dropped");
    }
    countKept();
}

void ResourceStore::Connection::countKept()
{
    keptRows.store(keptSeconds.size() + keptMinutes.size() + keptEvents.size());
}

bool ResourceStore::Connection::writeKept()
{
    if (!hasKept())
        return true;
    if (refuseWrite())
        return false;
    // A long outage's rows cost a few commits; each transaction is all or nothing, so nothing is
    // written twice (events have no key that would catch a second copy).
    constexpr size_t secondsPerWrite = 3'600;
    constexpr size_t minutesPerWrite = 60;
    constexpr size_t eventsPerWrite = 1'000;
    while (hasKept()) {
        begin();
        if (sqlite3_get_autocommit(db)) {
            // No transaction: the rows are not written outside one.
            noteFailure(errorText(db));
            return false;
        }
        const size_t seconds = std::min(secondsPerWrite, keptSeconds.size());
        const size_t minutes = std::min(minutesPerWrite, keptMinutes.size());
        const size_t events = std::min(eventsPerWrite, keptEvents.size());
        for (size_t i = 0; i < seconds && !writeFailed; ++i)
            writeSecondRow(keptSeconds[i].first, keptSeconds[i].second);
        for (size_t i = 0; i < minutes && !writeFailed; ++i)
            writeMinuteRows(keptMinutes[i].minute, keptMinutes[i].apps, keptMinutes[i].mode);
        for (size_t i = 0; i < events && !writeFailed; ++i) {
            const KeptEvent &e = keptEvents[i];
            if (!writeEventRow(e.kind, e.app, e.detail, e.bytes, e.at))
                writeFailed = true;
        }
        if (writeFailed) {
            if (!sqlite3_get_autocommit(db))
                execute("ROLLBACK");
            return false;
        }
        if (!commit())
            return false;
        keptSeconds.erase(keptSeconds.begin(), keptSeconds.begin() + std::ptrdiff_t(seconds));
        keptMinutes.erase(keptMinutes.begin(), keptMinutes.begin() + std::ptrdiff_t(minutes));
        keptEvents.erase(keptEvents.begin(), keptEvents.begin() + std::ptrdiff_t(events));
        countKept();
    }
    keptDropLogged = false;
    return true;
}

void ResourceStore::Connection::forgetKeptBefore(double minuteCut, double secondCut)
{
    std::erase_if(keptSeconds, [&](const auto &s) { return double(timeColumn(s.first.at)) < secondCut; });
    std::erase_if(keptMinutes, [&](const KeptMinute &m) { return double(timeColumn(m.minute.minute)) < minuteCut; });
    std::erase_if(keptEvents, [&](const KeptEvent &e) { return e.at < minuteCut; });
    countKept();
}

void ResourceStore::Connection::forgetKept()
{
    keptSeconds.clear();
    keptMinutes.clear();
    keptEvents.clear();
    countKept();
}

double ResourceStore::Connection::monotonicNow() const
{
    if (clock)
        return clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void ResourceStore::Connection::checkpointIfDue()
{
    if (!db || damaged || !sqlite3_get_autocommit(db))
        return;
    // Every write looks at the files first: a fault is found by the next write after it (second
    // rows are written at least every 20 seconds).
    if (!filesWhole())
        return;
    if (watch && watch->logGone()) {
        checkpoint(SQLITE_CHECKPOINT_TRUNCATE); // nothing waits where no one else can read it
        return;
    }
    const double now = monotonicNow();
    if (watch && watch->logFrames() >= StoreFileWatch::longLog) {
        // What SQLite's own checkpoint would do after this commit, once looked at.
        checkpointPassive();
        return;
    }
    if (!rowsCheckpointed) {
        // The first rows of a run go to the main file at once, and the interval starts there:
        // a new log's copy holds rows after its first minutes, not after half an hour.
        rowsCheckpointed = true;
        checkpointPassive();
        return;
    }
    if (!lastCheckpoint) {
        lastCheckpoint = now; // the interval starts with the first write
        if (checkpointInterval > 0)
            return;
    }
    if (now - *lastCheckpoint < checkpointInterval)
        return;
    checkpointPassive();
}

void ResourceStore::Connection::checkpointPassive()
{
    if (!db || damaged || !sqlite3_get_autocommit(db) || !filesWhole())
        return;
    lastCheckpoint = monotonicNow();
    // Passive: never waits for readers; each page is copied once per interval, however often
    // it was written in it. A whole checkpoint lets the next write start the log over.
    checkpoint(SQLITE_CHECKPOINT_PASSIVE);
}

void ResourceStore::Connection::checkpointAndTruncate()
{
    if (!db || damaged || !filesWhole())
        return;
    checkpoint(SQLITE_CHECKPOINT_TRUNCATE);
    lastCheckpoint = monotonicNow();
}

void ResourceStore::Connection::checkpoint(int mode)
{
    // A file damaged in a way the watch does not see may be found here; busy is no failure.
    int logFrames = 0;
    int copied = 0;
    const int status = sqlite3_wal_checkpoint_v2(db, "main", mode, &logFrames, &copied);
    noteDamage(status == SQLITE_OK ? SQLITE_OK : sqlite3_extended_errcode(db));
    if (!damaged && watch)
        watch->checkpointed(db, status == SQLITE_OK && logFrames == copied);
}

bool ResourceStore::Connection::filesWhole()
{
    if (!db || damaged)
        return false;
    if (!watch)
        return true;
    return followFileFinding(watch->look(db));
}

bool ResourceStore::Connection::followFileFinding(const StoreFileWatch::Finding &finding)
{
    using Fault = StoreFileWatch::Fault;
    using Kind = StoreFileEvent::Kind;
    const QString file = watch->path();
    switch (finding.fault) {
    case Fault::none:
        return true;
    case Fault::logDeleted:
        // The main file is whole and ours: what only the unlinked log still holds goes into it
        // now, and so does each later write (checkpointIfDue()).
        checkpoint(SQLITE_CHECKPOINT_TRUNCATE);
        return !damaged;
    case Fault::damaged:
        markDamaged(finding.text);
        return false;
    case Fault::deleted:
        // Only this connection still reaches the file: the log goes on into it, and closing
        // writes it back. Nothing is damaged.
        detached.store(true);
        if (watch->pathTaken())
            qWarning("Pellmora: another file was put in place of the resource log %s; Pellmora leaves it as it is, "
                     "records on into its own file and writes that beside it when it quits",
                qUtf8Printable(file));
        else
            qWarning("Pellmora: the resource log %s was deleted; Pellmora records on into its own open copy and "
                     "writes it back there when it quits",
                qUtf8Printable(file));
        tellFileEvent({watch->pathTaken() ? Kind::replaced : Kind::deleted, file, {}, finding.text});
        return true;
    case Fault::pathTaken:
        qWarning("Pellmora: another file was put where the deleted resource log %s was; Pellmora leaves it as it is "
                 "and writes its own beside it when it quits",
            qUtf8Printable(file));
        tellFileEvent({Kind::pathTaken, file, {}, finding.text});
        return true;
    case Fault::noRoom:
        noRoomForCopy.store(true);
        qWarning("Pellmora: there is no room for the copy of the deleted resource log %s (%s); unless space is freed "
                 "before Pellmora quits, what it holds is lost",
            qUtf8Printable(file), qUtf8Printable(finding.text));
        tellFileEvent({Kind::noRoom, file, {}, finding.text});
        return true;
    case Fault::roomAgain:
        noRoomForCopy.store(false);
        qInfo("Pellmora: there is room again for the copy of the deleted resource log %s (%s)", qUtf8Printable(file),
            qUtf8Printable(finding.text));
        tellFileEvent({Kind::roomAgain, file, {}, finding.text});
        return true;
    case Fault::moved:
        // Left where it went, whole: nothing more is written to it.
        detached.store(true);
        damaged = true;
        damageLogged = true;
        saving.store(false);
        qWarning("Pellmora: the resource log %s was moved to another name or folder; Pellmora leaves it there as it "
                 "is and saves nothing more until it is started again",
            qUtf8Printable(file));
        tellFileEvent({Kind::moved, file, {}, finding.text});
        return false;
    }
    return false;
}

void ResourceStore::Connection::tellFileEvent(StoreFileEvent event)
{
    if (fileEventHandler)
        fileEventHandler(event);
    else
        waitingEvents.push_back(std::move(event));
}

void ResourceStore::Connection::tellKeptLost()
{
    if (!hasKept())
        return;
    QStringList parts;
    if (!keptSeconds.empty())
        parts << (keptSeconds.size() == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(keptSeconds.size()));
    if (!keptMinutes.empty())
        parts << (keptMinutes.size() == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(keptMinutes.size()));
    if (!keptEvents.empty())
        parts << (keptEvents.size() == 1 ? QStringLiteral("1 event") : QStringLiteral("%1 events").arg(keptEvents.size()));
    const QString what = parts.join(QStringLiteral(", "));
    const QString why = !setUpWhole ? QStringLiteral("the disk is full")
        : !lastFailure.isEmpty()    ? lastFailure
                                    : errorText(db);
    const bool one = keptSeconds.size() + keptMinutes.size() + keptEvents.size() == 1;
    qWarning("Pellmora: %s of the resource log could not be written to %s (%s) and %s lost", qUtf8Printable(what),
        qUtf8Printable(watch ? watch->path() : QString()), qUtf8Printable(why), one ? "is" : "are");
    tellFileEvent({StoreFileEvent::Kind::unsavedLost, watch ? watch->path() : QString(), {},
        QStringLiteral("%1 of the resource log (%2)").arg(what, why)});
    forgetKept();
}

void ResourceStore::Connection::noteDamage(int extendedCode)
{
    if (StoreFileWatch::isDamage(extendedCode) && !damaged)
        markDamaged(QString::fromUtf8(sqlite3_errstr(extendedCode)));
}

void ResourceStore::Connection::markDamaged(const QString &finding)
{
    damaged = true;
    damageKnown.store(true);
    saving.store(false);
    if (!std::exchange(damageLogged, true))
        qWarning("Pellmora resource log SQL error: the resource log is damaged (%s); it is left as it is and nothing "
                 "more is written to it",
            qUtf8Printable(finding));
    if (damageHandler && !std::exchange(damageTold, true))
        damageHandler(finding);
}


void ResourceStore::Connection::noteFailure(const QString &message)
{
    saving.store(false);
    // Damage is said once, by markDamaged().
    if (damageLogged || (db && StoreFileWatch::isDamage(sqlite3_extended_errcode(db))))
        return;
    if (failureHandler && !std::exchange(failureTold, true))
        failureHandler(message);
    // Every failed write is logged, the same message at most once a minute.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (message == lastFailure && now - lastFailureAt < 60'000)
        return;
    qWarning("Pellmora resource log SQL error: %s", qUtf8Printable(message));
    lastFailure = message;
    lastFailureAt = now;
}

bool ResourceStore::Connection::refuseWrite()
{
    if (!db)
        return true; // closed at the end of the program
    if (damaged)
        return true; // said once, when it was found
    return !ensureSchema();
}

// ---- the store's write operations ----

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
    m_queue->async([c = m_connection.get(), minute, apps, mode] { c->writeMinute(minute, apps, mode, {}, WriteMode::replace); });
}

void ResourceStore::write(const SystemMinute &minute, const std::vector<AppMinute> &apps, WriteMode mode,
    const std::vector<SystemSecond> &seconds, WriteMode secondsMode)
{
    m_queue->async([c = m_connection.get(), minute, apps, mode, seconds, secondsMode] {
        c->writeMinute(minute, apps, mode, seconds, secondsMode);
    });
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
        c->forgetKeptBefore(minuteCut, secondCut);
        if (c->damaged || !c->db || !c->ensureSchema())
            return; // left as it is
        c->deleteBefore(pruneMinutes, minuteCut);
        c->deleteBefore(pruneAppMinutes, minuteCut);
        c->deleteBefore(pruneEvents, minuteCut);
        c->deleteBefore(pruneSeconds, secondCut);
        c->execute(pruneApps);
        c->execute(pruneConfigs);
        c->clearCaches();
        c->execute("PRAGMA incremental_vacuum");
        // The freed pages leave the main file only once the log is copied into it.
        c->checkpointAndTruncate();
    });
}

void ResourceStore::deleteAll()
{
    m_queue->sync([c = m_connection.get()] {
        // Rows that wait to be written are deleted with the rest, even from a file left as it is.
        c->forgetKept();
        if (c->refuseWrite())
            return;
        c->execute(deleteEverything);
        c->clearCaches();
        // The vacuum writes the compacted file into the log: the checkpoint puts it in place.
        c->execute("VACUUM");
        c->checkpointAndTruncate();
    });
}

} // namespace pellmora
