#include "processing/analysis/statistics/statistics.h"

#include "processing/analysis/statistics/window_measures.h"

#include "processing/analysis/reductions.h"
#include "processing/analysis/sample_buffers.h"
#include "processing/analysis/statistics/integral.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvara::analysis {

namespace {

// The smallest and the largest of non-empty finite values: the first
// smallest and the last largest, as a min/max search reports them. Four
// lanes search side by side; since only zeros of both signs tell equal
// values apart, a zero extreme is searched again in order.
std::pair<double, double> extremes(std::span<const double> x) {
    double lo[4] = {x[0], x[0], x[0], x[0]};
    double hi[4] = {x[0], x[0], x[0], x[0]};
    std::size_t i = 0;
    for (; i + 4 <= x.size(); i += 4) {
        for (std::size_t j = 0; j < 4; ++j) {
            const double v = x[i + j];
            lo[j] = v < lo[j] ? v : lo[j];
            hi[j] = v < hi[j] ? hi[j] : v;
        }
    }
    for (; i < x.size(); ++i) {
        lo[0] = x[i] < lo[0] ? x[i] : lo[0];
        hi[0] = x[i] < hi[0] ? hi[0] : x[i];
    }
    double smallest = lo[0];
    double largest = hi[0];
    for (std::size_t j = 1; j < 4; ++j) {
        smallest = lo[j] < smallest ? lo[j] : smallest;
        largest = hi[j] < largest ? largest : hi[j];
    }
    if (smallest == 0.0 || largest == 0.0) {
        smallest = x[0];
        largest = x[0];
        for (const double v : x) {
            if (v < smallest) smallest = v;
            if (!(v < largest)) largest = v;
        }
    }
    return {smallest, largest};
}

// The largest of non-empty finite values: among zeros of both signs the
// first, as a max_element search reports it (any other largest value has
// the same bits wherever it lies).
double largest(std::span<const double> x) {
    double lanes[4] = {x[0], x[0], x[0], x[0]};
    std::size_t i = 0;
    for (; i + 4 <= x.size(); i += 4) {
        for (std::size_t j = 0; j < 4; ++j) lanes[j] = x[i + j] > lanes[j] ? x[i + j] : lanes[j];
    }
    for (; i < x.size(); ++i) lanes[0] = x[i] > lanes[0] ? x[i] : lanes[0];
    const double a = lanes[0] > lanes[1] ? lanes[0] : lanes[1];
    const double b = lanes[2] > lanes[3] ? lanes[2] : lanes[3];
    const double best = a > b ? a : b;
    if (best == 0.0) return *std::max_element(x.begin(), x.end());
    return best;
}

// The median of `x`, which it reorders: a partial sort around the middle, and
// for an even count the largest value below it.
double median_of(std::span<double> x) {
    const std::size_t n = x.size();
    const auto mid = x.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(x.begin(), mid, x.end());
    const double upper = *mid;
    if (n % 2 == 1) return upper;
    const double lower = largest(x.first(n / 2));
    return (lower + upper) / 2.0;
}

// The first `count` elements of a borrowed buffer, to be written before they
// are read. The buffer grows when shorter and never shrinks: one reused at a
// similar size is not cleared again.
double* writable(ScratchBuffer& scratch, std::size_t count) {
    if (scratch->size() < count) scratch->resize(count);
    return scratch->data();
}

// The median of finite values, from a private copy of them.
double median_of_copy(std::span<const double> values) {
    ScratchBuffer scratch = borrow_scratch(values.size());
    scratch->assign(values.begin(), values.end());
    return median_of(*scratch);
}

// Windows shorter than this are measured by the separate passes: the
// sweep's fixed costs (the pivot sample) outweigh what it saves.
constexpr std::size_t SWEEP_MIN_SAMPLES = 1024;
// The most samples the median's pivots are chosen from.
constexpr std::size_t PIVOT_SAMPLES = 2048;

// Doubles side by side, and the comparison masks of as many (all bits set
// where true): two in one SSE2 register (any x86-64), four in one AVX2
// register. The compiler maps them to the processor's vector registers
// without naming an instruction.
using f64x2 = double __attribute__((vector_size(16)));
using i64x2 = long __attribute__((vector_size(16)));
using f64x4 = double __attribute__((vector_size(32)));
using i64x4 = long __attribute__((vector_size(32)));

// The kernel's helpers are always inlined: no vector is ever passed by value
// across a call, so the compiler's note that such a call's convention
// differs between instruction sets does not apply (silenced to the end of the
// file).
#pragma GCC diagnostic ignored "-Wpsabi"

template <typename V>
[[gnu::always_inline]] inline V load(const double* p) {
    V out;
    std::memcpy(&out, p, sizeof out);
    return out;
}
template <typename V>
[[gnu::always_inline]] inline V splat(double x) {
    V out;
    for (std::size_t k = 0; k < sizeof(V) / sizeof(double); ++k) out[k] = x;
    return out;
}
template <typename V>
[[gnu::always_inline]] inline double lane_sum(V x) {
    double out = x[0];
    for (std::size_t k = 1; k < sizeof(V) / sizeof(double); ++k) out += x[k];
    return out;
}
template <typename M>
[[gnu::always_inline]] inline long lane_total(M x) {
    long out = 0;
    for (std::size_t k = 0; k < sizeof(M) / sizeof(long); ++k) out += x[k];
    return out;
}

// The largest leaf of the summation tree (see reductions.h).
constexpr std::size_t LEAF = 128;

// The state one sweep carries from leaf to leaf, in sample order.
struct Sweep {
    const double* v = nullptr;
    const double* t = nullptr;
    // Four lanes each: the extremes.
    double lo[4];
    double hi[4];
    double* transitions = nullptr;  // times of value changes
    std::size_t transition_count = 0;
    // The median's bracket: values in [pivot_lo, pivot_hi] are copied out,
    // those below it counted.
    double pivot_lo = 0.0;
    double pivot_hi = 0.0;
    double* candidates = nullptr;
    std::size_t candidate_room = 0;  // slots; 0 once the candidates overflowed
    std::size_t candidate_count = 0;
    std::size_t inside = 0;
    std::size_t below = 0;
    // A gap (a value or time not finite) or a time that does not advance was
    // seen; a window overflowing a sum counts as one.
    bool failed = false;
};

// The sums a sweep adds up its tree: the values, their squares and the
// trapezoids (each ending at a sample of the subtree).
struct SweepSums {
    double first = 0.0;
    double second = 0.0;
    double integral = 0.0;
};

// In order, for the samples [begin, end): the transition times (changed[k]
// is -1 where sample begin + k differs from the one before, else 0) and the
// median's candidates (`inside` of them lie in the bracket). Every slot is
// written and kept by advancing past it only when it counts: no branch on
// the data. Candidates are kept only while they fit; once not, none are kept
// again (the median is then found another way).
void keep_in_order(Sweep& s, std::size_t begin, std::size_t end, const long* changed, std::size_t inside) {
    const double* v = s.v;
    const double* t = s.t;
    std::size_t count = s.transition_count;
    double* times = s.transitions;
    for (std::size_t i = begin; i < end; ++i) {
        times[count] = t[i];
        count -= static_cast<std::size_t>(changed[i - begin]);
    }
    s.transition_count = count;
    s.inside += inside;
    if (inside == 0) return;
    if (s.candidate_count + inside > s.candidate_room) {
        s.candidate_room = 0;
        return;
    }
    const double low = s.pivot_lo;
    const double high = s.pivot_hi;
    std::size_t kept = s.candidate_count;
    double* out = s.candidates;
    for (std::size_t i = begin; i < end; ++i) {
        const double x = v[i];
        out[kept] = x;
        kept += static_cast<std::size_t>(x >= low) & static_cast<std::size_t>(x <= high);
    }
    s.candidate_count = kept;
}

// Any leaf, one sample at a time: the first (whose first sample has no pair),
// the last, and those shorter than a block.
SweepSums sweep_leaf_scalar(Sweep& s, std::size_t begin, std::size_t end) {
    const double* v = s.v;
    const double* t = s.t;
    const SumPair pair = pairwise_sums(
        begin, end, [v](std::size_t i) { return v[i]; }, [v](std::size_t i) { return v[i] * v[i]; });
    SweepSums sums{pair.first, pair.second, 0.0};
    long changed[LEAF];
    bool ok = true;
    std::size_t inside = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const double x = v[i];
        const double y = t[i];
        s.lo[0] = x < s.lo[0] ? x : s.lo[0];
        s.hi[0] = x < s.hi[0] ? s.hi[0] : x;
        ok = ok && std::isfinite(x) && std::isfinite(y);
        const bool under = x < s.pivot_lo;
        const bool in = !under && !(x > s.pivot_hi);
        s.below += static_cast<std::size_t>(under);
        inside += static_cast<std::size_t>(in);
        if (i == 0) continue;  // the first sample only starts the integral
        const double d = y - t[i - 1];
        ok = ok && d > 0.0;
        sums.integral += (x + v[i - 1]) / 2.0 * d;
        changed[i - begin] = -static_cast<long>(x != v[i - 1]);
    }
    if (!ok) {
        s.failed = true;
        return sums;
    }
    if (begin == 0) {
        // The first sample is no transition; it may be a candidate.
        const auto in = static_cast<std::size_t>(!(v[0] < s.pivot_lo) && !(v[0] > s.pivot_hi));
        s.candidates[s.candidate_count] = v[0];
        s.candidate_count += in;
        s.inside += in;
        inside -= in;
    }
    const std::size_t from = begin == 0 ? 1 : begin;
    keep_in_order(s, from, end, changed + (from - begin), inside);
    return sums;
}

