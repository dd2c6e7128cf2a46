// The menus of the main window whose entries are data: View ▸ Panels, View ▸
// Visibility, View ▸ Color Scheme and View ▸ Plot Style, the Dashboards menu,
// and the Variable menu's selection-dependent states with its Add to
// Instrument submenu. Menus that hold the docks' own toggle actions are
// emptied by removing those actions, never by clearing (which would delete
// actions the docks still own).
#include "ui/main_window/main_window.h"

#include "core/channel_registry.h"
#include "shared/plot_style.h"
#include "ui/action_registry.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dialogs/color_scheme_dialog.h"
#include "ui/dialogs/themed_question.h"
#include "ui/main_window/explorer_link.h"
#include "ui/main_window/variable_menu_state.h"
#include "ui/menus.h"
#include "ui/modal_seams.h"
#include "ui/panels/variable_registry.h"
#include "ui/theme_manager.h"

#include <QActionGroup>
#include <QDockWidget>
#include <QMenu>

#include <map>

namespace kelvara::ui {

namespace {

const QString VIEW_MENU = QStringLiteral("&View");

// An entry whose command is not in this build yet: shown, disabled.
QAction* add_pending(QMenu* menu, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setEnabled(false);
    return action;
}

// Empties a menu of data entries, with the submenus it made.
void clear_menu(QMenu* menu) {
    const QList<QMenu*> submenus = menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    menu->clear();
    qDeleteAll(submenus);
}

QMenu* add_submenu(QMenu* parent, const QString& title, const char* object_name) {
    QMenu* menu = parent->addMenu(title);
    menu->setObjectName(QString::fromLatin1(object_name));
    menu->setToolTipsVisible(true);
    return menu;
}

}  // namespace

void MainWindow::build_data_menus() {
    build_panel_menu();
    build_variables_menu();
    build_dashboards_menu();
    build_color_scheme_menu();
    build_plot_style_menu();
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

// ---- View ▸ Visibility and the Dashboards menu ---------------------------------------

void MainWindow::build_dashboards_menu() {
    QMenu* view = actions_->menu(VIEW_MENU);
    visibility_menu_ = new CheckableSubmenuMenu(QStringLiteral("Visibility"), view);
    visibility_menu_->setObjectName(QStringLiteral("visibility_menu"));
    view->addMenu(visibility_menu_);
    connect(visibility_menu_, &QMenu::aboutToShow, this, &MainWindow::update_view_dashboards_enabled);
    dashboards_menu_ = actions_->menu(QStringLiteral("&Dashboards"));
    dashboards_menu_->setToolTipsVisible(true);
    refresh_dashboards_menu();
}

void MainWindow::refresh_dashboards_menu() {
    push_scope_sources();
    if (explorer_) explorer_->push_model();
    if (!dashboards_menu_ || !visibility_menu_) return;  // still assembling
    populate_dashboards_menu();
    populate_view_dashboards_menu();
}

void MainWindow::populate_view_dashboards_menu() {
    for (const QPointer<QAction>& row : visibility_rows_) {
        if (!row) continue;
        row->setMenu(static_cast<QMenu*>(nullptr));
        visibility_menu_->removeAction(row);
    }
    visibility_rows_.clear();
    for (const QPointer<QObject>& made : visibility_made_) delete made.data();
    visibility_made_.clear();

    for (const QString& dashboard_id : view_area_->dashboard_ids()) {
        const Dashboard* dashboard = model_->dashboard(dashboard_id.toStdString());
        DashboardDock* dock = view_area_->dashboard_dock(dashboard_id);
        if (!dashboard || !dock) continue;
        const QString name = QString::fromStdString(dashboard->name);
        QAction* row = dock->toggleViewAction();
        row->setText(name);
        const QList<QAction*> instruments = dock->area()->toggle_actions();
        if (!instruments.isEmpty()) {
            auto* submenu = new QMenu(name, visibility_menu_);
            submenu->addActions(instruments);
            row->setMenu(submenu);
            visibility_made_.append(submenu);
        }
        visibility_menu_->addAction(row);
        visibility_rows_.append(row);
    }
    if (visibility_rows_.isEmpty()) {
        QAction* none = add_pending(visibility_menu_, QStringLiteral("No dashboards"));
        visibility_made_.append(none);
    }
    update_view_dashboards_enabled();
}

// An instrument row is enabled only while its dashboard's row is checked.
void MainWindow::update_view_dashboards_enabled() {
    for (const QPointer<QAction>& row : visibility_rows_) {
        if (!row || !row->menu()) continue;
        for (QAction* instrument : row->menu()->actions()) instrument->setEnabled(row->isChecked());
    }
}

void MainWindow::populate_dashboards_menu() {
    clear_menu(dashboards_menu_);
    dashboards_menu_->addAction(actions_->action(QStringLiteral("dashboard.new")));
    dashboards_menu_->addSeparator();
    // Queued: every command rebuilds this menu, deleting the entry that ran it.
    const auto add = [this](QMenu* menu, const QString& text, auto handler) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, this, handler, Qt::QueuedConnection);
        return action;
    };
    for (const QString& dashboard_id : view_area_->dashboard_ids()) {
        const Dashboard* dashboard = model_->dashboard(dashboard_id.toStdString());
        if (!dashboard) continue;
        QMenu* menu = dashboards_menu_->addMenu(QString::fromStdString(dashboard->name));
        menu->setToolTipsVisible(true);
        QAction* active = menu->addAction(QStringLiteral("Active"));
        active->setCheckable(true);
        active->setChecked(dashboard->active);
        connect(
            active, &QAction::triggered, this,
            [this, dashboard_id](bool on) { on_set_dashboard_active(dashboard_id, on); }, Qt::QueuedConnection);
        add(menu, QStringLiteral("Activate All Instruments"),
            [this, dashboard_id] { on_activate_all_instruments(dashboard_id); });
        add(menu, QStringLiteral("Rename…"), [this, dashboard_id] { on_rename_dashboard_id(dashboard_id); });
        add(menu, QStringLiteral("Duplicate"), [this, dashboard_id] { on_duplicate_dashboard(dashboard_id); });
        add(menu, QStringLiteral("Properties…"), [this, dashboard_id] { on_dashboard_properties(dashboard_id); });
        add(menu, QStringLiteral("Delete…"), [this, dashboard_id] { on_delete_dashboard_id(dashboard_id); });
        menu->addSeparator();
        QMenu* kinds = menu->addMenu(QStringLiteral("New Instrument"));
        kinds->setToolTipsVisible(true);
        for (const std::string_view kind : INSTRUMENT_CREATION_ORDER) {
            const QString label = QString::fromStdString(std::string(instrument_kind(kind).noun));
            const QString kind_text = QString::fromStdString(std::string(kind));
            add(kinds, label, [this, dashboard_id, kind_text] { on_explorer_new_instrument(dashboard_id, kind_text); })
                ->setToolTip(label);
        }
        bool first = true;
        for (const auto& [instrument_id, view] : model_->instruments()) {
            if (view.record.dashboard_id != dashboard->id) continue;
            if (first) menu->addSeparator();
            first = false;
            const QString id = QString::fromStdString(instrument_id);
            QMenu* instrument = menu->addMenu(QString::fromStdString(view.record.title));
            QAction* on = instrument->addAction(QStringLiteral("Active"));
            on->setCheckable(true);
            on->setChecked(view.record.active);
            connect(
                on, &QAction::triggered, this, [this, id](bool checked) { on_set_instrument_active(id, checked); },
                Qt::QueuedConnection);
            add(instrument, QStringLiteral("Rename…"), [this, id] { on_rename_instrument_id(id); });
            add(instrument, QStringLiteral("Duplicate…"), [this, id] { on_duplicate_instrument(id); });
            add(instrument, QStringLiteral("Move to Dashboard…"), [this, id] { on_move_instrument_id(id); });
            add(instrument, QStringLiteral("Properties…"), [this, id] { on_instrument_properties(id); });
            add(instrument, QStringLiteral("Delete…"), [this, id] { on_delete_instrument_id(id); });
        }
    }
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

// ---- View ▸ Color Scheme ---------------------------------------------------------------

void MainWindow::build_color_scheme_menu() {
    color_scheme_menu_ = add_submenu(actions_->menu(VIEW_MENU), QStringLiteral("Color Scheme"), "color_scheme_menu");
    connect(color_scheme_menu_, &QMenu::aboutToShow, this, &MainWindow::rebuild_color_scheme_menu);
    rebuild_color_scheme_menu();
}

void MainWindow::rebuild_color_scheme_menu() {
    QMenu* menu = color_scheme_menu_;
    menu->clear();
    scheme_actions_.clear();
    delete scheme_group_;
    auto* group = new QActionGroup(menu);
    scheme_group_ = group;
    group->setExclusive(true);
    ThemeManager& themes = theme_manager();
    for (const QString& name : themes.available_themes()) {
        QAction* entry = menu->addAction(name);
        entry->setCheckable(true);
        group->addAction(entry);
        connect(entry, &QAction::triggered, this, [name] { theme_manager().set_theme(name); });
        scheme_actions_.insert(name, entry);
    }
    refresh_color_scheme_menu();
    menu->addSeparator();
    const bool user_scheme = !themes.is_builtin(themes.current_name());
    connect(menu->addAction(QStringLiteral("New Color Scheme…")), &QAction::triggered, this,
            &MainWindow::on_new_color_scheme);
    QAction* edit = menu->addAction(QStringLiteral("Edit Current Scheme…"));
    edit->setEnabled(user_scheme);
    connect(edit, &QAction::triggered, this, &MainWindow::on_edit_color_scheme);
    QAction* remove = menu->addAction(QStringLiteral("Delete Current Scheme…"));
    remove->setEnabled(user_scheme);
    connect(remove, &QAction::triggered, this, &MainWindow::on_delete_color_scheme);
}

void MainWindow::refresh_color_scheme_menu() {
    const QString current = theme_manager().current_name();
    for (auto it = scheme_actions_.cbegin(); it != scheme_actions_.cend(); ++it) {
        if (it.value()) it.value()->setChecked(it.key() == current);
    }
}

void MainWindow::on_new_color_scheme() {
    ColorSchemeDialog dialog(theme_manager().current_theme(), this, true);
    modal_hooks().run_dialog(dialog);
}

void MainWindow::on_edit_color_scheme() {
    ThemeManager& themes = theme_manager();
    if (themes.is_builtin(themes.current_name())) return;
    ColorSchemeDialog dialog(themes.current_theme(), this);
    modal_hooks().run_dialog(dialog);
}

void MainWindow::on_delete_color_scheme() {
    ThemeManager& themes = theme_manager();
    const QString name = themes.current_name();
    if (themes.is_builtin(name)) return;
    const auto answer = ask(this, QStringLiteral("Delete colour scheme"),
                            QStringLiteral("Delete the colour scheme \u201c%1\u201d?").arg(name),
                            QDialogButtonBox::Yes | QDialogButtonBox::No, QDialogButtonBox::No);
    if (answer == QDialogButtonBox::Yes) themes.delete_scheme(name);
}

// ---- View ▸ Plot Style -----------------------------------------------------------------

void MainWindow::build_plot_style_menu() {
    plot_style_menu_ = add_submenu(actions_->menu(VIEW_MENU), QStringLiteral("Plot Style"), "plot_style_menu");
    connect(plot_style_menu_, &QMenu::aboutToShow, this, &MainWindow::refresh_plot_style_menu);
    refresh_plot_style_menu();
}

void MainWindow::refresh_plot_style_menu() {
    QMenu* menu = plot_style_menu_;
    menu->clear();
    menu->addAction(actions_->action(QStringLiteral("view.plot_style_default")));
    menu->addSeparator();
    add_pending(menu, QStringLiteral("Apply preset to all plots:"));
    for (const auto& [name, theme] : theme_store_.all_presets()) {
        const QString text = QString::fromStdString(name);
        connect(menu->addAction(text), &QAction::triggered, this, [this, text] { on_apply_plot_preset(text); });
    }
}

}  // namespace kelvara::ui
