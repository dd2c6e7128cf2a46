// Peak-preserving decimation: bucket widths, extremes with non-finite
// samples, closing on the last sample, pass-through without copies, and
// agreement with numpy's row-wise argmin/argmax on generated cases.
#include "core/storage/decimation.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace kelvara::core {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

TEST(BucketStep, Widths) {
    // A bucket yields two points, so the budget allows max_points / 2 buckets, at least one, and
    // the width is the length divided by that, rounded up. For 101 under 100 that is 50 buckets
    // and a width of 3, and for 11 under 4 it is 2 buckets and a width of 6. A series that fits,
    // or a budget of zero or less, gives width 1.
    const struct {
        Index n, max_points, width;
    } cases[] = {
        {1'000'000, 200'000, 10}, {15'000'000, 200'000, 150}, {100, 0, 1},   {100, -5, 1}, {100, 100, 1},
        {101, 100, 3},            {5, 1, 5},                  {3, 2, 3},     {10, 4, 5},   {11, 4, 6},
        {0, 10, 1},               {4, 3, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(bucket_step(c.n, c.max_points), c.width) << c.n << " under " << c.max_points;
}

TEST(PairIndices, EarlierExtremeFirstAndSharedIndexTwice) {
    // Positions inside their bucket. With a start of 10 and a width of 5 the buckets begin at 10,
    // 15 and 20: the first gives 13 and 11, put in order as 11 and 13, the second 15 and 19, the
    // third 22 twice.
    const IndexArray lo{3, 0, 2};
    const IndexArray hi{1, 4, 2};
    EXPECT_EQ(pair_indices(lo, hi, 10, 5), (IndexArray{11, 13, 15, 19, 22, 22}));
}

TEST(CloseOnLast, AppendsTheLastIndexOnce) {
    EXPECT_EQ(close_on_last({1, 4}, 6), (IndexArray{1, 4, 5}));
    EXPECT_EQ(close_on_last({1, 5}, 6), (IndexArray{1, 5}));
    EXPECT_EQ(close_on_last({}, 3), (IndexArray{2}));
    // A length of 0 has no last sample, so the list comes back unchanged.
    EXPECT_EQ(close_on_last({1}, 0), (IndexArray{1}));
}

// One bucket of samples with the two indexes expected from it, in rising order and not as minimum,
// then maximum.
struct BucketCase {
    const char* what;
    std::vector<double> values;
    IndexArray expected;  // one bucket of the whole array
};

TEST(BucketPeakIndices, NonFiniteSamplesNeverStandForAnExtreme) {
    // Where at least one sample is finite, the extremes are sought among the finite ones. With
    // none, the first index stands in twice, so a bucket still gives two points.
    const BucketCase cases[] = {
        {"plain", {3, 1, 4, 1, 5}, {1, 4}},
        {"ties: first occurrence", {2, 5, 2, 5}, {0, 1}},
        {"constant bucket twice", {7, 7, 7}, {0, 0}},
        // A plain "<" scan that starts from a NaN never leaves it.
        {"NaN first", {NaN, 1, 5, 3}, {1, 2}},
        {"NaN inside", {2, NaN, 5, 1}, {2, 3}},
        {"only NaN: first index twice", {NaN, NaN, NaN}, {0, 0}},
        {"+inf is not the maximum", {1, Inf, 3}, {0, 2}},
        {"-inf is not the minimum", {4, -Inf, 3}, {0, 2}},
        {"only infinities", {Inf, -Inf}, {0, 0}},
        {"one finite sample among non-finite", {NaN, Inf, 6, -Inf}, {2, 2}},
    };
    for (const auto& c : cases) {
        const auto n = static_cast<Index>(c.values.size());
        // Start 0, end n and width n make the whole array a single bucket.
        EXPECT_EQ(bucket_peak_indices<double>(c.values, 0, n, n), c.expected) << c.what;
        // The small whole numbers, NaN and the infinities survive the conversion to float, so the
        // same indexes are expected.
        const std::vector<float> f(c.values.begin(), c.values.end());
        EXPECT_EQ(bucket_peak_indices<float>(f, 0, n, n), c.expected) << c.what << " (float32)";
    }
}

TEST(BucketPeakIndices, OnlyWholeBucketsAndRangeChecks) {
    const std::vector<int> v{5, 1, 9, 2, 8, 3, 7};
    // Indexes 1 to 6 hold one whole bucket of four, 1 to 4, with the values 1, 9, 2 and 8. The two
    // samples left over are not looked at.
    EXPECT_EQ(bucket_peak_indices<int>(v, 1, 7, 4), (IndexArray{1, 2}));
    EXPECT_EQ(bucket_peak_indices<int>(v, 2, 7, 2), (IndexArray{2, 3, 4, 5}));
    EXPECT_TRUE(bucket_peak_indices<int>(v, 3, 5, 3).empty());
    // An end before the start counts as an empty range and not as an error. The exceptions below
    // are for a width of zero and for limits outside the array.
    EXPECT_TRUE(bucket_peak_indices<int>(v, 5, 2, 1).empty());
    EXPECT_THROW(bucket_peak_indices<int>(v, 0, 7, 0), std::invalid_argument);
    EXPECT_THROW(bucket_peak_indices<int>(v, 0, 8, 2), std::out_of_range);
    EXPECT_THROW(bucket_peak_indices<int>(v, -1, 4, 2), std::out_of_range);
}

template <typename T>
SharedArray<T> arr(std::vector<T> v) {
    return make_shared_array(std::move(v));
}

// Eleven samples under a budget of 4 give two buckets and a width of 6. Indexes 0 to 5 yield 1 and
// 4, the shorter rest from 6 to 10 yields 7 and 9, and index 10 is added to close the curve. That
// makes five points, so the budget can be exceeded by the closing sample.
TEST(DecimatePeak, WorkedExample) {
    const auto t = arr<double>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    const auto v = arr<double>({4, 1, 7, 2, 8, 3, 6, 0, 5, 9, 2});
    const auto r = decimate_peak(t, v, 4);
    ASSERT_TRUE(r.reduced);
    EXPECT_EQ(*r.times, (std::vector<double>{1, 4, 7, 9, 10}));
    EXPECT_EQ(*r.values, (std::vector<double>{1, 8, 0, 9, 2}));
}

// The shorter input decides whether a series fits: 5 times and 9 values fit a budget of 6, and
// both arrays are then returned at their own lengths.
TEST(DecimatePeak, SeriesThatFitsComesBackAsTheSameArrays) {
    const struct {
        const char* what;
        std::size_t times, values;
        Index max_points;
    } cases[] = {
        {"empty", 0, 0, 10}, {"budget 0", 50, 50, 0}, {"negative budget", 50, 50, -1},
        {"exactly the budget", 8, 8, 8}, {"lengths differ but fit", 5, 9, 6},
    };
    for (const auto& c : cases) {
        const auto t = arr(std::vector<double>(c.times, 1.0));
        const auto v = arr(std::vector<std::int32_t>(c.values, 2));
        const auto r = decimate_peak(t, v, c.max_points);
        EXPECT_FALSE(r.reduced) << c.what;
        // Compares addresses and not contents, which proves that nothing was copied.
        EXPECT_EQ(r.times.get(), t.get()) << c.what;
        EXPECT_EQ(r.values.get(), v.get()) << c.what;
    }
}

TEST(DecimatePeak, ReductionLimitsAndEndings) {
    // One more than the budget is reduced; a budget of 1 yields up to three points.
    std::vector<double> ramp(9);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<double>(i);
    auto r = decimate_peak(arr(ramp), arr(ramp), 8);
    EXPECT_TRUE(r.reduced);
    // Four buckets of two points and the closing sample are the upper limit. Here the width rounds
    // up to 3, so there are in fact just three buckets.
    EXPECT_LE(r.values->size(), 2u * 4u + 1u);
    // A budget of 1 still gets one bucket, here of all nine samples. Its extremes are at 1 and 2,
    // and the last sample at 8 is the third point.
    r = decimate_peak(arr(ramp), arr(std::vector<double>{5, 1, 9, 2, 8, 3, 7, 4, 6}), 1);
    EXPECT_EQ(*r.times, (std::vector<double>{1, 2, 8}));
    // The later extreme of the last bucket is the last sample: not repeated.
    r = decimate_peak(arr(ramp), arr(ramp), 2);
    EXPECT_EQ(*r.times, (std::vector<double>{0, 8}));
    // Lengths differ: both outputs follow the shorter input.
    r = decimate_peak(arr(std::vector<double>(20, 0.0)), arr(ramp), 4);
    EXPECT_EQ(r.times->size(), r.values->size());
    EXPECT_EQ(r.values->back(), 8.0);
    // A bucket of only NaN keeps its NaN so the curve breaks there.
    r = decimate_peak(arr(ramp), arr(std::vector<double>{1, 2, 3, NaN, NaN, NaN, 4, 5, 6}), 6);
    ASSERT_EQ(r.values->size(), 6u);
    EXPECT_TRUE(std::isnan((*r.values)[2]) && std::isnan((*r.values)[3]));
    EXPECT_EQ((*r.times)[2], 3.0);
}

TEST(DecimatePeak, AnyElementTypeThroughTheVariant) {
    const auto t = arr<double>({0, 1, 2, 3, 4, 5, 6});
    // The largest 64-bit value has no exact double, so finding it unchanged in the result shows
    // that samples keep their own type on the way. The width is 4, which gives the indexes 0, 1,
    // 4, 5 and the closing 6.
    const SampleArray v = arr<std::uint64_t>({0, ~0ull, 5, 6, 1, 7, 3});
    const auto r = decimate_peak(t, v, 4);
    ASSERT_TRUE(r.reduced);
    EXPECT_EQ(dtype_of(r.values), SampleDtype::UInt64);
    EXPECT_EQ(*std::get<SharedArray<std::uint64_t>>(r.values), (std::vector<std::uint64_t>{0, ~0ull, 1, 7, 3}));
}

TEST(SampleDtype, NamesRoundTrip) {
    // Walks the enumerators by number, which needs them to run without gaps from 0 and Float64 to
    // stay the last one.
    for (int i = 0; i <= static_cast<int>(SampleDtype::Float64); ++i) {
        const auto d = static_cast<SampleDtype>(i);
        EXPECT_EQ(dtype_from_name(dtype_name(d)), d);
    }
    EXPECT_FALSE(dtype_from_name("float16").has_value());
}

// Cases generated by tests/fixtures/decimation/make_cases.py with numpy.
template <typename T>
T parse_value(const std::string& s) {
    if constexpr (std::is_floating_point_v<T>) {
        // Reads "nan" and "inf" as well as ordinary numbers, so non-finite samples can be written
        // in the case file.
        return static_cast<T>(std::strtod(s.c_str(), nullptr));
    } else if constexpr (std::is_signed_v<T>) {
        // Reads at full width and narrows afterwards, so one branch serves the small signed types
        // and the 64-bit one.
        return static_cast<T>(std::stoll(s));
    } else {
        return static_cast<T>(std::stoull(s));
    }
}

// Empty text gives no items, not one empty item, which is how a case with no values becomes an
// empty series.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    if (s.empty()) return out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, sep)) out.push_back(item);
    return out;
}

// Checks one case in two ways, by the indexes and by the reduced series. A failed ASSERT leaves
// this function alone, so the caller goes on to the next line of the file.
template <typename T>
void check_case(Index max_points, const std::vector<std::string>& values, const std::string& expected, int line) {
    std::vector<T> v;
    for (const auto& s : values) v.push_back(parse_value<T>(s));
    const auto got = decimation_indices<T>(v, static_cast<Index>(v.size()), max_points);
    // The reduced series (timestamps are the positions) holds the samples at those indices.
    std::vector<double> t(v.size());
    // The timestamps equal the positions, so the reduced times can be read directly as the chosen
    // indexes.
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<double>(i);
    const auto reduced = decimate_peak(make_shared_array(t), make_shared_array(v), max_points);
    // A dash stands for a series that is not reduced, which is different from an empty index list.
    if (expected == "-") {
        EXPECT_FALSE(got.has_value()) << "line " << line;
        EXPECT_FALSE(reduced.reduced) << "line " << line;
        return;
    }
    ASSERT_TRUE(got.has_value()) << "line " << line;
    IndexArray want;
    for (const auto& s : split(expected, ',')) want.push_back(std::stoll(s));
    EXPECT_EQ(*got, want) << "line " << line;
    ASSERT_TRUE(reduced.reduced) << "line " << line;
    EXPECT_EQ(*reduced.times, gather<double>(t, want)) << "line " << line;
    const auto want_values = gather<T>(v, want);
    // The sizes have to agree before the bytes are compared, or the comparison could read past the
    // shorter array.
    ASSERT_EQ(reduced.values->size(), want_values.size()) << "line " << line;
    // Compares bytes because NaN is not equal to itself, and a kept NaN would fail an ordinary
    // comparison.
    EXPECT_EQ(std::memcmp(reduced.values->data(), want_values.data(), want_values.size() * sizeof(T)), 0)
        << "line " << line;
}

TEST(DecimatePeak, AgreesWithNumpyOnGeneratedCases) {
    std::ifstream in((kelvara::testing::fixtures_dir() / "decimation/cases.txt").string());
    ASSERT_TRUE(in.good());
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        // dtype|max_points|values|indices (values may be empty).
        const auto a = text.find('|');
        const auto b = text.find('|', a + 1);
        const auto c = text.find('|', b + 1);
        ASSERT_NE(c, std::string::npos) << "line " << line;
        const std::string dtype = text.substr(0, a);
        const Index max_points = std::stoll(text.substr(a + 1, b - a - 1));
        const auto values = split(text.substr(b + 1, c - b - 1), ',');
        const std::string expected = text.substr(c + 1);
        if (dtype == "float64") check_case<double>(max_points, values, expected, line);
        else if (dtype == "float32") check_case<float>(max_points, values, expected, line);
        else if (dtype == "int16") check_case<std::int16_t>(max_points, values, expected, line);
        else if (dtype == "uint8") check_case<std::uint8_t>(max_points, values, expected, line);
        else if (dtype == "int64") check_case<std::int64_t>(max_points, values, expected, line);
        else FAIL() << "unknown dtype " << dtype;
    }
    // Without this an empty case file would pass without checking anything.
    EXPECT_GT(line, 0);
}

}  // namespace
}  // namespace kelvara::core
