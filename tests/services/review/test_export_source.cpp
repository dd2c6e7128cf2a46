// Cutting a series to an export's span: both bounds inclusive, an absent
// bound open, the value type kept, nothing left is absent, and a span that
// keeps everything hands the same arrays back. A capture exported through
// its export source keeps every sample of the span, edges included.
#include "services/review/export_source.h"

#include "core/storage/capture_file.h"
#include "shared/records/channel.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::review {
namespace {

storage::Series counts() {
    return storage::Series{make_shared_array(std::vector<double>{0.0, 0.5, 1.0, 1.5, 2.0}),
                           core::SampleArray(make_shared_array(std::vector<std::uint16_t>{10, 11, 12, 13, 14}))};
}

// The cut holds exactly these times and values, of that type; absent when
// no time is expected.
template <typename T>
void expect_cut(const std::optional<storage::Series>& cut, const std::vector<double>& times,
                const std::vector<T>& values) {
    if (times.empty()) {
        EXPECT_FALSE(cut.has_value());
        return;
    }
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(*cut->times, times);
    const auto* got = std::get_if<SharedArray<T>>(&cut->values);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(**got, values);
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
        expect_cut(slice_series(counts(), c.start, c.end), c.times, c.values);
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

// A capture another tool or a damaged disk left may hold its times out of
// order: descending runs, NaN, infinities. What reaches the CSV writer is in
// ascending time (samples of one time in their recorded order), cut to the
// span after ordering; samples without a finite time are counted, never
// dropped unseen. A span that reaches the source's whole span keeps every
// finite sample, also those outside the span the capture states.
TEST(TimeOrderedSlice, PutsSamplesInTimeOrderAndCountsThoseWithoutATime) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<double> times;
        storage::TimeBound start, end;
        std::optional<ExportSource::Bounds> everything;
        std::vector<double> out_times;  // empty: absent
        std::vector<std::int32_t> out_values;
        std::size_t untimed;
    };
    const std::vector<Case> cases = {
        {"in order", {0, 1, 2, 3}, std::nullopt, std::nullopt, std::nullopt, {0, 1, 2, 3}, {0, 1, 2, 3}, 0},
        {"a descending run", {0, 3, 2, 1, 4}, std::nullopt, std::nullopt, std::nullopt, {0, 1, 2, 3, 4},
         {0, 3, 2, 1, 4}, 0},
        {"one time twice keeps the recorded order", {1, 0, 1}, std::nullopt, std::nullopt, std::nullopt, {0, 1, 1},
         {1, 0, 2}, 0},
        {"NaN and infinities", {nan, 2, -inf, 1, inf, 0}, std::nullopt, std::nullopt, std::nullopt, {0, 1, 2},
         {5, 3, 1}, 3},
        {"cut after ordering", {4, 0, 3, 1, 2}, 1.0, 3.0, std::nullopt, {1, 2, 3}, {3, 4, 2}, 0},
        {"nothing timed", {nan, inf}, std::nullopt, std::nullopt, std::nullopt, {}, {}, 2},
        {"the whole span keeps what lies outside the stated one", {2, 0, 5, 1}, 1.0, 2.0,
         ExportSource::Bounds{1.0, 2.0}, {0, 1, 2, 5}, {1, 3, 0, 2}, 0},
        {"a narrower span is cut", {2, 0, 5, 1}, 1.0, 1.5, ExportSource::Bounds{1.0, 2.0}, {1}, {3}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int32_t> values(c.times.size());
        for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int32_t>(i);
        const storage::Series series{make_shared_array(std::vector<double>(c.times)),
                                     core::SampleArray(make_shared_array(std::move(values)))};
        UntimedSamples untimed;
        const auto cut = time_ordered_slice(series, c.start, c.end, c.everything, "speed", untimed);
        EXPECT_EQ(untimed.counts, (c.untimed ? std::vector<std::pair<std::string, std::size_t>>{{"speed", c.untimed}}
                                             : std::vector<std::pair<std::string, std::size_t>>{}));
        expect_cut(cut, c.out_times, c.out_values);
    }
}

TEST(TimeOrderedSlice, TheNoteNamesSixVariablesAndCountsTheRest) {
    UntimedSamples untimed;
    EXPECT_EQ(untimed.note(), "");
    untimed.add("a", 3);
    untimed.add("b", 1);
    untimed.add("a", 2);
    EXPECT_EQ(untimed.note(), "Samples without a valid time, so not written: a (5), b (1)");
    for (const char* name : {"c", "d", "e", "f", "g", "h"}) untimed.add(name, 1);
    EXPECT_EQ(untimed.note(),
              "Samples without a valid time, so not written: a (5), b (1), c (1), d (1), e (1), f (1) (+2)");
}

// A capture whose times are out of order, exported whole through its export
// source: every sample with a finite time is a row, in time order, and the
// one without is named.
TEST(CaptureExportOutOfOrder, EverySampleWithATimeIsARowInTimeOrder) {
    kelvara::testing::TempDir dir;
    storage::StartCapture start;
    start.path = dir.file("damaged.hdf5").string();
    start.capture_start_wall = 1'000'000'000.0;
    start.capture_start_monotonic = 0.0;
    storage::WriteRequest samples;
    samples.name = "g_u16";
    samples.timestamps = make_shared_array(
        std::vector<double>{1.0, 3.0, 2.0, std::numeric_limits<double>::quiet_NaN(), 0.5, 4.0});
    samples.values = make_shared_array(std::vector<double>{0, 1, 2, 3, 4, 5});
    {
        storage::CaptureFile file(start);
        file.append(samples);
        file.close();
    }
    ExportSource source = capture_export_source(QString::fromStdString(start.path), nullptr, QString());
    Channel channel;
    channel.qualified_name = "g_u16";
    ASSERT_TRUE(source.full_bounds);
    storage::ExportVariable column = export_variable_facts(channel);
    const auto series = source.read(channel, source.full_bounds->first, source.full_bounds->second);
    ASSERT_TRUE(series);
    column.times = series->times;
    column.values = series->values;
    source.close();
    const auto csv = dir.file("out.csv");
    storage::CSVExporter::write(csv, {column}, storage::ExportMetadata{}, ',', false);
    std::ifstream in(csv);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    EXPECT_EQ(rows, (std::vector<std::string>{"time_s,g_u16", "0.500000,4", "1.000000,0", "2.000000,2",
                                              "3.000000,1", "4.000000,5"}));
    EXPECT_EQ(source.untimed->note(), "Samples without a valid time, so not written: g_u16 (1)");
}

// A data row of one variable: its time, then the value.
std::string row_text(double t, size_t value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f,%zu", t, value);
    return buf;
}

// A capture stamped on a monotonic clock finer than its wall-clock origin:
// the export axis rounds absolute times, and the range's bounds come back
// from that axis.
class CaptureExport : public ::testing::Test {
protected:
    static constexpr size_t SAMPLES = 1606;

