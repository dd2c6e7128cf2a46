/*
 * Runs the dialog that edits how one instrument shows its members: names, order, visibility,
 * styles and, on digital instruments, the row settings. The constructor records the members'
 * labels and order, builds the layout for the instrument's form and appends the rows. From then on
 * the table's cells are the working copy: a reorder reads them into RowState values, rearranges
 * those and rebuilds the rows. On the XY form the X member is kept out of the table in withheld_,
 * and order_ remembers its place. The result methods read the cells afresh on each call; nothing
 * here writes to the instrument.
 */
#include "ui/dialogs/configure/configure_view.h"

#include "shared/text/value_base.h"
#include "ui/chrome/window_chrome.h"
#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/instrument_kinds.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dashboard/widgets/member_settings.h"
#include "ui/dialogs/common/color_button.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace kelvara::ui {

namespace {

// These texts are both the visible headers and the keys by which column() finds a column, so cells
// are written and read through the constants and not through fixed indexes.
const QString COL_CHANNEL = QStringLiteral("Channel");
const QString COL_VISIBLE = QStringLiteral("Visible");
const QString COL_COLOR = QStringLiteral("Color");
const QString COL_LINE = QStringLiteral("Line");
const QString COL_MARKER = QStringLiteral("Marker");
const QString COL_REPRESENTATION = QStringLiteral("Representation");
const QString COL_DISPLAY = QStringLiteral("Display");
const QString COL_HEIGHT = QStringLiteral("Height");
const QString COL_BASE = QStringLiteral("Base");

constexpr int ICON_BUTTON_SIZE = 32;
constexpr int DIALOG_WIDTH = 620;
constexpr int DIALOG_HEIGHT = 520;
// Used by fit_width: room added to the widest name, the least width assumed for what surrounds the
// viewport, and the largest part of the primary screen the dialog may grow to.
constexpr int NAME_PADDING = 40;
constexpr int MIN_FRAME = 40;
constexpr double SCREEN_SHARE = 0.9;

// The dialog's form for the instrument's kind.
ConfigureForm form_of(const View& instrument) { return instrument_kind(instrument.record.kind).abilities.configure; }

const QString REPRESENTATION_TIP = QStringLiteral("How this row's value is read (Boolean/State/Numeric).");
const QString DISPLAY_TIP = QStringLiteral(
    "What is written beside the waveform. Text/Numeric + Text read best once this variable has value aliases "
    "configured.");
const QString DIGITAL_BASE_TIP = QStringLiteral("Number base of the values written on a Numeric row.");
const QString HINT_EMPTY = QStringLiteral("(no channels \u2014 add some from the registry)");
const QString HINT_TIP = QStringLiteral(
    "Tip: double-click a name to rename (this view only); right-click \u2192 Reset; drag to reorder; select to "
    "remove");

// A combo of the entries showing `value`, or its first entry when `value` is
// not among them.
QComboBox* make_combo(const QStringList& entries, const QString& value) {
    auto* combo = new QComboBox;
    combo->addItems(entries);
    combo->setCurrentIndex(std::max(0, static_cast<int>(entries.indexOf(value))));
    return combo;
}

// The transparent holder a cell control sits in, so that the row's selection
// shows around it.
QWidget* holder(QWidget* control, bool centred = false) {
    auto* box = new QWidget;
    box->setAutoFillBackground(false);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(CELL_MARGIN, CELL_MARGIN, CELL_MARGIN, CELL_MARGIN);
    layout->addWidget(control);
    if (centred) layout->setAlignment(control, Qt::AlignCenter);
    return box;
}

}  // namespace

// Any label other than State and Numeric, Boolean included, gets the short list. The order
// matters, since make_combo falls back to the first entry when a stored mode is not offered.
QStringList display_modes_for(const QString& representation_label) {
    if (representation_label == QLatin1String("State") || representation_label == QLatin1String("Numeric"))
        return {QStringLiteral("Numeric"), QStringLiteral("Text"), QStringLiteral("Numeric + Text")};
    return {QStringLiteral("None"), QStringLiteral("Numeric")};
}

