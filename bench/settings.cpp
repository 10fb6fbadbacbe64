// The settings window's heavy parts. Goals: the Categories tab with 500 applications and 500
// websites shows its lists within 200 ms of being opened; importing a CSV of 100,000 lines takes
// under 2 s. The import's peak memory must stay below three times the file's size: run
// ImportLargeFile alone (--benchmark_filter=ImportLargeFile) under /usr/bin/time -v and compare
// the maximum resident size with the file size it reports.
#include "Analytics/CSVExporter.h"
#include "Analytics/HistoryTransfer.h"
#include "Analytics/SessionSource.h"
#include "Core/Categorizer.h"
#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "Storage/Database.h"
#include "UI/Settings/CategorySettings.h"
#include "UI/Settings/SettingsServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sys/resource.h>

using namespace pellmora;

namespace {

constexpr double start = 1740787200; // 2025-03-01T00:00:00Z

// A history of 500 applications and 500 websites, several sessions each.
void fillHistory(const QString &path)
{
    {
        Database create(path);
    }
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO sessions (start, end, bundle_id, app_name, title, url, domain, project, kind) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, NULL, 0)",
                       -1, &insert, nullptr);
    double at = start;
    for (int i = 0; i < 20000; ++i) {
        const int app = i % 500;
        const QByteArray id = "org.example.app" + QByteArray::number(app);
        const QByteArray name = "Application " + QByteArray::number(app);
        const QByteArray domain = "site" + QByteArray::number(i % 500) + ".example.org";
        const QByteArray url = "https://" + domain + "/page";
        sqlite3_bind_double(insert, 1, at);
        sqlite3_bind_double(insert, 2, at + 60 + app);
        sqlite3_bind_text(insert, 3, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, "Title", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, url.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 7, domain.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        at += 120 + app;
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// An export of `lines` sessions: windows that recur, titles that change now and then, a few
// addresses, much like a real history.
QString writeExport(const QString &path, qint64 lines)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray chunk = QByteArray(CSVExporter::header) + "\n";
    double at = start;
    for (qint64 i = 0; i < lines; ++i) {
        const qint64 app = (i * 7) % 60;
        const double end = at + 30 + double(i % 300);
        const QByteArray title = "Document " + QByteArray::number(i / 3) + " \xE2\x80\x94 Project notes";
        chunk += CSVExporter::isoDate(Timestamp::fromSecondsSince1970(at), Calendar(QTimeZone::utc())).toUtf8() + ','
            + CSVExporter::isoDate(Timestamp::fromSecondsSince1970(end), Calendar(QTimeZone::utc())).toUtf8() + ','
            + QByteArray::number(qint64(end - at)) + ",focused,Application " + QByteArray::number(app)
            + ",org.example.app" + QByteArray::number(app) + ",Work & Docs,," + title;
        if (i % 4 == 0)
            chunk += ",https://docs.example.org/d/" + QByteArray::number(i / 3) + ",docs.example.org\n";
        else
            chunk += ",,\n";
        at = end + 5;
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    return path;
}

long peakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void CategoriesTabOpens(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("activity.sqlite"));
    fillHistory(path);
    Database database(path);
    Settings settings(dir.filePath(QStringLiteral("Pellmora.conf")));
    Categorizer categorizer(settings);
    SettingsServices services;
    services.settings = &settings;
    services.database = &database;
    services.categorizer = &categorizer;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        CategorySettings tab(services);
        tab.resize(680, 560);
        bool loaded = false;
        QObject::connect(&tab, &CategorySettings::loaded, [&] { loaded = true; });
        tab.show();
        while (!loaded)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        tab.grab(); // the first rows painted
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (tab.model()->rowCount() != 500)
            state.SkipWithError("expected 500 rows");
        tab.setKind(CategoryKind::websites);
        if (tab.model()->rowCount() != 500)
            state.SkipWithError("expected 500 websites");
    }
}
BENCHMARK(CategoriesTabOpens)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void Import100kLines(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString csv = writeExport(dir.filePath(QStringLiteral("export.csv")), 100000);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto database = std::make_unique<Database>(dir.filePath(QStringLiteral("a%1.sqlite").arg(round++)));
        state.ResumeTiming();
        const HistoryTransfer::ImportResult result = HistoryTransfer::importFiles({ csv }, *database);
        if (result.error || result.summary.added != 100000)
            state.SkipWithError("import failed");
    }
}
BENCHMARK(Import100kLines)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// About 50 MB: the memory check.
void ImportLargeFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString csv = writeExport(dir.filePath(QStringLiteral("large.csv")), 430000);
    const qint64 size = QFile(csv).size();
    const long before = peakKiB();
    for (auto _ : state) {
        Database database(dir.filePath(QStringLiteral("large.sqlite")));
        const HistoryTransfer::ImportResult result = HistoryTransfer::importFiles({ csv }, database);
        if (result.error)
            state.SkipWithError("import failed");
    }
    state.counters["file_MB"] = double(size) / 1e6;
    state.counters["peak_MB"] = double(peakKiB()) * 1024 / 1e6;
    state.counters["peak_before_MB"] = double(before) * 1024 / 1e6;
}
BENCHMARK(ImportLargeFile)->Unit(benchmark::kMillisecond)->Iterations(1);

// A 20 MB line of commas after an export's header: 20 million empty fields. Run alone
// (--benchmark_filter=ImportLineOfCommas): peak_MB less peak_before_MB must stay under three
// times file_MB. It is about 2 MB for the 21 MB file (it was 810 MB, with every empty field kept).
void ImportLineOfCommas(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("commas.csv"));
    {
        QFile file(csv);
        if (!file.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot write the file");
        file.write(QByteArray(CSVExporter::header) + '\n');
        const QByteArray commas(1 << 20, ',');
        for (int i = 0; i < 20; ++i)
            file.write(commas);
        file.write("\n");
    }
    const qint64 size = QFile(csv).size();
    const long before = peakKiB();
    for (auto _ : state) {
        Database database(dir.filePath(QStringLiteral("commas.sqlite")));
        const HistoryTransfer::ImportResult result = HistoryTransfer::importFiles({ csv }, database);
        if (result.error || result.unreadable != 1)
            state.SkipWithError("import failed");
    }
    state.counters["file_MB"] = double(size) / 1e6;
    state.counters["peak_MB"] = double(peakKiB()) * 1024 / 1e6;
    state.counters["peak_before_MB"] = double(before) * 1024 / 1e6;
}
BENCHMARK(ImportLineOfCommas)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
