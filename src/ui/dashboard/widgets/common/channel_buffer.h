#pragma once
// The retained live samples of one channel on one instrument, with tiered
// retention: the newest `raw_seconds` stay sample for sample, older samples
// are compacted in place to the minimum and maximum of each bucket of 64
// samples, the compacted envelope is capped, and storage is handed back
// after compaction. What remains is always a subset of the appended samples
// in arrival order. A window of 0 switches retention off.
//
// UI thread only, checked by every change and by arrays(). arrays() hands
// out views that are valid only until the next append, extend or clear: code
// that runs later or elsewhere copies, or takes a snapshot.
//
// A snapshot keeps the storage of the current samples alive and unchanged
// for as long as it is held, on any thread: appends write only past the
// samples it covers, growth and shrinking move to new storage, and a
// change that rewrites samples in place (compaction, clear) first moves to
// storage of its own while a snapshot is held.
#include "shared/threading/thread_contract.h"

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace kelvara::ui {

inline constexpr std::int64_t COMPACTION_BUCKET = 64;
inline constexpr std::int64_t COMPACTION_BATCH_FRACTION = 16;
inline constexpr std::int64_t COMPACTION_MIN_BATCH = 8192;
inline constexpr std::int64_t MAX_COMPACTED_POINTS = 500000;
inline constexpr std::int64_t CHANNEL_BUFFER_MIN_CAPACITY = 4096;

class ChannelBuffer {
public:
    explicit ChannelBuffer(double raw_seconds = 0.0);
    ChannelBuffer(const ChannelBuffer&) = delete;
    ChannelBuffer& operator=(const ChannelBuffer&) = delete;
    ChannelBuffer(ChannelBuffer&&) noexcept = default;
    ChannelBuffer& operator=(ChannelBuffer&&) noexcept = default;

    // Bumped by every compaction, shrink and clear: cached sample indices
    // from an older generation may name other samples.
    std::uint64_t generation() const { return generation_; }
    double raw_seconds() const { return raw_seconds_; }
    void set_raw_seconds(double seconds);

    void append(double timestamp, double value);
    // Appends equal-length arrays in one copy, `time_shift` subtracted from
    // every time on the way in; an empty chunk does nothing.
    void extend(std::span<const double> timestamps, std::span<const double> values, double time_shift = 0.0);
    void clear();

    std::pair<std::span<const double>, std::span<const double>> arrays() const {
        assert_ui_thread();
        return {std::span<const double>(times_, static_cast<size_t>(n_)),
                std::span<const double>(values_, static_cast<size_t>(n_))};
    }
    // An owner that keeps the samples arrays() now returns alive and
    // unchanged while held; the views themselves stay those of arrays().
    std::shared_ptr<const void> snapshot() const;
    std::int64_t size() const { return n_; }
    std::int64_t capacity() const { return cap_; }
    std::int64_t raw_from() const { return raw_from_; }
    std::int64_t check_at() const { return check_at_; }

private:
    struct Storage {
        explicit Storage(std::int64_t capacity);
        std::unique_ptr<double[]> times;
        std::unique_ptr<double[]> values;
    };

    // Whether a snapshot of the current storage may still be read.
    bool is_shared() const;
    // Before samples are rewritten in place: storage of its own while shared.
    void own_storage();
    void reserve_for(std::int64_t extra);
    void reallocate(std::int64_t capacity);
    void retention_test();
    std::int64_t compact(std::int64_t start, std::int64_t end);

    std::shared_ptr<Storage> storage_;
    double* times_ = nullptr;   // storage_->times
    double* values_ = nullptr;  // storage_->values
    std::int64_t cap_ = CHANNEL_BUFFER_MIN_CAPACITY;
    std::int64_t n_ = 0;
    double raw_seconds_ = 0.0;
    std::int64_t raw_from_ = 0;
    std::int64_t check_at_ = COMPACTION_MIN_BATCH;
    std::uint64_t generation_ = 0;
};

}  // namespace kelvara::ui