// A leaf past the first sample and before the last (so that every time in it
// is finite exactly when every step into it advances), in blocks: the sums of
// the values exactly as pairwise_sums adds them alone (eight partial sums,
// then the tail in order), every other measure lane by lane. Masks are only
// ever added up or stored. V holds W doubles, M their masks.
template <typename V, typename M>
[[gnu::always_inline]] inline SweepSums leaf_blocks(Sweep& s, std::size_t begin, std::size_t end) {
    constexpr std::size_t W = sizeof(V) / sizeof(double);
    constexpr std::size_t SUM = 8 / W;     // vectors of the eight partial sums
    constexpr std::size_t EXTREME = 4 / W;  // vectors of the four extreme lanes
    const std::size_t n = end - begin;
    const double* v = s.v;
    const double* t = s.t;
    const std::size_t blocks_end = end - n % 8;

    // The sums and the extremes.
    V r[SUM], q[SUM], lo[EXTREME], hi[EXTREME];
    for (std::size_t k = 0; k < EXTREME; ++k) {
        lo[k] = load<V>(s.lo + k * W);
        hi[k] = load<V>(s.hi + k * W);
    }
    for (std::size_t k = 0; k < SUM; ++k) {
        const V x = load<V>(v + begin + k * W);
        r[k] = x;
        q[k] = x * x;
        lo[k % EXTREME] = x < lo[k % EXTREME] ? x : lo[k % EXTREME];
        hi[k % EXTREME] = x < hi[k % EXTREME] ? hi[k % EXTREME] : x;
    }
    for (std::size_t i = begin + 8; i < blocks_end; i += 8) {
        for (std::size_t k = 0; k < SUM; ++k) {
            const V x = load<V>(v + i + k * W);
            r[k] += x;
            q[k] += x * x;
            lo[k % EXTREME] = x < lo[k % EXTREME] ? x : lo[k % EXTREME];
            hi[k % EXTREME] = x < hi[k % EXTREME] ? hi[k % EXTREME] : x;
        }
    }
    double rs[8], qs[8];
    for (std::size_t j = 0; j < 8; ++j) {
        rs[j] = r[j / W][j % W];
        qs[j] = q[j / W][j % W];
    }
    SweepSums sums{((rs[0] + rs[1]) + (rs[2] + rs[3])) + ((rs[4] + rs[5]) + (rs[6] + rs[7])),
                   ((qs[0] + qs[1]) + (qs[2] + qs[3])) + ((qs[4] + qs[5]) + (qs[6] + qs[7])), 0.0};
    for (std::size_t k = 0; k < EXTREME; ++k) {
        std::memcpy(s.lo + k * W, &lo[k], sizeof(V));
        std::memcpy(s.hi + k * W, &hi[k], sizeof(V));
    }
    for (std::size_t i = blocks_end; i < end; ++i) {
        const double x = v[i];
        sums.first += x;
        sums.second += x * x;
        s.lo[0] = x < s.lo[0] ? x : s.lo[0];
        s.hi[0] = x < s.hi[0] ? s.hi[0] : x;
    }
    // A value that is not finite leaves a sum that is not.
    if (!std::isfinite(sums.first)) {
        s.failed = true;
        return sums;
    }

    // The sample pairs (i - 1, i): the trapezoids, the steps, the changes
    // and the median's bracket.
    alignas(32) long changed[LEAF];
    V area = splat<V>(0.0);
    M advancing{}, below{}, beyond{};
    const V low = splat<V>(s.pivot_lo);
    const V high = splat<V>(s.pivot_hi);
    const V zero = splat<V>(0.0);
    const V two = splat<V>(2.0);
    std::size_t i = begin;
    for (; i + W <= end; i += W) {
        const V x = load<V>(v + i);
        const V px = load<V>(v + i - 1);
        const V d = load<V>(t + i) - load<V>(t + i - 1);
        advancing -= d > zero;
        area += (x + px) / two * d;
        const M change = x != px;
        std::memcpy(changed + (i - begin), &change, sizeof change);
        below -= x < low;
        beyond -= x > high;
    }
    sums.integral = lane_sum(area);
    // Each lane counted its true masks (all bits set: -1) by subtracting them.
    long steps = lane_total(advancing);
    long under = lane_total(below);
    long over = lane_total(beyond);
    for (; i < end; ++i) {
        const double x = v[i];
        const double d = t[i] - t[i - 1];
        steps += d > 0.0;
        sums.integral += (x + v[i - 1]) / 2.0 * d;
        changed[i - begin] = -static_cast<long>(x != v[i - 1]);
        under += x < s.pivot_lo;
        over += x > s.pivot_hi;
    }
    if (static_cast<std::size_t>(steps) != n) {
        s.failed = true;
        return sums;
    }
    s.below += static_cast<std::size_t>(under);
    keep_in_order(s, begin, end, changed, n - static_cast<std::size_t>(under) - static_cast<std::size_t>(over));
    return sums;
}

