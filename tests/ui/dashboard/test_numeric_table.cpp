// The numeric table instrument: membership and row map, values per base,
// value and name edits as requests, row moves by menu and by drag, drops of
// variables, availability, name forms, the column fit and the PNG export.
#include "ui/dashboard/widgets/numeric_table.h"

#include "shared/value_base.h"
#include "support/event_pump.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/dashboard/instrument_payload.h"
#include "ui/dashboard/widgets/reorder_table.h"
#include "ui/indicators.h"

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

using testing::LogCapture;

const std::string LOGGER = "ui.widgets.numeric_table";

ViewStyle in_base(const std::string& base) {
    ViewStyle style;
    style.base = base;
    return style;
}

Samples array(std::vector<double> v) { return make_shared_array(std::move(v)); }

void feed(NumericTableWidget& table, const QString& id, std::vector<double> values) {
    std::vector<double> times(values.size(), 0.0);
    table.on_samples(id, array(std::move(times)), array(std::move(values)));
}

QString name_text(const NumericTableWidget& t, int row) { return t.table()->item(row, 0)->text(); }
QString value_text(const NumericTableWidget& t, int row) { return t.table()->item(row, 1)->text(); }
QString value_of(const NumericTableWidget& t, const QString& id) {
    return value_text(t, static_cast<int>(t.ordered_ids().indexOf(id)));
}

void flush_fit() { testing::pump_until([] { return false; }, std::chrono::milliseconds(30)); }

// A table with members a..e named "grp.a" .. "grp.e".
void add_rows(NumericTableWidget& table, const QStringList& ids) {
    for (const QString& id : ids) table.add_channel(id, "grp." + id, in_base("dec"));
}

