// Damaged captures opened by the user: checked in a child process first, so
// that a file the HDF5 library cannot parse safely gives an error and the
// program goes on.
#include "capture_test_util.h"
#include "core/storage/capture_check.h"
#include "core/storage/factory.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace kelvara::storage {
namespace {

using kelvara::testing::TempDir;
using test::ramp;
using test::request;

TEST(CaptureCheck, AHealthyCapturePassesTheCheck) {
    ASSERT_TRUE(capture_check_enabled());  // the test binary dispatches the check like the program
    TempDir dir;
    auto path = dir.file("ok.hdf5");
    test::write_capture(test::start_at(path, 1, 0), {request("v", ramp(20000), ramp(20000))});
    EXPECT_NO_THROW(check_capture(path));
    EXPECT_NO_THROW(check_capture_in_child(path));
    EXPECT_EQ(open_capture(path)->read_channel("v").size(), 20000u);
}

TEST(CaptureCheck, DamagedMetadataGivesAnErrorNotACrash) {
    TempDir dir;
    auto good = dir.file("good.hdf5");
    test::write_capture(test::start_at(good, 5, 1, {{"a", {"x", "y", "INT16"}}}),
                        {request("v", ramp(20000), ramp(20000)), request("a", ramp(10), ramp(10)),
                         request("b/c", ramp(10), ramp(10))});
    const std::string bytes = kelvara::testing::file_contents(good);
    // Byte flips in the metadata at the head of the file; some of these made
    // the library fail with memory errors when read in this process.
    std::mt19937 rng(2);
    int rejected = 0;
    for (int round = 0; round < 24; ++round) {
        std::string damaged = bytes;
        const int flips = 1 + int(rng() % 8);
        for (int k = 0; k < flips; ++k) damaged[rng() % std::min<size_t>(damaged.size(), 8000)] = char(rng());
        auto path = dir.file("damaged" + std::to_string(round) + ".hdf5");
        std::ofstream(path, std::ios::binary) << damaged;
        try {
            auto reader = open_capture(path);
            for (const auto& name : reader->list_channels()) reader->read_channel_decimated(name, 10);
        } catch (const CaptureError& e) {
            ++rejected;
            EXPECT_THAT(e.what(), ::testing::HasSubstr(path.string()));
        }
    }
    EXPECT_GT(rejected, 0);
}

}  // namespace
}  // namespace kelvara::storage
