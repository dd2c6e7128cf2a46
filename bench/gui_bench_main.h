#pragma once
// The main of a benchmark that needs widgets: an offscreen application (unless
// a platform is set), the registered benchmarks through the shared runner
// (which applies the application's heap policy), then `release`, which drops
// the benchmark's widgets while the application still exists.
#include <QApplication>
#include <QByteArray>

#include <functional>

#include "harness/bench_run.h"

namespace kelvara::bench {

inline int run_gui_benchmarks(int argc, char** argv, const std::function<void()>& release,
                              const RunOptions& options = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    run_benchmarks(argc, argv, options);
    release();
    return 0;
}

}  // namespace kelvara::bench
