// The ELF information report: the facts read from real firmware (checked
// against readelf), the reduction of producers to build flags, the census of
// a symbol map, and the exact text.
#include "core/elf/elf_error.h"
#include "core/elf/info.h"
#include "firmware_fixtures.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace kelvara::elf {
namespace {

// The unit is chosen from the raw count and the rounding comes afterwards, so 1048575 stays below
// the MB limit and prints as "1024.0 KB", while one byte more gives "1.00 MB". Plain bytes have no
// decimals, KB has one and MB has two: 1090000 / 1048576 = 1.0395 becomes "1.04 MB".
TEST(ElfInfoFormat, Bytes) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},           {472, "472 B"},         {1023, "1023 B"},       {1024, "1.0 KB"},
        {51000, "49.8 KB"},   {1048575, "1024.0 KB"}, {1090000, "1.04 MB"}, {1048576, "1.00 MB"},
    };
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(format_bytes(count), text) << count;
    }
}

// Pins the local time zone for one test and restores it afterwards.
class PinnedZone {
public:
    // The old value is copied before setenv runs, because the pointer from getenv refers to the
    // environment and may no longer hold that text once TZ is replaced. tzset then makes the C
    // library take up the new zone for later local-time conversions.
    explicit PinnedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            saved_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Puts back the exact earlier state: a variable that was set gets its old text, one that was
    // absent is removed again. The closing tzset is needed as well, or the library would keep
    // converting with the pinned zone in later tests.
    ~PinnedZone() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, which differs from TZ set to an empty string; the
    // destructor needs the two kept apart.
    std::optional<std::string> saved_;
};

// The same instant is formatted under two zones, so an implementation that printed UTC would pass
// the first half and fail the second.
TEST(ElfInfoFormat, TimestampIsLocalTime) {
    {
        // The inner scope ends this pin before the next one starts. The fraction in 1740837909.75
        // is cut off, not rounded: the text ends in :09, not :10.
        PinnedZone zone("UTC0");
        EXPECT_EQ(format_timestamp(1740837909.75), "2025-03-01 14:05:09");
    }
    // In a POSIX TZ string the sign counts westwards, so "CET-1" is one hour ahead of UTC and
    // 14:05:09 turns into 15:05:09.
    PinnedZone zone("CET-1");
    EXPECT_EQ(format_timestamp(1740837909.0), "2025-03-01 15:05:09");
}

// Two C command lines differ just in their level, and main_flags is both the first and the more
// frequent one (three to one). The assembler's producer adds neither flags nor a level.
TEST(ElfInfoBuildFlags, ProducersReduceToTheFullestCommandLine) {
    const std::string main_flags =
        "GNU C17 12.2.1 20221205 -mcpu=cortex-m4 -mfpu=fpv4-sp-d16 -mfloat-abi=hard -g3 -O2 -std=gnu11";
    const std::string other = "GNU C17 12.2.1 20221205 -mcpu=cortex-m4 -mfpu=fpv4-sp-d16 -mfloat-abi=hard -g3 -O0 -std=gnu11";
    // The first result describes the one chosen command line; the second lists the differing
    // levels found across the whole input, including that of the line not chosen.
    auto [flags, mixed] = reduce_producers({main_flags, main_flags, other, main_flags, "GNU AS 2.38"});
    ASSERT_TRUE(flags.has_value());
    EXPECT_EQ(flags->compiler, "GNU C17 12.2.1 20221205");
    EXPECT_EQ(describe_core(*flags), "cortex-m4, fpv4-sp-d16, hard-float");
    EXPECT_EQ(flags->optimization, "-O2");
    EXPECT_EQ(flags->debug, "-g3");
    EXPECT_EQ(flags->std, "gnu11");
    // The raw text is the chosen producer unchanged, so the parsed fields can be checked against
    // it in the report.
    EXPECT_EQ(flags->raw, main_flags);
    // The levels come out sorted and without repeats: "-O2" is met first and three times, yet the
    // list is "-O0", "-O2".
    EXPECT_EQ(mixed, (std::vector<std::string>{"-O0", "-O2"}));
}

