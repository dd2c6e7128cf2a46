/*
 * Keeps a two-column table in step with a member list, where a member's index is also its row.
 * Changes to members or legend rewrite the names of the whole table, then redraw availability,
 * which in turn renders the last values; samples update one member and render its row directly.
 * Cell writes made by the code run under applying_, so that on_item_changed forwards just the
 * user's edits as request signals. Content and size changes ask for a column fit, and these
 * requests are merged into one pass on the next event-loop turn.
 */
#include "ui/dashboard/widgets/table/numeric_table.h"

#include "core/workspace/workspace.h"
#include "shared/program/log.h"
#include "shared/text/value_base.h"
#include "ui/dashboard/widgets/common/outside_press_guard.h"
#include "ui/dashboard/widgets/table/reorder_table.h"
#include "ui/dashboard/widgets/workspace_view_records.h"
#include "ui/dialogs/common/themed_file_dialog.h"
#include "ui/theme/indicators.h"

#include <QActionGroup>
#include <QHeaderView>
#include <QLayout>
#include <QMenu>
#include <QPixmap>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace kelvara::ui {

namespace {

const auto log = kelvara::log::get_logger("ui.widgets.numeric_table");

constexpr int NAME_COLUMN = 0;
constexpr int VALUE_COLUMN = 1;
constexpr int MIN_SECTION_PX = 70;
// Added to the widest text of a column, so the text does not touch the cell's edges.
constexpr int FIT_ALLOWANCE_PX = 24;
constexpr int INITIAL_NAME_WIDTH_PX = 200;
const QString VALUE_TOOLTIP = QStringLiteral("Double-click to write a new value to the target");

// A style without a base falls back to DEFAULT_BASE, both for display and for the base sent with
// an edit.
QString base_of(const ViewStyle& style) {
    return style.base.empty() ? QString::fromLatin1(DEFAULT_BASE.data(), DEFAULT_BASE.size())
                              : QString::fromStdString(style.base);
}

// Sets the flag for the life of the scope.
class ApplyingScope {
public:
    explicit ApplyingScope(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
    // Puts back the earlier value, not false, so an inner scope that ends does not lift the flag
    // of an outer one.
    ~ApplyingScope() { flag_ = saved_; }
    ApplyingScope(const ApplyingScope&) = delete;
    ApplyingScope& operator=(const ApplyingScope&) = delete;

private:
    bool& flag_;
    bool saved_;
};

}  // namespace

// table_ is declared before guard_, so it is initialised first. The guard's callback clears the
// selection, which leads to on_selection_changed and disarms the guard again.
NumericTableWidget::NumericTableWidget(QWidget* parent)
    : InstrumentBase(parent), table_(new ReorderTable(this)), guard_(new OutsidePressGuard(this, [this] {
          table_->clearSelection();
      })) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(table_);
    setAcceptDrops(true);

    table_->setColumnCount(2);
    table_->setHorizontalHeaderLabels({QStringLiteral("Channel"), QStringLiteral("Value")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    QHeaderView* header = table_->horizontalHeader();
    // Users cannot drag the column borders; the widths come from fit_columns.
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMinimumSectionSize(MIN_SECTION_PX);
    header->setStretchLastSection(false);
    header->resizeSection(NAME_COLUMN, INITIAL_NAME_WIDTH_PX);
    // With no horizontal scroll bar, anything beyond the right edge would be out of reach, so
    // fit_columns has to keep both columns within the viewport.
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);

    // The default chooser, used until set_file_chooser replaces it.
    choose_file_ = [](QWidget* owner, const QString& title, const QString& proposed, const QString& filter) {
        return themed_save_file_name(owner, title, proposed, filter);
    };

    connect(table_, &QTableWidget::itemChanged, this, &NumericTableWidget::on_item_changed);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &NumericTableWidget::on_selection_changed);
    connect(table_, &QWidget::customContextMenuRequested, this, &NumericTableWidget::show_row_menu);
    connect(table_, &ReorderTable::rows_reordered, this, [this] {
        // The table has already moved its rows here, so the list takes over their order by reading
        // the ids back from the name cells.
        members_.reorder(row_ids());
        emit order_changed();
    });
    // A scroll bar that comes with more rows narrows the viewport without
    // resizing the widget: the columns fit again.
    connect(table_, &ReorderTable::viewport_resized, this, &NumericTableWidget::request_fit);
    connect(table_, &ReorderTable::external_channels_dropped, this, &NumericTableWidget::channels_dropped);
    connect(table_, &ReorderTable::external_symbols_dropped, this, &NumericTableWidget::symbols_dropped);
    announce_as_settings_change(this, &NumericTableWidget::legend_changed);
    use_members(members_);
}

