/*
 * Stores a channel's samples like a plain growing buffer, but in a reference-counted block that
 * snapshots can hold on to. Appends write past the samples in use, so they go into the block even
 * while it is shared. Compaction and clearing would disturb existing samples, so they switch to
 * another block first if a snapshot is alive. times_ and values_ are shortcuts into storage_ and
 * must be refreshed whenever it changes. Timestamps must ascend for the retention search to work.
 */
#include "ui/dashboard/widgets/common/channel_buffer.h"

#include "core/storage/decimation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace kelvara::ui {

// The arrays start uninitialised, so only the first n_ entries written by the buffer carry
// meaning.
ChannelBuffer::Storage::Storage(std::int64_t capacity)
    : times(new double[static_cast<size_t>(capacity)]), values(new double[static_cast<size_t>(capacity)]) {}

// times_ and values_ are read out of storage_, so storage_ must be initialised before them.
ChannelBuffer::ChannelBuffer(double raw_seconds)
    : storage_(std::make_shared<Storage>(CHANNEL_BUFFER_MIN_CAPACITY)),
      times_(storage_->times.get()),
      values_(storage_->values.get()),
      raw_seconds_(raw_seconds > 0 ? raw_seconds : 0.0) {}

// Hands out shared ownership without copying samples. The holder keeps this block alive even after
// the buffer has moved to another one.
std::shared_ptr<const void> ChannelBuffer::snapshot() const {
    assert_ui_thread();
    return storage_;
}

bool ChannelBuffer::is_shared() const {
    // The buffer's own reference counts as one, so anything above that means a snapshot is alive.
    if (storage_.use_count() > 1) return true;
    // The last other holder let go on some thread: its reads happen before
    // the writes that follow here.
    std::atomic_thread_fence(std::memory_order_acquire);
    return false;
}

void ChannelBuffer::own_storage() {
    // Reallocating at the same capacity amounts to a private copy; the snapshot keeps the old
    // block.
    if (is_shared()) reallocate(cap_);
}

void ChannelBuffer::set_raw_seconds(double seconds) {
    assert_ui_thread();
    raw_seconds_ = seconds > 0 ? seconds : 0.0;
    // The next append or extend then reaches the threshold and applies the new span immediately.
    check_at_ = n_;
}

// New storage, never the old one resized: a snapshot may still read the old.
void ChannelBuffer::reallocate(std::int64_t capacity) {
    auto storage = std::make_shared<Storage>(capacity);
    std::memcpy(storage->times.get(), times_, static_cast<size_t>(n_) * sizeof(double));
    std::memcpy(storage->values.get(), values_, static_cast<size_t>(n_) * sizeof(double));
    // Drops the buffer's reference to the old block, which is freed here unless a snapshot still
    // holds it. The samples must be copied before this.
    storage_ = std::move(storage);
    times_ = storage_->times.get();
    values_ = storage_->values.get();
    cap_ = capacity;
}

void ChannelBuffer::reserve_for(std::int64_t extra) {
    const std::int64_t need = n_ + extra;
    if (need <= cap_) return;
    // Starts from the present capacity, which must be above zero for the doubling to end.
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
    if (timestamps.size() != values.size()) {
        throw std::invalid_argument("timestamps and values must have the same length");
    }
    if (timestamps.empty()) return;
    const auto count = static_cast<std::int64_t>(timestamps.size());
    // Room is made before the write positions are worked out, since growing replaces times_ and
    // values_.
    reserve_for(count);
    if (time_shift == 0.0) {
        std::memcpy(times_ + n_, timestamps.data(), timestamps.size() * sizeof(double));
    } else {
        // The shift is subtracted: a timestamp of 105 with a shift of 100 is stored as 5.
        std::transform(timestamps.begin(), timestamps.end(), times_ + n_,
                       [time_shift](double t) { return t - time_shift; });
    }
    std::memcpy(values_ + n_, values.data(), values.size() * sizeof(double));
    n_ += count;
    retention_test();
}

