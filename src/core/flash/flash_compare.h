#pragma once
// What the target holds against what the image says: the plan's regions read
// back chunk by chunk, counted rather than stopped at the first difference,
// with a verdict per region and a summary for the whole comparison.

#include "core/flash/flash_plan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::flash {

struct RegionDiff {
    std::uint32_t address = 0;
    std::size_t size = 0;
    std::size_t compared = 0;
    std::size_t differing = 0;
    std::optional<std::uint32_t> first_diff;
    std::optional<std::uint8_t> expected;
    std::optional<std::uint8_t> actual;
    bool blank = false;     // bytes were read, and every one was 0xFF
    std::string skipped;    // why the region was not compared at all
    std::string read_error;  // the read failure that ended the region early

    std::uint64_t end() const { return std::uint64_t{address} + size; }
    bool matches() const { return skipped.empty() && differing == 0 && compared == size; }
    std::string verdict() const;
    std::string label() const;
};

struct FlashComparison {
    std::string path;
    std::string target_type;
    std::vector<RegionDiff> regions;
    double read_s = 0.0;
    bool cancelled = false;
    // The core was halted when the comparison read the target (and was left
    // so): whatever the flash holds, no firmware is running.
    bool core_halted = false;
    // The image was programmed without a reset and the target has not been
    // reset since (the caller knows it): it is in the flash but not started.
    bool not_started = false;

    std::size_t total_bytes() const;
    std::size_t compared_bytes() const;
    std::size_t differing_bytes() const;
    std::vector<RegionDiff> skipped_regions() const;
    std::optional<std::uint32_t> first_difference() const;
    bool blank() const;
    bool matches() const;
    std::string summary() const;
    std::string as_text() const;
};

using StopQuery = std::function<bool()>;

struct CompareWalk {
    std::vector<RegionDiff> regions;
    bool stopped = false;
};

// Reads every plan region back (regions outside known flash ranges are
// skipped) and compares it with the image. A read failure ends that region
// only. The stop query is asked before every chunk. Reports
// 0.1 + 0.9 x done / total as "Reading".
CompareWalk compare_plan(const FlashPlan& plan, const ByteReader& read, const std::vector<AddressRange>& ranges,
                         const StopQuery& stop = {}, const StageProgress& progress = {});

}  // namespace kelvara::flash
