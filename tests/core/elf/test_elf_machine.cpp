// Whether an image is Cortex-M firmware, told by its ELF header: built for
// ARM, 32-bit, little-endian. The header is read from the file's first bytes;
// anything else there is no ELF header at all.
#include "core/elf/elf_image.h"
#include "firmware_fixtures.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace kelvara::elf {
namespace {

TEST(ElfMachine, OnlyA32BitLittleEndianArmImageIsCortexMFirmware) {
    // Sets just the three fields that the decision and its message use; the rest of the header
    // keeps its defaults.
    const auto header = [](unsigned machine, int bits, bool little) {
        ElfHeader h;
        h.machine = machine;
        h.bits = bits;
        h.little_endian = little;
        return h;
    };
    // The message names the file without its directory: the call below passes
    // "/some/where/fw.elf", but the text starts with "fw.elf".
    const auto why = [](const char* built_for) {
        return std::string("fw.elf is not an ARM Cortex-M image: it is built for ") + built_for +
               ".\n\nIts variables can be browsed, but their addresses are not those of a Cortex-M target.";
    };
    // Beside the accepted header, two cases change just the width or just the byte order of ARM,
    // so each condition is tested alone. A machine number without a known name is printed as the
    // number itself, as with 9999.
    const struct {
        ElfHeader header;
        std::string why;  // empty: Cortex-M firmware
    } cases[] = {
        {header(40, 32, true), ""},
        {header(62, 64, true), why("X86_64, 64-bit, little-endian")},
        {header(40, 64, true), why("ARM, 64-bit, little-endian")},
        {header(40, 32, false), why("ARM, 32-bit, big-endian")},
        {header(183, 64, true), why("AARCH64, 64-bit, little-endian")},
        {header(9999, 32, true), why("9999, 32-bit, little-endian")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // No value means the image is accepted; value_or maps that to the empty string used in the
        // table.
        EXPECT_EQ(not_cortex_m(c.header, "/some/where/fw.elf").value_or(""), c.why);
    }
}

TEST(ElfMachine, TheHeaderIsReadFromTheFilesFirstBytes) {
    const std::string firmware = kelvara::testing::firmware_path("fw_dwarf5_O0.elf");
    KELVARA_REQUIRE_FIRMWARE(firmware);
    const std::string arm = kelvara::testing::file_contents(firmware);
    // The patches reach up to offset 19 and one case cuts the image to 19 bytes, so a shorter
    // fixture would be indexed out of range.
    ASSERT_GT(arm.size(), 20u);
    // Each call edits a fresh copy, so the cases do not build on each other.
    const auto patched = [&arm](std::initializer_list<std::pair<std::size_t, char>> bytes) {
        std::string out = arm;
        for (const auto& [at, value] : bytes) out[at] = value;
        return out;
    };
    // Byte 4 holds the class (2 for 64-bit), byte 5 the byte order (2 for big-endian), and bytes
    // 18 and 19 the machine number in that order. The big-endian case therefore stores 40 as 0,
    // 40, where a little-endian 62 is 62, 0. Cutting at 19 bytes splits the machine number in
    // half.
    const struct {
        const char* name;
        std::string bytes;
        std::optional<ElfHeader> header;  // only machine, bits and byte order compared
    } cases[] = {
        {"the fixture firmware", arm, ElfHeader{40, 32, true}},
        {"an x86-64 executable's header", patched({{4, 2}, {18, 62}, {19, 0}}), ElfHeader{62, 64, true}},
        {"a big-endian ARM header", patched({{5, 2}, {18, 0}, {19, 40}}), ElfHeader{40, 32, false}},
        {"no ELF magic", patched({{1, 'X'}}), std::nullopt},
        {"an unknown class", patched({{4, 3}}), std::nullopt},
        {"shorter than a header", arm.substr(0, 19), std::nullopt},
        {"text", "not an ELF file at all", std::nullopt},
    };
    kelvara::testing::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = read_elf_header(dir.write("x.elf", c.bytes).string());
        // Both sides must agree on whether a header exists before either is dereferenced; when
        // both are empty there is nothing further to compare.
        ASSERT_EQ(got.has_value(), c.header.has_value());
        if (!got) continue;
        EXPECT_EQ(got->machine, c.header->machine);
        EXPECT_EQ(got->bits, c.header->bits);
        EXPECT_EQ(got->little_endian, c.header->little_endian);
    }
    // A directory and a missing file are reported as having no header, just like a file of text,
    // and do not throw.
    EXPECT_FALSE(read_elf_header(dir.path().string()));
    EXPECT_FALSE(read_elf_header((dir.path() / "missing.elf").string()));
}

}  // namespace
}  // namespace kelvara::elf
