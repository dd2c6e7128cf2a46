/*
 * Checks how loosely written device names become part-number prefixes and pack globs, how a part
 * number yields its flash size, how one target is picked from a list, and how an exception becomes
 * a FlashError. Table tests stream the case's input into their expectations, so a failure shows
 * which name or message caused it. The STM32F2xx glob matters in three places: pattern building,
 * ranking and the error for an uninstalled device.
 */
#include "core/flash/flash_error.h"
#include "core/flash/target_match.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvara::flash {
namespace {

using Names = std::vector<std::string>;

TEST(TargetMatch, PrefixesAndPatternsOfTableNames) {
    struct Case {
        std::string name;
        Names prefixes;
        Names patterns;
    };
    // Later parts of a slash list borrow the STM32 stem, so F407 becomes STM32F407. A trailing x
    // is dropped, and xB/xC adds no second prefix. STM32F2xx yields no prefix, and its pattern
    // keeps each x as a ? before the closing *.
    const std::vector<Case> cases{
        {"STM32F405/F407/F415/F417", {"STM32F405", "STM32F407", "STM32F415", "STM32F417"},
         {"STM32F405*", "STM32F407*", "STM32F415*", "STM32F417*"}},
        {"STM32F42x/F43x", {"STM32F42", "STM32F43"}, {"STM32F42*", "STM32F43*"}},
        {"STM32F401xB/xC", {"STM32F401"}, {"STM32F401*"}},
        {"STM32F303x4/x6/x8, F334, F328", {"STM32F303", "STM32F334", "STM32F328"},
         {"STM32F303*", "STM32F334*", "STM32F328*"}},
        {"STM32F10x medium-density", {"STM32F10"}, {"STM32F10*"}},
        {"STM32H7A3/H7B3", {"STM32H7A3", "STM32H7B3"}, {"STM32H7A3*", "STM32H7B3*"}},
        {"STM32F2xx", {}, {"STM32F2??*"}},
        {" stm32f405rg ", {"STM32F405RG"}, {"STM32F405RG*"}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(part_prefixes(c.name), c.prefixes) << c.name;
        EXPECT_EQ(pack_patterns(c.name), c.patterns) << c.name;
    }
}

// Sizes are in KiB and come from the character after the pin-count letter: G in STM32F405RG gives
// 1024, 8 in stm32f103c8 gives 64. A Tx tail is ignored, and a name without a code gives nullopt
// rather than 0.
TEST(TargetMatch, FlashSizeCodes) {
    EXPECT_EQ(flash_size_of("STM32F405RG"), 1024u);
    EXPECT_EQ(flash_size_of("stm32f103c8"), 64u);
    EXPECT_EQ(flash_size_of("STM32G0B1RE"), 512u);
    EXPECT_EQ(flash_size_of("STM32F405RGTx"), 1024u);
    EXPECT_EQ(flash_size_of("STM32F405"), std::nullopt);
    EXPECT_EQ(flash_size_of("nrf52840"), std::nullopt);
}

TEST(TargetMatch, Ranking) {
    struct Case {
        std::string device;
        std::optional<std::uint32_t> size;
        Names available;
        std::string best;
    };
    // Among names that fit the device, a matching size wins: with 1024, stm32f405rg beats the
    // earlier stm32f405oe. A name whose size cannot be read, such as stm32f405_custom, ranks above
    // a known mismatch, yet a mismatch is still returned when nothing better exists. An empty best
    // means no match.
    const std::vector<Case> cases{
        {"STM32F405/F407/F415/F417", 1024, {"stm32f405oe", "stm32f407vg", "stm32f405rg"}, "stm32f405rg"},
        {"STM32F405/F407/F415/F417", std::nullopt, {"stm32f405rgtx", "stm32f407vg", "stm32f405oe"}, "stm32f405oe"},
        {"STM32F405/F407/F415/F417", 1024, {"stm32f405oe", "stm32f4x"}, "stm32f405oe"},
        {"STM32F405/F407/F415/F417", 1024, {"stm32f405_custom", "stm32f405oe"}, "stm32f405_custom"},
        // A family name with no prefix matches by its pack globs: the part
        // number must go on past the family's placeholders.
        {"STM32F2xx", 1024, {"stm32f205rc", "stm32f407vg", "stm32f205rg", "stm32f205rgtx"}, "stm32f205rg"},
        {"STM32F2xx", std::nullopt, {"stm32f217zgtx", "stm32f2x", "stm32f207ig"}, "stm32f207ig"},
        {"STM32F2xx", 256, {"stm32f2", "stm32f2x", "stm32f4x", "cortex_m"}, ""},
        {"STM32F2xx", 256, {"xstm32f205rc"}, ""},
        {"", 256, {"stm32f205rc"}, ""},
        {"nrf52840", std::nullopt, {"nrf52840_xxaa"}, ""},
        {"STM32F401xB/xC", 256, {"stm32f401cc", "stm32f411ce"}, "stm32f401cc"},
        {"STM32F401xB/xC", 256, {"stm32f411ce"}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(match_target_type(c.device, c.size, c.available), c.best) << c.device;
}

TEST(FailureTable, EveryRowByItsNeedle) {
    struct Case {
        std::string text;
        std::string target;
        std::string problem;
    };
    const std::vector<Case> cases{
        {"ProbeNotFoundError: nothing there", "", "The debug probe is not connected"},
        {"no debug probe matching 'x' is connected", "", "The debug probe is not connected"},
        {"NoTargetSupport: target type 'foo' is not supported", "", "OpenOCD does not know this device"},
        {"no flash memory here", "", "The chosen device has no flash memory map"},
        {"no sections of the image fit", "", "None of the firmware lands in this device's flash"},
        {"FlashEraseError: sector 3", "", "The flash could not be erased"},
        {"target not halted as expected", "", "The flash algorithm could not run on the target"},
        {"FlashProgramFailure: page 2", "", "The flash rejected the data"},
        {"TransferFault: usb stalled", "", "The target stopped answering the debug link"},
        {"TransferTimeout: no reply", "", "The target stopped answering the debug link"},
        {"LIBUSB_ERROR_IO on USB transfer", "", "The probe's USB link failed mid-operation"},
        {"permission denied", "", "The probe could not be opened"},
        {"something else", "stm32f405rg", "Programming the target (stm32f405rg) failed"},
        {"something else", "", "Programming the target failed"},
    };
    for (const auto& c : cases) {
        // Every row is thrown in as a plain runtime_error, so the row is found from the message
        // text alone, even where that text starts with an exception name.
        const FlashError e = describe_failure(std::runtime_error(c.text), c.target);
        EXPECT_EQ(e.problem, c.problem) << c.text;
        EXPECT_EQ(e.detail, "runtime_error: " + c.text);
        EXPECT_TRUE(e.pack_patterns.empty());
    }
    // Only this message fills pack_patterns, built from the target name, so the caller learns
    // which packs would supply the device.
    const FlashError missing =
        describe_failure(std::runtime_error("the device is not installed"), "STM32F2xx", "Programming the target");
    EXPECT_EQ(missing.problem, "No flash algorithm is installed for STM32F2xx");
    EXPECT_EQ(missing.pack_patterns, Names{"STM32F2??*"});
    // The third argument replaces the action named in the fallback sentence; an empty target
    // leaves out the parentheses.
    EXPECT_EQ(describe_failure(std::runtime_error("odd"), "", "Reading the target").problem,
              "Reading the target failed");
}

}  // namespace
}  // namespace kelvara::flash
