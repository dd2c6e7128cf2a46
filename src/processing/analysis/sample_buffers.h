#pragma once
// Sample buffers that outlive the arrays made of them.
//
// Measurement passes copy the samples a source may still change (a pool
// thread must not read what the UI thread may move or overwrite; a live
// plot's snapshot spares that copy), arrays asked of a window over views,
// and a scratch copy sorted for the median. Fresh memory for each of those,
// every pass, costs more than the measurements themselves: allocation,
// zeroing and the first touch of every page. The recycler keeps the buffers
// instead: an array it hands out returns its buffer when the last holder
// lets go, from whatever thread, and the next copy of a similar size reuses
// it without touching the allocator.
//
//   SampleArray copy = recycled_copy(view);          // shared, read-only
//   ScratchBuffer scratch = borrow_scratch(n);       // private, writable
//
// At most MAX_KEPT_BUFFERS buffers and MAX_KEPT_BYTES bytes wait for reuse;
// a buffer beyond either is freed.

#include "processing/analysis/source.h"
#include "shared/threading/synchronized.h"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace kelvara::analysis {

inline constexpr std::size_t MAX_KEPT_BUFFERS = 64;
inline constexpr std::size_t MAX_KEPT_BYTES = std::size_t{512} << 20;

class SampleRecycler;

// A writable buffer lent for one computation; it goes back when destroyed.
class ScratchBuffer {
public:
    ScratchBuffer() = default;
    ScratchBuffer(ScratchBuffer&&) noexcept = default;
    ScratchBuffer& operator=(ScratchBuffer&&) noexcept = default;
    ~ScratchBuffer();

    std::vector<double>& operator*() { return *buffer_; }
    std::vector<double>* operator->() { return buffer_.get(); }

private:
    friend class SampleRecycler;
    ScratchBuffer(std::unique_ptr<std::vector<double>> buffer, std::weak_ptr<SampleRecycler> home)
        : buffer_(std::move(buffer)), home_(std::move(home)) {}

    std::unique_ptr<std::vector<double>> buffer_;
    std::weak_ptr<SampleRecycler> home_;
};

// Thread-safe: buffers are taken and given back under one lock.
class SampleRecycler : public std::enable_shared_from_this<SampleRecycler> {
public:
    // The process's one recycler.
    static const std::shared_ptr<SampleRecycler>& shared();
    static std::shared_ptr<SampleRecycler> create();

    // A read-only copy of `values`.
    SampleArray copy(std::span<const double> values);
    // A read-only copy of (value + offset) * scale for every value.
    SampleArray transformed(std::span<const double> values, double offset, double scale);
    // A buffer whose capacity is at least `capacity`. Its contents are left
    // over from an earlier use: resize it, then write every element read.
    ScratchBuffer borrow(std::size_t capacity);

    // Buffers waiting for reuse, and their bytes.
    std::size_t kept_buffers() const;
    std::size_t kept_bytes() const;

    // Takes a buffer back (an owner lets go); frees it beyond the limits.
    void give_back(std::unique_ptr<std::vector<double>> buffer);

private:
    SampleRecycler() = default;
    // The best kept buffer for `size` values (the smallest large enough,
    // else the largest), with its old contents; a new one when none is kept.
    std::unique_ptr<std::vector<double>> take(std::size_t size);
    SampleArray share(std::unique_ptr<std::vector<double>> buffer);

    // The buffers waiting for reuse and their bytes.
    struct Kept {
        std::vector<std::unique_ptr<std::vector<double>>> buffers;
        std::size_t bytes = 0;
    };
    Synchronized<Kept> kept_;
};

// The shared recycler's copy, transform and scratch.
SampleArray recycled_copy(std::span<const double> values);
SampleArray recycled_transform(std::span<const double> values, double offset, double scale);
ScratchBuffer borrow_scratch(std::size_t capacity);

}  // namespace kelvara::analysis
