// One painted frame of a Digital Plot with 16 members after 600 s sampled at
// 5 kHz (3 million samples each), into an offscreen image of 1200 x 600.
// The members mix slow flags, a state machine, a fast toggle and two counters
// that change at every sample (kept whole: the worst case for the step
// reduction), as Boolean, State and Numeric rows. Cases: the whole run on
// screen (every member reduced over all its kept samples), the last 10 s as live follow
// shows them, and a live frame (one 33 ms batch to every member, then paint).
// The live batches come from buffers the source reuses once the widget has
// let go of them, as a producer of batches does, so the allocations a case
// counts are the widget's and the painter's. The floor case paints a widget
// of the same size that only fills its background: what QWidget::render and
// a QPainter on the widget cost by themselves every frame.
#include "ui/dashboard/widgets/digital_plot/digital_plot.h"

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

// Batch buffers of the source: one for the times, one per member.
struct Batches {
    std::array<QString, kMembers> ids;
    std::shared_ptr<std::vector<double>> times;
    std::array<std::shared_ptr<std::vector<double>>, kMembers> values;

    Batches() {
        for (std::size_t m = 0; m < kMembers; ++m) ids[m] = QString::number(m);
    }
    // A buffer of `count` samples to fill: the kept one when nobody else holds it.
    static std::vector<double>& take(std::shared_ptr<std::vector<double>>& buffer, std::size_t count) {
        if (!buffer || buffer.use_count() > 1) buffer = std::make_shared<std::vector<double>>();
        buffer->resize(count);
        return *buffer;
    }
};

void feed(DigitalPlotWidget& w, Batches& b, std::int64_t from, std::int64_t count) {
    const auto n = static_cast<std::size_t>(count);
    std::vector<double>& t = Batches::take(b.times, n);
    for (std::size_t k = 0; k < n; ++k) t[k] = static_cast<double>(from + static_cast<std::int64_t>(k)) / kRate;
    for (std::size_t m = 0; m < kMembers; ++m) {
        std::vector<double>& v = Batches::take(b.values[m], n);
        for (std::size_t k = 0; k < n; ++k) v[k] = value(m, from + static_cast<std::int64_t>(k));
        w.on_samples(b.ids[m], b.times, b.values[m]);
    }
}

// A widget that paints its background and nothing else.
class BackgroundOnly : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Base));
    }
};

struct Setup {
    std::unique_ptr<DigitalPlotWidget> w;
    std::unique_ptr<BackgroundOnly> empty;
    std::unique_ptr<QImage> image;
    Batches batches;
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
        for (; s.next < total; s.next += 50000) feed(*s.w, s.batches, s.next, 50000);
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
        feed(*s.w, s.batches, s.next, static_cast<std::int64_t>(kPerFrame));
        s.next += static_cast<std::int64_t>(kPerFrame);
        s.w->tick();
        paint(s);
    }
}

void BM_PaintBackgroundOnlyFloor(benchmark::State& state) {
    auto& s = setup();
    if (!s.empty) {
        s.empty = std::make_unique<BackgroundOnly>();
        s.empty->resize(1200, 600);
    }
    for (auto _ : state) {
        QPainter p(s.image.get());
        s.empty->render(&p);
    }
}

}  // namespace

BENCHMARK(BM_PaintBackgroundOnlyFloor)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_PaintWholeRun16x600s)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_PaintLast10s16x600s)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_LiveFrameFollow10s16x600s)->Unit(benchmark::kMillisecond)->Iterations(300);

int main(int argc, char** argv) {
    return kelvara::bench::run_gui_benchmarks(argc, argv, [] {
        g_setup.w.reset();
        g_setup.empty.reset();
        g_setup.image.reset();
    });
}
