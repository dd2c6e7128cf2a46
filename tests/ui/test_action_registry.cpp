// Commands declared once: their actions, menus, toolbar, enabling groups and
// the rows of the shortcut sheet; and the menu whose checkable submenu rows
// toggle on click.
#include "ui/chrome/action_registry.h"

#include "shared/program/errors.h"
#include "ui/chrome/menus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

namespace kelvara::ui {
namespace {

// Fills in just the id, text and menu and leaves every other field at its ActionSpec default, so
// each test sets by hand only the fields it is about. Leaving out the menu gives a command that no
// menu shows.
ActionSpec command(const QString& id, const QString& text, const QString& menu = {}) {
    ActionSpec spec;
    spec.id = id;
    spec.text = text;
    spec.menu = menu;
    return spec;
}

// Flattens an action list to strings with "|" for a separator, so one comparison checks order,
// labels and separators together. The text is taken as stored, which is why expectations keep the
// mnemonic, as in "&File".
QStringList texts(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions) out.append(a->isSeparator() ? QStringLiteral("|") : a->text());
    return out;
}

TEST(PlainLabel, StripsMnemonicsTrailingDotsAndSpace) {
    const std::pair<QString, QString> cases[] = {
        {"Open Workspace\u2026", "Open Workspace"}, {"&File", "File"},
        {"Save && Close", "Save & Close"},          {"E&xport...", "Export"},
        {"  &Help  ", "Help"},                      {"Fit\u2026.", "Fit"},
        {"&&&Both", "&Both"},                       {"", ""},
    };
    for (const auto& [text, label] : cases) EXPECT_EQ(plain_label(text), label) << text.toStdString();
}

class ActionRegistryTest : public ::testing::Test {
protected:
    // Must be declared before registry_, which takes its address. Members are destroyed in reverse
    // order, so the window also outlives the registry.
    QMainWindow window_;
    ActionRegistry registry_{&window_};
};

TEST_F(ActionRegistryTest, RegisterBuildsTheActionWithTipAndShortcut) {
    int calls = 0;
    ActionSpec spec = command("file.save_as", "Save Workspace &As\u2026", "&File");
    spec.shortcut = "Ctrl+Shift+S";
    spec.callback = [&] { ++calls; };
    QAction* save_as = registry_.register_action(spec);
    ActionSpec start = command("acq.start", "&Start", "&Acquisition");
    start.shortcut = "F5";
    start.tip = "Start acquisition for the selected channels";
    start.checkable = true;
    QAction* start_action = registry_.register_action(start);

    EXPECT_EQ(save_as->parent(), &window_);
    EXPECT_TRUE(window_.actions().contains(save_as));
    // With no tip set, the tooltip falls back to the text exactly as written, mnemonic and
    // ellipsis included, followed by two spaces and the keys in parentheses. When a tip is set, as
    // for acq.start below, it takes the place of the text.
    EXPECT_EQ(save_as->toolTip(), "Save Workspace &As\u2026  (Ctrl+Shift+S)");
    EXPECT_EQ(save_as->statusTip(), save_as->toolTip());
    EXPECT_EQ(start_action->toolTip(), "Start acquisition for the selected channels  (F5)");
    EXPECT_EQ(save_as->shortcut(), QKeySequence("Ctrl+Shift+S"));
    EXPECT_TRUE(start_action->isCheckable());
    save_as->trigger();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(registry_.action("acq.start"), start_action);
    // The stored spec keeps the tip as it was given; the keys are appended only to the tooltip of
    // the action.
    EXPECT_EQ(registry_.spec("acq.start").tip, start.tip);
    // An unknown id is an error for both lookups rather than a null result.
    EXPECT_THROW(registry_.action("acq.stop"), ValueError);
    EXPECT_THROW(registry_.spec("acq.stop"), ValueError);
}

TEST_F(ActionRegistryTest, DuplicateIdIsRefusedAndTheFirstStays) {
    QAction* first = registry_.register_action(command("file.open", "Open", "&File"));
    // Caught by hand instead of with EXPECT_THROW because the message, which names the offending
    // id, is part of what is checked.
    try {
        registry_.register_action(command("file.open", "Other", "&Edit"));
        FAIL() << "no error";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "duplicate action id: file.open");
    }
    EXPECT_EQ(registry_.action("file.open"), first);
    EXPECT_EQ(registry_.spec("file.open").text, "Open");
    // The refused command asked for "&Edit". Its absence here, and the single action on the window
    // below, show that a duplicate is turned down before it leaves any trace in the registry or
    // the window.
    EXPECT_EQ(registry_.menu_order(), QStringList{"&File"});
    EXPECT_EQ(window_.actions().size(), 1);
}

