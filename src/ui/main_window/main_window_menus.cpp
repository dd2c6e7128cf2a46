// The menus of the main window whose entries are data: View ▸ Panels and
// the Variable menu's selection-dependent states with its Add to Instrument
// submenu here; Visibility and the Dashboards menu, Color Scheme and Plot
// Style in their own parts. Menus that hold the docks' own toggle actions are
// emptied by removing those actions, never by clearing (which would delete
// actions the docks still own).
#include "ui/main_window/main_window.h"

#include "core/channel_registry.h"
#include "ui/action_registry.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/main_window/color_scheme_menu.h"
#include "ui/main_window/dashboards_menus.h"
#include "ui/main_window/explorer_link.h"
#include "ui/main_window/instrument_members.h"
#include "ui/main_window/plot_looks.h"
#include "ui/main_window/variable_menu_state.h"
#include "ui/menus.h"
#include "ui/panels/variable_registry.h"

#include <QDockWidget>
#include <QMenu>

#include <map>

namespace kelvara::ui {

namespace {
const QString VIEW_MENU = QStringLiteral("&View");
}  // namespace

void MainWindow::build_data_menus() {
    build_panel_menu();
    build_variables_menu();
    QMenu& view = *actions_->menu(VIEW_MENU);
    dashboards_menus_ = new DashboardsMenus(*model_, *view_area_, *actions_, *dashboard_commands_, *instrument_commands_,
                                            *instrument_moves_, this);
    dashboards_menus_->build(view);
    (new ColorSchemeMenu(this))->build(view);
    plot_looks_->build_menu(view, actions_->action(QStringLiteral("view.plot_style_default")));
}

// Rebuilds the menus and views that list the dashboards and instruments.
void MainWindow::refresh_dashboards_menu() {
    members_->push_scope_sources();
    if (explorer_) explorer_->push_model();
    if (dashboards_menus_) dashboards_menus_->refresh();
}

// ---- View ▸ Panels ------------------------------------------------------------------

void MainWindow::build_panel_menu() {
    QMenu* view = actions_->menu(VIEW_MENU);
    view->addSeparator();
    QMenu* panels = add_submenu(view, QStringLiteral("Panels"), "panels_menu");
    panels->addAction(actions_->action(QStringLiteral("view.reset_layout")));
    panels->addSeparator();
    plots_action_ = panels->addAction(QStringLiteral("Plots"));
    plots_action_->setObjectName(QStringLiteral("plots_visible_action"));
    plots_action_->setCheckable(true);
    plots_action_->setChecked(true);
    connect(plots_action_, &QAction::toggled, view_area_, &ViewArea::set_views_visible);
    for (QDockWidget* panel : panels_) panels->addAction(panel->toggleViewAction());
}

// ---- Variable menu ------------------------------------------------------------------

void MainWindow::build_variables_menu() {
    QMenu* menu = actions_->menu(QStringLiteral("&Variable"));
    menu->setToolTipsVisible(true);
    add_to_instrument_menu_ = new QMenu(QStringLiteral("Add to Instrument"), menu);
    add_to_instrument_menu_->setObjectName(QStringLiteral("add_to_instrument_menu"));
    add_to_instrument_menu_->setToolTipsVisible(true);
    menu->insertMenu(actions_->action(QStringLiteral("var.hide")), add_to_instrument_menu_);
    connect(menu, &QMenu::aboutToShow, this, &MainWindow::refresh_variables_menu);
    refresh_variables_menu();
}

void MainWindow::refresh_variables_menu() {
    const QStringList ids = variables_panel_->selected_ids();
    std::vector<SelectedVariable> selection;
    for (const QString& channel_id : ids) {
        const ChannelPtr channel = registry_ ? registry_->channel(channel_id.toStdString()) : nullptr;
        if (!channel) continue;
        selection.push_back({channel->is_calculated(), channel->is_constant(), channel->user_defined,
                             channel->hidden});
    }
    const VariableMenuState state = variable_menu_state(selection);
    for (const auto& [command, enabled] : state.enabled) actions_->set_enabled(command, enabled);
    actions_->action(QStringLiteral("var.hide"))->setText(state.hide_text);
    actions_->action(QStringLiteral("var.edit_source"))->setText(state.source_edit_text);
    populate_variables_add_menu(ids, state.add_to_instrument);
}

void MainWindow::populate_variables_add_menu(const QStringList& ids, bool enabled) {
    QMenu* menu = add_to_instrument_menu_;
    clear_menu(menu);
    menu->setEnabled(enabled);
    if (model_->instruments().empty()) {
        add_pending(menu, QStringLiteral("(no instruments)"));
        return;
    }
    // Dashboards that share a name share a submenu.
    std::map<QString, QMenu*> by_name;
    for (const auto& [instrument_id, view] : model_->instruments()) {
        const Dashboard* dashboard = model_->dashboard(view.record.dashboard_id);
        QString name = dashboard ? QString::fromStdString(dashboard->name).trimmed() : QString();
        if (name.isEmpty()) name = QStringLiteral("Dashboard");
        QMenu*& group = by_name[name];
        if (!group) group = menu->addMenu(name);
        QAction* entry = group->addAction(QString::fromStdString(view.record.title));
        connect(entry, &QAction::triggered, this, [this, target = QString::fromStdString(instrument_id), ids] {
            std::vector<std::string> channel_ids;
            for (const QString& channel_id : ids) channel_ids.push_back(channel_id.toStdString());
            add_channels_to_instrument(target, channel_ids);
        });
    }
}

void MainWindow::on_set_hidden(const QStringList& channel_ids, bool hidden) {
    bool changed = false;
    for (const QString& channel_id : channel_ids) {
        changed = registry_->set_hidden(channel_id.toStdString(), hidden) != nullptr || changed;
    }
    if (changed) announce_registry_change();
}

void MainWindow::on_menu_hide_variables() {
    const QStringList ids = variables_panel_->selected_ids();
    bool all_hidden = !ids.isEmpty();
    for (const QString& channel_id : ids) {
        const ChannelPtr channel = registry_->channel(channel_id.toStdString());
        all_hidden = all_hidden && channel && channel->hidden;
    }
    on_set_hidden(ids, !all_hidden);
}

}  // namespace kelvara::ui
