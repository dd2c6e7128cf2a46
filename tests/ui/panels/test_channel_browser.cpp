// The ELF Symbols dock: the tree it builds from a symbol list (groups, array
// ranges, bit-field labels), its registry roll-up, ticks, filter, folds,
// context names, drags and the Add button.
#include "ui/panels/variables/channel_browser.h"

#include "support/log_capture.h"
#include "ui/common/dnd.h"
#include "ui/panels/variables/sortable_item.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDrag>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace kelvara::ui {
namespace {

using kelvara::testing::LogCapture;

// The default size of 4 suits the 32-bit types, so other types pass their own size. Array count
// and bit-field stay at their defaults unless the caller sets them afterwards.
ElfSymbol sym(const std::string& name, SymbolType type, std::uint64_t address, std::int64_t size = 4) {
    ElfSymbol s;
    s.qualified_name = name;
    s.type = type;
    s.address = address;
    s.size_bytes = size;
    return s;
}

// The total size assumes 4-byte elements, which matches the UINT32 elements and 4-byte spacing in
// array_symbols. An array of 250 is therefore 1000 bytes.
ElfSymbol array(const std::string& name, std::int64_t count, std::uint64_t address) {
    ElfSymbol s = sym(name, SymbolType::ARRAY, address, count * 4);
    s.array_count = count;
    return s;
}

// Members before their aggregate, as the parser lists them.
std::vector<ElfSymbol> motor_symbols() {
    // Start bit 3 with a width of 3 covers bits 3 to 5, which the cell test expects as "[3:5]" and
    // as a size of "3/8" byte.
    ElfSymbol field = sym("motor.flags.mode", SymbolType::UINT32, 0x20000010, 4);
    field.bitfield = BitfieldInfo(3, 3);
    return {
        sym("motor.speed.rpm", SymbolType::FLOAT32, 0x20000000),
        sym("motor.speed.dir", SymbolType::INT8, 0x20000004, 1),
        sym("motor.speed", SymbolType::STRUCT, 0x20000000, 8),
        field,
        sym("motor.flags", SymbolType::STRUCT, 0x20000010, 4),
        sym("motor", SymbolType::STRUCT, 0x20000000, 20),
        sym("empty_struct", SymbolType::STRUCT, 0x20000100, 0),
        sym("g_tick", SymbolType::UINT32, 0x20000200),
    };
}

// Elements come first and the array itself last, in the same members-first order as motor_symbols.
// Element i sits at the base address plus 4 * i, so address order and index order agree.
std::vector<ElfSymbol> array_symbols(std::int64_t count, const std::string& name = "buf") {
    std::vector<ElfSymbol> out;
    for (std::int64_t i = 0; i < count; ++i) {
        out.push_back(sym(name + "[" + std::to_string(i) + "]", SymbolType::UINT32, 0x20001000 + 4 * i));
    }
    out.push_back(array(name, count, 0x20001000));
    return out;
}

// Covers direct children only, in their current sorted order. Hidden rows are included because the
// walk goes by child index.
QStringList child_labels(QTreeWidgetItem* item) {
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i) out << item->child(i)->text(ChannelBrowserPanel::NAME);
    return out;
}

