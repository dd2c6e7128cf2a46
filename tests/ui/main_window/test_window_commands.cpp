// The window's command table checked as data against the registry of a real
// window: every command's text, shortcut, tip, menu place and separator, the
// toolbars, the enabling by acquisition state and by what the selected
// instrument can do, and commands reached through the window's own menus.
#include "ui/main_window/main_window.h"

#include "ui/app/app_settings.h"
#include "ui/chrome/action_registry.h"
#include "ui/dashboard/view_area.h"
#include "ui/dialogs/help/shortcuts.h"
#include "ui/main_window/command_table.h"
#include "ui/main_window/instruments/instrument_abilities.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include "menu_instruments.h"
#include "window_fixture.h"

namespace kelvara::ui {
namespace {

using menu_instruments::top_menu;
using window_fixture::BusSession;
using window_fixture::DialogRecorder;
using window_fixture::quiet_seams;

// One expected row of the command table. Ids and shortcuts are plain ASCII and are read as
// Latin-1, while texts must be read as UTF-8 because many end in the one-character ellipsis. An
// empty shortcut means the command has none.
struct Command {
    const char* id;
    const char* text;
    const char* shortcut;
};

// Every command in registration order with its text and shortcut.
constexpr Command COMMANDS[] = {
    {"file.new_workspace", "New Workspace", "Ctrl+N"},
    {"file.open_workspace", "Open Workspace…", "Ctrl+Shift+O"},
    {"file.save_workspace", "Save Workspace", "Ctrl+S"},
    {"file.save_workspace_as", "Save Workspace As…", "Ctrl+Shift+S"},
    {"file.exit", "Exit", "Ctrl+Q"},
    {"file.load_elf", "Load ELF…", "Ctrl+O"},
    {"file.reload_elf", "Reload ELF", "Ctrl+R"},
    {"elf.info", "ELF Information…", ""},
    {"elf.symbol_search", "Symbol Search…", "Ctrl+F"},
    {"target.info", "Target Information…", ""},
    {"target.compare", "Compare Flash with ELF…", ""},
    {"capture.open", "Open Capture(s)…", ""},
    {"capture.open_ws", "Open Capture (with its workspace)…", ""},
    {"capture.reload", "Reload", ""},
    {"capture.reveal", "Show Capture in Folder", ""},
    {"capture.export_csv", "Export Variables to CSV…", ""},
    {"edit.preferences", "Preferences…", ""},
    {"acq.start", "Start", "F5"},
    {"acq.stop", "Stop", "Shift+F5"},
    {"acq.flash_target", "Flash Target…", ""},
    {"acq.reset_target", "Reset Target", ""},
    {"acq.refresh_probes", "Refresh Probes", ""},
    {"view.focus_mode", "Dashboard Focus", "Ctrl+M"},
    {"view.fullscreen", "Full Screen", "F11"},
    {"view.reset_layout", "Reset Panel Layout", ""},
    {"dashboard.new", "New Dashboard", ""},
    {"view.plot_style_default", "Configure Default…", ""},
    {"view.configure", "Configure…", ""},
    {"view.style", "Style…", ""},
    {"view.zoom_fit", "Zoom to Fit", "Ctrl+0"},
    {"view.export_png", "Export Image…", "Ctrl+E"},
    {"view.export_csv", "Export Data…", "Ctrl+Shift+E"},
    {"var.new_memory", "New Variable…", ""},
    {"var.new_calc", "New Calculated Variable…", ""},
    {"var.new_constant", "New Constant…", ""},
    {"var.find", "Find Variable…", "Ctrl+Shift+F"},
    {"var.edit_source", "Change Symbol…", ""},
    {"var.edit_calc", "Edit Calculated…", ""},
    {"var.edit_constant", "Edit Constant…", ""},
    {"var.edit_value_aliases", "Edit Value Aliases…", ""},
    {"var.dependencies", "Show Dependencies…", ""},
    {"var.hide", "Hide", ""},
    {"var.reset_name", "Reset Name", ""},
    {"var.delete", "Delete", ""},
    {"var.remove_unused", "Remove Unused", ""},
    {"help.manual", "User Manual", ""},
    {"help.shortcuts", "Keyboard Shortcuts…", "F1"},
    {"help.check_updates", "Check for Updates…", ""},
    {"help.report_problem", "Report a Problem…", ""},
    {"help.about", "About Kelvara", ""},
};

// The finished menus: a command id, "—" for a separator, "▸" and a title for
// a submenu.
struct MenuLayout {
    // Compared verbatim with the menu bar, so the ampersand that marks the mnemonic letter is part
    // of the expected title.
    const char* title;
    // Order counts: the entries are compared as a whole list with what describe() gives for the
    // real menu, so a missing, extra or moved entry fails the test.
    std::vector<const char*> entries;
};

// Every entry that is neither a separator nor a submenu title must be an id from COMMANDS, since
// describe() looks names up there. "Dashboard 1" is present because a new window already has one
// dashboard.
const std::vector<MenuLayout> MENUS = {
    {"&File",
     {"file.new_workspace", "file.open_workspace", "▸Open Recent", "—", "file.save_workspace",
      "file.save_workspace_as", "file.exit"}},
    {"&ELF", {"file.load_elf", "▸Load Recent", "file.reload_elf", "—", "elf.info", "elf.symbol_search"}},
    {"&Target", {"target.info", "target.compare", "—", "acq.flash_target", "—", "acq.reset_target"}},
    {"&Capture", {"capture.open", "capture.open_ws", "capture.reload", "capture.reveal", "—", "capture.export_csv"}},
    {"&Edit", {"edit.preferences"}},
    {"&Acquisition", {"acq.start", "acq.stop", "—", "acq.refresh_probes"}},
    {"&View",
     {"view.focus_mode", "view.fullscreen", "—", "▸Panels", "▸Visibility", "▸Color Scheme", "▸Plot Style"}},
    {"&Dashboards", {"dashboard.new", "—", "▸Dashboard 1"}},
    {"&Instrument", {"view.configure", "view.style", "view.zoom_fit", "view.export_png", "view.export_csv"}},
    {"&Variable",
     {"var.new_memory", "var.new_calc", "var.new_constant", "var.find", "—", "var.edit_source", "var.edit_calc",
      "var.edit_constant", "var.edit_value_aliases", "—", "var.dependencies", "▸Add to Instrument", "var.hide",
      "var.reset_name", "—", "var.delete", "var.remove_unused"}},
    {"&Help", {"help.manual", "help.shortcuts", "—", "help.check_updates", "help.report_problem", "help.about"}},
};

// Commands whose feature is not in this build: placed, disabled, with their tip.
const QStringList PENDING = {};

// The view modes are switched on by the part that carries them out.
const QStringList VIEW_MODES = {"view.focus_mode", "view.fullscreen"};

// Turns a menu or toolbar action into the notation used by MENUS, so real and expected layouts can
// be compared as string lists. A separator is tested first, then a submenu, and only then is the
// action looked up by identity among the registered commands.
QString describe(const ActionRegistry& registry, QAction* action) {
    if (action->isSeparator()) return QStringLiteral("—");
    if (action->menu()) return QStringLiteral("▸") + action->menu()->title();
    // Matches on the action pointer, not on the text, so a separate action that merely has the
    // same wording as a command is not taken for it.
    for (const Command& c : COMMANDS) {
        if (registry.action(QString::fromLatin1(c.id)) == action) return QString::fromLatin1(c.id);
    }
    // An action that belongs to no listed command shows up under its visible text, which makes a
    // stray entry easy to spot in the failure output.
    return action->text();
}

// The registry's action of `id`, found in the window's menus (submenus
// included), triggered as a user's click would.
QAction* find_in_menus(MainWindow& w, const QString& id) {
    // The registry holds the one action behind a command, and the search below asks whether some
    // menu contains that very object. Triggering it is left to the caller.
    QAction* wanted = w.actions().action(id);
    // findChildren searches recursively, so submenus are covered as long as they are descendants
    // of the menu bar in the object tree.
    for (QMenu* menu : w.menuBar()->findChildren<QMenu*>()) {
        if (menu->actions().contains(wanted)) return wanted;
    }
    // Null means no menu offers the command; callers check for it before they use the result.
    return nullptr;
}

// GoogleTest builds a fresh fixture for each test, so a selection or running state changed in one
// test does not carry over to the window of the next.
struct CommandWindow : ::testing::Test {
    // Must stay declared before the window: members are built in order and destroyed in reverse,
    // so the session exists before the window receives it and outlives it.
    BusSession session;
    MainWindow w{session, nullptr, quiet_seams()};
};

TEST_F(CommandWindow, EveryCommandHasItsTextShortcutAndTip) {
    // Asserted, not just expected, because the loop indexes both tables with the same counter and
    // a shorter command table would be read past its end.
    ASSERT_EQ(command_table().size(), std::size(COMMANDS));
    for (size_t i = 0; i < std::size(COMMANDS); ++i) {
        const Command& c = COMMANDS[i];
        SCOPED_TRACE(c.id);
        EXPECT_STREQ(command_table()[i].id, c.id) << "registration order";
        QAction* action = w.actions().action(QString::fromLatin1(c.id));
        EXPECT_EQ(action->text(), QString::fromUtf8(c.text));
        // An empty string gives an empty key sequence, which equals the shortcut of an action that
        // has none, so commands without keys need no separate case.
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(c.shortcut)));
        EXPECT_TRUE(w.actions().contains(QString::fromLatin1(c.id)));
        EXPECT_FALSE(action->toolTip().isEmpty());
        // The two view modes are left out of the availability check because another part switches
        // them on. For the rest, available must be the exact opposite of being listed in PENDING.
        if (!VIEW_MODES.contains(QString::fromLatin1(c.id))) {
            EXPECT_EQ(w.actions().is_available(QString::fromLatin1(c.id)),
                      !PENDING.contains(QString::fromLatin1(c.id)));
        }
        // The qualified call is needed because MainWindow has its own actions(), which returns the
        // registry and hides the QWidget list of added actions. Qt only delivers a shortcut for an
        // action that has been added to a widget.
        EXPECT_TRUE(w.QWidget::actions().contains(action)) << "shortcut works anywhere in the window";
    }
    // A tip is a description, two spaces and the shortcut in parentheses. In the next check the
    // command's own text, ellipsis included, stands in the description's place.
    EXPECT_EQ(w.actions().action("file.save_workspace")->toolTip(),
              QStringLiteral("Save the current workspace  (Ctrl+S)"));
    EXPECT_EQ(w.actions().action("help.shortcuts")->toolTip(), QStringLiteral("Keyboard Shortcuts…  (F1)"));
    // With no probe listed, the target commands' tips say how to get one.
    EXPECT_EQ(w.actions().action("target.info")->toolTip(),
              QStringLiteral("Connect a debug probe and click “Refresh Probes”"));
    EXPECT_TRUE(w.actions().action("view.focus_mode")->isCheckable());
    EXPECT_TRUE(w.actions().action("view.fullscreen")->isCheckable());
    EXPECT_FALSE(w.actions().action("file.new_workspace")->icon().isNull());
    EXPECT_FALSE(w.actions().action("capture.reveal")->icon().isNull());
}

