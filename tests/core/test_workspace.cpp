/*
 * Checks how a Workspace becomes JSON text and comes back, and how it is saved, loaded and
 * restored into dashboards. Most tests either build a Workspace, write it with to_json and read it
 * back through from_json, or feed hand-written JSON to from_json and compare the fields or the
 * exact error text. Small helpers wrap a fragment in a minimal document and turn a WorkspaceError
 * into a string, so that tables of cases can drive one loop. The later tests go through real files
 * in a temporary directory, and one of them changes process-wide limits that it must put back. The
 * remaining tests cover the step between stored channels and live symbols, in both directions.
 */
#include "core/workspace/workspace.h"
#include "core/workspace/workspace_restore.h"
#include "shared/program/error_chain.h"
#include "shared/json/json_convert.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "core/workspace_samples.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace kelvara;
namespace kt = kelvara::testing;
using kt::fold_escapes;
using kt::read_text;

namespace {

const std::filesystem::path GOLDEN = kelvara::testing::fixtures_dir() / "workspace";

// Only WorkspaceError is caught, so an exception of another type escapes and fails the calling
// test instead of passing as a message.
std::string load_error_of(const std::string& text) {
    try {
        Workspace::from_json(text);
    } catch (const WorkspaceError& e) {
        return e.what();
    }
    // A text that loads gives this marker, which matches none of the expected messages, so a case
    // that wrongly succeeds shows up as a plain mismatch.
    return "(no error)";
}

// A minimal version-5 document around one channel, member, theme or legend.
std::string with_channel(const std::string& fields) {
    // The fragment is pasted straight after the name, so it must begin with a comma. For example,
    // the fragment , "hidden": 1 gives {"channels": [{"id": "c1", "qualified_name": "x", "hidden":
    // 1}]}.
    return R"({"channels": [{"id": "c1", "qualified_name": "x")" + fields + "}]}";
}
// The fragment lands in the first view of the first dashboard, which is why the expected errors
// carry the path dashboards[0].views[0]. It needs a leading comma too.
std::string with_view(const std::string& fields) {
    return R"({"dashboards": [{"id": "d1", "views": [{"id": "v1")" + fields + "}]}]}";
}

TEST(Workspace, WritesTheGoldenFilesOfPythonsWriter) {
    // Only the writer's output goes through fold_escapes, so the golden files must already hold
    // the folded form. The comparison is on text, which makes key order and spacing part of the
    // format.
    EXPECT_EQ(fold_escapes(Workspace().to_json()), read_text(GOLDEN / "fresh.kvws"));
    EXPECT_EQ(fold_escapes(kt::full_workspace().to_json()), read_text(GOLDEN / "full.kvws"));
}

TEST(Workspace, ReadsTheGoldenFilesBackUnchanged) {
    EXPECT_EQ(Workspace::from_json(read_text(GOLDEN / "fresh.kvws")), Workspace());
    const Workspace full = Workspace::from_json(read_text(GOLDEN / "full.kvws"));
    // NaN never compares equal: check it, then compare the rest.
    ASSERT_TRUE(std::isnan(full.channels[3].constant_value));
    // Both sides need the same replacement, and the loaded workspace is const, so each gets a copy
    // that can be changed.
    Workspace expected = kt::full_workspace();
    Workspace got = full;
    // Putting 0.0 in both copies removes the one field that could never match and leaves the
    // whole-object comparison meaningful for the rest.
    expected.channels[3].constant_value = got.channels[3].constant_value = 0.0;
    EXPECT_EQ(got, expected);
    // The two bytes cf 89 are the UTF-8 form of U+03C9, so this shows that text outside ASCII is
    // decoded to UTF-8 in memory.
    EXPECT_EQ(got.channels[0].alias, "Drehzahl \xcf\x89");
    // The keys must keep the order in which they were stored. A sorted map would give "a", "z"
    // here, and -1, 0, 3 for the aliases below.
    EXPECT_EQ(got.dashboards[0].views[0].overlays.keys(), (std::vector<std::string>{"z", "a"}));
    EXPECT_EQ(got.channels[1].value_aliases.keys(), (std::vector<std::int64_t>{0, 3, -1}));
}

TEST(Workspace, EmptyAnalysisSettingsStayOutOfTheFile) {
    Workspace ws;
    WorkspaceDashboard d;
    d.id = "d";
    WorkspaceView bare;
    bare.id = "bare";
    // Copied from the bare view, so the two differ only in id and in the fft settings. A
    // difference in the written keys can then come only from fft.
    WorkspaceView fft = bare;
    fft.id = "fft";
    fft.fft = JsonValue::Object{{"n", 1024}};
    d.views = {bare, fft};
    ws.dashboards = {d};
    // The top-level view list is checked as well as the one inside the dashboard, so leaving out
    // empty settings has to work in both places.
    ws.views = {bare};
    const JsonValue doc = parse_json(ws.to_json());
    // Returns the settings keys present in a view, in the order of the list below and not in file
    // order, so the result can be compared directly with an expected vector.
    const auto settings_keys = [](const JsonValue& view) {
        std::vector<std::string> out;
        for (const char* k : {"overlays", "regressions", "fft", "spectrogram", "histogram", "digital"}) {
            if (view.as_object().contains(k)) out.push_back(k);
        }
        return out;
    };
    // The reference points into doc, so doc has to stay alive for as long as views is used.
    const auto& views = doc.as_object().find("dashboards")->as_array()[0].as_object().find("views")->as_array();
    EXPECT_TRUE(settings_keys(views[0]).empty());
    EXPECT_EQ(settings_keys(views[1]), std::vector<std::string>{"fft"});
    EXPECT_TRUE(settings_keys(doc.as_object().find("views")->as_array()[0]).empty());
    // Null reads as empty; a missing key too.
    const Workspace back = Workspace::from_json(with_view(R"(, "fft": null, "digital": {"rows": [1]})"));
    EXPECT_TRUE(back.dashboards[0].views[0].fft.empty());
    // The size counts the keys of the object, here just "rows", and not the elements of the list
    // under it.
    EXPECT_EQ(back.dashboards[0].views[0].digital.size(), 1u);
}

TEST(Workspace, RoundTripKeepsNonFiniteNumbersNamesAndOrder) {
    Workspace ws;
    // Names and the values below are paired by index, so both lists need the same length, seven
    // now. The last name is built with an explicit length of 5 because a plain C string would stop
    // at the NUL and leave only "nul".
    const std::vector<std::string> names{"\xce\xb1lpha", "z-last", "a-first", "\xf0\x9f\x98\x80 emoji", "tab\there",
                                         "del\x7f", std::string("nul\0x", 5)};
    const std::vector<double> values{std::nan(""), std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(), -0.0, 5e-324, 1e300, 0.1 + 0.2};
    for (std::size_t i = 0; i < names.size(); ++i) {
        WorkspaceChannel c;
        // The ids run downwards from id-7 to id-1, so a writer or reader that sorted channels by
        // id would reverse them and fail the check by index.
        c.id = "id-" + std::to_string(names.size() - i);
        c.qualified_name = names[i];
        c.alias = names[i];
        c.kind = "constant";
        c.constant_value = values[i];
        // The index is unsigned, so 10 - i must not go below zero. With seven names the keys run
        // from 10 down to 4.
        c.value_aliases.insert_or_assign(static_cast<std::int64_t>(10 - i), names[i]);
        ws.channels.push_back(c);
    }
    const std::string text = ws.to_json();
    // The loop variable is unsigned because plain char may be signed. A byte such as 0xce would
    // then be negative and slip past the comparison with 0x80.
    for (unsigned char ch : text) ASSERT_LT(ch, 0x80) << "non-ASCII byte in the file";
    // In a raw string the backslash is kept, so this searches for the six characters of the escape
    // itself and not for the letter it stands for.
    EXPECT_NE(text.find(R"("alias": "\u03B1lpha")"), std::string::npos);
    EXPECT_NE(text.find(R"("alias": "\uD83D\uDE00 emoji")"), std::string::npos);
    // DEL is below 0x80 but must still be escaped. Its hex digits are in lower case while those of
    // the two escapes above are in upper case, and both spellings are fixed here.
    EXPECT_NE(text.find(R"("alias": "del\u007f")"), std::string::npos);
    // NaN and the infinities are written as bare words, which standard JSON does not allow, so the
    // reader has to accept this extension for the round trip to work.
    EXPECT_NE(text.find(R"("constant_value": NaN)"), std::string::npos);
    EXPECT_NE(text.find(R"("constant_value": -Infinity)"), std::string::npos);

    const Workspace back = Workspace::from_json(text);
    ASSERT_EQ(back.channels.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& c = back.channels[i];
        EXPECT_EQ(c.id, ws.channels[i].id);
        EXPECT_EQ(c.alias, names[i]);
        EXPECT_EQ(c.value_aliases.keys(), std::vector<std::int64_t>{static_cast<std::int64_t>(10 - i)});
        // The bits are compared because == would reject a NaN that came back correctly and would
        // accept 0.0 in place of -0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(c.constant_value), std::bit_cast<std::uint64_t>(values[i]))
            << names[i];
    }
}

TEST(Workspace, EveryDoubleSurvivesTheRoundTripBitForBit) {
    // Without full-precision parsing some of these come back a few ulps off.
    std::mt19937_64 rng(7);
    Workspace ws;
    WorkspaceChannel c;
    c.id = "c";
    c.qualified_name = "x";
    c.pipeline.push_back({"scale", {}});
    JsonValue::Array gains;
    std::vector<double> expected;
    for (int i = 0; i < 4000; ++i) {
        // Reinterpreting 64 random bits reaches the whole range of exponents, including
        // subnormals, which drawing from a numeric interval would hardly ever hit.
        double d = std::bit_cast<double>(rng());
        // Patterns with all exponent bits set are NaN or infinity and are skipped, so there may be
        // fewer than 4000 values. That is why later checks use expected.size().
        if (!std::isfinite(d)) continue;
        // Odd rounds swap the raw pattern for a more ordinary magnitude. Shifting right by 11
        // leaves 53 bits, which a double holds exactly, and ldexp then divides by a power of two
        // between 2^0 and 2^79.
        if (i % 2) d = std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 80));
        expected.push_back(d);
        gains.emplace_back(d);
    }
    c.pipeline[0].params.insert_or_assign("gains", JsonValue(gains));
    ws.channels.push_back(c);
    // The result is kept in a named variable because back below refers to an array inside it.
    const Workspace read = Workspace::from_json(ws.to_json());
    const auto& back = read.channels[0].pipeline[0].params.find("gains")->as_array();
    ASSERT_EQ(back.size(), expected.size());
    // Mismatches are counted and checked once, so a broken number parser gives one failure with a
    // total and not thousands of lines.
    int wrong = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (std::bit_cast<std::uint64_t>(back[i].as_double()) != std::bit_cast<std::uint64_t>(expected[i])) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(Workspace, ValueAliasKeysAreIntegerText) {
    Workspace ws;
    WorkspaceChannel c;
    c.id = "c";
    c.qualified_name = "mode";
    c.value_aliases.insert_or_assign(3, "three");
    ws.channels = {c};
    // JSON object names are always strings, so the integer key has to be written in quotes and
    // turned back into a number on reading.
    EXPECT_NE(ws.to_json().find(R"("3": "three")"), std::string::npos);
    EXPECT_EQ(*Workspace::from_json(ws.to_json()).channels[0].value_aliases.find(3), "three");

    // Accepted spellings include a sign, surrounding spaces and single underscores between digits,
    // much as Python's int() allows. The last entry is the largest key that fits in a signed
    // 64-bit integer.
    const struct {
        const char* key;
        std::int64_t value;
    } readable[] = {{"-12", -12}, {"+7", 7}, {" 8 ", 8}, {"1_000", 1000}, {"9223372036854775807", INT64_MAX}};
    for (const auto& r : readable) {
        const auto ws2 = Workspace::from_json(with_channel(std::string(R"(, "value_aliases": {")") + r.key + R"(": "v"})"));
        EXPECT_TRUE(ws2.channels[0].value_aliases.contains(r.value)) << r.key;
    }
    // The rejected keys include 9223372036854775808, one more than the largest 64-bit value, which
    // must be refused and not wrapped. A doubled underscore and a hex prefix are refused too, and
    // the message quotes the key as it was spelled.
    for (const char* bad : {"x", "1.5", "", "0x10", "9223372036854775808", "1__0"}) {
        EXPECT_EQ(load_error_of(with_channel(std::string(R"(, "value_aliases": {")") + bad + R"(": "v"})")),
                  std::string(R"(Workspace key "channels[0].value_aliases" holds a key that is not an integer: ")") +
                      bad + "\"");
    }
}

TEST(Workspace, OlderVersionsReadWithDefaultsAndRestoreAsOneDashboard) {
    const Workspace v1 = Workspace::from_json(R"({"version": 1, "elf_path": "fw.elf",
        "channels": [{"id": "a", "qualified_name": "speed", "alias": "", "color": "#00ff00"}],
        "plotted": ["a", "missing"]})");
    EXPECT_EQ(v1.version, 1);
    EXPECT_EQ(v1.sample_rate, 1000);
    EXPECT_TRUE(v1.dashboards.empty());
    EXPECT_EQ(v1.channels[0].kind, "acquired");
    EXPECT_FALSE(v1.channels[0].address.has_value());
    EXPECT_TRUE(v1.layout.is_null());
    // With neither dashboards nor views in the file, the restore step builds one dashboard holding
    // one plot from the "plotted" ids.
    const auto restored = restored_dashboards(v1);
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].name, "Dashboard 1");
    EXPECT_TRUE(restored[0].active);
    ASSERT_EQ(restored[0].views.size(), 1u);
    EXPECT_EQ(restored[0].views[0].title, "Plot 1");
    EXPECT_EQ(restored[0].views[0].kind, "plot");
    EXPECT_EQ(restored[0].views[0].theme, WorkspacePlotTheme());
    ASSERT_EQ(restored[0].views[0].channels.size(), 2u);
    // An id that matches no channel is still carried over, so code that uses the restored views
    // must cope with ids it cannot resolve.
    EXPECT_EQ(restored[0].views[0].channels[1].channel_id, "missing");

    // Versions 2 to 4: the top-level views become the one dashboard's.
    const Workspace v3 = Workspace::from_json(R"({"version": 3, "views": [{"id": "v", "title": "Mine"}],
        "plotted": ["ignored"], "view_area_state": "S1ZWMQ=="})");
    const auto restored3 = restored_dashboards(v3);
    ASSERT_EQ(restored3.size(), 1u);
    ASSERT_EQ(restored3[0].views.size(), 1u);
    // The stored view wins over "plotted", which only matters when a file has no views of its own.
    EXPECT_EQ(restored3[0].views[0].title, "Mine");

    // A file without "version" is the current format, whatever its suffix says.
    EXPECT_EQ(Workspace::from_json("{}").version, WORKSPACE_VERSION);
}

