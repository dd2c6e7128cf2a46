#pragma once
// A value together with the mutex that guards it: the value is reachable
// only through a guard that holds the lock, so what the lock protects is
// written in the type rather than in a comment.
//
//   struct Tallies { int hits = 0; int misses = 0; };
//   Synchronized<Tallies> tallies;
//
//   tallies.lock()->hits += 1;                     // locked for the statement
//   {
//       auto t = tallies.lock();                   // locked for the block
//       t->misses = t->hits;
//   }
//   const int hits = tallies.with([](Tallies& t) { return t.hits; });
//   auto t = tallies.lock();                       // a condition variable
//   changed.wait(t.unique_lock(), [&] { return t->hits > 0; });
//
// A const Synchronized locks too (the mutex is its own business) and hands
// out the value as const, so const member functions read under the lock.

#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

namespace kelvara {

template <typename T, typename Mutex = std::mutex>
class Synchronized {
public:
    // Holds the lock for as long as it lives and reaches the value through
    // * and ->. U is T, or const T for a guard taken through a const object.
    template <typename U>
    class Guard {
    public:
        Guard(Guard&& other) noexcept : value_(std::exchange(other.value_, nullptr)), lock_(std::move(other.lock_)) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;

        U& operator*() const noexcept { return *value_; }
        U* operator->() const noexcept { return value_; }

        // The held lock, for a condition variable to release while it waits
        // and take again before it returns. Leave it locked.
        std::unique_lock<Mutex>& unique_lock() noexcept { return lock_; }

    private:
        friend class Synchronized;
        Guard(U& value, Mutex& mutex) : value_(&value), lock_(mutex) {}

        U* value_;
        std::unique_lock<Mutex> lock_;
    };

    using Locked = Guard<T>;
    using ConstLocked = Guard<const T>;

    Synchronized() = default;
    explicit Synchronized(T value) : value_(std::move(value)) {}
    template <typename... Args>
    explicit Synchronized(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
    Synchronized(const Synchronized&) = delete;
    Synchronized& operator=(const Synchronized&) = delete;

    [[nodiscard]] Locked lock() { return Locked(value_, mutex_); }
    [[nodiscard]] ConstLocked lock() const { return ConstLocked(value_, mutex_); }

    // Runs fn on the value under the lock and returns what it returns. A
    // reference into the value would outlive the lock, so fn returns a value.
    template <typename F>
    std::invoke_result_t<F&&, T&> with(F&& fn) {
        static_assert(!std::is_reference_v<std::invoke_result_t<F&&, T&>>, "with() must not hand out the value");
        const auto guard = lock();
        return std::invoke(std::forward<F>(fn), *guard);
    }
    template <typename F>
    std::invoke_result_t<F&&, const T&> with(F&& fn) const {
        static_assert(!std::is_reference_v<std::invoke_result_t<F&&, const T&>>, "with() must not hand out the value");
        const auto guard = lock();
        return std::invoke(std::forward<F>(fn), *guard);
    }

private:
    mutable Mutex mutex_;
    T value_;
};

}  // namespace kelvara
