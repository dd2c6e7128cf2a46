#pragma once
// Turns a DWARF type entry into the variable kind behind it: SymbolType and
// size, members with byte offsets and bit fields, array dimensions and
// enumerators. Stateless: every request resolves afresh.
#include "core/elf/dwarf_reader.h"
#include "shared/records/channel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::elf {

// Deepest chain of nested type resolutions (array of array of enum of ...)
// followed before the type counts as looping back on itself.
inline constexpr int MAX_TYPE_DEPTH = 64;

// One member of a structure or union, its type not yet resolved.
struct MemberEntry {
    std::optional<std::string> name;  // absent for an anonymous member
    Die type_die;
    std::int64_t byte_offset = 0;
    std::optional<BitfieldInfo> bitfield;
};

struct TypeInfo {
    SymbolType symbol_type = SymbolType::UNKNOWN;
    // Bytes an object of the type occupies; 0 when not given. Saturates at
    // INT64_MAX for absurd array bounds.
    std::int64_t size_bytes = 0;
    std::optional<std::int64_t> array_count;                // ARRAY: outermost dimension
    std::vector<std::optional<std::int64_t>> array_dims;  // ARRAY: outermost first; absent = no bound
    std::optional<BitfieldInfo> bitfield;                   // set by the parser on bit-field members
    std::vector<MemberEntry> members;                       // STRUCT, UNION
    std::optional<Die> element_type_die;                    // ARRAY
    EnumeratorList enum_values;                             // ENUM
    std::optional<SharedText> enum_type_name;               // ENUM: typedef name, else tag name
    bool enum_signed = false;                               // ENUM: values read as two's complement
};

class TypeResolver {
public:
    explicit TypeResolver(const DwarfReader& reader) : reader_(reader) {}

    // Throws DwarfTypeError for a loop among types ("Circular type reference
    // at offset N"), a nesting deeper than MAX_TYPE_DEPTH, or a base type
    // without DW_AT_byte_size. Other oddities are logged and give UNKNOWN of
    // size 0 or leave a member out.
    TypeInfo resolve_from_die(const Die& type_die) const { return resolve(type_die, 0); }

private:
    TypeInfo resolve(const Die& type_die, int depth) const;
    TypeInfo base_type(const Die& die) const;
    TypeInfo enumeration(const Die& die, std::optional<std::string> typedef_name, int depth) const;
    TypeInfo aggregate(const Die& die, SymbolType kind, int depth) const;
    TypeInfo array(const Die& die, int depth) const;
    std::optional<MemberEntry> member(const Die& die, int depth) const;
    std::optional<MemberEntry> bitfield_member(const Die& die, const std::string& label, std::uint64_t bit_size,
                                               int depth) const;

    const DwarfReader& reader_;
};

}  // namespace kelvara::elf
