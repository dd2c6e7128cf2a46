// Reconciling the channels with a newly read ELF: read and judge, then commit
// what the user confirmed, adopt only the symbols, or drop the read.
#include "core/variables/channel_registry.h"

#include "core/elf/name_aliases.h"
#include "shared/program/log.h"
#include "shared/threading/thread_contract.h"

#include <fmt/format.h>

#include <unordered_set>

namespace kelvara {
namespace {

// The static is initialised on the first call and returned by reference afterwards, so the lookup
// by name runs once.
const log::Logger& channel_registry_elf_logger() {
    static const auto log = log::get_logger("core.channel_registry");
    return log;
}

// Channels an ELF load judges, renames and rebinds.
bool follows_elf(const Channel& ch) { return !ch.is_derived() && !ch.user_defined; }

// The channel with the enumeration of the ELF's symbol of its name, when
// that symbol is the variable its source reads (same address, kind and bit
// field): a source built from saved data (a workspace, a capture) knows the
// enumeration's names and signedness only from there. Absent when nothing
// changes.
std::optional<Channel> with_elf_enumeration(const Channel& ch, const elf::SymbolMap& table) {
    // Without a source there is no address to compare, so a symbol of the same name proves nothing
    // about this channel.
    if (!ch.source) return std::nullopt;
    const ElfSymbol* sym = table.find(ch.qualified_name);
    const ElfSymbol& own = ch.source->symbol;
    if (!sym || sym->address != own.address || sym->type != own.type || sym->bitfield != ch.source->bitfield) {
        return std::nullopt;
    }
    // Equal enumerations count as no change, so the callers keep the map's pointer and allocate no
    // new Channel.
    if (sym->enum_values == own.enum_values && sym->enum_type_name == own.enum_type_name &&
        sym->enum_signed == own.enum_signed) {
        return std::nullopt;
    }
    // The map holds pointers to const channels, so the change goes into a copy; whoever still
    // holds the old pointer keeps reading the old values.
    Channel out = ch;
    ElfSymbol& symbol = out.source->symbol;
    symbol.enum_values = sym->enum_values;
    symbol.enum_type_name = sym->enum_type_name;
    symbol.enum_signed = sym->enum_signed;
    return out;
}

void write_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) channel_registry_elf_logger().info("{}", line);
}

}  // namespace

// Judges the channels against the new table without altering any of them. The result waits in
// `pending` until apply_pending_elf(), adopt_pending_symbols_only() or discard_pending_elf()
// settles it.
HealthMap ChannelRegistry::load_elf(const std::string& path) {
    // The parse is the slow part: it runs without the lock, and a failure
    // propagates before anything here changes.
    elf::ElfParser parser(path);
    auto table = std::make_shared<elf::SymbolMap>(parser.parse());

    // Judging works on this snapshot, so channels may change before the commit; apply_renames()
    // therefore checks each name again.
    const ChannelMap snapshot = channel_map();
    HealthMap health;
    OrderedMap<std::string, PendingRename> renames;
    // The three counters feed the log line only; any health other than OK or ADDRESS_CHANGED is
    // counted as missing.
    std::size_t ok = 0, changed = 0, missing = 0;
    for (const auto& [id, ch] : snapshot) {
        if (!follows_elf(*ch)) continue;
        std::string name = ch->qualified_name;
        if (!table->contains(name)) {
            // An alias is tried only when the exact name is absent. From here on the channel is
            // judged under the ELF's spelling, so a mere difference in naming does not make it
            // missing.
            if (auto spelling = elf::resolve_alias(name, *table)) {
                renames.insert_or_assign(id, PendingRename{name, *spelling});
                name = *spelling;
            }
        }
        const ChannelHealth h = health_against(*ch, name, *table);
        health.insert_or_assign(id, h);
        (h == ChannelHealth::OK ? ok : h == ChannelHealth::ADDRESS_CHANGED ? changed : missing) += 1;
    }

    // Both sizes are read before the next statement moves the table and the renames away.
    const std::size_t count = table->size();
    const std::size_t renamed = renames.size();
    // A second load before a decision replaces the first one's pending result. The lock is a
    // temporary and is released at the end of this statement.
    tables_.lock()->pending = PendingLoad{std::move(table), parser.path(), parser.elf_hash(), std::move(renames)};
    std::string line = fmt::format("Core {}: loaded ELF {} ({} symbols) — {} OK, {} changed, {} missing", core_id_,
                                   path, count, ok, changed, missing);
    if (renamed > 0) line += fmt::format(", {} renamed to the ELF's spelling", renamed);
    channel_registry_elf_logger().info("{}", line);
    return health;
}

// Needs a pending load and the caller's lock on `tables`. It returns the log lines instead of
// writing them, so that the callers can log after releasing the lock.
std::vector<std::string> ChannelRegistry::apply_renames(Tables& tables) const {
    std::vector<std::string> lines;
    for (const auto& [id, rename] : tables.pending->renames) {
        const ChannelPtr* old = tables.channels.find(id);
        // A channel removed or re-pointed since the load keeps its name.
        if (!old || (*old)->qualified_name != rename.from) continue;
        Channel ch = **old;
        ch.qualified_name = rename.to;
        tables.store(std::move(ch));
        lines.push_back(fmt::format("Core {}: '{}' renamed to '{}' — same symbol under this ELF's naming", core_id_,
                                    rename.from, rename.to));
    }
    return lines;
}

