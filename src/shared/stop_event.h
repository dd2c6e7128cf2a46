#pragma once
// A flag that several threads may set and wait for, like a one-way event:
// once set it stays set, and every waiter wakes at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kelvara {

class StopEvent {
public:
    void set() {
        {
            std::lock_guard lock(mutex_);
            flag_.store(true, std::memory_order_release);
        }
        cv_.notify_all();
    }
    bool is_set() const { return flag_.load(std::memory_order_acquire); }

    // Waits up to timeout; true when the flag is set.
    template <typename Rep, typename Period>
    bool wait_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return flag_.load(std::memory_order_acquire); });
    }

private:
    std::atomic<bool> flag_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
};

}  // namespace kelvara
