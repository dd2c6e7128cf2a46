/*
 * Runs a drag of the selected table rows and paints its look over the viewport. start_drag records
 * the rows, renders them into a ghost pixmap and hands the drag to a runner that is expected to
 * block until the drag ends. Meanwhile drag_moved and drag_left update the line row and the
 * ghost's top and ask for a repaint, and paint draws from that state alone. A non-empty
 * dragged_rows_ is what marks a drag as running, so it is filled before the runner starts and
 * emptied after it returns.
 */
#include "ui/common/row_drag.h"

#include <QCursor>
#include <QDrag>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QTableWidget>

#include <algorithm>
#include <set>

namespace kelvara::ui {

void dim_rect(QPainter& painter, const QPalette& palette, const QRect& rect) {
    QColor colour = palette.color(QPalette::Window);
    colour.setAlpha(DIM_ALPHA);
    painter.fillRect(rect, colour);
}

namespace {
QPen highlight_pen(const QPalette& palette) {
    QPen pen(palette.color(QPalette::Highlight));
    pen.setWidth(LINE_WIDTH);
    return pen;
}
}  // namespace

void draw_drop_line(QPainter& painter, const QPalette& palette, int x0, int x1, int y) {
    painter.save();
    painter.setPen(highlight_pen(palette));
    painter.drawLine(x0, y, x1, y);
    painter.restore();
}

void outline_rect(QPainter& painter, const QPalette& palette, const QRect& rect) {
    painter.save();
    painter.setPen(highlight_pen(palette));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the path, so a 100-pixel-wide rectangle is stroked along x = 1 and x =
    // 99 and covers 0 to 100. Without the shrink, half the line would fall outside the ghost
    // pixmap and be clipped.
    painter.drawRect(rect.adjusted(1, 1, -1, -1));
    painter.restore();
}

RowDragStyle::RowDragStyle(QTableWidget& table) : table_(table) { table_.setDropIndicatorShown(false); }

void RowDragStyle::repaint() const { table_.viewport()->update(); }

QPixmap RowDragStyle::make_ghost() const {
    const int width = table_.viewport()->width();
    int height = 0;
    for (int row : dragged_rows_) height += table_.rowHeight(row);
    if (width <= 0 || height <= 0) return {};
    QPixmap ghost(width, height);
    ghost.fill(table_.palette().color(QPalette::Base));
    QPainter painter(&ghost);
    int y = 0;
    // Rows are stacked without the gaps between them: rows 2 and 5 with heights 20 and 30 give a
    // 50-pixel ghost with row 5 at y = 20.
    for (int row : dragged_rows_) {
        const int top = table_.rowViewportPosition(row);
        const int band = table_.rowHeight(row);
        painter.drawPixmap(0, y, table_.viewport()->grab(QRect(0, top, width, band)));
        y += band;
    }
    outline_rect(painter, table_.palette(), ghost.rect());
    return ghost;
}

void RowDragStyle::start_drag(const RowDragRunner& runner) {
    // The set reduces several selected cells of a row to one entry and sorts the rows, so front()
    // is later the topmost one.
    std::set<int> rows;
    for (const QModelIndex& index : table_.selectionModel()->selectedIndexes()) rows.insert(index.row());
    const QList<QTableWidgetItem*> items = table_.selectedItems();
    if (rows.empty() || items.isEmpty()) return;
    QMimeData* data = table_.model()->mimeData(table_.selectionModel()->selectedIndexes());
    if (data == nullptr) return;
    dragged_rows_.assign(rows.begin(), rows.end());
    repaint();

    auto* drag = new QDrag(&table_);
    drag->setMimeData(data);
    ghost_ = make_ghost();
    const QPoint press = table_.viewport()->mapFromGlobal(QCursor::pos());
    const int first_top = table_.rowViewportPosition(dragged_rows_.front());
    // Keeps the pointer at the same spot of the ghost: a press at y = 75 on a first row at 60
    // gives 15, so a pointer at 130 puts the ghost's top at 115. With gaps between the rows the
    // press can lie below the shorter ghost, hence the upper bound; the inner max keeps that bound
    // valid for a null ghost.
    grab_offset_ = std::clamp(press.y() - first_top, 0, std::max(0, ghost_.height() - 1));
    ghost_top_.reset();
    // The drag needs a picture of its own or Qt supplies a default one; a transparent pixel leaves
    // the ghost painted in the viewport as the visible copy.
    QPixmap blank(1, 1);
    blank.fill(Qt::transparent);
    drag->setPixmap(blank);
    const QPixmap hand = QCursor(Qt::ClosedHandCursor).pixmap();
    if (!hand.isNull()) {
        drag->setDragCursor(hand, Qt::MoveAction);
        drag->setDragCursor(hand, Qt::IgnoreAction);
    }
    if (runner) {
        runner(*drag);
    } else {
        drag->exec(Qt::MoveAction, Qt::MoveAction);
    }
    drag->deleteLater();
    dragged_rows_.clear();
    line_row_.reset();
    ghost_ = QPixmap();
    ghost_top_.reset();
    repaint();
}

void RowDragStyle::drag_moved(const QDragMoveEvent& event, int insertion_row) {
    const bool own = dragging();
    // A drag that did not start here has no dragged rows, so it gets neither line nor ghost.
    line_row_ = own ? std::optional<int>(insertion_row) : std::nullopt;
    if (own) ghost_top_ = event.position().y() - grab_offset_;
    repaint();
}

void RowDragStyle::drag_left() {
    line_row_.reset();
    ghost_top_.reset();
    repaint();
}

void RowDragStyle::paint() const {
    if (dragged_rows_.empty() && !line_row_) return;
    QPainter painter(table_.viewport());
    const QPalette& palette = table_.palette();
    const int w = table_.viewport()->width();
    for (int row : dragged_rows_) dim_rect(painter, palette, QRect(0, table_.rowViewportPosition(row), w, table_.rowHeight(row)));
    const int n = table_.rowCount();
    if (line_row_ && n > 0) {
        // An insertion index equal to the row count has no row to measure, so the line goes to the
        // bottom of the last row: with three 20-pixel rows from y = 0, index 3 gives 40 + 20 = 60
        // and index 1 gives 20.
        const int r = std::min(*line_row_, n);
        const int y = r == n ? table_.rowViewportPosition(n - 1) + table_.rowHeight(n - 1)
                             : table_.rowViewportPosition(r);
        draw_drop_line(painter, palette, 0, w, y);
    }
    // Drawn last to lie over the dimming and the line; the top is unset before the first move and
    // after the pointer leaves.
    if (!ghost_.isNull() && ghost_top_) {
        painter.setOpacity(GHOST_OPACITY);
        painter.drawPixmap(0, static_cast<int>(*ghost_top_), ghost_);
        painter.setOpacity(1.0);
    }
}

}  // namespace kelvara::ui
