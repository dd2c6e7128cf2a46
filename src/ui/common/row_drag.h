#pragma once
// The look of dragging rows to reorder a list: the dragged rows dimmed where
// they sit, a translucent copy following the pointer, a 2-pixel line in the
// Highlight colour at the insertion point and a closed-hand pointer. Colours
// come from the palette at paint time.
#include <QPixmap>
#include <QRect>

#include <functional>
#include <optional>
#include <vector>

class QDrag;
class QDragMoveEvent;
class QPainter;
class QPalette;
class QTableWidget;

namespace kelvara::ui {

inline constexpr int DIM_ALPHA = 170;
inline constexpr double GHOST_OPACITY = 0.85;
inline constexpr int LINE_WIDTH = 2;

// The Window colour at alpha DIM_ALPHA over the rectangle.
void dim_rect(QPainter& painter, const QPalette& palette, const QRect& rect);
// A Highlight line LINE_WIDTH pixels wide from (x0, y) to (x1, y).
void draw_drop_line(QPainter& painter, const QPalette& palette, int x0, int x1, int y);
// The outline of the rectangle shrunk by one pixel, same pen; inside untouched.
void outline_rect(QPainter& painter, const QPalette& palette, const QRect& rect);

// Runs a prepared row drag (default: exec with the move action). Tests
// replace it, since a drag's nested event loop cannot run offscreen.
using RowDragRunner = std::function<void(QDrag&)>;

// The drag look of a QTableWidget that reorders its own rows. The table
// forwards its start-drag, drag-move, drag-leave and paint handling here.
class RowDragStyle {
public:
    // Switches the table's own drop indicator off.
    explicit RowDragStyle(QTableWidget& table);

    // Starts a drag of the selected rows; returns when it ended. Nothing
    // happens without a selected row or MIME data.
    void start_drag(const RowDragRunner& runner);
    // After the table's own drag-move handling; `insertion_row` is the host's
    // insertion index under the pointer.
    void drag_moved(const QDragMoveEvent& event, int insertion_row);
    // Before the table's own drag-leave handling.
    void drag_left();
    // After the table's own painting, on its viewport.
    void paint() const;

    bool dragging() const { return !dragged_rows_.empty(); }
    const std::vector<int>& dragged_rows() const { return dragged_rows_; }
    std::optional<int> line_row() const { return line_row_; }
    const QPixmap& ghost() const { return ghost_; }
    // Where the following copy's top sits in the viewport; unset until placed.
    std::optional<double> ghost_top() const { return ghost_top_; }

private:
    QPixmap make_ghost() const;
    void repaint() const;

    QTableWidget& table_;
    std::vector<int> dragged_rows_;
    std::optional<int> line_row_;
    QPixmap ghost_;
    std::optional<double> ghost_top_;
    int grab_offset_ = 0;
};

}  // namespace kelvara::ui
