// Creating and editing channels, what is acquired, and that every refused
// operation leaves the registry exactly as it was.
#include "core/variables/channel_registry.h"
#include "registry_fixtures.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace kelvara {
namespace {

using testing::add_calc;
using testing::ids_of;
using testing::restore_channel;
using testing::state_of;
using ::testing::ElementsAre;

TEST(ChannelRegistry, AddChannelTakesTheSpellingTheSymbolsHold) {
    ChannelRegistry reg(0);
    // Restoring a channel is how these tests get a symbol into the table without an ELF file;
    // removing the channel afterwards leaves the symbol behind.
    restore_channel(reg, "seed", "rec.__struct.b", 0x20000010, 2, SymbolType::UINT16);
    reg.remove_channel("seed");

    // The caller writes "_s" where the symbol has "__struct". Lookup accepts both, but the channel
    // takes the table's spelling, so later lookups by its name match exactly.
    const ChannelPtr ch = reg.add_channel("rec._s.b", "B", std::string("c1"), "#112233");
    EXPECT_EQ(ch->id, "c1");
    EXPECT_EQ(ch->qualified_name, "rec.__struct.b");
    EXPECT_EQ(ch->alias, "B");
    EXPECT_EQ(ch->color, "#112233");
    ASSERT_TRUE(ch->source);
    EXPECT_EQ(ch->source->read_address, 0x20000010u);
    EXPECT_EQ(ch->source->read_size, 2);
    EXPECT_EQ(reg.health_of("c1"), ChannelHealth::OK);
    EXPECT_FALSE(reg.add_channel("rec.__struct.b")->id.empty());  // a fresh id without one given
}

TEST(ChannelRegistry, DetachedChannelsEnterTheirSymbolOnlyWhenNewAndNotUserDefined) {
    ChannelRegistry reg(0);
    restore_channel(reg, "a", "x", 0x100);
    restore_channel(reg, "b", "x", 0x200);  // the table keeps the first
    ASSERT_EQ(reg.list_symbols().size(), 1u);
    EXPECT_EQ(reg.list_symbols()[0].address, 0x100u);
    EXPECT_EQ(reg.list_symbols()[0].elf_path, "");  // no ELF committed yet
    // Channel b asks for 0x200 while the table holds x at 0x100, so it is flagged rather than
    // allowed to overwrite the entry that a relies on.
    EXPECT_EQ(reg.health_of("b"), ChannelHealth::ADDRESS_CHANGED);

    MemoryChannelSpec mem;
    mem.name = "  periph  ";
    mem.address = 0x40000000;
    // The name is trimmed before it is stored, and as no id is given each call makes its own,
    // which lets the same spec be added twice.
    const ChannelPtr m1 = reg.add_memory_channel(mem);
    const ChannelPtr m2 = reg.add_memory_channel(mem);  // two channels may watch one address
    EXPECT_EQ(m1->qualified_name, "periph");
    EXPECT_TRUE(m1->user_defined);
    EXPECT_NE(m1->id, m2->id);
    // Still only x: a variable defined by address stays out of the symbol table, and its health is
    // OK although no symbol backs it.
    EXPECT_EQ(reg.list_symbols().size(), 1u);
    EXPECT_EQ(reg.health_of(m1->id), ChannelHealth::OK);
    EXPECT_EQ(ids_of(reg.memory_channels()), (std::vector<std::string>{m1->id, m2->id}));
}

TEST(ChannelRegistry, UpdateMemoryChannelFallsBackFieldByFieldAndAlwaysReplacesTheBitField) {
    ChannelRegistry reg(0);
    MemoryChannelSpec mem;
    mem.name = "flags";
    mem.address = 0x40000010;
    mem.size_bytes = 2;
    mem.type = SymbolType::UINT16;
    mem.bitfield = BitfieldInfo(3, 2);
    mem.channel_id = "m";
    reg.add_memory_channel(mem);

    MemoryChannelEdit edit;
    // Only the address is set. Name, size and type come from the existing channel, but the bit
    // field does not, so a caller who wants to keep it must pass it again.
    edit.address = 0x40000020;
    const ChannelPtr ch = reg.update_memory_channel("m", edit);
    EXPECT_EQ(ch->id, "m");
    EXPECT_EQ(ch->qualified_name, "flags");
    EXPECT_EQ(ch->source->read_address, 0x40000020u);
    EXPECT_EQ(ch->source->read_size, 2);
    EXPECT_EQ(ch->source->symbol.type, SymbolType::UINT16);
    EXPECT_FALSE(ch->source->bitfield);  // not given: the field becomes a whole variable

    // Clears the address from the first edit, so the second call carries only a name and a bit
    // field.
    edit = {};
    edit.name = " renamed ";
    edit.bitfield = BitfieldInfo(0, 1);
    const ChannelPtr ch2 = reg.update_memory_channel("m", edit);
    EXPECT_EQ(ch2->qualified_name, "renamed");
    // The channel and its symbol both hold the name, and both must change together.
    EXPECT_EQ(ch2->source->symbol.qualified_name, "renamed");
    EXPECT_EQ(ch2->source->bitfield, BitfieldInfo(0, 1));
    EXPECT_EQ(ch2->source->symbol.elf_hash, "");
}

TEST(ChannelRegistry, RepointKeepsIdentityAndLogsTheMove) {
    testing::LogCapture logs;
    // The core number is 2 so that the "Core 2" prefix in the log line can be told from a default
    // of 0.
    ChannelRegistry reg(2);
    restore_channel(reg, "a", "old", 0x20000000);
    restore_channel(reg, "seed", "new.__union.w", 0x2000abc0);
    reg.remove_channel("seed");  // its symbol stays
    ChannelEdit edit;
    // Set before the move, so the checks after it can show that alias, colour and the active flag
    // survive a change of symbol.
    edit.alias = "Mine";
    edit.color = "#ff0000";
    edit.active = false;
    reg.edit_channel("a", edit);

    // Again the short spelling "_u" finds "__union", and both the channel and the log line carry
    // the table's form.
    const ChannelPtr ch = reg.repoint_channel("a", "new._u.w");
    EXPECT_EQ(ch->id, "a");
    EXPECT_EQ(ch->qualified_name, "new.__union.w");
    EXPECT_EQ(ch->alias, "Mine");
    EXPECT_EQ(ch->color, "#ff0000");
    EXPECT_FALSE(ch->active);
    EXPECT_EQ(ch->source->read_address, 0x2000abc0u);
    // The address is logged in upper-case hexadecimal, so 0x2000abc0 reads 0x2000ABC0.
    EXPECT_TRUE(logs.contains("core.channel_registry", log::Level::Info,
                              "Core 2: variable a re-pointed old → new.__union.w @ 0x2000ABC0"));
}

TEST(ChannelRegistry, ConstantsAndCalculatedChannelsKeepTheirRoutingNames) {
    ChannelRegistry reg(0);
    const ChannelPtr k = reg.add_constant_channel("Gain", 2.5, std::string("k"));
    // The routing name is built from the id, not from the name the user sees. Renaming Gain to
    // Gain2 therefore leaves "const:k" as it is, and whatever refers to the constant by that name
    // still finds it.
    EXPECT_EQ(k->qualified_name, "const:k");
    EXPECT_EQ(k->display_name(), "Gain");
    const ChannelPtr k2 = reg.update_constant_channel("k", std::string("Gain2"), 4.0);
    EXPECT_EQ(k2->qualified_name, "const:k");
    EXPECT_EQ(k2->constant_value, 4.0);

    const ChannelPtr c = add_calc(reg, "c", {"k"}, "Sum");
    EXPECT_EQ(c->qualified_name, "calc:c");
    // Only the name is given, so the inputs must stay {"k"}; a field left unset in an edit means
    // unchanged, not empty.
    CalcChannelEdit rename;
    rename.name = "Total";
    const ChannelPtr c2 = reg.update_calc_channel("c", rename);
    EXPECT_EQ(c2->qualified_name, "calc:c");
    EXPECT_EQ(c2->alias, "Total");
    EXPECT_EQ(c2->calc_inputs, std::vector<std::string>{"k"});
    EXPECT_FALSE(c2->source);
}

TEST(ChannelRegistry, OrderIsCreationOrderAndARecreatedChannelGoesLast) {
    ChannelRegistry reg(0);
    restore_channel(reg, "a", "a", 0x0);
    restore_channel(reg, "b", "b", 0x4);
    restore_channel(reg, "c", "c", 0x8);
    restore_channel(reg, "b", "b", 0x4);  // same id again: replaced where it stands
    EXPECT_THAT(ids_of(reg.channels()), ElementsAre("a", "b", "c"));
    // After a removal the id has no place to return to, so adding b again puts it behind c, unlike
    // the replacement above.
    EXPECT_TRUE(reg.remove_channel("b"));
    restore_channel(reg, "b", "b", 0x4);
    EXPECT_THAT(ids_of(reg.channels()), ElementsAre("a", "c", "b"));
    // Hiding changes a flag on the channel but not its place in the order.
    reg.set_hidden("a", true);
    EXPECT_THAT(ids_of(reg.channels()), ElementsAre("a", "c", "b"));
    EXPECT_TRUE(reg.channel("a")->hidden);
}

TEST(ChannelRegistry, UnknownIdsAreIgnoredByRemoveAndHideButRefusedByHealth) {
    ChannelRegistry reg(0);
    restore_channel(reg, "a", "a", 0x0);
    // A snapshot of the registry, compared after the calls to show that unknown ids have no side
    // effect.
    const auto before = state_of(reg);
    EXPECT_FALSE(reg.remove_channel("zz"));
    EXPECT_EQ(reg.set_hidden("zz", true), nullptr);
    EXPECT_EQ(state_of(reg), before);
    EXPECT_THROW(reg.health_of("zz"), LookupError);
}

TEST(ChannelRegistry, ActiveChannelsAndTheirWords) {
    ChannelRegistry reg(0);
    // Eight bytes cover the words at 0x20000008 and 0x2000000C, so both twins below add no word of
    // their own.
    restore_channel(reg, "w64", "big", 0x20000008, 8, SymbolType::UINT64);
    restore_channel(reg, "twin1", "word", 0x2000000C);  // the upper word of `big`
    restore_channel(reg, "twin2", "word", 0x2000000C);  // the same symbol twice
    restore_channel(reg, "twelve", "wide", 0x20000100, 12, SymbolType::ARRAY);
    restore_channel(reg, "nosize", "nosize", 0x20000200, 0);
    restore_channel(reg, "hidden", "h", 0x20000300);
    reg.edit_channel("hidden", testing::visible_edit(false));
    restore_channel(reg, "moved", "m", 0x20000400);
    restore_channel(reg, "moved2", "m", 0x20000404);  // ADDRESS_CHANGED against the table
    reg.add_constant_channel("k", 1.0, std::string("k"));
    add_calc(reg, "c", {"w64"});

    // Both twins are listed, since sharing a symbol does not make a channel inactive. Missing are
    // the invisible channel, the one whose address disagrees with the table, the constant and the
    // calculated channel.
    EXPECT_THAT(ids_of(reg.active_channels()), ElementsAre("w64", "twin1", "twin2", "twelve", "nosize", "moved"));
    // Six channels, six words: w64 gives two, the twins none, twelve is capped at two (0x100 and
    // 0x104 above the base), and nosize and moved give one each.
    EXPECT_THAT(reg.addresses(), ElementsAre(0x20000008u, 0x2000000Cu, 0x20000100u, 0x20000104u, 0x20000200u,
                                             0x20000400u));
    EXPECT_EQ(reg.health_of("c"), ChannelHealth::OK);
    EXPECT_EQ(reg.health_of("moved2"), ChannelHealth::ADDRESS_CHANGED);
}

TEST(ChannelRegistry, WhatAReaderWasGivenNeverChangesUnderIt) {
    ChannelRegistry reg(0);
    restore_channel(reg, "a", "x", 0x100);
    // Both are held across the changes below. The registry must put new objects in place instead
    // of altering these, or a reader on another thread could see a half-made change.
    const auto symbols = reg.symbols();
    const ChannelPtr channel = reg.channel("a");

    restore_channel(reg, "b", "y", 0x200);        // enters a new symbol
    restore_channel(reg, "c", "x", 0x300);
    // Pinning makes the table follow channel c, so x moves from 0x100 to 0x300. Channel a still
    // reads 0x100, which is why its health ends as ADDRESS_CHANGED.
    reg.pin_current_addresses({"c"});             // replaces one
    reg.edit_channel("a", testing::visible_edit(false));

    // The old table has neither the new symbol nor the moved address, while a fresh call to
    // symbols() shows both.
    EXPECT_FALSE(symbols->contains("y"));
    EXPECT_EQ(symbols->find("x")->address, 0x100u);
    EXPECT_TRUE(channel->visible);
    EXPECT_TRUE(reg.symbols()->contains("y"));
    EXPECT_EQ(reg.symbols()->find("x")->address, 0x300u);
    EXPECT_FALSE(reg.channel("a")->visible);
    EXPECT_EQ(reg.health_of("a"), ChannelHealth::ADDRESS_CHANGED);
}

TEST(ChannelRegistry, RefusedOperationsChangeNothing) {
    ChannelRegistry reg(0);
    restore_channel(reg, "acq", "sym", 0x20000000);
    restore_channel(reg, "taken", "other", 0x20000008);
    MemoryChannelSpec mem;
    mem.name = "periph";
    mem.channel_id = "mem";
    reg.add_memory_channel(mem);
    reg.add_constant_channel("k", 1.0, std::string("k"));
    // Builds the chain b reads a, a reads acq. Giving a the input b, by edit or by creating it
    // again, would close the loop a, b, a.
    add_calc(reg, "a", {"acq"});
    add_calc(reg, "b", {"a"});

    struct Case {
        const char* what;
        std::function<void()> op;
        // An empty message means that any failure will do and its text is not checked.
        std::string message;
    };
    const std::vector<Case> cases = {
        {"add unknown symbol", [&] { reg.add_channel("nope"); }, "Unknown symbol: nope"},
        {"blank memory name", [&] {
             // Spaces and tabs alone trim to nothing, so such a name is refused like an empty one.
             MemoryChannelSpec blank;
             blank.name = " \t";
             reg.add_memory_channel(blank);
         },
         "A variable needs a name"},
        {"memory edit of unknown id", [&] { reg.update_memory_channel("zz", {}); }, "Unknown variable: zz"},
        {"memory edit of acquired", [&] { reg.update_memory_channel("acq", {}); },
         "Channel acq is not a user-defined variable"},
        {"memory edit to blank name", [&] {
             MemoryChannelEdit blank;
             blank.name = " ";
             reg.update_memory_channel("mem", blank);
         },
         "A variable needs a name"},
        {"repoint unknown id", [&] { reg.repoint_channel("zz", "sym"); }, "Unknown variable: zz"},
        {"repoint calculated", [&] { reg.repoint_channel("a", "sym"); },
         "A calculated variable or a constant is not read from a symbol"},
        {"repoint constant", [&] { reg.repoint_channel("k", "sym"); },
         "A calculated variable or a constant is not read from a symbol"},
        {"repoint user-defined", [&] { reg.repoint_channel("mem", "sym"); },
         "A variable defined by address is changed by editing its address"},
        {"repoint to unknown symbol", [&] { reg.repoint_channel("acq", "nope"); }, "Unknown symbol: nope"},
        {"repoint onto a symbol another variable reads", [&] { reg.repoint_channel("acq", "other"); },
         "“other” already reads other. Remove that variable first, or pick another symbol."},
        {"calc on itself", [&] { add_calc(reg, "self", {"self"}); }, std::string(CALC_CYCLE_TEXT)},
        {"calc edit closing a loop",
         [&] { reg.update_calc_channel("a", testing::inputs_edit({"b"})); },
         std::string(CALC_CYCLE_TEXT)},
        {"calc edit on itself",
         [&] { reg.update_calc_channel("a", testing::inputs_edit({"a"})); },
         std::string(CALC_CYCLE_TEXT)},
        {"calc recreated over its user", [&] { add_calc(reg, "a", {"b"}); }, std::string(CALC_CYCLE_TEXT)},
        {"calc edit of unknown id", [&] { reg.update_calc_channel("zz", {}); }, "Unknown variable: zz"},
        {"calc edit of constant", [&] { reg.update_calc_channel("k", {}); }, "Channel k is not calculated"},
        {"constant edit of calc", [&] { reg.update_constant_channel("a", {}, 1.0); }, "Channel a is not a constant"},
        {"constant edit of unknown", [&] { reg.update_constant_channel("zz", {}, 1.0); }, "Unknown variable: zz"},
        {"edit of unknown id", [&] { reg.edit_channel("zz", {}); }, "Unknown variable: zz"},
        {"apply without load", [&] { reg.apply_pending_elf({}); },
         "apply_pending_elf() called with no pending load_elf() call"},
        {"adopt without load", [&] { reg.adopt_pending_symbols_only(); },
         "adopt_pending_symbols_only() called with no pending load_elf()"},
        {"load a missing file", [&] { reg.load_elf("/nonexistent/fw.elf"); }, ""},
    };
    // The cases share one registry and run in turn, so each also starts from whatever the earlier
    // ones left; a new case must not depend on a change made by another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken afresh for each case, so a change is blamed on the operation that made it and not
        // on the ones after it.
        const auto before = state_of(reg);
        try {
            c.op();
            // Records the failure without throwing, so the state comparison below still runs.
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            if (!c.message.empty()) {
                // The right side is a std::string, so this compares text and not pointers.
                EXPECT_EQ(e.what(), c.message);
            }
        }
        EXPECT_EQ(state_of(reg), before);
    }
}

TEST(ChannelRegistry, FailureKindsMatchWhatCallersCatch) {
    ChannelRegistry reg(0);
    // A calculated channel may have no inputs at all, which makes it the simplest one to try a
    // cycle on.
    add_calc(reg, "a", {});
    EXPECT_THROW(reg.add_channel("nope"), LookupError);
    EXPECT_THROW(reg.update_constant_channel("a", {}, 1.0), ValueError);
    EXPECT_THROW(add_calc(reg, "a", {"a"}), CalcDependencyError);
    EXPECT_THROW(reg.apply_pending_elf({}), StateError);
    // Caught through the base type on purpose: a caller that handles only ValueError must also
    // receive the cycle error. If the two types were no longer related, the exception would leave
    // the test and fail it.
    try {
        add_calc(reg, "a", {"a"});
    } catch (const ValueError& e) {  // a cycle is an invalid value
        // Spelled out instead of using CALC_CYCLE_TEXT, so a change to that constant's wording
        // shows up here.
        EXPECT_STREQ(e.what(), "This calculated variable would depend on itself.");
    }
}

}  // namespace
}  // namespace kelvara