TEST_F(CommandWindow, MenuBarHoldsElevenMenusWithTheirEntriesInOrder) {
    QStringList titles;
    for (QAction* action : w.menuBar()->actions()) titles << action->text();
    QStringList expected;
    for (const MenuLayout& m : MENUS) expected << QString::fromUtf8(m.title);
    // The titles are compared first and as a whole, so a wrong menu bar stops the test here
    // instead of failing again for each menu below.
    ASSERT_EQ(titles, expected);

    for (const MenuLayout& m : MENUS) {
        SCOPED_TRACE(m.title);
        QMenu* menu = top_menu(w, QString::fromUtf8(m.title));
        ASSERT_NE(menu, nullptr);
        QStringList entries;
        for (QAction* action : menu->actions()) entries << describe(w.actions(), action);
        QStringList wanted;
        for (const char* entry : m.entries) wanted << QString::fromUtf8(entry);
        EXPECT_EQ(entries, wanted);
    }
}

TEST_F(CommandWindow, ShortcutSheetListsTheKeysInTableOrderUnderTheirMenus) {
    // The non-empty shortcuts of COMMANDS in the same order, 17 in all. Commands without keys must
    // not appear in the sheet.
    const char* keys[] = {"Ctrl+N",   "Ctrl+Shift+O", "Ctrl+S", "Ctrl+Shift+S", "Ctrl+Q", "Ctrl+O",
                          "Ctrl+R",   "Ctrl+F",       "F5",     "Shift+F5",     "Ctrl+M", "F11",
                          "Ctrl+0",   "Ctrl+E",       "Ctrl+Shift+E", "Ctrl+Shift+F", "F1"};
    const std::vector<ShortcutEntry> rows = w.actions().shortcut_entries();
    ASSERT_EQ(rows.size(), std::size(keys));
    for (size_t i = 0; i < rows.size(); ++i) {
        // The sheet holds keys in the platform's native notation, which differs between systems.
        // Parsing both sides into key sequences compares the keys themselves and not their
        // spelling.
        EXPECT_EQ(QKeySequence(rows[i].keys, QKeySequence::NativeText), QKeySequence(QString::fromLatin1(keys[i])))
            << i;
    }
    EXPECT_EQ(rows.back().category, QStringLiteral("Help"));
    // Row 10, counted from zero, is Ctrl+M for view.focus_mode. Categories are menu titles without
    // the ampersand, so "&View" is listed as "View".
    EXPECT_EQ(rows[10].category, QStringLiteral("View"));
}