// Each test gets a new panel, so ticks, folds and filters never carry over from one test to
// another. The panel is really shown because several tests click, grab pixels or look up rows by
// position.
class SymbolsDock : public ::testing::Test {
protected:
    void SetUp() override {
        panel.resize(420, 600);
        panel.show();
    }
    // Keys are full symbol names, or the array name plus a range label such as "buf[100-199]". The
    // lookup runs on each call, so checks made after a repopulate read the current tree and not an
    // item kept from before.
    QTreeWidgetItem* node(const char* key) const { return panel.node(QString::fromUtf8(key)); }
    // Out of sight: the row or one of its ancestors is hidden.
    bool hidden(const char* key) const {
        // isHidden tells only of the row's own flag, so a child of a hidden group must be found by
        // climbing to the top. Folding does not count as hidden here, and a null node ends the
        // loop at once with false.
        for (const QTreeWidgetItem* item = node(key); item; item = item->parent()) {
            if (item->isHidden()) return true;
        }
        return false;
    }
    // The status is stored as an integer on the registry column, so it is cast back to the enum.
    // The row must exist, since the node is dereferenced unchecked.
    RegistryStatus status(const char* key) const {
        return static_cast<RegistryStatus>(node(key)->data(ChannelBrowserPanel::REGISTRY, STATUS_ROLE).toInt());
    }
    // The rectangle is in viewport coordinates, as the mouse and context menu calls need. A row
    // under a folded parent has no usable rectangle, so tests expand the tree before asking for a
    // nested row.
    QPoint point_of(const char* key) const {
        return panel.tree()->visualItemRect(node(key)).center();
    }
    // Replaces the selection instead of adding to it, so the result does not depend on what was
    // selected before.
    void select(std::initializer_list<const char*> keys) {
        panel.tree()->clearSelection();
        for (const char* k : keys) node(k)->setSelected(true);
    }

    ChannelBrowserPanel panel;
};

// Above 100 elements, the rows go under ranges of 100, with the last range cut to the real end.
// 250 elements end in "[200-249]", and 101 leave a range holding just one element, "[100-100]".
TEST_F(SymbolsDock, LongArraysHangTheirElementsUnderRanges) {
    struct Case {
        std::int64_t count;
        QStringList ranges;
        const char* range_of_100;
    };
    const Case cases[] = {
        {250, {"[0-99]", "[100-199]", "[200-249]"}, "buf[100-199]"},
        {101, {"[0-99]", "[100-100]"}, "buf[100-100]"},
    };
    // The same panel is filled again for each case, so this also checks that a new list replaces
    // the rows of the previous one.
    for (const Case& c : cases) {
        panel.populate_symbols(array_symbols(c.count));
        EXPECT_EQ(child_labels(node("buf")), c.ranges) << c.count;
        EXPECT_EQ(node("buf[100]")->parent(), node(c.range_of_100)) << c.count;
    }
    // Exactly 100 elements is the boundary: no ranges are made and the elements hang directly
    // under the array.
    panel.populate_symbols(array_symbols(100));
    EXPECT_EQ(node("buf")->childCount(), 100);
    EXPECT_EQ(node("buf[99]")->parent(), node("buf"));
}

TEST_F(SymbolsDock, RangesAndElementsSortByIndex) {
    panel.populate_symbols(array_symbols(250));
    // This first check runs in the default address order, before the name sort is requested.
    EXPECT_EQ(child_labels(node("buf")), (QStringList{"[0-99]", "[100-199]", "[200-249]"}));
    panel.tree()->sortByColumn(ChannelBrowserPanel::NAME, Qt::AscendingOrder);
    EXPECT_EQ(child_labels(node("buf")), (QStringList{"[0-99]", "[100-199]", "[200-249]"}));
    // Elements 8 to 11 show the difference between index and text order: compared as text, "[10]"
    // would come before "[8]".
    EXPECT_EQ(child_labels(node("buf[0-99]")).mid(8, 4), (QStringList{"[8]", "[9]", "[10]", "[11]"}));
}

