// Recycled sample buffers: copies and transforms carry their values, a
// buffer comes back for the next copy once its last holder (on any thread)
// lets go and never while it is held, and arrays outlive their recycler.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "processing/analysis/sample_buffers.h"

namespace kelvara::analysis {
namespace {

TEST(SampleRecycler, CopiesAndTransformsCarryTheirValues) {
    const auto recycler = SampleRecycler::create();
    const std::vector<double> values{1.0, -2.0, 3.5};
    EXPECT_EQ(*recycler->copy(values), values);
    EXPECT_EQ(*recycler->transformed(values, 1.0, 2.0), (std::vector<double>{4.0, -2.0, 9.0}));
    EXPECT_TRUE(recycler->copy({})->empty());
    // A reused buffer holds exactly the new values, longer or shorter.
    EXPECT_EQ(*recycler->copy(std::vector<double>{7.0}), (std::vector<double>{7.0}));
    EXPECT_EQ(*recycler->transformed(std::vector<double>{1, 2, 3, 4, 5}, 0.0, -1.0),
              (std::vector<double>{-1, -2, -3, -4, -5}));
}

TEST(SampleRecycler, ABufferReturnsWhenItsLastHolderLetsGo) {
    const auto recycler = SampleRecycler::create();
    const std::vector<double> values(1000, 1.5);
    SampleArray first = recycler->copy(values);
    const double* storage = first->data();
    SampleArray holder = first;
    first.reset();
    // Still held: the next copy gets a buffer of its own and the held one stays intact.
    const SampleArray other = recycler->copy(std::vector<double>(1000, 2.0));
    EXPECT_NE(other->data(), storage);
    EXPECT_EQ(*holder, values);

    // Let go on another thread: the next copy of that size reuses it.
    std::thread([held = std::move(holder)]() mutable { held.reset(); }).join();
    EXPECT_EQ(recycler->copy(values)->data(), storage);
    // So does a scratch buffer, once its borrower is done.
    const double* scratch_storage = nullptr;
    {
        ScratchBuffer scratch = recycler->borrow(500);
        EXPECT_GE(scratch->capacity(), 500u);
        scratch_storage = scratch->data();
    }
    ScratchBuffer again = recycler->borrow(500);
    EXPECT_EQ(again->data(), scratch_storage);
}

TEST(SampleRecycler, ArraysOutliveTheirRecycler) {
    auto recycler = SampleRecycler::create();
    const SampleArray kept = recycler->copy(std::vector<double>{1, 2, 3});
    ScratchBuffer scratch = recycler->borrow(4);
    recycler.reset();
    EXPECT_EQ(*kept, (std::vector<double>{1, 2, 3}));
    scratch->assign({1, 2, 3, 4});
    EXPECT_EQ(scratch->size(), 4u);
}

}  // namespace
}  // namespace kelvara::analysis