NumericTableWidget::~NumericTableWidget() = default;

// ---- membership -----------------------------------------------------------------

int NumericTableWidget::row_of(const QString& channel_id) const { return members_.index_of(channel_id); }

// Reads the id from UserRole, not from the text, which the user can edit. A row without an id is
// skipped, so positions in the result match table rows only while each row carries one.
QStringList NumericTableWidget::row_ids() const {
    QStringList ids;
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QTableWidgetItem* name = table_->item(row, NAME_COLUMN);
        const QString id = name ? name->data(Qt::UserRole).toString() : QString();
        if (!id.isEmpty()) ids.append(id);
    }
    return ids;
}

// A member's name depends on its own label and on which labels read the same,
// not on where the other members stand: row order names them as well as any.
void NumericTableWidget::write_names() {
    std::vector<std::string> labels;
    labels.reserve(members_.size());
    for (const Member& member : members_) labels.push_back(member.label.toStdString());
    // The labels go in together and the names come back in the same order, so names[row] belongs
    // to members_[row].
    const std::vector<std::string> names = legend_.legend_names(labels);
    const ApplyingScope applying(applying_);
    for (std::size_t row = 0; row < members_.size(); ++row) {
        Member& member = members_[row];
        member.shown_name = QString::fromStdString(names[row]);
        QTableWidgetItem* name = table_->item(static_cast<int>(row), NAME_COLUMN);
        // add_channel creates just the value cell, so a new row gets its name cell here.
        if (name == nullptr) {
            name = new QTableWidgetItem();
            table_->setItem(static_cast<int>(row), NAME_COLUMN, name);
        }
        name->setData(Qt::UserRole, member.id);
        name->setText(member.shown_name);
    }
}

// An id already in the list is treated as an update, which keeps its row and its last value.
void NumericTableWidget::add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    if (members_.contains(channel_id)) {
        update_channel(channel_id, label, style);
        return;
    }
    // The member is appended to the list and its row to the end of the table, so the two indexes
    // agree before write_names pairs them.
    members_.add(Member{channel_id, label, style, std::nullopt, QString()});
    const int row = table_->rowCount();
    {
        const ApplyingScope applying(applying_);
        table_->insertRow(row);
        auto* value = new QTableWidgetItem(NO_VALUE);
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setToolTip(VALUE_TOOLTIP);
        table_->setItem(row, VALUE_COLUMN, value);
    }
    // The new label may read the same as an existing one, so other rows can need a new name too.
    // This has to come before draw_all_availability, which skips rows without a name cell and
    // compares shown_name for the tooltip.
    write_names();
    draw_all_availability();
    request_fit();
}

void NumericTableWidget::update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    Member* member = members_.find(channel_id);
    if (member == nullptr) return;
    // last_value is left alone, so a new base shows at once without waiting for a sample.
    member->label = label;
    member->style = style;
    write_names();
    // Redraws the state and renders the last value in the new base.
    draw_all_availability();
    request_fit();
}

void NumericTableWidget::remove_channel(const QString& channel_id) {
    // The row is looked up while the member is still in the list. Both the row and the member must
    // be gone before write_names runs, or names would land one row off.
    const int row = row_of(channel_id);
    if (row < 0) return;
    {
        const ApplyingScope applying(applying_);
        table_->removeRow(row);
    }
    members_.remove(channel_id);
    write_names();
    draw_all_availability();
    request_fit();
}

// unavailable_ is not cleared, here or in remove_channel: an id added again while still in that
// set is drawn as unavailable straight away.
void NumericTableWidget::clear_all() {
    {
        const ApplyingScope applying(applying_);
        table_->setRowCount(0);
    }
    members_.clear();
    request_fit();
}

std::optional<ViewStyle> NumericTableWidget::member_style(const QString& channel_id) const {
    const Member* member = members_.find(channel_id);
    if (member == nullptr) return std::nullopt;
    return member->style;
}

QStringList NumericTableWidget::ordered_ids() const { return channel_ids(); }