QPushButton* icon_button(const QString& glyph, const QString& tool_tip, std::function<void()> on_click,
                         QWidget* parent) {
    auto* button = new QPushButton(glyph, parent);
    button->setToolTip(tool_tip);
    button->setFixedSize(ICON_BUTTON_SIZE, ICON_BUTTON_SIZE);
    // The button is the connection's context, so the callback lives exactly as long as the button.
    // The wrapper drops the checked flag that clicked carries. `on_click` must hold a callable,
    // because calling an empty std::function throws.
    QObject::connect(button, &QPushButton::clicked, button, [on_click = std::move(on_click)] { on_click(); });
    return button;
}

// ---- ConfigTable ------------------------------------------------------------------

ConfigTable::ConfigTable(QWidget* parent) : RowDragTable(QAbstractItemView::InternalMove, parent) {}

QList<int> ConfigTable::selected_rows() const {
    // Selecting a row selects an index in each of its columns; the set reduces them to one entry
    // per row, in ascending order. move_block relies on that order for front() and back(), and
    // remove_selected for deleting from the bottom up.
    std::set<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.insert(index.row());
    return QList<int>(rows.begin(), rows.end());
}

void ConfigTable::commit_open_editor() {
    // Text still being typed is in the editor, not yet in the item. accept() calls this first so
    // that labels() sees the last edit; with no editor open it does nothing.
    if (state() != QAbstractItemView::EditingState) return;
    QWidget* editor = indexWidget(currentIndex());
    if (!editor) return;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void ConfigTable::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that started in this table are taken, since a drop here means a reorder of its
    // own rows.
    if (!is_own_drag(*event)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void ConfigTable::dragMoveEvent(QDragMoveEvent* event) {
    if (!is_own_drag(*event)) {
        event->ignore();
        style_.drag_left();
        return;
    }
    event->acceptProposedAction();
    style_.drag_moved(*event, drop_row(event->position().toPoint()));
}

void ConfigTable::dropEvent(QDropEvent* event) {
    style_.drag_left();
    const QList<int> rows = selected_rows();
    if (!is_own_drag(*event) || rows.isEmpty()) {
        event->ignore();
        return;
    }
    // The table only announces the move. Both the rows and the destination are numbered as they
    // stand before anything moves, and on_rows_moved does its arithmetic on that basis.
    emit rows_moved(rows, drop_row(event->position().toPoint()));
    // Done with no action: the view must move or delete no items itself.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

// ---- opening ------------------------------------------------------------------------

ConfigureViewDialog::ConfigureViewDialog(const View& instrument, InfoFn info_fn, QWidget* parent,
                                         QHash<QString, bool> visible_map, QString x_channel, bool equal_scale)
    : QDialog(parent), instrument_(instrument), info_fn_(std::move(info_fn)), visible_map_(std::move(visible_map)) {
    setObjectName(QStringLiteral("configure_view_dialog"));
    setModal(true);
    const QString title = QStringLiteral("Configure View \u2014 ") + qtext(instrument_.record.title);
    setWindowTitle(title);
    for (const auto& [id, style] : instrument_.record.members) {
        const QString key = qtext(id);
        // Without a lookup function the id serves as both the label and the qualified name.
        const auto [label, qualified] = info_fn_ ? info_fn_(key) : std::pair<QString, QString>{key, key};
        base_labels_.insert(key, label);
        qualified_names_.insert(key, qualified);
        order_.append(key);
    }
    // The order of these steps matters: build_layout creates the selector and the table,
    // build_x_selector then fills the selector from order_ and sets withheld_, and only after that
    // can the loop below leave the X member out of the rows.
    build_layout(title, equal_scale);
    if (is_xy()) build_x_selector(x_channel);
    for (const auto& [id, style] : instrument_.record.members) {
        if (withheld_ && withheld_->id == qtext(id)) continue;
        append_row(initial_state(qtext(id), style));
    }
    if (!is_table()) {
        if (table_->rowCount() > 0) select_rows(0, 1);
        // Called directly as well, because an empty table has nothing to select and so sends no
        // selection signal.
        on_selection_changed();
    }
    resize(DIALOG_WIDTH, DIALOG_HEIGHT);
}

ConfigureViewDialog::~ConfigureViewDialog() = default;

// The three forms with special handling. An instrument that matches none of them gets the plain
// list of channel, visibility, colour, line and marker.
bool ConfigureViewDialog::is_table() const { return form_of(instrument_) == ConfigureForm::TableRows; }
bool ConfigureViewDialog::is_xy() const { return form_of(instrument_) == ConfigureForm::XYCurves; }
bool ConfigureViewDialog::is_digital() const { return form_of(instrument_) == ConfigureForm::DigitalRows; }

QString ConfigureViewDialog::base_label(const QString& id) const { return base_labels_.value(id, id); }

// Gives -1 when the current form has no such column, which callers must check before using it as
// an index.
int ConfigureViewDialog::column(const QString& header) const { return static_cast<int>(headers_.indexOf(header)); }

ConfigureViewDialog::RowState ConfigureViewDialog::initial_state(const QString& id, const ViewStyle& stored) const {
    RowState state;
    state.id = id;
    state.style = stored;
    // An empty stored label means the member was never renamed, so the base label is shown;
    // labels() writes the same convention back.
    state.label = stored.label.empty() ? base_label(id) : qtext(stored.label);
    // A table has no Visible column, so its rows count as visible. Elsewhere a member missing from
    // the map is visible too.
    state.visible = is_table() || visible_map_.value(id, true);
    if (is_digital()) {
        // The row settings come from the live widget and not from the stored record. If there is
        // no widget, or it lacks the digital capability, the defaults apply.
        InstrumentWidget* widget = instrument_widget_of(instrument_.widget);
        const auto* rows = widget ? capability<DigitalRowConfig>(*widget) : nullptr;
        state.digital = rows ? rows->digital_config_for(id) : DigitalMemberConfig{};
    }
    return state;
}

// The stored colour, else what the instrument draws now, else (empty) the
// scheme's accent, which the swatch stands in for.
QString ConfigureViewDialog::seeded_color(const QString& id, const QString& stored) const {
    if (!stored.isEmpty()) return stored;
    InstrumentWidget* widget = instrument_widget_of(instrument_.widget);
    const auto* members = widget ? capability<MemberQueries>(*widget) : nullptr;
    if (const auto drawn = members ? members->member_style(id) : std::nullopt; drawn && !drawn->color.empty())
        return qtext(drawn->color);
    return {};
}

void ConfigureViewDialog::build_layout(const QString& title, bool equal_scale) {
    QWidget* body = install_dialog_chrome(this, title, true);
    auto* column = new QVBoxLayout(body);

    if (is_xy()) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("X variable:")));
        x_selector_ = new QComboBox;
        x_selector_->setObjectName(QStringLiteral("x_selector"));
        row->addWidget(x_selector_, 1);
        equal_scale_box_ = new QCheckBox(QStringLiteral("Equal X/Y scale"));
        equal_scale_box_->setToolTip(QStringLiteral("Keep one unit of x and one of y the same length on screen"));
        equal_scale_box_->setChecked(equal_scale);
        row->addWidget(equal_scale_box_);
        column->addLayout(row);
    }
    list_label_ =
        new QLabel(is_xy() ? QStringLiteral("Y curves on this view:") : QStringLiteral("Channels on this view:"));
    column->addWidget(list_label_);

    // The channel must stay first in every list: the name is the item in column 0, while the loops
    // over cell controls start at column 1.
    if (is_table()) {
        headers_ = {COL_CHANNEL, COL_BASE};
    } else if (is_digital()) {
        headers_ = {COL_CHANNEL,        COL_VISIBLE, COL_COLOR,  COL_LINE, COL_MARKER,
                    COL_REPRESENTATION, COL_DISPLAY, COL_HEIGHT, COL_BASE};
    } else {
        headers_ = {COL_CHANNEL, COL_VISIBLE, COL_COLOR, COL_LINE, COL_MARKER};
    }
    table_ = new ConfigTable;
    table_->setObjectName(QStringLiteral("config_table"));
    table_->setColumnCount(static_cast<int>(headers_.size()));
    table_->setHorizontalHeaderLabels(headers_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked);
    table_->verticalHeader()->hide();
    // The call without an index sets every section, so the stretch for the name column has to
    // follow it.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { on_context_menu(table_->viewport()->mapFrom(table_, pos)); });
    // Queued: the rebuild deletes the rows the drop is still handling.
    connect(table_, &ConfigTable::rows_moved, this, &ConfigureViewDialog::on_rows_moved, Qt::QueuedConnection);
    connect(table_, &QTableWidget::itemSelectionChanged, this, &ConfigureViewDialog::on_selection_changed);
    column->addWidget(table_, 1);

    auto* buttons_row = new QHBoxLayout;
    up_ = icon_button(QStringLiteral("\u25B2"), QStringLiteral("Move selected variable(s) up"),
                      [this] { move_selected_up(); });
    down_ = icon_button(QStringLiteral("\u25BC"), QStringLiteral("Move selected variable(s) down"),
                        [this] { move_selected_down(); });
    remove_ = icon_button(QStringLiteral("\U0001F5D1"), QStringLiteral("Remove selected variable(s) from this view"),
                          [this] { remove_selected(); });
    buttons_row->addWidget(up_);
    buttons_row->addWidget(down_);
    buttons_row->addWidget(remove_);
    buttons_row->addStretch(1);
    column->addLayout(buttons_row);

    hint_ = new QLabel(instrument_.record.members.empty() ? HINT_EMPTY : HINT_TIP);
    hint_->setWordWrap(true);
    column->addWidget(hint_);

    // The table form gets the bulk row and the other forms get the panel, so panel_ is built only
    // when the form is not a table.
    if (is_table()) {
        column->addWidget(make_bulk_row());
    } else {
        build_panel();
        column->addWidget(panel_);
    }

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(box, &QDialogButtonBox::accepted, this, &ConfigureViewDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(box);
}

void ConfigureViewDialog::build_x_selector(const QString& x_channel) {
    for (const QString& id : order_) {
        // The id goes in as item data, since two members may share a label; later lookups use the
        // data and not the text.
        x_selector_->addItem(base_label(id), id);
        x_selector_->setItemData(x_selector_->count() - 1, qualified_names_.value(id), Qt::ToolTipRole);
    }
    const int wanted = x_selector_->findData(x_channel);
    // An X channel that is not among the members falls back to the first one, and an instrument
    // without members leaves the selector at -1 with nothing withheld.
    x_selector_->setCurrentIndex(wanted >= 0 ? wanted : (x_selector_->count() > 0 ? 0 : -1));
    if (x_selector_->currentIndex() >= 0) {
        const QString chosen = x_selector_->currentData().toString();
        const ViewStyle* stored = instrument_.record.members.find(chosen.toStdString());
        withheld_ = initial_state(chosen, stored ? *stored : ViewStyle{});
        withheld_->digital.reset();
    }
    // Connected last, so that filling the selector and choosing the first X do not call
    // on_x_changed while the table has no rows yet.
    connect(x_selector_, &QComboBox::currentIndexChanged, this, &ConfigureViewDialog::on_x_changed);
}

// ---- rows ---------------------------------------------------------------------------

void ConfigureViewDialog::append_row(const RowState& state) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    auto* name = new QTableWidgetItem(state.label);
    // The id travels with the item because neither the text nor the row number identifies a
    // member: the user can edit the one and moves change the other.
    name->setData(Qt::UserRole, state.id);
    name->setToolTip(qualified_names_.value(state.id, state.id));
    name->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
    table_->setItem(row, 0, name);
    const ViewStyle& style = state.style;
    // These values have no cell in the row, so they are kept beside the table. Entry i belongs to
    // row i; code that adds, removes or reorders rows must keep held_ in step, or row_state gives
    // a member another one's width or scale.
    held_.push_back(Held{state.id, style.width, style.marker_size, style.opacity, style.offset, style.scale});

    auto put = [this, row](const QString& header, QWidget* control, bool centred = false) {
        if (const int c = column(header); c >= 0) table_->setCellWidget(row, c, holder(control, centred));
    };
    if (is_table()) {
        put(COL_BASE, make_combo(BASE_KEYS, qtext(style.base)));
        return;
    }
    auto* visible = new QCheckBox;
    visible->setChecked(state.visible);
    put(COL_VISIBLE, visible, true);
    put(COL_COLOR, new ChannelColorButton(seeded_color(state.id, qtext(style.color))));
    put(COL_LINE, make_combo(LINE_STYLES, qtext(style.line_style)));
    put(COL_MARKER, make_combo(MARKER_KEYS, qtext(style.marker)));
    if (!is_digital()) return;

    const DigitalMemberConfig config = state.digital.value_or(DigitalMemberConfig{});
    auto* representation = make_combo(REPRESENTATION_LABELS, qtext(label_of(config.representation)));
    representation->setToolTip(REPRESENTATION_TIP);
    // The choices depend on the representation just set. A stored mode that is not among them
    // shows as the first entry and is then read back as that entry.
    auto* display = make_combo(display_modes_for(representation->currentText()), qtext(label_of(config.display_mode)));
    display->setToolTip(DISPLAY_TIP);
    auto* height = new QSpinBox;
    height->setRange(MIN_ROW_HEIGHT, MAX_ROW_HEIGHT);
    height->setValue(config.row_height);
    auto* base = make_combo(BASE_KEYS, qtext(style.base));
    base->setToolTip(DIGITAL_BASE_TIP);
    put(COL_REPRESENTATION, representation);
    put(COL_DISPLAY, display);
    put(COL_HEIGHT, height);
    put(COL_BASE, base);
    // The row is looked up when the signal arrives. A row number captured here would go stale:
    // after row 0 is removed, the control created in row 3 sits in row 2.
    connect(representation, &QComboBox::currentIndexChanged, this,
            [this, representation] { on_row_representation_changed(row_of(representation)); });
}