TEST_F(SymbolsDock, CellsCarryTypeSizeAddressAndKeys) {
    // The capture has to exist before the tree is filled, because the message checked below is
    // logged during populate_symbols.
    LogCapture logs;
    panel.populate_symbols(motor_symbols());
    QTreeWidgetItem* field = node("motor.flags.mode");
    EXPECT_EQ(field->text(ChannelBrowserPanel::TYPE), "UINT32 [3:5]");
    EXPECT_EQ(field->text(ChannelBrowserPanel::SIZE), "3/8");
    // The sort role holds the size as a number, 3 / 8 = 0.375, so sorting does not have to compare
    // the text "3/8".
    EXPECT_DOUBLE_EQ(field->data(ChannelBrowserPanel::SIZE, SortableTreeItem::SORT_ROLE).toDouble(), 0.375);
    EXPECT_EQ(field->text(ChannelBrowserPanel::ADDRESS), "0x20000010");
    EXPECT_EQ(field->data(ChannelBrowserPanel::NAME, ChannelBrowserPanel::NAME_ROLE).toString(), "motor.flags.mode");
    EXPECT_EQ(field->text(ChannelBrowserPanel::NAME), "mode");
    EXPECT_EQ(node("motor")->text(ChannelBrowserPanel::TYPE), "STRUCT");
    // Only a row that stands for a selectable symbol carries its full name in this role. The group
    // yields an invalid value, which tells the two kinds apart.
    EXPECT_FALSE(node("motor")->data(ChannelBrowserPanel::NAME, ChannelBrowserPanel::NAME_ROLE).isValid());
    // A container without children shows no tick box; groups and leaves do.
    EXPECT_FALSE(node("empty_struct")->flags() & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(node("empty_struct")->data(ChannelBrowserPanel::NAME, Qt::CheckStateRole).isValid());
    EXPECT_TRUE(node("motor")->flags() & Qt::ItemIsUserCheckable);
    // The four selectable ones are rpm, dir, mode and g_tick. The three groups and the childless
    // struct make up the rest of the eight.
    EXPECT_TRUE(logs.contains("ui.panels.channel_browser", log::Level::Info,
                              "Channel browser: populated 4 selectable channel(s) from 8 symbol(s)"));
    // R first on screen; sorted by address.
    EXPECT_EQ(panel.tree()->header()->logicalIndex(0), ChannelBrowserPanel::REGISTRY);
    EXPECT_EQ(panel.tree()->sortColumn(), ChannelBrowserPanel::ADDRESS);
}

TEST_F(SymbolsDock, RegistryStatusRollsUp) {
    panel.populate_symbols(motor_symbols());
    EXPECT_EQ(status("motor"), RegistryStatus::NOT_IMPORTED);
    // Both leaves of motor.speed are imported but mode is not, so speed counts as complete, flags
    // as not imported, and motor above them as partial.
    panel.set_imported({"motor.speed.rpm", "motor.speed.dir"});
    EXPECT_EQ(status("motor.speed"), RegistryStatus::IMPORTED);
    EXPECT_EQ(status("motor.flags"), RegistryStatus::NOT_IMPORTED);
    EXPECT_EQ(status("motor"), RegistryStatus::PARTIALLY_IMPORTED);
    // A struct without leaves must not pass as imported merely because none of its children is
    // missing.
    EXPECT_EQ(status("empty_struct"), RegistryStatus::NOT_IMPORTED);
    EXPECT_EQ(node("motor")->toolTip(ChannelBrowserPanel::REGISTRY),
              "Partially Imported\nSome child variables are already imported.");
    panel.set_imported({"motor.speed.rpm", "motor.speed.dir", "motor.flags.mode"});
    EXPECT_EQ(status("motor"), RegistryStatus::IMPORTED);
    // The status survives a rebuild of the tree.
    panel.populate_symbols(motor_symbols());
    // No set_imported call follows the rebuild, so the panel has to keep the imported names itself
    // and apply them to the new rows.
    EXPECT_EQ(status("motor"), RegistryStatus::IMPORTED);
}

TEST_F(SymbolsDock, StatusCirclesArePainted) {
    panel.populate_symbols(motor_symbols());
    panel.set_imported({"motor.speed.rpm", "motor.speed.dir"});
    panel.tree()->expandAll();
    // Pending layout and paint events are handled first, so that the row rectangles and the
    // grabbed image belong to the expanded tree.
    QCoreApplication::processEvents();
    const QImage image = panel.tree()->viewport()->grab().toImage();
    auto centre = [&](const char* key) {
        const QRect row = panel.tree()->visualItemRect(node(key));
        // The x position is the middle of the registry column, wherever that column stands on
        // screen, and y is the middle of the row. Together they hit the centre of the status
        // circle.
        const int x = panel.tree()->header()->sectionViewportPosition(ChannelBrowserPanel::REGISTRY) +
                      panel.tree()->header()->sectionSize(ChannelBrowserPanel::REGISTRY) / 2;
        return image.pixelColor(x, row.center().y());
    };
    const QColor green("#2e9e4f");
    // The comparison allows a difference of up to 29 per channel, so small rendering differences
    // do not fail the test.
    EXPECT_LT(std::abs(centre("motor.speed").green() - green.green()), 30);
    EXPECT_LT(std::abs(centre("motor.speed").red() - green.red()), 30);
    EXPECT_NE(centre("g_tick").rgb(), green.rgb());  // a ring: the centre is background
}

TEST_F(SymbolsDock, TickingOneRowOfASelectionTicksTheWholeSelection) {
    std::vector<ElfSymbol> symbols = motor_symbols();
    // The three extra leaves share one address, so the rows must be told apart by name.
    for (const char* extra : {"a", "b", "c"}) symbols.push_back(sym(extra, SymbolType::UINT8, 0x20000300, 1));
    panel.populate_symbols(symbols);
    panel.tree()->expandAll();
    select({"motor.speed", "a", "b", "c", "g_tick"});
    QTreeWidgetItem* a = node("a");
    // The click has to land in the tick box itself, as a click elsewhere on the row would be an
    // ordinary selection click.
    const QRect box = panel.tree()->check_rect(a);
    ASSERT_TRUE(box.isValid());
    QTest::mouseClick(panel.tree()->viewport(), Qt::LeftButton, {}, box.center());
    // The two children of motor.speed are not selected themselves; they are ticked because their
    // selected group is.
    for (const char* key : {"motor.speed", "motor.speed.rpm", "motor.speed.dir", "a", "b", "c", "g_tick"}) {
        EXPECT_EQ(node(key)->checkState(0), Qt::Checked) << key;
    }
    EXPECT_EQ(panel.tree()->selectedItems().size(), 5);  // the press left the selection alone
    // Two of motor's three leaves are ticked at this point, which gives the partial state.
    EXPECT_EQ(node("motor")->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(node("motor.flags")->checkState(0), Qt::Unchecked);

    // Unticking a single unselected leaf updates its ancestors.
    panel.tree()->clearSelection();
    // This ticks the last open leaf from code, without a click or a selection. All three leaves
    // under motor are then ticked, so its state must move from partial to checked.
    node("motor.flags.mode")->setCheckState(0, Qt::Checked);
    EXPECT_EQ(node("motor")->checkState(0), Qt::Checked);
}

TEST_F(SymbolsDock, FilterShowsMatchesAndOpensOnlyAncestorsOfLabelMatches) {
    panel.populate_symbols(motor_symbols());
    panel.filter_edit()->setText("speed");
    EXPECT_FALSE(hidden("motor.speed.rpm"));
    EXPECT_FALSE(hidden("motor.speed.dir"));
    EXPECT_TRUE(hidden("motor.flags"));
    EXPECT_TRUE(hidden("g_tick"));
    // motor opens because its child's label "speed" matches. motor.speed stays folded: its
    // children match only through their full names, not through their labels "rpm" and "dir".
    EXPECT_TRUE(node("motor")->isExpanded());
    EXPECT_FALSE(node("motor.speed")->isExpanded());

    panel.filter_edit()->setText("   ");  // blanks are no filter
    EXPECT_FALSE(panel.filter_active());
    EXPECT_FALSE(hidden("g_tick"));

    // Typing on narrows, deleting widens again.
    for (const char* text : {"m", "mo", "mod", "mo"}) {
        panel.filter_edit()->setText(text);
        EXPECT_FALSE(hidden("motor.flags.mode")) << text;
        // "m" and "mo" match every name under motor, while "mod" leaves only mode. Going back to
        // "mo" must bring rpm back.
        EXPECT_EQ(hidden("motor.speed.rpm"), std::string(text) == "mod") << text;
        EXPECT_TRUE(hidden("g_tick")) << text;
    }

    panel.filter_edit()->setText("SPEED");
    EXPECT_FALSE(hidden("motor.speed.rpm"));
    panel.case_box()->setChecked(true);
    EXPECT_TRUE(hidden("motor.speed.rpm"));
    panel.case_box()->setChecked(false);

    // A row left alone while its group was out of sight is right again once
    // the group shows: each step widens or moves the match elsewhere.
    const struct {
        const char* text;
        std::vector<const char*> seen, unseen;
    } steps[] = {
        {"rpm", {"motor.speed", "motor.speed.rpm"}, {"motor.speed.dir", "motor.flags", "g_tick"}},
        {"flags", {"motor.flags", "motor.flags.mode"}, {"motor.speed", "motor.speed.rpm", "motor.speed.dir"}},
        {"dir", {"motor.speed", "motor.speed.dir"}, {"motor.speed.rpm", "motor.flags", "motor.flags.mode"}},
        {"o", {"motor.speed.rpm", "motor.speed.dir", "motor.flags.mode"}, {"g_tick"}},
        {"", {"motor.speed.rpm", "motor.speed.dir", "motor.flags.mode", "g_tick", "empty_struct"}, {}},
    };
    // The steps build on each other: each starts from the row states the previous filter left
    // behind, so their order is part of the test.
    for (const auto& step : steps) {
        panel.filter_edit()->setText(QString::fromLatin1(step.text));
        for (const char* key : step.seen) EXPECT_FALSE(hidden(key)) << step.text << ": " << key;
        for (const char* key : step.unseen) EXPECT_TRUE(hidden(key)) << step.text << ": " << key;
    }
}

TEST_F(SymbolsDock, FoldsMadeWhileFilteringAreForgotten) {
    panel.populate_symbols(motor_symbols());
    // The spy is attached after the tree is filled, so it counts only the folds made from here on.
    QSignalSpy changed(&panel, &ChannelBrowserPanel::fold_state_changed);
    node("motor")->setExpanded(true);  // the user's fold
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(panel.fold_state().get("motor"), true);

    panel.filter_edit()->setText("rpm");
    // The filter opened motor.speed to show rpm, so this is a real collapse, yet it must neither
    // raise the signal nor enter the fold memory.
    node("motor.speed")->setExpanded(false);  // a fold while filtering
    EXPECT_EQ(changed.count(), 1);
    panel.filter_edit()->clear();
    EXPECT_TRUE(node("motor")->isExpanded());
    EXPECT_FALSE(node("motor.speed")->isExpanded());
    EXPECT_FALSE(panel.fold_state().contains("motor.speed"));

    // Expand-all while filtering retakes the snapshot: clearing keeps it open.
    panel.filter_edit()->setText("rpm");
    panel.expand_button()->click();
    panel.filter_edit()->clear();
    // motor.flags was hidden by "rpm" when the button was pressed, so expand-all has to reach rows
    // that are out of sight too.
    EXPECT_TRUE(node("motor.flags")->isExpanded());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(SymbolsDock, FoldMemorySurvivesRebuildsAndKeepsUnknownGroups) {
    FoldState saved;
    saved.insert_or_assign("motor", true);
    saved.insert_or_assign("gone.group", true);
    // The saved folds are handed over while the tree is still empty, so the panel must hold them
    // and apply them when the rows appear.
    panel.set_fold_state(saved);
    panel.populate_symbols(motor_symbols());
    EXPECT_TRUE(node("motor")->isExpanded());
    EXPECT_FALSE(node("motor.speed")->isExpanded());
    panel.collapse_button()->click();
    EXPECT_FALSE(node("motor")->isExpanded());
    EXPECT_EQ(panel.fold_state().get("motor"), false);
    // Collapse-all records false for the groups in the tree and leaves the entry without a row
    // untouched, so it is still there if that group comes back.
    EXPECT_EQ(panel.fold_state().get("gone.group"), true);
    panel.populate_symbols(motor_symbols());
    EXPECT_FALSE(node("motor")->isExpanded());
}

TEST_F(SymbolsDock, ContextNamesCoverSelectionAndHiddenLeaves) {
    panel.populate_symbols(motor_symbols());
    panel.tree()->expandAll();
    panel.filter_edit()->setText("rpm");
    panel.tree()->expandAll();
    // The row under the point is not selected, so the names come from that row alone. dir is
    // listed although the filter hides it, because a group stands for all its leaves.
    EXPECT_EQ(panel.context_names(point_of("motor.speed")), (QStringList{"motor.speed.rpm", "motor.speed.dir"}));
    panel.filter_edit()->clear();
    panel.tree()->expandAll();
    select({"motor.speed", "motor.speed.rpm", "g_tick"});
    // The clicked row belongs to the selection, so the whole selection counts. rpm is selected and
    // also lies under the selected motor.speed, but is listed just once.
    EXPECT_EQ(panel.context_names(point_of("g_tick")), (QStringList{"motor.speed.rpm", "motor.speed.dir", "g_tick"}));
    // Empty space: no names, no menu.
    const QPoint below(5, panel.tree()->viewport()->height() - 2);
    EXPECT_TRUE(panel.context_names(below).isEmpty());
    EXPECT_EQ(panel.build_context_menu(below), nullptr);
}

TEST_F(SymbolsDock, AddToMenuGroupsInstrumentsByDashboardName) {
    panel.populate_symbols(motor_symbols());
    auto menu = panel.build_context_menu(point_of("g_tick"));
    ASSERT_NE(menu, nullptr);
    QMenu* add_to = menu->actions().front()->menu();
    ASSERT_NE(add_to, nullptr);
    EXPECT_EQ(menu->actions().front()->text(), "Add to…");
    // With no instruments, the submenu still holds one disabled entry, so the user sees why
    // nothing can be chosen.
    ASSERT_EQ(add_to->actions().size(), 1);
    EXPECT_EQ(add_to->actions().front()->text(), "(no instruments)");
    EXPECT_FALSE(add_to->actions().front()->isEnabled());

    panel.set_instruments({{"i1", "Main", "Plot 1"}, {"i2", "", "Table"}, {"i3", "Main", "Plot 2"}});
    menu = panel.build_context_menu(point_of("g_tick"));
    // The submenu has to be fetched again, since the earlier pointer belongs to the menu that was
    // just replaced.
    add_to = menu->actions().front()->menu();
    ASSERT_EQ(add_to->actions().size(), 2);
    EXPECT_EQ(add_to->actions()[0]->text(), "Main");
    EXPECT_EQ(add_to->actions()[1]->text(), "Dashboard");
    QMenu* main = add_to->actions()[0]->menu();
    // i1 and i3 share the dashboard "Main" and land in one submenu although i2 stands between them
    // in the list.
    ASSERT_EQ(main->actions().size(), 2);
    QSignalSpy spy(&panel, &ChannelBrowserPanel::add_to_instrument_requested);
    main->actions()[1]->trigger();
    ASSERT_EQ(spy.count(), 1);
    // The signal carries the symbol names first and then the instrument's id, not its label.
    EXPECT_EQ(spy[0][0].toStringList(), QStringList{"g_tick"});
    EXPECT_EQ(spy[0][1].toString(), "i3");
}

TEST_F(SymbolsDock, AddSendsTickedLeavesEvenWhenFilteredAndClearsTicks) {
    panel.populate_symbols(motor_symbols());
    QSignalSpy spy(&panel, &ChannelBrowserPanel::add_to_registry);
    panel.add_button()->click();
    // With nothing ticked, the button must stay silent instead of sending an empty list.
    EXPECT_EQ(spy.count(), 0);
    node("g_tick")->setCheckState(0, Qt::Checked);
    node("motor.speed")->setCheckState(0, Qt::Checked);
    panel.filter_edit()->setText("rpm");
    ASSERT_TRUE(node("g_tick")->isHidden());
    panel.add_button()->click();
    ASSERT_EQ(spy.count(), 1);
    // The names follow the order of the tree, not the order of ticking: g_tick was ticked first
    // but has the highest address. The filter hides dir and g_tick, and both are still sent.
    EXPECT_EQ(spy[0][0].toStringList(), (QStringList{"motor.speed.rpm", "motor.speed.dir", "g_tick"}));
    // Ticks are cleared on hidden rows and on groups as well, so a second press would not send the
    // same names again.
    for (auto* key : {"g_tick", "motor.speed", "motor", "motor.speed.rpm"}) {
        EXPECT_EQ(node(key)->checkState(0), Qt::Unchecked) << key;
    }
}

TEST_F(SymbolsDock, DraggingStartsASymbolDragInsteadOfSelecting) {
    panel.populate_symbols(motor_symbols());
    panel.tree()->expandAll();
    QStringList dragged;
    QString ghost_label;
    // The runner receives the drag in place of a real drag and drop session, which would wait for
    // user input. It must be in place before the mouse moves, and the variables it writes to are
    // declared before it so that they outlive it.
    ScopedDragRunner runner([&](QDrag& drag) {
        dragged = decode_symbol_names(drag.mimeData());
        EXPECT_EQ(drag.hotSpot(), ghost_hotspot(drag.pixmap()));
    });
    QWidget* viewport = panel.tree()->viewport();
    const QPoint start = point_of("motor.speed");
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    // The event is built by hand so that it reports the left button as held during the move. The
    // 40 pixels are meant to exceed the distance at which a press turns into a drag.
    QMouseEvent move(QEvent::MouseMove, start + QPoint(0, 40), viewport->mapToGlobal(start + QPoint(0, 40)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + QPoint(0, 40));
    // Dragging a group carries the names of its leaves, not the name of the group.
    EXPECT_EQ(dragged, (QStringList{"motor.speed.rpm", "motor.speed.dir"}));
    EXPECT_EQ(panel.tree()->selectedItems().size(), 1);  // the move did not extend the selection
}

TEST_F(SymbolsDock, ElfLabelAndButtons) {
    EXPECT_EQ(panel.elf_label()->text(), "(no ELF loaded)");
    // isHidden asks about the button's own flag and so does not depend on whether its parents are
    // on screen. The button stays hidden until a load action is set.
    EXPECT_TRUE(panel.load_button()->isHidden());
    panel.set_elf_file("C:\\fw\\app.elf", false);
    // The file name is cut from a path with backslashes, which must work on every platform the
    // test runs on. The full path remains available as the tooltip.
    EXPECT_EQ(panel.elf_label()->text(), "app.elf  (not found)");
    EXPECT_EQ(panel.elf_label()->toolTip(), "C:\\fw\\app.elf");
    panel.set_elf_file("/tmp/build/fw.elf");
    EXPECT_EQ(panel.elf_label()->text(), "fw.elf");
    panel.set_elf_file("");
    EXPECT_EQ(panel.elf_label()->text(), "(no ELF loaded)");
    EXPECT_TRUE(panel.elf_label()->toolTip().isEmpty());
    QAction load("Load ELF…");
    panel.set_load_action(&load);
    EXPECT_FALSE(panel.load_button()->isHidden());
    load.setEnabled(false);
    // The button follows later changes of the action, not just its state at the time it was set.
    EXPECT_FALSE(panel.load_button()->isEnabled());
}

TEST(SymbolGhost, LabelNamesOneSymbolOrCountsThem) {
    // The label is the part after the last dot. A name without a dot is kept whole, including its
    // index, and several names are replaced by their count.
    EXPECT_EQ(symbol_ghost_label({"motor.speed"}), "speed");
    EXPECT_EQ(symbol_ghost_label({"arr[3]"}), "arr[3]");
    EXPECT_EQ(symbol_ghost_label({"a", "b", "c"}), "3 variables");
    // The caller owns the encoded data, so it is held in a smart pointer here.
    std::unique_ptr<QMimeData> data(encode_symbol_names({"a", "b"}));
    EXPECT_EQ(data->data(SYMBOL_MIME), QByteArray("a\nb"));
    // Setting the same format again replaces the payload. The doubled and trailing newlines would
    // give empty names if split plainly, and decoding must drop those.
    data->setData(SYMBOL_MIME, QByteArray("a\n\nb\n"));
    EXPECT_EQ(decode_symbol_names(data.get()), (QStringList{"a", "b"}));
}

}  // namespace
}  // namespace kelvara::ui
