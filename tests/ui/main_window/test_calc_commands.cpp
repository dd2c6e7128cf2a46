// The calculated-variable and constant commands on a real window: every
// entrance (menu, dock context actions, dock button) opens the right dialog
// with the right seeds, results reach the registry, duplicates get free
// names, and every change republishes the live engine.
#include "ui/main_window/main_window.h"

#include "core/registry_fixtures.h"
#include "core/variables/channel_registry.h"
#include "ui/chrome/action_registry.h"
#include "ui/dialogs/variables/calc_variable.h"
#include "ui/dialogs/variables/constant_variable.h"
#include "ui/dialogs/variables/expression_edit.h"
#include "ui/main_window/elf_variables/calc_commands.h"
#include "ui/panels/variables/variable_registry.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

#include "window_fixture.h"

namespace kelvara::ui {
namespace {

// Counts the refreshes asked for core 0 alone. Tests save the count before a command and expect a
// larger one after it, so a command may refresh more than once without failing.
struct CountingSession : window_fixture::BusSession {
    int refreshes = 0;
    void refresh_calc(int core_id) override {
        if (core_id == 0) ++refreshes;
    }
};

// Every dialog is recorded; a calculated-variable dialog is handed to
// `fill` and accepted when it answers true, every other one is dismissed.
struct Dialogs {
    // A copy taken while the dialog is open, so it outlives the dialog. The name and expression
    // stay empty unless it is a calculated-variable dialog, and the text stays empty unless it is
    // a message box.
    struct Seen {
        QString title, name, expression, text;
    };
    std::vector<Seen> seen;
    // Empty at first, which means that calculated-variable dialogs are dismissed too. Tests swap
    // it between steps to play a different user.
    std::function<bool(CalcVariableDialog&)> fill;
    // The hook captures this, so the object must stay where it was built. Being declared last, it
    // is installed after the members it uses exist and goes away before them.
    ScopedModalHooks hooks{ModalHooks{[this](QDialog& d) { return answer(d); }, {}, {}, {}, {}}};

