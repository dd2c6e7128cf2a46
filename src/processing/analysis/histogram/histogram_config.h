#pragma once
// How a value distribution is binned: automatic or manual bar count and
// range. Nothing here says which samples or which signal; one configuration
// serves any number of signals over any number of selections.

#include "shared/json/json_value.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace kelvara::analysis {

inline constexpr std::array<int, 5> BIN_COUNTS{16, 32, 64, 128, 256};
inline constexpr int DEFAULT_BIN_COUNT = 64;
inline constexpr int MIN_AUTO_BINS = 8;
inline constexpr int MAX_AUTO_BINS = 512;
inline constexpr double OUTLIER_FENCE_K = 3.0;
inline constexpr double MAX_OUTLIER_FRACTION = 0.01;
inline constexpr std::array<std::pair<double, double>, 3> FENCE_QUANTILES{{{25.0, 75.0}, {1.0, 99.0}, {0.1, 99.9}}};
inline constexpr double MAX_FENCE_STEP_FRACTION = 0.1;
inline constexpr int MIN_SAMPLES_FOR_FENCE = 20;
inline constexpr double MIN_FENCE_SHRINK = 0.1;

// Who decides the bar count. Values are persisted.
enum class BinningMode { Auto, Manual };
// Who decides the first and last edge. Values are persisted.
enum class RangeMode { Auto, Manual };

std::string_view binning_mode_value(BinningMode mode);   // "auto", "manual"
std::string_view binning_mode_label(BinningMode mode);   // "Auto", "Manual"
std::string_view binning_mode_tooltip(BinningMode mode);
std::string_view range_mode_value(RangeMode mode);
std::string_view range_mode_label(RangeMode mode);
std::string_view range_mode_tooltip(RangeMode mode);
// The member with that value; anything else (absent, misspelt, not text) is Auto.
BinningMode binning_mode_from_value(const JsonValue* value);
RangeMode range_mode_from_value(const JsonValue* value);

// Exactly what changes a histogram of given samples.
struct HistogramCacheKey {
    BinningMode binning = BinningMode::Auto;
    int manual_count = 0;  // resolved count under manual binning, else 0
    RangeMode range_mode = RangeMode::Auto;
    std::optional<double> range_low;   // the usable manual bounds, or absent
    std::optional<double> range_high;

    bool operator==(const HistogramCacheKey&) const = default;
};

struct HistogramConfig {
    BinningMode binning = BinningMode::Auto;
    // The manual count as given; kept unchanged even when it is not offered.
    std::int64_t bin_count = DEFAULT_BIN_COUNT;
    RangeMode range_mode = RangeMode::Auto;
    std::optional<double> range_min;
    std::optional<double> range_max;

    // The stored count when offered, else the nearest offered count (a tie
    // goes to the smaller one).
    int resolved_bin_count() const;
    // (low, high) when the range is manual, both bounds are finite and low < high.
    std::optional<std::pair<double, double>> manual_range() const;
    HistogramCacheKey cache_key() const;

    // {"binning", "bin_count", "range_mode"[, "range_min"][, "range_max"]}.
    JsonValue to_dict() const;
    // Reads each field on its own; a value that is not an object gives the defaults.
    static HistogramConfig from_dict(const JsonValue& data);

    bool operator==(const HistogramConfig&) const = default;
};

inline const HistogramConfig DEFAULT_CONFIG{};

}  // namespace kelvara::analysis
