#pragma once
// The firmware image as programming sees it: the bytes the ELF's loadable
// segments carry, at their load addresses. Also the pieces of a programming
// run that need no probe: the forward-only progress over the programmer's
// sweeps, the read-back verification and the record of a finished run.

#include "core/flash/flash_error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvara::flash {

// The unit of read-back in verification and comparison.
inline constexpr std::uint32_t VERIFY_CHUNK = 4096;
// Progress marks: connected (programming starts), programmed (verification starts).
inline constexpr double CONNECTED_MARK = 0.1;
inline constexpr double PROGRAMMED_MARK = 0.65;

// "0x" and the address as 8 upper-case hexadecimal digits.
std::string hex_address(std::uint64_t address);

struct FlashRegion {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;

    std::size_t size() const { return data.size(); }
    std::uint64_t end() const { return std::uint64_t{address} + data.size(); }
    // "0x08000000 – 0x080003FF   1.00 KB"
    std::string label() const;
};

struct FlashPlan {
    std::string path;
    std::vector<FlashRegion> regions;  // sorted by address

    std::size_t total_bytes() const;
    std::vector<std::string> describe() const;
};

// The image's PT_LOAD segments with file content, at their physical (load)
// addresses, sorted by address. Throws FlashError.
FlashPlan read_flash_plan(const std::string& elf_path);

// A device flash range, end exclusive.
struct AddressRange {
    std::uint32_t start = 0;
    std::uint64_t end = 0;
};
// Reads `size` bytes at `address` from the target (may return fewer).
using ByteReader = std::function<std::vector<std::uint8_t>(std::uint32_t address, std::uint32_t size)>;
// Fraction 0..1 and a stage text.
using StageProgress = std::function<void(double fraction, const std::string& stage)>;

// Whether [start, end) lies wholly inside one of the ranges.
bool inside_ranges(std::uint32_t start, std::uint64_t end, const std::vector<AddressRange>& ranges);

// Turns a programmer that sweeps 0..1 once per phase into one forward-only
// bar within [low, high): each new sweep gets the first half of what is left.
class SweepProgress {
public:
    SweepProgress(StageProgress report, double low = CONNECTED_MARK, double high = PROGRAMMED_MARK,
                  std::string stage = "Programming");
    void operator()(double fraction);

private:
    StageProgress report_;
    double low_;
    double high_;
    std::string stage_;
    double last_ = -1.0;
};

// Reads every plan region that lies in the flash ranges (all of them when no
// range is known) back in VERIFY_CHUNK pieces and compares; returns the bytes
// compared. The first differing chunk throws the mismatch FlashError.
// Reports 0.65 + 0.35 x checked / total as "Verifying".
std::size_t verify_plan(const FlashPlan& plan, const ByteReader& read, const std::vector<AddressRange>& ranges,
                        const StageProgress& progress = {});

// The FlashError for a read-back `actual` of a chunk at `address` that should
// hold `expected`, pinned to the first differing (or missing) byte.
FlashError mismatch_error(std::uint32_t address, const std::vector<std::uint8_t>& expected,
                          const std::vector<std::uint8_t>& actual);

struct FlashResult {
    std::string path;
    std::string target_type;
    std::string detected;  // the matched device's description; empty when the user chose it
    std::size_t programmed_bytes = 0;
    std::size_t region_count = 0;
    std::size_t verified_bytes = 0;
    bool verified = false;
    std::string chip_erase = "auto";  // "auto", "sector" or "chip"
    bool reset = false;
    double program_s = 0.0;
    double verify_s = 0.0;
    double total_s = 0.0;

    std::string as_text() const;
    // The line the window shows above the text.
    std::string headline() const;
};

}  // namespace kelvara::flash
