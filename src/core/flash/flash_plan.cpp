/*
 * Turns an ELF's load segments into address-sorted regions to program, compares a target's
 * read-back with them and words the outcome for the user. Data flows from read_flash_plan, whose
 * regions stay within the 32-bit address space, into verify_plan, which reads the target through a
 * callback and hands the first differing chunk to mismatch_error. These failures leave as a
 * FlashError with a title, a detail and a hint. SweepProgress remembers the last fraction between
 * calls, so one object belongs to one programming run.
 */
#include "core/flash/flash_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "core/elf/info.h"
#include "core/flash/report_text.h"
#include "shared/program/log.h"
#include "shared/target/elf_segments.h"

namespace kelvara::flash {
namespace {

const log::Logger& flash_plan_logger() {
    static const auto log = log::get_logger("core.flash");
    return log;
}

}  // namespace

// Eight digits is a minimum width: 0x1000 prints as 0x00001000, while an exclusive end of
// 0x100000000 still prints in full with nine digits.
std::string hex_address(std::uint64_t address) { return fmt::format("0x{:08X}", address); }

std::string FlashRegion::label() const {
    return fmt::format("{} \u2013 {}   {}", hex_address(address), hex_address(end() - 1), elf::format_bytes(size()));
}

std::size_t FlashPlan::total_bytes() const {
    std::size_t total = 0;
    for (const auto& r : regions) total += r.size();
    return total;
}

std::vector<std::string> FlashPlan::describe() const {
    std::vector<std::string> out;
    out.reserve(regions.size());
    for (const auto& r : regions) out.push_back(r.label());
    return out;
}

// A path that is empty or absent is reported apart from a file that exists but does not parse,
// because the user has to do something different about each.
FlashPlan read_flash_plan(const std::string& elf_path) {
    std::error_code ec;
    // The error-code overload makes a path that cannot be queried count as absent instead of
    // throwing a filesystem_error out of this function.
    if (elf_path.empty() || !std::filesystem::exists(elf_path, ec)) {
        throw FlashError("The firmware image is not on disk", elf_path.empty() ? "no ELF loaded" : elf_path,
                         "Load the ELF again (ELF \u2192 Load ELF\u2026) and retry.");
    }
    std::vector<LoadSegment> segments;
    try {
        // Thrown inside the try so that a folder takes the same route as a parse failure and comes
        // out as the FlashError below.
        if (!std::filesystem::is_regular_file(elf_path, ec)) throw ElfFormatError("not a regular file");
        segments = read_load_segments(elf_path);
    } catch (const std::exception& e) {
        throw FlashError("The firmware image could not be read", exception_repr(e),
                         "The file may be truncated or not an ELF at all.");
    }
    FlashPlan plan;
    plan.path = elf_path;
    for (auto& s : segments) {
        // The address is tested by itself first, so the sum is formed only with a 32-bit address
        // and cannot wrap. An end of exactly 0x100000000 passes: 0x100 bytes at 0xFFFFFF00 fit,
        // 0x101 do not. The narrowing casts here and in verify_plan rely on this bound.
        if (s.physical_address > 0xFFFFFFFFu || s.physical_address + s.data.size() > 0x100000000ull) {
            throw FlashError("The firmware image could not be read",
                             fmt::format("ElfFormatError: a segment at 0x{:X} lies beyond the 32-bit address space",
                                         s.physical_address),
                             "The file may be truncated or not an ELF at all.");
        }
        // The bytes are moved, not copied, so s.data must not be read after this point.
        plan.regions.push_back(FlashRegion{static_cast<std::uint32_t>(s.physical_address), std::move(s.data)});
    }
    // Stable, so segments that share an address keep the order read_load_segments returned them
    // in.
    std::stable_sort(plan.regions.begin(), plan.regions.end(),
                     [](const FlashRegion& a, const FlashRegion& b) { return a.address < b.address; });
    // With this check a returned plan holds at least one region.
    if (plan.regions.empty()) {
        throw FlashError("The firmware image has nothing to program",
                         base_name(elf_path) + " carries no loadable segment with file content.",
                         "This is usually a debug-info-only or relocatable object file rather than a linked firmware "
                         "image.");
    }
    return plan;
}

// Both limits may touch because both ends are exclusive. Each range is tested by itself, so a span
// covered only by two neighbouring ranges together does not count as inside.
bool inside_ranges(std::uint32_t start, std::uint64_t end, const std::vector<AddressRange>& ranges) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const AddressRange& r) { return start >= r.start && end <= r.end; });
}

SweepProgress::SweepProgress(StageProgress report, double low, double high, std::string stage)
    : report_(std::move(report)), low_(low), high_(high), stage_(std::move(stage)) {}

