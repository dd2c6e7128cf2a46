// The Configure View dialog on its own: what it shows for each kind, how the
// XY plot's X member is withheld and changed, the reorder rules (buttons and
// drags), removal, names, colour and combo seeding, the grouped panel and the
// table's bulk base, and the results the caller reads after OK.
#include "ui/dialogs/configure/configure_view.h"

#include "ui/common/dnd.h"
#include "ui/support/quiet_instrument.h"
#include "ui/dashboard/widgets/member_settings.h"
#include "ui/dialogs/common/color_button.h"
#include "ui/common/modal_seams.h"
#include "ui/theme/theme_manager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDrag>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>

namespace kelvara::ui {
namespace {

// A widget that draws some members in colours of its own and holds digital
// row configurations.
class FakeInstrument : public QuietInstrument, public MemberQueries, public DigitalRowConfig {
public:
    QStringList channel_ids() const override { return {}; }
    // An id absent from `drawn` gives no style at all, while an id stored with an empty string
    // gives a style whose colour is empty. The colour seeding test needs both answers to be
    // possible.
    std::optional<ViewStyle> member_style(const QString& id) const override {
        if (!drawn.contains(id)) return std::nullopt;
        ViewStyle style;
        style.color = drawn.value(id).toStdString();
        return style;
    }
    // An id that was not inserted yields a default-constructed config, because QHash::value falls
    // back to one. Row "c" of the digital seeding test relies on this.
    DigitalMemberConfig digital_config_for(const QString& id) const override { return configs.value(id); }
    // The setters drop what they are given, so `configs` holds just what a test inserted. Edits
    // made in the dialog are read back through digital_configs() instead.
    void set_digital_config(const QString&, const DigitalMemberConfig&) override {}
    void start_digital_row(const QString&, const DigitalMemberConfig&) override {}

