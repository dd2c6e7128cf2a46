#pragma once
// What a workspace means when it is applied to the window: the dashboards an
// older document stands for, the dashboard to raise, the symbol a channel
// carries without its ELF, and the stored form of a live channel.
#include "core/variables/channel_registry.h"
#include "core/workspace/workspace.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace kelvara {

// The dashboards to restore: the document's own when it has any; otherwise
// one active "Dashboard 1" holding the top-level views or, when there are none
// either, one plot "Plot 1" showing the plotted channel ids.
std::vector<WorkspaceDashboard> restored_dashboards(const Workspace& ws);

// Index of the dashboard to raise: the last one focused, else the last one
// active; absent when neither.
std::optional<std::size_t> raised_dashboard(const std::vector<WorkspaceDashboard>& dashboards);

// The symbol embedded in a channel record, used when the ELF is absent;
// absent when the record has no address. A size of null or 0 reads as 4
// bytes; an unknown kind name reads as UNKNOWN; a bit field needs both keys.
// Throws WorkspaceError for an address or bit field that cannot exist.
std::optional<ElfSymbol> embedded_symbol(const WorkspaceChannel& channel, const std::string& elf_path);

// The channel a saved record stands for without its ELF: its embedded symbol
// with the record's identity (id, alias, colour, user-defined flag); absent
// when the record has no address. Throws WorkspaceError as embedded_symbol.
std::optional<DetachedChannelSpec> embedded_channel_spec(const WorkspaceChannel& channel,
                                                         const std::string& elf_path);

// The stored form of a live channel, with the symbol information it was
// resolved to (none for derived channels).
WorkspaceChannel to_workspace_channel(const Channel& channel);

}  // namespace kelvara
