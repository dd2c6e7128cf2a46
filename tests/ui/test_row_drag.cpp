// The look of a row drag on a reorderable table: the dragged rows dimmed in
// place, the copy that follows the pointer, the insertion line, and how each
// ends with the drag. Checked on the numeric table's row table.
#include "ui/common/dnd.h"
#include "ui/common/row_drag.h"
#include "ui/dashboard/widgets/table/reorder_table.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QDrag>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QPainter>
#include <QTest>

#include <functional>
#include <memory>

namespace kelvara::ui {
namespace {

// Rows take these colours in turn by index modulo 4, so neighbours differ and so do rows 1 and 3,
// which lets a pixel tell which row was drawn. Row 4 starts over with the colour of row 0.
const QColor ROW_COLOURS[] = {QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200), QColor(200, 200, 40)};

// Holds a shown table and plays the part of the window system: it sends the drag events itself, so
// no real mouse drag or nested drag loop is needed.
struct Table {
    explicit Table(int rows) {
        table.setColumnCount(2);
        table.setRowCount(rows);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < 2; ++c) {
                // The table takes ownership of the item. Its text is empty so that sampled pixels
                // show plain background and not part of a letter.
                auto* item = new QTableWidgetItem(QString());
                item->setBackground(ROW_COLOURS[r % 4]);
                table.setItem(r, c, item);
            }
        }
        table.resize(300, 300);
        table.show();
        // Row positions and grabbed pixels are only dependable once the window is on screen.
        // EXPECT is used because ASSERT returns from the function, which a constructor does not
        // allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&table));
    }
    void select(std::initializer_list<int> rows) {
        table.clearSelection();
        // In this mode each selectRow call adds to the selection; in single or extended selection
        // a later row would replace the earlier ones.
        table.setSelectionMode(QAbstractItemView::MultiSelection);
        for (int r : rows) table.selectRow(r);
        // Leaves no cell current, so no focus mark can alter a sampled pixel. NoUpdate keeps the
        // selection made just above.
        table.setCurrentCell(-1, -1, QItemSelectionModel::NoUpdate);
    }
    int top(int row) const { return table.rowViewportPosition(row); }
    QImage viewport() { return table.viewport()->grab().toImage(); }
    // The data passed in tells the table which drag this is. A row drag has to pass the mime data
    // of its own QDrag, while a foreign drag passes its own.
    void move(int y, const QMimeData* data) {
        QDragMoveEvent e(QPoint(10, y), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table.viewport(), &e);
    }
    // Runs a row drag pressed at `press_y`, with `during` inside it.
    void drag(int press_y, const std::function<void(QDrag&)>& during) {
        // start_row_drag takes no position, so the pointer is placed first. The distance from the
        // top of the first dragged row to this point becomes the grab offset.
        QCursor::setPos(table.viewport()->mapToGlobal(QPoint(10, press_y)));
        // The runner replaces the blocking drag loop. Enter is sent before anything else, as Qt
        // does before its move events. When the runner returns the drag is over, so checks on the
        // dragging state belong inside `during`.
        table.set_drag_runner([&](QDrag& drag) {
            QDragEnterEvent enter(QPoint(10, press_y), Qt::MoveAction, drag.mimeData(), Qt::LeftButton,
                                  Qt::NoModifier);
            QCoreApplication::sendEvent(table.viewport(), &enter);
            during(drag);
        });
        table.start_row_drag();
    }
    ReorderTable table;
};

TEST(RowDrag, DraggedRowsAreDimmedAndTheirCopyFollowsThePointer) {
    Table t(5);
    const QPoint in_row1(150, t.top(1) + t.table.rowHeight(1) / 2);
    // The rows are selected in reverse order on purpose: dragged_rows must list them from top to
    // bottom.
    t.select({3, 1});
    // Sampled after selecting, so that a later difference comes from the dimming and not from the
    // selection colour.
    const QRgb before = t.viewport().pixel(in_row1);
    // The checks below sit in a callback. Without this flag, a drag that never started would let
    // the test pass with none of them run.
    bool ran = false;
    t.drag(t.top(1) + 5, [&](QDrag& drag) {
        ran = true;
        const RowDragStyle& style = t.table.drag_style();
        EXPECT_EQ(style.dragged_rows(), (std::vector<int>{1, 3}));
        EXPECT_NE(t.viewport().pixel(in_row1), before) << "dimmed in place";
        const QImage ghost = style.ghost().toImage();
        const int h1 = t.table.rowHeight(1);
        // The copy joins the dragged rows without the gap between them, so its height is rows 1
        // and 3 with row 2 left out. In a lambda ASSERT leaves only the lambda; here that keeps
        // the pixel reads below inside the image.
        ASSERT_EQ(ghost.height(), h1 + t.table.rowHeight(3));
        EXPECT_EQ(ghost.width(), t.table.viewport()->width());
        // Row 1 above row 3, each as it shows on screen, outlined in Highlight.
        const QImage shown = t.viewport();
        EXPECT_EQ(ghost.pixel(150, h1 / 2), shown.pixel(150, t.top(1) + h1 / 2));
        // Row 3 starts at h1 in the copy, so h1 + 4 is four pixels into it. The screen image was
        // grabbed during the drag, so the copy is expected to match the dimmed look.
        EXPECT_EQ(ghost.pixel(150, h1 + 4), shown.pixel(150, t.top(3) + 4));
        EXPECT_EQ(ghost.pixelColor(1, ghost.height() / 2), t.table.palette().color(QPalette::Highlight));
        EXPECT_FALSE(style.ghost_top().has_value()) << "not placed before the first move";
        // The table paints the copy itself, so the drag's own pixmap is only a single pixel and
        // does not show a second copy.
        EXPECT_TRUE(drag.pixmap().size() == QSize(1, 1));

        // The copy keeps its grab offset of 5 pixels for the whole drag.
        for (int y : {120, 40, 200}) {
            t.move(y, drag.mimeData());
            ASSERT_TRUE(style.ghost_top().has_value());
            // The press was 5 pixels below the top of row 1, so a pointer at 120 puts the copy at
            // 115. The later jumps to 40 and 200 show that the offset is not built up from move to
            // move.
            EXPECT_EQ(*style.ghost_top(), y - 5);
        }
        // Leaving removes the line and the copy but keeps the dimming.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(t.table.viewport(), &leave);
        EXPECT_FALSE(style.line_row().has_value());
        EXPECT_FALSE(style.ghost_top().has_value());
        EXPECT_TRUE(style.dragging());
    });
    ASSERT_TRUE(ran);
    // Cancelled: the normal look is back.
    EXPECT_FALSE(t.table.drag_style().dragging());
    EXPECT_TRUE(t.table.drag_style().ghost().isNull());
    EXPECT_EQ(t.viewport().pixel(in_row1), before);
}

