#include "processing/analysis/spectral/real_fft.h"

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <unsupported/Eigen/FFT>
#include <vector>

// A power-of-two length n is transformed as a complex sequence of m = n/2
// points (even samples real, odd samples imaginary), then split into the
// real transform's bins. The complex transform is a Stockham radix-4 one on
// separate real and imaginary arrays: every pass reads one buffer and writes
// the other in natural order, so no bit reversal is needed and the inner
// loops are plain arithmetic on contiguous doubles the compiler vectorises.
// Other even lengths go through Eigen's general transform.

#if defined(__SANITIZE_THREAD__)
#define KELVARA_FFT_KERNEL
#else
#define KELVARA_FFT_KERNEL __attribute__((target_clones("avx2", "default")))
#endif

namespace kelvara::analysis {

namespace {

// Twiddle factors of one power-of-two length, built once and never changed.
struct FftPlan {
    std::size_t half = 0;  // m: points of the complex transform
    // e^(-2 pi i j k / m) for j = 1, 2, 3 and k < m/4: the first pass's
    // factors, real and imaginary parts apart. A later pass of length L uses
    // every (m/L)-th of them.
    std::array<std::vector<double>, 3> w_re, w_im;
    // e^(-2 pi i k / n) for k < m/2, for the split into real bins.
    std::vector<double> split_re, split_im;
};

// cos and sin of -2 pi k / n, exact at the quarter turns.
void unit_root(std::size_t k, std::size_t n, double& re, double& im) {
    k %= n;
    if (4 * k == n) {
        re = 0.0;
        im = -1.0;
        return;
    }
    if (2 * k == n) {
        re = -1.0;
        im = 0.0;
        return;
    }
    if (4 * k == 3 * n) {
        re = 0.0;
        im = 1.0;
        return;
    }
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    re = std::cos(angle);
    im = -std::sin(angle);
}

std::unique_ptr<FftPlan> make_fft_plan(std::size_t n) {
    auto plan = std::make_unique<FftPlan>();
    const std::size_t m = n / 2;
    plan->half = m;
    const std::size_t quarter = m / 4;
    for (std::size_t j = 0; j < 3; ++j) {
        plan->w_re[j].resize(quarter);
        plan->w_im[j].resize(quarter);
        for (std::size_t k = 0; k < quarter; ++k) unit_root((j + 1) * k, m, plan->w_re[j][k], plan->w_im[j][k]);
    }
    plan->split_re.resize(m / 2);
    plan->split_im.resize(m / 2);
    for (std::size_t k = 0; k < m / 2; ++k) unit_root(k, n, plan->split_re[k], plan->split_im[k]);
    return plan;
}

// The plan of a power-of-two length: built on first use under a lock, then
// read without one.
const FftPlan& fft_plan_for(std::size_t n) {
    constexpr std::size_t kSizes = 64;
    static std::array<std::atomic<const FftPlan*>, kSizes> published{};
    static std::array<std::unique_ptr<FftPlan>, kSizes> owned;
    static std::mutex building;
    const auto index = static_cast<std::size_t>(std::countr_zero(n));
    if (const FftPlan* plan = published[index].load(std::memory_order_acquire)) return *plan;
    const std::lock_guard lock(building);
    if (!owned[index]) {
        owned[index] = make_fft_plan(n);
        published[index].store(owned[index].get(), std::memory_order_release);
    }
    return *owned[index];
}

struct SplitTwiddles {
    const double* w1r;
    const double* w1i;
    const double* w2r;
    const double* w2i;
    const double* w3r;
    const double* w3i;
};

// One radix-4 butterfly on a, b, c, d (read from x), written to y[0], y[stride],
// y[2 stride], y[3 stride] after the twiddles w1, w2, w3.
[[gnu::always_inline]] inline void butterfly4(double ar, double ai, double br, double bi, double cr, double ci,
                                              double dr, double di, double w1r, double w1i, double w2r, double w2i,
                                              double w3r, double w3i, double* yr, double* yi, std::size_t stride) {
    const double apc_r = ar + cr, apc_i = ai + ci;
    const double amc_r = ar - cr, amc_i = ai - ci;
    const double bpd_r = br + dr, bpd_i = bi + di;
    // i (b - d)
    const double jbmd_r = di - bi, jbmd_i = br - dr;
    yr[0] = apc_r + bpd_r;
    yi[0] = apc_i + bpd_i;
    const double t1r = amc_r - jbmd_r, t1i = amc_i - jbmd_i;
    yr[stride] = t1r * w1r - t1i * w1i;
    yi[stride] = t1r * w1i + t1i * w1r;
    const double t2r = apc_r - bpd_r, t2i = apc_i - bpd_i;
    yr[2 * stride] = t2r * w2r - t2i * w2i;
    yi[2 * stride] = t2r * w2i + t2i * w2r;
    const double t3r = amc_r + jbmd_r, t3i = amc_i + jbmd_i;
    yr[3 * stride] = t3r * w3r - t3i * w3i;
    yi[3 * stride] = t3r * w3i + t3i * w3r;
}

// The first pass (length m, stride 1), reading the real frame as m complex
// points: even samples real parts, odd samples imaginary parts.
KELVARA_FFT_KERNEL void fft_first_pass(const double* __restrict input, std::size_t m, const SplitTwiddles& w,
                                       double* __restrict yr, double* __restrict yi) {
    const std::size_t q = m / 4;
    const double* a = input;
    const double* b = input + 2 * q;
    const double* c = input + 4 * q;
    const double* d = input + 6 * q;
#pragma GCC ivdep
    for (std::size_t p = 0; p < q; ++p) {
        butterfly4(a[2 * p], a[2 * p + 1], b[2 * p], b[2 * p + 1], c[2 * p], c[2 * p + 1], d[2 * p], d[2 * p + 1],
                   w.w1r[p], w.w1i[p], w.w2r[p], w.w2i[p], w.w3r[p], w.w3i[p], yr + 4 * p, yi + 4 * p, 1);
    }
}

// A later radix-4 pass of length `length` over `stride` interleaved
// sequences; its twiddles are every stride-th of the first pass's.
template <std::size_t FixedStride>
[[gnu::always_inline]] inline void fft_pass_body(const double* __restrict xr, const double* __restrict xi,
                                                 std::size_t length, std::size_t stride_at_run, const SplitTwiddles& w,
                                                 double* __restrict yr, double* __restrict yi) {
    const std::size_t s = FixedStride != 0 ? FixedStride : stride_at_run;
    const std::size_t q = length / 4;
    const std::size_t block = s * q;
    for (std::size_t p = 0; p < q; ++p) {
        const std::size_t t = p * s;
        const double w1r = w.w1r[t], w1i = w.w1i[t];
        const double w2r = w.w2r[t], w2i = w.w2i[t];
        const double w3r = w.w3r[t], w3i = w.w3i[t];
        const double* ar = xr + s * p;
        const double* ai = xi + s * p;
        double* outr = yr + 4 * s * p;
        double* outi = yi + 4 * s * p;
        // The four outputs of a butterfly are s apart: never the same element.
#pragma GCC ivdep
        for (std::size_t k = 0; k < s; ++k) {
            butterfly4(ar[k], ai[k], ar[k + block], ai[k + block], ar[k + 2 * block], ai[k + 2 * block],
                       ar[k + 3 * block], ai[k + 3 * block], w1r, w1i, w2r, w2i, w3r, w3i, outr + k, outi + k, s);
        }
    }
}

KELVARA_FFT_KERNEL void fft_pass_stride4(const double* __restrict xr, const double* __restrict xi, std::size_t length,
                                         const SplitTwiddles& w, double* __restrict yr, double* __restrict yi) {
    fft_pass_body<4>(xr, xi, length, 4, w, yr, yi);
}

KELVARA_FFT_KERNEL void fft_pass(const double* __restrict xr, const double* __restrict xi, std::size_t length,
                                 std::size_t stride, const SplitTwiddles& w, double* __restrict yr,
                                 double* __restrict yi) {
    fft_pass_body<0>(xr, xi, length, stride, w, yr, yi);
}

// The last pass when m is an odd power of two: length 2, no twiddles.
KELVARA_FFT_KERNEL void fft_last_pass2(const double* __restrict xr, const double* __restrict xi, std::size_t half,
                                       double* __restrict yr, double* __restrict yi) {
    for (std::size_t k = 0; k < half; ++k) {
        yr[k] = xr[k] + xr[k + half];
        yi[k] = xi[k] + xi[k + half];
        yr[k + half] = xr[k] - xr[k + half];
        yi[k + half] = xi[k] - xi[k + half];
    }
}

// From z's transform Z (m points) to the real frame's bins 0 .. m:
// X(k) = E(k) + w^k O(k), E(k) = (Z(k) + conj Z(m-k)) / 2,
// O(k) = (Z(k) - conj Z(m-k)) / 2i, w = e^(-2 pi i / n); and
// X(m-k) = conj(E(k) - w^k O(k)).
KELVARA_FFT_KERNEL void split_real_bins(const double* __restrict zr, const double* __restrict zi, std::size_t m,
                                        const double* __restrict wr, const double* __restrict wi,
                                        double* __restrict out) {
    out[0] = zr[0] + zi[0];
    out[1] = 0.0;
    out[2 * m] = zr[0] - zi[0];
    out[2 * m + 1] = 0.0;
    if (m < 2) return;
        // Bins k and m - k are apart for k < m/2.
#pragma GCC ivdep
    for (std::size_t k = 1; k < m / 2; ++k) {
        const double ar = zr[k], ai = zi[k];
        const double br = zr[m - k], bi = zi[m - k];
        const double er = 0.5 * (ar + br), ei = 0.5 * (ai - bi);
        const double or_ = 0.5 * (ai + bi), oi = 0.5 * (br - ar);
        const double tr = wr[k] * or_ - wi[k] * oi;
        const double ti = wr[k] * oi + wi[k] * or_;
        out[2 * k] = er + tr;
        out[2 * k + 1] = ei + ti;
        out[2 * (m - k)] = er - tr;
        out[2 * (m - k) + 1] = ti - ei;
    }
    // w^(m/2) is -i: X(m/2) = conj Z(m/2).
    out[m] = zr[m / 2];
    out[m + 1] = -zi[m / 2];
}

void power_of_two_fft(const double* input, std::size_t n, std::complex<double>* output) {
    const FftPlan& plan = fft_plan_for(n);
    const std::size_t m = plan.half;
    // Two buffers of m complex points each, kept per thread: after the first
    // transform of the largest length, nothing is allocated.
    thread_local std::vector<double> work;
    if (work.size() < 4 * m) work.resize(4 * m);
    double* xr = work.data();
    double* xi = xr + m;
    double* yr = xi + m;
    double* yi = yr + m;

    std::size_t length = m;
    std::size_t stride = 1;
    if (m >= 4) {
        const SplitTwiddles w{plan.w_re[0].data(), plan.w_im[0].data(), plan.w_re[1].data(),
                              plan.w_im[1].data(), plan.w_re[2].data(), plan.w_im[2].data()};
        fft_first_pass(input, m, w, xr, xi);
        length /= 4;
        stride *= 4;
        for (; length >= 4; length /= 4, stride *= 4) {
            if (stride == 4)
                fft_pass_stride4(xr, xi, length, w, yr, yi);
            else
                fft_pass(xr, xi, length, stride, w, yr, yi);
            std::swap(xr, yr);
            std::swap(xi, yi);
        }
    } else {
        for (std::size_t k = 0; k < m; ++k) {
            xr[k] = input[2 * k];
            xi[k] = input[2 * k + 1];
        }
    }
    if (length == 2) {
        fft_last_pass2(xr, xi, m / 2, yr, yi);
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    split_real_bins(xr, xi, m, plan.split_re.data(), plan.split_im.data(), reinterpret_cast<double*>(output));
}

}  // namespace

void real_fft(const double* input, std::size_t n, std::complex<double>* output) {
    if (n == 0 || n % 2 != 0) throw std::invalid_argument("real_fft needs an even length");
    if (std::has_single_bit(n)) {
        power_of_two_fft(input, n, output);
        return;
    }
    // Other lengths: an Eigen FFT object caches its plans per size, but also
    // keeps scratch buffers that a transform writes: one object per thread
    // makes every plan reusable without any lock.
    thread_local Eigen::FFT<double> engine = [] {
        Eigen::FFT<double> fft;
        fft.SetFlag(Eigen::FFT<double>::HalfSpectrum);
        return fft;
    }();
    engine.fwd(output, input, static_cast<Eigen::Index>(n));
}

}  // namespace kelvara::analysis

#undef KELVARA_FFT_KERNEL
