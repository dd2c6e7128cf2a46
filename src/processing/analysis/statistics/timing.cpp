/*
 * Grades how regularly a sampled value changes and estimates its update rate from the times of
 * those changes. analyze() first reduces its input to positions where value and time are both
 * finite, then gathers the time of each sample that differs from its predecessor.
 * timing_from_transitions() turns those times into periods, rates and a grade, and can also be
 * called with transitions gathered elsewhere. The thresholds come from the analyzer, and no state
 * is kept between calls.
 */
#include "processing/analysis/statistics/timing.h"

#include "processing/analysis/statistics/window_measures.h"

#include "processing/analysis/reductions.h"
#include "processing/analysis/sample_buffers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace kelvara::analysis {

namespace {

struct ConfidenceText {
    TimingConfidence grade;
    std::string_view value;
    std::string_view label;
    std::string_view tooltip;
};

// Indexed by the numeric value of the grade, so the rows must stay in the order in which
// TimingConfidence declares its enumerators. A new grade needs its row at the matching position.
constexpr ConfidenceText kConfidenceTexts[] = {
    {TimingConfidence::Low, "low", "Low",
     "Too few value changes to estimate an update rate \u2014 the variable may be constant, or "
     "updated far more slowly than the acquisition rate"},
    {TimingConfidence::Limited, "limited", "Limited",
     "The value changes at (nearly) every acquired sample, so the firmware updates it at least this "
     "fast \u2014 the true rate is limited by what acquisition can observe"},
    {TimingConfidence::Medium, "medium", "Medium",
     "An update rate was measured, but from few transitions or with an unsteady period"},
    {TimingConfidence::High, "high", "High",
     "Many transitions with a steady period \u2014 the estimate describes a regularly updated "
     "variable"},
};

const ConfidenceText& text_of(TimingConfidence grade) {
    return kConfidenceTexts[static_cast<std::size_t>(grade)];
}

// The window with every non-finite position dropped; copies only when needed.
struct PreparedPair {
    // These view either the caller's arrays or the two vectors below. A copy of this struct would
    // still view the vectors of the original, so it is filled in place and passed by reference.
    std::span<const double> values;
    std::span<const double> times;
    std::vector<double> value_copy;
    std::vector<double> time_copy;
};

void prepare(std::span<const double> values, std::span<const double> times, PreparedPair& out) {
    const std::size_t n = std::min(values.size(), times.size());
    values = values.first(n);
    times = times.first(n);
    // Checked a block at a time, without a branch per sample, stopping at the
    // first block with a gap.
    constexpr std::size_t BLOCK = 1024;
    bool all_finite = true;
    for (std::size_t b = 0; b < n && all_finite; b += BLOCK) {
        const std::size_t e = std::min(n, b + BLOCK);
        unsigned finite = 1;
        for (std::size_t i = b; i < e; ++i) {
            // A NaN compares false and an infinity exceeds DBL_MAX, so either clears the flag. The
            // bitwise & evaluates both tests without the branch that && would bring.
            finite &= static_cast<unsigned>(std::abs(values[i]) <= DBL_MAX) &
                      static_cast<unsigned>(std::abs(times[i]) <= DBL_MAX);
        }
        all_finite = finite != 0;
    }
    if (all_finite) {
        out.values = values;
        out.times = times;
        return;
    }
    out.value_copy.reserve(n);
    out.time_copy.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isfinite(values[i]) && std::isfinite(times[i])) {
            out.value_copy.push_back(values[i]);
            out.time_copy.push_back(times[i]);
        }
    }
    // Set only after the last push_back, since a reallocation would leave the spans pointing at
    // freed memory.
    out.values = out.value_copy;
    out.times = out.time_copy;
}

struct PeriodStats {
    std::optional<double> mean_period;
    std::optional<double> jitter;
    std::optional<double> rate;
};

// The periods between transitions are read off the transition times where
// they are needed, never stored.
PeriodStats period_stats(std::span<const double> transition_times) {
    PeriodStats out;
    // One transition bounds no period, so everything stays absent.
    if (transition_times.size() < 2) return out;
    const std::size_t count = transition_times.size() - 1;
    const auto period = [transition_times](std::size_t i) {
        return transition_times[i + 1] - transition_times[i];
    };
    // Transitions at 0.1, 0.3 and 0.5 s give two periods of 0.2 s: mean 0.2, jitter 0, rate 5 Hz.
    const double mean = pairwise_sum(0, count, period) / static_cast<double>(count);
    // The divisor is count - 1, so a single period has no jitter.
    if (count >= 2) {
        const double deviations = pairwise_sum(0, count, [&](std::size_t i) {
            const double d = period(i) - mean;
            return d * d;
        });
        out.jitter = std::sqrt(deviations / static_cast<double>(count - 1));
    }
    // Repeated timestamps can make the mean zero; the rate then stays absent instead of becoming
    // infinite.
    if (mean > 0.0) {
        out.mean_period = mean;
        out.rate = 1.0 / mean;
    }
    return out;
}

}  // namespace

