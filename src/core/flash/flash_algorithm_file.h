#pragma once
// A device pack's flash algorithm file: an ELF linked at 0 whose PrgCode
// (and PrgData) sections are the code to load, whose symbols name the entry
// points (Init, UnInit, EraseSector, ProgramPage and optionally EraseChip)
// and whose DevDscr section describes the device (start, size, page size,
// erased value, time-outs, sectors). Laid out here for a RAM area: a
// breakpoint instruction, the code and data, the page buffer, the stack.
#include "shared/program/errors.h"
#include "shared/target/flash_algorithm.h"

#include <cstdint>
#include <string>

namespace kelvara::flash {

class FlashAlgorithmError : public Error {
public:
    using Error::Error;
};

// Throws FlashAlgorithmError (missing section or entry point, a device
// description that does not parse, a RAM area too small) or the ELF reader's
// error for a file that is no ELF.
FlashAlgorithm read_flash_algorithm(const std::string& path, std::uint32_t ram_start, std::uint32_t ram_size);

}  // namespace kelvara::flash
