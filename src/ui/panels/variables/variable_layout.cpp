// The Variables dock's widgets: filter row, kind and visibility menus, the
// tree and its header, the button row, and the painted icons they carry.
#include "ui/panels/variables/column_fit.h"
#include "ui/panels/variables/variable_icons.h"
#include "ui/panels/variables/variable_registry.h"

#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvara::ui {
namespace {

// One row of a filter menu. The value is the key that is compared with kind_ or mode_ and passed
// to the setter; entry is the menu text, and phrase completes the tooltip of the button that opens
// the menu. The texts are UTF-8 and are read with fromUtf8.
struct Choice {
    const char* value;
    const char* entry;
    VariableIcon icon;
    const char* phrase;
    const char* tooltip;
};

// The order matters: build_ui adds the actions in this order and repaint_icons pairs row and
// action by index, with the count of 4 written out there. A new row needs that bound raised too.
const Choice KINDS[] = {
    {"all", "All kinds", VariableIcon::All, "all variables", ""},
    {"acquired", "Acquired", VariableIcon::Acquired, "acquired variables only", ""},
    {"calculated", "Calculated", VariableIcon::Calculated, "calculated variables only", ""},
    {"constant", "Constants", VariableIcon::Constant, "constants only", ""},
};

// Bound to the order of the visibility menu in the same way, with a count of 3 in repaint_icons.
const Choice MODES[] = {
    {"all", "All variables", VariableIcon::Eye, "all variables, including hidden ones",
     "Every variable in the registry, including the ones hidden from this list (they are still acquired and usable "
     "as calculated-variable inputs)."},
    {"listed", "Listed variables", VariableIcon::EyeSlash, "all variables except hidden ones",
     "Every variable except the ones hidden from this list."},
    {"available", "Available variables", VariableIcon::Signal, "only variables with samples behind them",
     "Only variables something can supply samples for — while a capture is open, only the ones it recorded."},
};

// Created without a parent; the button gets one when the row it is added to joins the layout of
// the panel's body.
QToolButton* small_button(const QString& tip) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setFixedWidth(28);
    button->setIconSize(QSize(16, 16));
    button->setToolTip(tip);
    return button;
}

// Read from the palette on each call and not stored, so icons painted after a palette change get
// the new colour.
QColor icon_color() { return QApplication::palette().color(QPalette::WindowText); }

}  // namespace