// A menu takes its place on the bar when it is first mentioned, by a command or by reserve_menu.
// Here that gives File, View, Acquisition, even though View is still empty and File receives
// another command after View was reserved.
TEST_F(ActionRegistryTest, MenusAndToolbarFollowRegistrationAndSeparators) {
    ActionSpec open = command("file.open", "Open", "&File");
    open.separator_before = true;  // first in its menu: no separator
    open.toolbar = true;
    open.separator_before = true;  // and first on the toolbar
    registry_.register_action(open);
    registry_.register_action(command("file.save", "Save", "&File"));
    registry_.reserve_menu("&View");  // a menu filled later takes its place now
    ActionSpec quit = command("file.quit", "Quit", "&File");
    quit.separator_before = true;
    registry_.register_action(quit);
    ActionSpec start = command("acq.start", "Start", "&Acquisition");
    start.toolbar = true;
    // Separators are decided separately for each place. Start comes first in the Acquisition menu,
    // so no line is drawn there, but on the toolbar it follows Open and gets one.
    start.separator_before = true;
    registry_.register_action(start);
    ActionSpec stop = command("acq.stop", "Stop", "&Acquisition");
    stop.toolbar = true;
    registry_.register_action(stop);
    registry_.register_action(command("edit.hidden", "Hidden"));  // no menu

    EXPECT_EQ(registry_.menu("&File"), nullptr);  // not built yet
    QMenuBar bar;
    registry_.build_menus(&bar);
    EXPECT_EQ(texts(bar.actions()), (QStringList{"&File", "&View", "&Acquisition"}));
    EXPECT_EQ(texts(registry_.menu("&File")->actions()), (QStringList{"Open", "Save", "|", "Quit"}));
    EXPECT_EQ(texts(registry_.menu("&Acquisition")->actions()), (QStringList{"Start", "Stop"}));
    EXPECT_TRUE(registry_.menu("&View")->actions().isEmpty());
    // Before build_menus the lookup gave null; once the bar exists, asking for an unknown menu
    // adds it after the others. Asking again returns the same menu, as the pointer comparison
    // below checks.
    QMenu* help = registry_.menu("&Help");  // created at the end on demand
    help->addAction("About");
    EXPECT_EQ(texts(bar.actions()), (QStringList{"&File", "&View", "&Acquisition", "&Help"}));
    EXPECT_EQ(registry_.menu("&Help"), help);

    QToolBar toolbar;
    registry_.build_toolbar(&toolbar);
    EXPECT_EQ(texts(toolbar.actions()), (QStringList{"Open", "|", "Start", "Stop"}));
}

// About belongs to no group, so it stays enabled through every switch. The second half swaps the
// two groups, showing that each switch reaches its own commands and that a disabled command can
// come back.
TEST_F(ActionRegistryTest, GroupsSwitchOnlyTheirOwnCommands) {
    ActionSpec start = command("acq.start", "Start");
    start.group = "idle";
    ActionSpec stop = command("acq.stop", "Stop");
    stop.group = "running";
    registry_.register_action(start);
    registry_.register_action(stop);
    registry_.register_action(command("help.about", "About"));
    registry_.set_group_enabled("running", false);
    EXPECT_TRUE(registry_.action("acq.start")->isEnabled());
    EXPECT_FALSE(registry_.action("acq.stop")->isEnabled());
    EXPECT_TRUE(registry_.action("help.about")->isEnabled());
    registry_.set_group_enabled("idle", false);
    registry_.set_group_enabled("running", true);
    EXPECT_FALSE(registry_.action("acq.start")->isEnabled());
    EXPECT_TRUE(registry_.action("acq.stop")->isEnabled());
    EXPECT_TRUE(registry_.action("help.about")->isEnabled());
}

// A command without its feature is placed but stays off through group
// switches until a handler is attached; then it follows its group.
TEST_F(ActionRegistryTest, UnavailableCommandStaysOffUntilAHandlerIsAttached) {
    ActionSpec flash = command("acq.flash_target", "Flash Target\u2026", "&Target");
    flash.group = "idle";
    flash.tip = "Program the loaded ELF";
    flash.available = false;
    QAction* action = registry_.register_action(flash);
    EXPECT_FALSE(action->isEnabled());
    EXPECT_EQ(action->toolTip(), QStringLiteral("Program the loaded ELF"));
    // Neither the group switch nor the direct one may enable a command that has no handler, so
    // both are tried.
    registry_.set_group_enabled("idle", true);
    registry_.set_enabled("acq.flash_target", true);
    EXPECT_FALSE(action->isEnabled());

    // The group is switched off before attaching so that the two conditions can be told apart: the
    // handler makes the command available, but the action turns on only once the group does too.
    registry_.set_group_enabled("idle", false);
    int calls = 0;
    registry_.attach("acq.flash_target", [&] { ++calls; });
    EXPECT_TRUE(registry_.is_available("acq.flash_target"));
    EXPECT_FALSE(action->isEnabled()) << "its group is off";
    registry_.set_group_enabled("idle", true);
    EXPECT_TRUE(action->isEnabled());
    // QAction ignores trigger while disabled, so the count also confirms that the action really is
    // on, besides reaching the attached handler.
    action->trigger();
    EXPECT_EQ(calls, 1);
    // A handler can be attached once; a second attempt is refused instead of replacing the first.
    EXPECT_THROW(registry_.attach("acq.flash_target", [] {}), ValueError);
}

