// The variable commands on a real window: every Variables dock context
// action reaches its command, deletion with dependency protection through
// the dialog seam, all-or-nothing creation of described arrays, the Status
// column's states and unavailable marks, the dependency log, and the
// variable check at Start.
#include "ui/main_window/main_window.h"

#include "core/registry_fixtures.h"
#include "core/variables/channel_registry.h"
#include "support/log_capture.h"
#include "ui/dialogs/variables/dependencies.h"
#include "ui/dialogs/variables/memory_variable.h"
#include "ui/main_window/elf_variables/variable_commands.h"
#include "ui/main_window/elf_variables/variable_status.h"
#include "ui/panels/variables/variable_registry.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "window_fixture.h"

namespace kelvara::ui {
namespace {

using kelvara::testing::LogCapture;

// Answers each modal dialog in turn: a scripted reply names the button to
// press (message boxes and the delete dialog); a dialog with no reply is
// handed to `fill` (when set) and then rejected, or accepted when `fill`
// answers true. Records every title and message text.
struct Script {
    // One reply is taken from the front for each dialog that opens, whatever its kind, so the
    // replies have to stand in the order in which the command opens its dialogs.
    std::deque<QString> replies;
    // Reached for dialogs that are neither a message box nor the delete dialog, and then even if a
    // reply was popped for them. The filler works on the live dialog, as if a user had typed into
    // it, before the dialog's result is decided.
    std::function<bool(QDialog&)> fill;
    std::vector<QString> titles;
    // Grows in step with titles: a dialog that is not a message box adds an empty string, so
    // texts[i] and titles[i] belong to the same dialog.
    std::vector<QString> texts;
    // Declared last, so it is installed after the members that answer() uses exist and is taken
    // down before they go. The lambda captures this, so a Script has to stay where it was
    // constructed.
    ScopedModalHooks hooks{ModalHooks{[this](QDialog& dialog) { return answer(dialog); }, {}, {}, {}, {}}};

    // Stands in for a dialog's modal loop. The title and text are recorded before anything else,
    // so even a dialog that ends up rejected leaves its trace for the test.
    int answer(QDialog& dialog) {
        titles.push_back(dialog.windowTitle());
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        texts.push_back(box ? box->text() : QString());
        const QString reply = replies.empty() ? QString() : replies.front();
        // Guarded because pop_front() on an empty deque is undefined; a dialog that finds the
        // queue empty gets an empty reply.
        if (!replies.empty()) replies.pop_front();
        if (auto* del = qobject_cast<DeleteVariableDialog*>(&dialog)) {
            del->choose(reply);
            return del->result();
        }
        if (box) {
            for (QAbstractButton* b : box->buttons()) {
                // text() returns a copy, so taking out the mnemonic marker does not touch the
                // button: "&Yes" compares equal to "Yes". With an empty reply no button is
                // clicked.
                if (!reply.isEmpty() && b->text().remove('&') == reply) b->click();
            }
            // The value is 0 whichever button was clicked, so the user's choice reaches the
            // command through the clicked button and not through this result.
            return 0;
        }
        // Reads as (fill && fill(dialog)) ? Accepted : Rejected, so an unset filler rejects the
        // dialog, which is how the tests cancel an editor.
        return fill && fill(dialog) ? QDialog::Accepted : QDialog::Rejected;
    }
};

// Name and channel id are the same text here, so a calculated variable appears in message lists
// under the id the tests look it up by.
CalcChannelSpec calc(const std::string& id, std::vector<std::string> inputs) {
    CalcChannelSpec spec;
    spec.name = id;
    spec.inputs = std::move(inputs);
    spec.channel_id = id;
    return spec;
}

// A window whose registry holds: acquired "rpm" and "volt", user-defined
// "mem", the calculated "double_rpm" (reads rpm) and "quad_rpm" (reads
// double_rpm), the constant "gain"; rpm is on the first plot.
QAction* find_entry(const QMenu& menu, const QString& text) {
    // Depth-first search for the exact text, ellipsis included; an entry is compared before its
    // own submenu is entered, and the first match wins.
    for (QAction* action : menu.actions()) {
        if (action->text() == text) return action;
        if (const QMenu* sub = action->menu()) {
            if (QAction* inner = find_entry(*sub, text)) return inner;
        }
    }
    return nullptr;
}

// Kept apart from the test fixture so that VariableWindow can inherit it while the deletion table
// builds a new one for each of its rows.
struct Bench {
    window_fixture::OwnWindow w;
    // Bound to the registry of w, so w has to stay declared above it.
    ChannelRegistry& reg = w.registry();
    // Key of the window's first instrument, filled in by the constructor once the window exists.
    QString plot;

