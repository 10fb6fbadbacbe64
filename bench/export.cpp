// The resource log export of long ranges. Goals: 7 days at a pace of one second (604,800 second
// rows, 10,080 minutes, 150,000 application minutes) in under 10 s with under 200 MB peak memory;
// 90 days of minutes without second rows in under 10 s with under 300 MB. Run each on its own
// (--benchmark_filter) to read its peak: the resident-set peak belongs to the whole process.
#include "Analytics/ResourceExporter.h"
#include "Storage/ResourceStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sys/resource.h>

#include <memory>

using namespace pellmora;

namespace {

constexpr int64_t start = 1740787200; // 2025-03-01T00:00:00Z
constexpr int appCount = 40;

void exec(sqlite3 *db, const char *sql)
{
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Fills a new log straight through SQLite in one transaction: `days` of minutes, about 15
// applications per minute, one event every 10 minutes and, when asked, a second row per second.
void generate(const QString &path, int days, bool seconds)
{
    {
        auto store = ResourceStore::open(path);
    }
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; BEGIN");
    exec(db, "INSERT INTO configs (id, key, label, first_seen) VALUES (1, 'off', 'Optimization off', 0)");
    sqlite3_stmt *app = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO apps (id, key, name) VALUES (?, ?, ?)", -1, &app, nullptr);
    for (int i = 1; i <= appCount; ++i) {
        const QByteArray key = "org.example.app" + QByteArray::number(i);
        const QByteArray name = "Application " + QByteArray::number(i);
        sqlite3_bind_int(app, 1, i);
        sqlite3_bind_text(app, 2, key.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(app, 3, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(app);
        sqlite3_reset(app);
    }
    sqlite3_finalize(app);

    sqlite3_stmt *minute = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO system_minutes (minute, cpu, cpu_peak, cpu_p, cpu_e, mem_used, mem_total, compressed, swap_used, "
        "swap_in, swap_out, pressure, thermal, lag_ms, front, ram_r, ram_w, ram_peak, ssd_r, ssd_w, ssd_peak, "
        "ssd_wait_us, active_s, idle_s, away_s, paused_s, switches, apps_open, procs, battery, on_ac, low_power, "
        "temp, config) VALUES (?1, 0.25, 0.6, 0.3, 0.1, ?2, 17179869184, 536870912, ?3, ?4, 2048, ?5, 0, ?6, ?7, "
        "2000000000, 1000000000, 5000000000, 4000000, 2000000, 90000000, 150, 50, 10, 0, 0, ?8, 12, 420, 80, 1, 0, "
        "55.5, 1)",
        -1, &minute, nullptr);
    sqlite3_stmt *appMinute = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO app_minutes (minute, app, cpu, cpu_peak, pcore, memory, mem_peak, resident, pageins, front, "
        "state, processes, disk_r, disk_w, energy_mj, wakeups) VALUES (?1, ?2, 0.12, 0.5, 0.7, ?3, ?3, ?4, 10, 0, "
        "?5, 4, 1048576, 65536, 9000, 120)",
        -1, &appMinute, nullptr);
    sqlite3_stmt *event = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO events (at, kind, app, detail) VALUES (?, 'freeze', ?, "
                           "'Frozen after 10 minutes in the background.')",
        -1, &event, nullptr);
    const int minutes = days * 1440;
    for (int m = 0; m < minutes; ++m) {
        const int64_t at = start + int64_t(m) * 60;
        sqlite3_bind_int64(minute, 1, at);
        sqlite3_bind_int64(minute, 2, (8ll << 30) + (m % 1000) * 1048576ll);
        sqlite3_bind_int64(minute, 3, (m % 5) * 268435456ll);
        sqlite3_bind_int64(minute, 4, m % 97 == 0 ? 300000000 : 4096);
        sqlite3_bind_int(minute, 5, m % 13 == 0 ? 4 : m % 4 == 0 ? 2 : 1);
        sqlite3_bind_int(minute, 6, m % 11 == 0 ? 640 : 20);
        sqlite3_bind_int(minute, 7, 1 + m % appCount);
        sqlite3_bind_int(minute, 8, m % 6);
        sqlite3_step(minute);
        sqlite3_reset(minute);
        // 15 applications in most minutes: 150,000 rows in a week.
        const int apps = m % 1008 < 888 ? 15 : 14;
        for (int a = 0; a < apps; ++a) {
            sqlite3_bind_int64(appMinute, 1, at);
            sqlite3_bind_int(appMinute, 2, 1 + (m + a) % appCount);
            sqlite3_bind_int64(appMinute, 3, (100ll + a * 37) << 20);
            sqlite3_bind_int64(appMinute, 4, (90ll + a * 30) << 20);
            sqlite3_bind_int(appMinute, 5, a % 7 == 0 ? 2 : a % 5 == 0 ? 1 : 0);
            sqlite3_step(appMinute);
            sqlite3_reset(appMinute);
        }
        if (m % 10 == 0) {
            sqlite3_bind_double(event, 1, double(at) + 12.5);
            sqlite3_bind_int(event, 2, 1 + m % appCount);
            sqlite3_step(event);
            sqlite3_reset(event);
        }
    }
    sqlite3_finalize(minute);
    sqlite3_finalize(appMinute);
    sqlite3_finalize(event);

    if (seconds) {
        sqlite3_stmt *second = nullptr;
        sqlite3_prepare_v2(db,
            "INSERT INTO system_seconds (ts, cpu, cpu_p, cpu_e, mem_mb, comp_mb, swap_mb, pressure, thermal, ram_r, "
            "ram_w, ssd_r, ssd_w, swap_in, swap_out, lag_ms, idle_s, state, front) VALUES (?1, ?2, 300, 100, ?3, 512, "
            "256, ?4, 0, 2000000000, 1000000000, ?5, 2000000, 0, 0, ?6, ?7, ?8, ?9)",
            -1, &second, nullptr);
        for (int64_t s = 0; s < int64_t(minutes) * 60; ++s) {
            sqlite3_bind_int64(second, 1, start + s);
            sqlite3_bind_int(second, 2, int(200 + s % 600));
            sqlite3_bind_int(second, 3, int(8192 + s % 1000));
            sqlite3_bind_int(second, 4, s % 300 == 0 ? 2 : 1);
            sqlite3_bind_int64(second, 5, (s % 17) * 1000000);
            sqlite3_bind_int(second, 6, int(s % 1000 == 0 ? 700 : s % 50));
            sqlite3_bind_int(second, 7, int(s % 120));
            sqlite3_bind_int(second, 8, int(s % 4));
            sqlite3_bind_int(second, 9, int(1 + s % appCount));
            sqlite3_step(second);
            sqlite3_reset(second);
        }
        sqlite3_finalize(second);
    }
    exec(db, "COMMIT");
    sqlite3_close(db);
}

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void exportRange(benchmark::State &state, int days, bool seconds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("resources.sqlite"));
    generate(path, days, seconds);
    auto store = ResourceStore::open(path);
    const ResourceRange range {QDateTime::fromSecsSinceEpoch(start, QTimeZone::utc()),
        QDateTime::fromSecsSinceEpoch(start + int64_t(days) * 86400, QTimeZone::utc())};
    const ResourceExporter::Context context = ResourceExporter::Context::current(false);
    int round = 0;
    for (auto _ : state) {
        const QString location = dir.filePath(QStringLiteral("out%1").arg(round++));
        const auto result = ResourceExporter::writeFolder(location, range, QStringLiteral("all time"), *store, {},
            context);
        if (!result.ok())
            state.SkipWithError(result.error->description().toUtf8().constData());
        state.PauseTiming();
        QDir(location).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["seconds_rows"] = double(store->secondsCount(range));

    // Where the time goes, measured once after the timed runs.
    QElapsedTimer timer;
    timer.start();
    const auto snapshot = ResourceExporter::load(range, QStringLiteral("all time"), *store, false);
    state.counters["load_s"] = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    ResourceExporter::writeSecondsCSV(dir.filePath(QStringLiteral("seconds.csv")), range, *store);
    state.counters["seconds_csv_s"] = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    {
        std::optional<QDateTime> cursor;
        for (;;) {
            const auto page = store->seconds(range, cursor, 5000);
            if (page.empty())
                break;
            cursor = page.back().at;
        }
    }
    state.counters["seconds_read_s"] = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    {
        std::optional<QDateTime> cursor;
        int64_t rows = 0;
        for (;;) {
            const auto page = store->appMinutes(range, cursor, 360);
            if (page.empty())
                break;
            rows += int64_t(page.size());
            cursor = page.back().minute;
        }
        state.counters["app_rows"] = double(rows);
    }
    state.counters["app_read_s"] = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    store->copyDatabase(dir.filePath(QStringLiteral("copy.sqlite")));
    state.counters["db_copy_s"] = double(timer.nsecsElapsed()) / 1e9;
}

void BM_ExportWeekAtPaceOne(benchmark::State &state)
{
    exportRange(state, 7, true);
}
BENCHMARK(BM_ExportWeekAtPaceOne)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ExportNinetyDaysOfMinutes(benchmark::State &state)
{
    exportRange(state, 90, false);
}
BENCHMARK(BM_ExportNinetyDaysOfMinutes)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
