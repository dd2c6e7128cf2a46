/*
 * Turns failures from the debug layer into a FlashError that carries a problem line, the original
 * text as evidence and a hint. describe_failure() writes the exception as kind and message, lowers
 * its case and looks for known phrases: first those of a missing device target, then the rows of a
 * table, and last a general wording built from the operation. The two exception classes only hold
 * these texts.
 */
#include "core/flash/flash_error.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/flash/target_match.h"
#include "shared/text/text_trim.h"

namespace kelvara {
namespace {

// The debug-probe library the program drives.
constexpr const char* PROBE_LIBRARY = "OpenOCD";

// The search is case-sensitive, so callers pass text already in lower case and the phrases have to
// be written that way too.
bool contains(const std::string& text, const char* needle) { return text.find(needle) != std::string::npos; }

// One known failure. The needle is matched against the exception's kind and message together, so
// it can be a type name such as "transferfault" or a piece of the message.
struct Failure {
    const char* needle;
    std::string problem;
    std::string hint;
};

const std::vector<Failure>& failure_table() {
    // Texts used by more than one row are kept here so the rows stay alike. They have to be
    // defined before the table, which copies them when it is built on the first call.
    static const std::string not_connected = "The debug probe is not connected";
    static const std::string plug_in = "Plug it in and click “Refresh Probes”, then try again.";
    static const std::string erase = "The flash could not be erased";
    static const std::string erase_hint =
        "Read-out protection or a write-protected sector will do this. Check the option bytes with the vendor's tool.";
    static const std::string link = "The target stopped answering the debug link";
    static const std::string link_hint =
        "Check the SWD wiring and that the board keeps its power for the whole operation; a target held in reset "
        "answers the same way.";
    // The first matching row wins, so order is part of the meaning. A TransferFault whose message
    // mentions USB is reported as a lost debug link, because that row stands before the broad
    // "usb" one. A new row with a short or common needle belongs near the end, where it cannot
    // take failures from the more specific rows.
    static const std::vector<Failure> table{
        {"probenotfound", not_connected, plug_in},
        {"no debug probe", not_connected, plug_in},
        // OpenOCD reached the probe but the target behind it did not answer
        // as its configuration describes (another scan chain, no power).
        {"did not answer as configured", "The target did not answer as its configuration describes",
         "The probe answered, but the target behind it does not match the target configuration (its scan chain, IR "
         "length or transport), or has no power. Check the target configuration the probe is opened with \u2014 "
         "for a debug adapter, its target file or lines \u2014 and that the board is powered."},
        // OpenOCD started but reached no probe (an adapter's server not
        // listening, a probe unplugged since the list was made), or ended
        // while in use.
        {"could not connect", "The debug probe could not be reached",
         "Check that the probe — or, for a debug adapter, the server its configuration names — is connected "
         "and not in use by another debugger, then try again."},
        {"probegone", "The connection to the debug probe was lost",
         "The probe or its server went away during the operation. Check the connection and try again."},
        {"targetsupport", std::string(PROBE_LIBRARY) + " does not know this device",
         "Install the device's CMSIS pack (Kelvara offers to download it when programming needs one), "
         "or choose a different device in the Flash Target window."},
        {"no flash memory", "The chosen device has no flash memory map",
         "The target was opened as a generic core rather than as the part itself. Choose the device explicitly in "
         "the Flash Target window."},
        {"no sections", "None of the firmware lands in this device's flash",
         "The image is linked for a different part than the one selected — check the device in the Flash Target "
         "window against the linker script."},
        {"eraseerror", erase, erase_hint},
        {"flasheraseerror", erase, erase_hint},
        {"not halted as expected", "The flash algorithm could not run on the target",
         std::string(PROBE_LIBRARY) +
             " loads a small routine into the target's RAM and calls it; this is what a core that would not stay "
             "halted looks like. A watchdog still running, or firmware that puts the part into a low-power mode, "
             "will both do it — try again with the board held in reset until programming starts."},
        {"flashprogramfailure", "The flash rejected the data",
         "A sector that is write-protected, or a supply that dips while programming, both look like this."},
        {"transferfault", link, link_hint},
        {"transfertimeout", link, link_hint},
        {"usb", "The probe's USB link failed mid-operation",
         "Unplug and replug the probe, then try again — the firmware on the target may be half-written until it "
         "succeeds."},
        {"permission", "The probe could not be opened", "On Linux this is usually a missing udev rule for the probe."},
    };
    return table;
}

}  // namespace

// The base class is initialised first and takes the problem text while the parameter is still
// intact; only then is the parameter moved into the member. Moving it in the base initialiser
// would leave the member with an emptied string.
FlashError::FlashError(std::string problem_, std::string detail_, std::string hint_, std::string missing_device_,
                       std::vector<std::string> pack_patterns_)
    : Error(problem_),
      problem(std::move(problem_)),
      detail(std::move(detail_)),
      hint(std::move(hint_)),
      missing_device(std::move(missing_device_)),
      pack_patterns(std::move(pack_patterns_)) {}

PackError::PackError(std::string problem_, std::string detail_, std::string hint_)
    : Error(problem_), problem(std::move(problem_)), detail(std::move(detail_)), hint(std::move(hint_)) {}

// Putting the kind in front lets the table recognise a failure by its type even when the message
// says nothing useful.
std::string exception_repr(const std::exception& e) { return exception_kind_name(e) + ": " + e.what(); }

std::string exception_text_or_kind(const std::exception& e) {
    const std::string text = e.what();
    return text.empty() ? exception_kind_name(e) : text;
}

std::vector<std::string> pack_patterns_for(const std::string& target_type) {
    return flash::pack_patterns(target_type);
}

// Tries the most specific explanation first and always ends with a FlashError. Apart from an error
// passed through as it is, the original kind and message are kept in the detail, in their own
// case, so the evidence is not lost behind the friendlier wording.
FlashError describe_failure(const std::exception& e, const std::string& target_type, const std::string& operation) {
    // An error that is already described keeps its own problem, hint and pack patterns, so calling
    // this again at an outer level changes nothing.
    if (const auto* flash = dynamic_cast<const FlashError*>(&e)) return *flash;
    const std::string text = exception_repr(e);
    const std::string needle_text = ascii_lowered(text);
    // This has to come before the table: "no flash memory map" also contains the needle "no flash
    // memory", whose row has no pack offer. Other messages with the shorter phrase still reach
    // that row.
    if (contains(needle_text, "no flash algorithm") || contains(needle_text, "no flash memory map") ||
        contains(needle_text, "device is not installed")) {
        // Without a target type there is no pack to look for, so the hint asks the user to install
        // one or choose a device and does not offer a download.
        const bool known = !target_type.empty();
        return FlashError("No flash algorithm is installed for " + (known ? target_type : std::string("the device")),
                          text,
                          known ? "Kelvara can download and install the device's CMSIS pack for you."
                                : "Install the device's CMSIS pack, or choose a different device in the Flash Target "
                                  "window.",
                          target_type, pack_patterns_for(target_type));
    }
    // A message such as "TransferTimeout: no reply" is searched as "transfertimeout: no reply" and
    // gets the debug link text. The missing device and the pack patterns stay empty here, as they
    // do in the general case below.
    for (const Failure& row : failure_table()) {
        if (contains(needle_text, row.needle)) return FlashError(row.problem, text, row.hint);
    }
    // With the default operation and the type "stm32f405rg" this gives "Programming the target
    // (stm32f405rg) failed"; without a type the brackets are left out.
    std::string problem = operation;
    if (!target_type.empty()) problem += " (" + target_type + ")";
    problem += " failed";
    return FlashError(problem, text,
                      "The message above is the debug layer's own. If it names no cause, check the probe connection "
                      "and the target's power.");
}

}  // namespace kelvara
