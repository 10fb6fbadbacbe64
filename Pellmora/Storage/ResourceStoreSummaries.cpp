#include "Storage/ResourceStoreConnection.h"

#include <QScopeGuard>

namespace pellmora {

using namespace resourcecolumns;
using Statement = ResourceStore::Connection::Statement;

namespace {

// ---- statement texts (constants only; every value is bound) ----

// Application summaries are summed here rather than with GROUP BY: grouping a month of rows
// by application makes SQLite sort them all, which costs several times the scan itself.
const char *const selectAppMinuteFigures
    = "SELECT app, cpu, cpu_peak, pcore, memory, mem_peak, resident, pageins, front, state, disk_r, "
      "disk_w, energy_mj, wakeups, minute FROM app_minutes WHERE minute >= ? AND minute < ?";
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

} // namespace

namespace {

// The application summaries of a range and, when `bucket` is above 0, the memory series of the
// first `holders` of them, from one reading of the range's application minutes.
ResourceStore::AppOverview overview(ResourceStore::Connection *c, const ResourceRange &range, int bucket,
    int64_t holders)
{
    struct Point {
        int64_t start;
        double memory; // summed as SQLite's AVG sums
        int64_t minutes;
    };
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
        std::vector<Point> points; // rows come in minute order, so buckets only grow
    };
    auto add = [](int64_t &total, int64_t value) {
        if (__builtin_add_overflow(total, value, &total))
            total = value > 0 ? int64Max : std::numeric_limits<int64_t>::min();
    };
    ResourceStore::AppOverview out;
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
    // One snapshot for the minutes and the names read after them.
    c->execute("BEGIN");
    const auto done = qScopeGuard([c] { c->execute("COMMIT"); });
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
            if (bucket > 0) {
                // (minute / bucket) * bucket, whole-number division as in SQL
                const int64_t start = (q.integer(14) / bucket) * bucket;
                if (t.points.empty() || t.points.back().start != start)
                    t.points.push_back({start, 0, 0});
                t.points.back().memory += double(memory);
                ++t.points.back().minutes;
            }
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
    if (bucket > 0 && holders > 0) {
        // By bucket, then by application id, as grouping by both orders them.
        struct Held {
            int64_t id;
            const AppResourceSummary *summary;
            const std::vector<Point> *points;
        };
        std::vector<Held> held;
        for (size_t i = 0; i < rows.size() && i < size_t(holders); ++i)
            held.push_back({rows[i].id, &rows[i].summary, &find(rows[i].id)->points});
        std::sort(held.begin(), held.end(), [](const Held &a, const Held &b) { return a.id < b.id; });
        std::vector<size_t> next(held.size(), 0);
        for (;;) {
            std::optional<int64_t> start;
            for (size_t i = 0; i < held.size(); ++i) {
                if (next[i] < held[i].points->size()) {
                    const int64_t at = (*held[i].points)[next[i]].start;
                    start = start ? std::min(*start, at) : at;
                }
            }
            if (!start)
                break;
            for (size_t i = 0; i < held.size(); ++i) {
                if (next[i] >= held[i].points->size() || (*held[i].points)[next[i]].start != *start)
                    continue;
                const Point &p = (*held[i].points)[next[i]++];
                AppMemoryPoint point;
                point.start = dateFromSeconds(p.start);
                point.appID = held[i].summary->id;
                point.name = held[i].summary->name;
                point.memory = bytesFromMean(p.memory / double(p.minutes));
                out.memorySeries.push_back(std::move(point));
            }
        }
    }
    out.summaries.reserve(rows.size());
    for (Row &row : rows)
        out.summaries.push_back(std::move(row.summary));
    return out;
}

} // namespace

std::vector<AppResourceSummary> ResourceStore::appSummaries(const ResourceRange &range)
{
    return read([range](Connection *c) { return overview(c, range, 0, 0).summaries; });
}

ResourceStore::AppOverview ResourceStore::appOverview(const ResourceRange &range, int64_t bucketSeconds,
    int64_t holders)
{
    const int bucket = bucketColumn(bucketSeconds, 60);
    return read([range, bucket, holders](Connection *c) { return overview(c, range, bucket, holders); });
}

std::vector<SystemBucket> ResourceStore::systemSeries(const ResourceRange &range, int64_t bucketSeconds)
{
    const int bucket = bucketColumn(bucketSeconds, 60);
    return read([range, bucket](Connection *c) {
        return c->rangeRows(selectSystemSeries, range, [](const Statement &q) {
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
            return b;
        }, bucket);
    });
}

std::vector<SecondBucket> ResourceStore::secondsSeries(const ResourceRange &range, int64_t bucketSeconds)
{
    const int bucket = bucketColumn(bucketSeconds, 1);
    return read([range, bucket](Connection *c) {
        return c->rangeRows(selectSecondsSeries, range, [](const Statement &q) {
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
            return b;
        }, bucket);
    });
}

std::vector<HourProfile> ResourceStore::hourProfiles(const ResourceRange &range)
{
    return read([range](Connection *c) {
        return c->rangeRows(selectHourProfiles, range, [](const Statement &q) {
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
            return h;
        });
    });
}

std::vector<AppMemoryPoint> ResourceStore::appMemorySeries(const QStringList &appKeys,
    const ResourceRange &range, int64_t bucketSeconds)
{
    const int bucket = bucketColumn(bucketSeconds, 60);
    return read([appKeys, range, bucket](Connection *c) {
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
        q.bindRange(range, 2);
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
    return read([range](Connection *c) {
        return c->rangeRows(selectConfigGroups, range, [](const Statement &q) {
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
            return g;
        });
    });
}

} // namespace pellmora
