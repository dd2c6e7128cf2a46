// One statistics pass over ten signals of a million samples each, as the
// Analysis panel runs it: the engine collects the windows that changed,
// measures them (descriptive statistics, the integral and the update-rate
// inference) and applies the results. Two sources: one answering like a live
// plot (private copies of its buffer) and one like a recorded plot (its
// immutable arrays, shared). The baseline, timed in the same run, is one
// plain pass over the same data (summing every value of every signal); the
// pass should stay within a small multiple of it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "processing/analysis/engine.h"
#include "processing/analysis/sample_buffers.h"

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

// A source over the stored series that answers like a plot: a cheap key and
// a window of the whole series, copied (a live plot's buffer) or shared (a
// recorded plot's arrays).
class SeriesSource : public RangeSupportSource, public FingerprintSource, public WindowSource {
public:
    SeriesSource(int generation, bool shared) : generation_(generation), shared_(shared) {}
    bool supports(AnalysisRange) const override { return true; }
    Fingerprint fingerprint(const std::string& id, AnalysisRange) const override {
        const Series& s = data().at(id);
        return Fingerprint().add(s.v->size()).add(s.t->front()).add(s.t->back()).add(generation_);
    }
    std::optional<SampleWindow> window(const std::string& id, AnalysisRange) const override {
        const Series& s = data().at(id);
        if (shared_) return SampleWindow(s.t, s.v);
        return SampleWindow(recycled_copy(*s.t), recycled_copy(*s.v));
    }

private:
    int generation_;
    bool shared_;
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

// state.range(0): 1 reads a recorded plot's shared arrays, 0 copies a live one's.
void BM_StatisticsPass(benchmark::State& state) {
    data();
    const bool shared = state.range(0) != 0;
    const auto channel_ids = ids();
    StatisticsEngine engine;
    int generation = 0;
    const auto one_pass = [&] {
        // Every signal changed since the last pass: nothing is cached.
        AnalysisScope scope(AnalysisRange::Full, std::make_shared<SeriesSource>(++generation, shared));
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

BENCHMARK_MAIN();
