// Instruments in the window as a user reaches them: every kind created from a
// dashboard's New Instrument menu with its counted title, created for
// selected variables from the Variables panel, variables dropped on a widget
// or its tab, deleted after a question, renamed, switched active and
// inactive, shown and hidden; each widget wired by the signals it declares.
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot.h"
#include "ui/dashboard/widgets/fft/fft_plot.h"
#include "ui/dashboard/widgets/histogram/histogram_plot.h"
#include "ui/dashboard/widgets/table/numeric_table.h"
#include "ui/dashboard/widgets/xy_plot/xy_plot.h"
#include "ui/main_window/instruments/instrument_wiring.h"
#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/panels/variables/channel_browser.h"
#include "ui/panels/variables/variable_registry.h"
#include "support/isolated_settings.h"

#include <QLabel>

#include <gtest/gtest.h>

#include "instrument_fixture.h"

namespace kelvara::ui {
namespace {

using namespace instrument_fixture;

// Runs the instrument commands against a real main window, through menu entries, widget signals
// and direct calls, and checks the traces they leave: the record, the dock, the live route, the
// menu and the modified mark. Questions are answered by Answers objects that stand in for the user
// and keep the titles and texts shown. The window starts with one dashboard and one instrument,
// "Plot 1", which the expected numbers in later titles count on. Tests that check the modified
// mark clear it just before the step under test, as earlier steps may have set it.
struct InstrumentCommands : ::testing::Test {
    // Has to stay the first member: members are constructed in the order they are declared, so the
    // settings are isolated before the window is built. In the same way w needs iw before it.
    testing::IsolatedSettings settings;
    InstrumentWindow iw;
    MainWindow& w = iw.w();
    QString dashboard() { return QString::fromStdString(iw.first_dashboard()); }
    // The route is keyed by the variable's name, while its targets are pairs of instrument id and
    // channel id. A name without an entry counts as not routed.
    bool routed(const std::string& name, const std::string& instrument, const std::string& channel) {
        const auto it = w.fanout().route().find(name);
        return it != w.fanout().route().end() && it->second.contains({instrument, channel});
    }
};

TEST_F(InstrumentCommands, EveryKindComesFromTheNewInstrumentMenuTitledByTheWorkspaceCount) {
    struct Case {
        const char* label;
        const char* kind;
        const char* title;
        bool built;  // has its own widget in this build
    };
    // The number is the count of all instruments, not of one kind: Plot 1 exists already, so the
    // first XY plot is the third instrument and becomes "XY Plot 3". The rows therefore depend on
    // their order.
    const Case cases[] = {
        {"Plot", "plot", "Plot 2", true},
        {"XY Plot", "xy", "XY Plot 3", true},
        {"FFT", "fft", "FFT 4", true},
        {"Spectrogram", "spectrogram", "Spectrogram 5", true},
        {"Histogram", "histogram", "Histogram 6", true},
        {"Table", "table", "Table 7", true},
        {"Digital Plot", "digital", "Digital Plot 8", true},
    };
    for (const Case& c : cases) {
        // Cleared in each round, or the mark left by the round before would let the check below
        // pass.
        w.setWindowModified(false);
        ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "New Instrument", c.label}))) << c.label;
        const std::string id = iw.titled(c.title);
        // An empty id means that no instrument carries the expected title.
        ASSERT_FALSE(id.empty()) << c.title;
        const View& view = iw.view(id);
        EXPECT_EQ(view.record.kind, c.kind);
        EXPECT_EQ(view.record.dashboard_id, iw.first_dashboard());
        EXPECT_EQ(w.active_instrument_id(), id) << "a new instrument is the selection";
        EXPECT_TRUE(w.isWindowModified());
        // Kinds whose widget is not built show a placeholder, through the same path.
        EXPECT_EQ(instrument_widget_of(view.widget) != nullptr, c.built) << c.kind;
        const DashboardArea* area = w.view_area()->dashboard_area(dashboard());
        ASSERT_NE(area->dock(QString::fromStdString(id)), nullptr);
        EXPECT_EQ(area->dock(QString::fromStdString(id))->windowTitle(), QString::fromUtf8(c.title));
        // The new instrument is listed in the menu at once.
        EXPECT_NE(submenu(submenu(top_menu(w, "&Dashboards"), "Dashboard 1"), c.title), nullptr);
    }
    // The loop shows only that some instrument widget was built. These casts check that the kind
    // got the right class.
    EXPECT_NE(qobject_cast<AnalogPlotWidget*>(iw.view(iw.titled("Plot 2")).widget), nullptr);
    EXPECT_NE(qobject_cast<NumericTableWidget*>(iw.view(iw.titled("Table 7")).widget), nullptr);
    EXPECT_NE(qobject_cast<FFTPlotWidget*>(iw.view(iw.titled("FFT 4")).widget), nullptr);
    EXPECT_NE(qobject_cast<HistogramPlotWidget*>(iw.view(iw.titled("Histogram 6")).widget), nullptr);
    EXPECT_NE(qobject_cast<XYPlotWidget*>(iw.view(iw.titled("XY Plot 3")).widget), nullptr);
    EXPECT_NE(qobject_cast<DigitalPlotWidget*>(iw.view(iw.titled("Digital Plot 8")).widget), nullptr);
}

