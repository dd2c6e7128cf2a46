// The window and the workspace document: capturing the window as a
// Workspace (the file's content and the text embedded in every capture), and
// applying one back: registry, ELF, probe and rate, dashboards and
// instruments, and the window's layout.
#include "ui/main_window/workspace/workspace_document.h"

#include "core/variables/channel_registry.h"
#include "core/workspace/workspace_restore.h"
#include "shared/program/log.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/main_window/elf_variables/elf_loading.h"
#include "ui/main_window/view/layout_settle.h"
#include "ui/main_window/workspace/layout_text.h"
#include "ui/dashboard/widgets/workspace_view_records.h"
#include "ui/panels/variables/channel_browser.h"

#include <QFileInfo>
#include <QMainWindow>

#include <algorithm>

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.main_window");

constexpr const char* NOT_BASE64 = "the saved layout is not valid Base64";

WorkspaceViewChannel stored_member(const std::string& channel_id, const ViewStyle& style, bool visible) {
    WorkspaceViewChannel member;
    member.channel_id = channel_id;
    member.color = style.color;
    member.width = style.width;
    member.line_style = style.line_style;
    member.marker = style.marker;
    member.marker_size = style.marker_size;
    member.opacity = style.opacity;
    member.offset = style.offset;
    member.scale = style.scale;
    member.base = style.base;
    member.label = style.label;
    member.visible = visible;
    return member;
}

// Sets the flag for the life of the scope, also when a step throws.
class LoadingScope {
public:
    explicit LoadingScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~LoadingScope() { flag_ = false; }
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;

private:
    bool& flag_;
};

// A derived variable's name: its alias, else its stored qualified name.
std::string derived_name(const WorkspaceChannel& channel) {
    return channel.alias.empty() ? channel.qualified_name : channel.alias;
}

}  // namespace

// ---- capture ------------------------------------------------------------------

Workspace WorkspaceDocument::capture_workspace() const {
    Workspace ws;
    if (ChannelRegistry* registry = host_.registry()) {
        for (const ChannelPtr& channel : registry->channels()) ws.channels.push_back(to_workspace_channel(*channel));
    }
    ViewArea& view_area = *host_.view_area();
    const std::optional<std::string> active_dashboard = host_.model().active_dashboard_id();
    for (const auto& [dashboard_id, dashboard] : host_.model().dashboards()) {
        WorkspaceDashboard out;
        out.id = dashboard.id;
        out.name = dashboard.name;
        out.active = dashboard.active;
        out.description = dashboard.description;
        out.suspended_instruments = dashboard.suspended_instruments;
        out.focused = active_dashboard == dashboard_id;
        for (const auto& [instrument_id, view] : host_.model().instruments()) {
            if (view.record.dashboard_id == dashboard_id) out.views.push_back(capture_instrument(view));
        }
        if (const DashboardArea* area = view_area.dashboard_area(QString::fromStdString(dashboard_id))) {
            out.instrument_area_state = layout_to_text(area->save_state());
        }
        ws.dashboards.push_back(std::move(out));
    }
    // The normal layout: while a view mode is on, the snapshot taken on
    // entering it is written instead.
    const LayoutSignature layout = layout_signature();
    ws.view_area_state = layout_to_text(layout.second);
    ws.window_state = layout_to_text(layout.first);
    const QMainWindow& window = host_.main_window();
    ws.geometry = layout_to_text(view_modes_.normal_geometry ? view_modes_.normal_geometry() : window.saveGeometry());
    ws.elf_path = host_.elf_loading().elf_path().toStdString();
    ws.source = host_.acquisition_source().toStdString();
    ws.sample_rate = host_.sample_rate();
    ws.symbol_fold_state = host_.symbol_panel()->fold_state();
    return ws;
}

WorkspaceView WorkspaceDocument::capture_instrument(const View& view) const {
    const Instrument& record = view.record;
    WorkspaceView out;
    out.id = record.id;
    out.kind = record.kind;
    out.title = record.title;
    out.description = record.description;
    out.active = record.active;
    out.time_sync = record.time_sync;
    // What no widget of this build gives back is written as it was read, so
    // saving a workspace never drops the settings of a kind shown as a
    // placeholder or a look the widget keeps to itself.
    if (const auto kept = stored_views_.find(record.id); kept != stored_views_.end()) {
        const WorkspaceView& stored = kept->second;
        out.theme = stored.theme;
        out.follows_app_theme = stored.follows_app_theme;
        out.overlays = stored.overlays;
        out.x_channel = stored.x_channel;
        out.render_mode = stored.render_mode;
        out.equal_scale = stored.equal_scale;
        out.regressions = stored.regressions;
        out.fft = stored.fft;
        out.spectrogram = stored.spectrogram;
        out.histogram = stored.histogram;
        out.digital = stored.digital;
        out.column_widths = stored.column_widths;
        out.legend = stored.legend;
    }
    auto* widget = dynamic_cast<InstrumentWidget*>(view.widget.data());
    const ChannelVisibility* visibility = widget ? capability<ChannelVisibility>(*widget) : nullptr;
    for (const auto& [channel_id, style] : record.members) {
        const bool visible = !visibility || visibility->is_channel_visible(QString::fromStdString(channel_id));
        out.channels.push_back(stored_member(channel_id, style, visible));
    }
    // The look, then what the kind keeps in its record (legend, per-kind
    // settings, column widths).
    if (const PlotAppearance* look = widget ? capability<PlotAppearance>(*widget) : nullptr) {
        out.theme = stored_plot_theme(look->theme());
        out.follows_app_theme = look->follows_app_theme();
    }
    if (const InstrumentBase* instrument = instrument_base_of(view.widget.data())) instrument->save_record(out);
    return out;
}