    int answer(QDialog& dialog) {
        Seen s{dialog.windowTitle(), {}, {}, {}};
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) s.text = box->text();
        auto* calc = dynamic_cast<CalcVariableDialog*>(&dialog);
        if (calc) {
            s.name = calc->name_edit()->text();
            s.expression = calc->expression_edit()->text();
        }
        // Recorded before fill runs, so the name and expression are the seeds the dialog opened
        // with and not what the test typed.
        seen.push_back(s);
        if (calc && fill && fill(*calc)) {
            calc->accept();
            // The result is read back after accept(), so a dialog that leaves its result at zero
            // counts as rejected.
            return calc->result() ? QDialog::Accepted : QDialog::Rejected;
        }
        return QDialog::Rejected;
    }
    QStringList titles() const {
        QStringList out;
        for (const Seen& s : seen) out << s.title;
        return out;
    }
};

// Compares the whole visible text, including a trailing ellipsis, and looks at the menu's own
// entries without entering submenus. Returns null when nothing matches.
QAction* find_entry(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

// Plays a user typing: the text is set first, then textEdited is emitted by hand, so slots that
// listen for typing run with the new text already in place.
void set_expression(CalcVariableDialog& d, const QString& text) {
    d.expression_edit()->set_text(text);
    Q_EMIT d.expression_edit()->textEdited(text);
}

// The window is built on the session and on a pointer to the config, so both are declared before
// it and destroyed after it. The registry pointer is borrowed from the session for core 0.
struct CalcWindow : ::testing::Test {
    CountingSession session;
    AppConfig config;
    std::unique_ptr<MainWindow> w;
    ChannelRegistry* reg = nullptr;

    void SetUp() override {
        w = std::make_unique<MainWindow>(session, &config, window_fixture::quiet_seams());
        reg = session.ensure_registry(0).get();
    }
    // The channel "volt" is displayed as "motor.volt", so a test can tell ids from names:
    // expressions show the name, while calc_inputs holds the id. The registry is changed directly,
    // hence the announcement to the window at the end.
    void fill_registry() {
        kelvara::testing::restore_channel(*reg, "temp", "temp", 0x20000000);
        kelvara::testing::restore_channel(*reg, "volt", "motor.volt", 0x20000004);
        reg->add_constant_channel("gain", 2.5, std::string("gain"));
        w->announce_registry_change();
    }
    VariableRegistryPanel& panel() { return *w->variables_panel(); }
    // Rows are selected one by one in the order given, because the seeded expression follows
    // selection order. Each id must have a row in the dock.
    void select(const QStringList& ids) {
        panel().tree()->clearSelection();
        for (const QString& id : ids) panel().row(id)->setSelected(true);
    }
    // A failed ASSERT here returns from this helper but not from the test that called it, so the
    // test's later expectations still run.
    void context(const QStringList& ids, const QString& text) {
        select(ids);
        // Kept in a local until the trigger has run, since the action found belongs to this menu.
        const auto menu = panel().build_context_menu();
        QAction* found = find_entry(*menu, text);
        ASSERT_NE(found, nullptr) << text.toStdString();
        found->trigger();
    }
    // Searches calculated channels by display name, so an acquired variable of the same name is
    // not found. Returns null when there is none, which callers assert on.
    ChannelPtr calc_named(const std::string& name) const {
        for (const ChannelPtr& ch : reg->calc_channels()) {
            if (ch->display_name() == name) return ch;
        }
        return nullptr;
    }
};

// A calculation needs something to refer to and is refused with a message box, while a constant
// needs no other variable and gets its dialog.
TEST_F(CalcWindow, EmptyRegistryRefusesCalculatedButOpensConstant) {
    Dialogs dialogs;
    w->actions().action(QStringLiteral("var.new_calc"))->trigger();
    ASSERT_EQ(dialogs.seen.size(), 1u);
    EXPECT_EQ(dialogs.seen[0].title, "No variables");
    EXPECT_EQ(dialogs.seen[0].text, "Add at least one variable to the registry before creating a calculated variable.");
    w->actions().action(QStringLiteral("var.new_constant"))->trigger();
    EXPECT_EQ(dialogs.titles().back(), "New Constant");
}

TEST_F(CalcWindow, EntrancesOpenTheDialogWithTheirSeeds) {
    fill_registry();
    Dialogs dialogs;
    // The menu acts on the dock's selection: references in selection order.
    select({QStringLiteral("temp"), QStringLiteral("volt")});
    w->actions().action(QStringLiteral("var.new_calc"))->trigger();
    context({QStringLiteral("volt")}, QStringLiteral("Add calculated variable"));
    // The context call has left volt selected, yet the dock button opens a blank dialog: this
    // entrance does not seed from the selection.
    emit panel().new_calc_requested();
    emit panel().new_calc_from_requested({QStringLiteral("nope"), QStringLiteral("gain")});
    ASSERT_EQ(dialogs.seen.size(), 4u);
    // The name comes from the first usable variable plus "_calc", and a dotted name is written
    // with "@" in the expression. In the last row the unknown id "nope" is dropped, so "gain"
    // comes first and gives "gain_calc".
    const struct {
        const char* name;
        const char* expression;
    } want[] = {
        {"temp_calc", "temp @motor.volt"},
        {"motor.volt_calc", "@motor.volt"},
        {"", ""},
        {"gain_calc", "gain"},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(dialogs.seen[i].title, "New Calculated Variable") << i;
        EXPECT_EQ(dialogs.seen[i].name, QString::fromUtf8(want[i].name)) << i;
        EXPECT_EQ(dialogs.seen[i].expression, QString::fromUtf8(want[i].expression)) << i;
    }
    EXPECT_TRUE(reg->calc_channels().empty()) << "nothing was accepted";
}

TEST_F(CalcWindow, CreateEditDuplicateReachTheRegistryAndRepublish) {
    fill_registry();
    Dialogs dialogs;
    dialogs.fill = [](CalcVariableDialog& d) {
        d.name_edit()->setText(QStringLiteral("power"));
        set_expression(d, QStringLiteral("temp * @motor.volt * gain"));
        return true;
    };
    int before = session.refreshes;
    emit panel().new_calc_requested();
    const ChannelPtr power = calc_named("power");
    ASSERT_TRUE(power);
    // Inputs are stored as ids in the order the expression mentions them: "@motor.volt" becomes
    // "volt", and the constant counts as an input too.
    EXPECT_EQ(power->calc_inputs, (std::vector<std::string>{"temp", "volt", "gain"}));
    EXPECT_GT(session.refreshes, before);
    EXPECT_TRUE(panel().row(QString::fromStdString(power->id))) << "the dock lists it";

    // Edit in place: the id stays, the definition changes.
    dialogs.fill = [](CalcVariableDialog& d) {
        EXPECT_EQ(d.expression_edit()->text(), "temp * @motor.volt * gain");
        set_expression(d, QStringLiteral("temp - temp[-1]"));
        d.add_stage("abs");
        return true;
    };
    before = session.refreshes;
    // Puts the variable on an instrument first, so the edit acts on one that is in use.
    w->add_channels_to_instrument(QString::fromStdString(w->instruments().begin()->first), {power->id});
    context({QString::fromStdString(power->id)}, QStringLiteral("Edit calculated…"));
    const ChannelPtr edited = reg->channel(power->id);
    // The new expression mentions temp twice, as itself and as temp[-1], but the input is listed
    // once.
    EXPECT_EQ(edited->calc_inputs, std::vector<std::string>{"temp"});
    // The expression is a stage of its own at index 0, so the added "abs" lands at index 1.
    ASSERT_EQ(edited->processor_chain.size(), 2u);
    EXPECT_EQ(edited->processor_chain[1].type, "abs");
    EXPECT_GT(session.refreshes, before);
    EXPECT_EQ(dialogs.titles().back(), "Edit Calculated Variable");

    // The menu's Edit Calculated… acts on a single selected calculated variable.
    dialogs.fill = nullptr;
    const size_t opened = dialogs.seen.size();
    select({QString::fromStdString(power->id)});
    for (QAction* top : w->menuBar()->actions()) {
        // The menu is not opened here, so the signal is emitted by hand to bring the action's
        // enabled state up to the new selection.
        if (top->text() == QStringLiteral("&Variable")) emit top->menu()->aboutToShow();  // its enabling
    }
    ASSERT_TRUE(w->actions().action(QStringLiteral("var.edit_calc"))->isEnabled());
    w->actions().action(QStringLiteral("var.edit_calc"))->trigger();
    EXPECT_EQ(dialogs.seen.size(), opened + 1);
    w->calc_commands().on_edit_calc(QStringLiteral("temp"));  // not calculated: nothing
    EXPECT_EQ(dialogs.seen.size(), opened + 1);

    // Duplicates take the first free name and copy inputs, stages, colour and hidden flag.
    CalcChannelSpec taken;
    // Takes the first choice of copy name, so duplicating "power" has to go on to "power (copy)
    // 2".
    taken.name = "power (copy)";
    taken.inputs = {"temp"};
    reg->add_calc_channel(taken);
    reg->set_hidden(power->id, true);
    before = session.refreshes;
    emit panel().duplicate_calc_requested(QString::fromStdString(power->id));
    const ChannelPtr copy = calc_named("power (copy) 2");
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->id, power->id);
    EXPECT_EQ(copy->calc_inputs, edited->calc_inputs);
    EXPECT_EQ(copy->processor_chain, edited->processor_chain);
    EXPECT_EQ(copy->color, edited->color);
    EXPECT_TRUE(copy->hidden);
    EXPECT_GT(session.refreshes, before);
    // Nothing is called "temp (copy)" yet, so the plain suffix is given without a number.
    EXPECT_EQ(CalcCommands::unique_copy_name(*reg, "temp"), "temp (copy)");
}

TEST_F(CalcWindow, ConstantEditRepublishes) {
    fill_registry();
    Dialogs dialogs;
    ModalHooks fill_constant;
    fill_constant.run_dialog = [](QDialog& d) {
        auto* c = dynamic_cast<ConstantVariableDialog*>(&d);
        if (!c) return int(QDialog::Rejected);
        // The field takes hexadecimal: 0x10 is stored as 16.0.
        c->value_edit()->setText(QStringLiteral("0x10"));
        return int(QDialog::Accepted);
    };
    // Installed after the hooks in Dialogs, so this one answers the constant dialog, which Dialogs
    // would have dismissed.
    ScopedModalHooks scoped(fill_constant);
    const int before = session.refreshes;
    context({QStringLiteral("gain")}, QStringLiteral("Edit constant…"));
    EXPECT_EQ(reg->channel("gain")->constant_value, 16.0);
    EXPECT_GT(session.refreshes, before);
}

}  // namespace
}  // namespace kelvara::ui
