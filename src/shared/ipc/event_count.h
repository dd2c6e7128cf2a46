#pragma once
// Waiting for a change that another thread or process makes in shared
// memory, without a lock. The waiting side tests its condition, spins on it
// for a short bounded while, then sleeps on a futex; the announcing side
// enters the kernel only when a waiter actually sleeps.
//
//   announcer:  publish the change; events.notify();
//   waiter:     events.wait_until([&] { return try_take(); }, deadline, spin);
//
// The condition is tested again after the waiter declares itself asleep, so
// a change published at any moment is either seen by that test or wakes the
// sleeper: no announcement is lost between the test and the sleep.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kelvara::ipc {

// The two words an EventCount works on; they may live in shared memory.
// Zero-filled memory is their initial state.
struct EventWords {
    std::uint32_t epoch;     // advanced by every notify that finds a sleeper
    std::uint32_t sleepers;  // waiters between declaring themselves and waking
};

class EventCount {
public:
    using Clock = std::chrono::steady_clock;

    explicit EventCount(EventWords& words) : words_(&words) {}

    // Wakes every sleeping waiter; a system call only when one sleeps. Call
    // after the change is published.
    void notify();

    // True as soon as ready() answers true; false when it still answers false
    // at the deadline. ready() is tested at once, then repeatedly for at most
    // spin (never past the deadline), then after each wake-up. It must be
    // safe to call often and must not change anything when it answers false.
    template <typename Ready>
    bool wait_until(Ready&& ready, Clock::time_point deadline, std::chrono::nanoseconds spin) {
        if (ready()) return true;
        Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        const Clock::time_point spin_end = spin < deadline - now ? now + spin : deadline;
        while (now < spin_end) {
            for (int i = 0; i < SPIN_BETWEEN_CLOCK_READS; ++i) {
                pause();
                if (ready()) return true;
            }
            now = Clock::now();
        }
        for (;;) {
            const std::uint32_t epoch = declare_sleeper();
            const bool done = ready();
            now = Clock::now();
            if (!done && now < deadline) sleep(epoch, deadline - now);
            leave_sleepers();
            if (done) return true;
            if (now >= deadline) return false;
        }
    }

private:
    static constexpr int SPIN_BETWEEN_CLOCK_READS = 32;

    static void pause();
    // Counts this waiter among the sleepers and answers the epoch to sleep on.
    std::uint32_t declare_sleeper();
    void leave_sleepers();
    // Sleeps while the epoch still holds the value, at most timeout.
    void sleep(std::uint32_t epoch, Clock::duration timeout);

    EventWords* words_;
};

}  // namespace kelvara::ipc
