#pragma once
// Small 32-bit little-endian ELF files made in a test: a header and the
// program headers asked for, each followed by its file bytes. Enough for code
// that reads program headers; it carries no sections.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelvara::testing {

struct ElfSegment {
    std::uint32_t type = 1;  // PT_LOAD
    std::uint32_t vaddr = 0;
    std::uint32_t paddr = 0;
    std::vector<std::uint8_t> bytes;  // the file content (p_filesz = its size)
    std::uint32_t memsz = 0;          // 0: the file size
    int shares = -1;                  // >= 0: no bytes of its own, the file bytes of that earlier segment
};

inline std::vector<std::uint8_t> elf_image(const std::vector<ElfSegment>& segments) {
    std::vector<std::uint8_t> out(52 + 32 * segments.size(), 0);
    const auto put = [&out](std::size_t at, std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    out[0] = 0x7F, out[1] = 'E', out[2] = 'L', out[3] = 'F', out[4] = 1, out[5] = 1, out[6] = 1;
    put(16, 2, 2);   // ET_EXEC
    put(18, 40, 2);  // EM_ARM
    put(20, 1, 4);
    put(28, 52, 4);  // e_phoff
    put(40, 52, 2);
    put(42, 32, 2);
    put(44, static_cast<std::uint32_t>(segments.size()), 2);
    std::vector<std::uint32_t> offsets;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        const std::size_t h = 52 + 32 * i;
        const auto& bytes = s.shares >= 0 ? segments[static_cast<std::size_t>(s.shares)].bytes : s.bytes;
        offsets.push_back(s.shares >= 0 ? offsets[static_cast<std::size_t>(s.shares)]
                                        : static_cast<std::uint32_t>(out.size()));
        put(h, s.type, 4);
        put(h + 4, offsets.back(), 4);
        put(h + 8, s.vaddr, 4);
        put(h + 12, s.paddr, 4);
        put(h + 16, static_cast<std::uint32_t>(bytes.size()), 4);
        put(h + 20, s.memsz ? s.memsz : static_cast<std::uint32_t>(bytes.size()), 4);
        put(h + 24, 5, 4);
        if (s.shares < 0) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    }
    return out;
}

inline void write_elf(const std::filesystem::path& path, const std::vector<ElfSegment>& segments) {
    const auto bytes = elf_image(segments);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kelvara::testing
