/*
 * Picks a bucket width for a curve and keeps its list of peak indices current while the window
 * slides. indices() compares the requested range with the cached one, then either measures it all
 * or drops buckets at the front and adds or cuts them at the back. This works because each bucket
 * holds exactly two entries in idx_, so bucket counts and entry counts convert by a factor of 2.
 */
#include "ui/dashboard/widgets/common/display_decimation.h"

#include "core/storage/decimation.h"

namespace kelvara::ui {

std::int64_t decimation_step(std::int64_t n_samples, std::int64_t budget) {
    if (budget <= 0 || n_samples <= budget) return 1;
    // The ratio is rounded up: 5000 samples under a budget of 2000 give 3, hence a step of 4 and
    // 1250 buckets.
    const std::int64_t ratio = (n_samples + budget - 1) / budget;
    std::int64_t step = 1;
    while (step < ratio) step *= 2;
    return step;
}

void PeakDecimator::reset() {
    step_ = start_ = end_ = n_ = 0;
    idx_.clear();
}

void PeakDecimator::measure_into(std::span<const double> values, std::int64_t start, std::int64_t end) {
    const std::size_t before = idx_.size();
    core::append_bucket_peak_indices<double>(values, start, end, step_, idx_);
    measured_ += static_cast<std::int64_t>((idx_.size() - before) / 2);
}

const std::vector<std::int64_t>& PeakDecimator::indices(std::span<const double> values, std::int64_t start,
                                                        std::int64_t end, std::int64_t step,
                                                        std::uint64_t generation) {
    measured_ = 0;
    const auto n = static_cast<std::int64_t>(values.size());
    if (generation != gen_) {
        reset();
        gen_ = generation;
    }
    // The cache can only slide forward, and only while the new start does not pass the cached end.
    // After reset() step_ is 0, so a positive step always lands here and the divisions below never
    // see 0.
    const bool fresh = step != step_ || n < n_ || start < start_ || end < start_ || start > end_;
    if (fresh) {
        idx_.clear();
        step_ = step;
        start_ = start;
        end_ = start;
        measure_into(values, start, end);
        end_ = end;
    } else {
        if (start > start_) {
            // With a step of 4, moving the start from 8 to 16 drops 2 buckets, which is 4 entries.
            const auto drop = 2 * ((start - start_) / step_);
            idx_.erase(idx_.begin(), idx_.begin() + std::min<std::int64_t>(drop, static_cast<std::int64_t>(idx_.size())));
            start_ = start;
        }
        if (end > end_) {
            measure_into(values, end_, end);
            end_ = end;
        } else if (end < end_) {
            idx_.resize(static_cast<size_t>(2 * ((end - start_) / step_)));
            end_ = end;
        }
    }
    n_ = n;
    return idx_;
}

}  // namespace kelvara::ui
