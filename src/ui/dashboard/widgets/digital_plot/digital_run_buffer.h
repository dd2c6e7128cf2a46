#pragma once
// The samples a Digital Plot keeps for one member: only those a step drawing
// can tell apart. A run of equal values is kept as its first sample (and the
// newest sample, which tells how long the value has held so far), so a
// one-bit flag that changes a few times a second costs a few samples a
// second, whatever the sampling rate; a value that changes at every sample
// is kept whole. Nothing the row shows is lost: the held value at any time,
// every transition, every break (non-finite value) and the last real sample
// before a break all stay, exactly as step_reduce keeps them.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "ui/dashboard/widgets/digital_plot/digital_plot_reduce.h"

namespace kelvara::ui {

class DigitalRunBuffer {
public:
    // Samples in time order; nothing sorts them. Mismatched lengths append
    // the shorter count.
    void append(std::span<const double> times, std::span<const double> values);
    void append(double time, double value);
    void clear();

    std::span<const double> times() const { return times_; }
    std::span<const double> values() const { return values_; }
    std::size_t size() const { return times_.size(); }
    bool empty() const { return times_.empty(); }
    // Every sample appended since the last clear, kept or not.
    std::size_t received() const { return received_; }
    // What step_reduce keeps of the kept samples [lo, hi) (an index range
    // such as window_slice gives). Every kept sample inside a slice is one
    // step_reduce keeps too (its neighbours there are its neighbours here),
    // so only the stride cap is left to apply: the cost follows the output,
    // not the length of the slice.
    void reduce(std::size_t lo, std::size_t hi, StepSeries& out) const;
    // What a row draws over the window [x_min, x_max]: the reduced samples
    // of its window_slice, and the same unreduced, strided to at most
    // `limit` samples (`stride` is the caller's scratch).
    void reduce_window(double x_min, double x_max, StepSeries& out) const;
    void sample_window(double x_min, double x_max, std::size_t limit, StepSeries& out,
                       std::vector<std::size_t>& stride) const;
    // The value held at t (the last sample at or before it, so it agrees
    // with the step drawing right up to a transition); absent outside the
    // samples.
    std::optional<double> value_at(double t) const;
    // The newest value, absent when empty.
    std::optional<double> latest() const;
    // Bytes the kept samples hold, reserve included.
    std::size_t memory_bytes() const { return (times_.capacity() + values_.capacity()) * sizeof(double); }

private:
    std::vector<double> times_;
    std::vector<double> values_;
    // The newest kept sample is there only because it is the newest: it
    // repeats the value before it and is replaced by the next equal sample.
    bool tail_provisional_ = false;
    std::size_t received_ = 0;
};

}  // namespace kelvara::ui
