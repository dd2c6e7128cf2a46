/*
 * Turns a signal's raw samples into equal-width bars and keeps account of the samples left out.
 * compute_histogram sorts the finite samples once, settles a range and bar count (a pinned binning
 * first, then a manual range, then an automatic one), spaces the edges and counts into them; its
 * early exits return a reason and no bars. The helpers rely on binary search, so their spans must
 * be ascending and free of NaN. shared_binning settles one range and count over several signals,
 * and its result can be handed back to compute_histogram as the pinned binning.
 */
#include "processing/analysis/histogram/histogram.h"

#include "processing/analysis/array_math.h"
#include "processing/analysis/histogram/histogram_binning.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kelvara::analysis {

// Has neither counts nor a reason, so ok() is false and bin() answers nothing. Sharing one object
// keeps identity comparisons from seeing a change between two empty results.
const HistogramPtr EMPTY_HISTOGRAM = std::make_shared<const Histogram>();

namespace {

// Both ends are included: 2 to 4 over {1, 2, 2, 3, 4, 5} gives {2, 2, 3, 4}. The result is a view
// into `sorted`, so it must not outlive that storage.
std::span<const double> inside(std::span<const double> sorted, double low, double high) {
    const auto first = std::lower_bound(sorted.begin(), sorted.end(), low);
    const auto last = std::upper_bound(first, sorted.end(), high);
    return {first, last};
}

// Bar count and (for automatic ranges) whole-unit snapping over the finite
// samples, sorted, for the range [low, high].
BinEdges resolve_binning(std::span<const double> sorted, double low, double high, const HistogramConfig& config,
                         bool manual_range) {
    int count = 0;
    if (config.binning == BinningMode::Manual) {
        count = config.resolved_bin_count();
        // Whole-number samples cannot fill bars narrower than one unit, so 20 requested bars over
        // the range 0 to 5 become 5.
        if (const auto ceiling = max_bin_count_with_floor(low, high, integral_bin_floor(sorted))) {
            count = static_cast<int>(std::min<std::int64_t>(count, *ceiling));
        }
    } else {
        // A range that holds no sample gives nothing to estimate a bar width from, so all samples
        // are used instead.
        const auto counted = inside(sorted, low, high);
        count = auto_bin_count_sorted(counted.empty() ? sorted : counted, low, high);
    }
    // A manual range keeps its exact ends; only an automatic one may be moved to whole units.
    if (manual_range) return {low, high, count};
    const auto snapped = snap_integral_binning_with_floor(low, high, count, integral_bin_floor(sorted));
    return {snapped.low, snapped.high, snapped.count};
}

// Bar i holds edges[i] <= v < edges[i+1]; the last bar also holds the top edge.
std::vector<std::int64_t> count_bars(std::span<const double> sorted, std::span<const double> edges) {
    const auto bars = static_cast<std::ptrdiff_t>(edges.size()) - 1;
    std::vector<std::int64_t> counts(static_cast<std::size_t>(bars), 0);
    const double low = edges.front();
    const double high = edges.back();
    const double norm = static_cast<double>(bars) / (high - low);
    for (const double v : inside(sorted, low, high)) {
        // A first guess from the arithmetic, held in double until clamped,
        // then settled against the edges themselves.
        double guess = (v - low) * norm;
        // If high - low overflows, norm is 0 and an infinite v - low makes the guess NaN. The
        // negated test catches NaN as well as negatives and starts at bar 0, from where the loops
        // below walk up to the right bar.
        if (!(guess >= 0.0)) guess = 0.0;
        std::ptrdiff_t i = guess >= static_cast<double>(bars - 1) ? bars - 1 : static_cast<std::ptrdiff_t>(guess);
        while (i > 0 && v < edges[static_cast<std::size_t>(i)]) --i;
        while (i < bars - 1 && v >= edges[static_cast<std::size_t>(i + 1)]) ++i;
        ++counts[static_cast<std::size_t>(i)];
    }
    return counts;
}

// Whatever metadata was filled in before the exit is kept, so a result without bars still reports
// its sample counts.
std::shared_ptr<Histogram> with_reason(HistogramMetadata metadata, const char* reason) {
    auto h = std::make_shared<Histogram>();
    h->metadata = std::move(metadata);
    h->reason = reason;
    return h;
}

}  // namespace

// The 64-bit start value sets the type of the running sum; a plain 0 would add up in int.
std::int64_t Histogram::total() const { return std::accumulate(counts.begin(), counts.end(), std::int64_t{0}); }

std::int64_t Histogram::peak_count() const {
    return counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
}

std::vector<double> Histogram::centers() const {
    std::vector<double> out;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) out.push_back((edges[i] + edges[i + 1]) / 2);
    return out;
}

