/*
 * Drives a sample buffer that keeps recent time/value pairs as they came and thins older ones to
 * an envelope of at most two samples per bucket of 64. Tests feed it through append() or extend(),
 * then read back size(), raw_from(), capacity(), check_at() and generation(). The size at which
 * retention is next tested is check_at(), so many expectations depend on how many samples went in
 * before. Times are fed in ascending order. Later tests cover storage: when it shrinks, when
 * clear() reuses it, and how a held snapshot() keeps older views readable.
 */
#include "ui/dashboard/widgets/common/channel_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

using kelvara::ui::ChannelBuffer;

namespace {

// A value with a distinct minimum and maximum in every bucket of 64.
double wave(std::int64_t i) { return static_cast<double>((i * 37) % 64) + static_cast<double>(i / 64) * 0.001; }

// Greedy match: j only moves forward through all, so the kept values must appear in their original
// order. The comparison is exact, so a value that was averaged or rounded fails, and a NaN in kept
// would not match anything.
bool is_subsequence(std::span<const double> kept, const std::vector<double>& all) {
    size_t j = 0;
    for (double v : kept) {
        while (j < all.size() && all[j] != v) ++j;
        if (j == all.size()) return false;
        // Steps past the matched sample so that one original cannot stand for two kept values.
        ++j;
    }
    return true;
}

}  // namespace

TEST(ChannelBuffer, RetentionAt1024HzReproducesTheWorkedExample) {
    ChannelBuffer buf(1.0);
    std::int64_t i = 0;
    for (; i < 8192; ++i) buf.append(static_cast<double>(i) / 1024.0, wave(i));
    // First test: 7167 aged, below the batch: nothing compacted.
    EXPECT_EQ(buf.size(), 8192);
    EXPECT_EQ(buf.generation(), 0u);
    // The test that found too little to compact sets the next one a batch further on: 8192 + 8192
    // = 16384.
    EXPECT_EQ(buf.check_at(), 16384);
    EXPECT_EQ(buf.capacity(), 8192);
    for (; i < 16384; ++i) buf.append(static_cast<double>(i) / 1024.0, wave(i));
    // The newest time is 16383/1024, so samples before index 15359 are older than one second. They
    // fill 239 whole buckets (15296 samples) with 63 left over. Each bucket keeps its minimum and
    // maximum, giving 478 + 63 = 541 samples ahead of the raw part, and 1025 raw samples bring the
    // total to 1566.
    EXPECT_EQ(buf.size(), 1566);
    EXPECT_EQ(buf.raw_from(), 541);
    EXPECT_EQ(buf.capacity(), 4096);
    // One step for the compaction and one for the move to smaller storage.
    EXPECT_EQ(buf.generation(), 2u);
    // The next test counts from the size after compaction: 1566 + 8192 = 9758.
    EXPECT_EQ(buf.check_at(), 9758);
    const auto [t, v] = buf.arrays();
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
    EXPECT_EQ(t.back(), 16383.0 / 1024.0);
}

// A window of 0 turns thinning off, so the buffer grows with its input, here 100000 + 1000
// samples, far past the size at which a windowed buffer would be tested.
TEST(ChannelBuffer, ZeroWindowNeverThinsAndOnlyClearChangesTheGeneration) {
    ChannelBuffer buf(0.0);
    std::vector<double> t(100000), v(100000);
    std::iota(t.begin(), t.end(), 0.0);
    std::iota(v.begin(), v.end(), 0.0);
    buf.extend(t, v);
    for (int k = 0; k < 1000; ++k) buf.append(1e6 + k, k);
    EXPECT_EQ(buf.size(), 101000);
    EXPECT_EQ(buf.generation(), 0u);
    const auto capacity = buf.capacity();
    buf.clear();
    EXPECT_EQ(buf.size(), 0);
    EXPECT_EQ(buf.generation(), 1u);
    // clear() keeps the allocation but puts the next test back at its starting value of 8192.
    EXPECT_EQ(buf.capacity(), capacity);
    EXPECT_EQ(buf.check_at(), 8192);
}

