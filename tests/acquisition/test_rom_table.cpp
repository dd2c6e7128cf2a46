// The ROM table walk over a sparse word memory: entries, nested tables,
// loops and broken identification blocks.
#include "acquisition/probe/probe_backend.h"
#include "acquisition/probe/rom_table.h"

#include <gtest/gtest.h>

#include <map>

namespace kelvara::acquisition::probe {
namespace {

// Word memory of a fake target; unset words read as 0.
struct FakeMemory {
    std::map<std::uint32_t, std::uint32_t> words;
    int reads = 0;

    // An identification block: component class and designer/part of an ARM part.
    void component(std::uint32_t block, std::uint32_t cls, std::uint32_t part, std::uint32_t pidr1_designer = 0xB0,
                   std::uint32_t pidr2 = 0x0B, std::uint32_t pidr4 = 0x04) {
        words[block + 0xFD0] = pidr4;
        words[block + 0xFE0] = part & 0xFF;
        words[block + 0xFE4] = pidr1_designer | (part >> 8);
        words[block + 0xFE8] = pidr2;
        words[block + 0xFF0] = 0x0D;
        words[block + 0xFF4] = cls << 4;
        words[block + 0xFF8] = 0x05;
        words[block + 0xFFC] = 0xB1;
    }
    // A ROM table whose entries point at the given blocks (absent ones as not present).
    void table(std::uint32_t at, const std::vector<std::uint32_t>& blocks, bool terminated = true) {
        component(at, 0x1, 0x4C4);
        std::uint32_t i = 0;
        for (const auto b : blocks) words[at + 4 * i++] = ((b - at) & 0xFFFFF000u) | 0x3;
        if (terminated) words[at + 4 * i] = 0;
    }
    BlockReader reader() {
        return [this](std::uint32_t address, std::uint32_t count) {
            ++reads;
            std::vector<std::uint32_t> out;
            for (std::uint32_t i = 0; i < count; ++i) {
                const auto it = words.find(address + 4 * i);
                out.push_back(it == words.end() ? 0 : it->second);
            }
            return out;
        };
    }
};

std::vector<std::string> walk(FakeMemory& m, std::uint32_t table) {
    std::vector<std::string> labels;
    walk_rom_table(table, m.reader(), [&](const RomComponent& c) { labels.push_back(c.label()); });
    return labels;
}

TEST(RomTable, WalksEntriesAndNestedTablesInOrder) {
    FakeMemory m;
    // A vendor table at 0xE00E0000 lists the core's table (below it, a
    // negative offset wraps) and a part of another designer.
    m.table(0xE00E0000, {0xE00FF000, 0xE0043000});
    m.component(0xE0043000, 0x9, 0x123, 0x20, 0x0A, 0x00);  // designer 0x022
    m.table(0xE00FF000, {0xE000E000, 0xE0001000, 0xE0002000});
    m.component(0xE000E000, 0xE, 0x00C);
    m.component(0xE0001000, 0xE, 0x002);
    m.component(0xE0002000, 0xE, 0x003);
    m.words[0xE00FF000 + 4] &= ~1u;  // the DWT entry is marked not present
    EXPECT_EQ(walk(m, 0xE00E0000), (std::vector<std::string>{"SCS Cortex-M4 SCS", "FPB Cortex-M3 FPB",
                                                              "component 0x123 of designer 0x022"}));
}

TEST(RomTable, LoopsAndUnterminatedTablesEnd) {
    FakeMemory m;
    m.table(0xE00FF000, {0xE00FF000, 0xE000E000});  // lists itself
    m.component(0xE000E000, 0xE, 0x000);
    EXPECT_EQ(walk(m, 0xE00FF000), std::vector<std::string>{"SCS Cortex-M3 SCS"});

    FakeMemory full;
    full.component(0xE000E000, 0xE, 0x000);
    full.component(0xE00FF000, 0x1, 0x4C3);
    for (std::uint32_t i = 0; i < 1024; ++i) full.words[0xE00FF000 + 4 * i] = 0xFFF0F003;
    EXPECT_EQ(walk(full, 0xE00FF000).size(), 960u) << "at most 960 entries";
}

TEST(RomTable, ABrokenComponentEndsTheWalkAfterWhatWasFound) {
    FakeMemory m;
    m.table(0xE00FF000, {0xE000E000, 0xE0005000, 0xE0002000});
    m.component(0xE000E000, 0xE, 0x000);
    m.component(0xE0002000, 0xE, 0x003);
    std::vector<std::string> labels;
    try {
        walk_rom_table(0xE00FF000, m.reader(), [&](const RomComponent& c) { labels.push_back(c.label()); });
        ADD_FAILURE() << "no error for a block without a component";
    } catch (const ProbeError& e) {
        EXPECT_EQ(e.kind(), ProbeErrorKind::Transfer);
        EXPECT_STREQ(e.what(), "no component at 0xE0005000 (component id 0x00000000)");
    }
    EXPECT_EQ(labels, std::vector<std::string>{"SCS Cortex-M3 SCS"});
}

TEST(RomTable, TheBaseRegisterNamesATableOnlyWhenPresent) {
    EXPECT_EQ(rom_table_address(0xE00FF003), std::optional<std::uint32_t>(0xE00FF000));
    EXPECT_EQ(rom_table_address(0xE00FF002), std::nullopt);
    EXPECT_EQ(rom_table_address(0xFFFFFFFF), std::nullopt);
    EXPECT_EQ(rom_table_address(0), std::nullopt);
}

}  // namespace
}  // namespace kelvara::acquisition::probe
