// One statistics pass over ten signals of a million samples each, as the
// Analysis panel runs it: the engine collects the windows that changed,
// measures them (descriptive statistics, the integral and the update-rate
// inference) and applies the results. Two sources: a live plot's (its
// channel buffers, read through the plot source, whose windows are views the
// buffers' snapshots keep unchanged) and a recorded plot's (its immutable
// arrays, shared). The baseline, timed in the same run, is one plain pass
// over the same data (summing every value of every signal); the pass should
// stay within a small multiple of it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "processing/analysis/statistics/engine.h"
#include "processing/analysis/sample_buffers.h"
#include "ui/dashboard/widgets/common/channel_buffer.h"
#include "ui/panels/analysis/analysis_plot_source.h"
#include "harness/bench_run.h"

namespace {

using namespace kelvara::analysis;

constexpr int SIGNALS = 10;
constexpr std::size_t SAMPLES = 1'000'000;

struct Series {
    SampleArray t, v;
};

// Ten signals at 1 kHz: a sine held for a few samples (a firmware that
// writes slower than it is read), with a little noise.
const std::map<std::string, Series>& data() {
    static const std::map<std::string, Series> all = [] {
        std::map<std::string, Series> out;
        std::mt19937 rng(11);
        std::normal_distribution<double> noise(0.0, 0.01);
        for (int s = 0; s < SIGNALS; ++s) {
            std::vector<double> t(SAMPLES), v(SAMPLES);
            double held = 0.0;
            for (std::size_t i = 0; i < SAMPLES; ++i) {
                t[i] = static_cast<double>(i) * 1e-3;
                if (i % (3 + s) == 0) held = std::sin(2.0 * M_PI * t[i] * (s + 1)) + noise(rng);
                v[i] = held;
            }
            out["s" + std::to_string(s)] = Series{make_samples(std::move(t)), make_samples(std::move(v))};
        }
        return out;
    }();
    return all;
}

// A recorded plot: a cheap key and a window sharing the whole stored series.
class RecordedSource : public RangeSupportSource, public FingerprintSource, public WindowSource {
public:
    explicit RecordedSource(int generation) : generation_(generation) {}
    bool supports(AnalysisRange) const override { return true; }
    Fingerprint fingerprint(const std::string& id, AnalysisRange) const override {
        const Series& s = data().at(id);
        return Fingerprint().add(s.v->size()).add(s.t->front()).add(s.t->back()).add(generation_);
    }
    std::optional<SampleWindow> window(const std::string& id, AnalysisRange) const override {
        const Series& s = data().at(id);
        return SampleWindow(s.t, s.v);
    }

private:
    int generation_;
};

// A live plot's channel buffers, read as the time plot offers them: the
// buffer's arrays with its snapshot.
class BufferReader : public kelvara::ui::TimePlotReader {
public:
    BufferReader() {
        for (const auto& [id, s] : data()) buffers_[id].extend(*s.t, *s.v);
    }
    QWidget* widget() const override { return nullptr; }
    std::optional<std::vector<std::string>> channel_ids() const override {
        std::vector<std::string> out;
        for (const auto& [id, b] : buffers_) out.push_back(id);
        return out;
    }
    std::optional<std::string> channel_label(const std::string&) const override { return std::nullopt; }
    std::optional<kelvara::ui::PlotSeriesView> analysis_series(const std::string& id) const override {
        const auto& buffer = buffers_.at(id);
        const auto [t, v] = buffer.arrays();
        return kelvara::ui::PlotSeriesView{t, v, nullptr};
    }
    bool has_exact_series() const override { return true; }
    std::optional<kelvara::ui::PlotSeriesView> analysis_series_exact(const std::string& id, std::optional<double>,
                                                                     std::optional<double>) const override {
        const auto& buffer = buffers_.at(id);
        const auto [t, v] = buffer.arrays();
        return kelvara::ui::PlotSeriesView{t, v, buffer.snapshot()};
    }

private:
    std::map<std::string, kelvara::ui::ChannelBuffer> buffers_;
};

// The plot source over the live buffers; every pass sees new samples.
class LiveSource : public kelvara::ui::PlotAnalysisSource {
public:
    LiveSource(std::shared_ptr<const BufferReader> reader, int generation)
        : PlotAnalysisSource(std::move(reader)), generation_(generation) {}
    Fingerprint fingerprint(const std::string& id, AnalysisRange rng) const override {
        return PlotAnalysisSource::fingerprint(id, rng).add(generation_);
    }

private:
    int generation_;
};

std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (int s = 0; s < SIGNALS; ++s) out.push_back("s" + std::to_string(s));
    return out;
}

void BM_PlainPass(benchmark::State& state) {
    const auto& all = data();
    for (auto _ : state) {
        double sum = 0.0;
        for (const auto& [id, s] : all) {
            for (double x : *s.v) sum += x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * SIGNALS * static_cast<std::int64_t>(SAMPLES));
}

// state.range(0): 1 reads a recorded plot's shared arrays, 0 a live plot's buffers.
void BM_StatisticsPass(benchmark::State& state) {
    data();
    const bool recorded = state.range(0) != 0;
    const auto channel_ids = ids();
    const auto reader = recorded ? nullptr : std::make_shared<const BufferReader>();
    StatisticsEngine engine;
    int generation = 0;
    const auto one_pass = [&] {
        // Every signal changed since the last pass: nothing is cached.
        ++generation;
        std::shared_ptr<AnalysisDataSource> source;
        if (recorded) {
            source = std::make_shared<RecordedSource>(generation);
        } else {
            source = std::make_shared<LiveSource>(reader, generation);
        }
        AnalysisScope scope(AnalysisRange::Full, std::move(source));
        const StatisticsRequest request = engine.collect(scope, channel_ids);
        const auto results = StatisticsEngine::run(request);
        benchmark::DoNotOptimize(engine.apply(request, results, channel_ids));
    };
    // Untimed: the first pass finds no buffer to reuse. The steady state is timed.
    one_pass();
    for (auto _ : state) one_pass();
    state.SetItemsProcessed(state.iterations() * SIGNALS * static_cast<std::int64_t>(SAMPLES));
}

BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatisticsPass)->ArgName("shared")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

KELVARA_BENCHMARK_MAIN({{"BM_StatisticsPass", "BM_PlainPass"}})