// Builds the widgets from top to bottom and connects the tree and the buttons once they all exist.
// kind_ and mode_ must hold their values beforehand, because they decide which menu entries start
// ticked. The icons are not set here but in repaint_icons, which relies on the buttons and menus
// made in this function.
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
    // An action group is exclusive by default, so ticking one kind unticks the one before.
    auto* kinds = new QActionGroup(kind_menu_);
    for (const Choice& c : KINDS) {
        QAction* a = kind_menu_->addAction(QString::fromUtf8(c.entry));
        a->setCheckable(true);
        a->setChecked(kind_ == QLatin1String(c.value));
        a->setData(QString::fromUtf8(c.value));
        kinds->addAction(a);
        // Connected to triggered rather than toggled: it fires when the user picks an entry, not
        // when code sets a tick, so ticking an action from code does not call the setter again.
        connect(a, &QAction::triggered, this, [this, v = QString::fromUtf8(c.value)] { set_kind_filter(v); });
    }
    kind_button_->setMenu(kind_menu_);
    visibility_menu_ = new QMenu(this);
    // Menus do not show the tooltips of their actions unless told to, and the explanations of the
    // modes live there.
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
    tree_->setColumnCount(5);
    tree_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Status"), QStringLiteral("Address"),
                            QStringLiteral("Type"), QStringLiteral("Size")});
    QHeaderView* header = tree_->header();
    // A tree view stretches its last column by default, which would override the width set for it.
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(24);
    header->setSectionsMovable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // Starting widths, 484 pixels in all. The first entry spells out std::pair so that the element
    // type of the list can be deduced.
    for (auto [col, width] : {std::pair{NAME, 190}, {STATUS, 50}, {ADDRESS, 90}, {TYPE, 110}, {SIZE, 44}}) {
        header->resizeSection(col, width);
    }
    // The view offers no horizontal scroll bar, so the columns have to fit its width; the header
    // menu calls the fitter again whenever it shows or hides one.
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree_->setIndentation(14);
    tree_->setRootIsDecorated(false);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setDragEnabled(true);
    // Rows can be dragged out, but the tree takes no drops, so its own rows cannot be rearranged
    // by dragging.
    tree_->setDragDropMode(QAbstractItemView::DragOnly);
    // No click or key opens an editor by itself; the double-click handler below does so through
    // editItem, and just for rows with an id.
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Set before sorting is enabled, because enabling it sorts at once by the column and order the
    // indicator shows. The list therefore starts out sorted by address, ascending.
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
    // Both directions end in on_fold, with the flag telling them apart. Folds made from code
    // arrive here as well, since setExpanded emits the same signals.
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* i) { on_fold(i, true); });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* i) { on_fold(i, false); });
    // Group by group, so each change is recorded like the user's own fold.
    auto fold_all = [this](bool expanded) {
        for (QTreeWidgetItem* g : std::as_const(groups_)) {
            // Groups already in the wanted state are passed over; for the others setExpanded emits
            // the signal that leads to on_fold.
            if (g->isExpanded() != expanded) g->setExpanded(expanded);
        }
    };
    connect(collapse_, &QToolButton::clicked, this, [fold_all] { fold_all(false); });
    connect(expand_, &QToolButton::clicked, this, [fold_all] { fold_all(true); });
    connect(header, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // exec returns when the menu closes, and the temporary unique_ptr lives until the end of
        // the statement, so the menu is deleted right after use. It is built afresh each time and
        // so shows the current state of the columns.
        build_header_menu()->exec(tree_->header()->mapToGlobal(pos));
    });
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A scroll area reports this position in viewport coordinates. Mapping it through the tree
        // itself would place the menu too high by the height of the header.
        build_context_menu()->exec(tree_->viewport()->mapToGlobal(pos));
    });
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        if (column == STATUS) click_status(item);
    });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        // Rows without an id have no variable to rename, so a double click on them opens no
        // editor.
        if (column == NAME && item->data(NAME, ID_ROLE).isValid()) tree_->editItem(item, NAME);
    });
    connect(new_calc_, &QToolButton::clicked, this, &VariableRegistryPanel::new_calc_requested);
    connect(new_constant_, &QToolButton::clicked, this, &VariableRegistryPanel::new_constant_requested);
    connect(new_memory_, &QToolButton::clicked, this, &VariableRegistryPanel::new_memory_variable_requested);
    connect(remove_selected_, &QToolButton::clicked, this, [this] {
        const QStringList ids = selected_ids();
        // With nothing selected the button does nothing, so receivers do not get an empty list
        // from here.
        if (!ids.isEmpty()) emit delete_requested(ids);
    });
    connect(remove_all_, &QToolButton::clicked, this, &VariableRegistryPanel::confirm_remove_all);
    connect(remove_unused_, &QToolButton::clicked, this, &VariableRegistryPanel::remove_unused_requested);
    // Comes after the tree has been created, because the delegate is installed on it and owned by
    // it.
    install_name_editor();
}

// Repaints every icon in the current text colour and brings the two filter buttons in line with
// kind_ and mode_. It can be called again at any time after build_ui, as it just replaces icons
// and tooltips. The collapse and expand buttons carry text characters and need no repainting.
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
    for (int i = 0; i < 4; ++i) {
        kind_menu_->actions()[i]->setIcon(make_variable_icon(KINDS[i].icon, color));
        // The button mirrors the entry in use: with kind_ "constant" the match is at index 3, so
        // it takes the π icon and its tooltip ends in "constants only".
        if (kind_ == QLatin1String(KINDS[i].value)) {
            kind_button_->setIcon(kind_menu_->actions()[i]->icon());
            kind_button_->setToolTip(QStringLiteral("Filter by kind — showing: ") + QString::fromUtf8(KINDS[i].phrase));
        }
    }
    for (int i = 0; i < 3; ++i) {
        visibility_menu_->actions()[i]->setIcon(make_variable_icon(MODES[i].icon, color));
        // The same for the mode: "listed" matches at index 1 and gives the struck-out eye. A value
        // that matches no row would leave the button's icon and tooltip as they were.
        if (mode_ == QLatin1String(MODES[i].value)) {
            visibility_button_->setIcon(visibility_menu_->actions()[i]->icon());
            visibility_button_->setToolTip(QStringLiteral("Which variables the list shows — showing: ") +
                                           QString::fromUtf8(MODES[i].phrase));
        }
    }
}

}  // namespace kelvara::ui
