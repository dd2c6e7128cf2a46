/*
 * Lets the user edit the members of one histogram in a table that serves as the working copy. Cell
 * edits stay in the cell widgets until snapshot() reads them and rebuild() writes them to the
 * order, style and draw-style stores, then recreates the rows. Moving, removing and accepting all
 * take that path, so the result getters are complete only after acceptance. A side panel mirrors a
 * single selected row or writes ticked fields to several, and group_loading_ keeps panel and cells
 * from answering each other's programmatic changes.
 */
#include "ui/dialogs/configure/histogram_config.h"

#include "ui/chrome/window_chrome.h"
#include "ui/dashboard/widgets/histogram/histogram_plot.h"
#include "ui/dialogs/common/color_button.h"
#include "ui/dialogs/configure/configure_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace kelvara::ui {

namespace {

// The spin boxes clamp to this range, so a stored width of 14 shows as 10, and accepting the
// dialog writes the 10 back.
constexpr int WIDTH_MIN = 1;
constexpr int WIDTH_MAX = 10;
constexpr int TABLE_MIN_HEIGHT = 110;
const QString CHECK_TIP = QStringLiteral("Tick to include this field when Apply writes to the selection");

// Shared by the table rows and the panel, so an index taken from one combo means the same style in
// the other. The two arrays are read in parallel and must keep the same order; the visible text is
// the label, while the item data holds the key that gets stored.
QComboBox* style_combo(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    for (std::size_t i = 0; i < HISTOGRAM_STYLES.size(); ++i) {
        combo->addItem(QString::fromUtf8(STYLE_LABELS[i]), QString::fromLatin1(HISTOGRAM_STYLES[i]));
    }
    return combo;
}

QSpinBox* width_box(QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(WIDTH_MIN, WIDTH_MAX);
    return box;
}

}  // namespace

HistogramConfigDialog::HistogramConfigDialog(const Instrument& instrument, HistogramPlotWidget* widget, ChannelInfo info,
                                             QWidget* parent)
    : QDialog(parent), widget_(widget), info_(std::move(info)) {
    setModal(true);
    resize(540, 600);
    // The window title is the dialog's name for the window system and the tests; the chrome shows it.
    setWindowTitle(QStringLiteral("Configure Histogram \u2014 %1").arg(QString::fromStdString(instrument.title)));
    QWidget* body = install_dialog_chrome(this, windowTitle(), true);
    auto* column = new QVBoxLayout(body);

    for (const auto& [id, style] : instrument.members) {
        const QString channel = QString::fromStdString(id);
        order_.append(channel);
        styles_.insert(channel, style);
        // Reads the member info_, because the parameter has already been moved from. Without a
        // lookup function the channel id stands in as the label. rebuild() later compares typed
        // names with this text.
        base_labels_.insert(channel, info_ ? info_(channel).first : channel);
    }
    if (widget_) {
        for (const auto& [id, style] : widget_->histogram_styles()) draw_styles_.insert(id, style);
    }

    auto* variables = new QGroupBox(QStringLiteral("Variables"), body);
    auto* v = new QVBoxLayout(variables);
    table_ = new QTableWidget(0, 4, variables);
    table_->setObjectName(QStringLiteral("histogram_config_table"));
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("Variable"), QStringLiteral("Color"), QStringLiteral("Style"), QStringLiteral("Line")});
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call above, which sets the mode of all sections and would undo the stretch.
    table_->horizontalHeader()->setSectionResizeMode(COL_NAME, QHeaderView::Stretch);
    table_->setMinimumHeight(TABLE_MIN_HEIGHT);
    table_->setToolTip(QStringLiteral("Double-click a name to rename it (this instrument only). Line is the width of "
                                      "the outline and step styles"));
    v->addWidget(table_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(icon_button(QStringLiteral("\u25B2"), QStringLiteral("Move selected variable(s) up"),
                                   [this] { move_selected(-1); }, variables));
    buttons->addWidget(icon_button(QStringLiteral("\u25BC"), QStringLiteral("Move selected variable(s) down"),
                                   [this] { move_selected(1); }, variables));
    buttons->addWidget(icon_button(QStringLiteral("\U0001F5D1"),
                                   QStringLiteral("Remove selected variable(s) from this view"),
                                   [this] { remove_selected(); }, variables));
    buttons->addStretch(1);
    v->addLayout(buttons);
    column->addWidget(variables);

    auto* group = new QGroupBox(QStringLiteral("Selected variable / Grouped modification"), body);
    panel_ = group;
    auto* grid = new QGridLayout(group);
    const QString names[3] = {QStringLiteral("Color"), QStringLiteral("Style"), QStringLiteral("Line width")};
    panel_color_ = new ChannelColorButton(QString(), group);
    panel_style_ = style_combo(group);
    panel_width_ = width_box(group);
    // The position in this array is the field number used throughout: 0 colour, 1 style, 2 width.
    // checks_, on_panel_edited() and write_field() rely on the same numbering.
    QWidget* fields[3] = {panel_color_, panel_style_, panel_width_};
    for (int i = 0; i < 3; ++i) {
        checks_[i] = new QCheckBox(names[i], group);
        checks_[i]->setToolTip(CHECK_TIP);
        grid->addWidget(checks_[i], i, 0);
        grid->addWidget(fields[i], i, 1);
    }
    grid->setColumnStretch(2, 1);
    apply_ = new QPushButton(QStringLiteral("Apply"), group);
    apply_->setToolTip(QStringLiteral("Write the ticked fields to every selected variable"));
    grid->addWidget(apply_, 3, 1);
    column->addWidget(group);
    connect(panel_color_, &ColorButton::color_changed, this, [this] { on_panel_edited(0); });
    connect(panel_style_, &QComboBox::currentIndexChanged, this, [this] { on_panel_edited(1); });
    connect(panel_width_, &QSpinBox::valueChanged, this, [this] { on_panel_edited(2); });
    connect(apply_, &QPushButton::clicked, this, &HistogramConfigDialog::apply_group);

    if (widget_) {
        if (QWidget* span = widget_->settings_panel()) {
            // Reparenting hides a widget in Qt, hence the explicit show() below. While it sits
            // under the body, the panel would be destroyed along with the dialog, so it has to be
            // handed back before the children are deleted.
            span->setParent(body);
            column->addWidget(span);
            span->show();
        }
    }
    column->addStretch(1);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, body);
    connect(box, &QDialogButtonBox::accepted, this, &HistogramConfigDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(box);

    connect(table_, &QTableWidget::itemSelectionChanged, this, &HistogramConfigDialog::on_selection_changed);
    connect(table_, &QTableWidget::itemChanged, this, [this] { on_cell_edited(); });
    // The table signals are already connected, and filling the cells raises itemChanged; the flag
    // makes on_cell_edited() ignore it.
    group_loading_ = true;
    for (const QString& id : order_) add_row(id);
    group_loading_ = false;
    if (table_->rowCount() > 0) table_->selectRow(0);
    // With no members nothing gets selected and no signal arrives, so this direct call is what
    // disables the panel and Apply.
    on_selection_changed();
}

