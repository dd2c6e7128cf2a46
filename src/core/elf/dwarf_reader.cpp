/*
 * Each helper fetches one attribute through the virtual attribute() and checks its class, so an
 * absent attribute and one of another class look the same to the caller.
 */
#include "core/elf/dwarf_reader.h"

namespace kelvara::elf {

std::optional<std::string_view> DwarfReader::name_of(const Die& die) const {
    auto attr = attribute(die, DW_AT_name);
    if (!attr || attr->cls != AttrValue::Class::String) {
        return std::nullopt;
    }
    return attr->text;
}

std::optional<std::uint64_t> DwarfReader::unsigned_of(const Die& die, unsigned name) const {
    auto attr = attribute(die, name);
    if (!attr || attr->cls != AttrValue::Class::Constant) {
        return std::nullopt;
    }
    // A DW_FORM_data1 byte of 0xFF gives 255 here but -1 from signed_of.
    return attr->udata;
}

std::optional<std::int64_t> DwarfReader::signed_of(const Die& die, unsigned name) const {
    auto attr = attribute(die, name);
    if (!attr || attr->cls != AttrValue::Class::Constant) {
        return std::nullopt;
    }
    return attr->sdata;
}

}  // namespace kelvara::elf
