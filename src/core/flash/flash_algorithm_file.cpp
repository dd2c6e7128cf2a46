/*
 * Turns a flash algorithm ELF into an image for one RAM area, with the absolute addresses needed
 * to call it and the sector map of the device it serves. The image is built first, because the
 * entry points are checked against its final size and the page buffer is placed behind it. The
 * device description is then read at fixed offsets and its sector list expanded into single
 * sectors. Input that does not fit is rejected with an exception, so a returned result has passed
 * the checks here.
 */
#include "core/flash/flash_algorithm_file.h"

#include "core/elf/elf_image.h"

#include <fmt/format.h>

#include <filesystem>
#include <map>

namespace kelvara::flash {
namespace {

constexpr std::uint32_t HEADER_BYTES = 4;       // bkpt #0; b .
constexpr std::uint32_t STACK_BYTES = 256;      // the least room left for the stack
constexpr std::size_t DEVICE_SECTORS_AT = 160;  // offset of the sector list in DevDscr
constexpr std::size_t MAX_SECTOR_ENTRIES = 512;
// Target addresses are 32 bits wide.
constexpr std::uint64_t ADDRESS_SPACE = std::uint64_t{1} << 32;

// Reads a little-endian word, so the bytes 00 00 00 08 give 0x08000000. There is no bounds check:
// the caller makes sure that at + 3 is inside the span. The top byte is widened to unsigned before
// the shift because a promoted byte is a signed int, whose sign bit it could reach.
std::uint32_t word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// The sum is formed in 64 bits, so rounding up near the top of the address space does not wrap
// before the result is narrowed. For example, 0x20000245 aligned to 8 gives 0x20000248.
std::uint32_t align_up(std::uint64_t value, std::uint32_t to) {
    return static_cast<std::uint32_t>((value + to - 1) / to * to);
}

// Global function symbols by name (Thumb bit kept).
std::map<std::string, std::uint32_t> function_symbols(const elf::ElfImage& image) {
    std::map<std::string, std::uint32_t> out;
    const auto* symtab = image.find_section(".symtab");
    const auto* strtab = image.find_section(".strtab");
    if (!symtab || !strtab) return out;
    const auto symbols = image.section_data(*symtab);
    const auto names = image.section_data(*strtab);
    // A 32-bit ELF symbol takes 16 bytes: the name's offset at 0, the value at 4 and the info byte
    // at 12. The loop condition leaves out an incomplete entry at the end.
    for (std::size_t at = 0; at + 16 <= symbols.size(); at += 16) {
        const std::uint32_t name = word(symbols, at);
        const std::uint32_t value = word(symbols, at + 4);
        const std::uint8_t info = symbols[at + 12];
        if ((info & 0xF) != 2 /* STT_FUNC */ || name >= names.size()) continue;
        std::string text;
        // The end of the string table also ends a name, so a missing terminator does not lead past
        // the section.
        for (std::size_t i = name; i < names.size() && names[i] != 0; ++i) text.push_back(static_cast<char>(names[i]));
        // emplace() keeps the first symbol when a name occurs twice.
        out.emplace(std::move(text), value);
    }
    return out;
}

}  // namespace

FlashAlgorithm read_flash_algorithm(const std::string& path, std::uint32_t ram_start, std::uint32_t ram_size) {
    const elf::ElfImage image(path);
    const std::string name = std::filesystem::path(path).filename().string();
    const auto fail = [&name](const std::string& why) { return FlashAlgorithmError(name + ": " + why); };
    // The stack top is one past the area's end and must itself be an address.
    if (std::uint64_t{ram_start} + ram_size >= ADDRESS_SPACE) {
        throw fail(fmt::format("{} bytes of RAM at 0x{:08X} run past the end of the 32-bit address space", ram_size,
                               ram_start));
    }
    const auto too_small = [&](std::uint64_t image_bytes, std::uint64_t page_bytes) {
        return fail(fmt::format("{} bytes of RAM at 0x{:08X} do not hold its {} bytes of code, a {}-byte page and a stack",
                                ram_size, ram_start, image_bytes, page_bytes));
    };
    const auto* code = image.find_section("PrgCode");
    const auto* device = image.find_section("DevDscr");
    if (!code) throw fail("it has no PrgCode section, so it is not a flash algorithm");
    if (!device) throw fail("it has no DevDscr section describing the device");
    const auto* data = image.find_section("PrgData");

    FlashAlgorithm a;
    a.name = name;
    a.load_address = ram_start;
    a.breakpoint = ram_start;
    // The file's addresses count from 0, so this is what turns them into RAM addresses. With RAM
    // at 0x20000000, code offset 0 lands at 0x20000004, right behind the header.
    const std::uint32_t code_base = ram_start + HEADER_BYTES;
    // These are the little-endian halfwords 0xBE00 and 0xE7FE. The branch to itself keeps a core
    // that moves past the breakpoint from running on into the code.
    a.image = {0x00, 0xBE, 0xFE, 0xE7};
    const auto code_bytes = image.section_data(*code);
    a.image.insert(a.image.end(), code_bytes.begin(), code_bytes.end());
    // This holds for a file without data; a PrgData section replaces it below with its own start.
    a.static_base = code_base + static_cast<std::uint32_t>(code_bytes.size());
    if (data && data->size > 0) {
        if (data->address < code->address + code_bytes.size() || data->address > (1u << 24)) {
            throw fail("its PrgData section overlaps its code");
        }
        // Its zero-filled part is only a size in the file: checked before it is laid out.
        if (data->size > ram_size || HEADER_BYTES + data->address + data->size > ram_size) {
            throw too_small(HEADER_BYTES + data->address + data->size, 0);
        }
        // The data was checked to start at or behind the end of the code, so this only adds
        // padding and cannot cut code off. With 0x200 bytes of code and 0x40 of data at 0x200, the
        // image grows from 0x204 to 0x244 bytes and the static base is 0x204 past the RAM start.
        a.image.resize(HEADER_BYTES + data->address, 0);
        const auto data_bytes = image.section_data(*data);
        a.image.insert(a.image.end(), data_bytes.begin(), data_bytes.end());
        a.image.resize(HEADER_BYTES + data->address + data->size, 0);  // zero-filled .bss
        a.static_base = code_base + static_cast<std::uint32_t>(data->address);
    }

    const auto functions = function_symbols(image);
    // Gives the RAM address of a function, or nothing if the file has no such symbol. The Thumb
    // bit is cleared, so a symbol value of 0x1 gives code_base itself. The range check uses the
    // size of the image, which therefore has to be complete before the first call.
    const auto entry = [&](const char* fn) -> std::optional<std::uint32_t> {
        const auto it = functions.find(fn);
        if (it == functions.end()) return std::nullopt;
        if ((it->second & ~1u) >= a.image.size() - HEADER_BYTES) {
            throw fail(fmt::format("its {} function at 0x{:X} lies outside its code", fn, it->second));
        }
        return code_base + (it->second & ~1u);
    };
    // Checking all four names first is what allows the results to be dereferenced below; EraseChip
    // may stay empty.
    for (const char* required : {"Init", "UnInit", "EraseSector", "ProgramPage"}) {
        if (!entry(required)) throw fail(fmt::format("it has no {} function", required));
    }
    a.init = *entry("Init");
    a.uninit = *entry("UnInit");
    a.erase_sector = *entry("EraseSector");
    a.program_page = *entry("ProgramPage");
    a.erase_chip = entry("EraseChip");

    const auto d = image.section_data(*device);
    // Demands room for at least one 8-byte sector entry, which also puts the fixed-offset reads
    // below inside the section.
    if (d.size() < DEVICE_SECTORS_AT + 8) throw fail("its device description is too short");
    a.flash_start = word(d, 132);
    const std::uint32_t device_size = word(d, 136);
    a.page_size = word(d, 140);
    a.erased_value = d[148];
    // The floor of 100 ms keeps a zero or tiny value in the description from making operations
    // time out at once.
    a.program_timeout_ms = std::max<std::uint32_t>(word(d, 152), 100);
    a.erase_timeout_ms = std::max<std::uint32_t>(word(d, 156), 100);
    if (a.page_size == 0 || device_size == 0) throw fail("its device description names no page or device size");
    // Flash may end exactly at 2^32, since its last byte still has a 32-bit address. The RAM check
    // above is stricter because the stack top itself must be representable.
    if (std::uint64_t{a.flash_start} + device_size > ADDRESS_SPACE) {
        throw fail(fmt::format("its flash of {} bytes at 0x{:08X} runs past the end of the 32-bit address space",
                               device_size, a.flash_start));
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // (offset, sector size)
    for (std::size_t at = DEVICE_SECTORS_AT; at + 8 <= d.size() && entries.size() < MAX_SECTOR_ENTRIES; at += 8) {
        const std::uint32_t size = word(d, at);
        const std::uint32_t offset = word(d, at + 4);
        if (size == 0xFFFFFFFFu && offset == 0xFFFFFFFFu) break;
        // Offsets must rise strictly because each entry's run ends where the next one starts. A
        // size of zero would keep the expansion loop below from advancing.
        if (size == 0 || (!entries.empty() && offset <= entries.back().first)) {
            throw fail("its sector list is not in address order");
        }
        entries.emplace_back(offset, size);
    }
    if (entries.empty()) throw fail("its device description lists no sectors");
    // Each entry repeats its sector size up to the next entry's offset, the last one up to the
    // device's end. Entries (0, 0x4000) and (0x10000, 0x10000) on a 0x20000-byte device give four
    // sectors of 16 KiB and one of 64 KiB. A remainder smaller than a sector is left out.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint64_t end = i + 1 < entries.size() ? entries[i + 1].first : device_size;
        for (std::uint64_t offset = entries[i].first; offset + entries[i].second <= end; offset += entries[i].second) {
            a.sectors.emplace_back(static_cast<std::uint32_t>(a.flash_start + offset), entries[i].second);
            if (a.sectors.size() > (1u << 16)) throw fail("its sector list is implausibly long");
        }
    }
    // Entries past the device's end, or sectors larger than it, leave nothing to erase or program.
    if (a.sectors.empty()) {
        throw fail(fmt::format("its sector list places no sector inside its {} bytes of flash", device_size));
    }

    a.page_buffer = align_up(std::uint64_t{ram_start} + a.image.size(), 8);
    // Rounded down to a multiple of 8, the stack alignment the Arm calling convention asks for at
    // a function call.
    a.stack_top = static_cast<std::uint32_t>((std::uint64_t{ram_start} + ram_size) & ~std::uint64_t{7});
    if (std::uint64_t{a.page_buffer} + a.page_size + STACK_BYTES > std::uint64_t{ram_start} + ram_size) {
        throw too_small(a.image.size(), a.page_size);
    }
    return a;
}

}  // namespace kelvara::flash
