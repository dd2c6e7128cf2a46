#pragma once
// Update-rate inference: how often the firmware writes a variable, inferred
// from the transitions of its raw sampled values, with a grade of how far the
// estimate can be trusted; plus the acquisition rate measured from the
// sample timestamps.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace kelvara::analysis {

// Ordered from the least to the most trustworthy grade.
enum class TimingConfidence { Low, Limited, Medium, High };

std::string_view confidence_value(TimingConfidence grade);    // "low", ...
std::string_view confidence_label(TimingConfidence grade);    // "Low", ...
std::string_view confidence_tooltip(TimingConfidence grade);

// Every rate and period is absent when undefined, never 0.
struct SignalTiming {
    std::size_t sample_count = 0;
    std::size_t transition_count = 0;
    std::optional<double> acquisition_rate;    // Hz
    std::optional<double> acquisition_period;  // s
    std::optional<double> estimated_update_rate;
    std::optional<double> estimated_period;
    std::optional<double> period_stddev;  // jitter, n - 1 degrees of freedom
    bool rate_is_lower_bound = false;
    TimingConfidence confidence = TimingConfidence::Low;

    bool has_samples() const { return sample_count > 0; }
    bool operator==(const SignalTiming&) const = default;
};

inline const SignalTiming EMPTY_TIMING{};

// Stateless and reusable; safe on any thread.
class SignalTimingAnalyzer {
public:
    explicit SignalTimingAnalyzer(double saturation_ratio = 0.9, std::size_t stable_periods = 10,
                                  double max_relative_jitter = 0.25)
        : saturation_ratio_(saturation_ratio),
          stable_periods_(stable_periods),
          max_relative_jitter_(max_relative_jitter) {}

    // Raw values and ascending timestamps in seconds; unequal lengths are cut
    // to the shorter one, and positions where either is not finite are dropped.
    SignalTiming analyze(std::span<const double> values, std::span<const double> timestamps) const;

    double saturation_ratio() const { return saturation_ratio_; }
    std::size_t stable_periods() const { return stable_periods_; }
    double max_relative_jitter() const { return max_relative_jitter_; }

private:
    double saturation_ratio_;
    std::size_t stable_periods_;
    double max_relative_jitter_;
};

// analyze() of one shared analyzer with the default thresholds.
SignalTiming analyze_timing(std::span<const double> values, std::span<const double> timestamps);

}  // namespace kelvara::analysis
