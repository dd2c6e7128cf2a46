/*
 * Holds dashboards and instruments in two ordered maps, joined by the dashboard_id in each
 * instrument's record, so a dashboard's instruments are found by scanning the instrument map.
 * Mutators look up the id, leave quietly when it is unknown, write the record, and then emit, so a
 * slot reads the new state. The restore methods, the description setters and set_time_sync emit
 * nothing. The cascade is done by the functions of dashboard_ops, which get pointers to the
 * records from records_of. The selected ids are plain copies that the removing and clearing
 * methods must keep in step with the maps.
 */
#include "ui/model/dashboard_model.h"

#include <QString>
#include <utility>

#include "shared/program/log.h"
#include "shared/records/dashboard_ops.h"

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.dashboard_model");

// Strips white space by Qt's rules at both ends and keeps it inside: "  Main  view " becomes "Main
// view". A text of blanks becomes empty, which the rename methods refuse.
std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }
}  // namespace

DashboardModel::DashboardModel(QObject* parent) : QObject(parent) {}

std::vector<std::string> DashboardModel::dashboard_instruments(const std::string& dashboard_id) const {
    std::vector<std::string> out;
    for (const auto& [id, view] : instruments_) {
        if (view.record.dashboard_id == dashboard_id) out.push_back(id);
    }
    return out;
}

// Null has two causes: the instrument is unknown, or its record names a dashboard that is not in
// the map.
const Dashboard* DashboardModel::dashboard_of(const std::string& instrument_id) const {
    const View* view = instruments_.find(instrument_id);
    return view ? dashboards_.find(view->record.dashboard_id) : nullptr;
}

// Counts the dashboards and does not look at their names: with three in the map the result is
// "Dashboard 4".
std::string DashboardModel::next_dashboard_name() const {
    return "Dashboard " + std::to_string(dashboards_.size() + 1);
}

// The pointers lead into instruments_ itself, so the cascade changes the stored records. Use them
// before the map is next changed, and do not keep them.
std::vector<Instrument*> DashboardModel::records_of(const std::string& dashboard_id) {
    std::vector<Instrument*> out;
    for (auto& [id, view] : instruments_) {
        if (view.record.dashboard_id == dashboard_id) out.push_back(&view.record);
    }
    return out;
}

// ---- dashboards ---------------------------------------------------------------------

const Dashboard& DashboardModel::add_dashboard(const std::string& name, const std::string& id) {
    // A default-made record keeps its own id unless the caller gives one. Giving the id of an
    // existing dashboard replaces that record, while instruments that name the id stay attached to
    // it.
    Dashboard dashboard;
    if (!id.empty()) dashboard.id = id;
    dashboard.name = name;
    // Copied first because the record, its id included, is moved into the map on the next line,
    // and the key is needed again for the lookup at the end.
    const std::string key = dashboard.id;
    dashboards_.insert_or_assign(key, std::move(dashboard));
    emit structure_changed();
    return *dashboards_.find(key);
}

bool DashboardModel::rename_dashboard(const std::string& id, const std::string& name) {
    Dashboard* dashboard = dashboards_.find(id);
    const std::string text = trimmed(name);
    // The comparison uses the trimmed text, so renaming "Main" to " Main " counts as no change and
    // emits nothing.
    if (!dashboard || text.empty() || text == dashboard->name) return false;
    dashboard->name = text;
    emit structure_changed();
    return true;
}

// Stores the text untrimmed and leaves the active flag alone. No signal goes out; the return value
// is how the caller learns of a change.
bool DashboardModel::set_dashboard_description(const std::string& id, const std::string& description) {
    Dashboard* dashboard = dashboards_.find(id);
    if (!dashboard || dashboard->description == description) return false;
    dashboard->description = description;
    return true;
}

bool DashboardModel::set_dashboard_active(const std::string& id, bool active) {
    Dashboard* dashboard = dashboards_.find(id);
    // Refusing a repeated state matters for the cascade: a second deactivation would find the
    // instruments already off and could not tell which ones to bring back.
    if (!dashboard || dashboard->active == active) return false;
    std::vector<Instrument*> members = records_of(id);
    // Read before the vector is moved away. It counts the instruments on the dashboard, including
    // those whose flag the cascade leaves as it was.
    const std::size_t count = members.size();
    if (active) {
        reactivate_dashboard(*dashboard, std::move(members));
    } else {
        deactivate_dashboard(*dashboard, std::move(members));
    }
    log.info("Dashboard {}: {} ({} instrument(s) cascaded)", active ? "activated" : "deactivated", dashboard->name,
             count);
    // One signal covers the dashboard and its instruments together, sent when the whole cascade is
    // done.
    emit activity_changed();
    return true;
}

