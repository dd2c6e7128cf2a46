// Reading the predecessor tool's logs and recordings as captures.
#include "capture_test_util.h"
#include "core/storage/factory.h"
#include "core/storage/file_reader.h"
#include "core/storage/ulvero_reader.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

namespace kelvara::storage {
namespace {

using kelvara::testing::LogCapture;
using kelvara::testing::TempDir;
using test::values_of;
using ::testing::ElementsAre;

// The log checks below filter by this logger name, so it must equal the name the reader logs
// under, or the message counts come out as zero.
const std::string ULVERO_LOGGER = "core.storage.ulvero_reader";

// A log with the given header rows and data rows (each row's fields joined by tabs).
std::string log_text(const std::string& date, const std::string& names, const std::string& addresses,
                     const std::vector<std::string>& rows, const std::string& eol = "\n") {
    // An empty date, names or addresses argument leaves its row out, which is how the tests build
    // header variants. Names "a\tb" give the row "D:\t\ta\tb": the blank field stands over the
    // time column, so each name lines up with its values in the data rows.
    std::string t = "Syntax version=2" + eol + "Sample period=1" + eol;
    if (!date.empty()) t += date + eol;
    if (!names.empty()) t += "D:\t\t" + names + eol;
    if (!addresses.empty()) t += "D:\ttime(ms)\t" + addresses + eol;
    for (const auto& r : rows) t += "D:\t" + r + eol;
    return t;
}

// One channel, speed. Its base is decimal 16, the same address as the (0x10,6) column used further
// down, and its 32 bits of type 2 are what the reader reports as FLOAT32 with 4 bytes.
const std::string PROJECT =
    "[channels]\nchannels\\size=1\nchannels\\1\\channelName=speed\nchannels\\1\\location\\base=16\n"
    "channels\\1\\location\\size_bits=32\nchannels\\1\\location\\type=2\n";

// Pins the process time zone, because a log's date line holds local time and the expected epoch
// values are right in one zone only.
class LocalZone : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string before setenv, since the pointer from getenv may not survive a
        // change to the variable.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override {
        // An unset TZ and an empty TZ mean different things to the C library, so an unset variable
        // is removed again rather than set to "".
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Empty when TZ was not set before the test.
    std::optional<std::string> saved_;
};

TEST(UlveroCapture, RecognisedBySuffixOrContent) {
    TempDir dir;
    const auto log = log_text("", "a", "(0x10,6)", {"0\t1"});
    const struct {
        std::string name, content;
        bool capture;
    } cases[] = {
        {"run.ULVREC", "anything", true},
        {"trace.txt", log, true},
        {"trace.dat", "\r\n  \n" + log, true},
        {"rec.bin", PROJECT + std::string(ULVERO_DATA_MARKER) + "\n" + log, true},
        // A project without the marker is a project, not a capture.
        {"proj.bin", PROJECT, false},
        {"plain.txt", "hello\nSyntax version=2\n", false},
        {"empty.txt", "", false},
    };
    // In plain.txt the syntax line comes after other text and does not count, while trace.dat
    // shows that blank lines ahead of it are skipped.
    for (const auto& c : cases) EXPECT_EQ(is_ulvero_capture(dir.write(c.name, c.content)), c.capture) << c.name;
    EXPECT_FALSE(is_ulvero_capture(dir.file("missing.txt")));
}

TEST(UlveroCapture, MarkerSplitAcrossReadBlocksIsFound) {
    TempDir dir;
    const std::string_view marker = ULVERO_DATA_MARKER;
    std::string text = PROJECT;
    // Pads the project to 5 bytes short of 1 MiB, so the marker starts at offset 1048571 and runs
    // over the block boundary. A search that looks at each block alone would miss it.
    text.resize(1024 * 1024 - 5, '#');
    text += std::string(marker) + "\n";
    EXPECT_TRUE(is_ulvero_capture(dir.write("split.bin", text)));
    std::string late = PROJECT;
    // Here the marker starts 10 bytes past 4 MiB and must not be found: the search is bounded, so
    // a huge file is not read to its end just to recognise it.
    late.resize(4 * 1024 * 1024 + 10, '#');
    EXPECT_FALSE(is_ulvero_capture(dir.write("late.bin", late + std::string(marker) + "\n")));
}

TEST(UlveroCapture, AddressFields) {
    const struct {
        std::string field;
        std::optional<std::int64_t> address;
    } cases[] = {
        {"(0x20001c44,6)", 0x20001C44},
        {std::string("(0x\0" "8009831,6)", 13), 0x8009831},
        {"(0X1F,6)", 0x1F},
        {"(,6)", std::nullopt},
        {"(zz)", std::nullopt},
    };
    // One field has a NUL byte after "0x", so its string is built with an explicit length; the
    // parser must pass over the byte and still give 0x8009831. Fields without a readable number
    // give nullopt, not address 0.
    for (const auto& c : cases) EXPECT_EQ(parse_ulvero_address(c.field), c.address) << c.field;
}

TEST_F(LocalZone, DateLineIsLocalTimeWithDaylightSaving) {
    // Berlin is two hours ahead of UTC in July, so noon is 10:00 UTC, or 1719828000. In January it
    // is one hour ahead, and 9:05:07 becomes 08:05:07 UTC. Letter case, a short day name and
    // trailing spaces do not matter.
    EXPECT_EQ(parse_ulvero_date("Monday July 1 12:00:00 2024"), 1719828000.0);
    EXPECT_EQ(parse_ulvero_date("mon JANUARY 15 9:05:07 2024  "), 1705305907.0);
    // An unknown month, missing seconds, a leading space, day 32 and a two-digit year each give
    // 0.0, the value for no usable date.
    for (const char* bad : {"Monday Julember 1 12:00:00 2024", "Monday July 1 12:00 2024", " Monday July 1 12:00:00 2024",
                            "Monday July 32 12:00:00 2024", "Monday July 1 12:00:00 24"})
        EXPECT_EQ(parse_ulvero_date(bad), 0.0) << bad;
}

TEST_F(LocalZone, LogReadsColumnsOnTheWallClockAxis) {
    TempDir dir;
    // The first row, at 1000 ms, lands on the date itself, so the rows at 1500 and 2000 ms fall at
    // t0 + 0.5 and t0 + 1.0. The last row lacks its second value.
    const auto path = dir.write("trace.txt", log_text("Monday July 1 12:00:00 2024", "a\tb", "(0x10,6)\t(0x14,6)",
                                                      {"1000\t1.5\t-2", "1500\t2.5\t-3", "2000\t3.5\t-4", "2500\t4"},
                                                      "\r\n"));
    auto reader = open_capture(path);
    auto* u = dynamic_cast<UlveroCaptureReader*>(reader.get());
    ASSERT_NE(u, nullptr);
    EXPECT_THAT(u->list_channels(), ElementsAre("a", "b"));
    EXPECT_EQ(u->sample_count("a"), std::nullopt);  // the log states its length nowhere
    const double t0 = 1719828000.0;
    // Asking for the range parses the rows, which is why the count that was unknown two steps
    // earlier is now 3.
    EXPECT_EQ(u->time_range(), std::make_pair(t0, t0 + 1.0));  // the cut last row is dropped
    EXPECT_EQ(u->sample_count("a"), 3u);
    EXPECT_EQ(u->sample_count("nope"), std::nullopt);
    // The start bound is inclusive: the sample at exactly t0 + 0.5 is part of the result.
    const Series b = u->read_channel("b", t0 + 0.5, {});
    EXPECT_THAT(*b.times, ElementsAre(t0 + 0.5, t0 + 1.0));
    EXPECT_THAT(values_of(b), ElementsAre(-3.0, -4.0));
    EXPECT_EQ(core::dtype_of(b.values), SampleDtype::Float32);
    EXPECT_TRUE(u->read_channel("nope").is_empty());
    // The monotonic axis is the log's own time column in seconds, 1000 ms being 1.0, without the
    // shift to the date.
    const auto mono = u->read_channel_monotonic("a");
    ASSERT_TRUE(mono);
    EXPECT_THAT(*mono->times, ElementsAre(1.0, 1.5, 2.0));
    EXPECT_EQ(u->workspace_json(), "");
    EXPECT_EQ(u->project(), nullptr);
    const auto vars = *u->variables();
    for (const auto& v : vars) EXPECT_EQ(v.sym_type, "");
    EXPECT_EQ((*u->variables())[1].address, 0x14);
    // Closing drops the parsed rows, so the count is unknown again until the next read.
    u->close();
    EXPECT_EQ(u->sample_count("a"), std::nullopt);
    EXPECT_EQ(u->read_channel("a").size(), 3u);  // parses again after close
}

TEST(UlveroCapture, HeaderVariants) {
    TempDir dir;
    LogCapture logs;
    // No names row: columns are named by address, or by position when unreadable.
    auto by_address = UlveroCaptureReader(dir.write("n.txt", log_text("", "", "(0x20001c44,6)\t(?,6)", {"0\t1\t2"})));
    // The position counts from one, so the second column becomes column_2.
    EXPECT_THAT(by_address.list_channels(), ElementsAre("0x20001c44", "column_2"));
    // Duplicate names: both listed, reads give the first, a warning names it.
    const auto dup = dir.write("d.txt", log_text("", "x\tx", "(0x1,6)\t(0x2,6)", {"0\t1\t2"}));
    UlveroCaptureReader twice(dup);
    EXPECT_THAT(twice.list_channels(), ElementsAre("x", "x"));
    EXPECT_THAT(values_of(twice.read_channel("x")), ElementsAre(1.0));
    EXPECT_TRUE(
        logs.contains(ULVERO_LOGGER, log::Level::Warning, dup.string() + ": duplicate column 'x' \u2014 first kept"));
    // Names without an addresses row; no date line: the modification time.
    const auto plain = dir.write("p.txt", "Syntax version=2\nLogRawData= TRUE \nD:\t\tq\nD:\t5\t7\n");
    // Three hours back is far outside the 5 second tolerance below, so a reader that used the
    // current time instead would fail.
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(3);
    std::filesystem::last_write_time(plain, when);
    UlveroCaptureReader named(plain);
    EXPECT_THAT(named.list_channels(), ElementsAre("q"));
    EXPECT_EQ((*named.variables())[0].address, std::nullopt);
    EXPECT_TRUE(named.raw_values());
    EXPECT_NEAR(*named.start_wall(), static_cast<double>(std::time(nullptr)) - 3 * 3600.0, 5.0);
    // The only row is stamped 5 ms yet sits exactly on the start: times count from the first row,
    // not from zero.
    EXPECT_EQ(named.read_channel("q").times->front(), *named.start_wall());
    EXPECT_THROW(UlveroCaptureReader(dir.file("absent.txt")), CaptureError);
}

TEST(UlveroCapture, BadSampleFieldFailsTheParse) {
    TempDir dir;
    // Construction succeeds, since the header is sound; the bad field surfaces at the first call
    // that needs the rows. Unlike a cut last row, it is not dropped.
    UlveroCaptureReader r(dir.write("bad.txt", log_text("", "a", "(0x1,6)", {"0\t1", "1\tabc"})));
    EXPECT_THROW(r.time_range(), CaptureError);
}

TEST(UlveroCapture, RecordingCarriesItsProject) {
    TempDir dir;
    const std::string marker(ULVERO_DATA_MARKER);
    const auto rec = dir.write("run.ulvrec", PROJECT + marker + "\n" +
                                                 log_text("", "speed\tother", "(0x10,6)\t(0x99,6)", {"0\t1\t2"}));
    auto reader = open_capture(rec);
    ASSERT_NE(reader->project(), nullptr);
    EXPECT_NE(reader->workspace_json().value_or(""), "");
    const auto vars = *reader->variables();
    // The type comes from the project channel at the same address, 0x10. The column at 0x99
    // matches no channel, so it keeps its address but has no type.
    EXPECT_EQ(vars[0].sym_type, "FLOAT32");
    EXPECT_EQ(vars[0].size_bytes, 4);
    EXPECT_EQ(vars[1].sym_type, "");
    EXPECT_EQ(vars[1].address, 0x99);

    LogCapture logs;
    // The part before the marker is no usable project. That costs one warning and the project, but
    // the log behind the marker must still be read.
    const auto broken = dir.write("broken.ulvrec", "[other]\nx=1\n" + marker + "\n" + log_text("", "a", "(0x1,6)", {"0\t1"}));
    UlveroCaptureReader r(broken);
    EXPECT_EQ(r.project(), nullptr);
    EXPECT_EQ(r.workspace_json(), "");
    EXPECT_EQ(r.read_channel("a").size(), 1u);
    EXPECT_EQ(logs.messages(ULVERO_LOGGER, log::Level::Warning).size(), 1u);
}

TEST(UlveroCapture, ConcurrentFirstReadsShareOneParse) {
    TempDir dir;
    std::vector<std::string> rows;
    for (int i = 0; i < 20000; ++i) rows.push_back(std::to_string(i) + "\t" + std::to_string(i % 7));
    UlveroCaptureReader r(dir.write("big.txt", log_text("", "a", "(0x1,6)", rows)));
    // Capture starts once the reader is built, so the single info message counted at the end comes
    // from the reads: four threads, one parse.
    LogCapture logs;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { EXPECT_EQ(r.read_channel("a").size(), 20000u); });
    // The threads use r by reference and log through the capture, so they must finish before the
    // messages are counted.
    for (auto& t : threads) t.join();
    EXPECT_EQ(logs.messages(ULVERO_LOGGER, log::Level::Info).size(), 1u);
}

