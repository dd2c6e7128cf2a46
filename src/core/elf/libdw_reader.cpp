/*
 * Reads DWARF data through elfutils libdw and hands it out as plain Die and AttrValue records. A
 * Die carries the raw bytes of a Dwarf_Die next to a section-wide offset; wrap() and unwrap()
 * convert between the two, and the queries on an entry start by unwrapping. Those bytes hold
 * pointers into the open Dwarf session, so a Die must not be used for queries after its reader is
 * destroyed. A failure to open throws, while later failures come back as an empty result or zero.
 */
#include "core/elf/libdw_reader.h"

#include "core/elf/elf_error.h"

#include <elfutils/libdw.h>
#include <fmt/format.h>

#include <cstring>

namespace kelvara::elf {
namespace {

// wrap() copies a whole Dwarf_Die into Die::impl, so a smaller buffer would be overrun.
static_assert(sizeof(Dwarf_Die) <= sizeof(Die::impl), "Dwarf_Die must fit the handle");

// Entries of the DWARF 4 type-unit section (.debug_types) carry this bit in
// their offsets, so that they never alias entries of the debug-info section.
constexpr std::uint64_t kTypeSectionBit = 1ull << 63;

// From DWARF 5 on, type units sit in the debug-info section itself, so only those of older
// versions count here. An entry without a unit, or whose unit libdw cannot describe, is taken as
// debug-info.
bool in_type_section(Dwarf_Die& raw) {
    Dwarf_Half version = 0;
    std::uint8_t unit_type = 0;
    if (raw.cu == nullptr ||
        dwarf_cu_info(raw.cu, &version, &unit_type, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) {
        return false;
    }
    return version < 5 && unit_type == DW_UT_type;
}

Die wrap(Dwarf_Die& raw) {
    Die die;
    // The offset alone identifies an entry across both sections: 0x2a in the type section becomes
    // 0x800000000000002a, while 0x2a in debug-info stays as it is.
    die.offset = dwarf_dieoffset(&raw) | (in_type_section(raw) ? kTypeSectionBit : 0);
    std::memcpy(die.impl.data(), &raw, sizeof raw);
    return die;
}

Dwarf_Die unwrap(const Die& die) {
    Dwarf_Die raw;
    std::memcpy(&raw, die.impl.data(), sizeof raw);
    return raw;
}

bool is_constant_form(unsigned form) {
    switch (form) {
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_sdata:
    case DW_FORM_udata:
    case DW_FORM_implicit_const:
        return true;
    default:
        return false;
    }
}

// These forms count from the header of their own unit, so the value means nothing until the unit's
// header offset is added.
bool is_unit_relative_ref(unsigned form) {
    return form == DW_FORM_ref1 || form == DW_FORM_ref2 || form == DW_FORM_ref4 || form == DW_FORM_ref8 ||
           form == DW_FORM_ref_udata;
}

}  // namespace

LibdwReader::LibdwReader(Elf* elf, const std::string& path) {
    // The Dwarf session works on the caller's ELF handle; dwarf_end() does not close that handle.
    dwarf_ = dwarf_begin_elf(elf, DWARF_C_READ, nullptr);
    if (dwarf_ == nullptr) {
        throw ElfError(fmt::format("Could not read the DWARF debug info of {}: {}", path, dwarf_errmsg(-1)));
    }
}

LibdwReader::~LibdwReader() { dwarf_end(dwarf_); }

std::vector<Die> LibdwReader::units() const {
    std::vector<Die> result;
    Dwarf_CU* cu = nullptr;
    Dwarf_Half version = 0;
    std::uint8_t unit_type = 0;
    Dwarf_Die cudie;
    // The unit just returned is passed back in to get the next one, starting from null. Both the
    // end of the list and a libdw error give a nonzero result and end the loop, so units read
    // before an error are kept.
    while (dwarf_get_units(dwarf_, cu, &cu, &version, &unit_type, &cudie, nullptr) == 0) {
        if (unit_type == DW_UT_compile || unit_type == DW_UT_partial) {
            result.push_back(wrap(cudie));
        }
    }
    return result;
}

int LibdwReader::unit_version(const Die& die) const {
    Dwarf_Die raw = unwrap(die);
    Dwarf_Half version = 0;
    Dwarf_CU* cu = raw.cu;
    if (cu == nullptr || dwarf_cu_info(cu, &version, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) {
        // Zero is no DWARF version, so it can stand for "unknown".
        return 0;
    }
    return version;
}

std::uint64_t LibdwReader::unit_header_offset(const Die& die) const {
    Dwarf_Die raw = unwrap(die);
    // dwarf_cuoffset() gives the distance from the unit header: an entry at 0x10b with distance
    // 0x0b has its header at 0x100.
    return die.offset - dwarf_cuoffset(&raw);  // keeps the type-section bit
}

int LibdwReader::tag(const Die& die) const {
    Dwarf_Die raw = unwrap(die);
    return dwarf_tag(&raw);
}

// The form, not the attribute's name, decides the class and which value field is filled. Only the
// entry itself is searched; dwarf_attr() does not follow a specification to another entry. An
// absent attribute and most unreadable ones both give nullopt.
std::optional<AttrValue> LibdwReader::attribute(const Die& die, unsigned name) const {
    Dwarf_Die raw = unwrap(die);
    Dwarf_Attribute attr;
    if (dwarf_attr(&raw, name, &attr) == nullptr) {
        return std::nullopt;
    }
    AttrValue value;
    value.form = dwarf_whatform(&attr);
    if (value.form == DW_FORM_flag || value.form == DW_FORM_flag_present) {
        bool flag = false;
        dwarf_formflag(&attr, &flag);
        value.cls = AttrValue::Class::Flag;
        value.udata = flag ? 1 : 0;
    } else if (is_constant_form(value.form)) {
        Dwarf_Word u = 0;
        Dwarf_Sword s = 0;
        // Fixed-size forms do not record a sign, so both readings are kept: a data1 byte of 0xff
        // gives udata 255 and sdata -1.
        if (dwarf_formudata(&attr, &u) != 0 || dwarf_formsdata(&attr, &s) != 0) {
            return std::nullopt;
        }
        value.cls = AttrValue::Class::Constant;
        value.udata = u;
        value.sdata = s;
        // These forms are signed by definition, so udata takes the same bits as sdata: -1 becomes
        // 0xffffffffffffffff.
        if (value.form == DW_FORM_sdata || value.form == DW_FORM_implicit_const) {
            value.udata = static_cast<std::uint64_t>(s);
        }
    } else if (is_unit_relative_ref(value.form)) {
        // The raw unit-relative value, so that a dangling reference is still
        // reported with what the file says.
        Dwarf_Off off = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        int failed = dwarf_formref(&attr, &off);
#pragma GCC diagnostic pop
        if (failed != 0) {
            return std::nullopt;
        }
        value.cls = AttrValue::Class::Reference;
        value.udata = off;
    } else if (value.form == DW_FORM_ref_addr || value.form == DW_FORM_ref_sig8 ||
               value.form == DW_FORM_ref_sup4 || value.form == DW_FORM_ref_sup8) {
        Dwarf_Die target;
        // These references can leave the unit, so libdw looks the target up and udata becomes its
        // section-wide offset, type-section bit included. Callers need the form to tell this from
        // the unit-relative value above.
        if (dwarf_formref_die(&attr, &target) == nullptr) {
            return std::nullopt;
        }
        value.cls = AttrValue::Class::Reference;
        value.udata = wrap(target).offset;
    } else if (value.form == DW_FORM_addr || value.form == DW_FORM_addrx || value.form == DW_FORM_addrx1 ||
               value.form == DW_FORM_addrx2 || value.form == DW_FORM_addrx3 || value.form == DW_FORM_addrx4) {
        Dwarf_Addr addr = 0;
        if (dwarf_formaddr(&attr, &addr) != 0) {
            return std::nullopt;
        }
        value.cls = AttrValue::Class::Address;
        value.udata = addr;
    } else if (value.form == DW_FORM_block || value.form == DW_FORM_block1 || value.form == DW_FORM_block2 ||
               value.form == DW_FORM_block4 || value.form == DW_FORM_exprloc) {
        Dwarf_Block block;
        if (dwarf_formblock(&attr, &block) != 0) {
            return std::nullopt;
        }
        value.cls = AttrValue::Class::Block;
        value.block = {block.data, block.length};
    } else if (const char* text = dwarf_formstring(&attr); text != nullptr) {
        value.cls = AttrValue::Class::String;
        value.text = text;
    } else {
        // Forms not handled above, such as DW_FORM_sec_offset, still count as present; udata is
        // set only if libdw can read the value as a number.
        Dwarf_Word u = 0;
        if (dwarf_formudata(&attr, &u) == 0) {
            value.udata = u;
        }
        value.cls = AttrValue::Class::Other;
    }
    return value;
}

std::vector<Die> LibdwReader::children(const Die& die) const {
    std::vector<Die> result;
    Dwarf_Die raw = unwrap(die);
    Dwarf_Die child;
    // Nonzero covers both an entry without children and a read error.
    if (dwarf_child(&raw, &child) != 0) {
        return result;
    }
    // Offsets must grow: a corrupt sibling link that points backwards would
    // otherwise make this walk loop forever.
    do {
        Die next = wrap(child);
        // Siblings at 0x40 and 0x60 followed by a link back to 0x40 end the walk with two entries;
        // a link to itself ends it as well.
        if (!result.empty() && next.offset <= result.back().offset) {
            break;
        }
        result.push_back(next);
    } while (dwarf_siblingof(&child, &child) == 0);
    return result;
}

// Reverses the offset made by wrap(): the top bit selects the section and is removed before libdw
// sees the number.
std::optional<Die> LibdwReader::die_at(std::uint64_t offset) const {
    Dwarf_Die raw;
    const bool types = (offset & kTypeSectionBit) != 0;
    const Dwarf_Off plain = offset & ~kTypeSectionBit;
    if ((types ? dwarf_offdie_types(dwarf_, plain, &raw) : dwarf_offdie(dwarf_, plain, &raw)) == nullptr) {
        return std::nullopt;
    }
    return wrap(raw);
}

}  // namespace kelvara::elf