// Controls sit inside a holder widget, so the cell's widget is tested as an ancestor and not
// compared directly. Gives -1 when the control is in no row.
int ConfigureViewDialog::row_of(const QWidget* control) const {
    for (int row = 0; row < table_->rowCount(); ++row) {
        for (int c = 1; c < table_->columnCount(); ++c) {
            const QWidget* box = table_->cellWidget(row, c);
            if (box && box->isAncestorOf(control)) return row;
        }
    }
    return -1;
}

// The reverse of append_row: collects one row's id, label and settings from its item, its cells
// and held_. A cell without its control yields a default instead of failing.
ConfigureViewDialog::RowState ConfigureViewDialog::row_state(int row) const {
    RowState state;
    const QTableWidgetItem* name = table_->item(row, 0);
    state.id = name ? name->data(Qt::UserRole).toString() : QString();
    state.label = name ? name->text() : QString();
    const auto* base = cell<QComboBox>(row, COL_BASE);
    if (is_table()) {
        // A table row carries only its base; held_ and the drawing styles are not read for it.
        state.style.base = base ? base->currentText().toStdString() : std::string(DEFAULT_BASE);
        return state;
    }
    const Held& held = held_.at(static_cast<std::size_t>(row));
    const auto* color = cell<ChannelColorButton>(row, COL_COLOR);
    const auto* line = cell<QComboBox>(row, COL_LINE);
    const auto* marker = cell<QComboBox>(row, COL_MARKER);
    state.style.color = color ? color->color().toStdString() : std::string();
    state.style.width = held.width;
    state.style.line_style = line ? line->currentText().toStdString() : LINE_STYLES.front().toStdString();
    state.style.marker = marker ? marker->currentText().toStdString() : MARKER_KEYS.front().toStdString();
    state.style.marker_size = held.marker_size;
    state.style.opacity = held.opacity;
    state.style.offset = held.offset;
    state.style.scale = held.scale;
    state.style.base = is_digital() && base ? base->currentText().toStdString() : std::string(DEFAULT_BASE);
    const auto* visible = cell<QCheckBox>(row, COL_VISIBLE);
    // A missing check box counts as visible, matching the default in initial_state.
    state.visible = !visible || visible->isChecked();
    if (is_digital()) {
        DigitalMemberConfig config;
        // A label that maps to no representation is read as Boolean, and below an unknown display
        // mode as None.
        if (const auto* representation = cell<QComboBox>(row, COL_REPRESENTATION))
            config.representation = representation_from_label(representation->currentText().toStdString())
                                        .value_or(DigitalRepresentation::BOOLEAN);
        if (const auto* display = cell<QComboBox>(row, COL_DISPLAY))
            config.display_mode =
                display_mode_from_label(display->currentText().toStdString()).value_or(DigitalDisplayMode::NONE);
        if (const auto* height = cell<QSpinBox>(row, COL_HEIGHT)) config.row_height = height->value();
        state.digital = config;
    }
    return state;
}

