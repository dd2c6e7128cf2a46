#pragma once
// The commands on dashboards and instruments: creation, delete, rename, the
// active flags with their rules, showing or hiding a dock, Properties,
// moving, reordering and duplicating. Each edits the dashboard model and the
// docks of the view area; what follows a change elsewhere in the window
// (menus, the Variables panel, the dependency counts, the live routes) is
// asked of a narrow host.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/records/dashboard_records.h"
#include "ui/dashboard/view.h"

class QWidget;

namespace kelvara {
class ChannelRegistry;
}

namespace kelvara::ui {

class ActionRegistry;

class DashboardModel;
class InstrumentMembers;
class InstrumentSync;
class ViewArea;

// What the commands ask of the window.
class InstrumentCommandsHost {
public:
    virtual ~InstrumentCommandsHost() = default;
    virtual QWidget* dialog_parent() = 0;
    virtual ChannelRegistry* registry() = 0;
    // A new instrument's widget, before it is docked: its signals are wired.
    virtual void instrument_built(const View& view) = 0;
    // A new instrument, entered in the model: its review and time-link hooks.
    virtual void instrument_entered(const View& view) = 0;
    // An instrument about to go: what it borrowed comes back, it leaves the time link.
    virtual void instrument_leaving(const std::string& instrument_id) = 0;
    // Every instrument about to go (a workspace rebuild).
    virtual void all_instruments_leaving() = 0;
    // Membership with its live route and the widget's curve.
    virtual InstrumentMembers& members() const = 0;
    // The user's add of variables to an instrument.
    virtual void add_channels_to_instrument(const QString& instrument_id, const std::vector<std::string>& ids) = 0;
    // Followers of a change: the Dashboards and Visibility menus, the
    // Variables panel's state, the dependency counts, the commands enabled
    // by the selection, the selection's followers, the modified flag.
    virtual void refresh_dashboards_menu() = 0;
    virtual void sync_registry_state() = 0;
    virtual void recompute_dependencies() = 0;
    virtual void sync_instrument_actions() = 0;
    virtual void sync_selected_instrument() = 0;
    virtual void mark_modified() = 0;
    // The registry of core 0 changed (on the event bus).
    virtual void announce_registry_change() = 0;
};

// Creation, removal, names, flags and docks of single instruments.
class InstrumentCommands : public QObject {
public:
    // Builds a widget of the kind in place of the program's own (tests); null: the program's.
    using WidgetSeam = std::function<QWidget*(const QString& kind)>;
    InstrumentCommands(DashboardModel& model, ViewArea& view_area, InstrumentSync& time_links,
                       InstrumentCommandsHost& host, WidgetSeam own_widget, QObject* parent);

    // An empty id draws a fresh one; a workspace restore passes the saved one.
    const Dashboard& new_dashboard(const QString& name, const std::string& id = {});
    // A new instrument of that kind in the dashboard (the selected one when
    // empty, a new one when that names none), made the selection.
    const View& new_instrument(const QString& kind, const QString& title, const std::string& dashboard_id,
                               const std::string& id = {});
    // Every dashboard and instrument goes, with their docks and routes. The
    // docks linger until a later turn: a rebuilt dashboard or instrument of
    // the same id must be the only dock a restored layout can name.
    void clear();

    // Operations that take an instrument or dashboard id do nothing for an
    // id that names none.
    // A new instrument of that kind in the dashboard, with menus refreshed,
    // focused and the workspace marked modified.
    void on_explorer_new_instrument(const QString& dashboard_id, const QString& kind);
    // Asks for a kind, then a new instrument in the selected dashboard holding the variables.
    void on_new_instrument_for(const QStringList& channel_ids);
    // The kind chosen in the "New View" list, or absent when cancelled.
    std::optional<QString> ask_view_kind();
    void on_add_to_instrument(const QStringList& channel_ids, const QString& instrument_id);
    // Asks, then deletes; the variables stay in the registry.
    void on_delete_instrument_id(const QString& instrument_id);
    // The delete itself: no question, no refresh.
    void delete_instrument(const std::string& instrument_id);
    void on_rename_instrument_id(const QString& instrument_id);
    void rename_instrument(const QString& instrument_id, const QString& text);
    // Refused with a notice while the instrument's dashboard is inactive.
    void on_set_instrument_active(const QString& instrument_id, bool active);
    bool instrument_dock_visible(const QString& instrument_id) const;
    void on_set_instrument_visible(const QString& instrument_id, bool visible);
    // The widget's member order becomes the record's.
    void on_instrument_reordered(const QString& instrument_id);
    void on_instrument_remove_channel(const QString& instrument_id, const QString& channel_id);
    // Raises the instrument's dashboard and dock and makes it the selection.
    void focus_new_instrument(const std::string& instrument_id);
    // The base title + " (copy)", numbered while another instrument has it.
    std::string unique_instrument_title(const std::string& base) const;
    // Edits name, description and (unless its dashboard is inactive) the active flag.
    void on_instrument_properties(const QString& instrument_id);
    // Links or unlinks a time or digital plot's X axis and hover cursor with
    // the other linked ones; other kinds and unchanged flags do nothing.
    void on_set_instrument_time_sync(const QString& instrument_id, bool linked);

private:
    QWidget* make_widget(const QString& kind);
    void refuse_toggle_in_inactive_dashboard(const std::string& instrument_id);