// Covers a dialog deleted without passing through done(). The body runs before Qt deletes the
// child widgets, so the borrowed panel still exists here. widget_ is a QPointer and reads as null
// if the histogram went first.
HistogramConfigDialog::~HistogramConfigDialog() {
    if (!panel_returned_ && widget_) widget_->return_settings_panel();
}

void HistogramConfigDialog::done(int result) {
    // However it closes, the span panel goes back to its instrument.
    if (!panel_returned_ && widget_) widget_->return_settings_panel();
    // Keeps the destructor, or a second done(), from returning the panel again.
    panel_returned_ = true;
    QDialog::done(result);
}

// Appends one row from the working stores, so styles_ and draw_styles_ must be up to date for this
// id beforehand. Each cell widget gets its value before its signal is connected, so the initial
// value does not count as an edit.
void HistogramConfigDialog::add_row(const QString& id) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    const ViewStyle& style = styles_[id];
    auto* name = new QTableWidgetItem(style.label.empty() ? base_labels_.value(id) : QString::fromStdString(style.label));
    // The id travels with the name item, so renaming the visible text does not change which
    // channel the row stands for.
    name->setData(Qt::UserRole, id);
    table_->setItem(row, COL_NAME, name);

    QString color = QString::fromStdString(style.color);
    // The colour in the working style wins; only when it is empty is the one held by the live
    // widget used.
    if (color.isEmpty() && widget_) {
        if (const auto held = widget_->member_style(id); held && !held->color.empty()) {
            color = QString::fromStdString(held->color);
        }
    }
    auto* swatch = new ChannelColorButton(QString(), table_);
    // A member without a colour of its own shows the palette colour its row
    // is drawn in and keeps following the palette until a colour is picked.
    swatch->set_color(color, widget_ ? HistogramPlotWidget::palette_color(row) : QColor());
    connect(swatch, &ColorButton::color_changed, this, [this] { on_cell_edited(); });
    table_->setCellWidget(row, COL_COLOR, swatch);
    QComboBox* draw = style_combo(table_);
    // findData() gives -1 for an unknown key, which becomes index 0, the first style in the list.
    // An id with no recorded draw style falls back to the filled one.
    draw->setCurrentIndex(std::max(0, static_cast<int>(draw->findData(draw_styles_.value(id, QString::fromLatin1(STYLE_FILLED))))));
    connect(draw, &QComboBox::currentIndexChanged, this, [this] { on_cell_edited(); });
    table_->setCellWidget(row, COL_STYLE, draw);
    QSpinBox* width = width_box(table_);
    width->setValue(std::max(1, style.width));
    connect(width, &QSpinBox::valueChanged, this, [this] { on_cell_edited(); });
    table_->setCellWidget(row, COL_LINE, width);
}