TEST(ElfInfoBuildFlags, EdgeCases) {
    // No producers means no flags object at all, unlike the assembler case below, which yields an
    // object whose flag fields are empty.
    EXPECT_FALSE(reduce_producers({}).first.has_value());
    // Only an assembler: it is the raw producer, with no flags.
    auto [as_only, none] = reduce_producers({"GNU AS 2.39"});
    EXPECT_EQ(as_only->raw, "GNU AS 2.39");
    EXPECT_EQ(as_only->compiler, "GNU AS 2.39");
    EXPECT_FALSE(as_only->cpu.has_value());
    EXPECT_TRUE(none.empty());
    // Flags must stand alone; "-O2x" and "x-mcpu=" are not flags.
    auto [odd, levels] = reduce_producers({"clang 15 x-mcpu=m0 -O2x -Os -gdwarf-4 -ggdb2 -mfpu=none"});
    EXPECT_FALSE(odd->compiler.has_value());
    EXPECT_FALSE(odd->cpu.has_value());
    EXPECT_EQ(odd->optimization, "-Os");
    EXPECT_EQ(odd->debug, "-ggdb2");
    // An FPU flag of "none" adds nothing to the description, and with no CPU either the text falls
    // back to "unknown".
    EXPECT_EQ(describe_core(*odd), "unknown");
    // A single level is not a mixture, so the list stays empty even though "-Os" was found.
    EXPECT_TRUE(levels.empty());
}

// (flash bytes, RAM bytes) as readelf adds them up from the program headers.
std::pair<std::uint64_t, std::uint64_t> readelf_load_totals(const std::string& elf) {
    // The W option keeps each program header on one line, which the field-by-field parse below
    // depends on; the default layout may split a header over two lines.
    const std::string command = "readelf -lW '" + elf + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::uint64_t flash = 0;
    std::uint64_t ram = 0;
    char line[512];
    // A pipe that failed to open skips the loop and yields {0, 0}, which then fails the comparison
    // with a real image instead of crashing the test.
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream in(line);
        std::string type, offset, vaddr, paddr, filesz, memsz;
        // Headings and other segment types also pass through here. They are dropped either for
        // having fewer than six fields or for a first word other than LOAD.
        if (in >> type >> offset >> vaddr >> paddr >> filesz >> memsz && type == "LOAD") {
            const auto f = std::stoull(filesz, nullptr, 16);
            const auto m = std::stoull(memsz, nullptr, 16);
            // The file size is what gets programmed, so a segment of initialized data counts here
            // and, through the condition below, in RAM too.
            flash += f;
            // A segment occupies RAM if it runs at another address than it is stored at, or if it
            // has a zero-filled tail. With VirtAddr 0x20000000, PhysAddr 0x08001000 and both sizes
            // 0x10, 16 bytes go to flash and 16 to RAM. With file size 0 and memory size 0x100,
            // just RAM grows, by 256. Comparing the addresses as text works because readelf prints
            // both columns at the same width.
            if (vaddr != paddr || m > f) {
                ram += m;
            }
        }
    }
    if (pipe != nullptr) {
        ::pclose(pipe);
    }
    return {flash, ram};
}

// The digest as coreutils' sha256sum prints it.
std::string sha256sum_of(const std::string& path) {
    const std::string command = "sha256sum '" + path + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    char line[256] = {};
    const bool got = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
    if (pipe != nullptr) {
        ::pclose(pipe);
    }
    // The line starts with the 64 hexadecimal digits, so a path too long for the buffer does no
    // harm. A failed command gives an empty string, which cannot equal a digest.
    return got ? std::string(line).substr(0, 64) : std::string();
}

