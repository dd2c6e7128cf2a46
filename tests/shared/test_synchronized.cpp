// A value reachable only under its lock: writers exclude each other and
// readers, a condition variable waits through the guard, const access reads.
#include "shared/threading/synchronized.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace kelvara {
namespace {

struct Pair {
    long first = 0;
    long second = 0;
};

constexpr int THREADS = 4;
constexpr int ROUNDS = 20000;

// Runs body(thread index) on THREADS threads at once and joins them.
template <typename Body>
void on_threads(Body body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) threads.emplace_back(body, t);
    for (auto& thread : threads) thread.join();
}

// Each way of writing under the lock: a read-modify-write that spans two
// statements is lost now and then unless the lock really holds throughout.
TEST(Synchronized, ConcurrentIncrementsThroughEveryWayInEndExact) {
    struct Way {
        const char* name;
        void (*increment)(Synchronized<Pair>&);
    };
    const Way ways[] = {
        {"guard",
         [](Synchronized<Pair>& p) {
             auto g = p.lock();
             const long seen = g->first;
             std::this_thread::yield();
             g->first = seen + 1;
             (*g).second += 2;
         }},
        {"with",
         [](Synchronized<Pair>& p) {
             p.with([](Pair& v) {
                 const long seen = v.first;
                 std::this_thread::yield();
                 v.first = seen + 1;
                 v.second += 2;
             });
         }},
        {"moved guard",
         [](Synchronized<Pair>& p) {
             auto taken = p.lock();
             auto g = std::move(taken);
             const long seen = g->first;
             std::this_thread::yield();
             g->first = seen + 1;
             g->second += 2;
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Synchronized<Pair> pair;
        on_threads([&](int) {
            for (int i = 0; i < ROUNDS / 10; ++i) way.increment(pair);
        });
        const Pair end = pair.with([](const Pair& v) { return v; });
        EXPECT_EQ(end.first, THREADS * (ROUNDS / 10));
        EXPECT_EQ(end.second, 2L * THREADS * (ROUNDS / 10));
    }
}

// A reader through a const object is locked out while a writer is half way:
// it never sees the two halves differ.
TEST(Synchronized, ConstAccessReadsUnderTheLockAndIsReadOnly) {
    Synchronized<Pair> pair;
    const Synchronized<Pair>& reader = pair;
    static_assert(std::is_same_v<decltype(*reader.lock()), const Pair&>);
    static_assert(std::is_same_v<decltype(reader.lock().operator->()), const Pair*>);
    static_assert(std::is_same_v<decltype(*pair.lock()), Pair&>);

    std::vector<long> torn(THREADS, 0);
    on_threads([&](int t) {
        for (int i = 0; i < ROUNDS; ++i) {
            if (t % 2 == 0) {
                auto g = pair.lock();
                ++g->first;
                std::this_thread::yield();
                ++g->second;
            } else if (t == 1) {
                const auto g = reader.lock();
                if (g->first != g->second) ++torn[t];
            } else {
                if (reader.with([](const Pair& v) { return v.first != v.second; })) ++torn[t];
            }
        }
    });
    EXPECT_EQ(torn, std::vector<long>(THREADS, 0));
    EXPECT_EQ(reader.lock()->first, ROUNDS * ((THREADS + 1) / 2));
}

// with() hands back fn's result, by value.
TEST(Synchronized, WithReturnsWhatTheFunctionReturns) {
    Synchronized<std::vector<std::string>> names(std::in_place, std::vector<std::string>{"a", "b"});
    EXPECT_EQ(names.with([](std::vector<std::string>& v) {
        v.push_back("c");
        return v.size();
    }),
              3u);
    const auto& read_only = names;
    EXPECT_EQ(read_only.with([](const std::vector<std::string>& v) { return v.back(); }), "c");
}

// A condition variable waits through the guard: it lets the lock go so the
// other thread can change the value, and holds it again when it returns.
TEST(Synchronized, ConditionVariableWaitsThroughTheGuard) {
    struct Mailbox {
        int posted = 0;
        int taken = 0;
    };
    Synchronized<Mailbox> box;
    std::condition_variable changed;
    constexpr int LETTERS = 200;

    std::thread poster([&] {
        for (int i = 1; i <= LETTERS; ++i) {
            auto g = box.lock();
            changed.wait(g.unique_lock(), [&] { return g->taken == g->posted; });
            g->posted = i;
            changed.notify_all();
        }
    });
    int last = 0;
    for (int i = 1; i <= LETTERS; ++i) {
        auto g = box.lock();
        changed.wait(g.unique_lock(), [&] { return g->posted > g->taken; });
        EXPECT_TRUE(g.unique_lock().owns_lock());
        EXPECT_EQ(g->posted, i) << "a letter was posted before the last was taken";
        last = g->taken = g->posted;
        changed.notify_all();
    }
    poster.join();
    EXPECT_EQ(last, LETTERS);
}

}  // namespace
}  // namespace kelvara
