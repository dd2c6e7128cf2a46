#pragma once
// The one seam between the symbol code and a DWARF decoding library.
//
// TypeResolver, ElfParser and the information report see debug information
// only through DwarfReader: compile units, entries with their tag, attributes
// and children, and the lookup of an entry by its absolute offset in the
// debug-info section. LibdwReader implements it over elfutils; tests build a
// synthetic tree to reach shapes no compiler emits.
#include <dwarf.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kelvara::elf {

// One debugging information entry. `offset` is its absolute offset in the
// debug-info section; `impl` is private to the reader that produced it (a
// reader may keep its decoding state there). Valid while the reader lives.
struct Die {
    std::uint64_t offset = 0;
    std::array<std::uintptr_t, 4> impl{};
};

// One attribute of an entry, decoded by its form.
//  - constants: `udata` is the value read as unsigned, `sdata` sign-extended
//    from the form's width (DW_FORM_data1 0xFD gives sdata -3);
//  - references: `udata` is the value as encoded: unit-relative forms are not
//    made absolute (the caller adds the unit's header offset); for
//    DW_FORM_ref_addr, DW_FORM_ref_sig8 and the supplementary forms it is the
//    absolute offset of the entry referred to;
//  - strings: `text`; expression blocks and exprloc: `block`;
//  - flags and addresses: `udata`.
// Views point into memory the reader owns.
struct AttrValue {
    enum class Class { Constant, Reference, String, Block, Flag, Address, Other };
    unsigned form = 0;
    Class cls = Class::Other;
    std::uint64_t udata = 0;
    std::int64_t sdata = 0;
    std::string_view text;
    std::span<const std::uint8_t> block;
};

class DwarfReader {
public:
    virtual ~DwarfReader() = default;

    // The top entry of every compile unit, in section order.
    virtual std::vector<Die> units() const = 0;
    // DWARF version of the unit that holds `die` (2 to 5).
    virtual int unit_version(const Die& die) const = 0;
    // Offset of the header of the unit that holds `die`.
    virtual std::uint64_t unit_header_offset(const Die& die) const = 0;
    virtual int tag(const Die& die) const = 0;
    virtual std::optional<AttrValue> attribute(const Die& die, unsigned name) const = 0;
    // Children in order; empty for an entry without any.
    virtual std::vector<Die> children(const Die& die) const = 0;
    // The entry at an absolute offset, absent when there is none.
    virtual std::optional<Die> die_at(std::uint64_t offset) const = 0;

    bool has_attribute(const Die& die, unsigned name) const { return attribute(die, name).has_value(); }
    // DW_AT_name as text, absent when missing or not a string.
    std::optional<std::string_view> name_of(const Die& die) const;
    // An integer attribute read as unsigned, absent when missing or not a constant.
    std::optional<std::uint64_t> unsigned_of(const Die& die, unsigned name) const;
    // An integer attribute sign-extended from its form, absent when missing or not a constant.
    std::optional<std::int64_t> signed_of(const Die& die, unsigned name) const;
};

}  // namespace kelvara::elf
