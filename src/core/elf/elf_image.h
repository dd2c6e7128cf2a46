#pragma once
// An ELF file read once into memory: its SHA-256 digest, header, sections,
// segments and (through DwarfReader) its debug information. Every question
// is answered from that one snapshot, so the digest always matches what was
// parsed even when the file changes on disk meanwhile.
#include "core/elf/dwarf_reader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct Elf;

namespace kelvara::elf {

// Largest file accepted as a firmware image. Keeps a wrong path (a disk
// image, a huge log) from being read into memory whole.
inline constexpr std::uint64_t MAX_ELF_FILE_BYTES = 1ull << 31;

struct ElfHeader {
    unsigned machine = 0;  // EM_*
    int bits = 0;          // 32 or 64
    bool little_endian = true;
    unsigned file_type = 0;  // ET_*
    std::uint64_t entry = 0;
    std::uint64_t flags = 0;
};

// The machine's name as the ELF report shows it ("ARM", "X86_64"; the
// number for one without a name here).
std::string machine_name(unsigned machine);

// Why an image is no Cortex-M firmware (built for another machine, or a
// 64-bit or big-endian image), as sentences naming the file; absent for a
// 32-bit little-endian ARM image.
std::optional<std::string> not_cortex_m(const ElfHeader& header, const std::string& path);

// The machine, class and byte order of a file from its first bytes; absent
// when it is no regular file or no ELF. The other fields stay default.
std::optional<ElfHeader> read_elf_header(const std::string& path);

struct ElfSection {
    std::string name;
    std::uint32_t type = 0;  // SHT_*
    std::uint64_t flags = 0;
    std::uint64_t address = 0;
    std::uint64_t size = 0;
    std::uint64_t entry_size = 0;
    std::size_t index = 0;
};

struct ElfSegment {
    std::uint32_t type = 0;  // PT_*
    std::uint64_t vaddr = 0;
    std::uint64_t paddr = 0;
    std::uint64_t file_size = 0;
    std::uint64_t mem_size = 0;
};

class ElfImage {
public:
    // Reads and checks the file. Throws ElfError when the path is not a
    // regular file, cannot be read, is too large or is not an ELF file.
    explicit ElfImage(std::string path);
    ~ElfImage();
    ElfImage(const ElfImage&) = delete;
    ElfImage& operator=(const ElfImage&) = delete;

    const std::string& path() const { return path_; }
    // Lower-case hexadecimal SHA-256 of the whole file.
    const std::string& sha256() const { return sha256_; }
    std::uint64_t file_size() const { return bytes_.size(); }

    const ElfHeader& header() const { return header_; }
    const std::vector<ElfSection>& sections() const { return sections_; }
    std::vector<ElfSegment> segments() const;
    // The bytes of a section (empty for SHT_NOBITS or on a read failure).
    std::span<const std::uint8_t> section_data(const ElfSection& section) const;
    const ElfSection* find_section(std::string_view name) const;
    // Descriptor of the first note of a note section; throws ElfError when unreadable.
    std::vector<std::uint8_t> first_note_descriptor(const ElfSection& section) const;

    bool has_dwarf() const;
    // The debug information. Throws ElfError "{path} has no DWARF debug info —
    // rebuild with -g" when there is none, or the library's reason when it is broken.
    std::unique_ptr<DwarfReader> dwarf() const;

private:
    std::string path_;
    std::vector<char> bytes_;
    std::string sha256_;
    Elf* elf_ = nullptr;
    ElfHeader header_;
    std::vector<ElfSection> sections_;
};

}  // namespace kelvara::elf
