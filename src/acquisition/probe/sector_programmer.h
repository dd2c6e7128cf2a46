#pragma once
// Programming flash sector by sector through a debug session: every sector
// the image touches is read back first and compared; only sectors whose
// contents differ are erased and written, so reprogramming after a small
// change touches little, and progress is real. How a sector is erased and
// written is a SectorWriter's business: one drives the debug server's own
// flash drivers, another may run a device's flash algorithm in target RAM.

#include "acquisition/probe/probe_backend.h"
#include "shared/target/elf_segments.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvara::acquisition::probe {

struct FlashSector {
    std::uint32_t address = 0;
    std::uint32_t size = 0;

    std::uint64_t end() const { return std::uint64_t{address} + size; }
    bool operator==(const FlashSector&) const = default;
};

class SectorWriter {
public:
    virtual ~SectorWriter() = default;
    // The device's sectors in address order.
    virtual std::vector<FlashSector> sectors() = 0;
    // Erases one sector (its bytes read back as the erased value after).
    // Throws ProbeError (Erase, Transfer, Timeout).
    virtual void erase(const FlashSector& sector) = 0;
    // Erases the whole device; by default every sector in turn.
    virtual void erase_chip();
    // Writes bytes into erased flash at an address inside one sector.
    // Throws ProbeError (Program, Transfer, Timeout).
    virtual void write(std::uint32_t address, const std::vector<std::uint8_t>& bytes) = 0;
};

struct SectorPlan {
    FlashSector sector;
    // The image's bytes inside the sector: (address, bytes) runs in address order.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> runs;
};

// The sectors an image touches, each with the image bytes that land in it;
// image bytes outside every sector are left out. Throws ProbeError (Program)
// "no sections of the image land in the device's flash" when nothing lands.
std::vector<SectorPlan> plan_sectors(const std::vector<LoadSegment>& image, const std::vector<FlashSector>& sectors);

struct SectorProgramStats {
    std::size_t sectors = 0;    // sectors the image touches
    std::size_t erased = 0;     // sectors erased and written
    std::size_t unchanged = 0;  // sectors skipped because they already held the image
};

// Programs the image: the analysis sweep reads each touched sector's image
// bytes back, the erase sweep erases those that differ (or the whole chip for
// erase mode "chip", which skips nothing), the programming sweep writes them.
// progress receives 0..1 once per sweep.
SectorProgramStats program_sectors(ProbeSession& session, SectorWriter& writer, const std::vector<LoadSegment>& image,
                                   const std::string& erase_mode, const std::function<void(double)>& progress);

}  // namespace kelvara::acquisition::probe