TEST(Workspace, RaisedDashboardIsTheLastFocusedElseTheLastActive) {
    // Builds dashboards from pairs of flags alone. The expected results below are indexes into
    // this list.
    const auto dashboards = [](std::vector<std::pair<bool, bool>> flags) {  // (active, focused)
        std::vector<WorkspaceDashboard> out;
        for (auto [active, focused] : flags) {
            WorkspaceDashboard d;
            d.active = active;
            d.focused = focused;
            out.push_back(d);
        }
        return out;
    };
    EXPECT_EQ(raised_dashboard(dashboards({{true, false}, {true, false}, {false, false}})), 1u);
    // Focus outranks active. Dashboards 0 and 2 are focused, so the last of them, 2, is raised
    // even though it is not active.
    EXPECT_EQ(raised_dashboard(dashboards({{true, true}, {true, false}, {false, true}})), 2u);
    EXPECT_EQ(raised_dashboard(dashboards({{false, false}})), std::nullopt);
    // A version-5.0 file: "active" but no "focused".
    const Workspace ws = Workspace::from_json(R"({"dashboards": [{"id": "a", "active": true},
        {"id": "b", "active": true}, {"id": "c", "active": false}]})");
    EXPECT_EQ(raised_dashboard(restored_dashboards(ws)), 1u);
}

