#pragma once
// The one time-integration rule of the program: the trapezoidal integral of a
// value over time, kept across calls so that a series fed in batches gives
// exactly what one pass over it gives.
//
// Per sample, in input order:
//  - a sample whose time or value is not finite is a gap marker: its output is
//    NaN and nothing changes, so the next real sample bridges the gap with one
//    trapezoid;
//  - the first accepted sample contributes nothing;
//  - a sample later than the last accepted one adds
//    (value + last value) / 2 * (time - last time) and becomes the last point;
//  - a sample at or before the last accepted time (duplicate or rewound
//    timestamp) contributes nothing and is not accepted.
// Every accepted or held sample outputs the running total.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvara {

// The fewest accepted samples for which an integral is defined.
inline constexpr std::int64_t MIN_INTEGRABLE_POINTS = 2;

class TrapezoidIntegrator {
public:
    TrapezoidIntegrator() = default;

    // Back to the initial state.
    void reset();

    // The running integral (value unit times seconds).
    double total() const { return total_; }
    // Samples accepted so far: finite and not rejected as a rewound timestamp.
    std::int64_t points() const { return points_; }
    // At least MIN_INTEGRABLE_POINTS accepted; below that the total describes
    // no interval.
    bool is_measurable() const { return points_ >= MIN_INTEGRABLE_POINTS; }

    // Integrates a batch and returns the running integral after every sample
    // (NaN at gap markers). Throws ValueError "times and values must have the
    // same length" on a length mismatch, leaving the state untouched.
    std::vector<double> process(std::span<const double> t, std::span<const double> v);
    // The same, written over `out` (its capacity reused).
    void process_into(std::span<const double> t, std::span<const double> v, std::vector<double>& out);
    // As process, returning only the new total (no per-sample output).
    double accumulate(std::span<const double> t, std::span<const double> v);

private:
    template <typename Sink>
    void run(std::span<const double> t, std::span<const double> v, Sink&& sink);

    double total_ = 0.0;
    std::optional<double> last_t_;
    double last_v_ = 0.0;
    std::int64_t points_ = 0;
};

// The integral of one whole series with a fresh integrator: absent when fewer
// than two samples were accepted or when the total is not finite.
std::optional<double> integral_total(std::span<const double> times, std::span<const double> values);

}  // namespace kelvara
