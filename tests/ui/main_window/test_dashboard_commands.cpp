// The dashboard commands as a user reaches them (the command registry and
// the Dashboards menu): new, rename, delete with its question, duplicate
// with copies of the instruments, and the active flag cascading onto the
// dashboard's instruments (suspend, then resume exactly that set).
#include "support/isolated_settings.h"
#include "ui/chrome/action_registry.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/view_area.h"
#include "ui/dialogs/configure/properties_dialog.h"
#include "ui/main_window/acquisition/live_fanout.h"

#include <QCheckBox>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include "instrument_fixture.h"

namespace kelvara::ui {
namespace {

using namespace instrument_fixture;

// The members depend on their order: the settings store is constructed before the window and
// destroyed after it, and w refers into iw. Both helpers look their value up again on each call,
// so a check after a command sees the new state and not a copy from before.
struct DashboardCommands : ::testing::Test {
    testing::IsolatedSettings settings;
    InstrumentWindow iw;
    MainWindow& w = iw.w();
    QString first() { return QString::fromStdString(iw.first_dashboard()); }
    bool active(const std::string& instrument) { return iw.view(instrument).record.active; }
};

TEST_F(DashboardCommands, NewDashboardComesFromTheCommandRegistryAndTakesTheFocus) {
    QAction* command = w.actions().action("dashboard.new");
    ASSERT_TRUE(command->isEnabled());
    EXPECT_EQ(w.actions().spec("dashboard.new").menu, "&Dashboards");
    // Cleared just before the trigger, so that a set flag afterwards can only come from the
    // command.
    w.setWindowModified(false);
    command->trigger();
    ASSERT_EQ(iw.dashboard_names(), (std::vector<std::string>{"Dashboard 1", "Dashboard 2"}));
    const std::string second = w.dashboards().keys().back();
    EXPECT_EQ(w.active_dashboard_id(), second);
    // The new dashboard is empty, so focusing it must also drop the active instrument, which would
    // otherwise still belong to Dashboard 1.
    EXPECT_FALSE(w.active_instrument_id().has_value());
    EXPECT_EQ(w.view_area()->active_dashboard_id(), QString::fromStdString(second));
    EXPECT_TRUE(w.isWindowModified());
    EXPECT_NE(submenu(top_menu(w, "&Dashboards"), "Dashboard 2"), nullptr);
    // A new instrument goes to the focused dashboard.
    EXPECT_EQ(w.new_instrument("plot", {}, {}).record.dashboard_id, second);
}

// The cases share one window and run in order: the first turns "Dashboard 1" into "Motors", and
// the other two start from that name. Blank input and the unchanged name must both leave the name
// and the modified flag alone.
TEST_F(DashboardCommands, RenameFromTheMenuTrimsAndIgnoresBlank) {
    struct Case {
        const char* typed;
        const char* name;
        bool modified;
    };
    for (const Case& c : {Case{" Motors ", "Motors", true}, Case{"  ", "Motors", false},
                          Case{"Motors", "Motors", false}}) {
        // Read afresh for each case, because the menu entry is found by the dashboard's current
        // name, which the first case changes.
        const QString current = QString::fromStdString(w.dashboards().begin()->second.name);
        // A fresh recorder for each case, so exactly one title is expected every time.
        Answers typed;
        typed.answer = [&c](QDialog& d) { return type_in(d, QString::fromUtf8(c.typed)); };
        w.setWindowModified(false);
        ASSERT_TRUE(run_entry(dashboards_entry(w, {current, "Rename…"})));
        EXPECT_EQ(typed.titles, std::vector<QString>{"Rename Dashboard"});
        EXPECT_EQ(w.dashboards().begin()->second.name, c.name);
        EXPECT_EQ(w.view_area()->dashboard_dock(first())->windowTitle(), QString::fromUtf8(c.name));
        EXPECT_EQ(w.isWindowModified(), c.modified) << c.typed;
    }
}

TEST_F(DashboardCommands, DeleteAsksNamingTheInstrumentsAndKeepsTheVariables) {
    const std::string speed = iw.variable("speed");
    const std::string plot = iw.first_instrument();
    w.add_channels_to_instrument(QString::fromStdString(plot), {speed});
    // Added while Dashboard 1 is still the only dashboard, so it lands there beside the plot and
    // makes the two instruments that the question counts.
    w.new_instrument("table", {}, {});
    const QString empty = w.dashboard_commands().on_new_dashboard();

    Answers no;
    no.answer = [](QDialog& d) { return click(d, QDialogButtonBox::No); };
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "Delete…"})));
    EXPECT_EQ(no.titles, std::vector<QString>{"Delete dashboard"});
    EXPECT_EQ(no.texts.back(), "Delete dashboard 'Dashboard 1' and its 2 instrument(s)?");
    EXPECT_EQ(w.dashboards().size(), 2u);

    // The No recorder is still alive here; the newer one has to take the questions, or nothing
    // would be deleted.
    Answers yes;
    yes.answer = [](QDialog& d) { return click(d, QDialogButtonBox::Yes); };
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "Delete…"})));
    EXPECT_EQ(iw.dashboard_names(), std::vector<std::string>{"Dashboard 2"});
    EXPECT_TRUE(w.instruments().empty());
    // Deleting the plot must also remove the route that carried "speed" to it, while the variable
    // itself stays in the registry.
    EXPECT_TRUE(w.fanout().route().empty());
    EXPECT_NE(iw.registry().channel(speed), nullptr);
    EXPECT_EQ(w.active_dashboard_id(), empty.toStdString());

    // An empty dashboard's question names no instruments; the last one may go.
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 2", "Delete…"})));
    // The same recorder also holds the first question, hence the last text.
    EXPECT_EQ(yes.texts.back(), "Delete dashboard 'Dashboard 2'?");
    EXPECT_TRUE(w.dashboards().empty());
    EXPECT_FALSE(w.active_dashboard_id().has_value());
}

