#pragma once
// Test signals for the spectral tests: a tone plus integer-hash noise on a
// slightly jittered 1 kHz clock. The same formula builds the golden data in
// scripts/generators/spectral_golden.py.

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace kelvara::testing {

struct TestSignal {
    std::vector<double> times;
    std::vector<double> values;
};

inline TestSignal make_test_signal(std::int64_t n, double amp, double freq, const std::vector<std::int64_t>& nan_at) {
    TestSignal s;
    s.times.resize(static_cast<std::size_t>(n));
    s.values.resize(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const std::uint64_t state = (static_cast<std::uint64_t>(i) * 2654435761ULL + 12345ULL) % 4294967296ULL;
        const double noise = static_cast<double>(state) / 4294967296.0 - 0.5;
        const auto k = static_cast<double>(i);
        s.values[static_cast<std::size_t>(i)] = amp * std::sin(2.0 * std::numbers::pi * freq * k * 0.001) + noise;
        s.times[static_cast<std::size_t>(i)] = k * 0.001 + noise * 1e-6;
    }
    for (auto i : nan_at) s.values[static_cast<std::size_t>(i)] = std::numeric_limits<double>::quiet_NaN();
    return s;
}

// A pure tone on an exact clock: amp * sin(2 pi bin m / n_fft) (or cos).
inline TestSignal make_tone(std::int64_t n, double amp, int bin, int n_fft, bool cosine = false, double rate = 1000.0) {
    TestSignal s;
    for (std::int64_t m = 0; m < n; ++m) {
        const double phase = 2.0 * std::numbers::pi * bin * static_cast<double>(m) / n_fft;
        s.times.push_back(static_cast<double>(m) / rate);
        s.values.push_back(amp * (cosine ? std::cos(phase) : std::sin(phase)));
    }
    return s;
}

}  // namespace kelvara::testing
