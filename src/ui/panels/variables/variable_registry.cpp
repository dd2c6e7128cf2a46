/*
 * Builds the tree items from registry rows and the state pushed in through the setters, and
 * decides which of them are visible. refresh() is the centre: it discards the old items, recreates
 * them through place_row() and group_for(), reapplies sort order and folds, and ends in
 * apply_filter(), which only hides, shows and unfolds. Item pointers, including those in groups_,
 * therefore live no longer than the next refresh(). What has to outlast a rebuild is kept by
 * string key instead, such as folds_ by group key and used_ by channel id.
 */
#include "ui/panels/variables/variable_registry.h"

#include "ui/panels/variables/column_fit.h"
#include "ui/panels/variables/sortable_item.h"
#include "ui/panels/variables/symbol_labels.h"
#include "ui/panels/variables/variable_icons.h"
#include "ui/panels/variables/variable_rows.h"
#include "ui/theme/indicators.h"
#include "ui/theme/text_colors.h"
#include "ui/theme/theme_manager.h"

#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <functional>

namespace kelvara::ui {
namespace {

// Gives the Status column a number to sort by, with trouble first: Error and Problem share 0,
// Ready and Active share 1, Waiting and Inactive share 2. Both enums can therefore mix in one
// column.
int status_rank(const std::variant<RuntimeState, CalcStatus>& state) {
    if (const auto* calc = std::get_if<CalcStatus>(&state)) {
        switch (*calc) {
            case CalcStatus::Error: return 0;
            case CalcStatus::Ready: return 1;
            case CalcStatus::Waiting: return 2;
        }
    }
    switch (std::get<RuntimeState>(state)) {
        case RuntimeState::Problem: return 0;
        case RuntimeState::Active: return 1;
        case RuntimeState::Inactive: return 2;
    }
    return 3;
}

}  // namespace

VariableRegistryPanel::VariableRegistryPanel(QWidget* parent) : QDockWidget(QStringLiteral("Variables"), parent) {
    build_ui();
    repaint_icons();
    // refresh() bakes palette brushes, the error colour and status icons into the items, so a
    // theme change needs a rebuild and not just a repaint.
    connect(&theme_manager(), &ThemeManager::theme_changed, this, [this] {
        repaint_icons();
        refresh();
    });
}

VariableRegistryPanel::~VariableRegistryPanel() = default;

// The pointer is kept and read again on each refresh(), so the registry must stay alive while it
// is set here; null is allowed and empties the tree.
void VariableRegistryPanel::set_registry(const ChannelRegistry* registry) {
    registry_ = registry;
    refresh();
}

void VariableRegistryPanel::set_used(const QSet<QString>& ids) {
    used_ = ids;
    refresh();
}

// No refresh() here, because no row content depends on the instruments.
void VariableRegistryPanel::set_instruments(std::vector<InstrumentEntry> instruments) {
    instruments_ = std::move(instruments);
}

void VariableRegistryPanel::set_unavailable(const QSet<QString>& ids) {
    if (ids == unavailable_) return;
    unavailable_ = ids;
    refresh();
}

void VariableRegistryPanel::set_dependency_states(QHash<QString, DependencyState> states) {
    states_ = std::move(states);
    refresh();
}

void VariableRegistryPanel::focus_filter() {
    filter_->setFocus(Qt::ShortcutFocusReason);
    filter_->selectAll();
}

// The kind only hides rows that already exist, so apply_filter() is enough. set_visibility_mode()
// needs a full refresh() because the mode decides which rows are created at all.
void VariableRegistryPanel::set_kind_filter(const QString& kind) {
    kind_ = kind;
    for (QAction* a : kind_menu_->actions()) a->setChecked(a->data().toString() == kind);
    repaint_icons();
    apply_filter();
}

void VariableRegistryPanel::set_visibility_mode(const QString& mode) {
    mode_ = mode;
    for (QAction* a : visibility_menu_->actions()) a->setChecked(a->data().toString() == mode);
    repaint_icons();
    refresh();
}

// Each layout remembers its own sort. Leaving the flat list stores the header's current sort in
// flat_sort_, leaving the tree stores it in tree_sort_; the first switch to the tree finds
// tree_sort_ empty and starts with NAME ascending.
void VariableRegistryPanel::set_tree_mode(bool on) {
    if (on == tree_mode_) return;
    QHeaderView* header = tree_->header();
    const std::pair<int, Qt::SortOrder> current{header->sortIndicatorSection(), header->sortIndicatorOrder()};
    if (on) {
        flat_sort_ = current;
    } else {
        tree_sort_ = current;
    }
    tree_mode_ = on;
    tree_button_->blockSignals(true);
    tree_button_->setChecked(on);
    tree_button_->blockSignals(false);
    tree_->setRootIsDecorated(on);
    collapse_->setVisible(on);
    expand_->setVisible(on);
    const auto next = on ? tree_sort_.value_or(std::pair{int(NAME), Qt::AscendingOrder}) : flat_sort_;
    // Must precede refresh(), which reads the sort section and order from the header and puts the
    // same values back.
    header->setSortIndicator(next.first, next.second);
    refresh();
}

QTreeWidgetItem* VariableRegistryPanel::row(const QString& channel_id) const {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        if ((*it)->data(NAME, ID_ROLE).toString() == channel_id) return *it;
    }
    return nullptr;
}

