/*
 * Loads an ELF file into memory, hashes those bytes and opens the same buffer with libelf. The
 * constructor copies the header and section table out at once, while segments, section bytes and
 * notes are fetched through the open handle when asked for. The handle and the buffer therefore
 * have to live as long as the image. Apart from that, a short probe reads just the first bytes of
 * a file to learn its machine, class and byte order, which is enough to tell whether the image
 * suits a Cortex-M target.
 */
#include "core/elf/elf_image.h"

#include "core/elf/elf_error.h"
#include "core/elf/libdw_reader.h"

#include <fmt/format.h>
#include <gelf.h>
#include <openssl/evp.h>
#include <libelf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kelvara::elf {
namespace {

std::string elf_reason() { return elf_errmsg(-1); }

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(const std::vector<char>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw ElfError("Could not compute the SHA-256 of the ELF file");
    }
    static constexpr char HEX[] = "0123456789abcdef";
    // Two characters per byte, high half first: the byte 0xa7 becomes "a7", and a 32-byte digest
    // gives 64 characters.
    std::string text(2 * length, '0');
    for (unsigned int i = 0; i < length; ++i) {
        text[2 * i] = HEX[digest[i] >> 4];
        text[2 * i + 1] = HEX[digest[i] & 0x0f];
    }
    return text;
}

// Opens without blocking and checks the opened file itself, so a path that
// is (or becomes) a FIFO or a device is refused instead of waited on.
std::vector<char> read_regular_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw ElfError(fmt::format("Could not open {}: {}", path, std::strerror(errno)));
    }
    // Closes the descriptor on every way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        throw ElfError(fmt::format("Could not open {}: {}", path, std::strerror(errno)));
    }
    if (!S_ISREG(st.st_mode)) {
        throw ElfError(fmt::format("{} is not a regular file", path));
    }
    // Checked before the buffer is allocated, so an oversized file costs no memory. A file of
    // exactly the limit still passes.
    if (static_cast<std::uint64_t>(st.st_size) > MAX_ELF_FILE_BYTES) {
        throw ElfError(fmt::format("{} is too large for a firmware image ({} bytes)", path, st.st_size));
    }
    std::vector<char> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t used = 0;
    while (used < bytes.size()) {
        // One read may return less than was asked for, so the loop goes on from where the last one
        // stopped. Bytes added to the file after fstat are left out, because the buffer keeps the
        // size seen then.
        const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw ElfError(fmt::format("Could not read {}: {}", path, std::strerror(errno)));
        }
        if (got == 0) {
            break;  // the file shrank meanwhile: parse what was there
        }
        used += static_cast<std::size_t>(got);
    }
    // Cuts off the zero-filled tail of a file that ended early, so that the size and the digest
    // cover just the bytes really read.
    bytes.resize(used);
    return bytes;
}

}  // namespace

std::string machine_name(unsigned machine) {
    switch (machine) {
    case EM_ARM: return "ARM";
    case EM_AARCH64: return "AARCH64";
    case EM_386: return "386";
    case EM_X86_64: return "X86_64";
    case EM_RISCV: return "RISCV";
    case EM_XTENSA: return "XTENSA";
    case EM_MIPS: return "MIPS";
    case EM_PPC: return "PPC";
    case EM_NONE: return "NONE";
    default: return std::to_string(machine);
    }
}

std::optional<std::string> not_cortex_m(const ElfHeader& header, const std::string& path) {
    if (header.machine == EM_ARM && header.bits == 32 && header.little_endian) return std::nullopt;
    // Only the last part of the path goes into the sentence, and a machine without a name here
    // shows as its number.
    return fmt::format("{} is not an ARM Cortex-M image: it is built for {}, {}-bit, {}-endian.\n\nIts variables "
                       "can be browsed, but their addresses are not those of a Cortex-M target.",
                       std::filesystem::path(path).filename().string(), machine_name(header.machine), header.bits,
                       header.little_endian ? "little" : "big");
}

