// Reconciling channels across two real builds of the fixture firmware: the
// later build moved variables, dropped some and renamed one; the anonymous
// member spelling of an older workspace is matched and renamed.
#include "core/elf/firmware_fixtures.h"
#include "core/elf/parser.h"
#include "core/variables/channel_registry.h"
#include "core/workspace/workspace_restore.h"
#include "registry_fixtures.h"
#include "shared/records/bitfield_codec.h"
#include "support/log_capture.h"
#include "support/test_paths.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kelvara {
namespace {

using testing::ids_of;
using testing::state_of;
using ::testing::ElementsAre;

const std::string kLogger = "core.channel_registry";

// Starts every test with the first build in force and eleven channels. Eight are bound to ELF
// symbols and are judged by a load; "mem", "calc" and "k" are not. The tests then load the later
// build and check what each way of ending the pending load does to names, sources and health.
class Reconcile : public ::testing::Test {
protected:
    void SetUp() override {
        first_ = testing::firmware_path("fw_dwarf5_O0.elf");
        later_ = testing::firmware_path("fw_rebuilt_dwarf5_O0.elf");
        KELVARA_REQUIRE_FIRMWARE(first_);
        KELVARA_REQUIRE_FIRMWARE(later_);
        // Parsed separately from the registry, so expected addresses come from the builds and not
        // from the code under test.
        first_syms_ = elf::ElfParser(first_).parse();
        later_syms_ = elf::ElfParser(later_).parse();
        later_hash_ = elf::ElfParser(later_).elf_hash();

        reg_.load_elf(first_);
        reg_.apply_pending_elf({});  // an ELF loaded through the session commits at once
        // The ids differ from the symbol names on purpose of the checks: a result keyed by "u32"
        // can't be confused with the symbol "g_u32".
        reg_.add_channel("g_u32", "", std::string("u32"));
        reg_.add_channel("g_u64", "", std::string("u64"));
        reg_.add_channel("g_i32", "", std::string("i32"));
        reg_.add_channel("g_i64", "", std::string("i64"));
        reg_.add_channel("g_f64", "", std::string("f64"));
        reg_.add_channel("g_matrix[1][2]", "", std::string("cell"));
        reg_.add_channel("g_packet.__struct.minor", "", std::string("minor"));
        // A channel of an older workspace, restored under the other spelling
        // of the anonymous member, at the first build's address.
        DetachedChannelSpec legacy;
        legacy.qualified_name = "g_packet._s.major";
        // The address is looked up under the ELF's spelling, so only the name sets this channel
        // apart from the symbol.
        legacy.address = first("g_packet.__struct.major").address;
        legacy.size_bytes = 1;
        legacy.type = SymbolType::UINT8;
        legacy.channel_id = "legacy";
        reg_.add_channel_detached(legacy);
        MemoryChannelSpec mem;
        mem.name = "g_u32";  // a user variable that happens to share a symbol's name
        mem.address = 0x40001000;
        mem.channel_id = "mem";
        reg_.add_memory_channel(mem);
        // The two inputs fare differently in the later build: g_u64 moves and g_i64 vanishes,
        // which lets one calculation show both the broken and the working state.
        testing::add_calc(reg_, "calc", {"u64", "i64"}, "Sum");
        reg_.add_constant_channel("Two", 2.0, std::string("k"));
    }

    // The lookup result is dereferenced unchecked, so ask only for names the build has;
    // later("g_i64") would dereference null.
    const ElfSymbol& first(const std::string& name) const { return *first_syms_.find(name); }
    const ElfSymbol& later(const std::string& name) const { return *later_syms_.find(name); }
    // Usable only while the channel has a source. After a commit that cleared it, check the source
    // itself instead.
    std::uint64_t read_address(const std::string& id) const { return reg_.channel(id)->source->read_address; }