TEST_F(InstrumentCommands, DeleteAsksThenDropsTheInstrumentButKeepsItsVariables) {
    // variable() gives the channel id, not the name. Members are listed by this id, while the
    // route is looked up by "speed".
    const std::string speed = iw.variable("speed");
    const std::string plot = iw.first_instrument();
    w.add_channels_to_instrument(QString::fromStdString(plot), {speed});
    ASSERT_TRUE(routed("speed", plot, speed));
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "New Instrument", "Table"})));
    ASSERT_EQ(iw.titles(), (std::vector<std::string>{"Plot 1", "Table 2"}));

    Answers no;
    no.answer = [](QDialog& d) { return click(d, QDialogButtonBox::No); };
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "Plot 1", "Delete…"})));
    EXPECT_EQ(no.titles.back(), "Delete instrument");
    EXPECT_EQ(no.texts.back(), "Delete instrument 'Plot 1'?");
    EXPECT_TRUE(w.instruments().contains(plot));

    // Takes over from the No answer for the rest of the test.
    Answers yes;
    yes.answer = [](QDialog& d) { return click(d, QDialogButtonBox::Yes); };
    w.setWindowModified(false);
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "Plot 1", "Delete…"})));
    EXPECT_FALSE(w.instruments().contains(plot));
    EXPECT_EQ(w.view_area()->dashboard_area(dashboard())->dock(QString::fromStdString(plot)), nullptr);
    // A route left behind would keep naming an instrument that no longer exists.
    EXPECT_FALSE(routed("speed", plot, speed));
    EXPECT_NE(iw.registry().channel(speed), nullptr) << "the variable stays in the registry";
    EXPECT_TRUE(w.isWindowModified());
    EXPECT_EQ(submenu(submenu(top_menu(w, "&Dashboards"), "Dashboard 1"), "Plot 1"), nullptr);

    // Titles count instruments, so a second "... 2" appears.
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "New Instrument", "Plot"})));
    // The deletion left one instrument, so the new number is 1 + 1 = 2. Numbers can repeat, so an
    // instrument must be told apart by its id, not by its number.
    EXPECT_EQ(iw.titles(), (std::vector<std::string>{"Table 2", "Plot 2"}));
}

