/*
 * Shows the variables of a registry as a flat list or a tree of groups, with filters, sorting and
 * editing controls. Setters store their input, and those that affect which rows exist or how they
 * look call refresh(), which deletes all rows, builds them again from registry_ and then has
 * apply_filter() hide what the search text or kind leaves out. Item pointers therefore last only
 * until the next refresh, while fold states, sort orders and filters are kept outside the rows and
 * put back. Buttons such as those for new variables emit requests; the registry itself is held as
 * a const pointer.
 */
#include "ui/panels/variable_registry.h"

#include "ui/indicators.h"
#include "ui/panels/column_fit.h"
#include "ui/panels/sortable_item.h"
#include "ui/panels/symbol_labels.h"
#include "ui/panels/variable_icons.h"
#include "ui/panels/variable_rows.h"
#include "ui/theme_manager.h"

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

// value is the key kept in kind_ or mode_ and in the menu action's data, entry is the menu text,
// and phrase completes the button's tooltip after "showing:". Only the MODES menu uses tooltip.
struct Choice {
    const char* value;
    const char* entry;
    VariableIcon icon;
    const char* phrase;
    const char* tooltip;
};

// Apart from "all", each value must equal a row's kind string, because apply_filter() compares the
// two. The menu actions are created in this order and repaint_icons() matches them by index.
const Choice KINDS[] = {
    {"all", "All kinds", VariableIcon::All, "all variables", ""},
    {"acquired", "Acquired", VariableIcon::Acquired, "acquired variables only", ""},
    {"calculated", "Calculated", VariableIcon::Calculated, "calculated variables only", ""},
    {"constant", "Constants", VariableIcon::Constant, "constants only", ""},
};

// "listed" has no test of its own: refresh() drops hidden variables in every mode but "all", and
// "available" also drops the unavailable ones.
const Choice MODES[] = {
    {"all", "All variables", VariableIcon::Eye, "all variables, including hidden ones",
     "Every variable in the registry, including the ones hidden from this list (they are still acquired and usable "
     "as calculated-variable inputs)."},
    {"listed", "Listed variables", VariableIcon::EyeSlash, "all variables except hidden ones",
     "Every variable except the ones hidden from this list."},
    {"available", "Available variables", VariableIcon::Signal, "only variables with samples behind them",
     "Only variables something can supply samples for — while a capture is open, only the ones it recorded."},
};

QToolButton* small_button(const QString& tip) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setFixedWidth(28);
    button->setIconSize(QSize(16, 16));
    button->setToolTip(tip);
    return button;
}

QColor icon_color() { return QApplication::palette().color(QPalette::WindowText); }

// Both state types map onto one scale, so sorting the status column ascending puts errors and
// problems first, then ready and active rows, then waiting and inactive ones, whatever their kind.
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
    // Rows hold brushes taken from the palette, so a theme change needs a rebuild as well as new
    // icons.
    connect(&theme_manager(), &ThemeManager::theme_changed, this, [this] {
        repaint_icons();
        refresh();
    });
}

VariableRegistryPanel::~VariableRegistryPanel() = default;

