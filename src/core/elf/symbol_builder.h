#pragma once
// Expands top-level variables into the ordered symbol map: members and
// elements first, then the aggregate or array that holds them.
#include "core/elf/parser.h"
#include "core/elf/type_resolver.h"

#include <optional>
#include <unordered_map>
#include <string>

namespace kelvara::elf {

// The static address of a variable: an expression block that starts with
// DW_OP_addr and at least four address bytes (read little-endian). Absent for
// any other location; 0 is returned as is (the caller treats it as none).
std::optional<std::uint32_t> static_address(const DwarfReader& reader, const Die& variable);

class SymbolBuilder {
public:
    SymbolBuilder(const DwarfReader& reader, std::string path, std::string hash, std::size_t max_entries);

    // A top-level variable that has a name, a static address and a type.
    struct Variable {
        std::string name;
        std::uint32_t address = 0;
        Die type;
    };
    // Reads one DW_TAG_variable entry; absent without a name, an address (or
    // at address 0) or a type.
    std::optional<Variable> describe(const Die& variable) const;
    // Makes room in the map for these variables' entries.
    void reserve_for(const std::vector<Variable>& variables);
    void add(const Variable& variable);
    SymbolMap take();

private:
    void expand(std::string name, std::uint64_t address, const TypeInfo& type, int depth);
    void expand_members(std::string name, std::uint64_t address, const TypeInfo& type, int depth);
    // Enters the elements; returns how many (0 when they are not expanded).
    std::size_t expand_elements(const std::string& name, std::uint64_t address, const TypeInfo& type, int depth);
    std::string anonymous_name(const std::string& parent, SymbolType kind) const;
    // The resolved type of an entry. Resolution is a pure function of the
    // entry, so each type is resolved once per parse and reused: a structure
    // used by thousands of array elements costs one resolution.
    const TypeInfo& resolved(const Die& type_die);
    // Entries one object of this type adds to the map (saturating at `limit`).
    std::size_t entries_of(const TypeInfo& type, std::size_t limit, int depth);
    std::size_t entries_of_die(const Die& type_die, std::size_t limit, int depth);
    // Entries wait in a small batch and go into the map together (see
    // SymbolMap::insert_or_assign_all); these see the waiting ones too.
    void enter(ElfSymbol symbol);
    void flush();
    bool entered(const std::string& name) const;
    // The map's size once the batch is in: at most this many entries.
    std::size_t entries_at_most() const { return symbols_.size() + pending_.size(); }
    bool elements_fit(std::uint64_t count, const TypeInfo& element, std::size_t entries, int depth);
    ElfSymbol make_symbol(std::string name, std::uint64_t address, const TypeInfo& type) const;

    const DwarfReader& reader_;
    TypeResolver resolver_;
    SharedText path_;
    SharedText hash_;
    std::size_t max_entries_;
    SymbolMap symbols_;
    std::vector<ElfSymbol> pending_;
    bool budget_warned_ = false;
    std::unordered_map<std::uint64_t, TypeInfo> types_;
    std::unordered_map<std::uint64_t, std::size_t> entry_counts_;
};

}  // namespace kelvara::elf
