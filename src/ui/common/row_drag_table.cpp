/*
 * Connects a table's drag, leave and paint events to the shared row-drag look and computes where a
 * drop would insert. startDrag keeps own_drag_ set for the whole start_drag call, so handlers
 * running inside it can recognise the table's own drag.
 */
#include "ui/common/row_drag_table.h"

#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QPaintEvent>

namespace kelvara::ui {

RowDragTable::RowDragTable(QAbstractItemView::DragDropMode mode, QWidget* parent)
    : QTableWidget(parent), style_(*this) {
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(mode);
    setDragDropOverwriteMode(false);
    setDefaultDropAction(Qt::MoveAction);
}

int RowDragTable::drop_row(const QPoint& viewport_pos) const {
    const int row = rowAt(viewport_pos.y());
    if (row < 0) return rowCount();
    const int centre = rowViewportPosition(row) + rowHeight(row) / 2;
    // A row at y = 40 with height 20 has its centre at 50: y = 50 still inserts before it, y = 51
    // after it.
    return viewport_pos.y() > centre ? row + 1 : row;
}

void RowDragTable::startDrag(Qt::DropActions /*supported*/) {
    own_drag_ = true;
    style_.start_drag(runner_);
    own_drag_ = false;
}

bool RowDragTable::is_own_drag(const QDropEvent& event) const { return own_drag_ || event.source() == this; }

void RowDragTable::dragLeaveEvent(QDragLeaveEvent* event) {
    style_.drag_left();
    QTableWidget::dragLeaveEvent(event);
}

void RowDragTable::paintEvent(QPaintEvent* event) {
    // The table paints first, or its cells would cover the drag look.
    QTableWidget::paintEvent(event);
    style_.paint();
}

}  // namespace kelvara::ui
