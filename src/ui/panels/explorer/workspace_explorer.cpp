/*
 * Shows the workspace snapshot as tree rows and turns clicks, renames and drops into signals for
 * the window. set_model compares the ids and order of the new snapshot with the last one, then
 * either rebuilds the tree or refreshes the existing rows. User actions change neither the
 * snapshot nor the stored focus here: they go out as requests, and the answer comes back through
 * set_model or set_focus. The tree's signals are blocked while code changes the rows, so that such
 * changes are not mistaken for user input. Fold states are kept by dashboard id and so outlive a
 * rebuild.
 */
#include "ui/panels/explorer/workspace_explorer.h"

#include "ui/theme/indicators.h"
#include "ui/common/dnd.h"
#include "ui/panels/explorer/explorer_buttons.h"
#include "ui/panels/explorer/explorer_tree.h"
#include "ui/common/text_convert.h"
#include "ui/theme/theme_manager.h"

#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <utility>

namespace kelvara::ui {
namespace {

constexpr int MARGIN = 4;
constexpr int PICTURE = 16;
// Matches neither row type, so the root is passed over by the focus, selection and rename
// handlers.
const QString ROOT = QStringLiteral("root");

// Both add_instrument_row and update_in_place build the text here; the latter compares it with the
// row's text to detect a change, so the two must stay identical.
QString instrument_text(const InstrumentNode& node) {
    return instrument_icon(node.kind) + QStringLiteral("  ") + node.title;
}

void set_bold(QTreeWidgetItem* item, bool bold) {
    QFont font = item->font(ExplorerTree::NAME);
    // Setting a font notifies the model even when nothing differs, so unchanged rows are left
    // alone.
    if (font.bold() == bold) return;
    font.setBold(bold);
    item->setFont(ExplorerTree::NAME, font);
}

// Blocks the tree's notifications (current row, expansion) while it lives.
class QuietTree {
public:
    // The earlier blocking state is kept so that guards can nest: an inner guard restores
    // "blocked", and only the outer one lets signals through again.
    explicit QuietTree(QTreeWidget* tree) : tree_(tree), was_(tree->blockSignals(true)) {}
    ~QuietTree() { tree_->blockSignals(was_); }
    QuietTree(const QuietTree&) = delete;
    QuietTree& operator=(const QuietTree&) = delete;

private:
    QTreeWidget* tree_;
    bool was_;
};

// The two count texts go in with a single two-argument call, which fills %1 and %2 in one pass;
// the next call then fills %3. Three dashboards with two active read "3 (2 active)", with the
// numbers in bold.
QString summary_html(const ExplorerSummary& s) {
    const auto counts = [](int all, int active) {
        return QStringLiteral("<b>%1</b>&nbsp;(<b>%2</b> active)").arg(all).arg(active);
    };
    return QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\">"
                          "<tr><td>Dashboards:&nbsp;</td><td>%1</td></tr>"
                          "<tr><td>Instruments:&nbsp;</td><td>%2</td></tr>"
                          "<tr><td>Required&nbsp;variables:&nbsp;</td><td><b>%3</b></td></tr>"
                          "</table>")
        .arg(counts(s.dashboard_count, s.active_dashboard_count),
             counts(s.instrument_count, s.active_instrument_count))
        .arg(s.required_count);
}

}  // namespace

// Only ids and their order count. Moving an instrument, reordering dashboards or adding one
// changes the signature and leads to a rebuild; a new title, active flag or link state does not.
StructureSignature structure_signature(const std::vector<DashboardNode>& dashboards) {
    StructureSignature signature;
    signature.reserve(dashboards.size());
    for (const DashboardNode& d : dashboards) {
        std::vector<QString> ids;
        ids.reserve(d.instruments.size());
        for (const InstrumentNode& i : d.instruments) ids.push_back(i.id);
        signature.emplace_back(d.id, std::move(ids));
    }
    return signature;
}