std::string_view confidence_value(TimingConfidence grade) { return text_of(grade).value; }
std::string_view confidence_label(TimingConfidence grade) { return text_of(grade).label; }
std::string_view confidence_tooltip(TimingConfidence grade) { return text_of(grade).tooltip; }

SignalTiming SignalTimingAnalyzer::analyze(std::span<const double> values,
                                           std::span<const double> timestamps) const {
    PreparedPair pair;
    prepare(values, timestamps, pair);
    const std::size_t n = pair.values.size();
    if (n == 0) return EMPTY_TIMING;

    // A single sample has neither a span nor a transition, so the result carries little more than
    // the sample count.
    if (n == 1) return timing_from_transitions(*this, 1, pair.times[0], pair.times[0], {});

    // Room for n times is enough: the first sample is never a transition, so at most n - 1 are
    // kept. The result holds no view into this buffer, which is needed only until the return.
    ScratchBuffer scratch = borrow_scratch(n);
    scratch->resize(n);
    double* transitions = scratch->data();
    std::size_t count = 0;
    // Every time is written, and kept by advancing past it only at a change:
    // no branch on the data.
    for (std::size_t i = 1; i < n; ++i) {
        // For values 5, 5, 7, 7 the second time is written to slot 0 and then overwritten by the
        // third, which is kept. The fourth lands in slot 1 but is not counted, leaving one
        // transition.
        transitions[count] = pair.times[i];
        count += static_cast<std::size_t>(pair.values[i] != pair.values[i - 1]);
    }
    return timing_from_transitions(*this, n, pair.times[0], pair.times[n - 1],
                                   std::span<const double>(transitions, count));
}

SignalTiming timing_from_transitions(const SignalTimingAnalyzer& analyzer, std::size_t n, double first_time,
                                     double last_time, std::span<const double> transition_times) {
    // The grade starts as Low, and the early returns of base below leave it so.
    SignalTiming base;
    base.sample_count = n;
    if (n >= 2) {
        const double span = last_time - first_time;
        if (span > 0.0) {
            // n samples enclose n - 1 intervals: 101 samples over 1 s give 0.01 s and 100 Hz.
            base.acquisition_period = span / static_cast<double>(n - 1);
            base.acquisition_rate = 1.0 / *base.acquisition_period;
        }
    }
    if (n == 1) return base;

    const std::size_t count = transition_times.size();
    base.transition_count = count;
    if (count == 0) return base;

    const PeriodStats stats = period_stats(transition_times);
    // The share of neighbouring pairs that differ. With the default ratio of 0.9, 9 changes among
    // 11 samples give 9 / 10 and count as saturated.
    const double saturation = static_cast<double>(count) / static_cast<double>(n - 1);
    if (saturation >= analyzer.saturation_ratio()) {
        SignalTiming out = base;
        // At saturation the acquisition rate is the fastest that can be seen, so it is preferred.
        // The rate from the transitions serves only when the timestamps span no positive time.
        out.estimated_update_rate = base.acquisition_rate ? base.acquisition_rate : stats.rate;
        out.estimated_period = base.acquisition_period ? base.acquisition_period : stats.mean_period;
        out.period_stddev = stats.jitter;
        out.rate_is_lower_bound = true;
        out.confidence = TimingConfidence::Limited;
        return out;
    }
    // Reached with a single transition, or with periods whose mean is not positive; the grade
    // stays Low.
    if (!stats.rate) return base;

    SignalTiming out = base;
    out.estimated_update_rate = stats.rate;
    out.estimated_period = stats.mean_period;
    out.period_stddev = stats.jitter;
    const std::size_t periods = count - 1;
    // The presence of the rate implies that of the mean period, so dereferencing it is sound. With
    // the defaults, High takes at least 11 transitions and a jitter of at most a quarter of the
    // mean: 0.04 s on 0.2 s passes, 0.06 s does not.
    bool steady = periods >= analyzer.stable_periods() && stats.jitter.has_value() && *stats.mean_period > 0.0 &&
                  *stats.jitter / *stats.mean_period <= analyzer.max_relative_jitter();
    out.confidence = steady ? TimingConfidence::High : TimingConfidence::Medium;
    return out;
}

SignalTiming analyze_timing(std::span<const double> values, std::span<const double> timestamps) {
    // Built once, on the first call; it is const and analyze() changes nothing in it, so calls can
    // share it.
    static const SignalTimingAnalyzer analyzer;
    return analyzer.analyze(values, timestamps);
}

}  // namespace kelvara::analysis