QTreeWidgetItem* VariableRegistryPanel::group_for(const QString& key, const QString& label, QTreeWidgetItem* parent) {
    // A reference into the hash: a missing key inserts a null slot, which is filled below. Label
    // and parent matter only on that first call; later calls with the key return the existing
    // item.
    QTreeWidgetItem*& slot = groups_[key];
    if (!slot) {
        auto* item = new SortableTreeItem;
        item->setText(NAME, label);
        item->setToolTip(NAME, key);
        item->setData(NAME, GROUP_ROLE, key);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        if (parent) {
            parent->addChild(item);
        } else {
            tree_->addTopLevelItem(item);
        }
        slot = item;
    }
    return slot;
}

// Hangs the item under its groups, creating those on the way, and shortens its text to the last
// segment. In tree mode a calculated "motor.speed.rpm" goes under the keys _calculated,
// _calculated.motor and _calculated.motor.speed and shows "rpm". In flat mode there is no parent,
// and the item becomes top-level with its full name.
QTreeWidgetItem* VariableRegistryPanel::place_row(const VariableRow& r, QTreeWidgetItem* item) {
    QTreeWidgetItem* parent = nullptr;
    if (tree_mode_ && r.kind != QLatin1String("acquired")) {
        const QString root = r.kind == QLatin1String("calculated") ? CALC_GROUP : CONST_GROUP;
        parent = group_for(root, root, nullptr);
        const QStringList segments = r.display_name.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        QString key = root;
        for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
            key += QLatin1Char('.') + segments[i];
            parent = group_for(key, segments[i], parent);
        }
        if (!segments.isEmpty()) item->setText(NAME, segments.back());
    } else if (tree_mode_) {
        const std::vector<NodeEntry> chain = node_chain(r.qualified_name, {});
        // Writing the bound as i + 1 < size() keeps an empty chain from wrapping the unsigned
        // size; the last node is the row itself, not a group.
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) parent = group_for(chain[i].key, chain[i].label, parent);
        if (!r.has_alias && !chain.empty()) item->setText(NAME, chain.back().label);
    }
    if (parent) {
        parent->addChild(item);
    } else {
        tree_->addTopLevelItem(item);
    }
    return item;
}

