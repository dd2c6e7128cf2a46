/*
 * Builds and runs a dock that shows ELF symbols as a tree, lets the user tick variables, and sends
 * the ticked names to the registry or to an instrument. populate_symbols turns each qualified name
 * into a chain of rows, with nodes_ mapping each chain key to its row so that symbols with a
 * common prefix share parents. Registry names arrive separately through set_imported and are kept
 * in imported_, so they can come before or after the symbols. Ticks spread down to descendants and
 * are then recombined upwards, while bulk edits block the tree's signals so that they do not set
 * off the tick handler.
 */
#include "ui/panels/variables/channel_browser.h"

#include "shared/program/log.h"
#include "ui/panels/variables/column_fit.h"
#include "ui/panels/variables/sortable_item.h"
#include "ui/panels/variables/symbol_labels.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <functional>

namespace kelvara::ui {
namespace {

const auto& logger() {
    static const auto log = kelvara::log::get_logger("ui.panels.channel_browser");
    return log;
}

bool checkable(const QTreeWidgetItem* item) { return item->flags() & Qt::ItemIsUserCheckable; }


// Recursion continues through rows that have no tick box, so checkable rows beneath them still
// take the state.
void set_subtree_state(QTreeWidgetItem* item, Qt::CheckState state) {
    if (checkable(item)) item->setCheckState(0, state);
    for (int i = 0; i < item->childCount(); ++i) set_subtree_state(item->child(i), state);
}

// The combined tick of every checkable node below `item`.
Qt::CheckState combined_state(const QTreeWidgetItem* item) {
    // Reads the stored ticks of nested groups as well as leaves, so inner groups must be up to
    // date before an outer one is combined. One ticked and one unticked child give
    // PartiallyChecked, a single partial child is enough for the same result, and a node with no
    // checkable descendants gives Unchecked.
    bool any_checked = false;
    bool any_unchecked = false;
    bool any_partial = false;
    std::function<void(const QTreeWidgetItem*)> walk = [&](const QTreeWidgetItem* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            const QTreeWidgetItem* child = node->child(i);
            if (checkable(child)) {
                switch (child->checkState(0)) {
                    case Qt::Checked: any_checked = true; break;
                    case Qt::Unchecked: any_unchecked = true; break;
                    case Qt::PartiallyChecked: any_partial = true; break;
                }
            }
            walk(child);
        }
    };
    walk(item);
    if (any_partial || (any_checked && any_unchecked)) return Qt::PartiallyChecked;
    return any_checked ? Qt::Checked : Qt::Unchecked;
}

QString status_tooltip(RegistryStatus status) {
    switch (status) {
        case RegistryStatus::IMPORTED: return QStringLiteral("Imported\nAlready imported into Variable Registry.");
        case RegistryStatus::PARTIALLY_IMPORTED:
            return QStringLiteral("Partially Imported\nSome child variables are already imported.");
        case RegistryStatus::NOT_IMPORTED: break;
    }
    return QStringLiteral("Not Imported\nNot present in Variable Registry.");
}

// Sets the R column of a subtree from the registry's names (touching only
// rows whose status changes) and returns the subtree's status.
RegistryStatus update_status(QTreeWidgetItem* item, const QSet<QString>& imported) {
    // A leaf takes its status from its own name, even if it has children; the recursion still runs
    // so that those children get their own status. Any other row is derived from its children, and
    // one without children stays NOT_IMPORTED.
    const bool leaf = ChannelBrowserPanel::is_leaf(item);
    RegistryStatus status = RegistryStatus::NOT_IMPORTED;
    if (leaf && imported.contains(item->data(ChannelBrowserPanel::NAME, ChannelBrowserPanel::NAME_ROLE).toString()))
        status = RegistryStatus::IMPORTED;
    if (const int children = item->childCount(); children > 0) {
        bool all_in = true;
        bool all_out = true;
        for (int i = 0; i < children; ++i) {
            const RegistryStatus child = update_status(item->child(i), imported);
            // One imported and one missing child clear both flags, which gives PARTIALLY_IMPORTED.
            // A child that is itself partial also clears both, so the partial state carries up to
            // every non-leaf ancestor.
            all_in = all_in && child == RegistryStatus::IMPORTED;
            all_out = all_out && child == RegistryStatus::NOT_IMPORTED;
        }
        if (!leaf) {
            status = all_in    ? RegistryStatus::IMPORTED
                     : all_out ? RegistryStatus::NOT_IMPORTED
                               : RegistryStatus::PARTIALLY_IMPORTED;
        }
    }
    const int value = static_cast<int>(status);
    constexpr int column = ChannelBrowserPanel::REGISTRY;
    // A new row has no stored status, so the first pass writes even NOT_IMPORTED and gives the row
    // its tooltip and sort key.
    if (item->data(column, STATUS_ROLE) != QVariant(value)) {
        item->setData(column, STATUS_ROLE, value);
        item->setToolTip(column, status_tooltip(status));
        // The cast needs rows created as SortableTreeItem, as node_for_chain does; a plain
        // QTreeWidgetItem here would be undefined behaviour.
        static_cast<SortableTreeItem*>(item)->set_sort_key(column, value);
    }
    return status;
}

// The button is returned without a parent; it gets one when the layout it is added to becomes part
// of the dock's body widget.
QToolButton* tool_button(const QString& text, const QString& tip) {
    auto* button = new QToolButton;
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

ChannelBrowserPanel::ChannelBrowserPanel(QWidget* parent) : QDockWidget(QStringLiteral("ELF Symbols"), parent) {
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* elf_row = new QHBoxLayout;
    load_button_ = tool_button({}, {});
    reload_button_ = tool_button({}, {});
    // Both buttons stay hidden until set_load_action or set_reload_action supplies an action to
    // trigger.
    load_button_->hide();
    reload_button_->hide();
    elf_label_ = new QLabel(QStringLiteral("(no ELF loaded)"));
    elf_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    elf_row->addWidget(load_button_);
    elf_row->addWidget(reload_button_);
    elf_row->addWidget(elf_label_, 1);
    layout->addLayout(elf_row);

    auto* filter_row = new QHBoxLayout;
    filter_ = new QLineEdit;
    filter_->setPlaceholderText(QStringLiteral("Filter channels…  (Ctrl+F)"));
    filter_->setClearButtonEnabled(true);
    case_box_ = new QCheckBox(QStringLiteral("Aa"));
    case_box_->setToolTip(QStringLiteral("Case-sensitive filter"));
    filter_row->addWidget(filter_, 1);
    filter_row->addWidget(case_box_);
    layout->addLayout(filter_row);

    tree_ = new SymbolTree;
    tree_->setColumnCount(5);
    tree_->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Address"), QStringLiteral("Type"), QStringLiteral("Size"),
         QStringLiteral("R")});
    tree_->headerItem()->setTextAlignment(REGISTRY, Qt::AlignCenter);
    tree_->headerItem()->setToolTip(REGISTRY, QStringLiteral("Variable Registry membership"));
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view does not take ownership of a column delegate, so the tree is passed as its parent
    // to have it deleted with the tree.
    tree_->setItemDelegateForColumn(REGISTRY, new StatusDelegate(tree_));
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* header = tree_->header();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(24);
    for (auto [col, width] : {std::pair{NAME, 200}, {ADDRESS, 96}, {TYPE, 110}, {SIZE, 50}, {REGISTRY, 24}}) {
        header->resizeSection(col, width);
        header->setSectionResizeMode(col, col == REGISTRY ? QHeaderView::Fixed : QHeaderView::Interactive);
    }
    // Moves the status column to the far left on screen only. Its logical index remains REGISTRY,
    // so item data, sort keys and the delegate still address it by that constant.
    header->moveSection(header->visualIndex(REGISTRY), 0);
    header->setSortIndicator(ADDRESS, Qt::AscendingOrder);
    tree_->setSortingEnabled(true);
    // The tree gets its names from the same method that build_context_menu uses, so both work on
    // the same set for a given position.
    tree_->context_names = [this](const QPoint& pos) { return context_names(pos); };
    fitter_ = new ColumnFitter(tree_, NAME, {ADDRESS, TYPE, SIZE});
    layout->addWidget(tree_, 1);

