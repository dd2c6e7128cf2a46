#include "shared/ipc/event_count.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kelvara::ipc {
namespace {

static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free,
              "event words must be lock-free to be shared between processes");

std::atomic_ref<std::uint32_t> event_word(std::uint32_t& w) { return std::atomic_ref<std::uint32_t>(w); }

// Shared futexes (no private flag): the words may be mapped by other processes.
long futex(std::uint32_t* address, int op, std::uint32_t value, const timespec* timeout) {
    return ::syscall(SYS_futex, address, op, value, timeout, nullptr, 0);
}

}  // namespace

void EventCount::pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
}

void EventCount::notify() {
    // Pairs with the fence in declare_sleeper(): either this load sees the
    // sleeper, or the sleeper's test of its condition sees the change
    // published before this call.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (event_word(words_->sleepers).load(std::memory_order_relaxed) == 0) return;
    event_word(words_->epoch).fetch_add(1, std::memory_order_seq_cst);
    futex(&words_->epoch, FUTEX_WAKE, INT_MAX, nullptr);
}

std::uint32_t EventCount::declare_sleeper() {
    event_word(words_->sleepers).fetch_add(1, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return event_word(words_->epoch).load(std::memory_order_seq_cst);
}

void EventCount::leave_sleepers() { event_word(words_->sleepers).fetch_sub(1, std::memory_order_seq_cst); }

void EventCount::sleep(std::uint32_t epoch, Clock::duration timeout) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    const timespec relative{static_cast<std::time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    // Returns at once when a notify moved the epoch after it was read; an
    // interruption or a spurious wake-up only sends the caller round again.
    futex(&words_->epoch, FUTEX_WAIT, epoch, &relative);
}

}  // namespace kelvara::ipc
