// Pairing two variables on identical timestamps (checked against numpy's
// intersect1d), the power-of-two stride and the view filter of the XY plot.
#include "ui/dashboard/xy_pairing.h"

#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::ui {

namespace {

std::vector<double> range(double from, double to) {
    std::vector<double> out;
    for (double t = from; t <= to; t += 1.0) out.push_back(t);
    return out;
}

// Values that tell which sample they came from: x sample i is i, y sample j is 1000 + j.
std::vector<double> x_values_for(std::size_t n) {
    std::vector<double> v(n);
    std::iota(v.begin(), v.end(), 0.0);
    return v;
}
std::vector<double> y_values_for(std::size_t n) {
    std::vector<double> v(n);
    std::iota(v.begin(), v.end(), 1000.0);
    return v;
}

std::vector<double> to_vector(std::span<const double> s) { return {s.begin(), s.end()}; }

std::vector<double> split_doubles(const std::string& text) {
    std::vector<double> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(std::strtod(item.c_str(), nullptr));
    return out;
}

}  // namespace

TEST(XYPairing, PairsOnIdenticalTimes) {
    struct Case {
        const char* what;
        std::vector<double> xt, yt;
        std::vector<double> want_x, want_y;  // the x and y sample positions of each point
    };
    const Case cases[] = {
        {"offset start", range(0, 4), range(2, 4), {2, 3, 4}, {0, 1, 2}},
        {"y a chunk behind", range(0, 9), range(0, 5), {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
        {"y between x times", {1, 2}, {1.5}, {}, {}},
        {"interleaved", {0, 2, 4, 6}, {1, 2, 3, 6, 7}, {1, 3}, {1, 3}},
        {"x empty", {}, {1, 2}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SamplePairer pairer;
        const auto xv = x_values_for(c.xt.size());
        const auto yv = y_values_for(c.yt.size());
        const auto out = pairer.pair(c.xt, xv, c.yt, yv);
        std::vector<double> want_y;
        for (double j : c.want_y) want_y.push_back(1000 + j);
        EXPECT_EQ(to_vector(out.xs), c.want_x);
        EXPECT_EQ(to_vector(out.ys), want_y);
    }
}

TEST(XYPairing, AlignedSeriesAnswerTheCallersArrays) {
    const std::vector<double> t = range(0, 3);
    const std::vector<double> xv{5, 6, 7, 8};
    const std::vector<double> yv{9, 10, 11, 12};
    SamplePairer pairer;
    const auto out = pairer.pair(t, xv, t, yv);
    EXPECT_EQ(out.xs.data(), xv.data());
    EXPECT_EQ(out.ys.data(), yv.data());
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(pairer.consumed_x(), 0);  // the state is untouched
}

TEST(XYPairing, MergeOnlyLooksAtNewSamples) {
    const auto xt = range(0, 9);
    const auto xv = x_values_for(xt.size());
    auto yt = range(0, 5);
    SamplePairer pairer;
    auto yv = y_values_for(yt.size());
    EXPECT_EQ(pairer.pair(xt, xv, yt, yv).size(), 6u);
    EXPECT_EQ(pairer.consumed_x(), 6);
    EXPECT_EQ(pairer.consumed_y(), 6);
    // y catches up: four new points, found by merging from the consumed counts on.
    yt = range(0, 9);
    yv = y_values_for(yt.size());
    auto more = range(0, 9);
    more.push_back(10);  // keep the series misaligned so the merge path runs
    const auto xv2 = x_values_for(more.size());
    const auto out = pairer.pair(more, xv2, yt, yv);
    EXPECT_EQ(out.size(), 10u);
    EXPECT_EQ(pairer.x_positions().back(), 9);
    EXPECT_EQ(out.ys.back(), 1009);
}

TEST(XYPairing, ShorterSeriesResetsThePairing) {
    SamplePairer pairer;
    const auto xt = range(0, 9);
    const auto xv = x_values_for(xt.size());
    const auto yt = range(0, 5);
    const auto yv = y_values_for(yt.size());
    ASSERT_EQ(pairer.pair(xt, xv, yt, yv).size(), 6u);
    // y was emptied and refilled with fewer samples at other times.
    const std::vector<double> yt2{3.0, 4.0};
    const std::vector<double> yv2{50, 60};
    const auto out = pairer.pair(xt, xv, yt2, yv2);
    EXPECT_EQ(to_vector(out.xs), (std::vector<double>{3, 4}));
    EXPECT_EQ(to_vector(out.ys), (std::vector<double>{50, 60}));
}

// Random series whose matched positions numpy computed with
// intersect1d(return_indices=True) (tests/fixtures/xy/make_pairing_golden.py);
// each is paired in one call and again fed in growing pieces.
TEST(XYPairing, MatchesNumpyIntersect) {
    std::ifstream in(kelvara::testing::fixtures_dir() / "xy" / "pairing_golden.txt");
    ASSERT_TRUE(in) << "golden file missing";
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        std::stringstream row(line);
        std::string fields[4];
        for (auto& f : fields) std::getline(row, f, '|');
        const auto xt = split_doubles(fields[0]);
        const auto yt = split_doubles(fields[1]);
        const auto ix = split_doubles(fields[2]);
        const auto iy = split_doubles(fields[3]);
        SCOPED_TRACE(cases);
        const auto xv = x_values_for(xt.size());
        const auto yv = y_values_for(yt.size());
        std::vector<double> want_y;
        for (double j : iy) want_y.push_back(1000 + j);

        SamplePairer whole;
        auto out = whole.pair(xt, xv, yt, yv);
        EXPECT_EQ(to_vector(out.xs), ix);
        EXPECT_EQ(to_vector(out.ys), want_y);

        // Both series grow by uneven pieces, x ahead of y and back.
        SamplePairer growing;
        std::size_t nx = 0, ny = 0;
        for (int step = 0; nx < xt.size() || ny < yt.size(); ++step) {
            nx = std::min(xt.size(), nx + static_cast<std::size_t>(1 + (step * 7) % 13));
            ny = std::min(yt.size(), ny + static_cast<std::size_t>(1 + (step * 5) % 11));
            out = growing.pair(std::span(xt).first(nx), xv, std::span(yt).first(ny), yv);
        }
        EXPECT_EQ(to_vector(out.xs), ix);
        EXPECT_EQ(to_vector(out.ys), want_y);
        ++cases;
    }
    EXPECT_GT(cases, 0);
}

TEST(XYPairing, StrideIsAPowerOfTwoAnchoredAtZero) {
    const std::tuple<std::int64_t, std::int64_t, std::int64_t> cases[] = {
        {4, 4, 1},     {5, 4, 2},         {9, 4, 4},         {40, 4, 16}, {100, 4, 32},
        {0, 0, 1},     {10, 0, 1},        {20000, 20000, 1}, {20001, 20000, 2},
        {1000000, 50000, 32}, {100000, 20000, 8}, {100000, 50000, 2},
    };
    for (auto [n, budget, stride] : cases) EXPECT_EQ(decimation_stride(n, budget), stride) << n << " / " << budget;
}

TEST(XYPairing, UnknownRenderModeReadsAsScatter) {
    for (const char* mode : {"scatter", "line", ""}) EXPECT_EQ(normalize_mode(mode), "scatter") << mode;
}

TEST(XYViewSampler, WholeCloudThenAppendedPointsOnly) {
    std::vector<double> xs{0, 1, 2, 3};
    std::vector<double> ys{0, 1, 2, 3};
    const ViewRect view{-1, 3, -1, 3};
    ViewSampler sampler;
    EXPECT_EQ(sampler.indices(xs, ys, view), nullptr);  // the whole set
    // Two appended points, the first outside the view: every old position
    // followed by the inside new one, testing only the appended points.
    xs.insert(xs.end(), {10, 2.5});
    ys.insert(ys.end(), {10, 3});
    const auto* list = sampler.indices(xs, ys, view);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(*list, (std::vector<std::int64_t>{0, 1, 2, 3, 5}));
    EXPECT_EQ(sampler.scanned(), 2);
    // Same view, same count: the answer stands without a scan.
    list = sampler.indices(xs, ys, view);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->size(), 5u);
    EXPECT_EQ(sampler.scanned(), 0);
    // An edge moved by the smallest step: everything is tested again.
    const ViewRect moved{-1, std::nextafter(3.0, 4.0), -1, 3};
    list = sampler.indices(xs, ys, moved);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(*list, (std::vector<std::int64_t>{0, 1, 2, 3, 5}));
    EXPECT_EQ(sampler.scanned(), 6);
}

TEST(XYViewSampler, EdgesAreInclusiveAndNonFiniteNeverInside) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::vector<double> xs, ys;
        ViewRect view;
        std::vector<std::int64_t> want;  // empty with whole = true: the whole set
        bool whole;
    };
    const Case cases[] = {
        {"on every edge", {0, 2, 1, 1}, {1, 1, 0, 2}, {0, 2, 0, 2}, {}, true},
        {"partly outside", {0, 5, 1}, {0, 5, 1}, {0, 2, 0, 2}, {0, 2}, false},
        {"nan point", {0, nan, 1}, {0, 1, 1}, {-10, 10, -10, 10}, {0, 2}, false},
        {"infinite point", {0, 1}, {inf, 1}, {-10, 10, -10, 10}, {1}, false},
        {"nothing inside", {5, 6}, {5, 6}, {0, 1, 0, 1}, {}, false},
        {"no points", {}, {}, {0, 1, 0, 1}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ViewSampler sampler;
        const auto* list = sampler.indices(c.xs, c.ys, c.view);
        if (c.whole) {
            EXPECT_EQ(list, nullptr);
        } else {
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(*list, c.want);
        }
    }
}

TEST(XYViewSampler, ShrinkingOrResetRescans) {
    std::vector<double> xs{0, 5, 1, 6};
    std::vector<double> ys{0, 5, 1, 6};
    const ViewRect view{0, 2, 0, 2};
    ViewSampler sampler;
    ASSERT_EQ(*sampler.indices(xs, ys, view), (std::vector<std::int64_t>{0, 2}));
    xs.resize(2);
    ys.resize(2);
    ASSERT_EQ(*sampler.indices(xs, ys, view), (std::vector<std::int64_t>{0}));
    EXPECT_EQ(sampler.scanned(), 2);
    sampler.reset();
    xs = {0.5, 1.5};
    ys = {0.5, 1.5};
    EXPECT_EQ(sampler.indices(xs, ys, view), nullptr);
}

}  // namespace kelvara::ui
