/*
 * Translates DWARF numbers to their symbolic names by scanning fixed tables. Tags, forms and
 * attributes each have their own table because their number ranges overlap: 1 is
 * DW_TAG_array_type, DW_FORM_addr or DW_AT_sibling depending on the kind. The three public
 * functions differ only in the table they hand to the shared lookup, which always returns some
 * text, so a message can be built for an unknown value too.
 */
#include "core/elf/dwarf_names.h"

#include <dwarf.h>
#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace kelvara::elf {
namespace {

using NameEntry = std::pair<unsigned, std::string_view>;

// The # operator takes the argument as spelled, before macro expansion, so number and text come
// from one identifier and cannot drift apart. The text is a string literal, so the view to it
// stays valid for the whole run.
#define KV_NAME(x) NameEntry{x, #x}

// Entry order has no effect on the result as long as the numbers are distinct; with a repeated
// number the first entry would win.
constexpr NameEntry kTags[] = {
    KV_NAME(DW_TAG_array_type), KV_NAME(DW_TAG_class_type), KV_NAME(DW_TAG_entry_point),
    KV_NAME(DW_TAG_enumeration_type), KV_NAME(DW_TAG_formal_parameter), KV_NAME(DW_TAG_label),
    KV_NAME(DW_TAG_lexical_block), KV_NAME(DW_TAG_member), KV_NAME(DW_TAG_pointer_type),
    KV_NAME(DW_TAG_reference_type), KV_NAME(DW_TAG_compile_unit), KV_NAME(DW_TAG_structure_type),
    KV_NAME(DW_TAG_subroutine_type), KV_NAME(DW_TAG_typedef), KV_NAME(DW_TAG_union_type),
    KV_NAME(DW_TAG_unspecified_parameters), KV_NAME(DW_TAG_variant), KV_NAME(DW_TAG_inheritance),
    KV_NAME(DW_TAG_ptr_to_member_type), KV_NAME(DW_TAG_subrange_type), KV_NAME(DW_TAG_base_type),
    KV_NAME(DW_TAG_const_type), KV_NAME(DW_TAG_enumerator), KV_NAME(DW_TAG_subprogram),
    KV_NAME(DW_TAG_variable), KV_NAME(DW_TAG_volatile_type), KV_NAME(DW_TAG_restrict_type),
    KV_NAME(DW_TAG_namespace), KV_NAME(DW_TAG_unspecified_type), KV_NAME(DW_TAG_partial_unit),
    KV_NAME(DW_TAG_rvalue_reference_type), KV_NAME(DW_TAG_atomic_type), KV_NAME(DW_TAG_type_unit),
    KV_NAME(DW_TAG_string_type), KV_NAME(DW_TAG_set_type), KV_NAME(DW_TAG_file_type),
    KV_NAME(DW_TAG_packed_type), KV_NAME(DW_TAG_shared_type), KV_NAME(DW_TAG_immutable_type),
    KV_NAME(DW_TAG_dynamic_type), KV_NAME(DW_TAG_generic_subrange),
};

constexpr NameEntry kForms[] = {
    KV_NAME(DW_FORM_addr), KV_NAME(DW_FORM_block2), KV_NAME(DW_FORM_block4), KV_NAME(DW_FORM_data2),
    KV_NAME(DW_FORM_data4), KV_NAME(DW_FORM_data8), KV_NAME(DW_FORM_string), KV_NAME(DW_FORM_block),
    KV_NAME(DW_FORM_block1), KV_NAME(DW_FORM_data1), KV_NAME(DW_FORM_flag), KV_NAME(DW_FORM_sdata),
    KV_NAME(DW_FORM_strp), KV_NAME(DW_FORM_udata), KV_NAME(DW_FORM_ref_addr), KV_NAME(DW_FORM_ref1),
    KV_NAME(DW_FORM_ref2), KV_NAME(DW_FORM_ref4), KV_NAME(DW_FORM_ref8), KV_NAME(DW_FORM_ref_udata),
    KV_NAME(DW_FORM_indirect), KV_NAME(DW_FORM_sec_offset), KV_NAME(DW_FORM_exprloc),
    KV_NAME(DW_FORM_flag_present), KV_NAME(DW_FORM_strx), KV_NAME(DW_FORM_addrx),
    KV_NAME(DW_FORM_ref_sup4), KV_NAME(DW_FORM_strp_sup), KV_NAME(DW_FORM_data16),
    KV_NAME(DW_FORM_line_strp), KV_NAME(DW_FORM_ref_sig8), KV_NAME(DW_FORM_implicit_const),
    KV_NAME(DW_FORM_loclistx), KV_NAME(DW_FORM_rnglistx), KV_NAME(DW_FORM_ref_sup8),
    KV_NAME(DW_FORM_strx1), KV_NAME(DW_FORM_strx2), KV_NAME(DW_FORM_strx3), KV_NAME(DW_FORM_strx4),
    KV_NAME(DW_FORM_addrx1), KV_NAME(DW_FORM_addrx2), KV_NAME(DW_FORM_addrx3), KV_NAME(DW_FORM_addrx4),
};

// A selection rather than the full standard set: DW_AT_low_pc, for one, is not listed, so
// attribute_name(0x11) gives "0x11".
constexpr NameEntry kAttributes[] = {
    KV_NAME(DW_AT_sibling), KV_NAME(DW_AT_location), KV_NAME(DW_AT_name), KV_NAME(DW_AT_byte_size),
    KV_NAME(DW_AT_bit_offset), KV_NAME(DW_AT_bit_size), KV_NAME(DW_AT_const_value),
    KV_NAME(DW_AT_upper_bound), KV_NAME(DW_AT_lower_bound), KV_NAME(DW_AT_producer),
    KV_NAME(DW_AT_count), KV_NAME(DW_AT_data_member_location), KV_NAME(DW_AT_declaration),
    KV_NAME(DW_AT_encoding), KV_NAME(DW_AT_specification), KV_NAME(DW_AT_type),
    KV_NAME(DW_AT_abstract_origin), KV_NAME(DW_AT_data_bit_offset), KV_NAME(DW_AT_signature),
};

#undef KV_NAME

// Taking the table by reference to array lets the compiler deduce N, so tables of different
// lengths share this code and the loop needs no separate size.
template <size_t N>
std::string lookup(const NameEntry (&table)[N], unsigned value) {
    for (const auto& [code, name] : table) {
        if (code == value) {
            return std::string(name);
        }
    }
    // Lower-case digits without padding, so 0x4109 is written as "0x4109" and 10 as "0xa".
    return fmt::format("0x{:x}", value);
}

}  // namespace

// The tag arrives as int and is cast to match the table's unsigned codes: 0x13 gives
// "DW_TAG_structure_type", while -1 wraps and gives "0xffffffff".
std::string tag_name(int tag) { return lookup(kTags, static_cast<unsigned>(tag)); }
std::string form_name(unsigned form) { return lookup(kForms, form); }
std::string attribute_name(unsigned name) { return lookup(kAttributes, name); }

}  // namespace kelvara::elf