TEST(Workspace, EmbeddedSymbolsRebuildWithoutTheElf) {
    WorkspaceChannel c;
    c.qualified_name = "flags";
    // Without an address there is nothing to rebuild, and the result is empty and not an error.
    EXPECT_FALSE(embedded_symbol(c, "fw.elf").has_value());
    c.address = 0x20000000;
    // A type name that is not recognised must give UNKNOWN and not fail. The size was never set
    // here, so the 4 expected below is the default.
    c.sym_type = "NOT_A_KIND";
    auto sym = embedded_symbol(c, "fw.elf");
    ASSERT_TRUE(sym);
    EXPECT_EQ(sym->size_bytes, 4);
    EXPECT_EQ(sym->type, SymbolType::UNKNOWN);
    EXPECT_FALSE(sym->bitfield);
    c.size_bytes = 2;
    c.sym_type = "UINT16";
    c.bit_offset = 3;
    EXPECT_FALSE(embedded_symbol(c, "")->bitfield);  // needs both keys
    c.bit_width = 5;
    sym = embedded_symbol(c, "");
    EXPECT_EQ(sym->type, SymbolType::UINT16);
    EXPECT_EQ(sym->bitfield, BitfieldInfo(3, 5));
    // Offset 3 plus width 62 reaches 65, beyond the 16 bits of this 2-byte symbol and beyond a
    // 64-bit word as well. An impossible bitfield throws, unlike an incomplete one, which is just
    // left out.
    c.bit_width = 62;
    EXPECT_THROW(embedded_symbol(c, ""), WorkspaceError);
}

