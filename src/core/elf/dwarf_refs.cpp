/*
 * Follows a reference attribute from one debugging entry to the entry it names. The attribute's
 * form decides whether its number counts from the unit's header or stands as it is, and the reader
 * then looks up the resulting offset. A missing attribute ends quietly, while a failed lookup is
 * logged.
 */
#include "core/elf/dwarf_refs.h"

#include "core/elf/dwarf_names.h"
#include "shared/program/log.h"

namespace kelvara::elf {
namespace {

const log::Logger& logger() {
    static const auto log = log::get_logger("core.elf.dwarf_refs");
    return log;
}

bool is_unit_relative(unsigned form) {
    return form == DW_FORM_ref1 || form == DW_FORM_ref2 || form == DW_FORM_ref4 || form == DW_FORM_ref8 ||
           form == DW_FORM_ref_udata;
}

bool is_absolute(unsigned form) {
    return form == DW_FORM_ref_addr || form == DW_FORM_ref_sig8 || form == DW_FORM_ref_sup4 ||
           form == DW_FORM_ref_sup8;
}

}  // namespace

std::optional<Die> resolve_ref_attribute(const DwarfReader& reader, const Die& die, unsigned attribute) {
    auto value = reader.attribute(die, attribute);
    if (!value) {
        return std::nullopt;
    }
    std::uint64_t target = value->udata;
    if (is_unit_relative(value->form)) {
        // With a unit header at 0x100 and a value of 0x2d, the lookup goes to 0x12d; without the
        // sum it would land in another unit's data.
        target += reader.unit_header_offset(die);
    } else if (!is_absolute(value->form)) {
        logger().warning("Unexpected form '{}' for {} on DIE at offset {} — treating value as absolute, may be incorrect",
                         form_name(value->form), attribute_name(attribute), die.offset);
    }
    auto found = reader.die_at(target);
    if (!found) {
        logger().warning("Could not resolve {}={} (form={}, corrected={}) on DIE at offset {}: {}",
                         attribute_name(attribute), value->udata, form_name(value->form), target, die.offset,
                         "no entry at that offset");
    }
    return found;
}

}  // namespace kelvara::elf
