/*
 * Lends vectors of doubles and takes them back for reuse. take() pulls a kept buffer out of the
 * list, copy(), transformed() and borrow() fill or size it, and give_back() receives it when the
 * last holder lets go. Only waiting buffers count towards the limits, not lent ones. Holders refer
 * to the recycler weakly, so a buffer that outlives it is simply freed.
 */
#include "processing/analysis/sample_buffers.h"

#include "shared/threading/recycling_pool.h"

#include <algorithm>

namespace kelvara::analysis {

namespace {

// Capacity, not size, is the memory held: a buffer with room for 1000 values that holds 10 counts
// 8000 bytes. give_back() adds this figure and take() subtracts it.
std::size_t bytes_of(const std::vector<double>& buffer) { return buffer.capacity() * sizeof(double); }

}  // namespace

ScratchBuffer::~ScratchBuffer() {
    if (!buffer_) return;
    if (auto home = home_.lock()) home->give_back(std::move(buffer_));
}

const std::shared_ptr<SampleRecycler>& SampleRecycler::shared() {
    static const std::shared_ptr<SampleRecycler> recycler = create();
    return recycler;
}

std::shared_ptr<SampleRecycler> SampleRecycler::create() {
    // The private constructor is out of reach of make_shared, and a shared_ptr must own the object
    // for weak_from_this() to work.
    return std::shared_ptr<SampleRecycler>(new SampleRecycler);
}

std::unique_ptr<std::vector<double>> SampleRecycler::take(std::size_t size) {
    std::unique_ptr<std::vector<double>> out;
    {
        auto kept = kept_.lock();
        auto best = kept->buffers.end();
        // With kept capacities 100, 500 and 900, a request for 400 gets 500, and one for 1000 gets
        // 900, which the caller then grows.
        for (auto it = kept->buffers.begin(); it != kept->buffers.end(); ++it) {
            const std::size_t capacity = (*it)->capacity();
            if (best == kept->buffers.end()) {
                best = it;
                continue;
            }
            const std::size_t best_capacity = (*best)->capacity();
            const bool fits = capacity >= size;
            const bool best_fits = best_capacity >= size;
            // The smallest that fits; while none fits, the largest.
            if ((fits && (!best_fits || capacity < best_capacity)) || (!fits && !best_fits && capacity > best_capacity)) {
                best = it;
            }
        }
        if (best != kept->buffers.end()) {
            // Moved out before the erase, which would otherwise destroy the buffer.
            out = std::move(*best);
            kept->buffers.erase(best);
            kept->bytes -= bytes_of(*out);
        }
    }
    if (!out) out = std::make_unique<std::vector<double>>();
    return out;
}

void SampleRecycler::give_back(std::unique_ptr<std::vector<double>> buffer) {
    if (!buffer) return;
    const std::size_t bytes = bytes_of(*buffer);
    auto kept = kept_.lock();
    // The early return frees the buffer. With 500 MiB waiting, one of 20 MiB would pass the 512
    // MiB limit and is not kept.
    if (bytes == 0 || kept->buffers.size() >= MAX_KEPT_BUFFERS || kept->bytes + bytes > MAX_KEPT_BYTES) return;
    kept->bytes += bytes;
    kept->buffers.push_back(std::move(buffer));
}

SampleArray SampleRecycler::share(std::unique_ptr<std::vector<double>> buffer) {
    std::weak_ptr<SampleRecycler> home = weak_from_this();
    const std::vector<double>* raw = buffer.release();
    // The last holder hands the buffer back (or frees it once the recycler is
    // gone). The pointer's control block is recycled too, so sharing a
    // buffer allocates nothing once blocks are idle.
    return SampleArray(
        raw,
        [home = std::move(home)](const std::vector<double>* array) {
            // The cast is valid because the vector was created non-const in take().
            std::unique_ptr<std::vector<double>> owned(const_cast<std::vector<double>*>(array));
            if (auto recycler = home.lock()) recycler->give_back(std::move(owned));
        },
        detail::RecyclingAllocator<std::vector<double>>());
}

SampleArray SampleRecycler::copy(std::span<const double> values) {
    auto buffer = take(values.size());
    buffer->assign(values.begin(), values.end());
    return share(std::move(buffer));
}

SampleArray SampleRecycler::transformed(std::span<const double> values, double offset, double scale) {
    auto buffer = take(values.size());
    // Only what the old contents do not cover is zeroed before it is overwritten.
    buffer->resize(values.size());
    // The offset goes in before the scale: with offset -2 and scale 10, a 5 becomes 30.
    std::transform(values.begin(), values.end(), buffer->begin(),
                   [offset, scale](double v) { return (v + offset) * scale; });
    return share(std::move(buffer));
}

ScratchBuffer SampleRecycler::borrow(std::size_t capacity) {
    auto buffer = take(capacity);
    // take() may return a smaller buffer than asked for, so the promised capacity is secured here.
    buffer->reserve(capacity);
    return ScratchBuffer(std::move(buffer), weak_from_this());
}

// Each count takes the lock by itself, so the two can describe different moments.
std::size_t SampleRecycler::kept_buffers() const { return kept_.lock()->buffers.size(); }

std::size_t SampleRecycler::kept_bytes() const { return kept_.lock()->bytes; }

SampleArray recycled_copy(std::span<const double> values) { return SampleRecycler::shared()->copy(values); }

SampleArray recycled_transform(std::span<const double> values, double offset, double scale) {
    return SampleRecycler::shared()->transformed(values, offset, scale);
}

ScratchBuffer borrow_scratch(std::size_t capacity) { return SampleRecycler::shared()->borrow(capacity); }

}  // namespace kelvara::analysis