std::optional<ElfHeader> read_elf_header(const std::string& path) {
    // Without blocking, as for the whole file: a FIFO is no ELF.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // 16 bytes of e_ident and two bytes each for the other fields, 20 in all. These fields sit at
    // the same offsets in 32-bit and 64-bit files, so the class need not be known before reading.
    unsigned char bytes[EI_NIDENT + 4] = {};  // e_ident, e_type, e_machine
    std::size_t used = 0;
    while (used < sizeof bytes) {
        const ssize_t got = ::read(fd, bytes + used, sizeof bytes - used);
        if (got < 0 && errno == EINTR) continue;
        // A file that ends before 20 bytes is treated like one that cannot be read: no header.
        if (got <= 0) return std::nullopt;
        used += static_cast<std::size_t>(got);
    }
    if (std::memcmp(bytes, ELFMAG, SELFMAG) != 0) return std::nullopt;
    const unsigned char cls = bytes[EI_CLASS], data = bytes[EI_DATA];
    if ((cls != ELFCLASS32 && cls != ELFCLASS64) || (data != ELFDATA2LSB && data != ELFDATA2MSB)) return std::nullopt;
    ElfHeader header;
    header.bits = cls == ELFCLASS64 ? 64 : 32;
    header.little_endian = data == ELFDATA2LSB;
    // The two bytes of e_machine, put together by the file's own byte order and not the host's.
    // ARM is 40 (0x28): a little-endian file stores 28 00 and a big-endian one 00 28, and both
    // give 40.
    const unsigned low = bytes[EI_NIDENT + 2], high = bytes[EI_NIDENT + 3];
    header.machine = header.little_endian ? low | high << 8 : high | low << 8;
    return header;
}

// The steps build on each other: the digest and the libelf handle both work on bytes_, so the file
// is read first. If anything throws, no image exists and its destructor does not run, which is why
// the failure paths end the handle themselves.
ElfImage::ElfImage(std::string path) : path_(std::move(path)) {
    bytes_ = read_regular_file(path_);
    sha256_ = sha256_hex(bytes_);

    // libelf requires this call before any handle is opened.
    elf_version(EV_CURRENT);
    // libelf works directly on this buffer without copying it, so bytes_ must not be resized or
    // freed while elf_ is open. The destructor ends the handle in its body, before the members are
    // destroyed.
    elf_ = elf_memory(bytes_.data(), bytes_.size());
    if (elf_ == nullptr || elf_kind(elf_) != ELF_K_ELF) {
        if (elf_ != nullptr) {
            elf_end(elf_);
            elf_ = nullptr;
        }
        throw ElfError(fmt::format("{} is not an ELF file", path_));
    }
    try {
        // The GElf types hold 32-bit and 64-bit headers alike, so one code path serves both
        // classes.
        GElf_Ehdr ehdr;
        if (gelf_getehdr(elf_, &ehdr) == nullptr) {
            throw ElfError(fmt::format("{} is not a valid ELF file: {}", path_, elf_reason()));
        }
        header_.machine = ehdr.e_machine;
        header_.bits = ehdr.e_ident[EI_CLASS] == ELFCLASS64 ? 64 : 32;
        header_.little_endian = ehdr.e_ident[EI_DATA] != ELFDATA2MSB;
        header_.file_type = ehdr.e_type;
        header_.entry = ehdr.e_entry;
        header_.flags = ehdr.e_flags;

        std::size_t shstrndx = 0;
        // Asks libelf instead of reading e_shstrndx, which cannot hold the index in files with a
        // very large number of sections.
        if (elf_getshdrstrndx(elf_, &shstrndx) != 0) {
            throw ElfError(fmt::format("{} is not a valid ELF file: {}", path_, elf_reason()));
        }
        // Starting from null yields section 1, as libelf skips the reserved section 0. A position
        // in sections_ is thus not the ELF section number, and later lookups must use the stored
        // index.
        for (Elf_Scn* scn = elf_nextscn(elf_, nullptr); scn != nullptr; scn = elf_nextscn(elf_, scn)) {
            GElf_Shdr shdr;
            if (gelf_getshdr(scn, &shdr) == nullptr) {
                throw ElfError(fmt::format("{} is not a valid ELF file: {}", path_, elf_reason()));
            }
            const char* name = elf_strptr(elf_, shstrndx, shdr.sh_name);
            ElfSection section;
            section.name = name != nullptr ? name : "";
            section.type = shdr.sh_type;
            section.flags = shdr.sh_flags;
            section.address = shdr.sh_addr;
            section.size = shdr.sh_size;
            section.entry_size = shdr.sh_entsize;
            section.index = elf_ndxscn(scn);
            sections_.push_back(std::move(section));
        }
    } catch (...) {
        elf_end(elf_);
        elf_ = nullptr;
        throw;
    }
}

