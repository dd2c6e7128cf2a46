#pragma once
// The document the window's parts edit together: the dashboards, the
// instruments on them (each record with its widget), membership, and the
// selected dashboard and instrument. Every rule over those records lives
// here and nowhere else: the deactivate / reactivate cascade, activating a
// whole dashboard, the refusal to toggle an instrument of an inactive
// dashboard, member reordering, the instrument sequence of a move. Changes
// are announced by signals; the widgets and docks that show the records are
// the parts' business.
#include <QObject>
#include <QPointer>
#include <optional>
#include <string>
#include <vector>

#include "shared/json/ordered_map.h"
#include "shared/records/dashboard_records.h"
#include "ui/dashboard/view.h"

namespace kelvara::ui {

class DashboardModel : public QObject {
    Q_OBJECT
public:
    explicit DashboardModel(QObject* parent = nullptr);

    // ---- reading --------------------------------------------------------------
    const OrderedMap<std::string, Dashboard>& dashboards() const { return dashboards_; }
    // The instruments in instrument order. The reference stays valid for the
    // model's life: readers (the live fan-out) may hold it.
    const OrderedMap<std::string, View>& instruments() const { return instruments_; }
    const Dashboard* dashboard(const std::string& id) const { return dashboards_.find(id); }
    const View* instrument(const std::string& id) const { return instruments_.find(id); }
    bool has_dashboard(const std::string& id) const { return dashboards_.contains(id); }
    bool has_instrument(const std::string& id) const { return instruments_.contains(id); }
    // The dashboard's instruments in instrument order.
    std::vector<std::string> dashboard_instruments(const std::string& dashboard_id) const;
    // The dashboard an instrument belongs to, or null.
    const Dashboard* dashboard_of(const std::string& instrument_id) const;
    std::optional<std::string> active_dashboard_id() const { return active_dashboard_id_; }
    std::optional<std::string> active_instrument_id() const { return active_instrument_id_; }
    // The selected instrument, or null.
    const View* selected_instrument() const {
        return active_instrument_id_ ? instruments_.find(*active_instrument_id_) : nullptr;
    }
    // "Dashboard N" for the next new dashboard.
    std::string next_dashboard_name() const;

    // ---- dashboards -------------------------------------------------------------
    // A new dashboard (an empty id draws a fresh one); the selection stays.
    const Dashboard& add_dashboard(const std::string& name, const std::string& id = {});
    // A trimmed, non-empty, different name; false when nothing changed.
    bool rename_dashboard(const std::string& id, const std::string& name);
    // Sets the description and, through the cascade, the active flag.
    bool set_dashboard_description(const std::string& id, const std::string& description);
    // Deactivating remembers the dashboard's active instruments and switches
    // them all off; reactivating brings exactly those back. False when the
    // dashboard is unknown or already in that state.
    bool set_dashboard_active(const std::string& id, bool active);
    // The dashboard and every one of its instruments on; the remembered list
    // is forgotten. False for an unknown dashboard.
    bool activate_all(const std::string& id);
    // A dashboard's flags as stored (a restore, a copy): no cascade runs.
    void restore_dashboard_state(const std::string& id, bool active, const std::string& description,
                                 const std::vector<std::string>& suspended);
    // Drops the dashboard's record; its instruments must be gone already
    // (removed one by one, so their widgets and routes go with them). The
    // selection moves to `next` when it named this dashboard.
    void remove_dashboard(const std::string& id, const std::optional<std::string>& next = std::nullopt);

    // ---- instruments ------------------------------------------------------------
    // Enters a built instrument; its dashboard must exist. The instrument and
    // its dashboard become the selection.
    const View& add_instrument(View view);
    // Drops the instrument and hands back its widget (the caller disposes of
    // it). The selection moves to `next` when it named this instrument.
    QPointer<QWidget> remove_instrument(const std::string& id, const std::optional<std::string>& next = std::nullopt);
    bool rename_instrument(const std::string& id, const std::string& title);
    bool set_instrument_description(const std::string& id, const std::string& description);
    enum class Toggle { Changed, Unchanged, DashboardInactive };
    // An instrument of an inactive dashboard cannot be switched on or off alone.
    Toggle set_instrument_active(const std::string& id, bool active);
    // An instrument's description and active flag as stored (a restore, a copy).
    void restore_instrument_state(const std::string& id, const std::string& description, bool active);
    // Puts the instrument in the dashboard, before `before_id` in the
    // instrument sequence (last when that is empty, itself or unknown).
    void reorder_instrument(const std::string& id, const std::string& dashboard_id, const std::string& before_id);
    // Moves the instrument to another dashboard without changing the sequence.
    void set_instrument_dashboard(const std::string& id, const std::string& dashboard_id);
    void set_time_sync(const std::string& id, bool linked);

    // ---- members ---------------------------------------------------------------
    // Enters or restyles a member; false for an unknown instrument.
    bool set_member(const std::string& instrument_id, const std::string& channel_id, const ViewStyle& style);
    bool remove_member(const std::string& instrument_id, const std::string& channel_id);
    // Rebuilds the member order from a reported one: members the report
    // leaves out keep their relative order at the end.
    bool reorder_members(const std::string& instrument_id, const std::vector<std::string>& order);
    // Replaces every member at once (a configure result).
    bool set_members(const std::string& instrument_id, OrderedMap<std::string, ViewStyle> members);

    // ---- selection -------------------------------------------------------------
    // Both ids at once; an id that names nothing is taken as absent.
    void select(const std::optional<std::string>& dashboard_id, const std::optional<std::string>& instrument_id);
    void select_instrument(const std::optional<std::string>& instrument_id);

    // Every instrument gone, and the selected instrument with them.
    void clear_instruments();
    // Every dashboard and instrument gone; the selection empty.
    void clear();

signals:
    // Dashboards or instruments were added, removed, renamed or moved.
    void structure_changed();
    // An active flag changed: what the instruments read changes with it.
    void activity_changed();
    // The members of one instrument changed.
    void members_changed(const QString& instrument_id);
    void selection_changed();

private:
    std::vector<Instrument*> records_of(const std::string& dashboard_id);

    OrderedMap<std::string, Dashboard> dashboards_;
    OrderedMap<std::string, View> instruments_;
    std::optional<std::string> active_dashboard_id_;
    std::optional<std::string> active_instrument_id_;
};

}  // namespace kelvara::ui