// The kernel for the baseline instruction set and for AVX2 (twice the lanes),
// chosen once by what the processor offers. Both give the same results: no
// instruction of either fuses a multiply with an add.
SweepSums leaf_blocks_baseline(Sweep& s, std::size_t begin, std::size_t end) {
    return leaf_blocks<f64x2, i64x2>(s, begin, end);
}
#if defined(__x86_64__)
[[gnu::target("avx2")]] SweepSums leaf_blocks_avx2(Sweep& s, std::size_t begin, std::size_t end) {
    return leaf_blocks<f64x4, i64x4>(s, begin, end);
}
#endif

// The sum of (x - centre)^2 over one leaf of the summation tree (8 to 128
// values), exactly as squared_deviation_sum adds it.
template <typename V>
[[gnu::always_inline]] inline double deviation_leaf(const double* x, std::size_t n, double centre) {
    constexpr std::size_t W = sizeof(V) / sizeof(double);
    constexpr std::size_t SUM = 8 / W;
    const V c = splat<V>(centre);
    V r[SUM];
    for (std::size_t k = 0; k < SUM; ++k) {
        const V d = load<V>(x + k * W) - c;
        r[k] = d * d;
    }
    std::size_t i = 8;
    for (; i < n - n % 8; i += 8) {
        for (std::size_t k = 0; k < SUM; ++k) {
            const V d = load<V>(x + i + k * W) - c;
            r[k] += d * d;
        }
    }
    double rs[8];
    for (std::size_t j = 0; j < 8; ++j) rs[j] = r[j / W][j % W];
    double sum = ((rs[0] + rs[1]) + (rs[2] + rs[3])) + ((rs[4] + rs[5]) + (rs[6] + rs[7]));
    for (; i < n; ++i) {
        const double d = x[i] - centre;
        sum += d * d;
    }
    return sum;
}