void VariableRegistryPanel::refresh() {
    tree_->blockSignals(true);
    QHeaderView* header = tree_->header();
    // Saved before sorting is switched off. With sorting off, items stay where they are inserted
    // and the tree is sorted once at the end.
    const int sort_column = header->sortIndicatorSection();
    const Qt::SortOrder sort_order = header->sortIndicatorOrder();
    tree_->setSortingEnabled(false);
    tree_->clear();
    // clear() deletes the group items, so the pointers to them have to go at the same time.
    groups_.clear();

    const QPalette palette = QApplication::palette();
    const QBrush used(palette.color(QPalette::Normal, QPalette::Text));
    const QBrush unused(palette.color(QPalette::Disabled, QPalette::Text));
    facts_.clear();
    for (const VariableRow& r : read_variable_rows(registry_)) {
        // Recorded before the skips below, so registry_count() and is_hidden() also cover
        // variables without a row.
        facts_.insert(r.id, RowFacts{r.kind, r.user_defined, r.hidden});
        if (r.hidden && mode_ != QLatin1String("all")) continue;
        const bool unavailable = unavailable_.contains(r.id);
        if (mode_ == QLatin1String("available") && unavailable) continue;
        const bool calculated = r.kind == QLatin1String("calculated");
        const bool constant = r.kind == QLatin1String("constant");
        auto* item = new SortableTreeItem;
        item->setText(NAME, r.display_name);
        item->setText(ADDRESS, r.address_text);
        item->setText(TYPE, calculated ? (r.calc_error.isEmpty() ? QStringLiteral("Calculated")
                                                                 : QStringLiteral("Calculated ⚠"))
                            : constant ? QStringLiteral("Constant")
                                       : r.type_text);
        item->setText(SIZE, r.size_text);

        DependencyState state;
        // A state pushed in from outside wins; the branches after it are fallbacks derived from
        // the row alone.
        if (const auto found = states_.constFind(r.id); found != states_.constEnd()) {
            state = *found;
        } else if (constant) {
            state = {CalcStatus::Ready, CONSTANT_STATUS_TOOLTIP};
        } else if (calculated) {
            state = r.calc_error.isEmpty()
                        ? DependencyState{CalcStatus::Ready, QStringLiteral("Ready — status is evaluated automatically")}
                        : DependencyState{CalcStatus::Error,
                                          QStringLiteral("Error — status is evaluated automatically\n") + r.calc_error};
        } else {
            state = r.active ? DependencyState{RuntimeState::Active, QStringLiteral("Active — click to deactivate")}
                             : DependencyState{RuntimeState::Inactive, QStringLiteral("Inactive — click to activate")};
        }
        if (const auto* calc = std::get_if<CalcStatus>(&state.state)) {
            item->setIcon(STATUS, calc_status_icon(*calc));
        } else {
            item->setIcon(STATUS, state_icon(std::get<RuntimeState>(state.state)));
        }
        item->set_sort_key(STATUS, status_rank(state.state));
        item->setToolTip(STATUS, state.tooltip);

        // The filter matches these full names and not the cell text, which place_row() may
        // shorten. An acquired row is found by its qualified name and also by its display name
        // where the two differ.
        QStringList filter_names{r.kind == QLatin1String("acquired") ? r.qualified_name : r.display_name};
        if (r.display_name != filter_names.front()) filter_names << r.display_name;
        item->setData(NAME, ID_ROLE, r.id);
        item->setData(NAME, FILTER_ROLE, filter_names);
        item->setData(NAME, KIND_ROLE, r.kind);

        QStringList tip{filter_names.front()};
        if (calculated && !r.formula.isEmpty()) tip << QStringLiteral("Formula: ") + r.formula;
        if (constant) {
            tip << QStringLiteral("Constant: ") + r.constant_text
                << QStringLiteral("Not acquired — a fixed value, usable in calculated variables and on instruments.");
        }
        if (!r.calc_error.isEmpty()) {
            tip << QStringLiteral("Status: Error — ") + r.calc_error;
            item->setToolTip(TYPE, QStringLiteral("Error — ") + r.calc_error);
        }
        if (unavailable) tip << UNAVAILABLE_TOOLTIP;
        item->setToolTip(NAME, tip.join(QLatin1Char('\n')));

        if (r.address_key) item->set_sort_key(ADDRESS, *r.address_key);
        if (r.size_key) item->set_sort_key(SIZE, *r.size_key);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEditable);

        const QColor red = role_text(current_theme(), u"error", palette.color(QPalette::Normal, QPalette::Base));
        const bool error = !r.calc_error.isEmpty();
        // An error's red takes precedence over the used or unused shade, and the unavailable pass
        // below skips the same two columns to keep it.
        if (error) {
            item->setForeground(NAME, red);
            item->setForeground(TYPE, red);
        } else {
            item->setForeground(NAME, used_.contains(r.id) ? used : unused);
        }
        if (r.hidden || unavailable) {
            for (int c = 0; c < 5; ++c) item->setFont(c, italic(item->font(c)));
        }
        if (unavailable) {
            for (int c = 0; c < 5; ++c) {
                if (error && (c == NAME || c == TYPE)) continue;
                item->setForeground(c, unavailable_brush());
            }
        }
        item->setTextAlignment(SIZE, Qt::AlignRight | Qt::AlignVCenter);
        place_row(r, item);
        // Read after place_row(), because an acquired row is edited by its possibly shortened cell
        // text. Calculated and constant rows offer the full dotted name: "motor.rpm" shows "rpm"
        // in the tree but edits as "motor.rpm".
        item->setData(NAME, EDIT_ROLE, calculated || constant ? r.display_name : item->text(NAME));
    }
    if (!groups_.isEmpty()) {
        // A group sorts by the lowest address beneath it.
        std::function<std::optional<double>(QTreeWidgetItem*)> lowest = [&](QTreeWidgetItem* item) {
            std::optional<double> low;
            const QVariant own = item->data(ADDRESS, SortableTreeItem::SORT_ROLE);
            // A group's own key is skipped since it is the result being computed, not an input.
            if (own.isValid() && !item->data(NAME, GROUP_ROLE).isValid()) low = own.toDouble();
            for (int i = 0; i < item->childCount(); ++i) {
                const auto child = lowest(item->child(i));
                if (child && (!low || *child < *low)) low = child;
            }
            // With rows at 0x3000 and 0x1000 beneath it a group gets 0x1000, and its parent then
            // sees that value too. A group with no addressed row below gets no key. The cast holds
            // because group_for() creates its items as SortableTreeItem.
            if (low && item->data(NAME, GROUP_ROLE).isValid()) {
                static_cast<SortableTreeItem*>(item)->set_sort_key(ADDRESS, *low);
            }
            return low;
        };
        for (int i = 0; i < tree_->topLevelItemCount(); ++i) lowest(tree_->topLevelItem(i));
    }
    header->setSortIndicator(sort_column, sort_order);
    // Switching sorting on sorts at once by the header's indicator, so the indicator and the sort
    // keys must be set by now.
    tree_->setSortingEnabled(true);
    if (!groups_.isEmpty()) restore_folds();
    tree_->blockSignals(false);
    apply_filter();
    fitter_->refit();
}