QString explorer_kind_label(const QString& kind) {
    const InstrumentKind* known = find_instrument_kind(kind);
    // A kind that is not registered is shown by its raw text instead of an empty tooltip.
    return known ? qtext(known->noun) : kind;
}

// A count of zero drops its part: 2 and 3 give "2 dashboard(s) + 3 instrument(s)", 0 and 3 give "3
// instrument(s)", and two zeros give an empty text.
QString batch_summary(int dashboards, int instruments) {
    QStringList parts;
    if (dashboards > 0) parts << QStringLiteral("%1 dashboard(s)").arg(dashboards);
    if (instruments > 0) parts << QStringLiteral("%1 instrument(s)").arg(instruments);
    return parts.join(QStringLiteral(" + "));
}

WorkspaceExplorerPanel::WorkspaceExplorerPanel(QWidget* parent)
    : QDockWidget(QStringLiteral("Workspace Explorer"), parent) {
    setObjectName(QStringLiteral("workspace_explorer_dock"));
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("workspace_explorer_body"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
    summary_ = new QLabel(body);
    summary_->setObjectName(QStringLiteral("workspace_summary"));
    summary_->setTextFormat(Qt::RichText);
    summary_->setWordWrap(true);
    summary_->setToolTip(SUMMARY_TOOLTIP);
    set_summary({});
    layout->addWidget(summary_);
    tree_ = new ExplorerTree(body);
    layout->addWidget(tree_, 1);
    setWidget(body);

    // The pictures first: the indicator caches empty themselves on a scheme
    // change before this panel takes the new ones.
    take_pictures();
    connect(&theme_manager(), &ThemeManager::theme_changed, this, &WorkspaceExplorerPanel::refresh_pictures);
    // Fires for the mouse and the keyboard alike. Changes made under a QuietTree do not arrive
    // here.
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { on_current_changed(current); });
    // The cursor row stays where it was when the focus moves away from it
    // (a raised tab, say): a click on it is a selection all the same.
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // A press on another row makes it current and sets announced_ through on_current_changed;
        // the click that follows clears the flag and stays silent. If set_focus has already
        // answered in between, the flag is down but is_focused holds, so nothing is sent twice
        // either. A click on a row that was current but has lost the focus passes all three tests.
        const bool announced = std::exchange(announced_, false);
        if (!announced && item == tree_->currentItem() && !is_focused(item)) on_current_changed(item);
    });
    // Only dashboard rows are remembered; the root is expanded again on each rebuild.
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (ExplorerTree::type_of(item) == EXPLORER_DASHBOARD_ROW) folds_[ExplorerTree::id_of(item)] = true;
    });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (ExplorerTree::type_of(item) == EXPLORER_DASHBOARD_ROW) folds_[ExplorerTree::id_of(item)] = false;
    });
    connect(tree_, &ExplorerTree::rename_committed, this, &WorkspaceExplorerPanel::on_rename_committed);
    // Signals connected to signals: drops and finished drags pass through the panel unchanged.
    connect(tree_, &ExplorerTree::instrument_dropped, this, &WorkspaceExplorerPanel::instrument_dropped);
    connect(tree_, &ExplorerTree::instrument_drag_finished, this, &WorkspaceExplorerPanel::instrument_drag_finished);
    connect(tree_, &QWidget::customContextMenuRequested, this, &WorkspaceExplorerPanel::show_context_menu);
}

// An editor still open commits when the tree goes: nothing may reach this panel then.
WorkspaceExplorerPanel::~WorkspaceExplorerPanel() { disconnect(tree_, nullptr, this, nullptr); }

// Fills the stored pixmaps only. Buttons already on screen keep their old pictures until
// set_state_cell or set_link_cell hands them the new ones, as refresh_pictures does.
void WorkspaceExplorerPanel::take_pictures() {
    pictures_.active = state_icon(RuntimeState::Active, PICTURE).pixmap(PICTURE, PICTURE);
    pictures_.inactive = state_icon(RuntimeState::Inactive, PICTURE).pixmap(PICTURE, PICTURE);
    pictures_.linked = link_icon(true, PICTURE).pixmap(PICTURE, PICTURE);
    pictures_.unlinked = link_icon(false, PICTURE).pixmap(PICTURE, PICTURE);
}

