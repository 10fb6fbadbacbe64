// The activity database at the size of years of use: one million sessions.
// PELLMORA_BENCH_ACTIVITY_DB=<file> measures a copy of that history instead.
#include "Storage/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>

using namespace pellmora;

namespace {

constexpr int storedSessions = 1'000'000;
constexpr double firstStart = 1'700'000'000;
constexpr double spacing = 26; // about 100,000 sessions a month
constexpr double month = 30 * 86'400;

struct Store {
    QTemporaryDir folder;
    QString path;
    std::unique_ptr<Database> db;

    // PELLMORA_BENCH_ACTIVITY_DB names a history to copy instead (scripts/make-month-history's,
    // imported as scripts/measure-month does).
    Store()
    {
        path = QDir(folder.path()).filePath("data/activity.sqlite");
        const QString given = qEnvironmentVariable("PELLMORA_BENCH_ACTIVITY_DB");
        if (!given.isEmpty() && QDir().mkpath(QFileInfo(path).absolutePath()) && QFile::copy(given, path)) {
            db = std::make_unique<Database>(path);
            return;
        }
        db = std::make_unique<Database>(path); // makes the schema
        fill();
        db = std::make_unique<Database>(path);
    }

    // One transaction on a second connection keeps the set-up to a couple of seconds.
    void fill()
    {
        sqlite3 *raw = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &raw);
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(raw,
                           "INSERT INTO sessions (start, end, bundle_id, app_name, title, url, domain, kind)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &stmt, nullptr);
        for (int i = 0; i < storedSessions; ++i) {
            const double start = firstStart + i * spacing + 0.25; // stored times carry fractions
            const QByteArray bundle = "org.example.app" + QByteArray::number(i % 40);
            const QByteArray title = "Document " + QByteArray::number(i % 997) + " - Editor";
            sqlite3_bind_double(stmt, 1, start);
            sqlite3_bind_double(stmt, 2, start + 20);
            sqlite3_bind_text(stmt, 3, bundle.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 4, "Example App", -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 5, title.constData(), -1, SQLITE_TRANSIENT);
            if (i % 3 == 0) {
                sqlite3_bind_text(stmt, 6, "https://docs.example.org/page", -1, SQLITE_STATIC);
                sqlite3_bind_text(stmt, 7, "docs.example.org", -1, SQLITE_STATIC);
            } else {
                sqlite3_bind_null(stmt, 6);
                sqlite3_bind_null(stmt, 7);
            }
            sqlite3_bind_int(stmt, 8, i % 3);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
};

Store &store()
{
    static Store s;
    return s;
}

// CPU time of the whole process (the caller and the database's queue thread), which a machine
// busy with other work does not inflate the way it inflates wall time.
double processCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

ActivitySample sample()
{
    return ActivitySample { "org.example.editor", "Editor", "Notes.md - Editor", std::nullopt, std::nullopt,
                            std::nullopt, SessionKind::focus };
}

void BM_InsertSession(benchmark::State &state)
{
    Database &db = *store().db;
    double t = firstStart + storedSessions * spacing;
    for (auto _ : state) {
        t += 30;
        benchmark::DoNotOptimize(db.insert(sample(), Timestamp::fromSecondsSince1970(t),
                                           Timestamp::fromSecondsSince1970(t + 15)));
    }
}
BENCHMARK(BM_InsertSession)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MoveSessionEnd(benchmark::State &state)
{
    Database &db = *store().db;
    const double t = firstStart + storedSessions * spacing + 1e7;
    const qint64 id = *db.insert(sample(), Timestamp::fromSecondsSince1970(t), Timestamp::fromSecondsSince1970(t + 15));
    double end = t + 15;
    for (auto _ : state) {
        end += 2;
        benchmark::DoNotOptimize(db.updateEnd(id, Timestamp::fromSecondsSince1970(end)));
    }
}
BENCHMARK(BM_MoveSessionEnd)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReadOneMonth(benchmark::State &state)
{
    Database &db = *store().db;
    const Timestamp from = Timestamp::fromSecondsSince1970(firstStart + 4 * month);
    qsizetype rows = 0;
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        const auto sessions = db.sessions(from, from + month);
        rows = sessions.size();
        benchmark::DoNotOptimize(sessions.data());
    }
    state.counters["sessions"] = static_cast<double>(rows);
    state.counters["process_cpu_ms"] = (processCpuSeconds() - cpuBefore) * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadOneMonth)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Opening scans for the longest session once, before the first call is served.
void BM_OpenAndFirstRead(benchmark::State &state)
{
    const QString path = store().path;
    const Timestamp from = Timestamp::fromSecondsSince1970(firstStart);
    for (auto _ : state) {
        Database db(path);
        benchmark::DoNotOptimize(db.sessions(from, from + 60));
    }
}
BENCHMARK(BM_OpenAndFirstRead)->Unit(benchmark::kMillisecond)->Iterations(5);

// The look at the file before a checkpoint, then the checkpoint, at every write (the interval set
// to none): what the half-hourly checkpoint costs with its look, the pages it wrote summed again.
void BM_CheckpointWithItsLook(benchmark::State &state)
{
    Database &db = *store().db;
    db.setCheckpointInterval(0);
    double t = firstStart + storedSessions * spacing + 2e7;
    for (auto _ : state) {
        t += 30;
        benchmark::DoNotOptimize(db.insert(sample(), Timestamp::fromSecondsSince1970(t),
                                           Timestamp::fromSecondsSince1970(t + 15)));
    }
    db.setCheckpointInterval(Database::defaultCheckpointInterval);
}
BENCHMARK(BM_CheckpointWithItsLook)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A write after something stamped the main file anew (here its times are set, its bytes left):
// the look reads the whole file to tell a change in place, as after a checkpoint of another
// program's. The write itself is a small part of it.
void BM_WriteAfterTheFileWasTouched(benchmark::State &state)
{
    Database &db = *store().db;
    const QByteArray path = QFile::encodeName(store().path);
    double t = firstStart + storedSessions * spacing + 3e7;
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        state.PauseTiming();
        ::utimensat(AT_FDCWD, path.constData(), nullptr, 0);
        state.ResumeTiming();
        t += 30;
        benchmark::DoNotOptimize(db.insert(sample(), Timestamp::fromSecondsSince1970(t),
                                           Timestamp::fromSecondsSince1970(t + 15)));
    }
    state.counters["file_mb"] = double(QFileInfo(store().path).size()) / 1e6;
    state.counters["process_cpu_ms"] = (processCpuSeconds() - cpuBefore) * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WriteAfterTheFileWasTouched)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