void select_rows(NumericTableWidget& table, std::initializer_list<int> rows) {
    table.table()->clearSelection();
    for (int row : rows) {
        table.table()->selectionModel()->select(table.table()->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

TEST(NumericTable, MembershipReAddRemoveAndOrder) {
    NumericTableWidget table;
    add_rows(table, {"a", "b", "c"});
    EXPECT_EQ(table.ordered_ids(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(value_text(table, 0), NO_VALUE);
    EXPECT_EQ(name_text(table, 0), "a");  // names start shortened

    feed(table, "b", {1.0, 255.0});
    // Re-adding acts as an update: same row, new style, the value kept and
    // shown in the new base at once.
    table.add_channel("b", "grp.bee", in_base("hex"));
    EXPECT_EQ(table.table()->rowCount(), 3);
    EXPECT_EQ(name_text(table, 1), "bee");
    EXPECT_EQ(value_text(table, 1), "0xff");

    table.remove_channel("a");
    table.remove_channel("nobody");
    EXPECT_EQ(table.ordered_ids(), (QStringList{"b", "c"}));
    // The row map follows the removal: values reach the right rows.
    feed(table, "c", {7.0});
    EXPECT_EQ(value_text(table, 1), "7");
    EXPECT_EQ(value_text(table, 0), "0xff");

    add_rows(table, {"d"});
    QSignalSpy order(&table, &NumericTableWidget::order_changed);
    table.set_order({"d", "ghost", "c"});
    EXPECT_EQ(table.ordered_ids(), (QStringList{"d", "c", "b"}));
    EXPECT_EQ(value_of(table, "b"), "0xff");  // cells travel with their rows
    EXPECT_EQ(order.count(), 0);
    feed(table, "d", {3.0});
    EXPECT_EQ(value_text(table, 0), "3");

    table.clear_all();
    EXPECT_EQ(table.table()->rowCount(), 0);
    feed(table, "d", {1.0});  // no longer a member: ignored
    EXPECT_TRUE(table.ordered_ids().isEmpty());
}

TEST(NumericTable, LiveValuesPerBase) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* base;
        std::vector<double> batch;
        QString shown;
    };
    const Case cases[] = {
        {"dec", {1.0, 3.0}, "3"},
        {"dec", {-12.0}, "-12"},
        {"hex", {2.5}, "0x2"},
        {"hex", {3.5}, "0x4"},
        {"hex", {-255.0}, "-0xff"},
        {"hex", {-0.5}, "0x0"},
        {"bin", {5.0}, "0b101"},
        {"oct", {-8.0}, "-0o10"},
        {"", {42.0}, "42"},  // no base known reads as decimal
        {"hex", {nan}, "nan"},
        {"bin", {-inf}, "-inf"},
        {"dec", {inf}, "inf"},
        {"hex", {}, NO_VALUE},  // an empty batch changes nothing
    };
    for (const Case& c : cases) {
        NumericTableWidget table;
        table.add_channel("x", "x", in_base(c.base));
        feed(table, "x", c.batch);
        EXPECT_EQ(value_text(table, 0), c.shown) << c.base;
    }
    // A non-finite value leaves the row usable: the next value shows.
    NumericTableWidget table;
    table.add_channel("x", "x", in_base("hex"));
    feed(table, "x", {nan});
    feed(table, "x", {16.0});
    EXPECT_EQ(value_text(table, 0), "0x10");
    // After update_channel with another base the last value reads in it at once.
    table.update_channel("x", "x", in_base("bin"));
    EXPECT_EQ(value_text(table, 0), "0b10000");
    table.update_channel("nobody", "n", in_base("hex"));
    EXPECT_EQ(table.ordered_ids(), QStringList{"x"});
}

TEST(NumericTable, ValueEditIsARequestWithTheRowsBase) {
    NumericTableWidget table;
    table.add_channel("a", "grp.a", in_base("hex"));
    table.add_channel("b", "grp.b", in_base("dec"));
    feed(table, "a", {16.0});
    QSignalSpy edits(&table, &NumericTableWidget::value_edit_requested);
    QSignalSpy renames(&table, &NumericTableWidget::rename_requested);

    // What an editor's commit does: the model takes the typed text.
    QAbstractItemModel* model = table.table()->model();
    model->setData(model->index(0, 1), QStringLiteral("0x20"));
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(edits.at(0).at(0).toString(), "a");
    EXPECT_EQ(edits.at(0).at(1).toString(), "0x20");
    EXPECT_EQ(edits.at(0).at(2).toString(), "hex");
    EXPECT_EQ(renames.count(), 0);
    // The typed text stays until the member's next value or a refresh; the
    // table's own value is untouched.
    EXPECT_EQ(value_text(table, 0), "0x20");
    table.refresh_value("a");
    EXPECT_EQ(value_text(table, 0), "0x10");

    // Committing the text the cell already shows requests nothing.
    model->setData(model->index(0, 1), QStringLiteral("0x10"));
    EXPECT_EQ(edits.count(), 1);
    // A refresh of a member without a value shows the no-value mark.
    model->setData(model->index(1, 1), QStringLiteral("12"));
    EXPECT_EQ(edits.count(), 2);
    EXPECT_EQ(edits.at(1).at(2).toString(), "dec");
    table.refresh_value("b");
    EXPECT_EQ(value_text(table, 1), NO_VALUE);

    // Table writes never travel as edits.
    feed(table, "a", {1.0, 2.0});
    table.set_order({"b", "a"});
    table.set_channels_unavailable({"a"});
    EXPECT_EQ(edits.count(), 2);
    EXPECT_EQ(renames.count(), 0);
}

TEST(NumericTable, TypingKeepsTheEditorAndTypesIntoTheValueCell) {
    NumericTableWidget table;
    table.resize(400, 300);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    table.add_channel("a", "grp.a", in_base("dec"));
    feed(table, "a", {5.0});
    table.table()->setCurrentCell(0, 0);
    table.table()->setFocus();
    QTest::keyClick(table.table(), Qt::Key_7, Qt::NoModifier);
    // The value editor of that row opened, not the name editor.
    EXPECT_TRUE(table.table()->is_editing());
    EXPECT_EQ(table.table()->currentColumn(), 1);
    // New samples do not change the cell while the user types.
    feed(table, "a", {9.0});
    EXPECT_EQ(value_text(table, 0), "5");
    // A refresh closes the editor unsaved and shows the last value.
    QSignalSpy edits(&table, &NumericTableWidget::value_edit_requested);
    table.refresh_value("a");
    EXPECT_FALSE(table.table()->is_editing());
    EXPECT_EQ(value_text(table, 0), "9");
    EXPECT_EQ(edits.count(), 0);
}

TEST(NumericTable, RenameAndResetRequests) {
    NumericTableWidget table;
    add_rows(table, {"a", "b", "c"});
    QSignalSpy renames(&table, &NumericTableWidget::rename_requested);
    QSignalSpy resets(&table, &NumericTableWidget::reset_name_requested);
    QSignalSpy removes(&table, &NumericTableWidget::remove_requested);
    table.table()->model()->setData(table.table()->model()->index(1, 0), QStringLiteral("speed"));
    ASSERT_EQ(renames.count(), 1);
    EXPECT_EQ(renames.at(0).at(0).toString(), "b");
    EXPECT_EQ(renames.at(0).at(1).toString(), "speed");
    EXPECT_EQ(table.ordered_ids(), (QStringList{"a", "b", "c"}));  // the id stays on the cell

    select_rows(table, {0, 2});
    std::unique_ptr<QMenu> menu = table.make_row_menu(QPoint(1, 1));
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Names", "", "Move up", "Move down", "Remove from this instrument",
                                  "Reset names to original"}));
    menu->actions().at(5)->trigger();
    ASSERT_EQ(resets.count(), 1);
    EXPECT_EQ(resets.at(0).at(0).toStringList(), (QStringList{"a", "c"}));
    menu->actions().at(4)->trigger();
    ASSERT_EQ(removes.count(), 2);
    EXPECT_EQ(removes.at(0).at(0).toString(), "a");
    EXPECT_EQ(removes.at(1).at(0).toString(), "c");
    EXPECT_EQ(table.ordered_ids().size(), 3);  // removal is the window's to do

    // One row: the singular entry; no row under the pointer and no selection: no menu.
    table.table()->clearSelection();
    menu = table.make_row_menu(QPoint(5, table.table()->rowViewportPosition(1) + 2));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().at(5)->text(), "Reset name to original");
    EXPECT_EQ(table.table()->selectionModel()->selectedRows(), QModelIndexList{table.table()->model()->index(1, 0)});
    table.table()->clearSelection();
    EXPECT_EQ(table.make_row_menu(QPoint(5, 5000)), nullptr);
}

