/*
 * Follows a DWARF type entry down to the type it finally stands for and describes that as a
 * TypeInfo. resolve strips typedefs and qualifiers, goes through a type-unit signature if there is
 * one, and then hands the entry to the helper for its tag. Array elements, enumeration base types
 * and the storage types of older bit fields go back through resolve with depth raised by one,
 * which bounds any loop among them. Structure and union members carry their type entry along
 * unresolved, so one level of layout is produced per call and the caller goes deeper by resolving
 * those entries.
 */
#include "core/elf/type_resolver.h"

#include "core/elf/dwarf_names.h"
#include "core/elf/dwarf_refs.h"
#include "core/elf/elf_error.h"
#include "shared/program/log.h"
#include "shared/records/bitfield_codec.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace kelvara::elf {
namespace {

// The logger is created on the first call and then reused, so it does not depend on the order in
// which static objects are initialised.
const log::Logger& type_resolver_logger() {
    static const auto log = log::get_logger("core.elf.type_resolver");
    return log;
}

// Ceiling for sizes and counts. DWARF gives them as unsigned 64-bit values, so they are clamped to
// this before the cast to keep them from turning negative.
constexpr std::int64_t kSizeMax = std::numeric_limits<std::int64_t>::max();

// Operands here are sizes and element counts, none of them negative, so an overflow can only be
// upward and the largest value is the right substitute.
std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) {
        return kSizeMax;
    }
    return out;
}

TypeInfo make_info(SymbolType kind, std::int64_t size = 0) {
    TypeInfo info;
    info.symbol_type = kind;
    info.size_bytes = size;
    return info;
}

// Entries that resolve steps through without changing the kind or size. A pointer is not among
// them: the walk stops there.
bool is_qualifier(int tag) {
    return tag == DW_TAG_typedef || tag == DW_TAG_const_type || tag == DW_TAG_restrict_type ||
           tag == DW_TAG_volatile_type;
}

// Encoding alone does not fix the kind of an integer, so the width picks it: DW_ATE_signed with
// size 2 gives INT16, while a width such as 3 gives UNKNOWN. The caller still records the size in
// that case.
SymbolType base_kind(std::optional<std::uint64_t> encoding, std::int64_t size) {
    if (!encoding) {
        return SymbolType::UNKNOWN;
    }
    switch (*encoding) {
    case DW_ATE_float:
        return size == 4 ? SymbolType::FLOAT32 : SymbolType::FLOAT64;
    case DW_ATE_boolean:
        return SymbolType::BOOL;
    case DW_ATE_unsigned:
    case DW_ATE_unsigned_char:
        switch (size) {
        case 1: return SymbolType::UINT8;
        case 2: return SymbolType::UINT16;
        case 4: return SymbolType::UINT32;
        case 8: return SymbolType::UINT64;
        default: return SymbolType::UNKNOWN;
        }
    case DW_ATE_signed:
    case DW_ATE_signed_char:
        switch (size) {
        case 1: return SymbolType::INT8;
        case 2: return SymbolType::INT16;
        case 4: return SymbolType::INT32;
        case 8: return SymbolType::INT64;
        default: return SymbolType::UNKNOWN;
        }
    default:
        return SymbolType::UNKNOWN;
    }
}

// A member offset given as a DWARF 2 location expression: only the plain
// "DW_OP_plus_uconst N" form that compilers emit is understood.
std::optional<std::int64_t> offset_from_expression(std::span<const std::uint8_t> block) {
    if (block.empty() || block[0] != DW_OP_plus_uconst) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    int shift = 0;
    // Decodes the ULEB128 operand, seven bits per byte, lowest group first: bytes 0x90 0x01 give
    // 0x10 + (1 << 7) = 144. The shift limit admits nine bytes, thus 63 bits, so the result stays
    // non-negative as a signed value.
    for (std::size_t i = 1; i < block.size() && shift < 63; ++i, shift += 7) {
        value |= static_cast<std::uint64_t>(block[i] & 0x7f) << shift;
        if ((block[i] & 0x80) == 0) {
            // The operand must end exactly at the end of the block. Further bytes would be more
            // operations, and the number alone would then not be the offset.
            return i + 1 == block.size() ? std::optional<std::int64_t>(static_cast<std::int64_t>(value))
                                         : std::nullopt;
        }
    }
    // Reached when the operand is missing, is cut short or runs past nine bytes.
    return std::nullopt;
}

}  // namespace

