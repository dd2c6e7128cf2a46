// A 32768-point amplitude spectrum and a spectrogram of ten million samples
// at 1024 points with 50 % overlap, against numpy doing the same transforms on
// the same data (bench/spectral_numpy.py, started by this program so both are
// measured in one run). Prints our time over numpy's for each case, each side
// taking its best of five timed batches.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "processing/analysis/spectrogram.h"
#include "processing/analysis/spectrum.h"
#include "harness/bench_run.h"

namespace {

struct Signal {
    std::vector<double> t, v;
};

// The formula of spectral_numpy.py: a tone plus integer-hash noise.
Signal make_signal(std::size_t n) {
    Signal s;
    s.t.resize(n);
    s.v.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t state = (static_cast<std::uint64_t>(i) * 2654435761ULL + 12345ULL) % 4294967296ULL;
        const double noise = static_cast<double>(state) / 4294967296.0 - 0.5;
        const auto k = static_cast<double>(i);
        s.t[i] = k * 0.001 + noise * 1e-6;
        s.v[i] = std::sin(2.0 * std::numbers::pi * 123.0 * k * 0.001) + noise;
    }
    return s;
}

void BM_spectrum_32768(benchmark::State& state) {
    static const Signal s = make_signal(32768);
    kelvara::analysis::SpectrumConfig config;
    config.fft_size = 32768;
    for (auto _ : state) {
        auto spectrum = kelvara::analysis::compute_spectrum(s.t, s.v, config);
        benchmark::DoNotOptimize(spectrum.get());
    }
}
BENCHMARK(BM_spectrum_32768)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_spectrogram_1e7_1024_50(benchmark::State& state) {
    static const Signal s = make_signal(10'000'000);
    kelvara::analysis::SpectrogramConfig config;  // 1024 points, 50 % overlap, Hann
    for (auto _ : state) {
        auto sg = kelvara::analysis::compute_spectrogram(s.t, s.v, config);
        benchmark::DoNotOptimize(sg.get());
    }
}
BENCHMARK(BM_spectrogram_1e7_1024_50)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Keeps each benchmark's best repetition: the mean real time per iteration,
// in seconds, of its fastest repetition (numpy's side takes the best of five
// timed batches likewise, so a busy machine hurts both alike).
}  // namespace

int main(int argc, char** argv) {
    const auto figures = kelvara::bench::run_benchmarks(argc, argv);

    const std::string command = "/usr/bin/python3 " KELVARA_BENCH_DIR "/spectral_numpy.py";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 1;
    char name[128];
    double numpy_seconds = 0.0;
    std::printf("\n%-30s %12s %12s %8s\n", "case", "ours (ms)", "numpy (ms)", "ratio");
    while (std::fscanf(pipe, "%127s %lf", name, &numpy_seconds) == 2) {
        const auto found = figures.find(std::string("BM_") + name);
        if (found == figures.end()) continue;
        const double ours = found->second.min();
        std::printf("%-30s %12.3f %12.3f %8.2f\n", name, ours * 1e3, numpy_seconds * 1e3, ours / numpy_seconds);
    }
    return pclose(pipe) == 0 ? 0 : 1;
}
