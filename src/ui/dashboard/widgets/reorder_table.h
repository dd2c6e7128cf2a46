#pragma once
// The table inside the numeric table instrument: a QTableWidget whose rows
// the user reorders by dragging (with the shared row-drag look), which takes
// channel-id and symbol-name drops from elsewhere, and where typing on a name
// cell edits the value of that row.
#include "ui/row_drag.h"

#include <QStringList>
#include <QTableWidget>

#include <optional>

namespace kelvara::ui {

class ReorderTable : public QTableWidget {
    Q_OBJECT
public:
    explicit ReorderTable(QWidget* parent = nullptr);

    // The insertion index of a drop at this viewport position: the row under
    // it, plus one below that row's centre; the row count below every row.
    int drop_row(const QPoint& viewport_pos) const;

    // Replaces how a row drag runs (tests deliver drag events instead).
    void set_drag_runner(RowDragRunner runner) { runner_ = std::move(runner); }
    // Starts a drag of the selected rows, as a press-and-move would.
    void start_row_drag() { startDrag(Qt::MoveAction); }
    const RowDragStyle& drag_style() const { return style_; }

    // Moves the given rows (ascending, distinct) as one block to `insertion`
    // (an index counted before they are taken out) with signals blocked, then
    // selects them; returns whether the row order changed.
    bool move_rows(const std::vector<int>& rows, int insertion);
    // Whether an editor is open on the current cell.
    bool is_editing() const { return state() == QAbstractItemView::EditingState; }
    // Closes an open editor without writing its text into the cell.
    void discard_edit();

Q_SIGNALS:
    void rows_reordered();
    void external_channels_dropped(const QStringList& ids);
    void external_symbols_dropped(const QStringList& names);

protected:
    void startDrag(Qt::DropActions supported) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool is_own_drag(const QDropEvent& event) const;
    bool accepts(const QDropEvent& event) const;
    QStringList row_ids() const;

    RowDragStyle style_;
    RowDragRunner runner_;
    bool own_drag_ = false;
};

}  // namespace kelvara::ui