void VariableRegistryPanel::apply_filter() {
    const bool case_sensitive = case_button_->isChecked();
    QString needle = filter_->text().trimmed();
    if (!case_sensitive) needle = needle.toLower();
    std::function<bool(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        bool visible = false;
        if (item->data(NAME, ID_ROLE).isValid()) {
            const QString kind = item->data(NAME, KIND_ROLE).toString();
            visible = kind_ == QLatin1String("all") || kind == kind_;
            if (visible && !needle.isEmpty()) {
                visible = false;
                for (const QString& name : item->data(NAME, FILTER_ROLE).toStringList()) {
                    if ((case_sensitive ? name : name.toLower()).contains(needle)) visible = true;
                }
            }
        }
        // walk() stands left of || so that it runs for each child; the other way round, the first
        // visible child would leave its later siblings' hidden state stale.
        for (int i = 0; i < item->childCount(); ++i) visible = walk(item->child(i)) || visible;
        if (item->isHidden() == visible) item->setHidden(!visible);
        return visible;
    };
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) walk(tree_->topLevelItem(i));
    if (groups_.isEmpty()) return;
    // Without a search text the remembered folds apply again; with one, the groups holding matches
    // are opened without being recorded in folds_.
    if (needle.isEmpty()) {
        restore_folds();
        return;
    }
    restoring_folds_ = true;
    for (QTreeWidgetItem* g : std::as_const(groups_)) {
        if (!g->isHidden() && !g->isExpanded()) g->setExpanded(true);
    }
    restoring_folds_ = false;
}

// Groups with no entry in folds_ come up collapsed.
void VariableRegistryPanel::restore_folds() {
    restoring_folds_ = true;
    for (auto it = groups_.constBegin(); it != groups_.constEnd(); ++it) {
        const bool want = folds_.value(it.key(), false);
        if ((*it)->isExpanded() != want) (*it)->setExpanded(want);
    }
    restoring_folds_ = false;
}

void VariableRegistryPanel::on_fold(QTreeWidgetItem* item, bool expanded) {
    // apply_filter() and restore_folds() raise this flag around their own changes, so those do not
    // overwrite the remembered folds.
    if (restoring_folds_) return;
    const QVariant key = item->data(NAME, GROUP_ROLE);
    if (key.isValid()) folds_.insert(key.toString(), expanded);
}

}  // namespace kelvara::ui