TEST(NumericTable, MoveUpAndDownGatherTheSelectionIntoOneBlock) {
    struct Case {
        std::initializer_list<int> selected;
        int direction;
        QStringList order;
        bool emitted;
    };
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
            for (QTableWidgetItem* item : table.table()->selectedItems()) {
                if (item->column() == 0) selected << item->data(Qt::UserRole).toString();
            }
            EXPECT_EQ(selected.size(), static_cast<int>(c.selected.size()));
        }
    }
}

// Delivers a drag move and a drop of the running drag at `y` in the viewport.
RowDragRunner drop_at(ReorderTable& table, int y, bool* line_seen = nullptr) {
    return [&table, y, line_seen](QDrag& drag) {
        const QPointF pos(10, y);
        QDragEnterEvent enter(pos.toPoint(), Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table.viewport(), &enter);
        QDragMoveEvent move(pos.toPoint(), Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table.viewport(), &move);
        if (line_seen) *line_seen = table.drag_style().line_row().has_value();
        QDropEvent drop(pos, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table.viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(drop.dropAction(), Qt::IgnoreAction);
    };
}

TEST(NumericTable, DraggingRowsReordersAndReportsOnlyChanges) {
    NumericTableWidget table;
    table.resize(400, 400);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    add_rows(table, {"a", "b", "c", "d", "e"});
    feed(table, "a", {1.0});
    ReorderTable& inner = *table.table();
    auto lower_half = [&](int row) { return inner.rowViewportPosition(row) + inner.rowHeight(row) * 3 / 4; };
    auto upper_half = [&](int row) { return inner.rowViewportPosition(row) + 1; };
    QSignalSpy order(&table, &NumericTableWidget::order_changed);

    // Rows a and b dropped on the lower half of d: inserted after d.
    select_rows(table, {0, 1});
    bool line_seen = false;
    inner.set_drag_runner(drop_at(inner, lower_half(3), &line_seen));
    inner.start_row_drag();
    EXPECT_TRUE(line_seen);
    EXPECT_EQ(table.ordered_ids(), (QStringList{"c", "d", "a", "b", "e"}));
    EXPECT_EQ(order.count(), 1);
    EXPECT_FALSE(inner.drag_style().dragging());  // the look ends with the drag
    // The row map follows.
    feed(table, "a", {4.0});
    EXPECT_EQ(value_text(table, 2), "4");

    // Dropped back where they were: nothing reported.
    select_rows(table, {2, 3});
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
    inner.set_drag_runner([&](QDrag&) { ran = true; });
    inner.start_row_drag();
    EXPECT_FALSE(ran);
}

TEST(NumericTable, VariablesDroppedFromElsewhere) {
    LogCapture logs;
    NumericTableWidget table;
    add_rows(table, {"a"});
    QSignalSpy channels(&table, &NumericTableWidget::channels_dropped);
    QSignalSpy symbols(&table, &NumericTableWidget::symbols_dropped);
    QSignalSpy order(&table, &NumericTableWidget::order_changed);
    auto drop = [&](QWidget* target, QMimeData& data) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    };
    QMimeData both;
    both.setData(CHANNEL_MIME_TYPE, "c-1\nc-2");
    both.setData(SYMBOL_MIME_TYPE, "motor.speed");
    EXPECT_TRUE(drop(table.table()->viewport(), both));
    ASSERT_EQ(channels.count(), 1);
    EXPECT_EQ(channels.at(0).at(0).toStringList(), (QStringList{"c-1", "c-2"}));
    EXPECT_EQ(symbols.count(), 0);
    EXPECT_TRUE(logs.contains(LOGGER, log::Level::Debug, "channels dropped on table: ids=['c-1', 'c-2']"));

    QMimeData names;
    names.setData(SYMBOL_MIME_TYPE, "motor.speed");
    EXPECT_TRUE(drop(table.table()->viewport(), names));
    EXPECT_TRUE(drop(&table, names));  // the widget around the table takes them too
    EXPECT_EQ(symbols.count(), 2);
    EXPECT_TRUE(logs.contains(LOGGER, log::Level::Debug, "symbols dropped on table: names=['motor.speed']"));

    QMimeData text;
    text.setText("hello");
    EXPECT_FALSE(drop(table.table()->viewport(), text));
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
    EXPECT_FALSE(table.table()->drag_style().line_row().has_value());
}

