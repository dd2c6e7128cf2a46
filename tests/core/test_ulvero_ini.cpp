/*
 * Checks the parsing steps behind the project import one at a time: splitting ini text into
 * sections, decoding values and colours, mangling names and translating scripts. The tests share
 * no state and mostly walk a table of inputs and exact results. Text reaches the parser either
 * directly or through a file, and both ways yield sections that pairs_of flattens for comparison.
 * The strings are C++ literals, so a doubled backslash stands for one in the ini text.
 */
#include "core/workspace/ulvero_import.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvara;
namespace kt = kelvara::testing;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Lists the entries in stored order so that a test can compare order along with content. A missing
// section and an empty one both give an empty list; the check on keys() is what tells them apart.
Pairs pairs_of(const IniSections& sections, const std::string& section) {
    Pairs out;
    if (const IniSection* s = sections.find(section)) {
        for (const auto& [k, v] : *s) out.emplace_back(k, v);
    }
    return out;
}

TEST(UlveroIni, SectionsKeysAndTheDataMarker) {
    const std::string text =
        "stray=before any header\n"
        "[Channels]\n"
        "  ; a comment\n"
        "# another\n"
        "channels\\1\\channelName = a = b \n"
        "no equals sign here\n"
        "Key=1\n"
        "key=2\n"
        "[other]\r\n"
        "x=1\r"
        "[ CHANNELS ]\n"
        "Key=3\n"
        "<<<ULVERO_DATA_START>>>\n"
        "Key=after the marker\n"
        "[late]\n";
    // The text mixes "\n", "\r\n" and a lone "\r" as line ends. Comment lines and the line without
    // '=' leave no entry, and a line splits at its first '=', so "a = b" survives as a value.
    const IniSections s = parse_ini_text(text);
    // Header names are trimmed and lower-cased, which makes [Channels] and [ CHANNELS ] one
    // section. Keys before the first header go to the section with the empty name, and [late] is
    // absent because it follows the marker.
    EXPECT_EQ(s.keys(), (std::vector<std::string>{"", "channels", "other"}));
    EXPECT_EQ(pairs_of(s, ""), (Pairs{{"stray", "before any header"}}));
    // A repeated header continues its section; a later duplicate replaces in place; keys keep their case.
    EXPECT_EQ(pairs_of(s, "channels"), (Pairs{{"channels\\1\\channelName", "a = b"}, {"Key", "3"}, {"key", "2"}}));
    EXPECT_EQ(pairs_of(s, "other"), (Pairs{{"x", "1"}}));
    // The marker counts only at the start of a line.
    EXPECT_EQ(pairs_of(parse_ini_text("[a]\nk= <<<ULVERO_DATA_START>>>\n"), "a"),
              (Pairs{{"k", "<<<ULVERO_DATA_START>>>"}}));
}

TEST(UlveroIni, ReadsFilesInBlocksAndStopsAtTheMarker) {
    kt::TempDir dir;
    // A long project (lines across read blocks) followed by a large sample part without line breaks.
    std::string text = "[channels]\n";
    // Makes roughly 180 kB of lines, so that a key or value is likely to be cut by a block
    // boundary and must be joined again.
    for (int i = 0; i < 5000; ++i) text += "channels\\" + std::to_string(i) + "\\channelName=name_" + std::to_string(i) + "\n";
    // These 3 MiB hold no line break, so a reader that looked for the next line end before testing
    // for the marker would have to take in the whole block.
    text += "<<<ULVERO_DATA_START>>>\n" + std::string(3 * 1024 * 1024, '\x01');
    const IniSections s = read_ini(dir.write("rec.ulvrec", text).string());
    ASSERT_EQ(s.find("channels")->size(), 5000u);
    EXPECT_EQ(*s.find("channels")->find("channels\\4999\\channelName"), "name_4999");
    // Each byte that is not valid UTF-8 becomes its own replacement character, EF BF BD, so two
    // bad bytes give two of them.
    EXPECT_EQ(pairs_of(read_ini(dir.write("bad.ulvero", "[a]\nk=\xff\xfe\n").string()), "a"),
              (Pairs{{"k", "\xef\xbf\xbd\xef\xbf\xbd"}}));
    EXPECT_THROW(read_ini(dir.file("missing.ulvero").string()), Error);
}

