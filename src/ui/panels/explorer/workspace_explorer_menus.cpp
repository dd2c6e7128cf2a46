// The Workspace Explorer's context menus: the batch menu over a selection of
// several rows, the root, dashboard and instrument menus, and "New
// Dashboard" over empty space. Every entry emits an intent with copies of
// the ids it names.
#include "ui/common/text_convert.h"
#include "ui/panels/explorer/explorer_tree.h"
#include "ui/panels/explorer/workspace_explorer.h"

#include <QMenu>
#include <QTreeWidgetItemIterator>

#include <functional>

namespace kelvara::ui {
namespace {

// QMenu hides the tool tips of its actions by default, so these two show only in menus that call
// setToolTipsVisible(true).
const QString HIDE_TIP = QStringLiteral("Close this window \u2014 it stays in the workspace and can be shown again");
const QString SHOW_TIP = QStringLiteral("Bring this window back on screen");

// The state is read back from the row's tool tip in the STATE column, so the wording there is part
// of the contract: a text other than exactly "Active", an empty one included, counts as inactive.
bool reads_active(const QTreeWidgetItem* item) {
    return item->toolTip(ExplorerTree::STATE) == QLatin1String("Active");
}

// The menu owns the action and is also the context of the connection, so the handler goes when the
// menu goes. Handlers run after the function that built them has returned and must capture ids by
// value.
template <typename F>
QAction* add(QMenu& menu, const QString& text, F&& emit_intent) {
    QAction* action = menu.addAction(text);
    QObject::connect(action, &QAction::triggered, &menu, std::forward<F>(emit_intent));
    return action;
}

// "Show" or "Hide" by the dock's visibility now.
QAction* add_visibility(QMenu& menu, bool on_screen, std::function<void(bool)> request) {
    // The request is the opposite of the visibility read while the menu was built: on_screen true
    // gives "Hide" and request(false).
    QAction* action = add(menu, on_screen ? QStringLiteral("Hide") : QStringLiteral("Show"),
                          [request, on_screen] { request(!on_screen); });
    action->setToolTip(on_screen ? HIDE_TIP : SHOW_TIP);
    return action;
}

}  // namespace

// Only builds the menu and hands ownership to the caller, so it can be inspected without being
// run. The row under the pointer and the selection together choose the entries; callers must
// handle a null result.
std::unique_ptr<QMenu> WorkspaceExplorerPanel::build_context_menu(const QPoint& viewport_pos) {
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("workspace_explorer_menu"));
    // Without an instrument_visible_ callback, add_instrument_entries() adds two separators in a
    // row; collapsing shows them as one.
    menu->setSeparatorsCollapsible(true);
    QStringList dashboards;
    QStringList instruments;
    // Selected rows of other types, such as the root, are passed over and do not count towards a
    // batch.
    for (QTreeWidgetItemIterator it(tree_, QTreeWidgetItemIterator::Selected); *it; ++it) {
        const QString type = ExplorerTree::type_of(*it);
        if (type == EXPLORER_DASHBOARD_ROW)
            dashboards << ExplorerTree::id_of(*it);
        else if (type == EXPLORER_INSTRUMENT_ROW)
            instruments << ExplorerTree::id_of(*it);
    }
    const QTreeWidgetItem* item = tree_->itemAt(viewport_pos);
    // A batch needs two or more selected dashboards and instruments, and a click on a selected
    // row. With one dashboard and two instruments selected the sum is 3; a click on a fourth,
    // unselected row still opens that row's own menu.
    if (dashboards.size() + instruments.size() > 1 && item && item->isSelected()) {
        add_batch_entries(*menu, dashboards, instruments);
    } else if (!item) {
        add(*menu, QStringLiteral("New Dashboard"), [this] { emit new_dashboard_requested(); });
    } else if (ExplorerTree::type_of(item) == EXPLORER_DASHBOARD_ROW) {
        add_dashboard_entries(*menu, item);
    } else if (ExplorerTree::type_of(item) == EXPLORER_INSTRUMENT_ROW) {
        add_instrument_entries(*menu, item);
    } else {
        add(*menu, QStringLiteral("New Dashboard"), [this] { emit new_dashboard_requested(); });
        menu->addSeparator();
        add_fold_entries(*menu);
    }
    if (menu->actions().isEmpty()) return nullptr;
    return menu;
}

// exec() blocks until the menu closes, so the chosen handler runs while the unique_ptr still holds
// the menu. The position is relative to the viewport and must be mapped through it, because the
// tree's frame and any header would shift it.
void WorkspaceExplorerPanel::show_context_menu(const QPoint& viewport_pos) {
    std::unique_ptr<QMenu> menu = build_context_menu(viewport_pos);
    if (menu) menu->exec(tree_->viewport()->mapToGlobal(viewport_pos));
}

// Each handler keeps its own copy of both id lists, so the intent names the rows that were
// selected when the menu was built, even if the selection changes while it is open. "Disable"
// requests false for all of them, whatever their present state.
void WorkspaceExplorerPanel::add_batch_entries(QMenu& menu, const QStringList& dashboards,
                                               const QStringList& instruments) {
    menu.setToolTipsVisible(true);
    const QString summary = batch_summary(static_cast<int>(dashboards.size()), static_cast<int>(instruments.size()));
    add(menu, QStringLiteral("Duplicate (%1)").arg(summary),
        [this, dashboards, instruments] { emit duplicate_items_requested(dashboards, instruments); });
    add(menu, QStringLiteral("Disable (%1)").arg(summary),
        [this, dashboards, instruments] { emit set_items_active_requested(dashboards, instruments, false); });
    menu.addSeparator();
    add(menu, QStringLiteral("Delete (%1)").arg(summary),
        [this, dashboards, instruments] { emit delete_items_requested(dashboards, instruments); });
}

