#pragma once
// A device's flash algorithm as it is run in target RAM: the code image to
// load (a breakpoint instruction first, then the algorithm's code and data),
// where its entry points, stack, data and page buffer are, and the sectors it
// erases. Built from a pack's algorithm file; run by the probe layer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvara {

struct FlashAlgorithm {
    std::string name;                   // the algorithm file's name, for messages
    std::uint32_t load_address = 0;     // where `image` goes in target RAM
    std::vector<std::uint8_t> image;    // breakpoint instruction, code, data
    std::uint32_t breakpoint = 0;       // functions return to this address
    std::uint32_t static_base = 0;      // r9 while a function runs
    std::uint32_t stack_top = 0;
    std::uint32_t page_buffer = 0;      // ProgramPage reads its data here
    std::uint32_t page_size = 0;
    std::uint8_t erased_value = 0xFF;
    // Entry points (absolute addresses, Thumb bit clear).
    std::uint32_t init = 0;
    std::uint32_t uninit = 0;
    std::uint32_t erase_sector = 0;
    std::uint32_t program_page = 0;
    std::optional<std::uint32_t> erase_chip;
    std::uint32_t flash_start = 0;
    // (address, size) of every sector, in address order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sectors;
    // Per-call time limits.
    std::uint32_t program_timeout_ms = 1000;
    std::uint32_t erase_timeout_ms = 3000;
};

}  // namespace kelvara
