// Waiting on an EventCount: a change published while the waiter tests, spins
// or sleeps always ends its wait, and nothing but the change or the deadline
// does.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shared/ipc/event_count.h"

namespace kelvara::ipc {
namespace {

using namespace std::chrono_literals;
using Clock = EventCount::Clock;

std::uint32_t sleepers_of(EventWords& words) { return std::atomic_ref<std::uint32_t>(words.sleepers).load(); }

// Waits (by yielding) until a waiter has declared itself asleep or has
// finished waiting.
void until_asleep(EventWords& words, const std::atomic<bool>& waiter_done) {
    while (sleepers_of(words) == 0 && !waiter_done.load()) std::this_thread::yield();
}

// A single change announced at one stage of the wait; the wait must end with
// it, long before its deadline.
TEST(EventCount, ChangeAnnouncedAtAnyStageEndsTheWait) {
    struct Case {
        std::string name;
        std::chrono::nanoseconds spin;
        bool before_wait;   // published before the waiter starts
        bool after_asleep;  // published once the waiter sleeps
    };
    const std::vector<Case> cases{
        {"published before the wait", 0ns, true, false},
        {"published while the waiter spins", 60s, false, false},
        {"published while the waiter sleeps", 0ns, false, true},
        {"published while the waiter may spin or sleep", 20us, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventWords words{};
        EventCount events(words);
        std::atomic<bool> changed{c.before_wait};
        std::atomic<bool> done{false};
        std::thread announcer;
        if (!c.before_wait) {
            announcer = std::thread([&] {
                if (c.after_asleep) until_asleep(words, done);
                changed.store(true);
                events.notify();
            });
        }
        const auto start = Clock::now();
        EXPECT_TRUE(events.wait_until([&] { return changed.load(); }, start + 60s, c.spin));
        done = true;
        EXPECT_LT(Clock::now() - start, 30s);
        if (announcer.joinable()) announcer.join();
        EXPECT_EQ(sleepers_of(words), 0u);
    }
}

// No change: the wait ends at its deadline, not before, also when notified
// for nothing or when the deadline has already passed.
TEST(EventCount, WaitWithoutTheChangeEndsAtTheDeadline) {
    struct Case {
        std::string name;
        std::chrono::milliseconds timeout;
        std::chrono::nanoseconds spin;
        bool notified_for_nothing;
    };
    const std::vector<Case> cases{
        {"deadline already passed", 0ms, 1ms, false},
        {"spin longer than the wait", 30ms, 10s, false},
        {"asleep until the deadline", 30ms, 0ns, false},
        {"woken with nothing to take", 60ms, 0ns, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventWords words{};
        EventCount events(words);
        std::atomic<bool> done{false};
        std::thread announcer;
        if (c.notified_for_nothing) {
            announcer = std::thread([&] {
                until_asleep(words, done);
                events.notify();
            });
        }
        int tests = 0;
        const auto start = Clock::now();
        EXPECT_FALSE(events.wait_until([&] { return ++tests, false; }, start + c.timeout, c.spin));
        done = true;
        EXPECT_GE(Clock::now() - start, c.timeout);
        EXPECT_GE(tests, 1);
        if (announcer.joinable()) announcer.join();
        EXPECT_EQ(sleepers_of(words), 0u);
    }
}

// A producer announcing many changes to consumers that wait for each in
// turn: a lost wake-up would leave a consumer waiting to its deadline.
TEST(EventCount, NoAnnouncementIsLostAmongMany) {
    struct Case {
        std::string name;
        int consumers;
        std::chrono::nanoseconds spin;
    };
    const std::vector<Case> cases{
        {"one consumer that always sleeps", 1, 0ns},
        {"one consumer that spins first", 1, 50us},
        {"three consumers that always sleep", 3, 0ns},
        {"three consumers that spin first", 3, 50us},
    };
    constexpr std::uint64_t CHANGES = 20000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventWords words{};
        EventCount events(words);
        std::atomic<std::uint64_t> published{0};
        std::atomic<int> missed{0};
        std::vector<std::thread> consumers;
        for (int k = 0; k < c.consumers; ++k) {
            consumers.emplace_back([&] {
                for (std::uint64_t seen = 1; seen <= CHANGES; ++seen) {
                    if (!events.wait_until([&] { return published.load() >= seen; }, Clock::now() + 20s, c.spin)) {
                        ++missed;
                        return;
                    }
                }
            });
        }
        for (std::uint64_t i = 1; i <= CHANGES; ++i) {
            published.store(i);
            events.notify();
            // Now and then let the consumers catch up and fall asleep, so
            // announcements meet sleeping consumers too (a consumer that gave
            // up never sleeps again).
            if (i % 1000 == 0 && i < CHANGES && c.spin == 0ns)
                while (sleepers_of(words) == 0 && missed.load() == 0) std::this_thread::yield();
        }
        for (auto& t : consumers) t.join();
        EXPECT_EQ(missed.load(), 0);
        EXPECT_EQ(sleepers_of(words), 0u);
    }
}

}  // namespace
}  // namespace kelvara::ipc
