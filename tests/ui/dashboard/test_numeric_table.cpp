// The numeric table instrument: membership and row map, values per base,
// value and name edits as requests, availability and name forms.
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

}  // namespace
}  // namespace kelvara::ui