TEST(ChannelBuffer, BucketsOfEqualOrNonFiniteValuesKeepTheirFirstSample) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double fill : {5.0, nan}) {
        ChannelBuffer buf(1.0);
        std::vector<double> t(16384), v(16384);
        for (size_t i = 0; i < t.size(); ++i) {
            t[i] = static_cast<double>(i) * 1e-3;
            // Only the first bucket gets the fill value. In the next one wave() has its minimum at
            // index 64, so t[64] must directly follow the single sample kept from the first.
            v[i] = i < 64 ? fill : wave(static_cast<std::int64_t>(i));
        }
        buf.extend(std::span<const double>(t).first(8192), std::span<const double>(v).first(8192));
        buf.extend(std::span<const double>(t).subspan(8192), std::span<const double>(v).subspan(8192));
        const auto [bt, bv] = buf.arrays();
        ASSERT_GT(buf.generation(), 0u);
        EXPECT_EQ(bt[0], 0.0);
        EXPECT_EQ(bt[1], t[64]);  // the constant bucket kept one sample
        // NaN never equals itself, so the test compares whether both are NaN instead of comparing
        // the values.
        EXPECT_EQ(std::isnan(bv[0]), std::isnan(fill));
    }
}

TEST(ChannelBuffer, PartialBucketAtTheCutJoinsTheEnvelopeUntouched) {
    // 8200 aged samples with a batch of 8192: 128 whole buckets compacted,
    // the other 8 aged samples stay as they were.
    ChannelBuffer buf(1.0);
    std::vector<double> t, v;
    const std::int64_t aged = 8200, fresh = 1000;
    for (std::int64_t i = 0; i < aged; ++i) {
        t.push_back(static_cast<double>(i) * 1e-4);
        v.push_back(wave(i));
    }
    for (std::int64_t i = 0; i < fresh; ++i) {
        // The jump to 100 s fixes the aged count exactly: the old samples end at 0.8199 s, and the
        // cut lies near 99.1 s.
        t.push_back(100.0 + static_cast<double>(i) * 1e-4);
        v.push_back(wave(aged + i));
    }
    buf.extend(t, v);
    ASSERT_EQ(buf.generation(), 2u);  // the compaction, then the shrink it allowed
    // What remains after the 1000 fresh and 8 leftover samples is the envelope, at most 128 * 2 =
    // 256.
    const std::int64_t kept = buf.size() - fresh - 8;
    EXPECT_LE(kept, 256);
    EXPECT_EQ(buf.raw_from(), kept + 8);
    const auto [bt, bv] = buf.arrays();
    for (std::int64_t k = 0; k < 8; ++k) EXPECT_EQ(bt[static_cast<size_t>(kept + k)], t[static_cast<size_t>(8192 + k)]);
    EXPECT_TRUE(is_subsequence(bv, v));
}

TEST(ChannelBuffer, WindowChangeTestsOnTheNextAppendAndEmptyChunksDoNothing) {
    ChannelBuffer buf(0.0);
    for (int i = 0; i < 100000; ++i) buf.append(i * 1e-3, wave(i));
    const auto check = buf.check_at();
    buf.extend({}, {});
    EXPECT_EQ(buf.check_at(), check);
    EXPECT_EQ(buf.generation(), 0u);

    buf.set_raw_seconds(1.0);
    // Setting a window pulls the next test down to the current size, so a single append reaches
    // it.
    EXPECT_EQ(buf.check_at(), 100000);
    buf.append(100.0, 1.0);
    EXPECT_GT(buf.generation(), 0u);  // compacted on that one append
    // About 99000 samples have aged by then. Their envelope plus one second of raw samples comes
    // to roughly 4000.
    EXPECT_LT(buf.size(), 10000);
}

TEST(ChannelBuffer, ShrinksOnlyWhenThreeQuartersLieUnused) {
    struct Case {
        std::int64_t held;
        std::int64_t expected_capacity;
    };
    // A quarter of 1048576 is 262144. Holding 100001 samples is below that and shrinks the
    // storage, while 300001 is above it and leaves the storage alone.
    for (const Case c : {Case{100000, 262144}, Case{300000, 1048576}}) {
        ChannelBuffer buf(0.0);
        std::vector<double> t(1048576), v(1048576, 1.0);
        std::iota(t.begin(), t.end(), 0.0);
        buf.extend(t, v);
        ASSERT_EQ(buf.capacity(), 1048576);
        // clear() keeps the large allocation, which is how the test gets a mostly empty buffer
        // without any compaction.
        buf.clear();
        std::vector<double> t2(static_cast<size_t>(c.held)), v2(static_cast<size_t>(c.held), 1.0);
        std::iota(t2.begin(), t2.end(), 0.0);
        buf.extend(t2, v2);
        // A window so wide that nothing ages: only the shrink test acts.
        buf.set_raw_seconds(1e12);
        buf.append(static_cast<double>(c.held), 1.0);
        EXPECT_EQ(buf.capacity(), c.expected_capacity) << c.held;
    }
}

