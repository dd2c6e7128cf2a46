// The capture file layout as written, checked through the HDF5 library and
// h5dump rather than through our own readers.
#include "capture_test_util.h"
#include "core/storage/hdf5_util.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace kelvara::storage {
namespace {

using test::ramp;
using test::read_doubles;
using test::request;
using test::start_at;
using kelvara::testing::file_contents;
using kelvara::testing::TempDir;

// One name with a slash in it and one without, one with display fields and one with them empty.
// The nameless request in the layout test has no entry here.
ChannelMeta sample_meta() {
    return {{"motor/speed", {"Speed", "#ff0000", "BOOL"}}, {"gain", {"", "", "FLOAT64"}}};
}

TEST(CaptureFileLayout, H5dumpShowsTheCaptureLayout) {
    TempDir dir;
    auto path = dir.file("layout.hdf5");
    StartCapture start = start_at(path, 1700000000.5, 123.25, sample_meta());
    start.workspace_json = R"({"channels": []})";
    start.elf_path = "/fw/app.elf";
    // Together these requests spread over two probes and two cores, and the last has no name, only
    // an address, so the dump also shows how such a channel is labelled.
    test::write_capture(start, {request("motor/speed", {123.5, 123.6}, {1, 0}),
                                request("gain", {123.5}, {0.5}, 0, 1),
                                request("", {123.5}, {7}, 1, 0, 0x20000A10)});
    int status = 0;
    // With -H the dump holds structure and no data values, and -p adds storage properties such as
    // chunking. A change to either makes the fixture differ.
    std::string dump = test::run_command("h5dump -H -p '" + path.string() + "'", &status);
    ASSERT_EQ(status, 0) << dump;
    std::string expected = file_contents(kelvara::testing::fixtures_dir() / "storage" / "capture_layout.h5dump");
    // The first line names the file.
    dump = dump.substr(dump.find('\n') + 1);
    expected = expected.substr(expected.find('\n') + 1);
    EXPECT_EQ(dump, expected);
    // Leaves the real dump in the build directory, so that it can be compared with the fixture, or
    // replace it after an intended layout change.
    if (dump != expected) std::ofstream(kelvara::testing::binary_dir() / "capture_layout.h5dump.actual") << dump;
}

TEST(CaptureFileLayout, DatasetsAreUnlimitedChunkedAndUnfiltered) {
    TempDir dir;
    auto path = dir.file("chunks.hdf5");
    // No metadata is given, so the channel takes the default storage type; the properties checked
    // below must hold for values and times alike.
    test::write_capture(start_at(path), {request("v", ramp(20000), ramp(20000))});
    quiet_hdf5_errors();
    H5Id f(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    for (const char* name : {"probe0/core0/v/samples", "probe0/core0/v/timestamps"}) {
        SCOPED_TRACE(name);
        H5Id d(H5Dopen2(f.get(), name, H5P_DEFAULT));
        ASSERT_TRUE(d);
        H5Id dcpl(H5Dget_create_plist(d.get()));
        ASSERT_EQ(H5Pget_layout(dcpl.get()), H5D_CHUNKED);
        hsize_t chunk[1] = {0};
        // H5Pget_chunk returns the number of chunk dimensions, so the 1 also confirms that the
        // dataset is one-dimensional.
        ASSERT_EQ(H5Pget_chunk(dcpl.get(), 1, chunk), 1);
        EXPECT_EQ(chunk[0], CHUNK_SAMPLES);
        EXPECT_EQ(H5Pget_nfilters(dcpl.get()), 0);
        H5Id space(H5Dget_space(d.get()));
        hsize_t dims[1], maxdims[1];
        H5Sget_simple_extent_dims(space.get(), dims, maxdims);
        EXPECT_EQ(dims[0], 20000u);
        // Appending relies on this: HDF5 lets a dataset grow only up to its maximum extent, and an
        // unlimited extent requires the chunked layout checked above.
        EXPECT_EQ(maxdims[0], H5S_UNLIMITED);
    }
}

// The expected HDF5 type for one metadata kind. The size is in bytes, and the sign is compared
// only for integer classes.
struct StorageCase {
    std::string kind;
    H5T_class_t cls;
    size_t size;
    H5T_sign_t sign;  // H5T_SGN_ERROR for floats
};

TEST(CaptureFileLayout, KindDecidesTheStorageType) {
    // BOOL takes one unsigned byte, BITFIELD four unsigned bytes and enum four signed ones.
    // STRUCT, the empty kind and unknown kinds all fall back to a 32-bit float rather than
    // failing.
    const std::vector<StorageCase> cases = {
        {"UINT8", H5T_INTEGER, 1, H5T_SGN_NONE},   {"UINT16", H5T_INTEGER, 2, H5T_SGN_NONE},
        {"UINT32", H5T_INTEGER, 4, H5T_SGN_NONE},  {"UINT64", H5T_INTEGER, 8, H5T_SGN_NONE},
        {"INT8", H5T_INTEGER, 1, H5T_SGN_2},       {"INT16", H5T_INTEGER, 2, H5T_SGN_2},
        {"INT32", H5T_INTEGER, 4, H5T_SGN_2},      {"INT64", H5T_INTEGER, 8, H5T_SGN_2},
        {"FLOAT32", H5T_FLOAT, 4, H5T_SGN_ERROR},  {"FLOAT64", H5T_FLOAT, 8, H5T_SGN_ERROR},
        {"BOOL", H5T_INTEGER, 1, H5T_SGN_NONE},    {"BITFIELD", H5T_INTEGER, 4, H5T_SGN_NONE},
        {"enum", H5T_INTEGER, 4, H5T_SGN_2},       {"STRUCT", H5T_FLOAT, 4, H5T_SGN_ERROR},
        {"", H5T_FLOAT, 4, H5T_SGN_ERROR},         {"no such kind", H5T_FLOAT, 4, H5T_SGN_ERROR},
    };
    TempDir dir;
    auto path = dir.file("types.hdf5");
    ChannelMeta meta;
    std::vector<WriteRequest> requests;
    for (size_t i = 0; i < cases.size(); ++i) {
        // The index makes the channel name, because kinds may be empty or contain spaces; the loop
        // at the end rebuilds the same names to pair each dataset with its case.
        const std::string name = "v" + std::to_string(i);
        meta[name] = {"", "", cases[i].kind};
        requests.push_back(request(name, {1.0}, {1.0}));
    }
    // A channel absent from the metadata must come out the same as one whose kind is empty: 32-bit
    // float and an empty dtype attribute.
    requests.push_back(request("not_in_meta", {1.0}, {1.0}));
    test::write_capture(start_at(path, 0, 0, meta), requests);

    quiet_hdf5_errors();
    H5Id f(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    auto check = [&](const std::string& name, const StorageCase& c) {
        SCOPED_TRACE(name + " " + c.kind);
        H5Id d(H5Dopen2(f.get(), ("probe0/core0/" + name + "/samples").c_str(), H5P_DEFAULT));
        ASSERT_TRUE(d);
        H5Id type(H5Dget_type(d.get()));
        EXPECT_EQ(H5Tget_class(type.get()), c.cls);
        EXPECT_EQ(H5Tget_size(type.get()), c.size);
        EXPECT_EQ(H5Tget_order(type.get()), H5T_ORDER_LE);
        if (c.cls == H5T_INTEGER) {
            EXPECT_EQ(H5Tget_sign(type.get()), c.sign);
        }
        H5Id group(H5Gopen2(f.get(), ("probe0/core0/" + name).c_str(), H5P_DEFAULT));
        // The attribute keeps the kind as it was given, even when storage fell back: "no such
        // kind" is stored as a float but still reads back as "no such kind".
        EXPECT_EQ(read_string_attribute(group.get(), "dtype"), c.kind);
    };
    for (size_t i = 0; i < cases.size(); ++i) check("v" + std::to_string(i), cases[i]);
    check("not_in_meta", {"", H5T_FLOAT, 4, H5T_SGN_ERROR});
}

TEST(CaptureFileLayout, IntegerStorageTruncatesAndSaturates) {
    TempDir dir;
    auto path = dir.file("conv.hdf5");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    test::write_capture(start_at(path, 0, 0, {{"b", {"", "", "UINT8"}}, {"i", {"", "", "INT16"}}}),
                        {request("b", ramp(5), {2.9, 300.0, -5.0, nan, 255.0}),
                         request("i", ramp(3), {-2.9, 1e9, -1e9})});
    // Fractions are cut toward zero and values out of range stick at the nearest limit: 2.9
    // becomes 2, 300 becomes 255 and -5 becomes 0. NaN has no integer form and is stored as 0.
    EXPECT_THAT(read_doubles(path, "probe0/core0/b/samples"), ::testing::ElementsAre(2, 255, 0, 0, 255));
    // For signed types too, truncation goes toward zero, so -2.9 gives -2 and not -3, while 1e9
    // and -1e9 stop at the INT16 limits.
    EXPECT_THAT(read_doubles(path, "probe0/core0/i/samples"), ::testing::ElementsAre(-2, 32767, -32768));
}

TEST(CaptureFileLayout, ChannelsAreKeyedByNameAndTimesPairWithValues) {
    TempDir dir;
    auto path = dir.file("pairs.hdf5");
    // Both flags share one address, as bits of one word do, so keying by address would merge them.
    // The later flags.ready requests carry the default address instead and must still join the
    // first one's datasets.
    test::write_capture(start_at(path),
                        {request("flags.ready", {1, 2}, {1, 0}, 0, 0, 0x20000010),
                         request("flags.error", {1, 2}, {0, 1}, 0, 0, 0x20000010),
                         request("flags.ready", {}, {}),   // no samples: nothing appended
                         request("flags.ready", {3}, {1}),
                         request("uneven", {1, 2, 3}, {10, 20})});  // cut to the shorter array
    EXPECT_THAT(read_doubles(path, "probe0/core0/flags.ready/timestamps"), ::testing::ElementsAre(1, 2, 3));
    EXPECT_THAT(read_doubles(path, "probe0/core0/flags.ready/samples"), ::testing::ElementsAre(1, 0, 1));
    EXPECT_THAT(read_doubles(path, "probe0/core0/flags.error/samples"), ::testing::ElementsAre(0, 1));
    // The third time, 3, has no value to go with it and is dropped, so that samples and timestamps
    // keep equal lengths.
    EXPECT_THAT(read_doubles(path, "probe0/core0/uneven/timestamps"), ::testing::ElementsAre(1, 2));
    EXPECT_THAT(read_doubles(path, "probe0/core0/uneven/samples"), ::testing::ElementsAre(10, 20));
}

TEST(CaptureFileLayout, SmallAppendsAreWrittenOncePerFlush) {
    TempDir dir;
    auto path = dir.file("batched.hdf5");
    // Used directly instead of through write_capture, because the append counter has to be read
    // while the file is still open.
    CaptureFile file(start_at(path));
    for (int i = 0; i < 1000; ++i) {
        file.append(request("a", {double(i)}, {double(i)}));
        file.append(request("b", {double(i)}, {double(-i)}));
    }
    // All 2000 one-sample requests are still in memory at this point; nothing has reached a
    // dataset.
    EXPECT_EQ(file.dataset_appends(), 0u);
    // An empty string means that the write succeeded; otherwise the comparison prints the text
    // that came back.
    EXPECT_EQ(file.write_buffers(), "");
    EXPECT_EQ(file.dataset_appends(), 2u);  // one per channel, not one per request
    // This sample arrives after the explicit write, so only close can put it in the file. It is
    // why a ends with 1001 samples and b with 1000.
    file.append(request("a", {1000}, {1000}));
    file.close();
    EXPECT_EQ(read_doubles(path, "probe0/core0/a/samples"), ramp(1001));
    EXPECT_EQ(read_doubles(path, "probe0/core0/b/timestamps"), ramp(1000));
}

// Consecutive writes of one flush share the library's selection when their
// slices have one shape; slices that differ in length or in count only must
// still land where they belong.
TEST(CaptureFileLayout, SlicesOfEveryShapeLandInTheirOwnChannel) {
    TempDir dir;
    auto path = dir.file("shapes.hdf5");
    CaptureFile file(start_at(path));
    // The first flush leaves a and b at length 2 and c at 3. The second adds two samples to b and
    // one to c, so both reach 4 from different offsets. The third adds one to each of those two,
    // taking both from 4 to 5.
    const std::vector<std::vector<std::pair<std::string, std::vector<double>>>> flushes = {
        {{"a", {1, 2}}, {"b", {1, 2}}, {"c", {1, 2, 3}}},  // a and b: one shape
        {{"a", {3}}, {"b", {3, 4}}, {"c", {4}}},           // b and c: one length, two counts
        {{"a", {4}}, {"c", {5}}, {"b", {5}}},              // c and b: one shape again
    };
    for (const auto& appends : flushes) {
        for (const auto& [name, times] : appends) {
            std::vector<double> values;
            // Each channel scales its times differently (t, -t or 10t), so a slice written to the
            // wrong channel or offset shows up in the values.
            for (double t : times) values.push_back(name == "a" ? t : name == "b" ? -t : 10 * t);
            file.append(request(name, times, values));
        }
        // Ends one flush, so the next group of appends starts at the lengths this one left behind.
        EXPECT_EQ(file.write_buffers(), "");
    }
    file.close();
    EXPECT_THAT(read_doubles(path, "probe0/core0/a/timestamps"), ::testing::ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(read_doubles(path, "probe0/core0/a/samples"), ::testing::ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(read_doubles(path, "probe0/core0/b/timestamps"), ::testing::ElementsAre(1, 2, 3, 4, 5));
    EXPECT_THAT(read_doubles(path, "probe0/core0/b/samples"), ::testing::ElementsAre(-1, -2, -3, -4, -5));
    EXPECT_THAT(read_doubles(path, "probe0/core0/c/timestamps"), ::testing::ElementsAre(1, 2, 3, 4, 5));
    EXPECT_THAT(read_doubles(path, "probe0/core0/c/samples"), ::testing::ElementsAre(10, 20, 30, 40, 50));
}

TEST(CaptureFileLayout, LargeBuffersAreWrittenBeforeTheFlush) {
    TempDir dir;
    auto path = dir.file("big.hdf5");
    // The two requests add up to 1000 samples more than MAX_PENDING_SAMPLES. The second is sized n
    // - n / 2, so an odd n loses nothing: 1001 would split into 500 and 501.
    const size_t n = MAX_PENDING_SAMPLES + 1000;
    test::write_capture(start_at(path), {request("v", ramp(n / 2), ramp(n / 2)),
                                         request("v", ramp(n - n / 2, n / 2), ramp(n - n / 2, n / 2))});
    auto t = read_doubles(path, "probe0/core0/v/timestamps");
    ASSERT_EQ(t.size(), n);
    // The second request's times continue where the first ended, so a lost, repeated or swapped
    // block would break the ramp.
    EXPECT_EQ(t, ramp(n));
}

TEST(CaptureFileCreate, NeverOverwritesAFileThatHoldsData) {
    TempDir dir;
    auto existing = dir.write("taken.hdf5", "precious");
    // The refusal must come from the constructor, before anything is appended.
    EXPECT_THROW(CaptureFile file(start_at(existing)), CaptureError);
    // Throwing is not enough: the old bytes must survive, so the file may not be truncated before
    // the refusal.
    EXPECT_EQ(file_contents(existing), "precious");

    // An empty file (a reserved name's placeholder) is taken over.
    auto reserved = dir.write("reserved.hdf5", "");
    test::write_capture(start_at(reserved), {request("v", {1}, {2})});
    EXPECT_THAT(read_doubles(reserved, "probe0/core0/v/samples"), ::testing::ElementsAre(2));
}

TEST(CaptureFileCreate, AFolderThatDoesNotExistIsAClearError) {
    TempDir dir;
    // A try block rather than EXPECT_THROW, because the message is checked as well: it has to name
    // both the failed action and the path. Another exception type would pass this handler by and
    // fail the test.
    try {
        CaptureFile file(start_at(dir.file("missing/capture.hdf5")));
        // Reached only if the constructor returns normally.
        FAIL() << "created a file in a missing folder";
    } catch (const CaptureError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("cannot create capture"));
        EXPECT_THAT(e.what(), ::testing::HasSubstr("missing/capture.hdf5"));
    }
}

}  // namespace
}  // namespace kelvara::storage