TEST(Workspace, InvalidJsonKeepsTheParserErrorAsItsCause) {
    try {
        Workspace::from_json("{");
        FAIL() << "parsed";
    } catch (const WorkspaceError& e) {
        const auto chain = error_chain(e);
        // The chain runs from the outer error to its cause. This has to be an ASSERT because
        // chain[1] is read straight after it.
        ASSERT_EQ(chain.size(), 2u);
        EXPECT_EQ(chain[1].kind, "kelvara::ValueError");
        EXPECT_EQ(std::string(e.what()), "The workspace is not valid JSON: " + chain[1].text);
    }
}

TEST(Workspace, MalformedFilesFailNamingTheKey) {
    // Messages come in two main forms: "Workspace record" for a missing or unknown key or a wrong
    // kind of record, and "Workspace key" for a value of the wrong type. In the nesting case the
    // opening text takes 11 characters and its object counts as level one, so the 256th bracket,
    // at offset 11 + 255 = 266, is the first to go past 256 levels.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"{", "The workspace is not valid JSON: Invalid JSON at offset 1: Missing a name for object member."},
        {"[]", "Workspace record (top level) must be an object, not a list"},
        {R"({"channels": [{"qualified_name": "x"}]})", R"(Workspace record channels[0] has no "id")"},
        {R"({"channels": [{"id": "x"}]})", R"(Workspace record channels[0] has no "qualified_name")"},
        {with_channel(R"(, "unit": "rpm")"), R"(Workspace record channels[0] has an unknown key "unit")"},
        {with_channel(R"(, "address": "0x20")"),
         R"(Workspace key "channels[0].address" must be an integer or null, not text)"},
        {with_channel(R"(, "address": 1.5)"), R"(Workspace key "channels[0].address" must be an integer or null, not a number)"},
        {with_channel(R"(, "hidden": 1)"), R"(Workspace key "channels[0].hidden" must be true or false, not an integer)"},
        {with_channel(R"(, "constant_value": null)"),
         R"(Workspace key "channels[0].constant_value" must be a number, not null)"},
        {with_channel(R"(, "calc_inputs": ["a", 2])"),
         R"(Workspace key "channels[0].calc_inputs" must be a list of text, not a list)"},
        {with_channel(R"(, "pipeline": [{"params": {}}])"), R"(Workspace record channels[0].pipeline[0] has no "type")"},
        {with_channel(R"(, "value_aliases": {"1": 2})"),
         R"(Workspace key "channels[0].value_aliases.1" must be text, not an integer)"},
        {R"({"channels": [5]})", "Workspace record channels[0] must be an object, not an integer"},
        {R"({"sample_rate": "fast"})", R"(Workspace key "sample_rate" must be an integer, not text)"},
        {R"({"version": 0})", "Workspace version 0 is not supported"},
        {R"({"version": "5"})", R"(Workspace key "version" must be an integer, not text)"},
        {R"({"version": 1.00000000000000000001e-330})", "Workspace version 0 is not supported"},
        {R"({"version": 1e400})",
         "The workspace is not valid JSON: Invalid JSON at offset 12: Number too big to be stored in double."},
        {R"({"version": 0.0000000001e-2147483639})", "Workspace version 0 is not supported"},
        {R"({"layout": )" + std::string(100000, '['),
         "The workspace is not valid JSON: Invalid JSON at offset 266: Nesting deeper than 256 levels."},
        {R"({"symbol_fold_state": {"motor": "yes"}})",
         R"(Workspace key "symbol_fold_state.motor" must be true or false, not text)"},
        {R"({"dashboards": [{"name": "x"}]})", R"(Workspace record dashboards[0] has no "id")"},
        {R"({"views": [{"title": "x"}]})", R"(Workspace record views[0] has no "id")"},
        {with_view(R"(, "channels": [{"color": "#fff"}])"),
         R"(Workspace record dashboards[0].views[0].channels[0] has no "channel_id")"},
        {with_view(R"(, "channels": [{"channel_id": "c", "dash": 1}])"),
         R"(Workspace record dashboards[0].views[0].channels[0] has an unknown key "dash")"},
        {with_view(R"(, "theme": {"shadow": true})"),
         R"(Workspace record dashboards[0].views[0].theme has an unknown key "shadow")"},
        {with_view(R"(, "theme": {"grid_opacity": "30"})"),
         R"(Workspace key "dashboards[0].views[0].theme.grid_opacity" must be an integer, not text)"},
        {with_view(R"(, "legend": {"names": "short", "size": 3})"),
         R"(Workspace record dashboards[0].views[0].legend has an unknown key "size")"},
        {with_view(R"(, "fft": [1])"), R"(Workspace key "dashboards[0].views[0].fft" must be an object, not a list)"},
        {with_view(R"(, "column_widths": [10, "x"])"),
         R"(Workspace key "dashboards[0].views[0].column_widths" must be a list of integers, not a list)"},
        {R"({"dashboards": [{"id": "d", "suspended_instruments": "v1"}]})",
         R"(Workspace key "dashboards[0].suspended_instruments" must be a list of text, not text)"},
    };
    // Messages are compared whole, so changing the wording or the path format in the reader means
    // changing this table.
    for (const auto& c : cases) EXPECT_EQ(load_error_of(c.text), c.error) << c.text;
    // Nesting that would exhaust a recursive reader is refused.
    EXPECT_NE(load_error_of(R"({"layout": )" + std::string(100000, '[')).find("not valid JSON"), std::string::npos);
}

