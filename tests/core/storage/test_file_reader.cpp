// Reading one capture: files of other tools, time ranges, budgeted reads and
// broken files.
#include "capture_test_util.h"
#include "core/storage/decimation.h"
#include "core/storage/file_reader.h"
#include "core/storage/sample_types.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <thread>

namespace kelvara::storage {
namespace {

using kelvara::testing::TempDir;
using test::ramp;
using test::request;
using test::start_at;
using test::times_of;
using ::testing::ElementsAre;

// Returns a copy of the values if they are stored as exactly T. There is no conversion, so each
// call also checks the series' type.
template <typename T>
std::vector<T> values_as(const Series& s) {
    const auto* array = std::get_if<SharedArray<T>>(&s.values);
    if (!array) {
        // ASSERT macros need a void function, so the failure is recorded and an empty vector
        // returned, which normally fails the caller's comparison too.
        ADD_FAILURE() << "values are of another type: " << core::dtype_name(core::dtype_of(s.values));
        return {};
    }
    return **array;
}

// Runs a Python script once for the whole suite to write the capture files, then lets each test
// open its own reader on them. The tests share the folder and must only read from it.
class ForeignCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir("foreign");
        const std::string script = (kelvara::testing::fixtures_dir() / "storage/make_foreign_capture.py").string();
        int status = 0;
        // Error output is merged into the captured text, so a failing script shows its own message
        // in the assertion below.
        std::string out = test::run_command("/usr/bin/python3 '" + script + "' '" + dir_->path().string() + "' 2>&1",
                                            &status);
        ASSERT_EQ(status, 0) << out;
    }
    static void TearDownTestSuite() {
        // A static pointer is not freed by itself; deleting it here ends the folder's life with
        // the suite rather than with the process.
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir* dir_;
};
TempDir* ForeignCapture::dir_ = nullptr;

TEST_F(ForeignCapture, ChannelsAnchorsAndTextsAreRead) {
    FileReader r(dir_->file("foreign.hdf5"));
    // Visit order; a later group with the same name keeps the earlier place;
    // groups that are not readable channels are passed over.
    EXPECT_THAT(r.list_channels(), ElementsAre("dup", "empty", "gain", "motor/speed", "unnamed::var"));
    EXPECT_EQ(r.start_wall(), 1000.0);
    EXPECT_EQ(r.start_monotonic(), 10.0);
    EXPECT_EQ(r.workspace_json(), R"({"channels": [1, 2]})");  // fixed-length
    EXPECT_EQ(r.elf_path(), "/fw/\xc3\xa9l\xc3\xa8ve.elf");     // variable-length UTF-8
}

TEST_F(ForeignCapture, ValuesKeepTheirStoredTypeAndTimesBecomeAbsolute) {
    FileReader r(dir_->file("foreign.hdf5"));
    Series speed = r.read_channel("motor/speed");
    // The anchors are 1000 on the wall clock and 10 on the monotonic one, so a stamp t is read as
    // 1000 + (t - 10); 1000.5 belongs to a stamp of 10.5.
    EXPECT_THAT(times_of(speed), ElementsAre(1000.0, 1000.5, 1001.0));
    EXPECT_THAT(values_as<int16_t>(speed), ElementsAre(-3, 0, 300));  // stored big-endian
    Series var = r.read_channel("unnamed::var");
    EXPECT_THAT(times_of(var), ElementsAre(1002.0, 1003.0));  // stored as float32
    EXPECT_THAT(values_as<float>(var), ElementsAre(1.5f, 2.5f));
    EXPECT_THAT(values_as<uint64_t>(r.read_channel("gain")), ElementsAre(7u));  // space-padded name
    EXPECT_THAT(values_as<int32_t>(r.read_channel("dup")), ElementsAre(2));      // the later group
    // A channel without samples still reports its stored type and a count of 0, unlike an unknown
    // channel, which has no count.
    Series empty = r.read_channel("empty");
    EXPECT_TRUE(empty.is_empty());
    EXPECT_EQ(core::dtype_of(empty.values), SampleDtype::Float32);
    EXPECT_EQ(r.sample_count("empty"), 0u);
    EXPECT_EQ(r.sample_count("motor/speed"), 3u);
    // The range covers the whole file: it starts with the first time of motor/speed and ends with
    // the last of unnamed::var.
    EXPECT_EQ(r.time_range(), std::make_pair(1000.0, 1003.0));
}

TEST_F(ForeignCapture, AFileWithoutSessionReadsTimesAsStored) {
    FileReader r(dir_->file("bare.hdf5"));
    // Without a session there are no anchors to shift by, so the stored 3.0 and 4.0 are also the
    // absolute times.
    EXPECT_EQ(r.start_wall(), 0.0);
    EXPECT_EQ(r.workspace_json(), "");
    EXPECT_EQ(r.elf_path(), "");
    EXPECT_THAT(times_of(r.read_channel("x")), ElementsAre(3.0, 4.0));
    EXPECT_EQ(r.time_range(), std::make_pair(3.0, 4.0));
}

TEST(FileReader, RangesAreInclusiveAndFoundByBisection) {
    TempDir dir;
    auto path = dir.file("r.hdf5");
    // Equal anchors: absolute times are the stored ones.
    test::write_capture(start_at(path, 50, 50, {{"v", {"", "", "INT16"}}}),
                        {request("v", {1, 2, 3, 4, 5}, {10, 20, 30, 40, 50})});
    FileReader r(path);
    struct Case {
        TimeBound start, end;
        std::vector<double> times;
    };
    // {} leaves a side open. Bounds need not hit a sample: 2.5 to 4.5 gives 3 and 4. A range
    // outside the data or with its ends reversed is empty and raises no error.
    const Case cases[] = {
        {{}, {}, {1, 2, 3, 4, 5}},  {3.0, {}, {3, 4, 5}}, {{}, 3.0, {1, 2, 3}}, {2.5, 4.5, {3, 4}},
        {3.0, 3.0, {3}},            {6.0, {}, {}},        {{}, 0.5, {}},        {4.0, 2.0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.start) + " " + ::testing::PrintToString(c.end));
        Series s = r.read_channel("v", c.start, c.end);
        EXPECT_EQ(times_of(s), c.times);
        EXPECT_EQ(core::dtype_of(s.values), SampleDtype::Int16);  // even when empty
        // Times and values are cut at the same indices, so their lengths must agree.
        EXPECT_EQ(s.size(), samples_size(s.values));
    }
    // An unknown channel is no error either: the reads give an empty series, of type Float64 as
    // there is no stored type to report, and the count is nullopt.
    Series unknown = r.read_channel("nope");
    EXPECT_TRUE(unknown.is_empty());
    EXPECT_EQ(core::dtype_of(unknown.values), SampleDtype::Float64);
    EXPECT_EQ(r.sample_count("nope"), std::nullopt);
    EXPECT_TRUE(r.read_channel_decimated("nope", 10).is_empty());
}

