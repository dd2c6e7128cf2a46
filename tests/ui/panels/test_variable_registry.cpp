// The Variables dock: rows by kind with their texts, states and tooltips, flat
// and tree placement, filters, folds, the ordered selection, the context menu
// by kind, the buttons and the deferred intents.
#include "ui/panels/variables/variable_registry.h"

#include "ui/theme/indicators.h"
#include "ui/common/modal_seams.h"
#include "ui/common/dnd.h"
#include "ui/panels/variables/sortable_item.h"
#include "ui/theme/text_colors.h"
#include "ui/theme/theme.h"
#include "ui/theme/color_math.h"
#include "ui/theme/theme_manager.h"
#include "variable_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QToolButton>

namespace kelvara::ui {
namespace {

// The scheme's error colour as it reads on the dock's rows.
QColor error_text() {
    // Reads the theme and the palette on every call, so the expected colour follows a scheme
    // switch.
    return role_text(current_theme(), u"error", QApplication::palette().color(QPalette::Normal, QPalette::Base));
}

// Separators carry no entry text and are left out, so the expected lists name only what the user
// can choose.
QStringList entries(QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions()) {
        if (!a->isSeparator()) out << a->text();
    }
    return out;
}

// Matches the complete text, including an ellipsis. The result is null when there is no such
// entry, and the callers below use it without a check.
QAction* menu_action(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions()) {
        if (a->text() == text) return a;
    }
    return nullptr;
}

class VariablesDock : public ::testing::Test {
protected:
    void SetUp() override {
        // The panel receives a plain pointer, so the registry has to exist first and must stay
        // alive while the panel uses it.
        registry = testing::sample_registry();
        panel.resize(420, 500);
        panel.show();
        panel.set_registry(registry.get());
    }
    // Gives null for an id that has no row, for instance a hidden variable in the default mode.
    // Rows can be rebuilt by a refresh, so tests look them up again instead of keeping pointers.
    QTreeWidgetItem* row(const char* id) const { return panel.row(QString::fromUtf8(id)); }
    // Selects in the order given, which need not be the display order. selected_ids() has to sort
    // that out itself.
    void select(std::initializer_list<QTreeWidgetItem*> items) {
        panel.tree()->clearSelection();
        for (QTreeWidgetItem* i : items) i->setSelected(true);
    }

    // Declared before the panel and therefore destroyed after it, so the panel's pointer stays
    // valid to the end.
    std::shared_ptr<ChannelRegistry> registry;
    VariableRegistryPanel panel;
};

TEST_F(VariablesDock, RowsShowKindTextsStatesAndTooltips) {
    EXPECT_EQ(row("dir"), nullptr);  // hidden: not listed by default
    QTreeWidgetItem* rpm = row("rpm");
    ASSERT_NE(rpm, nullptr);
    EXPECT_EQ(rpm->text(VariableRegistryPanel::ADDRESS), "0x20000010");
    EXPECT_EQ(rpm->text(VariableRegistryPanel::TYPE), "UINT32");
    EXPECT_EQ(rpm->text(VariableRegistryPanel::SIZE), "4");
    // No states have been pushed yet, so this text is the panel's fallback.
    EXPECT_EQ(rpm->toolTip(VariableRegistryPanel::STATUS), "Active — click to deactivate");
    EXPECT_EQ(rpm->text(VariableRegistryPanel::NAME), "motor.speed.rpm");
    QTreeWidgetItem* sum = row("sum");
    EXPECT_EQ(sum->text(VariableRegistryPanel::TYPE), "Calculated");
    // The formula is stored by id and shown with the current names. Both inputs are dotted paths
    // and therefore take the @ prefix.
    EXPECT_EQ(sum->toolTip(VariableRegistryPanel::NAME),
              "motor.speed.total\nFormula: @motor.speed.rpm + @motor.speed.dir*2");
    QTreeWidgetItem* broken = row("broken");
    EXPECT_EQ(broken->text(VariableRegistryPanel::TYPE), "Calculated ⚠");
    // An error shows in three places: the mark in Type, the colour of the name and a status line
    // in the tooltip.
    EXPECT_EQ(broken->foreground(VariableRegistryPanel::NAME).color(), error_text());
    EXPECT_TRUE(broken->toolTip(VariableRegistryPanel::NAME).contains("Status: Error — "));
    QTreeWidgetItem* gain = row("gain");
    EXPECT_EQ(gain->text(VariableRegistryPanel::TYPE), "Constant");
    EXPECT_EQ(gain->toolTip(VariableRegistryPanel::STATUS), CONSTANT_STATUS_TOOLTIP);
    EXPECT_EQ(gain->toolTip(VariableRegistryPanel::NAME),
              "Gain\nConstant: 2.5\nNot acquired — a fixed value, usable in calculated variables and on instruments.");

    // An input renamed: the formula follows.
    testing::set_alias(*registry, "rpm", "Speed");
    panel.refresh();
    // Speed is a plain identifier and needs no prefix, while the input that was not renamed keeps
    // its @.
    EXPECT_EQ(row("sum")->toolTip(VariableRegistryPanel::NAME),
              "motor.speed.total\nFormula: Speed + @motor.speed.dir*2");

    // Pushed states win over the fallback.
    panel.set_dependency_states({{"rpm", {RuntimeState::Problem, "Problem — cannot be acquired."}}});
    EXPECT_EQ(row("rpm")->toolTip(VariableRegistryPanel::STATUS), "Problem — cannot be acquired.");
}