TEST(ElfInfoRead, FirmwareFacts) {
    const std::string elf = testing::firmware_path("fw_dwarf4_O0.elf");
    KELVARA_REQUIRE_FIRMWARE(elf);
    const ElfInfo info = read_elf_info(elf);
    EXPECT_EQ(info.machine, "ARM");
    EXPECT_EQ(info.bits, 32);
    EXPECT_TRUE(info.little_endian);
    EXPECT_EQ(info.file_type, "EXEC");
    // The report and the parser must agree on the digest, since the parser's value goes into the
    // symbols; the next line checks that shared value against an independent tool.
    EXPECT_EQ(info.sha256, ElfParser(elf).elf_hash());
    EXPECT_EQ(info.sha256, sha256sum_of(elf)) << "the digest stored with every variable";
    ASSERT_TRUE(info.build_id.has_value());
    // Forty hexadecimal digits stand for a 20-byte build ID.
    EXPECT_EQ(info.build_id->size(), 40u);
    EXPECT_TRUE(info.mtime.has_value());
    EXPECT_TRUE(info.toolchain.starts_with("GCC: "));
    EXPECT_EQ(info.dwarf_version, 4);  // the first unit; libgcc's assembler units are version 5
    EXPECT_GE(info.compile_units, 3);
    EXPECT_GT(info.symtab_entries, 0);
    ASSERT_TRUE(info.build_flags.has_value());
    EXPECT_EQ(info.build_flags->cpu, "cortex-m3");
    EXPECT_EQ(info.build_flags->optimization, "-O0");
    EXPECT_EQ(info.build_flags->std, "gnu11");
    EXPECT_TRUE(info.mixed_optimization.empty());

    // The totals are recomputed from the program headers by another tool, so a rebuilt fixture
    // needs no new constants here.
    const auto [flash, ram] = readelf_load_totals(elf);
    EXPECT_EQ(info.flash_bytes, flash);
    EXPECT_EQ(info.ram_bytes, ram);
    ASSERT_EQ(info.ram_ranges.size(), 1u);
    EXPECT_EQ(info.ram_ranges[0].first, 0x20000000u);
    EXPECT_TRUE(info.in_ram(0x20000000));
    EXPECT_FALSE(info.in_ram(0x08000000));
    // The check works in both directions: these two sections must be marked as RAM, and a section
    // with another name must not be.
    for (const auto& s : info.sections) {
        EXPECT_EQ(s.in_ram, s.name == ".data" || s.name == ".bss") << s.name;
    }
    // Sections are ordered by ascending address, debug sections by descending size. Both loops
    // start at 1 and compare with the predecessor, so an empty list passes.
    for (std::size_t i = 1; i < info.sections.size(); ++i) {
        EXPECT_LE(info.sections[i - 1].address, info.sections[i].address);
    }
    for (std::size_t i = 1; i < info.debug_sections.size(); ++i) {
        EXPECT_GE(info.debug_sections[i - 1].size_bytes, info.debug_sections[i].size_bytes);
    }

    // The census mirrors the parser's address rule: every root is a located
    // variable (s_shared_name twice: one per unit), the dropped global is folded.
    const SymbolMap symbols = ElfParser(elf).parse();
    const SymbolSummary summary = summarize_symbols(symbols, &info, nullptr);
    // The extra one is the second s_shared_name: the report counts located variables per unit,
    // while the map holds a single entry for a repeated name.
    EXPECT_EQ(info.located_variables, summary.roots + 1);
    EXPECT_GE(info.folded_out, 1);
    // No symbol may fall outside both places, so the two counts have to add up to the total.
    EXPECT_EQ(summary.in_ram + summary.in_flash, summary.total);
    EXPECT_GT(summary.in_flash, 0);  // the const table and the vector table
}

TEST(ElfInfoRead, ImageWithoutDebugInfo) {
    const std::string elf = testing::firmware_path("fw_nodebug.elf");
    KELVARA_REQUIRE_FIRMWARE(elf);
    const ElfInfo info = read_elf_info(elf);
    EXPECT_FALSE(info.has_dwarf);
    EXPECT_FALSE(info.build_flags.has_value());
    const std::string text = info.as_text();
    // The leading newline ties the heading to the start of a line, and the notice must follow it
    // directly. The text is also required to end there, so none of the usual debug rows may come
    // after it.
    EXPECT_NE(text.find("\nDebug info\n  No DWARF debug info — rebuild with -g\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Compile units"), std::string::npos);
    EXPECT_TRUE(text.ends_with("rebuild with -g\n"));
}

// A file that cannot be opened and a readable file that is not ELF raise the same exception type,
// so callers can handle both in one place.
TEST(ElfInfoRead, UnusableFilesFail) {
    EXPECT_THROW(read_elf_info("/nonexistent/fw.elf"), ElfError);
    EXPECT_THROW(read_elf_info((kelvara::testing::source_dir() / "CMakeLists.txt").string()), ElfError);
}

