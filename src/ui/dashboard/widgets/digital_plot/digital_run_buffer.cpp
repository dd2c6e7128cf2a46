/*
 * Thins samples as they arrive and hands out windows of what it kept. Appending compares each
 * sample with the newest kept value and the provisional flag to decide whether it extends a run,
 * replaces the tail or starts something new. The readers cut index ranges from two parallel
 * vectors and copy them into the caller's series. Times must arrive in ascending order, because
 * the held-value lookup is a binary search over them.
 */
#include "ui/dashboard/widgets/digital_plot/digital_run_buffer.h"

#include <algorithm>
#include <cmath>

#include "ui/dashboard/widgets/digital_plot/digital_plot_constants.h"

namespace kelvara::ui {

void DigitalRunBuffer::append(double time, double value) {
    ++received_;
    if (times_.empty()) {
        times_.push_back(time);
        values_.push_back(value);
        tail_provisional_ = false;
        return;
    }
    const double prev = values_.back();
    if (!std::isfinite(value)) {
        // The sample before a break stays, and so does the break.
        tail_provisional_ = false;
    } else if (!std::isfinite(prev) || value != prev) {
        // A change: a provisional tail was the middle of a run, not a
        // transition, and is no longer the newest sample.
        if (tail_provisional_) {
            // Samples 0, 0, 0, 1 at times 1 to 4 end up as 0 at 1 and 1 at 4: the second is stored
            // provisionally, the third moves it to time 3, and the change drops it. A NaN at 4
            // instead would leave 1, 3 and 4.
            times_.pop_back();
            values_.pop_back();
        }
        tail_provisional_ = false;
    } else {
        // The run goes on: the newest sample replaces a provisional tail.
        if (tail_provisional_) {
            times_.back() = time;
            return;
        }
        tail_provisional_ = true;
    }
    times_.push_back(time);
    values_.push_back(value);
}

void DigitalRunBuffer::append(std::span<const double> times, std::span<const double> values) {
    const std::size_t n = std::min(times.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) append(times[i], values[i]);
}

void DigitalRunBuffer::reduce(std::size_t lo, std::size_t hi, StepSeries& out) const {
    out.clear();
    hi = std::min(hi, times_.size());
    if (lo >= hi) return;
    const auto first = static_cast<std::ptrdiff_t>(lo);
    const auto last = static_cast<std::ptrdiff_t>(hi);
    const std::size_t n = hi - lo;
    if (n <= MAX_DIGITAL_SEGMENTS) {
        out.times.assign(times_.begin() + first, times_.begin() + last);
        out.values.assign(values_.begin() + first, values_.begin() + last);
        return;
    }
    // Every stride-th sample and the last one, as step_reduce thins them.
    const std::size_t stride = (n + MAX_DIGITAL_SEGMENTS - 1) / MAX_DIGITAL_SEGMENTS;
    for (std::size_t i = lo; i < hi; i += stride) {
        out.times.push_back(times_[i]);
        out.values.push_back(values_[i]);
    }
    // The loop misses the last sample unless n - 1 is a multiple of the stride. With stride 2, n =
    // 5 visits offsets 0, 2, 4 and adds nothing; n = 6 still needs offset 5.
    if ((n - 1) % stride != 0) {
        out.times.push_back(times_[hi - 1]);
        out.values.push_back(values_[hi - 1]);
    }
}

void DigitalRunBuffer::reduce_window(double x_min, double x_max, StepSeries& out) const {
    const auto [lo, hi] = window_slice(times_, x_min, x_max);
    reduce(lo, hi, out);
}

void DigitalRunBuffer::sample_window(double x_min, double x_max, std::size_t limit, StepSeries& out,
                                     std::vector<std::size_t>& stride) const {
    out.clear();
    const auto [lo, hi] = window_slice(times_, x_min, x_max);
    cap_stride(hi - lo, limit, stride);
    out.times.reserve(stride.size());
    out.values.reserve(stride.size());
    for (std::size_t i : stride) {
        out.times.push_back(times_[lo + i]);
        out.values.push_back(values_[lo + i]);
    }
}

std::optional<double> DigitalRunBuffer::value_at(double t) const {
    if (times_.empty() || t < times_.front() || t > times_.back()) return std::nullopt;
    // The search steps past equal times, so the latest of them wins, and the check above keeps the
    // index from going below zero.
    const auto it = std::upper_bound(times_.begin(), times_.end(), t);
    return values_[static_cast<std::size_t>(it - times_.begin()) - 1];
}

std::optional<double> DigitalRunBuffer::latest() const {
    if (values_.empty()) return std::nullopt;
    return values_.back();
}

void DigitalRunBuffer::clear() {
    times_.clear();
    values_.clear();
    tail_provisional_ = false;
    received_ = 0;
}

}  // namespace kelvara::ui
