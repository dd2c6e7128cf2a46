// Cutting a series to an export's span: both bounds inclusive, an absent
// bound open, the value type kept, nothing left is absent, and a span that
// keeps everything hands the same arrays back.
#include "services/review/export_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvara::review {
namespace {

storage::Series counts() {
    return storage::Series{make_shared_array(std::vector<double>{0.0, 0.5, 1.0, 1.5, 2.0}),
                           core::SampleArray(make_shared_array(std::vector<std::uint16_t>{10, 11, 12, 13, 14}))};
}

TEST(SliceSeries, KeepsTheSamplesInsideTheSpanWithTheirType) {
    struct Case {
        const char* name;
        storage::TimeBound start, end;
        std::vector<double> times;  // empty: absent
        std::vector<std::uint16_t> values;
    };
    const std::vector<Case> cases = {
        {"both bounds on samples", 0.5, 1.5, {0.5, 1.0, 1.5}, {11, 12, 13}},
        {"bounds between samples", 0.25, 1.75, {0.5, 1.0, 1.5}, {11, 12, 13}},
        {"open start", std::nullopt, 0.5, {0.0, 0.5}, {10, 11}},
        {"open end", 1.9, std::nullopt, {2.0}, {14}},
        {"one instant", 1.0, 1.0, {1.0}, {12}},
        {"past the data", 2.5, 3.0, {}, {}},
        {"between two samples", 1.1, 1.4, {}, {}},
        {"reversed", 1.5, 0.5, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cut = slice_series(counts(), c.start, c.end);
        if (c.times.empty()) {
            EXPECT_FALSE(cut.has_value());
            continue;
        }
        ASSERT_TRUE(cut.has_value());
        EXPECT_EQ(*cut->times, c.times);
        const auto* values = std::get_if<SharedArray<std::uint16_t>>(&cut->values);
        ASSERT_NE(values, nullptr);
        EXPECT_EQ(**values, c.values);
    }
}

TEST(SliceSeries, AWholeSpanSharesTheArraysAndNothingInIsAbsent) {
    const storage::Series series = counts();
    const auto all = slice_series(series, -1.0, 5.0);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->times.get(), series.times.get());
    EXPECT_FALSE(slice_series(std::nullopt, std::nullopt, std::nullopt).has_value());
    EXPECT_FALSE(slice_series(storage::Series::empty(), std::nullopt, std::nullopt).has_value());
}

}  // namespace
}  // namespace kelvara::review
