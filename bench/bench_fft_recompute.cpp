// One FFT recompute of 8 members with a 32768-point transform, read from a
// time plot over the full range: the instrument's whole recompute (scope
// read, transform, apply, curves, peaks, footer) against the spectrum
// engine alone on the same scope (collect, run, store). The cache is dropped
// before each iteration so every member is transformed again, and both cases
// check that they did transform every member every time. Target: the
// instrument within 2x the engine. The pure transform of the 8 members is
// timed too, for reference.
#include "processing/analysis/spectral/spectrum.h"
#include "processing/analysis/spectral/spectrum_engine.h"
#include "ui/dashboard/widgets/fft/fft_plot.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/panels/analysis/analysis_plot_source.h"

#include "gui_bench_main.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using kelvara::ui::AnalogPlotWidget;
using kelvara::ui::FFTPlotWidget;

constexpr int kMembers = 8;
constexpr std::size_t kSamples = 40000;
constexpr double kRate = 5000.0;
constexpr int kSize = 32768;

struct Rig {
    AnalogPlotWidget plot;
    FFTPlotWidget fft;
    std::vector<std::string> ids;
    std::vector<std::vector<double>> times;
    std::vector<std::vector<double>> values;

    Rig() {
        plot.set_history_seconds(kSamples / kRate + 10);
        for (int m = 0; m < kMembers; ++m) {
            const std::string id = "m" + std::to_string(m);
            ids.push_back(id);
            std::vector<double> t(kSamples);
            std::vector<double> v(kSamples);
            for (std::size_t i = 0; i < kSamples; ++i) {
                t[i] = static_cast<double>(i) / kRate;
                v[i] = std::sin(2 * std::numbers::pi * (50.0 + 10.0 * m) * t[i]) + 0.1 * std::sin(0.37 * i);
            }
            plot.add_channel(QString::fromStdString(id), QString::fromStdString(id), {});
            plot.on_samples(QString::fromStdString(id), kelvara::make_shared_array(t), kelvara::make_shared_array(v));
            fft.add_channel(QString::fromStdString(id), QString::fromStdString(id), {});
            times.push_back(std::move(t));
            values.push_back(std::move(v));
        }
        fft.set_scope_sources({{QStringLiteral("p1"), QStringLiteral("Plot 1"), &plot}});
        kelvara::JsonValue::Object record{{"fft_size", kelvara::JsonValue(kSize)}};
        fft.load_fft_settings(kelvara::JsonValue(record));
        fft.resize(900, 500);
        fft.recompute();
    }
};

std::unique_ptr<Rig> g_rig;

Rig& rig() {
    if (!g_rig) g_rig = std::make_unique<Rig>();
    return *g_rig;
}

void BM_InstrumentRecompute(benchmark::State& state) {
    Rig& r = rig();
    const int before = r.fft.recompute_count();
    std::int64_t transformed = 0;
    for (auto _ : state) {
        const auto previous = r.fft.displayed("m7");
        r.fft.clear_data();
        r.fft.recompute();
        // Every member must come out of a fresh transform of the full size.
        for (const std::string& id : r.ids) {
            const auto& s = r.fft.displayed(id);
            if (s->ok() && s->metadata().used_samples == kSize) ++transformed;
        }
        if (r.fft.displayed("m7") == previous) state.SkipWithError("a spectrum was reused");
        benchmark::DoNotOptimize(r.fft.displayed("m0").get());
    }
    if (transformed != static_cast<std::int64_t>(state.iterations()) * kMembers ||
        r.fft.recompute_count() - before != static_cast<int>(state.iterations())) {
        state.SkipWithError("not every member was transformed on every iteration");
    }
}
BENCHMARK(BM_InstrumentRecompute)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_EngineAlone(benchmark::State& state) {
    Rig& r = rig();
    kelvara::analysis::SpectrumEngine engine;
    const kelvara::analysis::AnalysisScope scope = r.fft.scope();
    kelvara::analysis::SpectrumConfig config;
    config.fft_size = kSize;
    std::int64_t transformed = 0;
    // The last results stay held until the new ones replace them, as a
    // display holds what it shows; the request and its results are handed
    // back for their room, as the instrument does.
    std::vector<kelvara::analysis::SpectrumPtr> shown(r.ids.size());
    std::vector<kelvara::analysis::SpectrumPtr> results;
    for (auto _ : state) {
        for (std::size_t i = 0; i < r.ids.size(); ++i) shown[i] = engine.spectrum(r.ids[i]);
        engine.reset();
        auto request = engine.collect(scope, r.ids, config);
        transformed += static_cast<std::int64_t>(request.jobs().size());
        kelvara::analysis::SpectrumEngine::run_into(request, results);
        engine.store(request, results, r.ids);
        results.clear();
        engine.recycle(std::move(request));
        benchmark::DoNotOptimize(shown.data());
    }
    if (transformed != static_cast<std::int64_t>(state.iterations()) * kMembers) {
        state.SkipWithError("not every member was transformed on every iteration");
    }
    if (!engine.spectrum("m0")->ok()) state.SkipWithError("no spectrum");
}
BENCHMARK(BM_EngineAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_TransformOnly(benchmark::State& state) {
    Rig& r = rig();
    kelvara::analysis::SpectrumConfig config;
    config.fft_size = kSize;
    for (auto _ : state) {
        for (int m = 0; m < kMembers; ++m) {
            auto s = kelvara::analysis::compute_spectrum(r.times[m], r.values[m], config);
            benchmark::DoNotOptimize(s.get());
        }
    }
}
BENCHMARK(BM_TransformOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    return kelvara::bench::run_gui_benchmarks(
        argc, argv, [] { g_rig.reset(); },
        {{{"BM_InstrumentRecompute", "BM_EngineAlone"}, {"BM_EngineAlone", "BM_TransformOnly"}}});
}
