// The timeline page over a busy month (100,000 focus sessions): showing it, a keystroke in its
// search, and scrolling a screenful.
#include "UI/Charts/Charts.h"
#include "UI/Dashboard/TimelineView.h"
#include "UI/gallery/SampleMonth.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>

#include <benchmark/benchmark.h>

using namespace pellmora;

namespace {

constexpr QSize kWindow(980, 760);

const std::shared_ptr<const ActivityReport> &month()
{
    static const std::shared_ptr<const ActivityReport> report = sample::monthReport(Calendar::current(), 100000);
    return report;
}

// One frame of what is on screen.
void paint(TimelineView &view, QImage &frame)
{
    view.listView()->viewport()->render(&frame);
}

// From nothing to the first frame: the page made, the month handed to it, laid out and painted.
void BM_TimelineShow(benchmark::State &state)
{
    const auto &report = month();
    QImage frame(kWindow, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        TimelineView view;
        view.resize(kWindow);
        view.setReport(report);
        view.show();
        QApplication::processEvents();
        paint(view, frame);
        benchmark::DoNotOptimize(frame.bits());
    }
    state.counters["blocks"] = double(report->blocks.size());
}
BENCHMARK(BM_TimelineShow)->Unit(benchmark::kMillisecond);

// Typing a search word and taking it back, one character at a time; each keystroke runs the
// filter, lays the list out again and paints the screen.
void runKeystrokes(benchmark::State &state, const QString &word)
{
    TimelineView view;
    view.resize(kWindow);
    view.setReport(month());
    view.show();
    QApplication::processEvents();
    QImage frame(view.listView()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QStringList steps;
    for (int i = 1; i <= word.size(); ++i)
        steps << word.left(i);
    for (int i = int(word.size()) - 1; i >= 0; --i)
        steps << word.left(i);
    qsizetype at = 0;
    for (auto _ : state) {
        view.searchField()->setText(steps[at]);
        QApplication::processEvents();
        paint(view, frame);
        at = (at + 1) % steps.size();
    }
    state.counters["rows_last"] = double(view.model()->rowCount());
}

void BM_TimelineSearchKeystroke(benchmark::State &state)
{
    runKeystrokes(state, QStringLiteral("sorting"));
}
BENCHMARK(BM_TimelineSearchKeystroke)->Unit(benchmark::kMillisecond);

// The worst keystroke: one letter that nearly every block holds, opening nearly every row.
void BM_TimelineSearchFirstLetter(benchmark::State &state)
{
    runKeystrokes(state, QStringLiteral("e"));
}
BENCHMARK(BM_TimelineSearchFirstLetter)->Unit(benchmark::kMillisecond);

// Letters never typed before, each from an empty field and back: every one searches the whole
// month afresh (the recent queries' rows are of no help).
void BM_TimelineSearchNewLetter(benchmark::State &state)
{
    TimelineView view;
    view.resize(kWindow);
    view.setReport(month());
    view.show();
    QApplication::processEvents();
    QImage frame(view.listView()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const QString letters = QStringLiteral("abcdefghijklmnoprstuvwy");
    qsizetype at = 0;
    bool typed = false;
    for (auto _ : state) {
        view.searchField()->setText(typed ? QString() : QString(letters[at]));
        QApplication::processEvents();
        paint(view, frame);
        if (typed)
            at = (at + 1) % letters.size();
        typed = !typed;
    }
}
BENCHMARK(BM_TimelineSearchNewLetter)->Unit(benchmark::kMillisecond);

// Scrolling by a screen and painting it, through the whole month and back to the top.
void BM_TimelineScrollScreenful(benchmark::State &state)
{
    TimelineView view;
    view.resize(kWindow);
    view.setReport(month());
    view.show();
    QApplication::processEvents();
    QScrollBar *bar = view.listView()->verticalScrollBar();
    QImage frame(view.listView()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const int page = view.listView()->viewport()->height();
    for (auto _ : state) {
        bar->setValue(bar->value() + page > bar->maximum() ? 0 : bar->value() + page);
        paint(view, frame);
    }
    state.counters["screens"] = double(bar->maximum()) / page;
}
BENCHMARK(BM_TimelineScrollScreenful)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The filter alone, without the list: the same keystrokes on the model.
void BM_TimelineModelKeystroke(benchmark::State &state)
{
    TimelineModel model;
    model.setReport(month());
    const QStringList steps{"s", "so", "sor", "sort", "sor", "so", "s", ""};
    qsizetype at = 0;
    for (auto _ : state) {
        model.setSearch(steps[at]);
        at = (at + 1) % steps.size();
    }
}
BENCHMARK(BM_TimelineModelKeystroke)->Unit(benchmark::kMillisecond);

// The kit's day strips of the month drawn from scratch: what the page's picture cache saves on
// every repaint beneath them.
void BM_DayStripsPaint(benchmark::State &state)
{
    DayStripsView strips(*month(), 92);
    strips.resize(940, strips.sizeHint().height());
    strips.show();
    QApplication::processEvents();
    QImage frame(strips.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        strips.render(&frame);
}
BENCHMARK(BM_DayStripsPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
