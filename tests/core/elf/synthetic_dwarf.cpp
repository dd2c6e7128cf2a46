/*
 * Keeps a hand-built tree of DWARF entries in memory, keyed by offset, and answers a reader's
 * queries from it. A unit is created first, entries are added beneath it, and the setters then
 * attach attributes to the offsets those calls return. Both sides share the one node map, and a
 * Die handed out carries just its offset as the key back into it. Building on an unknown offset
 * throws, while most queries answer it with an empty result.
 */
#include "synthetic_dwarf.h"

#include <stdexcept>

namespace kelvara::testing {

using elf::AttrValue;
using elf::Die;

// Uses find because operator[] would quietly create an empty entry for a mistyped offset.
SyntheticDwarf::Node& SyntheticDwarf::node(std::uint64_t offset) {
    auto it = nodes_.find(offset);
    if (it == nodes_.end()) {
        throw std::logic_error("no synthetic entry at that offset");
    }
    return it->second;
}

// The top entry sits 0xc bytes after the header and the first automatic child 0x10 after that: a
// header at 0 gives 0xc and 0x1c.
std::uint64_t SyntheticDwarf::unit(std::uint64_t header_offset, int version) {
    const std::uint64_t top = header_offset + 0xc;
    Node& n = nodes_[top];
    n.tag = DW_TAG_compile_unit;
    n.unit_header = header_offset;
    n.version = version;
    units_.push_back(top);
    next_offset_[header_offset] = top + 0x10;
    return top;
}

// Offset 0 asks for the next free place in the parent's unit. An explicit offset must be unused,
// because an existing node there would be retagged and keep its old attributes.
std::uint64_t SyntheticDwarf::add(std::uint64_t parent, int tag, std::uint64_t offset) {
    const std::uint64_t header = node(parent).unit_header;
    const int version = node(parent).version;
    std::uint64_t& next = next_offset_[header];
    if (offset == 0) {
        offset = next;
    }
    // The next place only moves forward: after a child at 0x1c it is 0x2c, an explicit 0x100 moves
    // it to 0x110, and an explicit 0x14 would leave it alone.
    next = std::max(next, offset + 0x10);
    Node& n = nodes_[offset];
    n.tag = tag;
    n.unit_header = header;
    n.version = version;
    node(parent).children.push_back(offset);
    return offset;
}

void SyntheticDwarf::set_udata(std::uint64_t die, unsigned at, std::uint64_t value, unsigned form) {
    AttrValue v;
    v.form = form;
    v.cls = AttrValue::Class::Constant;
    v.udata = value;
    // Sign-extend from the form's width, as a decoder does.
    int bits = form == DW_FORM_data1 ? 8 : form == DW_FORM_data2 ? 16 : form == DW_FORM_data4 ? 32 : 64;
    // Shifting the value to the top and back copies its sign bit down: 0xFF as data1 gives sdata
    // -1, while udata stays 255.
    v.sdata = bits == 64 ? static_cast<std::int64_t>(value)
                         : static_cast<std::int64_t>(value << (64 - bits)) >> (64 - bits);
    node(die).attrs[at] = v;
}

// The value is not cut to the form's width: -1 gives a udata with all 64 bits set, even for a
// one-byte form.
void SyntheticDwarf::set_sdata(std::uint64_t die, unsigned at, std::int64_t value, unsigned form) {
    AttrValue v;
    v.form = form;
    v.cls = AttrValue::Class::Constant;
    v.sdata = value;
    v.udata = static_cast<std::uint64_t>(value);
    node(die).attrs[at] = v;
}

void SyntheticDwarf::set_string(std::uint64_t die, unsigned at, std::string text) {
    strings_.push_back(std::move(text));
    AttrValue v;
    v.form = DW_FORM_strp;
    v.cls = AttrValue::Class::String;
    v.text = strings_.back();
    node(die).attrs[at] = v;
}

void SyntheticDwarf::set_block(std::uint64_t die, unsigned at, std::vector<std::uint8_t> bytes) {
    blocks_.push_back(std::move(bytes));
    AttrValue v;
    v.form = DW_FORM_exprloc;
    v.cls = AttrValue::Class::Block;
    v.block = blocks_.back();
    node(die).attrs[at] = v;
}

// The target is an absolute offset. Unit-relative forms store its distance from the header of
// die's unit, so target 0x11c in a unit at 0x100 is stored as 0x1c; other forms store it
// unchanged.
void SyntheticDwarf::set_ref(std::uint64_t die, unsigned at, std::uint64_t target, unsigned form) {
    const bool relative = form == DW_FORM_ref1 || form == DW_FORM_ref2 || form == DW_FORM_ref4 ||
                          form == DW_FORM_ref8 || form == DW_FORM_ref_udata;
    set_raw_ref(die, at, relative ? target - node(die).unit_header : target, form);
}

// Stores the value as it is and does not check that an entry exists there, so a reference can
// point forward or nowhere.
void SyntheticDwarf::set_raw_ref(std::uint64_t die, unsigned at, std::uint64_t value, unsigned form) {
    AttrValue v;
    v.form = form;
    v.cls = AttrValue::Class::Reference;
    v.udata = value;
    node(die).attrs[at] = v;
}

std::uint64_t SyntheticDwarf::base_type(std::uint64_t parent, const std::string& name, unsigned encoding,
                                        std::uint64_t size) {
    std::uint64_t die = add(parent, DW_TAG_base_type);
    set_string(die, DW_AT_name, name);
    set_udata(die, DW_AT_encoding, encoding, DW_FORM_data1);
    set_udata(die, DW_AT_byte_size, size, DW_FORM_data1);
    return die;
}

// An empty name leaves the name attribute out altogether, which a reader can tell from an empty
// string.
std::uint64_t SyntheticDwarf::wrap(std::uint64_t parent, int tag, std::uint64_t target, const std::string& name) {
    std::uint64_t die = add(parent, tag);
    set_ref(die, DW_AT_type, target);
    if (!name.empty()) {
        set_string(die, DW_AT_name, name);
    }
    return die;
}

std::uint64_t SyntheticDwarf::member(std::uint64_t parent, const std::string& name, std::uint64_t type,
                                     std::uint64_t offset) {
    std::uint64_t die = add(parent, DW_TAG_member);
    if (!name.empty()) {
        set_string(die, DW_AT_name, name);
    }
    set_ref(die, DW_AT_type, type);
    // As data1, an offset above 127 reads correctly only through udata: 200 has sdata -56.
    set_udata(die, DW_AT_data_member_location, offset, DW_FORM_data1);
    return die;
}

std::uint64_t SyntheticDwarf::variable(std::uint64_t parent, const std::string& name, std::uint64_t type,
                                       std::uint32_t address) {
    std::uint64_t die = add(parent, DW_TAG_variable);
    if (!name.empty()) {
        set_string(die, DW_AT_name, name);
    }
    set_ref(die, DW_AT_type, type);
    // The address operand is four bytes, lowest first: 0x20000010 becomes 10 00 00 20 after the
    // opcode.
    set_block(die, DW_AT_location,
              {DW_OP_addr, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
               static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24)});
    return die;
}