// Null until the first rebuild has created the root.
QTreeWidgetItem* WorkspaceExplorerPanel::root_item() const {
    return tree_->topLevelItemCount() == 1 ? tree_->topLevelItem(0) : nullptr;
}

// Walks the whole tree and returns null when no row matches. Type and id are both compared, as ids
// are only looked up within one type of row. The pointer is good until the next rebuild, which
// deletes all rows.
QTreeWidgetItem* WorkspaceExplorerPanel::find_item(const QString& node_type, const QString& id) const {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        if (ExplorerTree::type_of(*it) == node_type && ExplorerTree::id_of(*it) == id) return *it;
    }
    return nullptr;
}

ExplorerButton* WorkspaceExplorerPanel::state_button(const QTreeWidgetItem* item) const {
    // Null for the root, which gets no button. The const_cast is needed because itemWidget takes a
    // non-const item.
    return qobject_cast<ExplorerButton*>(tree_->itemWidget(const_cast<QTreeWidgetItem*>(item), ExplorerTree::STATE));
}

ExplorerButton* WorkspaceExplorerPanel::link_button(const QTreeWidgetItem* item) const {
    // Null as well for instruments whose kind cannot time-sync, since add_instrument_row leaves
    // their link cell empty.
    return qobject_cast<ExplorerButton*>(tree_->itemWidget(const_cast<QTreeWidgetItem*>(item), ExplorerTree::LINK));
}

// ---- snapshots ----------------------------------------------------------------------

void WorkspaceExplorerPanel::set_model(const std::vector<DashboardNode>& dashboards,
                                       const std::optional<QString>& focused_dashboard_id,
                                       const std::optional<QString>& focused_instrument_id) {
    StructureSignature signature = structure_signature(dashboards);
    // Stored before the branch, because both paths end in apply_bold, which reads these two.
    focused_dashboard_ = focused_dashboard_id;
    focused_instrument_ = focused_instrument_id;
    // signature_ holds no value before the first call, so even an empty first snapshot goes to
    // rebuild and gets its root row.
    if (signature_ == signature && root_item()) {
        update_in_place(dashboards);
        return;
    }
    signature_ = std::move(signature);
    rebuild(dashboards);
}

void WorkspaceExplorerPanel::rebuild(const std::vector<DashboardNode>& dashboards) {
    std::optional<std::pair<QString, QString>> current;
    // The current row is remembered by type and id, because clear() below deletes the item itself.
    if (const QTreeWidgetItem* item = tree_->currentItem()) {
        current = std::pair(ExplorerTree::type_of(item), ExplorerTree::id_of(item));
    }
    // Without this, clearing the tree and setting the current row would be announced as
    // selections, and the setExpanded calls would write to folds_.
    const QuietTree quiet(tree_);
    tree_->clear();
    // The root has to exist before the dashboard rows, as add_dashboard_row attaches to
    // root_item().
    auto* root = new QTreeWidgetItem(tree_);
    root->setText(ExplorerTree::NAME, QStringLiteral("Workspace"));
    root->setData(ExplorerTree::NAME, ExplorerTree::TYPE_ROLE, ROOT);
    // Neither editable nor open to drags and drops, unlike the rows below it.
    root->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    set_bold(root, true);

    QTreeWidgetItem* again = nullptr;
    QTreeWidgetItem* focus_row = nullptr;
    const auto matches = [&current](const QTreeWidgetItem* item) {
        return current && current->first == ExplorerTree::type_of(item) && current->second == ExplorerTree::id_of(item);
    };
    for (const DashboardNode& dashboard : dashboards) {
        QTreeWidgetItem* row = add_dashboard_row(dashboard);
        if (matches(row)) again = row;
        for (const InstrumentNode& instrument : dashboard.instruments) {
            QTreeWidgetItem* child = add_instrument_row(row, instrument);
            if (matches(child)) again = child;
            // A focused instrument wins over a focused dashboard in either order: this assignment
            // replaces an earlier dashboard row, while the check after the inner loop leaves an
            // instrument row in place.
            if (focused_instrument_ == instrument.id) focus_row = child;
        }
        // A dashboard without a remembered state starts expanded.
        row->setExpanded(folds_.value(dashboard.id, true));
        if (!focus_row && focused_dashboard_ == dashboard.id) focus_row = row;
    }
    root->setExpanded(true);
    apply_bold();
    // If there was a current row but the snapshot no longer has it, again is null and the tree is
    // left with no current row. The focused row is used only when nothing was current before.
    if (current) tree_->setCurrentItem(again);
    else if (focus_row) tree_->setCurrentItem(focus_row);
}