TypeInfo TypeResolver::resolve(const Die& type_die, int depth) const {
    // Depth 64 is still accepted and 65 throws. This catches loops that pass through arrays,
    // enumerations or signatures, which the offset list below cannot see because each call starts
    // its own.
    if (depth > MAX_TYPE_DEPTH) {
        throw DwarfTypeError(fmt::format("Circular type reference at offset {} (types nested over {} deep)",
                                         type_die.offset, MAX_TYPE_DEPTH));
    }
    Die die = type_die;
    std::optional<std::string> typedef_name;
    std::vector<std::uint64_t> passed;
    int tag = reader_.tag(die);
    // The whole qualifier chain is walked at one depth, so long typedef chains do not use up the
    // nesting limit. Loops inside the chain are found by comparing entry offsets instead.
    while (is_qualifier(tag)) {
        if (std::find(passed.begin(), passed.end(), die.offset) != passed.end()) {
            throw DwarfTypeError(fmt::format("Circular type reference at offset {}", die.offset));
        }
        passed.push_back(die.offset);
        if (tag == DW_TAG_typedef) {
            if (auto name = reader_.name_of(die)) {
                // Each named typedef replaces the one before, so the name nearest the underlying
                // type remains. For A, a typedef of B, a typedef of an enum, the result is B.
                typedef_name = std::string(*name);
            }
        }
        auto next = resolve_ref_attribute(reader_, die, DW_AT_type);
        // A qualifier without a type, as in const void, leaves its own tag in place and ends in
        // the default case of the switch as UNKNOWN.
        if (!next) {
            break;
        }
        die = *next;
        tag = reader_.tag(die);
    }

    // A declaration that stands for a type kept in a type unit: the full
    // type is behind its signature.
    if (tag == DW_TAG_structure_type || tag == DW_TAG_union_type || tag == DW_TAG_enumeration_type ||
        tag == DW_TAG_class_type) {
        if (reader_.has_attribute(die, DW_AT_signature)) {
            // If the signature leads nowhere, the declaration itself is resolved by the switch
            // below.
            if (auto full = resolve_ref_attribute(reader_, die, DW_AT_signature)) {
                TypeInfo info = resolve(*full, depth + 1);
                // The recursive call starts at the full type and knows nothing of typedefs passed
                // on the way here, so the name is put back over the one it found.
                if (info.symbol_type == SymbolType::ENUM && typedef_name) {
                    info.enum_type_name = typedef_name;
                }
                return info;
            }
        }
    }

    switch (tag) {
    case DW_TAG_base_type:
        return base_type(die);
    case DW_TAG_structure_type:
        return aggregate(die, SymbolType::STRUCT, depth);
    case DW_TAG_union_type:
        return aggregate(die, SymbolType::UNION, depth);
    case DW_TAG_array_type:
        return array(die, depth);
    case DW_TAG_pointer_type:
        // The pointed-to type is not followed. A structure that holds a pointer to itself
        // therefore ends here instead of looping, and a pointer is shown as a plain 4-byte number.
        return make_info(SymbolType::UINT32, 4);
    case DW_TAG_enumeration_type:
        return enumeration(die, std::move(typedef_name), depth);
    default:
        type_resolver_logger().warning("Unhandled DWARF type tag: {}", tag_name(tag));
        return TypeInfo();
    }
}

TypeInfo TypeResolver::base_type(const Die& die) const {
    // The size is mandatory here, unlike for aggregates, because an integer kind cannot be chosen
    // without it.
    auto size = reader_.unsigned_of(die, DW_AT_byte_size);
    if (!size) {
        throw DwarfTypeError(fmt::format("Base type without DW_AT_byte_size at offset {}", die.offset));
    }
    auto bytes = static_cast<std::int64_t>(std::min<std::uint64_t>(*size, kSizeMax));
    return make_info(base_kind(reader_.unsigned_of(die, DW_AT_encoding), bytes), bytes);
}

