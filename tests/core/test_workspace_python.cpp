// Python's json module as an independent reader of the files we write: the
// file must be pure ASCII, parse there with the same values, and have the
// layout of json.dumps(indent=2, ensure_ascii=True).
#include "core/workspace/workspace.h"
#include "core/workspace_samples.h"
#include "shared/json/json_convert.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <bit>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace kelvara;
namespace kt = kelvara::testing;

namespace {

const char* const PYTHON = "/usr/bin/python3";
const std::filesystem::path CHECKER =
    kelvara::testing::fixtures_dir() / "workspace" / "check_workspace_json.py";

// What one run of the checker script reported. Lines of its standard output that start with "float
// " become numbers in floats, in the order printed; the other lines go to checks as they stand.
// errors holds its standard error text, or a fixed message when the run did not end normally.
struct PythonReading {
    std::vector<std::string> checks;
    std::vector<double> floats;
    std::string errors;
};

// Runs the checker on one saved file and sorts its output line by line. The exit code is not
// looked at, so a complaint from the script shows through errors or through missing lines in
// checks.
PythonReading read_with_python(const std::string& path) {
    QProcess proc;
    proc.start(PYTHON, QStringList{QString::fromStdString(CHECKER.string()), QString::fromStdString(path)});
    PythonReading out;
    // The wait also returns false when the interpreter could not be started, so a failed start and
    // a run of more than 60 seconds end in the same message.
    if (!proc.waitForFinished(60000) || proc.exitStatus() != QProcess::NormalExit) {
        out.errors = "python did not finish";
        return out;
    }
    out.errors = proc.readAllStandardError().toStdString();
    std::istringstream lines(proc.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("float ", 0) == 0) {
            // from_chars does not depend on the locale and reads "nan", "inf" and "-inf" too,
            // which the awkward document needs. The 6 skips the prefix "float ".
            double d = 0.0;
            const char* begin = line.data() + 6;
            std::from_chars(begin, line.data() + line.size(), d);
            out.floats.push_back(d);
        } else {
            out.checks.push_back(line);
        }
    }
    return out;
}

// Walks depth first, taking array items and object members in the order the parsed value holds
// them. The test compares by index, so this order has to match the one in which the script prints
// its floats. Integers are passed over.
void collect_floats(const JsonValue& v, std::vector<double>& out) {
    switch (v.kind()) {
        case JsonValue::Kind::Double: out.push_back(v.as_double()); break;
        case JsonValue::Kind::Array:
            for (const auto& item : v.as_array()) collect_floats(item, out);
            break;
        case JsonValue::Kind::Object:
            for (const auto& [k, item] : v.as_object()) collect_floats(item, out);
            break;
        default: break;
    }
}