// squared_deviation_sum's tree, with the leaves above.
template <typename V>
[[gnu::always_inline]] inline double deviation_node(const double* x, std::size_t n, double centre,
                                                    double (*self)(const double*, std::size_t, double)) {
    if (n < 8) {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = x[i] - centre;
            sum += d * d;
        }
        return sum;
    }
    if (n <= LEAF) return deviation_leaf<V>(x, n, centre);
    std::size_t half = n / 2;
    half -= half % 8;
    return self(x, half, centre) + self(x + half, n - half, centre);
}

double deviations_baseline(const double* x, std::size_t n, double centre) {
    return deviation_node<f64x2>(x, n, centre, deviations_baseline);
}
#if defined(__x86_64__)
[[gnu::target("avx2")]] double deviations_avx2(const double* x, std::size_t n, double centre) {
    return deviation_node<f64x4>(x, n, centre, deviations_avx2);
}
#endif

// squared_deviation_sum(x, centre), bit for bit, on the best kernel.
double deviation_sum(std::span<const double> x, double centre) {
#if defined(__x86_64__)
    static const auto chosen = __builtin_cpu_supports("avx2") ? deviations_avx2 : deviations_baseline;
    return chosen(x.data(), x.size(), centre);
#else
    return deviations_baseline(x.data(), x.size(), centre);
#endif
}

