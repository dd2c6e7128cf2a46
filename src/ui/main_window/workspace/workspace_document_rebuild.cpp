// Dashboards and instruments rebuilt from a workspace: everything on screen
// is cleared, then each stored dashboard and instrument is made again under
// its saved id (the saved dock layouts name their docks by id), with its
// flags, look, legend, members, member styles and overlays, and each
// dashboard's dock layout is laid back over what the rebuild docked.
#include "ui/main_window/workspace/workspace_document.h"

#include "core/variables/channel_registry.h"
#include "core/workspace/workspace_restore.h"
#include "shared/program/log.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/dashboard/widgets/instrument_kinds.h"
#include "ui/theme/theme_manager.h"
#include "ui/main_window/workspace/layout_text.h"
#include "ui/dashboard/widgets/workspace_view_records.h"
#include "ui/main_window/workers.h"

namespace kelvara::ui {

namespace {
const auto workspace_document_rebuild_log = kelvara::log::get_logger("ui.main_window");

ViewStyle style_of(const WorkspaceViewChannel& stored) {
    ViewStyle style;
    style.color = stored.color;
    style.width = static_cast<int>(stored.width);
    style.line_style = stored.line_style;
    style.marker = stored.marker;
    style.marker_size = static_cast<int>(stored.marker_size);
    style.opacity = static_cast<int>(stored.opacity);
    style.offset = stored.offset;
    style.scale = stored.scale;
    style.base = stored.base;
    style.label = stored.label;
    return style;
}

// A saved id, unless it is empty or already taken (a malformed file naming
// one id twice): then a fresh id is drawn.
template <typename Map>
std::string usable_id(const std::string& saved, const Map& existing) {
    return saved.empty() || existing.contains(saved) ? std::string() : saved;
}
}  // namespace

void WorkspaceDocument::rebuild_instruments(const Workspace& workspace, QProgressDialog* progress) {
    // The process-wide analysis context is cleared here once the Analysis panel exists.
    host_.clear_dashboards();
    stored_views_.clear();
    pending_instrument_area_states_.clear();

    const std::vector<WorkspaceDashboard> stored = restored_dashboards(workspace);
    // The last focused dashboard, or for files without focus flags the last active one.
    const std::optional<std::size_t> focus_index = raised_dashboard(stored);
    long long total = 0;
    for (const WorkspaceDashboard& dashboard : stored) total += static_cast<long long>(dashboard.views.size());
    ProgressPump pump(progress, total, QStringLiteral("Restoring instruments…"));

    std::optional<std::string> focus;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const WorkspaceDashboard& saved = stored[i];
        const std::string dashboard_id =
            host_.new_dashboard(QString::fromStdString(saved.name), usable_id(saved.id, host_.model().dashboards()))
                .id;
        host_.model().restore_dashboard_state(dashboard_id, saved.active, saved.description,
                                              saved.suspended_instruments);
        if (focus_index == i) focus = dashboard_id;
        std::optional<std::string> first;
        for (const WorkspaceView& view : saved.views) {
            const std::string id = rebuild_one_instrument(view, dashboard_id);
            if (!first) first = id;
            pump.step();
        }
        if (!saved.instrument_area_state.empty()) {
            restore_area_state(dashboard_id, saved.instrument_area_state);
        } else if (first) {
            // Without a saved arrangement the instruments stand as tabs, each
            // raised as it was built: the first tab is the one to show.
            if (DashboardArea* area = host_.view_area()->dashboard_area(QString::fromStdString(dashboard_id)))
                area->raise_instrument(QString::fromStdString(*first));
        }
    }
    pump.finish();

    if (host_.model().dashboards().empty()) host_.new_dashboard(QStringLiteral("Dashboard 1"), {});
    if (const auto active = host_.model().active_dashboard_id(); host_.model().instruments().empty() && active) {
        host_.new_instrument(kind_text(default_instrument_kind()), QStringLiteral("Plot 1"), *active, {});
    }
    if (focus) host_.focus_dashboard(*focus);
    restored_focus_dashboard_ = focus;
    // The dashboard rule for the selected instrument applies here once instrument focus exists.
}

std::string WorkspaceDocument::rebuild_one_instrument(const WorkspaceView& stored, const std::string& dashboard_id) {
    const View& created =
        host_.new_instrument(QString::fromStdString(stored.kind), QString::fromStdString(stored.title), dashboard_id,
                             usable_id(stored.id, host_.model().instruments()));
    const std::string instrument_id = created.record.id;
    auto* widget = dynamic_cast<InstrumentWidget*>(created.widget.data());
    host_.model().restore_instrument_state(instrument_id, stored.description, stored.active);
    stored_views_[instrument_id] = stored;

    // The X-axis link comes back only for a kind that takes part in it.
    if (stored.time_sync && kind_can_time_sync(stored.kind)) {
        host_.model().set_time_sync(instrument_id, true);
        host_.restore_time_sync(instrument_id);
        if (widget) {
            if (auto* sync = capability<TimelineSync>(*widget)) sync->set_synchronized(true);
        }
    }
    // The look before the legend: a plot that follows the colour scheme takes
    // the scheme's theme carrying its own saved time format and value scale;
    // a pinned one takes its saved theme.
    if (auto* look = widget ? capability<PlotAppearance>(*widget) : nullptr) {
        const PlotTheme saved = plot_theme_of(stored.theme);
        look->set_follows_app_theme(stored.follows_app_theme);
        look->apply_theme(saved);
        look->apply_app_theme(current_theme().plot_theme());
    }
    // The legend and the kind's own record after the look, before the
    // members: a setting such as the XY plot's X source must stand before any
    // member draws.
    InstrumentBase* instrument = instrument_base_of(created.widget.data());
    if (instrument) instrument->load_record(stored, RecordStage::BeforeMembers);

    for (const WorkspaceViewChannel& member : stored.channels) {
        ChannelRegistry* registry = host_.registry();
        const ChannelPtr channel = registry ? registry->channel(member.channel_id) : nullptr;
        if (!channel) continue;  // a variable that is gone is dropped without a word
        ViewStyle style = style_of(member);
        if (style.color.empty()) style.color = channel->color;
        host_.add_to_instrument(instrument_id, member.channel_id, style);
        if (!member.visible && widget) {
            if (auto* visibility = capability<ChannelVisibility>(*widget)) {
                visibility->set_channel_visible(QString::fromStdString(member.channel_id), false);
            }
        }
    }
    // Settings that name members (overlays, fits, column widths) once the
    // members are in.
    if (instrument) instrument->load_record(stored, RecordStage::AfterMembers);
    return instrument_id;
}

void WorkspaceDocument::restore_area_state(const std::string& dashboard_id, const std::string& text) {
    const std::optional<QByteArray> state = layout_from_text(text);
    if (!state) {
        workspace_document_rebuild_log.warning(
            "Could not restore instrument layout: the saved layout is not valid Base64");
        return;
    }
    const QString id = QString::fromStdString(dashboard_id);
    pending_instrument_area_states_[id] = *state;
    DashboardArea* area = host_.view_area()->dashboard_area(id);
    if (!area) return;
    try {
        // A layout the toolkit declines leaves the docks as the rebuild placed them.
        area->restore_state(*state);
    } catch (const std::exception& e) {
        workspace_document_rebuild_log.warning(e, "Could not restore instrument layout");
    }
}

}  // namespace kelvara::ui