// Long or extreme spellings of a number read as the nearest double: a value
// too tiny for a double is zero, never a crash or a wrong magnitude.
TEST(Workspace, NumbersOfAnySpellingReadAsTheirNearestDouble) {
    // With 324 zeros after the point the value is 1e-325, less than half the smallest double, so
    // it rounds to zero. With 300 zeros the 1 stands in place 301, giving 1e-301, which is still
    // an ordinary double.
    const struct {
        std::string text;
        double value;
    } cases[] = {
        {"1.00000000000000000001e-330", 0.0},
        {"-1.00000000000000000001e-330", -0.0},
        {"0." + std::string(324, '0') + "1", 0.0},
        {"0." + std::string(346, '0') + "1", 0.0},
        {"0." + std::string(300, '0') + "1", 1e-301},
        {"1.00000000000000000001", 1.0},
        {"4.9406564584124654e-324", 5e-324},
        {"123456789012345678901234567890e-30", 123456789012345678901234567890e-30},
    };
    for (const auto& c : cases) {
        const Workspace ws = Workspace::from_json(with_channel(R"(, "kind": "constant", "constant_value": )" + c.text));
        ASSERT_EQ(ws.channels.size(), 1u);
        // Comparing bits also checks the sign of zero, which == would ignore in the -0.0 case.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(ws.channels[0].constant_value), std::bit_cast<std::uint64_t>(c.value))
            << c.text.substr(0, 40);
    }
}

