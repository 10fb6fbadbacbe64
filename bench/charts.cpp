// Chart models over a busy month: building them and following the pointer.
#include "UI/Charts/ChartModels.h"

#include <QTimeZone>

#include <benchmark/benchmark.h>

using namespace pellmora;

namespace {

struct Month {
    Calendar calendar{QTimeZone(QByteArrayLiteral("Europe/Berlin"))};
    ActivityReport report;

    Month()
    {
        const Timestamp start = Timestamp::fromDateTime(QDateTime(QDate(2026, 12, 1), QTime(0, 0), calendar.timeZone()));
        report = ActivityReport::empty(*calendar.dateInterval(CalendarUnit::month, start), CalendarUnit::day);
        qint64 id = 1;
        for (int d = 0; d < 31; ++d) {
            const Timestamp day = *calendar.adding(CalendarUnit::day, d, start);
            for (int i = 0; i < 60; ++i) {
                ClassifiedSession s;
                s.id = id++;
                s.start = day + 8 * 3600.0 + i * 540.0;
                s.end = s.start + 480.0;
                s.appName = QStringLiteral("App");
                s.category = allActivityCategories[size_t(i % 7)];
                report.sessions.push_back(s);
            }
            for (ActivityCategory c : allActivityCategories)
                report.buckets.push_back({day, c, 3600.0 + int(c) * 60});
        }
    }
};

const Month &month()
{
    static const Month m;
    return m;
}

void BM_ActivityChartModel(benchmark::State &state)
{
    const Month &m = month();
    for (auto _ : state)
        benchmark::DoNotOptimize(ActivityChartModel(m.report, m.calendar).bars().size());
}
BENCHMARK(BM_ActivityChartModel);

void BM_ActivityChartTooltip(benchmark::State &state)
{
    const Month &m = month();
    const ActivityChartModel model(m.report, m.calendar);
    const Timestamp day = model.bars()[15].start;
    for (auto _ : state)
        benchmark::DoNotOptimize(model.tooltip(day).rows.size());
}
BENCHMARK(BM_ActivityChartTooltip);

void BM_DayStripsModel(benchmark::State &state)
{
    const Month &m = month();
    for (auto _ : state)
        benchmark::DoNotOptimize(DayStripsModel(m.report, m.calendar).days().size());
}
BENCHMARK(BM_DayStripsModel);

// One pointer movement over a strip of 60 sessions.
void BM_DayStripsHover(benchmark::State &state)
{
    const Month &m = month();
    const DayStripsModel model(m.report, m.calendar);
    const auto &day = model.days()[10];
    double x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.hoverAt(day, false, x, 640));
        x = x > 640 ? 0 : x + 3;
    }
}
BENCHMARK(BM_DayStripsHover);

} // namespace

BENCHMARK_MAIN();
