// A label given a 19 MB text (an imported title folded by a stray quote): laying it out and
// painting it costs what a short label costs. Goal: under 1 ms each, in one line and wrapped.
#include "UI/Kit/TextLabel.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace pellmora;

namespace {

const QString &hugeText()
{
    static const QString text = [] {
        QString t;
        t.reserve(10'000'000);
        while (t.size() < 9'500'000) // 19 MB of UTF-16
            t += QStringLiteral("2024-05-01T09:10:00.000Z,Editor,org.example.editor,Chapter \"\n");
        return t;
    }();
    return text;
}

void LayoutAndPaint(benchmark::State &state)
{
    const bool wrap = state.range(0) != 0;
    TextLabel label;
    label.setWrap(wrap);
    if (wrap)
        label.setMaximumLines(2);
    label.resize(420, 40);
    QImage canvas(420, 40, QImage::Format_ARGB32_Premultiplied);
    int width = 420;
    for (auto _ : state) {
        label.setText(hugeText());
        // What a layout pass and a paint ask of it, at a new width each time.
        width = width == 420 ? 421 : 420;
        benchmark::DoNotOptimize(label.sizeHint());
        benchmark::DoNotOptimize(label.minimumSizeHint());
        benchmark::DoNotOptimize(label.heightForWidth(width));
        label.resize(width, 40);
        label.render(&canvas);
        label.setText(QString());
    }
}
BENCHMARK(LayoutAndPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