using LeafKernel = SweepSums (*)(Sweep&, std::size_t, std::size_t);
LeafKernel leaf_kernel() {
#if defined(__x86_64__)
    static const LeafKernel chosen = __builtin_cpu_supports("avx2") ? leaf_blocks_avx2 : leaf_blocks_baseline;
    return chosen;
#else
    return leaf_blocks_baseline;
#endif
}

SweepSums sweep_leaf(Sweep& s, std::size_t begin, std::size_t end, std::size_t size) {
    // The first and the last leaf check their times one by one.
    if (begin == 0 || end == size || end - begin < 8) return sweep_leaf_scalar(s, begin, end);
    return leaf_kernel()(s, begin, end);
}

// The sweep over [begin, end), split as pairwise_sums splits it.
SweepSums sweep(Sweep& s, std::size_t begin, std::size_t end, std::size_t size) {
    if (s.failed) return {};
    const std::size_t n = end - begin;
    if (n <= LEAF) return sweep_leaf(s, begin, end, size);
    std::size_t half = n / 2;
    half -= half % 8;
    const SweepSums low = sweep(s, begin, begin + half, size);
    const SweepSums high = sweep(s, begin + half, end, size);
    return {low.first + high.first, low.second + high.second, low.integral + high.integral};
}

// A bracket of values likely to hold the median of `values`: order
// statistics a few standard errors either side of the middle of a sample at
// fixed pseudo-random places. The result never depends on it, only the
// work. A bracket above every finite value when the sample holds too few.
std::pair<double, double> median_bracket(std::span<const double> values, std::vector<double>& sample) {
    const std::size_t n = values.size();
    const std::size_t want = std::clamp<std::size_t>(n / 32, 64, PIVOT_SAMPLES);
    sample.clear();
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::size_t k = 0; k < want; ++k) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double x = values[static_cast<std::size_t>((state >> 32) % n)];
        if (std::isfinite(x)) sample.push_back(x);
    }
    if (sample.size() < 16) {
        return {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    }
    std::sort(sample.begin(), sample.end());
    const std::size_t m = sample.size();
    // The middle order statistic of the sample lies within sqrt(m) / 2 places
    // of the data's median rank in one standard deviation: three either side.
    const auto reach = static_cast<std::size_t>(1.5 * std::sqrt(static_cast<double>(m))) + 1;
    const std::size_t centre = m / 2;
    const std::size_t low = centre > reach ? centre - reach : 0;
    const std::size_t high = std::min(m - 1, centre + reach);
    return {sample[low], sample[high]};
}

// The median of a window the sweep bracketed: from the candidates when the
// middle ranks fell inside the bracket, else (or where a zero of either sign
// is involved) as median_of finds it on a copy.
double swept_median(const Sweep& s, std::span<const double> values) {
    const std::size_t n = values.size();
    const std::size_t k = n / 2;                     // rank of the upper middle value
    const std::size_t lowest = n % 2 == 1 ? k : k - 1;  // the lowest rank the median needs
    const bool spans = s.below <= lowest && s.below + s.inside > k;
    if (spans && s.inside <= s.candidate_room) {
        const std::span<double> c(s.candidates, s.candidate_count);
        const std::size_t mid = k - s.below;
        std::nth_element(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(mid), c.end());
        const double upper = c[mid];
        const double lower = n % 2 == 1 ? upper : largest(c.first(mid));
        if (upper != 0.0 && lower != 0.0) return n % 2 == 1 ? upper : (lower + upper) / 2.0;
    } else if (spans && s.pivot_lo == s.pivot_hi && s.pivot_lo != 0.0) {
        // Too many to keep, all equal: the middle ranks hold that one value.
        const double x = s.pivot_lo;
        return n % 2 == 1 ? x : (x + x) / 2.0;
    }
    return median_of_copy(values);
}

}  // namespace

