#pragma once
// A bounded first-in first-out queue between threads: put blocks while the
// queue is full, so a slow consumer slows its producers instead of losing
// items; the consumer waits with a time-out and may take several items under
// one lock.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace kelvara::storage {

template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    size_t capacity() const { return capacity_; }

    size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

    // Blocks while the queue is full.
    void put(T item) {
        std::unique_lock lock(mutex_);
        if (items_.size() >= capacity_) {
            ++waiting_producers_;
            not_full_.wait(lock, [&] { return items_.size() < capacity_; });
            --waiting_producers_;
        }
        items_.push_back(std::move(item));
        if (waiting_consumers_ > 0) not_empty_.notify_one();
    }

    // Waits up to timeout for one item.
    std::optional<T> get(std::chrono::nanoseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!wait_for_item(lock, timeout)) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        wake_producers();
        return item;
    }

    // Waits up to timeout for at least one item, then moves up to max_items
    // into out (appended, in queue order). Returns how many were taken.
    size_t get_many(std::deque<T>& out, size_t max_items, std::chrono::nanoseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!wait_for_item(lock, timeout)) return 0;
        size_t n = 0;
        while (!items_.empty() && n < max_items) {
            out.push_back(std::move(items_.front()));
            items_.pop_front();
            ++n;
        }
        wake_producers();
        return n;
    }

private:
    bool wait_for_item(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds timeout) {
        if (items_.empty()) {
            ++waiting_consumers_;
            not_empty_.wait_for(lock, timeout, [&] { return !items_.empty(); });
            --waiting_consumers_;
        }
        return !items_.empty();
    }

    void wake_producers() {
        if (waiting_producers_ > 0) not_full_.notify_all();
    }

    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
    std::deque<T> items_;
    int waiting_producers_ = 0;
    int waiting_consumers_ = 0;
};

}  // namespace kelvara::storage
