#pragma once
// A table whose rows the user reorders by dragging them within it, with the
// shared row-drag look: the drag picture, the insertion line and where a drop
// lands. What a drop does is the subclass's.
#include <QTableWidget>

#include "ui/common/row_drag.h"

class QDragLeaveEvent;
class QDropEvent;
class QPaintEvent;

namespace kelvara::ui {

class RowDragTable : public QTableWidget {
public:
    RowDragTable(QAbstractItemView::DragDropMode mode, QWidget* parent);

    // The insertion index of a drop at this viewport position: the row under
    // it, plus one below that row's centre; the row count below every row.
    int drop_row(const QPoint& viewport_pos) const;
    // Replaces how a row drag runs (tests deliver drag events instead).
    void set_drag_runner(RowDragRunner runner) { runner_ = std::move(runner); }
    // Starts a drag of the selected rows, as a press-and-move would.
    void start_row_drag() { startDrag(Qt::MoveAction); }
    const RowDragStyle& drag_style() const { return style_; }

protected:
    void startDrag(Qt::DropActions supported) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Whether the drop comes from a row drag of this table.
    bool is_own_drag(const QDropEvent& event) const;

    RowDragStyle style_;

private:
    RowDragRunner runner_;
    bool own_drag_ = false;
};

}  // namespace kelvara::ui
