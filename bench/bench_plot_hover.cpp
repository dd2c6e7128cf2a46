// The time plot's hover read-out on one curve of 600 s at 5000 samples/s:
// one iteration is one relayed pointer move across the canvas (map the
// pixel to a time, find each curve's nearest drawn point, move the line and
// circle, write the time and value rows, announce the time). Live, the curve
// holds the decimated window; in review, the whole recorded series. The
// target is well under 1 ms per move. Baseline: a linear scan of the
// retained samples for the nearest one, the work the sorted search avoids.
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/plot/curve_item.h"

#include "gui_bench_main.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using kelvara::ui::AnalogPlotWidget;

constexpr double kRate = 5000.0;
constexpr double kSeconds = 600.0;
constexpr int kWidth = 1200;

struct Series {
    std::vector<double> t;
    std::vector<double> v;
};

Series make_series() {
    const auto n = static_cast<std::size_t>(kRate * kSeconds);
    Series s;
    s.t.resize(n);
    s.v.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.t[i] = static_cast<double>(i) / kRate;
        s.v[i] = std::sin(s.t[i] * 3.0) + static_cast<double>(i % 89) * 1e-3;
    }
    return s;
}

std::unique_ptr<AnalogPlotWidget> g_live;
std::unique_ptr<AnalogPlotWidget> g_review;

AnalogPlotWidget& plot(bool review) {
    auto& w = review ? g_review : g_live;
    if (!w) {
        const Series s = make_series();
        w = std::make_unique<AnalogPlotWidget>();
        w->resize(kWidth, 600);
        w->show();
        if (review) {
            w->show_static("v", "signal", {}, kelvara::make_shared_array(s.t), kelvara::make_shared_array(s.v));
        } else {
            w->set_history_seconds(kSeconds);
            w->add_channel("v", "signal", {});
            w->on_samples("v", kelvara::make_shared_array(s.t), kelvara::make_shared_array(s.v));
            w->begin_follow(std::nullopt);
        }
    }
    return *w;
}

void hover_moves(benchmark::State& state, bool review) {
    AnalogPlotWidget& w = plot(review);
    const double width = w.view_box()->width();
    const double y = w.view_box()->height() / 2.0;
    double x = 1.0;
    for (auto _ : state) {
        emit w.view_box()->mouse_moved(QPointF(x, y));
        x += 7.0;
        if (x >= width - 1) x = 1.0;
    }
    state.counters["drawn_points"] = static_cast<double>(w.curve("v")->x_data().size());
}

void BM_HoverLive600sAt5kHz(benchmark::State& state) { hover_moves(state, false); }
void BM_HoverReview600sAt5kHz(benchmark::State& state) { hover_moves(state, true); }

void BM_LinearNearestScan600sAt5kHz(benchmark::State& state) {
    const auto series = plot(false).analysis_series("v");
    const auto t = series->first;
    double target = 1.0;
    for (auto _ : state) {
        std::size_t best = 0;
        double best_d = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double d = std::abs(t[i] - target);
            if (d < best_d) {
                best_d = d;
                best = i;
            }
        }
        benchmark::DoNotOptimize(best);
        target = std::fmod(target + 7.3, kSeconds);
    }
}

}  // namespace

BENCHMARK(BM_HoverLive600sAt5kHz)->Unit(benchmark::kMicrosecond)->Iterations(20000);
BENCHMARK(BM_HoverReview600sAt5kHz)->Unit(benchmark::kMicrosecond)->Iterations(20000);
BENCHMARK(BM_LinearNearestScan600sAt5kHz)->Unit(benchmark::kMicrosecond)->Iterations(50);

int main(int argc, char** argv) {
    return kelvara::bench::run_gui_benchmarks(argc, argv, [] {
        g_live.reset();
        g_review.reset();
    });
}
