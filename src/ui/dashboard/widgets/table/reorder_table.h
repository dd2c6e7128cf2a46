#pragma once
// The table inside the numeric table instrument: a QTableWidget whose rows
// the user reorders by dragging (with the shared row-drag look), which takes
// channel-id and symbol-name drops from elsewhere, and where typing on a name
// cell edits the value of that row.
#include "ui/common/row_drag_table.h"

#include <QStringList>
#include <QTableWidget>

#include <optional>

namespace kelvara::ui {

class ReorderTable : public RowDragTable {
    Q_OBJECT
public:
    explicit ReorderTable(QWidget* parent = nullptr);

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
    // The viewport changed size: the table's own resize, or a vertical
    // scroll bar that came or went.
    void viewport_resized();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool accepts(const QDropEvent& event) const;
    QStringList row_ids() const;
};

}  // namespace kelvara::ui
