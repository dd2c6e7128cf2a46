#include "shared/target/elf_segments.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

namespace kelvara {
namespace {

constexpr std::uint32_t PT_LOAD = 1;
// No firmware image comes near this; a larger file is refused rather than read.
constexpr std::uintmax_t MAX_FILE_BYTES = std::uintmax_t{1} << 30;

class Reader {
public:
    Reader(const std::vector<std::uint8_t>& bytes, bool little) : b_(bytes), little_(little) {}

    std::uint64_t get(std::uint64_t offset, int size) const {
        if (offset > b_.size() || b_.size() - offset < static_cast<std::uint64_t>(size)) {
            throw ElfFormatError(fmt::format("the header at offset {} lies beyond the end of the file", offset));
        }
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i) {
            const std::uint64_t byte = b_[offset + (little_ ? i : size - 1 - i)];
            v |= byte << (8 * i);
        }
        return v;
    }

private:
    const std::vector<std::uint8_t>& b_;
    bool little_;
};

// A PT_LOAD segment as its program header describes it: where its bytes lie
// in the file and where they are loaded.
struct Placement {
    std::uint64_t index = 0;  // position among the program headers
    std::uint64_t offset = 0;
    std::uint64_t vaddr = 0;
    std::uint64_t paddr = 0;
    std::uint64_t size = 0;

    std::uint64_t end() const { return paddr + size; }
};

// The segments' bytes with every loaded address held once. A header repeated
// verbatim adds nothing; segments whose load ranges overlap become one
// segment over their union when they agree on every byte they share, and are
// refused when they do not. A linked image stores each loaded byte once in
// the file, so its distinct segments carry no more bytes than the file holds:
// headers that reuse the file's bytes past that are refused before anything
// is copied, which bounds the copying and comparing by the file's size.
std::vector<LoadSegment> place_segments(std::vector<Placement> placements, const std::vector<std::uint8_t>& file,
                                        const std::string& name) {
    const auto same_header = [](const Placement& a, const Placement& b) {
        return a.paddr == b.paddr && a.offset == b.offset && a.size == b.size;
    };
    std::sort(placements.begin(), placements.end(), [](const Placement& a, const Placement& b) {
        return std::tie(a.paddr, a.offset, a.size, a.index) < std::tie(b.paddr, b.offset, b.size, b.index);
    });
    placements.erase(std::unique(placements.begin(), placements.end(), same_header), placements.end());
    std::uint64_t carried = 0;
    for (const auto& p : placements) carried += p.size;  // each within the file: no overflow
    if (carried > file.size()) {
        throw ElfFormatError(fmt::format("{}: its load segments carry {} bytes, more than the file's {} "
                                         "(program headers that reuse the file's bytes)",
                                         name, carried, file.size()));
    }
    std::stable_sort(placements.begin(), placements.end(), [](const Placement& a, const Placement& b) {
        return std::tie(a.paddr, a.index) < std::tie(b.paddr, b.index);
    });
    std::vector<std::pair<std::uint64_t, LoadSegment>> placed;  // (first program header, segment)
    for (std::size_t i = 0; i < placements.size();) {
        const Placement& first = placements[i];
        LoadSegment segment;
        segment.physical_address = first.paddr;
        segment.virtual_address = first.vaddr;
        const auto from = [&file](const Placement& p) { return file.begin() + static_cast<std::ptrdiff_t>(p.offset); };
        segment.data.assign(from(first), from(first) + static_cast<std::ptrdiff_t>(first.size));
        std::uint64_t header = first.index;
        std::size_t next = i + 1;
        for (; next < placements.size(); ++next) {
            const Placement& p = placements[next];
            const std::uint64_t covered = segment.physical_address + segment.data.size();
            if (p.paddr >= covered) break;  // touching is not overlapping
            const auto shared = static_cast<std::ptrdiff_t>(std::min(covered, p.end()) - p.paddr);
            const auto ours = segment.data.begin() + static_cast<std::ptrdiff_t>(p.paddr - segment.physical_address);
            const auto differs = std::mismatch(ours, ours + shared, from(p)).first;
            if (differs != ours + shared) {
                throw ElfFormatError(
                    fmt::format("{}: load segment {} overlaps another at 0x{:08X} with different bytes", name, p.index,
                                p.paddr + static_cast<std::uint64_t>(differs - ours)));
            }
            if (p.end() > covered) {
                segment.data.insert(segment.data.end(), from(p) + shared,
                                    from(p) + static_cast<std::ptrdiff_t>(p.size));
            }
            header = std::min(header, p.index);
        }
        placed.emplace_back(header, std::move(segment));
        i = next;
    }
    std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<LoadSegment> out;
    out.reserve(placed.size());
    for (auto& entry : placed) out.push_back(std::move(entry.second));
    return out;
}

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
    if (phnum > 0 && phentsize < min_entry) throw ElfFormatError("program headers are too small");
    if (phnum > 0 && (phoff > bytes.size() || (bytes.size() - phoff) / phentsize < phnum)) {
        throw ElfFormatError("the program headers lie beyond the end of the file");
    }
    std::vector<Placement> placements;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::uint64_t h = phoff + i * phentsize;
        if (r.get(h, 4) != PT_LOAD) continue;
        Placement p;
        p.index = i;
        if (is64) {
            p.offset = r.get(h + 8, 8);
            p.vaddr = r.get(h + 16, 8);
            p.paddr = r.get(h + 24, 8);
            p.size = r.get(h + 32, 8);
        } else {
            p.offset = r.get(h + 4, 4);
            p.vaddr = r.get(h + 8, 4);
            p.paddr = r.get(h + 12, 4);
            p.size = r.get(h + 16, 4);
        }
        if (p.size == 0) continue;
        if (p.offset > bytes.size() || bytes.size() - p.offset < p.size) {
            throw ElfFormatError(fmt::format("segment {} runs past the end of the file (truncated?)", i));
        }
        if (p.paddr > UINT64_MAX - p.size) {
            throw ElfFormatError(fmt::format("segment {} runs past the end of the address space", i));
        }
        placements.push_back(p);
    }
    return place_segments(std::move(placements), bytes, std::filesystem::path(path).filename().string());
}

}  // namespace kelvara