TEST_F(VariablesDock, VisibilityModesAndUnavailableRows) {
    panel.set_visibility_mode("all");
    ASSERT_NE(row("dir"), nullptr);
    // A hidden variable that is listed by this mode is set in italics to tell it from the others.
    EXPECT_TRUE(row("dir")->font(VariableRegistryPanel::ADDRESS).italic());
    // One row is already in error and the other is normal, so the set shows how the unavailable
    // look combines with the error colour.
    panel.set_unavailable({"broken", "rpm"});
    EXPECT_TRUE(row("broken")->font(VariableRegistryPanel::SIZE).italic());
    // For the row that is both, the error colour wins on the name, and the other columns take the
    // unavailable brush.
    EXPECT_EQ(row("broken")->foreground(VariableRegistryPanel::NAME).color(), error_text());
    EXPECT_EQ(row("broken")->foreground(VariableRegistryPanel::ADDRESS), unavailable_brush());
    panel.set_visibility_mode("available");
    // This mode leaves out rpm, which is unavailable, and also dir, which is hidden. The remaining
    // rows stay.
    EXPECT_EQ(row("dir"), nullptr);
    EXPECT_EQ(row("rpm"), nullptr);
    EXPECT_NE(row("third"), nullptr);
}

TEST_F(VariablesDock, TreeModePlacesRowsUnderTheirStructure) {
    panel.set_tree_mode(true);
    EXPECT_EQ(panel.tree()->sortColumn(), VariableRegistryPanel::NAME);
    QTreeWidgetItem* sum = row("sum");
    // Under its group a row shows just the last part of its path. The edit role keeps the full
    // name, so that a rename starts from motor.speed.total and not from total.
    EXPECT_EQ(sum->text(VariableRegistryPanel::NAME), "total");
    // Calculated variables have a root of their own and are grouped by their path below it, apart
    // from the acquired motor.speed rows.
    EXPECT_EQ(sum->parent(), panel.group("_calculated.motor.speed"));
    EXPECT_EQ(sum->data(VariableRegistryPanel::NAME, VariableRegistryPanel::EDIT_ROLE).toString(), "motor.speed.total");
    // This name has no dot, so there is no path to split and the row hangs directly under the root
    // with its whole name.
    EXPECT_EQ(row("broken")->parent(), panel.group("_calculated"));
    EXPECT_EQ(row("broken")->text(VariableRegistryPanel::NAME), "RPM [motor]");
    EXPECT_EQ(row("rpm")->parent(), panel.group("motor.speed"));
    EXPECT_EQ(row("third")->text(VariableRegistryPanel::NAME), "Third");  // an alias is shown whole
    EXPECT_EQ(row("third")->parent(), panel.group("buf"));
    EXPECT_FALSE(panel.group("motor")->isExpanded());  // folded at first

    // A group sorts by the lowest address beneath it.
    panel.tree()->sortByColumn(VariableRegistryPanel::ADDRESS, Qt::AscendingOrder);
    // A group has no address of its own. Its key is that of rpm, the row beneath it, which lets
    // groups sort among addressed rows.
    EXPECT_EQ(panel.group("motor")->data(VariableRegistryPanel::ADDRESS, SortableTreeItem::SORT_ROLE).toDouble(),
              0x20000010);

    // Opened by hand before filtering, so there is one open and one closed group to restore
    // afterwards.
    panel.group("motor")->setExpanded(true);
    panel.filter_edit()->setText("third");
    // The filter opens the group that holds a match and hides the one without any. This is
    // temporary and must not replace the remembered folds.
    EXPECT_TRUE(panel.group("buf")->isExpanded());
    EXPECT_TRUE(panel.group("motor")->isHidden());
    panel.filter_edit()->clear();
    // Both groups return to their state before the filter: motor was open and buf was closed.
    EXPECT_TRUE(panel.group("motor")->isExpanded());
    EXPECT_FALSE(panel.group("buf")->isExpanded());

    // Expand-all is remembered like the user's folds.
    for (QToolButton* b : panel.findChildren<QToolButton*>()) {
        // The button is found by its label. If no button carried that label nothing would be
        // clicked, and the checks after the refresh would fail.
        if (b->text() == "⊞") b->click();
    }
    // The refresh rebuilds the tree, so a group can be open afterwards only if its state was
    // remembered.
    panel.refresh();
    EXPECT_TRUE(panel.group("buf")->isExpanded());
    EXPECT_TRUE(panel.group("_calculated.motor")->isExpanded());

    // Leaving and re-entering tree mode restores each mode's sort.
    panel.set_tree_mode(false);
    // The flat list has a sort column of its own, which the sorting done in tree mode has not
    // replaced.
    EXPECT_EQ(panel.tree()->sortColumn(), VariableRegistryPanel::ADDRESS);
    panel.set_tree_mode(true);
    // Tree mode started with Name and was switched to Address above. Seeing Address here means
    // that the later choice was kept and not the initial one.
    EXPECT_EQ(panel.tree()->sortColumn(), VariableRegistryPanel::ADDRESS);
    EXPECT_TRUE(panel.group("motor")->isExpanded());
}

