// The time plot's render tick with 8 curves, each fed 5000 samples/s, 600 s
// of full-resolution history retained and the whole run followed, after
// 10 minutes of data: one iteration feeds one 33 ms frame of samples to every
// curve and runs the tick (window, decimated points, breaks, value fit).
// Painting is measured by bench_plot_render. The frames come from buffers the
// source reuses once the widget has let go of them, as a producer of batches
// does, so the allocations the tick counts are the widget's. Baseline: a full scan of the
// window's raw values for the value fit, the work the tick avoids.
#include "ui/dashboard/widgets/time_plot/analog_plot.h"

#include "gui_bench_main.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <array>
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

// Batch buffers of the source: times and values per channel.
struct Batches {
    std::array<QString, kChannels> ids;
    std::array<std::shared_ptr<std::vector<double>>, kChannels> times;
    std::array<std::shared_ptr<std::vector<double>>, kChannels> values;

    Batches() {
        for (int ch = 0; ch < kChannels; ++ch) ids[static_cast<size_t>(ch)] = QString::number(ch);
    }
    // A buffer of `count` samples to fill: the kept one when nobody else holds it.
    static std::vector<double>& take(std::shared_ptr<std::vector<double>>& buffer, std::size_t count) {
        if (!buffer || buffer.use_count() > 1) buffer = std::make_shared<std::vector<double>>();
        buffer->resize(count);
        return *buffer;
    }
};

void feed(AnalogPlotWidget& w, Batches& b, std::int64_t from, std::int64_t count) {
    const auto n = static_cast<std::size_t>(count);
    for (int ch = 0; ch < kChannels; ++ch) {
        const auto c = static_cast<std::size_t>(ch);
        std::vector<double>& t = Batches::take(b.times[c], n);
        std::vector<double>& v = Batches::take(b.values[c], n);
        for (std::size_t k = 0; k < n; ++k) {
            const std::int64_t i = from + static_cast<std::int64_t>(k);
            t[k] = static_cast<double>(i) / kRate;
            v[k] = sample(i, ch);
        }
        w.on_samples(b.ids[c], b.times[c], b.values[c]);
    }
}

struct Setup {
    std::unique_ptr<AnalogPlotWidget> w;
    Batches batches;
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
        for (; s.next < total; s.next += 50000) feed(*s.w, s.batches, s.next, 50000);
        s.w->refresh();
    }
    return s;
}

void BM_RenderTick8x600s(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        feed(*s.w, s.batches, s.next, kPerFrame);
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