TEST(UlveroCapture, OpensBesideHdf5CapturesByContent) {
    TempDir dir;
    // An HDF5 file with a .txt suffix, so only its content can lead to the right reader.
    const auto hdf5 = dir.file("renamed.txt");
    test::write_capture(test::start_at(hdf5, 1000.0), {test::request("v", test::ramp(3), test::ramp(3))});
    EXPECT_NE(dynamic_cast<FileReader*>(open_capture(hdf5).get()), nullptr);
    const auto rec = dir.write("run.ulvrec", PROJECT + std::string(ULVERO_DATA_MARKER) + "\n" +
                                                 log_text("", "v", "(0x10,6)", {"0\t1"}));
    // A single path gives the reader itself, with no stitching layer around it.
    auto one = open_captures({rec}, GAP_GLUED);
    EXPECT_NE(dynamic_cast<UlveroCaptureReader*>(one.get()), nullptr);
    auto both = open_captures({hdf5, rec});
    auto* stitched = dynamic_cast<StitchedReader*>(both.get());
    ASSERT_NE(stitched, nullptr);
    // The HDF5 capture starts at 1000 s and the undated recording at its recent file time, so
    // argument order and time order agree on the members.
    ASSERT_EQ(stitched->members().size(), 2u);
    EXPECT_NE(dynamic_cast<FileReader*>(stitched->members()[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<UlveroCaptureReader*>(stitched->members()[1].get()), nullptr);
}

}  // namespace
}  // namespace kelvara::storage
