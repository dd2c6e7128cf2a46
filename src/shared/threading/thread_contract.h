#pragma once
// Thread contracts as code. An entry point that may run on one thread only
// states it with a check:
//
//   assert_ui_thread()    the user-interface thread: the thread of the
//                         application object (the event bus lives there), or
//                         the process's main thread while there is none;
//   ThreadOwner           the one thread an object is used from: the thread
//                         of its first check, until release() hands it over.
//
// Builds with KELVARA_THREAD_CHECKS (the sanitizer and test builds) stop the
// program at a broken contract: a report naming the contract, the function
// and both threads goes to stderr, then abort(). Aborting rather than
// throwing, because the call is a programming error that may already have
// raced, many callers turn exceptions into a message box or a log line (which
// would hide it), and several checked functions run as Qt slots or in
// destructors, where an exception cannot pass. Other builds compile the
// checks away: the functions are empty and ThreadOwner holds nothing.
#include <atomic>
#include <source_location>
#include <type_traits>

namespace kelvara {

#ifdef KELVARA_THREAD_CHECKS
inline constexpr bool THREAD_CHECKS = true;
#else
inline constexpr bool THREAD_CHECKS = false;
#endif

// True on the user-interface thread (see above). Works with Qt Core alone.
bool on_ui_thread();

// Reports the broken contract and aborts. `owner_tid` 0: the user-interface
// thread.
[[noreturn]] void thread_contract_broken(const char* contract, long owner_tid, const std::source_location& where);

// Stops the program unless called on the user-interface thread.
inline void assert_ui_thread(const std::source_location& where = std::source_location::current()) {
    if constexpr (THREAD_CHECKS) {
        if (!on_ui_thread()) thread_contract_broken("runs on the user-interface thread only", 0, where);
    }
}

// The owning thread of one object. Put it in the object as
// `[[no_unique_address]] ThreadOwner owner_{"what it is"};` and check at each
// entry point that must not race. A copy starts without an owner; an
// assignment keeps the owner of the object assigned to.
class ThreadOwner {
public:
#ifdef KELVARA_THREAD_CHECKS
    // `what` names the object in the report ("a channel buffer"); it must
    // outlive the owner (a string literal).
    explicit ThreadOwner(const char* what) noexcept : what_(what) {}
    ThreadOwner(const ThreadOwner& other) noexcept : what_(other.what_) {}
    ThreadOwner& operator=(const ThreadOwner&) noexcept { return *this; }

    // The first check binds the calling thread; a later one on another thread
    // stops the program.
    void check(const std::source_location& where = std::source_location::current()) const;
    // Ownership moves on (a worker built on one thread and run on another):
    // the next check binds its thread.
    void release() noexcept { owner_tid_.store(0, std::memory_order_release); }

private:
    const char* what_;
    mutable std::atomic<long> owner_tid_{0};
#else
    explicit constexpr ThreadOwner(const char*) noexcept {}
    void check(const std::source_location& = std::source_location::current()) const {}
    void release() noexcept {}
#endif
};
static_assert(THREAD_CHECKS || std::is_empty_v<ThreadOwner>, "an unchecked owner costs nothing");

}  // namespace kelvara
