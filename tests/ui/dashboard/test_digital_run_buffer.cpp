// A Digital Plot member's kept samples: only what a step drawing can tell
// apart, the same samples step_reduce keeps from the whole series.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include "ui/dashboard/widgets/digital_plot/digital_plot_constants.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_reduce.h"
#include "ui/dashboard/widgets/digital_plot/digital_run_buffer.h"

namespace kelvara::ui {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// NaN compares unequal to itself, so a plain == would report a difference where both sides hold
// the same break. Infinities of one sign compare equal and need no case of their own.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

::testing::AssertionResult keeps_like_step_reduce(const DigitalRunBuffer& buffer, const std::vector<double>& t,
                                                  const std::vector<double>& v) {
    // The whole received series is reduced afresh as the reference, so a match means that dropping
    // samples as they arrive loses nothing that hindsight would have kept.
    const StepSeries want = step_reduce(t, v);
    // Sizes are compared first, which keeps the indexing of the reference below in range.
    if (buffer.size() != want.times.size()) {
        return ::testing::AssertionFailure() << "kept " << buffer.size() << ", step_reduce keeps " << want.times.size();
    }
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        if (buffer.times()[i] != want.times[i] || !same(buffer.values()[i], want.values[i])) {
            return ::testing::AssertionFailure()
                   << "differs at " << i << ": (" << buffer.times()[i] << ", " << buffer.values()[i] << ") vs ("
                   << want.times[i] << ", " << want.values[i] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(DigitalRunBuffer, KeepsTransitionsBreaksAndTheNewestSample) {
    struct Case {
        const char* what;
        std::vector<double> values;
        std::vector<double> kept_times;
    };
    // Times are the sample indexes. In {0, 0, 1, 1, 1, 0} the runs start at 0, 2 and 5, and 5 is
    // also the newest, so it is listed once. In the break case 2 is the last sample before the NaN
    // at 3, and 4 stays although its value equals the one before the break, because a run never
    // continues across a break.
    const Case cases[] = {
        {"a run keeps its first sample and the newest", {0, 0, 0, 0}, {0, 3}},
        {"transitions", {0, 0, 1, 1, 1, 0}, {0, 2, 5}},
        {"the sample before a break stays", {1, 1, 1, NaN, 1, 1}, {0, 2, 3, 4, 5}},
        {"infinities differ from themselves", {Inf, Inf, 2, 2}, {0, 1, 2, 3}},
        {"always changing: every sample", {0, 1, 0, 1}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DigitalRunBuffer buffer;
        std::vector<double> t;
        for (std::size_t i = 0; i < c.values.size(); ++i) t.push_back(static_cast<double>(i));
        buffer.append(t, c.values);
        EXPECT_EQ(std::vector<double>(buffer.times().begin(), buffer.times().end()), c.kept_times);
        // Dropped samples count too: the first case receives 4 and keeps 2.
        EXPECT_EQ(buffer.received(), c.values.size());
    }
}

// Random bit-like and multi-level signals with runs and breaks, appended in
// random batch sizes: the buffer holds what step_reduce keeps of everything
// received, after every batch.
TEST(DigitalRunBuffer, AgreesWithStepReduceOnRandomStreams) {
    // A fixed seed makes a failing stream come back on the next run.
    std::mt19937 rng(46);
    for (int stream = 0; stream < 40; ++stream) {
        SCOPED_TRACE(stream);
        // The top level is 1, 2, 4, 8 or 16. With a top of 1 the signal changes at most once, from
        // the initial 0 to 1, so those streams are almost one long run.
        std::uniform_int_distribution<int> levels(1, 1 << (stream % 5));
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        // A redraw may hit the same level again, so real repeats are more frequent than this
        // chance alone.
        const double hold = unit(rng) * 0.95;  // chance a sample repeats the last value
        const double breaks = stream % 3 == 0 ? 0.02 : 0.0;
        DigitalRunBuffer buffer;
        std::vector<double> t, v;
        double value = 0.0;
        double now = 0.0;
        // The limit is tested between batches, so a stream ends with 3000 to 3299 samples.
        while (t.size() < 3000) {
            const std::size_t batch = std::uniform_int_distribution<std::size_t>(1, 300)(rng);
            std::vector<double> bt, bv;
            for (std::size_t i = 0; i < batch; ++i) {
                now += 2e-4;
                const double r = unit(rng);
                // A break leaves the current value untouched, so the signal can resume at the
                // level it had before, and that first sample must still be kept.
                if (r < breaks) {
                    bv.push_back(r < breaks / 2 ? NaN : Inf);
                } else {
                    if (unit(rng) >= hold) value = static_cast<double>(levels(rng));
                    bv.push_back(value);
                }
                bt.push_back(now);
            }
            buffer.append(bt, bv);
            t.insert(t.end(), bt.begin(), bt.end());
            v.insert(v.end(), bv.begin(), bv.end());
            // Checked after every batch because the newest sample is kept only provisionally: if
            // the next batch continues its run, it has to give way.
            ASSERT_TRUE(keeps_like_step_reduce(buffer, t, v));
        }
    }
}

// A slice of the kept samples reduces to what step_reduce makes of the same
// slice, for windows anywhere in streams long enough for the stride cap,
// with samples appended between one reduction and the next.
TEST(DigitalRunBuffer, ReducesASliceLikeStepReduce) {
    std::mt19937 rng(4646);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // One result object serves every window of every stream, so a reduction must fully replace
    // what a larger one left behind, also when the window is empty.
    StepSeries fast;
    for (int stream = 0; stream < 6; ++stream) {
        SCOPED_TRACE(stream);
        const double hold = stream % 2 == 0 ? 0.0 : 0.6;
        const double breaks = stream % 3 == 0 ? 0.01 : 0.0;
        DigitalRunBuffer buffer;
        double value = 0.0;
        double now = 0.0;
        // Kept samples are counted here, not received ones, so streams with repeats take in more
        // before they end.
        while (buffer.size() < 3 * MAX_DIGITAL_SEGMENTS) {
            const std::size_t batch = std::uniform_int_distribution<std::size_t>(1, 9000)(rng);
            for (std::size_t i = 0; i < batch; ++i) {
                now += 2e-4;
                const double r = unit(rng);
                if (r < breaks) {
                    // Samples go in one at a time here, while the test above appends whole
                    // batches.
                    buffer.append(now, r < breaks / 2 ? NaN : Inf);
                    continue;
                }
                if (unit(rng) >= hold) value = static_cast<double>(std::uniform_int_distribution<int>(0, 3)(rng));
                buffer.append(now, value);
            }
            const std::size_t n = buffer.size();
            // The upper bound n is included because windows are half-open, so n is a valid end.
            std::uniform_int_distribution<std::size_t> index(0, n);
            // The windows {n - 1, n} and {0, 1} need at least one kept sample, which holds since a
            // batch is never empty.
            std::vector<std::pair<std::size_t, std::size_t>> windows{{0, n}, {0, 0}, {n - 1, n}, {0, 1}};
            for (int k = 0; k < 3; ++k) {
                const std::size_t a = index(rng);
                const std::size_t b = index(rng);
                windows.emplace_back(std::min(a, b), std::max(a, b));
            }
            for (const auto& [lo, hi] : windows) {
                SCOPED_TRACE(::testing::Message() << "[" << lo << ", " << hi << ") of " << n);
                buffer.reduce(lo, hi, fast);
                const StepSeries want =
                    step_reduce(buffer.times().subspan(lo, hi - lo), buffer.values().subspan(lo, hi - lo));
                // Times never hold NaN, so the vectors compare directly; the values need same().
                ASSERT_EQ(fast.times, want.times);
                ASSERT_EQ(fast.values.size(), want.values.size());
                for (std::size_t i = 0; i < want.values.size(); ++i) {
                    ASSERT_TRUE(same(fast.values[i], want.values[i])) << i;
                }
            }
        }
    }
}

TEST(DigitalRunBuffer, ClearStartsOver) {
    DigitalRunBuffer buffer;
    // Two equal samples leave the second as a tail that a further equal one would replace, which
    // is the state the clear has to wipe.
    buffer.append(0.0, 1.0);
    buffer.append(1.0, 1.0);
    buffer.clear();
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.received(), 0u);
    // A provisional tail from before the clear must not swallow the new first sample.
    buffer.append(5.0, 1.0);
    buffer.append(6.0, 1.0);
    EXPECT_EQ(std::vector<double>(buffer.times().begin(), buffer.times().end()), (std::vector<double>{5.0, 6.0}));
}

// The readout of a row: the value held at a time agrees with the step
// drawing, the new value from its transition on.
TEST(DigitalRunBuffer, ValueHeldAtATime) {
    DigitalRunBuffer buffer;
    EXPECT_FALSE(buffer.value_at(0.0)) << "no samples";
    EXPECT_FALSE(buffer.latest());
    // Only the samples at 1, 3 and 4 are kept, so the value at 2.999 comes from the one at 1.
    buffer.append(std::vector<double>{1, 2, 3, 4}, std::vector<double>{5, 5, 7, 7});
    struct Case {
        double t;
        std::optional<double> value;
    };
    // Both ends are inclusive: 1.0 and 4.0 have values, while 0.5 and 4.5 lie outside the samples
    // and give nothing, not the nearest value.
    for (const Case c : {Case{0.5, std::nullopt}, Case{1.0, 5.0}, Case{2.999, 5.0}, Case{3.0, 7.0}, Case{4.0, 7.0},
                         Case{4.5, std::nullopt}}) {
        EXPECT_EQ(buffer.value_at(c.t), c.value) << c.t;
    }
    EXPECT_EQ(buffer.latest(), 7.0);
}

}  // namespace
}  // namespace kelvara::ui