    QHash<QString, QString> drawn;
    QHash<QString, DigitalMemberConfig> configs;
};

// Both arguments default to empty: an empty colour lets the dialog seed one, and an empty label
// means no name override. The other ViewStyle fields keep their defaults unless a test sets them.
ViewStyle styled(const std::string& color = {}, const std::string& label = {}) {
    ViewStyle style;
    style.color = color;
    style.label = label;
    return style;
}

View make_view(const char* kind, const std::vector<std::pair<std::string, ViewStyle>>& members,
               QWidget* widget = nullptr) {
    View view;
    view.record.kind = kind;
    view.record.title = "Speeds";
    // The members keep the order given here. The tests depend on that: "bxc" must put x at
    // position 1, where sorting by id would put it last. Repeating an id would overwrite the
    // earlier style.
    for (const auto& [id, style] : members) view.record.members.insert_or_assign(id, style);
    // The view holds a bare pointer, so a test that passes a widget declares it before the dialog,
    // which makes it outlive the dialog.
    view.widget = widget;
    return view;
}

// Members "a", "b", ... with registry names "Name a", "Name b", ...
std::vector<std::pair<std::string, ViewStyle>> members(const std::string& ids) {
    std::vector<std::pair<std::string, ViewStyle>> out;
    // One character makes one id, so "abc" means three members. They get a real colour so that
    // colour seeding does not replace it with the accent.
    for (char id : ids) out.emplace_back(std::string(1, id), styled("#101010"));
    return out;
}

std::pair<QString, QString> info(const QString& id) {
    return {QStringLiteral("Name ") + id, QStringLiteral("q.") + id};
}

std::unique_ptr<ConfigureViewDialog> open_dialog(const View& view, QHash<QString, bool> visible = {}, QString x = {},
                                                 bool equal = false) {
    // Ids missing from `visible` count as visible, and an empty `x` on an XY plot means the first
    // member. The returned pointer owns the dialog, so each test closes its own on leaving scope.
    return std::make_unique<ConfigureViewDialog>(view, info, nullptr, std::move(visible), std::move(x), equal);
}

QStringList row_ids(const ConfigureViewDialog& d) {
    QStringList ids;
    // The id comes from the first cell's user data rather than its text, so the order can still be
    // checked after a row has been renamed.
    for (int row = 0; row < d.table()->rowCount(); ++row) ids << d.table()->item(row, 0)->data(Qt::UserRole).toString();
    return ids;
}

QStringList headers(const ConfigureViewDialog& d) {
    QStringList out;
    for (int c = 0; c < d.table()->columnCount(); ++c) out << d.table()->horizontalHeaderItem(c)->text();
    return out;
}

QStringList entries(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// Selects exactly these rows in one step, as a Ctrl-click does.
void select(ConfigureViewDialog& d, const QList<int>& rows) {
    QTableWidget* table = d.table();
    QItemSelection selection;
    for (int row : rows)
        selection.select(table->model()->index(row, 0), table->model()->index(row, table->columnCount() - 1));
    // The whole selection is applied in a single call, so the panel does not pass through a state
    // with just some of the rows selected. ClearAndSelect replaces the old selection, which means
    // an empty list deselects everything.
    table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

ViewStyle style_of(const ConfigureViewDialog& d, const QString& id) {
    for (const auto& [sid, style] : d.styles()) {
        if (sid == id) return style;
    }
    // An unknown id marks the test as failed but does not stop it; the caller goes on with a
    // default style, so further mismatches may follow from this one.
    ADD_FAILURE() << "no style for " << id.toStdString();
    return {};
}

QComboBox* panel_combo(const ConfigureViewDialog& d, ConfigureViewDialog::Field f) {
    // The cast gives null for a field that is absent or whose control is not a combo box. Callers
    // dereference the result directly, so ask just for combo fields that the view's kind has.
    return qobject_cast<QComboBox*>(d.field_control(f));
}
QSpinBox* panel_spin(const ConfigureViewDialog& d, ConfigureViewDialog::Field f) {
    return qobject_cast<QSpinBox*>(d.field_control(f));
}

// Delivers a row drag of the table's selection to viewport height y.
RowDragRunner drop_at(ConfigTable& table, int y) {
    // Stands in for the blocking drag loop: the events go straight to the viewport, in the order
    // Qt sends them, with the drag's own mime data. The table is captured by reference and must
    // outlive the runner; y is fixed when the runner is made.
    return [&table, y](QDrag& drag) {
        const QPoint pos(10, y);
        QDragEnterEvent enter(pos, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table.viewport(), &enter);
        QDragMoveEvent move(pos, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table.viewport(), &move);
        QDropEvent drop(QPointF(pos), Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table.viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        // The table takes the drop but reports IgnoreAction. After a MoveAction, Qt's stock item
        // views delete the dragged rows from the source, which would remove rows the dialog has
        // just reordered.
        EXPECT_EQ(drop.dropAction(), Qt::IgnoreAction);
    };
}

// Three quarters down the row, which means "insert after this row". For a row 30 pixels high that
// is 22 pixels below its top, in integer arithmetic.
int lower_half(const ConfigTable& t, int row) { return t.rowViewportPosition(row) + t.rowHeight(row) * 3 / 4; }
// One pixel below the row's top edge, which means "insert before this row".
int upper_half(const ConfigTable& t, int row) { return t.rowViewportPosition(row) + 1; }

TEST(ConfigureView, EachKindShowsItsColumnsLabelsAndLowerRow) {
    struct Case {
        const char* kind;
        QStringList headers;
        QString list_label;
        bool panel;
        bool digital_fields;
    };
    const Case cases[] = {
        {"plot", {"Channel", "Visible", "Color", "Line", "Marker"}, "Channels on this view:", true, false},
        {"xy", {"Channel", "Visible", "Color", "Line", "Marker"}, "Y curves on this view:", true, false},
        {"digital",
         {"Channel", "Visible", "Color", "Line", "Marker", "Representation", "Display", "Height", "Base"},
         "Channels on this view:",
         true,
         true},
        {"table", {"Channel", "Base"}, "Channels on this view:", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto d = open_dialog(make_view(c.kind, members("ab")));
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Configure View \u2014 Speeds"));
        EXPECT_EQ(headers(*d), c.headers);
        EXPECT_EQ(d->list_label()->text(), c.list_label);
        EXPECT_TRUE(d->hint_label()->text().startsWith(QStringLiteral("Tip: double-click a name")));
        EXPECT_EQ(d->panel() != nullptr, c.panel);
        // A view has either the panel or the bulk base combo, so one flag in the case table covers
        // both checks.
        EXPECT_EQ(d->bulk_base_combo() != nullptr, !c.panel);
        EXPECT_EQ(d->x_selector() != nullptr, std::string(c.kind) == "xy");
        if (c.panel) {
            // The pointer to the representation box is null on plot and XY views, so callers have
            // to know the kind before they use a digital field.
            EXPECT_EQ(d->field_box(ConfigureViewDialog::REPRESENTATION) != nullptr, c.digital_fields);
            // The first row starts selected and loaded.
            EXPECT_EQ(d->table()->selected_rows(), QList<int>{0});
            EXPECT_TRUE(d->panel()->isEnabled());
        }
        EXPECT_EQ(d->up_button()->toolTip(), QStringLiteral("Move selected variable(s) up"));
        EXPECT_EQ(d->up_button()->size(), QSize(32, 32));
    }
}

TEST(ConfigureView, EmptyInstrumentGivesEmptyResults) {
    for (const char* kind : {"plot", "xy", "digital", "table"}) {
        SCOPED_TRACE(kind);
        const auto d = open_dialog(make_view(kind, {}));
        EXPECT_EQ(d->table()->rowCount(), 0);
        EXPECT_EQ(d->hint_label()->text(), QStringLiteral("(no channels \u2014 add some from the registry)"));
        if (d->panel()) {
            EXPECT_FALSE(d->panel()->isEnabled());
            EXPECT_EQ(d->panel()->title(), QStringLiteral("Selected variable \u2014 (none)"));
        }
        // With no rows and no selection, moving and removing must do nothing rather than touch a
        // row that does not exist.
        d->move_selected_up();
        d->remove_selected();
        d->accept();
        EXPECT_TRUE(d->removed_ids().isEmpty());
        // This covers the XY kind too: there is no first member to fall back on, so the X channel
        // stays empty.
        EXPECT_TRUE(d->x_channel().isEmpty());
        EXPECT_FALSE(d->equal_scale());
        EXPECT_TRUE(d->styles().empty());
        EXPECT_TRUE(d->labels().isEmpty());
        EXPECT_TRUE(d->visibilities().isEmpty());
        EXPECT_TRUE(d->digital_configs().isEmpty());
        EXPECT_TRUE(d->ordered_ids().isEmpty());
    }
}

TEST(ConfigureView, XYWithholdsTheXMemberFromTheRows) {
    struct Case {
        QString given_x;
        QString x;
        QStringList rows;
    };
    const Case cases[] = {
        {"", "a", {"b", "c"}},      // no X yet: the first member
        {"gone", "a", {"b", "c"}},  // not a member: the first member
        {"b", "b", {"a", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given_x.toStdString());
        // "a" is passed as hidden. In the first two cases it is also the X member and has no row,
        // so its flag has to survive without a Visible cell to hold it.
        const auto d = open_dialog(make_view("xy", members("abc")), {{"a", false}}, c.given_x, true);
        EXPECT_EQ(row_ids(*d), c.rows);
        EXPECT_EQ(d->x_selector()->currentData().toString(), c.x);
        EXPECT_EQ(entries(d->x_selector()), (QStringList{"Name a", "Name b", "Name c"}));
        // The selector lists the X member along with the others in stored order, so index 1 is "b"
        // whichever member is X.
        EXPECT_EQ(d->x_selector()->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("q.b"));
        EXPECT_TRUE(d->equal_scale_box()->isChecked());
        d->accept();
        EXPECT_EQ(d->x_channel(), c.x);
        EXPECT_TRUE(d->equal_scale());
        // ordered_ids() puts X back at its stored position: with X = b the rows are a, c and the
        // result is a, b, c. styles() does not do this; there X comes last.
        EXPECT_EQ(d->ordered_ids(), (QStringList{"a", "b", "c"}));
        // Results list the X member after the rows, with its held flag.
        ASSERT_EQ(d->styles().size(), 3u);
        EXPECT_EQ(d->styles().back().first, c.x);
        EXPECT_EQ(d->visibilities().value("a"), false);
        EXPECT_EQ(d->visibilities().size(), 3);
    }
}

TEST(ConfigureView, ChangingXCarriesEditsInTheWithheldState) {
    const auto d = open_dialog(
        make_view("xy", {{"a", styled("#aa0000")}, {"b", styled("#bb0000", "Bee")}, {"c", styled()}}), {}, "a");
    // "a" starts as X, so row 0 is "b", and the edits below go to that row.
    ASSERT_EQ(row_ids(*d), (QStringList{"b", "c"}));
    EXPECT_EQ(d->table()->item(0, 0)->text(), QStringLiteral("Bee"));
    // Edit B's row: its name, colour and line.
    d->table()->item(0, 0)->setText(QStringLiteral("Bravo"));
    d->cell<ChannelColorButton>(0, "Color")->set_color("#123456");
    d->cell<QComboBox>(0, "Line")->setCurrentText("dot");

    // Choosing a new X rebuilds the rows. Row b disappears, so its name, colour and line have to
    // be collected from the cells before the rebuild, or the edits would be lost.
    d->x_selector()->setCurrentIndex(d->x_selector()->findData("b"));
    EXPECT_EQ(row_ids(*d), (QStringList{"a", "c"}));
    EXPECT_EQ(d->ordered_ids(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(d->x_channel(), "b");
    // "b" has no row now, so its colour and its label are answered from the withheld state rather
    // than from cells.
    EXPECT_EQ(style_of(*d, "b").color, "#123456");
    EXPECT_EQ(d->labels().value("b"), "Bravo");
    // A's row comes back with the colour it had.
    EXPECT_EQ(d->cell<ChannelColorButton>(0, "Color")->color(), "#aa0000");
    // After a rebuild no row is selected.
    EXPECT_FALSE(d->panel()->isEnabled());

    // Switching back turns the withheld state into a row again, so the edited name, colour and
    // line must all reappear in the new cells.
    d->x_selector()->setCurrentIndex(d->x_selector()->findData("a"));
    ASSERT_EQ(row_ids(*d), (QStringList{"b", "c"}));
    EXPECT_EQ(d->table()->item(0, 0)->text(), QStringLiteral("Bravo"));
    EXPECT_EQ(d->cell<ChannelColorButton>(0, "Color")->color(), "#123456");
    EXPECT_EQ(d->cell<QComboBox>(0, "Line")->currentText(), "dot");
    // Two changes of X leave the order as it was: swapping which member is withheld is not a move.
    EXPECT_EQ(d->ordered_ids(), (QStringList{"a", "b", "c"}));
}

TEST(ConfigureView, XMemberKeepsItsPositionWhileRowsMove) {
    const auto d = open_dialog(make_view("xy", members("bxc")), {}, "x");
    // The dialog is shown first because the drop height is worked out from where the rows lie in
    // the viewport.
    d->show();
    ConfigTable& table = *d->table();
    ASSERT_EQ(row_ids(*d), (QStringList{"b", "c"}));
    select(*d, {1});
    table.set_drag_runner(drop_at(table, upper_half(table, 0)));
    table.start_row_drag();
    // Runs whatever the drop left in the event queue before the rows are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(row_ids(*d), (QStringList{"c", "b"}));
    // X is held by position, not by neighbour. It sat at index 1 of b, x, c; the rows become c, b,
    // and putting x back at index 1 gives c, x, b.
    EXPECT_EQ(d->ordered_ids(), (QStringList{"c", "x", "b"}));
    EXPECT_TRUE(table.selected_rows().isEmpty());

    // Buttons too.
    select(*d, {1});
    d->move_selected_up();
    // Row 1 is now b. Moving it up turns the rows c, b into b, c, and x returns to index 1 once
    // more.
    EXPECT_EQ(d->ordered_ids(), (QStringList{"b", "x", "c"}));
}

TEST(ConfigureView, RemovingOnXYDropsTheMemberFromTheSelector) {
    const auto d = open_dialog(make_view("xy", members("abc")), {}, "b");
    select(*d, {0});  // a
    d->remove_selected();
    EXPECT_EQ(row_ids(*d), QStringList{"c"});
    // The selector must lose the removed member too, or the user could choose an X that is no
    // longer in the view. The current choice, b, is kept although its index shifts from 1 to 0.
    EXPECT_EQ(entries(d->x_selector()), (QStringList{"Name b", "Name c"}));
    EXPECT_EQ(d->x_selector()->currentData().toString(), "b");
    EXPECT_EQ(d->removed_ids(), QStringList{"a"});
    // The X member keeps its position number (1) among what is left.
    EXPECT_EQ(d->ordered_ids(), (QStringList{"c", "b"}));
    // The X member has no row to remove: removing everything leaves it.
    select(*d, {0});
    d->remove_selected();
    EXPECT_EQ(d->table()->rowCount(), 0);
    EXPECT_EQ(d->x_channel(), "b");
    // With no rows left, X's held position 1 lies past the end of the list, yet X must still be
    // returned, as the sole id.
    EXPECT_EQ(d->ordered_ids(), QStringList{"b"});
    // Removed ids add up over several removals, in the order they were removed.
    EXPECT_EQ(d->removed_ids(), (QStringList{"a", "c"}));
}

TEST(ConfigureView, MoveButtonsGatherTheSelectionIntoOneBlock) {
    struct Case {
        QList<int> selected;
        bool up;
        QStringList order;
        QList<int> selected_after;
    };
    // Going up, the block lands one place above its first row: b and d of a b c d e go before a,
    // giving b d a c e. Going down, it lands one place below its last row: b and d go after e,
    // giving a c e b d. If the leading row is already at the edge, nothing moves, so {0, 2} up
    // does not close the gap.
    const Case cases[] = {
        {{1, 3}, true, {"b", "d", "a", "c", "e"}, {0, 1}},
        {{1, 3}, false, {"a", "c", "e", "b", "d"}, {3, 4}},
        {{2}, false, {"a", "b", "d", "c", "e"}, {3}},
        {{0, 2}, true, {"a", "b", "c", "d", "e"}, {0, 2}},   // the first is at the top
        {{3, 4}, false, {"a", "b", "c", "d", "e"}, {3, 4}},  // the last is at the bottom
        {{}, true, {"a", "b", "c", "d", "e"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 rows from %2 %3")
                         .arg(c.selected.size())
                         .arg(c.selected.value(0, -1))
                         .arg(c.up ? "up" : "down")
                         .toStdString());
        const auto d = open_dialog(make_view("plot", members("abcde")));
        // Renamed before the move, so a rebuild that read names from the stored view instead of
        // the cells would show up below.
        d->table()->item(1, 0)->setText("renamed b");
        select(*d, c.selected);
        (c.up ? d->up_button() : d->down_button())->click();
        EXPECT_EQ(row_ids(*d), c.order);
        EXPECT_EQ(d->ordered_ids(), c.order);
        // Button moves keep the moved rows selected, so repeated clicks carry on with the same
        // block. Drags clear the selection instead.
        EXPECT_EQ(d->table()->selected_rows(), c.selected_after);
        // Rows keep their edits through the rebuild.
        EXPECT_EQ(d->labels().value("b"), "renamed b");
    }
}

TEST(ConfigureView, DraggingRowsInsertsTheBlockAndClearsTheSelection) {
    // One dialog serves all the cases, so each starts from the order the previous one left.
    const auto d = open_dialog(make_view("plot", members("abcde")));
    d->show();
    ConfigTable& table = *d->table();
    struct Case {
        QList<int> selected;
        // A function rather than a number, so the height is measured just before the drop, on the
        // rows as the earlier cases left them.
        std::function<int()> y;
        QStringList order;
    };
    // Case one drags a and b past d: c d a b e. Case two drags the same pair, now rows 2 and 3,
    // onto its own place, so the order stays but the selection is still cleared. Case three drops
    // c in the space below the last row, which appends it: d a b e c.
    const Case cases[] = {
        {{0, 1}, [&] { return lower_half(table, 3); }, {"c", "d", "a", "b", "e"}},
        {{2, 3}, [&] { return upper_half(table, 2); }, {"c", "d", "a", "b", "e"}},
        {{0}, [&] { return table.viewport()->height() - 2; }, {"d", "a", "b", "e", "c"}},
    };
    for (const Case& c : cases) {
        select(*d, c.selected);
        table.set_drag_runner(drop_at(table, c.y()));
        table.start_row_drag();
        QCoreApplication::processEvents();
        EXPECT_EQ(row_ids(*d), c.order);
        EXPECT_TRUE(table.selected_rows().isEmpty());
        // Clearing the selection leaves the panel with no row to edit, so it has to be disabled.
        EXPECT_FALSE(d->panel()->isEnabled());
    }
}

TEST(ConfigureView, DropsFromElsewhereAreRefused) {
    const auto d = open_dialog(make_view("plot", members("ab")));
    d->show();
    QSignalSpy moved(d->table(), &ConfigTable::rows_moved);
    QMimeData data;
    data.setData(CHANNEL_MIME, "c-1");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(d->table()->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // The drop is sent although the enter was refused, so the drop handler has to refuse on its
    // own account. It carries MoveAction, as a row drag does, so the action alone cannot tell the
    // two apart.
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(d->table()->viewport(), &drop);
    QCoreApplication::processEvents();
    EXPECT_FALSE(drop.isAccepted());
    // A refused drop must not announce a move, since that signal would lead to a reorder.
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(row_ids(*d), (QStringList{"a", "b"}));
}

TEST(ConfigureView, NamesReturnOnlyRealOverrides) {
    struct Case {
        const char* typed;
        // The override expected back; an empty string means the registry name applies.
        QString label;
    };
    const Case cases[] = {
        {"Motor speed", "Motor speed"},
        {"  padded  ", "padded"},
        {"", ""},
        {"   ", ""},
        {"Name a", ""},  // the registry's own name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The row starts with the override "Old", so clearing the text has to remove that override
        // rather than bring it back.
        const auto d = open_dialog(make_view("table", {{"a", styled({}, "Old")}}));
        EXPECT_EQ(d->table()->item(0, 0)->text(), "Old");
        EXPECT_EQ(d->table()->item(0, 0)->toolTip(), "q.a");
        d->table()->item(0, 0)->setText(QString::fromUtf8(c.typed));
        d->accept();
        // The fallback "missing" separates an entry with an empty label, which means reset the
        // name, from no entry at all.
        EXPECT_EQ(d->labels().value("a", "missing"), c.label);
        // Styles never carry the label: the caller sets it from labels().
        EXPECT_TRUE(style_of(*d, "a").label.empty());
    }
}

TEST(ConfigureView, NameTypedWithoutEnterCountsOnOk) {
    const auto d = open_dialog(make_view("plot", members("ab")));
    d->show();
    ConfigTable* table = d->table();
    table->setCurrentCell(1, 0);
    // Opens the in-place editor. Its text is not in the item until the edit is committed.
    table->editItem(table->item(1, 0));
    auto* editor = qobject_cast<QLineEdit*>(table->indexWidget(table->model()->index(1, 0)));
    ASSERT_NE(editor, nullptr);
    editor->setText("typed");
    // accept() has to commit the open editor before the results are read; otherwise label b would
    // still come from the old cell text.
    d->accept();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->labels().value("b"), "typed");
}

TEST(ConfigureView, ResetMenuActsOnSelectionOrRowUnderPointer) {
    const auto d =
        open_dialog(make_view("plot", {{"a", styled({}, "A!")}, {"b", styled({}, "B!")}, {"c", styled({}, "C!")}}));
    d->show();
    ConfigTable* table = d->table();
    const QPoint on_c(10, upper_half(*table, 2));
    // Nothing selected: the row under the pointer; below every row: no menu.
    table->clearSelection();
    // With no selection and no row at that point there is nothing to reset, so the result is null
    // and the caller must check for it.
    EXPECT_FALSE(d->make_name_menu(QPoint(10, table->viewport()->height() - 2)));
    std::unique_ptr<QMenu> menu = d->make_name_menu(on_c);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), "Reset name to original");
    menu->actions().front()->trigger();
    EXPECT_EQ(table->item(2, 0)->text(), "Name c");
    EXPECT_EQ(table->item(0, 0)->text(), "A!");

    select(*d, {0, 1});
    // The pointer is still over row 2, but a selection takes precedence: rows 0 and 1 are reset,
    // and the action's text turns plural.
    menu = d->make_name_menu(on_c);
    EXPECT_EQ(menu->actions().front()->text(), "Reset names to original");
    menu->actions().front()->trigger();
    EXPECT_EQ(table->item(0, 0)->text(), "Name a");
    EXPECT_EQ(table->item(1, 0)->text(), "Name b");
    // The reset writes the registry name into the cell, and a name equal to the registry's is
    // returned as no override.
    EXPECT_TRUE(d->labels().value("a").isEmpty());
}

TEST(ConfigureView, ColourSeedsFromStyleThenDrawnColourThenAccent) {
    FakeInstrument widget;
    widget.drawn.insert("b", "#00ff00");
    // The widget answers for "c", but with an empty colour. That has to count as no colour, so the
    // row goes on to the accent.
    widget.drawn.insert("c", "");
    const auto d =
        open_dialog(make_view("plot", {{"a", styled("#ff0000")}, {"b", styled()}, {"c", styled()}}, &widget));
    const QString accent = current_theme().accent;
    const QString expected[] = {"#ff0000", "#00ff00", accent};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(d->cell<ChannelColorButton>(row, "Color")->color(), expected[row]) << row;
        // The seeded colour is returned as an explicit one, even when it came from the widget or
        // the accent and nobody edited the row.
        EXPECT_EQ(QString::fromStdString(style_of(*d, row_ids(*d)[row]).color), expected[row]) << row;
    }
}

TEST(ConfigureView, ValuesOutsideTheirListsShowAndReturnTheFirstEntry) {
    ViewStyle odd;
    odd.line_style = "zigzag";
    odd.marker = "star";
    odd.base = "base7";
    struct Case {
        const char* kind;
        std::string base;
    };
    // The fallback is the first entry of the list the kind offers, and the lists differ: a plot's
    // base falls back to "dec", the other two to "bin".
    for (const Case& c : {Case{"plot", "dec"}, Case{"digital", "bin"}, Case{"table", "bin"}}) {
        SCOPED_TRACE(c.kind);
        const auto d = open_dialog(make_view(c.kind, {{"a", odd}}));
        const ViewStyle got = style_of(*d, "a");
        EXPECT_EQ(got.base, c.base);
        // A table view has no Line or Marker column, so there are no such cells to read.
        if (std::string(c.kind) == "table") continue;
        EXPECT_EQ(d->cell<QComboBox>(0, "Line")->currentText(), "none");
        EXPECT_EQ(d->cell<QComboBox>(0, "Marker")->currentText(), "none");
        EXPECT_EQ(got.line_style, "none");
        EXPECT_EQ(got.marker, "none");
    }
}

TEST(ConfigureView, HeldValuesTravelUntilThePanelWritesThem) {
    ViewStyle wide = styled("#101010");
    wide.width = 15;
    wide.offset = 2.5;
    wide.scale = -3.0;
    wide.opacity = 40;
    const auto d = open_dialog(make_view("plot", {{"a", wide}, {"b", styled("#202020")}}));
    // Loading the panel from the row clamps only the panel's control.
    EXPECT_EQ(panel_spin(*d, ConfigureViewDialog::WIDTH)->value(), 10);
    // Moving the row rebuilds it. Width, offset, scale and opacity have no column of their own, so
    // they must be carried along; the width must stay 15, not the 10 the panel shows.
    d->move_selected_down();
    ViewStyle got = style_of(*d, "a");
    EXPECT_EQ(got.width, 15);
    EXPECT_EQ(got.offset, 2.5);
    EXPECT_EQ(got.scale, -3.0);
    EXPECT_EQ(got.opacity, 40);
    // The panel edit writes the one selected row at once.
    select(*d, {1});
    // "a" is now row 1. The write touches just the field that was edited: the width becomes 3,
    // while the opacity stays at 40 rather than being copied afresh from the panel.
    panel_spin(*d, ConfigureViewDialog::WIDTH)->setValue(3);
    got = style_of(*d, "a");
    EXPECT_EQ(got.width, 3);
    EXPECT_EQ(got.opacity, 40);
    EXPECT_EQ(style_of(*d, "b").width, 1);
}

TEST(ConfigureView, PanelTitleAndBoxesFollowTheSelection) {
    const auto d = open_dialog(make_view("plot", {{"a", styled({}, "Alpha")}, {"b", styled()}}));
    select(*d, {0});
    EXPECT_EQ(d->panel()->title(), QStringLiteral("Selected variable \u2014 Alpha"));
    // With one row selected the boxes are ticked and Apply is off, because edits are written at
    // once. With several rows the boxes start clear and Apply is on, so a field has to be chosen
    // before it overwrites them.
    EXPECT_TRUE(d->field_box(ConfigureViewDialog::COLOR)->isChecked());
    EXPECT_FALSE(d->panel_apply_button()->isEnabled());
    d->table()->item(1, 0)->setText("");
    select(*d, {1});
    // An emptied name cell makes the title fall back to the registry name.
    EXPECT_EQ(d->panel()->title(), QStringLiteral("Selected variable \u2014 Name b"));
    select(*d, {0, 1});
    EXPECT_EQ(d->panel()->title(), QStringLiteral("Grouped modification \u2014 2 variables"));
    EXPECT_FALSE(d->field_box(ConfigureViewDialog::COLOR)->isChecked());
    EXPECT_TRUE(d->panel_apply_button()->isEnabled());
    select(*d, {});
    EXPECT_FALSE(d->panel()->isEnabled());
}

TEST(ConfigureView, ApplyOnSeveralRowsWritesOnlyTickedFields) {
    ViewStyle a = styled("#111111");
    a.line_style = "dash";
    ViewStyle b = styled("#222222");
    b.marker = "circle";
    const auto d = open_dialog(make_view("plot", {{"a", a}, {"b", b}, {"c", styled("#333333")}}), {{"b", false}});
    select(*d, {0, 1});
    // A pick on the panel's swatch ticks Color but writes nothing yet.
    const ScopedModalHooks picker(ModalHooks{{},
                                             [](const QColor&, QWidget*, const QString& title) {
                                                 EXPECT_EQ(title, QStringLiteral("Channel colour"));
                                                 return QColor(0xab, 0xcd, 0xef);
                                             },
                                             {},
                                             {},
                                             {}});
    qobject_cast<ChannelColorButton*>(d->field_control(ConfigureViewDialog::COLOR))->click();
    EXPECT_TRUE(d->field_box(ConfigureViewDialog::COLOR)->isChecked());
    EXPECT_EQ(style_of(*d, "a").color, "#111111");
    // Color is the one ticked field, so a and b take it and keep their own line, marker and
    // visibility. Row c is not selected and stays as it was.
    d->apply_panel();
    EXPECT_EQ(style_of(*d, "a").color, "#abcdef");
    EXPECT_EQ(style_of(*d, "b").color, "#abcdef");
    EXPECT_EQ(style_of(*d, "c").color, "#333333");
    EXPECT_EQ(style_of(*d, "a").line_style, "dash");
    EXPECT_EQ(style_of(*d, "b").marker, "circle");
    EXPECT_FALSE(d->visibilities().value("b"));
    // Applying does not clear the ticks, so the next Apply writes the colour again together with
    // any newly ticked field.
    EXPECT_TRUE(d->field_box(ConfigureViewDialog::COLOR)->isChecked());

    // A box ticked by hand writes the panel's value as it stands.
    d->field_box(ConfigureViewDialog::VISIBLE)->setChecked(true);
    panel_combo(*d, ConfigureViewDialog::VISIBLE)->setCurrentText("Hide");
    d->panel_apply_button()->click();
    EXPECT_FALSE(d->visibilities().value("a"));
    EXPECT_FALSE(d->visibilities().value("b"));
    // "c" was not in the map passed in, so it counts as visible, and being outside the selection
    // it stays so.
    EXPECT_TRUE(d->visibilities().value("c"));
}

TEST(ConfigureView, DigitalRowsSeedFromTheWidgetAndRefillTheirDisplay) {
    FakeInstrument widget;
    // State allows Text, so this row opens with its stored display unchanged.
    widget.configs.insert("a", DigitalMemberConfig{DigitalRepresentation::STATE, DigitalDisplayMode::TEXT, 40});
    // A display the representation does not allow shows the first allowed one.
    widget.configs.insert("b", DigitalMemberConfig{DigitalRepresentation::BOOLEAN, DigitalDisplayMode::TEXT, 24});
    const auto d = open_dialog(make_view("digital", members("abc"), &widget));
    EXPECT_EQ(d->cell<QComboBox>(0, "Representation")->currentText(), "State");
    EXPECT_EQ(entries(d->cell<QComboBox>(0, "Display")), (QStringList{"Numeric", "Text", "Numeric + Text"}));
    EXPECT_EQ(d->cell<QComboBox>(0, "Display")->currentText(), "Text");
    EXPECT_EQ(d->cell<QSpinBox>(0, "Height")->value(), 40);
    EXPECT_EQ(d->cell<QComboBox>(1, "Display")->currentText(), "None");
    EXPECT_EQ(d->cell<QSpinBox>(0, "Height")->maximum(), 400);
    EXPECT_EQ(d->cell<QSpinBox>(0, "Height")->minimum(), 8);

    struct Case {
        int row;
        const char* representation;
        const char* display;  // after the refill
    };
    const Case cases[] = {
        {0, "Numeric", "Text"},  // still allowed: kept
        {0, "Boolean", "None"},  // not allowed: the first choice
        {1, "State", "Numeric"},
    };
    // The steps build on each other. Row 0 keeps Text when it becomes Numeric, then loses it to
    // None when it becomes Boolean, since Boolean does not offer Text.
    for (const Case& c : cases) {
        d->cell<QComboBox>(c.row, "Representation")->setCurrentText(c.representation);
        EXPECT_EQ(d->cell<QComboBox>(c.row, "Display")->currentText(), c.display) << c.representation;
    }
    const QHash<QString, DigitalMemberConfig> configs = d->digital_configs();
    // Changing the representation refills the display but leaves the height as the widget gave it:
    // 40 for a and 24 for b.
    EXPECT_EQ(configs.value("a"), (DigitalMemberConfig{DigitalRepresentation::BOOLEAN, DigitalDisplayMode::NONE, 40}));
    EXPECT_EQ(configs.value("b"), (DigitalMemberConfig{DigitalRepresentation::STATE, DigitalDisplayMode::NUMERIC, 24}));
    // The widget has nothing stored for "c", so the default configuration must come back unchanged
    // from the cells.
    EXPECT_EQ(configs.value("c"), DigitalMemberConfig{});
}

TEST(ConfigureView, DigitalPanelWritesTheOneSelectedRowAtOnce) {
    const auto d = open_dialog(make_view("digital", members("ab")));
    select(*d, {0});
    ASSERT_EQ(panel_combo(*d, ConfigureViewDialog::REPRESENTATION)->currentText(), "Boolean");
    // The change reaches the row's Representation cell at once, which refills that row's Display.
    // The panel's own Display list has to be refilled as well, or it would offer choices the row
    // does not allow.
    panel_combo(*d, ConfigureViewDialog::REPRESENTATION)->setCurrentText("State");
    EXPECT_EQ(d->cell<QComboBox>(0, "Representation")->currentText(), "State");
    EXPECT_EQ(d->cell<QComboBox>(0, "Display")->currentText(), "Numeric");
    EXPECT_EQ(entries(panel_combo(*d, ConfigureViewDialog::DISPLAY)),
              (QStringList{"Numeric", "Text", "Numeric + Text"}));
    EXPECT_EQ(d->cell<QComboBox>(1, "Representation")->currentText(), "Boolean");

    // Several rows: representation lands before display, so Text is allowed.
    select(*d, {0, 1});
    // Set before the display: this refills the panel's Display list, and setCurrentText ignores a
    // text that a non-editable combo does not contain.
    panel_combo(*d, ConfigureViewDialog::REPRESENTATION)->setCurrentText("Numeric");
    panel_combo(*d, ConfigureViewDialog::DISPLAY)->setCurrentText("Text");
    panel_spin(*d, ConfigureViewDialog::HEIGHT)->setValue(60);
    // With two rows selected, panel edits wait for Apply, so the row still shows its old value.
    EXPECT_EQ(d->cell<QComboBox>(1, "Representation")->currentText(), "Boolean");
    d->apply_panel();
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(d->cell<QComboBox>(row, "Representation")->currentText(), "Numeric");
        EXPECT_EQ(d->cell<QComboBox>(row, "Display")->currentText(), "Text");
        EXPECT_EQ(d->cell<QSpinBox>(row, "Height")->value(), 60);
    }
    // A display a row does not offer leaves it alone.
    select(*d, {0});
    d->cell<QComboBox>(0, "Representation")->setCurrentText("Boolean");  // the row's own cell
    // Editing a cell does not reload the panel, so the panel keeps showing Numeric while the
    // selected row is already Boolean.
    EXPECT_EQ(panel_combo(*d, ConfigureViewDialog::REPRESENTATION)->currentText(), "Numeric");
    select(*d, {0, 1});
    panel_combo(*d, ConfigureViewDialog::DISPLAY)->setCurrentText("Numeric + Text");
    // Just the display is written this time. Row 0 is Boolean and does not offer "Numeric + Text",
    // so it stays at None; row 1 is Numeric and takes it.
    d->apply_panel();
    EXPECT_EQ(d->cell<QComboBox>(0, "Display")->currentText(), "None");
    EXPECT_EQ(d->cell<QComboBox>(0, "Representation")->currentText(), "Boolean");
    EXPECT_EQ(d->cell<QComboBox>(1, "Display")->currentText(), "Numeric + Text");
}

TEST(ConfigureView, TableReturnsTheBaseAndDefaultsForEverythingElse) {
    ViewStyle stored = styled("#abcdef", "Label");
    stored.width = 4;
    stored.base = "hex";
    const auto d = open_dialog(make_view("table", {{"a", stored}, {"b", stored}, {"c", stored}}), {{"a", false}});
    // The bulk combo starts at its first entry and does not reflect the rows, which all hold
    // "hex".
    EXPECT_EQ(d->bulk_base_combo()->currentText(), "bin");
    select(*d, {0, 2});
    d->bulk_base_combo()->setCurrentText("oct");
    d->apply_bulk_base();
    // A fresh style with just the base set: the stored colour, label and width of 4 must not come
    // back from a table view.
    ViewStyle expected;
    expected.base = "oct";
    EXPECT_EQ(style_of(*d, "a"), expected);
    EXPECT_EQ(style_of(*d, "c"), expected);
    expected.base = "hex";
    EXPECT_EQ(style_of(*d, "b"), expected);
    // Empty although a flag for "a" was passed in, because a table view has no Visible column. The
    // caller must not take a missing entry as hidden.
    EXPECT_TRUE(d->visibilities().isEmpty());
    EXPECT_TRUE(d->digital_configs().isEmpty());
}

TEST(ChannelColorButton, ReportsPicksOnlyAndReadsEmptyAsAccent) {
    ChannelColorButton button("#102030");
    EXPECT_EQ(button.width(), 56);
    QSignalSpy changed(&button, &ColorButton::color_changed);
    // Setting a colour from code is silent, so loading a row or the panel does not look like a
    // user's pick.
    button.set_color("");
    EXPECT_EQ(button.color(), current_theme().accent);
    EXPECT_EQ(changed.count(), 0);
    // Starts as an invalid colour, which is what a cancelled Qt colour dialog returns. The hook
    // captures it by reference, so the assignment further down changes the next answer.
    QColor answer;
    const ScopedModalHooks picker(
        ModalHooks{{}, [&](const QColor&, QWidget*, const QString&) { return answer; }, {}, {}, {}});
    button.click();  // cancelled
    EXPECT_EQ(changed.count(), 0);
    answer = QColor("#A0B0C0");
    button.click();
    EXPECT_EQ(changed.count(), 1);
    // The picked colour is held in lower case, so colours can be compared as plain strings; the
    // button's text shows the same form.
    EXPECT_EQ(button.color(), "#a0b0c0");
    EXPECT_EQ(button.text(), "#a0b0c0");
}

}  // namespace
}  // namespace kelvara::ui