std::vector<ConfigureViewDialog::RowState> ConfigureViewDialog::read_rows() const {
    std::vector<RowState> states;
    for (int row = 0; row < table_->rowCount(); ++row) states.push_back(row_state(row));
    return states;
}

// Replaces all rows with `states`, which must have been read beforehand, since emptying the table
// destroys the cell controls. The selection ends up empty; a caller that wants one sets it
// afterwards, as move_block does.
void ConfigureViewDialog::rebuild_rows(const std::vector<RowState>& states) {
    {
        // Keeps on_selection_changed from running while the rows and held_ are only partly
        // rebuilt. The block ends before the single explicit call below.
        const QSignalBlocker blocker(table_->selectionModel());
        table_->clearSelection();
        table_->setRowCount(0);
        held_.clear();
        for (const RowState& state : states) append_row(state);
    }
    rederive_order();
    on_selection_changed();
}

// The rows' ids in row order, the X member put back at the index it had.
void ConfigureViewDialog::rederive_order() {
    QStringList ids;
    for (int row = 0; row < table_->rowCount(); ++row) ids.append(table_->item(row, 0)->data(Qt::UserRole).toString());
    if (withheld_) {
        // The old index may no longer fit after removals. With order_ A, B, X, C and A and B
        // removed, the rows give only C; index 2 is past the end, so X is appended and the result
        // is C, X.
        const qsizetype at = order_.indexOf(withheld_->id);
        if (at < 0 || at > ids.size()) {
            ids.append(withheld_->id);
        } else {
            ids.insert(at, withheld_->id);
        }
    }
    order_ = ids;
}