// The rows are laid out again even when no member moved.
void NumericTableWidget::members_reordered(const QStringList& /*asked*/, bool /*moved*/) {
    // The list already has its new order while the table still has the old one, so the ids in the
    // cells tell where each member's items are now.
    const QStringList rows = row_ids();
    const ApplyingScope applying(applying_);
    const int columns = table_->columnCount();
    std::vector<std::vector<QTableWidgetItem*>> cells;
    for (const Member& member : members_) {
        const int row = static_cast<int>(rows.indexOf(member.id));
        std::vector<QTableWidgetItem*> taken;
        // takeItem hands over ownership and empties the cell. The items are taken out before any
        // is put back, because setItem deletes whatever item a cell still holds. With rows A, B, C
        // and the list C, A, B, rows 2, 0, 1 are taken and set at 0, 1, 2.
        for (int c = 0; c < columns; ++c) taken.push_back(table_->takeItem(row, c));
        cells.push_back(std::move(taken));
    }
    for (std::size_t row = 0; row < cells.size(); ++row) {
        for (int c = 0; c < columns; ++c) {
            table_->setItem(static_cast<int>(row), c, cells[row][static_cast<std::size_t>(c)]);
        }
    }
}

// ---- values -----------------------------------------------------------------------

void NumericTableWidget::on_samples(const QString& channel_id, const Samples& /*timestamps*/, const Samples& values) {
    Member* member = members_.find(channel_id);
    if (member == nullptr || !values || values->empty()) return;
    // Keeps just the newest sample of a batch: 1, 2, 3 leaves 3. It is stored even if render then
    // skips the row, so the value is there once the channel is available again or the edit has
    // ended.
    member->last_value = values->back();
    render(channel_id);
}

// Draws the stored value in the member's base. It leaves the cell as it is for an unavailable
// channel or one without a value yet; the dash for these is set elsewhere.
void NumericTableWidget::render(const QString& channel_id) {
    const int row = row_of(channel_id);
    if (row < 0 || unavailable_.contains(channel_id)) return;
    const Member& member = members_[static_cast<std::size_t>(row)];
    if (!member.last_value) return;
    // What the user is typing into this row's value cell is not overwritten.
    if (table_->is_editing() && table_->currentRow() == row &&
        table_->currentColumn() == VALUE_COLUMN) {
        return;
    }
    QTableWidgetItem* value = table_->item(row, VALUE_COLUMN);
    if (value == nullptr) return;
    const ApplyingScope applying(applying_);
    value->setText(QString::fromStdString(format_value(*member.last_value, base_of(member.style).toStdString())));
    request_fit();
}

// Unlike render, this can also put the dash back. The open editor has to be discarded first, since
// render leaves a cell alone while it is being edited.
void NumericTableWidget::refresh_value(const QString& channel_id) {
    const int row = row_of(channel_id);
    if (row < 0) return;
    // An editor open on this cell is closed without writing its text.
    if (table_->currentRow() == row && table_->currentColumn() == VALUE_COLUMN) table_->discard_edit();
    const Member& member = members_[static_cast<std::size_t>(row)];
    if (!member.last_value || unavailable_.contains(channel_id)) {
        const ApplyingScope applying(applying_);
        if (QTableWidgetItem* value = table_->item(row, VALUE_COLUMN)) value->setText(NO_VALUE);
        return;
    }
    render(channel_id);
}

void NumericTableWidget::refresh_number_format() {
    // Works from the stored numbers, not from the cell text, so changing the format repeatedly
    // loses no precision.
    for (const Member& member : members_) render(member.id);
}

// ---- availability and names ---------------------------------------------------------

void NumericTableWidget::set_channels_unavailable(const QStringList& channel_ids) {
    const QSet<QString> next(channel_ids.begin(), channel_ids.end());
    // Copied before the member is overwritten, because draw_availability reads unavailable_ and
    // needs the new set by then.
    const QSet<QString> previous = unavailable_;
    unavailable_ = next;
    for (const Member& member : members_) {
        // Redraws just the members whose state flipped: going from {A, B} to {B, C} touches A and
        // C. Ids that are not members stay in the set and take effect if they are added later.
        if (previous.contains(member.id) != next.contains(member.id)) draw_availability(member.id);
    }
}

