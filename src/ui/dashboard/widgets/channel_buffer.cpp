/*
 * Keeps a series of timestamps and values in two parallel arrays, with recent samples as they came
 * and older ones thinned to the peaks of fixed-size buckets. Adding samples makes room, writes
 * past the current end, raises n_ and then runs the retention test, which may compact aged samples
 * and shrink the storage. raw_from_ marks where the untouched recent part starts. generation_
 * rises on compaction, on clearing and on shrinking, but not on growth. The binary search for aged
 * samples needs timestamps in ascending order.
 */
#include "ui/dashboard/widgets/channel_buffer.h"

#include "core/decimation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace kelvara::ui {

ChannelBuffer::ChannelBuffer(double raw_seconds)
    : times_(new double[CHANNEL_BUFFER_MIN_CAPACITY]),
      values_(new double[CHANNEL_BUFFER_MIN_CAPACITY]),
      raw_seconds_(raw_seconds > 0 ? raw_seconds : 0.0) {}

void ChannelBuffer::set_raw_seconds(double seconds) {
    assert_ui_thread();
    // Zero, negative and NaN seconds all end up as 0.0, which switches retention off.
    raw_seconds_ = seconds > 0 ? seconds : 0.0;
    // Lowering the threshold to the present count makes the next append or extend test against the
    // new span at once.
    check_at_ = n_;
}

// Copies only the n_ samples in use, so capacity must be at least n_.
void ChannelBuffer::reallocate(std::int64_t capacity) {
    std::unique_ptr<double[]> t(new double[static_cast<size_t>(capacity)]);
    std::unique_ptr<double[]> v(new double[static_cast<size_t>(capacity)]);
    std::memcpy(t.get(), times_.get(), static_cast<size_t>(n_) * sizeof(double));
    std::memcpy(v.get(), values_.get(), static_cast<size_t>(n_) * sizeof(double));
    times_ = std::move(t);
    values_ = std::move(v);
    cap_ = capacity;
}

void ChannelBuffer::reserve_for(std::int64_t extra) {
    const std::int64_t need = n_ + extra;
    if (need <= cap_) return;
    // Doubling keeps repeated appends cheap on average. With cap_ 1000, n_ 1000 and extra 2500,
    // need is 3500 and the capacity goes 2000, then 4000.
    std::int64_t capacity = cap_;
    while (capacity < need) capacity *= 2;
    reallocate(capacity);  // every index still names the same sample
}

void ChannelBuffer::append(double timestamp, double value) {
    assert_ui_thread();
    reserve_for(1);
    times_[static_cast<size_t>(n_)] = timestamp;
    values_[static_cast<size_t>(n_)] = value;
    ++n_;
    retention_test();
}

void ChannelBuffer::extend(std::span<const double> timestamps, std::span<const double> values, double time_shift) {
    assert_ui_thread();
    // Checked before any storage is touched, so a throw leaves the buffer as it was.
    if (timestamps.size() != values.size()) {
        throw std::invalid_argument("timestamps and values must have the same length");
    }
    if (timestamps.empty()) return;
    const auto count = static_cast<std::int64_t>(timestamps.size());
    reserve_for(count);
    if (time_shift == 0.0) {
        std::memcpy(times_.get() + n_, timestamps.data(), timestamps.size() * sizeof(double));
    } else {
        std::transform(timestamps.begin(), timestamps.end(), times_.get() + n_,
                       [time_shift](double t) { return t - time_shift; });
    }
    std::memcpy(values_.get() + n_, values.data(), values.size() * sizeof(double));
    n_ += count;
    retention_test();
}

void ChannelBuffer::clear() {
    assert_ui_thread();
    n_ = 0;
    raw_from_ = 0;
    check_at_ = COMPACTION_MIN_BATCH;
    ++generation_;
}

void ChannelBuffer::retention_test() {
    if (raw_seconds_ == 0.0 || n_ < check_at_) return;
    // Age is measured back from the newest sample, not from a clock. With raw_seconds_ 60 and a
    // newest time of 100 the cutoff is 40, and a sample at exactly 40 still counts as recent.
    const double cutoff = times_[static_cast<size_t>(n_ - 1)] - raw_seconds_;
    const double* first = times_.get() + raw_from_;
    const double* last = times_.get() + n_;
    const double* aged_at = std::lower_bound(first, last, cutoff);
    const std::int64_t aged = aged_at - times_.get();
    // Waiting for a whole batch spreads the cost of moving the tail over many appends.
    const std::int64_t batch = std::max(COMPACTION_MIN_BATCH, n_ / COMPACTION_BATCH_FRACTION);
    if (aged - raw_from_ >= batch) {
        const std::int64_t removed = compact(raw_from_, aged);
        // The sample that stood at aged has moved down by removed, so the boundary follows it.
        raw_from_ = aged - removed;
    }
    if (raw_from_ > MAX_COMPACTED_POINTS) {
        // Thins the older half of the compacted part once more. The cut lies wholly before
        // raw_from_, which therefore drops by the number removed.
        raw_from_ -= compact(0, raw_from_ / 2);
    }
    check_at_ = n_ + batch;

    // Shrink: hand storage back once three quarters of it lie unused.
    if (cap_ <= CHANNEL_BUFFER_MIN_CAPACITY || 4 * n_ > cap_) return;
    // Aiming for twice n_ leaves room to grow, so the next appends don't force a reallocation
    // straight away.
    std::int64_t capacity = CHANNEL_BUFFER_MIN_CAPACITY;
    while (capacity < 2 * n_) capacity *= 2;
    reallocate(capacity);
    ++generation_;
}

std::int64_t ChannelBuffer::compact(std::int64_t start, std::int64_t end) {
    // Only whole buckets are compacted. If a bucket held 10 samples, a span of 25 would give 2
    // buckets, stop at start + 20 and leave the last 5 samples unthinned.
    const std::int64_t buckets = (end - start) / COMPACTION_BUCKET;
    if (buckets <= 0) return 0;
    const std::int64_t stop = start + buckets * COMPACTION_BUCKET;
    const auto picks = core::bucket_peak_indices<double>(std::span<const double>(values_.get(), static_cast<size_t>(n_)),
                                                         start, stop, COMPACTION_BUCKET);
    // Picks ascend, so writing kept samples forward never overwrites a pick
    // that is still to be read.
    std::int64_t kept = 0;
    std::int64_t last = -1;
    for (const auto index : picks) {
        if (index == last) continue;
        last = index;
        times_[static_cast<size_t>(start + kept)] = times_[static_cast<size_t>(index)];
        values_[static_cast<size_t>(start + kept)] = values_[static_cast<size_t>(index)];
        ++kept;
    }
    const std::int64_t tail = n_ - stop;
    // Source and destination may overlap, hence memmove. This has to follow the loop, because it
    // can overwrite picked samples.
    std::memmove(times_.get() + start + kept, times_.get() + stop, static_cast<size_t>(tail) * sizeof(double));
    std::memmove(values_.get() + start + kept, values_.get() + stop, static_cast<size_t>(tail) * sizeof(double));
    const std::int64_t removed = stop - start - kept;
    n_ -= removed;
    ++generation_;
    return removed;
}

}  // namespace kelvara::ui
