// The time plot's render tick with 8 curves, each fed 5000 samples/s, 600 s
// of full-resolution history retained and the whole run followed, after
// 10 minutes of data: one iteration feeds one 33 ms frame of samples to every
// curve and runs the tick (window, decimated points, breaks, value fit).
// Painting is measured by bench_plot_render. Baseline: a full scan of the
// window's raw values for the value fit, the work the tick avoids.
#include "ui/dashboard/widgets/analog_plot.h"

#include "gui_bench_main.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using kelvara::ui::AnalogPlotWidget;

constexpr int kChannels = 8;
constexpr double kRate = 5000.0;
constexpr double kHistory = 600.0;
constexpr int kPerFrame = 165;

double sample(std::int64_t i, int ch) { return std::sin(static_cast<double>(i) * 0.001 * (ch + 1)) + (i % 97) * 1e-3; }

void feed(AnalogPlotWidget& w, std::int64_t from, std::int64_t count) {
    for (int ch = 0; ch < kChannels; ++ch) {
        std::vector<double> t(static_cast<size_t>(count)), v(static_cast<size_t>(count));
        for (std::int64_t k = 0; k < count; ++k) {
            t[static_cast<size_t>(k)] = static_cast<double>(from + k) / kRate;
            v[static_cast<size_t>(k)] = sample(from + k, ch);
        }
        w.on_samples(QString::number(ch), kelvara::make_shared_array(std::move(t)),
                     kelvara::make_shared_array(std::move(v)));
    }
}

struct Setup {
    std::unique_ptr<AnalogPlotWidget> w;
    std::int64_t next = 0;
};

Setup g_setup;

Setup& setup() {
    Setup& s = g_setup;
    if (!s.w) {
        s.w = std::make_unique<AnalogPlotWidget>();
        s.w->resize(1200, 600);
        s.w->show();
        s.w->set_history_seconds(kHistory);
        for (int ch = 0; ch < kChannels; ++ch) s.w->add_channel(QString::number(ch), QString::number(ch), {});
        s.w->begin_follow(std::nullopt);
        const auto total = static_cast<std::int64_t>(kRate * kHistory);
        for (; s.next < total; s.next += 50000) feed(*s.w, s.next, 50000);
        s.w->refresh();
    }
    return s;
}

void BM_RenderTick8x600s(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        feed(*s.w, s.next, kPerFrame);
        s.next += kPerFrame;
        s.w->refresh();
    }
    state.counters["retained_per_curve"] = static_cast<double>(s.w->analysis_series("0")->first.size());
}

void BM_FullWindowValueScan8(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (int ch = 0; ch < kChannels; ++ch) {
            const auto series = s.w->analysis_series(QString::number(ch));
            for (double v : series->second) {
                if (!std::isfinite(v)) continue;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
}

}  // namespace

BENCHMARK(BM_RenderTick8x600s)->Unit(benchmark::kMillisecond)->Iterations(2400);  // 80 s: spans a compaction
BENCHMARK(BM_FullWindowValueScan8)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
    return kelvara::bench::run_gui_benchmarks(argc, argv, [] {
        g_setup.w.reset();
    });
}
