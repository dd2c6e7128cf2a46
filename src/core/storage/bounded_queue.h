#pragma once
// A bounded first-in first-out queue between threads: put blocks while the
// queue is full, so a slow consumer slows its producers instead of losing
// items; the consumer waits with a time-out and may take several items under
// one lock. The items live in a ring allocated once, so passing an item on
// allocates nothing.
//
// A waiting consumer is woken once wake_at places are taken (or a producer finds
// the queue full); a consumer that polls with a time-out anyway can so take
// items in bursts instead of being woken for every single one.
#include "shared/threading/synchronized.h"

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstddef>
#include <vector>

namespace kelvara::storage {

template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity, size_t wake_at = 1)
        : capacity_(capacity == 0 ? 1 : capacity),
          wake_at_(wake_at == 0 ? 1 : std::min(wake_at, capacity_)),
          ring_(std::in_place, capacity_) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    size_t capacity() const { return capacity_; }

    size_t size() const { return ring_.lock()->count; }

    // Blocks while the queue has no room for the item. An item weighs as
    // many places as it stands for (a batch of several series: one per
    // series, so that the queue bounds what waits, not how it is grouped);
    // one heavier than the whole queue waits for an empty queue. An urgent
    // item wakes a waiting consumer at once, however few items wait.
    void put(T item, size_t weight = 1, bool urgent = false) {
        weight = std::clamp<size_t>(weight, 1, capacity_);
        auto ring = ring_.lock();
        if (ring->units + weight > capacity_) {
            if (ring->waiting_consumers > 0) not_empty_.notify_one();
            ++ring->waiting_producers;
            not_full_.wait(ring.unique_lock(), [&] { return ring->units + weight <= capacity_; });
            --ring->waiting_producers;
        }
        const size_t at = (ring->head + ring->count) % capacity_;
        ring->items[at] = std::move(item);
        ring->weights[at] = weight;
        ++ring->count;
        ring->units += weight;
        if (ring->waiting_consumers > 0 && (urgent || ring->units >= wake_at_)) not_empty_.notify_one();
    }

    // Waits up to timeout for at least one item, then moves up to max_items
    // into out (appended, in queue order). Returns how many were taken.
    size_t get_many(std::vector<T>& out, size_t max_items, std::chrono::nanoseconds timeout) {
        auto ring = ring_.lock();
        if (!wait_for_item(ring, timeout)) return 0;
        size_t n = 0;
        while (ring->count > 0 && n < max_items) {
            out.push_back(pop_front(*ring));
            ++n;
        }
        if (ring->waiting_producers > 0) not_full_.notify_all();
        return n;
    }

private:
    // The items waiting, in a ring from head, and who waits for them.
    struct Ring {
        explicit Ring(size_t capacity) : items(capacity), weights(capacity, 1) {}
        std::vector<T> items;
        std::vector<size_t> weights;  // places each waiting item takes
        size_t head = 0;
        size_t count = 0;  // items waiting
        size_t units = 0;  // places they take
        int waiting_producers = 0;
        int waiting_consumers = 0;
    };

    bool wait_for_item(typename Synchronized<Ring>::Locked& ring, std::chrono::nanoseconds timeout) {
        if (ring->count == 0) {
            ++ring->waiting_consumers;
            not_empty_.wait_for(ring.unique_lock(), timeout, [&] { return ring->count > 0; });
            --ring->waiting_consumers;
        }
        return ring->count > 0;
    }

    // The oldest item; the slot is left moved-from (and reset to release what it held).
    T pop_front(Ring& ring) {
        T item = std::move(ring.items[ring.head]);
        ring.items[ring.head] = T{};
        ring.units -= ring.weights[ring.head];
        ring.head = (ring.head + 1) % capacity_;
        --ring.count;
        return item;
    }

    const size_t capacity_;
    const size_t wake_at_;
    Synchronized<Ring> ring_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
};

}  // namespace kelvara::storage
