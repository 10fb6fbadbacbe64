// Reports over busy periods, and the session CSV at export size.
#include "Analytics/CSVExporter.h"
#include "Analytics/CSVImporter.h"
#include "Analytics/ReportBuilder.h"

#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <random>

using namespace pellmora;

namespace {

const Calendar &berlin()
{
    static const Calendar c(QTimeZone(QByteArrayLiteral("Europe/Berlin")), Qt::Monday);
    return c;
}

Timestamp monthStart()
{
    return Timestamp::fromDateTime(QDateTime(QDate(2026, 11, 1), QTime(0, 0), berlin().timeZone()));
}

// A working month: editors, terminals, browsers on many sites, videos, searches and projects,
// with music and videos alongside. Sessions follow each other through the day.
std::vector<ActivitySession> makeSessions(Timestamp start, double span, int focusCount, int alongsideCount)
{
    std::mt19937 rng(42);
    static const char *apps[] = { "code", "org.gnome.Terminal", "firefox", "google-chrome", "slack", "spotify",
                                  "org.gnome.Nautilus", "thunderbird", "libreoffice-writer", "obsidian" };
    std::vector<ActivitySession> out;
    out.reserve(size_t(focusCount + alongsideCount));
    const double step = span / focusCount;
    for (int i = 0; i < focusCount; ++i) {
        ActivitySession s;
        s.id = i + 1;
        s.start = start + i * step;
        s.end = s.start + step * (0.6 + 0.4 * (rng() % 100) / 100.0);
        const int app = int(rng() % 10);
        s.bundleID = QString::fromLatin1(apps[app]);
        s.appName = s.bundleID;
        s.title = QStringLiteral("Window %1").arg(rng() % 2000);
        if (app == 2 || app == 3) {
            const int site = int(rng() % 200);
            if (site < 20) {
                s.domain = QStringLiteral("youtube.com");
                s.url = site < 15 ? QStringLiteral("https://www.youtube.com/watch?v=vid%1").arg(rng() % 300)
                                  : QStringLiteral("https://www.youtube.com/results?search_query=topic+%1").arg(rng() % 50);
                s.title = QStringLiteral("Video %1 - YouTube").arg(rng() % 300);
            } else {
                s.domain = QStringLiteral("site%1.example").arg(site);
                s.url = QStringLiteral("https://%1/page/%2").arg(*s.domain).arg(rng() % 50);
            }
        }
        if (rng() % 3 == 0)
            s.project = QStringLiteral("Project %1").arg(rng() % 12);
        out.push_back(std::move(s));
    }
    const double alongsideStep = span / std::max(1, alongsideCount);
    for (int i = 0; i < alongsideCount; ++i) {
        ActivitySession s;
        s.id = focusCount + i + 1;
        s.start = start + i * alongsideStep;
        s.end = s.start + alongsideStep * 0.9;
        const bool watching = i % 4 == 0;
        s.kind = watching ? SessionKind::watching : SessionKind::listening;
        s.bundleID = watching ? QStringLiteral("firefox") : QStringLiteral("spotify");
        s.appName = s.bundleID;
        s.title = QStringLiteral("Track %1").arg(rng() % 500);
        if (watching) {
            s.domain = QStringLiteral("youtube.com");
            s.url = QStringLiteral("https://www.youtube.com/watch?v=bg%1").arg(rng() % 100);
        }
        out.push_back(std::move(s));
    }
    return out;
}

const Classification &classification()
{
    static const Classification c = Classification::from(Categorizer::Snapshot {}, {});
    return c;
}

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// What the process holds now: memory freed by the builds but kept by the allocator counts.
double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_MonthReport(benchmark::State &state)
{
    const DateInterval month = *berlin().dateInterval(CalendarUnit::month, monthStart());
    static const std::vector<ActivitySession> sessions = makeSessions(month.start, month.duration(), 100000, 20000);
    // The sessions themselves are the input; the build's own share is what the peak adds to them.
    static const double before = peakMegabytes();
    for (auto _ : state) {
        const ActivityReport r = ReportBuilder::build(sessions, month, CalendarUnit::day, berlin(), classification());
        benchmark::DoNotOptimize(r.total);
    }
    state.counters["input_peak_MB"] = before;
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["build_MB"] = peakMegabytes() - before;
    state.counters["kept_MB"] = residentMegabytes() - before;
}
BENCHMARK(BM_MonthReport)->Unit(benchmark::kMillisecond);

// The same month under a handful of project rules, which fold titles and addresses to match them.
void BM_MonthReportWithRules(benchmark::State &state)
{
    const DateInterval month = *berlin().dateInterval(CalendarUnit::month, monthStart());
    static const std::vector<ActivitySession> sessions = makeSessions(month.start, month.duration(), 100000, 20000);
    QList<ProjectRule> rules;
    for (int i = 0; i < 8; ++i)
        rules.append(ProjectRule::create(QStringLiteral("Window %1").arg(i * 7), QStringLiteral("Rule %1").arg(i)));
    rules.append(ProjectRule::create(QStringLiteral("site3"), QStringLiteral("Sites")));
    const Classification withRules = Classification::from(Categorizer::Snapshot {}, rules);
    for (auto _ : state) {
        const ActivityReport r = ReportBuilder::build(sessions, month, CalendarUnit::day, berlin(), withRules);
        benchmark::DoNotOptimize(r.total);
    }
}
BENCHMARK(BM_MonthReportWithRules)->Unit(benchmark::kMillisecond);

// The same rules over a month whose titles are all different (a third of them accented), so
// that nothing is asked twice by title.
void BM_MonthReportWithRulesDistinctTitles(benchmark::State &state)
{
    const DateInterval month = *berlin().dateInterval(CalendarUnit::month, monthStart());
    static const std::vector<ActivitySession> sessions = [&] {
        std::vector<ActivitySession> out = makeSessions(month.start, month.duration(), 100000, 20000);
        for (size_t i = 0; i < out.size(); ++i)
            out[i].title = (i % 3 == 0 ? QStringLiteral("Fen\u00eatre %1 \u2014 r\u00e9sum\u00e9") : QStringLiteral("Window %1"))
                               .arg(i);
        return out;
    }();
    QList<ProjectRule> rules;
    for (int i = 0; i < 8; ++i)
        rules.append(ProjectRule::create(QStringLiteral("Window %1").arg(i * 7), QStringLiteral("Rule %1").arg(i)));
    rules.append(ProjectRule::create(QStringLiteral("site3"), QStringLiteral("Sites")));
    const Classification withRules = Classification::from(Categorizer::Snapshot {}, rules);
    for (auto _ : state) {
        const ActivityReport r = ReportBuilder::build(sessions, month, CalendarUnit::day, berlin(), withRules);
        benchmark::DoNotOptimize(r.total);
    }
}
BENCHMARK(BM_MonthReportWithRulesDistinctTitles)->Unit(benchmark::kMillisecond);

void BM_DayReport(benchmark::State &state)
{
    const DateInterval day = *berlin().dateInterval(CalendarUnit::day, monthStart());
    static const std::vector<ActivitySession> sessions = makeSessions(day.start, day.duration(), 3000, 300);
    for (auto _ : state) {
        const ActivityReport r = ReportBuilder::build(sessions, day, CalendarUnit::hour, berlin(), classification());
        benchmark::DoNotOptimize(r.total);
    }
}
BENCHMARK(BM_DayReport)->Unit(benchmark::kMillisecond);

const std::vector<ClassifiedSession> &exportSessions()
{
    static const std::vector<ClassifiedSession> list = [] {
        const DateInterval month = *berlin().dateInterval(CalendarUnit::month, monthStart());
        const auto sessions = makeSessions(month.start, month.duration(), 100000, 0);
        const ActivityReport r = ReportBuilder::build(sessions, month, CalendarUnit::day, berlin(), classification());
        return std::vector<ClassifiedSession>(r.sessions.begin(), r.sessions.end());
    }();
    return list;
}

void BM_WriteCSV(benchmark::State &state)
{
    const auto &sessions = exportSessions();
    for (auto _ : state)
        benchmark::DoNotOptimize(CSVExporter::csv(sessions, berlin().timeZone()).size());
    state.counters["sessions"] = double(sessions.size());
}
BENCHMARK(BM_WriteCSV)->Unit(benchmark::kMillisecond);

void BM_ReadCSV(benchmark::State &state)
{
    const QString text = CSVExporter::csv(exportSessions(), berlin().timeZone());
    for (auto _ : state) {
        const auto result = CSVImporter::parse(text);
        benchmark::DoNotOptimize(result.sessions.size());
    }
    state.counters["MB"] = double(text.toUtf8().size()) / 1e6;
}
BENCHMARK(BM_ReadCSV)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
