// Variables described by address: the channel descriptions a description becomes,
// the preview sentence, and the rules that refuse a description.
#include "core/variables/memory_variable_form.h"

#include "core/variables/literal_parse.h"
#include "registry_fixtures.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// Leaves the type row, the count and the bit fields at their defaults, and the tests depend on
// these: the default type is uint32, and the default array has at least four elements.
MemoryDescription described(MemoryForm form, const std::string& name = "buf", std::uint64_t address = 0x20000000) {
    MemoryDescription d;
    d.name = name;
    d.address = address;
    d.form = form;
    return d;
}

TEST(MemoryVariableForm, ArrayBecomesOneVariablePerElementAtTheStride) {
    MemoryDescription d = described(MemoryForm::Array);
    d.count = MAX_ARRAY_COUNT;
    const auto specs = memory_specs(d);
    ASSERT_EQ(specs.size(), 1024u);
    EXPECT_EQ(specs.front().name, "buf[0]");
    EXPECT_EQ(specs.back().name, "buf[1023]");
    // 0x20000000 + 1023 * 4 = 0x20000FFC. The preview below ends at 0x20000FFF instead, since it
    // names the last byte and not the last element.
    EXPECT_EQ(specs.back().address, 0x20000FFCu);
    EXPECT_EQ(specs.back().type, SymbolType::UINT32);
    EXPECT_EQ(specs.back().size_bytes, 4);
    EXPECT_EQ(describe_memory(d), "1024 variables, buf[0] \u2026 buf[1023] \u2014 one uint32 every 4 bytes from "
                                  "0x20000000 to 0x20000FFF.");

    d.type_row = 7;  // int64
    d.count = 2;
    const auto wide = memory_specs(d);
    // The stride follows the element size, so the second int64 lies 8 bytes on.
    EXPECT_EQ(wide[1].address, 0x20000008u);
    EXPECT_EQ(wide[1].type, SymbolType::INT64);
}

TEST(MemoryVariableForm, BitFieldsCoverTheBytesTheirBitsReach) {
    // The span counts bytes from the described address up to the last bit, not from the byte where
    // the field begins. Offset 31 with width 32 ends at bit 62, so 63 bits need 8 bytes; offset 7
    // with width 2 reaches bit 8 and needs 2, although the field itself is only two bits wide.
    const struct {
        int offset, width, span;
        const char* preview;
    } cases[] = {
        {0, 1, 1, "Bit 0 of the word at 0x40000000."},
        {31, 32, 8, "Bits 31\u201362 (32 bits, unsigned) read from 0x40000000."},
        {4, 4, 1, "Bits 4\u20137 (4 bits, unsigned) read from 0x40000000."},
        {7, 2, 2, "Bits 7\u20138 (2 bits, unsigned) read from 0x40000000."},
        {0, 32, 4, "Bits 0\u201331 (32 bits, unsigned) read from 0x40000000."},
    };
    for (const auto& c : cases) {
        MemoryDescription d = described(MemoryForm::Bitfield, "flags", 0x40000000);
        d.bit_offset = c.offset;
        d.bit_width = c.width;
        const auto specs = memory_specs(d);
        ASSERT_EQ(specs.size(), 1u);
        EXPECT_EQ(specs[0].type, SymbolType::BITFIELD);
        EXPECT_EQ(specs[0].size_bytes, c.span) << c.offset << "+" << c.width;
        // ASSERT guards the dereference on the next line.
        ASSERT_TRUE(specs[0].bitfield);
        EXPECT_EQ(specs[0].bitfield->bit_offset(), c.offset);
        EXPECT_EQ(describe_memory(d), c.preview);
    }
}

TEST(MemoryVariableForm, SingleValuePreviewEchoesTheAddressInHexadecimal) {
    // A number typed without 0x is read as decimal, and 20000000 is 0x01312D00. Showing the
    // hexadecimal form lets the user notice that the prefix was left out.
    MemoryDescription d = described(MemoryForm::Single, "x", *parse_address("20000000").value);
    EXPECT_EQ(describe_memory(d), "One uint32 (4 bytes) at 0x01312D00.");
    d.type_row = 10;
    EXPECT_EQ(describe_memory(d), "One bool (1 byte) at 0x01312D00.");
    EXPECT_EQ(memory_type_row(SymbolType::FLOAT64), 9);
    // A type without a row of its own falls back to the default row.
    EXPECT_EQ(memory_type_row(SymbolType::STRUCT), DEFAULT_TYPE_ROW);
}

TEST(MemoryVariableForm, RulesRefuseInOrder) {
    const std::set<std::string> taken{"speed", "buf[2]"};
    // The name is checked first, so a missing name hides the address error in the second row. The
    // reserved prefixes match by case, which is why "Calc:x" passes. Address errors that mean the
    // text is unusable turn into one sentence with an example, while an address that is too high
    // keeps its own reason and gains a full stop.
    const struct {
        std::string name;
        std::string address_error;
        std::string expected;
    } cases[] = {
        {"", "", "Enter a name for the variable."},
        {"", "Enter an address", "Enter a name for the variable."},
        {"a/b", "", "A name cannot contain '/'."},
        {"calc:x", "", "'calc:' and 'const:' are reserved prefixes."},
        {"const:x", "", "'calc:' and 'const:' are reserved prefixes."},
        {"Calc:x", "", ""},
        {"x", std::string(NOT_AN_ADDRESS_TEXT), "Enter an address, e.g. 0x20000100."},
        {"x", std::string(NEGATIVE_ADDRESS_TEXT), "Enter an address, e.g. 0x20000100."},
        {"x", std::string(ADDRESS_TOO_HIGH_TEXT), std::string(ADDRESS_TOO_HIGH_TEXT) + "."},
        {"speed", "", "Already the name of another variable: speed."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validate_memory(described(MemoryForm::Single, c.name), c.address_error, taken), c.expected) << c.name;
    }
}

