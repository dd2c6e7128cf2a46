/*
 * Gathers the facts of one ELF file into an ElfInfo, which the steps fill in turn from a single
 * ElfImage. Sections come before segments, because the load segments give the RAM ranges by which
 * the collected sections are then marked. When there is debug information, its units are counted
 * and their producer strings reduced to build flags. Missing extras such as the build id leave
 * their field empty, while an unusable file throws.
 */
#include "core/elf/info.h"

#include "core/elf/elf_error.h"
#include "core/elf/elf_image.h"
#include "core/elf/symbol_builder.h"
#include "shared/program/error_chain.h"
#include "shared/program/log.h"

#include <QString>
#include <elf.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>

namespace kelvara::elf {
namespace {

const log::Logger& info_logger() {
    static const auto log = log::get_logger("core.elf.info");
    return log;
}

std::string file_type_name(unsigned type) {
    switch (type) {
    case ET_NONE: return "NONE";
    case ET_REL: return "REL";
    case ET_EXEC: return "EXEC";
    case ET_DYN: return "DYN";
    case ET_CORE: return "CORE";
    default: return std::to_string(type);
    }
}

// Text from the file, undecodable bytes replaced.
std::string decode_utf8(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

void read_sections(const ElfImage& image, ElfInfo& info) {
    for (const ElfSection& section : image.sections()) {
        if (section.name.starts_with(".debug")) {
            info.debug_sections.push_back({section.name, section.size});
        }
        if (section.name == ".symtab") {
            // A table of 1600 bytes with 16-byte entries counts 100, the reserved first entry
            // included. An entry size of zero would otherwise divide by zero.
            info.symtab_entries =
                section.entry_size > 0 ? static_cast<std::int64_t>(section.size / section.entry_size) : 0;
        }
        if (section.name == ".note.gnu.build-id") {
            // The build id is optional, so an unreadable note leaves it absent and does not stop
            // the rest of the report.
            try {
                auto descriptor = image.first_note_descriptor(section);
                std::string hex;
                for (std::uint8_t byte : descriptor) {
                    hex += fmt::format("{:02x}", byte);
                }
                info.build_id = hex;
            } catch (const ElfError& e) {
                info_logger().debug("Could not read build id: {}", describe_error_chain(e));
            }
        }
        // Keeps the sections that take up room on the target. in_ram is a placeholder here until
        // read_segments knows the RAM ranges.
        if ((section.flags & SHF_ALLOC_FLAG) != 0 && section.size > 0) {
            info.sections.push_back({section.name, section.address, section.size, false});
        }
    }
    std::stable_sort(info.sections.begin(), info.sections.end(),
                     [](const auto& a, const auto& b) { return a.address < b.address; });
    std::stable_sort(info.debug_sections.begin(), info.debug_sections.end(),
                     [](const auto& a, const auto& b) { return a.size_bytes > b.size_bytes; });
}

void read_segments(const ElfImage& image, ElfInfo& info) {
    for (const ElfSegment& segment : image.segments()) {
        if (segment.type != PT_LOAD) {
            continue;
        }
        // A segment's file bytes have to be programmed, so they count as flash; one that runs
        // elsewhere than it is stored, or grows in memory, counts as RAM too. With vaddr
        // 0x20000000, paddr 0x08004000, 0x100 file bytes and 0x300 memory bytes, flash gains
        // 0x100, RAM gains 0x300 and the range is 0x20000000 up to, but not including, 0x20000300.
        // Code run in place, with equal addresses and sizes, adds to flash alone.
        info.flash_bytes += segment.file_size;
        if (segment.vaddr != segment.paddr || segment.mem_size > segment.file_size) {
            info.ram_bytes += segment.mem_size;
            info.ram_ranges.emplace_back(segment.vaddr, segment.vaddr + segment.mem_size);
        }
    }
    // Runs after the loop because a section may lie in the range of any segment. Its start address
    // alone decides.
    for (MemorySection& section : info.sections) {
        section.in_ram = info.in_ram(section.address);
    }
}

// Counts units and top-level variables by location; reads no types.
std::vector<std::string> read_units(const DwarfReader& reader, ElfInfo& info) {
    std::vector<std::string> producers;
    for (const Die& unit : reader.units()) {
        // The version is taken from the first unit and stands for the whole file.
        if (info.compile_units++ == 0) {
            info.dwarf_version = reader.unit_version(unit);
        }
        if (auto producer = reader.attribute(unit, DW_AT_producer);
            producer && producer->cls == AttrValue::Class::String) {
            producers.push_back(decode_utf8(producer->text));
        }
        for (const Die& entry : reader.children(unit)) {
            if (reader.tag(entry) != DW_TAG_variable) {
                continue;
            }
            if (!reader.has_attribute(entry, DW_AT_location)) {
                ++info.declared_only;
            } else if (auto address = static_address(reader, entry)) {
                // Address 0 is taken to mean that the variable was folded away. A variable that
                // has a location but no static address enters none of the three counts.
                ++(*address == 0 ? info.folded_out : info.located_variables);
            }
        }
    }
    return producers;
}

std::string read_toolchain(const ElfImage& image) {
    const ElfSection* comment = image.find_section(".comment");
    if (comment == nullptr) {
        return {};
    }
    auto data = image.section_data(*comment);
    // section_data returns an empty span on failure as well, so a section with a nonzero size
    // tells a failed read from an empty section.
    if (data.empty() && comment->size > 0) {
        info_logger().debug("Could not read .comment from {}: {}", image.path(), "section data unavailable");
        return {};
    }
    std::string_view all(reinterpret_cast<const char*>(data.data()), data.size());
    std::size_t start = 0;
    // The section holds strings ended by NUL bytes, and the first that is not empty is returned.
    // For "\0abc\0" the first piece is empty, start moves to 1, and "abc" is the result. A last
    // string without its NUL is accepted too.
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        std::string_view piece = all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) {
            return decode_utf8(piece);
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

std::uint64_t ElfInfo::debug_bytes() const {
    std::uint64_t total = 0;
    for (const auto& section : debug_sections) {
        total += section.size_bytes;
    }
    return total;
}

// The end of a range is exclusive, so an address just past a segment does not count as RAM.
bool ElfInfo::in_ram(std::uint64_t address) const {
    return std::any_of(ram_ranges.begin(), ram_ranges.end(),
                       [address](const auto& range) { return address >= range.first && address < range.second; });
}

ElfInfo read_elf_info(const std::string& path) {
    ElfInfo info;
    info.path = path;
    struct stat st{};
    // A failure here just leaves the time absent; opening the image next reports a path that
    // cannot be used.
    if (::stat(path.c_str(), &st) == 0) {
        info.mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    }
    const ElfImage image(path);
    info.size_bytes = image.file_size();
    info.sha256 = image.sha256();
    const ElfHeader& header = image.header();
    info.machine = machine_name(header.machine);
    info.bits = header.bits;
    info.little_endian = header.little_endian;
    info.file_type = file_type_name(header.file_type);
    info.entry_point = header.entry;
    info.flags = header.flags;

    read_sections(image, info);
    read_segments(image, info);
    info.has_dwarf = image.has_dwarf();
    // Without debug information the build flags stay absent and the unit and variable counts stay
    // zero.
    if (info.has_dwarf) {
        auto reader = image.dwarf();
        auto [flags, mixed] = reduce_producers(read_units(*reader, info));
        info.build_flags = std::move(flags);
        info.mixed_optimization = std::move(mixed);
    }
    info.toolchain = read_toolchain(image);
    info_logger().info("Read ELF info for {}: {} CU(s), {} top-level variable(s), {} constant-folded", path,
                       info.compile_units, info.located_variables, info.folded_out);
    return info;
}

}  // namespace kelvara::elf
