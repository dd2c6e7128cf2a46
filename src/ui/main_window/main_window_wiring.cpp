// The main window's connections: the event bus, the side panels' requests
// and the view area's notices, each to the window's handler or to the
// workspace document's modified tracking; and the small handlers of the
// frame itself (selection, theme).
#include "ui/main_window/main_window.h"

#include "shared/event_bus.h"
#include "shared/log.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/main_window/instrument_selection.h"
#include "ui/panels/channel_browser.h"
#include "ui/panels/variable_registry.h"
#include "ui/theme_manager.h"

#include <QComboBox>
#include <QSpinBox>

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.main_window");
}  // namespace

void MainWindow::connect_signals() {
    EventBus& bus = session_.bus();
    // Live samples ("chunk_batch"), a lost probe ("probe_lost") and target
    // resets ("target_reset") go to the acquisition and target-command parts
    // of the window, which connect them where their handlers live.
    connect(&bus, &EventBus::registry_changed, this, &MainWindow::on_registry_changed);
    WorkspaceDocument* document = document_.get();
    connect(&bus, &EventBus::registry_changed, document, &WorkspaceDocument::mark_dirty);

    connect(symbol_panel_, &ChannelBrowserPanel::add_to_registry, this, &MainWindow::on_add_to_registry);
    connect(symbol_panel_, &ChannelBrowserPanel::fold_state_changed, document, &WorkspaceDocument::mark_dirty);

    connect(variables_panel_, &VariableRegistryPanel::rename_requested, this, &MainWindow::on_rename_channel);
    connect(variables_panel_, &VariableRegistryPanel::reset_name_requested, this,
            &MainWindow::on_reset_channel_names);
    connect(variables_panel_, &VariableRegistryPanel::set_hidden_requested, this, &MainWindow::on_set_hidden);
    connect(variables_panel_, &VariableRegistryPanel::add_to_instrument_requested, this,
            &MainWindow::on_add_to_instrument);
    connect(variables_panel_, &VariableRegistryPanel::new_instrument_requested, this,
            &MainWindow::on_new_instrument_for);
    attach_variable_commands();

    connect(view_area_, &ViewArea::instrument_activated, this, &MainWindow::on_instrument_activated);
    connect(view_area_, &ViewArea::dashboard_activated, this, &MainWindow::on_dashboard_activated);
    connect(view_area_, &ViewArea::tab_channels_dropped, this, &MainWindow::on_channels_dropped);
    // Emitted a turn after the drop, once the drag has ended.
    connect(view_area_, &ViewArea::instrument_move_requested, this,
            [this](const QString& instrument_id, const QString& dashboard_id, const QString& zone,
                   const QString& anchor_id) { place_instrument(instrument_id, dashboard_id, zone, anchor_id); });
    connect(view_area_, &ViewArea::tab_raised, document, &WorkspaceDocument::note_layout_navigation);
    connect(probe_picker_, &QComboBox::currentIndexChanged, document, &WorkspaceDocument::mark_dirty);
    connect(rate_box_, &QSpinBox::valueChanged, document, &WorkspaceDocument::mark_dirty);
}

void MainWindow::announce_registry_change() { emit session_.bus().registry_changed(registry_->core_id()); }

void MainWindow::on_instrument_activated(const QString& instrument_id) {
    const std::string id = instrument_id.toStdString();
    const View* view = model_->instrument(id);
    if (!view) return;
    if (model_->active_instrument_id() == id && model_->active_dashboard_id() == view->record.dashboard_id) return;
    // Only an instrument that can take the focus becomes the selection: a
    // floating one, or one in the dashboard on screen.
    const auto shown = view_area_->active_dashboard_id();
    const DashboardArea* area = view_area_->dashboard_area(QString::fromStdString(view->record.dashboard_id));
    const InstrumentDock* dock = area ? area->dock(instrument_id) : nullptr;
    const bool floating = dock && dock->isFloating();
    if (!floating && shown && shown->toStdString() != view->record.dashboard_id) return;
    model_->select(view->record.dashboard_id, id);
    sync_selected_instrument();
}

// A dashboard made the selection takes the instrument it shows along, also
// when it already was the selected dashboard (a workspace load).
void MainWindow::focus_dashboard(const std::string& dashboard_id) {
    view_area_->set_active_dashboard(QString::fromStdString(dashboard_id));
    if (!model_->has_dashboard(dashboard_id)) return;
    model_->select(dashboard_id, dashboard_selection(*view_area_, dashboard_id, model_->instruments()));
    sync_selected_instrument();
}

void MainWindow::on_dashboard_activated(const QString& dashboard_id) {
    const std::string id = dashboard_id.toStdString();
    if (!model_->has_dashboard(id) || model_->active_dashboard_id() == id) return;
    // The selection follows into the dashboard: its raised instrument, else
    // its first, else none (an empty dashboard leaves nothing to act on).
    model_->select(id, dashboard_selection(*view_area_, id, model_->instruments()));
    sync_selected_instrument();
}

// The plots draw with the application palette of the moment; a new colour
// scheme repaints them, and re-themes those that follow it (a plot whose
// style the user pinned keeps its own).
void MainWindow::on_app_theme_changed() {
    if (color_scheme_menu_) refresh_color_scheme_menu();
    const PlotTheme scheme = current_theme().plot_theme();
    for (const auto& [id, view] : model_->instruments()) {
        if (!view.widget) continue;
        if (InstrumentWidget* instrument = instrument_widget_of(view.widget)) {
            if (auto* look = capability<PlotAppearance>(*instrument)) look->apply_app_theme(scheme);
        }
        view.widget->update();
    }
}

}  // namespace kelvara::ui
