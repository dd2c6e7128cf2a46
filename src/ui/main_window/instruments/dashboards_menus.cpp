/*
 * Builds two menus from the same list of dashboards: Visibility, which shows or hides docks, and
 * Dashboards, which runs commands on dashboards and their instruments. build() creates both once,
 * and refresh() then refills them from the view area's order and the model's records. Visibility
 * borrows the docks' own toggle actions, so it must detach them when refilled, while the
 * Dashboards entries are made anew each time. Entries call the command objects with ids, not
 * pointers, and those commands in turn bring about the next refresh.
 */
#include "ui/main_window/instruments/dashboards_menus.h"

#include "ui/chrome/action_registry.h"
#include "ui/chrome/menus.h"
#include "ui/common/text_convert.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/instrument_kinds.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/main_window/command_ids.h"
#include "ui/main_window/instruments/instrument_commands.h"
#include "ui/model/dashboard_model.h"

namespace kelvara::ui {

DashboardsMenus::DashboardsMenus(DashboardModel& model, ViewArea& view_area, ActionRegistry& actions,
                                 DashboardCommands& dashboards, InstrumentCommands& instruments, InstrumentMoves& moves,
                                 QObject* parent)
    : QObject(parent),
      model_(model),
      view_area_(view_area),
      actions_(actions),
      dashboards_(dashboards),
      instruments_(instruments),
      moves_(moves) {}

void DashboardsMenus::build(QMenu& view_menu) {
    QMenu* view = &view_menu;
    visibility_menu_ = new CheckableSubmenuMenu(QStringLiteral("Visibility"), view);
    visibility_menu_->setObjectName(QStringLiteral("visibility_menu"));
    view->addMenu(visibility_menu_);
    // Docks can be shown or hidden without a refresh, so the enabled states are brought up to date
    // each time the menu opens.
    connect(visibility_menu_, &QMenu::aboutToShow, this, &DashboardsMenus::update_view_dashboards_enabled);
    dashboards_menu_ = actions_.menu(QStringLiteral("&Dashboards"));
    // Qt menus do not show their actions' tooltips unless told to.
    dashboards_menu_->setToolTipsVisible(true);
    refresh();
}

void DashboardsMenus::refresh() {
    if (!dashboards_menu_ || !visibility_menu_) return;  // still assembling
    populate_dashboards_menu();
    populate_view_dashboards_menu();
}

// Takes the old rows out before adding new ones. The rows belong to the docks and are only
// unhooked; the submenus and the placeholder were made here and are deleted.
void DashboardsMenus::populate_view_dashboards_menu() {
    for (const QPointer<QAction>& row : visibility_rows_) {
        // A row vanishes with its dock; the QPointer is then null and there is nothing left to
        // unhook.
        if (!row) continue;
        // The submenu is detached first, because the row outlives it: the submenu is deleted a few
        // lines below. The cast picks the QMenu overload for the null pointer.
        row->setMenu(static_cast<QMenu*>(nullptr));
        visibility_menu_->removeAction(row);
    }
    visibility_rows_.clear();
    // An object already destroyed leaves a null QPointer, and deleting null does nothing.
    for (const QPointer<QObject>& made : visibility_made_) delete made.data();
    visibility_made_.clear();

    for (const QString& dashboard_id : view_area_.dashboard_ids()) {
        const Dashboard* dashboard = model_.dashboard(dashboard_id.toStdString());
        DashboardDock* dock = view_area_.dashboard_dock(dashboard_id);
        // A dashboard known to only one side, the model or the view area, gets no row.
        if (!dashboard || !dock) continue;
        const QString name = QString::fromStdString(dashboard->name);
        // The dock's own action is used, so its check mark follows the dock and triggering it
        // shows or hides the dock without a handler here.
        QAction* row = dock->toggleViewAction();
        row->setText(name);
        const QList<QAction*> instruments = dock->area()->toggle_actions();
        if (!instruments.isEmpty()) {
            auto* submenu = new QMenu(name, visibility_menu_);
            // Adding actions to a menu does not hand over ownership, so deleting this submenu
            // later leaves the instruments' toggle actions intact.
            submenu->addActions(instruments);
            row->setMenu(submenu);
            visibility_made_.append(submenu);
        }
        visibility_menu_->addAction(row);
        visibility_rows_.append(row);
    }
    if (visibility_rows_.isEmpty()) {
        QAction* none = add_pending(visibility_menu_, QStringLiteral("No dashboards"));
        // Kept with the made objects and not with the rows, so the next refill deletes it instead
        // of merely taking it out.
        visibility_made_.append(none);
    }
    update_view_dashboards_enabled();
}

// An instrument row is enabled only while its dashboard's row is checked.
void DashboardsMenus::update_view_dashboards_enabled() {
    for (const QPointer<QAction>& row : visibility_rows_) {
        // Rows without a submenu have no instruments to enable; a dashboard without instruments is
        // such a row.
        if (!row || !row->menu()) continue;
        for (QAction* instrument : row->menu()->actions()) instrument->setEnabled(row->isChecked());
    }
}

void DashboardsMenus::populate_dashboards_menu() {
    clear_menu(dashboards_menu_);
    dashboards_menu_->addAction(actions_.action(QLatin1String(cmd::DASHBOARD_NEW)));
    dashboards_menu_->addSeparator();
    // Queued: every command rebuilds this menu, deleting the entry that ran it.
    const auto add = [this](QMenu* menu, const QString& text, auto handler) {
        QAction* action = menu->addAction(text);
        // The receiver is this object, not the action, so a call already queued still arrives
        // after the rebuild has deleted its action.
        connect(action, &QAction::triggered, this, handler, Qt::QueuedConnection);
        return action;
    };
    for (const QString& dashboard_id : view_area_.dashboard_ids()) {
        const Dashboard* dashboard = model_.dashboard(dashboard_id.toStdString());
        if (!dashboard) continue;
        QMenu* menu = dashboards_menu_->addMenu(QString::fromStdString(dashboard->name));
        menu->setToolTipsVisible(true);
        QAction* active = menu->addAction(QStringLiteral("Active"));
        active->setCheckable(true);
        active->setChecked(dashboard->active);
        // triggered fires on a user's choice but not on setChecked, so showing the stored state
        // does not run the command. The id is captured by value because the handler runs long
        // after this loop has ended.
        connect(
            active, &QAction::triggered, this,
            [this, dashboard_id](bool on) { dashboards_.on_set_dashboard_active(dashboard_id, on); },
            Qt::QueuedConnection);
        add(menu, QStringLiteral("Activate All Instruments"),
            [this, dashboard_id] { dashboards_.on_activate_all_instruments(dashboard_id); });
        add(menu, QStringLiteral("Rename…"),
            [this, dashboard_id] { dashboards_.on_rename_dashboard_id(dashboard_id); });
        add(menu, QStringLiteral("Duplicate"),
            [this, dashboard_id] { dashboards_.on_duplicate_dashboard(dashboard_id); });
        add(menu, QStringLiteral("Properties…"),
            [this, dashboard_id] { dashboards_.on_dashboard_properties(dashboard_id); });
        add(menu, QStringLiteral("Delete…"),
            [this, dashboard_id] { dashboards_.on_delete_dashboard_id(dashboard_id); });
        menu->addSeparator();
        QMenu* kinds = menu->addMenu(QStringLiteral("New Instrument"));
        kinds->setToolTipsVisible(true);
        for (const InstrumentKind& entry : instrument_kinds()) {
            const QString label = qtext(entry.noun);
            const QString kind = kind_text(entry);
            // The kind travels as its own text, captured by value, while the label is only what
            // the user reads.
            add(kinds, label, [this, dashboard_id, kind] {
                instruments_.on_explorer_new_instrument(dashboard_id, kind);
            })->setToolTip(label);
        }
        // The separator waits for the first matching instrument: a dashboard with three gets one
        // line above them, and an empty dashboard ends at New Instrument with no line below it.
        bool first = true;
        for (const auto& [instrument_id, view] : model_.instruments()) {
            // The model holds the instruments of all dashboards in one map, so each dashboard's
            // menu walks the whole map and keeps its own, in the map's order.
            if (view.record.dashboard_id != dashboard->id) continue;
            if (first) menu->addSeparator();
            first = false;
            const QString id = QString::fromStdString(instrument_id);
            QMenu* instrument = menu->addMenu(QString::fromStdString(view.record.title));
            QAction* on = instrument->addAction(QStringLiteral("Active"));
            on->setCheckable(true);
            on->setChecked(view.record.active);
            // Connected directly because add() takes handlers without the checked state, which
            // this one needs; it is queued for the same reason as the others.
            connect(
                on, &QAction::triggered, this,
                [this, id](bool checked) { instruments_.on_set_instrument_active(id, checked); }, Qt::QueuedConnection);
            add(instrument, QStringLiteral("Rename…"), [this, id] { instruments_.on_rename_instrument_id(id); });
            add(instrument, QStringLiteral("Duplicate…"), [this, id] { moves_.on_duplicate_instrument(id); });
            add(instrument, QStringLiteral("Move to Dashboard…"), [this, id] { moves_.on_move_instrument_id(id); });
            add(instrument, QStringLiteral("Properties…"), [this, id] { instruments_.on_instrument_properties(id); });
            add(instrument, QStringLiteral("Delete…"), [this, id] { instruments_.on_delete_instrument_id(id); });
        }
    }
}

}  // namespace kelvara::ui