TEST_F(VariablesDock, SortingByAddressPutsUnaddressedRowsFirst) {
    QStringList order;
    for (int i = 0; i < panel.tree()->topLevelItemCount(); ++i) {
        // The id is stored on the Name column under its own role. It does not change with the
        // displayed text or an alias.
        order << panel.tree()
                     ->topLevelItem(i)
                     ->data(VariableRegistryPanel::NAME, VariableRegistryPanel::ID_ROLE)
                     .toString();
    }
    // The registry holds seven variables, and the hidden dir is not listed.
    ASSERT_EQ(order.size(), 6);
    // The first three rows are the two calculated variables and the constant, which have no
    // address. Their order among themselves is left open, so only the addressed rows after them
    // are compared.
    EXPECT_EQ(order.mid(3), (QStringList{"rpm", "third", "mem"}));
}

TEST_F(VariablesDock, KindFilterHidesRowsAndGroups) {
    panel.set_tree_mode(true);
    panel.set_kind_filter("constant");
    EXPECT_FALSE(row("gain")->isHidden());
    EXPECT_TRUE(row("rpm")->isHidden());
    // A group with no visible row beneath it is hidden as well, so the filter leaves no empty
    // branches.
    EXPECT_TRUE(panel.group("motor")->isHidden());
    EXPECT_TRUE(panel.group("_calculated")->isHidden());
}

TEST_F(VariablesDock, SelectionIsInDisplayOrderAndSkipsFilteredRows) {
    panel.set_tree_mode(true);
    panel.set_visibility_mode("all");
    panel.filter_edit()->setText("motor.speed");
    QTreeWidgetItem* motor = panel.group("motor");
    // rpm is selected twice, by itself and through its group, and must be returned once. A
    // selected group stands for the rows beneath it.
    select({motor, row("rpm")});
    EXPECT_EQ(panel.selected_ids(), (QStringList{"dir", "rpm"}));
    // mimeData is called with no indexes, so the dragged ids must come from the selection. The
    // caller owns the returned object.
    std::unique_ptr<QMimeData> data(panel.tree()->model()->mimeData({}));
    EXPECT_EQ(decode_channel_ids(data.get()), (QStringList{"dir", "rpm"}));

    panel.filter_edit()->setText("rpm");
    select({motor});
    // The group still contains dir, but the filter hides that row. Passing it on would let Delete
    // remove a variable the user cannot see.
    EXPECT_EQ(panel.selected_ids(), QStringList{"rpm"});
    QSignalSpy deleted(&panel, &VariableRegistryPanel::delete_requested);
    panel.remove_selected_button()->click();
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted[0][0].toStringList(), QStringList{"rpm"});
    panel.tree()->clearSelection();
    panel.remove_selected_button()->click();
    // With nothing selected the button sends no request, so the count stays at 1.
    EXPECT_EQ(deleted.count(), 1);
}

