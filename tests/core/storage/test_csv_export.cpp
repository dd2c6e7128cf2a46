// The CSV writer: row union and exact matching, number formats, quoting,
// the header block, wall-clock timestamps and cancellation.
#include "core/storage/csv_export.h"
#include "support/comma_locale.h"
#include "support/log_capture.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

namespace kelvara::storage {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using kelvara::testing::file_contents;
using kelvara::testing::LogCapture;
using kelvara::testing::TempDir;

// Builds a variable whose element type is T, which decides how its values are printed. Fields not
// set here keep their defaults, so tests of the variable list see empty cells for address and
// type, and "acquired" as the kind.
template <typename T>
ExportVariable var(const std::string& name, std::vector<double> times, std::vector<T> values) {
    ExportVariable v;
    v.name = name;
    v.qualified_name = "fw." + name;
    v.times = make_shared_array(std::move(times));
    v.values = make_shared_array(std::move(values));
    return v;
}

std::vector<std::string> lines_of(const std::string& text) {
    // getline drops the line end and yields no extra entry after a final newline, so back() is the
    // last row written.
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// The lines of a file written without its header block.
std::vector<std::string> table(const std::vector<ExportVariable>& vars, char sep = ',') {
    TempDir dir;
    const auto path = dir.file("t.csv");
    // The two flags are the header block (off) and the timestamp column (on). With no metadata
    // there is no time origin, so the column is still left out and tables begin with time_s and
    // the first variable.
    CSVExporter::write(path, vars, std::nullopt, sep, false, true);
    return lines_of(file_contents(path));
}

// Sets the local time zone for the life of the object.
class ZoneGuard {
public:
    // The tests compare printed local times, so the guard must be built before the writer runs;
    // tzset makes the C library take up the new value.
    explicit ZoneGuard(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at all. The destructor then removes the variable, which brings
    // back the system's default zone.
    std::optional<std::string> old_;
};

TEST(CsvExport, RowsAreTheUnionOfTimesMatchedExactly) {
    // The two closest distinct doubles around 0.1. Both print as 0.100000, so a writer that merged
    // rows by their printed time, or within a tolerance, would give one row where two are
    // expected.
    const double a = 0.1, b = std::nextafter(0.1, 1.0);
    struct Case {
        const char* what;
        std::vector<ExportVariable> vars;
        std::vector<std::string> rows;
    } cases[] = {
        {"acquired together: dense",
         {var<float>("x", {0.0, 0.5}, {1.0f, 2.0f}), var<float>("y", {0.0, 0.5}, {3.0f, 4.0f})},
         {"time_s,x,y", "0.000000,1,3", "0.500000,2,4"}},
        {"disjoint: one value per row",
         {var<float>("x", {0.0, 1.0}, {1.0f, 2.0f}), var<float>("y", {0.5}, {3.0f})},
         {"time_s,x,y", "0.000000,1,", "0.500000,,3", "1.000000,2,"}},
        {"late start leaves the first cells empty",
         {var<double>("x", {0.0, 1.0, 2.0}, {1, 2, 3}), var<double>("d", {2.0}, {9})},
         {"time_s,x,d", "0.000000,1,", "1.000000,2,", "2.000000,3,9"}},
        {"times a bit apart are two rows", {var<float>("x", {a}, {1.0f}), var<float>("y", {b}, {2.0f})},
         {"time_s,x,y", "0.100000,1,", "0.100000,,2"}},
        {"two samples at one time: one row, the later value",
         {var<std::int32_t>("x", {1.0, 1.0, 2.0}, {5, 6, 7})},
         {"time_s,x", "1.000000,6", "2.000000,7"}},
        {"negative times keep their sign", {var<std::int8_t>("x", {-1.25}, {-3})}, {"time_s,x", "-1.250000,-3"}},
    };
    // The label names the failing case, since the loop would otherwise report the same source line
    // for all of them.
    for (const auto& c : cases) EXPECT_EQ(table(c.vars), c.rows) << c.what;
}

// Shared by the plain test and the decimal-comma test, so both demand the same text.
void check_number_formats() {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Floats are written with up to 9 significant digits and doubles with up to 17, enough to read
    // the same value back: 0.1f gives 0.100000001 and 0.1 gives 0.10000000000000001. The uint8
    // values must come out as numbers, not characters. The uint64 maximum would be rounded if it
    // passed through a double. That column has one sample, so the later rows end in an empty cell.
    const auto rows = table({var<std::uint8_t>("u8", {0, 1, 2}, {255, 0, 7}),
                             var<float>("f32", {0, 1, 2}, {0.1f, 1.5f, -std::numeric_limits<float>::infinity()}),
                             var<double>("f64", {0, 1, 2}, {0.1, 100.0, 1e20}),
                             var<double>("gap", {0, 1, 2}, {-nan, inf, -inf}),
                             var<std::uint64_t>("u64", {0}, {18446744073709551615ull})});
    EXPECT_THAT(rows, ElementsAre("time_s,u8,f32,f64,gap,u64",
                                  "0.000000,255,0.100000001,0.10000000000000001,nan,18446744073709551615",
                                  "1.000000,0,1.5,100,inf,", "2.000000,7,-inf,1e+20,-inf,"));
}

TEST(CsvExport, NumberFormatFollowsTheElementType) { check_number_formats(); }

// A user's decimal-comma desktop changes nothing in the file: a comma in a
// number would split it into two cells.
TEST(CsvExport, NumbersAreTheSameUnderADecimalCommaLocale) {
    kelvara::testing::CommaLocale comma;
    // Without an active comma locale the checks below would pass and prove nothing, so the test
    // stops here.
    ASSERT_TRUE(comma.active()) << comma.problem();
    check_number_formats();
    // The same number appears as time and as value: times are fixed to six decimals, values keep
    // their full precision.
    EXPECT_THAT(table({var<double>("x", {0.0276424941, 1.5}, {0.0276424941, -2.5})}),
                ElementsAre("time_s,x", "0.027642,0.027642494100000001", "1.500000,-2.5"));
    // The header block formats its numbers too, so the range line is checked under the comma
    // locale as well.
    ExportMetadata meta;
    meta.time_range = std::make_pair(-0.5, 2.25);
    EXPECT_THAT(CSVExporter::header_lines({}, meta), ::testing::Contains("# Time range: -0.500000 .. 2.250000 s"));
}

// Times and values of any magnitude are written whole; an instant no
// four-digit date can name leaves its timestamp cell empty.
TEST(CsvExport, AbsurdTimesAndValuesAreWrittenWholeAndTheirTimestampsLeftEmpty) {
    ZoneGuard zone("America/New_York");
    // The exact decimal expansion of the double 1e300: 301 integer digits, the point and six
    // decimals, 308 characters in all. A fixed-size number buffer that is too small would cut it
    // short.
    const std::string e300 =
        "10000000000000000525047602552044202487044685811081591549158541155118024579889081957863713750804478640437044438"
        "32883878176942523235360430575644792184786706982848387200926575803737830233794788090059368953234970799945081119"
        "038967640880074652742780142494579258788820056842838115669472196386865459400540160.000000";
    ASSERT_EQ(e300.size(), 308u);
    ExportMetadata meta;
    // 22:13:20 UTC on 2023-11-14, which is 17:13:20 in New York. Only the sample at time 0 lands
    // on an instant that can be written as a date.
    meta.origin_wall = 1'700'000'000.0;
    meta.time_range = std::make_pair(0.0, 1e300);
    TempDir dir;
    const auto path = dir.file("huge.csv");
    // Infinite and huge times still make rows; just their timestamp cells stay empty. Values at
    // the ends of the double range are written in exponent form.
    CSVExporter::write(path,
                       {var<double>("x", {-std::numeric_limits<double>::infinity(), 0.0, 1e300},
                                    {1.0, 1e300, -std::numeric_limits<double>::max()})},
                       meta, ',', true, true);
    const auto lines = lines_of(file_contents(path));
    EXPECT_THAT(lines, ::testing::Contains("# Time range: 0.000000 .. " + e300 + " s"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(lines.end() - 4, lines.end()),
                ElementsAre("time_s,timestamp,x", "-inf,,1", "0.000000,2023-11-14T17:13:20.000000,1.0000000000000001e+300",
                            e300 + ",,-1.7976931348623157e+308"));

    // An origin no date can name: stated in seconds, and no timestamp made.
    meta.origin_wall = 1e300;
    CSVExporter::write(path, {var<double>("x", {0.0}, {1.0})}, meta, ',', true, true);
    const auto absurd = lines_of(file_contents(path));
    EXPECT_THAT(absurd, ::testing::Contains("# Time origin (t=0): " + e300));
    EXPECT_EQ(absurd.back(), "0.000000,,1");
}

// A line break in any header field would end the "#" block early and start
// a line no reader of the format expects.
TEST(CsvExport, LineBreaksInHeaderFieldsStayOnTheirLine) {
    // Some of these are more than one byte long, yet each counts as one break and must turn into
    // one space: "capture\r\nx.hdf5" becomes "capture x.hdf5".
    const std::vector<std::string> breaks{"\n", "\r\n", "\r", "\v", "\f", "\xC2\x85", "\xE2\x80\xA8",
                                          "\xE2\x80\xA9"};
    for (const std::string& br : breaks) {
        // Printed in escaped form, as the raw break would be unreadable in the failure message.
        SCOPED_TRACE(::testing::PrintToString(br));
        ExportMetadata meta;
        // Each text field of the metadata and of the variable gets a break, so a field the writer
        // forgets to clean adds a line and shifts the count below.
        meta.source = "capture" + br + "x.hdf5";
        meta.elf_path = "/fw" + br + "app.elf";
        meta.range_label = "A" + br + "B";
        meta.instrument = "Plot" + br + "1";
        meta.workspace = "/w" + br + "a.kelvara";
        meta.time_range = std::make_pair(0.0, 1.0);
        auto v = var<float>("alias" + br + "two", {0.0}, {1.0f});
        v.qualified_name = "fw" + br + "q";
        v.type_name = "FLOAT" + br + "32";
        // A break at the end of a field also becomes a space, hence "acquired " with a trailing
        // blank in the expected line.
        v.kind = "acquired" + br;
        TempDir dir;
        const auto path = dir.file("b.csv");
        CSVExporter::write(path, {v}, meta);
        // Split at every break a reader may take: the header block is intact.
        std::string text = file_contents(path);
        // The search goes on one past the last hit, so replacing "\n" by itself still comes to an
        // end.
        for (const std::string& other : breaks)
            for (auto at = text.find(other); at != std::string::npos; at = text.find(other, at + 1))
                text.replace(at, other.size(), "\n");
        const auto lines = lines_of(text);
        // The first line without "#" is taken as the table's header row. An empty line would stop
        // the search too, because l[0] of an empty string is the null character.
        const auto header_row = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l[0] != '#'; });
        ASSERT_NE(header_row, lines.end());
        // Two lines skipped below, the title and the generation time, plus the twelve that are
        // compared.
        EXPECT_EQ(header_row - lines.begin(), 14);
        EXPECT_THAT(std::vector<std::string>(lines.begin() + 2, header_row),
                    ElementsAre("# Workspace: /w a.kelvara", "# Instrument: Plot 1", "# Source: capture x.hdf5",
                                "# ELF: /fw app.elf", ::testing::StartsWith("# Time origin (t=0): unknown"),
                                "# Time range: 0.000000 .. 1.000000 s [A B]", "# Rows: 1   Variables: 1",
                                ::testing::StartsWith("# Values are RAW"), "#", ::testing::StartsWith("# variable,"),
                                "# alias two,fw q,,FLOAT 32,,,,acquired ,1", "#"));
    }
}

TEST(CsvExport, NamesAreQuotedInTheTableOnlyAndTheVariableListUsesCommas) {
    TempDir dir;
    const auto path = dir.file("q.csv");
    // The name holds both the separator used in this test and double quotes, the two things that
    // force quoting in the table.
    auto v = var<float>("a;b \"c\"", {0.0}, {1.0f});
    v.address = 0x2000'1C44;
    v.type_name = "FLOAT32";
    v.size_bytes = 4;
    v.bit_offset = 3;
    v.bit_width = 5;
    // No address, type or size is set, so those cells stay empty in the variable list instead of
    // showing zeros.
    auto w = var<float>("plain", {0.0}, {2.0f});
    w.kind = "calculated";
    CSVExporter::write(path, {v, w}, std::nullopt, ';');
    const auto lines = lines_of(file_contents(path));
    // The "#" lines keep commas and the raw name even though the table is separated by semicolons.
    EXPECT_THAT(lines, ::testing::Contains("# a;b \"c\",fw.a;b \"c\",0x20001C44,FLOAT32,4,3,5,acquired,1"));
    EXPECT_THAT(lines, ::testing::Contains("# plain,fw.plain,,,,,,calculated,1"));
    // The last two lines are the table's header row and its single data row. The name is wrapped
    // in quotes and each inner quote is doubled.
    EXPECT_EQ(lines[lines.size() - 2], "time_s;\"a;b \"\"c\"\"\";plain");
    EXPECT_EQ(lines.back(), "0.000000;1;2");
}

TEST(CsvExport, HeaderBlockStatesTheOriginAndTheRange) {
    ZoneGuard zone("Europe/Berlin");
    ExportMetadata meta;
    meta.source = "capture x.hdf5";
    meta.elf_path = "/fw/app.elf";
    // 22:13:20.25 UTC, shown as 23:13:20.250000 with +0100 because Berlin is on winter time on
    // that date.
    meta.origin_wall = 1700000000.25;
    meta.time_range = std::make_pair(-0.5, 2.0);
    meta.range_label = "Visible";
    meta.instrument = "Plot 1";
    meta.workspace = "/w/a.kelvara";
    meta.partial_history = true;
    // "e" has no samples, so it is neither counted in "Variables: 1" nor given a line in the list.
    const auto vars = std::vector<ExportVariable>{var<float>("x", {0.0, 1.0}, {1, 2}), var<float>("e", {}, {})};
    const auto lines = CSVExporter::header_lines(vars, meta);
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0], "# Kelvara CSV export");
    // The generation time is the current one, so only its shape can be checked; Berlin's offset is
    // +0100 or +0200 depending on the season the test runs in.
    EXPECT_THAT(lines[1], ::testing::MatchesRegex(
                              R"(# Generated: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6} \+0[12]00)"));
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 2, lines.end()),
                ElementsAre("# Workspace: /w/a.kelvara", "# Instrument: Plot 1", "# Source: capture x.hdf5",
                            "# ELF: /fw/app.elf", "# Time origin (t=0): 2023-11-14 23:13:20.250000 +0100",
                            "# Time range: -0.500000 .. 2.000000 s [Visible]", "# Rows: 2   Variables: 1",
                            "# Values are RAW target values \u2014 no per-instrument offset/scale applied.",
                            ::testing::StartsWith("# NOTE: read from live plot history, not from a capture file."),
                            "#", "# variable,qualified_name,address,type,size_bytes,bit_offset,bit_width,kind,samples",
                            "# x,fw.x,,,,,,acquired,2", "#"));

    // Without an origin: no timestamp column whatever is asked, and the bare header.
    const auto bare = CSVExporter::header_lines(vars, ExportMetadata{});
    EXPECT_THAT(bare, ::testing::Contains("# ELF: (none loaded)"));
    EXPECT_THAT(bare, ::testing::Contains("# Time origin (t=0): unknown \u2014 no absolute clock yet"));
    // Fields without a value drop their whole line, while the ELF and origin lines stay and say
    // that nothing is known.
    EXPECT_EQ(bare.size(), 10u);
    TempDir dir;
    ExportMetadata zero;
    zero.origin_wall = 0.0;
    CSVExporter::write(dir.file("z.csv"), vars, zero);
    // The match is on the whole line, so a timestamp column for an origin of 0.0 would make it
    // fail.
    EXPECT_THAT(lines_of(file_contents(dir.file("z.csv"))), ::testing::Contains("time_s,x"));
}