// ---- apply --------------------------------------------------------------------

void WorkspaceDocument::apply_workspace(const Workspace& workspace, QProgressDialog* progress) {
    // Full screen and dashboard focus are left first, so that the layout
    // below is laid over the normal layout.
    if (view_modes_.leave) view_modes_.leave();
    ++apply_generation_;
    {
        const LoadingScope loading(loading_);
        ChannelRegistry& registry = host_.ensure_registry();
        for (const ChannelPtr& channel : registry.channels()) registry.remove_channel(channel->id);
        restore_acquired_channels(registry, workspace);
        restore_derived_channels(registry, workspace);
        // The calculated-variable definitions are republished to the live
        // evaluation here once the session offers it.
        for (const WorkspaceChannel& saved : workspace.channels) {
            if (!registry.channel(saved.id)) continue;
            ChannelEdit edit;
            edit.active = saved.active;
            edit.value_aliases = saved.value_aliases;
            registry.edit_channel(saved.id, edit);
        }

        host_.restore_acquisition(QString::fromStdString(workspace.source), workspace.sample_rate);

        rebuild_instruments(workspace, progress);
        host_.instruments_rebuilt();
        // The Dashboards and Views menus are refreshed here once they exist.
        host_.registry_attached(&registry);
        restore_window_layout(workspace);
    }
    // The panel rails follow the restored layout. The instrument focus is
    // re-asserted here once instrument focus exists.
    if (view_modes_.layout_restored) view_modes_.layout_restored();
}

void WorkspaceDocument::restore_acquired_channels(ChannelRegistry& registry, const Workspace& workspace) {
    const bool embedded = std::any_of(workspace.channels.begin(), workspace.channels.end(),
                                      [](const WorkspaceChannel& channel) { return channel.address.has_value(); });
    const QString elf = QString::fromStdString(workspace.elf_path);
    // Only a regular file counts: a path naming a FIFO would block the read.
    const bool on_disk = !elf.isEmpty() && QFileInfo(elf).isFile();

    ElfLoading& elf_loading = host_.elf_loading();
    ChannelBrowserPanel& symbol_panel = *host_.symbol_panel();
    elf_loading.reset();
    elf_loading.set_elf_path(elf);
    symbol_panel.set_fold_state(workspace.symbol_fold_state);

    bool loaded = false;
    if (embedded) {
        restore_channels_embedded(registry, workspace);
        // Browse-only: every restored variable keeps its saved address.
        if (on_disk) loaded = elf_loading.reconcile_workspace_elf(elf, registry);
        else if (!elf.isEmpty()) log.warning("Workspace ELF not found; using embedded symbol info: {}", workspace.elf_path);
    } else if (on_disk) {
        // Nothing else is in the registry, so the browse-only load commits
        // the symbols exactly as a fresh Load ELF does.
        loaded = elf_loading.reconcile_workspace_elf(elf, registry);
        if (loaded) restore_channels_from_elf(registry, workspace);
    } else if (!elf.isEmpty()) {
        log.warning("Workspace ELF not found: {}", workspace.elf_path);
    }
    if (!loaded) {
        // A missing or unreadable ELF is named as not found, with nothing to browse.
        symbol_panel.set_elf_file(elf, elf.isEmpty());
        symbol_panel.populate_symbols({});
    }
    host_.elf_actions_changed();
}

void WorkspaceDocument::restore_channels_embedded(ChannelRegistry& registry, const Workspace& workspace) {
    for (const WorkspaceChannel& saved : workspace.channels) {
        if (saved.kind != KIND_ACQUIRED) continue;
        std::optional<DetachedChannelSpec> spec;
        try {
            spec = embedded_channel_spec(saved, workspace.elf_path);
        } catch (const std::exception& e) {
            log.warning(e, "Workspace channel has unusable embedded info");
            continue;
        }
        if (!spec) {
            log.warning("Workspace channel has no embedded info: {}", saved.qualified_name);
            continue;
        }
        registry.add_channel_detached(*spec);
        registry.set_hidden(saved.id, saved.hidden);
    }
}

