/*
 * Checks how a capture file is named after its start time, how a taken name is avoided and how the
 * capture folder is made. The expected names hold local time, so a FixedZone is put in place
 * before the first call that forms a name. Tests that touch the disk work in their own TempDir and
 * read the disk back as well as the returned path.
 */
#include "core/storage/capture_naming.h"
#include "core/storage/hdf5_util.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace kelvara::storage {
namespace {

using kelvara::testing::TempDir;

// Runs the test body under a fixed time zone and restores the previous one.
class FixedZone {
public:
    explicit FixedZone(const char* zone) {
        // Copied into a string first, since the pointer getenv returns need not survive the setenv
        // below.
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~FixedZone() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(CaptureNaming, NameIsTheLocalTimeOfTheStart) {
    struct Case {
        const char* zone;
        std::time_t when;
        const char* expected;
    };
    // 1710408605 is 09:30:05 UTC. POSIX zone strings count westwards, so "CET-1" lies one hour
    // east and gives 10:30:05.
    const Case cases[] = {
        {"UTC0", 1710408605, "capture_20240314_093005"},
        {"CET-1", 1710408605, "capture_20240314_103005"},
        {"UTC0", 0, "capture_19700101_000000"},
    };
    for (const auto& c : cases) {
        FixedZone zone(c.zone);
        EXPECT_EQ(capture_base_name(c.when), c.expected) << c.zone;
    }
}

TEST(CaptureNaming, ASecondCaptureInTheSameSecondGetsASuffix) {
    FixedZone zone("UTC0");
    TempDir dir;
    const std::time_t when = 1710408605;
    // Each reservation creates its file, which is how the next call for the same second finds the
    // name taken.
    auto first = reserve_capture_path(dir.path(), when);
    auto second = reserve_capture_path(dir.path(), when);
    auto third = reserve_capture_path(dir.path(), when);
    EXPECT_EQ(first.filename(), "capture_20240314_093005.hdf5");
    EXPECT_EQ(second.filename(), "capture_20240314_093005_2.hdf5");
    EXPECT_EQ(third.filename(), "capture_20240314_093005_3.hdf5");
    for (const auto& p : {first, second, third}) EXPECT_TRUE(std::filesystem::is_regular_file(p));
}

TEST(CaptureNaming, AnExistingCaptureIsLeftAlone) {
    FixedZone zone("UTC0");
    TempDir dir;
    auto existing = dir.write("capture_20240314_093005.hdf5", "earlier run");
    auto path = reserve_capture_path(dir.path(), 1710408605);
    EXPECT_EQ(path.filename(), "capture_20240314_093005_2.hdf5");
    std::ifstream in(existing);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "earlier run");
}

TEST(CaptureNaming, FolderIsCreatedWithItsParentsOrTheFailureIsReported) {
    TempDir dir;
    make_capture_folder(dir.file("a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b/c")));
    make_capture_folder(dir.file("a/b/c"));  // already there: fine

    auto blocker = dir.write("plain_file", "x");
    // The parent is a plain file here; below, the path itself exists but is no folder.
    EXPECT_THROW(make_capture_folder(blocker / "sub"), CaptureError);
    EXPECT_THROW(make_capture_folder(blocker), CaptureError);
}

}  // namespace
}  // namespace kelvara::storage