// Unlike set_dashboard_active there is no check for an unchanged state: a known dashboard gets the
// signal and true even if everything was on.
bool DashboardModel::activate_all(const std::string& id) {
    Dashboard* dashboard = dashboards_.find(id);
    if (!dashboard) return false;
    std::vector<Instrument*> members = records_of(id);
    const std::size_t count = members.size();
    activate_all_instruments(*dashboard, std::move(members));
    log.info("Activated all {} instrument(s) on dashboard: {}", count, dashboard->name);
    emit activity_changed();
    return true;
}

// Writes the three fields as given and emits nothing; the suspended ids are not checked against
// the instruments.
void DashboardModel::restore_dashboard_state(const std::string& id, bool active, const std::string& description,
                                             const std::vector<std::string>& suspended) {
    Dashboard* dashboard = dashboards_.find(id);
    if (!dashboard) return;
    dashboard->active = active;
    dashboard->description = description;
    dashboard->suspended_instruments = suspended;
}

void DashboardModel::remove_dashboard(const std::string& id, const std::optional<std::string>& next) {
    if (!dashboards_.erase(id)) return;
    if (active_dashboard_id_ == id) {
        // Checked after the erase, so a `next` that repeats the removed id, or names no dashboard,
        // leaves the selection empty.
        active_dashboard_id_ = next && dashboards_.contains(*next) ? next : std::nullopt;
        emit selection_changed();
    }
    emit structure_changed();
}

// ---- instruments --------------------------------------------------------------------

const View& DashboardModel::add_instrument(View view) {
    // Both ids are copied before the view is moved into the map, since they are needed for the
    // selection and the final lookup.
    const std::string id = view.record.id;
    const std::string dashboard_id = view.record.dashboard_id;
    instruments_.insert_or_assign(id, std::move(view));
    // The selection is set before either signal, so slots of structure_changed already see the new
    // instrument as the selected one.
    active_instrument_id_ = id;
    active_dashboard_id_ = dashboard_id;
    emit structure_changed();
    emit selection_changed();
    return *instruments_.find(id);
}

QPointer<QWidget> DashboardModel::remove_instrument(const std::string& id, const std::optional<std::string>& next) {
    const View* view = instruments_.find(id);
    if (!view) return {};
    // Taken before the erase, after which `view` points at nothing. The guarded pointer reads null
    // if the widget is destroyed before the caller uses it.
    QPointer<QWidget> widget = view->widget;
    instruments_.erase(id);
    if (active_instrument_id_ == id) {
        // As with dashboards, `next` is tested after the erase. The selected dashboard stays as it
        // is.
        active_instrument_id_ = next && instruments_.contains(*next) ? next : std::nullopt;
        emit selection_changed();
    }
    emit structure_changed();
    return widget;
}

bool DashboardModel::rename_instrument(const std::string& id, const std::string& title) {
    View* view = instruments_.find(id);
    const std::string text = trimmed(title);
    if (!view || text.empty() || text == view->record.title) return false;
    view->record.title = text;
    emit structure_changed();
    return true;
}

bool DashboardModel::set_instrument_description(const std::string& id, const std::string& description) {
    View* view = instruments_.find(id);
    if (!view || view->record.description == description) return false;
    view->record.description = description;
    return true;
}

DashboardModel::Toggle DashboardModel::set_instrument_active(const std::string& id, bool active) {
    View* view = instruments_.find(id);
    // This test comes first, so switching off an instrument that is already off gives Unchanged
    // even when its dashboard is inactive.
    if (!view || view->record.active == active) return Toggle::Unchanged;
    // The refusal needs a dashboard that is found and inactive; an instrument whose dashboard is
    // not in the map can be toggled.
    if (const Dashboard* dashboard = dashboards_.find(view->record.dashboard_id); dashboard && !dashboard->active) {
        return Toggle::DashboardInactive;
    }
    view->record.active = active;
    log.info("Instrument {}: {}", active ? "activated" : "deactivated", view->record.title);
    emit activity_changed();
    return Toggle::Changed;
}

// Bypasses the inactive-dashboard refusal of set_instrument_active, so a stored state can be put
// back whatever the dashboard's flag is. Emits nothing.
void DashboardModel::restore_instrument_state(const std::string& id, const std::string& description, bool active) {
    View* view = instruments_.find(id);
    if (!view) return;
    view->record.description = description;
    view->record.active = active;
}