    add_button_ = new QPushButton(QStringLiteral("Add selected to registry"));
    add_button_->setToolTip(QStringLiteral("Add every ticked scalar variable to the registry"));
    layout->addWidget(add_button_);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(2, 2, 2, 2);
    bottom->setSpacing(2);
    collapse_button_ = tool_button(QStringLiteral("⊟"), QStringLiteral("Collapse every group"));
    expand_button_ = tool_button(QStringLiteral("⊞"), QStringLiteral("Expand every group"));
    bottom->addWidget(collapse_button_);
    bottom->addWidget(expand_button_);
    bottom->addStretch(1);
    layout->addLayout(bottom);

    setWidget(body);
    setMinimumWidth(280);

    connect(tree_, &QTreeWidget::itemChanged, this, &ChannelBrowserPanel::on_item_changed);
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { on_fold_changed(item, true); });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { on_fold_changed(item, false); });
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // exec blocks until the menu closes, so the unique_ptr keeps the menu alive for as long as
        // it is shown. The position is in viewport coordinates and has to be mapped through the
        // viewport, not the tree.
        if (auto menu = build_context_menu(pos)) menu->exec(tree_->viewport()->mapToGlobal(pos));
    });
    connect(filter_, &QLineEdit::textChanged, this, [this] { apply_filter(); });
    connect(case_box_, &QCheckBox::toggled, this, [this] { apply_filter(); });
    connect(add_button_, &QPushButton::clicked, this, &ChannelBrowserPanel::on_add_pressed);
    connect(collapse_button_, &QToolButton::clicked, this, [this] { set_all_expanded(false); });
    connect(expand_button_, &QToolButton::clicked, this, [this] { set_all_expanded(true); });
}

