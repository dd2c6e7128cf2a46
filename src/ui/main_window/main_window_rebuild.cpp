// Dashboards and instruments rebuilt from a workspace: everything on screen
// is cleared, then each stored dashboard and instrument is made again under
// its saved id (the saved dock layouts name their docks by id), with its
// flags, legend, members and member styles, and each dashboard's dock layout
// is laid back over what the rebuild docked.
#include "ui/main_window/main_window.h"

#include "core/channel_registry.h"
#include "core/workspace_restore.h"
#include "shared/log.h"
#include "ui/cursor_toolbar.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/main_window/layout_text.h"
#include "ui/main_window/live_fanout.h"
#include "ui/main_window/workers.h"

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.main_window");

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

JsonValue legend_record(const WorkspaceLegend& legend) {
    JsonValue::Object record;
    record.insert_or_assign("names", legend.names);
    record.insert_or_assign("curves", legend.curves);
    record.insert_or_assign("cursor", legend.cursor);
    return record;
}

// A saved id, unless it is empty or already taken (a malformed file naming
// one id twice): then a fresh id is drawn.
template <typename Map>
std::string usable_id(const std::string& saved, const Map& existing) {
    return saved.empty() || existing.contains(saved) ? std::string() : saved;
}
}  // namespace

void MainWindow::rebuild_instruments(const Workspace& workspace, QProgressDialog* progress) {
    // The process-wide analysis context is cleared here once the Analysis panel exists.
    clear_dashboards();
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
        Dashboard& dashboard = new_dashboard(QString::fromStdString(saved.name), usable_id(saved.id, dashboards_));
        dashboard.active = saved.active;
        dashboard.description = saved.description;
        dashboard.suspended_instruments = saved.suspended_instruments;
        const std::string dashboard_id = dashboard.id;
        if (focus_index == i) focus = dashboard_id;
        for (const WorkspaceView& view : saved.views) {
            rebuild_one_instrument(view, dashboard_id);
            pump.step();
        }
        if (!saved.instrument_area_state.empty()) restore_area_state(dashboard_id, saved.instrument_area_state);
    }
    pump.finish();

    if (dashboards_.empty()) new_dashboard(QStringLiteral("Dashboard 1"));
    if (instruments_.empty() && active_dashboard_id_) {
        new_instrument(QString::fromLatin1(Instrument::KIND_PLOT), QStringLiteral("Plot 1"), *active_dashboard_id_);
    }
    if (focus) {
        view_area_->set_active_dashboard(QString::fromStdString(*focus));
        on_dashboard_activated(QString::fromStdString(*focus));
    }
    restored_focus_dashboard_ = focus;
    // The dashboard rule for the selected instrument applies here once instrument focus exists.
}

void MainWindow::rebuild_one_instrument(const WorkspaceView& stored, const std::string& dashboard_id) {
    View& created = new_instrument(QString::fromStdString(stored.kind), QString::fromStdString(stored.title),
                                   dashboard_id, usable_id(stored.id, instruments_));
    created.record.description = stored.description;
    created.record.active = stored.active;
    const std::string instrument_id = created.record.id;
    stored_views_[instrument_id] = stored;
    auto* widget = dynamic_cast<InstrumentWidget*>(created.widget.data());

    // Only time and digital plots take part in the X-axis link.
    if (stored.time_sync && (stored.kind == Instrument::KIND_PLOT || stored.kind == Instrument::KIND_DIGITAL)) {
        created.record.time_sync = true;
        // Joining the X-axis group (without a range effect) belongs to time synchronisation.
        if (widget) {
            if (auto* sync = capability<TimelineSync>(*widget)) sync->set_synchronized(true);
        }
    }
    // Theme, XY settings and the per-kind records are loaded here for widgets
    // that offer their loaders; of this build's widgets only the legend has one.
    if (auto* legend = widget ? capability<LegendPersistence>(*widget) : nullptr) {
        legend->load_legend_settings(legend_record(stored.legend));
    }

    for (const WorkspaceViewChannel& member : stored.channels) {
        const ChannelPtr channel = registry_ ? registry_->channel(member.channel_id) : nullptr;
        if (!channel) continue;  // a variable that is gone is dropped without a word
        ViewStyle style = style_of(member);
        if (style.color.empty()) style.color = channel->color;
        add_to_instrument(instrument_id, member.channel_id, style);
        if (!member.visible && widget) {
            if (auto* visibility = capability<ChannelVisibility>(*widget)) {
                visibility->set_channel_visible(QString::fromStdString(member.channel_id), false);
            }
        }
    }
    if (!stored.column_widths.empty() && widget) {
        if (auto* widths = capability<ColumnWidths>(*widget)) widths->set_column_widths(stored.column_widths);
    }
    // Statistics overlays, fits and the digital bus grouping follow here for
    // the widgets that offer them.
}

void MainWindow::restore_area_state(const std::string& dashboard_id, const std::string& text) {
    const std::optional<QByteArray> state = layout_from_text(text);
    if (!state) {
        log.warning("Could not restore instrument layout: the saved layout is not valid Base64");
        return;
    }
    const QString id = QString::fromStdString(dashboard_id);
    pending_instrument_area_states_[id] = *state;
    DashboardArea* area = view_area_->dashboard_area(id);
    if (!area) return;
    try {
        // A layout the toolkit declines leaves the docks as the rebuild placed them.
        area->restore_state(*state);
    } catch (const std::exception& e) {
        log.warning("Could not restore instrument layout: {}", e.what());
    }
}

void MainWindow::clear_instruments() {
    cursor_toolbar_->clear_target();
    for (auto& [id, view] : instruments_) {
        const QString instrument_id = QString::fromStdString(id);
        DashboardArea* area = view_area_->dashboard_area(QString::fromStdString(view.record.dashboard_id));
        if (InstrumentDock* dock = area ? area->dock(instrument_id) : nullptr) {
            // The dock lingers until a later turn: a rebuilt instrument of the
            // same id must be the only dock a restored layout can name.
            dock->setObjectName(QString());
            area->remove_instrument(instrument_id);
        } else if (view.widget) {
            view.widget->deleteLater();
        }
    }
    instruments_.clear();
    stored_views_.clear();
    if (fanout_) fanout_->route().clear();
    active_instrument_id_.reset();
    // The X-axis and time-cursor sync groups start empty again here once time synchronisation exists.
}

void MainWindow::clear_dashboards() {
    clear_instruments();
    for (const std::string& id : dashboards_.keys()) {
        const QString dashboard_id = QString::fromStdString(id);
        if (DashboardDock* dock = view_area_->dashboard_dock(dashboard_id)) dock->setObjectName(QString());
        view_area_->remove_dashboard(dashboard_id);
    }
    dashboards_.clear();
    active_dashboard_id_.reset();
}

}  // namespace kelvara::ui
