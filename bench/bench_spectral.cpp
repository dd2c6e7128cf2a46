// A 32768-point amplitude spectrum and a spectrogram of ten million samples
// at 1024 points with 50 % overlap, against numpy doing the same transforms on
// the same data (bench/spectral_numpy.py, started by this program so both are
// measured in one run). The transform alone is compared too: the real FFT of
// an already Hann-windowed frame of 1024 and 32768 points against numpy's
// rfft of the same frame, the windowing done before timing on both sides.
// Reports our time over numpy's for each case, each side taking its best of
// five timed batches.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "processing/analysis/spectral/spectrogram.h"
#include "processing/analysis/spectral/real_fft.h"
#include "processing/analysis/spectral/spectral_kernels.h"
#include "processing/analysis/spectral/spectrum.h"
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

// The windowed real FFT alone: the frame is windowed before timing (numpy's
// side likewise) and the bins are written into an array made before timing.
// Both are made once per size, so the heap figures are the transform's.
struct WindowedFrame {
    std::vector<double> frame;
    std::vector<std::complex<double>> bins;
};

WindowedFrame& windowed_frame(std::size_t n) {
    static std::map<std::size_t, WindowedFrame> made;
    WindowedFrame& w = made[n];
    if (w.frame.empty()) {
        const Signal s = make_signal(n);
        const auto window =
            kelvara::analysis::window_values(kelvara::analysis::WindowType::Hann, static_cast<std::int64_t>(n));
        w.frame.resize(n);
        for (std::size_t i = 0; i < n; ++i) w.frame[i] = s.v[i] * window[i];
        w.bins.resize(n / 2 + 1);
    }
    return w;
}

void BM_real_fft(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    WindowedFrame& w = windowed_frame(n);
    for (auto _ : state) {
        kelvara::analysis::real_fft(w.frame.data(), n, w.bins.data());
        benchmark::DoNotOptimize(w.bins.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_real_fft)->Arg(1024)->Arg(32768)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_spectrogram_1e7_1024_50(benchmark::State& state) {
    static const Signal s = make_signal(10'000'000);
    kelvara::analysis::SpectrogramConfig config;  // 1024 points, 50 % overlap, Hann
    for (auto _ : state) {
        auto sg = kelvara::analysis::compute_spectrogram(s.t, s.v, config);
        benchmark::DoNotOptimize(sg.get());
    }
}
BENCHMARK(BM_spectrogram_1e7_1024_50)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    // numpy's times first, so each case's ratio is in the summary and the
    // table: "<name> <seconds per call>" per line, the case being "BM_<name>".
    const std::string command = "/usr/bin/python3 " KELVARA_BENCH_DIR "/spectral_numpy.py";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 1;
    kelvara::bench::ExternalBaselines numpy_times;
    char name[128];
    double numpy_seconds = 0.0;
    while (std::fscanf(pipe, "%127s %lf", name, &numpy_seconds) == 2) {
        numpy_times[std::string("BM_") + name] = {"numpy", numpy_seconds};
    }
    if (pclose(pipe) != 0) return 1;

    // Each side's best: our fastest repetition against numpy's best batch.
    const auto figures = kelvara::bench::run_benchmarks(argc, argv, {}, numpy_times);
    std::printf("\n%-30s %12s %12s %8s\n", "case", "ours (ms)", "numpy (ms)", "ratio");
    for (const auto& [case_name, numpy] : numpy_times) {
        const auto found = figures.find(case_name);
        if (found == figures.end()) continue;
        const double ours = found->second.min();
        std::printf("%-30s %12.4f %12.4f %8.2f\n", case_name.substr(3).c_str(), ours * 1e3, numpy.seconds * 1e3,
                    ours / numpy.seconds);
    }
    return 0;
}