void NumericTableWidget::draw_availability(const QString& channel_id) {
    const int row = row_of(channel_id);
    if (row < 0) return;
    QTableWidgetItem* name = table_->item(row, NAME_COLUMN);
    QTableWidgetItem* value = table_->item(row, VALUE_COLUMN);
    if (name == nullptr || value == nullptr) return;
    const bool unavailable = unavailable_.contains(channel_id);
    const Member& member = members_[static_cast<std::size_t>(row)];
    {
        const ApplyingScope applying(applying_);
        QFont font = name->font();
        font.setItalic(unavailable);
        // An empty brush gives the cell back its default text colour.
        const QBrush brush = unavailable ? unavailable_brush() : QBrush();
        for (QTableWidgetItem* cell : {name, value}) {
            cell->setFont(font);
            cell->setForeground(brush);
        }
        // For an available channel the tooltip shows the full label, but just where the displayed
        // name differs from it.
        name->setToolTip(unavailable ? UNAVAILABLE_TOOLTIP
                                     : (member.shown_name != member.label ? member.label : QString()));
        // The dash replaces the text only; last_value stays, and the render below brings it back
        // when the channel returns.
        if (unavailable) value->setText(NO_VALUE);
    }
    // Runs after the scope above has closed; render opens its own. A member without a value keeps
    // the dash.
    if (!unavailable) render(channel_id);
}

void NumericTableWidget::draw_all_availability() {
    for (const Member& member : members_) draw_availability(member.id);
}

void NumericTableWidget::set_legend_settings(const LegendSettings& settings) {
    if (settings == legend_) return;
    legend_ = settings;
    // Names first, then availability, because the tooltips depend on the new shown_name.
    write_names();
    draw_all_availability();
    request_fit();
}

void NumericTableWidget::load_legend_settings(const JsonValue& data) {
    set_legend_settings(LegendSettings::from_dict(data));
}

// ---- user edits ------------------------------------------------------------------------

void NumericTableWidget::on_item_changed(QTableWidgetItem* item) {
    // itemChanged also fires for texts, fonts and tooltips set by this class. Without this test
    // those writes would go out as rename or write requests.
    if (applying_ || item == nullptr) return;
    const QTableWidgetItem* name = table_->item(item->row(), NAME_COLUMN);
    const QString id = name ? name->data(Qt::UserRole).toString() : QString();
    const Member* member = id.isEmpty() ? nullptr : members_.find(id);
    if (member == nullptr) return;
    if (item->column() == NAME_COLUMN) {
        // The cell already shows the typed text, but the member's label stays unchanged until
        // update_channel is called.
        emit rename_requested(id, item->text());
    } else if (item->column() == VALUE_COLUMN) {
        // The base goes along with the text, since digits such as 10 mean different numbers in
        // different bases.
        emit value_edit_requested(id, item->text(), base_of(member->style));
    }
}

// The guard is active only while something is selected, because its one task here is to clear the
// selection.
void NumericTableWidget::on_selection_changed() {
    if (table_->selectionModel()->hasSelection()) {
        guard_->arm();
    } else {
        guard_->disarm();
    }
}

std::vector<int> NumericTableWidget::selected_rows() const {
    // selectedIndexes lists one index per cell, in no promised order. The set removes the
    // duplicates and sorts: cells of rows 3 and 1 give {1, 3}. move_selected relies on this order
    // when it takes front() and back() as the top and bottom row.
    std::set<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedIndexes()) rows.insert(index.row());
    return {rows.begin(), rows.end()};
}

