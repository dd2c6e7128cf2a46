/*
 * Moves table rows by drag and drop and turns foreign drops into signals. Both drag handlers ask
 * accepts() first, so a drag is only welcomed if it is the table's own or carries readable ids or
 * names. A drop of own rows goes through move_rows, which carries the item objects to their new
 * place, and rows_reordered follows only if the ids changed order. Foreign drops leave the rows
 * alone and are passed on. Key presses are steered to the value column before the base class
 * handles them.
 */
#include "ui/dashboard/widgets/table/reorder_table.h"

#include "shared/program/log.h"
#include "ui/common/dnd.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPaintEvent>

#include <algorithm>
#include <set>

namespace kelvara::ui {

namespace {

const auto drop_log = kelvara::log::get_logger("ui.widgets.numeric_table");

// Quotes each item for the log: a and b give ['a', 'b'], an empty list gives [].
std::string list_text(const QStringList& items) {
    QStringList quoted;
    for (const QString& s : items) quoted.append(QLatin1Char('\'') + s + QLatin1Char('\''));
    return ("[" + quoted.join(QStringLiteral(", ")) + "]").toStdString();
}

}  // namespace

ReorderTable::ReorderTable(QWidget* parent) : RowDragTable(QAbstractItemView::DragDrop, parent) {}

QStringList ReorderTable::row_ids() const {
    QStringList ids;
    for (int row = 0; row < rowCount(); ++row) {
        // A row without a name item yields an empty id, so list positions still match row numbers.
        const QTableWidgetItem* name = item(row, 0);
        ids.append(name ? name->data(Qt::UserRole).toString() : QString());
    }
    return ids;
}

bool ReorderTable::accepts(const QDropEvent& event) const {
    if (is_own_drag(event)) return true;
    const QMimeData* data = event.mimeData();
    return !decode_channel_ids(data).isEmpty() || !decode_symbol_names(data).isEmpty();
}

void ReorderTable::dragEnterEvent(QDragEnterEvent* event) {
    if (!accepts(*event)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void ReorderTable::dragMoveEvent(QDragMoveEvent* event) {
    if (!accepts(*event)) {
        event->ignore();
        // Clears the row-drag look that an earlier, accepted move may have left.
        style_.drag_left();
        return;
    }
    event->acceptProposedAction();
    style_.drag_moved(*event, drop_row(event->position().toPoint()));
}

bool ReorderTable::move_rows(const std::vector<int>& rows, int insertion) {
    const QStringList before = row_ids();
    const int columns = columnCount();
    {
        // Blocks the table's own signals only; its model and selection model are separate objects
        // and still keep the view up to date.
        const QSignalBlocker blocker(this);
        std::vector<std::vector<QTableWidgetItem*>> taken;
        for (int row : rows) {
            std::vector<QTableWidgetItem*> cells;
            // takeItem hands over ownership, which saves the items from being deleted by removeRow
            // below. An empty cell gives null and stays empty.
            for (int c = 0; c < columns; ++c) cells.push_back(takeItem(row, c));
            taken.push_back(std::move(cells));
        }
        // Rows taken from above the target shift it up. Moving rows 1 and 2 of five to 4 gives 4 -
        // 2 = 2, and the order becomes 0, 3, 1, 2, 4.
        const auto above = std::count_if(rows.begin(), rows.end(), [&](int r) { return r < insertion; });
        insertion = std::max(0, insertion - static_cast<int>(above));
        // Runs from the bottom up so the remaining indexes stay valid; this relies on ascending
        // rows.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) removeRow(*it);
        insertion = std::min(insertion, rowCount());
        for (std::size_t i = 0; i < taken.size(); ++i) {
            const int row = insertion + static_cast<int>(i);
            insertRow(row);
            for (int c = 0; c < columns; ++c) setItem(row, c, taken[i][static_cast<std::size_t>(c)]);
        }
        clearSelection();
        for (std::size_t i = 0; i < taken.size(); ++i) {
            const int row = insertion + static_cast<int>(i);
            selectionModel()->select(model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        if (!taken.empty()) {
            // NoUpdate keeps the block selected while the current cell moves to its first row.
            selectionModel()->setCurrentIndex(model()->index(insertion, 0), QItemSelectionModel::NoUpdate);
        }
    }
    // Dropping row 1 at 1 or 2 puts it back where it was and returns false.
    return row_ids() != before;
}

void ReorderTable::dropEvent(QDropEvent* event) {
    style_.drag_left();
    if (is_own_drag(*event)) {
        std::set<int> picked;
        // The selection lists cells; the set reduces them to distinct, ascending rows, as
        // move_rows requires.
        for (const QModelIndex& index : selectionModel()->selectedIndexes()) picked.insert(index.row());
        if (picked.empty()) {
            event->ignore();
            return;
        }
        const bool changed =
            move_rows(std::vector<int>(picked.begin(), picked.end()), drop_row(event->position().toPoint()));
        // Emitted here because the blocker inside move_rows has been released by now.
        if (changed) emit rows_reordered();
        // Accepted with no action: the view must not delete the source rows
        // as it would after a move.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        return;
    }
    const QMimeData* data = event->mimeData();
    // Channel ids win when the data carries both kinds.
    if (const QStringList ids = decode_channel_ids(data); !ids.isEmpty()) {
        drop_log.debug("channels dropped on table: ids={}", list_text(ids));
        emit external_channels_dropped(ids);
        event->acceptProposedAction();
        return;
    }
    if (const QStringList names = decode_symbol_names(data); !names.isEmpty()) {
        drop_log.debug("symbols dropped on table: names={}", list_text(names));
        emit external_symbols_dropped(names);
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void ReorderTable::discard_edit() {
    if (state() != QAbstractItemView::EditingState) return;
    // Closing without a commit drops the text, and NoHint keeps a neighbouring cell from opening.
    if (QWidget* editor = indexWidget(currentIndex())) closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void ReorderTable::keyPressEvent(QKeyEvent* event) {
    // Typing on a name cell edits the row's value; renaming is reached by
    // double-clicking the name only.
    const QString text = event->text();
    // Arrow keys have no text and Enter or Escape no printable one, so they keep the current cell.
    if (state() != QAbstractItemView::EditingState && !text.isEmpty() && text.at(0).isPrint()) {
        const QModelIndex current = currentIndex();
        if (current.isValid() && current.column() == 0) {
            selectionModel()->setCurrentIndex(model()->index(current.row(), 1), QItemSelectionModel::NoUpdate);
        }
    }
    QTableWidget::keyPressEvent(event);
}

void ReorderTable::resizeEvent(QResizeEvent* event) {
    // The base class runs first, so listeners find its layout already updated.
    RowDragTable::resizeEvent(event);
    emit viewport_resized();
}

}  // namespace kelvara::ui