// With the default marks 0.1 and 0.65 the first sweep moves the bar from 0.1 to 0.375. When the
// fraction drops back, low_ becomes 0.375 and the second sweep ends at 0.5125. Halving the
// remainder lets an unknown number of phases fit below high_.
void SweepProgress::operator()(double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    // The small slack keeps rounding noise from counting as a new sweep. last_ starts at -1, so
    // the first call cannot look like a restart.
    if (fraction < last_ - 1e-9) low_ += (high_ - low_) / 2.0;
    last_ = fraction;
    if (report_) report_(low_ + (high_ - low_) / 2.0 * fraction, stage_);
}

// If one side is a prefix of the other, the scan stops at the shorter length and the side that ran
// out is shown as "nothing". Two matching bytes out of four expected at 0x08000000 give a
// difference at 0x08000002, read nothing.
FlashError mismatch_error(std::uint32_t address, const std::vector<std::uint8_t>& expected,
                          const std::vector<std::uint8_t>& actual) {
    const std::size_t shorter = std::min(expected.size(), actual.size());
    std::size_t at = 0;
    while (at < shorter && expected[at] == actual[at]) ++at;
    const std::string read =
        at < actual.size() ? fmt::format("0x{:02X}", actual[at]) : std::string("nothing");
    const std::string image = at < expected.size() ? fmt::format("0x{:02X}", expected[at]) : std::string("nothing");
    return FlashError(
        "The target does not hold what was written",
        fmt::format("Read-back differs at {}: expected {}, read {}.\n\nThe firmware on the target is not the image "
                    "that was programmed, and may be partly written.",
                    hex_address(std::uint64_t{address} + at), image, read),
        "Try again with \u201cErase the whole chip\u201d enabled. A read-back that is all 0xFF means the write never "
        "reached the flash; a single wrong bit points at the supply or the SWD wiring.");
}

// The count returned leaves out skipped regions, so it can be smaller than the plan's total_bytes.
std::size_t verify_plan(const FlashPlan& plan, const ByteReader& read, const std::vector<AddressRange>& ranges,
                        const StageProgress& progress) {
    const double total = static_cast<double>(std::max<std::size_t>(1, plan.total_bytes()));
    std::size_t checked = 0;
    std::vector<std::uint8_t> expected;
    expected.reserve(VERIFY_CHUNK);
    for (const auto& region : plan.regions) {
        // An empty range list means the flash layout is unknown; then no region is skipped.
        if (!ranges.empty() && !inside_ranges(region.address, region.end(), ranges)) {
            flash_plan_logger().info("Not verifying {}\u2013{}: outside the device's flash",
                                     hex_address(region.address), hex_address(region.end() - 1));
            continue;
        }
        for (std::size_t offset = 0; offset < region.size(); offset += VERIFY_CHUNK) {
            // The last piece of a region may be short: 10000 bytes are read as 4096, 4096 and
            // 1808.
            const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(VERIFY_CHUNK, region.size() - offset));
            const auto address = static_cast<std::uint32_t>(region.address + offset);
            const auto actual = read(address, length);
            const auto first = region.data.begin() + static_cast<std::ptrdiff_t>(offset);
            // The length test has to come first: std::equal takes its count from the image side
            // and would run past the end of a short read-back.
            if (actual.size() < length || !std::equal(first, first + length, actual.begin())) {
                expected.assign(first, first + length);
                throw mismatch_error(address, expected, actual);
            }
            checked += length;
            // For a plan of 8192 bytes the first chunk reports 0.65 + 0.35 x 4096 / 8192 = 0.825.
            if (progress) progress(PROGRAMMED_MARK + (1.0 - PROGRAMMED_MARK) * checked / total, "Verifying");
        }
    }
    return checked;
}

std::string FlashResult::as_text() const {
    std::vector<std::string> lines;
    lines.push_back(base_name(path) + " is on the target.");
    lines.emplace_back();
    lines.push_back(padded("Image:") + fmt::format("{} in {} region(s)", elf::format_bytes(programmed_bytes), region_count));
    lines.push_back(padded("Programming:") + fmt::format("{:.1f} s", program_s) +
                    (chip_erase == "chip" ? "   (whole chip erased)"
                                          : "   (sectors whose contents already matched are skipped)"));
    if (verified) {
        lines.push_back(padded("Verified:") + fmt::format("{} read back and compared, {:.1f} s",
                                                         elf::format_bytes(verified_bytes), verify_s));
    } else {
        // Spaced by hand to the 14 columns that padded() produces, as are the "Target:" lines
        // below.
        lines.push_back("Verified:     not checked \u2014 the bytes were sent, not read back");
    }
    std::string device = padded("Device:") + target_type;
    if (!detected.empty()) device += "  (matched from the device id: " + detected + ")";
    lines.push_back(device);
    if (reset) {
        lines.push_back("Target:       reset \u2014 the new firmware is running");
    } else {
        lines.push_back("Target:       not reset \u2014 the core is wherever programming left it, and");
        lines.push_back(std::string(14, ' ') + "only a reset or a power cycle starts the new firmware");
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

std::string FlashResult::headline() const {
    return verified ? "The firmware is on the target, read back and verified."
                    : "The firmware was written to the target. It was not read back \u2014 verification was turned "
                      "off.";
}

}  // namespace kelvara::flash