TEST(NumericTable, UnavailableMembersShowNoValueUntilAvailableAgain) {
    NumericTableWidget table;
    add_rows(table, {"a", "b"});
    feed(table, "a", {1.0});
    table.set_channels_unavailable({"a"});
    QTableWidgetItem* name = table.table()->item(0, 0);
    EXPECT_EQ(value_text(table, 0), NO_VALUE);
    EXPECT_TRUE(name->font().italic());
    EXPECT_TRUE(table.table()->item(0, 1)->font().italic());
    EXPECT_EQ(name->foreground().color(), unavailable_brush().color());
    EXPECT_EQ(name->toolTip(), UNAVAILABLE_TOOLTIP);
    EXPECT_FALSE(table.table()->item(1, 0)->font().italic());

    feed(table, "a", {2.0});  // kept, not shown
    EXPECT_EQ(value_text(table, 0), NO_VALUE);
    table.set_channels_unavailable({});
    EXPECT_EQ(value_text(table, 0), "2");
    EXPECT_FALSE(name->font().italic());
    EXPECT_EQ(name->toolTip(), "grp.a");
    // A member added while unavailable starts faded.
    table.set_channels_unavailable({"c"});
    table.add_channel("c", "c", in_base("dec"));
    EXPECT_TRUE(table.table()->item(2, 0)->font().italic());
}