// The source is duplicated twice: the first copy takes "Dashboard 1 (copy)", so the second gets
// the suffix 2. Members are compared by channel id, so a copied plot shows the same variable and
// not a copy of it.
TEST_F(DashboardCommands, DuplicateCopiesNameRuleDescriptionFlagAndEveryInstrument) {
    const std::string speed = iw.variable("speed");
    const std::string plot = iw.first_instrument();
    w.add_channels_to_instrument(QString::fromStdString(plot), {speed});
    w.instrument_commands().rename_instrument(QString::fromStdString(plot), "Speed");
    w.new_instrument("table", {}, {});
    {
        Answers describe;
        describe.answer = [](QDialog& d) {
            // The cast to a reference throws if a different dialog opens, so the test fails
            // instead of answering the wrong window.
            dynamic_cast<PropertiesDialog&>(d).description_field()->setPlainText("bench");
            return static_cast<int>(QDialog::Accepted);
        };
        w.dashboard_commands().on_dashboard_properties(first());
    }

    // The set-up above edits the workspace too, so the flag is cleared to test duplicating alone.
    w.setWindowModified(false);
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "Duplicate"})));
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "Duplicate"})));
    EXPECT_EQ(iw.dashboard_names(),
              (std::vector<std::string>{"Dashboard 1", "Dashboard 1 (copy)", "Dashboard 1 (copy) 2"}));
    const std::string copy = w.dashboards().keys()[1];
    EXPECT_EQ(w.dashboards().find(copy)->description, "bench");
    EXPECT_EQ(w.active_dashboard_id(), w.dashboards().keys()[2]);
    EXPECT_TRUE(w.isWindowModified());
    // The copies hold instruments of the same kinds, titles and members.
    std::vector<std::string> copied;
    for (const auto& [id, view] : w.instruments()) {
        // Only the first copy is inspected; the source and the second copy are skipped.
        if (view.record.dashboard_id != copy) continue;
        copied.push_back(view.record.kind + ":" + view.record.title);
        if (view.record.kind == "plot") {
            EXPECT_EQ(view.record.members.keys(), std::vector<std::string>{speed});
        }
    }
    EXPECT_EQ(copied, (std::vector<std::string>{"plot:Speed", "table:Table 2"}));
    // Two instruments on each of three dashboards.
    EXPECT_EQ(w.instruments().size(), 6u);
}