std::vector<Die> SyntheticDwarf::units() const {
    std::vector<Die> out;
    for (std::uint64_t u : units_) {
        out.push_back(Die{u, {}});
    }
    return out;
}

// Works for any entry, not just the top one, because add copies the version and header down from
// the parent. An unknown offset throws here, whereas tag returns 0.
int SyntheticDwarf::unit_version(const Die& die) const { return nodes_.at(die.offset).version; }

std::uint64_t SyntheticDwarf::unit_header_offset(const Die& die) const { return nodes_.at(die.offset).unit_header; }

int SyntheticDwarf::tag(const Die& die) const {
    auto it = nodes_.find(die.offset);
    return it == nodes_.end() ? 0 : it->second.tag;
}

// An unknown entry and a missing attribute both give nullopt.
std::optional<AttrValue> SyntheticDwarf::attribute(const Die& die, unsigned name) const {
    auto it = nodes_.find(die.offset);
    if (it == nodes_.end()) {
        return std::nullopt;
    }
    auto found = it->second.attrs.find(name);
    if (found == it->second.attrs.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<Die> SyntheticDwarf::children(const Die& die) const {
    std::vector<Die> out;
    auto it = nodes_.find(die.offset);
    if (it != nodes_.end()) {
        for (std::uint64_t child : it->second.children) {
            out.push_back(Die{child, {}});
        }
    }
    return out;
}

// Matches only the exact offset where an entry starts; one between two entries gives nullopt.
std::optional<Die> SyntheticDwarf::die_at(std::uint64_t offset) const {
    if (nodes_.count(offset) == 0) {
        return std::nullopt;
    }
    return Die{offset, {}};
}

}  // namespace kelvara::testing