void ChannelBuffer::clear() {
    assert_ui_thread();
    // The next appends would overwrite what a snapshot still reads.
    if (is_shared()) {
        // A fresh block of equal capacity is enough, as the old samples are being discarded and
        // need no copy.
        storage_ = std::make_shared<Storage>(cap_);
        times_ = storage_->times.get();
        values_ = storage_->values.get();
    }
    n_ = 0;
    raw_from_ = 0;
    check_at_ = COMPACTION_MIN_BATCH;
    ++generation_;
}

void ChannelBuffer::retention_test() {
    if (raw_seconds_ == 0.0 || n_ < check_at_) return;
    // With a newest time of 500 and raw_seconds_ 120, samples before 380 are aged.
    const double cutoff = times_[static_cast<size_t>(n_ - 1)] - raw_seconds_;
    const double* first = times_ + raw_from_;
    const double* last = times_ + n_;
    const double* aged_at = std::lower_bound(first, last, cutoff);
    const std::int64_t aged = aged_at - times_;
    const std::int64_t batch = std::max(COMPACTION_MIN_BATCH, n_ / COMPACTION_BATCH_FRACTION);
    if (aged - raw_from_ >= batch) {
        const std::int64_t removed = compact(raw_from_, aged);
        // If aged is 900 and compaction removed 600 samples, the recent part now starts at 300.
        raw_from_ = aged - removed;
    }
    if (raw_from_ > MAX_COMPACTED_POINTS) {
        raw_from_ -= compact(0, raw_from_ / 2);
    }
    // No further search happens until another batch of samples has arrived.
    check_at_ = n_ + batch;

    // Shrink: hand storage back once three quarters of it lie unused.
    if (cap_ <= CHANNEL_BUFFER_MIN_CAPACITY || 4 * n_ > cap_) return;
    std::int64_t capacity = CHANNEL_BUFFER_MIN_CAPACITY;
    while (capacity < 2 * n_) capacity *= 2;
    reallocate(capacity);
    // Indices still name the same samples after a shrink, yet it counts as a new generation,
    // unlike growth in reserve_for.
    ++generation_;
}

std::int64_t ChannelBuffer::compact(std::int64_t start, std::int64_t end) {
    const std::int64_t buckets = (end - start) / COMPACTION_BUCKET;
    if (buckets <= 0) return 0;
    const std::int64_t stop = start + buckets * COMPACTION_BUCKET;
    // This comes after the early return, so a span too short to compact causes no copy. It must
    // precede the span below, because it may replace values_.
    own_storage();  // samples move in place below
    const auto picks = core::bucket_peak_indices<double>(std::span<const double>(values_, static_cast<size_t>(n_)),
                                                         start, stop, COMPACTION_BUCKET);
    // Picks ascend, so writing kept samples forward never overwrites a pick
    // that is still to be read.
    std::int64_t kept = 0;
    // No index is -1, so the first pick is always kept; later ones are skipped when they repeat
    // the one before.
    std::int64_t last = -1;
    for (const auto index : picks) {
        if (index == last) continue;
        last = index;
        times_[static_cast<size_t>(start + kept)] = times_[static_cast<size_t>(index)];
        values_[static_cast<size_t>(start + kept)] = values_[static_cast<size_t>(index)];
        ++kept;
    }
    const std::int64_t tail = n_ - stop;
    // Closes the gap by sliding everything from stop onward down behind the kept samples, in both
    // arrays alike so that pairs stay together.
    std::memmove(times_ + start + kept, times_ + stop, static_cast<size_t>(tail) * sizeof(double));
    std::memmove(values_ + start + kept, values_ + stop, static_cast<size_t>(tail) * sizeof(double));
    // If 200 samples were covered and 60 kept, 140 are gone, and callers move their boundary by
    // that amount.
    const std::int64_t removed = stop - start - kept;
    n_ -= removed;
    ++generation_;
    return removed;
}

}  // namespace kelvara::ui