TEST_F(InstrumentCommands, DeletingTheSelectionSelectsWhatTheDashboardShowsNext) {
    const std::string plot = iw.first_instrument();
    // Copies the id out of the returned view, since the view goes away with the deletion below.
    const std::string table = w.new_instrument("table", {}, {}).record.id;
    ASSERT_EQ(w.active_instrument_id(), table);
    // Called directly with an id instead of through the menu entry, so no answer to a question is
    // prepared.
    w.instrument_commands().delete_instrument(table);
    EXPECT_EQ(w.active_instrument_id(), plot);
    w.instrument_commands().delete_instrument(plot);
    // With no instrument left the selection is an empty optional, not an empty id.
    EXPECT_FALSE(w.active_instrument_id().has_value());
    // With every dashboard gone a new instrument brings "Dashboard 1" back.
    w.dashboard_commands().delete_dashboard(iw.first_dashboard());
    ASSERT_TRUE(w.dashboards().empty());
    const View& created = w.new_instrument("plot", {}, {});
    // Counting starts again from what exists: no instrument is left, so the number is 1.
    EXPECT_EQ(created.record.title, "Plot 1");
    EXPECT_EQ(iw.dashboard_names(), std::vector<std::string>{"Dashboard 1"});
    EXPECT_NE(w.view_area()->dashboard_area(QString::fromStdString(created.record.dashboard_id))
                  ->dock(QString::fromStdString(created.record.id)),
              nullptr);
}

TEST_F(InstrumentCommands, RenameTrimsAndIgnoresBlankOrUnchangedNames) {
    const QString plot = QString::fromStdString(iw.first_instrument());
    struct Case {
        const char* typed;
        const char* title;
        bool modified;
    };
    // The cases build on each other. The first leaves "Speed loop", the blank name keeps it, and
    // so the third types the title that is already there.
    for (const Case& c : {Case{"  Speed loop ", "Speed loop", true}, Case{"   ", "Speed loop", false},
                          Case{"Speed loop", "Speed loop", false}, Case{"Torque", "Torque", true}}) {
        // The menu path contains the current title, so it is read again in each round; the old one
        // would no longer lead to an entry after a rename.
        const QString current = QString::fromStdString(iw.view(plot.toStdString()).record.title);
        Answers typed;
        typed.answer = [&c](QDialog& d) { return type_in(d, QString::fromUtf8(c.typed)); };
        w.setWindowModified(false);
        ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", current, "Rename…"})));
        EXPECT_EQ(typed.titles, std::vector<QString>{"Rename Instrument"});
        EXPECT_EQ(iw.view(plot.toStdString()).record.title, c.title) << c.typed;
        EXPECT_EQ(w.view_area()->dashboard_area(dashboard())->dock(plot)->windowTitle(), QString::fromUtf8(c.title));
        // Only a real change of the title may mark the workspace. Blank and unchanged input must
        // leave the mark cleared.
        EXPECT_EQ(w.isWindowModified(), c.modified) << c.typed;
    }
    // Cancel leaves it.
    Answers cancel;
    cancel.answer = [](QDialog& d) {
        // The text is typed but the helper's result is dropped and Rejected returned, so the
        // dialog holds a new name that must not be used.
        type_in(d, "Other");
        return static_cast<int>(QDialog::Rejected);
    };
    w.instrument_commands().on_rename_instrument_id(plot);
    EXPECT_EQ(iw.view(plot.toStdString()).record.title, "Torque");
}

