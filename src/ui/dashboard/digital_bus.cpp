/*
 * Groups the narrow fields of a plot's member list by the struct or union they belong to, and
 * works out how their bits combine. compute_bus_groups looks up each id, drops channels that are
 * too wide or have no container, and collects the rest by parent name. Parents left with two or
 * more members become groups, and member_bits then adds a bit layout where the members allow one.
 * bus_member_share is the arithmetic counterpart: given an offset and width from that layout, it
 * places one value so that the shares can be added up. Nothing is kept between calls.
 */
#include "ui/dashboard/digital_bus.h"

#include "core/variables/channel_registry.h"

#include <algorithm>
#include <cmath>

namespace kelvara::ui {

namespace {

struct BusParent {
    std::string name;
    // A view is enough here because it only ever points at the BUS_KIND constants, which outlive
    // every call.
    std::string_view kind;
};

std::string last_segment(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

// The container a channel is a field of, or absent.
std::optional<BusParent> bus_parent(const elf::SymbolMap& symbols, const Channel& channel) {
    if (channel.is_derived() || channel.user_defined || !channel.source) return std::nullopt;
    const std::string& name = channel.qualified_name;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    // Union is the cautious starting kind, since member_bits refuses to combine anything but a
    // struct.
    BusParent parent{name.substr(0, dot), BUS_KIND_UNION};
    if (const ElfSymbol* sym = symbols.find(parent.name)) {
        if (sym->type != SymbolType::STRUCT && sym->type != SymbolType::UNION) return std::nullopt;
        // A matching prefix is not enough: a known parent must list the channel's full name among
        // its children.
        if (std::find(sym->children.begin(), sym->children.end(), name) == sym->children.end()) return std::nullopt;
        parent.kind = sym->type == SymbolType::STRUCT ? BUS_KIND_STRUCT : BUS_KIND_UNION;
        return parent;
    }
    // Without a symbol table only an anonymous struct's own spellings say
    // "struct": a shared prefix nobody can verify never yields a combined value.
    const std::string seg = last_segment(parent.name);
    // For example "cfg._s.enable" has the parent "cfg._s", whose last segment "_s" marks a struct.
    if (seg == "_s" || seg == "__struct") parent.kind = BUS_KIND_STRUCT;
    return parent;
}

// Where each member's bits sit in the bus's combined number, or absent when
// the members do not combine (a union, a member without a bit field, a gap
// between the bytes read, or more bytes than one read covers).
std::optional<std::vector<std::pair<int, int>>> member_bits(const std::vector<const Channel*>& members,
                                                            std::string_view kind) {
    if (kind != BUS_KIND_STRUCT) return std::nullopt;
    std::vector<std::uint64_t> addresses;
    for (const Channel* ch : members) {
        if (!ch->source || !ch->source->bitfield) return std::nullopt;
        addresses.push_back(ch->source->read_address);
    }
    std::sort(addresses.begin(), addresses.end());
    // Members sharing a byte count once: reads at 0x20, 0x21 and 0x20 leave two addresses, which
    // pass as consecutive.
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    for (std::size_t i = 1; i < addresses.size(); ++i) {
        if (addresses[i] != addresses[i - 1] + 1) return std::nullopt;
    }
    if (addresses.size() > static_cast<std::size_t>(MAX_READ_BYTES)) return std::nullopt;
    // front() needs at least one member; the caller passes groups of two or more.
    const std::uint64_t lowest = addresses.front();
    std::vector<std::pair<int, int>> out;
    out.reserve(members.size());
    for (const Channel* ch : members) {
        const BitfieldInfo& bits = *ch->source->bitfield;
        const int byte = static_cast<int>(ch->source->read_address - lowest);
        // The lowest address supplies the least significant bits: with lowest 0x20, a 2-bit field
        // read at 0x21 with bit offset 3 yields (11, 2).
        out.emplace_back(bits.bit_offset() + byte * 8, bits.bit_width());
    }
    return out;
}

}  // namespace

double bus_member_share(double value, int offset, int width) {
    if (!std::isfinite(value)) return value;
    const double modulus = std::ldexp(1.0, std::clamp(width, 1, 64));
    // fmod keeps the sign of its input, hence the correction below. For -1 in 2 bits the modulus
    // is 4, so -1 becomes 3, and an offset of 3 gives 24.
    double low = std::fmod(std::nearbyint(value), modulus);
    if (low < 0.0) low += modulus;
    return std::ldexp(low, offset);
}

std::optional<std::int64_t> channel_bit_width(const Channel& channel) {
    if (!channel.source) return std::nullopt;
    if (channel.source->bitfield) return channel.source->bitfield->bit_width();
    return channel.source->symbol.size_bytes * 8;
}

std::vector<DigitalBusGroup> compute_bus_groups(const ChannelMap& channels, const elf::SymbolMap& symbols,
                                                const std::vector<std::string>& member_ids) {
    struct Pending {
        BusParent parent;
        std::vector<const Channel*> members;
    };
    std::vector<Pending> pending;
    for (const std::string& id : member_ids) {
        const ChannelPtr* found = channels.find(id);
        if (!found || !*found) continue;
        const Channel& ch = **found;
        const std::optional<std::int64_t> width = channel_bit_width(ch);
        // The limit is exclusive, so a plain one-byte field with its 8 bits stays out.
        if (!width || *width >= GROUP_MAX_BITS) continue;
        std::optional<BusParent> parent = bus_parent(symbols, ch);
        if (!parent) continue;
        // A linear search over a vector keeps parents in order of first appearance. The first
        // member's kind serves the whole group, since bus_parent derives it from the parent name
        // and symbols alone.
        auto it = std::find_if(pending.begin(), pending.end(),
                               [&](const Pending& p) { return p.parent.name == parent->name; });
        if (it == pending.end()) {
            pending.push_back({std::move(*parent), {&ch}});
        } else {
            it->members.push_back(&ch);
        }
    }
    std::vector<DigitalBusGroup> out;
    for (const Pending& p : pending) {
        if (p.members.size() < 2) continue;
        DigitalBusGroup group;
        group.parent_name = p.parent.name;
        group.label = last_segment(p.parent.name);
        group.kind = std::string(p.parent.kind);
        for (const Channel* ch : p.members) group.member_ids.push_back(ch->id);
        // Walks the same member list as the ids above, so entry i of both describes the same
        // channel.
        group.member_bits = member_bits(p.members, p.parent.kind);
        out.push_back(std::move(group));
    }
    return out;
}

std::vector<DigitalBusGroup> compute_bus_groups(const ChannelRegistry& registry,
                                                const std::vector<std::string>& member_ids) {
    // Holding the shared pointer keeps the symbol table alive during the grouping. Without a table
    // an empty map is used, and bus_parent judges by names alone.
    const std::shared_ptr<const elf::SymbolMap> symbols = registry.symbols();
    const elf::SymbolMap empty;
    return compute_bus_groups(registry.channel_map(), symbols ? *symbols : empty, member_ids);
}

}  // namespace kelvara::ui