void VariableRegistryPanel::build_ui() {
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(new QLabel(QStringLiteral("Workspace variables:")));

    auto* filter_row = new QHBoxLayout;
    filter_row->setSpacing(2);
    filter_ = new QLineEdit;
    filter_->setPlaceholderText(QStringLiteral("Filter variables…"));
    filter_->setClearButtonEnabled(true);
    case_button_ = small_button(QStringLiteral("Case-sensitive filter"));
    case_button_->setCheckable(true);
    kind_button_ = small_button({});
    kind_button_->setPopupMode(QToolButton::InstantPopup);
    visibility_button_ = small_button({});
    visibility_button_->setPopupMode(QToolButton::InstantPopup);
    tree_button_ = small_button(
        QStringLiteral("Group variables by structure (tree view) — calculated variables are collected under “%1”, "
                       "constants under “%2”")
            .arg(CALC_GROUP, CONST_GROUP));
    tree_button_->setCheckable(true);
    filter_row->addWidget(filter_, 1);
    for (QToolButton* b : {case_button_, kind_button_, visibility_button_, tree_button_}) filter_row->addWidget(b);
    layout->addLayout(filter_row);

    kind_menu_ = new QMenu(this);
    auto* kinds = new QActionGroup(kind_menu_);
    for (const Choice& c : KINDS) {
        QAction* a = kind_menu_->addAction(QString::fromUtf8(c.entry));
        a->setCheckable(true);
        a->setChecked(kind_ == QLatin1String(c.value));
        a->setData(QString::fromUtf8(c.value));
        kinds->addAction(a);
        connect(a, &QAction::triggered, this, [this, v = QString::fromUtf8(c.value)] { set_kind_filter(v); });
    }
    kind_button_->setMenu(kind_menu_);
    visibility_menu_ = new QMenu(this);
    // QMenu leaves action tooltips off by default, and the modes carry their explanations there.
    visibility_menu_->setToolTipsVisible(true);
    auto* modes = new QActionGroup(visibility_menu_);
    for (const Choice& c : MODES) {
        QAction* a = visibility_menu_->addAction(QString::fromUtf8(c.entry));
        a->setCheckable(true);
        a->setChecked(mode_ == QLatin1String(c.value));
        a->setToolTip(QString::fromUtf8(c.tooltip));
        a->setData(QString::fromUtf8(c.value));
        modes->addAction(a);
        connect(a, &QAction::triggered, this, [this, v = QString::fromUtf8(c.value)] { set_visibility_mode(v); });
    }
    visibility_button_->setMenu(visibility_menu_);

    tree_ = new RegistryTree;
    // refresh() loops over columns 0 to 4 when it sets fonts and colours, so a new column needs
    // those bounds raised too.
    tree_->setColumnCount(5);
    tree_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Status"), QStringLiteral("Address"),
                            QStringLiteral("Type"), QStringLiteral("Size")});
    QHeaderView* header = tree_->header();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(24);
    header->setSectionsMovable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    for (auto [col, width] : {std::pair{NAME, 190}, {STATUS, 50}, {ADDRESS, 90}, {TYPE, 110}, {SIZE, 44}}) {
        header->resizeSection(col, width);
    }
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree_->setIndentation(14);
    // The panel starts flat, where no row has children; set_tree_mode() turns the branch handles
    // on.
    tree_->setRootIsDecorated(false);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setDragEnabled(true);
    tree_->setDragDropMode(QAbstractItemView::DragOnly);
    // Built-in triggers are off so that editing starts from code, as in the double-click handler
    // below, which accepts the name column of a variable and ignores groups.
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    header->setSortIndicator(ADDRESS, Qt::AscendingOrder);
    tree_->setSortingEnabled(true);
    fitter_ = new ColumnFitter(tree_, NAME, {STATUS, ADDRESS, TYPE, SIZE}, {{STATUS, 26}});
    layout->addWidget(tree_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    new_calc_ = small_button(QStringLiteral("New calculated variable…"));
    new_constant_ = small_button(QStringLiteral("New constant…"));
    new_memory_ = small_button(QStringLiteral("New variable at an address…"));
    remove_selected_ = small_button(QStringLiteral("Remove selected variables"));
    remove_all_ = small_button(QStringLiteral("Remove all variables"));
    remove_unused_ = small_button(QStringLiteral("Remove unused variables"));
    for (QToolButton* b : {new_calc_, new_constant_, new_memory_, remove_selected_, remove_all_, remove_unused_}) {
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    collapse_ = small_button(QStringLiteral("Collapse every group"));
    collapse_->setText(QStringLiteral("⊟"));
    expand_ = small_button(QStringLiteral("Expand every group"));
    expand_->setText(QStringLiteral("⊞"));
    collapse_->hide();
    expand_->hide();
    buttons->addWidget(collapse_);
    buttons->addWidget(expand_);
    layout->addLayout(buttons);
    setWidget(body);
    setMinimumWidth(180);

    connect(filter_, &QLineEdit::textChanged, this, [this] { apply_filter(); });
    connect(case_button_, &QToolButton::toggled, this, [this] { apply_filter(); });
    connect(tree_button_, &QToolButton::toggled, this, [this](bool on) { set_tree_mode(on); });
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* i) { on_fold(i, true); });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* i) { on_fold(i, false); });
    // Group by group, so each change is recorded like the user's own fold.
    auto fold_all = [this](bool expanded) {
        for (QTreeWidgetItem* g : std::as_const(groups_)) {
            // Groups already in the wanted state are skipped. on_fold() writes to folds_, not
            // groups_, so the container isn't changed during the loop.
            if (g->isExpanded() != expanded) g->setExpanded(expanded);
        }
    };
    connect(collapse_, &QToolButton::clicked, this, [fold_all] { fold_all(false); });
    connect(expand_, &QToolButton::clicked, this, [fold_all] { fold_all(true); });
    connect(header, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        build_header_menu()->exec(tree_->header()->mapToGlobal(pos));
    });
    // A scroll area reports this position relative to its viewport, which lies below the header,
    // so the mapping must start from the viewport.
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        build_context_menu()->exec(tree_->viewport()->mapToGlobal(pos));
    });
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        if (column == STATUS) click_status(item);
    });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        if (column == NAME && item->data(NAME, ID_ROLE).isValid()) tree_->editItem(item, NAME);
    });
    connect(new_calc_, &QToolButton::clicked, this, &VariableRegistryPanel::new_calc_requested);
    connect(new_constant_, &QToolButton::clicked, this, &VariableRegistryPanel::new_constant_requested);
    connect(new_memory_, &QToolButton::clicked, this, &VariableRegistryPanel::new_memory_variable_requested);
    connect(remove_selected_, &QToolButton::clicked, this, [this] {
        const QStringList ids = selected_ids();
        if (!ids.isEmpty()) emit delete_requested(ids);
    });
    connect(remove_all_, &QToolButton::clicked, this, &VariableRegistryPanel::confirm_remove_all);
    connect(remove_unused_, &QToolButton::clicked, this, &VariableRegistryPanel::remove_unused_requested);
    install_name_editor();
}