TEST(ElfInfoSummary, CountsKindsPlacesAndChannels) {
    ElfInfo info;
    // The one RAM range decides the placement below: addresses from 0x20000000 count as RAM, those
    // at 0x08000000 fall outside it and count as flash.
    info.ram_ranges = {{0x20000000, 0x20001000}};
    SymbolMap symbols;
    auto add = [&](const std::string& name, SymbolType type, std::uint64_t address) {
        ElfSymbol s;
        s.qualified_name = name;
        s.type = type;
        s.address = address;
        symbols.insert_or_assign(name, s);
    };
    // The total counts all six entries, but the roots are just "a", "t" and "s", the names with
    // neither a member nor an index part. In RAM are "a", "s.x" and "s"; in flash are "t" and its
    // two elements.
    add("a", SymbolType::UINT8, 0x20000000);
    add("t[0]", SymbolType::UINT16, 0x08000000);
    add("t[1]", SymbolType::UINT16, 0x08000002);
    add("t", SymbolType::ARRAY, 0x08000000);
    add("s.x", SymbolType::FLOAT32, 0x20000010);
    add("s", SymbolType::STRUCT, 0x20000010);
    // The first flag marks a calculated channel, the second one defined by address. The text is
    // the resolution state, which matters just for channels where both flags are false.
    const std::vector<ChannelCensus> channels = {
        {false, true, "OK"},                // defined by address: counted there only
        {false, false, "ADDRESS_CHANGED"},  // its symbol moved
        {true, false, "OK"},                // a calculated channel: not counted
    };
    const SymbolSummary s = summarize_symbols(symbols, &info, &channels);
    EXPECT_EQ(s.total, 6);
    EXPECT_EQ(s.roots, 3);
    EXPECT_EQ(s.in_ram, 3);
    EXPECT_EQ(s.in_flash, 3);
    // Most frequent first; ties keep the order in which the kinds were met.
    EXPECT_EQ(s.by_type, (std::vector<std::pair<std::string, std::int64_t>>{
                             {"UINT16", 2}, {"UINT8", 1}, {"ARRAY", 1}, {"FLOAT32", 1}, {"STRUCT", 1}}));
    // The calculated channel is left out, which leaves two. The one defined by address is not
    // added to the resolved ones although its state is "OK", hence channels_ok stays 0.
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.channels_user_defined, 1);
    EXPECT_EQ(s.channels_changed, 1);
    EXPECT_EQ(s.channels_ok, 0);
    EXPECT_EQ(s.channels_missing, 0);

    // Without an ElfInfo there are no RAM ranges to judge by, so neither place is counted; flash
    // is not used as a fallback.
    const SymbolSummary no_info = summarize_symbols(symbols, nullptr, nullptr);
    EXPECT_EQ(no_info.in_ram + no_info.in_flash, 0);
    EXPECT_EQ(no_info.channels, 0);
}

// Shared input of the text tests. The byte order is not set here, so the "little-endian" in the
// full report comes from the default of ElfInfo.
ElfInfo sample_info() {
    ElfInfo info;
    info.path = "/work/fw.elf";
    info.size_bytes = 51000;
    info.mtime = 1740837909.0;
    info.sha256 = std::string(64, 'a');
    info.build_id = "3d5604b5";
    info.machine = "ARM";
    info.bits = 32;
    info.file_type = "EXEC";
    info.entry_point = 0x080000c1;
    info.flags = 0x05000200;
    info.toolchain = "GCC: (15:12.2.rel1-1) 12.2.1 20221205";
    // The flags come from the real reduction, so a change in reduce_producers can also break the
    // text tests. Its list of levels is dropped, since one producer has no mixture, and the
    // mixture is set by hand below.
    info.build_flags = reduce_producers({"GNU C17 12.2.1 20221205 -mcpu=cortex-m4 -mfpu=fpv4-sp-d16 "
                                         "-mfloat-abi=hard -g3 -O2 -std=gnu11"})
                           .first;
    info.mixed_optimization = {"-O0", "-O2"};
    info.has_dwarf = true;
    info.dwarf_version = 5;
    info.compile_units = 1234;
    info.symtab_entries = 1234567;
    // The report prints one sum for these: 2048 + 1024 = 3072 bytes, "3.0 KB".
    info.debug_sections = {{".debug_info", 2048}, {".debug_str", 1024}};
    info.sections = {{".text", 0x08000000, 2852, false}, {".bss", 0x20000050, 372, true}};
    // Both totals exceed the one listed section of their kind by 80 bytes (2932 - 2852 and 452 -
    // 372). The report must therefore print the stored totals and not add up the section list.
    info.flash_bytes = 2932;
    info.ram_bytes = 452;
    info.located_variables = 36;
    info.folded_out = 2;
    info.declared_only = 1;
    return info;
}

