#pragma once
// Peak-preserving decimation: a series is cut into buckets of consecutive
// samples and each bucket keeps the samples holding its minimum and its
// maximum, earlier one first, so a one-sample spike still draws.
//
// Non-finite samples (NaN, infinities) never stand for an extreme while the
// bucket has a finite sample; a bucket with none keeps its first sample
// twice, which still draws as a gap. Inputs are only read.

#include "core/storage/sample_array.h"
#include "shared/threading/shared_array.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace kelvara::core {

using Index = std::int64_t;
using IndexArray = std::vector<Index>;

// Samples per bucket for n samples under a budget of max_points; 1 means no
// reduction (a budget of 0 or below, or a series that fits).
Index bucket_step(Index n, Index max_points);

// Interleaved absolute indices, two per bucket, the earlier extreme first.
IndexArray pair_indices(std::span<const Index> lo, std::span<const Index> hi, Index start, Index step);

// indices ending on n - 1 (appended unless already last, or n <= 0).
IndexArray close_on_last(IndexArray indices, Index n);

namespace detail {

template <typename T>
inline bool finite(T v) {
    if constexpr (std::is_floating_point_v<T>) return std::isfinite(v);
    else return true;
}

// Extremes of one bucket, first occurrence on ties. A plain comparison
// skips NaN unless the bucket starts with one, and takes infinities: the
// caller checks the picks and measures again without non-finite samples.
template <typename T>
inline void bucket_extremes(const T* v, Index step, Index& lo, Index& hi) {
    T mn = v[0], mx = v[0];
    Index ilo = 0, ihi = 0;
    for (Index i = 1; i < step; ++i) {
        const T x = v[i];
        if (x < mn) { mn = x; ilo = i; }
        if (x > mx) { mx = x; ihi = i; }
    }
    lo = ilo;
    hi = ihi;
}

template <typename T>
inline void finite_bucket_extremes(const T* v, Index step, Index& lo, Index& hi) {
    Index ilo = -1, ihi = -1;
    for (Index i = 0; i < step; ++i) {
        const T x = v[i];
        if (!finite(x)) continue;
        if (ilo < 0 || x < v[ilo]) ilo = i;
        if (ihi < 0 || x > v[ihi]) ihi = i;
    }
    lo = ilo < 0 ? 0 : ilo;
    hi = ihi < 0 ? 0 : ihi;
}

// The offsets of one bucket's minimum and maximum: the plain pass, measured
// again without non-finite samples when it picked one.
template <typename T>
inline void bucket_peaks(const T* bucket, Index step, Index& lo, Index& hi) {
    bucket_extremes(bucket, step, lo, hi);
    if constexpr (std::is_floating_point_v<T>) {
        // A pick that is non-finite is the only way the plain pass can
        // differ from the finite-only one.
        if (!std::isfinite(bucket[lo]) || !std::isfinite(bucket[hi])) finite_bucket_extremes(bucket, step, lo, hi);
    }
}

}  // namespace detail

// Appends the min/max index pair of every whole bucket of step samples in
// [start, end) to `out`, the earlier extreme first (no other memory taken).
template <typename T>
void append_bucket_peak_indices(std::span<const T> values, Index start, Index end, Index step, IndexArray& out) {
    static_assert(std::is_arithmetic_v<T>);
    if (step < 1) throw std::invalid_argument("bucket width must be at least 1");
    if (start < 0 || end > static_cast<Index>(values.size()))
        throw std::out_of_range("bucket range lies outside the values");
    const Index buckets = end > start ? (end - start) / step : 0;
    if (buckets <= 0) return;
    const std::size_t needed = out.size() + static_cast<std::size_t>(2 * buckets);
    if (out.capacity() < needed) out.reserve(std::max(needed, 2 * out.capacity()));
    const T* base = values.data() + start;
    for (Index k = 0; k < buckets; ++k) {
        Index lo = 0, hi = 0;
        detail::bucket_peaks(base + k * step, step, lo, hi);
        const Index first = start + k * step;
        out.push_back(first + std::min(lo, hi));
        out.push_back(first + std::max(lo, hi));
    }
}

// Min/max index pair of every whole bucket of step samples in [start, end).
template <typename T>
IndexArray bucket_peak_indices(std::span<const T> values, Index start, Index end, Index step) {
    IndexArray out;
    append_bucket_peak_indices(values, start, end, step, out);
    return out;
}

// Indices that reduce the first n values under max_points, absent when the
// series fits (width 1).
template <typename T>
std::optional<IndexArray> decimation_indices(std::span<const T> values, Index n, Index max_points) {
    n = std::min<Index>(n, static_cast<Index>(values.size()));
    const Index width = bucket_step(n, max_points);
    if (width == 1) return std::nullopt;
    const Index whole = (n / width) * width;
    IndexArray indices = bucket_peak_indices(values, 0, whole, width);
    if (whole < n) {
        const IndexArray tail = bucket_peak_indices(values, whole, n, n - whole);
        indices.insert(indices.end(), tail.begin(), tail.end());
    }
    return close_on_last(std::move(indices), n);
}

template <typename T>
std::vector<T> gather(std::span<const T> values, const IndexArray& indices) {
    std::vector<T> out;
    out.reserve(indices.size());
    for (Index i : indices) out.push_back(values[static_cast<std::size_t>(i)]);
    return out;
}

template <typename T>
struct DecimatedSeries {
    SharedArray<double> times;
    SharedArray<T> values;
    bool reduced = false;  // false: times and values are the inputs themselves
};

// The series reduced to at most 2 x max(1, max_points / 2) + 1 points, or the
// very same arrays when it already fits.
template <typename T>
DecimatedSeries<T> decimate_peak(const SharedArray<double>& times, const SharedArray<T>& values, Index max_points) {
    static const std::vector<double> no_times;
    static const std::vector<T> no_values;
    const auto& t = times ? *times : no_times;
    const auto& v = values ? *values : no_values;
    const Index n = static_cast<Index>(std::min(t.size(), v.size()));
    const Index width = bucket_step(n, max_points);
    if (width == 1) return {times, values, false};
    // The indices of decimation_indices() go into an array kept per thread
    // (measuring every bucket first, then gathering, keeps the scattered
    // reads of the gather apart from the bucket scans): the result arrays are
    // the only memory a call takes once that array has grown.
    thread_local IndexArray picks;
    picks.clear();
    const Index whole = (n / width) * width;
    append_bucket_peak_indices<T>(v, 0, whole, width, picks);
    if (whole < n) append_bucket_peak_indices<T>(v, whole, n, n - whole, picks);
    if (picks.empty() || picks.back() != n - 1) picks.push_back(n - 1);
    std::vector<double> out_t(picks.size());
    std::vector<T> out_v(picks.size());
    for (std::size_t k = 0; k < picks.size(); ++k) {
        out_t[k] = t[static_cast<std::size_t>(picks[k])];
        out_v[k] = v[static_cast<std::size_t>(picks[k])];
    }
    return {make_shared_array(std::move(out_t)), make_shared_array(std::move(out_v)), true};
}

struct DecimatedSamples {
    SharedArray<double> times;
    SampleArray values;
    bool reduced = false;
};

// decimate_peak for a series of any element type.
DecimatedSamples decimate_peak(const SharedArray<double>& times, const SampleArray& values, Index max_points);

}  // namespace kelvara::core
