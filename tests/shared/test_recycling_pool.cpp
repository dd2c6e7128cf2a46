// The pools that recycle shared payloads on the live road.
#include "shared/threading/recycling_pool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kelvara {
namespace {

// A type of its own, so that no other test's objects are in its pool.
struct Samples {
    std::vector<double> values;
    void clear() { values.clear(); }
    std::size_t capacity() const { return values.capacity(); }
    using value_type = double;
};

TEST(RecyclingPool, ASharedObjectReturnsWhenItsLastHolderLetsGoOnAnyThread) {
    auto& pool = RecyclingPool<Samples>::instance();
    auto lease = pool.take();
    lease->values.assign(1000, 1.5);
    Samples* const object = lease.get();
    std::shared_ptr<const Samples> shared = RecyclingPool<Samples>::share(std::move(lease));
    std::shared_ptr<const Samples> second = shared;
    const std::size_t idle = pool.idle();
    shared.reset();
    EXPECT_EQ(pool.idle(), idle) << "still held";
    std::thread([held = std::move(second)]() mutable { held.reset(); }).join();
    EXPECT_EQ(pool.idle(), idle + 1);

    // The next take reuses it, emptied, with its capacity, and makes nothing.
    const std::size_t made = pool.created();
    auto again = pool.take();
    EXPECT_EQ(again.get(), object);
    EXPECT_TRUE(again->values.empty());
    EXPECT_GE(again->values.capacity(), 1000u);
    EXPECT_EQ(pool.created(), made);
}

TEST(RecyclingPool, ALeaseLetGoUnsharedReturnsToo) {
    auto& pool = RecyclingPool<Samples>::instance();
    Samples* object = nullptr;
    {
        auto lease = pool.take();
        object = lease.get();
    }
    const std::size_t made = pool.created();
    EXPECT_EQ(pool.take().get(), object);
    EXPECT_EQ(pool.created(), made);
}

}  // namespace
}  // namespace kelvara