TypeInfo TypeResolver::enumeration(const Die& die, std::optional<std::string> typedef_name, int depth) const {
    TypeInfo info = make_info(SymbolType::ENUM);
    bool signed_values = false;
    // The size comes from the underlying type if there is one, then from the enumeration's own
    // byte size, and is otherwise taken as 4. Only the underlying type can tell signedness at this
    // step.
    if (auto underlying = resolve_ref_attribute(reader_, die, DW_AT_type)) {
        TypeInfo base = resolve(*underlying, depth + 1);
        info.size_bytes = base.size_bytes;
        signed_values = is_signed_integer(base.symbol_type);
    } else if (auto size = reader_.unsigned_of(die, DW_AT_byte_size)) {
        info.size_bytes = static_cast<std::int64_t>(std::min<std::uint64_t>(*size, kSizeMax));
    } else {
        info.size_bytes = 4;
    }
    // An enumeration may also state its signedness itself (GCC writes it).
    if (const auto encoding = reader_.unsigned_of(die, DW_AT_encoding)) {
        signed_values = signed_values || *encoding == DW_ATE_signed || *encoding == DW_ATE_signed_char;
    }
    bool negative = false;
    for (const Die& child : reader_.children(die)) {
        if (reader_.tag(child) != DW_TAG_enumerator) {
            continue;
        }
        auto name = reader_.name_of(child);
        auto value = reader_.attribute(child, DW_AT_const_value);
        // Enumerators without a name or a constant value are left out; the others keep their
        // declared order.
        if (!name || !value || value->cls != AttrValue::Class::Constant) {
            continue;
        }
        // Compilers write a negative enumerator as sdata; a fixed-width form
        // holds the bits of the underlying type, signed when that type is.
        bool as_signed = value->form == DW_FORM_sdata || value->form == DW_FORM_implicit_const || signed_values;
        std::int64_t number = as_signed ? value->sdata : static_cast<std::int64_t>(value->udata);
        info.enum_values.push_back(EnumeratorInfo{std::string(*name), number});
        negative = negative || number < 0;
    }
    // One negative enumerator is enough to make the whole enumeration signed. With no underlying
    // type and a value of -1 written as sdata, raw values must be read as two's complement to
    // match it.
    info.enum_signed = signed_values || negative;
    // The typedef name wins over the tag, which is often absent, as in typedef enum { ... } Mode.
    // With neither, the name stays unset.
    if (typedef_name) {
        info.enum_type_name = std::move(typedef_name);
    } else if (auto tag_name = reader_.name_of(die)) {
        info.enum_type_name = std::string(*tag_name);
    }
    return info;
}

// A type without a byte size, such as a bare declaration, keeps size 0.
TypeInfo TypeResolver::aggregate(const Die& die, SymbolType kind, int depth) const {
    TypeInfo info = make_info(kind);
    if (auto size = reader_.unsigned_of(die, DW_AT_byte_size)) {
        info.size_bytes = static_cast<std::int64_t>(std::min<std::uint64_t>(*size, kSizeMax));
    }
    // Members stay in declaration order. A rejected one is dropped without affecting the offsets
    // of the rest, since each carries its own.
    for (const Die& child : reader_.children(die)) {
        if (reader_.tag(child) != DW_TAG_member) {
            continue;
        }
        if (auto entry = member(child, depth)) {
            info.members.push_back(std::move(*entry));
        }
    }
    return info;
}

std::optional<MemberEntry> TypeResolver::member(const Die& die, int depth) const {
    std::optional<std::string> name;
    if (auto text = reader_.name_of(die)) {
        name = std::string(*text);
    }
    // Stands in for the name in log messages only; the entry itself keeps an absent name for an
    // anonymous member.
    const std::string label = name.value_or("<anonymous>");
    // Bit fields branch off first because their position comes from bit offsets, in which the
    // plain member location plays at most a part.
    if (auto bit_size = reader_.unsigned_of(die, DW_AT_bit_size)) {
        auto entry = bitfield_member(die, label, *bit_size, depth);
        if (entry) {
            entry->name = std::move(name);
        }
        return entry;
    }
    MemberEntry entry;
    entry.name = std::move(name);
    // Without a location the offset stays 0, which suits union members, as they all start at the
    // beginning.
    if (auto location = reader_.attribute(die, DW_AT_data_member_location)) {
        if (location->cls == AttrValue::Class::Constant) {
            // The constant form is taken directly as bytes from the start of the enclosing type.
            entry.byte_offset = static_cast<std::int64_t>(location->udata);
        } else if (auto offset = offset_from_expression(location->block);
                   location->cls == AttrValue::Class::Block && offset) {
            entry.byte_offset = *offset;
        } else {
            type_resolver_logger().warning("Member '{}' has a member location that is not a constant — skipping",
                                           label);
            return std::nullopt;
        }
    }
    auto type = resolve_ref_attribute(reader_, die, DW_AT_type);
    if (!type) {
        type_resolver_logger().warning("Member '{}' has unresolvable DW_AT_type — skipping", label);
        return std::nullopt;
    }
    entry.type_die = *type;
    return entry;
}

