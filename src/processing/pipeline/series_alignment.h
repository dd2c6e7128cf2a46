#pragma once
// Puts the recorded inputs of a calculated variable onto one time grid: gap
// samples dropped, the grid cut to a half-open range, every other input
// interpolated at the grid's times (or used as it is when it already lies on
// the grid). Copies only what it must: a series without gaps is viewed in
// place and a series on the grid is not interpolated.
#include "shared/threading/shared_array.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace kelvara::pipeline {

// A sample series: timestamps (seconds) and values, shared and immutable.
struct Series {
    SharedArray<double> t;
    SharedArray<double> v;

    // Samples both arrays hold (the shorter length when they differ).
    size_t size() const;
};

// A series seen through spans; `hold` keeps the storage they point into.
struct SeriesView {
    std::span<const double> t;
    std::span<const double> v;
    std::vector<SharedArray<double>> hold;
};

// Linear interpolation of (xp, fp) at x, taking fp's first value before xp's
// first time and its last value after its last time; xp ascending. A time
// equal to a sample time gives that sample's value exactly.
std::vector<double> interpolate_clamped(std::span<const double> x, std::span<const double> xp,
                                        std::span<const double> fp);

// The series' samples whose time and value are both finite: the series itself
// when it has no gap, else a gathered copy. Absent when not one is finite.
std::optional<SeriesView> finite_samples(const Series& s);

// The inputs on one grid: the grid input's times and, per input, its values
// on those times.
struct Alignment {
    SeriesView grid;
    std::vector<std::span<const double>> values;
    std::vector<std::vector<double>> interpolated;  // storage of interpolated inputs
};

// Aligns `series` (the first is the grid) and cuts the grid to [lo, hi):
// from its first sample at or after lo to its last sample before hi (an
// absent bound is open). Absent when a series has no finite sample or no
// grid sample remains.
std::optional<Alignment> align_series(const std::vector<Series>& series, std::optional<double> lo,
                                      std::optional<double> hi);

}  // namespace kelvara::pipeline
