#include "Storage/ResourceStoreConnection.h"

#include <QFile>
#include <QScopeGuard>

namespace pellmora {

using namespace resourcecolumns;
using Statement = ResourceStore::Connection::Statement;

namespace {

// ---- statement texts (constants only; every value is bound) ----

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
const char *const selectSecondAt = PM_SECONDS_SELECT "WHERE s.ts = ?";
#undef PM_SECONDS_SELECT

// The figure of every order (MomentOrder's), in time order.
const char *const selectMomentFigures
    = "SELECT ts, lag_ms, ssd_r + ssd_w, ram_r + ram_w, cpu FROM system_seconds "
      "WHERE ts >= ? AND ts < ? ORDER BY ts";

const char *const countSeconds = "SELECT COUNT(*) FROM system_seconds WHERE ts >= ? AND ts < ?";
const char *const selectEarliestMinute = "SELECT MIN(minute) FROM system_minutes";
const char *const countEventsOfKind = "SELECT COUNT(*) FROM events WHERE at >= ? AND at < ? AND kind = ?";

// Application minutes, row by row. The same few applications fill every minute: each text is
// decoded once per query and shared by its rows.
class AppMinuteRow {
public:
    AppMinute operator()(const Statement &q)
    {
        AppMinute a;
        a.minute = dateFromSeconds(q.integer(0));
        a.appID = shared(q, 1);
        a.name = shared(q, 2);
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
        return a;
    }

private:
    QString shared(const Statement &q, int column)
    {
        if (q.isNull(column))
            return m_missing;
        const QByteArray raw = q.rawText(column);
        auto found = m_texts.constFind(raw);
        if (found == m_texts.constEnd())
            found = m_texts.insert(QByteArray(raw.constData(), raw.size()), QString::fromUtf8(raw));
        return found.value();
    }

    const QString m_missing = QStringLiteral("?");
    QHash<QByteArray, QString> m_texts;
};

SystemMinute minuteRow(const Statement &q)
{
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
    return m;
}

// An event row; none for a kind this version does not know.
std::optional<ResourceEvent> eventRow(const Statement &q)
{
    if (q.isNull(2))
        return std::nullopt;
    const auto kind = ResourceEventKinds::fromRaw(q.text(2));
    if (!kind)
        return std::nullopt;
    ResourceEvent e;
    e.id = q.integer(0);
    e.at = dateFromReal(q.real(1));
    e.kind = *kind;
    e.appID = q.optionalText(3);
    e.appName = q.optionalText(4);
    e.detail = q.isNull(5) ? QString() : q.text(5);
    if (!q.isNull(6))
        e.bytes = bytesFrom(q.integer(6));
    return e;
}

} // namespace

SystemSecond ResourceStore::Connection::readSecond(const Statement &row)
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

std::vector<SystemMinute> ResourceStore::systemMinutes(const ResourceRange &range)
{
    return read([range](Connection *c) { return c->rangeRows(selectMinutes, range, minuteRow); });
}

std::vector<AppMinute> ResourceStore::appMinutes(const ResourceRange &range)
{
    return read([range](Connection *c) { return c->rangeRows(selectAppMinutes, range, AppMinuteRow()); });
}

std::vector<AppMinute> ResourceStore::appMinutes(const ResourceRange &range,
    const std::optional<QDateTime> &after, int64_t minuteLimit)
{
    return read([range, after, minuteLimit](Connection *c) {
        return c->rangeRows(selectAppMinutesPage, range, AppMinuteRow(), {}, [&](Statement &q) {
            q.bind(3, firstAfter(after));
            q.bind32(4, std::max(limitColumn(minuteLimit), 1));
        });
    });
}

std::vector<ResourceEvent> ResourceStore::events(const ResourceRange &range, int64_t limit)
{
    return read([range, limit](Connection *c) {
        return c->rangeRows(selectEvents, range, eventRow, {}, [&](Statement &q) { q.bind32(3, limitColumn(limit)); });
    });
}

std::vector<SystemSecond> ResourceStore::seconds(const ResourceRange &range,
    const std::optional<QDateTime> &after, int64_t limit)
{
    return read([range, after, limit](Connection *c) {
        return c->rangeRows(selectSecondsPage, range, Connection::readSecond, {}, [&](Statement &q) {
            q.bind(3, firstAfter(after));
            q.bind32(4, limitColumn(limit));
        });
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
    return read([range, sql, limit](Connection *c) {
        return c->rangeRows(sql, range, Connection::readSecond, {}, [&](Statement &q) { q.bind32(3, limitColumn(limit)); });
    });
}

std::vector<std::vector<SystemSecond>> ResourceStore::worstSeconds(const ResourceRange &range,
    const std::vector<MomentOrder> &orders, int64_t limit)
{
    const size_t kept = size_t(limitColumn(limit));
    return read([range, orders, kept](Connection *c) {
        std::vector<std::vector<SystemSecond>> out(orders.size());
        if (orders.empty() || kept == 0)
            return out;
        struct Entry {
            long double figure;
            int64_t ts;
        };
        // Highest first; a later second never passes an equal one, as in a sort that keeps
        // the order rows were read in.
        std::vector<std::vector<Entry>> best(orders.size());
        // One snapshot for the scan and the rows read back after it.
        c->execute("BEGIN");
        const auto done = qScopeGuard([c] { c->execute("COMMIT"); });
        {
            Statement q(*c, selectMomentFigures);
            if (!q)
                return out;
            q.bindRange(range);
            while (q.next()) {
                const int64_t ts = q.integer(0);
                for (size_t i = 0; i < orders.size(); ++i) {
                    const int column = 1 + int(orders[i]);
                    // A sum past the 64-bit range comes back as a real, as SQLite computes it.
                    const long double figure = sqlite3_column_type(q.handle(), column) == SQLITE_INTEGER
                        ? (long double)q.integer(column)
                        : (long double)q.real(column);
                    std::vector<Entry> &list = best[i];
                    if (list.size() == kept && !(figure > list.back().figure))
                        continue;
                    auto at = std::find_if(list.begin(), list.end(), [&](const Entry &e) { return figure > e.figure; });
                    list.insert(at, {figure, ts});
                    if (list.size() > kept)
                        list.pop_back();
                }
            }
        }
        Statement row(*c, selectSecondAt);
        if (!row)
            return out;
        QHash<int64_t, SystemSecond> rows;
        for (size_t i = 0; i < orders.size(); ++i) {
            for (const Entry &e : best[i]) {
                auto found = rows.constFind(e.ts);
                if (found == rows.constEnd()) {
                    sqlite3_reset(row.handle());
                    row.bind(1, e.ts);
                    if (!row.next())
                        continue; // removed since the scan
                    found = rows.insert(e.ts, Connection::readSecond(row));
                }
                out[i].push_back(found.value());
            }
        }
        return out;
    });
}

int64_t ResourceStore::secondsCount(const ResourceRange &range)
{
    return read([range](Connection *c) { return c->rangeCount(countSeconds, range); });
}

int64_t ResourceStore::eventCount(const ResourceRange &range, ResourceEventKind kind)
{
    const QString raw = ResourceEventKinds::rawValue(kind);
    return read([range, raw](Connection *c) {
        return c->rangeCount(countEventsOfKind, range, [&](Statement &q) { q.bind(3, raw); });
    });
}

std::optional<QDateTime> ResourceStore::earliestMinute()
{
    return read([](Connection *c) -> std::optional<QDateTime> {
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

} // namespace pellmora
