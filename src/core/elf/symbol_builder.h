#pragma once
// Expands top-level variables into the ordered symbol map: members and
// elements first, then the aggregate or array that holds them.
#include "core/elf/parser.h"
#include "core/elf/type_resolver.h"

#include <optional>
#include <string>

namespace kelvara::elf {

// The static address of a variable: an expression block that starts with
// DW_OP_addr and at least four address bytes (read little-endian). Absent for
// any other location; 0 is returned as is (the caller treats it as none).
std::optional<std::uint32_t> static_address(const DwarfReader& reader, const Die& variable);

class SymbolBuilder {
public:
    SymbolBuilder(const DwarfReader& reader, std::string path, std::string hash, std::size_t max_entries);

    // Handles one DW_TAG_variable entry; entries without a name, an address
    // (or at address 0) or a type add nothing.
    void add_variable(const Die& variable);
    SymbolMap take() { return std::move(symbols_); }

private:
    void expand(const std::string& name, std::uint64_t address, const TypeInfo& type, int depth);
    void expand_members(const std::string& name, std::uint64_t address, const TypeInfo& type, int depth);
    void expand_elements(const std::string& name, std::uint64_t address, const TypeInfo& type, int depth,
                         std::vector<std::string>& children);
    std::string anonymous_name(const std::string& parent, SymbolType kind) const;
    // Entries one object of this type adds to the map (saturating at `limit`).
    std::size_t entries_of(const TypeInfo& type, std::size_t limit, int depth) const;
    void enter(const std::string& name, ElfSymbol symbol);
    ElfSymbol make_symbol(const std::string& name, std::uint64_t address, const TypeInfo& type) const;

    const DwarfReader& reader_;
    TypeResolver resolver_;
    std::string path_;
    std::string hash_;
    std::size_t max_entries_;
    SymbolMap symbols_;
};

}  // namespace kelvara::elf