TEST_F(InstrumentCommands, WidgetsAreWiredByTheSignalsTheyDeclare) {
    // Has to be set before the instruments are created, because it decides which widget a kind
    // gets. Returning null keeps the usual widget, here for the plot and the table.
    iw.replaced = [](const QString& kind) -> QWidget* {
        if (kind == QLatin1String("fft")) return new RecordingInstrument;
        // A widget that declares no signal (every kind has its widget now).
        if (kind == QLatin1String("digital")) return new QWidget;
        return nullptr;
    };
    const std::string speed = iw.variable("speed");
    const std::string torque = iw.variable("torque");
    const std::string plot = iw.first_instrument();
    const std::string recording = w.new_instrument("fft", {}, {}).record.id;
    const std::string placeholder = w.new_instrument("digital", {}, {}).record.id;

    // The real plot's drop, the recording widget's drop and settings signal.
    auto* plot_widget = qobject_cast<AnalogPlotWidget*>(iw.view(plot).widget);
    // Qt signals are public, so emitting one from the test stands in for a real drag and drop.
    emit plot_widget->channels_dropped({QString::fromStdString(speed)});
    auto* rec = qobject_cast<RecordingInstrument*>(iw.view(recording).widget);
    // The unknown id is left out without stopping the others: the record and the widget both end
    // up with speed and torque only.
    emit rec->channels_dropped({QString::fromStdString(speed), QString::fromStdString(torque), "no-such-id"});
    EXPECT_EQ(iw.view(plot).record.members.keys(), std::vector<std::string>{speed});
    EXPECT_EQ(iw.view(recording).record.members.keys(), (std::vector<std::string>{speed, torque}));
    // The widget must hold the same channels in the same order as the record.
    EXPECT_EQ(rec->ids, (QStringList{QString::fromStdString(speed), QString::fromStdString(torque)}));
    EXPECT_TRUE(routed("speed", plot, speed));
    EXPECT_TRUE(routed("speed", recording, speed));
    w.setWindowModified(false);
    // A change of the legend is kept in the workspace, so the signal alone has to set the modified
    // mark.
    emit rec->legend_changed();
    EXPECT_TRUE(w.isWindowModified());
    // The placeholder is no instrument: no connection, no error.
    const auto* relay = iw.view(placeholder).widget->findChild<InstrumentSignalRelay*>();
    // The relay is attached even to a widget it cannot connect to. What tells the two apart is
    // wired(), not whether a relay exists.
    ASSERT_NE(relay, nullptr);
    EXPECT_FALSE(relay->wired());
    EXPECT_TRUE(rec->findChild<InstrumentSignalRelay*>()->wired());
    EXPECT_EQ(iw.view(placeholder).record.members.size(), 0u);

    // The table's requests: remove a member (a turn later).
    const std::string table = w.new_instrument("table", {}, {}).record.id;
    w.add_channels_to_instrument(QString::fromStdString(table), {speed, torque});
    auto* table_widget = qobject_cast<NumericTableWidget*>(iw.view(table).widget);
    w.setWindowModified(false);
    emit table_widget->remove_requested(QString::fromStdString(speed));
    // The removal is carried out from the event loop, not inside the signal. Without this call the
    // checks below would still see the old members.
    QCoreApplication::processEvents();
    EXPECT_EQ(iw.view(table).record.members.keys(), std::vector<std::string>{torque});
    EXPECT_FALSE(routed("speed", table, speed));
    EXPECT_TRUE(w.isWindowModified());
}

TEST_F(InstrumentCommands, VariablesPanelAndViewAreaRequestsReachTheWindow) {
    const std::string speed = iw.variable("speed");
    const std::string torque = iw.variable("torque");
    const QString plot = QString::fromStdString(iw.first_instrument());

    // New instrument for the selection: the kind is asked in "New View".
    Answers table;
    table.answer = [](QDialog& d) {
        // The cast to a reference throws if another kind of dialog comes up, so a wrong dialog
        // cannot pass unnoticed.
        auto& input = dynamic_cast<QInputDialog&>(d);
        EXPECT_EQ(input.labelText(), "View type:");
        EXPECT_EQ(input.comboBoxItems(), (QStringList{"Plot", "XY Plot", "FFT", "Spectrogram", "Histogram", "Table",
                                                      "Digital Plot"}));
        EXPECT_EQ(input.textValue(), "Plot");
        // "Plot" is preselected, so picking "Table" shows that the answer is used and not the
        // default.
        return type_in(d, "Table");
    };
    emit w.variables_panel()->new_instrument_requested({QString::fromStdString(speed)});
    EXPECT_EQ(table.titles, std::vector<QString>{"New View"});
    const std::string created = iw.titled("Table 2");
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(iw.view(created).record.kind, "table");
    EXPECT_EQ(iw.view(created).record.members.keys(), std::vector<std::string>{speed});
    EXPECT_EQ(w.active_instrument_id(), created);

    Answers cancelled;
    cancelled.answer = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
    emit w.variables_panel()->new_instrument_requested({QString::fromStdString(speed)});
    // Two are Plot 1 and the table made above; the cancelled request added none.
    EXPECT_EQ(w.instruments().size(), 2u);

    // Add to instrument; an id of no instrument does nothing.
    emit w.variables_panel()->add_to_instrument_requested({QString::fromStdString(torque)}, plot);
    emit w.variables_panel()->add_to_instrument_requested({QString::fromStdString(speed)}, "gone");
    // Speed was sent to an id that does not exist, so it must not land in this plot either.
    EXPECT_EQ(iw.view(plot.toStdString()).record.members.keys(), std::vector<std::string>{torque});

    // A drop on an instrument's tab.
    emit w.view_area()->tab_channels_dropped(plot, {QString::fromStdString(speed)});
    // A dropped channel is added behind the existing members, so torque stays first.
    EXPECT_EQ(iw.view(plot.toStdString()).record.members.keys(), (std::vector<std::string>{torque, speed}));

    // The view area's relocation request moves the instrument.
    const QString second = w.dashboard_commands().on_new_dashboard();
    // The move is only requested by the signal. The window must carry it out and enter the new
    // dashboard in the record.
    emit w.view_area()->instrument_move_requested(plot, second, "tab", QString());
    EXPECT_EQ(iw.view(plot.toStdString()).record.dashboard_id, second.toStdString());
}