SignalStatistics compute_statistics(std::span<const double> values,
                                    std::optional<std::span<const double>> times) {
    if (values.empty()) return EMPTY_STATISTICS;

    // The integral first, over the unfiltered window: the integrator bridges
    // gaps itself, and dropping values below would lose their timestamps.
    std::optional<double> integral;
    if (times && times->size() == values.size()) integral = integral_of(*times, values);

    // One private copy of the finite values serves every statistic; the
    // median, last, reorders it. Every value is written, and kept by
    // advancing past it only when finite: no branch on the data.
    ScratchBuffer scratch = borrow_scratch(values.size());
    double* out = writable(scratch, values.size());
    std::size_t n = 0;
    for (const double v : values) {
        out[n] = v;
        n += static_cast<std::size_t>(std::isfinite(v));
    }
    if (n == 0) return EMPTY_STATISTICS;
    const std::span<double> x(out, n);

    const double dn = static_cast<double>(n);
    SignalStatistics s;
    s.count = n;
    // The sum and the sum of squares in one sweep; the deviations need the mean.
    const SumPair sums = pairwise_sums(
        0, n, [x](std::size_t i) { return x[i]; }, [x](std::size_t i) { return x[i] * x[i]; });
    const double mean = sums.first / dn;
    const double variance = squared_deviation_sum(x, mean) / dn;
    const double mean_square = sums.second / dn;
    s.mean = mean;
    s.variance = variance;
    s.stddev = std::sqrt(variance);
    if (n > 1) s.sem = std::sqrt(variance / (dn - 1.0));
    s.rms = std::sqrt(mean_square);
    const auto [lo, hi] = extremes(x);
    s.minimum = lo;
    s.maximum = hi;
    s.peak_to_peak = hi - lo;
    s.median = median_of(x);
    s.integral = integral;
    return s;
}

}  // namespace kelvara::analysis

namespace kelvara::analysis {

WindowMeasures measure_window(std::span<const double> values, std::span<const double> times) {
    const std::size_t n = values.size();
    if (n < SWEEP_MIN_SAMPLES || times.size() != n) {
        return {compute_statistics(values, times), analyze_timing(values, times)};
    }

    ScratchBuffer sample_buffer = borrow_scratch(PIVOT_SAMPLES);
    ScratchBuffer transition_buffer = borrow_scratch(n);
    ScratchBuffer candidate_buffer = borrow_scratch(n / 4 + 1);

    Sweep s;
    s.v = values.data();
    s.t = times.data();
    for (std::size_t k = 0; k < 4; ++k) {
        s.lo[k] = values[0];
        s.hi[k] = values[0];
    }
    s.transitions = writable(transition_buffer, n);
    std::tie(s.pivot_lo, s.pivot_hi) = median_bracket(values, *sample_buffer);
    s.candidates = writable(candidate_buffer, n / 4 + 1);
    s.candidate_room = n / 4;

    const SweepSums sums = sweep(s, 0, n, n);
    if (s.failed) {
        // A gap or a time that does not advance: the separate passes drop and
        // bridge as they define it.
        return {compute_statistics(values, times), analyze_timing(values, times)};
    }

    const double dn = static_cast<double>(n);
    WindowMeasures out;
    SignalStatistics& st = out.statistics;
    st.count = n;
    const double mean = sums.first / dn;
    const double variance = deviation_sum(values, mean) / dn;
    st.mean = mean;
    st.variance = variance;
    st.stddev = std::sqrt(variance);
    st.sem = std::sqrt(variance / (dn - 1.0));
    st.rms = std::sqrt(sums.second / dn);
    double lo = s.lo[0];
    double hi = s.hi[0];
    for (std::size_t k = 1; k < 4; ++k) {
        lo = s.lo[k] < lo ? s.lo[k] : lo;
        hi = s.hi[k] < hi ? hi : s.hi[k];
    }
    // Only zeros of both signs tell equal values apart: search those in order.
    if (lo == 0.0 || hi == 0.0) std::tie(lo, hi) = extremes(values);
    st.minimum = lo;
    st.maximum = hi;
    st.peak_to_peak = hi - lo;
    st.median = swept_median(s, values);
    if (std::isfinite(sums.integral)) st.integral = sums.integral;

    static const SignalTimingAnalyzer analyzer;
    out.timing = timing_from_transitions(analyzer, n, times[0], times[n - 1],
                                         std::span<const double>(s.transitions, s.transition_count));
    return out;
}

}  // namespace kelvara::analysis