// Gathers the selected rows into a block, keeping their order. In A B C D E with B and D selected,
// up gives B D A C E (insertion 0) and down gives A C B D E (insertion 2).
void NumericTableWidget::move_selected(int direction) {
    const std::vector<int> rows = selected_rows();
    if (rows.empty()) return;
    int insertion = 0;
    if (direction < 0) {
        // A selection that touches the edge does not move at all, even if its other rows had room:
        // rows 0 and 2 stay put on a move up.
        if (rows.front() == 0) return;
        insertion = rows.front() - 1;
    } else {
        if (rows.back() == table_->rowCount() - 1) return;
        insertion = rows.front() + 1;
    }
    // The ids are collected before set_order, because the row numbers stand for other members
    // afterwards.
    QStringList picked;
    for (int row : rows) picked.append(table_->item(row, NAME_COLUMN)->data(Qt::UserRole).toString());
    QStringList order = ordered_ids();
    for (const QString& id : picked) order.removeAll(id);
    insertion = std::min<int>(insertion, static_cast<int>(order.size()));
    for (int i = 0; i < picked.size(); ++i) order.insert(insertion + i, picked.at(i));
    set_order(order);
    // Table selection is tied to positions, not to the moved items, so it is rebuilt on the
    // block's new rows. NoUpdate moves the current cell without selecting anything by itself.
    table_->setCurrentCell(insertion, NAME_COLUMN, QItemSelectionModel::NoUpdate);
    table_->clearSelection();
    for (int i = 0; i < picked.size(); ++i) {
        table_->selectionModel()->select(table_->model()->index(insertion + i, NAME_COLUMN),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    emit order_changed();
}

std::unique_ptr<QMenu> NumericTableWidget::make_row_menu(const QPoint& viewport_pos) {
    // An existing selection wins over the row under the pointer, so a right click elsewhere still
    // acts on the selected rows.
    if (!table_->selectionModel()->hasSelection()) {
        const int row = table_->rowAt(viewport_pos.y());
        if (row < 0) return nullptr;
        table_->selectRow(row);
    }
    QStringList ids;
    for (int row : selected_rows()) ids.append(table_->item(row, NAME_COLUMN)->data(Qt::UserRole).toString());
    if (ids.isEmpty()) return nullptr;

    // Parented to the widget so that the outside-press guard counts it inside.
    auto menu = std::make_unique<QMenu>(this);
    QMenu* names = menu->addMenu(QStringLiteral("Names"));
    auto* group = new QActionGroup(names);
    group->setExclusive(true);
    for (const LegendNameMode mode : {LegendNameMode::FULL, LegendNameMode::SHORT}) {
        const LegendModeInfo& mode_info = info(mode);
        QAction* action = names->addAction(QString::fromUtf8(mode_info.label.data(), mode_info.label.size()));
        action->setToolTip(QString::fromUtf8(mode_info.tooltip.data(), mode_info.tooltip.size()));
        action->setCheckable(true);
        action->setChecked(legend_.names() == mode);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, mode] {
            // Choosing the mode that is already checked triggers the action again; it ends here
            // without a redraw or a signal.
            if (legend_.names() == mode) return;
            set_legend_settings(legend_.with(mode));
            emit legend_changed();
        });
    }
    names->setToolTipsVisible(true);
    menu->setToolTipsVisible(true);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Move up")), &QAction::triggered, this, [this] { move_selected(-1); });
    connect(menu->addAction(QStringLiteral("Move down")), &QAction::triggered, this, [this] { move_selected(1); });
    // Holds ids, not rows: the answer to one request may remove a row and shift those below before
    // the next signal goes out.
    connect(menu->addAction(QStringLiteral("Remove from this instrument")), &QAction::triggered, this, [this, ids] {
        for (const QString& id : ids) emit remove_requested(id);
    });
    const QString reset = ids.size() == 1 ? QStringLiteral("Reset name to original")
                                          : QStringLiteral("Reset names to original");
    connect(menu->addAction(reset), &QAction::triggered, this, [this, ids] { emit reset_name_requested(ids); });
    return menu;
}

void NumericTableWidget::show_row_menu(const QPoint& viewport_pos) {
    std::unique_ptr<QMenu> menu = make_row_menu(viewport_pos);
    // The position is relative to the viewport, which starts below the header, so it is mapped
    // through the viewport and not through the table.
    if (menu) menu->exec(table_->viewport()->mapToGlobal(viewport_pos));
}

// ---- column fit and widths ----------------------------------------------------------------

void NumericTableWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    request_fit();
}

// Merges a burst of requests: a hundred rendered samples in one turn lead to a single measuring
// pass over the rows.
void NumericTableWidget::request_fit() {
    if (fit_pending_) return;
    fit_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Reset before the fit, so that a request raised by the resizing itself is scheduled and
        // not lost.
        fit_pending_ = false;
        fit_columns();
    });
}