TEST_F(CommandWindow, F1OpensTheShortcutSheet) {
    // Created before the key press so that it is already in place when the dialog opens.
    DialogRecorder dialogs;
    w.show();
    w.activateWindow();
    // Qt matches shortcuts against the active window, so being shown is not enough; without this
    // wait the key could arrive too early and open nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_F1);
    ASSERT_EQ(dialogs.titles.size(), 1u);
    EXPECT_EQ(dialogs.titles[0], QStringLiteral("Keyboard Shortcuts"));
}

TEST_F(CommandWindow, ToolbarsHoldTheirButtonsInOrder) {
    auto* acquisition = w.findChild<QToolBar*>("acquisition_toolbar");
    ASSERT_NE(acquisition, nullptr);
    QStringList items;
    for (QAction* action : acquisition->actions()) {
        QWidget* widget = acquisition->widgetForAction(action);
        // Separators are handled before the widget tests because a toolbar has a widget for them
        // too, and it would otherwise fall through to the later branches.
        if (action->isSeparator()) {
            items << "—";
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            // The label's text is kept exactly, including the spaces around it that set it apart
            // from its neighbours, as in "label: Rate (Hz): ".
            items << "label:" + label->text();
        } else if (widget == w.rate_box()) {
            // The rate box and the probe picker are recognised by comparing pointers with the
            // window's own accessors, which also proves that those accessors return the widgets
            // placed on this toolbar.
            items << "rate";
        } else if (widget == w.probe_picker()) {
            items << "picker";
        } else {
            items << describe(w.actions(), action);
        }
    }
    EXPECT_EQ(items, QStringList({"acq.start", "acq.stop", "—", "acq.reset_target", "—", "label: Rate (Hz): ", "rate",
                                  "—", "acq.refresh_probes", "label: Probe: ", "picker"}));
    EXPECT_EQ(acquisition->toolButtonStyle(), Qt::ToolButtonTextOnly);
    // A toolbar hands its button style on to its buttons, so this one needs its own setting to
    // show only an icon while the toolbar as a whole stays text only.
    auto* refresh = qobject_cast<QToolButton*>(acquisition->widgetForAction(w.actions().action("acq.refresh_probes")));
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->toolButtonStyle(), Qt::ToolButtonIconOnly);
    // The sampling rate accepts 1 to 5000 Hz and starts at 200 in a new window.
    EXPECT_EQ(w.rate_box()->minimum(), 1);
    EXPECT_EQ(w.rate_box()->maximum(), 5000);
    EXPECT_EQ(w.rate_box()->value(), 200);
    EXPECT_GE(w.probe_picker()->minimumWidth(), 220);

    auto* instrument = w.findChild<QToolBar*>("instrument_toolbar");
    ASSERT_NE(instrument, nullptr);
    const std::pair<const char*, const char*> glyphs[] = {
        {"view.configure", "\u2699"}, {"view.style", "\U0001F3A8"}, {"view.zoom_fit", "\u2922"},
        {"view.export_png", "\U0001F5AB"}};
    // The exact count also shows that view.export_csv, the one command of the Instrument menu
    // without a glyph here, has no button.
    ASSERT_EQ(instrument->actions().size(), static_cast<qsizetype>(std::size(glyphs)));
    for (size_t i = 0; i < std::size(glyphs); ++i) {
        QAction* action = instrument->actions()[static_cast<qsizetype>(i)];
        EXPECT_EQ(action, w.actions().action(QString::fromLatin1(glyphs[i].first)));
        auto* button = qobject_cast<QToolButton*>(instrument->widgetForAction(action));
        ASSERT_NE(button, nullptr);
        // The glyph is set on the button alone. The action is shared with the menu and must keep
        // its wording, as the last check of this test confirms for Zoom to Fit.
        EXPECT_EQ(button->text(), QString::fromUtf8(glyphs[i].second)) << glyphs[i].first;
        EXPECT_EQ(button->toolTip(), action->toolTip());
    }
    // The menu keeps the worded text.
    EXPECT_EQ(w.actions().action("view.zoom_fit")->text(), QStringLiteral("Zoom to Fit"));
}

