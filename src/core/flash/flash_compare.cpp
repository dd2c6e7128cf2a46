/*
 * Reads the regions of a flash plan back from the target, counts the bytes that differ from the
 * image and puts the outcome into words. compare_plan() does the reading through the caller's
 * reader and yields one RegionDiff for each plan region, in plan order, including those it did not
 * read. FlashComparison works out its totals, its match and its summary from such regions on each
 * call and stores none of them, so they follow any change to the list.
 */
#include "core/flash/flash_compare.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "core/elf/info.h"
#include "core/flash/report_text.h"
#include "shared/program/error_chain.h"
#include "shared/program/log.h"

namespace kelvara::flash {
namespace {

// The logger is fetched on first use, so it does not depend on the order in which static objects
// are initialised.
const log::Logger& logger() {
    static const auto log = log::get_logger("core.flash");
    return log;
}

std::string bytes_text(std::size_t n) { return elf::format_bytes(n); }

}  // namespace

// The order of the tests matters. A skip reason comes first, because zero counts would otherwise
// read as a partial match. Blank is asked only when bytes differ, so a region whose image is
// itself all 0xFF counts as identical, not as erased.
std::string RegionDiff::verdict() const {
    if (!skipped.empty()) return "not compared \u2014 " + skipped;
    if (differing > 0 && blank) {
        return "erased \u2014 " + bytes_text(compared) + " of 0xFF, this region was never programmed";
    }
    if (differing > 0) {
        std::string text = "differs \u2014 " + bytes_text(differing) + " of " + bytes_text(compared);
        if (first_diff) {
            text += fmt::format(", first at {} (image 0x{:02X}, target 0x{:02X})", hex_address(*first_diff),
                                expected.value_or(0), actual.value_or(0));
        }
        return text;
    }
    // Nothing differed, but reading ended early: 4096 bytes compared of 8192 must not be reported
    // as plainly identical.
    if (compared < size) {
        return "identical as far as it could be read \u2014 " + bytes_text(compared) + " of " + bytes_text(size);
    }
    return "identical";
}

// The range is shown with its last address included, so 0x400 bytes at 0x08000000 end at
// 0x080003FF.
std::string RegionDiff::label() const {
    return fmt::format("{} \u2013 {}   {}   {}", hex_address(address), hex_address(end() - 1), bytes_text(size),
                       verdict());
}

std::size_t FlashComparison::total_bytes() const {
    std::size_t n = 0;
    for (const auto& r : regions) n += r.size;
    return n;
}

// Falls short of total_bytes() when regions were skipped or their reading ended early.
std::size_t FlashComparison::compared_bytes() const {
    std::size_t n = 0;
    for (const auto& r : regions) n += r.compared;
    return n;
}

std::size_t FlashComparison::differing_bytes() const {
    std::size_t n = 0;
    for (const auto& r : regions) n += r.differing;
    return n;
}

// Returns copies of the regions with a skip reason. A region that broke off after some bytes were
// compared has only a read error and is not among them.
std::vector<RegionDiff> FlashComparison::skipped_regions() const {
    std::vector<RegionDiff> out;
    for (const auto& r : regions) {
        if (!r.skipped.empty()) out.push_back(r);
    }
    return out;
}

// Takes the lowest address over the regions, so the result does not depend on their order in the
// list.
std::optional<std::uint32_t> FlashComparison::first_difference() const {
    std::optional<std::uint32_t> first;
    for (const auto& r : regions) {
        if (r.first_diff && (!first || *r.first_diff < *first)) first = r.first_diff;
    }
    return first;
}

// Regions without compared bytes say nothing either way and are passed over. The flag makes the
// answer false when no region had any, so an unreadable target is not called erased.
bool FlashComparison::blank() const {
    bool any = false;
    for (const auto& r : regions) {
        if (r.compared == 0) continue;
        if (!r.blank) return false;
        any = true;
    }
    return any;
}

// Skipped regions do not prevent a match, but a region read only in part does, even if no byte of
// it differed. At least one byte must have been compared, or a comparison with every region
// skipped would count as a match.
bool FlashComparison::matches() const {
    if (cancelled || compared_bytes() == 0 || differing_bytes() != 0) return false;
    return std::all_of(regions.begin(), regions.end(),
                       [](const RegionDiff& r) { return r.matches() || !r.skipped.empty(); });
}

// The first case that applies wins. A match is tested before blank, since an image of nothing but
// 0xFF satisfies both on an erased target. A match with skipped regions gets the weaker wording
// and makes no statement about what is running.
std::string FlashComparison::summary() const {
    const std::string name = base_name(path);
    if (cancelled) return "The comparison was stopped before it finished.";
    if (compared_bytes() == 0) return "Nothing could be read back from the target.";
    if (matches()) {
        if (!skipped_regions().empty()) return "Everything that could be compared matches " + name + ".";
        // Programmed without a reset, or held by a debugger: the image is
        // there, but nothing runs it.
        if (core_halted) return "The target's flash holds " + name + ", but its core is halted \u2014 it is not running.";
        if (not_started) {
            return "The target's flash holds " + name +
                   ", but the target was not reset after programming \u2014 it is not running yet.";
        }
        return "The target is running " + name + ".";
    }
    if (blank()) return "The target's flash is erased \u2014 nothing is programmed on it.";
    return "The target does not hold " + name + ".";
}

// The summary comes first and the region labels last, with a blank line after the first and before
// the second. Lines are joined by newlines without one at the end.
std::string FlashComparison::as_text() const {
    std::vector<std::string> lines{summary(), ""};
    lines.push_back(padded("Image:") + base_name(path));
    lines.push_back(std::string(14, ' ') + bytes_text(total_bytes()) + fmt::format(" in {} region(s)", regions.size()));
    lines.push_back(padded("Compared:") + bytes_text(compared_bytes()) + fmt::format(" read back in {:.1f} s", read_s));
    if (differing_bytes() > 0) {
        std::string line = padded("Differing:") + bytes_text(differing_bytes());
        if (const auto first = first_difference()) line += ", first at " + hex_address(*first);
        lines.push_back(line);
    }
    if (!target_type.empty()) lines.push_back(padded("Session:") + target_type);
    if (core_halted) lines.push_back(padded("Core:") + "halted \u2014 no firmware was running, and it was left halted");
    if (not_started) lines.push_back(padded("Target:") + "not reset since it was programmed");
    lines.emplace_back();
    for (const auto& r : regions) lines.push_back(r.label());
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

CompareWalk compare_plan(const FlashPlan& plan, const ByteReader& read, const std::vector<AddressRange>& ranges,
                         const StopQuery& stop, const StageProgress& progress) {
    // At least 1, so that a plan without bytes cannot cause a division by zero in the progress.
    const double total = static_cast<double>(std::max<std::size_t>(1, plan.total_bytes()));
    std::size_t done = 0;
    CompareWalk walk;
    for (const auto& region : plan.regions) {
        RegionDiff diff;
        diff.address = region.address;
        diff.size = region.size();
        // After a stop the remaining regions are still listed, each with a reason, so the result
        // covers the whole plan. The region in which the stop came keeps the counts it had
        // reached.
        if (walk.stopped) {
            diff.skipped = "the comparison was stopped";
            walk.regions.push_back(std::move(diff));
            continue;
        }
        // An empty list of ranges means no restriction, not that everything lies outside.
        if (!ranges.empty() && !inside_ranges(region.address, region.end(), ranges)) {
            logger().info("Not comparing {}\u2013{}: outside the device's flash", hex_address(region.address),
                          hex_address(region.end() - 1));
            diff.skipped = "outside the device's flash";
            walk.regions.push_back(std::move(diff));
            continue;
        }
        bool all_ff = true;
        for (std::size_t offset = 0; offset < region.size(); offset += VERIFY_CHUNK) {
            // Asked between reads only, so a stop takes effect once the chunk in progress has been
            // read and compared.
            if (stop && stop()) {
                walk.stopped = true;
                break;
            }
            const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(VERIFY_CHUNK, region.size() - offset));
            const auto address = static_cast<std::uint32_t>(region.address + offset);
            std::vector<std::uint8_t> actual;
            try {
                actual = read(address, length);
            } catch (const std::exception& e) {
                diff.read_error = exception_kind_name(e) + ": " + e.what();
                logger().warning("Could not read {}\u2013{}: {}", hex_address(address),
                                 hex_address(std::uint64_t{address} + length - 1), e.what());
                // A failure on the first chunk makes the whole region skipped. After a later one
                // the bytes already compared still count, and the verdict reports on them. Either
                // way the walk goes on with the next region.
                if (diff.compared == 0) diff.skipped = diff.read_error;
                break;
            }
            // A short read compares what came back; the rest counts as not read.
            const std::size_t got = std::min<std::size_t>(actual.size(), length);
            diff.compared += got;
            for (std::size_t i = 0; i < got; ++i) {
                const std::uint8_t want = region.data[offset + i];
                if (actual[i] != 0xFF) all_ff = false;
                // Counting goes on past the first difference, but its address and both values are
                // recorded once. Offsets rise, so it is the lowest differing address in the
                // region.
                if (actual[i] != want) {
                    ++diff.differing;
                    if (!diff.first_diff) {
                        diff.first_diff = static_cast<std::uint32_t>(address + i);
                        diff.expected = want;
                        diff.actual = actual[i];
                    }
                }
            }
            // Progress advances by the length asked for, even after a short read. Regions that are
            // skipped or fail add nothing for what was not read, so the last value reported can
            // stay below 1. With a mark of 0.1, half of the bytes give 0.55.
            done += length;
            if (progress) progress(CONNECTED_MARK + (1.0 - CONNECTED_MARK) * done / total, "Reading");
            if (got < length) {
                diff.read_error = fmt::format("ShortRead: {} of {} bytes came back", got, length);
                if (diff.compared == 0) diff.skipped = diff.read_error;
                break;
            }
        }
        // all_ff starts out true, so without the count a region of which nothing was read would
        // pass as blank.
        diff.blank = diff.compared > 0 && all_ff;
        walk.regions.push_back(std::move(diff));
    }
    return walk;
}

}  // namespace kelvara::flash
