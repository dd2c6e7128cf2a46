/*
 * Reads an ELF file whole into memory and copies out the bytes of its loadable segments. The
 * identification bytes are checked first because they decide the header layout, 32 or 64 bit, and
 * the byte order in which Reader decodes the later fields. Segments come back in header-table
 * order; a failed check throws ElfFormatError, so no partial list is returned.
 */
#include "shared/elf_segments.h"

#include <fmt/format.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace kelvara {
namespace {

constexpr std::uint32_t PT_LOAD = 1;
// No firmware image comes near this; a larger file is refused rather than read.
constexpr std::uintmax_t MAX_FILE_BYTES = std::uintmax_t{1} << 30;

// Refers to the caller's vector without copying it, so the vector must outlive the reader.
class Reader {
public:
    Reader(const std::vector<std::uint8_t>& bytes, bool little) : b_(bytes), little_(little) {}

    std::uint64_t get(std::uint64_t offset, int size) const {
        // Subtracting after the first test avoids the wraparound that offset + size could suffer
        // with a huge offset.
        if (offset > b_.size() || b_.size() - offset < static_cast<std::uint64_t>(size)) {
            throw ElfFormatError(fmt::format("the header at offset {} lies beyond the end of the file", offset));
        }
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i) {
            // For bytes 12 34 (hex) and size 2, little-endian gives 0x3412; big-endian starts from
            // the last byte and gives 0x1234.
            const std::uint64_t byte = b_[offset + (little_ ? i : size - 1 - i)];
            v |= byte << (8 * i);
        }
        return v;
    }

private:
    const std::vector<std::uint8_t>& b_;
    bool little_;
};

}  // namespace

std::vector<LoadSegment> read_load_segments(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ElfFormatError(fmt::format("cannot open {}", path));
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uintmax_t>(in.tellg());
    if (size > MAX_FILE_BYTES) throw ElfFormatError("the file is too large to be a firmware image");
    in.seekg(0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        throw ElfFormatError(fmt::format("cannot read {}", path));
    }
    // The length test comes first, so memcmp and the class and byte-order reads stay inside the
    // buffer; an empty file is also refused here.
    if (bytes.size() < 16 || std::memcmp(bytes.data(), "\x7F" "ELF", 4) != 0) {
        throw ElfFormatError("not an ELF file (no ELF magic)");
    }
    const int cls = bytes[4];
    const int data = bytes[5];
    if ((cls != 1 && cls != 2) || (data != 1 && data != 2)) throw ElfFormatError("unknown ELF class or byte order");
    const bool is64 = cls == 2;
    const Reader r(bytes, data == 1);
    const std::uint64_t phoff = is64 ? r.get(32, 8) : r.get(28, 4);
    const std::uint64_t phentsize = r.get(is64 ? 54 : 42, 2);
    const std::uint64_t phnum = r.get(is64 ? 56 : 44, 2);
    const std::uint64_t min_entry = is64 ? 56 : 32;
    // Larger entries are accepted, since the loop steps by phentsize; smaller ones would make the
    // field reads run into the next entry.
    if (phnum > 0 && phentsize < min_entry) throw ElfFormatError("program headers are too small");
    std::vector<LoadSegment> out;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::uint64_t h = phoff + i * phentsize;
        if (r.get(h, 4) != PT_LOAD) continue;
        std::uint64_t offset, vaddr, paddr, filesz;
        if (is64) {
            offset = r.get(h + 8, 8);
            vaddr = r.get(h + 16, 8);
            paddr = r.get(h + 24, 8);
            filesz = r.get(h + 32, 8);
        } else {
            offset = r.get(h + 4, 4);
            vaddr = r.get(h + 8, 4);
            paddr = r.get(h + 12, 4);
            filesz = r.get(h + 16, 4);
        }
        // A segment that is only zero-initialised memory has no bytes in the file, so it is
        // dropped before its offset is checked.
        if (filesz == 0) continue;
        if (offset > bytes.size() || bytes.size() - offset < filesz) {
            throw ElfFormatError(fmt::format("segment {} runs past the end of the file (truncated?)", i));
        }
        LoadSegment s;
        s.physical_address = paddr;
        s.virtual_address = vaddr;
        s.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      bytes.begin() + static_cast<std::ptrdiff_t>(offset + filesz));
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace kelvara