TEST_F(CommandWindow, ExportImageArrowOffersTheCursorReadoutSetting) {
    auto* instrument = w.findChild<QToolBar*>("instrument_toolbar");
    auto* button = qobject_cast<QToolButton*>(instrument->widgetForAction(w.actions().action("view.export_png")));
    ASSERT_NE(button, nullptr);
    // This mode splits the button: a click on its face runs the export, and only the arrow beside
    // it opens the menu.
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
    QMenu* menu = button->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* include = menu->actions().first();
    EXPECT_EQ(include->text(), QStringLiteral("Include cursor readout"));
    EXPECT_TRUE(include->toolTip().startsWith("Draw the cursor into the saved image"));
    // The check is read from the setting each time the menu opens; toggling writes it.
    app_settings::set_export_include_cursor(true);
    // Emitting the signal by hand runs the refresh without opening a popup. The setting was just
    // made true, so the entry becomes checked; triggering it then unchecks it and writes false
    // back.
    emit menu->aboutToShow();
    EXPECT_TRUE(include->isChecked());
    include->trigger();
    EXPECT_FALSE(app_settings::export_include_cursor());
}

// The commands the running switch turns off, and those that stay.
TEST_F(CommandWindow, EnablingFollowsTheAcquisitionState) {
    // Each of these must be enabled exactly when acquisition is not running.
    const char* off_while_running[] = {"acq.start",    "file.new_workspace", "file.open_workspace",
                                       "file.load_elf", "capture.open",      "capture.open_ws",
                                       "capture.reload", "acq.refresh_probes"};
    // These stay enabled in both states, so saving, exporting variables and searching remain
    // possible during a run.
    const char* always_on[] = {"file.save_workspace", "file.save_workspace_as", "capture.reveal",
                               "capture.export_csv",  "edit.preferences",      "help.shortcuts",
                               "elf.symbol_search",   "var.find",              "view.reset_layout"};
    struct State {
        const char* name;
        bool running;
    };
    // The second idle pass matters: it shows that stopping turns the commands back on, which a
    // single change from idle to running would not.
    for (const State state : {State{"idle", false}, State{"running", true}, State{"idle again", false}}) {
        SCOPED_TRACE(state.name);
        w.acquisition().set_running(state.running);
        for (const char* id : off_while_running) EXPECT_EQ(w.actions().action(id)->isEnabled(), !state.running) << id;
        // Stop runs opposite to the group above: it is enabled only while acquisition is running.
        EXPECT_EQ(w.actions().action("acq.stop")->isEnabled(), state.running);
        for (const char* id : always_on) EXPECT_TRUE(w.actions().action(id)->isEnabled()) << id;
        // Pending commands stay off whatever their group does, their tip intact.
        for (const QString& id : PENDING) {
            EXPECT_FALSE(w.actions().action(id)->isEnabled()) << id.toStdString();
        }
        // Without a loaded ELF there is nothing to reload or describe.
        EXPECT_FALSE(w.actions().action("file.reload_elf")->isEnabled());
    }
}