// Besides redrawing icons, this copies the icon and phrase of the current choice to its drop-down
// button. Both filter setters call it after changing kind_ or mode_; called earlier, it would show
// the previous choice.
void VariableRegistryPanel::repaint_icons() {
    const QColor color = icon_color();
    case_button_->setIcon(make_variable_icon(VariableIcon::Case, color));
    tree_button_->setIcon(make_variable_icon(VariableIcon::Tree, color));
    new_calc_->setIcon(make_variable_icon(VariableIcon::NewCalc, color));
    new_constant_->setIcon(make_variable_icon(VariableIcon::NewConstant, color));
    new_memory_->setIcon(make_variable_icon(VariableIcon::NewMemory, color));
    remove_selected_->setIcon(make_variable_icon(VariableIcon::Minus, color));
    remove_all_->setIcon(make_variable_icon(VariableIcon::Trash, color));
    remove_unused_->setIcon(make_variable_icon(VariableIcon::Broom, color));
    // The bounds here and below are the lengths of KINDS and MODES; a choice added there needs
    // them raised to get its icon.
    for (int i = 0; i < 4; ++i) {
        kind_menu_->actions()[i]->setIcon(make_variable_icon(KINDS[i].icon, color));
        if (kind_ == QLatin1String(KINDS[i].value)) {
            kind_button_->setIcon(kind_menu_->actions()[i]->icon());
            kind_button_->setToolTip(QStringLiteral("Filter by kind — showing: ") + QString::fromUtf8(KINDS[i].phrase));
        }
    }
    for (int i = 0; i < 3; ++i) {
        visibility_menu_->actions()[i]->setIcon(make_variable_icon(MODES[i].icon, color));
        if (mode_ == QLatin1String(MODES[i].value)) {
            visibility_button_->setIcon(visibility_menu_->actions()[i]->icon());
            visibility_button_->setToolTip(QStringLiteral("Which variables the list shows — showing: ") +
                                           QString::fromUtf8(MODES[i].phrase));
        }
    }
}

void VariableRegistryPanel::set_registry(const ChannelRegistry* registry) {
    // The pointer is read again at each later refresh, so the registry must stay alive until
    // another one is set.
    registry_ = registry;
    refresh();
}

void VariableRegistryPanel::set_used(const QSet<QString>& ids) {
    used_ = ids;
    refresh();
}

// No refresh follows, because building the rows does not read the instruments.
void VariableRegistryPanel::set_instruments(std::vector<InstrumentEntry> instruments) {
    instruments_ = std::move(instruments);
}

void VariableRegistryPanel::set_unavailable(const QSet<QString>& ids) {
    // A refresh recreates every row and so loses the selection, which an unchanged set would do
    // for nothing.
    if (ids == unavailable_) return;
    unavailable_ = ids;
    refresh();
}

void VariableRegistryPanel::set_dependency_states(QHash<QString, DependencyState> states) {
    // A state given here takes precedence over the one refresh() works out from the row; an id
    // missing from the map falls back to that.
    states_ = std::move(states);
    refresh();
}

void VariableRegistryPanel::focus_filter() {
    filter_->setFocus(Qt::ShortcutFocusReason);
    filter_->selectAll();
}