    void SetUp() override {
        storage::StartCapture start;
        start.path = dir_.file("edges.hdf5").string();
        start.capture_start_wall = 1712345678.123457;
        start.capture_start_monotonic = 12345.678912345;
        std::vector<double> stamps, values;
        for (size_t i = 0; i < SAMPLES; ++i) {
            stamps.push_back(start.capture_start_monotonic + 0.002 * double(i) + 1.3e-7 * double(i % 7));
            values.push_back(double(i));
        }
        storage::WriteRequest samples;
        samples.name = "g_f32";
        samples.timestamps = make_shared_array(std::move(stamps));
        samples.values = make_shared_array(std::move(values));
        storage::CaptureFile file(start);
        file.append(samples);
        file.close();
        source_ = capture_export_source(QString::fromStdString(start.path), nullptr, QString());
        channel_.qualified_name = "g_f32";
        ASSERT_TRUE(source_.full_bounds);
        const auto all = source_.read(channel_, std::nullopt, std::nullopt);
        ASSERT_TRUE(all);
        times_ = *all->times;
        ASSERT_EQ(times_.size(), SAMPLES);
    }
    void TearDown() override { source_.close(); }

    // The rows and the header's row count of an export of [start, end].
    std::pair<std::vector<std::string>, std::string> exported(storage::TimeBound start, storage::TimeBound end) {
        storage::ExportVariable column = export_variable_facts(channel_);
        if (const auto series = source_.read(channel_, start, end)) {
            column.times = series->times;
            column.values = series->values;
        }
        const auto csv = dir_.file("out.csv");
        storage::CSVExporter::write(csv, {column}, storage::ExportMetadata{});
        std::ifstream in(csv);
        std::vector<std::string> rows;
        std::string header, line;
        while (std::getline(in, line)) {
            if (line.rfind("# Rows: ", 0) == 0) header = line;
            else if (!line.empty() && line[0] != '#' && line.rfind("time_s", 0) != 0) rows.push_back(line);
        }
        return {rows, header};
    }

    kelvara::testing::TempDir dir_;
    ExportSource source_;
    Channel channel_;
    std::vector<double> times_;
};

TEST_F(CaptureExport, EverySampleOfTheSpanIsARowEdgesIncluded) {
    struct Case {
        const char* name;
        storage::TimeBound start, end;
        size_t first, last;  // the samples expected, inclusive
    };
    const double half = 0.001;
    const std::vector<Case> cases = {
        {"Everything", source_.full_bounds->first, source_.full_bounds->second, 0, SAMPLES - 1},
        {"edges on samples", times_[10], times_[20], 10, 20},
        {"edges between samples", times_[10] + half, times_[20] + half, 11, 20},
        {"one sample", times_[SAMPLES - 1], times_[SAMPLES - 1], SAMPLES - 1, SAMPLES - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [rows, header] = exported(c.start, c.end);
        const size_t count = c.last - c.first + 1;
        ASSERT_EQ(rows.size(), count);
        EXPECT_EQ(header, "# Rows: " + std::to_string(count) + "   Variables: 1");
        EXPECT_EQ(rows.front(), row_text(times_[c.first], c.first));
        EXPECT_EQ(rows.back(), row_text(times_[c.last], c.last));
    }
}

}  // namespace
}  // namespace kelvara::review