TEST_F(VariablesDock, ContextMenuEntriesFollowKindAndCount) {
    // Lists the ids to select and the complete menu expected for them, in order.
    struct Case {
        std::vector<const char*> ids;
        QStringList expected;
    };
    // These entries are offered for every selection, including an empty one.
    const QStringList head{"Add calculated variable", "Add constant", "Add variable at an address"};
    // A single row gets the edit entry of its kind: the formula for a calculated variable, the
    // symbol for rpm, the address for mem. Two rows get only the entries that work on several, in
    // their plural wording.
    const Case cases[] = {
        {{}, head},
        {{"sum"},
         head + QStringList{"Edit calculated…", "Duplicate calculated…", "Edit value aliases…", "Show dependencies…",
                            "Add to instrument", "New instrument…", "Hide", "Reset name to original", "Delete"}},
        {{"rpm"},
         head + QStringList{"Change symbol…", "Edit value aliases…", "Show dependencies…", "Add to instrument",
                            "New instrument…", "Hide", "Reset name to original", "Delete"}},
        {{"mem"},
         head + QStringList{"Edit address and type…", "Edit value aliases…", "Show dependencies…",
                            "Add to instrument", "New instrument…", "Hide", "Reset name to original", "Delete"}},
        {{"rpm", "dir"},
         head + QStringList{"Add to instrument", "New instrument…", "Hide selected", "Unhide selected",
                            "Reset names to original", "Delete selected"}},
    };
    // dir has no row in the default mode, and the loop uses row(id) without a null check.
    panel.set_visibility_mode("all");
    for (const Case& c : cases) {
        panel.tree()->clearSelection();
        for (const char* id : c.ids) row(id)->setSelected(true);
        // Built again for each case, because the entries depend on the selection at that moment.
        auto menu = panel.build_context_menu();
        EXPECT_EQ(entries(*menu), c.expected) << c.ids.size();
    }
    panel.tree()->clearSelection();
    QSignalSpy from(&panel, &VariableRegistryPanel::new_calc_from_requested);
    menu_action(*panel.build_context_menu(), "Add calculated variable")->trigger();
    ASSERT_EQ(from.count(), 1);
    // Without a selection the request carries an empty list, so the new variable starts with no
    // inputs.
    EXPECT_TRUE(from[0][0].toStringList().isEmpty());
}

TEST_F(VariablesDock, RenameAndStatusClickArriveOnTheNextTurn) {
    QSignalSpy renamed(&panel, &VariableRegistryPanel::rename_requested);
    QSignalSpy toggled(&panel, &VariableRegistryPanel::toggle_active_requested);
    // The main window's answer rebuilds every row: the dock must still be sound.
    QObject::connect(&panel, &VariableRegistryPanel::toggle_active_requested, &panel, [this] { panel.refresh(); });
    panel.commit_rename(row("rpm"), "motor.speed.rpm");  // unchanged: nothing
    // The spaces are kept on purpose in this check: the dock passes the text on as typed and does
    // not trim it.
    panel.commit_rename(row("rpm"), "  Motor speed ");
    panel.click_status(row("rpm"));
    // Nothing may be sent from inside the calls. The receiver can rebuild the rows, and the item
    // that is still being handled would be deleted under the dock.
    EXPECT_EQ(renamed.count(), 0);
    EXPECT_EQ(toggled.count(), 0);
    // Runs the deferred requests, including the refresh connected above.
    QCoreApplication::processEvents();
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed[0][1].toString(), "  Motor speed ");
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_EQ(toggled[0][0].toString(), "rpm");

    panel.set_tree_mode(true);
    // A group has no active state to toggle, so a click on its status cell must not send anything.
    panel.click_status(panel.group("motor"));
    QCoreApplication::processEvents();
    EXPECT_EQ(toggled.count(), 1);
}

