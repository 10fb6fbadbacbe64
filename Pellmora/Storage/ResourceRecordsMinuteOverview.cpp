// The minute rows of a range read once for three summaries: the buckets of the charts, the hours
// of the day and the optimizer set-ups. Each of systemSeries(), hourProfiles() and
// configGroups() reads every minute of the range and has SQLite sort them into groups; for a
// month that is three scans and three sorts where one scan in minute order will do.
#include "Storage/ResourceStoreConnection.h"

#include <QScopeGuard>

#include <ctime>
#include <map>

namespace pellmora {

using namespace resourcecolumns;
using Statement = ResourceStore::Connection::Statement;

namespace {

const char *const selectOverviewMinutes
    = "SELECT minute, cpu, cpu_peak, cpu_p, cpu_e, mem_used, swap_used, swap_in, swap_out, pressure, lag_ms, "
      "ram_r, ram_w, ram_peak, ssd_r, ssd_w, ssd_peak, active_s, idle_s, away_s, paused_s, switches, config, "
      "frozen_avg, eff_avg, frozen_mb FROM system_minutes WHERE minute >= ? AND minute < ? ORDER BY minute";
const char *const selectOverviewConfigs = "SELECT id, key, label FROM configs";

// Integer sums as SQL's SUM gives them, held at the 64-bit bounds instead of failing.
void minuteOverviewAdd(int64_t &total, int64_t value)
{
    if (__builtin_add_overflow(total, value, &total))
        total = value > 0 ? int64Max : std::numeric_limits<int64_t>::min();
}

// The local hour of a time, as strftime('%H', t, 'unixepoch', 'localtime') gives it. Zones move
// their clocks by whole quarter hours at quarter-hour boundaries, so one reading of the zone's
// offset answers for a quarter hour.
class MinuteOverviewLocalHour {
public:
    int of(int64_t seconds)
    {
        const int64_t quarter = seconds >= 0 ? seconds / 900 : (seconds - 899) / 900;
        if (!m_known || quarter != m_quarter) {
            const time_t t = time_t(quarter * 900);
            struct tm local {};
            localtime_r(&t, &local);
            m_offset = local.tm_gmtoff;
            m_quarter = quarter;
            m_known = true;
        }
        int64_t daySeconds = (seconds + m_offset) % 86400;
        if (daySeconds < 0)
            daySeconds += 86400;
        return int(daySeconds / 3600);
    }

private:
    bool m_known = false;
    int64_t m_quarter = 0;
    int64_t m_offset = 0;
};

struct MinuteOverviewBucket {
    int64_t start = 0;
    int64_t minutes = 0;
    double cpu = 0; // summed as SQLite's AVG sums, in minute order
    double cpuPeak = 0;
    double cpuPerformance = 0;
    double cpuEfficiency = 0;
    double memory = 0;
    int64_t swapUsed = 0;
    int64_t swapIn = 0;
    int64_t swapOut = 0;
    int64_t pressure = 0;
    int64_t pressureMinutes = 0;
    int64_t lag = 0;
    double ramRead = 0;
    double ramWrite = 0;
    int64_t ramPeak = 0;
    double ssdRead = 0;
    double ssdWrite = 0;
    int64_t ssdPeak = 0;
    int64_t active = 0;
    int64_t idle = 0;
    int64_t away = 0;
    int64_t switches = 0;
};

struct MinuteOverviewHour {
    int64_t minutes = 0;
    int64_t active = 0;
    int64_t idle = 0;
    int64_t away = 0;
    int64_t switches = 0;
    double memory = 0;
    int64_t swapIn = 0;
    int64_t pressureMinutes = 0;
    double cpu = 0;
    int64_t lag = 0;
};

struct MinuteOverviewConfig {
    int64_t first = 0;
    int64_t minutes = 0;
    int64_t pressureMinutes = 0;
    int64_t criticalMinutes = 0;
    int64_t swapIn = 0;
    int64_t slowdownMinutes = 0;
    int64_t stallMinutes = 0;
    double cpu = 0;
    double memory = 0;
    double swapUsed = 0;
    double frozenApps = 0;
    double efficientApps = 0;
    double frozenMemory = 0;
    int64_t uncertain = 0;
};

} // namespace

ResourceStore::MinuteOverview ResourceStore::minuteOverview(const ResourceRange &range, int64_t bucketSeconds)
{
    const int bucket = bucketColumn(bucketSeconds, 60);
    return read([range, bucket](Connection *c) {
        MinuteOverview out;
        std::vector<MinuteOverviewBucket> buckets;
        MinuteOverviewHour hours[24];
        std::map<int64_t, MinuteOverviewConfig> configs;
        MinuteOverviewLocalHour localHour;
        // One snapshot for the minutes and the set-ups' names read after them.
        c->execute("BEGIN");
        const auto done = qScopeGuard([c] { c->execute("COMMIT"); });
        {
            Statement q(*c, selectOverviewMinutes);
            if (!q)
                return out;
            q.bindRange(range);
            while (q.next()) {
                const int64_t minute = q.integer(0);
                const double cpu = q.real(1);
                const double cpuPeak = q.real(2);
                const int64_t memory = q.integer(5);
                const int64_t swapUsed = q.integer(6);
                const int64_t swapIn = q.integer(7);
                const int64_t pressure = q.integer(9);
                const int64_t lag = q.integer(10);
                const int64_t ramPeak = q.integer(13);
                const int64_t ssdPeak = q.integer(16);
                const int64_t active = q.integer(17);
                const int64_t idle = q.integer(18);
                const int64_t away = q.integer(19);
                const int64_t paused = q.integer(20);
                const int64_t switches = q.integer(21);

                // (minute / bucket) * bucket, whole-number division as in SQL
                const int64_t start = (minute / bucket) * bucket;
                if (buckets.empty() || buckets.back().start != start) {
                    buckets.emplace_back();
                    MinuteOverviewBucket &b = buckets.back();
                    b.start = start;
                    b.cpuPeak = cpuPeak;
                    b.swapUsed = swapUsed;
                    b.pressure = pressure;
                    b.lag = lag;
                    b.ramPeak = ramPeak;
                    b.ssdPeak = ssdPeak;
                }
                MinuteOverviewBucket &b = buckets.back();
                ++b.minutes;
                b.cpu += cpu;
                b.cpuPeak = std::max(b.cpuPeak, cpuPeak);
                b.cpuPerformance += q.real(3);
                b.cpuEfficiency += q.real(4);
                b.memory += double(memory);
                b.swapUsed = std::max(b.swapUsed, swapUsed);
                minuteOverviewAdd(b.swapIn, swapIn);
                minuteOverviewAdd(b.swapOut, q.integer(8));
                b.pressure = std::max(b.pressure, pressure);
                b.pressureMinutes += pressure >= 2;
                b.lag = std::max(b.lag, lag);
                b.ramRead += double(q.integer(11));
                b.ramWrite += double(q.integer(12));
                b.ramPeak = std::max(b.ramPeak, ramPeak);
                b.ssdRead += double(q.integer(14));
                b.ssdWrite += double(q.integer(15));
                b.ssdPeak = std::max(b.ssdPeak, ssdPeak);
                minuteOverviewAdd(b.active, active);
                minuteOverviewAdd(b.idle, idle);
                minuteOverviewAdd(b.away, away);
                minuteOverviewAdd(b.switches, switches);

                MinuteOverviewHour &h = hours[localHour.of(minute)];
                h.lag = h.minutes == 0 ? lag : std::max(h.lag, lag);
                ++h.minutes;
                minuteOverviewAdd(h.active, active);
                minuteOverviewAdd(h.idle, idle);
                minuteOverviewAdd(h.away, away);
                minuteOverviewAdd(h.switches, switches);
                h.memory += double(memory);
                minuteOverviewAdd(h.swapIn, swapIn);
                h.pressureMinutes += pressure >= 2;
                h.cpu += cpu;

                // Counted minutes of a recorded set-up: at the computer, or nothing known at all.
                const bool unknown = active + idle + away + paused == 0;
                if (q.isNull(22) || !(active >= 30 || unknown))
                    continue;
                auto [at, added] = configs.try_emplace(q.integer(22));
                MinuteOverviewConfig &g = at->second;
                if (added)
                    g.first = minute;
                ++g.minutes;
                g.pressureMinutes += pressure >= 2;
                g.criticalMinutes += pressure >= 4;
                minuteOverviewAdd(g.swapIn, swapIn);
                g.slowdownMinutes += lag >= 500 || pressure >= 4 || swapIn >= 268435456;
                g.stallMinutes += lag >= 500;
                g.cpu += cpu;
                g.memory += double(memory);
                g.swapUsed += double(swapUsed);
                g.frozenApps += q.real(23);
                g.efficientApps += q.real(24);
                g.frozenMemory += double(q.integer(25));
                g.uncertain += unknown;
            }
        }
        out.series.reserve(buckets.size());
        for (const MinuteOverviewBucket &b : buckets) {
            const double n = double(b.minutes);
            SystemBucket s;
            s.start = dateFromSeconds(b.start);
            s.cpu = b.cpu / n;
            s.cpuPeak = b.cpuPeak;
            s.cpuPerformance = b.cpuPerformance / n;
            s.cpuEfficiency = b.cpuEfficiency / n;
            s.memoryUsed = bytesFromMean(b.memory / n);
            s.swapUsed = bytesFrom(b.swapUsed);
            s.swapIn = bytesFrom(b.swapIn);
            s.swapOut = bytesFrom(b.swapOut);
            s.pressure = b.pressure;
            s.pressureMinutes = b.pressureMinutes;
            s.lagMilliseconds = b.lag;
            s.minutes = b.minutes;
            s.ramRead = b.ramRead / n;
            s.ramWrite = b.ramWrite / n;
            s.ramPeak = double(b.ramPeak);
            s.ssdRead = b.ssdRead / n;
            s.ssdWrite = b.ssdWrite / n;
            s.ssdPeak = double(b.ssdPeak);
            s.activeSeconds = b.active;
            s.idleSeconds = b.idle;
            s.awaySeconds = b.away;
            s.switches = b.switches;
            out.series.push_back(std::move(s));
        }
        for (int hour = 0; hour < 24; ++hour) {
            const MinuteOverviewHour &h = hours[hour];
            if (h.minutes == 0)
                continue;
            const double n = double(h.minutes);
            HourProfile p;
            p.hour = hour;
            p.activeSeconds = h.active;
            p.idleSeconds = h.idle;
            p.awaySeconds = h.away;
            p.switches = h.switches;
            p.memoryUsed = bytesFromMean(h.memory / n);
            p.swapIn = bytesFrom(h.swapIn);
            p.pressureMinutes = h.pressureMinutes;
            p.cpu = h.cpu / n;
            p.minutes = h.minutes;
            p.lagMilliseconds = h.lag;
            out.hours.push_back(p);
        }
        if (configs.empty())
            return out;
        Statement names(*c, selectOverviewConfigs);
        if (!names)
            return out;
        while (names.next()) {
            const auto found = configs.find(names.integer(0));
            if (found == configs.end())
                continue;
            const MinuteOverviewConfig &g = found->second;
            const double n = double(g.minutes);
            ConfigGroup group;
            group.id = found->first;
            group.key = names.isNull(1) ? QString() : names.text(1);
            group.label = names.isNull(2) ? QString() : names.text(2);
            group.firstUsed = dateFromSeconds(g.first);
            group.stats.minutes = g.minutes;
            group.stats.pressureMinutes = g.pressureMinutes;
            group.stats.criticalMinutes = g.criticalMinutes;
            group.stats.swapReadBytes = bytesFrom(g.swapIn);
            group.stats.slowdownMinutes = g.slowdownMinutes;
            group.stats.stallMinutes = g.stallMinutes;
            group.cpu = g.cpu / n;
            group.memoryUsed = bytesFromMean(g.memory / n);
            group.swapUsed = bytesFromMean(g.swapUsed / n);
            group.frozenApps = g.frozenApps / n;
            group.efficientApps = g.efficientApps / n;
            group.frozenMemory = bytesFromMean(g.frozenMemory / n) * 1048576ull;
            group.uncertainMinutes = g.uncertain;
            out.configs.push_back(std::move(group));
        }
        // The switched-off set-up first, the others by their first counted minute.
        std::sort(out.configs.begin(), out.configs.end(), [](const ConfigGroup &a, const ConfigGroup &b) {
            const bool offA = a.key == QLatin1String("off");
            const bool offB = b.key == QLatin1String("off");
            if (offA != offB)
                return offA;
            return a.firstUsed < b.firstUsed;
        });
        return out;
    });
}

} // namespace pellmora
