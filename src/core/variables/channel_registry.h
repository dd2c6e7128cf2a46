#pragma once
// The model of one target core: the symbol table of one loaded ELF and the
// channels the user created, in creation order.
//
// Edited on the user-interface thread while the processing thread and the
// calculated-variable engine read it: every edit, and every commit or discard
// of a pending ELF, checks that it runs there; load_elf, which only reads an
// ELF into the pending load, may run on a worker while nothing else touches
// the pending load. One lock guards every field; every public operation,
// readers included, takes it, copies or swaps what it needs and lets go
// before it logs or parses anything. Channels are immutable once stored (an
// edit stores a new one), so a reader may keep the pointers it was given; the
// symbol table is handed out as an immutable snapshot.
//
// Every operation checks before it changes anything: a failure leaves the
// registry exactly as it was.
#include "core/elf/parser.h"
#include "core/variables/calc_graph.h"
#include "shared/json/ordered_map.h"
#include "shared/records/channel.h"
#include "shared/threading/synchronized.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kelvara {

// A channel's state against the symbols. Only OK channels are acquired.
enum class ChannelHealth {
    OK,               // the symbol is there at the channel's address
    ADDRESS_CHANGED,  // the symbol is there at another address
    MISSING,          // no such symbol, or the channel has no source
};

// "OK", "ADDRESS_CHANGED", "MISSING".
std::string_view channel_health_name(ChannelHealth health);

// The health of an acquired channel judged under `name` against `symbols`:
// MISSING without that name, ADDRESS_CHANGED when the channel's source symbol
// lies at another address, else OK (size and kind are not compared).
ChannelHealth health_against(const Channel& ch, const std::string& name, const elf::SymbolMap& symbols);

// A channel restored with its saved symbol data, or defined by address.
struct DetachedChannelSpec {
    std::string qualified_name;
    std::uint64_t address = 0;
    std::int64_t size_bytes = 0;
    SymbolType type = SymbolType::UNKNOWN;
    std::optional<BitfieldInfo> bitfield;
    std::string alias;
    std::optional<std::string> channel_id;
    std::string color;
    // A variable the user defined by address: never entered into the symbols,
    // never judged or renamed by an ELF load.
    bool user_defined = false;
};

// A variable the user defines by address.
struct MemoryChannelSpec {
    std::string name;
    std::uint64_t address = 0;
    std::int64_t size_bytes = 4;
    SymbolType type = SymbolType::UINT32;
    std::optional<BitfieldInfo> bitfield;
    std::optional<std::string> channel_id;
    std::string color;
};

// An edit of a user-defined variable. The bit field is always replaced
// (absent turns a field back into a whole variable).
struct MemoryChannelEdit {
    std::optional<std::string> name;
    std::optional<std::uint64_t> address;
    std::optional<std::int64_t> size_bytes;
    std::optional<SymbolType> type;
    std::optional<BitfieldInfo> bitfield;
};

struct CalcChannelSpec {
    std::string name;
    std::vector<std::string> inputs;
    std::vector<ProcessorConfig> stages;
    std::optional<std::string> channel_id;
    std::string color;
    bool hidden = false;
};

struct CalcChannelEdit {
    std::optional<std::string> name;
    std::optional<std::vector<std::string>> inputs;
    std::optional<std::vector<ProcessorConfig>> stages;
};

// Presentation and switch fields any channel may change; absent fields stay.
struct ChannelEdit {
    std::optional<std::string> alias;
    std::optional<std::string> color;
    std::optional<bool> active;
    std::optional<bool> visible;
    std::optional<ValueAliases> value_aliases;
};

using HealthMap = OrderedMap<std::string, ChannelHealth>;

class ChannelRegistry {
public:
    explicit ChannelRegistry(int core_id);
    ChannelRegistry(const ChannelRegistry&) = delete;
    ChannelRegistry& operator=(const ChannelRegistry&) = delete;

    int core_id() const { return core_id_; }
    std::optional<std::string> elf_path() const;
    std::optional<std::string> elf_hash() const;
    // The ELF read by load_elf and not yet committed or discarded.
    bool has_pending_elf() const;
    std::optional<std::string> pending_elf_path() const;

    // ---- creating and editing channels (each returns the channel it made or changed)

