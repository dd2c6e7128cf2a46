// The flash algorithm file built by the cross compiler, laid out for a RAM
// area: entry points as the toolchain's nm reports them, the device's
// sectors and page size, and the refusals.
#include "core/elf/firmware_fixtures.h"
#include "core/flash/flash_algorithm_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace kelvara::flash {
namespace {

// Function addresses as arm-none-eabi-nm lists them; empty without the tool.
std::map<std::string, std::uint32_t> nm_functions(const std::string& path) {
    std::map<std::string, std::uint32_t> out;
    FILE* pipe = ::popen(("arm-none-eabi-nm " + path + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        unsigned value = 0;
        char type = 0;
        char name[128] = {};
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
    EXPECT_EQ(std::vector<std::uint8_t>(a.image.begin(), a.image.begin() + 4),
              (std::vector<std::uint8_t>{0x00, 0xBE, 0xFE, 0xE7}));
    const auto nm = nm_functions(path);
    if (!nm.empty()) {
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
    EXPECT_EQ(a.page_buffer % 8, 0u);
    EXPECT_GE(a.page_buffer, a.load_address + a.image.size());
    EXPECT_EQ(a.stack_top, 0x21012000u);
}

TEST(FlashAlgorithmFile, Refusals) {
    const std::string algo = kelvara::testing::firmware_path("test_flash_algo.elf");
    const std::string firmware = kelvara::testing::firmware_path("fw_dwarf5_O0.elf");
    KELVARA_REQUIRE_FIRMWARE(algo);
    try {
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

}  // namespace
}  // namespace kelvara::flash