// The zone is pinned because the "Modified" row is local time; without it the expected text would
// depend on the machine running the test.
TEST(ElfInfoText, FullReport) {
    PinnedZone zone("UTC0");
    SymbolSummary summary;
    summary.total = 1500;
    summary.roots = 36;
    summary.in_ram = 1490;
    summary.in_flash = 10;
    summary.by_type = {{"UINT8", 1200}, {"STRUCT", 300}};
    summary.channels = 3;
    summary.channels_ok = 1;
    summary.channels_changed = 1;
    summary.channels_user_defined = 1;
    // The whole text is compared, so column widths, blank lines and row order are all fixed by it.
    // Counts get thousands separators, and the missing-channel count of zero produces no row.
    const std::string expected =
        "ELF Information\n"
        "\n"
        "File\n"
        "  Path:                 /work/fw.elf\n"
        "  Size:                 49.8 KB\n"
        "  Modified:             2025-03-01 14:05:09\n"
        "  SHA-256:              " + std::string(64, 'a') + "\n"
        "  Build ID:             3d5604b5\n"
        "  Changed on disk:      yes — reload to pick it up\n"
        "\n"
        "Target\n"
        "  Machine:              ARM, 32-bit, little-endian\n"
        "  Type:                 EXEC\n"
        "  Entry point:          0x080000c1\n"
        "  ABI flags:            0x05000200\n"
        "\n"
        "Toolchain\n"
        "  Compiler:             GCC: (15:12.2.rel1-1) 12.2.1 20221205\n"
        "  Core:                 cortex-m4, fpv4-sp-d16, hard-float\n"
        "  Optimization:         -O2\n"
        "  Debug:                -g3\n"
        "  Language:             gnu11\n"
        "  Producer:             GNU C17 12.2.1 20221205 -mcpu=cortex-m4 -mfpu=fpv4-sp-d16 -mfloat-abi=hard -g3 -O2 "
        "-std=gnu11\n"
        "  Mixed optimization:   -O0, -O2\n"
        "\n"
        "Memory\n"
        "  Flash (programmed):   2.9 KB\n"
        "  RAM (static):         452 B\n"
        "    .text               0x08000000      2.8 KB  Flash\n"
        "    .bss                0x20000050       372 B  RAM\n"
        "\n"
        "Debug info\n"
        "  DWARF version:        5\n"
        "  Compile units:        1,234\n"
        "  Symbol table:         1,234,567 entries\n"
        "  Debug sections:       3.0 KB\n"
        "  Top-level variables:  36\n"
        "  Constant-folded:      2 (not traceable)\n"
        "  Declarations only:    1\n"
        "\n"
        "Variables\n"
        "  Traceable:            1,500 from 36 top-level\n"
        "  In RAM:               1,490\n"
        "  In flash (const):     10\n"
        "    UINT8                  1,200\n"
        "    STRUCT                   300\n"
        "\n"
        "This workspace\n"
        "  Channels:             3\n"
        "  Resolved:             1\n"
        "  Address changed:      1\n"
        "  Defined by address:   1\n";
    // The second argument is what adds the "Changed on disk" row; it is a caller's finding, not a
    // field of ElfInfo.
    EXPECT_EQ(sample_info().as_text(summary, true), expected);
}

TEST(ElfInfoText, OptionalBlocksAndRows) {
    ElfInfo info = sample_info();
    info.mtime.reset();
    info.build_id.reset();
    info.toolchain.clear();
    info.build_flags.reset();
    info.mixed_optimization.clear();
    info.folded_out = 0;
    info.declared_only = 0;
    const std::string text = info.as_text();
    // The search is case-sensitive, so "Variables" matches the block heading but not the row
    // "Top-level variables", and "Compiler" does not match "Compile units".
    for (const char* absent : {"Modified", "Build ID", "Changed on disk", "Compiler", "Core", "Mixed", "Constant-folded",
                               "Declarations only", "Variables"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
    EXPECT_TRUE(text.ends_with("  Top-level variables:  36\n")) << text;

    // A summary of a registry without channels ends after the per-kind lines.
    SymbolSummary summary;
    summary.total = 1;
    summary.roots = 1;
    summary.by_type = {{"UINT8", 1}};
    // The RAM and flash counts are left at zero here, and their rows vanish too: the per-kind line
    // follows "Traceable" directly.
    const std::string with_summary = info.as_text(summary);
    EXPECT_TRUE(with_summary.ends_with("  Traceable:            1 from 1 top-level\n"
                                       "    UINT8                      1\n"))
        << with_summary;
}

}  // namespace
}  // namespace kelvara::elf
