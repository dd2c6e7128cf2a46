/*
 * Snapshots are taken with state_of before and after an operation and compared with ==. Each
 * channel is copied out of its shared pointer, so a later in-place change to a channel cannot
 * reach back into the earlier snapshot. The remaining helpers build specs and edits with just the
 * fields a test cares about, leaving the others at their defaults.
 */
#pragma once
// Helpers for registry tests: symbols entered without an ELF, and a
// by-value picture of everything a registry holds, to compare before and
// after an operation.
#include "core/variables/channel_registry.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kelvara {

// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stay in the
// namespace of the types they print, not in the testing namespace below.
inline void PrintTo(const CalcDiagnosis& s, std::ostream* os) { *os << "(" << s.status << ", \"" << s.reason << "\")"; }
inline void PrintTo(ChannelHealth h, std::ostream* os) { *os << channel_health_name(h); }

}  // namespace kelvara

namespace kelvara::testing {

struct RegistryState {
    std::vector<Channel> channels;
    std::vector<ElfSymbol> symbols;
    std::optional<std::string> elf_path;
    std::optional<std::string> elf_hash;
    std::optional<std::string> pending_path;

    // Memberwise comparison: a field added to the struct is compared without further work, but
    // state_of must also fill it.
    friend bool operator==(const RegistryState&, const RegistryState&) = default;
    // Prints a summary only. Two states that differ in a path, a hash or a symbol's contents can
    // print the same text and still compare unequal.
    friend std::ostream& operator<<(std::ostream& os, const RegistryState& s) {
        os << s.channels.size() << " channel(s):";
        for (const Channel& c : s.channels) os << " " << c.id << "=" << c.qualified_name;
        return os << "; " << s.symbols.size() << " symbol(s)";
    }
};

inline RegistryState state_of(const ChannelRegistry& reg) {
    RegistryState s;
    for (const ChannelPtr& ch : reg.channels()) s.channels.push_back(*ch);
    s.symbols = reg.list_symbols();
    s.elf_path = reg.elf_path();
    s.elf_hash = reg.elf_hash();
    s.pending_path = reg.pending_elf_path();
    return s;
}

// An acquired channel restored with its symbol data; the symbol enters the
// registry's table when the name is new there.
inline ChannelPtr restore_channel(ChannelRegistry& reg, const std::string& id, const std::string& name,
                                  std::uint64_t address, std::int64_t size = 4,
                                  SymbolType type = SymbolType::UINT32) {
    DetachedChannelSpec spec;
    spec.qualified_name = name;
    spec.address = address;
    spec.size_bytes = size;
    spec.type = type;
    spec.channel_id = id;
    return reg.add_channel_detached(spec);
}

inline ChannelPtr add_calc(ChannelRegistry& reg, const std::string& id, std::vector<std::string> inputs,
                           const std::string& name = {}) {
    CalcChannelSpec spec;
    // Tests that do not care about the name get the id in its place.
    spec.name = name.empty() ? id : name;
    spec.inputs = std::move(inputs);
    spec.channel_id = id;
    return reg.add_calc_channel(spec);
}

inline ChannelEdit visible_edit(bool visible) {
    ChannelEdit e;
    e.visible = visible;
    return e;
}

inline CalcChannelEdit inputs_edit(std::vector<std::string> inputs) {
    CalcChannelEdit e;
    e.inputs = std::move(inputs);
    return e;
}

// Keeps the order of the input, so tests can check ordering as well as membership.
inline std::vector<std::string> ids_of(const std::vector<ChannelPtr>& channels) {
    std::vector<std::string> ids;
    for (const ChannelPtr& c : channels) ids.push_back(c->id);
    return ids;
}

}  // namespace kelvara::testing