    Bench() {
        kelvara::testing::restore_channel(reg, "rpm", "rpm", 0x20000000);
        kelvara::testing::restore_channel(reg, "volt", "volt", 0x20000004);
        MemoryChannelSpec mem;
        // The name differs from the id on purpose of the checks below: message lists show
        // "scratch", while lookups in the registry use "mem".
        mem.name = "scratch";
        mem.address = 0x40001000;
        mem.channel_id = "mem";
        reg.add_memory_channel(mem);
        // Added in dependency order, so that an input is registered before the variable that reads
        // it: rpm, then double_rpm, then quad_rpm.
        reg.add_calc_channel(calc("double_rpm", {"rpm"}));
        reg.add_calc_channel(calc("quad_rpm", {"double_rpm"}));
        reg.add_constant_channel("gain", 2.5, std::string("gain"));
        // Takes for granted that a newly built window has at least one instrument; begin() is
        // dereferenced without a check.
        plot = QString::fromStdString(w->instruments().begin()->first);
        w->add_channels_to_instrument(plot, {"rpm"});
        // The registry was filled directly, behind the window's back, so the window is told once
        // after the last addition.
        w->announce_registry_change();
        // Comes last, after the set-up's own edits, so that a modified window in a test body is
        // the work of that test's action.
        w->set_modified(false);
    }

