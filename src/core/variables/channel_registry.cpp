/*
 * Holds a core's channels and symbol table behind one lock, and carries out the edits and queries
 * on them. An edit copies the stored channel or builds a new one, checks it, changes the copy and
 * hands it to `store`, which swaps the pointer kept under that id; pointers given out earlier go
 * on showing the old values. Queries that need only channels copy the map of pointers under the
 * lock and do their filtering or graph walk on that copy. Those that judge health hold the lock
 * throughout, so that channels and symbols belong to the same moment.
 */
#include "core/variables/channel_registry.h"

#include "core/elf/name_aliases.h"
#include "shared/program/log.h"
#include "shared/threading/thread_contract.h"

#include <fmt/format.h>

#include <algorithm>

namespace kelvara {
namespace {

const log::Logger& channel_registry_logger() {
    static const auto log = log::get_logger("core.channel_registry");
    return log;
}

// Text that is empty or all whitespace gives an empty string, and whitespace inside the text
// stays. For " a b " the first kept index is 1 and the last is 3, so 3 - 1 + 1 = 3 characters are
// taken: "a b".
std::string trimmed(const std::string& text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Returns the trimmed name, so callers must store the result and not the text they passed in. It
// throws before its callers have stored anything.
std::string blank_checked_name(const std::string& name) {
    std::string name_t = trimmed(name);
    if (name_t.empty()) throw ValueError("A variable needs a name");
    return name_t;
}

// `keep` is a plain function pointer, so the lambdas passed in cannot capture anything. Callers
// pass a temporary map copy that lives until the call ends, which lets the walk run without the
// lock.
std::vector<ChannelPtr> select(const ChannelMap& channels, bool (*keep)(const Channel&)) {
    std::vector<ChannelPtr> out;
    for (const auto& [id, ch] : channels) {
        if (keep(*ch)) out.push_back(ch);
    }
    return out;
}

}  // namespace

std::string_view channel_health_name(ChannelHealth health) {
    switch (health) {
        case ChannelHealth::OK: return "OK";
        case ChannelHealth::ADDRESS_CHANGED: return "ADDRESS_CHANGED";
        case ChannelHealth::MISSING: return "MISSING";
    }
    // Reached only by a value outside the three enumerators; the switch has no default.
    return "MISSING";
}

// A channel without a source counts as OK here as soon as the name exists, because there is no
// address to compare. `Tables::health` therefore rules out a missing source before it calls this.
ChannelHealth health_against(const Channel& ch, const std::string& name, const elf::SymbolMap& symbols) {
    const ElfSymbol* sym = symbols.find(name);
    if (!sym) return ChannelHealth::MISSING;
    if (ch.source && ch.source->symbol.address != sym->address) return ChannelHealth::ADDRESS_CHANGED;
    return ChannelHealth::OK;
}

ChannelRegistry::ChannelRegistry(int core_id) : core_id_(core_id) {}

// The temporary lock lasts until the returned copy has been made, so the one-line readers below
// never hand out a reference into the tables.
std::optional<std::string> ChannelRegistry::elf_path() const { return tables_.lock()->elf_path; }

std::optional<std::string> ChannelRegistry::elf_hash() const { return tables_.lock()->elf_hash; }

bool ChannelRegistry::has_pending_elf() const { return tables_.lock()->pending.has_value(); }

// One lock spans both the test and the read, so the pending load cannot disappear between them.
std::optional<std::string> ChannelRegistry::pending_elf_path() const {
    const auto tables = tables_.lock();
    return tables->pending ? std::optional<std::string>(tables->pending->path) : std::nullopt;
}

// Returns the pointer by value: callers can go on using the old channel after `store` has replaced
// its entry in the map.
ChannelPtr ChannelRegistry::Tables::require(const std::string& channel_id) const {
    const ChannelPtr* ch = channels.find(channel_id);
    if (!ch) throw LookupError(fmt::format("Unknown variable: {}", channel_id));
    return *ch;
}

ChannelPtr ChannelRegistry::Tables::store(Channel ch) {
    auto ptr = std::make_shared<const Channel>(std::move(ch));
    // The key is read through `ptr` because `ch` has already been moved from. A channel already
    // stored under this id is replaced, which is how every edit takes effect.
    channels.insert_or_assign(ptr->id, ptr);
    return ptr;
}

elf::SymbolMap& ChannelRegistry::Tables::writable_symbols() {
    // Snapshots are handed out only under the lock, so a count of one here
    // means no reader holds this table: it may change in place.
    if (symbols.use_count() > 1) symbols = std::make_shared<elf::SymbolMap>(*symbols);
    return *symbols;
}

// The order of the tests matters. Calculated variables and constants are created without a source,
// so they must pass before the source test would call them MISSING. User-defined variables must
// pass before the symbol lookup, since their names are not entered into the table.
ChannelHealth ChannelRegistry::Tables::health(const Channel& ch) const {
    if (ch.is_derived()) return ChannelHealth::OK;
    if (!ch.source) return ChannelHealth::MISSING;
    if (ch.user_defined) return ChannelHealth::OK;
    return health_against(ch, ch.qualified_name, *symbols);
}

// ---- creating and editing

ChannelPtr ChannelRegistry::add_channel(const std::string& qualified_name, const std::string& alias,
                                        const std::optional<std::string>& channel_id, const std::string& color) {
    assert_ui_thread();
    // This snapshot keeps the table alive while the name is resolved without the lock; the lock is
    // taken again only to store.
    const auto table = symbols();
    const auto spelling = elf::resolve_alias(qualified_name, *table);
    if (!spelling) throw LookupError(fmt::format("Unknown symbol: {}", qualified_name));
    Channel ch;
    // Without a given id the channel keeps the one it was constructed with. An id already in the
    // registry makes `store` replace that channel.
    if (channel_id) ch.id = *channel_id;
    ch.qualified_name = *spelling;
    ch.alias = alias;
    ch.color = color;
    ch.source = ChannelSource(*table->find(*spelling));
    return tables_.lock()->store(std::move(ch));
}

ChannelPtr ChannelRegistry::add_channel_detached(const DetachedChannelSpec& spec) {
    assert_ui_thread();
    // Held to the end, so the ELF path and hash, the symbol test and the stored channel all belong
    // to the same state.
    const auto tables = tables_.lock();
    ElfSymbol sym;
    sym.qualified_name = spec.qualified_name;
    sym.address = spec.address;
    sym.size_bytes = spec.size_bytes;
    sym.type = spec.type;
    sym.bitfield = spec.bitfield;
    sym.elf_path = tables->elf_path.value_or("");
    sym.elf_hash = tables->elf_hash.value_or("");
    Channel ch;
    if (spec.channel_id) ch.id = *spec.channel_id;
    ch.qualified_name = spec.qualified_name;
    ch.alias = spec.alias;
    ch.color = spec.color;
    ch.user_defined = spec.user_defined;
    // Must come before `sym` is moved into the symbol table below.
    ch.source = ChannelSource(sym);
    // Entering an absent symbol lets the restored channel be judged OK instead of MISSING. An
    // entry that already exists is left alone: if the spec says 0x20000000 and the table says
    // 0x20000010, the channel reports ADDRESS_CHANGED.
    if (!spec.user_defined && !tables->symbols->contains(sym.qualified_name)) {
        // Copied first, because the same call that uses the key also moves `sym`, and the name
        // with it.
        const std::string key = sym.qualified_name;
        tables->writable_symbols().insert_or_assign(key, std::move(sym));
    }
    return tables->store(std::move(ch));
}

// The name check runs before the lock is taken; `add_channel_detached` does the locking and
// storing.
ChannelPtr ChannelRegistry::add_memory_channel(const MemoryChannelSpec& spec) {
    assert_ui_thread();
    DetachedChannelSpec detached;
    detached.qualified_name = blank_checked_name(spec.name);
    detached.address = spec.address;
    detached.size_bytes = spec.size_bytes;
    detached.type = spec.type;
    detached.bitfield = spec.bitfield;
    detached.channel_id = spec.channel_id;
    detached.color = spec.color;
    detached.user_defined = true;
    return add_channel_detached(detached);
}

ChannelPtr ChannelRegistry::update_memory_channel(const std::string& channel_id, const MemoryChannelEdit& edit) {
    assert_ui_thread();
    const auto tables = tables_.lock();
    const ChannelPtr old = tables->require(channel_id);
    if (!old->user_defined) {
        throw ValueError(fmt::format("Channel {} is not a user-defined variable", channel_id));
    }
    Channel ch = *old;
    if (edit.name) ch.qualified_name = blank_checked_name(*edit.name);
    // Points into the channel that `old` keeps alive, so it remains valid although the edit
    // replaces that channel in the map.
    const ElfSymbol* prev = old->source ? &old->source->symbol : nullptr;
    ElfSymbol sym;
    sym.qualified_name = ch.qualified_name;
    // An absent field falls back to the previous symbol, and without one to address 0, size 4 and
    // an unknown type. Editing only the address of a 2-byte variable therefore keeps its size at
    // 2.
    sym.address = edit.address ? *edit.address : (prev ? prev->address : 0);
    sym.size_bytes = edit.size_bytes ? *edit.size_bytes : (prev ? prev->size_bytes : 4);
    sym.type = edit.type ? *edit.type : (prev ? prev->type : SymbolType::UNKNOWN);
    // Taken from the edit even when absent, so a caller that only renames a bit field must pass
    // the field again to keep it.
    sym.bitfield = edit.bitfield;
    ch.source = ChannelSource(std::move(sym));
    ch.stale = false;
    ch.stale_reason.clear();
    return tables->store(std::move(ch));
}

// Works in two locked steps with the name lookup between them, outside the lock. The first step
// rejects channels that have no symbol to change and takes a table snapshot; the second checks for
// a duplicate and stores.
ChannelPtr ChannelRegistry::repoint_channel(const std::string& channel_id, const std::string& qualified_name) {
    assert_ui_thread();
    std::shared_ptr<const elf::SymbolMap> table;
    {
        const auto tables = tables_.lock();
        const ChannelPtr ch = tables->require(channel_id);
        if (ch->is_derived()) throw ValueError("A calculated variable or a constant is not read from a symbol");
        if (ch->user_defined) throw ValueError("A variable defined by address is changed by editing its address");
        table = tables->symbols;
    }
    const auto spelling = elf::resolve_alias(qualified_name, *table);
    if (!spelling) throw LookupError(fmt::format("Unknown symbol: {}", qualified_name));
    // The reference points into the snapshot held by `table`, so it is still good for the log line
    // after the lock is released.
    const ElfSymbol& sym = *table->find(*spelling);
    std::string old_name;
    ChannelPtr stored;
    {
        const auto tables = tables_.lock();
        // Looked up again because the lock was released in between; the copy must start from the
        // channel as it is now.
        Channel ch = *tables->require(channel_id);
        // One variable per symbol: a second one of the same name would list
        // twice and be recorded twice.
        for (const auto& [other_id, other] : tables->channels) {
            // The channel's own id is skipped, so binding it again to its present symbol is
            // allowed. User-defined variables are not skipped: one that bears this name blocks the
            // change too.
            if (other_id != channel_id && !other->is_derived() && other->qualified_name == *spelling) {
                throw ValueError(fmt::format("“{}” already reads {}. Remove that variable first, or pick another "
                                             "symbol.",
                                             other->display_name(), *spelling));
            }
        }
        old_name = ch.qualified_name;
        ch.qualified_name = *spelling;
        ch.source = ChannelSource(sym);
        ch.stale = false;
        ch.stale_reason.clear();
        stored = tables->store(std::move(ch));
    }
    channel_registry_logger().info("Core {}: variable {} re-pointed {} → {} @ 0x{:08X}", core_id_, channel_id, old_name,
                                   *spelling, sym.address);
    return stored;
}

// Only the entry itself goes. Calculated variables that list this id keep it among their inputs;
// `calc_users` tells beforehand which ones do.
bool ChannelRegistry::remove_channel(const std::string& channel_id) {
    assert_ui_thread();
    return tables_.lock()->channels.erase(channel_id);
}

ChannelPtr ChannelRegistry::add_calc_channel(const CalcChannelSpec& spec) {
    assert_ui_thread();
    Channel ch;
    if (spec.channel_id) ch.id = *spec.channel_id;
    ch.kind = std::string(KIND_CALCULATED);
    ch.alias = spec.name;
    // Built from the id, not the name, so the id must be settled first and a later rename changes
    // only the alias.
    ch.qualified_name = std::string(CALC_PREFIX) + ch.id;
    ch.calc_inputs = spec.inputs;
    ch.processor_chain = spec.stages;
    ch.color = spec.color;
    ch.hidden = spec.hidden;
    const auto tables = tables_.lock();
    // Tested under the same lock that stores, so the map checked is the map changed. If A reads B,
    // storing B with A as an input would close the loop, and this throws with nothing changed.
    if (calc_graph::would_cycle(tables->channels, ch.id, ch.calc_inputs)) throw CalcDependencyError();
    return tables->store(std::move(ch));
}

ChannelPtr ChannelRegistry::update_calc_channel(const std::string& channel_id, const CalcChannelEdit& edit) {
    assert_ui_thread();
    const auto tables = tables_.lock();
    const ChannelPtr old = tables->require(channel_id);
    if (!old->is_calculated()) throw ValueError(fmt::format("Channel {} is not calculated", channel_id));
    // Refers to one of the two lists without copying; `old` and `edit` both outlive its use.
    const auto& inputs = edit.inputs ? *edit.inputs : old->calc_inputs;
    if (calc_graph::would_cycle(tables->channels, channel_id, inputs)) throw CalcDependencyError();
    Channel ch = *old;
    if (edit.name) ch.alias = *edit.name;
    if (edit.inputs) ch.calc_inputs = *edit.inputs;
    if (edit.stages) ch.processor_chain = *edit.stages;
    return tables->store(std::move(ch));
}

// Needs no cycle test, because a constant has no inputs and can never close a loop.
ChannelPtr ChannelRegistry::add_constant_channel(const std::string& name, double value,
                                                 const std::optional<std::string>& channel_id,
                                                 const std::string& color, bool hidden) {
    assert_ui_thread();
    Channel ch;
    if (channel_id) ch.id = *channel_id;
    ch.kind = std::string(KIND_CONSTANT);
    ch.alias = name;
    ch.qualified_name = std::string(CONST_PREFIX) + ch.id;
    ch.constant_value = value;
    ch.color = color;
    ch.hidden = hidden;
    return tables_.lock()->store(std::move(ch));
}

ChannelPtr ChannelRegistry::update_constant_channel(const std::string& channel_id,
                                                    const std::optional<std::string>& name,
                                                    std::optional<double> value) {
    assert_ui_thread();
    const auto tables = tables_.lock();
    const ChannelPtr old = tables->require(channel_id);
    if (!old->is_constant()) throw ValueError(fmt::format("Channel {} is not a constant", channel_id));
    Channel ch = *old;
    if (name) ch.alias = *name;
    // Tests presence, not the number, so an edit to 0.0 is applied.
    if (value) ch.constant_value = *value;
    return tables->store(std::move(ch));
}

ChannelPtr ChannelRegistry::set_hidden(const std::string& channel_id, bool hidden) {
    assert_ui_thread();
    const auto tables = tables_.lock();
    const ChannelPtr* old = tables->channels.find(channel_id);
    if (!old) return nullptr;
    // Copied before storing, because `old` points at the map's own entry, which `store`
    // overwrites.
    Channel ch = **old;
    ch.hidden = hidden;
    return tables->store(std::move(ch));
}

// Works on any kind of channel. A present but empty alias or color overwrites the old one; only an
// absent field leaves it as it was.
ChannelPtr ChannelRegistry::edit_channel(const std::string& channel_id, const ChannelEdit& edit) {
    assert_ui_thread();
    const auto tables = tables_.lock();
    Channel ch = *tables->require(channel_id);
    if (edit.alias) ch.alias = *edit.alias;
    if (edit.color) ch.color = *edit.color;
    if (edit.active) ch.active = *edit.active;
    if (edit.visible) ch.visible = *edit.visible;
    if (edit.value_aliases) ch.value_aliases = *edit.value_aliases;
    return tables->store(std::move(ch));
}

// ---- queries

ChannelPtr ChannelRegistry::channel(const std::string& channel_id) const {
    const auto tables = tables_.lock();
    const ChannelPtr* ch = tables->channels.find(channel_id);
    return ch ? *ch : nullptr;
}

std::vector<ChannelPtr> ChannelRegistry::channels() const {
    return select(channel_map(), [](const Channel&) { return true; });
}

// Copies the pointers and not the channels, giving callers a consistent view that later edits do
// not alter.
ChannelMap ChannelRegistry::channel_map() const { return tables_.lock()->channels; }

// Holding the returned pointer raises the use count, which makes `writable_symbols` change a copy
// instead of this table.
std::shared_ptr<const elf::SymbolMap> ChannelRegistry::symbols() const { return tables_.lock()->symbols; }

std::vector<ElfSymbol> ChannelRegistry::list_symbols() const {
    const auto table = symbols();
    std::vector<ElfSymbol> out;
    out.reserve(table->size());
    for (const auto& [name, sym] : *table) out.push_back(sym);
    return out;
}

std::vector<ChannelPtr> ChannelRegistry::memory_channels() const {
    return select(channel_map(), [](const Channel& c) { return c.user_defined; });
}

std::vector<ChannelPtr> ChannelRegistry::calc_channels() const {
    return select(channel_map(), [](const Channel& c) { return c.is_calculated(); });
}

std::vector<ChannelPtr> ChannelRegistry::constant_channels() const {
    return select(channel_map(), [](const Channel& c) { return c.is_constant(); });
}

ChannelHealth ChannelRegistry::health_of(const std::string& channel_id) const {
    const auto tables = tables_.lock();
    return tables->health(*tables->require(channel_id));
}

std::vector<ChannelPtr> ChannelRegistry::active_channels() const {
    const auto tables = tables_.lock();
    std::vector<ChannelPtr> out;
    for (const auto& [id, ch] : tables->channels) {
        // Derived channels must be excluded by name, since `health` reports them as OK. What
        // remains has a source for certain, and `addresses` relies on that. The `active` field
        // plays no part here.
        if (!ch->is_derived() && ch->visible && tables->health(*ch) == ChannelHealth::OK) out.push_back(ch);
    }
    return out;
}

std::vector<std::uint64_t> ChannelRegistry::addresses() const {
    std::vector<std::uint64_t> words;
    std::unordered_set<std::uint64_t> seen;
    for (const ChannelPtr& ch : active_channels()) {
        for (std::uint64_t w : read_words(ch->source->read_address, ch->source->read_size)) {
            // `insert` reports true only the first time a word is seen. If one channel reads words
            // 0x100 and the next 0x100 and 0x104, the result is 0x100, 0x104.
            if (seen.insert(w).second) words.push_back(w);
        }
    }
    return words;
}

CalcDiagnosis ChannelRegistry::calc_status(const std::string& channel_id) const {
    return calc_graph::calc_status(channel_map(), channel_id);
}

OrderedMap<std::string, CalcDiagnosis> ChannelRegistry::calc_statuses() const {
    return calc_graph::calc_statuses(channel_map());
}

// Applies the same test as adding or editing a calculated variable, but returns the text instead
// of throwing. The answer holds for the copied map, and the edit itself tests again under its own
// lock.
std::optional<std::string> ChannelRegistry::calc_inputs_error(const std::string& channel_id,
                                                              const std::vector<std::string>& inputs) const {
    if (calc_graph::would_cycle(channel_map(), channel_id, inputs)) return std::string(CALC_CYCLE_TEXT);
    return std::nullopt;
}

std::vector<ChannelPtr> ChannelRegistry::calc_users(const std::string& channel_id, bool transitive) const {
    return calc_graph::calc_users(channel_map(), channel_id, transitive);
}

std::vector<std::string> ChannelRegistry::unused_channel_ids(const std::unordered_set<std::string>& plotted) const {
    return calc_graph::unused_channel_ids(channel_map(), plotted);
}

}  // namespace kelvara