std::optional<HistogramBin> Histogram::bin(std::optional<int> index) const {
    if (!ok() || !index || *index < 0 || *index >= bin_count()) return std::nullopt;
    const auto i = static_cast<std::size_t>(*index);
    const std::int64_t all = total();
    HistogramBin b;
    b.index = *index;
    b.lower = edges[i];
    b.upper = edges[i + 1];
    b.count = counts[i];
    b.fraction = all == 0 ? 0.0 : static_cast<double>(counts[i]) / static_cast<double>(all);
    return b;
}

std::optional<HistogramBin> Histogram::bin_at(std::optional<double> value) const {
    if (!ok() || !value || !std::isfinite(*value)) return std::nullopt;
    const double v = *value;
    if (v < edges.front() || v > edges.back()) return std::nullopt;
    if (v == edges.back()) return bin(bin_count() - 1);
    // The first edge above v closes its bar, so the bar index is one less. With edges {0, 2, 4}, v
    // = 2 finds edge 2 and gives bar 1; v = 4 was already sent to the last bar above.
    const auto above = std::upper_bound(edges.begin(), edges.end(), v);
    const auto index = std::clamp<std::ptrdiff_t>(above - edges.begin() - 1, 0, bin_count() - 1);
    return bin(static_cast<int>(index));
}

HistogramPtr compute_histogram(std::span<const double> values, const HistogramConfig& config,
                               std::span<const double> times, std::int64_t available,
                               std::optional<BinEdges> binning) {
    HistogramMetadata meta;
    meta.binning = config.binning;
    meta.range_mode = config.range_mode;
    meta.sample_count = static_cast<std::int64_t>(values.size());
    meta.available = available;
    if (values.empty()) return with_reason(std::move(meta), REASON_NO_SAMPLES);

    const std::vector<double> sorted = sorted_finite(values);
    meta.non_finite_samples = static_cast<std::int64_t>(values.size() - sorted.size());
    if (sorted.empty()) return with_reason(std::move(meta), REASON_NO_FINITE);

    // Takes the unsorted values because `times` runs parallel to them, and covers samples outside
    // the histogram range too.
    meta.statistics = times.empty() ? compute_statistics(values) : compute_statistics(values, times);

    BinEdges resolved;
    if (binning) {
        resolved = *binning;
    } else if (const auto manual = config.manual_range()) {
        resolved = resolve_binning(sorted, manual->first, manual->second, config, true);
    } else {
        const auto [low, high] = automatic_range_sorted(sorted);
        resolved = resolve_binning(sorted, low, high, config, false);
    }
    const double low = resolved.range_min;
    const double high = resolved.range_max;
    // A pinned binning may carry a count of 0, which would leave no bar to count into and divide
    // by zero in the bar width.
    const int count = std::max(1, resolved.bin_count);

    const auto kept = inside(sorted, low, high);
    // `kept` is a view into `sorted`, so its offset is the number of samples below. For {-1, 0, 3,
    // 9} and the range 0 to 5 that is 1 below, 2 kept and 1 above.
    meta.below_range = kept.data() - sorted.data();
    meta.above_range = static_cast<std::int64_t>(sorted.size()) - meta.below_range - static_cast<std::int64_t>(kept.size());
    meta.range_min = low;
    meta.range_max = high;
    if (kept.empty()) return with_reason(std::move(meta), REASON_ALL_OUTSIDE);

    auto h = std::make_shared<Histogram>();
    h->edges = linspace(low, high, static_cast<std::size_t>(count) + 1);
    h->counts = count_bars(sorted, h->edges);
    meta.bin_count = count;
    meta.bin_width = (high - low) / count;
    // A span too wide for a double is measured by the step between edges.
    if (!std::isfinite(*meta.bin_width)) meta.bin_width = h->edges[1] - h->edges[0];
    meta.used_samples = h->total();
    h->metadata = std::move(meta);
    return h;
}

std::optional<BinEdges> shared_binning(std::span<const std::optional<std::span<const double>>> value_arrays,
                                       const HistogramConfig& config) {
    const auto manual = config.manual_range();
    std::vector<double> combined;
    std::optional<std::pair<double, double>> union_range;
    for (const auto& entry : value_arrays) {
        if (!entry) continue;
        const std::vector<double> sorted = sorted_finite(*entry);
        if (sorted.empty()) continue;
        // The ranges are merged rather than computed from the pooled samples: 0 to 1 and 100 to
        // 101 become 0 to 101, and no signal is fenced off as another's outlier.
        if (!manual) {
            // Each signal's own automatic range, with its own fence.
            const auto [low, high] = automatic_range_sorted(sorted);
            union_range = union_range ? std::make_pair(std::min(union_range->first, low),
                                                       std::max(union_range->second, high))
                                      : std::make_pair(low, high);
        }
        combined.insert(combined.end(), sorted.begin(), sorted.end());
    }
    if (combined.empty()) return std::nullopt;
    // Sorted runs laid end to end are not sorted as a whole, and resolve_binning needs them to be.
    std::sort(combined.begin(), combined.end());
    if (manual) return resolve_binning(combined, manual->first, manual->second, config, true);
    return resolve_binning(combined, union_range->first, union_range->second, config, false);
}

}  // namespace kelvara::analysis