// The handlers capture the id and never the item, since a row may be deleted while the menu is
// open.
void WorkspaceExplorerPanel::add_dashboard_entries(QMenu& menu, const QTreeWidgetItem* item) {
    menu.setToolTipsVisible(true);
    const QString id = ExplorerTree::id_of(item);
    add(menu, QStringLiteral("Go to"), [this, id] { emit focus_dashboard_requested(id); });
    menu.addSeparator();
    add(menu, QStringLiteral("Rename\u2026"), [this, id] { emit rename_dashboard_requested(id); });
    add(menu, QStringLiteral("Duplicate"), [this, id] { emit duplicate_dashboard_requested(id); });
    add(menu, QStringLiteral("Delete"), [this, id] { emit delete_dashboard_requested(id); });
    menu.addSeparator();
    QMenu* kinds = menu.addMenu(QStringLiteral("New Instrument"));
    kinds->setObjectName(QStringLiteral("explorer_new_instrument_menu"));
    kinds->setToolTipsVisible(true);
    // The id and the kind's text are copied into each handler, so no handler depends on the loop
    // variable.
    for (const InstrumentKind& entry : instrument_kinds()) {
        const QString kind = kind_text(entry);
        add(*kinds, qtext(entry.noun) + QStringLiteral(" Instrument"),
            [this, id, kind] { emit new_instrument_requested(id, kind); });
    }
    menu.addSeparator();
    // The visibility callback is optional. Without it there is no telling "Show" from "Hide", so
    // the entry is left out together with its separator.
    if (dashboard_visible_) {
        add_visibility(menu, dashboard_visible_(id), [this, id](bool on) { emit set_dashboard_visible_requested(id, on); });
        menu.addSeparator();
    }
    // Label and request come from the same reading: an active row offers "Deactivate" and requests
    // false.
    const bool active = reads_active(item);
    add(menu, active ? QStringLiteral("Deactivate") : QStringLiteral("Activate"),
        [this, id, active] { emit set_dashboard_active_requested(id, !active); });
    add(menu, QStringLiteral("Activate All Instruments"), [this, id] { emit activate_all_instruments_requested(id); });
    menu.addSeparator();
    add(menu, QStringLiteral("Properties\u2026"), [this, id] { emit dashboard_properties_requested(id); });
    menu.addSeparator();
    add_fold_entries(menu);
}

void WorkspaceExplorerPanel::add_instrument_entries(QMenu& menu, const QTreeWidgetItem* item) {
    menu.setToolTipsVisible(true);
    const QString id = ExplorerTree::id_of(item);
    const QTreeWidgetItem* dashboard = item->parent();
    // A row without a parent gives an empty dashboard id, which skips the hidden-dashboard check
    // below.
    const QString dashboard_id = dashboard ? ExplorerTree::id_of(dashboard) : QString();
    add(menu, QStringLiteral("Go to"), [this, id] { emit focus_instrument_requested(id); });
    menu.addSeparator();
    add(menu, QStringLiteral("Rename\u2026"), [this, id] { emit rename_instrument_requested(id); });
    add(menu, QStringLiteral("Move to Dashboard\u2026"), [this, id] { emit move_instrument_requested(id); });
    add(menu, QStringLiteral("Duplicate"), [this, id] { emit duplicate_instrument_requested(id); });
    add(menu, QStringLiteral("Delete"), [this, id] { emit delete_instrument_requested(id); });
    menu.addSeparator();
    if (instrument_visible_) {
        QAction* visibility = add_visibility(menu, instrument_visible_(id),
                                             [this, id](bool on) { emit set_instrument_visible_requested(id, on); });
        // The entry stays in the menu but is disabled, and its tool tip gives the reason in place
        // of the usual Show or Hide tip. This needs both callbacks to be set.
        if (dashboard_visible_ && !dashboard_id.isEmpty() && !dashboard_visible_(dashboard_id)) {
            visibility->setEnabled(false);
            visibility->setToolTip(QStringLiteral("The dashboard is hidden \u2014 show it first."));
        }
    }
    menu.addSeparator();
    const bool active = reads_active(item);
    QAction* toggle = add(menu, active ? QStringLiteral("Deactivate") : QStringLiteral("Activate"),
                          [this, id, active] { emit set_instrument_active_requested(id, !active); });
    // The parent row's state is read by the same tool tip rule as the instrument's own; an
    // instrument cannot be toggled from here under an inactive dashboard.
    if (dashboard && !reads_active(dashboard)) {
        toggle->setEnabled(false);
        toggle->setToolTip(QStringLiteral("The dashboard is inactive \u2014 activate it first."));
    }
    menu.addSeparator();
    add(menu, QStringLiteral("Properties\u2026"), [this, id] { emit instrument_properties_requested(id); });
}

// Folding concerns only this panel's tree, so these entries call the panel directly and emit no
// intent.
void WorkspaceExplorerPanel::add_fold_entries(QMenu& menu) {
    add(menu, QStringLiteral("Expand All"), [this] { expand_all(); });
    add(menu, QStringLiteral("Collapse All"), [this] { collapse_all(); });
}

}  // namespace kelvara::ui