std::optional<MemberEntry> TypeResolver::bitfield_member(const Die& die, const std::string& label,
                                                         std::uint64_t bit_size, int depth) const {
    // Fetched early because the older encoding may need the type's size. A missing type is
    // rejected only further down, after the position is known.
    auto type = resolve_ref_attribute(reader_, die, DW_AT_type);
    std::optional<std::int64_t> data_bit_offset;
    if (auto value = reader_.unsigned_of(die, DW_AT_data_bit_offset)) {
        data_bit_offset = static_cast<std::int64_t>(std::min<std::uint64_t>(*value, kSizeMax));
    } else if (auto legacy = reader_.signed_of(die, DW_AT_bit_offset)) {
        // The older encoding: DW_AT_bit_offset counts from the most significant
        // bit of a storage unit of DW_AT_byte_size bytes (else the type's size)
        // at DW_AT_data_member_location. On a little-endian target the field's
        // lowest bit is at unit*8 + storage_bits - bit_offset - bit_size. The
        // offset is signed: a field that crosses its unit gives a negative one.
        std::optional<std::int64_t> storage;
        if (auto bytes = reader_.unsigned_of(die, DW_AT_byte_size)) {
            storage = static_cast<std::int64_t>(*bytes);
        } else if (type) {
            storage = resolve(*type, depth + 1).size_bytes;
        }
        auto unit = reader_.unsigned_of(die, DW_AT_data_member_location);
        if (storage && *storage > 0 && *storage <= 16) {
            // For a 4-byte unit at byte 4, a 5-bit field with bit_offset 24 gives 32 + 32 - 24 - 5
            // = 35.
            std::int64_t position = static_cast<std::int64_t>(unit.value_or(0)) * 8 + *storage * 8 - *legacy -
                                    static_cast<std::int64_t>(bit_size);
            if (position >= 0 && unit.value_or(0) < (1ull << 40)) {
                data_bit_offset = position;
            }
        }
    }
    if (!data_bit_offset) {
        type_resolver_logger().warning(
            "Member '{}' has DW_AT_bit_size but no DW_AT_data_bit_offset (legacy DW_AT_bit_offset form?) — "
            "bitfield position cannot be reliably determined, skipping",
            label);
        return std::nullopt;
    }
    if (!type) {
        type_resolver_logger().warning("Bitfield member '{}' has unresolvable DW_AT_type — skipping", label);
        return std::nullopt;
    }
    // Splits the position into a byte and a bit within it: 35 becomes byte 4, bit 3. The starting
    // bit is therefore 0 to 7, whatever the width of the declared type.
    const int bit_offset = static_cast<int>(*data_bit_offset % 8);
    // The field must lie within the eight bytes that start at its byte offset. A 60-bit field at
    // bit 5 would need 65 bits and is skipped.
    if (bit_size == 0 || bit_size + static_cast<std::uint64_t>(bit_offset) > 64) {
        type_resolver_logger().warning("Bitfield member '{}' of {} bit(s) does not fit a 64-bit read — skipping", label,
                                       bit_size);
        return std::nullopt;
    }
    MemberEntry entry;
    entry.type_die = *type;
    entry.byte_offset = *data_bit_offset / 8;
    entry.bitfield = BitfieldInfo(bit_offset, static_cast<int>(bit_size));
    return entry;
}

TypeInfo TypeResolver::array(const Die& die, int depth) const {
    TypeInfo info = make_info(SymbolType::ARRAY);
    TypeInfo element;
    // The element is resolved here for its size alone; its entry is kept so that the caller can
    // resolve the element's layout. Without an element type the size stays 0.
    if (auto element_die = resolve_ref_attribute(reader_, die, DW_AT_type)) {
        info.element_type_die = *element_die;
        element = resolve(*element_die, depth + 1);
    }
    bool has_subrange = false;
    std::int64_t count = 1;
    // Each subrange is one dimension. For int a[3][4] with a 4-byte int the upper bounds are 2 and
    // 3, giving dims 3 and 4, a count of 12, a size of 48 and an array_count of 3.
    for (const Die& child : reader_.children(die)) {
        if (reader_.tag(child) != DW_TAG_subrange_type) {
            continue;
        }
        has_subrange = true;
        std::optional<std::int64_t> dim;
        if (auto upper = reader_.attribute(child, DW_AT_upper_bound); upper && upper->cls == AttrValue::Class::Constant) {
            // A signed form may say -1 (an array of no elements).
            bool is_signed = upper->form == DW_FORM_sdata || upper->form == DW_FORM_implicit_const;
            if (is_signed && upper->sdata < 0) {
                dim = 0;
            } else {
                // The bound is the last index, so the length is one more; the test keeps that
                // addition from overflowing.
                dim = upper->udata >= static_cast<std::uint64_t>(kSizeMax) ? kSizeMax
                                                                           : static_cast<std::int64_t>(upper->udata) + 1;
            }
        } else if (auto n = reader_.unsigned_of(child, DW_AT_count)) {
            dim = static_cast<std::int64_t>(std::min<std::uint64_t>(*n, kSizeMax));
        }
        info.array_dims.push_back(dim);
        // A dimension without a bound makes the total 0, and it stays 0 whatever follows. The
        // dimension is still listed as absent, which tells int a[] apart from an array declared
        // with length 0.
        count = (dim && count != 0) ? saturating_mul(count, *dim) : 0;
    }
    // With no dimension given at all, the size is that of a single element and array_count stays
    // absent.
    if (!has_subrange) {
        count = 1;
    }
    info.size_bytes = saturating_mul(element.size_bytes, count);
    if (!info.array_dims.empty()) {
        info.array_count = info.array_dims.front();
    }
    return info;
}

}  // namespace kelvara::elf