TEST(NumericTable, NameFormsFromTheMenuAndFromSettings) {
    NumericTableWidget table;
    table.add_channel("s", "motor.ctrl.speed", in_base("dec"));
    table.add_channel("t", "temp", in_base("dec"));
    EXPECT_EQ(name_text(table, 0), "speed");
    EXPECT_EQ(table.table()->item(0, 0)->toolTip(), "motor.ctrl.speed");
    EXPECT_EQ(table.table()->item(1, 0)->toolTip(), "");

    QSignalSpy legend(&table, &NumericTableWidget::legend_changed);
    select_rows(table, {0});
    std::unique_ptr<QMenu> menu = table.make_row_menu(QPoint(1, 1));
    QMenu* names = menu->actions().at(0)->menu();
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->actions().size(), 2);
    EXPECT_TRUE(names->actions().at(1)->isChecked());  // "Shortened"
    names->actions().at(0)->trigger();                  // "Full"
    EXPECT_EQ(legend.count(), 1);
    EXPECT_EQ(name_text(table, 0), "motor.ctrl.speed");
    EXPECT_EQ(table.table()->item(0, 0)->toolTip(), "");

    JsonValue::Object record;
    record.insert_or_assign("names", JsonValue(std::string("short")));
    table.load_legend_settings(JsonValue(record));
    EXPECT_EQ(name_text(table, 0), "speed");
    EXPECT_EQ(table.legend_settings().names(), LegendNameMode::SHORT);
    EXPECT_EQ(legend.count(), 1);  // loading emits nothing
}

// A press delivered to exactly this widget (QTest would pick the child under the point).
void press(QWidget* receiver, QPointF at = QPointF(2, 2)) {
    QMouseEvent event(QEvent::MouseButtonPress, at, receiver->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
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
    press(menu.get());
    EXPECT_TRUE(table->table()->selectionModel()->hasSelection());
    menu.reset();

    int other_presses = 0;
    struct Counter : QObject {
        int* count;
        explicit Counter(int* c) : count(c) {}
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
    EXPECT_TRUE(table.fit_pending());
    flush_fit();
    const QFontMetrics metrics(table.table()->font());
    const std::vector<std::int64_t> fitted = table.column_widths();
    ASSERT_EQ(fitted.size(), 2u);
    EXPECT_EQ(fitted[1], std::max(70, metrics.horizontalAdvance("123456789") + 24));
    EXPECT_EQ(fitted[0], metrics.horizontalAdvance("a_rather_long_variable_name_for_the_column") + 24);

    table.set_column_widths({500, 500});
    flush_fit();
    EXPECT_EQ(table.column_widths(), fitted);

    // A narrow table: both columns share the viewport down to 70 px each.
    table.resize(180, 300);
    flush_fit();
    const int viewport = table.table()->viewport()->width();
    const std::vector<std::int64_t> narrow = table.column_widths();
    EXPECT_LE(narrow[0] + narrow[1], std::max<std::int64_t>(viewport, 140));
    EXPECT_GE(narrow[0], 70);
    EXPECT_GE(narrow[1], 70);
}

TEST(NumericTable, PngExportPicturesEveryRow) {
    testing::TempDir dir;
    LogCapture logs;
    NumericTableWidget table;
    table.resize(300, 150);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    for (int i = 0; i < 40; ++i) table.add_channel(QString::number(i), QStringLiteral("v%1").arg(i), in_base("dec"));
    flush_fit();

    QString asked_title, asked_name, asked_filter;
    QString answer = QString::fromStdString(dir.file("rows").string());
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
    QImage image(answer + ".png");
    ASSERT_FALSE(image.isNull());
    const ReorderTable& inner = *table.table();
    int rows = 0;
    for (int r = 0; r < inner.rowCount(); ++r) rows += inner.rowHeight(r);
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
    table.save_image();
    EXPECT_TRUE(logs.contains(LOGGER, log::Level::Error, "Failed to save table PNG: " + answer.toStdString()));
}

}  // namespace
}  // namespace kelvara::ui
