// The parser's symbol table against gdb, an independent reader of the same
// DWARF, for every fixture build and for a program linked with the
// toolchain's C library (debug information nobody here wrote).
#include "core/elf/parser.h"
#include "firmware_fixtures.h"
#include "gdb_oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace kelvara::elf {
namespace {

using testing::Oracle;
using testing::OracleEntry;

// Compares place, size and shape. The third condition rejects a container that gdb calls a leaf,
// and a leaf that gdb calls a container. The exact kind is not compared, so INT32 against UINT32
// would pass here; the firmware table test covers kinds.
bool matches(const ElfSymbol& symbol, const OracleEntry& entry) {
    if (symbol.address != entry.address || symbol.size_bytes != entry.size || is_container(symbol.type) == entry.leaf) {
        return false;
    }
    // A negative width marks an oracle entry that is not a bit field; the symbol must then have no
    // bit field either.
    if (entry.bit_width < 0) {
        return !symbol.bitfield.has_value();
    }
    return symbol.bitfield && symbol.bitfield->bit_offset() == entry.bit_offset &&
           symbol.bitfield->bit_width() == entry.bit_width;
}

// Text for failure messages. The address prints in decimal, so 0x08000000 shows as 134217728, and
// bits 4..8 show as "bits 4+5", offset then width. The kind is not printed.
std::string describe(const ElfSymbol& s) {
    std::ostringstream out;
    out << s.qualified_name << " @" << s.address << " size " << s.size_bytes;
    if (s.bitfield) {
        out << " bits " << s.bitfield->bit_offset() << "+" << s.bitfield->bit_width();
    }
    return out.str();
}

class ParserOracle : public ::testing::TestWithParam<const char*> {};

// Checks both directions: what the parser reports must agree with gdb, and what gdb lists must be
// present in the parser's map.
TEST_P(ParserOracle, EveryEntryMatchesGdbAndEveryGlobalIsFound) {
    const std::string elf = testing::firmware_path(GetParam());
    KELVARA_REQUIRE_FIRMWARE(elf);
    if (!testing::gdb_available()) {
        GTEST_SKIP() << "gdb-multiarch is not installed (scripts/setup installs it)";
    }
    const Oracle oracle = testing::run_gdb_oracle(elf);
    // With no roots the loop over them would pass without checking anything, so an empty oracle
    // run has to stop the test here.
    ASSERT_FALSE(oracle.roots.empty()) << "gdb listed no variables for " << elf;

    const SymbolMap symbols = ElfParser(elf).parse();
    for (const auto& [name, symbol] : symbols) {
        // The oracle can hold several entries under one name while the parser's map has one symbol
        // for it, so agreement with any one of them is enough. A name gdb lacks gives an empty
        // range and fails with a count of 0.
        auto [first, last] = oracle.entries.equal_range(name);
        bool found = false;
        for (auto it = first; it != last && !found; ++it) {
            found = matches(symbol, it->second);
        }
        EXPECT_TRUE(found) << "gdb disagrees on " << describe(symbol) << " (gdb has " << oracle.entries.count(name)
                           << " entr(ies) of that name)";
    }
    for (const std::string& root : oracle.roots) {
        EXPECT_TRUE(symbols.contains(root)) << "gdb knows " << root << " but the parser does not";
    }
    // Only the name is checked in this direction; address, size and bits were compared in the
    // first loop.
    for (const auto& [name, entry] : oracle.entries) {
        EXPECT_TRUE(symbols.contains(name)) << "gdb has the entry " << name << " the parser lacks";
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, ParserOracle,
                         ::testing::Values("fw_dwarf4_O0.elf", "fw_dwarf4_O2.elf", "fw_dwarf5_O0.elf",
                                           "fw_dwarf5_O2.elf", "newlib_app.elf", "type_units_dwarf4.elf",
                                           "type_units_dwarf5.elf"));

// The symbol table without the per-file fields.
std::vector<ElfSymbol> comparable(const SymbolMap& symbols) {
    // Keeps the map's order, which the caller relies on when it compares the two lists by index.
    // Path and hash are cleared because they belong to the file and would make every pair differ.
    std::vector<ElfSymbol> out;
    for (const auto& [name, symbol] : symbols) {
        ElfSymbol copy = symbol;
        copy.elf_path.clear();
        copy.elf_hash.clear();
        out.push_back(std::move(copy));
    }
    return out;
}

TEST(ParserDwarfVersions, Dwarf4AndDwarf5BuildsYieldTheSameSymbols) {
    const std::pair<const char*, const char*> pairs[] = {
        {"fw_dwarf4_O0.elf", "fw_dwarf5_O0.elf"},
        {"fw_dwarf4_O2.elf", "fw_dwarf5_O2.elf"},
        {"type_units_dwarf4.elf", "type_units_dwarf5.elf"},
    };
    for (const auto& [four, five] : pairs) {
        const std::string v4 = testing::firmware_path(four);
        const std::string v5 = testing::firmware_path(five);
        KELVARA_REQUIRE_FIRMWARE(v4);
        const auto a = comparable(ElfParser(v4).parse());
        const auto b = comparable(ElfParser(v5).parse());
        // Stops the test on different lengths, so that b[i] below stays in range.
        ASSERT_EQ(a.size(), b.size()) << four;
        // Comparing by index means both builds must list the symbols in the same order, not just
        // hold the same set.
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i], b[i]) << four << ": " << describe(a[i]) << " vs " << describe(b[i]);
        }
    }
}

}  // namespace
}  // namespace kelvara::elf