void ConfigureViewDialog::select_rows(int first, int count) {
    QItemSelection selection;
    for (int row = first; row < first + count; ++row) {
        selection.select(table_->model()->index(row, 0), table_->model()->index(row, table_->columnCount() - 1));
    }
    // The whole range is selected in one step, which replaces the earlier selection without
    // passing through partial ones.
    table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the current cell to the first row without reducing the selection just made to
    // that row.
    if (count > 0)
        table_->selectionModel()->setCurrentIndex(table_->model()->index(first, 0), QItemSelectionModel::NoUpdate);
}

// ---- edits --------------------------------------------------------------------------

void ConfigureViewDialog::on_x_changed() {
    const QString chosen = x_selector_->currentData().toString();
    // Nothing to do when the selector is empty or the choice is already the X member.
    if (chosen.isEmpty() || (withheld_ && withheld_->id == chosen)) return;
    std::vector<RowState> states = read_rows();
    // The old X member joins the rows read from the table, and order_ decides where it goes. With
    // order_ A, B, C and X = A, choosing B withholds B and gives the rows A, C. rederive_order
    // then puts B back at index 1, so order_ is unchanged and switching X never shuffles the
    // members.
    if (withheld_) states.push_back(*withheld_);
    std::vector<RowState> rows;
    for (const QString& id : order_) {
        const auto it = std::find_if(states.begin(), states.end(), [&](const RowState& s) { return s.id == id; });
        if (it == states.end()) continue;
        if (id == chosen) {
            withheld_ = *it;
        } else {
            rows.push_back(*it);
        }
    }
    rebuild_rows(rows);
}