void DashboardModel::reorder_instrument(const std::string& id, const std::string& dashboard_id,
                                        const std::string& before_id) {
    const View* found = instruments_.find(id);
    if (!found) return;
    // A copy, because `found` points into the map that is rebuilt and assigned over below.
    View moved = *found;
    moved.record.dashboard_id = dashboard_id;
    const bool before_known = !before_id.empty() && before_id != id && instruments_.contains(before_id);
    // Builds the new sequence in one pass, leaving the moved entry out at its old place and adding
    // it just ahead of before_id. From A, B, C, moving C before A gives C, A, B; moving A with an
    // empty before_id gives B, C, A.
    OrderedMap<std::string, View> order;
    for (const auto& [key, view] : instruments_) {
        if (key == id) continue;
        if (before_known && key == before_id) order.insert_or_assign(id, moved);
        order.insert_or_assign(key, view);
    }
    if (!before_known) order.insert_or_assign(id, moved);
    // Assigned, not replaced: readers hold this very map.
    instruments_ = std::move(order);
    emit structure_changed();
}

void DashboardModel::set_instrument_dashboard(const std::string& id, const std::string& dashboard_id) {
    View* view = instruments_.find(id);
    // An unknown target dashboard is refused, so this call cannot detach an instrument from the
    // known dashboards.
    if (!view || !dashboards_.contains(dashboard_id) || view->record.dashboard_id == dashboard_id) return;
    view->record.dashboard_id = dashboard_id;
    emit structure_changed();
}

void DashboardModel::set_time_sync(const std::string& id, bool linked) {
    if (View* view = instruments_.find(id)) view->record.time_sync = linked;
}

// ---- members -----------------------------------------------------------------------

bool DashboardModel::set_member(const std::string& instrument_id, const std::string& channel_id,
                                const ViewStyle& style) {
    View* view = instruments_.find(instrument_id);
    if (!view) return false;
    // One call both adds and restyles; the signal follows even when the style equals the old one.
    view->record.members.insert_or_assign(channel_id, style);
    emit members_changed(QString::fromStdString(instrument_id));
    return true;
}

bool DashboardModel::remove_member(const std::string& instrument_id, const std::string& channel_id) {
    View* view = instruments_.find(instrument_id);
    // The erase runs only for a known instrument, and a channel that was not a member ends here
    // without a signal.
    if (!view || !view->record.members.erase(channel_id)) return false;
    emit members_changed(QString::fromStdString(instrument_id));
    return true;
}

bool DashboardModel::reorder_members(const std::string& instrument_id, const std::vector<std::string>& order) {
    View* view = instruments_.find(instrument_id);
    if (!view) return false;
    // The namespace is needed: the bare name would find this method instead of the free function.
    kelvara::reorder_members(view->record, order);
    emit members_changed(QString::fromStdString(instrument_id));
    return true;
}

bool DashboardModel::set_members(const std::string& instrument_id, OrderedMap<std::string, ViewStyle> members) {
    View* view = instruments_.find(instrument_id);
    if (!view) return false;
    view->record.members = std::move(members);
    emit members_changed(QString::fromStdString(instrument_id));
    return true;
}

// ---- selection ---------------------------------------------------------------------

void DashboardModel::select(const std::optional<std::string>& dashboard_id,
                            const std::optional<std::string>& instrument_id) {
    // Each id is checked on its own and copied into a local. The copies also matter because
    // select_instrument passes active_dashboard_id_ itself by reference.
    std::optional<std::string> dashboard =
        dashboard_id && dashboards_.contains(*dashboard_id) ? dashboard_id : std::nullopt;
    std::optional<std::string> instrument =
        instrument_id && instruments_.contains(*instrument_id) ? instrument_id : std::nullopt;
    // Compared after unknown ids have become absent, so asking for an unknown instrument while
    // none is selected emits nothing.
    if (dashboard == active_dashboard_id_ && instrument == active_instrument_id_) return;
    active_dashboard_id_ = std::move(dashboard);
    active_instrument_id_ = std::move(instrument);
    emit selection_changed();
}

void DashboardModel::select_instrument(const std::optional<std::string>& instrument_id) {
    select(active_dashboard_id_, instrument_id);
}

// The dashboards and the selected dashboard stay. Both signals go out even if there was nothing to
// clear.
void DashboardModel::clear_instruments() {
    instruments_.clear();
    active_instrument_id_.reset();
    emit structure_changed();
    emit selection_changed();
}

// Maps and selection are emptied before the first signal, so no slot can meet a selected id whose
// record is gone.
void DashboardModel::clear() {
    instruments_.clear();
    dashboards_.clear();
    active_dashboard_id_.reset();
    active_instrument_id_.reset();
    emit structure_changed();
    emit selection_changed();
}

}  // namespace kelvara::ui