TEST(ChannelBuffer, LongRunsStayBoundedAndKeepOnlyAppendedSamples) {
    ChannelBuffer buf(2.0);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 1);
    std::vector<double> all;
    double now = 0;
    for (int chunk = 0; chunk < 4000; ++chunk) {
        std::vector<double> t(500), v(500);
        for (int k = 0; k < 500; ++k) {
            now += 1e-4;
            t[static_cast<size_t>(k)] = now;
            v[static_cast<size_t>(k)] = noise(rng);
        }
        all.insert(all.end(), v.begin(), v.end());
        buf.extend(t, v);
    }
    // 2 s of raw samples at 10 kHz plus a capped envelope.
    EXPECT_LT(buf.size(), 20000 + 1 + 8192 + 2 * 500000);
    const auto [bt, bv] = buf.arrays();
    EXPECT_TRUE(std::is_sorted(bt.begin(), bt.end()));
    // The tolerance takes in the rounding that builds up because now is a running sum of 1e-4
    // steps.
    EXPECT_GE(bt.back() - bt[static_cast<size_t>(buf.raw_from())], 2.0 - 1e-9);
    EXPECT_TRUE(is_subsequence(bv, all));
}

TEST(ChannelBuffer, ASnapshotKeepsItsSamplesThroughEveryLaterChange) {
    // Each change runs while a snapshot is held; the views taken with it must
    // still read the samples they saw (freed storage would be a use after
    // free, rewritten storage other values).
    struct Case {
        const char* name;
        double raw_seconds;
        std::int64_t before;  // samples at 1024 Hz when the snapshot is taken
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*change)(ChannelBuffer&);
    };
    const Case cases[] = {
        {"appends within the capacity", 0.0, 1000, [](ChannelBuffer& b) { b.append(1e6, 1.0); }},
        {"growth", 0.0, 4000,
         [](ChannelBuffer& b) {
             for (int i = 0; i < 20000; ++i) b.append(1e3 + i, i);
         }},
        {"compaction in place", 0.0, 12000,
         [](ChannelBuffer& b) {
             b.set_raw_seconds(1.0);
             b.append(12000.0 / 1024.0, 0.5);
         }},
        {"growth, compaction and shrinking", 1.0, 8192,
         [](ChannelBuffer& b) {
             // The added 0.5 keeps new values different from those in the snapshot, so a slot
             // written over would show in the comparison.
             for (std::int64_t i = 8192; i < 16384; ++i) b.append(static_cast<double>(i) / 1024.0, wave(i) + 0.5);
         }},
        {"clear and refill", 0.0, 3000,
         [](ChannelBuffer& b) {
             b.clear();
             // wave() is never negative, so a -1.0 read through the old views would mean that the
             // refill reused storage still held.
             for (int i = 0; i < 3000; ++i) b.append(i, -1.0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelBuffer buf(c.raw_seconds);
        for (std::int64_t i = 0; i < c.before; ++i) buf.append(static_cast<double>(i) / 1024.0, wave(i));
        const auto [t, v] = buf.arrays();
        // Deep copies taken before the change. The spans t and v point into the buffer's storage
        // and are what the test reads again afterwards.
        const std::vector<double> times(t.begin(), t.end());
        const std::vector<double> values(v.begin(), v.end());
        auto snapshot = buf.snapshot();
        c.change(buf);
        EXPECT_EQ(std::vector<double>(t.begin(), t.end()), times);
        EXPECT_EQ(std::vector<double>(v.begin(), v.end()), values);
        // Let go, the buffer goes on as before.
        snapshot.reset();
        // Read after the change, since the cases end at very different times; adding 1.0 keeps the
        // times ascending.
        const double last = buf.arrays().first.back();
        buf.append(last + 1.0, 42.0);
        EXPECT_EQ(buf.arrays().first.back(), last + 1.0);
        EXPECT_EQ(buf.arrays().second.back(), 42.0);
    }
}

TEST(ChannelBuffer, WithoutASnapshotAClearRefillsTheSameStorage) {
    ChannelBuffer buf(0.0);
    for (int i = 0; i < 100; ++i) buf.append(i, i);
    // The address is kept for comparison only. An equal address after the refill shows that a
    // snapshot already released does not force new storage.
    const double* storage = buf.arrays().first.data();
    { const auto released = buf.snapshot(); }
    buf.clear();
    buf.append(0.0, 1.0);
    EXPECT_EQ(buf.arrays().first.data(), storage);
}

