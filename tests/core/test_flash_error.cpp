/*
 * Feeds exception texts through describe_failure and checks the message a user would get. The
 * table pairs each text, and a target name where one is given, with the expected problem, missing
 * device and pack patterns, and the detail must keep the raw text. The second test covers the
 * helpers that give an exception's kind and text, including what is used when the text is empty.
 */
#include "core/flash/flash_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvara {
namespace {

TEST(DescribeFailure, KnownFailuresGetTheirProblemAndHint) {
    struct Case {
        std::string text;
        std::string target;
        std::string problem;
        std::string missing;
        std::vector<std::string> patterns;
    };
    // Each text travels in a std::runtime_error, so a leading name such as TransferTimeout is just
    // part of the text, and the wording alone picks the problem. Patterns come back for the first
    // row only: stm32f405rg becomes STM32F405RG*. The 'cortex_m' row passes an empty target, so it
    // names no missing device although the text quotes one.
    const std::vector<Case> cases{
        {"no flash algorithm for stm32f405rg", "stm32f405rg", "No flash algorithm is installed for stm32f405rg",
         "stm32f405rg", {"STM32F405RG*"}},
        {"no flash memory map for target 'cortex_m'", "", "No flash algorithm is installed for the device", "", {}},
        {"no flash memory here", "", "The chosen device has no flash memory map", "", {}},
        {"ProbeNotFound", "", "The debug probe is not connected", "", {}},
        {"OpenOCD could not connect: Error on socket 'Failed to connect'", "",
         "The debug probe could not be reached", "", {}},
        {"ProbeGone: OpenOCD has ended", "", "The connection to the debug probe was lost", "", {}},
        // The probe answered and the target did not, as configured: no blame on the probe.
        {"ConnectionFailed: OpenOCD reached the probe, but the target did not answer as configured: Invalid ACK (4) "
         "in DAP response",
         "", "The target did not answer as its configuration describes", "", {}},
        // A flash algorithm that never came back is no lost debug link, whatever kind the time-out has.
        {"TransferTimeout: the flash algorithm's Init did not reach its breakpoint within 300 ms: the core was not "
         "halted as expected",
         "kelvara_ramflash", "The flash algorithm could not run on the target", "", {}},
        {"FlashProgramFailure: the flash algorithm's EraseSector stopped at 0x00000000, not at its breakpoint "
         "0x21010000: the core was not halted as expected",
         "", "The flash algorithm could not run on the target", "", {}},
        {"TransferFault: read failed at 0x21100000", "", "The target stopped answering the debug link", "", {}},
        {"FlashEraseError: sector 3", "", "The flash could not be erased", "", {}},
        {"LIBUSB_ERROR_IO on USB transfer", "", "The probe's USB link failed mid-operation", "", {}},
        {"something else", "stm32f405rg", "Programming the target (stm32f405rg) failed", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FlashError e = describe_failure(std::runtime_error(c.text), c.target);
        EXPECT_EQ(e.problem, c.problem);
        EXPECT_EQ(std::string(e.what()), c.problem);
        EXPECT_EQ(e.detail, "runtime_error: " + c.text);
        EXPECT_EQ(e.missing_device, c.missing);
        EXPECT_EQ(e.pack_patterns, c.patterns);
    }
    // The detail stays "d" with no kind put before it, so a failure that was already described can
    // pass through again without losing its wording.
    const FlashError original("The firmware image has nothing to program", "d", "h");
    EXPECT_EQ(describe_failure(original).detail, "d") << "a FlashError is returned unchanged";
}

TEST(DescribeFailure, ExceptionNamesAndTexts) {
    // With an empty what() there is no text to show, which forces exception_text_or_kind to fall
    // back on the type's name.
    struct Silent : std::exception {
        const char* what() const noexcept override { return ""; }
    };
    EXPECT_EQ(exception_kind_name(std::runtime_error("x")), "runtime_error");
    EXPECT_EQ(exception_repr(std::logic_error("bad")), "logic_error: bad");
    EXPECT_EQ(exception_text_or_kind(std::runtime_error("text")), "text");
    // The struct is local to the test body, yet the bare name is expected, without the scopes
    // around it.
    EXPECT_EQ(exception_text_or_kind(Silent()), "Silent");
}

}  // namespace
}  // namespace kelvara