TEST(MemoryVariableForm, ArrayClashesNameTheFirstThree) {
    MemoryDescription d = described(MemoryForm::Array);
    // The element names are what must be free, not the "buf" typed by the user.
    EXPECT_EQ(validate_memory(d, "", {"buf[2]"}), "Already the name of another variable: buf[2].");
    // Four names clash, so three are listed and the ellipsis stands for the rest. With exactly
    // three, as in the next check, there is no ellipsis.
    EXPECT_EQ(validate_memory(d, "", {"buf[0]", "buf[1]", "buf[3]", "buf[2]"}),
              "Already the name of another variable: buf[0], buf[1], buf[2]\u2026.");
    EXPECT_EQ(validate_memory(d, "", {"buf[0]", "buf[1]", "buf[3]"}),
              "Already the name of another variable: buf[0], buf[1], buf[3].");
}

TEST(MemoryVariableForm, NothingMayReachPastTheThirtyTwoBitSpace) {
    MemoryDescription d = described(MemoryForm::Single, "x", 0xFFFFFFFC);
    // The four bytes end at 0xFFFFFFFF, the last address allowed. A check that compares the end
    // address, 0x100000000, must therefore accept equality.
    EXPECT_EQ(validate_memory(d, "", {}), "");
    d.type_row = 6;  // 8 bytes
    // Only part of the sentence is compared: it has to name the limit.
    EXPECT_NE(validate_memory(d, "", {}).find("0xFFFFFFFF"), std::string::npos);
    // 1024 words from 0xFFFFF000 end exactly at the last byte; 1024 doubles do not.
    d = described(MemoryForm::Array, "a", 0xFFFFF000);
    d.count = 1024;
    EXPECT_EQ(validate_memory(d, "", {}), "");
    d.type_row = 9;
    // 1024 * 8 is 0x2000 bytes, twice the 0x1000 that remain above 0xFFFFF000.
    EXPECT_NE(validate_memory(d, "", {}), "");
    d = described(MemoryForm::Bitfield, "f", 0xFFFFFFFF);
    // Eight bits would fit in the last byte on their own. Starting at bit 4 they run to bit 11,
    // and the second byte would lie at 0x100000000.
    d.bit_offset = 4;
    d.bit_width = 8;  // two bytes
    EXPECT_NE(validate_memory(d, "", {}), "");
}

TEST(MemoryVariableForm, TakenNamesCoverOtherVariablesAndEveryElfSymbol) {
    ChannelRegistry reg(0);
    testing::restore_channel(reg, "a", "motor/speed", 0x20000000);
    testing::restore_channel(reg, "b", "dropped", 0x20000004);
    reg.remove_channel("b");  // its symbol stays in the table
    // The lambda is called on the spot and only builds the edit, which gives the channel an alias
    // beside its symbol name.
    reg.edit_channel("a", [] {
        ChannelEdit e;
        e.alias = "rpm";
        return e;
    }());
    const auto taken = taken_memory_names(reg);
    EXPECT_TRUE(taken.count("motor/speed"));
    EXPECT_TRUE(taken.count("rpm"));
    EXPECT_TRUE(taken.count("dropped"));
    // The edited variable's own names stay free; the ELF's name for it does not.
    const auto editing = taken_memory_names(reg, "a");
    // If the alias counted as taken, saving the form without renaming the variable would clash
    // with itself.
    EXPECT_FALSE(editing.count("rpm"));
    EXPECT_TRUE(editing.count("motor/speed"));
}

}  // namespace
}  // namespace kelvara

namespace kelvara {
namespace {

TEST(MemoryVariableForm, AnArrayIsCreatedWholeOrNotAtAll) {
    ChannelRegistry reg(0);
    testing::restore_channel(reg, "keep", "other", 0x20001000);
    MemoryDescription d = described(MemoryForm::Array);
    d.count = 16;
    const auto specs = memory_specs(d);
    int calls = 0;
    // Stands in for the normal creator and refuses the tenth element, when nine channels already
    // exist and have to be taken back.
    const MemoryChannelCreator failing_tenth = [&calls](ChannelRegistry& r, const MemoryChannelSpec& spec) {
        if (++calls == 10) throw ValueError("refused element " + spec.name);
        return r.add_memory_channel(spec);
    };
    // Taken after "keep" was restored, so the comparison also shows that undoing the array leaves
    // the earlier channel alone.
    const auto before = testing::state_of(reg);
    EXPECT_THROW(add_memory_channels(reg, specs, failing_tenth), ValueError);
    // The first refusal ends the loop; the remaining six elements are not tried.
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(testing::state_of(reg), before);

    const auto created = add_memory_channels(reg, specs);
    ASSERT_EQ(created.size(), 16u);
    // The sixteen elements and "keep". That they can be added now also shows that the failed
    // attempt left no names behind.
    EXPECT_EQ(reg.channels().size(), 17u);
    EXPECT_TRUE(created[15]->user_defined);
    // 0x20000000 + 15 * 4 = 0x2000003C, so the channels come back in element order.
    EXPECT_EQ(created[15]->source->read_address, 0x2000003Cu);
}

}  // namespace
}  // namespace kelvara
