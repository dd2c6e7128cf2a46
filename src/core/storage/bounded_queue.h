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
          slots_(capacity_),
          weights_(capacity_, 1) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    size_t capacity() const { return capacity_; }

    size_t size() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

    // Blocks while the queue has no room for the item. An item weighs as
    // many places as it stands for (a batch of several series: one per
    // series, so that the queue bounds what waits, not how it is grouped);
    // one heavier than the whole queue waits for an empty queue. An urgent
    // item wakes a waiting consumer at once, however few items wait.
    void put(T item, size_t weight = 1, bool urgent = false) {
        weight = std::clamp<size_t>(weight, 1, capacity_);
        std::unique_lock lock(mutex_);
        if (units_ + weight > capacity_) {
            if (waiting_consumers_ > 0) not_empty_.notify_one();
            ++waiting_producers_;
            not_full_.wait(lock, [&] { return units_ + weight <= capacity_; });
            --waiting_producers_;
        }
        const size_t at = (head_ + count_) % capacity_;
        slots_[at] = std::move(item);
        weights_[at] = weight;
        ++count_;
        units_ += weight;
        if (waiting_consumers_ > 0 && (urgent || units_ >= wake_at_)) not_empty_.notify_one();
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
        units_ -= weights_[head_];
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
    std::vector<size_t> weights_;  // places each waiting item takes
    size_t head_ = 0;
    size_t count_ = 0;  // items waiting
    size_t units_ = 0;  // places they take
    int waiting_producers_ = 0;
    int waiting_consumers_ = 0;
};

}  // namespace kelvara::storage
