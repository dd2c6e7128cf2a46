// The flash algorithm file built by the cross compiler, laid out for a RAM
// area: entry points as the toolchain's nm reports them, the device's
// sectors and page size, and the refusals.
#include "core/elf/firmware_fixtures.h"
#include "core/elf/elf_image.h"
#include "core/flash/flash_algorithm_file.h"
#include "support/pack_mirror.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

namespace kelvara::flash {
namespace {

// Function addresses as arm-none-eabi-nm lists them; empty without the tool.
std::map<std::string, std::uint32_t> nm_functions(const std::string& path) {
    std::map<std::string, std::uint32_t> out;
    // popen starts a shell, so a missing nm still gives a valid pipe. It yields no lines, the map
    // stays empty, and the caller then leaves out its address checks.
    FILE* pipe = ::popen(("arm-none-eabi-nm " + path + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        unsigned value = 0;
        char type = 0;
        char name[128] = {};
        // Undefined symbols are listed without an address, so the scan finds fewer than three
        // fields and drops them. Type T is a global symbol in the text section; a local one has a
        // lowercase t and is left out. The width 127 leaves room in name for the terminating null.
        if (std::sscanf(line, "%x %c %127s", &value, &type, name) == 3 && type == 'T') out[name] = value;
    }
    ::pclose(pipe);
    return out;
}

TEST(FlashAlgorithmFile, TheBuiltAlgorithmLaidOutForRam) {
    const std::string path = kelvara::testing::firmware_path("test_flash_algo.elf");
    KELVARA_REQUIRE_FIRMWARE(path);
    const auto a = read_flash_algorithm(path, 0x21010000, 0x2000);
    EXPECT_EQ(a.name, "test_flash_algo.elf");
    EXPECT_EQ(a.load_address, 0x21010000u);
    EXPECT_EQ(a.breakpoint, 0x21010000u);
    ASSERT_GE(a.image.size(), 4u);
    // The image starts with four bytes ahead of the algorithm's code, at the address reported as
    // breakpoint, so the code itself begins at the load address plus 4.
    EXPECT_EQ(std::vector<std::uint8_t>(a.image.begin(), a.image.begin() + 4),
              (std::vector<std::uint8_t>{0x00, 0xBE, 0xFE, 0xE7}));
    const auto nm = nm_functions(path);
    if (!nm.empty()) {
        // The addresses nm lists are used as offsets from the start of the code. Thumb function
        // symbols have bit 0 set, so it is masked off: a listed 0x21 would give 0x21010004 + 0x20
        // = 0x21010024. If nm runs but lacks a function, at() throws and the test fails.
        const std::uint32_t code = 0x21010004;
        EXPECT_EQ(a.init, code + (nm.at("Init") & ~1u));
        EXPECT_EQ(a.uninit, code + (nm.at("UnInit") & ~1u));
        EXPECT_EQ(a.erase_sector, code + (nm.at("EraseSector") & ~1u));
        EXPECT_EQ(a.program_page, code + (nm.at("ProgramPage") & ~1u));
    }
    EXPECT_FALSE(a.erase_chip);
    EXPECT_EQ(a.flash_start, 0x21100000u);
    EXPECT_EQ(a.page_size, 0x100u);
    EXPECT_EQ(a.erased_value, 0xFF);
    EXPECT_EQ(a.program_timeout_ms, 100u);
    EXPECT_EQ(a.erase_timeout_ms, 500u);
    ASSERT_EQ(a.sectors.size(), 16u);
    EXPECT_EQ(a.sectors.front(), (std::pair<std::uint32_t, std::uint32_t>{0x21100000, 0x1000}));
    EXPECT_EQ(a.sectors.back(), (std::pair<std::uint32_t, std::uint32_t>{0x2110F000, 0x1000}));
    // The page buffer must lie past the image, or filling it would overwrite the code. The stack
    // top is the end of the area, 0x21010000 + 0x2000.
    EXPECT_EQ(a.page_buffer % 8, 0u);
    EXPECT_GE(a.page_buffer, a.load_address + a.image.size());
    EXPECT_EQ(a.stack_top, 0x21012000u);
}

TEST(FlashAlgorithmFile, Refusals) {
    const std::string algo = kelvara::testing::firmware_path("test_flash_algo.elf");
    const std::string firmware = kelvara::testing::firmware_path("fw_dwarf5_O0.elf");
    KELVARA_REQUIRE_FIRMWARE(algo);
    try {
        // 256 bytes equal the algorithm's page size, so the page buffer alone would use up the
        // area and leave nothing for code or stack.
        read_flash_algorithm(algo, 0x21010000, 0x100);
        ADD_FAILURE() << "a RAM area too small";
    } catch (const FlashAlgorithmError& e) {
        EXPECT_NE(std::string(e.what()).find("do not hold its"), std::string::npos) << e.what();
    }
    try {
        read_flash_algorithm(firmware, 0x21010000, 0x2000);
        ADD_FAILURE() << "firmware is no algorithm";
    } catch (const FlashAlgorithmError& e) {
        EXPECT_EQ(std::string(e.what()), "fw_dwarf5_O0.elf: it has no PrgCode section, so it is not a flash algorithm");
    }
    kelvara::testing::TempDir dir;
    EXPECT_THROW(read_flash_algorithm(dir.write("x.FLM", "not an elf").string(), 0x21010000, 0x2000), Error);
}

// Target addresses are 32 bits wide: a RAM area that ends at or past 4 GiB
// would put the stack top at a wrapped address, so it is refused; one that
// ends just below is laid out.
TEST(FlashAlgorithmFile, RamAreasMustFitTheAddressSpace) {
    const std::string algo = kelvara::testing::firmware_path("test_flash_algo.elf");
    KELVARA_REQUIRE_FIRMWARE(algo);
    // The sum of start and size decides each case. 0xFFFFDFF8 + 0x2000 = 0xFFFFFFF8, the highest
    // multiple of 8 that fits in 32 bits, is laid out. 0xFFFFE000 + 0x2000 is exactly 2^32, which
    // would wrap to a stack top of 0, so it is refused, as are the larger sums.
    const struct {
        std::uint32_t start;
        std::uint32_t size;
        const char* error;  // empty: laid out
    } cases[] = {
        {0xFFFFC000u, 0x2000, ""},
        {0xFFFFDFF8u, 0x2000, ""},
        {0xFFFFE000u, 0x2000, "test_flash_algo.elf: 8192 bytes of RAM at 0xFFFFE000 run past the end of the 32-bit "
                              "address space"},
        {0xFFFFF000u, 0x2000, "test_flash_algo.elf: 8192 bytes of RAM at 0xFFFFF000 run past the end of the 32-bit "
                              "address space"},
        {0x80000000u, 0xFFFFFFFFu, "test_flash_algo.elf: 4294967295 bytes of RAM at 0x80000000 run past the end of the "
                                   "32-bit address space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        try {
            const auto a = read_flash_algorithm(algo, c.start, c.size);
            EXPECT_STREQ(c.error, "");
            // The sum is taken in 64 bits so that the expected value cannot wrap; the mask rounds
            // it down to a multiple of 8.
            EXPECT_EQ(a.stack_top, (std::uint64_t{c.start} + c.size) & ~std::uint64_t{7});
            EXPECT_GT(a.stack_top, a.page_buffer);
            EXPECT_GE(a.page_buffer, a.load_address);
        } catch (const FlashAlgorithmError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

// The algorithm file itself can place things past 4 GiB: its flash, or an
// entry point far outside its code; or its sector list can name no sector
// inside its flash, which would leave nothing to erase or program. Each is
// refused naming what is wrong.
TEST(FlashAlgorithmFile, AddressesInTheFileMustFitTheAddressSpace) {
    const std::string algo = kelvara::testing::firmware_path("test_flash_algo.elf");
    KELVARA_REQUIRE_FIRMWARE(algo);
    const std::string original = kelvara::testing::file_contents(algo);
    const elf::ElfImage image(algo);
    // Writes four bytes in place, lowest first: 0x21100000 becomes 00 00 10 21. The length stays
    // the same, so other offsets in the file remain valid.
    const auto put_word = [](std::string& bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    // Where a section's bytes lie in the file.
    const auto offset_of = [&](const char* section) {
        const auto data = image.section_data(*image.find_section(section));
        // The section is located by its content, which must not occur earlier in the file. The
        // cast matters where char is signed, as 0xFF would compare as -1 against 255. Searching
        // the unpatched original keeps the offset the same after a first word has been written.
        const auto at = std::search(original.begin(), original.end(), data.begin(), data.end(),
                                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
        return static_cast<std::size_t>(at - original.begin());
    };
    const auto set_flash = [&](std::uint32_t start, std::uint32_t size) {
        // start and size are captured by value because this lambda runs after set_flash has
        // returned; the helpers captured by reference outlive the table of cases.
        return [=, &offset_of, &put_word](std::string& bytes) {
            put_word(bytes, offset_of("DevDscr") + 132, start);
            put_word(bytes, offset_of("DevDscr") + 136, size);
        };
    };
    const auto set_first_sectors = [&](std::uint32_t size, std::uint32_t offset) {
        return [=, &offset_of, &put_word](std::string& bytes) {
            put_word(bytes, offset_of("DevDscr") + 160, size);
            put_word(bytes, offset_of("DevDscr") + 164, offset);
        };
    };
    const auto move_init = [&](std::uint32_t value) {
        return [=, &offset_of, &put_word, &image](std::string& bytes) {
            const auto symbols = image.section_data(*image.find_section(".symtab"));
            const auto names = image.section_data(*image.find_section(".strtab"));
            // An ELF32 symbol takes 16 bytes, with the offset of its name in the string table
            // first and its value at byte 4. The bound leaves out a partial entry at the end.
            for (std::size_t at = 0; at + 16 <= symbols.size(); at += 16) {
                const std::uint32_t name = symbols[at] | symbols[at + 1] << 8 | symbols[at + 2] << 16;
                if (std::string(reinterpret_cast<const char*>(names.data()) + name) == "Init") {
                    put_word(bytes, offset_of(".symtab") + at + 4, value);
                }
            }
        };
    };
    // Flash may end at exactly 2^32, since its last byte is then 0xFFFFFFFF; a RAM area may not,
    // because its end becomes the stack top. A flash of 0x800 bytes is too small for even one
    // sector of 0x1000.
    const struct {
        const char* name;
        std::function<void(std::string&)> patch;
        const char* error;  // empty: read
    } cases[] = {
        {"flash ending at 4 GiB", set_flash(0xFFFF0000u, 0x10000), ""},
        {"flash past 4 GiB", set_flash(0xFFFF8000u, 0x10000),
         "x.FLM: its flash of 65536 bytes at 0xFFFF8000 runs past the end of the 32-bit address space"},
        {"Init far outside the code", move_init(0xFFFFFFF1u), "x.FLM: its Init function at 0xFFFFFFF1 lies outside its code"},
        {"sectors larger than the flash", set_flash(0x21100000u, 0x800),
         "x.FLM: its sector list places no sector inside its 2048 bytes of flash"},
        {"sectors starting past the flash", set_first_sectors(0x1000, 0x20000),
         "x.FLM: its sector list places no sector inside its 65536 bytes of flash"},
    };
    kelvara::testing::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case patches a fresh copy, so changes do not add up from one case to the next.
        std::string bytes = original;
        c.patch(bytes);
        const std::string path = dir.write("x.FLM", bytes).string();
        try {
            const auto a = read_flash_algorithm(path, 0x21010000, 0x2000);
            EXPECT_STREQ(c.error, "");
            // Sector addresses follow the moved flash: the last of the sixteen starts at
            // 0xFFFF0000 + 0xF000.
            EXPECT_EQ(a.sectors.back().first, 0xFFFFF000u);
        } catch (const FlashAlgorithmError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

}  // namespace
}  // namespace kelvara::flash