ChannelBrowserPanel::~ChannelBrowserPanel() = default;

void ChannelBrowserPanel::set_load_action(QAction* action) {
    // The default action provides the button's text, icon and tooltip, which is why the button is
    // created with empty strings.
    load_button_->setDefaultAction(action);
    load_button_->show();
}

void ChannelBrowserPanel::set_reload_action(QAction* action) {
    reload_button_->setDefaultAction(action);
    reload_button_->show();
}

void ChannelBrowserPanel::set_elf_file(const QString& path, bool found) {
    if (path.isEmpty()) {
        elf_label_->setText(QStringLiteral("(no ELF loaded)"));
        elf_label_->setToolTip({});
        return;
    }
    // Accepts either separator, whatever the host platform. For "/build/app.elf" the last slash is
    // at 6 and the name starts at 7; with no separator both searches give -1 and the whole path is
    // used.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    QString name = path.mid(cut + 1);
    if (!found) name += QStringLiteral("  (not found)");
    elf_label_->setText(name);
    elf_label_->setToolTip(path);
}

// Walks the chain from the outermost entry inwards, creating just the rows that nodes_ lacks, and
// returns the innermost row, or null for an empty chain. New roots go into top_level and belong to
// no widget until the caller adds them to the tree; other new rows belong to their parent.
QTreeWidgetItem* ChannelBrowserPanel::node_for_chain(const QString& qualified_name,
                                                     std::vector<QTreeWidgetItem*>& top_level) {
    QTreeWidgetItem* parent = nullptr;
    for (const NodeEntry& entry : node_chain(qualified_name, array_counts_)) {
        // The slot is a reference into nodes_, so nothing else may be inserted into nodes_ before
        // the slot has been assigned.
        QTreeWidgetItem*& slot = nodes_[entry.key];
        if (!slot) {
            auto* item = new SortableTreeItem;
            item->setText(NAME, entry.label);
            item->setData(NAME, KEY_ROLE, entry.key);
            // Qt makes new items user-checkable by default. Clearing the flag leaves it to
            // populate_symbols to decide which rows get a tick box.
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            if (entry.sort_key) item->set_sort_key(ADDRESS, *entry.sort_key);
            if (parent) {
                parent->addChild(item);
            } else {
                top_level.push_back(item);
            }
            slot = item;
        }
        parent = slot;
    }
    return parent;
}

