/*
 * Carries out the user's commands on dashboards and keeps three things in step: the model's
 * records, the docks in the view area and the rest of the window, reached through the host. A
 * typical command changes the model first and stops if the model reports no change; then it
 * updates the dock and asks the host to refresh menus, recompute dependencies or mark the
 * workspace modified. The activation handlers work the other way, turning what the user brought
 * forward on screen into the model's selection, and do not mark anything modified.
 */
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/view_area.h"
#include "ui/dialogs/common/themed_question.h"
#include "ui/dialogs/configure/properties_dialog.h"
#include "ui/main_window/command_ids.h"
#include "ui/main_window/instruments/input_prompts.h"
#include "ui/main_window/instruments/instrument_commands.h"
#include "ui/main_window/instruments/instrument_selection.h"
#include "ui/model/dashboard_model.h"

namespace kelvara::ui {

// The collaborators are kept as references, so they must outlive this object.
DashboardCommands::DashboardCommands(DashboardModel& model, ViewArea& view_area, InstrumentCommands& instruments,
                                     InstrumentMoves& moves, InstrumentCommandsHost& host, QObject* parent)
    : QObject(parent), model_(model), view_area_(view_area), instruments_(instruments), moves_(moves), host_(host) {}

QString DashboardCommands::on_new_dashboard() {
    const Dashboard& created = instruments_.new_dashboard(QString::fromStdString(model_.next_dashboard_name()));
    // The id is copied at once, so nothing below depends on the returned reference while the model
    // and the window change.
    const QString id = QString::fromStdString(created.id);
    // An empty dashboard leaves nothing selected for the toolbars and the
    // Analysis panel to act on.
    model_.select_instrument(std::nullopt);
    host_.sync_selected_instrument();
    host_.refresh_dashboards_menu();
    host_.recompute_dependencies();  // the dashboard counts
    host_.mark_modified();
    return id;
}

void DashboardCommands::on_rename_dashboard_id(const QString& dashboard_id) {
    const Dashboard* dashboard = model_.dashboard(dashboard_id.toStdString());
    if (!dashboard) return;
    const std::optional<QString> typed =
        prompt_text(host_.dialog_parent(), QStringLiteral("Rename Dashboard"), QStringLiteral("Dashboard name:"),
                    QString::fromStdString(dashboard->name));
    // No value from the prompt means no rename.
    if (typed) rename_dashboard(dashboard_id, *typed);
}

void DashboardCommands::rename_dashboard(const QString& dashboard_id, const QString& name) {
    // The model decides whether the name is taken. When it returns false, the dock title, the
    // menus and the modified mark all stay as they were.
    if (!model_.rename_dashboard(dashboard_id.toStdString(), name.toStdString())) return;
    // The title drops spaces at both ends: "  Bench " shows as "Bench".
    if (DashboardDock* dock = view_area_.dashboard_dock(dashboard_id)) dock->set_title(name.trimmed());
    host_.refresh_dashboards_menu();
    host_.sync_registry_state();
    host_.mark_modified();
}

void DashboardCommands::on_delete_dashboard_id(const QString& dashboard_id) {
    const Dashboard* dashboard = model_.dashboard(dashboard_id.toStdString());
    if (!dashboard) return;
    // The count makes the question say what goes too: three instruments give "Delete dashboard
    // 'Bench' and its 3 instrument(s)?", none gives "Delete dashboard 'Bench'?".
    const std::size_t count = model_.dashboard_instruments(dashboard->id).size();
    QString text = QStringLiteral("Delete dashboard '%1'").arg(QString::fromStdString(dashboard->name));
    if (count > 0) text += QStringLiteral(" and its %1 instrument(s)").arg(count);
    text += QLatin1Char('?');
    // No is the default button, so a stray Enter does not delete, and any answer but Yes leaves
    // everything in place.
    if (ask(host_.dialog_parent(), QStringLiteral("Delete dashboard"), text,
            QDialogButtonBox::Yes | QDialogButtonBox::No, QDialogButtonBox::No) != QDialogButtonBox::Yes)
        return;
    delete_dashboard(dashboard_id.toStdString());
    host_.refresh_dashboards_menu();
    host_.sync_registry_state();
    host_.mark_modified();
}

// Deletes without asking and leaves the menu refresh and the modified mark to the caller.
// Instruments go first, while their dashboard still exists in both the view area and the model.
void DashboardCommands::delete_dashboard(const std::string& dashboard_id) {
    if (!model_.has_dashboard(dashboard_id)) return;
    for (const std::string& instrument_id : model_.dashboard_instruments(dashboard_id)) {
        instruments_.delete_instrument(instrument_id);
    }
    view_area_.remove_dashboard(QString::fromStdString(dashboard_id));
    // Asked after the dock is removed, so the view area answers for what remains; the model then
    // drops the record and receives that dashboard, or none, as the next active one.
    const auto next = view_area_.active_dashboard_id();
    model_.remove_dashboard(dashboard_id, next ? std::optional(next->toStdString()) : std::nullopt);
    host_.sync_instrument_actions();
}

void DashboardCommands::on_duplicate_dashboard(const QString& dashboard_id) {
    const std::string copy = moves_.duplicate_dashboard_clone(dashboard_id.toStdString());
    // An empty id means no copy was made, so there is nothing to focus or to mark as modified.
    if (copy.empty()) return;
    focus_dashboard(copy);
    host_.refresh_dashboards_menu();
    host_.sync_registry_state();
    host_.mark_modified();
}

void DashboardCommands::on_set_dashboard_active(const QString& dashboard_id, bool active) {
    // A false result ends the command before the dependency pass and the modified mark.
    if (!model_.set_dashboard_active(dashboard_id.toStdString(), active)) return;
    host_.refresh_dashboards_menu();
    // What an active instrument shows is read: the required set and the counts change.
    host_.recompute_dependencies();
    host_.mark_modified();
}

bool DashboardCommands::dashboard_dock_visible(const QString& dashboard_id) const {
    const DashboardDock* dock = view_area_.dashboard_dock(dashboard_id);
    // A dashboard without a dock counts as visible.
    return !dock || !is_dock_hidden_on_purpose(dock);
}

void DashboardCommands::on_set_dashboard_visible(const QString& dashboard_id, bool visible) {
    // The model is asked first, so an id it does not know never moves a dock, even if one is still
    // there.
    DashboardDock* dock =
        model_.has_dashboard(dashboard_id.toStdString()) ? view_area_.dashboard_dock(dashboard_id) : nullptr;
    if (!dock) return;
    // A layout change only: the window's layout check judges it.
    dock->setVisible(visible);
    // Showing a dock that shares a tab group does not bring its tab to the front; raising it does.
    if (visible) dock->raise();
}

void DashboardCommands::on_activate_all_instruments(const QString& dashboard_id) {
    if (!model_.activate_all(dashboard_id.toStdString())) return;
    host_.refresh_dashboards_menu();
    // What an active instrument shows is read: the required set and the counts change.
    host_.recompute_dependencies();
    host_.mark_modified();
}

// A dashboard made the selection takes the instrument it shows along, also
// when it already was the selected dashboard (a workspace load).
void DashboardCommands::focus_dashboard(const std::string& dashboard_id) {
    // The view area switches before the selection is worked out from it. An id unknown to the
    // model gets this far but leaves the selection alone.
    view_area_.set_active_dashboard(QString::fromStdString(dashboard_id));
    if (!model_.has_dashboard(dashboard_id)) return;
    model_.select(dashboard_id, dashboard_selection(view_area_, dashboard_id, model_.instruments()));
    host_.sync_selected_instrument();
}

// A tab or dock the user brought forward makes the selection.
void DashboardCommands::on_instrument_activated(const QString& instrument_id) {
    const std::string id = instrument_id.toStdString();
    const View* view = model_.instrument(id);
    if (!view) return;
    // Both ids must match to skip the work: an instrument that is still selected but now belongs
    // to another dashboard has to be selected again under its new one.
    if (model_.active_instrument_id() == id && model_.active_dashboard_id() == view->record.dashboard_id) return;
    // Only an instrument that can take the focus becomes the selection: a
    // floating one, or one in the dashboard on screen.
    const auto shown = view_area_.active_dashboard_id();
    const DashboardArea* area = view_area_.dashboard_area(QString::fromStdString(view->record.dashboard_id));
    const InstrumentDock* dock = area ? area->dock(instrument_id) : nullptr;
    const bool floating = dock && dock->isFloating();
    // With dashboard A on screen, a docked instrument of B is ignored while a floating one of B is
    // accepted. When no dashboard is on screen, either is accepted.
    if (!floating && shown && shown->toStdString() != view->record.dashboard_id) return;
    model_.select(view->record.dashboard_id, id);
    host_.sync_selected_instrument();
}

void DashboardCommands::on_dashboard_activated(const QString& dashboard_id) {
    const std::string id = dashboard_id.toStdString();
    // Returning early for the dashboard already active keeps its selected instrument, which the
    // lines below could otherwise replace with another.
    if (!model_.has_dashboard(id) || model_.active_dashboard_id() == id) return;
    // The selection follows into the dashboard: its raised instrument, else
    // its first, else none (an empty dashboard leaves nothing to act on).
    model_.select(id, dashboard_selection(view_area_, id, model_.instruments()));
    host_.sync_selected_instrument();
}

void DashboardCommands::on_dashboard_properties(const QString& dashboard_id) {
    const Dashboard* dashboard = model_.dashboard(dashboard_id.toStdString());
    if (!dashboard) return;
    PropertiesDialog dialog(QStringLiteral("Dashboard"), QString::fromStdString(dashboard->name),
                            QString::fromStdString(dashboard->description), dashboard->active, host_.dialog_parent());
    // Any result but Accepted leaves the dashboard untouched.
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return;
    const PropertiesValues values = dialog.values();
    bool changed = false;
    const std::string id = dashboard->id;
    if (model_.rename_dashboard(id, values.name.toStdString())) {
        if (DashboardDock* dock = view_area_.dashboard_dock(dashboard_id)) dock->set_title(values.name);
        changed = true;
    }
    // The |= operator always evaluates its right side, so each setter runs even when an earlier
    // one reported a change. A short-circuiting || would skip the later edits: a new name together
    // with a new description would save only the name.
    changed |= model_.set_dashboard_description(id, values.description.toStdString());
    changed |= model_.set_dashboard_active(id, values.active);
    if (!changed) return;
    host_.refresh_dashboards_menu();
    host_.mark_modified();
}

void DashboardCommands::attach_commands(ActionRegistry& actions) {
    // Only the new-dashboard command works without a dashboard id, so it alone is bound to a fixed
    // command here; the others are called with the id of the dashboard they act on.
    actions.attach(QLatin1String(cmd::DASHBOARD_NEW), [this] { on_new_dashboard(); });
}

}  // namespace kelvara::ui