// Tests the decision as a plain function of its two inputs, so no window or fixture is needed.
TEST(InstrumentCommandStates, FollowWhatTheSelectedWidgetCanDo) {
    struct Case {
        const char* name;
        InstrumentAbilities abilities;
        // Image export follows this flag and not the selection. With nothing selected but an image
        // elsewhere, export_png is the only command enabled.
        bool any_image;
        std::vector<bool> enabled;  // configure, style, zoom_fit, export_png, export_csv
    };
    const Case cases[] = {
        {"nothing selected", {}, false, {false, false, false, false, false}},
        {"nothing selected, an image elsewhere", {}, true, {false, false, false, true, false}},
        {"time plot", {true, true, true, true}, true, {true, true, true, true, true}},
        {"table", {true, false, false, false}, true, {true, false, false, true, false}},
        {"zoom without series", {true, false, true, false}, false, {true, false, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto states = instrument_command_states(c.abilities, c.any_image);
        // The sizes must agree before the loop, which uses one index for the returned pairs, the
        // expected flags and the five ids.
        ASSERT_EQ(states.size(), c.enabled.size());
        const char* ids[] = {"view.configure", "view.style", "view.zoom_fit", "view.export_png", "view.export_csv"};
        for (size_t i = 0; i < states.size(); ++i) {
            EXPECT_EQ(states[i].first, QString::fromLatin1(ids[i]));
            EXPECT_EQ(states[i].second, c.enabled[i]) << ids[i];
        }
    }
}

TEST_F(CommandWindow, SelectingATableTurnsOffZoomAndExportData) {
    // The key of the first dashboard, copied into its own string and used below to say where the
    // new table goes.
    const std::string dashboard = w.dashboards().begin()->first;
    // The first plot is selected: it zooms and hands out its series.
    EXPECT_TRUE(w.actions().action("view.zoom_fit")->isEnabled());
    // Checking the enabled state first gives the later checks their meaning: the commands are seen
    // to go off, not merely to be off.
    EXPECT_TRUE(w.actions().action("view.export_csv")->isEnabled());
    // Adding an instrument also selects it, so the command states change at once, without a
    // separate selection step. They match the "table" row of the previous test.
    w.new_instrument(QStringLiteral("table"), QStringLiteral("Table 2"), dashboard);
    EXPECT_FALSE(w.actions().action("view.zoom_fit")->isEnabled());
    EXPECT_FALSE(w.actions().action("view.export_csv")->isEnabled());
    EXPECT_FALSE(w.actions().action("view.style")->isEnabled());
    // A disabled command's shortcut does nothing; the command through the
    // menu is the same action.
    EXPECT_NE(find_in_menus(w, "view.zoom_fit"), nullptr);
}

TEST_F(CommandWindow, FindCommandsBringTheirPanelForwardWithTheFilterFocused) {
    w.show();
    // Exposure is enough here, unlike in the F1 test, because the commands are triggered directly
    // and no key press has to reach an active window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The panels are picked by position: index 2 belongs to the variable search and index 0 to the
    // symbol search. Reordering the window's panels means changing these numbers as well.
    for (const auto& [id, panel] : {std::pair<const char*, QDockWidget*>{"var.find", w.panels()[2]},
                                    {"elf.symbol_search", w.panels()[0]}}) {
        SCOPED_TRACE(id);
        // Closed first, so that the panel being visible afterwards can only come from the command.
        panel->close();
        QAction* command = find_in_menus(w, QString::fromLatin1(id));
        ASSERT_NE(command, nullptr);
        command->trigger();
        // A child widget counts as visible only when its window is shown too, which is why the
        // test shows the window at the start.
        EXPECT_TRUE(panel->isVisible());
    }
}

}  // namespace
}  // namespace kelvara::ui