TEST(FileReader, AbsoluteTimeIsStartWallPlusTimeSinceStartMonotonic) {
    TempDir dir;
    auto path = dir.file("o.hdf5");
    test::write_capture(start_at(path, 1.7e9, 100.0), {request("v", {100.0, 100.5, 101.0}, {1, 3, 2})});
    FileReader r(path);
    EXPECT_THAT(times_of(r.read_channel("v")), ElementsAre(1.7e9, 1.7e9 + 0.5, 1.7e9 + 1.0));
    // The bound is given in absolute time. 0.25 s after the start corresponds to 100.25 on the
    // file's clock, so the stamp 100.0 is left out.
    EXPECT_THAT(times_of(r.read_channel("v", 1.7e9 + 0.25)), ElementsAre(1.7e9 + 0.5, 1.7e9 + 1.0));
    EXPECT_EQ(r.time_range(), std::make_pair(1.7e9, 1.7e9 + 1.0));
    // Backfill reads stay on the file's own clock, exactly.
    EXPECT_THAT(times_of(*r.read_channel_monotonic("v")), ElementsAre(100.0, 100.5, 101.0));
    EXPECT_EQ(r.read_channel_monotonic("v", 2)->size(), 3u);  // budget 2: one bucket pair, then the last
}

// A wall-clock origin rounds the absolute times to about 0.24 us while the
// stored monotonic stamps are finer: a bound taken from a time the reader
// gave (the capture's own range, or a sample's time) still takes in that
// sample, at both edges.
TEST(FileReader, BoundsTakenFromReadTimesIncludeTheirSamples) {
    TempDir dir;
    auto path = dir.file("edges.hdf5");
    const double wall = 1712345678.123457, mono = 12345.678912345;
    std::vector<double> stamps;
    // Steps of 2 ms with an offset of up to 0.78 us that changes from sample to sample, so the
    // rounding of the absolute times falls differently along the series.
    for (size_t i = 0; i < 1606; ++i) stamps.push_back(mono + 0.002 * static_cast<double>(i) + 1.3e-7 * double(i % 7));
    // The values are the sample indices, which lets the loop below tell which sample came back.
    test::write_capture(start_at(path, wall, mono), {request("v", stamps, ramp(stamps.size()))});
    FileReader r(path);
    const std::vector<double> times = times_of(r.read_channel("v"));
    ASSERT_EQ(times.size(), stamps.size());
    const auto [first, last] = r.time_range();
    EXPECT_EQ(first, times.front());
    EXPECT_EQ(last, times.back());
    // Loses the first or last sample if a bound turned back into monotonic time lands just inside
    // the stored stamp.
    EXPECT_EQ(r.read_channel("v", first, last).size(), stamps.size()) << "Everything, edges inclusive";
    // A budget of 0 means no reduction, so the decimating read must apply the same bounds and
    // return the same count.
    EXPECT_EQ(r.read_channel_decimated("v", 0, first, last).size(), stamps.size());
    size_t lost = 0;
    for (size_t k = 0; k < times.size(); ++k) {
        // A span of zero length at the sample's own read time. The first value must be k, so
        // getting just a neighbour 2 ms away counts as lost too.
        const Series one = r.read_channel("v", times[k], times[k]);
        if (one.size() == 0 || values_as<float>(one).front() != static_cast<float>(k)) ++lost;
    }
    EXPECT_EQ(lost, 0u) << "samples missing from a span of their own time";
}