TEST(Workspace, UnknownKeysOutsideFixedRecordsAreIgnored) {
    // Unknown keys sit at the top level, in a dashboard and in a view, which all tolerate them.
    // Channels, themes and legends refuse them, as the table of malformed files shows.
    const std::string text = R"({"future": 1, "dashboards": [{"id": "d", "colour": "red",
        "views": [{"id": "v", "unit": "rpm", "equal_scale": 1, "render_mode": "lines"}]}],
        "sample_rate": 500.0})";
    kt::LogCapture logs;
    const Workspace ws = Workspace::from_json(text);
    // A number written as 500.0 is accepted for an integer because it has no fractional part,
    // whereas 1.5 is refused for a channel address.
    EXPECT_EQ(ws.sample_rate, 500);
    EXPECT_TRUE(ws.dashboards[0].views[0].equal_scale);  // read by its truth
    EXPECT_EQ(ws.dashboards[0].views[0].render_mode, "lines");
    // The text has no "version", so it counts as the current format and the dropped keys must not
    // cause a warning.
    EXPECT_TRUE(logs.messages("core.workspace", log::Level::Warning).empty());
}

TEST(Workspace, NewerVersionLoadsWithDroppedKeysAndAWarning) {
    kt::LogCapture logs;
    const Workspace ws = Workspace::from_json(R"({"version": 7, "elf_path": "a.elf", "bookmarks": [],
        "dashboards": [{"id": "d", "colour": "red", "views": [{"id": "v", "pinned": true}]}]})");
    EXPECT_EQ(ws.elf_path, "a.elf");
    EXPECT_EQ(ws.dashboards[0].views[0].id, "v");
    // A single warning lists the dropped keys with their full paths, so the log shows exactly what
    // saving the workspace again would lose.
    EXPECT_EQ(logs.messages("core.workspace", log::Level::Warning),
              std::vector<std::string>{"Workspace format version 7 is newer than this program's 5; dropped unknown "
                                       "keys: bookmarks, dashboards[0].colour, dashboards[0].views[0].pinned"});
    // A key a later version added to a fixed record still refuses the file.
    EXPECT_EQ(load_error_of(R"({"version": 7, "channels": [{"id": "c", "qualified_name": "x", "unit": "V"}]})"),
              R"(Workspace record channels[0] has an unknown key "unit")");
}

