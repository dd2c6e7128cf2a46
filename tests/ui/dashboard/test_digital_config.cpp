// A Digital Plot's row configuration: the starting row of a new member, the
// sparse container and its tolerant workspace record.
#include "ui/dashboard/digital_config.h"

#include "shared/json/json_convert.h"

#include <gtest/gtest.h>

namespace kelvara::ui {
namespace {

using R = DigitalRepresentation;
using D = DigitalDisplayMode;

// Object keys come out in the order they were inserted, so comparing this text checks which keys
// are written and their order along with the values.
std::string text_of(const JsonValue::Object& obj) { return to_json_text(JsonValue(obj)); }

// The enum flag is decisive before the width: widths 1 and 32 both start as STATE with TEXT once
// the member is an enum. Without it, width 1 gives BOOLEAN, while 3, 8 and an unknown width all
// give NUMERIC.
TEST(DigitalConfig, StartingRowOfANewMember) {
    struct Case {
        std::optional<std::int64_t> width;
        bool is_enum;
        DigitalMemberConfig expected;
    };
    const Case cases[] = {
        {1, false, {R::BOOLEAN, D::NONE, 24}},
        {8, false, {R::NUMERIC, D::NUMERIC, 24}},
        {3, false, {R::NUMERIC, D::NUMERIC, 24}},
        {std::nullopt, false, {R::NUMERIC, D::NUMERIC, 24}},
        {1, true, {R::STATE, D::TEXT, 24}},
        {32, true, {R::STATE, D::TEXT, 24}},
    };
    for (const Case& c : cases) {
        // An absent width cannot be streamed as a number, so the trace shows it as -1.
        SCOPED_TRACE(::testing::Message() << c.width.value_or(-1) << " enum " << c.is_enum);
        EXPECT_EQ(default_member_config(c.width, c.is_enum), c.expected);
    }
}

// Each field is left out on its own when it equals the default of BOOLEAN, NONE and 24, and a
// missing key must read back as that default. The two directions therefore have to agree on the
// defaults, or a saved row would change on loading.
TEST(DigitalConfig, MemberRecordWritesOnlyWhatDiffersAndReadsItBack) {
    struct Case {
        DigitalMemberConfig config;
        const char* text;
    };
    // The second case is the all-default row, which shrinks to an empty object; the third omits
    // the height because 24 is the default.
    const Case cases[] = {
        {{R::BOOLEAN, D::NONE, 30}, R"({"row_height":30})"},
        {{}, "{}"},
        {{R::STATE, D::NUMERIC_TEXT, 24}, R"({"representation":"state","display_mode":"numeric_text"})"},
        {{R::NUMERIC, D::TEXT, 8}, R"({"representation":"numeric","display_mode":"text","row_height":8})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_of(c.config.to_dict()), c.text);
        EXPECT_EQ(DigitalMemberConfig::from_dict(parse_json(c.text)), c.config);
    }
}

// Bad input never fails here: a value that cannot be used leaves the default in its place, and an
// unknown key is ignored. The names are matched exactly in lower case, so "STATE" and "Boolean"
// are not recognised.
TEST(DigitalConfig, MemberRecordReadsTolerantly) {
    struct Case {
        const char* text;
        DigitalMemberConfig expected;
    };
    // Heights start at 8, and a smaller one falls back to 24 instead of being raised to 8. A
    // fractional number is cut off (30.9 gives 30), yet text must hold a whole number: " 41 " is
    // read despite its spaces, "40.5" is not. Booleans, lists, NaN and numbers too large for a
    // height count as unusable.
    const Case cases[] = {
        {R"({"row_height": 7})", {}},
        {R"({"row_height": 8})", {R::BOOLEAN, D::NONE, 8}},
        {R"({"row_height": 30.9})", {R::BOOLEAN, D::NONE, 30}},
        {R"({"row_height": "40"})", {R::BOOLEAN, D::NONE, 40}},
        {R"({"row_height": " 41 "})", {R::BOOLEAN, D::NONE, 41}},
        {R"({"row_height": "40.5"})", {}},
        {R"({"row_height": "tall"})", {}},
        {R"({"row_height": null})", {}},
        {R"({"row_height": true})", {}},
        {R"({"row_height": [30]})", {}},
        {R"({"row_height": 1e300})", {}},
        {R"({"row_height": NaN})", {}},
        {R"({"row_height": -30})", {}},
        {R"({"representation": "Boolean", "display_mode": "Numeric + Text"})", {}},
        {R"({"representation": "STATE"})", {}},
        {R"({"representation": 1, "display_mode": ["text"]})", {}},
        {R"({"representation": "state", "display_mode": "text", "extra": 1})", {R::STATE, D::TEXT, 24}},
        {"12", {}},
        {R"("state")", {}},
        {"null", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DigitalMemberConfig::from_dict(parse_json(c.text)), c.expected);
    }
}

// Storing a default config is the same as having no entry, which keeps the saved record small.
// Lookups hide the difference by returning the default for an unknown id.
TEST(DigitalConfig, ContainerKeepsOnlyNonDefaultEntries) {
    DigitalPresentationConfig config;
    const DigitalMemberConfig tall{R::BOOLEAN, D::NONE, 30};
    config.set_config("b", tall);
    config.set_config("a", {R::STATE, D::TEXT, 24});
    EXPECT_EQ(config.size(), 2u);
    // Ids are listed in the order they were added, not sorted.
    EXPECT_EQ(config.configured_channel_ids(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(config.config_for("b"), tall);
    EXPECT_EQ(config.config_for("unknown"), DigitalMemberConfig{});
    EXPECT_EQ(config.size(), 2u) << "a lookup never creates an entry";

    // Changed back to the default: the entry goes.
    config.set_config("b", {});
    EXPECT_EQ(config.configured_channel_ids(), (std::vector<std::string>{"a"}));
    config.remove("a");
    EXPECT_EQ(config.size(), 0u);
    EXPECT_EQ(text_of(config.to_dict()), "{}");
}

// A bus counts as folded until told otherwise, so just the unfolded ones need to be stored and a
// forgotten bus falls back to folded.
TEST(DigitalConfig, BusFoldStateAndPruning) {
    DigitalPresentationConfig config;
    EXPECT_TRUE(config.bus_folded("gpio"));
    config.set_bus_folded("gpio", false);
    config.set_bus_folded("regs.__struct", false);
    EXPECT_FALSE(config.bus_folded("gpio"));
    config.set_bus_folded("regs.__struct", true);
    EXPECT_TRUE(config.bus_folded("regs.__struct"));

    config.set_bus_folded("regs.__struct", false);
    // The argument lists the buses that still exist. "gpio" is not in it and loses its unfolded
    // mark, and "other", which was never unfolded, gains none.
    config.prune_buses({"regs.__struct", "other"});
    EXPECT_TRUE(config.bus_folded("gpio")) << "a dissolved bus forgets that it was unfolded";
    EXPECT_FALSE(config.bus_folded("regs.__struct"));

    // With this entry and the bus still unfolded from above, both halves of the container hold
    // something that clear() has to empty.
    config.set_config("x", {R::NUMERIC, D::NUMERIC, 24});
    config.clear();
    EXPECT_EQ(config, DigitalPresentationConfig{});
}

// Rows and buses share one JSON object and follow different orders: member ids keep the order they
// were added, while the unfolded buses are sorted, so "alpha" precedes "zeta" although it was set
// later.
TEST(DigitalConfig, ContainerRecordRoundTripsInOrder) {
    DigitalPresentationConfig config;
    config.set_config("7f0c-b", {R::BOOLEAN, D::NONE, 30});
    config.set_config("1a2b-a", {R::NUMERIC, D::NUMERIC, 24});
    config.set_bus_folded("zeta", false);
    config.set_bus_folded("alpha", false);
    const std::string text = text_of(config.to_dict());
    EXPECT_EQ(text, R"({"7f0c-b":{"row_height":30},"1a2b-a":{"representation":"numeric","display_mode":"numeric"},)"
                    R"("bus_unfolded":["alpha","zeta"]})");
    const auto back = DigitalPresentationConfig::from_dict(parse_json(text));
    EXPECT_EQ(back, config);
    // Equality does not look at insertion order, so the order of the ids needs its own check.
    EXPECT_EQ(back.configured_channel_ids(), config.configured_channel_ids());
    EXPECT_EQ(text_of(back.to_dict()), text);
}

// Each text is read and written again, so the expected string shows what survived the reading in
// its normal form.
TEST(DigitalConfig, ContainerRecordReadsTolerantly) {
    struct Case {
        const char* text;
        const char* written_back;
    };
    // The bus list must be an array; a string or an object in its place yields no buses, and a
    // number inside the array becomes text. A row entry that reads as the default is dropped:
    // height 7 is below the minimum and vanishes with its id, 9 is kept.
    const Case cases[] = {
        {"[1, 2]", "{}"},
        {"\"x\"", "{}"},
        {R"({"bus_unfolded": ["zeta", "alpha"]})", R"({"bus_unfolded":["alpha","zeta"]})"},
        {R"({"bus_unfolded": "alpha"})", "{}"},
        {R"({"bus_unfolded": {"alpha": 1}})", "{}"},
        {R"({"bus_unfolded": [3, "b"]})", R"({"bus_unfolded":["3","b"]})"},
        {R"({"id-1": 5, "id-2": {"representation": "Boolean", "row_height": "x"}, "id-3": {}})", "{}"},
        {R"({"id-1": {"row_height": 7}, "id-2": {"row_height": 9}})", R"({"id-2":{"row_height":9}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_of(DigitalPresentationConfig::from_dict(parse_json(c.text)).to_dict()), c.written_back);
    }
}

// Loading is not a merge: rows and unfolded buses absent from the new record are gone afterwards.
// A record that is not an object also empties the container instead of leaving the previous
// content.
TEST(DigitalConfig, LoadReplacesTheWholeContent) {
    DigitalPresentationConfig config;
    config.set_config("old", {R::STATE, D::TEXT, 24});
    config.set_bus_folded("old_bus", false);
    config.load(parse_json(R"({"new": {"row_height": 40}})"));
    EXPECT_EQ(config.configured_channel_ids(), (std::vector<std::string>{"new"}));
    EXPECT_TRUE(config.bus_folded("old_bus"));
    config.load(parse_json("17"));
    EXPECT_EQ(config.size(), 0u);
}

TEST(DigitalConfig, EqualityIgnoresInsertionOrder) {
    DigitalPresentationConfig a;
    DigitalPresentationConfig b;
    a.set_config("x", {R::STATE, D::TEXT, 24});
    a.set_config("y", {R::BOOLEAN, D::NONE, 30});
    b.set_config("y", {R::BOOLEAN, D::NONE, 30});
    b.set_config("x", {R::STATE, D::TEXT, 24});
    EXPECT_EQ(a, b);
    b.set_config("x", {R::STATE, D::TEXT, 25});
    EXPECT_NE(a, b);
    // Restores the equal row first, so that the unfolded bus is the one remaining difference.
    b.set_config("x", {R::STATE, D::TEXT, 24});
    b.set_bus_folded("bus", false);
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace kelvara::ui