QTreeWidgetItem* WorkspaceExplorerPanel::add_dashboard_row(const DashboardNode& node) {
    auto* row = new QTreeWidgetItem(root_item());
    row->setText(ExplorerTree::NAME, node.name);
    row->setData(ExplorerTree::NAME, ExplorerTree::TYPE_ROLE, EXPLORER_DASHBOARD_ROW);
    row->setData(ExplorerTree::NAME, ExplorerTree::ID_ROLE, node.id);
    row->setData(ExplorerTree::NAME, ExplorerTree::TITLE_ROLE, node.name);
    // Dashboards accept drops and can be renamed, but without the drag flag they cannot be
    // dragged.
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDropEnabled);
    // The button carries the row's type and id itself, so a press can be handled without finding
    // the row.
    auto* button = new ExplorerButton(ExplorerButton::Role::State, EXPLORER_DASHBOARD_ROW, node.id);
    connect(button, &ExplorerButton::pressed, this, &WorkspaceExplorerPanel::on_button_pressed);
    // The tree takes ownership of the button, so clear() destroys it with the row. This must come
    // before set_state_cell, which finds the button through the tree.
    tree_->setItemWidget(row, ExplorerTree::STATE, button);
    set_state_cell(row, node.active);
    return row;
}

QTreeWidgetItem* WorkspaceExplorerPanel::add_instrument_row(QTreeWidgetItem* parent, const InstrumentNode& node) {
    auto* row = new QTreeWidgetItem(parent);
    // The cell shows the icon and title together; the plain title is stored apart in TITLE_ROLE
    // for the rename editor and the drag.
    row->setText(ExplorerTree::NAME, instrument_text(node));
    row->setToolTip(ExplorerTree::NAME, explorer_kind_label(node.kind));
    row->setData(ExplorerTree::NAME, ExplorerTree::TYPE_ROLE, EXPLORER_INSTRUMENT_ROW);
    row->setData(ExplorerTree::NAME, ExplorerTree::ID_ROLE, node.id);
    row->setData(ExplorerTree::NAME, ExplorerTree::KIND_ROLE, node.kind);
    row->setData(ExplorerTree::NAME, ExplorerTree::TITLE_ROLE, node.title);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
                  Qt::ItemIsDropEnabled);
    auto* state = new ExplorerButton(ExplorerButton::Role::State, EXPLORER_INSTRUMENT_ROW, node.id);
    connect(state, &ExplorerButton::pressed, this, &WorkspaceExplorerPanel::on_button_pressed);
    tree_->setItemWidget(row, ExplorerTree::STATE, state);
    set_state_cell(row, node.active);
    // Other kinds get no link button, and set_link_cell then does nothing for them.
    if (kind_can_time_sync(node.kind)) {
        auto* link = new ExplorerButton(ExplorerButton::Role::Link, EXPLORER_INSTRUMENT_ROW, node.id);
        connect(link, &ExplorerButton::pressed, this, &WorkspaceExplorerPanel::on_button_pressed);
        tree_->setItemWidget(row, ExplorerTree::LINK, link);
        set_link_cell(row, node.time_sync);
    }
    return row;
}

