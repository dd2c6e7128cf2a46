/*
 * Expands each described variable into map entries for itself, its members and its array elements.
 * describe() reduces a DWARF entry to name, address and type; add() starts a recursion in which
 * expand() hands aggregates and arrays to their own methods, which call it again one level deeper.
 * Finished symbols wait in a batch before they move to the map, so name checks must look in both
 * places. Resolved types and entry counts are cached by type offset. take() gives the map away and
 * must come last.
 */
#include "core/elf/symbol_builder.h"

#include "core/elf/dwarf_refs.h"
#include "shared/program/log.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <span>
#include <string_view>

namespace kelvara::elf {
namespace {

const log::Logger& symbol_builder_logger() {
    static const auto log = log::get_logger("core.elf.parser");
    return log;
}

// Entries that wait to go into the map together.
constexpr std::size_t kBatch = 256;

// Elements of an array must fit the 32-bit address space of the target.
constexpr std::uint64_t kAddressSpace = 1ull << 32;

bool is_aggregate(SymbolType type) { return type == SymbolType::STRUCT || type == SymbolType::UNION; }

// Any sum past the limit becomes limit + 1, which callers read as "too many". With a limit of 100,
// 60 + 40 stays 100 and 60 + 50 gives 101. Comparing b with limit - a keeps the addition itself
// from wrapping.
std::size_t saturating_add(std::size_t a, std::size_t b, std::size_t limit) {
    return (a > limit || b > limit - a) ? limit + 1 : a + b;
}

// An overflowing product turns into the largest value, so it fails the size checks instead of
// wrapping to a small number that passes.
std::uint64_t product_or_max(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

// parent + separator + part + closing, built with one allocation.
std::string joined(std::string_view parent, std::string_view separator, std::string_view part,
                   std::string_view closing) {
    std::string out;
    out.reserve(parent.size() + separator.size() + part.size() + closing.size());
    out.append(parent).append(separator).append(part).append(closing);
    return out;
}

// The inner dimensions' element type as an array of its own.
TypeInfo inner_array(const TypeInfo& outer, std::int64_t stride) {
    // For a 4-byte element and dimensions [2][3], the row type has dimensions [3], a count of 3
    // and a size of 12, the stride passed in. The outer type needs at least two dimensions, since
    // the first of the remaining ones is read.
    TypeInfo inner;
    inner.symbol_type = SymbolType::ARRAY;
    inner.size_bytes = stride;
    inner.array_dims.assign(outer.array_dims.begin() + 1, outer.array_dims.end());
    inner.array_count = inner.array_dims.front();
    inner.element_type_die = outer.element_type_die;
    return inner;
}

}  // namespace

std::optional<std::uint32_t> static_address(const DwarfReader& reader, const Die& variable) {
    auto location = reader.attribute(variable, DW_AT_location);
    if (!location || location->cls != AttrValue::Class::Block) {
        return std::nullopt;
    }
    const auto& b = location->block;
    // The expression must start with DW_OP_addr and hold four address bytes after the opcode.
    if (b.size() < 5 || b[0] != DW_OP_addr) {
        return std::nullopt;
    }
    // The address is little-endian: bytes 10 00 00 20 give 0x20000010. Each byte is widened to
    // unsigned first, because 0x80 or more shifted by 24 would not fit a signed int.
    return static_cast<std::uint32_t>(b[1]) | static_cast<std::uint32_t>(b[2]) << 8 |
           static_cast<std::uint32_t>(b[3]) << 16 | static_cast<std::uint32_t>(b[4]) << 24;
}

SymbolBuilder::SymbolBuilder(const DwarfReader& reader, std::string path, std::string hash, std::size_t max_entries)
    : reader_(reader), resolver_(reader), path_(std::move(path)), hash_(std::move(hash)), max_entries_(max_entries) {
    pending_.reserve(kBatch);
}

// A definition may leave its name and type to the declaration that DW_AT_specification points to,
// so both fall back to it. The address is taken from the definition alone.
std::optional<SymbolBuilder::Variable> SymbolBuilder::describe(const Die& variable) const {
    std::optional<Die> declaration = resolve_ref_attribute(reader_, variable, DW_AT_specification);
    auto name = reader_.name_of(variable);
    if (!name && declaration) {
        name = reader_.name_of(*declaration);
    }
    if (!name) {
        return std::nullopt;
    }
    auto address = static_address(reader_, variable);
    // Address 0 is treated like a missing address, and the variable is left out.
    if (!address || *address == 0) {
        return std::nullopt;
    }
    std::optional<Die> type = resolve_ref_attribute(reader_, variable, DW_AT_type);
    if (!type && declaration) {
        type = resolve_ref_attribute(reader_, *declaration, DW_AT_type);
    }
    if (!type) {
        return std::nullopt;
    }
    return Variable{std::string(*name), *address, *type};
}

void SymbolBuilder::reserve_for(const std::vector<Variable>& variables) {
    std::size_t total = 0;
    for (const Variable& v : variables) {
        // Sums the expected entries so the map can be sized once. The sum may saturate at
        // max_entries_ + 1, which the min() below brings back to the limit.
        total = saturating_add(total, entries_of_die(v.type, max_entries_, 0), max_entries_);
    }
    symbols_.reserve(std::min(total, max_entries_));
}

void SymbolBuilder::add(const Variable& variable) { expand(variable.name, variable.address, resolved(variable.type), 0); }

ElfSymbol SymbolBuilder::make_symbol(std::string name, std::uint64_t address, const TypeInfo& type) const {
    ElfSymbol symbol;
    symbol.qualified_name = std::move(name);
    symbol.address = address;
    symbol.size_bytes = type.size_bytes;
    symbol.type = type.symbol_type;
    symbol.elf_path = path_;
    symbol.elf_hash = hash_;
    return symbol;
}

void SymbolBuilder::enter(ElfSymbol symbol) {
    pending_.push_back(std::move(symbol));
    if (pending_.size() >= kBatch) {
        flush();
    }
}

void SymbolBuilder::flush() {
    symbols_.insert_or_assign_all(pending_);
    // Clearing keeps the vector's storage, so the reservation made in the constructor serves the
    // following batches too.
    pending_.clear();
}

// A symbol may still be waiting in the batch, so looking in the map alone would miss the most
// recent ones.
bool SymbolBuilder::entered(const std::string& name) const {
    if (symbols_.contains(name)) {
        return true;
    }
    return std::any_of(pending_.begin(), pending_.end(),
                       [&](const ElfSymbol& item) { return item.qualified_name == name; });
}

SymbolMap SymbolBuilder::take() {
    // Without this, the symbols still in the last, partly filled batch would be lost.
    flush();
    return std::move(symbols_);
}

// Children are entered before the symbol that holds them, because the holder's own entry is built
// up while they are expanded and entered at the end.
void SymbolBuilder::expand(std::string name, std::uint64_t address, const TypeInfo& type, int depth) {
    if (depth > MAX_EXPANSION_DEPTH) {
        symbol_builder_logger().warning("'{}' is nested more than {} levels deep — not expanded further", name,
                                        MAX_EXPANSION_DEPTH);
        return;
    }
    // The cheap upper bound is checked first. If it is below the limit, the map's size is too, and
    // no flush is needed; otherwise the batch is written out so that the test below sees the true
    // size.
    if (entries_at_most() >= max_entries_) {
        flush();  // the exact count
    }
    if (symbols_.size() >= max_entries_) {
        // One warning covers the whole build, as each later name would otherwise repeat it.
        if (!budget_warned_) {
            budget_warned_ = true;
            symbol_builder_logger().warning("The symbol map reached {} entries — '{}' and what follows are left out",
                                            max_entries_, name);
        }
        return;
    }
    if (is_aggregate(type.symbol_type)) {
        expand_members(std::move(name), address, type, depth);
        return;
    }
    ElfSymbol symbol = make_symbol(std::move(name), address, type);
    if (type.symbol_type == SymbolType::ARRAY) {
        const std::size_t count = expand_elements(symbol.qualified_name, address, type, depth);
        // Zero means the elements were not expanded; the array still gets its own entry and
        // array_count, but no children.
        if (count > 0) {
            symbol.children = ChildNames::indexed(symbol.qualified_name, count);
        }
        symbol.array_count = type.array_count;
    } else {
        symbol.bitfield = type.bitfield;
        symbol.enum_values = type.enum_values;
        symbol.enum_type_name = type.enum_type_name;
        symbol.enum_signed = type.enum_signed;
    }
    enter(std::move(symbol));
}

// The first anonymous struct under a parent becomes "__struct", the next "__struct_2", then
// "__struct_3". This depends on expand_members() finishing one member before it names the next, so
// that the earlier name can be found in the batch or the map.
std::string SymbolBuilder::anonymous_name(const std::string& parent, SymbolType kind) const {
    const std::string base = kind == SymbolType::STRUCT ? "__struct" : "__union";
    std::string candidate = base;
    for (int n = 2; entered(joined(parent, ".", candidate, "")); ++n) {
        candidate = base + "_" + std::to_string(n);
    }
    return candidate;
}

void SymbolBuilder::expand_members(std::string name_in, std::uint64_t address, const TypeInfo& type, int depth) {
    ElfSymbol aggregate = make_symbol(std::move(name_in), address, type);
    // The name lives in the aggregate, which stays in place until it is moved into the batch as
    // the last step.
    const std::string& name = aggregate.qualified_name;
    // Each child's name past the aggregate's own: ".member".
    std::vector<std::string> endings;
    endings.reserve(type.members.size());
    for (const MemberEntry& member : type.members) {
        const TypeInfo* member_type_ptr = &resolved(member.type_die);
        TypeInfo bitfield_type;
        // The resolved type is shared through the cache, so a bitfield gets its own copy to
        // change. Other members skip the copy.
        if (member.bitfield) {
            bitfield_type = *member_type_ptr;
            member_type_ptr = &bitfield_type;
        }
        const TypeInfo& member_type = *member_type_ptr;
        if (member.bitfield) {
            bitfield_type.bitfield = member.bitfield;
            // Whole bytes from the start of the storage to the field's last bit: offset 5 and
            // width 6 give (5 + 6 + 7) / 8 = 2.
            bitfield_type.size_bytes = (member.bitfield->bit_offset() + member.bitfield->bit_width() + 7) / 8;
        }
        std::string member_name;
        if (member.name) {
            member_name = *member.name;
        } else if (is_aggregate(member_type.symbol_type)) {
            member_name = anonymous_name(name, member_type.symbol_type);
        } else {
            symbol_builder_logger().warning(
                "Anonymous member of '{}' resolved to non-aggregate type {} — skipping (nothing to surface)", name,
                symbol_type_name(member_type.symbol_type));
            // Leaving before an ending is recorded keeps the skipped member out of the children
            // list.
            continue;
        }
        endings.push_back(joined(".", member_name, "", ""));
        expand(joined(name, endings.back(), "", ""), address + static_cast<std::uint64_t>(member.byte_offset),
               member_type, depth + 1);
    }
    aggregate.children = ChildNames(name, endings);
    enter(std::move(aggregate));
}

// Expands the first dimension only and returns its count, or 0 when the array has to stay whole.
// Further dimensions are handled by the recursion: "a[2][3]" yields "a[0]" and "a[1]", each an
// array of three.
std::size_t SymbolBuilder::expand_elements(const std::string& name, std::uint64_t address, const TypeInfo& type,
                                           int depth) {
    // Read in place: arrays are expanded once per instance, so nothing here
    // copies the type.
    const std::optional<std::int64_t> only_count = type.array_count;
    std::span<const std::optional<std::int64_t>> dims(type.array_dims);
    if (dims.empty() && type.array_count) {
        // A type with a count but no dimension list is treated as one-dimensional. The span points
        // at the local above, which lives until the method returns.
        dims = std::span<const std::optional<std::int64_t>>(&only_count, 1);
    }
    if (dims.empty() || !dims.front() || *dims.front() <= 0 || !type.element_type_die) {
        return 0;
    }
    const TypeInfo* element = &resolved(*type.element_type_die);
    if (element->size_bytes <= 0) {
        return 0;
    }
    std::int64_t stride = element->size_bytes;
    // The stride is the size of one step of the first index: 4-byte elements in [2][3][4] give 4 *
    // 3 * 4 = 48. An unknown, nonpositive or overflowing dimension prevents expansion.
    for (std::size_t i = 1; i < dims.size(); ++i) {
        if (!dims[i] || *dims[i] <= 0 || __builtin_mul_overflow(stride, *dims[i], &stride)) {
            return 0;
        }
    }
    const auto count = static_cast<std::uint64_t>(*dims.front());
    const std::uint64_t span = product_or_max(count, static_cast<std::uint64_t>(stride));
    // Testing the span alone first keeps the sum after it from wrapping when the product was
    // capped at the 64-bit maximum. An array that ends exactly at 4 GiB still passes.
    if (span > kAddressSpace || address + span > kAddressSpace) {
        symbol_builder_logger().warning(
            "Array '{}' of {} element(s) exceeds the 32-bit address space — elements not expanded", name, count);
        return 0;
    }
    TypeInfo inner;
    if (dims.size() > 1) {  // the dimensions are the type's own
        inner = inner_array(type, stride);
        element = &inner;
    }
    // Judged on the batch's upper bound first: when the elements fit that,
    // they fit the exact count too.
    bool fits = elements_fit(count, *element, entries_at_most(), depth);
    if (!fits) {
        flush();
        fits = elements_fit(count, *element, symbols_.size(), depth);
    }
    if (!fits) {
        symbol_builder_logger().warning(
            "Array '{}' of {} element(s) is not expanded: the symbol map would pass {} entries", name, count,
            max_entries_);
        return 0;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        // The largest 64-bit number has 20 digits, so the buffer always suffices and the result of
        // to_chars needs no error check.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, i).ptr;
        expand(joined(name, "[", std::string_view(digits, static_cast<std::size_t>(end - digits)), "]"),
               address + i * static_cast<std::uint64_t>(stride), *element, depth + 1);
    }
    return static_cast<std::size_t>(count);
}

bool SymbolBuilder::elements_fit(std::uint64_t count, const TypeInfo& element, std::size_t entries, int depth) {
    const std::size_t room = max_entries_ > entries ? max_entries_ - entries : 0;
    // The count saturates at room + 1. With 600 entries of room, 99 elements of 6 entries (594)
    // fit; 100 elements (600) do not, as nothing would remain for the array itself.
    const std::size_t per_element = entries_of(element, room, depth + 1);
    // The elements plus the array's own entry must fit.
    return product_or_max(count, per_element) < room;
}

// Callers hold the returned reference while the recursion resolves and caches more types, so
// types_ must be a container that keeps its elements in place on insertion. If resolving throws,
// nothing is cached.
const TypeInfo& SymbolBuilder::resolved(const Die& type_die) {
    auto it = types_.find(type_die.offset);
    if (it == types_.end()) {
        it = types_.emplace(type_die.offset, resolver_.resolve_from_die(type_die)).first;
    }
    return it->second;
}

std::size_t SymbolBuilder::entries_of_die(const Die& type_die, std::size_t limit, int depth) {
    auto it = entry_counts_.find(type_die.offset);
    // A cached count may have been found under a larger limit and exceed the present one; callers
    // saturate it when they add or multiply.
    if (it != entry_counts_.end()) {
        return it->second;
    }
    std::size_t count = entries_of(resolved(type_die), limit, depth);
    if (count <= limit) {  // a saturated count depends on the limit: not kept
        entry_counts_.emplace(type_die.offset, count);
    }
    return count;
}

// Predicts how many entries expand() will produce, without building names. A struct of two ints
// and an int[3] counts 1 + 1 + 1 + 4 = 7. Beyond the depth limit the answer is 0, since expand()
// drops such levels.
std::size_t SymbolBuilder::entries_of(const TypeInfo& type, std::size_t limit, int depth) {
    if (depth > MAX_EXPANSION_DEPTH) {
        return 0;
    }
    std::size_t total = 1;
    if (is_aggregate(type.symbol_type)) {
        for (const MemberEntry& member : type.members) {
            total = saturating_add(total, entries_of_die(member.type_die, limit, depth + 1),
                                   limit);
            if (total > limit) {
                return total;
            }
        }
    } else if (type.symbol_type == SymbolType::ARRAY && type.element_type_die && !type.array_dims.empty()) {
        // One unusable dimension leaves the array as a single entry, matching expand_elements().
        for (const auto& dim : type.array_dims) {
            if (!dim || *dim <= 0) {
                return total;
            }
        }
        // Each dimension adds its rows' own entries: 1 + d0 * (1 + d1 * leaf).
        std::size_t entries = entries_of_die(*type.element_type_die, limit, depth + 1);
        // Works from the innermost dimension outwards: for int a[2][3] the leaf is 1, a row is 1 +
        // 3 * 1 = 4 and the whole is 1 + 2 * 4 = 9.
        for (auto dim = type.array_dims.rbegin(); dim != type.array_dims.rend(); ++dim) {
            std::uint64_t rows = product_or_max(static_cast<std::uint64_t>(**dim), entries);
            // The 64-bit product is compared with the limit before the cast, so it cannot lose
            // high bits where size_t is narrower.
            entries = rows > limit ? limit + 1 : saturating_add(1, static_cast<std::size_t>(rows), limit);
        }
        total = entries;
    }
    return total;
}

}  // namespace kelvara::elf