void ChannelBrowserPanel::populate_symbols(const std::vector<ElfSymbol>& symbols) {
    // Stays in force until the new rows are attached and sorted, so filling the tree does not
    // reach on_item_changed.
    tree_->blockSignals(true);
    tree_->setSortingEnabled(false);
    filter_index_.clear();
    tree_->clear();
    leaves_.clear();
    // tree_->clear() deletes the rows, so the pointers held here would dangle if the map were
    // kept.
    nodes_.clear();
    array_counts_.clear();
    filter_active_ = false;
    snapshot_.reset();
    last_needle_.clear();

    // Array counts need a pass of their own because node_for_chain hands them to node_chain, and
    // an element's symbol may come before the symbol of its array. Missing and zero counts are not
    // recorded.
    for (const ElfSymbol& sym : symbols) {
        if (sym.type == SymbolType::ARRAY && sym.array_count && *sym.array_count != 0) {
            array_counts_.insert(QString::fromStdString(sym.qualified_name), *sym.array_count);
        }
    }
    // Nodes are built detached from the view and handed over in one call.
    std::vector<QTreeWidgetItem*> top_level;
    for (const ElfSymbol& sym : symbols) {
        const QString name = QString::fromStdString(sym.qualified_name);
        // Symbols with the same qualified name reach the same row, and the later one overwrites
        // its address, type and size.
        auto* item = static_cast<SortableTreeItem*>(node_for_chain(name, top_level));
        if (!item) continue;
        item->setText(ADDRESS, address_text(sym.address));
        // Replaces any sort key the chain entry supplied. A double holds integers exactly up to
        // 2^53, so a 32-bit address keeps its exact order.
        item->set_sort_key(ADDRESS, static_cast<double>(sym.address));
        item->setText(TYPE, type_label(sym));
        item->setText(SIZE, size_label(sym));
        item->setTextAlignment(SIZE, Qt::AlignRight | Qt::AlignVCenter);
        item->set_sort_key(SIZE, size_sort_key(sym));
        // Containers get no NAME_ROLE and no entry in leaves_. The stored name is what
        // update_status looks up and what on_add_pressed emits.
        if (!is_container(sym.type)) {
            item->setData(NAME, NAME_ROLE, name);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(NAME, Qt::Unchecked);
            leaves_.insert(name);
        }
    }
    // Has to follow the symbol loop, since only then is it known which rows have children. This
    // also covers intermediate rows that have no symbol of their own; a container without children
    // gets no tick box.
    for (QTreeWidgetItem* item : std::as_const(nodes_)) {
        if (item->childCount() > 0) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(NAME, Qt::Unchecked);
        }
    }
    // The R column is filled while the rows are still detached (no change
    // reports to the view).
    for (QTreeWidgetItem* item : top_level) update_status(item, imported_);
    QList<QTreeWidgetItem*> roots(top_level.begin(), top_level.end());
    tree_->addTopLevelItems(roots);
    // Every load returns to ascending address order, whatever column the user had sorted by;
    // enabling sorting on the next line then applies it.
    tree_->header()->setSortIndicator(ADDRESS, Qt::AscendingOrder);
    tree_->setSortingEnabled(true);
    tree_->blockSignals(false);

    apply_fold_memory();
    apply_filter();
    fitter_->refit();
    logger().info("Channel browser: populated {} selectable channel(s) from {} symbol(s)", leaves_.size(),
                  symbols.size());
}

void ChannelBrowserPanel::set_imported(const QSet<QString>& names) {
    // An unchanged set skips the walk over the whole tree.
    if (names == imported_) return;
    imported_ = names;
    recompute_status();
}

