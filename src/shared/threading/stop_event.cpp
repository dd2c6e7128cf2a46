/*
 * Blocks and wakes threads with the Linux futex call on the flag's own 32-bit word, which goes
 * from 0 to 1 and stays there. The flag is set before the wake-up, and a waiter reads it again
 * after each return from the kernel, so the call's result is not needed.
 */
#include "shared/threading/stop_event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace kelvara {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the flag must be a plain word the kernel can wait on");

std::uint32_t* word_of(std::atomic<std::uint32_t>& flag) { return reinterpret_cast<std::uint32_t*>(&flag); }

}  // namespace

void StopEvent::set() {
    // Only the call that turns 0 into 1 wakes the waiters.
    if (flag_.exchange(1, std::memory_order_acq_rel) != 0) return;
    ::syscall(SYS_futex, word_of(flag_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

bool StopEvent::wait_ns(std::chrono::nanoseconds timeout) {
    using Clock = std::chrono::steady_clock;
    if (is_set()) return true;
    if (timeout <= std::chrono::nanoseconds::zero()) return false;
    // A fixed deadline keeps early wake-ups from stretching the wait.
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return is_set();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // 1,500,000,000 ns left becomes 1 s and 500,000,000 ns.
        const timespec relative{static_cast<std::time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        // Returns at once when the flag is no longer 0; a time-out, an
        // interruption or a spurious wake-up sends it round to look again.
        ::syscall(SYS_futex, word_of(flag_), FUTEX_WAIT_PRIVATE, 0u, &relative, nullptr, 0);
        if (is_set()) return true;
    }
}

}  // namespace kelvara
