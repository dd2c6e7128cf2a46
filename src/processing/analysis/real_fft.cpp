#include "processing/analysis/real_fft.h"

#include <stdexcept>
#include <unsupported/Eigen/FFT>

namespace kelvara::analysis {

void real_fft(const double* input, std::size_t n, std::complex<double>* output) {
    if (n == 0 || n % 2 != 0) throw std::invalid_argument("real_fft needs an even length");
    // An Eigen FFT object caches its plans per size, but also keeps scratch
    // buffers that a transform writes: one object per thread makes every
    // plan reusable without any lock.
    thread_local Eigen::FFT<double> engine = [] {
        Eigen::FFT<double> fft;
        fft.SetFlag(Eigen::FFT<double>::HalfSpectrum);
        return fft;
    }();
    engine.fwd(output, input, static_cast<Eigen::Index>(n));
}

}  // namespace kelvara::analysis
