/*
 * Converts between saved workspace records and the structures the running program works with.
 * Documents without dashboards get a fallback one, and a single dashboard is picked to be raised;
 * a channel record becomes a symbol or a detached channel spec, and a live channel becomes a
 * record again. embedded_channel_spec builds on embedded_symbol, so the same range checks and
 * defaults reach both results. The address, size, type name and bit field that
 * to_workspace_channel stores are the fields embedded_symbol reads back.
 */
#include "core/workspace/workspace_restore.h"

#include <fmt/format.h>

namespace kelvara {

std::vector<WorkspaceDashboard> restored_dashboards(const Workspace& ws) {
    if (!ws.dashboards.empty()) return ws.dashboards;
    WorkspaceDashboard dashboard;
    // The fallback ids are new on each call, so calling twice for the same document gives
    // dashboards that do not match by id.
    dashboard.id = new_uuid();
    dashboard.name = "Dashboard 1";
    dashboard.active = true;
    dashboard.views = ws.views;
    if (dashboard.views.empty()) {
        WorkspaceView plot;
        plot.id = new_uuid();
        plot.title = "Plot 1";
        for (const auto& id : ws.plotted) {
            WorkspaceViewChannel member;
            member.channel_id = id;
            plot.channels.push_back(member);
        }
        dashboard.views.push_back(std::move(plot));
    }
    return {std::move(dashboard)};
}

std::optional<std::size_t> raised_dashboard(const std::vector<WorkspaceDashboard>& dashboards) {
    // The decrement sits in the condition, so three entries are visited as 2, 1, 0 and an empty
    // list skips the loop. This pass finishes before active is looked at: a focused entry at 0
    // wins over an active one at 2.
    for (std::size_t i = dashboards.size(); i-- > 0;) {
        if (dashboards[i].focused) return i;
    }
    for (std::size_t i = dashboards.size(); i-- > 0;) {
        if (dashboards[i].active) return i;
    }
    return std::nullopt;
}

std::optional<ElfSymbol> embedded_symbol(const WorkspaceChannel& channel, const std::string& elf_path) {
    if (!channel.address) return std::nullopt;
    // The test must come before the cast to unsigned below, which would turn -1 into a huge
    // address. 0xFFFFFFFF itself is accepted.
    if (*channel.address < 0 || *channel.address > 0xFFFFFFFFLL) {
        throw WorkspaceError(fmt::format("Variable {}: address {} is outside the target's address space",
                                         channel.qualified_name, *channel.address));
    }
    ElfSymbol sym;
    sym.qualified_name = channel.qualified_name;
    sym.address = static_cast<std::uint64_t>(*channel.address);
    // A negative size also falls back to 4, while a stored 2 stays 2.
    sym.size_bytes = channel.size_bytes.value_or(0) > 0 ? *channel.size_bytes : 4;
    sym.type = symbol_type_from_name(channel.sym_type).value_or(SymbolType::UNKNOWN);
    sym.elf_path = elf_path;
    if (channel.bit_offset && channel.bit_width) {
        const auto offset = *channel.bit_offset, width = *channel.bit_width;
        // Offset 60 with width 4 ends exactly at 64 and is accepted; width 5 throws.
        if (offset < 0 || width < 1 || offset + width > 64) {
            throw WorkspaceError(fmt::format("Variable {}: bit field at bit {} of width {} does not fit 64 bits",
                                             channel.qualified_name, offset, width));
        }
        sym.bitfield = BitfieldInfo(static_cast<int>(offset), static_cast<int>(width));
    }
    return sym;
}

std::optional<DetachedChannelSpec> embedded_channel_spec(const WorkspaceChannel& channel,
                                                         const std::string& elf_path) {
    const std::optional<ElfSymbol> symbol = embedded_symbol(channel, elf_path);
    if (!symbol) return std::nullopt;
    DetachedChannelSpec spec;
    spec.qualified_name = channel.qualified_name;
    spec.address = symbol->address;
    spec.size_bytes = symbol->size_bytes;
    spec.type = symbol->type;
    spec.bitfield = symbol->bitfield;
    spec.alias = channel.alias;
    spec.channel_id = channel.id;
    spec.color = channel.color;
    spec.user_defined = channel.user_defined;
    return spec;
}

WorkspaceChannel to_workspace_channel(const Channel& channel) {
    WorkspaceChannel out;
    out.id = channel.id;
    out.qualified_name = channel.qualified_name;
    out.alias = channel.alias;
    out.color = channel.color;
    // A record that skips this block carries no address, and embedded_symbol returns nothing for
    // it.
    if (channel.source && !channel.is_derived()) {
        const ChannelSource& src = *channel.source;
        out.address = static_cast<std::int64_t>(src.read_address);
        out.size_bytes = src.read_size;
        out.sym_type = std::string(symbol_type_name(src.symbol.type));
        if (src.bitfield) {
            out.bit_offset = src.bitfield->bit_offset();
            out.bit_width = src.bitfield->bit_width();
        }
    }
    out.kind = channel.kind;
    out.calc_inputs = channel.calc_inputs;
    out.pipeline = channel.processor_chain;
    out.constant_value = channel.constant_value;
    out.hidden = channel.hidden;
    out.active = channel.active;
    out.user_defined = channel.user_defined;
    out.value_aliases = channel.value_aliases;
    return out;
}

}  // namespace kelvara