TEST(Workspace, SaveAndLoadUnderEitherSuffix) {
    kt::TempDir dir;
    const Workspace full = kt::full_workspace();
    // The .txt name is there on purpose: saving and loading must work whatever the suffix is.
    for (const char* name : {"a.kvws", "b.ondws", "c.txt"}) {
        const std::string path = dir.file(name).string();
        full.save(path);
        EXPECT_EQ(read_text(path), full.to_json());
        Workspace back = Workspace::load(path);
        // The texts are compared and not the objects, because the full sample holds a NaN and
        // would never equal its own copy.
        EXPECT_EQ(back.to_json(), full.to_json()) << name;
    }
    // The version key decides, not the suffix: a version-2 file saved as .kvws reads as version 2.
    const std::string old = dir.write("old.kvws", R"({"version": 2, "views": [{"id": "v"}]})").string();
    EXPECT_EQ(Workspace::load(old).version, 2);
    // The check ignores case and looks only at the end of the name. A further .bak makes it fail,
    // and so does "kvws" with no dot before it.
    const struct {
        const char* path;
        bool workspace;
    } suffixes[] = {{"x.kvws", true}, {"X.KVWS", true}, {"y.OndWs", true}, {"z.kvws.bak", false}, {"kvws", false}};
    for (const auto& s : suffixes) EXPECT_EQ(has_workspace_suffix(s.path), s.workspace) << s.path;
}