void WorkspaceDocument::restore_channels_from_elf(ChannelRegistry& registry, const Workspace& workspace) {
    for (const WorkspaceChannel& saved : workspace.channels) {
        if (saved.kind == KIND_CALCULATED || saved.kind == KIND_CONSTANT) continue;
        try {
            registry.add_channel(saved.qualified_name, saved.alias, saved.id, saved.color);
        } catch (const std::exception&) {
            log.warning("Workspace channel not in ELF: {}", saved.qualified_name);
            continue;
        }
        registry.set_hidden(saved.id, saved.hidden);
    }
}

void WorkspaceDocument::restore_derived_channels(ChannelRegistry& registry, const Workspace& workspace) {
    for (const WorkspaceChannel& saved : workspace.channels) {
        if (saved.kind != KIND_CONSTANT) continue;
        try {
            registry.add_constant_channel(derived_name(saved), saved.constant_value, saved.id, saved.color,
                                          saved.hidden);
        } catch (const std::exception& e) {
            log.warning(e, "Could not restore constant '{}'", derived_name(saved));
        }
    }
    for (const WorkspaceChannel& saved : workspace.channels) {
        if (saved.kind != KIND_CALCULATED) continue;
        CalcChannelSpec spec;
        spec.name = derived_name(saved);
        spec.inputs = saved.calc_inputs;
        spec.stages = saved.pipeline;
        spec.channel_id = saved.id;
        spec.color = saved.color;
        spec.hidden = saved.hidden;
        try {
            registry.add_calc_channel(spec);
        } catch (const std::exception& e) {
            log.warning(e, "Could not restore calculated variable '{}'", spec.name);
        }
    }
}

// ---- layout -------------------------------------------------------------------

// Restoring a geometry sets the normal size first, then the saved state: a
// window that is maximised already would take the normal size inside its
// maximised frame (its state does not change, so nothing sizes it back). A
// maximised geometry on a maximised window is therefore left as it is, and a
// normal one is laid on after the window was shown normal.
void WorkspaceDocument::restore_geometry(QMainWindow& window, const QByteArray& geometry) {
    if (window.isMaximized()) {
        QWidget saved;
        saved.restoreGeometry(geometry);
        if (saved.isMaximized()) return;
        window.showNormal();
    }
    window.restoreGeometry(geometry);
}

void WorkspaceDocument::restore_window_layout(const Workspace& workspace) {
    QMainWindow& window = host_.main_window();
    if (!workspace.geometry.empty()) {
        if (const auto geometry = layout_from_text(workspace.geometry)) {
            restore_geometry(window, *geometry);
        } else {
            log.warning("Could not restore window geometry: {}", NOT_BASE64);
        }
    }
    if (!workspace.window_state.empty()) {
        if (const auto state = layout_from_text(workspace.window_state)) window.restoreState(*state);
        else log.warning("Could not restore window layout: {}", NOT_BASE64);
    }
    if (workspace.view_area_state.empty()) {
        // A document written without a window (or by hand) carries no
        // arrangement: its dashboards go into the default one rather than
        // wherever the rebuild happened to dock them.
        if (workspace.window_state.empty() && !keep_layout_) host_.on_reset_layout();
        return;
    }
    const std::optional<QByteArray> state = layout_from_text(workspace.view_area_state);
    if (!state) {
        log.warning("Could not restore view layout: {}", NOT_BASE64);
        return;
    }
    try {
        host_.view_area()->restore_state(*state);
    } catch (const std::exception& e) {
        log.warning(e, "Could not restore view layout");
        return;
    }
    // The same layouts go on once more when the window has settled at its
    // restored size, unless another apply came in between.
    const unsigned generation = apply_generation_;
    LayoutSettle::follow(window, [this, generation, blob = *state] {
        if (generation != apply_generation_ || loading_) return;
        reapply_view_area_state(blob);
    });
}

void WorkspaceDocument::reapply_view_area_state(const QByteArray& state) {
    // Laying the saved arrangement on again is no edit of the user's: a
    // clean workspace stays clean and takes its baseline anew afterwards.
    const bool was_modified = host_.main_window().isWindowModified();
    const QuietEdits quiet(*this);
    try {
        host_.view_area()->restore_state(state);
    } catch (const std::exception& e) {
        log.warning(e, "Could not re-apply view layout");
    }
    for (const auto& [dashboard_id, area_state] : pending_instrument_area_states_) {
        DashboardArea* area = host_.view_area()->dashboard_area(dashboard_id);
        if (!area) continue;
        try {
            area->restore_state(area_state);
        } catch (const std::exception& e) {
            log.warning(e, "Could not re-apply instrument layout");
        }
    }
    if (!was_modified) set_modified(false);
    // The instrument focus is re-asserted here once instrument focus exists.
}

}  // namespace kelvara::ui
