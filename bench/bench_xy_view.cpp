// The XY plot's view with one curve of 1,000,000 aligned pairs: a frame after
// the view moved (every pair tested against the new rectangle, the moving
// budget handed to the curve), then the settled frame that refines it to the
// full budget, and the canvas painted; and a frame once refined (nothing
// moved). Baseline: one pass over the pairs that only sums them.
#include "gui_bench_main.h"
#include "shared/threading/shared_array.h"
#include "ui/dashboard/widgets/common/live_view_box.h"
#include "ui/dashboard/widgets/xy_plot/xy_plot.h"
#include "ui/plot/plot_widget.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using kelvara::ui::XYPlotWidget;

constexpr std::int64_t kPairs = 1'000'000;

struct Setup {
    std::unique_ptr<XYPlotWidget> w;
    std::vector<double> xs, ys;
    QImage canvas{1200, 700, QImage::Format_ARGB32_Premultiplied};
};

Setup g_setup;

Setup& setup() {
    Setup& s = g_setup;
    if (!s.w) {
        s.w = std::make_unique<XYPlotWidget>();
        s.w->resize(1200, 700);
        s.w->show();
        s.w->add_channel("x", "temp", {});
        s.w->add_channel("y", "bias", {});
        std::vector<double> t(kPairs);
        s.xs.resize(kPairs);
        s.ys.resize(kPairs);
        for (std::int64_t i = 0; i < kPairs; ++i) {
            const auto k = static_cast<std::size_t>(i);
            t[k] = static_cast<double>(i) * 1e-3;
            s.xs[k] = std::sin(static_cast<double>(i) * 1e-4) * 40.0 + 20.0;
            s.ys[k] = 0.02 * s.xs[k] + std::sin(static_cast<double>(i) * 0.37) * 0.1;
        }
        const auto times = kelvara::make_shared_array(t);
        s.w->on_samples("x", times, kelvara::make_shared_array(s.xs));
        s.w->on_samples("y", times, kelvara::make_shared_array(s.ys));
        s.w->zoom_to_fit();
        s.w->tick();
        s.w->tick();
    }
    return s;
}

// Moves the view (a new rectangle that still holds every pair), then the
// moving frame, the settled frame and the painting of the canvas.
void BM_SettledViewAfterMove1M(benchmark::State& state) {
    auto& s = setup();
    auto* view = s.w->view_box();
    int turn = 0;
    for (auto _ : state) {
        const double shift = (turn++ % 2 == 0) ? 0.5 : -0.5;
        view->set_x_range(view->x_range().min + shift, view->x_range().max + shift);
        s.w->tick();
        s.w->tick();
        QPainter painter(&s.canvas);
        s.w->plot()->render(&painter);
    }
    state.counters["drawn"] = static_cast<double>(s.w->drawn_points("y"));
}

// A view zoomed onto a tenth of the cloud: the in-view pairs strided to the budget.
void BM_SettledZoomedView1M(benchmark::State& state) {
    auto& s = setup();
    auto* view = s.w->view_box();
    int turn = 0;
    for (auto _ : state) {
        const double lo = (turn++ % 2 == 0) ? -20.0 : -19.5;
        view->set_x_range(lo, lo + 8.0);
        s.w->tick();
        s.w->tick();
        QPainter painter(&s.canvas);
        s.w->plot()->render(&painter);
    }
    state.counters["drawn"] = static_cast<double>(s.w->drawn_points("y"));
}

// Nothing moved: a refined curve costs a comparison.
void BM_RefinedTick1M(benchmark::State& state) {
    auto& s = setup();
    s.w->tick();
    s.w->tick();
    for (auto _ : state) s.w->tick();
}

void BM_BaselineSumPairs1M(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        double sum = 0.0;
        for (std::int64_t i = 0; i < kPairs; ++i) sum += s.xs[static_cast<std::size_t>(i)] + s.ys[static_cast<std::size_t>(i)];
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

BENCHMARK(BM_SettledViewAfterMove1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettledZoomedView1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefinedTick1M)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineSumPairs1M)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return kelvara::bench::run_gui_benchmarks(argc, argv, [] { g_setup.w.reset(); });
}