TEST_F(DashboardCommands, DeactivatingSuspendsTheActiveInstrumentsAndReactivatingRestoresExactlyThose) {
    const std::string a = iw.first_instrument();
    const std::string b = w.new_instrument("table", {}, {}).record.id;
    const std::string c = w.new_instrument("plot", {}, {}).record.id;
    // Switched off by hand before the cascade, so b must stay out of the suspended list and stay
    // off when the dashboard comes back.
    w.instrument_commands().on_set_instrument_active(QString::fromStdString(b), false);

    // The menu's "Active" entry drives the flag.
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "Active"})));
    const Dashboard& dashboard = w.dashboards().begin()->second;
    EXPECT_FALSE(dashboard.active);
    EXPECT_EQ(dashboard.suspended_instruments, (std::vector<std::string>{a, c}));
    EXPECT_FALSE(active(a) || active(b) || active(c));
    EXPECT_FALSE(dashboards_entry(w, {"Dashboard 1", "Active"})->isChecked());

    // Unchanged flag: nothing.
    w.setWindowModified(false);
    // Repeating the cascade here would find no active instrument and could replace the list {a, c}
    // with an empty one; the resume checks below would then fail for a and c.
    w.dashboard_commands().on_set_dashboard_active(first(), false);
    EXPECT_FALSE(w.isWindowModified());

    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "Active"})));
    EXPECT_TRUE(w.dashboards().begin()->second.active);
    EXPECT_TRUE(w.dashboards().begin()->second.suspended_instruments.empty());
    EXPECT_TRUE(active(a));
    EXPECT_FALSE(active(b));
    EXPECT_TRUE(active(c));
    EXPECT_TRUE(w.isWindowModified());
}

// Two separate switches: the active flag set in the properties dialog suspends the instruments,
// while hiding the dock leaves the workspace unmodified.
TEST_F(DashboardCommands, PropertiesCascadeTheActiveFlagAndVisibilityIsALayoutChange) {
    w.show();
    const std::string plot = iw.first_instrument();
    {
        Answers deactivate;
        deactivate.answer = [](QDialog& d) {
            dynamic_cast<PropertiesDialog&>(d).active_box()->setChecked(false);
            return static_cast<int>(QDialog::Accepted);
        };
        w.dashboard_commands().on_dashboard_properties(first());
    }
    EXPECT_FALSE(w.dashboards().begin()->second.active);
    EXPECT_FALSE(active(plot));
    EXPECT_EQ(w.dashboards().begin()->second.suspended_instruments, std::vector<std::string>{plot});

    // Inactive since the dialog, yet still visible.
    EXPECT_TRUE(w.dashboard_commands().dashboard_dock_visible(first()));
    w.setWindowModified(false);
    w.dashboard_commands().on_set_dashboard_visible(first(), false);
    EXPECT_FALSE(w.dashboard_commands().dashboard_dock_visible(first()));
    EXPECT_FALSE(w.isWindowModified());
    w.dashboard_commands().on_set_dashboard_visible(first(), true);
    EXPECT_TRUE(w.dashboard_commands().dashboard_dock_visible(first()));
    // An unknown id counts as visible, so a caller can't use this to test whether a dashboard
    // exists.
    EXPECT_TRUE(w.dashboard_commands().dashboard_dock_visible("no-such-dashboard"));
    w.close();
}

}  // namespace
}  // namespace kelvara::ui
