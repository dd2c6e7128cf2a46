#pragma once
// Reads an ELF file of Cortex-M firmware and produces the flat, ordered map
// of every variable the user can watch: each top-level variable with a static
// address, expanded into its members and array elements under qualified
// names ("cfg.chan[3].gain", "hdr.__struct.minor").
#include "core/elf/symbol_map.h"
#include "shared/records/channel.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvara::elf {

class ElfImage;
class DwarfReader;

// Most entries one parse produces. An array whose elements would take the map
// past it keeps its own entry but is not expanded (a warning names it). A
// million entries lets every array of a firmware with megabytes of RAM through
// element by element while keeping a corrupt bound from exhausting memory.
inline constexpr std::size_t MAX_SYMBOL_ENTRIES = 1u << 20;
// Deepest nesting of members and elements followed under one variable.
inline constexpr int MAX_EXPANSION_DEPTH = 64;

class ElfParser {
public:
    // Reads the file and computes its digest. Throws ElfError when the path is
    // not a regular file, cannot be read or is not ELF.
    explicit ElfParser(std::string path);
    ~ElfParser();
    ElfParser(const ElfParser&) = delete;
    ElfParser& operator=(const ElfParser&) = delete;

    const std::string& path() const;
    // Lower-case hexadecimal SHA-256 of the file; every symbol carries it.
    const std::string& elf_hash() const;

    // Every watchable variable, members and elements before the aggregate or
    // array that holds them, top-level variables in unit and entry order.
    // Throws ElfError without debug information ("{path} has no DWARF debug
    // info — rebuild with -g") and DwarfTypeError for types that cannot be
    // resolved (loops, base types without a size).
    SymbolMap parse() const;

    // The same walk over any reader (a synthetic tree in tests).
    static SymbolMap parse_dwarf(const DwarfReader& reader, const std::string& path, const std::string& hash,
                                 std::size_t max_entries = MAX_SYMBOL_ENTRIES);

private:
    std::unique_ptr<ElfImage> image_;
};

}  // namespace kelvara::elf
