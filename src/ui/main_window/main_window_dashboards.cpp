// The main window's dashboard commands: new, rename, delete and duplicate,
// the active flag with its cascade onto the dashboard's instruments
// (suspend and resume), and showing or hiding a dashboard's dock.
#include "ui/main_window/main_window.h"

#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/view_area.h"
#include "ui/dialogs/themed_question.h"
#include "ui/main_window/input_prompts.h"
#include "ui/main_window/instrument_titles.h"
#include "ui/modal_seams.h"


#include <unordered_set>

namespace kelvara::ui {

// Carries out the dashboard commands in two layers. The on_ handlers check the id, ask the user
// where needed, and afterwards refresh the menu and mark the workspace modified; rename_dashboard,
// which the rename handler calls, does this follow-up itself. delete_dashboard and
// duplicate_dashboard_clone change the model and the view area without refreshing the Dashboards
// menu or setting the modified flag, so their callers must do both. The model decides whether a
// change took place, and a refused or empty change ends the handler early. Showing or hiding a
// dock touches neither the model nor the modified flag.
QString MainWindow::on_new_dashboard() {
    const Dashboard& created = new_dashboard(QString::fromStdString(model_->next_dashboard_name()));
    const QString id = QString::fromStdString(created.id);
    // An empty dashboard leaves nothing selected for the toolbars and the
    // Analysis panel to act on.
    model_->select_instrument(std::nullopt);
    sync_selected_instrument();
    refresh_dashboards_menu();
    recompute_dependencies();  // the dashboard counts
    mark_dirty();
    return id;
}

void MainWindow::on_rename_dashboard_id(const QString& dashboard_id) {
    const Dashboard* dashboard = model_->dashboard(dashboard_id.toStdString());
    if (!dashboard) return;
    const std::optional<QString> typed = prompt_text(this, QStringLiteral("Rename Dashboard"),
                                                     QStringLiteral("Dashboard name:"),
                                                     QString::fromStdString(dashboard->name));
    // Cancelling the prompt gives no value and changes nothing. The new name goes through
    // rename_dashboard, which looks the dashboard up again by id, so the pointer from before the
    // prompt is not used afterwards.
    if (typed) rename_dashboard(dashboard_id, *typed);
}

void MainWindow::rename_dashboard(const QString& dashboard_id, const QString& name) {
    // The model goes first and can refuse the name; the dock title, the menu and the modified flag
    // then stay as they were.
    if (!model_->rename_dashboard(dashboard_id.toStdString(), name.toStdString())) return;
    // The dock shows the name without outer spaces: " Motor " becomes "Motor". A dashboard without
    // a dock is still renamed in the model.
    if (DashboardDock* dock = view_area_->dashboard_dock(dashboard_id)) dock->set_title(name.trimmed());
    refresh_dashboards_menu();
    sync_registry_state();
    mark_dirty();
}

void MainWindow::on_delete_dashboard_id(const QString& dashboard_id) {
    const Dashboard* dashboard = model_->dashboard(dashboard_id.toStdString());
    if (!dashboard) return;
    const std::size_t count = model_->dashboard_instruments(dashboard->id).size();
    QString text = QStringLiteral("Delete dashboard '%1'").arg(QString::fromStdString(dashboard->name));
    // The count is formatted in a string of its own, so a dashboard whose name contains "%1" does
    // not swallow it. With three instruments the question ends in "and its 3 instrument(s)?"; with
    // none this part is left out.
    if (count > 0) text += QStringLiteral(" and its %1 instrument(s)").arg(count);
    text += QLatin1Char('?');
    // No is the default button, so pressing Enter by reflex deletes nothing.
    if (ask(this, QStringLiteral("Delete dashboard"), text, QDialogButtonBox::Yes | QDialogButtonBox::No,
            QDialogButtonBox::No) != QDialogButtonBox::Yes)
        return;
    delete_dashboard(dashboard_id.toStdString());
    refresh_dashboards_menu();
    sync_registry_state();
    mark_dirty();
}

void MainWindow::delete_dashboard(const std::string& dashboard_id) {
    if (!model_->has_dashboard(dashboard_id)) return;
    // Each instrument goes through delete_instrument while its dashboard still exists, because
    // that function finds the dock area through the dashboard id and also releases the cursor
    // controls and the X-axis link.
    for (const std::string& instrument_id : model_->dashboard_instruments(dashboard_id)) {
        delete_instrument(instrument_id);
    }
    view_area_->remove_dashboard(QString::fromStdString(dashboard_id));
    // Asked after the dashboard has left the view area, so the model's new active dashboard is the
    // one the view area reports then. With none left, the model is given no successor.
    const auto next = view_area_->active_dashboard_id();
    model_->remove_dashboard(dashboard_id, next ? std::optional(next->toStdString()) : std::nullopt);
    sync_instrument_actions();
}

std::string MainWindow::duplicate_dashboard_clone(const std::string& dashboard_id) {
    const Dashboard* source = model_->dashboard(dashboard_id);
    if (!source) return {};
    // Taken before anything is created: the copy's instruments are not the source's.
    const std::vector<std::string> members = model_->dashboard_instruments(dashboard_id);
    // The fields are copied out before new_dashboard runs, since adding a dashboard can move the
    // records that source points into.
    const std::string description = source->description;
    const bool active = source->active;
    std::unordered_set<std::string> taken;
    for (const auto& [id, dashboard] : model_->dashboards()) taken.insert(dashboard.name);
    const std::string name = copy_name(source->name, taken);
    const std::string copy_id = new_dashboard(QString::fromStdString(name)).id;
    // The copy takes over the source's active flag before its instruments are created, so they are
    // added to a dashboard that is already in its final state.
    model_->restore_dashboard_state(copy_id, active, description, {});
    for (const std::string& instrument_id : members) {
        const View* view = model_->instrument(instrument_id);
        if (!view) continue;
        const std::string title = view->record.title;  // a copy: creation moves the records
        duplicate_instrument_into(instrument_id, copy_id, title);
    }
    return copy_id;
}

void MainWindow::on_duplicate_dashboard(const QString& dashboard_id) {
    const std::string copy = duplicate_dashboard_clone(dashboard_id.toStdString());
    // An empty id means that the source does not exist; nothing was created, so there is nothing
    // to focus or save.
    if (copy.empty()) return;
    focus_dashboard(copy);
    refresh_dashboards_menu();
    sync_registry_state();
    mark_dirty();
}

void MainWindow::on_set_dashboard_active(const QString& dashboard_id, bool active) {
    // False means the model changed nothing, so the menu, the dependencies and the modified flag
    // are left alone.
    if (!model_->set_dashboard_active(dashboard_id.toStdString(), active)) return;
    refresh_dashboards_menu();
    // What an active instrument shows is read: the required set and the counts change.
    recompute_dependencies();
    mark_dirty();
}

bool MainWindow::dashboard_dock_visible(const QString& dashboard_id) const {
    const DashboardDock* dock = view_area_->dashboard_dock(dashboard_id);
    // A dashboard without a dock counts as visible; only a dock hidden on purpose gives false.
    // That keeps a dock merely covered by another tab apart from one the user has closed.
    return !dock || !is_dock_hidden_on_purpose(dock);
}

void MainWindow::on_set_dashboard_visible(const QString& dashboard_id, bool visible) {
    // Needs the dashboard in the model as well as a dock in the view area, and does nothing when
    // either is missing.
    DashboardDock* dock = model_->has_dashboard(dashboard_id.toStdString()) ? view_area_->dashboard_dock(dashboard_id)
                                                                          : nullptr;
    if (!dock) return;
    // A layout change only: the window's layout check judges it.
    dock->setVisible(visible);
    // Showing a tabbed dock does not bring its tab to the front, so it is raised as well.
    if (visible) dock->raise();
}

}  // namespace kelvara::ui
