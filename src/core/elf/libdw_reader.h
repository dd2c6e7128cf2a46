#pragma once
// DwarfReader over elfutils libdw. The only file that calls libdw.
#include "core/elf/dwarf_reader.h"

#include <string>

struct Elf;
struct Dwarf;

namespace kelvara::elf {

class LibdwReader final : public DwarfReader {
public:
    // Opens the debug information of an ELF handle that outlives the reader.
    // Throws ElfError when there is none or libdw cannot read it.
    LibdwReader(Elf* elf, const std::string& path);
    ~LibdwReader() override;
    LibdwReader(const LibdwReader&) = delete;
    LibdwReader& operator=(const LibdwReader&) = delete;

    std::vector<Die> units() const override;
    int unit_version(const Die& die) const override;
    std::uint64_t unit_header_offset(const Die& die) const override;
    int tag(const Die& die) const override;
    std::optional<AttrValue> attribute(const Die& die, unsigned name) const override;
    std::vector<Die> children(const Die& die) const override;
    std::optional<Die> die_at(std::uint64_t offset) const override;

private:
    Dwarf* dwarf_ = nullptr;
};

}  // namespace kelvara::elf
