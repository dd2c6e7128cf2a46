/*
 * Feeds the explorer panel from the dashboard model and turns the panel's signals into actions on
 * the window. Data goes out as a full snapshot, as the focus pair alone or as the counts of the
 * last dependency report. Control comes back through the connections made in the constructor: most
 * intents run a window command and then push a fresh snapshot, while clicks change the model's
 * selection and let the window sync to it. The batch delete and batch activation are worked out
 * here, against the model, and refresh the window once at the end.
 */
#include "ui/main_window/instruments/explorer_link.h"

#include "core/variables/dependency_manager.h"
#include "shared/program/log.h"
#include "ui/common/text_convert.h"
#include "ui/dashboard/view_area.h"
#include "ui/dialogs/common/themed_question.h"
#include "ui/main_window/elf_variables/variable_commands.h"
#include "ui/main_window/elf_variables/variable_status.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/explorer/workspace_explorer.h"

#include <set>

namespace kelvara::ui {
namespace {

const auto log = kelvara::log::get_logger("ui.main_window");

}  // namespace

// The panel is the QObject parent, so a link made with new is deleted along with it. The window
// and its model are held by reference and have to outlive the link.
ExplorerLink::ExplorerLink(MainWindow& window, WorkspaceExplorerPanel& panel)
    : QObject(&panel), w_(window), model_(window.model()), panel_(panel) {
    // Dock visibility is asked for on demand and is not stored in the snapshot, so the panel gets
    // the docks' state at the moment it asks. Both queries capture this link and must not be
    // called after it is gone.
    panel_.set_visibility_queries([this](const QString& id) { return w_.dashboard_commands().dashboard_dock_visible(id); },
                                  [this](const QString& id) { return w_.instrument_commands().instrument_dock_visible(id); });
    connect_intents();
}

// Dashboards keep the order of the model's dashboards and, within each, instruments keep the order
// of the model's instruments. The whole instrument list is scanned once per dashboard: 3
// dashboards and 20 instruments make 60 comparisons.
void ExplorerLink::push_model() {
    std::vector<DashboardNode> nodes;
    for (const auto& [dashboard_id, dashboard] : model_.dashboards()) {
        DashboardNode node{qtext(dashboard_id), qtext(dashboard.name), dashboard.active, {}};
        for (const auto& [instrument_id, view] : model_.instruments()) {
            const Instrument& record = view.record;
            if (record.dashboard_id != dashboard_id) continue;
            node.instruments.push_back(
                {qtext(instrument_id), qtext(record.title), qtext(record.kind), record.active, record.time_sync});
        }
        nodes.push_back(std::move(node));
    }
    // The focus travels with the rows, so a command that moved the selection needs no push_focus
    // after its push_model.
    const auto [focused_dashboard, focused_instrument] = focus();
    panel_.set_model(nodes, focused_dashboard, focused_instrument);
}

// The bold row: the selected instrument, else the selected dashboard.
std::pair<std::optional<QString>, std::optional<QString>> ExplorerLink::focus() const {
    // At most one half of the pair is set, and the instrument wins: with a dashboard and one of
    // its instruments both selected, only the instrument is returned. With no selection both
    // halves are empty.
    if (const auto instrument = model_.active_instrument_id()) return {std::nullopt, qtext(*instrument)};
    if (const auto dashboard = model_.active_dashboard_id()) return {qtext(*dashboard), std::nullopt};
    return {};
}

void ExplorerLink::push_focus() {
    const auto [dashboard, instrument] = focus();
    panel_.set_focus(dashboard, instrument);
}

void ExplorerLink::push_summary() {
    const DependencyReport* report = w_.variable_commands().status().last_report();
    // Before the first report there is nothing to count, and the panel keeps the summary it has.
    if (!report) return;
    // The counts are matched by position: dashboards, active dashboards, instruments, active
    // instruments, required variables. Swapping two of them would still compile.
    panel_.set_summary({report->dashboard_count, report->active_dashboard_count, report->instrument_count,
                        report->active_instrument_count, static_cast<int>(report->required_count())});
}

// Each intent runs the window's own command and then pushes the snapshot:
// a command that changed nothing structural updates the rows in place.
void ExplorerLink::connect_intents() {
    using P = WorkspaceExplorerPanel;
    // A reference to the window, so [&w] in the lambdas below binds to the window itself and stays
    // valid after this function returns.
    MainWindow& w = w_;
    // The command is copied into the wrapper, which takes whatever arguments the signal carries.
    // The push also follows a command that was cancelled or refused: a typed name the model
    // rejects is answered with a snapshot that still holds the old one.
    const auto then_push = [this](auto command) {
        return [this, command](auto&&... args) {
            command(args...);
            push_model();
        };
    };
    // A requested focus raises the docks, a selected one only moves the selection. Neither changes
    // the rows, so no snapshot is pushed here.
    connect(&panel_, &P::focus_dashboard_requested, this, [this](const QString& id) { go_to_dashboard(id); });
    connect(&panel_, &P::focus_instrument_requested, this, [this](const QString& id) { go_to_instrument(id); });
    connect(&panel_, &P::focus_dashboard_selected, this, [this](const QString& id) { select_dashboard(id); });
    connect(&panel_, &P::focus_instrument_selected, this, [this](const QString& id) { select_instrument(id); });
    connect(&panel_, &P::new_dashboard_requested, this, then_push([&w] { w.dashboard_commands().on_new_dashboard(); }));
    connect(&panel_, &P::rename_dashboard_requested, this,
            then_push([&w](const QString& id) { w.dashboard_commands().on_rename_dashboard_id(id); }));
    connect(&panel_, &P::rename_dashboard_committed, this,
            then_push([&w](const QString& id, const QString& name) { w.dashboard_commands().rename_dashboard(id, name); }));
    connect(&panel_, &P::duplicate_dashboard_requested, this,
            then_push([&w](const QString& id) { w.dashboard_commands().on_duplicate_dashboard(id); }));
    connect(&panel_, &P::delete_dashboard_requested, this,
            then_push([&w](const QString& id) { w.dashboard_commands().on_delete_dashboard_id(id); }));
    connect(&panel_, &P::set_dashboard_active_requested, this,
            then_push([&w](const QString& id, bool on) { w.dashboard_commands().on_set_dashboard_active(id, on); }));
    // Visibility is no part of a node, so there is no push; the panel reads it through the queries
    // set in the constructor. The same holds for the instrument's visibility below.
    connect(&panel_, &P::set_dashboard_visible_requested, this,
            [&w](const QString& id, bool on) { w.dashboard_commands().on_set_dashboard_visible(id, on); });
    connect(&panel_, &P::activate_all_instruments_requested, this,
            then_push([&w](const QString& id) { w.dashboard_commands().on_activate_all_instruments(id); }));
    connect(&panel_, &P::dashboard_properties_requested, this,
            then_push([&w](const QString& id) { w.dashboard_commands().on_dashboard_properties(id); }));
    connect(&panel_, &P::new_instrument_requested, this,
            then_push([&w](const QString& id, const QString& kind) { w.instrument_commands().on_explorer_new_instrument(id, kind); }));
    connect(&panel_, &P::rename_instrument_requested, this,
            then_push([&w](const QString& id) { w.instrument_commands().on_rename_instrument_id(id); }));
    connect(&panel_, &P::rename_instrument_committed, this,
            then_push([&w](const QString& id, const QString& title) { w.instrument_commands().rename_instrument(id, title); }));
    connect(&panel_, &P::move_instrument_requested, this,
            then_push([&w](const QString& id) { w.instrument_moves().on_move_instrument_id(id); }));
    connect(&panel_, &P::instrument_dropped, this,
            then_push([&w](const QString& id, const QString& dashboard_id, const QString& before_id) {
                w.instrument_moves().on_explorer_instrument_dropped(id, dashboard_id, before_id);
            }));
    // Separate from the drop itself. The view area is fetched when the drag ends, not when the
    // signal is connected.
    connect(&panel_, &P::instrument_drag_finished, this, [&w] { w.view_area()->flush_pending_relocation(); });
    connect(&panel_, &P::duplicate_instrument_requested, this,
            then_push([&w](const QString& id) { w.instrument_moves().on_duplicate_instrument(id); }));
    connect(&panel_, &P::delete_instrument_requested, this,
            then_push([&w](const QString& id) { w.instrument_commands().on_delete_instrument_id(id); }));
    connect(&panel_, &P::set_instrument_active_requested, this,
            then_push([&w](const QString& id, bool on) { w.instrument_commands().on_set_instrument_active(id, on); }));
    connect(&panel_, &P::set_instrument_visible_requested, this,
            [&w](const QString& id, bool on) { w.instrument_commands().on_set_instrument_visible(id, on); });
    connect(&panel_, &P::instrument_properties_requested, this,
            then_push([&w](const QString& id) { w.instrument_commands().on_instrument_properties(id); }));
    connect(&panel_, &P::set_instrument_time_sync_requested, this,
            then_push([&w](const QString& id, bool on) { w.instrument_commands().on_set_instrument_time_sync(id, on); }));
    connect(&panel_, &P::delete_items_requested, this,
            [this](const QStringList& d, const QStringList& i) { delete_items(d, i); });
    connect(&panel_, &P::duplicate_items_requested, this,
            then_push([&w](const QStringList& d, const QStringList& i) { w.instrument_moves().on_duplicate_items(d, i); }));
    // Not wrapped in then_push, because set_items_active pushes by itself and only when something
    // changed.
    connect(&panel_, &P::set_items_active_requested, this,
            [this](const QStringList& d, const QStringList& i, bool on) { set_items_active(d, i, on); });
}

// A click in the tree is a selection like a tab click: the Instrument and
// Cursors toolbars and the Analysis panel follow it with the bold row.
void ExplorerLink::select_dashboard(const QString& dashboard_id) {
    if (!model_.has_dashboard(dashboard_id.toStdString())) return;
    // Passing no instrument clears the selected one; otherwise focus() would keep marking that
    // instrument instead of the dashboard.
    model_.select(dashboard_id.toStdString(), std::nullopt);
    w_.sync_selected_instrument();
}

void ExplorerLink::select_instrument(const QString& instrument_id) {
    const View* view = model_.instrument(instrument_id.toStdString());
    if (!view) return;
    // The dashboard is taken from the instrument's own record, so the selected pair belongs
    // together.
    model_.select(view->record.dashboard_id, view->record.id);
    w_.sync_selected_instrument();
}

void ExplorerLink::go_to_dashboard(const QString& dashboard_id) {
    if (!model_.has_dashboard(dashboard_id.toStdString())) return;
    w_.dashboard_commands().focus_dashboard(dashboard_id.toStdString());
    // Selecting after the dashboard is focused lets this selection stand, whatever the focusing
    // did to it.
    model_.select(dashboard_id.toStdString(), std::nullopt);
    w_.sync_selected_instrument();
}

void ExplorerLink::go_to_instrument(const QString& instrument_id) {
    if (!model_.has_instrument(instrument_id.toStdString())) return;
    // This already shows and raises the dock and selects the instrument in the model, so no select
    // follows as it does for a dashboard.
    w_.instrument_commands().focus_new_instrument(instrument_id.toStdString());
    w_.sync_selected_instrument();
}

// Works in two stages: both lists are first reduced to what still exists, and only after a Yes is
// anything deleted.
void ExplorerLink::delete_items(const QStringList& dashboard_ids, const QStringList& instrument_ids) {
    std::vector<std::string> dashboards;
    std::set<std::string> chosen;
    int instrument_count = 0;
    for (const QString& id : dashboard_ids) {
        const std::string key = id.toStdString();
        // Unknown and repeated ids are dropped. The set also serves the instrument loop below,
        // which needs to know the dashboards that are going.
        if (!model_.has_dashboard(key) || chosen.contains(key)) continue;
        chosen.insert(key);
        dashboards.push_back(key);
        instrument_count += static_cast<int>(model_.dashboard_instruments(key).size());
    }
    std::vector<std::string> instruments;
    for (const QString& id : instrument_ids) {
        const View* view = model_.instrument(id.toStdString());
        // An instrument of a chosen dashboard goes with it and is already counted. Choosing
        // dashboard A with 3 instruments, one of those 3 and one instrument of B asks about "1
        // dashboard(s) and 4 instrument(s)".
        if (!view || chosen.contains(view->record.dashboard_id)) continue;
        instruments.push_back(view->record.id);
        ++instrument_count;
    }
    if (dashboards.empty() && instruments.empty()) return;
    QStringList parts;
    if (!dashboards.empty()) parts << QStringLiteral("%1 dashboard(s)").arg(dashboards.size());
    if (instrument_count > 0) parts << QStringLiteral("%1 instrument(s)").arg(instrument_count);
    const QString question = QStringLiteral("Delete %1?").arg(parts.join(QStringLiteral(" and ")));
    // No is the default button, and any answer other than Yes leaves everything as it was.
    if (ask(&w_, QStringLiteral("Delete selected"), question, QDialogButtonBox::Yes | QDialogButtonBox::No,
            QDialogButtonBox::No) != QDialogButtonBox::Yes)
        return;
    // The instrument list holds none from these dashboards, so the second loop does not meet ids
    // the first one removed. The menus and the registry state follow once, after both loops.
    for (const std::string& id : dashboards) w_.dashboard_commands().delete_dashboard(id);
    for (const std::string& id : instruments) w_.instrument_commands().delete_instrument(id);
    w_.refresh_dashboards_menu();
    w_.sync_registry_state();
    w_.mark_dirty();
}

void ExplorerLink::set_items_active(const QStringList& dashboard_ids, const QStringList& instrument_ids,
                                    bool active) {
    bool changed = false;
    for (const QString& id : dashboard_ids) {
        // Dashboards go first, so that activating a dashboard together with its instruments finds
        // it active by the time they are switched. The |= evaluates the call for each id, where ||
        // would stop at the first change.
        changed |= model_.set_dashboard_active(id.toStdString(), active);
    }
    // An instrument of an inactive dashboard is left to its dashboard's cascade.
    for (const QString& id : instrument_ids) {
        // A refusal because the dashboard is inactive counts as no change and raises no message,
        // unlike the single toggle in on_set_instrument_active.
        changed |= model_.set_instrument_active(id.toStdString(), active) == DashboardModel::Toggle::Changed;
    }
    if (!changed) return;
    w_.refresh_dashboards_menu();
    push_model();
    w_.mark_dirty();
}

}  // namespace kelvara::ui