TEST_F(InstrumentCommands, ActiveFlagIsRefusedUnderAnInactiveDashboardAndActivateAllForgetsTheSuspendedSet) {
    const QString plot = QString::fromStdString(iw.first_instrument());
    const QString table = QString::fromStdString(w.new_instrument("table", {}, {}).record.id);
    w.setWindowModified(false);
    // The entry is a toggle and a new instrument is active, so triggering it once switches the
    // plot off.
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "Plot 1", "Active"})));
    EXPECT_FALSE(iw.view(plot.toStdString()).record.active);
    // The entry is fetched again, so the check reads its state after the change.
    EXPECT_FALSE(dashboards_entry(w, {"Dashboard 1", "Plot 1", "Active"})->isChecked());
    EXPECT_TRUE(w.isWindowModified());

    // Switches off the whole dashboard, and the table with it. The plot was already off by its own
    // flag.
    w.dashboard_commands().on_set_dashboard_active(dashboard(), false);
    // No answer is set: this object only keeps the title and text of the notice.
    Answers notice;
    w.instrument_commands().on_set_instrument_active(table, true);
    EXPECT_EQ(notice.titles, std::vector<QString>{"Dashboard is inactive"});
    EXPECT_EQ(notice.texts.back(),
              "'Table 2' belongs to the inactive dashboard 'Dashboard 1'.\n\nInstruments in an inactive dashboard "
              "cannot be activated or deactivated individually. Activate the dashboard first.");
    // The refusal must leave the flag as it was, not just show a notice.
    EXPECT_FALSE(iw.view(table.toStdString()).record.active);

    // Switches on the dashboard and both instruments, including the plot that was switched off on
    // its own earlier. With everything active, no suspended instrument may stay remembered.
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "Activate All Instruments"})));
    EXPECT_TRUE(w.dashboards().begin()->second.active);
    EXPECT_TRUE(w.dashboards().begin()->second.suspended_instruments.empty());
    EXPECT_TRUE(iw.view(plot.toStdString()).record.active);
    EXPECT_TRUE(iw.view(table.toStdString()).record.active);
}

TEST_F(InstrumentCommands, ShowAndHideAnInstrumentsDock) {
    // Qt reports a child widget as visible only once its window is shown.
    w.show();
    const QString plot = QString::fromStdString(iw.first_instrument());
    EXPECT_TRUE(w.instrument_commands().instrument_dock_visible(plot));
    w.setWindowModified(false);
    w.instrument_commands().on_set_instrument_visible(plot, false);
    EXPECT_FALSE(w.instrument_commands().instrument_dock_visible(plot));
    EXPECT_FALSE(w.isWindowModified()) << "a layout change only";
    w.instrument_commands().on_set_instrument_visible(plot, true);
    EXPECT_TRUE(w.instrument_commands().instrument_dock_visible(plot));
    // An unknown id is answered with true, so this call cannot be used to find out whether an
    // instrument exists.
    EXPECT_TRUE(w.instrument_commands().instrument_dock_visible("no-such-instrument"));
    w.close();
}

}  // namespace
}  // namespace kelvara::ui

#include "moc_instrument_fixture.cpp"