    VariableRegistryPanel& panel() { return *w->variables_panel(); }
    bool has(const std::string& id) { return reg.channel(id) != nullptr; }
    // Replaces the selection; an empty list leaves nothing selected, as the panel-wide entries
    // want it. An id needs a listed row, because the result of row() is used unchecked.
    void select(const QStringList& ids) {
        panel().tree()->clearSelection();
        for (const QString& id : ids) panel().row(id)->setSelected(true);
    }
    // Triggers the context menu's entry of that text over the selection.
    void trigger(const QStringList& ids, const QString& text) {
        select(ids);
        // Built after the selection is in place, since the entries offered depend on it, and held
        // until the found action has run.
        const auto menu = panel().build_context_menu();
        QAction* found = find_entry(*menu, text);
        // A fatal assertion leaves this helper but not the calling test, which goes on and fails
        // at its own checks as well.
        ASSERT_NE(found, nullptr) << text.toStdString();
        found->trigger();
        // Lets work that the command queued run before the caller looks at the result.
        QCoreApplication::processEvents();
    }
};

// GoogleTest constructs a new fixture object for each test, so no test sees another one's window
// or registry.
struct VariableWindow : ::testing::Test, Bench {};

// Table of selection, entry text and expected dialog title. With no reply and no filler each of
// these dialogs is dismissed, which lets the rows share one window and still find its six
// variables at the end.
TEST_F(VariableWindow, EveryContextActionReachesItsCommand) {
    const struct {
        QStringList selection;
        const char* action;
        const char* dialog;
    } cases[] = {
        {{}, "Add constant", "New Constant"},
        {{}, "Add variable at an address", "New Variable"},
        {{"gain"}, "Edit constant…", "Edit Constant"},
        {{"mem"}, "Edit address and type…", "Edit Variable"},
        {{"volt"}, "Change symbol…", "Change Symbol"},
        {{"volt"}, "Edit value aliases…", "Value Aliases — volt"},
        {{"volt"}, "Show dependencies…", "Variable dependencies"},
        {{"rpm"}, "Delete", "Delete variable"},
    };
    for (const auto& c : cases) {
        // A new Script for each row, so titles starts empty and the exact comparison below also
        // catches a second, unexpected dialog.
        Script script;
        trigger(c.selection, QString::fromUtf8(c.action));
        EXPECT_EQ(script.titles, std::vector<QString>{QString::fromUtf8(c.dialog)}) << c.action;
    }
    // Nothing was changed by the dialogs that were cancelled.
    EXPECT_EQ(reg.channels().size(), 6u);
    EXPECT_FALSE(w->isWindowModified());

    // Covers the entries that act at once. It has no replies, and its titles are checked to be
    // still empty after the last of them.
    Script script;
    trigger({"volt"}, QStringLiteral("Hide"));
    EXPECT_TRUE(reg.channel("volt")->hidden);
    panel().set_visibility_mode(QStringLiteral("all"));  // hidden rows are listed again
    trigger({"volt"}, QStringLiteral("Unhide"));
    EXPECT_FALSE(reg.channel("volt")->hidden);
    // The alias is written straight into the registry; the entry under test then has something to
    // clear, and an empty alias is what it must leave.
    ChannelEdit alias;
    alias.alias = "Voltage";
    reg.edit_channel("volt", alias);
    trigger({"volt"}, QStringLiteral("Reset name to original"));
    EXPECT_EQ(reg.channel("volt")->alias, "");
    trigger({"volt"}, QStringLiteral("Plot 1"));
    // Choosing an instrument's name in the menu puts the selected variable on it, so volt joins
    // rpm as a member of the plot.
    EXPECT_TRUE(w->instruments().begin()->second.record.members.contains("volt"));
    EXPECT_TRUE(script.titles.empty());
}

TEST_F(VariableWindow, StatusClicksAndPanelButtonsReachTheirCommands) {
    Script script;
    // The panel's signals are emitted directly, so what is tested is the way from signal to
    // command and not the mouse handling of the Status column.
    emit panel().toggle_active_requested(QStringLiteral("gain"));
    emit panel().toggle_active_requested(QStringLiteral("double_rpm"));
    EXPECT_EQ(script.titles, (std::vector<QString>{"Constant", "Calculated variable"}));
    EXPECT_EQ(script.texts[0], "'gain' is a constant (2.5). It is not acquired, so it has no Active state — it is "
                               "always available.");
    EXPECT_TRUE(script.texts[1].contains(QStringLiteral("\n\nCurrent status: ")));
    // The refused click has explained itself in a dialog and left the flag alone.
    EXPECT_TRUE(reg.channel("gain")->active);

    // An acquired variable does have an Active state, so here the same signal flips the flag and
    // counts as an edit.
    emit panel().toggle_active_requested(QStringLiteral("volt"));
    EXPECT_FALSE(reg.channel("volt")->active);
    EXPECT_TRUE(w->isWindowModified());

    script.replies = {QStringLiteral("No")};
    emit panel().remove_unused_requested();
    EXPECT_EQ(script.titles.back(), "Remove unused variables");
    // Five of the six: rpm is on the plot. double_rpm and quad_rpm are listed although they read a
    // shown variable, because being used depends on who reads a variable and not on what it reads.
    // The list goes by name, in alphabetical order.
    EXPECT_EQ(script.texts.back(), "5 variables on no instrument, and used by nothing that is, will be removed:\n\n"
                                   "  double_rpm\n  gain\n  quad_rpm\n  scratch\n  volt\n\nProceed?");
    EXPECT_EQ(reg.channels().size(), 6u);

    // No reply is left in the script, so the removal goes through without a scripted "Yes". The
    // plot must lose its member too, or it would refer to a variable that is gone.
    emit panel().remove_all_requested();
    EXPECT_TRUE(reg.channels().empty());
    EXPECT_TRUE(w->instruments().begin()->second.record.members.empty());
}

TEST_F(VariableWindow, RemoveUnusedKeepsWhatAShownVariableReads) {
    // quad_rpm on the plot keeps double_rpm, its input; volt, scratch and gain go.
    Script script;
    // The protection runs along the chain of inputs: quad_rpm is shown, it reads double_rpm, and
    // that reads rpm, which leaves 6 - 3 = 3 variables to remove.
    w->add_channels_to_instrument(plot, {"quad_rpm"});
    script.replies = {QStringLiteral("Yes")};
    emit panel().remove_unused_requested();
    EXPECT_EQ(script.texts.back(), "3 variables on no instrument, and used by nothing that is, will be removed:\n\n"
                                   "  gain\n  scratch\n  volt\n\nProceed?");
    for (const char* id : {"quad_rpm", "double_rpm", "rpm"}) EXPECT_TRUE(has(id)) << id;
    for (const char* id : {"volt", "mem", "gain"}) EXPECT_FALSE(has(id)) << id;
    // A second run finds no candidate, because double_rpm counts as used through quad_rpm, and it
    // says so instead of asking.
    emit panel().remove_unused_requested();
    EXPECT_EQ(script.titles.back(), "No unused variables");
}

// Plain TEST, because a deletion changes the registry and a shared fixture would carry one row's
// result into the next.
TEST(VariableCommandsDelete, DeleteWithProtectionHasThreeOutcomes) {
    const struct {
        const char* label;
        QStringList selection;
        // Where two are given, the first answers the delete dialog and the second the confirmation
        // that follows it.
        std::deque<QString> replies;
        std::vector<QString> titles;
        std::vector<std::string> gone;
        std::vector<std::string> kept;
    } cases[] = {
        {"nothing uses it: no question", {"volt"}, {}, {}, {"volt"}, {"rpm"}},
        {"cancel", {"rpm"}, {"Cancel"}, {"Delete variable"}, {}, {"rpm", "double_rpm", "quad_rpm"}},
        {"with dependents, then No", {"rpm"}, {"Delete with dependents", "No"},
         {"Delete variable", "Confirm deletion"}, {}, {"rpm", "double_rpm", "quad_rpm"}},
        {"with dependents, then Yes", {"rpm"}, {"Delete with dependents", "Yes"},
         {"Delete variable", "Confirm deletion"}, {"rpm", "double_rpm", "quad_rpm"}, {"volt"}},
        {"keep dependents", {"rpm"}, {"Delete, keep dependents"}, {"Delete variable"}, {"rpm"},
         {"double_rpm", "quad_rpm"}},
        {"both selected: no dependent left", {"double_rpm", "quad_rpm"}, {}, {}, {"double_rpm", "quad_rpm"}, {"rpm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Built before the Script, so the window is constructed without scripted dialogs and the
        // hooks are gone again before the window is destroyed.
        Bench b;
        Script script;
        script.replies = c.replies;
        emit b.panel().delete_requested(c.selection);
        // An empty expected list is a check too: volt has no reader, and double_rpm's one reader
        // is selected along with it, so neither deletion may ask.
        EXPECT_EQ(script.titles, c.titles);
        for (const std::string& id : c.gone) EXPECT_FALSE(b.has(id)) << id;
        for (const std::string& id : c.kept) EXPECT_TRUE(b.has(id)) << id;
    }
}

TEST_F(VariableWindow, KeptDependentsShowTheBrokenInputAsUnavailable) {
    Script script;
    script.replies = {QStringLiteral("Delete, keep dependents")};
    w->add_channels_to_instrument(plot, {"quad_rpm"});
    emit panel().delete_requested({QStringLiteral("rpm")});
    ASSERT_EQ(script.titles.size(), 1u);
    EXPECT_EQ(reg.calc_status("double_rpm").reason, "Missing input variable");
    const auto& unavailable = w->variable_commands().status().unavailable();
    // Unavailability spreads downstream: rpm is gone, so double_rpm cannot be computed, and
    // neither can quad_rpm, whose own input still exists. gain reads nothing and stays available.
    EXPECT_TRUE(unavailable.count("double_rpm"));
    EXPECT_TRUE(unavailable.count("quad_rpm"));
    EXPECT_FALSE(unavailable.count("gain"));
    // The dependencies inspector of the left-behind variable names its missing input.
    script.replies.clear();
    // Inspects the open dialog and answers false, which closes it as rejected; the checks have to
    // happen in here, while the dialog is alive.
    script.fill = [](QDialog& dialog) {
        auto* inspector = qobject_cast<DependenciesDialog*>(&dialog);
        // EXPECT with an if, because a fatal assertion cannot be used in a lambda that returns a
        // value.
        EXPECT_NE(inspector, nullptr);
        if (inspector) {
            EXPECT_TRUE(inspector->body_text().contains(QStringLiteral("(missing input)")));
            EXPECT_TRUE(inspector->status_text().contains(QStringLiteral("Error — Missing input variable")));
        }
        return false;
    };
    emit panel().show_dependencies_requested(QStringLiteral("double_rpm"));
    EXPECT_EQ(script.titles.back(), "Variable dependencies");
}

TEST_F(VariableWindow, DescribedArrayIsCreatedWholeOrNotAtAll) {
    Script script;
    script.fill = [](QDialog& dialog) {
        auto* editor = qobject_cast<MemoryVariableDialog*>(&dialog);
        if (!editor) return false;
        editor->name_edit()->setText(QStringLiteral("buf"));
        editor->address_edit()->setText(QStringLiteral("0x20001000"));
        // Index 1 selects the form that takes an element count; with 16 set below, the one name
        // "buf" is spread over buf[0] to buf[15].
        editor->form_box()->setCurrentIndex(1);
        editor->count_box()->setValue(16);
        return true;
    };
    // The creator holds a reference to this local, and it is replaced further down before the
    // local goes out of scope.
    int calls = 0;
    w->variable_commands().set_memory_creator([&calls](ChannelRegistry& r, const MemoryChannelSpec& spec) {
        // The tenth call is for buf[9]. Nine elements have been added by then to the registry
        // passed in, so the unchanged count of 6 below shows that none of them outlives the
        // failure.
        if (++calls == 10) throw ValueError("the target refuses buf[9]");
        return r.add_memory_channel(spec);
    });
    emit panel().new_memory_variable_requested();
    EXPECT_EQ(script.titles, (std::vector<QString>{"New Variable", "Cannot create"}));
    EXPECT_EQ(script.texts.back(), "the target refuses buf[9]");
    EXPECT_EQ(reg.channels().size(), 6u);
    EXPECT_FALSE(w->isWindowModified());

    // Started after the failed attempt, so the first Info record it holds comes from the run that
    // succeeds.
    LogCapture log;
    // An empty function takes the failing creator out again, and the same dialog input now goes
    // through.
    w->variable_commands().set_memory_creator({});
    emit panel().new_memory_variable_requested();
    // Six from the set-up and sixteen elements make 22.
    EXPECT_EQ(reg.channels().size(), 22u);
    EXPECT_NE(panel().row(QString::fromStdString(reg.channels().back()->id)), nullptr);
    EXPECT_TRUE(w->isWindowModified());
    const auto infos = log.messages("ui.main_window", log::Level::Info);
    ASSERT_FALSE(infos.empty());
    // Eight elements are written out and the rest become an ellipsis. The addresses advance by
    // four bytes, so buf[7] lies at 0x20001000 + 7 * 4 = 0x2000101C.
    EXPECT_EQ(infos.front(), "Created 16 user-defined variable(s): buf[0] @ 0x20001000, buf[1] @ 0x20001004, "
                             "buf[2] @ 0x20001008, buf[3] @ 0x2000100C, buf[4] @ 0x20001010, buf[5] @ 0x20001014, "
                             "buf[6] @ 0x20001018, buf[7] @ 0x2000101C\u2026");
}

TEST_F(VariableWindow, StatusColumnAndDependencyLog) {
    // Already there without an explicit recompute: filling and announcing the registry in the
    // set-up has produced a report.
    const DependencyReport* report = w->variable_commands().status().last_report();
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->required.count("rpm"));
    const QTreeWidgetItem* rpm = panel().row(QStringLiteral("rpm"));
    EXPECT_EQ(rpm->toolTip(VariableRegistryPanel::STATUS),
              "Will be acquired — included in the next acquisition\nClick to deactivate this variable.");
    EXPECT_EQ(panel().row(QStringLiteral("volt"))->toolTip(VariableRegistryPanel::STATUS),
              "Not acquired — it is not used by any active instrument in an active dashboard.\nClick to deactivate "
              "this variable.");
    EXPECT_EQ(panel().row(QStringLiteral("gain"))->toolTip(VariableRegistryPanel::STATUS), CONSTANT_STATUS_TOOLTIP);
    // Matches just the end of the tooltip, since the part before it depends on the state the
    // calculation is in.
    EXPECT_TRUE(panel().row(QStringLiteral("double_rpm"))
                    ->toolTip(VariableRegistryPanel::STATUS)
                    .contains(QStringLiteral(".\nStatus is evaluated automatically.")));

    LogCapture log;
    // Nothing changed since the last report, so the exact comparison allows the two Debug records
    // and no line about a variable entering the set.
    w->variable_commands().status().recompute();
    EXPECT_EQ(log.records_of("ui.main_window"),
              (std::vector<kelvara::testing::CapturedRecord>{
                  {"ui.main_window", log::Level::Debug, "Dependency recalculation started", std::nullopt},
                  {"ui.main_window", log::Level::Debug, "Dependency recalculation completed", std::nullopt}}));

    log.clear();
    w->add_channels_to_instrument(plot, {"volt"});
    EXPECT_TRUE(log.contains("ui.main_window", log::Level::Info, "Variable entered dependency set: volt"));
    // The whole required set is logged and not just the newcomer. The calculated variables are
    // absent, because the plot shows neither of them.
    EXPECT_TRUE(log.contains("ui.main_window", log::Level::Info, "Required variables:\n    rpm\n    volt"));
    EXPECT_TRUE(log.contains("ui.main_window", log::Level::Info, "Required variable count: 2"));
}

// Works on a bare Channel and report, without a window. The state builds up from step to step, so
// a later check also shows which rule wins over those before it.
TEST(VariableStatusRules, AcquiredTooltipsFollowTheFirstRuleThatApplies) {
    Channel ch;
    ch.id = "v";
    DependencyReport report;
    const QString deactivate = QStringLiteral("Click to deactivate this variable.");
    EXPECT_EQ(acquired_status_tooltip(ch, report, true, true), "Acquired — being read from the target\n" + deactivate);
    report.required.insert("v");
    EXPECT_TRUE(acquired_status_tooltip(ch, report, false, true).contains(QStringLiteral("planned before it was required")));
    EXPECT_TRUE(acquired_status_tooltip(ch, report, false, false).contains(QStringLiteral("Change symbol…")));
    // Still in the required set, but the hidden reason now takes the place of the symbol advice
    // given with the same two flags.
    ch.visible = false;
    EXPECT_TRUE(acquired_status_tooltip(ch, report, false, false).contains(QStringLiteral("hidden from acquisition")));
    // Inactive and not visible at once: the deactivated text is the one shown, and the click hint
    // turns into "activate".
    ch.active = false;
    EXPECT_EQ(acquired_status_tooltip(ch, report, false, false),
              "Not acquired — the variable is deactivated.\nClick to activate this variable.");
    // A problem goes ahead of the rest: the variable is still inactive and the first flag says it
    // is being read, yet the tooltip shows the warning's message.
    report.problems.insert("v");
    report.warnings.push_back({std::string(WARN_MISSING_VARIABLE), "Variable 'v' has no address", "", "", "v"});
    EXPECT_EQ(acquired_status_tooltip(ch, report, true, true),
              "Problem — cannot be acquired. Click for details.\nVariable 'v' has no address");
    // Clears the required set, the problems and the warnings together, so the last rule is tried
    // with nothing above it left over.
    report = {};
    report.scope = AcquisitionScope::ALL;
    ch.active = true;
    EXPECT_TRUE(acquired_status_tooltip(ch, report, false, false).contains(QStringLiteral("it is not in the registry")));
}

TEST_F(VariableWindow, StartCheckExplainsWhyNothingCanBeRead) {
    Script script;
    // Every acquired variable loses its source: all are gone, none recoverable.
    w->variable_commands().on_remove_all_channels();
    EXPECT_FALSE(w->variable_commands().ensure_active_channels_for_start());
    // A constant is not acquired either, so the start is still refused, but the explanation
    // changes from an empty workspace to one without acquired variables.
    reg.add_constant_channel("k", 1.0);
    EXPECT_FALSE(w->variable_commands().ensure_active_channels_for_start());
    ASSERT_EQ(script.titles, (std::vector<QString>{"Start failed", "Start failed"}));
    EXPECT_TRUE(script.texts[0].startsWith(QStringLiteral("There are no acquired variables to sample — no variables have been added yet.")));
    EXPECT_TRUE(script.texts[1].startsWith(QStringLiteral("There are no acquired variables to sample — the workspace holds only calculated variables.")));

    // One acquired variable is enough for the check to pass, and it passes without a further
    // dialog.
    kelvara::testing::restore_channel(reg, "a", "a", 0x20000000);
    EXPECT_TRUE(w->variable_commands().ensure_active_channels_for_start());
}

TEST_F(VariableWindow, StartAsksAboutMovedVariablesAndKeepsOrCancels) {
    // "moved" reads 0x20000100 while the symbol table says 0x20000000.
    kelvara::testing::restore_channel(reg, "first", "moved", 0x20000000);
    // Taking "first" out leaves the symbol's address known, which is what the next variable of the
    // same symbol is then compared with.
    w->variable_commands().remove_channel("first");
    kelvara::testing::restore_channel(reg, "moved", "moved", 0x20000100);
    // The rest of the test rests on this state, so a failure here ends it.
    ASSERT_EQ(reg.health_of("moved"), ChannelHealth::ADDRESS_CHANGED);
    w->set_modified(false);

    Script script;
    script.replies = {QStringLiteral("Cancel")};
    // Cancelling refuses the start and leaves both the variable's health and the modified flag as
    // they were.
    EXPECT_FALSE(w->variable_commands().ensure_active_channels_for_start());
    EXPECT_EQ(script.titles, std::vector<QString>{"Variables out of date"});
    EXPECT_EQ(reg.health_of("moved"), ChannelHealth::ADDRESS_CHANGED);
    EXPECT_FALSE(w->isWindowModified());

    script.replies = {QStringLiteral("Use current addresses")};
    EXPECT_TRUE(w->variable_commands().ensure_active_channels_for_start());
    EXPECT_EQ(reg.health_of("moved"), ChannelHealth::OK);
    // Keeping the current address means the variable goes on reading where it did and the mismatch
    // is accepted, instead of the variable following the symbol to 0x20000000.
    EXPECT_EQ(reg.channel("moved")->source->read_address, 0x20000100u);
    EXPECT_TRUE(w->isWindowModified());
}

}  // namespace
}  // namespace kelvara::ui
