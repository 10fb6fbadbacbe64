#pragma once

// The main() of a benchmark of windows: offscreen unless a platform is chosen, our light palette,
// then Google Benchmark as usual.

#include "UI/Kit/Style.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#define PELLMORA_WINDOW_BENCHMARK_MAIN()                                                         \
    int main(int argc, char **argv)                                                              \
    {                                                                                            \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                      \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                             \
        QApplication app(argc, argv);                                                            \
        QApplication::setPalette(pellmora::Style::palette(false));                               \
        benchmark::Initialize(&argc, argv);                                                      \
        benchmark::RunSpecifiedBenchmarks();                                                     \
        benchmark::Shutdown();                                                                   \
        return 0;                                                                                \
    }