TEST(CsvExport, TimestampsKeepTheOriginsOffsetAcrossADaylightSavingChange) {
    ZoneGuard zone("Europe/Berlin");
    ExportMetadata meta;
    // The clocks jump from 02:00 to 03:00 sixty seconds after this origin. The file goes on with
    // the origin's +0100, so the sample at 60 s reads 02:00:00 and differences between timestamps
    // stay equal to differences in time_s.
    meta.origin_wall = 1711846740.0;  // 2024-03-31 01:59:00 +0100, a minute before clocks go forward
    // The samples 1 us before the change and 2 us after a full minute show that microseconds
    // survive being added to a large origin.
    std::vector<double> t{0.0, 59.999999, 60.0, 120.0, 120.000002};
    TempDir dir;
    const auto path = dir.file("dst.csv");
    const auto result =
        CSVExporter::write(path, {var<std::int16_t>("x", t, {1, 2, 3, 4, 5})}, meta, '\t', false, true);
    EXPECT_EQ(result.rows, 5);
    EXPECT_THAT(lines_of(file_contents(path)),
                ElementsAre("time_s\ttimestamp\tx", "0.000000\t2024-03-31T01:59:00.000000\t1",
                            "59.999999\t2024-03-31T01:59:59.999999\t2",
                            "60.000000\t2024-03-31T02:00:00.000000\t3", "120.000000\t2024-03-31T02:01:00.000000\t4",
                            "120.000002\t2024-03-31T02:01:00.000002\t5"));
}