// NaN matches NaN whatever its bits, since == would call them different. Other values are compared
// by bit pattern, so -0.0 and 0.0 count as different although == takes them as equal.
bool same_double(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Awkward texts and numbers: escapes of every kind, non-BMP characters,
// floats whose shortest spellings differ between writers.
Workspace awkward_workspace() {
    Workspace ws = kt::full_workspace();
    // The second part is given its length, 4, because a string built from a bare literal would
    // stop at the leading NUL byte and lose "end".
    ws.elf_path = std::string("C:\\fw\\\"quoted\"\t/\x01\x1f\x7f") + std::string("\0end", 4);
    ws.source = "\xe2\x82\xac \xf0\x9d\x84\x9e \xce\xa9";  // euro, musical G clef, Omega
    const double doubles[] = {1e-7,  1e20, 1e22, 5e-324, std::numeric_limits<double>::max(), 0.1 + 0.2, -0.0,
                              123456789.125, 2.0, std::nan(""), -std::numeric_limits<double>::infinity()};
    JsonValue::Array numbers;
    for (double d : doubles) numbers.emplace_back(d);
    // The lowest 64-bit integer is written as a subtraction because 9223372036854775808 does not
    // fit the signed type before the minus is applied. It goes in last, after the eleven doubles,
    // and the closing checks of the test rely on that place.
    numbers.emplace_back(std::int64_t{-9223372036854775807 - 1});
    // Index 2 is the channel "power" and its pipeline step 1 is "scale", so these lines depend on
    // the order in which full_workspace() fills its lists.
    ws.channels[2].pipeline[1].params.insert_or_assign("table", JsonValue(numbers));
    ws.channels[2].pipeline[1].params.insert_or_assign("nested", JsonValue::Object{{"empty", JsonValue::Array{}},
                                                                                   {"obj", JsonValue::Object{}}});
    ws.channels[1].value_aliases.insert_or_assign(std::numeric_limits<std::int64_t>::min(), "lowest");
    ws.symbol_fold_state.insert_or_assign("\xce\xb1.\xce\xb2", true);
    ws.dashboards[0].views[0].channels[0].offset = 1e-7;
    ws.dashboards[0].views[0].channels[0].scale = 1e300;
    return ws;
}

TEST(WorkspacePython, PythonReadsOurFilesWithTheSameLayoutAndValues) {
    ASSERT_TRUE(std::filesystem::exists(PYTHON));
    kt::TempDir dir;
    const struct {
        const char* name;
        Workspace ws;
    } documents[] = {{"fresh", Workspace()}, {"full", kt::full_workspace()}, {"awkward", awkward_workspace()}};
    for (const auto& doc : documents) {
        const std::string path = dir.file(std::string(doc.name) + ".kvws").string();
        doc.ws.save(path);
        const PythonReading py = read_with_python(path);
        EXPECT_EQ(py.errors, "") << doc.name;
        // The whole list is compared, so an extra line from the script fails the test just as a
        // missing one does.
        EXPECT_EQ(py.checks, (std::vector<std::string>{"ascii ok", "layout ok"})) << doc.name;

        // Python's reading of every float equals ours, bit for bit.
        std::vector<double> ours;
        // These numbers come from to_json(), while Python read the file written by save(), so a
        // difference between the two outputs would show up here as well.
        collect_floats(parse_json(doc.ws.to_json()), ours);
        // Stops the test on a count mismatch, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(py.floats.size(), ours.size()) << doc.name;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            EXPECT_TRUE(same_double(py.floats[i], ours[i])) << doc.name << " float " << i << ": " << py.floats[i];
        }
    }
    // And those are the values we put in.
    const Workspace back = Workspace::load(dir.file("awkward.kvws").string());
    const Workspace awkward = awkward_workspace();
    EXPECT_EQ(back.elf_path, awkward.elf_path);
    EXPECT_EQ(back.source, awkward.source);
    EXPECT_EQ(back.symbol_fold_state, awkward.symbol_fold_state);
    EXPECT_EQ(back.dashboards[0].views[0].channels[0].offset, 1e-7);
    const auto& table = back.channels[2].pipeline[1].params.find("table")->as_array();
    const auto& expected = awkward.channels[2].pipeline[1].params.find("table")->as_array();
    ASSERT_EQ(table.size(), expected.size());
    // Leaves out the last of the twelve entries: it is an integer and is checked on its own below.
    for (std::size_t i = 0; i + 1 < table.size(); ++i) EXPECT_TRUE(same_double(table[i].as_double(), expected[i].as_double()));
    EXPECT_EQ(table.back().as_int(), std::numeric_limits<std::int64_t>::min());
}

TEST(WorkspacePython, InvalidUtf8IsWrittenAsReplacementCharacters) {
    Workspace ws;
    ws.elf_path = "bad \xff\xfe and \xed\xa0\x80 surrogate";
    const std::string text = ws.to_json();
    // The loop variable is unsigned on purpose: where char is signed, a byte such as 0xff would be
    // negative and pass as less than 0x80.
    for (unsigned char c : text) ASSERT_LT(c, 0x80);
    EXPECT_NE(text.find(R"("elf_path": "bad \uFFFD\uFFFD and \uFFFD)"), std::string::npos) << text;
    EXPECT_EQ(Workspace::from_json(text).elf_path.rfind("bad \xef\xbf\xbd", 0), 0u);
}

}  // namespace
