// The resource database under the recorder's load and the page's and export's queries.
// Goals: a minute with 20 application rows and a batch of 30 second rows each under 2 ms; on 90
// days of data (130,000 minutes, 1.9 million application minutes, 7 days of second rows at
// pace 1) a month of application summaries or minute buckets under 300 ms; retention under 2 s.
// Also reports how much the file grows per day at pace 1.
#include "Storage/ResourceStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <memory>

using namespace pellmora;

namespace {

constexpr int64_t day = 86400;
constexpr int appCount = 40;
constexpr int appsPerMinute = 15;
const QDateTime end = QDateTime::fromSecsSinceEpoch(1796119200, Qt::UTC);

QString appKey(int i)
{
    return QStringLiteral("org.example.app%1").arg(i);
}

SystemMinute minuteAt(const QDateTime &start)
{
    SystemMinute m;
    m.minute = start;
    m.cpu = 0.2;
    m.cpuPeak = 0.6;
    m.memoryUsed = 9ull << 30;
    m.memoryTotal = 16ull << 30;
    m.frontApp = appKey(1);
    m.activeSeconds = 50;
    m.idleSeconds = 10;
    m.battery = 80;
    m.onAC = true;
    m.temperature = 48.5;
    m.config = orvanta::OptimizerConfig::off();
    return m;
}

std::vector<AppMinute> appsAt(const QDateTime &start, int count)
{
    std::vector<AppMinute> apps;
    for (int i = 0; i < count; ++i) {
        AppMinute a;
        a.minute = start;
        a.appID = appKey(i);
        a.name = QStringLiteral("App %1").arg(i);
        a.cpu = 0.1 * i;
        a.cpuPeak = 0.2 * i;
        a.memory = uint64_t(100 + i) << 20;
        a.memoryPeak = a.memory;
        a.resident = a.memory / 2;
        a.processes = 3;
        apps.push_back(std::move(a));
    }
    return apps;
}

std::vector<SystemSecond> secondsAt(const QDateTime &start, int count)
{
    std::vector<SystemSecond> rows;
    for (int i = 0; i < count; ++i) {
        SystemSecond s;
        s.at = start.addSecs(i);
        s.cpu = 0.3;
        s.memoryUsed = 9ull << 30;
        s.ramRead = 2e9;
        s.ssdWrite = 1e6;
        s.frontApp = appKey(1);
        rows.push_back(std::move(s));
    }
    return rows;
}

// Fills a file the store has made with `days` of minutes, application minutes and `secondDays`
// of second rows ending at `end`, in one transaction through prepared statements.
void fill(const QString &path, int days, int secondDays)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, "PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *app = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO apps (id, key, name) VALUES (?, ?, ?)", -1, &app, nullptr);
    for (int i = 0; i < appCount; ++i) {
        const QByteArray key = appKey(i).toUtf8();
        sqlite3_bind_int(app, 1, i + 1);
        sqlite3_bind_text(app, 2, key.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(app, 3, key.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(app);
        sqlite3_reset(app);
    }
    sqlite3_finalize(app);

    sqlite3_stmt *minute = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO system_minutes (minute, cpu, cpu_peak, cpu_p, cpu_e, mem_used, mem_total, compressed, "
        "swap_used, swap_in, swap_out, pressure, thermal, lag_ms, front, ram_r, ram_w, ram_peak, ssd_r, ssd_w, "
        "ssd_peak, active_s, idle_s, apps_open, procs, battery, on_ac, temp, config) VALUES "
        "(?1, 0.2, 0.6, 0.25, 0.1, 9663676416, 17179869184, 104857600, 1073741824, ?2, 0, ?3, 0, ?4, 2, "
        "2000000000, 1000000000, 4000000000, 1000000, 2000000, 9000000, ?5, 60 - ?5, 12, 420, 80, 1, 48.5, 1)",
        -1, &minute, nullptr);
    sqlite3_stmt *appMinute = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO app_minutes (minute, app, cpu, cpu_peak, pcore, memory, mem_peak, resident, pageins, "
        "front, state, processes, disk_r, disk_w) VALUES (?1, ?2, 0.1, 0.3, NULL, ?3, ?3, ?4, 0, 0, 0, 3, 4096, 8192)",
        -1, &appMinute, nullptr);
    const int64_t first = end.toSecsSinceEpoch() - days * day;
    for (int64_t t = first, n = 0; t < end.toSecsSinceEpoch(); t += 60, ++n) {
        sqlite3_bind_int64(minute, 1, t);
        sqlite3_bind_int64(minute, 2, n % 97 == 0 ? 300000000 : 0);
        sqlite3_bind_int(minute, 3, n % 31 == 0 ? 2 : 1);
        sqlite3_bind_int(minute, 4, n % 53 == 0 ? 700 : 0);
        sqlite3_bind_int(minute, 5, int(n % 61));
        sqlite3_step(minute);
        sqlite3_reset(minute);
        for (int k = 0; k < appsPerMinute; ++k) {
            const int id = int((n + k * 3) % appCount) + 1;
            sqlite3_bind_int64(appMinute, 1, t);
            sqlite3_bind_int(appMinute, 2, id);
            sqlite3_bind_int64(appMinute, 3, int64_t(50 + id) << 20);
            sqlite3_bind_int64(appMinute, 4, int64_t(40 + id) << 20);
            sqlite3_step(appMinute);
            sqlite3_reset(appMinute);
        }
    }
    sqlite3_finalize(minute);
    sqlite3_finalize(appMinute);

    sqlite3_stmt *second = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO system_seconds VALUES (?1, ?2, 250, 90, 9216, 100, 1024, 1, 0, 2000000000, 1000000000, "
        "1000000, 2000000, 0, 0, ?3, ?4, 0, 2)",
        -1, &second, nullptr);
    for (int64_t t = end.toSecsSinceEpoch() - secondDays * day; t < end.toSecsSinceEpoch(); ++t) {
        sqlite3_bind_int64(second, 1, t);
        sqlite3_bind_int(second, 2, int(t % 1000));
        sqlite3_bind_int(second, 3, t % 601 == 0 ? 40 : 0);
        sqlite3_bind_int(second, 4, int(t % 300));
        sqlite3_step(second);
        sqlite3_reset(second);
    }
    sqlite3_finalize(second);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The queries run on the store's own thread, so the benchmark's CPU column misses them; this
// counts the whole process's CPU time, which on a busy machine is the fairer figure.
double processCpuMilliseconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct BigLog {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<ResourceStore> store;

    BigLog()
    {
        path = dir.filePath("resources.sqlite");
        ResourceStore::open(path).reset(); // schema and pragmas
        fill(path, 90, 7);
        store = ResourceStore::open(path);
    }
    static BigLog &shared()
    {
        static BigLog log;
        return log;
    }
};

void WriteMinuteWithTwentyApps(benchmark::State &state)
{
    QTemporaryDir dir;
    auto store = ResourceStore::open(dir.filePath("resources.sqlite"));
    QDateTime start = end;
    for (auto _ : state) {
        store->write(minuteAt(start), appsAt(start, 20));
        store->flush();
        start = start.addSecs(60);
    }
}
BENCHMARK(WriteMinuteWithTwentyApps)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void WriteThirtySeconds(benchmark::State &state)
{
    QTemporaryDir dir;
    auto store = ResourceStore::open(dir.filePath("resources.sqlite"));
    QDateTime start = end;
    for (auto _ : state) {
        store->write(secondsAt(start, 30));
        store->flush();
        start = start.addSecs(30);
    }
}
BENCHMARK(WriteThirtySeconds)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void AppSummariesOfAMonth(benchmark::State &state)
{
    BigLog &log = BigLog::shared();
    const ResourceRange month {end.addDays(-30), end};
    const double cpu = processCpuMilliseconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(log.store->appSummaries(month));
    state.counters["process_cpu_ms"] = (processCpuMilliseconds() - cpu) / double(state.iterations());
}
BENCHMARK(AppSummariesOfAMonth)->Unit(benchmark::kMillisecond)->Iterations(5);

void SystemSeriesOfAMonth(benchmark::State &state)
{
    BigLog &log = BigLog::shared();
    const ResourceRange month {end.addDays(-30), end};
    const double cpu = processCpuMilliseconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(log.store->systemSeries(month, 4 * 3600));
    state.counters["process_cpu_ms"] = (processCpuMilliseconds() - cpu) / double(state.iterations());
}
BENCHMARK(SystemSeriesOfAMonth)->Unit(benchmark::kMillisecond)->Iterations(5);

void ConfigGroupsOfAMonth(benchmark::State &state)
{
    BigLog &log = BigLog::shared();
    const ResourceRange month {end.addDays(-30), end};
    for (auto _ : state)
        benchmark::DoNotOptimize(log.store->configGroups(month));
}
BENCHMARK(ConfigGroupsOfAMonth)->Unit(benchmark::kMillisecond)->Iterations(5);

// The second rows of a week: the log page's second chart and its worst moments.
void SecondsSeriesOfAWeek(benchmark::State &state)
{
    BigLog &log = BigLog::shared();
    const ResourceRange week {end.addDays(-7), end};
    const double cpu = processCpuMilliseconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(log.store->secondsSeries(week, 600));
    state.counters["process_cpu_ms"] = (processCpuMilliseconds() - cpu) / double(state.iterations());
}
BENCHMARK(SecondsSeriesOfAWeek)->Unit(benchmark::kMillisecond)->Iterations(5);

void WorstSecondsOfAWeek(benchmark::State &state)
{
    BigLog &log = BigLog::shared();
    const ResourceRange week {end.addDays(-7), end};
    const std::vector<ResourceStore::MomentOrder> orders {ResourceStore::MomentOrder::lag,
        ResourceStore::MomentOrder::ssd, ResourceStore::MomentOrder::ram, ResourceStore::MomentOrder::cpu};
    const double cpu = processCpuMilliseconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(log.store->worstSeconds(week, orders, 10));
    state.counters["process_cpu_ms"] = (processCpuMilliseconds() - cpu) / double(state.iterations());
}
BENCHMARK(WorstSecondsOfAWeek)->Unit(benchmark::kMillisecond)->Iterations(5);

// An hour of second rows read back page by page, as the export does.
void SecondRowsOfAnHour(benchmark::State &state)
{
    BigLog &log = BigLog::shared();
    const ResourceRange hour {end.addDays(-2), end.addDays(-2).addSecs(3600)};
    for (auto _ : state)
        benchmark::DoNotOptimize(log.store->seconds(hour, std::nullopt, 3600));
}
BENCHMARK(SecondRowsOfAnHour)->Unit(benchmark::kMillisecond)->Iterations(20);

// One retention run that removes the oldest day of minutes and of second rows.
void PruneOneDay(benchmark::State &state)
{
    BigLog &log = BigLog::shared();
    int64_t cut = 0;
    const double cpu = processCpuMilliseconds();
    for (auto _ : state) {
        ++cut;
        log.store->prune(end.addDays(-90 + cut), end.addDays(-7 + cut));
    }
    state.counters["process_cpu_ms"] = (processCpuMilliseconds() - cpu) / double(state.iterations());
    state.counters["file_MB"] = double(ResourceStore::fileSize(log.path)) / 1048576.0;
}
BENCHMARK(PruneOneDay)->Unit(benchmark::kMillisecond)->Iterations(3);

// How much one day at pace 1 adds: 1,440 minutes with 15 application rows and 86,400 second rows.
void GrowthPerDay(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString path = dir.filePath("resources.sqlite");
        ResourceStore::open(path).reset();
        const int64_t empty = ResourceStore::fileSize(path);
        fill(path, 1, 1);
        auto store = ResourceStore::open(path);
        store->flush();
        store.reset();
        state.counters["MB_per_day"] = double(ResourceStore::fileSize(path) - empty) / 1048576.0;
    }
}
BENCHMARK(GrowthPerDay)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