TEST(UlveroIni, TextValuesDecodeEscapes) {
    const struct {
        // An octal escape takes up to three digits and a hex escape up to two: \1011 is byte 0x41
        // followed by "1", giving "A1". Surrounding blanks and one pair of quotes are removed, and
        // a lone quote stays.
        std::string raw;
        // Results holding a zero byte are built with an explicit length, because a plain literal
        // would end at that byte.
        std::string text;
    } cases[] = {
        {"  plain  ", "plain"},
        {"\"quoted; with, specials\"", "quoted; with, specials"},
        {"\"\"inner\"\"", "\"inner\""},  // one pair only
        {"\"", "\""},
        {"C:\\\\fw\\\\app.elf", "C:\\fw\\app.elf"},
        {"a\\tb\\nc\\rd\\ae\\bf\\fg\\vh", "a\tb\nc\rd\ae\bf\fg\vh"},
        {"\\\"\\?\\'\\\\", "\"?'\\"},
        {"\\x41\\x4a\\x4A1", "AJJ1"},  // at most two hex digits; the third stays
        {"\\x", std::string(1, '\0')},  // no digit gives byte 0
        {"\\xz", std::string("\0z", 2)},
        {"\\101\\0\\7", std::string("A\0\a", 3)},
        {"\\777", "\xef\xbf\xbd"},  // byte 0xff (modulo 256) is no UTF-8
        {"\\1011", "A1"},
        {"\\q\\%", "q%"},
        {"end\\", "end"},
        {"\\xce\\xb1", "\xce\xb1"},  // bytes decoded as UTF-8
        {"\\xff\\xfe!", "\xef\xbf\xbd\xef\xbf\xbd!"},
        {"Dreh\xc3\xa9", "Dreh\xc3\xa9"},
    };
    // The escapes are turned into bytes first and the bytes are then read as UTF-8. That is why
    // \xce\xb1 gives one Greek letter, while \xff gives a replacement character.
    for (const auto& c : cases) EXPECT_EQ(ini_text(c.raw), c.text) << c.raw;
    // The escapes themselves give bytes.
    EXPECT_EQ(decode_ini_escapes("\\777\\400\\xfF\\x"), std::string("\xff\0\xff\0", 4));
}

