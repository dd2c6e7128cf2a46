// Several captures on one timeline, and the choice of reader by content.
#include "capture_test_util.h"
#include "core/storage/factory.h"
#include "core/storage/file_reader.h"
#include "core/storage/sample_types.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace kelvara::storage {
namespace {

using kelvara::testing::TempDir;
using test::ramp;
using test::request;
using test::start_at;
using test::times_of;
using test::values_of;
using ::testing::ElementsAre;

// Writes small captures with chosen start times, then checks how they read back as one timeline
// and which reader a file's content selects. This helper sets the wall time that places a capture,
// and the tests pass the files to a StitchedReader or to the opening functions. The stitched
// reader orders its members by start, shifts them when gaps are glued, and joins the samples
// channel by channel. Two tests check the rules behind that joining directly: the common sample
// type and the sharing of a point budget. The last tests register a second format, which must
// happen before they open files of that kind.
std::filesystem::path capture(const TempDir& dir, const std::string& name, double wall,
                              const std::vector<WriteRequest>& requests, const ChannelMeta& meta = {},
                              const std::string& workspace = {}) {
    auto path = dir.file(name);
    // With the monotonic start at 0, a sample written at time t reads back at wall + t: with wall
    // 1000, t = 10 becomes 1010.
    StartCapture s = start_at(path, wall, 0.0, meta);
    s.workspace_json = workspace;
    test::write_capture(s, requests);
    return path;
}

// The first run has values 0 to 10 at 1000 to 1010, the second 100 to 105 at 4600 to 4605. The
// value ranges do not overlap, so a value tells which run it came from.
class TwoRunsAnHourApart : public ::testing::Test {
protected:
    void SetUp() override {
        first_ = capture(dir_, "first.hdf5", 1000.0, {request("v", ramp(11), ramp(11))});
        second_ = capture(dir_, "second.hdf5", 4600.0, {request("v", ramp(6), ramp(6, 100))});
    }
    TempDir dir_;
    std::filesystem::path first_, second_;
};

TEST_F(TwoRunsAnHourApart, RealGapsKeepTheHourBetweenThem) {
    StitchedReader r({second_, first_});  // given out of order: read in start order
    EXPECT_EQ(r.start_wall(), 1000.0);
    EXPECT_EQ(r.gap_mode(), GAP_REAL);
    EXPECT_EQ(r.time_range(), std::make_pair(1000.0, 4605.0));
    Series s = r.read_channel("v");
    EXPECT_EQ(times_of(s).front(), 1000.0);
    // The first run fills indexes 0 to 10, so index 11 is the second run's first sample.
    EXPECT_EQ(times_of(s)[11], 4600.0);
    Segments segments = r.read_channel_segments("v");
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(times_of(segments[1]), ramp(6, 4600.0));
    // Two members give one boundary, placed at the end of the earlier run (1010) and not at the
    // start of the later one (4600).
    EXPECT_THAT(*r.boundaries(), ElementsAre(1010.0));
    // Both bounds are inclusive: 4602 and 4603 are offsets 2 and 3 in the second run, hence 102
    // and 103.
    EXPECT_THAT(values_of(r.read_channel("v", 4602.0, 4603.0)), ElementsAre(102, 103));
    EXPECT_EQ(r.sample_count("v"), 17u);
}

TEST_F(TwoRunsAnHourApart, GluedRunsStartWhereThePreviousEnded) {
    StitchedReader r({second_, first_}, {}, GAP_GLUED);
    // The second run moves by 1010 - 4600 = -3590, which takes its last sample from 4605 to 1015.
    EXPECT_EQ(r.time_range(), std::make_pair(1000.0, 1015.0));
    EXPECT_THAT(*r.boundaries(), ElementsAre(1010.0));
    Series s = r.read_channel("v");
    ASSERT_EQ(s.size(), 17u);
    // The join instant carries the earlier run's last sample and the later one's first.
    EXPECT_EQ(times_of(s)[10], 1010.0);
    EXPECT_EQ(times_of(s)[11], 1010.0);
    EXPECT_EQ(values_of(s)[10], 10.0);
    EXPECT_EQ(values_of(s)[11], 100.0);
    // Bounds are on the glued axis.
    EXPECT_THAT(values_of(r.read_channel("v", 1012.0, {})), ElementsAre(102, 103, 104, 105));
    // Decimation keeps the runs as separate segments on the glued axis, and the last point of the
    // second run survives it.
    auto decimated = r.read_channel_segments_decimated("v", 4);
    ASSERT_EQ(decimated.size(), 2u);
    EXPECT_EQ(times_of(decimated[1]).back(), 1015.0);
}

TEST(StitchedReader, AChannelInOneOfThreeFiles) {
    TempDir dir;
    auto a = capture(dir, "a.hdf5", 10.0, {request("v", {0, 1}, {1, 2})});
    auto b = capture(dir, "b.hdf5", 20.0, {request("v", {0}, {3}), request("only", {0, 1}, {7, 8})});
    auto c = capture(dir, "c.hdf5", 30.0, {request("v", {0}, {4})});
    StitchedReader r({a, b, c});
    // Channels are listed in the order they are first met over the members, so "only" follows "v"
    // although just the second file has it.
    EXPECT_THAT(r.list_channels(), ElementsAre("v", "only"));
    EXPECT_EQ(r.sample_count("only"), std::nullopt);  // a partial total would size reads wrongly
    // Every file has "v", so the total is known: 2 + 1 + 1.
    EXPECT_EQ(r.sample_count("v"), 4u);
    // Files without the channel add no empty segment.
    ASSERT_EQ(r.read_channel_segments("only").size(), 1u);
    EXPECT_THAT(times_of(r.read_channel("only")), ElementsAre(20.0, 21.0));
}

TEST(StitchedReader, JoinsPromoteToTheCommonTypeAndOverlapsAreSortedByTime) {
    TempDir dir;
    // The two files cover overlapping times, 100, 102, 104 and 101, 103, so simply appending one
    // to the other would leave the times out of order.
    auto a = capture(dir, "a.hdf5", 100.0, {request("m", {0, 2, 4}, {200, 201, 255})}, {{"m", {"", "", "UINT8"}}});
    auto b = capture(dir, "b.hdf5", 101.0, {request("m", {0, 2}, {-5, -6})}, {{"m", {"", "", "INT8"}}});
    StitchedReader r({a, b});
    Series s = r.read_channel("m");
    // UINT8 cannot hold -5 and INT8 cannot hold 255, so the joined values need Int16, the smallest
    // type that holds both ranges.
    EXPECT_EQ(core::dtype_of(s.values), SampleDtype::Int16);
    EXPECT_THAT(times_of(s), ElementsAre(100, 101, 102, 103, 104));
    EXPECT_THAT(values_of(s), ElementsAre(200, -5, 201, -6, 255));
}

TEST(StitchedReader, CommonTypeTable) {
    using D = SampleDtype;
    struct Case {
        D a, b, common;
    };
    // The common type must represent both inputs. UInt16 with Int8 needs Int32, because 65535 does
    // not fit Int16; UInt64 with a signed type has no integer type left and becomes Float64.
    // Float32 holds every 16-bit integer exactly but not every Int32, so the latter pair goes to
    // Float64.
    const Case cases[] = {
        {D::UInt8, D::UInt8, D::UInt8},     {D::UInt8, D::Int8, D::Int16},      {D::UInt16, D::Int8, D::Int32},
        {D::UInt32, D::Int32, D::Int64},    {D::UInt64, D::Int8, D::Float64},   {D::UInt8, D::Int32, D::Int32},
        {D::Int16, D::Int64, D::Int64},     {D::UInt16, D::Float32, D::Float32}, {D::Int32, D::Float32, D::Float64},
        {D::Float32, D::Float64, D::Float64}, {D::UInt64, D::UInt32, D::UInt64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(core::dtype_name(c.a)) + "+" + std::string(core::dtype_name(c.b)));
        EXPECT_EQ(common_dtype(c.a, c.b), c.common);
        // Swapped arguments must give the same answer, or the type of a joined channel would
        // depend on file order.
        EXPECT_EQ(common_dtype(c.b, c.a), c.common);
    }
}

TEST(StitchedReader, BudgetIsSharedByCountWithAFloor) {
    using Counts = std::vector<std::optional<size_t>>;
    struct Case {
        int64_t budget;
        Counts counts;
        std::vector<int64_t> expected;
    };
    // Shares follow the sample counts, with a floor that in these cases equals a quarter of an
    // even split: 100 over two members gives 50, so the floor is 12. An absent count takes the
    // average of the known ones, 200 here, measured against the known total of 400, hence 50.
    // Floors and absent counts can push the sum above the budget, as in 90 + 12. A budget of zero
    // or less is handed to the members unchanged.
    const Case cases[] = {
        {100, {900, 100}, {90, 12}},        // the short member keeps the floor, not 10
        {0, {900, 100}, {0, 0}},            // no budget: exact reads everywhere
        {-5, {10}, {-5}},
        {100, {0, 0}, {50, 50}},            // nothing known: an even split
        {100, {std::nullopt, 100, 300}, {50, 25, 75}},  // absent counts as the average
        {1000, {10, 0}, {1000, 125}},       // a member without samples gets the floor
        {4, {1, 1, 1}, {2, 2, 2}},          // the floor is at least 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        EXPECT_EQ(share_budget(c.budget, c.counts), c.expected);
    }
}

TEST(StitchedReader, TheRichestWorkspaceWins) {
    TempDir dir;
    auto a = capture(dir, "a.hdf5", 1.0, {}, {}, R"({"channels": [1]})");
    auto b = capture(dir, "b.hdf5", 2.0, {}, {}, R"({"channels": [1, 2, 3]})");
    auto c = capture(dir, "c.hdf5", 3.0, {}, {}, "not json");
    auto d = capture(dir, "d.hdf5", 4.0, {}, {}, R"({"channels": [4, 5, 6]})");  // a tie: the earlier wins
    // The files are passed in reverse, so the tie between b and d, with three channels each, must
    // be settled by start time and not by argument order. The text that does not parse loses to
    // them.
    EXPECT_EQ(StitchedReader({d, c, b, a}).workspace_json(), R"({"channels": [1, 2, 3]})");
    // With no other candidate, unparsable text is returned as it stands.
    EXPECT_EQ(StitchedReader({c}).workspace_json(), "not json");
    auto e = capture(dir, "e.hdf5", 5.0, {});
    // A capture without a workspace gives an empty string, not an error.
    EXPECT_EQ(StitchedReader({e}).workspace_json(), "");
}

TEST(StitchedReader, AnEmptyMemberDoesNotMoveTheGluedCursor) {
    TempDir dir;
    auto a = capture(dir, "a.hdf5", 10.0, {request("v", {0, 1}, {1, 2})});
    auto empty = capture(dir, "b.hdf5", 20.0, {request("v", {}, {})});
    auto c = capture(dir, "c.hdf5", 30.0, {request("v", {0, 1}, {3, 4})});
    StitchedReader r({a, empty, c}, {}, GAP_GLUED);
    // The first run ends at 11. The empty member gets offset 0 and leaves that end in place, so
    // the third, starting at 30, moves by 11 - 30 = -19.
    EXPECT_THAT(r.offsets(), ElementsAre(0.0, 0.0, -19.0));
    EXPECT_THAT(times_of(r.read_channel("v")), ElementsAre(10, 11, 11, 12));
}

// A stand-in for another recording format, recognised by its first bytes.
class TextReader : public AbstractReader {
public:
    std::vector<std::string> list_channels() const override { return {"t"}; }
    // Ignores the name and the bounds and returns one sample at 5.0. Its float values let the last
    // test see whether a type survives stitching.
    Series read_channel(const std::string&, TimeBound, TimeBound) const override {
        return Series{make_shared_array(std::vector<double>{5.0}),
                      SampleArray(make_shared_array(std::vector<float>{1.0f}))};
    }
    std::pair<double, double> time_range() const override { return {5.0, 5.0}; }
    // Places this reader after a capture that starts at 1.0 when members are sorted.
    std::optional<double> start_wall() const override { return 5.0; }
};

// The whole first line must match. A file that is empty or cannot be opened makes getline fail, so
// the answer is false and not an error.
bool starts_with_marker(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string line;
    return std::getline(in, line) && line == "TEXT RECORDING";
}

class CaptureOpening : public ::testing::Test {
protected:
    // Registration outlasts a single test, so it is done once for the suite; a per-test SetUp
    // would register the same format again.
    static void SetUpTestSuite() {
        register_capture_format({"text", starts_with_marker,
                                 [](const std::filesystem::path&) { return std::make_unique<TextReader>(); }});
    }
};

TEST_F(CaptureOpening, TheContentDecidesNotTheSuffix) {
    TempDir dir;
    // The suffixes are deliberately misleading: HDF5 content is named .txt here, and the text
    // recording below is named .hdf5.
    auto renamed = capture(dir, "capture.txt", 1.0, {request("v", {1}, {1})});
    auto text = dir.write("log.hdf5", "TEXT RECORDING\n1 2 3\n");
    EXPECT_NE(dynamic_cast<FileReader*>(open_capture(renamed).get()), nullptr);
    EXPECT_NE(dynamic_cast<TextReader*>(open_capture(text).get()), nullptr);
    // Content that no format recognises is refused, even though the suffix suggests HDF5.
    EXPECT_THROW(open_capture(dir.write("junk.hdf5", "junk")), CaptureError);
}

TEST_F(CaptureOpening, OnePathGivesItsOwnReaderSeveralAStitchedOne) {
    TempDir dir;
    auto h5 = capture(dir, "a.hdf5", 1.0, {request("v", {1}, {1})});
    auto text = dir.write("b.log", "TEXT RECORDING\n");
    // A single path yields the plain reader even when a gap mode is given, as there is nothing to
    // join.
    EXPECT_NE(dynamic_cast<FileReader*>(open_captures({h5}, GAP_GLUED).get()), nullptr);
    // The text file is passed first but starts later, so the member order checked below comes from
    // the start times.
    auto both = open_captures({text, h5});
    auto* stitched = dynamic_cast<StitchedReader*>(both.get());
    ASSERT_NE(stitched, nullptr);
    ASSERT_EQ(stitched->members().size(), 2u);
    EXPECT_NE(dynamic_cast<FileReader*>(stitched->members()[0].get()), nullptr);  // starts at 1.0
    EXPECT_NE(dynamic_cast<TextReader*>(stitched->members()[1].get()), nullptr);  // starts at 5.0
    EXPECT_THAT(both->list_channels(), ElementsAre("v", "t"));
    Series t = both->read_channel("t");
    // Just one member has "t", so its Float32 values are kept without promotion.
    EXPECT_EQ(core::dtype_of(t.values), SampleDtype::Float32);
}

}  // namespace
}  // namespace kelvara::storage