// The kind only hides or shows rows that exist, so filtering again is enough.
// set_visibility_mode() decides which rows are built and has to refresh.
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

// Each mode remembers its own sort. From a flat list sorted by address, switching on saves that
// order and sorts by name the first time; if the user then sorts by size, switching off saves size
// for the tree and brings address back.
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
    // Keeps the button in step when the call came from code, without its toggled signal calling
    // this method again.
    tree_button_->blockSignals(true);
    tree_button_->setChecked(on);
    tree_button_->blockSignals(false);
    tree_->setRootIsDecorated(on);
    collapse_->setVisible(on);
    expand_->setVisible(on);
    const auto next = on ? tree_sort_.value_or(std::pair{int(NAME), Qt::AscendingOrder}) : flat_sort_;
    header->setSortIndicator(next.first, next.second);
    refresh();
}

// Walks the whole tree, so rows hidden by the text filter are found too. A variable the visibility
// mode left out has no row and gives null.
QTreeWidgetItem* VariableRegistryPanel::row(const QString& channel_id) const {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        if ((*it)->data(NAME, ID_ROLE).toString() == channel_id) return *it;
    }
    return nullptr;
}

// One item exists per key: later calls return it and ignore label and parent. Groups carry
// GROUP_ROLE and no ID_ROLE, which is how the other methods tell them from variables, and they
// lack the editable flag.
QTreeWidgetItem* VariableRegistryPanel::group_for(const QString& key, const QString& label, QTreeWidgetItem* parent) {
    // slot refers into groups_, so nothing else may be inserted there until it has been assigned.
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

// In the flat list parent stays null and the row goes to the top level. In the tree, a calculated
// "engine.load.avg" goes under CALC_GROUP, then "engine", then "load", and its text is cut to
// "avg".
QTreeWidgetItem* VariableRegistryPanel::place_row(const VariableRow& r, QTreeWidgetItem* item) {
    QTreeWidgetItem* parent = nullptr;
    if (tree_mode_ && r.kind != QLatin1String("acquired")) {
        const QString root = r.kind == QLatin1String("calculated") ? CALC_GROUP : CONST_GROUP;
        parent = group_for(root, root, nullptr);
        const QStringList segments = r.display_name.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        // Keys start with the root name, so an "engine" group of calculated variables stays apart
        // from one of constants.
        QString key = root;
        for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
            key += QLatin1Char('.') + segments[i];
            parent = group_for(key, segments[i], parent);
        }
        if (!segments.isEmpty()) item->setText(NAME, segments.back());
    } else if (tree_mode_) {
        const std::vector<NodeEntry> chain = node_chain(r.qualified_name, {});
        // The last chain entry stands for the variable itself, so the loop stops before it. Adding
        // 1 to i rather than subtracting it from the size matters for an empty chain, where the
        // unsigned subtraction would wrap.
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
    // Keeps the clearing and refolding below from reaching the panel's handlers, on_fold() among
    // them.
    tree_->blockSignals(true);
    QHeaderView* header = tree_->header();
    const int sort_column = header->sortIndicatorSection();
    const Qt::SortOrder sort_order = header->sortIndicatorOrder();
    // With sorting on, insertions and text changes could move rows while they are still being
    // filled in.
    tree_->setSortingEnabled(false);
    tree_->clear();
    // groups_ holds pointers to items that clear() has just deleted.
    groups_.clear();

    const QPalette palette = QApplication::palette();
    const QBrush used(palette.color(QPalette::Normal, QPalette::Text));
    const QBrush unused(palette.color(QPalette::Disabled, QPalette::Text));
    facts_.clear();
    for (const VariableRow& r : read_variable_rows(registry_)) {
        // Recorded before the visibility checks, so facts_ also covers variables that get no row.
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
        // A supplied state wins. Otherwise constants are ready, calculated variables are ready or
        // in error depending on calc_error, and acquired ones follow their active flag.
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

        // An acquired variable with an alias is found by either name: the qualified one comes
        // first and also heads the tooltip, the alias follows.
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

        // Numeric keys put 8 before 16, which a comparison of the texts would reverse.
        if (r.address_key) item->set_sort_key(ADDRESS, *r.address_key);
        if (r.size_key) item->set_sort_key(SIZE, *r.size_key);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEditable);

        const QColor red(QStringLiteral("#c0392b"));
        const bool error = !r.calc_error.isEmpty();
        if (error) {
            item->setForeground(NAME, red);
            item->setForeground(TYPE, red);
        } else {
            item->setForeground(NAME, used_.contains(r.id) ? used : unused);
        }
        if (r.hidden || unavailable) {
            for (int c = 0; c < 5; ++c) item->setFont(c, italic(item->font(c)));
        }
        // Applied after the other colours and so replaces them, except the red of an error in the
        // name and type columns.
        if (unavailable) {
            for (int c = 0; c < 5; ++c) {
                if (error && (c == NAME || c == TYPE)) continue;
                item->setForeground(c, unavailable_brush());
            }
        }
        item->setTextAlignment(SIZE, Qt::AlignRight | Qt::AlignVCenter);
        place_row(r, item);
        // Must follow place_row(), which may have shortened the name. In the tree a calculated
        // "engine.load" shows "load" but keeps its full name here, while an acquired variable
        // keeps the text as shown.
        item->setData(NAME, EDIT_ROLE, calculated || constant ? r.display_name : item->text(NAME));
    }
    if (!groups_.isEmpty()) {
        // A group sorts by the lowest address beneath it.
        std::function<std::optional<double>(QTreeWidgetItem*)> lowest = [&](QTreeWidgetItem* item) {
            // Works from the leaves up: a group holding addresses 0x200 and 0x80 gets 0x80 as its
            // key and hands it to its own parent. A group without an addressed row beneath it gets
            // no key.
            std::optional<double> low;
            const QVariant own = item->data(ADDRESS, SortableTreeItem::SORT_ROLE);
            if (own.isValid() && !item->data(NAME, GROUP_ROLE).isValid()) low = own.toDouble();
            for (int i = 0; i < item->childCount(); ++i) {
                const auto child = lowest(item->child(i));
                if (child && (!low || *child < *low)) low = child;
            }
            if (low && item->data(NAME, GROUP_ROLE).isValid()) {
                static_cast<SortableTreeItem*>(item)->set_sort_key(ADDRESS, *low);
            }
            return low;
        };
        for (int i = 0; i < tree_->topLevelItemCount(); ++i) lowest(tree_->topLevelItem(i));
    }
    // Enabling sorting sorts by this indicator, now that all rows and group keys are in place.
    header->setSortIndicator(sort_column, sort_order);
    tree_->setSortingEnabled(true);
    if (!groups_.isEmpty()) restore_folds();
    tree_->blockSignals(false);
    // New rows start out visible, so the filter has to run again.
    apply_filter();
    fitter_->refit();
}

