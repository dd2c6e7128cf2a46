/*
 * Matches two time series on equal timestamps, picks a power-of-two thinning stride and finds
 * which points of a curve lie in a view rectangle. pair() cuts each series to the shorter of its
 * two arrays, hands aligned series straight back, and otherwise has merge() extend the matched
 * positions before it gathers their values. indices() first compares the rectangle with a running
 * bounding box and tests single points only when that does not settle the answer. Both classes
 * continue from counts kept between calls, so arrays are expected to grow at the end; one shorter
 * than what was already taken in makes them start over.
 */
#include "ui/dashboard/xy_pairing.h"

#include <algorithm>
#include <cmath>

namespace kelvara::ui {

std::string normalize_mode(std::string_view mode) {
    for (const auto known : XY_RENDER_MODES)
        if (mode == known) return std::string(known);
    return std::string(XY_SCATTER);
}

std::int64_t decimation_stride(std::int64_t n_points, std::int64_t budget) {
    if (budget <= 0 || n_points <= budget) return 1;
    // Rounds the quotient up without adding to n_points first, which could overflow. For 1000
    // points and a budget of 180 the ratio is 5 + 1 = 6, the loop doubles 1, 2, 4, 8, and a stride
    // of 8 keeps 125 points.
    const std::int64_t ratio = n_points / budget + (n_points % budget != 0 ? 1 : 0);
    std::int64_t stride = 1;
    while (stride < ratio) stride *= 2;
    return stride;
}

// ---- Pairing -----------------------------------------------------------------

void SamplePairer::reset() {
    consumed_x_ = consumed_y_ = 0;
    x_pos_.clear();
    y_pos_.clear();
    xs_.clear();
    ys_.clear();
}

void SamplePairer::merge(std::span<const double> x_times, std::span<const double> y_times) {
    const auto nx = static_cast<std::int64_t>(x_times.size());
    const auto ny = static_cast<std::int64_t>(y_times.size());
    if (nx < consumed_x_ || ny < consumed_y_) reset();
    // Samples later than the earlier of the two last times wait, since their partner may still
    // arrive. With x times 1, 2, 3, 4 and y times 2, 3 the common end is 3, so x position 3 stays
    // unconsumed. back() needs both series non-empty, which pair() checks first.
    const double common_end = std::min(x_times.back(), y_times.back());
    const auto hx = std::upper_bound(x_times.begin(), x_times.end(), common_end) - x_times.begin();
    const auto hy = std::upper_bound(y_times.begin(), y_times.end(), common_end) - y_times.begin();
    if (hx <= consumed_x_ || hy <= consumed_y_) return;
    const auto y_new_begin = y_times.begin() + consumed_y_;
    const auto y_new_end = y_times.begin() + hy;
    for (std::int64_t i = consumed_x_; i < hx; ++i) {
        const double t = x_times[static_cast<std::size_t>(i)];
        // Searching only the new y samples is enough: the consumed ones are not later than the
        // previous common end, and the x samples still to be matched come after it.
        const auto found = std::lower_bound(y_new_begin, y_new_end, t);
        if (found == y_new_end || *found != t) continue;
        x_pos_.push_back(i);
        y_pos_.push_back(found - y_times.begin());
    }
    consumed_x_ = hx;
    consumed_y_ = hy;
}

PairedSpans SamplePairer::pair(std::span<const double> x_times, std::span<const double> x_values,
                               std::span<const double> y_times, std::span<const double> y_values) {
    x_times = x_times.first(std::min(x_times.size(), x_values.size()));
    y_times = y_times.first(std::min(y_times.size(), y_values.size()));
    if (x_times.empty() || y_times.empty()) return {};
    if (x_times.size() == y_times.size() && x_times.front() == y_times.front() &&
        x_times.back() == y_times.back())
        return {x_values.first(x_times.size()), y_values.first(y_times.size())};
    merge(x_times, y_times);
    // The positions are fixed once matched: gather only the new ones.
    for (std::size_t k = xs_.size(); k < x_pos_.size(); ++k) {
        xs_.push_back(x_values[static_cast<std::size_t>(x_pos_[k])]);
        ys_.push_back(y_values[static_cast<std::size_t>(y_pos_[k])]);
    }
    return {xs_, ys_};
}

// ---- View filter -----------------------------------------------------------

namespace {

bool inside(double x, double y, const ViewRect& r) {
    // Comparisons with NaN are false, and an infinite coordinate is never
    // inside a finite view.
    return std::isfinite(x) && std::isfinite(y) && r.x0 <= x && x <= r.x1 && r.y0 <= y && y <= r.y1;
}

// Minimum and maximum that carry a NaN through, like numpy's.
void fold(double v, double& lo, double& hi) {
    // std::min and std::max would keep the old bound when v is NaN, so NaN is caught first. Both
    // bounds turn NaN together, which is why testing lo suffices, and they stay NaN until the box
    // is rebuilt.
    if (std::isnan(v) || std::isnan(lo)) {
        lo = hi = std::nan("");
        return;
    }
    lo = std::min(lo, v);
    hi = std::max(hi, v);
}

}  // namespace

void ViewSampler::reset() {
    rect_.reset();
    count_ = 0;
    whole_ = true;
    list_.clear();
    box_.reset();
    box_count_ = 0;
    scanned_ = 0;
}

void ViewSampler::update_box(std::span<const double> xs, std::span<const double> ys) {
    const auto n = static_cast<std::int64_t>(xs.size());
    if (n == 0) {
        box_.reset();
        box_count_ = 0;
        return;
    }
    if (n < box_count_) {
        box_.reset();
        box_count_ = 0;
    }
    if (n == box_count_) return;
    std::int64_t from = box_count_;
    if (!box_) {
        box_ = Box{xs[0], xs[0], ys[0], ys[0]};
        from = 1;
    }
    for (std::int64_t i = from; i < n; ++i) {
        fold(xs[static_cast<std::size_t>(i)], box_->x_min, box_->x_max);
        fold(ys[static_cast<std::size_t>(i)], box_->y_min, box_->y_max);
    }
    box_count_ = n;
}

bool ViewSampler::scan(std::span<const double> xs, std::span<const double> ys, std::int64_t lo, std::int64_t hi,
                       const ViewRect& rect, std::vector<std::int64_t>& out) {
    out.clear();
    // An empty range does not count as "all inside", so a curve without points gets an empty list
    // rather than the null that means the whole set.
    if (hi <= lo) return false;
    scanned_ += hi - lo;
    bool all = true;
    for (std::int64_t i = lo; i < hi; ++i) {
        if (inside(xs[static_cast<std::size_t>(i)], ys[static_cast<std::size_t>(i)], rect))
            out.push_back(i);
        else
            all = false;
    }
    if (all) out.clear();
    return all;
}

const std::vector<std::int64_t>* ViewSampler::indices(std::span<const double> xs, std::span<const double> ys,
                                                      const ViewRect& rect) {
    scanned_ = 0;
    const auto n = static_cast<std::int64_t>(std::min(xs.size(), ys.size()));
    xs = xs.first(static_cast<std::size_t>(n));
    ys = ys.first(static_cast<std::size_t>(n));
    update_box(xs, ys);
    // A NaN or infinite coordinate is never inside the view, so a box holding one must not take
    // the shortcut below; the points are then tested one by one.
    const bool box_finite = box_ && std::isfinite(box_->x_min) && std::isfinite(box_->x_max) &&
                            std::isfinite(box_->y_min) && std::isfinite(box_->y_max);
    if (box_finite && rect.x0 <= box_->x_min && rect.x1 >= box_->x_max && rect.y0 <= box_->y_min &&
        rect.y1 >= box_->y_max) {
        rect_ = rect;
        count_ = n;
        whole_ = true;
        list_.clear();
        return nullptr;
    }
    // A new rectangle or a shrunken curve invalidates the kept list and needs a full scan. With
    // the same rectangle and the same count, the previous answer is reused.
    if (!rect_ || !(*rect_ == rect) || n < count_) {
        rect_ = rect;
        whole_ = scan(xs, ys, 0, n, rect, list_);
    } else if (n > count_) {
        const bool new_whole = scan(xs, ys, count_, n, rect, scratch_);
        if (!(whole_ && new_whole)) {
            // The whole-set answer keeps no list, so the earlier positions are written out once a
            // new point falls outside. With 3 points all inside and 2 new ones of which only
            // position 4 is inside, the list becomes 0, 1, 2, 4.
            if (whole_) {
                list_.clear();
                for (std::int64_t i = 0; i < count_; ++i) list_.push_back(i);
            }
            // scan() leaves scratch_ empty when every new point is inside, so their positions are
            // generated here.
            if (new_whole)
                for (std::int64_t i = count_; i < n; ++i) list_.push_back(i);
            else
                list_.insert(list_.end(), scratch_.begin(), scratch_.end());
            whole_ = false;
        }
    }
    count_ = n;
    return whole_ ? nullptr : &list_;
}

}  // namespace kelvara::ui
