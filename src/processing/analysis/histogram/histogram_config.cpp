/*
 * Names the bin count and range modes for storage and display, and converts a HistogramConfig to
 * and from JSON. from_dict and to_dict carry the stored count and bounds without judging them, so
 * a count that is not offered or a reversed range is kept. Usability is decided on demand by
 * resolved_bin_count and manual_range, and cache_key is built from those two answers, so settings
 * that have no effect leave the key unchanged.
 */
#include "processing/analysis/histogram/histogram_config.h"

#include "processing/analysis/dict_values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kelvara::analysis {

std::string_view binning_mode_value(BinningMode mode) { return mode == BinningMode::Manual ? "manual" : "auto"; }
std::string_view binning_mode_label(BinningMode mode) { return mode == BinningMode::Manual ? "Manual" : "Auto"; }
std::string_view binning_mode_tooltip(BinningMode mode) {
    return mode == BinningMode::Manual
               ? "Use the bin count chosen beside this"
               : "Choose the bin count from the data (Freedman\u2013Diaconis) \u2014 a useful picture with no tuning";
}
std::string_view range_mode_value(RangeMode mode) { return mode == RangeMode::Manual ? "manual" : "auto"; }
std::string_view range_mode_label(RangeMode mode) { return mode == RangeMode::Manual ? "Manual" : "Auto"; }
std::string_view range_mode_tooltip(RangeMode mode) {
    return mode == RangeMode::Manual
               ? "Span the minimum and maximum entered beside this; samples outside are excluded and "
                 "reported, never clipped into the edge bars"
               : "Span the smallest and largest selected sample";
}

namespace {
// The null test comes first so that an absent member can be passed straight in. The comparison is
// exact, so "Manual" does not match "manual".
bool is_text(const JsonValue* v, std::string_view text) { return v != nullptr && v->is_string() && v->as_string() == text; }
}  // namespace

BinningMode binning_mode_from_value(const JsonValue* v) {
    return is_text(v, "manual") ? BinningMode::Manual : BinningMode::Auto;
}
RangeMode range_mode_from_value(const JsonValue* v) {
    return is_text(v, "manual") ? RangeMode::Manual : RangeMode::Auto;
}

int HistogramConfig::resolved_bin_count() const {
    // Far outside the offered counts only the direction matters; clamping
    // keeps the distances exact.
    const std::int64_t stored = std::clamp<std::int64_t>(bin_count, -1'000'000, 1'000'000);
    int best = BIN_COUNTS.front();
    // A stored 100 settles on 128 (distance 28 against 36 for 64), while 96 lies 32 from both and
    // stays at 64. The tie rule relies on BIN_COUNTS being ascending.
    for (const int offered : BIN_COUNTS) {
        // Strictly nearer only: a tie keeps the smaller count.
        if (std::abs(stored - offered) < std::abs(stored - best)) best = offered;
    }
    return best;
}

std::optional<std::pair<double, double>> HistogramConfig::manual_range() const {
    if (range_mode != RangeMode::Manual || !range_min || !range_max) return std::nullopt;
    // Bounds are refused, not swapped: 5 to 2 and 3 to 3 both give no range.
    if (!std::isfinite(*range_min) || !std::isfinite(*range_max) || !(*range_min < *range_max)) return std::nullopt;
    return std::make_pair(*range_min, *range_max);
}

HistogramCacheKey HistogramConfig::cache_key() const {
    HistogramCacheKey key;
    key.binning = binning;
    // Zero under automatic binning keeps an unused count out of the key. Manual counts of 100 and
    // 128 share a key, as both resolve to 128.
    key.manual_count = binning == BinningMode::Manual ? resolved_bin_count() : 0;
    key.range_mode = range_mode;
    if (const auto range = manual_range()) {
        key.range_low = range->first;
        key.range_high = range->second;
    }
    return key;
}

JsonValue HistogramConfig::to_dict() const {
    JsonValue::Object out;
    out.insert_or_assign("binning", std::string(binning_mode_value(binning)));
    // The count is written as stored, not as resolved, so saving does not round it to an offered
    // one.
    out.insert_or_assign("bin_count", bin_count);
    out.insert_or_assign("range_mode", std::string(range_mode_value(range_mode)));
    if (range_min) out.insert_or_assign("range_min", *range_min);
    if (range_max) out.insert_or_assign("range_max", *range_max);
    return out;
}

HistogramConfig HistogramConfig::from_dict(const JsonValue& data) {
    HistogramConfig config;
    if (!data.is_object()) return config;
    config.binning = binning_mode_from_value(dict::member(data, "binning"));
    config.bin_count = dict::to_integer(dict::member(data, "bin_count")).value_or(DEFAULT_BIN_COUNT);
    config.range_mode = range_mode_from_value(dict::member(data, "range_mode"));
    // Each bound is read alone; whether they form a range is left to manual_range.
    config.range_min = dict::to_finite_float(dict::member(data, "range_min"));
    config.range_max = dict::to_finite_float(dict::member(data, "range_max"));
    return config;
}

}  // namespace kelvara::analysis