// The heading of a row is the category if one is set, otherwise the menu, otherwise "Other". So
// Cut is listed under Clipboard although its menu is Edit, and the command without a menu lands in
// Other. Labels and headings lose their mnemonics and trailing dots.
TEST_F(ActionRegistryTest, ShortcutEntriesListCommandsWithKeysInOrder) {
    ActionSpec save_as = command("file.save_as", "Save Workspace As\u2026", "&File");
    save_as.shortcut = "Ctrl+Shift+S";
    ActionSpec cut = command("edit.cut", "Cu&t", "&Edit");
    cut.shortcut = "Ctrl+X";
    cut.tip = "Cut the selection";
    cut.category = "&Clipboard";
    ActionSpec loose = command("view.next", "Next Tab");
    loose.shortcut = "Ctrl+Tab";
    registry_.register_action(save_as);
    registry_.register_action(command("file.close", "Close", "&File"));  // no keys: no row
    registry_.register_action(cut);
    registry_.register_action(loose);
    // Fields run id, label, keys, tip, heading. The tip is the one from the spec, so it stays
    // empty for a command without one, unlike the tooltip, which falls back to the text.
    const std::vector<ShortcutEntry> expected = {
        {"file.save_as", "Save Workspace As", "Ctrl+Shift+S", "", "File"},
        {"edit.cut", "Cut", "Ctrl+X", "Cut the selection", "Clipboard"},
        {"view.next", "Next Tab", "Ctrl+Tab", "", "Other"},
    };
    EXPECT_EQ(registry_.shortcut_entries(), expected);
    // The sheet shows the keys that really fire.
    registry_.action("edit.cut")->setShortcut(QKeySequence("Shift+Del"));
    // Clearing the keys removes the whole row. Three rows become two, and Cut, still second in
    // registration order, is rows[1] with its new keys.
    registry_.action("view.next")->setShortcut(QKeySequence());
    const auto rows = registry_.shortcut_entries();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].keys, "Shift+Del");
}

// A checkable row that owns a submenu, in a menu hanging from another menu.
class CheckableSubmenuTest : public ::testing::Test {
protected:
    // Both menus are opened, parent first, so that a click has a real chain to close. The wait
    // matters because the tests aim at row positions on screen; if it fails, the fatal assertion
    // in SetUp keeps the test body from running.
    void SetUp() override {
        top_.addMenu(&menu_);
        row_ = menu_.addMenu(&sub_);
        row_->setCheckable(true);
        other_ = menu_.addMenu(&sub2_);
        other_->setCheckable(true);
        top_.popup({0, 0});
        menu_.popup({10, 10});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu_));
    }
    // actionGeometry is relative to menu_, the same coordinates QTest expects for events sent to
    // that widget.
    QPoint centre(QAction* a) const { return menu_.actionGeometry(a).center(); }

    // The order of these members matters: menu_ is a child of top_, and reverse destruction
    // removes it first, so the parent no longer has it among the children it would delete.
    QMenu top_{"Top"};
    CheckableSubmenuMenu menu_{"Visibility", &top_};
    QMenu sub_{"Dashboard 1"};
    QMenu sub2_{"Dashboard 2"};
    // These are the menu actions of sub_ and sub2_, which own them; the fixture just borrows the
    // pointers.
    QAction* row_ = nullptr;
    QAction* other_ = nullptr;
};

TEST_F(CheckableSubmenuTest, ClickTogglesTheRowAndClosesTheChain) {
    // The spy counts changes over the whole click. One signal means press and release together
    // toggle once; two would leave the row back where it started.
    QSignalSpy toggled(row_, &QAction::toggled);
    QTest::mousePress(&menu_, Qt::LeftButton, {}, centre(row_));
    QTest::mouseRelease(&menu_, Qt::LeftButton, {}, centre(row_));
    EXPECT_TRUE(row_->isChecked());
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_FALSE(menu_.isVisible());
    EXPECT_FALSE(top_.isVisible());
}

TEST_F(CheckableSubmenuTest, PressOnOneRowReleaseOnAnotherTogglesNothing) {
    QTest::mousePress(&menu_, Qt::LeftButton, {}, centre(row_));
    // Both rows are checkable, so either could have toggled. Neither does, because a toggle needs
    // the press and the release on the same row. This release must also clear the remembered
    // press, or the lone release on row_ further down would count as a click.
    QTest::mouseRelease(&menu_, Qt::LeftButton, {}, centre(other_));
    EXPECT_FALSE(row_->isChecked());
    EXPECT_FALSE(other_->isChecked());
    // A release that arrives without a press on the row (a drag out of a submenu).
    QTest::mouseRelease(&menu_, Qt::LeftButton, {}, centre(row_));
    EXPECT_FALSE(row_->isChecked());
    // A disabled row never toggles.
    row_->setEnabled(false);
    QTest::mousePress(&menu_, Qt::LeftButton, {}, centre(row_));
    QTest::mouseRelease(&menu_, Qt::LeftButton, {}, centre(row_));
    EXPECT_FALSE(row_->isChecked());
}

}  // namespace
}  // namespace kelvara::ui