    DashboardModel& model_;
    ViewArea& view_area_;
    InstrumentSync& time_links_;
    InstrumentCommandsHost& host_;
    WidgetSeam own_widget_;
};

// Moving, reordering and duplicating instruments and dashboards. A move
// never rebuilds the instrument: its record, members, routes and live widget
// stay, and only its dock changes. A copy is a new instrument built from the
// source's settings and members; it starts with default legend and overlays
// and is never linked in time.
class InstrumentMoves : public QObject {
public:
    InstrumentMoves(DashboardModel& model, ViewArea& view_area, InstrumentCommands& instruments,
                    InstrumentCommandsHost& host, QObject* parent);

    // Docks the instrument in the dashboard at a drop zone beside the anchor
    // instrument; the live widget, its members and routes are kept.
    void place_instrument(const QString& instrument_id, const QString& dashboard_id,
                          const QString& zone = QStringLiteral("tab"), const QString& anchor_id = {});
    // Offers the other dashboards, then moves the instrument there as a tab.
    void on_move_instrument_id(const QString& instrument_id);
    void move_instrument(const QString& instrument_id, const QString& dashboard_id);
    void on_explorer_instrument_dropped(const QString& instrument_id, const QString& dashboard_id,
                                        const QString& before_id);
    // Puts the instrument in the dashboard's sequence before `before_id` (last when empty or unknown).
    void reorder_instrument(const QString& instrument_id, const QString& dashboard_id, const QString& before_id);
    void on_duplicate_instrument(const QString& instrument_id);
    void on_duplicate_items(const QStringList& dashboard_ids, const QStringList& instrument_ids);
    // A copy of the instrument in the dashboard under that title; returns its id.
    std::string duplicate_instrument_into(const std::string& source_id, const std::string& dashboard_id,
                                          const std::string& title);
    // The copy's id: named by the copy rule, with a copy of every instrument.
    std::string duplicate_dashboard_clone(const std::string& dashboard_id);

private:
    DashboardModel& model_;
    ViewArea& view_area_;
    InstrumentCommands& instruments_;
    InstrumentCommandsHost& host_;
};

// The commands on whole dashboards.
class DashboardCommands : public QObject {
public:
    DashboardCommands(DashboardModel& model, ViewArea& view_area, InstrumentCommands& instruments,
                      InstrumentMoves& moves, InstrumentCommandsHost& host, QObject* parent);

    // A dashboard with the default name, menus refreshed, marked modified.
    QString on_new_dashboard();
    void on_rename_dashboard_id(const QString& dashboard_id);
    void rename_dashboard(const QString& dashboard_id, const QString& name);
    // Asks, then deletes the dashboard with its instruments.
    void on_delete_dashboard_id(const QString& dashboard_id);
    void delete_dashboard(const std::string& dashboard_id);
    void on_duplicate_dashboard(const QString& dashboard_id);
    // Deactivating suspends the active instruments, reactivating restores exactly those.
    void on_set_dashboard_active(const QString& dashboard_id, bool active);
    void on_activate_all_instruments(const QString& dashboard_id);
    // Raises the dashboard and makes it the selection with the instrument it shows.
    void focus_dashboard(const std::string& dashboard_id);
    // The view area's notices: an instrument that can take the focus (a
    // floating one, or one in the dashboard on screen) becomes the selection;
    // a dashboard brought forward takes its raised instrument along.
    void on_instrument_activated(const QString& instrument_id);
    void on_dashboard_activated(const QString& dashboard_id);
    bool dashboard_dock_visible(const QString& dashboard_id) const;
    void on_set_dashboard_visible(const QString& dashboard_id, bool visible);
    // Edits name, description and the active flag (with its cascade).
    void on_dashboard_properties(const QString& dashboard_id);

    // Binds the commands this part carries out to their entries.
    void attach_commands(ActionRegistry& actions);

private:
    DashboardModel& model_;
    ViewArea& view_area_;
    InstrumentCommands& instruments_;
    InstrumentMoves& moves_;
    InstrumentCommandsHost& host_;
};

}  // namespace kelvara::ui
