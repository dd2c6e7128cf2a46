#pragma once
// Automatic binning of a value distribution: the quantization step and the
// whole-number floor of a signal, the resolution ceiling, the outlier fence,
// the automatic bar count and whole-unit snapping.
//
// The public functions take samples in any order; the *_sorted variants take
// finite samples sorted ascending, so a caller that has sorted once can reuse
// the order for every step.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kelvara::analysis {

struct SnappedBinning {
    double low = 0.0;
    double high = 0.0;
    int count = 0;

    bool operator==(const SnappedBinning&) const = default;
};

// The p-th percentile of sorted samples, interpolating linearly between the
// order statistics around p / 100 * (n - 1). NaN for no samples.
double percentile_sorted(std::span<const double> sorted, double p);

// Smallest gap between neighbouring distinct values; 0.0 when there are
// fewer than two distinct values, more than n / 2 of them, or no positive
// finite gap.
double quantization_step(std::span<const double> data);
double quantization_step_sorted(std::span<const double> sorted);

// 1.0 when there is a finite sample and every finite sample is whole, else 0.0.
double integral_bin_floor(std::span<const double> data);

// The most bars of at least one unit over [low, high] for whole-number data;
// absent when the data are not whole numbers or the span is not a positive
// finite number. Saturates at the largest 64-bit integer.
std::optional<std::int64_t> max_bin_count(double low, double high, std::span<const double> data);
std::optional<std::int64_t> max_bin_count_with_floor(double low, double high, double whole_floor);

// The extent of the samples once far outliers are left out, or absent when
// nothing is to be left out.
std::optional<std::pair<double, double>> outlier_fence(std::span<const double> data);
std::optional<std::pair<double, double>> outlier_fence_sorted(std::span<const double> sorted);

// The automatic range of finite samples: the fence, else the extent, widened
// by half a unit either side when every sample is equal. Needs a sample.
std::pair<double, double> automatic_range_sorted(std::span<const double> sorted);

// Freedman-Diaconis bar count (Sturges when the quartiles coincide), never
// finer than the signal's resolution, clamped into MIN_AUTO_BINS..MAX_AUTO_BINS
// and then capped by the resolution ceiling.
int auto_bin_count(std::span<const double> values, double low, double high);
int auto_bin_count_sorted(std::span<const double> sorted, double low, double high);

// Widens an automatic binning of whole-number data so that every edge is a
// whole number and every bar spans a whole number of units.
SnappedBinning snap_integral_binning(double low, double high, int count, std::span<const double> data);
SnappedBinning snap_integral_binning_with_floor(double low, double high, int count, double whole_floor);

// The finite samples of `values`, sorted ascending.
std::vector<double> sorted_finite(std::span<const double> values);

}  // namespace kelvara::analysis
