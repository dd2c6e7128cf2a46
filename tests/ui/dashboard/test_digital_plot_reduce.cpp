// What a Digital Plot row draws: window slices, step reduction, the combined
// value of a bus (checked against numpy), step lines, value keys and time
// axis ticks; and the shapes of markers and bus segments.
#include "ui/dashboard/widgets/digital_plot/digital_plot_constants.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_reduce.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_shapes.h"

#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <fstream>
#include <limits>
#include <numeric>
#include <sstream>

namespace kelvara::ui {
namespace {

// A NaN value marks a break in a series, where nothing is drawn.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Times that equal their own index let the tests use a kept time to look up the sample it came
// from.
std::vector<double> iota(std::size_t n) {
    std::vector<double> v(n);
    std::iota(v.begin(), v.end(), 0.0);
    return v;
}

// Element-wise equality where NaN matches NaN.
::testing::AssertionResult same_values(const std::vector<double>& got, const std::vector<double>& want) {
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure() << "size " << got.size() << " != " << want.size();
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        // NaN compares unequal even to itself, so a plain vector comparison would fail on every
        // break. Infinities need no such care.
        const bool both_nan = std::isnan(got[i]) && std::isnan(want[i]);
        if (!both_nan && got[i] != want[i]) {
            return ::testing::AssertionFailure() << "at " << i << ": " << got[i] << " != " << want[i];
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(DigitalReduce, WindowSlice) {
    struct Case {
        std::vector<double> times;
        double x_min, x_max;
        std::pair<std::size_t, std::size_t> expected;
    };
    const auto t10 = iota(10);
    // The results are half-open index ranges with one extra sample on each side. For 2.5..5.5 the
    // samples 3, 4 and 5 are inside; 2 is added because its value holds into the window and 6
    // because the line runs on to it, giving {2, 7}. A window that misses the data still gets one
    // sample; only an empty series gives an empty range.
    const Case cases[] = {
        {t10, 2.5, 5.5, {2, 7}},
        {t10, 2.0, 5.0, {1, 7}},    // samples on the edges count as inside
        {t10, -5.0, 20.0, {0, 10}}, // never beyond the array
        {t10, 20.0, 30.0, {9, 10}}, // right of everything: the last sample holds
        {t10, -9.0, -5.0, {0, 1}},  // left of everything: the first sample
        {{}, 0.0, 1.0, {0, 0}},
        {{3.0}, 0.0, 1.0, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x_min << ".." << c.x_max);
        EXPECT_EQ(window_slice(c.times, c.x_min, c.x_max), c.expected);
    }
}

TEST(DigitalReduce, StepReduceKeepsEveryTransition) {
    struct Case {
        const char* what;
        std::vector<double> values;
        std::vector<double> kept_times;  // times are the sample indices
    };
    // In the first case 0 is kept as the start, 2 because the value becomes 1, and 5 because it
    // changes back and is also the last. Sample 1 and samples 3 and 4 repeat the value before them
    // and go. Next to a NaN a repeat is kept as well, so the run before the break keeps its true
    // end.
    const Case cases[] = {
        {"runs collapse to their first sample, the last stays", {0, 0, 1, 1, 1, 0}, {0, 2, 5}},
        {"the sample before a break and both around it stay", {1, 1, 1, NaN, 1, 1}, {0, 2, 3, 4, 5}},
        {"a constant keeps its ends", {4, 4, 4, 4}, {0, 3}},
        {"consecutive breaks all stay", {2, NaN, NaN, 2, 2}, {0, 1, 2, 3, 4}},
        {"infinities differ from themselves", {Inf, Inf, 1, 1, 1}, {0, 1, 2, 4}},
        {"one sample", {7}, {0}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t = iota(c.values.size());
        const StepSeries out = step_reduce(t, c.values);
        EXPECT_EQ(out.times, c.kept_times);
        std::vector<double> want;
        // Kept samples must carry their original values, so the expected ones are looked up in the
        // input by index.
        for (double k : c.kept_times) want.push_back(c.values[static_cast<std::size_t>(k)]);
        EXPECT_TRUE(same_values(out.values, want));
    }
}

TEST(DigitalReduce, StepReduceCapsAlwaysChangingData) {
    struct Case {
        std::size_t n;
        std::size_t kept;
        double stride;
    };
    // The stride is n / 20000 rounded up: 50000 gives 3, so the indices 0, 3, ... 49998 are kept
    // and 49999 is added. Just above the cap the stride jumps to 2 and about half the samples go.
    const Case cases[] = {
        {20000, 20000, 1},     // at the cap: nothing thinned
        {20001, 10001, 2},     // stride 2 reaches n - 1 = 20000 on its own
        {50000, 16668, 3},     // 16,667 strided samples plus the last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<double> v(c.n);
        // Alternating values make every sample a transition, so nothing collapses and only the cap
        // can thin the series.
        for (std::size_t i = 0; i < c.n; ++i) v[i] = static_cast<double>(i % 2);
        const StepSeries out = step_reduce(iota(c.n), v);
        ASSERT_EQ(out.times.size(), c.kept);
        EXPECT_EQ(out.times.front(), 0.0);
        EXPECT_EQ(out.times.back(), static_cast<double>(c.n - 1));
        // The second kept time is the stride itself, because times are indices and the first is 0.
        EXPECT_EQ(out.times[1], c.stride);
        for (std::size_t i = 0; i < out.times.size(); ++i) {
            ASSERT_EQ(out.values[i], v[static_cast<std::size_t>(out.times[i])]);
        }
    }
}

TEST(DigitalReduce, StepReduceReusesItsOutput) {
    StepSeries out;
    const std::vector<double> v{0, 1, 0, 1};
    step_reduce(iota(4), v, out);
    // The first call keeps all four samples and the second only 0 and 3, so the vector already has
    // the capacity. An unchanged address shows that repeated calls with the same output do not
    // allocate again.
    const double* data = out.times.data();
    step_reduce(iota(4), std::vector<double>{5, 5, 5, 6}, out);
    EXPECT_EQ(out.times, (std::vector<double>{0, 3}));
    EXPECT_EQ(out.times.data(), data) << "a smaller result fits the buffer it had";
}

TEST(DigitalReduce, BusMergeExamples) {
    struct Case {
        const char* what;
        std::vector<std::vector<double>> times, values;
        std::vector<std::pair<int, int>> bits;
        std::vector<double> want_t, want_v;
    };
    // A member's value is cut to its width, shifted by its offset and added. In the third case 3
    // in one bit becomes 1, and 1 << 4 is 16, together 17. In the break case the second member
    // changes at 2, but the first still holds its NaN from 1, so the bus stays NaN until 3, where
    // 1 + 2 = 3.
    const Case cases[] = {
        {"a bit without a sample yet reads 0", {{0}, {5}}, {{1}, {1}}, {{0, 1}, {1, 1}}, {0, 5}, {1, 3}},
        {"shared timestamps merge", {{0, 1, 2}, {0, 2}}, {{1, 0, 0}, {0, 1}}, {{0, 1}, {1, 1}}, {0, 1, 2}, {1, 0, 2}},
        {"each member is cut to its width", {{0}, {0}}, {{3}, {1}}, {{0, 1}, {4, 1}}, {0}, {17}},
        {"a signed member adds its two's complement bits, not a negative number",
         {{0}, {0}, {0}}, {{3}, {-1}, {2}}, {{0, 3}, {3, 2}, {5, 2}}, {0}, {91}},
        {"a break holds until the member's next sample",
         {{0, 1, 3}, {0, 2}}, {{1, NaN, 1}, {0, 1}}, {{0, 1}, {1, 1}}, {0, 1, 2, 3}, {1, NaN, NaN, 3}},
        {"a member beyond the bits adds nothing, but its times count",
         {{0}, {4}}, {{1}, {1}}, {{0, 1}}, {0, 4}, {1, 1}},
        {"no series", {}, {}, {}, {}, {}},
        {"no timestamps", {{}, {}}, {{}, {}}, {{0, 1}, {1, 1}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MemberSeries> members;
        for (std::size_t k = 0; k < c.times.size(); ++k) members.push_back({c.times[k], c.values[k]});
        const StepSeries out = merge_bus_samples(members, c.bits);
        EXPECT_EQ(out.times, c.want_t);
        EXPECT_TRUE(same_values(out.values, c.want_v));
    }
}

// Random buses whose combined series numpy computed with searchsorted
// (tests/fixtures/digital/make_bus_merge_golden.py).
TEST(DigitalReduce, BusMergeMatchesNumpy) {
    std::ifstream in(kelvara::testing::fixtures_dir() / "digital" / "bus_merge_golden.txt");
    ASSERT_TRUE(in) << "golden file missing";
    std::string line;
    // Each row is a time and a value. Both are read as words and converted with strtod, which
    // accepts nan and inf, whereas stream extraction into a double does not.
    const auto read_series = [&](std::size_t count, std::vector<double>& t, std::vector<double>& v) {
        for (std::size_t i = 0; i < count; ++i) {
            std::getline(in, line);
            std::istringstream row(line);
            std::string a, b;
            row >> a >> b;
            t.push_back(std::strtod(a.c_str(), nullptr));
            v.push_back(std::strtod(b.c_str(), nullptr));
        }
    };
    // The output and the scratch serve all cases in turn, so leftovers from an earlier, larger
    // case would show up as wrong values or a wrong length.
    StepSeries out;
    BusMergeScratch scratch;
    int cases = 0;
    // A case is a head line with its name and member count, then for each member a line with
    // offset, width and sample count followed by its rows, and last an expect line with its rows.
    while (std::getline(in, line)) {
        std::istringstream head(line);
        std::string word, name;
        std::size_t n_members = 0;
        head >> word >> name >> n_members;
        // The counts alone say where the next line of each kind is. After a mismatch the reading
        // position is lost, so the test stops here.
        ASSERT_EQ(word, "case");
        SCOPED_TRACE(name);
        std::vector<std::vector<double>> times(n_members), values(n_members);
        std::vector<std::pair<int, int>> bits;
        for (std::size_t k = 0; k < n_members; ++k) {
            std::getline(in, line);
            std::istringstream m(line);
            int offset = 0, width = 0;
            std::size_t count = 0;
            m >> word >> offset >> width >> count;
            ASSERT_EQ(word, "member");
            bits.emplace_back(offset, width);
            read_series(count, times[k], values[k]);
        }
        std::getline(in, line);
        std::istringstream e(line);
        std::size_t expected_count = 0;
        e >> word >> expected_count;
        ASSERT_EQ(word, "expect");
        std::vector<double> want_t, want_v;
        read_series(expected_count, want_t, want_v);

        // The member list is built once all series of the case have been read in full.
        std::vector<MemberSeries> members;
        for (std::size_t k = 0; k < n_members; ++k) members.push_back({times[k], values[k]});
        merge_bus_samples(members, bits, out, scratch);
        EXPECT_TRUE(same_values(out.times, want_t));
        EXPECT_TRUE(same_values(out.values, want_v));
        ++cases;
    }
    // A file without cases would otherwise pass without checking anything.
    EXPECT_GT(cases, 0);
}

TEST(DigitalReduce, CapStride) {
    struct Case {
        std::size_t n, limit;
        std::vector<std::size_t> expected;
    };
    // The stride is n / limit rounded up, so 7 and 8 with a limit of 3 both use 3. Adding the last
    // index can make the result one longer than the limit: 8 gives four indices.
    const Case cases[] = {
        {5, 5, {0, 1, 2, 3, 4}},
        {7, 3, {0, 3, 6}},     // the last is a multiple of the stride
        {8, 3, {0, 3, 6, 7}},  // the last is added
        {0, 3, {}},
        {1, 3, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.n << " / " << c.limit);
        EXPECT_EQ(cap_stride(c.n, c.limit), c.expected);
    }
}

TEST(DigitalReduce, StepLineSegments) {
    using S = LineSegment;
    struct Case {
        const char* what;
        std::vector<double> xs, levels;
        double left, right;
        std::vector<S> expected;
    };
    // In the first case the level 5 is led in from the left edge to 10 and held to 20, where a
    // vertical drops to 1. The sample at 30 has the same level and adds no vertical, and its level
    // runs on to the right edge. In the third case -10 moves to 0, which leaves no lead-in, and 60
    // moves to 40, so its step is drawn on the right edge.
    const Case cases[] = {
        {"lead-in, steps and trail-out",
         {10, 20, 30}, {5, 1, 1}, 0, 40,
         {{0, 5, 10, 5}, {10, 5, 20, 5}, {20, 5, 20, 1}, {20, 1, 30, 1}, {30, 1, 40, 1}}},
        {"a break is never bridged",
         {10, 20, 30}, {5, NaN, 5}, 0, 40,
         {{0, 5, 10, 5}, {30, 5, 40, 5}}},
        {"samples beyond the edges are clamped to them",
         {-10, 20, 60}, {1, 2, 3}, 0, 40,
         {{0, 1, 20, 1}, {20, 1, 20, 2}, {20, 2, 40, 2}, {40, 2, 40, 3}}},
        {"a run ending before a break stops at its own last sample",
         {10, 20, 25, 30}, {1, 1, NaN, 2}, 0, 40,
         {{0, 1, 10, 1}, {10, 1, 20, 1}, {30, 2, 40, 2}}},
        {"no samples", {}, {}, 0, 40, {}},
        {"only breaks", {10, 20}, {NaN, NaN}, 0, 40, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = step_line_segments(c.xs, c.levels, c.left, c.right);
        EXPECT_EQ(got, c.expected);
        for (const S& s : got) EXPECT_TRUE(s.x1 == s.x2 || s.y1 == s.y2) << "never diagonal";
    }
}

TEST(DigitalReduce, AliasKey) {
    struct Case {
        double value;
        std::optional<std::int64_t> key;
    };
    // Ties round to the even neighbour: 2.5 goes to 2, but 3.5 goes to 4. Values without a 64-bit
    // key give none. 9223372036854775808 is 2^63, one more than the largest key, while -2^63 is
    // exactly the smallest and is still valid.
    const Case cases[] = {
        {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {7.0, 7}, {-3.0, -3},
        {NaN, std::nullopt}, {Inf, std::nullopt}, {-Inf, std::nullopt},
        {1e19, std::nullopt}, {9223372036854775808.0, std::nullopt}, {-9223372036854775808.0, INT64_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(alias_key(c.value), c.key);
    }
}

TEST(DigitalReduce, NiceTickStep) {
    struct Case {
        double m, step;
    };
    // The step is the largest of 1, 2 or 5 times a power of ten that is not above m: 4.99 gives 2
    // and 1234 gives 1000. Zero, negative and non-finite input falls back to 1, so the result is
    // always usable as a step.
    const Case cases[] = {
        {0.3, 0.2}, {7, 5}, {10, 10}, {1, 1}, {1.99, 1}, {2, 2}, {4.99, 2}, {5, 5}, {0.05, 0.05}, {1234, 1000},
        {0, 1}, {-3, 1}, {NaN, 1}, {Inf, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m);
        EXPECT_DOUBLE_EQ(nice_tick_step(c.m), c.step);
    }
}

std::vector<std::string> labels_of(const std::vector<AxisTick>& ticks) {
    std::vector<std::string> out;
    for (const AxisTick& t : ticks) out.push_back(t.label);
    return out;
}

TEST(DigitalReduce, TimeAxisTicks) {
    struct Case {
        double x_min, x_max, width;
        std::vector<std::string> labels;
    };
    // The second range has a step of 0.02 s and stops at 40, as 60 ms would be past its end of 50
    // ms. All labels of an axis share the decimals the step needs, hence 0.0 beside 0.5. An empty,
    // reversed or infinite range, or an infinite width, gives no ticks.
    const Case cases[] = {
        {0, 10, 600, {"0", "2", "4", "6", "8", "10"}},
        {0, 0.05, 300, {"0", "20", "40"}},  // milliseconds
        {-1, 1, 300, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}},
        {0, 10, 59, {}},  // too narrow
        {5, 5, 600, {}},  // no span
        {5, 4, 600, {}},
        {0, Inf, 600, {}},
        {0, 10, Inf, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x_min << ".." << c.x_max << " @" << c.width);
        EXPECT_EQ(labels_of(time_axis_ticks(c.x_min, c.x_max, c.width)), c.labels);
    }
}

TEST(DigitalReduce, TimeAxisTicksSitOnStepMultiplesWithAnExactZero) {
    const auto ticks = time_axis_ticks(-0.3, 0.7, 300);
    ASSERT_FALSE(ticks.empty());
    bool has_zero = false;
    for (const AxisTick& t : ticks) {
        // The margin allows for rounding in a tick that falls right on an end of the range.
        EXPECT_GE(t.time, -0.3 - 1e-12);
        EXPECT_LE(t.time, 0.7 + 1e-12);
        // The comparison is exact on purpose: a tick that misses zero by a rounding error does not
        // count.
        if (t.time == 0.0) has_zero = true;
    }
    EXPECT_TRUE(has_zero);
    EXPECT_EQ(ticks.front().time, -0.2);
}

TEST(DigitalReduce, TimeAxisTicksInElapsedFormat) {
    const auto ticks = time_axis_ticks(0, 120, 600, "hms");
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().label, "0:00:00");
    // Here the step is 20 s, so the second tick is one step after zero.
    EXPECT_EQ(ticks[1].label, "0:00:20");
    // Wall-clock labels need an origin; without one the elapsed form is used.
    EXPECT_EQ(labels_of(time_axis_ticks(0, 120, 600, "absolute")), labels_of(ticks));
}

QImage drawn(const std::vector<LineSegment>& segments, double dx) {
    QImage image(120, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The painter's shift has to equal the dx given to collapse_step_lines, because which pixel a
    // line falls on is decided after the shift. The 2 px downwards only keep the lines off the
    // image's top edge.
    painter.translate(dx, 2);
    painter.setPen(QPen(Qt::black, 1));
    // Antialiasing is off by default, so each pixel is either black or white and two images can be
    // compared exactly.
    for (const LineSegment& s : segments) painter.drawLine(QLineF(s.x1, s.y1, s.x2, s.y2));
    return image;
}

TEST(DigitalReduce, CollapsedStepLinesCoverTheSamePixels) {
    std::vector<double> xs;
    std::vector<double> levels;
    double x = 1.3;
    for (int i = 0; x < 100; ++i) {
        xs.push_back(x);
        // The levels repeat in a cycle of seven samples, and the break at sample 500 falls in a
        // dense stretch before x reaches 100.
        levels.push_back(i == 500 ? NaN : (i * 31 % 7) > 3 ? 4.25 : 20.5);
        // Dense stretches of transitions a fraction of a pixel apart, sparse ones, equal times.
        x += i % 210 >= 200 ? 0.9 + (i % 5) * 0.7 : (i % 4 == 0 ? 0.0 : (i * 7919 % 13) * 0.005);
    }
    // The second pair cuts the lines off inside the data at fractional edges, so clamped ends are
    // compared too.
    for (const auto& [left, right] : {std::pair{0.0, 118.0}, std::pair{30.5, 70.25}}) {
        for (const double dx : {0.0, 3.0}) {
            const std::vector<LineSegment> plain = step_line_segments(xs, levels, left, right);
            std::vector<LineSegment> collapsed;
            StepCollapseScratch scratch;
            ASSERT_TRUE(collapse_step_lines(plain, 4.25, 20.5, dx, collapsed, scratch));
            // Returning the input unchanged would also paint the same pixels, so the result must
            // be less than half as long.
            EXPECT_LT(collapsed.size(), plain.size() / 2);
            EXPECT_TRUE(drawn(plain, dx) == drawn(collapsed, dx)) << left << ".." << right << " shifted " << dx;
        }
    }
    // Only steps between the two levels collapse.
    std::vector<LineSegment> out;
    StepCollapseScratch scratch;
    EXPECT_FALSE(collapse_step_lines({{LineSegment{0, 4, 5, 9}}}, 4, 9, 0, out, scratch)) << "slanted";
    EXPECT_FALSE(collapse_step_lines({{LineSegment{0, 6, 5, 6}}}, 4, 9, 0, out, scratch)) << "off the levels";
    EXPECT_FALSE(collapse_step_lines({{LineSegment{0, 4, 5, 4}}}, 4, 4.5, 0, out, scratch)) << "levels too close";
    // The shift of -1 would put the segment's start at device column -1.
    EXPECT_FALSE(collapse_step_lines({{LineSegment{0, 4, 5, 4}}}, 4, 9, -1, out, scratch)) << "left of the device";
    // A refused call leaves the output as it was, so no half-built lines remain in it.
    EXPECT_TRUE(out.empty());
}

TEST(DigitalShapes, BusSegmentPolygon) {
    struct Case {
        const char* what;
        double left, right;
        bool lp, rp;
        QPolygonF expected;
    };
    // The points are 6 px deep, but at most half the width, and not less than 0: 40 px gives 6, 4
    // px gives 2, and the reversed edges 10 and 4 give 0. Each pointed end adds one vertex at half
    // height, y = 5; a clipped end is a plain vertical side.
    const Case cases[] = {
        {"wide, pointed at both ends", 0, 40, true, true,
         QPolygonF({{6, 0}, {34, 0}, {40, 5}, {34, 10}, {6, 10}, {0, 5}})},
        {"4 px wide: points 2 px deep", 0, 4, true, true,
         QPolygonF({{2, 0}, {2, 0}, {4, 5}, {2, 10}, {2, 10}, {0, 5}})},
        {"clipped by the window on the left", 0, 40, false, true,
         QPolygonF({{0, 0}, {34, 0}, {40, 5}, {34, 10}, {0, 10}})},
        {"clipped on both sides", 0, 40, false, false, QPolygonF({{0, 0}, {40, 0}, {40, 10}, {0, 10}})},
        {"reversed edges never bulge outwards", 10, 4, true, true,
         QPolygonF({{10, 0}, {4, 0}, {4, 5}, {4, 10}, {10, 10}, {10, 5}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bus_segment_polygon(c.left, c.right, 0, 10, c.lp, c.rp), c.expected);
    }
}

// Pixels inside and outside each marker drawn in black on white.
TEST(DigitalShapes, MarkerShapes) {
    struct Case {
        const char* name;
        std::vector<QPoint> inked, blank;
    };
    // Centre (20, 20), size 16: r = 8.
    const Case cases[] = {
        {"square", {{13, 13}, {27, 27}, {20, 20}}, {{10, 10}, {30, 20}}},
        {"circle", {{20, 20}, {27, 20}}, {{13, 13}, {27, 27}}},
        {"diamond", {{20, 13}, {27, 20}}, {{13, 13}, {27, 27}}},
        {"triangle", {{20, 14}, {26, 27}}, {{13, 13}, {27, 13}}},
        {"plus", {{13, 20}, {27, 20}, {20, 13}}, {{14, 14}, {26, 26}}},
        {"cross", {{14, 14}, {26, 26}, {14, 26}}, {{20, 13}, {13, 20}}},
        {"none", {}, {{20, 20}}},
        {"star", {}, {{20, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The inner scope ends the painter before the image's pixels are read.
            QPainter painter(&image);
            painter.setPen(QPen(Qt::black, 1));
            painter.setBrush(Qt::black);
            draw_marker_shape(painter, c.name, 20, 20, 16);
        }
        for (const QPoint& p : c.inked) EXPECT_EQ(image.pixel(p), qRgb(0, 0, 0)) << p.x() << "," << p.y();
        for (const QPoint& p : c.blank) EXPECT_EQ(image.pixel(p), qRgb(255, 255, 255)) << p.x() << "," << p.y();
    }
}

}  // namespace
}  // namespace kelvara::ui