void ConfigureViewDialog::on_rows_moved(const QList<int>& rows, int destination) {
    std::vector<RowState> states = read_rows();
    std::vector<RowState> block;
    std::vector<RowState> rest;
    for (int row = 0; row < static_cast<int>(states.size()); ++row) {
        (rows.contains(row) ? block : rest).push_back(states[static_cast<std::size_t>(row)]);
    }
    // The destination counts the moved rows too, so those above it are subtracted. Moving row 1 of
    // five to destination 4 leaves 0, 2, 3, 4; 4 - 1 = 3 gives 0, 2, 3, 1, 4, just before the old
    // row 4.
    const auto above = std::count_if(rows.begin(), rows.end(), [&](int r) { return r < destination; });
    const int at = std::clamp(destination - static_cast<int>(above), 0, static_cast<int>(rest.size()));
    rest.insert(rest.begin() + at, block.begin(), block.end());
    rebuild_rows(rest);
}

void ConfigureViewDialog::move_selected_up() { move_block(true); }
void ConfigureViewDialog::move_selected_down() { move_block(false); }

void ConfigureViewDialog::move_block(bool up) {
    const QList<int> rows = table_->selected_rows();
    if (rows.isEmpty()) return;
    const int count = table_->rowCount();
    // A selection that touches the edge does not move at all: with rows 0 and 2 selected, moving
    // up leaves both in place. This also keeps `start` below within the range of `rest`.
    if (up ? rows.front() == 0 : rows.back() == count - 1) return;
    std::vector<RowState> states = read_rows();
    std::vector<RowState> block;
    std::vector<RowState> rest;
    for (int row = 0; row < count; ++row) {
        (rows.contains(row) ? block : rest).push_back(states[static_cast<std::size_t>(row)]);
    }
    const int n = static_cast<int>(block.size());
    // `start` indexes the rows left after the block is taken out. With rows 1 and 2 of five, up
    // gives 0 and the order 1, 2, 0, 3, 4; down gives 2 + 2 - 2 = 2 and the order 0, 3, 1, 2, 4. A
    // scattered selection is gathered into one block: 1 and 3 moved up give 1, 3, 0, 2, 4.
    const int start = up ? rows.front() - 1 : rows.back() + 2 - n;
    rest.insert(rest.begin() + start, block.begin(), block.end());
    rebuild_rows(rest);
    // The rebuild cleared the selection; selecting the block at its new place lets the user press
    // the button repeatedly.
    select_rows(start, n);
}

