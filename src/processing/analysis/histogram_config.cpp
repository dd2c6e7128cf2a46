/*
 * Gives the two histogram modes their stored words, labels and tooltips through functions
 * overloaded on the enum type, and moves a HistogramConfig into and out of a rapidjson object.
 * Reading and writing keep the count and bounds as given. The checks sit in resolved_bin_count and
 * manual_range, and cache_key calls both, so two configurations that bin alike can share a key
 * although their stored fields differ.
 */
#include "processing/analysis/histogram_config.h"

#include "processing/analysis/dict_values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kelvara::analysis {

std::string_view value(BinningMode mode) { return mode == BinningMode::Manual ? "manual" : "auto"; }
std::string_view label(BinningMode mode) { return mode == BinningMode::Manual ? "Manual" : "Auto"; }
std::string_view tooltip(BinningMode mode) {
    return mode == BinningMode::Manual
               ? "Use the bin count chosen beside this"
               : "Choose the bin count from the data (Freedman\u2013Diaconis) \u2014 a useful picture with no tuning";
}
std::string_view value(RangeMode mode) { return mode == RangeMode::Manual ? "manual" : "auto"; }
std::string_view label(RangeMode mode) { return mode == RangeMode::Manual ? "Manual" : "Auto"; }
std::string_view tooltip(RangeMode mode) {
    return mode == RangeMode::Manual
               ? "Span the minimum and maximum entered beside this; samples outside are excluded and "
                 "reported, never clipped into the edge bars"
               : "Span the smallest and largest selected sample";
}

namespace {
// IsString must be tested before GetString, which rapidjson allows only on a string. Using the
// stored length compares the whole text, even past an embedded null character.
bool is_text(const rapidjson::Value* v, std::string_view text) {
    return v != nullptr && v->IsString() && std::string_view(v->GetString(), v->GetStringLength()) == text;
}
}  // namespace

BinningMode binning_mode_from_value(const rapidjson::Value* v) {
    return is_text(v, "manual") ? BinningMode::Manual : BinningMode::Auto;
}
RangeMode range_mode_from_value(const rapidjson::Value* v) {
    return is_text(v, "manual") ? RangeMode::Manual : RangeMode::Auto;
}

int HistogramConfig::resolved_bin_count() const {
    // Far outside the offered counts only the direction matters; clamping
    // keeps the distances exact.
    const std::int64_t stored = std::clamp<std::int64_t>(bin_count, -1'000'000, 1'000'000);
    int best = BIN_COUNTS.front();
    // A stored 48 is 16 away from both 32 and 64 and gives 32; 1000 gives 256, and a negative
    // count gives 16.
    for (const int offered : BIN_COUNTS) {
        // Strictly nearer only: a tie keeps the smaller count.
        if (std::abs(stored - offered) < std::abs(stored - best)) best = offered;
    }
    return best;
}

std::optional<std::pair<double, double>> HistogramConfig::manual_range() const {
    // Tests that both bounds are present before the next line dereferences them.
    if (range_mode != RangeMode::Manual || !range_min || !range_max) return std::nullopt;
    if (!std::isfinite(*range_min) || !std::isfinite(*range_max) || !(*range_min < *range_max)) return std::nullopt;
    return std::make_pair(*range_min, *range_max);
}

HistogramCacheKey HistogramConfig::cache_key() const {
    HistogramCacheKey key;
    key.binning = binning;
    // The resolved count is used so that stored counts with the same outcome, such as 250 and 256,
    // give equal keys.
    key.manual_count = binning == BinningMode::Manual ? resolved_bin_count() : 0;
    key.range_mode = range_mode;
    // Unusable manual bounds leave both key fields absent, but range_mode still sets this key
    // apart from an automatic one.
    if (const auto range = manual_range()) {
        key.range_low = range->first;
        key.range_high = range->second;
    }
    return key;
}

// The returned value holds memory from the allocator, so the allocator must outlive it.
rapidjson::Value HistogramConfig::to_dict(rapidjson::Value::AllocatorType& allocator) const {
    rapidjson::Value out(rapidjson::kObjectType);
    // Passing the allocator makes rapidjson copy the characters. The member names below are
    // literals, which it only references.
    const auto text = [&](std::string_view s) { return rapidjson::Value(s.data(), static_cast<rapidjson::SizeType>(s.size()), allocator); };
    out.AddMember("binning", text(value(binning)), allocator);
    out.AddMember("bin_count", rapidjson::Value(static_cast<int64_t>(bin_count)), allocator);
    out.AddMember("range_mode", text(value(range_mode)), allocator);
    // Bounds are written even in automatic mode, so switching back to manual after a reload finds
    // them again.
    if (range_min) out.AddMember("range_min", rapidjson::Value(*range_min), allocator);
    if (range_max) out.AddMember("range_max", rapidjson::Value(*range_max), allocator);
    return out;
}

HistogramConfig HistogramConfig::from_dict(const rapidjson::Value& data) {
    HistogramConfig config;
    // Member lookup needs an object, so anything else returns the defaults here.
    if (!data.IsObject()) return config;
    config.binning = binning_mode_from_value(dict::member(data, "binning"));
    config.bin_count = dict::to_integer(dict::member(data, "bin_count")).value_or(DEFAULT_BIN_COUNT);
    config.range_mode = range_mode_from_value(dict::member(data, "range_mode"));
    config.range_min = dict::to_finite_float(dict::member(data, "range_min"));
    config.range_max = dict::to_finite_float(dict::member(data, "range_max"));
    return config;
}

}  // namespace kelvara::analysis