TEST_F(VariablesDock, RemoveAllAsksWithTheRegistryCount) {
    std::vector<QString> texts;
    ModalHooks hooks;
    // Stands in for showing the dialog, which would otherwise block the test. It records the
    // question and answers Yes.
    hooks.run_dialog = [&](QDialog& d) {
        auto& box = static_cast<QMessageBox&>(d);
        texts.push_back(box.text());
        box.button(QMessageBox::Yes)->click();
        return 0;
    };
    // The hooks apply for the lifetime of this object, so they end with the test and do not reach
    // others.
    ScopedModalHooks scoped(hooks);
    QSignalSpy removed(&panel, &VariableRegistryPanel::remove_all_requested);
    panel.remove_all_button()->click();
    ASSERT_EQ(texts.size(), 1u);
    // The number comes from the registry: seven variables, although only six rows are listed.
    EXPECT_EQ(texts[0], "Remove all 7 variables from the registry? They will also be removed from every view.");
    EXPECT_EQ(removed.count(), 1);
    // With no registry there is nothing to remove, so the question must not be asked a second
    // time.
    panel.set_registry(nullptr);
    panel.remove_all_button()->click();
    EXPECT_EQ(texts.size(), 1u);
}

TEST_F(VariablesDock, HidingAColumnWidensName) {
    // Both widths are read before the change, since the check at the end needs their sum.
    const int name = panel.tree()->header()->sectionSize(VariableRegistryPanel::NAME);
    const int size = panel.tree()->header()->sectionSize(VariableRegistryPanel::SIZE);
    auto menu = panel.build_header_menu();
    // Name is not offered, because it is the column that takes up the space the others give back.
    EXPECT_EQ(entries(*menu), (QStringList{"Status", "Address", "Type", "Size"}));
    menu_action(*menu, "Size")->setChecked(false);
    EXPECT_TRUE(panel.tree()->header()->isSectionHidden(VariableRegistryPanel::SIZE));
    // Name gains exactly the width of the hidden column, so the columns still fill the view.
    EXPECT_EQ(panel.tree()->header()->sectionSize(VariableRegistryPanel::NAME), name + size);
}

// After a colour-scheme switch the status dots take the new scheme's
// colours. A suite of its own (a process of its own), so that the dock is
// built before any state icon was ever painted, as in the window, where the
// dock exists before its first row does.
QColor status_dot(const VariableRegistryPanel& panel, const char* id) {
    QTreeWidgetItem* row = panel.row(QString::fromUtf8(id));
    // An invalid colour makes the comparison fail with a message, where a null row would crash the
    // test.
    if (!row) return {};
    const QImage image = row->icon(VariableRegistryPanel::STATUS).pixmap(56, 56).toImage();
    // The middle of the image lies inside the dot, away from its blended edge. The position is
    // taken from the image size, so it also holds when the pixmap is scaled for the screen.
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(VariablesDockSchemeSwitch, StatusDotsFollowTheScheme) {
    // The scheme is set before the panel is built, so the first icons are painted in the Dark
    // colours.
    theme_manager().set_theme("Dark");
    VariableRegistryPanel panel;
    panel.resize(420, 500);
    panel.show();
    const auto registry = testing::sample_registry();
    panel.set_registry(registry.get());
    // Stops here if the starting colour is wrong, since the checks after the switch would then
    // prove nothing.
    ASSERT_EQ(status_dot(panel, "rpm"), QColor(DARK_THEME.success));

    theme_manager().set_theme("Light");
    EXPECT_EQ(status_dot(panel, "rpm"), QColor(LIGHT_THEME.success));
    // Switching back catches an icon that was kept from the scheme before.
    theme_manager().set_theme("Dark");
    EXPECT_EQ(status_dot(panel, "rpm"), QColor(DARK_THEME.success));
}

// A calculated variable in error is named in red that reads on the rows in
// every built-in scheme (a fixed red is 2.5:1 on the Dark rows).
TEST(VariablesDockSchemeSwitch, ErrorNamesReadInEveryScheme) {
    VariableRegistryPanel panel;
    panel.show();
    const auto registry = testing::sample_registry();
    panel.set_registry(registry.get());
    for (const Theme& scheme : THEMES) {
        SCOPED_TRACE(scheme.name.toStdString());
        theme_manager().set_theme(scheme.name);
        // Looked up again after each switch, because the rows may have been rebuilt by then.
        QTreeWidgetItem* broken = panel.row("broken");
        ASSERT_NE(broken, nullptr);
        const QColor drawn = broken->foreground(VariableRegistryPanel::NAME).color();
        // Measured against the surface colour of the scheme under test, without help from the
        // function that chose the colour.
        EXPECT_GE(contrast_ratio(drawn, QColor(scheme.surface)), MIN_TEXT_CONTRAST) << drawn.name().toStdString();
        // Contrast alone could be reached with black or white, so the colour must also keep more
        // red than green.
        EXPECT_GT(drawn.red(), drawn.green()) << "still red";
    }
}

}  // namespace
}  // namespace kelvara::ui
