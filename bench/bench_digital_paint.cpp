// One painted frame of a Digital Plot with 16 members after 600 s sampled at
// 5 kHz (3 million samples each), into an offscreen image of 1200 x 600.
// The members mix slow flags, a state machine, a fast toggle and two counters
// that change at every sample (kept whole: the worst case for the step
// reduction), as Boolean, State and Numeric rows. Cases: the whole run on
// screen (every member reduced over all its kept samples), the last 10 s as live follow
// shows them, and a live frame (one 33 ms batch to every member, then paint).
#include "ui/dashboard/widgets/digital_plot.h"

#include "gui_bench_main.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <array>
#include <memory>
#include <vector>

namespace {

using kelvara::ui::DigitalMemberConfig;
using kelvara::ui::DigitalPlotWidget;
using kelvara::ui::DigitalRepresentation;
using kelvara::ui::DigitalDisplayMode;

constexpr double kRate = 5000.0;
constexpr double kSeconds = 600.0;
constexpr std::size_t kMembers = 16;
constexpr std::size_t kPerFrame = 165;  // 33 ms of samples
constexpr std::array<std::uint32_t, kMembers> kChangeEvery{
    5000, 2500, 1000, 500, 250, 100, 50, 25, 10, 5000, 20000, 3000, 700, 10, 1, 1,
};

double value(std::size_t m, std::int64_t n) {
    return static_cast<double>((static_cast<std::uint64_t>(n) / kChangeEvery[m]) % (m < 9 ? 2 : 16));
}

void feed(DigitalPlotWidget& w, std::int64_t from, std::int64_t count) {
    std::vector<double> t(static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k) t[static_cast<std::size_t>(k)] = static_cast<double>(from + k) / kRate;
    const auto times = kelvara::make_shared_array(t);
    for (std::size_t m = 0; m < kMembers; ++m) {
        std::vector<double> v(static_cast<std::size_t>(count));
        for (std::int64_t k = 0; k < count; ++k) v[static_cast<std::size_t>(k)] = value(m, from + k);
        w.on_samples(QString::number(m), times, kelvara::make_shared_array(std::move(v)));
    }
}

struct Setup {
    std::unique_ptr<DigitalPlotWidget> w;
    std::unique_ptr<QImage> image;
    std::int64_t next = 0;
};

Setup g_setup;

Setup& setup() {
    Setup& s = g_setup;
    if (!s.w) {
        s.w = std::make_unique<DigitalPlotWidget>();
        s.w->resize(1200, 600);
        s.image = std::make_unique<QImage>(1200, 600, QImage::Format_ARGB32_Premultiplied);
        for (std::size_t m = 0; m < kMembers; ++m) {
            const QString id = QString::number(m);
            s.w->add_channel(id, QStringLiteral("g_member_%1").arg(m), {});
            const DigitalRepresentation r = m < 9 ? DigitalRepresentation::BOOLEAN
                                            : m < 13 ? DigitalRepresentation::STATE
                                                     : DigitalRepresentation::NUMERIC;
            s.w->set_digital_config(id, DigitalMemberConfig{r, DigitalDisplayMode::NUMERIC, 24});
        }
        const auto total = static_cast<std::int64_t>(kRate * kSeconds);
        for (; s.next < total; s.next += 50000) feed(*s.w, s.next, 50000);
        s.w->set_synced_cursor(kSeconds / 2);
    }
    return s;
}

void paint(Setup& s) {
    QPainter p(s.image.get());
    s.w->render(&p);
}

void BM_PaintWholeRun16x600s(benchmark::State& state) {
    auto& s = setup();
    s.w->set_x_range(0.0, static_cast<double>(s.next) / kRate);
    for (auto _ : state) paint(s);
}

void BM_PaintLast10s16x600s(benchmark::State& state) {
    auto& s = setup();
    const double newest = static_cast<double>(s.next - 1) / kRate;
    s.w->set_x_range(newest - 10.0, newest);
    for (auto _ : state) paint(s);
}

void BM_LiveFrameFollow10s16x600s(benchmark::State& state) {
    auto& s = setup();
    s.w->begin_follow(10.0);
    for (auto _ : state) {
        feed(*s.w, s.next, static_cast<std::int64_t>(kPerFrame));
        s.next += static_cast<std::int64_t>(kPerFrame);
        s.w->tick();
        paint(s);
    }
}

}  // namespace

BENCHMARK(BM_PaintWholeRun16x600s)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_PaintLast10s16x600s)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_LiveFrameFollow10s16x600s)->Unit(benchmark::kMillisecond)->Iterations(300);

int main(int argc, char** argv) {
    return kelvara::bench::run_gui_benchmarks(argc, argv, [] {
        g_setup.w.reset();
        g_setup.image.reset();
    });
}