    std::string first_, later_, later_hash_;
    elf::SymbolMap first_syms_, later_syms_;
    ChannelRegistry reg_{0};
};

TEST_F(Reconcile, LoadJudgesEveryAcquiredChannelAndChangesNone) {
    // The expectations below rest on g_u64 having moved and g_u32 having stayed, so rebuilt
    // fixtures that break this stop the test here.
    ASSERT_NE(first("g_u64").address, later("g_u64").address);
    ASSERT_EQ(first("g_u32").address, later("g_u32").address);
    testing::LogCapture logs;
    const auto before = state_of(reg_);

    const HealthMap health = reg_.load_elf(later_);

    using H = ChannelHealth;
    // "legacy" counts as moved, not missing: it is judged by the symbol its old spelling stands
    // for, although the channel itself isn't renamed until the load is committed or adopted.
    const std::pair<const char*, H> expected[] = {
        {"u32", H::OK},      {"u64", H::ADDRESS_CHANGED},   {"i32", H::ADDRESS_CHANGED},
        {"i64", H::MISSING}, {"f64", H::MISSING},           {"cell", H::MISSING},
        {"minor", H::ADDRESS_CHANGED}, {"legacy", H::ADDRESS_CHANGED},
    };
    ASSERT_EQ(health.size(), std::size(expected));  // no user-defined, calculated or constant channel
    for (const auto& [id, h] : expected) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(health.find(id));
        EXPECT_EQ(*health.find(id), h);
    }
    EXPECT_EQ(health.keys().front(), "u32");  // registry order

    auto after = state_of(reg_);
    // The pending path is the one permitted difference. Once it is checked and cleared, the whole
    // state can be compared with the one before the load.
    EXPECT_EQ(after.pending_path, later_);
    after.pending_path.reset();
    EXPECT_EQ(after, before);
    // The tally covers the eight judged channels, 1 + 4 + 3. The renamed one is "legacy", which is
    // already among the four changed.
    EXPECT_TRUE(logs.contains(kLogger, log::Level::Info,
                              fmt::format("Core 0: loaded ELF {} ({} symbols) — 1 OK, 4 changed, 3 missing, 1 "
                                          "renamed to the ELF's spelling",
                                          later_, later_syms_.size())));
}

TEST_F(Reconcile, ApplyRebindsConfirmedChannelsAndClearsVanishedOnes) {
    reg_.load_elf(later_);
    // Capturing starts after the load, so the exact list compared at the end holds only the
    // commit's messages.
    testing::LogCapture logs;
    // Copied by value, so the comparison after the commit is against the old contents.
    const Channel mem_before = *reg_.channel("mem");
    const std::uint64_t i32_before = read_address("i32");

    // The user confirmed the moves except g_i32's; g_i64 is confirmed yet gone.
    reg_.apply_pending_elf({"u32", "u64", "minor", "legacy", "i64"});

    using H = ChannelHealth;
    EXPECT_EQ(read_address("u64"), later("g_u64").address);
    EXPECT_EQ(reg_.health_of("u64"), H::OK);
    EXPECT_EQ(read_address("i32"), i32_before);  // unconfirmed: old source kept
    EXPECT_EQ(reg_.health_of("i32"), H::ADDRESS_CHANGED);
    for (const char* gone : {"i64", "f64", "cell"}) {
        SCOPED_TRACE(gone);
        const ChannelPtr ch = reg_.channel(gone);
        EXPECT_FALSE(ch->source);
        EXPECT_TRUE(ch->stale);
        EXPECT_EQ(ch->stale_reason, "Symbol not present in loaded ELF");
        EXPECT_EQ(reg_.health_of(gone), H::MISSING);
    }
    const ChannelPtr legacy = reg_.channel("legacy");
    EXPECT_EQ(legacy->qualified_name, "g_packet.__struct.major");
    EXPECT_EQ(legacy->source->read_address, later("g_packet.__struct.major").address);
    EXPECT_EQ(*reg_.channel("mem"), mem_before);  // never judged, renamed or cleared

    // Six of the eleven are left out: "i32" still has a source but its address is out of date,
    // "i64", "f64" and "cell" have no source, and "calc" and "k" are not read from memory.
    EXPECT_THAT(ids_of(reg_.active_channels()), ElementsAre("u32", "u64", "minor", "legacy", "mem"));
    EXPECT_EQ(reg_.elf_path(), later_);
    EXPECT_EQ(reg_.elf_hash(), later_hash_);
    EXPECT_FALSE(reg_.has_pending_elf());
    EXPECT_EQ(reg_.list_symbols().size(), later_syms_.size());
    // The confirmed u64 is fine, so the vanished input decides the status. The message gives
    // g_i64, not the channel id "i64".
    EXPECT_EQ(reg_.calc_status("calc"), CalcDiagnosis::error("Input 'g_i64' is unavailable"));

    EXPECT_EQ(logs.messages(kLogger, log::Level::Info),
              (std::vector<std::string>{
                  "Core 0: 'g_packet._s.major' renamed to 'g_packet.__struct.major' — same symbol under this ELF's "
                  "naming",
                  fmt::format("Core 0: applied ELF {}, 5 channel(s) remapped", later_)}));
}

