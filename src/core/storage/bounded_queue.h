#pragma once
// A bounded first-in first-out queue between threads: put blocks while the
// queue is full, so a slow consumer slows its producers instead of losing
// items; the consumer waits with a time-out and may take several items under
// one lock. The items live in a ring allocated once, so passing an item on
// allocates nothing.
//
// A waiting consumer is woken once wake_at items wait (or a producer finds
// the queue full); a consumer that polls with a time-out anyway can so take
// items in bursts instead of being woken for every single one.
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

namespace kelvara::storage {

template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity, size_t wake_at = 1)
        : capacity_(capacity == 0 ? 1 : capacity),
          wake_at_(wake_at == 0 ? 1 : std::min(wake_at, capacity_)),
          slots_(capacity_) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    size_t capacity() const { return capacity_; }

    size_t size() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

    // Blocks while the queue is full.
    void put(T item) {
        std::unique_lock lock(mutex_);
        if (count_ >= capacity_) {
            if (waiting_consumers_ > 0) not_empty_.notify_one();
            ++waiting_producers_;
            not_full_.wait(lock, [&] { return count_ < capacity_; });
            --waiting_producers_;
        }
        slots_[(head_ + count_) % capacity_] = std::move(item);
        ++count_;
        if (waiting_consumers_ > 0 && count_ >= wake_at_) not_empty_.notify_one();
    }

    // Waits up to timeout for at least one item, then moves up to max_items
    // into out (appended, in queue order). Returns how many were taken.
    size_t get_many(std::vector<T>& out, size_t max_items, std::chrono::nanoseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!wait_for_item(lock, timeout)) return 0;
        size_t n = 0;
        while (count_ > 0 && n < max_items) {
            out.push_back(pop_front());
            ++n;
        }
        wake_producers();
        return n;
    }

private:
    bool wait_for_item(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds timeout) {
        if (count_ == 0) {
            ++waiting_consumers_;
            not_empty_.wait_for(lock, timeout, [&] { return count_ > 0; });
            --waiting_consumers_;
        }
        return count_ > 0;
    }

    // The oldest item; the slot is left moved-from (and reset to release what it held).
    T pop_front() {
        T item = std::move(slots_[head_]);
        slots_[head_] = T{};
        head_ = (head_ + 1) % capacity_;
        --count_;
        return item;
    }

    void wake_producers() {
        if (waiting_producers_ > 0) not_full_.notify_all();
    }

    const size_t capacity_;
    const size_t wake_at_;
    mutable std::mutex mutex_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
    std::vector<T> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
    int waiting_producers_ = 0;
    int waiting_consumers_ = 0;
};

}  // namespace kelvara::storage
