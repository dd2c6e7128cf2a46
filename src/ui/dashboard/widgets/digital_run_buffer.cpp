#include "ui/dashboard/widgets/digital_run_buffer.h"

#include <algorithm>
#include <cmath>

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

void DigitalRunBuffer::clear() {
    times_.clear();
    values_.clear();
    tail_provisional_ = false;
    received_ = 0;
}

}  // namespace kelvara::ui
