/*
 * Runs the Ulvero importer over a stored project and over small generated files, and compares the
 * resulting workspace, counters and warnings with literal expectations. One fixture is rewritten
 * into an older schema, a recording and a Windows text file, and expect_project holds the single
 * set of expectations that these variants share. The table-driven tests build a project with one
 * variable record through import_record, so a row states just the keys under test. Generated files
 * live in a TempDir owned by the test. The last test covers how a project file is recognised
 * before it is imported.
 */
#include "core/workspace/ulvero_import.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace kelvara;
namespace kt = kelvara::testing;

namespace {

// Computed during static initialisation, so fixtures_dir() has to work before main runs.
const std::filesystem::path FIXTURES = kelvara::testing::fixtures_dir() / "ulvero";
// Spelled as its three UTF-8 bytes, so the expected warnings do not depend on the compiler's
// source character set.
const std::string DASH = "\xe2\x80\x94";  // em dash

// Reads in binary mode so that line ends arrive as stored; the CRLF variant below relies on plain
// "\n". A file that cannot be opened gives an empty string here, and the import then refuses it
// for having no project section.
std::string fixture_text(const std::string& name) {
    std::ifstream in(FIXTURES / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces the occurrences from left to right without overlap. `from` must not be empty: an empty
// string is found at each position, so the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text. With "\n" replaced by "\r\n", resuming at pos
    // would find the same "\n" again and insert "\r" forever.
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

// The older schema variant of a newer-schema project text.
std::string older_schema(std::string text) {
    text = replaced(text, "channelsMath\\", "chanalesMath\\");
    text = replaced(text, "channels\\", "chanales\\");
    return replaced(text, "channelName", "chanaleName");
}

// Calculated channels are also found by alias, since their qualified name is "calc:" plus an id
// that a test cannot know beforehand. Returns the first match or null; the pointer refers into
// ws.channels and is valid only while that vector is unchanged.
const WorkspaceChannel* channel_named(const Workspace& ws, const std::string& name) {
    for (const auto& c : ws.channels) {
        if (c.qualified_name == name || (c.kind == "calculated" && c.alias == name)) return &c;
    }
    return nullptr;
}

// Keeps the view's order, so comparing the result checks the order of the members as well as their
// identity.
std::vector<std::string> member_ids(const WorkspaceView& view) {
    std::vector<std::string> out;
    for (const auto& m : view.channels) out.push_back(m.channel_id);
    return out;
}

// Checks everything the hand-written project brings across.
void expect_project(const UlveroImport& r, const std::string& dashboard_name) {
    EXPECT_EQ(r.variables, 3);
    EXPECT_EQ(r.calculated, 1);
    EXPECT_EQ(r.instruments, 2);
    EXPECT_EQ(r.skipped, 5);
    // The whole vector is compared, so the order counts too: the two warnings about variables come
    // before the three about calculated channels. The five entries match the skipped count of 5,
    // the last one included, although its text does not end in "skipped".
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{
                  "Variable 3: no name " + DASH + " skipped",
                  "'broken': no location block " + DASH + " skipped",
                  "Calculated 'orphan': unknown variable(s) a, b, c, gone_var " + DASH + " skipped",
                  "Calculated 'k': expression references no variable " + DASH + " skipped",
                  "Calculated 'bad': invalid expression (Invalid expression: unexpected '*' at position 11)",
              }));
    const Workspace& ws = r.workspace;
    EXPECT_EQ(ws.elf_path, "C:\\fw\\app.elf");
    // Three variables and one calculated channel. A failing ASSERT leaves this helper only; the
    // calling test carries on with its next statement.
    ASSERT_EQ(ws.channels.size(), 4u);

    const auto* speed = channel_named(ws, "motor.speed");
    const auto* status = channel_named(ws, "status");
    const auto* element = channel_named(ws, "table.arr[0].b");
    const auto* power = channel_named(ws, "power");
    // The pointers are dereferenced from here on, so a missing channel must end the helper now.
    ASSERT_TRUE(speed && status && element && power);
    EXPECT_EQ(speed->alias, "Speed");
    EXPECT_EQ(speed->color, "#123456");
    EXPECT_EQ(speed->address, 536870912);
    EXPECT_EQ(speed->size_bytes, 4);
    EXPECT_EQ(speed->sym_type, "FLOAT32");
    EXPECT_EQ(speed->kind, "acquired");
    EXPECT_EQ(status->alias, "");  // same as the name
    EXPECT_EQ(status->address, 260);
    EXPECT_EQ(status->size_bytes, 1);
    EXPECT_EQ(status->sym_type, "UINT8");
    // Bits 4 to 6 of the byte at address 260, which is why one byte of storage is enough.
    EXPECT_EQ(status->bit_offset, 4);
    EXPECT_EQ(status->bit_width, 3);
    // Nine bytes past the address of speed, and odd: a two-byte value is taken at its exact byte
    // address without being aligned.
    EXPECT_EQ(element->address, 536870921);
    EXPECT_EQ(element->sym_type, "INT16");
    EXPECT_FALSE(element->bit_offset.has_value());

    EXPECT_EQ(power->qualified_name, "calc:" + power->id);
    EXPECT_EQ(power->color, "#abcdef");
    // The order matters: the input at position i supplies _calc_v<i> in the expression below, so
    // speed is _calc_v0, the array element _calc_v1 and status _calc_v2. The literals 0x10, 1e5
    // and 1e-3 must come through untouched.
    EXPECT_EQ(power->calc_inputs, (std::vector<std::string>{speed->id, element->id, status->id}));
    ASSERT_EQ(power->pipeline.size(), 1u);
    EXPECT_EQ(power->pipeline[0].type, "expression");
    EXPECT_EQ(power->pipeline[0].params.find("expr")->as_string(),
              "_calc_v0 * _calc_v1 + 0x10 * 1e5 - _calc_v2 / 1e-3");
    EXPECT_EQ(*power->pipeline[0].params.find("vars"),
              JsonValue(JsonValue::Array{"_calc_v0", "_calc_v1", "_calc_v2"}));

    ASSERT_EQ(ws.dashboards.size(), 1u);
    const auto& d = ws.dashboards[0];
    EXPECT_EQ(d.name, dashboard_name);
    EXPECT_TRUE(d.focused);
    ASSERT_EQ(d.views.size(), 2u);
    EXPECT_EQ(d.views[0].title, "Main plot");
    EXPECT_EQ(d.views[0].kind, "plot");
    EXPECT_EQ(d.views[1].title, "Plot 2");
    EXPECT_EQ(d.views[1].kind, "table");
    EXPECT_NE(d.views[0].id, d.views[1].id);
    // Members refer to channels by id. status belongs to both views although the workspace holds
    // it once, while colour, width, scale and offset are kept per member.
    EXPECT_EQ(member_ids(d.views[0]), (std::vector<std::string>{speed->id, status->id, power->id}));
    EXPECT_EQ(member_ids(d.views[1]), (std::vector<std::string>{element->id, status->id}));
    const auto& speed_member = d.views[0].channels[0];
    EXPECT_EQ(speed_member.color, "#123456");
    EXPECT_EQ(speed_member.width, 2);
    EXPECT_EQ(speed_member.scale, 2.0);
    EXPECT_EQ(speed_member.offset, 5.0);
    EXPECT_EQ(speed_member.marker, "none");  // the earlier tool's dotStyle is not a marker
    EXPECT_EQ(d.views[1].channels[0].scale, 1.0);  // mult 0: no transform
    EXPECT_EQ(d.views[1].channels[0].offset, 0.0);
    EXPECT_EQ(d.views[1].channels[1].width, 1);  // lineWidth 0 is raised to 1
}

TEST(UlveroImport, ImportsTheHandWrittenProject) {
    // Has to exist before the import runs, or the summary line would not be captured.
    kt::LogCapture logs;
    const std::string path = (FIXTURES / "project.ulvero").string();
    // The dashboard gets its name from the file's stem, so project.ulvero gives "project".
    const UlveroImport r = import_ulvero(path);
    expect_project(r, "project");
    EXPECT_EQ(logs.messages("core.ulvero_import", log::Level::Info),
              std::vector<std::string>{"Imported Ulvero project " + path +
                                       ": 3 variable(s), 1 calculated, 2 instrument(s), 5 skipped"});
    // The imported workspace survives its own file format.
    EXPECT_EQ(Workspace::from_json(r.workspace.to_json()), r.workspace);
}

// The second argument of expect_project is the stem of the written file, the one expectation that
// differs between these variants.
TEST(UlveroImport, OlderSchemaAndRecordingsImportTheSame) {
    kt::TempDir dir;
    const std::string project = fixture_text("project.ulvero");
    expect_project(import_ulvero(dir.write("old.conf", older_schema(project)).string()), "old");
    // A recording: the project, the marker, a preamble of key=value lines and samples.
    const std::string recording = project + std::string(ULVERO_DATA_MARKER) +
                                  " v2\nchannels\\9\\channelName=ghost\nelffile=other.elf\n[channels]\n1.0;2.0\n";
    // The tail after the marker looks like project data: a variable named ghost, another ELF path
    // and a [channels] header. The unchanged counts and elf_path show that none of it is read, and
    // the " v2" behind the marker shows that the marker need not fill its line.
    expect_project(import_ulvero(dir.write("run.ulvrec", recording).string()), "run");
    // Windows line ends and a byte-order mark change nothing.
    const std::string crlf = "\xEF\xBB\xBF" + replaced(project, "\n", "\r\n");
    expect_project(import_ulvero(dir.write("crlf.ulvero", crlf).string()), "crlf");
}

// A project of one variable record with these keys, and two plots.
UlveroImport import_record(const kt::TempDir& dir, const std::string& keys) {
    // `keys` is a list separated by '|', and each piece becomes one line of record 1:
    // "mult=2|offset=10" turns into channels\1\mult=2 and channels\1\offset=10. A key or value
    // therefore cannot contain '|' itself.
    std::string text = "[channels]\nchannels\\size=1\nchannels\\1\\channelName=v\n";
    std::istringstream lines(keys);
    for (std::string line; std::getline(lines, line, '|');) text += "channels\\1\\" + line + "\n";
    // The declared plot gives the scaling test a dashboards[0].views[0] to look at, and the
    // failure cases an instrument that is still counted when the variable is skipped.
    text += "[viewmanager]\nplots\\size=1\nplots\\1\\plotName=P\n";
    return import_ulvero(dir.write("one.ulvero", text).string());
}

TEST(UlveroImport, LocationsBecomeSymbolsOrBitFields) {
    kt::TempDir dir;
    // Whole bytes of offset_bits move the address and the remainder becomes the bit offset: base
    // 256 with 36 bits gives 256 + 4 = 260 and bit 4. The storage is the smallest of 1, 2, 4 or 8
    // bytes that holds remainder plus width: 7 + 16 = 23 bits need 4 bytes, and 1 + 63 = 64 bits
    // just fit in 8.
    const struct {
        std::string keys;
        std::int64_t address, size;
        // Type 1 gives a signed integer and type 2 a float, but just for plain values: the bit
        // field with type=1 is still UINT32. Type 2 at 16 bits has no float to map to and becomes
        // UINT16, and the unknown type 7 is read as unsigned.
        std::string type;
        // Empty means a plain symbol. A value that starts on a byte and has a width of 8, 16, 32
        // or 64 bits needs no bit field, as with offset 24 and width 32. A width of 24 fits no
        // integer type, so it becomes bits 0 to 23 of a UINT32.
        std::optional<std::int64_t> bit, width;
    } cases[] = {
        {"location\\base=256|location\\offset_bits=36|location\\size_bits=3", 260, 1, "UINT8", 4, 3},
        {"location\\base=256|location\\offset_bits=7|location\\size_bits=16", 256, 4, "UINT32", 7, 16},
        {"location\\base=256|location\\offset_bits=7|location\\size_bits=16|location\\type=1", 256, 4, "UINT32", 7, 16},
        {"location\\base=0|location\\offset_bits=1|location\\size_bits=63", 0, 8, "UINT64", 1, 63},
        {"location\\base=16|location\\offset_bits=24|location\\size_bits=32|location\\type=2", 19, 4, "FLOAT32", {}, {}},
        {"location\\base=16|location\\size_bits=64|location\\type=2", 16, 8, "FLOAT64", {}, {}},
        {"location\\base=16|location\\size_bits=16|location\\type=2", 16, 2, "UINT16", {}, {}},
        {"location\\base=16|location\\size_bits=8|location\\type=1", 16, 1, "INT8", {}, {}},
        {"location\\base=16|location\\size_bits=64|location\\type=1", 16, 8, "INT64", {}, {}},
        {"location\\base=16|location\\size_bits=32|location\\type=7", 16, 4, "UINT32", {}, {}},
        {"location\\base=16|location\\size_bits=24", 16, 4, "UINT32", 0, 24},
    };
    for (const auto& c : cases) {
        const UlveroImport r = import_record(dir, c.keys);
        // Ends the test when a row was skipped by the import, since channels[0] would not exist.
        ASSERT_EQ(r.workspace.channels.size(), 1u) << c.keys;
        const auto& ch = r.workspace.channels[0];
        EXPECT_EQ(ch.address, c.address) << c.keys;
        EXPECT_EQ(ch.size_bytes, c.size) << c.keys;
        EXPECT_EQ(ch.sym_type, c.type) << c.keys;
        EXPECT_EQ(ch.bit_offset, c.bit) << c.keys;
        EXPECT_EQ(ch.bit_width, c.width) << c.keys;
    }

    const struct {
        std::string keys;
        // The warning shows the values as they were read. A base that is not a decimal number in
        // 64-bit range reads as -1, which covers x, 0x10 and the 20-digit number, while a missing
        // size_bits reads as 0. The 71 bits are 7 + 64, more than the widest storage of 64.
        std::string warning;
    } failures[] = {
        {"location\\type=0", "'v': no location block " + DASH + " skipped"},
        {"location\\base=x|location\\size_bits=8",
         "'v': unusable location (base=-1, offset_bits=0, size_bits=8) " + DASH + " skipped"},
        {"location\\base= 0x10 |location\\size_bits=8",
         "'v': unusable location (base=-1, offset_bits=0, size_bits=8) " + DASH + " skipped"},
        {"location\\base=4|location\\offset_bits=-8|location\\size_bits=8",
         "'v': unusable location (base=4, offset_bits=-8, size_bits=8) " + DASH + " skipped"},
        {"location\\base=4", "'v': unusable location (base=4, offset_bits=0, size_bits=0) " + DASH + " skipped"},
        {"location\\base=4|location\\offset_bits=7|location\\size_bits=64",
         "'v': bitfield spans 71 bits " + DASH + " skipped"},
        {"location\\base=99999999999999999999|location\\size_bits=8",
         "'v': unusable location (base=-1, offset_bits=0, size_bits=8) " + DASH + " skipped"},
    };
    for (const auto& f : failures) {
        const UlveroImport r = import_record(dir, f.keys);
        EXPECT_EQ(r.skipped, 1) << f.keys;
        EXPECT_EQ(r.warnings, std::vector<std::string>{f.warning}) << f.keys;
        EXPECT_EQ(r.instruments, 1);  // the rest of the project still comes across
    }
}

TEST(UlveroImport, ScalingConvertsToOffsetBeforeScale) {
    kt::TempDir dir;
    // A usable location plus an entry that enables the variable in the first plot. Without it
    // there would be no view member to carry a scale and an offset. The closing '|' lets the keys
    // of a row follow directly.
    const std::string loc = "location\\base=4|location\\size_bits=8|plotList\\size=1|plotList\\1\\enPlot=true|";
    const struct {
        std::string keys;
        // The stored offset is the file's offset divided by mult, because it is added before
        // scaling: 2x + 10 equals 2(x + 5), and 1 / -4 gives -0.25. A zero mult cannot be divided
        // by, so the transform is dropped and the offset with it. The mult with 330 zeros after
        // the point is 1e-331, too small for a double, and so counts as zero as well.
        double scale, offset;
    } cases[] = {
        {"mult=2|offset=10", 2.0, 5.0},
        {"mult=0|offset=10", 1.0, 0.0},
        {"offset=3", 1.0, 3.0},
        {"mult=-4|offset=1", -4.0, -0.25},
        {"mult=junk|offset=junk", 1.0, 0.0},
        {"mult=1e3|offset=2.5", 1000.0, 0.0025},
        // Values beyond a double's range read as zero or an infinity by their value.
        {"mult=0." + std::string(330, '0') + "1|offset=10", 1.0, 0.0},
        {"mult=2|offset=0." + std::string(330, '0') + "1", 2.0, 0.0},
    };
    for (const auto& c : cases) {
        const UlveroImport r = import_record(dir, loc + c.keys);
        ASSERT_EQ(r.workspace.dashboards[0].views[0].channels.size(), 1u) << c.keys;
        const auto& m = r.workspace.dashboards[0].views[0].channels[0];
        // Compared within a few units in the last place, because a quotient such as 2.5 / 1000
        // need not have the same bits as the literal.
        EXPECT_DOUBLE_EQ(m.scale, c.scale) << c.keys;
        EXPECT_DOUBLE_EQ(m.offset, c.offset) << c.keys;
    }
}

TEST(UlveroImport, DeclaredSizeOrPlotCountDecidesTheLiveRecords) {
    kt::TempDir dir;
    // Builds a record with just a name and an 8-bit location. An empty plot_size leaves out the
    // plotList size line altogether, which differs from writing a size of 0.
    const auto record = [](int i, const std::string& plot_size) {
        std::string s = "channels\\" + std::to_string(i) + "\\channelName=v" + std::to_string(i) + "\n";
        s += "channels\\" + std::to_string(i) + "\\location\\base=" + std::to_string(4 * i) + "\n";
        s += "channels\\" + std::to_string(i) + "\\location\\size_bits=8\n";
        if (!plot_size.empty()) s += "channels\\" + std::to_string(i) + "\\plotList\\size=" + plot_size + "\n";
        return s;
    };
    // Declares no plots yet holds two, numbered 1 and 4. Both are expected as instruments, so a
    // declared size of 0 does not hide them and the gap does not end the search.
    const std::string two_plots = "[viewmanager]\nplots\\size=0\nplots\\1\\plotName=A\nplots\\4\\plotName=B\n";
    // A record's plot count is compared only when the project has plots: the "9" in the fourth row
    // does not stop the run, while the missing count in the fifth does. The last row declares the
    // largest signed 64-bit value, where a loop testing i <= size would never end.
    const struct {
        std::string text;
        std::vector<std::string> names;
        int instruments;
    } cases[] = {
        // A declared size: records 1..size that are present, whatever follows.
        {"[channels]\nchannels\\size=2\n" + record(1, "") + record(2, "") + record(3, "") + record(5, ""),
         {"v1", "v2"}, 0},
        {"[channels]\nchannels\\size=4\n" + record(1, "") + record(3, "") + record(5, ""), {"v1", "v3"}, 0},
        // Size 0 with two plots: the run stops at a record written for another plot count.
        {"[channels]\nchannels\\size=0\n" + record(1, "2") + record(2, "2") + record(3, "3") + two_plots,
         {"v1", "v2"}, 2},
        // No size, no plots: the run stops at the first gap.
        {"[channels]\n" + record(1, "") + record(2, "9") + record(4, ""), {"v1", "v2"}, 0},
        // A missing plot count reads as -1: with plots the run stops there.
        {"[channels]\n" + record(1, "2") + record(2, "") + two_plots, {"v1"}, 2},
        // A huge declared size does not walk every index.
        {"[channels]\nchannels\\size=9223372036854775807\n" + record(7, ""), {"v7"}, 0},
    };
    for (const auto& c : cases) {
        const UlveroImport r = import_ulvero(dir.write("p.ulvero", c.text).string());
        std::vector<std::string> names;
        for (const auto& ch : r.workspace.channels) names.push_back(ch.qualified_name);
        EXPECT_EQ(names, c.names) << c.text;
        EXPECT_EQ(r.instruments, c.instruments) << c.text;
    }
}

TEST(UlveroImport, FilesWithoutProjectSectionsAreRefused) {
    kt::TempDir dir;
    const std::string message = "Not an Ulvero project file: no [channels] or [viewmanager] section.";
    // Headers alone are not enough, as the third text has both sections but no key in them. The
    // last text has a key that would fit, but it stands before any header and so belongs to no
    // project section.
    for (const std::string text : {"", "[general]\na=1\n", "[channels]\n[viewmanager]\n; nothing\n",
                                   "channels\\1\\channelName=x\n"}) {
        try {
            import_ulvero(dir.write("empty.ulvero", text).string());
            // Reached only when nothing was thrown; without it an accepted file would pass
            // unnoticed.
            ADD_FAILURE() << text;
        } catch (const ValueError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    // Only a [viewmanager]: the plots come across, under the fallback name when the stem is empty.
    const UlveroImport plots = import_ulvero(dir.write(".ulvero", "[viewmanager]\nplots\\1\\plotName=A\n").string());
    EXPECT_EQ(plots.instruments, 1);
    // std::filesystem counts a leading dot as part of the name and not as the start of an
    // extension, so the stem of ".ulvero" is ".ulvero" itself.
    EXPECT_EQ(plots.workspace.dashboards[0].name, ".ulvero");
    EXPECT_THROW(import_ulvero(dir.file("absent.ulvero").string()), Error);
    EXPECT_THROW(import_ulvero(dir.path().string()), Error);
}

TEST(UlveroImport, ProjectsAreRecognisedBySuffixOrContent) {
    kt::TempDir dir;
    // Longer than the 4096 bytes that are searched, so the header in f.txt lies out of reach.
    const std::string padding(5000, 'x');
    const struct {
        std::string name;
        // Without content the file is not written, and just its path is tested.
        std::optional<std::string> content;
        // The suffix is matched without regard to case, as b.CONF shows, but the section name in
        // the content is not: [Channels] is refused here. In g.bin two bytes that are not UTF-8
        // precede the header, so it need not start its line.
        bool project;
    } cases[] = {
        {"a.ulvero", std::nullopt, true},  // the suffix alone is enough, even for a missing file
        {"b.CONF", std::nullopt, true},
        {"c.txt", "; saved\n[channels]\n", true},
        {"d", "[viewmanager]\nplots\\size=0\n", true},
        {"e.txt", "[Channels]\n", false},
        {"f.txt", padding + "[channels]\n", false},  // beyond the first 4096 bytes
        {"g.bin", std::string("\xff\xfe[channels]", 12), true},
        {"h.txt", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const std::string path = c.content ? dir.write(c.name, *c.content).string() : dir.file(c.name).string();
        EXPECT_EQ(is_ulvero_file(path), c.project) << c.name;
    }
    EXPECT_FALSE(is_ulvero_file(dir.path().string()));
    // A named pipe is neither read nor waited on.
    const std::string fifo = dir.file("pipe").string();
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so
    // code that opened it that way would hang the test. The ASSERT matters because both checks
    // below would also hold for a path that does not exist.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(is_ulvero_file(fifo));
    EXPECT_THROW(read_ini(fifo), Error);
}

}  // namespace
