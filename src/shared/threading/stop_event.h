#pragma once
// A flag that several threads may set and wait for, like a one-way event:
// once set it stays set, and every waiter wakes at once.
//
// Waiting sleeps on the flag itself (a futex), with no lock: a paced loop
// that waits on it every cycle costs one system call per wait, and setting
// it enters the kernel once.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kelvara {

class StopEvent {
public:
    void set();
    bool is_set() const { return flag_.load(std::memory_order_acquire) != 0; }

    // Waits up to timeout; true when the flag is set.
    template <typename Rep, typename Period>
    bool wait_for(std::chrono::duration<Rep, Period> timeout) {
        // Longer waits than a year are a year (the nanosecond count could
        // not hold a duration's maximum).
        constexpr std::chrono::hours LONGEST{24 * 365};
        if (timeout >= LONGEST) return wait_ns(LONGEST);
        return wait_ns(std::chrono::ceil<std::chrono::nanoseconds>(timeout));
    }

private:
    bool wait_ns(std::chrono::nanoseconds timeout);

    std::atomic<std::uint32_t> flag_{0};
};

}  // namespace kelvara
