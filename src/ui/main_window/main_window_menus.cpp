// The menus of the main window whose entries are data: View ▸ Panels and
// the Variable menu's selection-dependent states with its Add to Instrument
// submenu here; Visibility and the Dashboards menu, Color Scheme and Plot
// Style in their own parts. Menus that hold the docks' own toggle actions are
// emptied by removing those actions, never by clearing (which would delete
// actions the docks still own).
#include "ui/main_window/main_window.h"

#include "core/variables/channel_registry.h"
#include "ui/chrome/action_registry.h"
#include "ui/chrome/menus.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/main_window/command_ids.h"
#include "ui/main_window/elf_variables/registry_link.h"
#include "ui/main_window/elf_variables/variable_menu_state.h"
#include "ui/main_window/instruments/dashboards_menus.h"
#include "ui/main_window/instruments/explorer_link.h"
#include "ui/main_window/instruments/instrument_members.h"
#include "ui/main_window/instruments/plot_looks.h"
#include "ui/main_window/view/color_scheme_menu.h"
#include "ui/panels/variables/variable_registry.h"

#include <QMenu>

#include <map>

namespace kelvara::ui {

namespace {
const QString VIEW_MENU = QStringLiteral("&View");
}  // namespace

void MainWindow::build_data_menus() {
    QMenu& view = *actions_->menu(VIEW_MENU);
    layout_->build_menu(view, actions_->action(QLatin1String(cmd::VIEW_RESET_LAYOUT)));
    registry_link_->build_variables_menu();
    dashboards_menus_ = new DashboardsMenus(*model_, *view_area_, *actions_, *dashboard_commands_, *instrument_commands_,
                                            *instrument_moves_, this);
    dashboards_menus_->build(view);
    (new ColorSchemeMenu(this))->build(view);
    plot_looks_->build_menu(view, actions_->action(QLatin1String(cmd::VIEW_PLOT_STYLE_DEFAULT)));
}

// Rebuilds the menus and views that list the dashboards and instruments.
void MainWindow::refresh_dashboards_menu() {
    members_->push_scope_sources();
    if (explorer_) explorer_->push_model();
    if (dashboards_menus_) dashboards_menus_->refresh();
}

}  // namespace kelvara::ui