void ConfigureViewDialog::remove_selected() {
    const QList<int> rows = table_->selected_rows();
    if (rows.isEmpty()) return;
    {
        const QSignalBlocker blocker(table_->selectionModel());
        // From the bottom up, so that deleting one row does not shift the numbers still to come.
        // The id must be read before removeRow deletes the item.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            removed_.append(table_->item(*it, 0)->data(Qt::UserRole).toString());
            held_.erase(held_.begin() + *it);
            table_->removeRow(*it);
        }
        table_->clearSelection();
    }
    rederive_order();
    if (x_selector_) {
        // Removing entries can change the current index, which would otherwise call on_x_changed
        // and rebuild the rows in the middle of this loop.
        const QSignalBlocker blocker(x_selector_);
        for (int i = x_selector_->count() - 1; i >= 0; --i) {
            const QString id = x_selector_->itemData(i).toString();
            if (!order_.contains(id)) x_selector_->removeItem(i);
        }
        // The X member is still listed, because rederive_order has kept it in order_. It has no
        // row, so it cannot be removed here without first choosing another X.
        if (withheld_) x_selector_->setCurrentIndex(x_selector_->findData(withheld_->id));
    }
    on_selection_changed();
}

std::unique_ptr<QMenu> ConfigureViewDialog::make_name_menu(const QPoint& viewport_pos) {
    // The selection takes precedence; the row under the pointer counts only when nothing is
    // selected. No menu is made when there is no row either way.
    QList<int> rows = table_->selected_rows();
    if (rows.isEmpty()) {
        const int under = table_->rowAt(viewport_pos.y());
        if (under < 0) return nullptr;
        rows = {under};
    }
    QStringList ids;
    for (int row : rows) ids.append(table_->item(row, 0)->data(Qt::UserRole).toString());
    auto menu = std::make_unique<QMenu>();
    QAction* reset = menu->addAction(ids.size() == 1 ? QStringLiteral("Reset name to original")
                                                     : QStringLiteral("Reset names to original"));
    // The action holds ids and finds their rows when triggered. It changes only the shown text;
    // labels() later reports such a name as empty.
    connect(reset, &QAction::triggered, this, [this, ids] {
        for (int row = 0; row < table_->rowCount(); ++row) {
            QTableWidgetItem* name = table_->item(row, 0);
            const QString id = name->data(Qt::UserRole).toString();
            if (ids.contains(id)) name->setText(base_label(id));
        }
    });
    return menu;
}

void ConfigureViewDialog::on_context_menu(const QPoint& viewport_pos) {
    // exec returns once the menu is closed, and the menu is destroyed right after.
    if (const std::unique_ptr<QMenu> menu = make_name_menu(viewport_pos))
        menu->exec(table_->viewport()->mapToGlobal(viewport_pos));
}

