// Trapezoidal integration of a 100,000-sample window with irregular
// timestamps and a few gaps; the baseline is one plain pass summing the values.
#include "processing/integrator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>
#include "harness/bench_run.h"

namespace {

// Parallel arrays: t[i] is the timestamp of v[i], so both must stay the same length.
struct Series {
    std::vector<double> t, v;
};

// The static is built on the first call, which each case makes before its timed loop, so
// generation is not measured. The fixed seed makes every case integrate the same series.
const Series& window() {
    static const Series s = [] {
        Series out;
        std::mt19937 rng(7);
        std::exponential_distribution<double> step(1000.0);
        std::normal_distribution<double> noise(0.0, 1.0);
        double t = 0.0;
        for (int i = 0; i < 100000; ++i) {
            // Steps average about 1 ms; the added 1e-6 keeps timestamps strictly increasing even
            // if the draw is zero.
            t += step(rng) + 1e-6;
            out.t.push_back(t);
            // NaN marks a gap at i = 0, 997, 1994 and so on up to 99700, 101 in all.
            out.v.push_back(i % 997 == 0 ? std::numeric_limits<double>::quiet_NaN() : noise(rng));
        }
        return out;
    }();
    return s;
}

void BM_BaselineSum(benchmark::State& state) {
    const auto& s = window();
    for (auto _ : state) {
        double sum = 0.0;
        for (double x : s.v) sum += x;
        benchmark::DoNotOptimize(sum);
    }
}

void BM_Process(benchmark::State& state) {
    const auto& s = window();
    for (auto _ : state) {
        // A new integrator per iteration starts each pass without state from the last.
        kelvara::TrapezoidIntegrator integ;
        auto out = integ.process(s.t, s.v);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Accumulate(benchmark::State& state) {
    const auto& s = window();
    for (auto _ : state) {
        kelvara::TrapezoidIntegrator integ;
        benchmark::DoNotOptimize(integ.accumulate(s.t, s.v));
    }
}

BENCHMARK(BM_BaselineSum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Process)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Accumulate)->Unit(benchmark::kMicrosecond);

}  // namespace

KELVARA_BENCHMARK_MAIN({{"", "BM_BaselineSum"}})
