#pragma once

// The main() of a benchmark program that builds widgets: an offscreen application unless the
// environment names a platform, then every benchmark asked for. `before_exit` releases what the
// benchmarks kept alive while the application still exists (widgets must go before it).

#include <QApplication>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <functional>

inline int run_widget_benchmarks(int argc, char** argv, const std::function<void()>& before_exit = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    if (before_exit) {
        before_exit();
    }
    benchmark::Shutdown();
    return 0;
}