TEST(RowDrag, APressAboveTheFirstRowCountsAsZeroOffset) {
    Table t(5);
    t.select({2});
    // Pressing 3 pixels above the dragged row would give an offset of -3 and put the copy at 153.
    // Counting it as zero puts the top at the pointer, 150.
    t.drag(t.top(2) - 3, [&](QDrag& drag) {
        t.move(150, drag.mimeData());
        EXPECT_EQ(*t.table.drag_style().ghost_top(), 150);
    });
}

TEST(RowDrag, TheInsertionLineBelowTheLastRow) {
    Table t(3);
    const int last_bottom = t.top(2) + t.table.rowHeight(2);
    t.select({0});
    t.drag(t.top(0) + 2, [&](QDrag& drag) {
        // Three quarters down the last row means after it, so the line is at 3, one past the last
        // row index. Multiplying first matters in integers: a height of 30 gives 90 / 4 = 22,
        // while 3 / 4 alone would be 0.
        t.move(t.top(2) + t.table.rowHeight(2) * 3 / 4, drag.mimeData());
        EXPECT_EQ(t.table.drag_style().line_row(), 3);
        // Below every row (the copy then follows below the line).
        t.move(last_bottom + 30, drag.mimeData());
        EXPECT_EQ(t.table.drag_style().line_row(), 3);
        const QImage shown = t.viewport();
        const QColor highlight = t.table.palette().color(QPalette::Highlight);
        // The line lies on the edge between the last row and the empty area, so the pixel on
        // either side of that edge may carry it.
        EXPECT_TRUE(shown.pixelColor(150, last_bottom) == highlight ||
                    shown.pixelColor(150, last_bottom - 1) == highlight);
    });
}

TEST(RowDrag, AChannelDragFromElsewhereShowsNeitherLineNorCopy) {
    Table t(3);
    // No QDrag is involved to take over the data, so the test owns it.
    const std::unique_ptr<QMimeData> channels(encode_channel_ids({"c1"}));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, channels.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(t.table.viewport(), &enter);
    // The table does accept channels, so the missing line and copy below are not just the result
    // of a refused drag.
    EXPECT_TRUE(enter.isAccepted());
    t.move(t.top(1) + 2, channels.get());
    EXPECT_FALSE(t.table.drag_style().line_row().has_value());
    EXPECT_FALSE(t.table.drag_style().ghost_top().has_value());
    EXPECT_FALSE(t.table.drag_style().dragging());
}

TEST(RowDrag, AnEmptyTableDrawsNoLine) {
    QImage image(100, 50, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPalette palette;
    palette.setColor(QPalette::Highlight, Qt::red);
    palette.setColor(QPalette::Window, Qt::black);
    {
        // The inner block ends the painter before the image is read. Red and black stand out
        // against the white fill, so each helper's mark can be told apart.
        QPainter painter(&image);
        draw_drop_line(painter, palette, 0, 100, 20);
        outline_rect(painter, palette, QRect(0, 30, 100, 20));
        dim_rect(painter, palette, QRect(0, 0, 10, 10));
    }
    EXPECT_TRUE(image.pixelColor(50, 20) == QColor(Qt::red) || image.pixelColor(50, 19) == QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(50, 31), QColor(Qt::red)) << "outline one pixel in";
    EXPECT_EQ(image.pixelColor(50, 40), QColor(Qt::white)) << "inside left alone";
    const QColor dimmed = image.pixelColor(5, 5);
    // White is blended with the black window colour, so what remains is the share not covered by
    // DIM_ALPHA: an alpha of 100 would leave 155. The tolerance of 2 allows for rounding in the
    // blend.
    EXPECT_NEAR(dimmed.red(), 255 * (255 - DIM_ALPHA) / 255, 2);

    Table t(0);
    t.table.setRowCount(0);
    t.select({});
    // Comparing the whole viewport before and after catches a line drawn anywhere, which a single
    // sampled pixel could miss.
    const QImage before = t.viewport();
    QMimeData data;
    QDragMoveEvent e(QPoint(10, 10), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(t.table.viewport(), &e);
    EXPECT_EQ(t.viewport(), before);
}

}  // namespace
}  // namespace kelvara::ui