TEST(Workspace, LoadRefusesWhatIsNotARegularWorkspaceFile) {
    kt::TempDir dir;
    const std::string fifo = dir.file("pipe.kvws").string();
    // Opening a FIFO for reading normally blocks until a writer appears. The loader has to find
    // out the file type without such an open, or this test would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The offsets count bytes from zero. The unfinished document is 14 bytes long, so the error is
    // at its end. In the other, 14 bytes up to the opening quote plus "caf" put the stray byte
    // 0xe9 at offset 17.
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {dir.file("none.kvws").string(), "Cannot read " + dir.file("none.kvws").string() + ": no such file"},
        {dir.path().string(), "Cannot read " + dir.path().string() + ": not a regular file"},
        {fifo, "Cannot read " + fifo + ": not a regular file"},
        {dir.write("bad.kvws", "{\"version\": 5,").string(),
         "The workspace is not valid JSON: Invalid JSON at offset 14: Missing a name for object member."},
        {dir.write("latin1.kvws", "{\"elf_path\": \"caf\xe9\"}").string(),
         "The workspace is not valid JSON: Invalid JSON at offset 17: Invalid encoding in string."},
    };
    for (const auto& c : cases) {
        try {
            Workspace::load(c.path);
            // This records a failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.path << " loaded";
        } catch (const WorkspaceError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    // A byte-order mark in front of the text is tolerated.
    EXPECT_EQ(Workspace::load(dir.write("bom.kvws", "\xEF\xBB\xBF{\"source\": \"s\"}").string()).source, "s");
}

TEST(Workspace, FailedSaveLeavesThePreviousFileIntact) {
    kt::TempDir dir;
    const std::string path = dir.file("keep.kvws").string();
    Workspace small;
    small.elf_path = "previous.elf";
    small.save(path);
    const std::string before = read_text(path);

    // A file-size limit makes the write of a larger document fail part-way.
    Workspace large = kt::full_workspace();
    // 200000 characters take the document far past the 4096-byte limit set below, so the write is
    // sure to hit it.
    large.geometry = std::string(200000, 'A');
    struct rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write that
    // exceeds the limit fails with an error that save can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Starting from the old limit keeps the hard limit as it was. Only the soft limit is lowered,
    // and a process without privileges may raise that again afterwards.
    struct rlimit limit = old_limit;
    limit.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    bool failed = false;
    try {
        large.save(path);
    } catch (const WorkspaceError& e) {
        // Searching backwards from position 0 matches only at the start, so this is a prefix test.
        // The rest of the message is left open.
        failed = std::string(e.what()).rfind("Cannot write " + path + ": ", 0) == 0;
    }
    // The limit and the handler apply to the whole process, so they are put back before the checks
    // below. Otherwise later tests that write files would run under the small limit.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(failed);
    EXPECT_EQ(read_text(path), before);
    EXPECT_EQ(Workspace::load(path).elf_path, "previous.elf");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);

    // Missing parent directories are not created by save; it reports an error.
    EXPECT_THROW(small.save(dir.file("missing/dir/x.kvws").string()), WorkspaceError);
}

TEST(Workspace, LiveChannelsKeepTheirSymbolInformation) {
    ElfSymbol sym;
    sym.qualified_name = "flags";
    sym.address = 0x20000004;
    sym.size_bytes = 2;
    sym.type = SymbolType::UINT16;
    sym.bitfield = BitfieldInfo(3, 5);
    Channel acquired;
    acquired.qualified_name = "flags";
    acquired.source = ChannelSource(sym);
    acquired.value_aliases.insert_or_assign(1, "on");
    const WorkspaceChannel stored = to_workspace_channel(acquired);
    EXPECT_EQ(stored.id, acquired.id);
    EXPECT_EQ(stored.address, 0x20000004);
    EXPECT_EQ(stored.size_bytes, 2);
    EXPECT_EQ(stored.sym_type, "UINT16");
    EXPECT_EQ(stored.bit_offset, 3);
    EXPECT_EQ(stored.bit_width, 5);
    EXPECT_EQ(*stored.value_aliases.find(1), "on");
    // This closes the loop: the live symbol is flattened into stored fields and built again from
    // them alone, and the bitfield must come out the same.
    const auto rebuilt = embedded_symbol(stored, "");
    EXPECT_EQ(rebuilt->bitfield, sym.bitfield);

    Channel calc;
    calc.kind = "calculated";
    calc.qualified_name = "calc:" + calc.id;
    calc.calc_inputs = {acquired.id};
    const WorkspaceChannel stored_calc = to_workspace_channel(calc);
    // A calculated channel has no symbol behind it, so the address stays unset and the type text
    // stays empty, while its inputs are kept by channel id.
    EXPECT_FALSE(stored_calc.address.has_value());
    EXPECT_EQ(stored_calc.sym_type, "");
    EXPECT_EQ(stored_calc.calc_inputs, calc.calc_inputs);
}

}  // namespace