TEST(FileReader, EmptyRecordingsHaveTheNullTimeRange) {
    TempDir dir;
    // The anchors are not zero, so a range built from them would show up here as something other
    // than 0.0 to 0.0.
    test::write_capture(start_at(dir.file("none.hdf5"), 5, 1), {});
    test::write_capture(start_at(dir.file("empty.hdf5"), 5, 1), {request("a", {}, {}), request("b", {}, {})});
    EXPECT_EQ(FileReader(dir.file("none.hdf5")).time_range(), std::make_pair(0.0, 0.0));
    FileReader r(dir.file("empty.hdf5"));
    EXPECT_THAT(r.list_channels(), ElementsAre("a", "b"));
    EXPECT_EQ(r.time_range(), std::make_pair(0.0, 0.0));
}

TEST(FileReader, AGroupWithoutNameAttributeIsListedUnderItsOwnName) {
    TempDir dir;
    auto path = dir.file("n.hdf5");
    // A slash separates groups in an HDF5 path, so motor/speed is stored in a group spelled
    // motor::speed. The original spelling lives only in the name attribute.
    test::write_capture(start_at(path), {request("motor/speed", {1}, {2}), request("a.__struct.b", {1}, {2})});
    {
        quiet_hdf5_errors();
        // Opened for writing in a scope of its own, so the handle is released before the reader
        // opens the file.
        H5Id f(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
        ASSERT_GE(H5Adelete_by_name(f.get(), "probe0/core0/motor::speed", "name", H5P_DEFAULT), 0);
    }
    FileReader r(path);
    EXPECT_THAT(r.list_channels(), ElementsAre("a.__struct.b", "motor::speed"));
    // The alias spelling of another tool finds the recorded spelling.
    EXPECT_EQ(r.resolve_channel("a._s.b"), "a.__struct.b");
    EXPECT_EQ(r.resolve_channel("motor::speed"), "motor::speed");
    // No recorded name matches under either spelling, so the lookup gives nothing rather than the
    // nearest name.
    EXPECT_EQ(r.resolve_channel("a.b"), std::nullopt);
}

TEST(FileReader, ABudgetThatFitsGivesTheExactSamplesInTheStoredType) {
    TempDir dir;
    auto path = dir.file("fit.hdf5");
    test::write_capture(start_at(path, 0, 0, {{"u", {"", "", "UINT16"}}}), {request("u", ramp(100), ramp(100, 1000))});
    FileReader r(path);
    // The range holds 50 of the 100 samples. The budget of 100 is compared with those, and since
    // they fit, they come back unreduced as uint16.
    Series s = r.read_channel_decimated("u", 100, 10.0, 59.0);
    EXPECT_EQ(times_of(s), ramp(50, 10));
    EXPECT_EQ(values_as<uint16_t>(s), values_as<uint16_t>(r.read_channel("u", 10.0, 59.0)));
    EXPECT_EQ(r.read_channel_decimated("u", 0).size(), 100u);  // no budget: exact
}

// A series with spikes, steps and gaps spread over more than one block.
std::vector<double> rough_values(size_t n) {
    // A fixed seed gives the same series on each run of a build, so a failure can be repeated.
    std::mt19937_64 rng(12345);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = 100.0 * std::sin(double(i) * 1e-4) + noise(rng);
        // A spike is one sample wide and far above the sine's amplitude of 100, so a reduction
        // that drops peaks is noticed.
        if (i % 99991 == 0) v[i] = 1e4;                                       // one-sample spikes
        // Comes after the spike and wins where both apply, as at i = 0. Each gap is three samples
        // long.
        if (i % 250007 < 3) v[i] = std::numeric_limits<double>::quiet_NaN();  // gaps
    }
    return v;
}