void WorkspaceExplorerPanel::set_state_cell(QTreeWidgetItem* item, bool active) {
    item->setToolTip(ExplorerTree::STATE, active ? QStringLiteral("Active") : QStringLiteral("Inactive"));
    // The pictures come from pictures_, so take_pictures must have run before the first row is
    // added; the constructor sees to that.
    if (ExplorerButton* button = state_button(item)) {
        button->show_state(active, active ? pictures_.active : pictures_.inactive);
    }
}

void WorkspaceExplorerPanel::set_link_cell(QTreeWidgetItem* item, bool linked) {
    if (ExplorerButton* button = link_button(item)) {
        button->show_state(linked, linked ? pictures_.linked : pictures_.unlinked);
    }
}

// Walks the rows alongside the snapshot: texts that differ, tooltips, bold
// marks and the buttons' states; no row or button is re-created, and the
// current row and the selection stay.
void WorkspaceExplorerPanel::update_in_place(const std::vector<DashboardNode>& dashboards) {
    const QuietTree quiet(tree_);
    // Not null here, since set_model takes this path only when the root exists.
    QTreeWidgetItem* root = root_item();
    // Rows and snapshot entries are paired by index alone. That is sound because set_model found
    // the ids and their order equal; the size checks only bound the loop.
    for (int d = 0; d < root->childCount() && d < static_cast<int>(dashboards.size()); ++d) {
        QTreeWidgetItem* row = root->child(d);
        const DashboardNode& dashboard = dashboards[d];
        // The shown name and TITLE_ROLE are changed together, so the rename editor opens with the
        // name that is on screen.
        if (row->text(ExplorerTree::NAME) != dashboard.name) {
            row->setText(ExplorerTree::NAME, dashboard.name);
            row->setData(ExplorerTree::NAME, ExplorerTree::TITLE_ROLE, dashboard.name);
        }
        set_state_cell(row, dashboard.active);
        for (int i = 0; i < row->childCount() && i < static_cast<int>(dashboard.instruments.size()); ++i) {
            QTreeWidgetItem* child = row->child(i);
            const InstrumentNode& instrument = dashboard.instruments[i];
            const QString text = instrument_text(instrument);
            if (child->text(ExplorerTree::NAME) != text) {
                child->setText(ExplorerTree::NAME, text);
                child->setData(ExplorerTree::NAME, ExplorerTree::TITLE_ROLE, instrument.title);
            }
            child->setToolTip(ExplorerTree::NAME, explorer_kind_label(instrument.kind));
            set_state_cell(child, instrument.active);
            // Tested by kind just as when the row was built.
            if (kind_can_time_sync(instrument.kind)) set_link_cell(child, instrument.time_sync);
        }
    }
    apply_bold();
}

void WorkspaceExplorerPanel::set_focus(const std::optional<QString>& focused_dashboard_id,
                                       const std::optional<QString>& focused_instrument_id) {
    focused_dashboard_ = focused_dashboard_id;
    focused_instrument_ = focused_instrument_id;
    // The focus has come back, so the next click on the current row is judged afresh by
    // is_focused. The current row itself is not moved here; only the bold marks follow the focus.
    announced_ = false;
    const QuietTree quiet(tree_);
    apply_bold();
}

bool WorkspaceExplorerPanel::is_focused(const QTreeWidgetItem* item) const {
    const QString type = ExplorerTree::type_of(item);
    const QString id = ExplorerTree::id_of(item);
    // An empty optional equals no id, so without a focus no row matches. A dashboard and an
    // instrument can both be focused at once, and then both rows are bold.
    if (type == EXPLORER_DASHBOARD_ROW) return focused_dashboard_ == id;
    if (type == EXPLORER_INSTRUMENT_ROW) return focused_instrument_ == id;
    return false;
}

void WorkspaceExplorerPanel::apply_bold() {
    const QTreeWidgetItem* root = root_item();
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        // The root is skipped because it is bold for good, while is_focused would say false for
        // it.
        if (*it != root) set_bold(*it, is_focused(*it));
    }
}

