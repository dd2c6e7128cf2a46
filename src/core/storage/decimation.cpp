/*
 * Does the index arithmetic for peak-preserving decimation and forwards a series of unknown
 * element type to the typed template. bucket_step fixes the bucket width, and the index helpers
 * turn offsets within buckets into positions in the whole series.
 */
#include "core/storage/decimation.h"

#include <algorithm>

namespace kelvara::core {

Index bucket_step(Index n, Index max_points) {
    if (max_points <= 0 || n <= max_points) return 1;
    // Two points come out of each bucket, so the budget is halved. For n = 101 and max_points =
    // 100 there are 50 buckets and the width is (101 + 49) / 50 = 3.
    const Index buckets = std::max<Index>(1, max_points / 2);
    return std::max<Index>(2, (n + buckets - 1) / buckets);
}

IndexArray pair_indices(std::span<const Index> lo, std::span<const Index> hi, Index start, Index step) {
    if (lo.size() != hi.size()) throw std::invalid_argument("minimum and maximum offsets differ in count");
    IndexArray out(2 * lo.size());
    for (std::size_t k = 0; k < lo.size(); ++k) {
        const Index first = start + static_cast<Index>(k) * step;
        out[2 * k] = first + std::min(lo[k], hi[k]);
        out[2 * k + 1] = first + std::max(lo[k], hi[k]);
    }
    return out;
}

IndexArray close_on_last(IndexArray indices, Index n) {
    if (n <= 0) return indices;
    if (!indices.empty() && indices.back() == n - 1) return indices;
    indices.push_back(n - 1);
    return indices;
}

DecimatedSamples decimate_peak(const SharedArray<double>& times, const SampleArray& values, Index max_points) {
    return std::visit(
        [&](const auto& array) {
            auto r = decimate_peak(times, array, max_points);
            return DecimatedSamples{std::move(r.times), SampleArray(std::move(r.values)), r.reduced};
        },
        values);
}

}  // namespace kelvara::core