QString HistogramConfigDialog::row_id(int row) const {
    const QTableWidgetItem* item = table_->item(row, COL_NAME);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// Copies the rows in display order, including edits that have not reached the stores. The casts
// rely on add_row() having put exactly these widget types in the columns.
std::vector<HistogramConfigDialog::Row> HistogramConfigDialog::snapshot() const {
    std::vector<Row> rows;
    for (int r = 0; r < table_->rowCount(); ++r) {
        Row row;
        row.id = row_id(r);
        row.name = table_->item(r, COL_NAME) ? table_->item(r, COL_NAME)->text() : QString();
        row.color = static_cast<ChannelColorButton*>(table_->cellWidget(r, COL_COLOR))->color();
        row.style = static_cast<QComboBox*>(table_->cellWidget(r, COL_STYLE))->currentData().toString();
        row.width = static_cast<QSpinBox*>(table_->cellWidget(r, COL_LINE))->value();
        rows.push_back(row);
    }
    return rows;
}

// Makes the given rows the new working state and selects those whose id is in the set. The rows
// must be copies, as snapshot() returns them, because clearing the table destroys the cell widgets
// they were read from.
void HistogramConfigDialog::rebuild(const std::vector<Row>& rows, const QSet<QString>& select) {
    {
        // The flag alone is not enough: on_selection_changed() does not check it and, with one row
        // selected, resets it to false.
        const QSignalBlocker block(table_);
        group_loading_ = true;
        table_->setRowCount(0);
        order_.clear();
        for (const Row& row : rows) {
            // Edits the existing entry in place, so the ViewStyle fields this dialog does not show
            // keep their values.
            ViewStyle& style = styles_[row.id];
            style.color = row.color.toStdString();
            style.width = row.width;
            // A blank name, or the variable's own, follows the variable.
            const QString trimmed = row.name.trimmed();
            // Trimming only tests for a blank name. With a base label of "Speed", both "Speed" and
            // "  " store an empty label, while " Speed" differs and is stored with its space.
            style.label = trimmed.isEmpty() || row.name == base_labels_.value(row.id) ? std::string()
                                                                                     : row.name.toStdString();
            draw_styles_.insert(row.id, row.style);
            order_.append(row.id);
            add_row(row.id);
        }
        group_loading_ = false;
    }
    table_->clearSelection();
    for (int r = 0; r < table_->rowCount(); ++r) {
        if (select.contains(row_id(r))) {
            table_->selectionModel()->select(table_->model()->index(r, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Refreshes the panel even when clearing and selecting changed nothing and so raised no
    // signal.
    on_selection_changed();
}

QList<int> HistogramConfigDialog::selected_rows() const {
    // The selection holds an index per cell, so a row turns up several times. The set reduces it
    // to one entry and sorts, which lets move_selected() take front() and back() as the topmost
    // and lowest rows.
    std::set<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedIndexes()) rows.insert(index.row());
    return QList<int>(rows.begin(), rows.end());
}

void HistogramConfigDialog::on_selection_changed() {
    const QList<int> rows = selected_rows();
    panel_->setEnabled(!rows.isEmpty());
    // Ticks belong to one selection; dropping them here stops a field ticked for earlier rows from
    // being applied to the new ones.
    for (QCheckBox* check : checks_) check->setChecked(false);
    if (rows.size() == 1) {
        // Loading the panel fires its change signals, which on_panel_edited() would otherwise take
        // for user edits and write back to the row.
        group_loading_ = true;
        const int r = rows.front();
        const auto* swatch = static_cast<ChannelColorButton*>(table_->cellWidget(r, COL_COLOR));
        panel_color_->set_color(swatch->color(), swatch->unset_shown());
        panel_style_->setCurrentIndex(static_cast<QComboBox*>(table_->cellWidget(r, COL_STYLE))->currentIndex());
        panel_width_->setValue(static_cast<QSpinBox*>(table_->cellWidget(r, COL_LINE))->value());
        group_loading_ = false;
    }
    // A single row is written as the panel is edited, so Apply is needed only for two or more.
    apply_->setEnabled(rows.size() > 1);
}

// With one row selected the edit goes straight to its cell. With several it only ticks the field,
// and nothing is written until Apply.
void HistogramConfigDialog::on_panel_edited(int field) {
    if (group_loading_) return;
    const QList<int> rows = selected_rows();
    if (rows.size() == 1) write_field(rows.front(), field);
    else checks_[field]->setChecked(true);
}

void HistogramConfigDialog::write_field(int row, int field) {
    // Without the flag, the cell's change signal would reach on_cell_edited(), which reloads the
    // panel in the middle of the write.
    group_loading_ = true;
    if (field == 0) {
        auto* swatch = static_cast<ChannelColorButton*>(table_->cellWidget(row, COL_COLOR));
        // Takes the panel's colour but keeps the row's own fallback, since the palette colour
        // depends on the row's position.
        swatch->set_color(panel_color_->color(), swatch->unset_shown());
    }
    if (field == 1) static_cast<QComboBox*>(table_->cellWidget(row, COL_STYLE))->setCurrentIndex(panel_style_->currentIndex());
    if (field == 2) static_cast<QSpinBox*>(table_->cellWidget(row, COL_LINE))->setValue(panel_width_->value());
    group_loading_ = false;
}

void HistogramConfigDialog::apply_group() {
    for (const int row : selected_rows()) {
        for (int field = 0; field < 3; ++field) {
            if (checks_[field]->isChecked()) write_field(row, field);
        }
    }
    for (QCheckBox* check : checks_) check->setChecked(false);
}

void HistogramConfigDialog::on_cell_edited() {
    if (group_loading_) return;
    // An edit made directly in the table is mirrored to the panel when exactly one row is
    // selected; a group selection keeps its panel values and ticks.
    if (selected_rows().size() == 1) on_selection_changed();
}

void HistogramConfigDialog::move_selected(int delta) {
    const QList<int> rows = selected_rows();
    if (rows.isEmpty()) return;
    // A selection that already touches the edge it is moving towards stays put as a whole, even if
    // its other rows could still move.
    if (delta < 0 && rows.front() == 0) return;
    if (delta > 0 && rows.back() == table_->rowCount() - 1) return;
    const std::vector<Row> all = snapshot();
    std::vector<Row> picked, rest;
    QSet<QString> ids;
    for (int r = 0; r < static_cast<int>(all.size()); ++r) {
        if (rows.contains(r)) {
            picked.push_back(all[static_cast<std::size_t>(r)]);
            ids.insert(all[static_cast<std::size_t>(r)].id);
        } else {
            rest.push_back(all[static_cast<std::size_t>(r)]);
        }
    }
    // Scattered rows are gathered into one block, placed relative to the topmost. With A B C D E
    // and B and D selected, moving up gives rest A C E and at 0, so B D A C E; moving down gives
    // at 2, so A C B D E.
    const int at = std::clamp(rows.front() + delta, 0, static_cast<int>(rest.size()));
    rest.insert(rest.begin() + at, picked.begin(), picked.end());
    rebuild(rest, ids);
}

void HistogramConfigDialog::remove_selected() {
    const QList<int> rows = selected_rows();
    std::vector<Row> kept;
    const std::vector<Row> all = snapshot();
    for (int r = 0; r < static_cast<int>(all.size()); ++r) {
        // Ids accumulate over repeated removals for the caller to read. The styles_ entry stays
        // behind, but the getters walk order_, so a removed member no longer appears in their
        // results.
        if (rows.contains(r)) removed_.insert(all[static_cast<std::size_t>(r)].id);
        else kept.push_back(all[static_cast<std::size_t>(r)]);
    }
    rebuild(kept, {});
}

void HistogramConfigDialog::accept() {
    // Every table edit, a typed name included, reaches the working state.
    rebuild(snapshot(), {});
    QDialog::accept();
}

QStringList HistogramConfigDialog::ordered_ids() const { return order_; }

// Returns the state of the last rebuild() in display order; cell edits made since then are not in
// it until accept() runs.
std::vector<std::pair<QString, ViewStyle>> HistogramConfigDialog::styles() const {
    std::vector<std::pair<QString, ViewStyle>> out;
    for (const QString& id : order_) out.emplace_back(id, styles_.value(id));
    return out;
}

std::vector<std::pair<QString, QString>> HistogramConfigDialog::histogram_styles() const {
    std::vector<std::pair<QString, QString>> out;
    for (const QString& id : order_) out.emplace_back(id, draw_styles_.value(id, QString::fromLatin1(STYLE_FILLED)));
    return out;
}

}  // namespace kelvara::ui