void WorkspaceExplorerPanel::set_summary(const ExplorerSummary& summary) { summary_->setText(summary_html(summary)); }

void WorkspaceExplorerPanel::set_visibility_queries(VisibilityQuery dashboard_visible,
                                                    VisibilityQuery instrument_visible) {
    dashboard_visible_ = std::move(dashboard_visible);
    instrument_visible_ = std::move(instrument_visible);
}

void WorkspaceExplorerPanel::refresh_pictures() {
    take_pictures();
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        // The state is read back from the button itself, so a theme change needs no snapshot.
        if (ExplorerButton* state = state_button(*it)) set_state_cell(*it, state->shown_state());
        if (ExplorerButton* link = link_button(*it)) set_link_cell(*it, link->shown_state());
    }
}

// ---- user actions ------------------------------------------------------------------

// The intent goes out on the next turn: the window's answer may rebuild the
// tree and destroy the very button whose press is being handled.
void WorkspaceExplorerPanel::on_button_pressed(const QString& node_type, const QString& id, bool shown) {
    // sender() is valid only while the slot runs, so the role is read now and carried into the
    // delayed call.
    const auto* button = qobject_cast<ExplorerButton*>(sender());
    const bool link = button && button->role() == ExplorerButton::Role::Link;
    QTimer::singleShot(0, this, [this, node_type, id, shown, link] {
        // The link test comes first because link buttons carry the instrument type too and would
        // otherwise send an active request. The opposite of the shown state is asked for: a button
        // showing active (true) requests false. The picture changes only when a new snapshot
        // arrives.
        if (link) emit set_instrument_time_sync_requested(id, !shown);
        else if (node_type == EXPLORER_DASHBOARD_ROW)
            emit set_dashboard_active_requested(id, !shown);
        else emit set_instrument_active_requested(id, !shown);
    });
}

void WorkspaceExplorerPanel::on_current_changed(QTreeWidgetItem* current) {
    // The current item is null when the tree loses its current row.
    if (!current) return;
    const QString type = ExplorerTree::type_of(current);
    // Set before the signals go out: a directly connected receiver may call set_focus during the
    // emit, which clears the flag, and setting it afterwards would undo that.
    announced_ = true;
    if (type == EXPLORER_DASHBOARD_ROW)
        emit focus_dashboard_selected(ExplorerTree::id_of(current));
    else if (type == EXPLORER_INSTRUMENT_ROW)
        emit focus_instrument_selected(ExplorerTree::id_of(current));
}

void WorkspaceExplorerPanel::on_rename_committed(const QString& node_type, const QString& id, const QString& text) {
    // "  Main  " is sent as "Main". A name of blanks alone is dropped without a signal, and the
    // row keeps its old name.
    const QString name = text.trimmed();
    if (name.isEmpty()) return;
    if (node_type == EXPLORER_DASHBOARD_ROW)
        emit rename_dashboard_committed(id, name);
    else if (node_type == EXPLORER_INSTRUMENT_ROW)
        emit rename_instrument_committed(id, name);
}

void WorkspaceExplorerPanel::expand_all() {
    tree_->expandAll();
    // Only entries already stored need changing, because rebuild treats a missing one as expanded.
    for (auto it = folds_.begin(); it != folds_.end(); ++it) it.value() = true;
}

void WorkspaceExplorerPanel::collapse_all() {
    QTreeWidgetItem* root = root_item();
    if (!root) return;
    // With signals blocked the itemCollapsed handler does not run, so the loop writes each folded
    // dashboard to folds_ itself. The root stays open, which keeps the dashboard rows visible.
    const QuietTree quiet(tree_);
    for (int i = 0; i < root->childCount(); ++i) {
        root->child(i)->setExpanded(false);
        folds_[ExplorerTree::id_of(root->child(i))] = false;
    }
}

}  // namespace kelvara::ui
