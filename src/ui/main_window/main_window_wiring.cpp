// The main window's connections: the event bus, the side panels' requests
// and the view area's notices, each to the window's handler or to the
// workspace document's modified tracking; and the small handlers of the
// frame itself (selection, theme).
#include <QComboBox>
#include <QSpinBox>

#include "shared/program/log.h"
#include "shared/threading/event_bus.h"
#include "ui/chrome/cursor_toolbar.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/main_window/capture/capture_review.h"
#include "ui/main_window/elf_variables/registry_link.h"
#include "ui/main_window/instruments/analysis_link.h"
#include "ui/main_window/instruments/explorer_link.h"
#include "ui/main_window/instruments/instrument_configure.h"
#include "ui/main_window/instruments/instrument_selection.h"
#include "ui/main_window/instruments/instrument_sync.h"
#include "ui/main_window/instruments/instrument_wiring.h"
#include "ui/main_window/instruments/table_edits.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/variables/channel_browser.h"
#include "ui/panels/variables/variable_registry.h"
#include "ui/theme/theme_manager.h"

namespace kelvara::ui {

namespace {
// Joins signals to the parts of the window that act on them and, where a change belongs in the
// workspace, to the document that tracks modifications. Panels, view area and event bus are
// connected once in connect_signals; each instrument is wired on its own when it is built, watched
// when it enters and released when it leaves. Handlers pass ids rather than views, so the part
// that acts looks the instrument up itself. The selection and registry announcements go the other
// way, from the window out to its followers.
const auto log = kelvara::log::get_logger("ui.main_window");
}  // namespace

// To be called once, after the panels, the view area, the document and the command parts exist:
// these connections are not made unique, so a second call would run each handler twice per signal.
void MainWindow::connect_signals() {
    EventBus& bus = session_.bus();
    // Live samples ("chunk_batch"), a lost probe ("probe_lost") and target
    // resets ("target_reset") go to the acquisition and target-command parts
    // of the window, which connect them where their handlers live.
    connect(&bus, &EventBus::registry_changed, registry_link_, &RegistryLink::on_registry_changed);
    // A plain pointer to the present document. The connections belong to this object, so another
    // document put in its place would receive none of these signals.
    WorkspaceDocument* document = document_.get();
    // Qt calls receivers in the order they were connected, so the registry link handles the change
    // before the document is marked.
    connect(&bus, &EventBus::registry_changed, document, &WorkspaceDocument::mark_dirty);

    connect(symbol_panel_, &ChannelBrowserPanel::add_to_registry, registry_link_, &RegistryLink::on_add_to_registry);
    connect(symbol_panel_, &ChannelBrowserPanel::fold_state_changed, document, &WorkspaceDocument::mark_dirty);

    connect(variables_panel_, &VariableRegistryPanel::rename_requested, registry_link_,
            &RegistryLink::on_rename_channel);
    connect(variables_panel_, &VariableRegistryPanel::reset_name_requested, registry_link_,
            &RegistryLink::on_reset_channel_names);
    connect(variables_panel_, &VariableRegistryPanel::set_hidden_requested, registry_link_,
            &RegistryLink::on_set_hidden);
    connect(variables_panel_, &VariableRegistryPanel::add_to_instrument_requested, instrument_commands_,
            &InstrumentCommands::on_add_to_instrument);
    connect(variables_panel_, &VariableRegistryPanel::new_instrument_requested, instrument_commands_,
            &InstrumentCommands::on_new_instrument_for);
    // Builds both command objects if no earlier call has done so, then connects them to the
    // Variables panel.
    attach_variable_commands();

    connect(view_area_, &ViewArea::instrument_activated, dashboard_commands_,
            &DashboardCommands::on_instrument_activated);
    connect(view_area_, &ViewArea::dashboard_activated, dashboard_commands_,
            &DashboardCommands::on_dashboard_activated);
    // A lambda is needed because the orders differ: the signal gives the instrument id and then
    // the channels, the handler takes the channels first.
    connect(view_area_, &ViewArea::tab_channels_dropped, this,
            [this](const QString& id, const QStringList& ids) { instrument_commands_->on_add_to_instrument(ids, id); });
    // Emitted a turn after the drop, once the drag has ended.
    connect(view_area_, &ViewArea::instrument_move_requested, this,
            [this](const QString& instrument_id, const QString& dashboard_id, const QString& zone,
                   const QString& anchor_id) {
                instrument_moves_->place_instrument(instrument_id, dashboard_id, zone, anchor_id);
            });
    connect(view_area_, &ViewArea::tab_raised, document, &WorkspaceDocument::note_layout_navigation);
    // This signal and valueChanged below are also emitted when code changes the value, not only on
    // user input, so filling these controls from code marks the document too unless their signals
    // are blocked.
    connect(acquisition_bar_.picker, &QComboBox::currentIndexChanged, document, &WorkspaceDocument::mark_dirty);
    connect(acquisition_bar_.rate_box, &QSpinBox::valueChanged, document, &WorkspaceDocument::mark_dirty);
}

// Goes over the bus rather than to the handlers directly, so it reaches the registry link and also
// marks the document modified, as connected in connect_signals.
void MainWindow::announce_registry_change() { emit session_.bus().registry_changed(registry_->core_id()); }

// Pushes the selection to its followers: the instrument commands, the
// Workspace Explorer's bold row, the Cursors toolbar and the analysis target.
void MainWindow::sync_selected_instrument() {
    sync_instrument_actions();
    if (explorer_) explorer_->push_focus();
    const View* view = model_->selected_instrument();
    // A selected view can be without a widget. The toolbar is then cleared, while the signal below
    // still carries the view's id with a null widget.
    QWidget* widget = view ? view->widget.data() : nullptr;
    const QString id = view ? QString::fromStdString(view->record.id) : QString();
    if (cursor_toolbar_) {
        if (widget)
            cursor_toolbar_->set_target(id, widget);
        else
            cursor_toolbar_->clear_target();
    }
    emit analysis_target_changed(id, widget);
}

void MainWindow::analysis_inputs_changed() { refresh_analysis(*this); }

void MainWindow::restore_time_sync(const std::string& instrument_id) { sync_->restore_member(instrument_id); }

void MainWindow::add_channels_to_instrument(const QString& instrument_id, const std::vector<std::string>& ids) {
    members_->add_channels(instrument_id.toStdString(), ids);
}

void MainWindow::backfill_live_history(const std::string& instrument_id, const std::string& channel_id) {
    capture_folders().backfill_live_history(instrument_id, channel_id);
}

// Wires a newly built widget to the window. The handlers capture only the window and get the
// instrument id as an argument, so they do not depend on the view passed in here staying where it
// is.
void MainWindow::instrument_built(const View& view) {
    const QString instrument_id = QString::fromStdString(view.record.id);
    InstrumentSignalHandlers handlers;
    handlers.channels_dropped = [this](const QString& id, const QStringList& ids) {
        // The arguments change places here as well: channels first, then the instrument.
        instrument_commands_->on_add_to_instrument(ids, id);
    };
    handlers.symbols_dropped = [this](const QString& id, const QStringList& names) {
        elf_loading().on_symbols_dropped(id, names);
    };
    handlers.configure_requested = [this](const QString& id) { configure_->on_configure_instrument(id); };
    // The one handler that needs no id, since a changed setting only marks the workspace modified.
    handlers.settings_changed = [this] { mark_dirty(); };
    handlers.order_changed = [this](const QString& id) { instrument_commands_->on_instrument_reordered(id); };
    handlers.remove_requested = [this](const QString& id, const QString& channel_id) {
        instrument_commands_->on_instrument_remove_channel(id, channel_id);
    };
    handlers.rename_requested = [this](const QString& id, const QString& channel_id, const QString& text) {
        table_edits_->on_instrument_rename(id, channel_id, text);
    };
    handlers.reset_name_requested = [this](const QString& id, const QStringList& channel_ids) {
        table_edits_->on_instrument_reset_names(id, channel_ids);
    };
    handlers.value_edit_requested = [this](const QString& id, const QString& channel_id, const QString& text,
                                           const QString& base) {
        table_edits_->on_instrument_value_edit(id, channel_id, text, base);
    };
    // The handlers are moved from and must not be used after this call.
    wire_instrument_signals(view.widget, instrument_id, std::move(handlers));
}

// The counterpart of instrument_leaving: it connects the review detail reads and puts the widget
// under the time link's watch. The widget has to exist by now, as both work on it.
void MainWindow::instrument_entered(const View& view) {
    capture_review().connect_detail(view.record.id);
    sync_->watch(view.record.id, view.widget);
}

// To be called while the widget still exists. The toolbar is used without a check, so it must have
// been made before any instrument can leave.
void MainWindow::instrument_leaving(const std::string& instrument_id) {
    // The cursor controls the plot borrowed go back before the widget goes.
    cursor_toolbar_->forget(QString::fromStdString(instrument_id));
    // A deleted plot leaves the X-axis link, so no push is ever aimed at it.
    sync_->set_linked(instrument_id, false);
}

// Clears the followers in one go instead of instrument by instrument. The live fan-out may not
// exist, hence its check; the toolbar and the link group must.
void MainWindow::all_instruments_leaving() {
    cursor_toolbar_->clear_target();
    if (fanout_) fanout_->route().clear();
    sync_->reset();
}

}  // namespace kelvara::ui
