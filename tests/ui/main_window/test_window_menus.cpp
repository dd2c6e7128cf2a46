// The menus whose entries are data: View ▸ Panels with the side panels' own
// toggles, View ▸ Visibility built from the dashboard docks' toggles, the
// Color Scheme and Plot Style submenus, the Dashboards menu and the Variable
// menu's states; and the dialogs the window's commands open (Preferences,
// the colour-scheme editor, the plot style, Properties).
#include "ui/main_window/main_window.h"

#include "shared/text/number_format.h"
#include "support/isolated_settings.h"
#include "ui/app/app_settings.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dialogs/configure/properties_dialog.h"
#include "ui/dialogs/preferences/preferences_dialog.h"
#include "ui/main_window/elf_variables/variable_menu_state.h"
#include "ui/main_window/view/preferences_apply.h"
#include "ui/panels/variables/variable_registry.h"
#include "ui/theme/theme_manager.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include "menu_instruments.h"
#include "window_fixture.h"

namespace kelvara::ui {
namespace {

using menu_instruments::top_menu;
using window_fixture::BusSession;
using window_fixture::DialogRecorder;
using window_fixture::quiet_seams;

// Matches the exact title, mnemonic ampersand included, and looks only one level deep. The menu()
// test comes first because plain rows and separators carry no menu.
QMenu* submenu(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions()) {
        if (action->menu() && action->menu()->title() == title) return action->menu();
    }
    return nullptr;
}

// Compares the full row text and returns the first match. A plain literal holding "…" still
// matches, because QString reads a char string as UTF-8.
QAction* entry(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

// Flattens a menu into its row texts, in order. Separators become "—", so one list comparison also
// pins where the groups are divided.
QStringList texts(QMenu* menu) {
    QStringList out;
    for (QAction* action : menu->actions()) out << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return out;
}

// Runs the next modal dialog through `answer` (its result is the dialog's).
struct DialogAnswer {
    // The hook lambda keeps `this`, so the object must stay where it was built while the hooks are
    // installed. Tests below hold several of these in one scope and count on the newest one
    // answering.
    explicit DialogAnswer(std::function<int(QDialog&)> answer)
        : hooks{ModalHooks{[this, answer](QDialog& d) {
                               // Recorded before `answer` runs, so the list holds the title the
                               // dialog opened with even if the answer changes its fields.
                               titles.push_back(d.windowTitle());
                               return answer(d);
                           },
                           {}, {}, {}, {}}} {}
    // Declared ahead of `hooks` because members are built in order and destroyed in reverse: the
    // list the hook writes to exists before the hook and outlives it.
    std::vector<QString> titles;
    ScopedModalHooks hooks;
};

// Member order matters here. The isolated settings are in place before the session and window are
// built, and the window is destroyed before the session it was given. GoogleTest builds a new
// fixture for each test, so a test starts with its own window.
struct MenuWindow : ::testing::Test {
    testing::IsolatedSettings settings;
    BusSession session;
    MainWindow w{session, nullptr, quiet_seams()};
    QMenu* view() { return top_menu(w, QStringLiteral("&View")); }
};

// The side panels are rows after "Plots", in the order of w.panels(): "ELF Symbols" is index 0,
// "Workspace Explorer" 1 and "Variables" 2. The test closes a panel directly, then checks that its
// menu row noticed and can reopen it.
TEST_F(MenuWindow, PanelsMenuBringsBackAPanelClosedWithItsTab) {
    QMenu* panels = submenu(view(), QStringLiteral("Panels"));
    ASSERT_NE(panels, nullptr);
    EXPECT_EQ(texts(panels), QStringList({"Reset Panel Layout", "—", "Plots", "ELF Symbols", "Workspace Explorer",
                                          "Variables", "Analysis", "Log"}));
    // Compares pointers, not texts: the menu row has to be the registry's own action, so that
    // triggering either one is the same command.
    EXPECT_EQ(panels->actions().first(), w.actions().action("view.reset_layout"));

    w.show();
    // isVisible() is false for a child of a window that isn't shown. Without this wait the check
    // after close() would pass for the wrong reason and the later visible checks would fail.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QDockWidget* variables = w.panels()[2];
    variables->close();  // what its tab's close button does
    ASSERT_FALSE(variables->isVisible());
    // The row must still be in the menu while its panel is closed, otherwise there would be no way
    // to bring the panel back from here.
    QAction* row = entry(panels, QStringLiteral("Variables"));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->isChecked());
    row->trigger();
    EXPECT_TRUE(variables->isVisible());
    EXPECT_TRUE(row->isChecked());
}

// One trigger takes "Plots" from checked to unchecked, which hides the dashboard dock while side
// panel 0 stays visible. Resetting the layout must then undo the hiding and also re-check the row,
// so the two never disagree.
TEST_F(MenuWindow, PlotsTogglesEveryDashboardButNoPanelAndResetTurnsItOn) {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QMenu* panels = submenu(view(), QStringLiteral("Panels"));
    QAction* plots = entry(panels, QStringLiteral("Plots"));
    ASSERT_NE(plots, nullptr);
    ASSERT_TRUE(plots->isChecked());
    const QString dashboard = QString::fromStdString(w.dashboards().begin()->first);
    plots->trigger();
    EXPECT_FALSE(w.view_area()->dashboard_dock(dashboard)->isVisible());
    EXPECT_TRUE(w.panels()[0]->isVisible());
    w.actions().action("view.reset_layout")->trigger();
    EXPECT_TRUE(plots->isChecked());
    EXPECT_TRUE(w.view_area()->dashboard_dock(dashboard)->isVisible());
}

// Each row is the dock's toggleViewAction() itself with a menu of instrument toggles attached, so
// checking the row and closing the dock share one state.
TEST_F(MenuWindow, VisibilityRowsAreTheDocksOwnTogglesWithInstrumentSubmenus) {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QMenu* visibility = submenu(view(), QStringLiteral("Visibility"));
    ASSERT_NE(visibility, nullptr);
    const QString dashboard = QString::fromStdString(w.dashboards().begin()->first);
    DashboardDock* dock = w.view_area()->dashboard_dock(dashboard);
    ASSERT_EQ(visibility->actions().size(), 1);
    QAction* row = visibility->actions().first();
    EXPECT_EQ(row, dock->toggleViewAction());
    EXPECT_EQ(row->text(), QStringLiteral("Dashboard 1"));
    ASSERT_NE(row->menu(), nullptr);
    // QAction lists compare by pointer, so the submenu must hold the area's own toggle actions, in
    // the same order, rather than lookalikes.
    EXPECT_EQ(row->menu()->actions(), dock->area()->toggle_actions());

    // A second instrument rebuilds the rows; the dock's toggle stays alive.
    w.new_instrument(QStringLiteral("table"), QStringLiteral("Table 2"), w.dashboards().begin()->first);
    // Rows stand for dashboards, so a second instrument leaves the count at 1. It shows up one
    // level down, where the submenu now has 2 entries.
    ASSERT_EQ(visibility->actions().size(), 1);
    EXPECT_EQ(visibility->actions().first(), dock->toggleViewAction());
    ASSERT_EQ(visibility->actions().first()->menu()->actions().size(), 2);

    // Hiding the dashboard disables its instrument rows when the menu next shows.
    dock->toggleViewAction()->trigger();
    EXPECT_FALSE(dock->isVisible());
    // The instrument rows get their enabled state when the menu is about to show. No menu is
    // opened in the test, so it emits the signal by hand after each toggle; without that the rows
    // would keep their earlier state.
    emit visibility->aboutToShow();
    for (QAction* instrument : dock->toggleViewAction()->menu()->actions()) EXPECT_FALSE(instrument->isEnabled());
    dock->toggleViewAction()->trigger();
    emit visibility->aboutToShow();
    for (QAction* instrument : dock->toggleViewAction()->menu()->actions()) EXPECT_TRUE(instrument->isEnabled());
}

// No aboutToShow is emitted here, unlike in the tests around it: the dashboard submenu and its
// nested instrument entries have to be there as soon as the window is built.
TEST_F(MenuWindow, DashboardsMenuHasADashboardSubmenuWithItsInstruments) {
    QMenu* dashboards = top_menu(w, QStringLiteral("&Dashboards"));
    ASSERT_NE(dashboards, nullptr);
    QMenu* first = submenu(dashboards, QStringLiteral("Dashboard 1"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(texts(first), QStringList({"Active", "Activate All Instruments", "Rename…", "Duplicate", "Properties…",
                                         "Delete…", "—", "New Instrument", "—", "Plot 1"}));
    EXPECT_TRUE(entry(first, "Active")->isChecked());
    EXPECT_EQ(texts(submenu(first, "New Instrument")),
              QStringList({"Plot", "XY Plot", "FFT", "Spectrogram", "Histogram", "Table", "Digital Plot"}));
    EXPECT_EQ(texts(submenu(first, "Plot 1")),
              QStringList({"Active", "Rename…", "Duplicate…", "Move to Dashboard…", "Properties…", "Delete…"}));
    EXPECT_TRUE(entry(submenu(first, "Plot 1"), "Active")->isChecked());
}

// The theme manager is reached through a free function, not through the window, so a scheme picked
// here would outlast the fixture. The test therefore remembers the current name and sets it again
// at the end.
TEST_F(MenuWindow, ColorSchemeMenuChecksTheCurrentSchemeAndOpensTheEditor) {
    QMenu* schemes = submenu(view(), QStringLiteral("Color Scheme"));
    ASSERT_NE(schemes, nullptr);
    emit schemes->aboutToShow();
    EXPECT_EQ(texts(schemes), QStringList({"Dark", "Light", "—", "New Color Scheme…", "Edit Current Scheme…",
                                           "Delete Current Scheme…"}));
    const QString before = theme_manager().current_name();
    entry(schemes, "Dark")->trigger();
    EXPECT_EQ(theme_manager().current_name(), QStringLiteral("Dark"));
    // Rows are looked up again after the trigger instead of being kept, so the check holds whether
    // the menu updates its rows or rebuilds them.
    EXPECT_TRUE(entry(schemes, "Dark")->isChecked());
    EXPECT_FALSE(entry(schemes, "Light")->isChecked());
    // Built-in schemes are neither edited nor deleted.
    EXPECT_FALSE(entry(schemes, "Edit Current Scheme…")->isEnabled());
    EXPECT_FALSE(entry(schemes, "Delete Current Scheme…")->isEnabled());

    DialogRecorder dialogs;
    entry(schemes, "New Color Scheme…")->trigger();
    ASSERT_EQ(dialogs.titles.size(), 1u);
    // The menu row spells it "Color" and the dialog title "Colour". Both strings are compared
    // exactly, so changing either spelling breaks this test.
    EXPECT_EQ(dialogs.titles[0], QStringLiteral("New Colour Scheme"));
    // An empty name can't be restored as a scheme, so "Light" stands in when no scheme name was
    // set beforehand.
    theme_manager().set_theme(before.isEmpty() ? QStringLiteral("Light") : before);
}

// Only the first five rows are fixed. Further presets may follow them without breaking the test,
// which is why the size check is "at least 5" and the comparison uses mid(0, 5).
TEST_F(MenuWindow, PlotStyleMenuOpensTheDefaultStyleDialogAndListsPresets) {
    QMenu* styles = submenu(view(), QStringLiteral("Plot Style"));
    ASSERT_NE(styles, nullptr);
    emit styles->aboutToShow();
    const QStringList rows = texts(styles);
    ASSERT_GE(rows.size(), 5);
    EXPECT_EQ(rows.mid(0, 5), QStringList({"Configure Default…", "—", "Apply preset to all plots:", "Dark (default)",
                                           "Light"}));
    // This row is a heading inside the menu: an ordinary action kept disabled so that it can't be
    // chosen.
    EXPECT_FALSE(entry(styles, "Apply preset to all plots:")->isEnabled());
    DialogRecorder dialogs;
    entry(styles, "Configure Default…")->trigger();
    ASSERT_EQ(dialogs.titles.size(), 1u);
    EXPECT_EQ(dialogs.titles[0], QStringLiteral("Default Plot Style"));
}

// Tests variable_menu_state() as a plain function, without a window. The table shows the rules:
// edit, alias and dependency commands need exactly one variable, while hide, reset name and delete
// need at least one.
TEST(VariableMenuStates, FollowTheSelection) {
    // The flags are set by position: calculated, constant, by address, hidden. A field added or
    // moved in SelectedVariable would silently change what these samples mean.
    const SelectedVariable plain{};
    const SelectedVariable calc{true, false, false, false};
    const SelectedVariable constant{false, true, false, false};
    const SelectedVariable by_address{false, false, true, false};
    const SelectedVariable hidden{false, false, false, true};
    struct Case {
        const char* name;
        std::vector<SelectedVariable> selection;
        // edit_source, edit_calc, edit_constant, aliases, dependencies, hide, reset_name, delete
        std::vector<bool> enabled;
        // "Unhide" appears only when the whole selection is hidden. Two hidden variables give
        // "Unhide", but one hidden and one shown give "Hide".
        const char* hide_text;
        // Differs from "Change Symbol…" only for the single variable placed by address, whose
        // source is an address and type instead of a symbol.
        const char* source_text;
    };
    const Case cases[] = {
        {"nothing", {}, {false, false, false, false, false, false, false, false}, "Hide", "Change Symbol…"},
        {"one symbol", {plain}, {true, false, false, true, true, true, true, true}, "Hide", "Change Symbol…"},
        {"one calculated", {calc}, {false, true, false, true, true, true, true, true}, "Hide", "Change Symbol…"},
        {"one constant", {constant}, {false, false, true, true, true, true, true, true}, "Hide", "Change Symbol…"},
        {"one by address", {by_address}, {true, false, false, true, true, true, true, true}, "Hide",
         "Edit Address and Type…"},
        {"two hidden", {hidden, hidden}, {false, false, false, false, false, true, true, true}, "Unhide",
         "Change Symbol…"},
        {"hidden and shown", {hidden, plain}, {false, false, false, false, false, true, true, true}, "Hide",
         "Change Symbol…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VariableMenuState state = variable_menu_state(c.selection);
        // Flags are matched by index, so the sizes must agree before the loop, and the table's
        // columns must follow the order in which variable_menu_state() lists its commands. Each
        // entry's first member names the command in a failure message.
        ASSERT_EQ(state.enabled.size(), c.enabled.size());
        for (size_t i = 0; i < c.enabled.size(); ++i)
            EXPECT_EQ(state.enabled[i].second, c.enabled[i]) << state.enabled[i].first.toStdString();
        EXPECT_EQ(state.hide_text, QString::fromUtf8(c.hide_text));
        EXPECT_EQ(state.source_edit_text, QString::fromUtf8(c.source_text));
        EXPECT_EQ(state.add_to_instrument, !c.selection.empty());
    }
}

// Emitting aboutToShow makes the menu work out its state for an empty selection. "Add to
// Instrument" is then disabled but still filled with its dashboard groups, and finding a variable
// stays available because it needs no selection.
TEST_F(MenuWindow, VariableMenuWithNothingSelectedOffersNoSelectionCommands) {
    QMenu* variables = top_menu(w, QStringLiteral("&Variable"));
    ASSERT_NE(variables, nullptr);
    emit variables->aboutToShow();
    for (const char* id : {"var.reset_name"}) EXPECT_FALSE(w.actions().action(id)->isEnabled()) << id;
    QMenu* add = submenu(variables, QStringLiteral("Add to Instrument"));
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->isEnabled());
    // Instruments grouped under their dashboard's name.
    ASSERT_NE(submenu(add, QStringLiteral("Dashboard 1")), nullptr);
    EXPECT_EQ(texts(submenu(add, QStringLiteral("Dashboard 1"))), QStringList({"Plot 1"}));
    EXPECT_TRUE(w.actions().action("var.find")->isEnabled());
}

// Follows the hidden flag both ways: the menu command sets it on the registry's channel, and the
// panel's own request clears it. The id "s" ties the registry entry, the panel row and the request
// together.
TEST_F(MenuWindow, HideFromTheVariableMenuHidesTheSelectionAndThePanelCanShowItAgain) {
    DetachedChannelSpec spec;
    spec.qualified_name = "motor/speed";
    spec.address = 0x20000000;
    spec.size_bytes = 4;
    spec.type = SymbolType::UINT32;
    spec.channel_id = "s";
    session.ensure_registry(0)->add_channel_detached(spec);
    // The channel is added straight to the registry, so the test announces the change itself; the
    // row lookup that follows relies on the panel having reacted.
    emit session.bus().registry_changed(0);
    QTreeWidgetItem* row = w.variables_panel()->row("s");
    ASSERT_NE(row, nullptr);
    // Selecting comes before aboutToShow because the menu reads the selection at that moment to
    // enable its commands and choose "Hide" or "Unhide".
    row->setSelected(true);
    QMenu* variables = top_menu(w, QStringLiteral("&Variable"));
    emit variables->aboutToShow();
    QAction* hide = w.actions().action("var.hide");
    ASSERT_TRUE(variables->actions().contains(hide));
    EXPECT_TRUE(hide->isEnabled());
    EXPECT_EQ(hide->text(), QStringLiteral("Hide"));
    EXPECT_TRUE(submenu(variables, QStringLiteral("Add to Instrument"))->isEnabled());
    // Cleared first, so the modified mark checked below can only come from the hide command and
    // not from the setup.
    w.setWindowModified(false);
    hide->trigger();
    EXPECT_TRUE(session.ensure_registry(0)->channel("s")->hidden);
    EXPECT_TRUE(w.isWindowModified());
    emit w.variables_panel()->set_hidden_requested({"s"}, false);
    EXPECT_FALSE(session.ensure_registry(0)->channel("s")->hidden);
}

// ---- Preferences -----------------------------------------------------------------

struct StepLog {
    // Holds the steps in the order they ran, so comparing the list checks the order as well as
    // which steps were taken.
    std::vector<std::string> calls;
    // Builds callbacks that only write to `calls`. They keep `this`, so the log must outlive the
    // steps. The `reviewing` query isn't logged because it changes nothing, and the empty widget
    // list means no real instrument is touched.
    PreferencesApplySteps steps(bool reviewing) {
        PreferencesApplySteps s;
        s.set_hover_delay = [this](int ms) { calls.push_back("hover " + std::to_string(ms)); };
        s.instrument_widgets = [this] {
            calls.push_back("instruments");
            return std::vector<InstrumentWidget*>{};
        };
        s.invalidate_analysis = [this] { calls.push_back("analysis"); };
        s.recompute_dependencies = [this] { calls.push_back("dependencies"); };
        s.reviewing = [reviewing] { return reviewing; };
        s.reload_review = [this] { calls.push_back("reload review"); };
        return s;
    }
};

// Each case changes the hover delay and number format, and some also the scope or gap mode.
// Recomputing dependencies goes with a changed scope; reloading the review needs both a changed
// gap mode and an open review.
TEST(PreferencesApply, StoresThenAppliesInOrderAndOnlyWhatChanged) {
    struct Case {
        const char* name;
        QString scope;
        QString gap;
        bool reviewing;
        std::vector<std::string> calls;
    };
    // The steps expected in every case. "hover 700" comes from the 700 ms chosen in the loop, so
    // the two numbers must be changed together.
    const std::vector<std::string> base = {"hover 700", "instruments", "analysis"};
    // Works on a copy of `base`, so cases don't affect each other: with({"dependencies"}) gives
    // the three base steps followed by "dependencies".
    auto with = [&base](std::vector<std::string> extra) {
        std::vector<std::string> all = base;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    // "widgets" and "real" are the values a fresh settings store loads, so they count as
    // unchanged. If those defaults change, the first case no longer means that nothing needs work.
    const Case cases[] = {
        {"nothing that needs work", "widgets", "real", true, base},
        {"scope changed", "all", "real", false, with({"dependencies"})},
        {"gap changed while live", "widgets", "glued", false, base},
        {"gap changed in review", "widgets", "glued", true, with({"reload review"})},
        {"both changed in review", "all", "glued", true, with({"dependencies", "reload review"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case so that `before` is loaded from defaults. With a shared
        // store, the values saved by one case would be the next one's starting point and the
        // comparisons would find no change.
        testing::IsolatedSettings settings;
        const PreferencesValues before = load_preferences();
        PreferencesValues chosen = before;
        chosen.dashboard_hover_ms = 700;
        chosen.acquisition_scope = c.scope;
        chosen.capture_gap_mode = c.gap;
        chosen.number_format_mode = QStringLiteral("fixed");
        chosen.number_format_decimals = 2;
        StepLog log;
        apply_preferences(before, chosen, log.steps(c.reviewing));
        EXPECT_EQ(log.calls, c.calls);
        // Reads the settings back to show that all chosen values were stored, including those that
        // trigger no step of their own.
        EXPECT_EQ(load_preferences(), chosen);
        EXPECT_EQ(number_format().decimals, 2);
    }
    // The number format is shared by the whole program and the loop leaves it fixed at 2 decimals.
    // The cases' isolated settings are gone by now, so this puts back the format of the settings
    // in force for later tests.
    app_settings::apply_number_format();
}

// Runs the real command from end to end: the dialog is filled in by the hook, then the test checks
// the stored settings and, for the hover delay, the live dashboard area too.
TEST_F(MenuWindow, PreferencesCommandAppliesTheChosenValuesToTheWindow) {
    auto* plot = dynamic_cast<AnalogPlotWidget*>(w.instruments().begin()->second.widget.data());
    ASSERT_NE(plot, nullptr);
    DialogAnswer answer([](QDialog& dialog) {
        auto* prefs = dynamic_cast<PreferencesDialog*>(&dialog);
        // A result of 0 equals QDialog::Rejected. If some other dialog opened, the test would fail
        // on its expectations instead of crashing on a null pointer.
        if (!prefs) return 0;
        prefs->hover_box()->setValue(900);
        prefs->history_box()->setValue(42.0);
        prefs->wheel_zoom_box()->setValue(3.0);
        prefs->mirror_field()->setText(QStringLiteral("/srv/pack-mirror"));
        return static_cast<int>(QDialog::Accepted);
    });
    QAction* command = w.actions().action("edit.preferences");
    ASSERT_TRUE(top_menu(w, QStringLiteral("&Edit"))->actions().contains(command));
    command->trigger();
    ASSERT_EQ(answer.titles, std::vector<QString>{QStringLiteral("Preferences")});
    EXPECT_EQ(app_settings::dashboard_hover_ms(), 900);
    EXPECT_EQ(w.view_area()->hover_delay_ms(), 900);
    EXPECT_DOUBLE_EQ(app_settings::history_seconds(), 42.0);
    EXPECT_DOUBLE_EQ(app_settings::wheel_zoom_factor(), 3.0);
    EXPECT_EQ(load_preferences().pack_mirror_folder, QStringLiteral("/srv/pack-mirror"));

    // Rejected: nothing is written.
    DialogAnswer reject([](QDialog& dialog) {
        // Changes the value before rejecting, so the 900 still found afterwards shows that the
        // edit was dropped and not merely that nothing was edited.
        if (auto* prefs = dynamic_cast<PreferencesDialog*>(&dialog)) prefs->hover_box()->setValue(1500);
        return static_cast<int>(QDialog::Rejected);
    });
    command->trigger();
    EXPECT_EQ(app_settings::dashboard_hover_ms(), 900);
    EXPECT_EQ(w.view_area()->hover_delay_ms(), 900);
}

// ---- Properties -------------------------------------------------------------------

TEST(PropertiesDialog, ReturnsTrimmedValuesWithoutValidating) {
    // The first argument is the kind of thing being edited and becomes the start of the window
    // title: "Dashboard" gives "Dashboard Properties". Name, description and active state follow.
    PropertiesDialog dialog(QStringLiteral("Dashboard"), QStringLiteral("Motors"), QStringLiteral("note"), false);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dashboard Properties"));
    EXPECT_GE(dialog.minimumWidth(), 360);
    EXPECT_EQ(dialog.values(), (PropertiesValues{"Motors", "note", false}));
    EXPECT_EQ(dialog.description_field()->placeholderText(), QStringLiteral("Optional note (informational only)"));
    EXPECT_TRUE(dialog.active_box()->isEnabled());

    // Three spaces trim to an empty name, which values() hands back without complaint. Deciding
    // what an empty name means is left to the caller; the instrument command below keeps the old
    // title.
    dialog.name_field()->setText(QStringLiteral("   "));
    dialog.description_field()->setPlainText(QStringLiteral("  runs at 1 kHz\n\n\n"));
    dialog.active_box()->setChecked(true);
    EXPECT_EQ(dialog.values(), (PropertiesValues{"", "runs at 1 kHz", true}));

    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The name opens fully selected so that typing replaces it. The field still holds three spaces
    // here, so this isn't a comparison of two empty strings.
    EXPECT_EQ(dialog.name_field()->selectedText(), dialog.name_field()->text());
}

// The last two arguments lock the active box and give the reason, which becomes its tooltip.
TEST(PropertiesDialog, LockedActiveBoxShowsTheReason) {
    PropertiesDialog dialog(QStringLiteral("Instrument"), QStringLiteral("Plot 1"), {}, true, nullptr, false,
                            QStringLiteral("because"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Instrument Properties"));
    EXPECT_FALSE(dialog.active_box()->isEnabled());
    EXPECT_EQ(dialog.active_box()->toolTip(), QStringLiteral("because"));
}

// Walks one instrument and its dashboard through four dialogs in a row. The order matters: the
// third dialog is locked only because the second made the dashboard inactive, and its tooltip uses
// the name given there.
TEST_F(MenuWindow, InstrumentPropertiesKeepTheNameWhenEmptiedAndLockUnderAnInactiveDashboard) {
    const QString instrument = QString::fromStdString(w.instruments().begin()->first);
    DialogAnswer clear_name([](QDialog& dialog) {
        // A cast to a reference throws std::bad_cast if another kind of dialog opens, so the test
        // fails at once instead of editing nothing.
        auto& props = dynamic_cast<PropertiesDialog&>(dialog);
        props.name_field()->clear();
        props.description_field()->setPlainText(QStringLiteral("speed loop\n"));
        props.active_box()->setChecked(false);
        return static_cast<int>(QDialog::Accepted);
    });
    w.instrument_commands().on_instrument_properties(instrument);
    ASSERT_EQ(clear_name.titles, std::vector<QString>{QStringLiteral("Instrument Properties")});
    const Instrument& record = w.instruments().begin()->second.record;
    // The emptied name is ignored while the rest of the same dialog is applied: the description
    // loses its trailing newline and the instrument becomes inactive.
    EXPECT_EQ(record.title, "Plot 1");
    EXPECT_EQ(record.description, "speed loop");
    EXPECT_FALSE(record.active);
    EXPECT_TRUE(w.isWindowModified());

    // Dashboard properties: the dashboard goes inactive and is renamed.
    const QString dashboard = QString::fromStdString(w.dashboards().begin()->first);
    DialogAnswer deactivate([](QDialog& dialog) {
        auto& props = dynamic_cast<PropertiesDialog&>(dialog);
        // " Motors " is stored as "Motors". The checks below follow the trimmed name into the
        // record, the dock's title and the Dashboards menu.
        props.name_field()->setText(QStringLiteral(" Motors "));
        props.active_box()->setChecked(false);
        return static_cast<int>(QDialog::Accepted);
    });
    w.dashboard_commands().on_dashboard_properties(dashboard);
    EXPECT_EQ(w.dashboards().begin()->second.name, "Motors");
    EXPECT_FALSE(w.dashboards().begin()->second.active);
    EXPECT_EQ(w.view_area()->dashboard_dock(dashboard)->windowTitle(), QStringLiteral("Motors"));
    EXPECT_NE(submenu(top_menu(w, QStringLiteral("&Dashboards")), QStringLiteral("Motors")), nullptr);

    // Under the inactive dashboard the instrument's box is locked and ignored.
    QString tooltip;
    // Starts as true so that the check below fails if the dialog never opens and the hook never
    // runs.
    bool box_enabled = true;
    DialogAnswer locked([&](QDialog& dialog) {
        auto& props = dynamic_cast<PropertiesDialog&>(dialog);
        box_enabled = props.active_box()->isEnabled();
        tooltip = props.active_box()->toolTip();
        // setChecked() works from code even on a disabled box, so the dialog can return "active"
        // here. The record must stay inactive all the same, which shows that the command itself
        // disregards the value while locked.
        props.active_box()->setChecked(true);
        return static_cast<int>(QDialog::Accepted);
    });
    w.instrument_commands().on_instrument_properties(instrument);
    EXPECT_FALSE(box_enabled);
    EXPECT_EQ(tooltip, QStringLiteral("Locked because the dashboard 'Motors' is inactive. Activate the dashboard to "
                                      "change instrument state."));
    EXPECT_FALSE(w.instruments().begin()->second.record.active);

    // Cancel changes nothing.
    DialogAnswer cancel([](QDialog& dialog) {
        dynamic_cast<PropertiesDialog&>(dialog).name_field()->setText(QStringLiteral("Other"));
        return static_cast<int>(QDialog::Rejected);
    });
    w.dashboard_commands().on_dashboard_properties(dashboard);
    EXPECT_EQ(w.dashboards().begin()->second.name, "Motors");
}

}  // namespace
}  // namespace kelvara::ui