// A row shows when its kind and at least one of its names match, a group when something beneath it
// shows; a group's own label is not searched. Blanks around the search text are ignored.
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
        // walk() has to stand before the ||: the other way round, an item already known to be
        // visible would skip the call and leave its remaining children with outdated hidden flags.
        for (int i = 0; i < item->childCount(); ++i) visible = walk(item->child(i)) || visible;
        if (item->isHidden() == visible) item->setHidden(!visible);
        return visible;
    };
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) walk(tree_->topLevelItem(i));
    if (groups_.isEmpty()) return;
    // Without search text the user's own folds return, so a kind filter alone does not open
    // groups.
    if (needle.isEmpty()) {
        restore_folds();
        return;
    }
    // Groups with matches are opened to show them. The flag keeps these expansions out of folds_,
    // so clearing the text brings back the earlier folds.
    restoring_folds_ = true;
    for (QTreeWidgetItem* g : std::as_const(groups_)) {
        if (!g->isHidden() && !g->isExpanded()) g->setExpanded(true);
    }
    restoring_folds_ = false;
}

void VariableRegistryPanel::restore_folds() {
    restoring_folds_ = true;
    for (auto it = groups_.constBegin(); it != groups_.constEnd(); ++it) {
        // A group with no recorded fold starts collapsed. Lookup is by key because the items are
        // replaced at each refresh.
        const bool want = folds_.value(it.key(), false);
        if ((*it)->isExpanded() != want) (*it)->setExpanded(want);
    }
    restoring_folds_ = false;
}

// Expanding a group by hand stores true under its key, and the next restore_folds() opens it
// again. The panel's own folding returns early, and a variable's row has no GROUP_ROLE and records
// nothing.
void VariableRegistryPanel::on_fold(QTreeWidgetItem* item, bool expanded) {
    if (restoring_folds_) return;
    const QVariant key = item->data(NAME, GROUP_ROLE);
    if (key.isValid()) folds_.insert(key.toString(), expanded);
}

}  // namespace kelvara::ui
