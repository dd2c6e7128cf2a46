// Cutting a series to an export's span: both bounds inclusive, an absent
// bound open, the value type kept, nothing left is absent, and a span that
// keeps everything hands the same arrays back. A capture exported through
// its export source keeps every sample of the span, edges included.
#include "services/review/export_source.h"

#include "core/storage/capture_file.h"
#include "shared/channel.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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
