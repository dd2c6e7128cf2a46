// A stop event: a wait ends when the event is set (before or during the
// wait, for every waiter at once) and otherwise not before its time-out,
// whatever the duration type the caller waits with.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "shared/threading/stop_event.h"

namespace kelvara {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(StopEvent, UnsetWaitsLastTheirTimeOut) {
    StopEvent stop;
    for (const auto timeout : {Clock::duration(0), Clock::duration(-5ms), Clock::duration(1us),
                               Clock::duration(30ms)}) {
        const auto start = Clock::now();
        EXPECT_FALSE(stop.wait_for(timeout));
        EXPECT_GE(Clock::now() - start, timeout);
    }
    const auto start = Clock::now();
    EXPECT_FALSE(stop.wait_for(std::chrono::duration<double>(0.02)));
    EXPECT_GE(Clock::now() - start, 20ms);
    EXPECT_FALSE(stop.is_set());
}

TEST(StopEvent, SetEndsEveryWaitAtOnceAndStaysSet) {
    StopEvent stop;
    std::atomic<int> started{0};
    std::vector<std::thread> waiters;
    std::vector<char> woke(4, 0);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < woke.size(); ++i) {
        waiters.emplace_back([&, i] {
            ++started;
            // The longest waits a caller can ask for, in three types.
            if (i == 0)
                woke[i] = stop.wait_for(std::chrono::nanoseconds::max());
            else if (i == 1)
                woke[i] = stop.wait_for(std::chrono::hours::max());
            else
                woke[i] = stop.wait_for(60s);
        });
    }
    while (started.load() < static_cast<int>(woke.size())) std::this_thread::yield();
    stop.set();
    for (auto& w : waiters) w.join();
    EXPECT_LT(Clock::now() - start, 30s);
    for (std::size_t i = 0; i < woke.size(); ++i) EXPECT_TRUE(woke[i]) << "waiter " << i;
    EXPECT_TRUE(stop.is_set());
    stop.set();
    EXPECT_TRUE(stop.wait_for(0s));
    EXPECT_TRUE(stop.wait_for(60s));
}

}  // namespace
}  // namespace kelvara