ElfImage::~ElfImage() {
    if (elf_ != nullptr) {
        elf_end(elf_);
    }
}

// Read anew on each call. Failures do not throw: an unreadable table gives an empty list, and an
// unreadable entry is left out, so positions here may differ from those in the file.
std::vector<ElfSegment> ElfImage::segments() const {
    std::vector<ElfSegment> result;
    std::size_t count = 0;
    if (elf_getphdrnum(elf_, &count) != 0) {
        return result;
    }
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Phdr phdr;
        if (gelf_getphdr(elf_, static_cast<int>(i), &phdr) == nullptr) {
            continue;
        }
        result.push_back({phdr.p_type, phdr.p_vaddr, phdr.p_paddr, phdr.p_filesz, phdr.p_memsz});
    }
    return result;
}

// The span points into memory held through the image and must not outlive it. The bytes are raw,
// with no conversion to the host's byte order. A SHT_NOBITS section such as .bss has a size but no
// bytes in the file.
std::span<const std::uint8_t> ElfImage::section_data(const ElfSection& section) const {
    Elf_Scn* scn = elf_getscn(elf_, section.index);
    if (scn == nullptr || section.type == SHT_NOBITS) {
        return {};
    }
    Elf_Data* data = elf_rawdata(scn, nullptr);
    if (data == nullptr || data->d_buf == nullptr) {
        return {};
    }
    return {static_cast<const std::uint8_t*>(data->d_buf), data->d_size};
}

// Returns the first match when names repeat. The pointer leads into sections_, so it lasts as long
// as the image.
const ElfSection* ElfImage::find_section(std::string_view name) const {
    for (const auto& section : sections_) {
        if (section.name == name) {
            return &section;
        }
    }
    return nullptr;
}

std::vector<std::uint8_t> ElfImage::first_note_descriptor(const ElfSection& section) const {
    Elf_Scn* scn = elf_getscn(elf_, section.index);
    // Unlike section_data, this asks for converted data, so the note's header fields are in host
    // byte order whatever the file uses.
    Elf_Data* data = scn != nullptr ? elf_getdata(scn, nullptr) : nullptr;
    if (data == nullptr) {
        throw ElfError(fmt::format("cannot read section {}: {}", section.name, elf_reason()));
    }
    GElf_Nhdr nhdr;
    std::size_t name_offset = 0;
    std::size_t desc_offset = 0;
    // Reads the note at offset 0; a result of 0 means that no complete note starts there. The
    // offsets it fills in count from the start of the section data, and the descriptor is copied
    // out from there.
    if (gelf_getnote(data, 0, &nhdr, &name_offset, &desc_offset) == 0) {
        throw ElfError(fmt::format("no note in section {}", section.name));
    }
    const auto* base = static_cast<const std::uint8_t*>(data->d_buf);
    return {base + desc_offset, base + desc_offset + nhdr.n_descsz};
}

// A section header alone is not enough: .debug_info must have a size and have its bytes in this
// file.
bool ElfImage::has_dwarf() const {
    const ElfSection* info = find_section(".debug_info");
    return info != nullptr && info->size > 0 && info->type != SHT_NOBITS;
}

std::unique_ptr<DwarfReader> ElfImage::dwarf() const {
    if (!has_dwarf()) {
        throw ElfError(fmt::format("{} has no DWARF debug info — rebuild with -g", path_));
    }
    // The image keeps ownership of the handle and ends it in its destructor, so the reader must
    // not be used after the image is gone.
    return std::make_unique<LibdwReader>(elf_, path_);
}

}  // namespace kelvara::elf