void ChannelBrowserPanel::set_instruments(std::vector<InstrumentEntry> instruments) {
    instruments_ = std::move(instruments);
}

FoldState ChannelBrowserPanel::fold_state() const { return folds_; }

void ChannelBrowserPanel::set_fold_state(const std::optional<FoldState>& state) {
    // No saved state means a default FoldState. If no rows exist yet, the state is just stored and
    // populate_symbols applies it later.
    folds_ = state.value_or(FoldState{});
    if (!nodes_.isEmpty()) apply_fold_memory();
}

void ChannelBrowserPanel::focus_filter() {
    filter_->setFocus(Qt::ShortcutFocusReason);
    filter_->selectAll();
}

void ChannelBrowserPanel::recompute_status() {
    tree_->blockSignals(true);
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) update_status(tree_->topLevelItem(i), imported_);
    tree_->blockSignals(false);
}

void ChannelBrowserPanel::on_item_changed(QTreeWidgetItem* item, int column) {
    // itemChanged fires for any data change in any column, so edits outside NAME, rows without a
    // tick box and changes made by this handler itself are dropped here.
    if (column != NAME || ticking_ || !checkable(item)) return;
    const Qt::CheckState state = item->checkState(NAME);
    // A partial tick is a result of combined_state, not a choice to pass on; spreading it would
    // overwrite the real ticks below.
    if (state == Qt::PartiallyChecked) return;
    QList<QTreeWidgetItem*> targets{item};
    // Ticking one row of a multiple selection applies to the whole selection: with three rows
    // selected, all three subtrees take the new state. Ticking a row outside the selection affects
    // that row's subtree alone.
    if (item->isSelected()) {
        const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
        if (selected.size() > 1) targets = selected;
    }
    ticking_ = true;
    tree_->blockSignals(true);
    for (QTreeWidgetItem* target : targets) set_subtree_state(target, state);
    // Runs after all targets have their final state and climbs from the nearest parent outwards,
    // because combined_state also reads the ticks of inner groups. Ticking one of two leaves makes
    // their group partial, and the group above then sees that partial child and becomes partial
    // too.
    for (QTreeWidgetItem* target : targets) {
        for (QTreeWidgetItem* up = target->parent(); up; up = up->parent()) {
            if (checkable(up)) up->setCheckState(NAME, combined_state(up));
        }
    }
    tree_->blockSignals(false);
    ticking_ = false;
}

// Returns null when there are no names at the position, which callers must check. Otherwise the
// caller owns the menu, even though the tree is its parent.
std::unique_ptr<QMenu> ChannelBrowserPanel::build_context_menu(const QPoint& viewport_pos) {
    const QStringList names = context_names(viewport_pos);
    if (names.isEmpty()) return nullptr;
    auto menu = std::make_unique<QMenu>(tree_);
    QMenu* add_to = menu->addMenu(QStringLiteral("Add to…"));
    fill_instrument_menu(*add_to, instruments_,
                         [this, names](const QString& id) { emit add_to_instrument_requested(names, id); });
    return menu;
}

void ChannelBrowserPanel::on_add_pressed() {
    QStringList names;
    // The iterator has no filter flags, so ticked rows that are hidden or inside collapsed groups
    // are collected too.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        if (is_leaf(*it) && (*it)->checkState(NAME) == Qt::Checked) names.push_back((*it)->data(NAME, NAME_ROLE).toString());
    }
    if (names.isEmpty()) return;
    // The names are already copied out and the walk below starts with a new iterator, so no row
    // pointer is held across the slots that run here.
    emit add_to_registry(names);
    tree_->blockSignals(true);
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        // Every tick box gets the same state, so parents need no recombining, and blocked signals
        // keep on_item_changed from running for each row.
        if (checkable(*it)) (*it)->setCheckState(NAME, Qt::Unchecked);
    }
    tree_->blockSignals(false);
    tree_->clearSelection();
}

}  // namespace kelvara::ui