void NumericTableWidget::fit_columns() {
    const QFontMetrics metrics(table_->font());
    // Measures the header and each row, including those scrolled out of sight, so scrolling does
    // not change the widths.
    auto need = [&](int column) {
        int widest = 0;
        if (const QTableWidgetItem* header = table_->horizontalHeaderItem(column)) {
            widest = metrics.horizontalAdvance(header->text());
        }
        for (int row = 0; row < table_->rowCount(); ++row) {
            if (const QTableWidgetItem* cell = table_->item(row, column)) {
                widest = std::max(widest, metrics.horizontalAdvance(cell->text()));
            }
        }
        return widest + FIT_ALLOWANCE_PX;
    };
    const int value_need = std::max(MIN_SECTION_PX, need(VALUE_COLUMN));
    int value_width = value_need;
    int name_width = std::max(MIN_SECTION_PX, need(NAME_COLUMN));
    const int viewport = table_->viewport()->width();
    // A viewport without width sets no limit yet, and the content widths are used as they are.
    if (viewport > 0) {
        // The value column is served first, as long as the name keeps its floor of 70. With a
        // viewport of 300, a value need of 90 and a name need of 260, the value gets 90 and the
        // name the remaining 210.
        value_width = std::min(value_width, std::max(MIN_SECTION_PX, viewport - MIN_SECTION_PX));
        name_width = std::min(name_width, std::max(MIN_SECTION_PX, viewport - value_width));
        // Narrower than the two floors: the names give way, so that no value
        // runs past the right edge, which has no scroll bar.
        if (name_width + value_width > viewport) {
            // Example: a viewport of 120 with a value need of 90. The step above gives 70 + 70 =
            // 140, too wide, so the value gets 90 and the name 30. A value need above the viewport
            // leaves the name 0.
            value_width = std::min(value_need, viewport);
            name_width = viewport - value_width;
        }
    }
    QHeaderView* header = table_->horizontalHeader();
    // Lowered before resizing, or the header would widen a narrow name column back to the old
    // minimum. In a wider viewport it returns to 70.
    header->setMinimumSectionSize(std::min(MIN_SECTION_PX, name_width));
    header->resizeSection(NAME_COLUMN, name_width);
    header->resizeSection(VALUE_COLUMN, value_width);
}

std::vector<std::int64_t> NumericTableWidget::column_widths() const {
    return {table_->columnWidth(NAME_COLUMN), table_->columnWidth(VALUE_COLUMN)};
}

// The call only asks for a fresh fit, so load_record can pass stored widths on without their
// values having any effect.
void NumericTableWidget::set_column_widths(const std::vector<std::int64_t>& /*widths*/) { request_fit(); }

// ---- workspace record ----------------------------------------------------------------------

void NumericTableWidget::save_record(WorkspaceView& out) const {
    out.legend = stored_legend(legend_settings());
    out.column_widths = column_widths();
}

// The legend is loaded before the members are added, so their rows are named in the stored mode
// from the start. Column widths wait for the later stage, when there are rows to measure.
void NumericTableWidget::load_record(const WorkspaceView& stored, RecordStage stage) {
    if (stage == RecordStage::BeforeMembers) {
        load_legend_settings(legend_record(stored.legend));
    } else if (!stored.column_widths.empty()) {
        set_column_widths(stored.column_widths);
    }
}

// ---- PNG export ------------------------------------------------------------------------------

void NumericTableWidget::save_image() {
    QString path = choose_file_(this, QStringLiteral("Save table as PNG"), QStringLiteral("table.png"),
                                QStringLiteral("PNG image (*.png)"));
    if (path.isEmpty()) return;
    // Adds the suffix if it is missing: "table" becomes "table.png", while "table.PNG" stays as it
    // is.
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) path += QStringLiteral(".png");
    // Settle pending layout first, so that no layout pass undoes the resize.
    ensurePolished();
    if (layout() != nullptr) layout()->activate();
    const int frame = table_->frameWidth();
    // The full size is the sum of the columns and of the header and row heights, plus the frame on
    // both sides; the scrolled position plays no part.
    const int width = table_->horizontalHeader()->length() + 2 * frame;
    int rows_height = table_->horizontalHeader()->height();
    for (int row = 0; row < table_->rowCount(); ++row) rows_height += table_->rowHeight(row);
    // Limits the height of the picture: 1000 rows of 30 pixels and a header of 30 make 30030,
    // which is cut to 20000 plus the frame, so the rows beyond are left out.
    const int height = std::max(1, std::min(rows_height, MAX_EXPORT_HEIGHT_PX) + 2 * frame);
    const QSize previous = table_->size();
    QPixmap picture;
    {
        // Restores the size when the block ends, also if grab() throws, and before the file is
        // written.
        const auto restore = qScopeGuard([&] { table_->resize(previous); });
        // The table is enlarged so that grab() catches rows normally scrolled out of view, and is
        // never made narrower than it stands. The resize may request a column fit, but that is
        // deferred, so the widths measured above hold during the grab.
        table_->resize(std::max(width, previous.width()), height);
        picture = table_->grab();
    }
    if (!picture.save(path, "PNG")) log.error("Failed to save table PNG: {}", path.toStdString());
}

}  // namespace kelvara::ui