TEST(FileReader, StreamedDecimationEqualsDecimatingTheRangeInMemory) {
    TempDir dir;
    auto path = dir.file("big.hdf5");
    // More than one block, so the reader has to carry unfinished buckets from one block to the
    // next.
    const size_t n = size_t(BLOCK_SAMPLES) + 123457;
    std::vector<double> times = ramp(n, 0.0, 1e-3);
    std::vector<double> values = rough_values(n);
    test::write_capture(start_at(path, 2000.0, 0.0, {{"f", {"", "", "FLOAT32"}}, {"i", {"", "", "INT16"}}}),
                        {request("f", times, values), request("i", times, values)});
    FileReader r(path);
    struct Case {
        const char* channel;
        int64_t budget;
        TimeBound start, end;
    };
    // Channel "f" is stored as float32 and "i" as int16, so both a type with NaN and one without
    // go through the streaming code.
    const Case cases[] = {
        {"f", 4000, {}, {}},
        {"f", 3, {}, {}},                   // a bucket wider than a block
        {"i", 1000, 2000.0 + 1000.0, {}},   // bounded, crossing a block edge
        {"f", 999, 2000.5, 2000.0 + 2200.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + " " + std::to_string(c.budget));
        Series exact = r.read_channel(c.channel, c.start, c.end);
        ASSERT_GT(exact.size(), size_t(BLOCK_SAMPLES) / 2);
        // The reference is the in-memory decimation of the exactly read range. The streamed result
        // must match it sample for sample, not just in shape.
        auto expected = core::decimate_peak(exact.times, exact.values, c.budget);
        // If the range fitted the budget, both sides would be plain copies and the comparison
        // would say nothing about decimation.
        ASSERT_TRUE(expected.reduced);
        Series streamed = r.read_channel_decimated(c.channel, c.budget, c.start, c.end);
        EXPECT_EQ(times_of(streamed), *expected.times);
        EXPECT_EQ(core::dtype_of(streamed.values), core::dtype_of(expected.values));
        // Compare bit patterns so that NaN gaps compare equal.
        std::visit(
            [&](const auto& got) {
                using A = std::decay_t<decltype(got)>;
                // std::get throws if the two results hold different types, so the byte comparison
                // never runs on mismatched elements.
                const auto& want = *std::get<A>(expected.values);
                ASSERT_EQ(got->size(), want.size());
                EXPECT_EQ(std::memcmp(got->data(), want.data(), want.size() * sizeof(want[0])), 0);
            },
            streamed.values);
        EXPECT_EQ(streamed.times->back(), exact.times->back());  // ends on the range's last sample
    }
}

