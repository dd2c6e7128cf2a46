#pragma once
// Following reference attributes (DW_AT_type, DW_AT_specification, ...).
#include "core/elf/dwarf_reader.h"

#include <optional>

namespace kelvara::elf {

// The entry a reference attribute of `die` points to, or absent when the
// attribute is missing or its target cannot be found (logged as a warning).
// Unit-relative forms are offsets from the unit's header; DW_FORM_ref_addr
// (and the forms the reader resolves itself) are absolute; any other form is
// taken as absolute with a warning.
std::optional<Die> resolve_ref_attribute(const DwarfReader& reader, const Die& die, unsigned attribute);

}  // namespace kelvara::elf
