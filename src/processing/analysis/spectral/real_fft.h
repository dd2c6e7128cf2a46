#pragma once
// Forward real DFT of even length, X(k) = sum x(m) e^(-2 pi i k m / n) for
// k = 0 .. n/2. A length's tables are built on its first transform and shared
// by all threads; work buffers are kept per thread. Any number of threads may
// transform at once, and a power-of-two length, once warm, allocates nothing.

#include <complex>
#include <cstddef>

namespace kelvara::analysis {

// `input` holds n samples (n even and above zero); `output` receives n/2 + 1
// bins. The two must not overlap.
void real_fft(const double* input, std::size_t n, std::complex<double>* output);

}  // namespace kelvara::analysis