TEST(UlveroIni, ColoursFromSerialisedVariants) {
    // A component is written as two bytes, doubled in these rows, and gives two hex digits. 'V' is
    // byte 0x56, so \x12\x12\x34\x34VV becomes #123456, and ";;,,==" becomes #3b2c3d from the
    // character codes.
    const struct {
        std::string value;
        // Empty means that no colour was recognised. That is the result for a wrong type byte, a
        // short value, a missing closing bracket and a plain "#123456" alike, without an
        // exception.
        std::string color;
    } cases[] = {
        {"@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\x12\\x12\\x34\\x34VV\\0\\0)", "#123456"},
        // The variant's bytes as \x escapes only, and with extra leading bytes.
        {"@Variant(\\x0\\x0\\x0\\x43\\x1\\xff\\xff\\x12\\x12\\x34\\x34\\x56\\x56\\0\\0)", "#123456"},
        {"  @Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\xff\\xff\\0\\0\\x80\\x80\\0\\0)  ", "#ff0080"},
        {"\"@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff;;,,==\\0\\0)\"", "#3b2c3d"},  // quoted by the writer
        {"@Variant(\\0\\0\\0\\x44\\x1\\xff\\xff\\x12\\x12\\x34\\x34VV\\0\\0)", ""},  // another type
        {"@Variant(\\0\\0\\0\\x43\\xff\\xff\\x12\\x12\\x34\\x34VV\\0)", ""},  // 13 bytes
        {"@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\x12\\x12\\x34\\x34VV\\0\\0", ""},
        {"#123456", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_color(c.value), c.color) << c.value;
}

TEST(UlveroIni, MangledNames) {
    // A bracket becomes three underscores and other punctuation or a blank becomes one, so "]."
    // gives four in a_arr___0____b. The mapping cannot be undone: motor.speed would give the same
    // text as motor_speed.
    const struct {
        std::string name;
        std::string mangled;
    } cases[] = {
        {"a.arr[0].b", "a_arr___0____b"},
        {"motor_speed", "motor_speed"},
        {"ns::value-1", "ns__value_1"},
        {"\xce\xb1\xce\xb2.x", "\xce\xb1\xce\xb2_x"},  // letters of any script stay
        {"m[1][2]", "m___1______2___"},
        {"a b\tc", "a_b_c"},
    };
    for (const auto& c : cases) EXPECT_EQ(mangle_name(c.name), c.mangled) << c.name;
}

TEST(UlveroIni, ScriptsTranslateWithoutTakingLiteralsForNames) {
    // Maps mangled names to channel ids. x10 and e5 are chosen because the same letters occur
    // inside the literals 0x10 and 1e5, where a plain text search would wrongly replace them.
    const OrderedMap<std::string, std::string> vars{
        {"x10", "id-x10"}, {"e5", "id-e5"}, {"speed", "id-speed"}, {"a_arr___0____b", "id-arr"}, {"\xce\xb1", "id-alpha"}};
    const struct {
        std::string script;
        std::string expr;
        // Ids in order of first use, each listed once: in "speed + x10 + speed" the second speed
        // reuses _calc_v0.
        std::vector<std::string> inputs;
        // Unknown names come sorted and without repeats, and they stay unchanged in the
        // expression. Names such as pi, t, e, sqrt and sin are not reported although the map lacks
        // them.
        std::vector<std::string> unresolved;
    } cases[] = {
        {"0x10 + x10", "0x10 + _calc_v0", {"id-x10"}, {}},
        {"1e5 * e5", "1e5 * _calc_v0", {"id-e5"}, {}},
        {"speed*1e-3+2.5E+2-.5e1", "_calc_v0*1e-3+2.5E+2-.5e1", {"id-speed"}, {}},
        {"0X1F_FF & speed", "0X1F_FF & _calc_v0", {"id-speed"}, {}},
        {"speed + x10 + speed", "_calc_v0 + _calc_v1 + _calc_v0", {"id-speed", "id-x10"}, {}},
        {"sqrt(a_arr___0____b) * pi + t", "sqrt(_calc_v0) * pi + t", {"id-arr"}, {}},
        {"\xce\xb1 * 2", "_calc_v0 * 2", {"id-alpha"}, {}},
        {"1abc + speed", "1abc + _calc_v0", {"id-speed"}, {}},  // glued letters stay with the literal
        {"zeta + beta + zeta + alpha + gamma + delta", "zeta + beta + zeta + alpha + gamma + delta", {},
         {"alpha", "beta", "delta", "gamma", "zeta"}},
        {"sin(pi) + e", "sin(pi) + e", {}, {}},
    };
    for (const auto& c : cases) {
        const TranslatedScript t = translate_script(c.script, vars);
        EXPECT_EQ(t.expr, c.expr) << c.script;
        EXPECT_EQ(t.inputs, c.inputs) << c.script;
        EXPECT_EQ(t.unresolved, c.unresolved) << c.script;
        // Identifiers run parallel to inputs, and the loop below checks that they are numbered
        // from 0 without gaps.
        ASSERT_EQ(t.identifiers.size(), t.inputs.size());
        for (std::size_t i = 0; i < t.identifiers.size(); ++i) EXPECT_EQ(t.identifiers[i], "_calc_v" + std::to_string(i));
    }
}

}  // namespace
