// Peak-preserving decimation of 10^7 float64 samples against one plain
// min/max pass over the same array.
#include "core/storage/decimation.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <random>
#include "harness/bench_run.h"

namespace {

using kelvara::SharedArray;
using kelvara::core::decimate_peak;

// Every benchmark here works on this many samples, so the item rates can be compared directly.
constexpr std::size_t N = 10'000'000;

struct Series {
    SharedArray<double> times;
    SharedArray<double> finite;
    SharedArray<double> with_nan;  // 1 % NaN, plus a NaN opening every 7th bucket
};

// Built on the first call and shared from then on. The benchmarks first call it ahead of their
// timed loops, so generating the data is not measured, and the fixed seed repeats the same
// sequence on each run.
const Series& series() {
    static const Series s = [] {
        std::mt19937_64 rng(42);
        std::normal_distribution<double> noise(0.0, 1.0);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::vector<double> t(N), v(N);
        for (std::size_t i = 0; i < N; ++i) {
            t[i] = 1e-4 * static_cast<double>(i);
            v[i] = std::sin(1e-4 * static_cast<double>(i)) + 0.1 * noise(rng);
        }
        // The copy has to be taken here, because v is moved into the finite series below.
        std::vector<double> nan = v;
        for (std::size_t i = 0; i < N; ++i)
            if (u(rng) < 0.01) nan[i] = std::numeric_limits<double>::quiet_NaN();
        return Series{kelvara::make_shared_array(std::move(t)), kelvara::make_shared_array(std::move(v)),
                      kelvara::make_shared_array(std::move(nan))};
    }();
    return s;
}

void BM_PlainMinMax(benchmark::State& state) {
    const auto& v = *series().finite;
    for (auto _ : state) {
        // Starting from v[0] instead of infinities works because this series is never empty and
        // holds no NaN.
        double lo = v[0], hi = v[0];
        for (double x : v) {
            lo = x < lo ? x : lo;
            hi = x > hi ? x : hi;
        }
        // Without these the results would be unused and the compiler could drop the whole pass.
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * N));
}

// The point limit comes from the registered argument, 4000 or 200000.
void run_decimate(benchmark::State& state, const SharedArray<double>& values) {
    const auto max_points = state.range(0);
    for (auto _ : state) {
        auto r = decimate_peak(series().times, values, max_points);
        benchmark::DoNotOptimize(r.values->data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * N));
}

void BM_DecimatePeakFinite(benchmark::State& state) { run_decimate(state, series().finite); }
void BM_DecimatePeakWithNaN(benchmark::State& state) {
    // Put a NaN at the start of every 7th bucket so the finite-only pass runs too.
    static const SharedArray<double> values = [] {
        // Works on a copy, so the shared series keeps its own NaN pattern.
        std::vector<double> v = *series().with_nan;
        // The spacing follows the bucket width for 4000 points, and the 200000 run reuses the same
        // array.
        const auto width = static_cast<std::size_t>(kelvara::core::bucket_step(N, 4000));
        for (std::size_t i = 0; i < N; i += 7 * width) v[i] = std::numeric_limits<double>::quiet_NaN();
        return kelvara::make_shared_array(std::move(v));
    }();
    run_decimate(state, values);
}

BENCHMARK(BM_PlainMinMax)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecimatePeakFinite)->Arg(4000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecimatePeakWithNaN)->Arg(4000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

KELVARA_BENCHMARK_MAIN({{"BM_Decimate", "BM_PlainMinMax"}})