TEST_F(Reconcile, AVanishedSymbolComesBackOnlyWhenConfirmed) {
    reg_.load_elf(later_);
    // With nothing confirmed, the moved channels keep their first-build addresses while the
    // vanished ones lose their sources.
    reg_.apply_pending_elf({});
    ASSERT_FALSE(reg_.channel("i64")->source);

    testing::LogCapture logs;
    EXPECT_EQ(*reg_.load_elf(first_).find("i64"), ChannelHealth::OK);  // present again, no source to compare
    // All eight are OK again: the moved ones still hold first-build addresses, and the three
    // cleared ones need only be present. No rename is reported, because "legacy" took the ELF's
    // spelling in the commit above.
    EXPECT_EQ(logs.messages(kLogger, log::Level::Info),
              std::vector<std::string>{fmt::format("Core 0: loaded ELF {} ({} symbols) — 8 OK, 0 changed, 0 missing",
                                                   first_, first_syms_.size())});
    // The OK from the load is only a judgement. Without confirmation the commit leaves the channel
    // without a source, and its health stays MISSING.
    reg_.apply_pending_elf({});
    EXPECT_FALSE(reg_.channel("i64")->source);
    EXPECT_EQ(reg_.health_of("i64"), ChannelHealth::MISSING);

    // The previous commit used up the pending load, so the ELF has to be loaded again before "i64"
    // can be confirmed.
    reg_.load_elf(first_);
    reg_.apply_pending_elf({"i64"});
    EXPECT_EQ(read_address("i64"), first("g_i64").address);
    EXPECT_FALSE(reg_.channel("i64")->stale);
    EXPECT_EQ(reg_.health_of("i64"), ChannelHealth::OK);
    // Both inputs are readable again: "i64" was just rebound, and "u64" never left its first-build
    // address, which this build uses too.
    EXPECT_EQ(reg_.calc_status("calc"), CalcDiagnosis::good());
}

TEST_F(Reconcile, DiscardKeepsTheOldSpellingAndAdoptRenamesWithoutRebinding) {
    const auto before = state_of(reg_);
    reg_.load_elf(later_);
    reg_.discard_pending_elf();
    // Comparing the whole state also covers the spelling of "legacy": the rename waits for the
    // pending load to be taken over and is dropped with it.
    EXPECT_EQ(state_of(reg_), before);
    reg_.discard_pending_elf();  // nothing pending: nothing happens
    EXPECT_EQ(state_of(reg_), before);

    reg_.load_elf(later_);
    // Puts the new symbols in force and renames, but leaves every source alone. That is why
    // "legacy" below has its new name with its old address, and "u64" turns to ADDRESS_CHANGED.
    reg_.adopt_pending_symbols_only();
    EXPECT_EQ(reg_.channel("legacy")->qualified_name, "g_packet.__struct.major");
    EXPECT_EQ(read_address("legacy"), first("g_packet.__struct.major").address);
    EXPECT_EQ(read_address("u64"), first("g_u64").address);
    EXPECT_TRUE(reg_.channel("i64")->source);  // sources stay; acquisition checks health
    EXPECT_EQ(reg_.health_of("u64"), ChannelHealth::ADDRESS_CHANGED);
    EXPECT_EQ(reg_.health_of("i64"), ChannelHealth::MISSING);
    EXPECT_EQ(reg_.elf_path(), later_);
}

