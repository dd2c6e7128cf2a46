// One frame of a plot canvas: 8 curves of 2,000 points and 2 curves of
// 200,000 points drawn into a 1600 x 900 image, against filling the same
// image with a solid colour.
#include "ui/plot/curve_item.h"
#include "ui/plot/view_box.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <random>
#include "harness/bench_run.h"

namespace {

using kelvara::plot::CurveItem;
using kelvara::plot::ViewBox;

constexpr int W = 1600;
constexpr int H = 900;

// A random walk plus a slow sine whose period is about 2,094 samples (2 pi / 0.003). The fixed
// seed gives the same curve on each run, so timings stay comparable.
std::vector<double> walk(std::size_t n, unsigned seed, double step) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, step);
    std::vector<double> v(n);
    double y = 0;
    for (std::size_t i = 0; i < n; ++i) {
        y += noise(rng);
        v[i] = y + std::sin(static_cast<double>(i) * 0.003);
    }
    return v;
}

// Dividing by n - 1 puts the last point exactly on span; n must be at least 2, since n = 1 would
// compute 0 / 0.
std::vector<double> times(std::size_t n, double span) {
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = span * static_cast<double>(i) / static_cast<double>(n - 1);
    return t;
}

// Built on the first call, which must come after main has created the QApplication. Both frame
// cases share this view and its ranges, and it is never deleted, so no widget destructor runs
// after the application is gone.
ViewBox& scene() {
    static ViewBox* view = [] {
        auto* v = new ViewBox();
        v->resize(W, H);
        v->set_background(QColor(30, 30, 30));
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow, Qt::white,
                                  Qt::gray, QColor(255, 128, 0), QColor(128, 255, 128)};
        for (int i = 0; i < 10; ++i) {
            const std::size_t n = i < 8 ? 2000 : 200000;
            auto* c = new CurveItem();
            c->set_pen(QPen(colours[i], 1));
            // The long walks take smaller steps so that both kinds mostly stay within the y range
            // of -6 to 6: the typical drift is 0.05 * sqrt(2000) = 2.2 against 0.01 * sqrt(200000)
            // = 4.5.
            c->set_data(times(n, 100.0), walk(n, static_cast<unsigned>(i + 1), i < 8 ? 0.05 : 0.01));
            v->add_item(c);
        }
        v->set_x_range(0, 100);
        v->set_y_range(-6, 6);
        return v;
    }();
    return *view;
}

QImage& target() {
    static QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
    return img;
}

void BM_SolidFill(benchmark::State& state) {
    QImage& img = target();
    for (auto _ : state) {
        img.fill(QColor(30, 30, 30));
        benchmark::DoNotOptimize(img.constBits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SolidFill)->Unit(benchmark::kMillisecond);

void BM_PlotFrame(benchmark::State& state) {
    ViewBox& view = scene();
    QImage& img = target();
    for (auto _ : state) {
        QPainter p(&img);
        view.render_canvas(p, QRectF(0, 0, W, H));
        p.end();
        benchmark::DoNotOptimize(img.constBits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlotFrame)->Unit(benchmark::kMillisecond);

// The same frame zoomed into a tenth of the time span (clip to the view).
void BM_PlotFrameZoomed(benchmark::State& state) {
    ViewBox& view = scene();
    QImage& img = target();
    // Set outside the timed loop. 200 points of each short curve and 20,000 of each long one fall
    // inside this range.
    view.set_x_range(40, 50);
    for (auto _ : state) {
        QPainter p(&img);
        view.render_canvas(p, QRectF(0, 0, W, H));
        p.end();
        benchmark::DoNotOptimize(img.constBits());
    }
    // Restores the shared view; a later BM_PlotFrame run would otherwise draw the zoomed range.
    view.set_x_range(0, 100);
}
BENCHMARK(BM_PlotFrameZoomed)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when QApplication is constructed, so this has to come first; a value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kelvara::bench::run_benchmarks(argc, argv);
    return 0;
}
