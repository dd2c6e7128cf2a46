#pragma once
// View ▸ Visibility and the Dashboards menu, rebuilt from the dashboards and
// instruments after every structural change: a row per dashboard dock (a
// check box with its instruments' rows as a submenu) and, per dashboard, its
// commands, New Instrument and a submenu per instrument.
#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;

namespace kelvara::ui {

class ActionRegistry;
class DashboardCommands;
class DashboardModel;
class InstrumentCommands;
class InstrumentMoves;
class ViewArea;

class DashboardsMenus : public QObject {
public:
    DashboardsMenus(DashboardModel& model, ViewArea& view_area, ActionRegistry& actions, DashboardCommands& dashboards,
                    InstrumentCommands& instruments, InstrumentMoves& moves, QObject* parent);

    // Adds Visibility to the View menu and fills both menus.
    void build(QMenu& view_menu);
    // Rebuilds both menus (nothing before build).
    void refresh();

private:
    void populate_dashboards_menu();
    void populate_view_dashboards_menu();
    // An instrument row is enabled only while its dashboard's row is checked.
    void update_view_dashboards_enabled();

    DashboardModel& model_;
    ViewArea& view_area_;
    ActionRegistry& actions_;
    DashboardCommands& dashboards_;
    InstrumentCommands& instruments_;
    InstrumentMoves& moves_;
    QMenu* visibility_menu_ = nullptr;
    QMenu* dashboards_menu_ = nullptr;
    // The rows of the Visibility menu (the docks' own toggle actions) and
    // what its rebuilds made.
    QList<QPointer<QAction>> visibility_rows_;
    QList<QPointer<QObject>> visibility_made_;
};

}  // namespace kelvara::ui