    // An acquired channel of a committed symbol, found under either spelling
    // of anonymous members. LookupError "Unknown symbol: {name}".
    ChannelPtr add_channel(const std::string& qualified_name, const std::string& alias = {},
                           const std::optional<std::string>& channel_id = {}, const std::string& color = {});
    // An acquired channel from given symbol data. Never fails.
    ChannelPtr add_channel_detached(const DetachedChannelSpec& spec);
    // ValueError "A variable needs a name" for a blank name.
    ChannelPtr add_memory_channel(const MemoryChannelSpec& spec);
    // LookupError for an unknown id; ValueError when the channel is not user-defined.
    ChannelPtr update_memory_channel(const std::string& channel_id, const MemoryChannelEdit& edit);
    // Binds an acquired channel to another symbol, keeping its identity.
    ChannelPtr repoint_channel(const std::string& channel_id, const std::string& qualified_name);
    // True when the channel was there.
    bool remove_channel(const std::string& channel_id);
    // CalcDependencyError when the inputs would form a cycle.
    ChannelPtr add_calc_channel(const CalcChannelSpec& spec);
    ChannelPtr update_calc_channel(const std::string& channel_id, const CalcChannelEdit& edit);
    ChannelPtr add_constant_channel(const std::string& name, double value,
                                    const std::optional<std::string>& channel_id = {}, const std::string& color = {},
                                    bool hidden = false);
    ChannelPtr update_constant_channel(const std::string& channel_id, const std::optional<std::string>& name,
                                       std::optional<double> value);
    // Null when the id is unknown (nothing happens then).
    ChannelPtr set_hidden(const std::string& channel_id, bool hidden);
    // LookupError for an unknown id.
    ChannelPtr edit_channel(const std::string& channel_id, const ChannelEdit& edit);

    // ---- queries

    ChannelPtr channel(const std::string& channel_id) const;  // null when unknown
    std::vector<ChannelPtr> channels() const;                 // registry order
    ChannelMap channel_map() const;
    std::shared_ptr<const elf::SymbolMap> symbols() const;
    std::vector<ElfSymbol> list_symbols() const;
    std::vector<ChannelPtr> memory_channels() const;
    std::vector<ChannelPtr> calc_channels() const;
    std::vector<ChannelPtr> constant_channels() const;
    // LookupError for an unknown id.
    ChannelHealth health_of(const std::string& channel_id) const;
    // Not derived, visible and OK, in registry order.
    std::vector<ChannelPtr> active_channels() const;
    // The words of the active channels, each once, at its first occurrence.
    std::vector<std::uint64_t> addresses() const;
    CalcDiagnosis calc_status(const std::string& channel_id) const;
    OrderedMap<std::string, CalcDiagnosis> calc_statuses() const;
    // The cycle text when `inputs` would make `channel_id` (existing or not)
    // depend on itself, else absent. Changes nothing.
    std::optional<std::string> calc_inputs_error(const std::string& channel_id,
                                                 const std::vector<std::string>& inputs) const;
    std::vector<ChannelPtr> calc_users(const std::string& channel_id, bool transitive = false) const;
    std::vector<std::string> unused_channel_ids(const std::unordered_set<std::string>& plotted) const;

    // ---- ELF reconciliation

    // Reads the ELF (outside the lock) and reports each acquired channel's
    // health against it, as a pending load replacing any earlier one. Changes
    // no channel. A read failure propagates and leaves everything as it was.
    HealthMap load_elf(const std::string& path);
    // Commits the pending load; confirmed channels take the new symbols.
    // Any other channel whose source is the new symbol of its name (same
    // address, kind and bit field) takes that symbol's enumeration: names
    // and signedness. StateError without a pending load.
    void apply_pending_elf(const std::vector<std::string>& confirmed_ids);
    // Commits only the pending symbols and renames; every source stays where
    // it reads, taking the enumeration as apply_pending_elf does.
    void adopt_pending_symbols_only();
    void discard_pending_elf();
    // Makes the symbols agree with these channels' current addresses.
    void pin_current_addresses(const std::vector<std::string>& channel_ids);

private:
    struct PendingRename {
        std::string from;
        std::string to;
    };
    struct PendingLoad {
        std::shared_ptr<elf::SymbolMap> symbols;
        std::string path;
        std::string hash;
        OrderedMap<std::string, PendingRename> renames;  // by channel id
    };

    // Every field of the registry, reached only under its lock.
    struct Tables {
        std::optional<std::string> elf_path;
        std::optional<std::string> elf_hash;
        std::shared_ptr<elf::SymbolMap> symbols = std::make_shared<elf::SymbolMap>();
        ChannelMap channels;
        std::optional<PendingLoad> pending;

        // LookupError for an unknown id.
        ChannelPtr require(const std::string& channel_id) const;
        ChannelPtr store(Channel ch);
        // The symbol table to change in place, copied first while a snapshot
        // of it is held.
        elf::SymbolMap& writable_symbols();
        ChannelHealth health(const Channel& ch) const;
    };

    // Applies the pending renames to the channels still under their old
    // names; returns the log lines to write once the lock is released.
    std::vector<std::string> apply_renames(Tables& tables) const;

    const int core_id_;
    Synchronized<Tables> tables_;
};

}  // namespace kelvara