void ConfigureViewDialog::accept() {
    table_->commit_open_editor();
    QDialog::accept();
}

// ---- results ------------------------------------------------------------------------

QString ConfigureViewDialog::x_channel() const { return is_xy() && withheld_ ? withheld_->id : QString(); }

// The form is tested first because the check box exists only on the XY form.
bool ConfigureViewDialog::equal_scale() const { return is_xy() && equal_scale_box_->isChecked(); }

std::vector<std::pair<QString, ViewStyle>> ConfigureViewDialog::styles() const {
    std::vector<std::pair<QString, ViewStyle>> out;
    for (const RowState& state : read_rows()) out.emplace_back(state.id, state.style);
    // The X member comes last whatever its place in order_, so on the XY form the sequence of this
    // list is not the members' order.
    if (withheld_) out.emplace_back(withheld_->id, withheld_->style);
    return out;
}

QHash<QString, QString> ConfigureViewDialog::labels() const {
    QHash<QString, QString> out;
    auto put = [&](const QString& id, const QString& text) {
        const QString trimmed = text.trimmed();
        // An empty result means the base label applies. With base label Speed, " Speed " gives an
        // empty string and "Motor" gives Motor; a name of blanks alone is trimmed to empty and so
        // also returns to the base label.
        out.insert(id, trimmed == base_label(id) ? QString() : trimmed);
    };
    for (const RowState& state : read_rows()) put(state.id, state.label);
    if (withheld_) put(withheld_->id, withheld_->label);
    return out;
}

QHash<QString, bool> ConfigureViewDialog::visibilities() const {
    QHash<QString, bool> out;
    // An empty map here means that the form has no visibility setting, not that its members are
    // hidden.
    if (is_table()) return out;
    for (const RowState& state : read_rows()) out.insert(state.id, state.visible);
    if (withheld_) out.insert(withheld_->id, withheld_->visible);
    return out;
}

QHash<QString, DigitalMemberConfig> ConfigureViewDialog::digital_configs() const {
    QHash<QString, DigitalMemberConfig> out;
    if (!is_digital()) return out;
    for (const RowState& state : read_rows()) out.insert(state.id, state.digital.value_or(DigitalMemberConfig{}));
    return out;
}

// ---- width fit ----------------------------------------------------------------------

void ConfigureViewDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Fitted on the first show only, so that a size the user chose is kept if the dialog is hidden
    // and shown again.
    if (fitted_) return;
    fitted_ = true;
    fit_width();
}

// Widens the dialog until the names and the other columns fit, never narrowing it. With the widest
// name at 200, other columns of 420 and a surround of 60, the wanted width is 240 + 420 + 60 =
// 720, if 240 is at least MIN_NAME_PX. That exceeds the initial 620, so the dialog grows to 720.
void ConfigureViewDialog::fit_width() {
    const QFontMetrics metrics(table_->font());
    int name = 0;
    for (int row = 0; row < table_->rowCount(); ++row)
        name = std::max(name, metrics.horizontalAdvance(table_->item(row, 0)->text()));
    name = std::max(name + NAME_PADDING, MIN_NAME_PX);
    int others = 0;
    const QHeaderView* header = table_->horizontalHeader();
    // The largest of the three measures is taken, so neither the header text nor the cell contents
    // are cut off when one is wider than the other.
    for (int c = 1; c < table_->columnCount(); ++c)
        others += std::max({header->sectionSize(c), header->sectionSizeHint(c), table_->content_width(c)});
    // Everything between the dialog's edge and the table's viewport, such as margins, border and a
    // scroll bar; it has to be added because the columns only fill the viewport.
    const int frame = std::max(MIN_FRAME, width() - table_->viewport()->width());
    const int wanted = name + others + frame;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // On a screen 1000 wide the cap is 900, so a wanted 1100 becomes 900. With no screen reported
    // the wanted width is not capped.
    const int cap = screen ? static_cast<int>(screen->availableGeometry().width() * SCREEN_SHARE) : wanted;
    const int target = std::min(cap, wanted);
    if (target > width()) resize(target, height());
}

}  // namespace kelvara::ui