TEST_F(Reconcile, PinningKeepsTheAddressesARunningOlderBuildUses) {
    reg_.load_elf(later_);
    reg_.apply_pending_elf({"u32"});  // i64 loses its source, u64 keeps its old one
    const auto addresses_before = reg_.addresses();

    // Only "u64" can be pinned. The others have no source, are user-defined, are calculated or
    // don't exist, and each must be passed over without an exception.
    reg_.pin_current_addresses({"u64", "i64", "mem", "calc", "nothing"});

    // Health is restored from the other side: the symbol table takes over the channel's address,
    // while the channel keeps its own.
    EXPECT_EQ(reg_.health_of("u64"), ChannelHealth::OK);
    EXPECT_EQ(read_address("u64"), first("g_u64").address);
    EXPECT_EQ(reg_.symbols()->find("g_u64")->address, first("g_u64").address);
    EXPECT_EQ(reg_.health_of("i64"), ChannelHealth::MISSING);
    // With no source there is no address to pin, so no entry may be made up for the vanished
    // symbol.
    EXPECT_FALSE(reg_.symbols()->contains("g_i64"));
    // The user variable named like a symbol does not replace that symbol.
    EXPECT_EQ(reg_.symbols()->find("g_u32")->address, later("g_u32").address);
    // Comparing the key lists checks the order too, so a pinned entry must keep its place instead
    // of moving to the end.
    EXPECT_EQ(reg_.symbols()->keys(), later_syms_.keys());  // replaced in place
    const auto addresses_after = reg_.addresses();
    // Before pinning, "u64" was out of date and added no addresses. Its 8 bytes now add two 4-byte
    // words, and nothing else changes.
    EXPECT_EQ(addresses_after.size(), addresses_before.size() + 2);  // the 64-bit variable's two words
}

TEST_F(Reconcile, TheOlderSpellingIsOkUnderTheSameBuild) {
    // Judged without a commit: the old spelling finds the same symbol at the same address, so
    // there is nothing for the user to confirm.
    const HealthMap health = reg_.load_elf(first_);
    EXPECT_EQ(*health.find("legacy"), ChannelHealth::OK);
    EXPECT_EQ(*health.find("u64"), ChannelHealth::OK);
}

TEST_F(Reconcile, AFailedLoadKeepsTheEarlierPendingLoad) {
    reg_.load_elf(later_);
    const auto before = state_of(reg_);
    const std::string nodebug = testing::firmware_path("fw_nodebug.elf");
    // Three ways to fail: an ELF without debug information, a path that doesn't exist, and a
    // directory. Each must throw, but the exception type is left open.
    for (const std::string& bad : {nodebug, std::string("/nonexistent.elf"), kelvara::testing::fixtures_dir().string()}) {
        SCOPED_TRACE(bad);
        EXPECT_ANY_THROW(reg_.load_elf(bad));
        EXPECT_EQ(state_of(reg_), before);
    }
    // Equal state alone might mean that only the path survived; the commit shows that the earlier
    // load can still be applied.
    reg_.apply_pending_elf({"u64"});
    EXPECT_EQ(reg_.elf_path(), later_);
}

