#pragma once
// Value distribution of one signal's selected samples: equal-width bars, the
// samples left out and why, and the statistics of the whole selection.
//
// Counts samples, not time. Non-finite samples are counted apart and never
// binned; a sample outside the range is counted as below or above it, never
// folded into an edge bar.

#include "processing/analysis/histogram/histogram_config.h"
#include "processing/analysis/statistics/statistics.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvara::analysis {

// A binning resolved for one set of samples (for instance shared by several
// signals drawn into the same bars).
struct BinEdges {
    double range_min = 0.0;
    double range_max = 0.0;
    int bin_count = 0;

    bool operator==(const BinEdges&) const = default;
};

// One bar as a hover readout asks for it.
struct HistogramBin {
    int index = 0;
    double lower = 0.0;
    double upper = 0.0;
    std::int64_t count = 0;
    double fraction = 0.0;  // share of the counted samples

    double center() const { return (lower + upper) / 2; }
    double width() const { return upper - lower; }
};

struct HistogramMetadata {
    BinningMode binning = BinningMode::Auto;  // as asked, also when the bars were pinned
    RangeMode range_mode = RangeMode::Auto;   // as asked, also when a manual range was unusable
    int bin_count = 0;
    std::optional<double> bin_width;
    std::optional<double> range_min;
    std::optional<double> range_max;
    std::int64_t sample_count = 0;  // handed in, non-finite included
    std::int64_t used_samples = 0;  // counted into bars
    std::int64_t non_finite_samples = 0;
    std::int64_t below_range = 0;
    std::int64_t above_range = 0;
    SignalStatistics statistics;  // every finite selected sample
    std::int64_t available = 0;

    std::int64_t out_of_range() const { return below_range + above_range; }
    bool range_is_manual() const { return range_mode == RangeMode::Manual; }
};

// Immutable; held through HistogramPtr and compared by identity: a new
// object means a recomputation happened.
struct Histogram {
    std::vector<std::int64_t> counts;
    std::vector<double> edges;  // bin_count + 1 values
    HistogramMetadata metadata;
    std::string reason;  // why there is nothing to draw

    bool ok() const { return reason.empty() && !counts.empty(); }
    int bin_count() const { return static_cast<int>(counts.size()); }
    std::int64_t total() const;
    std::int64_t peak_count() const;
    std::vector<double> centers() const;
    std::optional<HistogramBin> bin(std::optional<int> index) const;
    // The bar holding the value, decided exactly as the counting decides it.
    std::optional<HistogramBin> bin_at(std::optional<double> value) const;
};

using HistogramPtr = std::shared_ptr<const Histogram>;

// No bars, no reason: a signal nothing is held for, or a failed computation.
extern const HistogramPtr EMPTY_HISTOGRAM;

inline constexpr const char* REASON_NO_SAMPLES = "no samples in the selected range";
inline constexpr const char* REASON_NO_FINITE = "the selected samples hold no finite values";
inline constexpr const char* REASON_ALL_OUTSIDE = "no samples fall inside the histogram range";

// `times` (parallel to `values`, or empty) only make the statistics'
// integral defined. `binning` pins range and count.
HistogramPtr compute_histogram(std::span<const double> values, const HistogramConfig& config = DEFAULT_CONFIG,
                               std::span<const double> times = {}, std::int64_t available = 0,
                               std::optional<BinEdges> binning = std::nullopt);

// One binning for several signals so that their bars line up; absent when no
// array holds a finite sample. Absent entries are skipped.
std::optional<BinEdges> shared_binning(std::span<const std::optional<std::span<const double>>> value_arrays,
                                       const HistogramConfig& config = DEFAULT_CONFIG);

}  // namespace kelvara::analysis
