/*
 * Turns the description of a variable given by address into channel specs, a summary sentence and
 * a validation message, then adds the channels. A description is a single value, an array or a bit
 * field, and memory_specs() is the one place that expands it, so the summary and the name check
 * see the same names that would be created. Callers should validate first, because
 * add_memory_channels() takes its specs as they are. Out-of-range type rows and array counts are
 * brought into range rather than refused.
 */
#include "core/variables/memory_variable_form.h"

#include "core/variables/literal_parse.h"

#include <algorithm>
#include <cstdio>

namespace kelvara {

// A type the table does not list gives the default row, so the result can always be shown as a
// selection.
int memory_type_row(SymbolType type) {
    for (std::size_t i = 0; i < MEMORY_TYPES.size(); ++i) {
        if (MEMORY_TYPES[i].type == type) return static_cast<int>(i);
    }
    return DEFAULT_TYPE_ROW;
}

std::vector<std::string> element_names(const std::string& name, int count) {
    std::vector<std::string> names;
    // The clamp keeps a negative count from becoming a huge size_t; the loop then yields no names.
    names.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) names.push_back(name + "[" + std::to_string(i) + "]");
    return names;
}

std::string bytes_text(std::int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

int bitfield_span(int bit_offset, int bit_width) {
    // Bits are counted from the start of the address and rounded up to whole bytes: offset 5 with
    // width 4 ends after 9 bits, and (9 + 7) / 8 gives 2 bytes. The result stays between 1 and
    // MAX_READ_BYTES.
    const int bits = bit_offset + bit_width;
    return std::min(MAX_READ_BYTES, std::max(1, (bits + 7) / 8));
}

std::string address_text(std::uint64_t address) {
    char buffer[32];
    // Pads to eight digits, so 0x100 is written 0x00000100. The cast makes the argument match %llX
    // wherever uint64_t is a different type.
    std::snprintf(buffer, sizeof buffer, "0x%08llX", static_cast<unsigned long long>(address));
    return buffer;
}

namespace {

const MemoryTypeRow& type_row(const MemoryDescription& d) {
    // The row is checked before it is used as an index, so a negative or too large one falls back
    // to the default.
    const int row = d.type_row >= 0 && d.type_row < static_cast<int>(MEMORY_TYPES.size()) ? d.type_row : DEFAULT_TYPE_ROW;
    return MEMORY_TYPES[static_cast<std::size_t>(row)];
}

// Leaves `bitfield` at its default; only the bit field form fills it in.
MemoryChannelSpec spec_of(const std::string& name, std::uint64_t address, SymbolType type, int size) {
    MemoryChannelSpec spec;
    spec.name = name;
    spec.address = address;
    spec.type = type;
    spec.size_bytes = size;
    return spec;
}

// The last byte the description reads.
std::uint64_t last_byte(const MemoryDescription& d) {
    // The result is inclusive, hence the - 1: ten 4-byte elements from 0x20000000 end at
    // 0x20000027. The sum is 64-bit, so a range starting within 32 bits can pass 0xFFFFFFFF
    // without wrapping there, which validate_memory() relies on.
    switch (d.form) {
        case MemoryForm::Bitfield: return d.address + static_cast<std::uint64_t>(bitfield_span(d.bit_offset, d.bit_width)) - 1;
        case MemoryForm::Array:
            return d.address + static_cast<std::uint64_t>(std::max(d.count, 1)) * static_cast<std::uint64_t>(type_row(d).size) - 1;
        case MemoryForm::Single: break;
    }
    return d.address + static_cast<std::uint64_t>(type_row(d).size) - 1;
}

}  // namespace

std::vector<MemoryChannelSpec> memory_specs(const MemoryDescription& d) {
    std::vector<MemoryChannelSpec> specs;
    const MemoryTypeRow& row = type_row(d);
    switch (d.form) {
        case MemoryForm::Bitfield: {
            // The size comes from the bits covered; the chosen type row has no influence on a bit
            // field.
            MemoryChannelSpec spec = spec_of(d.name, d.address, SymbolType::BITFIELD, bitfield_span(d.bit_offset, d.bit_width));
            spec.bitfield = BitfieldInfo(d.bit_offset, d.bit_width);
            specs.push_back(std::move(spec));
            break;
        }
        case MemoryForm::Array: {
            // At least one element always results, which describe_memory() needs for its front()
            // and back().
            const auto names = element_names(d.name, std::clamp(d.count, 1, MAX_ARRAY_COUNT));
            for (std::size_t i = 0; i < names.size(); ++i) {
                // Elements lie back to back: with 4-byte elements from 0x20000100, index 3 is at
                // 0x2000010C.
                specs.push_back(spec_of(names[i], d.address + i * static_cast<std::uint64_t>(row.size), row.type, row.size));
            }
            break;
        }
        case MemoryForm::Single: specs.push_back(spec_of(d.name, d.address, row.type, row.size)); break;
    }
    return specs;
}

std::string describe_memory(const MemoryDescription& d) {
    const MemoryTypeRow& row = type_row(d);
    const std::string label(row.label);
    switch (d.form) {
        case MemoryForm::Bitfield:
            if (d.bit_width == 1) {
                return "Bit " + std::to_string(d.bit_offset) + " of the word at " + address_text(d.address) + ".";
            }
            // Both ends are inclusive: offset 4 with width 3 reads as bits 4–6.
            return "Bits " + std::to_string(d.bit_offset) + "\u2013" + std::to_string(d.bit_offset + d.bit_width - 1) +
                   " (" + std::to_string(d.bit_width) + " bits, unsigned) read from " + address_text(d.address) + ".";
        case MemoryForm::Array: {
            const auto specs = memory_specs(d);
            return std::to_string(specs.size()) + " variables, " + specs.front().name + " \u2026 " + specs.back().name +
                   " \u2014 one " + label + " every " + bytes_text(row.size) + " from " + address_text(d.address) +
                   " to " + address_text(last_byte(d)) + ".";
        }
        case MemoryForm::Single: break;
    }
    return "One " + label + " (" + bytes_text(row.size) + ") at " + address_text(d.address) + ".";
}

std::set<std::string> taken_memory_names(const ChannelRegistry& registry, const std::string& edited_id) {
    std::set<std::string> taken;
    for (const ChannelPtr& channel : registry.channels()) {
        // The channel being edited does not block its own name.
        if (channel->id == edited_id) continue;
        // Both names are reserved, since a channel's display name may differ from its qualified
        // name.
        taken.insert(channel->qualified_name);
        taken.insert(channel->display_name());
    }
    if (const auto symbols = registry.symbols()) {
        for (const auto& [name, symbol] : *symbols) taken.insert(name);
    }
    return taken;
}

// Returns the first problem found, or an empty string when the description can be used. The
// address error is tested before the range, because last_byte() means little without a valid
// address.
std::string validate_memory(const MemoryDescription& d, const std::string& address_error,
                            const std::set<std::string>& taken) {
    if (d.name.empty()) return "Enter a name for the variable.";
    if (d.name.find('/') != std::string::npos) return "A name cannot contain '/'.";
    // rfind with position 0 can match only at the start, so the prefixes are allowed later in a
    // name.
    if (d.name.rfind(CALC_PREFIX, 0) == 0 || d.name.rfind(CONST_PREFIX, 0) == 0) {
        return "'calc:' and 'const:' are reserved prefixes.";
    }
    // This one reason is passed on because it tells the user what to change; any other address
    // error becomes the general prompt with an example.
    if (address_error == ADDRESS_TOO_HIGH_TEXT) return std::string(ADDRESS_TOO_HIGH_TEXT) + ".";
    if (!address_error.empty()) return "Enter an address, e.g. 0x20000100.";
    if (last_byte(d) > MAX_TARGET_ADDRESS) {
        return "The variables would reach past 0xFFFFFFFF, the end of the target's 32-bit address space.";
    }
    std::vector<std::string> clashes;
    bool more = false;
    for (const MemoryChannelSpec& spec : memory_specs(d)) {
        if (!taken.count(spec.name)) continue;
        // Three names are listed; a fourth clash only sets the mark for more and ends the search.
        if (clashes.size() == 3) {
            more = true;
            break;
        }
        clashes.push_back(spec.name);
    }
    if (clashes.empty()) return {};
    std::string text = "Already the name of another variable: ";
    for (std::size_t i = 0; i < clashes.size(); ++i) text += (i ? ", " : "") + clashes[i];
    return text + (more ? "\u2026" : "") + ".";
}

}  // namespace kelvara

namespace kelvara {

// Adds all the channels or none. An empty `create` means the registry's own add_memory_channel();
// a custom one must register its channel in this registry, since the rollback removes by id.
std::vector<ChannelPtr> add_memory_channels(ChannelRegistry& registry, const std::vector<MemoryChannelSpec>& specs,
                                            const MemoryChannelCreator& create) {
    std::vector<ChannelPtr> created;
    // Reserved up front so that push_back cannot fail on allocation after a channel was added,
    // which would leave that channel out of the rollback.
    created.reserve(specs.size());
    try {
        for (const MemoryChannelSpec& spec : specs) {
            created.push_back(create ? create(registry, spec) : registry.add_memory_channel(spec));
        }
    } catch (...) {
        // Only channels added by this call are removed, and the original exception then goes on to
        // the caller.
        for (const ChannelPtr& channel : created) registry.remove_channel(channel->id);
        throw;
    }
    return created;
}

}  // namespace kelvara