// A workspace that carries its variables' addresses restores them from the
// saved address, size and kind alone: no enumeration. The ELF read next gives
// each the names and signedness of the symbol of its name at its address, both
// when only its symbols are adopted (a workspace restore) and when the load
// commits at once (Load ELF); a symbol that moved or changed kind gives none.
TEST(RestoredEnumerations, TakeTheNamesOfTheSymbolOfTheSameNameAndAddress) {
    const std::string fw = testing::firmware_path("fw_dwarf5_O0.elf");
    KELVARA_REQUIRE_FIRMWARE(fw);
    const elf::SymbolMap symbols = elf::ElfParser(fw).parse();
    const ElfSymbol& mode = *symbols.find("g_mode");
    const ElfSymbol& field = *symbols.find("g_wide_signed.mode");
    // Without names on g_mode and a bitfield on g_wide_signed.mode, the comparisons below could
    // pass on empty values.
    ASSERT_FALSE(mode.enum_values.empty());
    ASSERT_TRUE(field.bitfield);

    // Saved from a window that had the ELF.
    std::vector<WorkspaceChannel> saved;
    {
        // Lives only in this block, so the restoring registries further down share nothing with it
        // but the saved records.
        ChannelRegistry bound{0};
        bound.load_elf(fw);
        bound.apply_pending_elf({});
        bound.add_channel("g_mode", "", std::string("mode"));
        bound.add_channel("g_wide_signed.mode", "", std::string("field"));
        bound.add_channel("g_u32", "", std::string("u32"));
        for (const ChannelPtr& ch : bound.channels()) saved.push_back(to_workspace_channel(*ch));
    }
    // Channels come back in the order they were added, so the first record is "mode". Adding 4 to
    // its address leaves the name matching and the place not.
    WorkspaceChannel moved = saved[0];  // the same name saved at another address
    moved.id = "moved";
    *moved.address += 4;
    // The opposite case: name and address match and only the kind differs, so comparing those two
    // alone would wrongly hand over the names.
    WorkspaceChannel retyped = saved[0];  // the same place saved as another kind
    retyped.id = "retyped";
    retyped.sym_type = "UINT8";
    saved.push_back(moved);
    saved.push_back(retyped);

    for (const bool symbols_only : {true, false}) {
        SCOPED_TRACE(symbols_only ? "workspace restore: symbols adopted" : "Load ELF: committed at once");
        ChannelRegistry reg{0};
        // No ELF is loaded yet, so each channel rests on its record alone. The spec is
        // dereferenced unchecked, which requires every record to carry its address, size and kind.
        for (const WorkspaceChannel& record : saved) reg.add_channel_detached(*embedded_channel_spec(record, fw));
        // Has to hold before the load; otherwise names found afterwards might have come from the
        // saved data.
        ASSERT_TRUE(reg.channel("mode")->source->symbol.enum_values.empty()) << "saved data carries no names";
        const Channel u32_before = *reg.channel("u32");

        reg.load_elf(fw);
        // Neither path confirms a channel, so the names must arrive without a rebind, and the
        // addresses checked below are still the saved ones.
        if (symbols_only) reg.adopt_pending_symbols_only();
        else reg.apply_pending_elf({});

        for (const auto& [id, symbol] : {std::pair<std::string, const ElfSymbol*>{"mode", &mode}, {"field", &field}}) {
            SCOPED_TRACE(id);
            const ChannelSource& source = *reg.channel(id)->source;
            EXPECT_EQ(source.symbol.enum_values, symbol->enum_values);
            EXPECT_EQ(source.symbol.enum_type_name, "mode_t");
            EXPECT_TRUE(source.symbol.enum_signed);
            EXPECT_TRUE(holds_signed_values(source.symbol)) << "MODE_FAULT reads -1";
            EXPECT_EQ(source.read_address, symbol->address);
            // Taking over the enumeration must not disturb the bit position, without which "field"
            // would be read as the wrong bits.
            EXPECT_EQ(source.bitfield, symbol->bitfield);
            EXPECT_EQ(reg.health_of(id), ChannelHealth::OK);
        }
        // No aliases were set on the channel, so these four come from the enumeration it has just
        // received.
        EXPECT_EQ(reg.channel("field")->effective_value_aliases().size(), 4u);
        for (const char* other : {"moved", "retyped"}) {
            SCOPED_TRACE(other);
            // "moved" fails on the address and "retyped" on the kind, so each shows that one of
            // the conditions is checked by itself.
            EXPECT_TRUE(reg.channel(other)->source->symbol.enum_values.empty());
            EXPECT_FALSE(reg.channel(other)->source->symbol.enum_signed);
        }
        EXPECT_EQ(*reg.channel("u32"), u32_before) << "a variable without an enumeration stays as it was";
    }
}

}  // namespace
}  // namespace kelvara