TEST(FileReader, BrokenFilesGiveAClearErrorNotACrash) {
    TempDir dir;
    auto good = dir.file("good.hdf5");
    test::write_capture(start_at(good), {request("v", ramp(20000), ramp(20000))});
    std::ifstream in(good, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    struct Case {
        std::string name;
        std::string content;  // empty name: no file at all
        std::string reason;
    };
    std::string zeroed_head = bytes;
    // The HDF5 signature stands at the start of the file, so clearing 64 bytes removes it while
    // the rest of the data stays.
    std::fill(zeroed_head.begin(), zeroed_head.begin() + 64, '\0');
    const Case cases[] = {
        {"missing.hdf5", "", "no such file"},
        {"garbage.hdf5", std::string(5000, 'x'), "not an HDF5 file"},
        {"empty.hdf5", std::string(), "not an HDF5 file"},
        {"truncated.hdf5", bytes.substr(0, bytes.size() / 2), "truncated"},
        {"head.hdf5", bytes.substr(0, 600), ""},
        {"zeroed.hdf5", zeroed_head, "not an HDF5 file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir.file(c.name);
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // before the reader opens it.
        if (c.name != "missing.hdf5") std::ofstream(path, std::ios::binary) << c.content;
        try {
            FileReader r(path);
            // Reached only if the constructor did not throw. An exception other than CaptureError
            // is not caught here and fails the test as well.
            FAIL() << "opened";
        } catch (const CaptureError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr("Cannot open capture " + path.string()));
            EXPECT_THAT(e.what(), ::testing::HasSubstr(c.reason));
        }
    }
    EXPECT_THROW(FileReader r(dir.path()), CaptureError);  // a folder
}

TEST(FileReader, TwoThreadsMayReadAtOnce) {
    TempDir dir;
    auto path = dir.file("shared.hdf5");
    test::write_capture(start_at(path, 10, 0), {request("a", ramp(30000), ramp(30000)), request("b", ramp(500), ramp(500))});
    FileReader r(path);
    // The expected results are read before the second thread starts, so they come from undisturbed
    // reads.
    const Series a = r.read_channel("a", 100.0, 20000.0);
    const Series b = r.read_channel_decimated("b", 50);
    // Both threads use the same reader, each on its own channel: one with bounded exact reads, the
    // other with decimated ones. Both also ask for the time range, so that call overlaps with
    // reads.
    auto reader_loop = [&](const std::string& channel, int64_t budget, const Series& expected) {
        for (int i = 0; i < 20; ++i) {
            Series s = budget > 0 ? r.read_channel_decimated(channel, budget) : r.read_channel(channel, 100.0, 20000.0);
            EXPECT_EQ(times_of(s), times_of(expected));
            // The wall anchor is 10 and the longer channel ends at stamp 29999, hence 30009.
            EXPECT_EQ(r.time_range(), std::make_pair(10.0, 30009.0));
        }
    };
    std::thread other([&] { reader_loop("a", 0, a); });
    reader_loop("b", 50, b);
    // The thread uses r, a and the lambda by reference, so it must end before they go out of
    // scope.
    other.join();
}

TEST(FileReader, ReadsAfterCloseFailCleanly) {
    TempDir dir;
    auto path = dir.file("c.hdf5");
    test::write_capture(start_at(path), {request("v", {1}, {2})});
    FileReader r(path);
    r.close();
    // The channel is known, so the read needs the closed file and throws. The unknown name below
    // still gives an empty series, as it does while the file is open.
    EXPECT_THROW(r.read_channel("v"), CaptureError);
    EXPECT_TRUE(r.read_channel("unknown").is_empty());
}

}  // namespace
}  // namespace kelvara::storage