// Commits the pending load with one of three outcomes per channel: a confirmed one is bound to the
// new symbol, one whose symbol is gone loses its source and turns stale, and an unconfirmed one
// keeps its source, taking at most the new enumeration. Confirming an id whose symbol is gone does
// not save its source.
void ChannelRegistry::apply_pending_elf(const std::vector<std::string>& confirmed_ids) {
    assert_ui_thread();
    const std::unordered_set<std::string> confirmed(confirmed_ids.begin(), confirmed_ids.end());
    std::vector<std::string> lines;
    std::string path;
    {
        const auto tables = tables_.lock();
        if (!tables->pending) throw StateError("apply_pending_elf() called with no pending load_elf() call");
        // Renames come first because the loop looks symbols up by qualified_name; under its old
        // spelling a renamed channel would not be found and would be marked stale.
        lines = apply_renames(*tables);
        const elf::SymbolMap& table = *tables->pending->symbols;
        // Only the pointers are replaced, never the keys, so the map can be changed while it is
        // being walked.
        for (auto& [id, ptr] : tables->channels) {
            if (!follows_elf(*ptr)) continue;
            const ElfSymbol* sym = table.find(ptr->qualified_name);
            if (sym && confirmed.contains(id)) {
                Channel ch = *ptr;
                ch.source = ChannelSource(*sym);
                ch.stale = false;
                ch.stale_reason.clear();
                ptr = std::make_shared<const Channel>(std::move(ch));
            } else if (!sym) {
                // The old address means nothing once the firmware changed.
                Channel ch = *ptr;
                ch.source.reset();
                ch.stale = true;
                ch.stale_reason = std::string(STALE_SYMBOL_REASON);
                ptr = std::make_shared<const Channel>(std::move(ch));
            } else if (auto named = with_elf_enumeration(*ptr, table)) {
                ptr = std::make_shared<const Channel>(std::move(*named));
            }
        }
        // Symbols, path and hash change under one lock, so no reader holding it sees the table of
        // one ELF with the hash of another.
        tables->symbols = std::move(tables->pending->symbols);
        tables->elf_path = tables->pending->path;
        tables->elf_hash = tables->pending->hash;
        // Copied out because the log line below runs after `pending` is gone and the lock is
        // released.
        path = tables->pending->path;
        tables->pending.reset();
    }
    write_lines(lines);
    channel_registry_elf_logger().info("Core {}: applied ELF {}, {} channel(s) remapped", core_id_, path,
                                       confirmed.size());
}

// Takes the new table and its spellings but leaves the addresses alone: a channel whose symbol
// moved or vanished keeps its old source and is not marked stale here.
void ChannelRegistry::adopt_pending_symbols_only() {
    assert_ui_thread();
    std::vector<std::string> lines;
    {
        const auto tables = tables_.lock();
        if (!tables->pending) throw StateError("adopt_pending_symbols_only() called with no pending load_elf()");
        lines = apply_renames(*tables);
        const elf::SymbolMap& table = *tables->pending->symbols;
        for (auto& [id, ptr] : tables->channels) {
            if (!follows_elf(*ptr)) continue;
            if (auto named = with_elf_enumeration(*ptr, table)) ptr = std::make_shared<const Channel>(std::move(*named));
        }
        tables->symbols = std::move(tables->pending->symbols);
        tables->elf_path = tables->pending->path;
        tables->elf_hash = tables->pending->hash;
        tables->pending.reset();
    }
    write_lines(lines);
}

// Unlike the two commits, this accepts having nothing pending and then does nothing.
void ChannelRegistry::discard_pending_elf() {
    assert_ui_thread();
    tables_.lock()->pending.reset();
}

// Writes the listed channels' own symbols, with the addresses they use now, over the table's
// entries of the same names. Unknown ids and channels without a source are skipped.
void ChannelRegistry::pin_current_addresses(const std::vector<std::string>& channel_ids) {
    assert_ui_thread();
    const auto tables = tables_.lock();
    for (const std::string& id : channel_ids) {
        const ChannelPtr* ch = tables->channels.find(id);
        // A variable defined by address is never entered into the symbols.
        if (!ch || !(*ch)->source || !follows_elf(**ch)) continue;
        ElfSymbol sym = (*ch)->source->symbol;
        // apply_renames() changes the channel's name but not the one inside its source, so the
        // entry takes the channel's name.
        sym.qualified_name = (*ch)->qualified_name;
        // The key is a separate copy because `sym` is moved from in the same call that uses it.
        const std::string key = sym.qualified_name;
        tables->writable_symbols().insert_or_assign(key, std::move(sym));
    }
}

}  // namespace kelvara
