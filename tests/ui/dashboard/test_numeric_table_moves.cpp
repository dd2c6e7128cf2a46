// The numeric table instrument: row moves by menu and by drag, drops of
// variables, the outside-press guard, the column fit and the PNG export.
#include "numeric_table_test_support.h"

#include "shared/text/value_base.h"
#include "support/event_pump.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/common/dnd.h"
#include "ui/dashboard/widgets/table/reorder_table.h"
#include "ui/theme/indicators.h"

#include <QAction>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvara::ui {
namespace {

using namespace numeric_table_test;

// Drives a NumericTableWidget through its own calls and through synthetic Qt events, then checks
// row order, signals, column widths, log lines and written files. Row drags use a replaceable
// runner: start_row_drag hands its QDrag to the function made by drop_at, which plays enter, move
// and drop before returning, so no real mouse is needed. Tests that measure columns or the
// exported picture show the table, wait for exposure and call flush_fit first, because the column
// fit is deferred. Each test builds its own table, so nothing carries over between them.
TEST(NumericTable, MoveUpAndDownGatherTheSelectionIntoOneBlock) {
    struct Case {
        std::initializer_list<int> selected;
        int direction;
        QStringList order;
        bool emitted;
    };
    // The expected orders fit a block whose first row lands one place from the topmost selected
    // row. For rows 1 and 3 moving down, a, c, e remain and b, d go back in at index 2, giving a c
    // b d e. With row 0 selected an upward move does nothing at all: a and c are not even
    // gathered, and no signal is sent.
    const Case cases[] = {
        {{1, 3}, -1, {"b", "d", "a", "c", "e"}, true},
        {{1, 3}, +1, {"a", "c", "b", "d", "e"}, true},
        {{0, 2}, -1, {"a", "b", "c", "d", "e"}, false},
        {{4}, +1, {"a", "b", "c", "d", "e"}, false},
        {{2}, +1, {"a", "b", "d", "c", "e"}, true},
    };
    for (const Case& c : cases) {
        NumericTableWidget table;
        add_rows(table, {"a", "b", "c", "d", "e"});
        // Row b gets its value before the move, so the later check shows that the value travels
        // with the row, from index 1 to 0 in the first case and to 2 in the second.
        feed(table, "b", {2.0});
        select_rows(table, c.selected);
        QSignalSpy order(&table, &NumericTableWidget::order_changed);
        table.move_selected(c.direction);
        EXPECT_EQ(table.ordered_ids(), c.order);
        EXPECT_EQ(order.count(), c.emitted ? 1 : 0);
        EXPECT_EQ(value_of(table, "b"), "2");
        if (c.emitted) {
            // The moved rows stay selected.
            QStringList selected;
            // selectedItems returns one item per selected cell, so a fully selected row appears
            // once per column. Counting column 0 alone counts each row once.
            for (QTableWidgetItem* item : table.table()->selectedItems()) {
                if (item->column() == 0) selected << item->data(Qt::UserRole).toString();
            }
            EXPECT_EQ(selected.size(), static_cast<int>(c.selected.size()));
        }
    }
}

// Delivers a drag move and a drop of the running drag at `y` in the viewport.
RowDragRunner drop_at(ReorderTable& table, int y, bool* line_seen = nullptr) {
    // The runner keeps a reference to the table and the raw line_seen pointer, and runs only when
    // start_row_drag calls it, so both must still exist then.
    return [&table, y, line_seen](QDrag& drag) {
        const QPointF pos(10, y);
        QDragEnterEvent enter(pos.toPoint(), Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table.viewport(), &enter);
        QDragMoveEvent move(pos.toPoint(), Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table.viewport(), &move);
        // The insertion line has to be read between the move and the drop, because the drag look
        // is gone once the drag has ended.
        if (line_seen) *line_seen = table.drag_style().line_row().has_value();
        QDropEvent drop(pos, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table.viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        // In Qt a MoveAction result tells the drag source to remove what was dragged. The table
        // reorders its rows itself, so the drop is accepted but reports IgnoreAction, leaving a
        // source nothing to delete.
        EXPECT_EQ(drop.dropAction(), Qt::IgnoreAction);
    };
}

TEST(NumericTable, DraggingRowsReordersAndReportsOnlyChanges) {
    NumericTableWidget table;
    // The height leaves empty viewport below the five rows, which the later drop below the last
    // row depends on.
    table.resize(400, 400);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    add_rows(table, {"a", "b", "c", "d", "e"});
    feed(table, "a", {1.0});
    ReorderTable& inner = *table.table();
    // Three quarters down a row is clearly past its middle: in a 30-pixel row the offset is 22,
    // against a midpoint of 15. upper_half uses an offset of 1 for the opposite side.
    auto lower_half = [&](int row) { return inner.rowViewportPosition(row) + inner.rowHeight(row) * 3 / 4; };
    auto upper_half = [&](int row) { return inner.rowViewportPosition(row) + 1; };
    QSignalSpy order(&table, &NumericTableWidget::order_changed);

    // Rows a and b dropped on the lower half of d: inserted after d.
    select_rows(table, {0, 1});
    bool line_seen = false;
    inner.set_drag_runner(drop_at(inner, lower_half(3), &line_seen));
    inner.start_row_drag();
    EXPECT_TRUE(line_seen);
    // The drop point counts in the old order: after d means before index 4. Taking a and b out
    // from above it shifts the block's start to index 2.
    EXPECT_EQ(table.ordered_ids(), (QStringList{"c", "d", "a", "b", "e"}));
    EXPECT_EQ(order.count(), 1);
    EXPECT_FALSE(inner.drag_style().dragging());  // the look ends with the drag
    // The row map follows.
    feed(table, "a", {4.0});
    // Row a was at index 0 and is now at 2. An id-to-row map left over from before the drag would
    // write the 4 into the row that now shows c.
    EXPECT_EQ(value_text(table, 2), "4");

    // Dropped back where they were: nothing reported.
    select_rows(table, {2, 3});
    // The upper half of row 2 means just before a, which is where the dragged block already
    // starts, so the order comes out the same and the signal count stays at 1.
    inner.set_drag_runner(drop_at(inner, upper_half(2)));
    inner.start_row_drag();
    EXPECT_EQ(table.ordered_ids(), (QStringList{"c", "d", "a", "b", "e"}));
    EXPECT_EQ(order.count(), 1);

    // Below every row: appended.
    select_rows(table, {0});
    inner.set_drag_runner(drop_at(inner, inner.viewport()->height() - 2));
    inner.start_row_drag();
    EXPECT_EQ(table.ordered_ids(), (QStringList{"d", "a", "b", "e", "c"}));
    EXPECT_EQ(order.count(), 2);

    // No selection: no drag starts.
    inner.clearSelection();
    bool ran = false;
    // The runner is replaced by one that only sets a flag, so a drag started without selected rows
    // would show up even if it changed nothing.
    inner.set_drag_runner([&](QDrag&) { ran = true; });
    inner.start_row_drag();
    EXPECT_FALSE(ran);
}

// Drops of channels and symbols end in a signal carrying the ids or names; order_changed stays
// silent throughout, since no row of the table was moved.
TEST(NumericTable, VariablesDroppedFromElsewhere) {
    LogCapture logs;
    NumericTableWidget table;
    add_rows(table, {"a"});
    QSignalSpy channels(&table, &NumericTableWidget::channels_dropped);
    QSignalSpy symbols(&table, &NumericTableWidget::symbols_dropped);
    QSignalSpy order(&table, &NumericTableWidget::order_changed);
    // The target is a parameter because both the viewport and the widget around it take drops. A
    // QDropEvent starts out ignored, so a true result means that some handler accepted it.
    auto drop = [&](QWidget* target, QMimeData& data) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    };
    // When a drag carries both formats the channels win: one channels_dropped signal with the
    // newline-separated ids split into a list, and no symbols_dropped.
    QMimeData both;
    both.setData(CHANNEL_MIME, "c-1\nc-2");
    both.setData(SYMBOL_MIME, "motor.speed");
    EXPECT_TRUE(drop(table.table()->viewport(), both));
    ASSERT_EQ(channels.count(), 1);
    EXPECT_EQ(channels.at(0).at(0).toStringList(), (QStringList{"c-1", "c-2"}));
    EXPECT_EQ(symbols.count(), 0);
    EXPECT_TRUE(logs.contains(LOGGER, log::Level::Debug, "channels dropped on table: ids=['c-1', 'c-2']"));

    QMimeData names;
    names.setData(SYMBOL_MIME, "motor.speed");
    EXPECT_TRUE(drop(table.table()->viewport(), names));
    EXPECT_TRUE(drop(&table, names));  // the widget around the table takes them too
    EXPECT_EQ(symbols.count(), 2);
    EXPECT_TRUE(logs.contains(LOGGER, log::Level::Debug, "symbols dropped on table: names=['motor.speed']"));

    QMimeData text;
    text.setText("hello");
    EXPECT_FALSE(drop(table.table()->viewport(), text));
    // The refusal has to come at the enter event already, since Qt sends no moves or drop to a
    // widget that ignored the enter.
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table.table()->viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(channels.count(), 1);
    EXPECT_EQ(order.count(), 0);
    // A channel drag from elsewhere draws no insertion line.
    QDragEnterEvent foreign_enter(QPoint(5, 5), Qt::CopyAction, &both, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table.table()->viewport(), &foreign_enter);
    QDragMoveEvent foreign(QPoint(5, 5), Qt::CopyAction, &both, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table.table()->viewport(), &foreign);
    EXPECT_TRUE(foreign.isAccepted());
    // The move is accepted, yet the line stays away: it marks where a dragged row would go, and
    // this payload is not a row of the table.
    EXPECT_FALSE(table.table()->drag_style().line_row().has_value());
}
// A press delivered to exactly this widget (QTest would pick the child under the point).
void press(QWidget* receiver, QPointF at = QPointF(2, 2)) {
    QMouseEvent event(QEvent::MouseButtonPress, at, receiver->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent still runs the event filters on the application and on the receiver, so code that
    // watches presses from outside the receiver sees this one too.
    QCoreApplication::sendEvent(receiver, &event);
}

TEST(NumericTable, OutsidePressEndsTheSelection) {
    QWidget window;
    auto* table = new NumericTableWidget(&window);
    auto* other = new QWidget(&window);
    table->setGeometry(0, 0, 300, 200);
    other->setGeometry(0, 210, 300, 50);
    window.resize(300, 260);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    add_rows(*table, {"a", "b"});
    select_rows(*table, {1});
    ASSERT_TRUE(table->table()->selectionModel()->hasSelection());

    // A press inside the instrument (on the selected row) keeps the selection.
    press(table->table()->viewport(), QPointF(5, table->table()->rowViewportPosition(1) + 2));
    EXPECT_TRUE(table->table()->selectionModel()->hasSelection());
    // The table's own menu counts as inside.
    std::unique_ptr<QMenu> menu = table->make_row_menu(QPoint(1, 1));
    // A QMenu is a window of its own, so a test by window or by position alone could take this
    // press for an outside one.
    press(menu.get());
    EXPECT_TRUE(table->table()->selectionModel()->hasSelection());
    menu.reset();

    int other_presses = 0;
    struct Counter : QObject {
        int* count;
        explicit Counter(int* c) : count(c) {}
        // Returning false lets the press continue to the widget. Application filters run before an
        // object's own filters, so a press swallowed there would leave the count at 0.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress) ++*count;
            return false;
        }
    } counter(&other_presses);
    other->installEventFilter(&counter);
    press(other);
    EXPECT_FALSE(table->table()->selectionModel()->hasSelection());
    EXPECT_EQ(other_presses, 1);  // the press still reached its target
}

TEST(NumericTable, ColumnsFitTheirContentWhateverWidthsAreSaved) {
    NumericTableWidget table;
    table.resize(600, 300);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    table.add_channel("a", "a_rather_long_variable_name_for_the_column", in_base("dec"));
    feed(table, "a", {123456789.0});
    // Feeding a value only marks the fit as due; the widths are settled when flush_fit runs it.
    EXPECT_TRUE(table.fit_pending());
    flush_fit();
    const QFontMetrics metrics(table.table()->font());
    const std::vector<std::int64_t> fitted = table.column_widths();
    ASSERT_EQ(fitted.size(), 2u);
    // The value column is its text width plus 24 pixels, but at least 70: a 40-pixel text would
    // give 64 and be raised to 70.
    EXPECT_EQ(fitted[1], std::max(70, metrics.horizontalAdvance("123456789") + 24));
    EXPECT_EQ(fitted[0], metrics.horizontalAdvance("a_rather_long_variable_name_for_the_column") + 24);

    // These widths add up to more than the 600-pixel table. The next fit replaces them, so saved
    // widths have no lasting effect.
    table.set_column_widths({500, 500});
    flush_fit();
    EXPECT_EQ(table.column_widths(), fitted);

    // A narrow table: both columns share the viewport down to 70 px each.
    table.resize(180, 300);
    flush_fit();
    const int viewport = table.table()->viewport()->width();
    const std::vector<std::int64_t> narrow = table.column_widths();
    // 140 is twice the 70-pixel floor, which keeps this bound compatible with the two checks below
    // even if the viewport were narrower than that.
    EXPECT_LE(narrow[0] + narrow[1], std::max<std::int64_t>(viewport, 140));
    EXPECT_GE(narrow[0], 70);
    EXPECT_GE(narrow[1], 70);
}

// The value column ends inside the viewport: the table has no horizontal
// scroll bar, so a column running past the right edge cuts the values off.
TEST(NumericTable, NoValueRunsPastTheRightEdge) {
    // The sizes put pressure on the width in two ways. Twelve rows in 150 pixels bring a vertical
    // scroll bar that takes room from the viewport, and a width of 110 is less than two floors of
    // 70, so the floors must give way.
    struct Case {
        const char* name;
        QSize size;
        int rows;
    };
    const Case cases[] = {
        {"rows that need a vertical scroll bar", {300, 150}, 12},
        {"a table narrower than the two columns' floors", {110, 300}, 3},
        {"both at once", {120, 120}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NumericTableWidget table;
        table.resize(c.size);
        table.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
        for (int i = 0; i < c.rows; ++i) {
            const QString id = QString::number(i);
            table.add_channel(id, QStringLiteral("sensor.temperature_%1").arg(i), in_base("dec"));
            feed(table, id, {22.951523 + i});
        }
        flush_fit();
        QTableWidget* inner = table.table();
        const int viewport = inner->viewport()->width();
        const std::vector<std::int64_t> widths = table.column_widths();
        EXPECT_LE(widths[0] + widths[1], viewport);
        const QFontMetrics metrics(inner->font());
        // Row 11 shows 22.951523 + 11 = 33.951523, and the other values have as many digits. The
        // minimum is capped at the viewport: with 100 pixels and a value needing 90, the values
        // get at least 90 and the names at most 10.
        EXPECT_GE(widths[1], std::min<std::int64_t>(viewport, metrics.horizontalAdvance("33.951523") + 24))
            << "the values keep their room first";
        const QRect cell = inner->visualRect(inner->model()->index(0, 1));
        // QRect::right() is left + width - 1, so in a 100-pixel viewport the last visible pixel
        // column is 99.
        EXPECT_LE(cell.right(), viewport - 1);
    }
}

TEST(NumericTable, PngExportPicturesEveryRow) {
    testing::TempDir dir;
    LogCapture logs;
    NumericTableWidget table;
    table.resize(300, 150);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    // Forty rows are far more than a 150-pixel table can show, so a picture of just the visible
    // part would be too short for the height checks below.
    for (int i = 0; i < 40; ++i) table.add_channel(QString::number(i), QStringLiteral("v%1").arg(i), in_base("dec"));
    flush_fit();

    QString asked_title, asked_name, asked_filter;
    QString answer = QString::fromStdString(dir.file("rows").string());
    // The chooser replaces the file dialog and captures answer by reference, so assigning a new
    // path before each save_image changes the next reply.
    table.set_file_chooser([&](QWidget*, const QString& title, const QString& proposed, const QString& filter) {
        asked_title = title;
        asked_name = proposed;
        asked_filter = filter;
        return answer;
    });
    const QSize before = table.table()->size();
    table.save_image();
    EXPECT_EQ(asked_title, "Save table as PNG");
    EXPECT_EQ(asked_name, "table.png");
    EXPECT_EQ(asked_filter, "PNG image (*.png)");
    EXPECT_EQ(table.table()->size(), before);
    // The chosen path had no extension, so the export is expected to have added .png.
    QImage image(answer + ".png");
    ASSERT_FALSE(image.isNull());
    const ReorderTable& inner = *table.table();
    int rows = 0;
    for (int r = 0; r < inner.rowCount(); ++r) rows += inner.rowHeight(r);
    // The picture holds the header, all rows and the frame at top and bottom: a 25-pixel header,
    // 40 rows of 30 and a 1-pixel frame would give 25 + 1200 + 2 = 1227.
    EXPECT_EQ(image.height(), inner.horizontalHeader()->height() + rows + 2 * inner.frameWidth());
    EXPECT_GT(image.height(), before.height());

    // An upper-case extension is kept; a cancelled dialog writes nothing.
    answer = QString::fromStdString(dir.file("UPPER.PNG").string());
    table.save_image();
    EXPECT_TRUE(QFileInfo::exists(answer));
    EXPECT_FALSE(QFileInfo::exists(answer + ".png"));
    answer.clear();
    table.save_image();

    // A failed write is logged, nothing else.
    answer = QString::fromStdString(dir.file("missing/dir/t.png").string());
    // The test never creates the folder missing/dir, so the file cannot be opened. The path
    // already ends in .png and therefore appears unchanged in the log line.
    table.save_image();
    EXPECT_TRUE(logs.contains(LOGGER, log::Level::Error, "Failed to save table PNG: " + answer.toStdString()));
}

}  // namespace
}  // namespace kelvara::ui
