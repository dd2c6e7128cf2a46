#pragma once
// The main of a benchmark that needs widgets: an offscreen application (unless
// a platform is set) with the application's heap policy, the registered
// benchmarks, then `release`, which drops the benchmark's widgets while the
// application still exists.
#include "shared/heap_policy.h"

#include <QApplication>
#include <QByteArray>

#include <benchmark/benchmark.h>

#include <functional>

namespace kelvara::bench {

inline int run_gui_benchmarks(int argc, char** argv, const std::function<void()>& release) {
    keep_freed_memory();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    release();
    return 0;
}

}  // namespace kelvara::bench