TEST(CsvExport, EmptyVariablesAreListedAndLeftOut) {
    TempDir dir;
    const auto path = dir.file("e.csv");
    // This one has no time or value arrays at all, while "none" has arrays of length zero; both
    // must be treated as empty.
    ExportVariable absent;
    absent.name = "absent";
    ExportMetadata meta;
    meta.origin_wall = 1e9;
    int calls = 0;
    // The callback would count any progress report; with no rows to write it must not be called.
    const auto r = CSVExporter::write(path, {var<float>("none", {}, {}), absent}, meta, ',', true, true,
                                      [&](std::int64_t, std::int64_t) { return ++calls > 0; });
    EXPECT_EQ(r.rows, 0);
    EXPECT_EQ(r.columns, 0);
    EXPECT_THAT(r.empty, ElementsAre("none", "absent"));
    EXPECT_EQ(calls, 0);
    const auto lines = lines_of(file_contents(path));
    EXPECT_THAT(lines, ::testing::Contains("# Rows: 0   Variables: 0"));
    // The table's header row is still written, with the timestamp column because the origin is
    // known.
    EXPECT_EQ(lines.back(), "time_s,timestamp");
}

TEST(CsvExport, ProgressPerBlockAndCancelRemovesTheFile) {
    // Two full blocks and a remainder of ten rows, so progress is reported three times, the last
    // time with done equal to total.
    const size_t n = static_cast<size_t>(BLOCK_ROWS) * 2 + 10;
    std::vector<double> t(n);
    std::vector<std::uint16_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        t[i] = static_cast<double>(i) * 0.001;
        // Wraps after 65535, so values repeat from block to block while the times do not.
        v[i] = static_cast<std::uint16_t>(i);
    }
    const auto vars = std::vector<ExportVariable>{var("x", t, v)};
    EXPECT_EQ(CSVExporter::estimate_rows(vars), static_cast<std::int64_t>(n));
    TempDir dir;
    // Has to exist before the first write to catch its log message.
    LogCapture logs;
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    const auto full = CSVExporter::write(dir.file("a.csv"), vars, std::nullopt, ',', false, false,
                                         [&](std::int64_t done, std::int64_t total) {
                                             calls.emplace_back(done, total);
                                             return true;
                                         });
    const auto total = static_cast<std::int64_t>(n);
    EXPECT_THAT(calls, ElementsAre(std::make_pair(BLOCK_ROWS, total), std::make_pair(2 * BLOCK_ROWS, total),
                                   std::make_pair(total, total)));
    EXPECT_FALSE(full.cancelled);
    const auto lines = lines_of(file_contents(dir.file("a.csv")));
    // One line per sample and the header row, which makes lines[n] the last sample.
    ASSERT_EQ(lines.size(), n + 1);
    EXPECT_EQ(lines[n], "131.081000,9");  // sample 2 * 65536 + 9, wrapped at 65536

    // Returns false just on the final call, when all rows are already done. Even that late, a
    // cancel counts: the result still states the full row count, but the file is gone.
    const auto cancelled = CSVExporter::write(dir.file("b.csv"), vars, std::nullopt, ',', true, true,
                                              [&](std::int64_t done, std::int64_t all) { return done < all; });
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.rows, total);
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.csv")));
    // Exactly one message: the finished export is logged at Info level, the cancelled one is not.
    EXPECT_THAT(logs.messages("core.storage.csv_export", log::Level::Info),
                ElementsAre(HasSubstr("CSV export: " + std::to_string(n) + " row(s) x 1 variable(s) -> ")));
}

TEST(CsvExport, AFileThatCannotBeCreatedRaises) {
    TempDir dir;
    // The writer does not create missing parent folders; the failed open reaches the caller as an
    // exception.
    EXPECT_THROW(CSVExporter::write(dir.file("no/such/dir/x.csv"), {var<float>("x", {0.0}, {1.0f})}),
                 std::system_error);
}

}  // namespace
}  // namespace kelvara::storage
