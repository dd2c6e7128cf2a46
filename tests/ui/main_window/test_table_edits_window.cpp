// What the window does with the edits made on a numeric table: names local to
// the instrument (the registry's name untouched), the row order and name form
// kept with the workspace, values typed into cells set constants or go to the
// target, refusals and failures shown with the cell restored, and the PNG
// export reached from the Export Image command.
#include "core/variables/channel_registry.h"
#include "core/workspace/workspace.h"
#include "shared/program/config.h"
#include "shared/threading/shared_array.h"
#include "support/event_pump.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/chrome/action_registry.h"
#include "ui/dashboard/widgets/table/numeric_table.h"
#include "ui/dashboard/widgets/table/reorder_table.h"
#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/main_window/instruments/table_edits.h"
#include "ui/panels/log/log_panel.h"
#include "ui/panels/log/log_view.h"
#include "ui/panels/variables/variable_registry.h"

#include "emulated_window.h"
#include "window_fixture.h"

#include <QAction>
#include <QDockWidget>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace kelvara::ui {
namespace {

using kelvara::testing::LogCapture;
using kelvara::testing::pump_until;
using Window = window_fixture::OwnWindow;
using window_fixture::DialogRecorder;
using window_fixture::embedded_channel;
using window_fixture::member_in_base;
using window_fixture::table_of;

// The log assertions look messages up by this logger name together with a level, so a message
// logged under another name would count as absent.
const std::string WINDOW_LOGGER = "ui.main_window";

// A table (full names) and a time plot, both showing motor.speed.
Workspace table_and_plot() {
    Workspace ws;
    ws.channels = {embedded_channel("c-speed", "motor.speed", 0x20000000),
                   embedded_channel("c-flags", "status.flags", 0x20000004),
                   embedded_channel("c-temp", "board.temp", 0x20000008)};
    WorkspaceView table;
    table.id = "t-1";
    table.kind = "table";
    table.title = "Values";
    // This order sets the rows: c-flags is row 0, c-speed row 1, c-temp row 2, and the row-menu
    // tests pick rows by these indexes. The hex base on c-flags is why a fed 255 reads "0xff".
    table.channels = {member_in_base("c-flags", "hex"), member_in_base("c-speed", "dec"),
                      member_in_base("c-temp", "dec")};
    // Full names make the cells read "motor.speed", which leaves the switch to the shortened form
    // something to change.
    table.legend.names = "full";
    WorkspaceView plot;
    plot.id = "p-1";
    plot.kind = "plot";
    plot.title = "Plot";
    plot.channels = {member_in_base("c-speed", "dec")};
    WorkspaceDashboard dashboard;
    dashboard.id = "d-1";
    dashboard.name = "Main";
    // The table has to stay at index 0 and the plot at index 1: tests replace members and read the
    // saved record through these positions.
    dashboard.views = {table, plot};
    ws.dashboards = {dashboard};
    return ws;
}

// Looks the member up anew on each call, so a polling lambda sees the label as it is at that
// moment. Both ids must exist, since neither lookup is checked before it is dereferenced.
const ViewStyle& style_of(const MainWindow& window, const std::string& instrument, const std::string& channel) {
    return *window.instruments().find(instrument)->record.members.find(channel);
}

// Finds the row through the current order, so the right cell is read after rows move. The id must
// be on the table: indexOf gives -1 for an unknown one, and there is no item at row -1.
QString name_cell(const NumericTableWidget& table, const QString& id) {
    return table.table()->item(static_cast<int>(table.ordered_ids().indexOf(id)), 0)->text();
}

// Column 1 holds the value, column 0 the name. The same precondition holds as for name_cell: the
// id must have a row.
QTableWidgetItem* value_cell(const NumericTableWidget& table, const QString& id) {
    return table.table()->item(static_cast<int>(table.ordered_ids().indexOf(id)), 1);
}

// The value a live batch shows in every instrument routed by that name.
void feed(MainWindow& window, const std::string& qualified_name, double value) {
    // Routing goes by qualified name, not by channel id: "status.flags" reaches the row of
    // c-flags. The series holds a single sample, with the value in the second array.
    ChunkSeries series{qualified_name, make_shared_array(std::vector<double>{1.0}),
                       make_shared_array(std::vector<double>{value})};
    // The batch is handed straight to the fan-out, so a cell can be given a value while no
    // acquisition runs. Callers read the cell right afterwards without pumping events.
    window.fanout().on_chunk_batch(std::make_shared<const ChunkBatch>(ChunkBatch{series}));
}

// Commits a typed text into a value cell as the user's edit does.
void type_value(NumericTableWidget& table, const QString& id, const QString& text) {
    // Setting an item's text makes QTableWidget report a changed item, just as closing a cell
    // editor on a new text does. No editor has to be opened.
    value_cell(table, id)->setText(text);
}

// Searches depth first and returns the first action whose text matches exactly, so entries inside
// submenus are found without naming the submenu. The result is null when nothing matches, and the
// action belongs to the menu, which must outlive its use.
QAction* menu_action(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) return action;
        if (QMenu* sub = action->menu()) {
            if (QAction* found = menu_action(*sub, text)) return found;
        }
    }
    return nullptr;
}

// Leaves exactly one row selected before building the menu. The point is the same for every row,
// so the row an entry acts on comes from the selection. The caller owns the menu and must keep it
// until the action has been triggered.
std::unique_ptr<QMenu> row_menu(NumericTableWidget& table, int row) {
    table.table()->clearSelection();
    table.table()->selectRow(row);
    return table.make_row_menu(QPoint(1, 1));
}

// Two layers of names are played against each other: the member's label on the instrument wins,
// then the registry's alias, then the qualified name. The cell goes from "rpm" (label) to "shaft"
// (label cleared, alias showing) to "axle" (alias changed).
TEST(TableEditsWindow, RenameIsLocalToTheInstrumentAndTheRegistryNameShowsThroughWhenCleared) {
    Window w;
    w->apply_workspace(table_and_plot());
    NumericTableWidget* table = table_of(*w.window, "t-1");
    ASSERT_NE(table, nullptr);
    ChannelRegistry& registry = w.registry();
    auto* plot = instrument_widget_of(w->instruments().find("p-1")->widget);
    ASSERT_NE(plot, nullptr);
    // Clears the flag so that the modified check further down can only be met by the rename.
    w->set_modified(false);

    emit table->rename_requested(QStringLiteral("c-speed"), QStringLiteral("  rpm "));
    // The label is waited for, since the request may be carried out only once events run. The
    // blanks around the typed name are gone from the stored label.
    ASSERT_TRUE(pump_until([&] { return style_of(*w.window, "t-1", "c-speed").label == "rpm"; }));
    EXPECT_EQ(name_cell(*table, "c-speed"), "rpm");
    EXPECT_TRUE(registry.channel("c-speed")->alias.empty()) << "the registry keeps its name";
    EXPECT_TRUE(style_of(*w.window, "p-1", "c-speed").label.empty()) << "other instruments keep theirs";
    EXPECT_TRUE(w->isWindowModified());

    // A registry rename leaves the override standing.
    emit w->variables_panel()->rename_requested(QStringLiteral("c-speed"), QStringLiteral("shaft"));
    // Unlike the table's request, the panel's rename is expected to be complete when the emit
    // returns, so there is no wait here.
    ASSERT_EQ(registry.channel("c-speed")->alias, "shaft");
    EXPECT_EQ(name_cell(*table, "c-speed"), "rpm");

    // The override survives the workspace.
    const Workspace saved = w->capture_workspace();
    // A fresh window has no label of its own, so "rpm" can only have come from the captured
    // workspace.
    Window again;
    again->apply_workspace(saved);
    NumericTableWidget* reopened = table_of(*again.window, "t-1");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(style_of(*again.window, "t-1", "c-speed").label, "rpm");
    EXPECT_EQ(name_cell(*reopened, "c-speed"), "rpm");

    // Texts that clear the override: blank, or the registry's display name.
    for (const QString& clearing : {QStringLiteral("   "), QStringLiteral("shaft")}) {
        SCOPED_TRACE(clearing.toStdString());
        // Each round needs an override to clear. Without this step the second round would start
        // with an empty label and its wait would pass at once.
        emit table->rename_requested(QStringLiteral("c-speed"), QStringLiteral("rpm"));
        ASSERT_TRUE(pump_until([&] { return style_of(*w.window, "t-1", "c-speed").label == "rpm"; }));
        emit table->rename_requested(QStringLiteral("c-speed"), clearing);
        ASSERT_TRUE(pump_until([&] { return style_of(*w.window, "t-1", "c-speed").label.empty(); }));
        EXPECT_EQ(name_cell(*table, "c-speed"), "shaft");
    }
    // ... so a later registry rename shows on the table.
    emit w->variables_panel()->rename_requested(QStringLiteral("c-speed"), QStringLiteral("axle"));
    // This tells a cleared label from one that merely equals the alias: had "shaft" been stored as
    // a label, the cell would still read "shaft" here.
    EXPECT_EQ(name_cell(*table, "c-speed"), "axle");
}

TEST(TableEditsWindow, ResetNamesFromTheRowMenuClearsOnlyThisInstrumentsOverrides) {
    Workspace ws = table_and_plot();
    // The third argument is the member's label. Every label differs, including the plot's for the
    // same channel, so clearing the wrong one would show.
    ws.dashboards[0].views[0].channels = {member_in_base("c-flags", "hex", "flags!"),
                                          member_in_base("c-speed", "dec", "rpm"),
                                          member_in_base("c-temp", "dec", "celsius")};
    ws.dashboards[0].views[1].channels = {member_in_base("c-speed", "dec", "plot rpm")};
    Window w;
    w->apply_workspace(ws);
    NumericTableWidget* table = table_of(*w.window, "t-1");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(name_cell(*table, "c-speed"), "rpm");
    w->set_modified(false);

    table->table()->clearSelection();
    table->table()->selectRow(0);
    // Adds row 1 while keeping row 0. A second selectRow would replace the selection in Qt's
    // default extended mode, leaving only one row to reset.
    table->table()->selectionModel()->select(table->table()->model()->index(1, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    std::unique_ptr<QMenu> menu = table->make_row_menu(QPoint(1, 1));
    ASSERT_NE(menu, nullptr);
    QAction* reset = menu_action(*menu, QStringLiteral("Reset names to original"));
    ASSERT_NE(reset, nullptr);
    reset->trigger();
    // Waiting on one of the two picked members is enough: the reset takes the picked ids as one
    // list, so c-flags is checked without a wait of its own.
    ASSERT_TRUE(pump_until([&] { return style_of(*w.window, "t-1", "c-speed").label.empty(); }));
    EXPECT_TRUE(style_of(*w.window, "t-1", "c-flags").label.empty());
    EXPECT_EQ(name_cell(*table, "c-speed"), "motor.speed");
    EXPECT_EQ(name_cell(*table, "c-flags"), "status.flags");
    EXPECT_EQ(style_of(*w.window, "t-1", "c-temp").label, "celsius") << "a row not picked keeps its name";
    EXPECT_EQ(style_of(*w.window, "p-1", "c-speed").label, "plot rpm");
    EXPECT_TRUE(w.registry().channel("c-speed")->alias.empty());
    EXPECT_TRUE(w->isWindowModified());

    // Ids of no member and instruments that do not exist change nothing.
    w->set_modified(false);
    // The instrument exists here, so the workspace is marked although the id matches no member.
    // The calls below differ: an unknown instrument, or a rename of an unknown member, leaves the
    // flag alone.
    w->table_edits().on_instrument_reset_names(QStringLiteral("t-1"), {QStringLiteral("nope")});
    EXPECT_TRUE(w->isWindowModified()) << "a reset marks the workspace whether or not a name changed";
    w->set_modified(false);
    w->table_edits().on_instrument_reset_names(QStringLiteral("no-such"), {QStringLiteral("c-temp")});
    w->table_edits().on_instrument_rename(QStringLiteral("no-such"), QStringLiteral("c-temp"), QStringLiteral("x"));
    w->table_edits().on_instrument_rename(QStringLiteral("t-1"), QStringLiteral("nope"), QStringLiteral("x"));
    EXPECT_FALSE(w->isWindowModified());
    EXPECT_EQ(style_of(*w.window, "t-1", "c-temp").label, "celsius");
}

TEST(TableEditsWindow, RowOrderAndNameFormFromTheRowMenuAreSavedWithTheWorkspace) {
    Window w;
    w->apply_workspace(table_and_plot());
    NumericTableWidget* table = table_of(*w.window, "t-1");
    ASSERT_NE(table, nullptr);

    // The row is the index before that step. Row 1 is c-speed when it moves up, then c-flags when
    // it moves down, because the first move has pushed c-flags there.
    struct Step {
        const char* entry;
        int row;
    };
    // flags, speed, temp -> speed, flags, temp -> speed, temp, flags
    for (const Step& step : {Step{"Move up", 1}, Step{"Move down", 1}}) {
        SCOPED_TRACE(step.entry);
        // Reset in every round, so that each move has to mark the workspace by itself.
        w->set_modified(false);
        std::unique_ptr<QMenu> menu = row_menu(*table, step.row);
        ASSERT_NE(menu, nullptr);
        menu_action(*menu, QString::fromLatin1(step.entry))->trigger();
        EXPECT_TRUE(pump_until([&] { return w->isWindowModified(); }));
    }
    const std::vector<std::string> moved{"c-speed", "c-temp", "c-flags"};
    // The order is checked on the instrument's record as well as, later, in the captured workspace
    // and on a rebuilt table.
    EXPECT_EQ(w->instruments().find("t-1")->record.members.keys(), moved);

    w->set_modified(false);
    std::unique_ptr<QMenu> menu = row_menu(*table, 0);
    ASSERT_NE(menu, nullptr);
    menu_action(*menu, QStringLiteral("Shortened"))->trigger();
    EXPECT_TRUE(pump_until([&] { return w->isWindowModified(); })) << "a name-form change is an edit";
    EXPECT_EQ(name_cell(*table, "c-speed"), "speed");

    const Workspace saved = w->capture_workspace();
    const WorkspaceView& record = saved.dashboards[0].views[0];
    // Stops the test on a wrong count, since the lines below index up to element 2.
    ASSERT_EQ(record.channels.size(), 3u);
    EXPECT_EQ(record.channels[0].channel_id, "c-speed");
    EXPECT_EQ(record.channels[2].channel_id, "c-flags");
    EXPECT_EQ(record.channels[2].base, "hex") << "each member keeps its base through the move";
    EXPECT_EQ(record.legend.names, "short");

    Window again;
    again->apply_workspace(saved);
    NumericTableWidget* reopened = table_of(*again.window, "t-1");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->ordered_ids(), (QStringList{"c-speed", "c-temp", "c-flags"}));
    EXPECT_EQ(reopened->legend_settings().names(), LegendNameMode::SHORT);
    EXPECT_FALSE(again->isWindowModified()) << "restoring the form is no edit";
}

TEST(TableEditsWindow, TypedValueSetsAConstantWithoutAProbe) {
    Window w;
    w->apply_workspace(table_and_plot());
    NumericTableWidget* table = table_of(*w.window, "t-1");
    ASSERT_NE(table, nullptr);
    // The registry hands out the id, so the rest of the test takes it from the returned channel.
    // The starting 1.5 differs from every expected value, so an edit that does nothing is noticed.
    const ChannelPtr gain = w.registry().add_constant_channel("gain", 1.5);
    w->add_channels_to_instrument(QStringLiteral("t-1"), {gain->id});
    const QString id = QString::fromStdString(gain->id);
    ASSERT_TRUE(table->ordered_ids().contains(id));
    DialogRecorder dialogs;
    LogCapture logs;

    struct Case {
        const char* typed;
        double value;  // the constant's value afterwards
        bool refused;
    };
    // The order matters: the refused rows expect the -0.25 left by the second one. Surrounding
    // blanks are accepted, and -2.5e-1 is -0.25. Both 16 and -0.25 are exact in binary, so the
    // wait below can compare with ==.
    const Case cases[] = {
        {"0x10", 16.0, false},
        {" -2.5e-1 ", -0.25, false},
        {"fast", -0.25, true},
        {"", -0.25, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        w->set_modified(false);
        // Emptied for each case, so that front() is the box of this case and an accepted value can
        // be checked to raise none.
        dialogs.titles.clear();
        dialogs.texts.clear();
        type_value(*table, id, QString::fromLatin1(c.typed));
        if (c.refused) {
            ASSERT_TRUE(pump_until([&] { return !dialogs.titles.empty(); }));
            EXPECT_EQ(dialogs.titles.front(), "Not a number");
            EXPECT_EQ(dialogs.texts.front(), QStringLiteral("'%1' is not a value gain can take. Enter a number, "
                                                            "e.g. 3.3, -1e-6 or 0x2000.")
                                                 .arg(QString::fromLatin1(c.typed)));
            // The cell returns to its last sample, and none was ever fed to this row, so the
            // placeholder shows. The constant's own value is not what gets restored.
            EXPECT_EQ(value_cell(*table, id)->text(), NO_VALUE) << "the typed text is discarded";
            EXPECT_FALSE(w->isWindowModified());
        } else {
            ASSERT_TRUE(pump_until([&] { return w.registry().channel(gain->id)->constant_value == c.value; }));
            EXPECT_TRUE(dialogs.titles.empty());
            EXPECT_TRUE(w->isWindowModified());
        }
        EXPECT_DOUBLE_EQ(w.registry().channel(gain->id)->constant_value, c.value);
    }
    // The value was typed as 0x10 but is logged in decimal. The capture spans all the cases, so
    // the first one's message can still be found here.
    EXPECT_TRUE(logs.contains(WINDOW_LOGGER, log::Level::Info, "Constant 'gain' set to 16"));
}

TEST(TableEditsWindow, TypedValueWhileIdleIsRefusedAndTheCellShowsItsLastValue) {
    Window w;
    w->apply_workspace(table_and_plot());
    NumericTableWidget* table = table_of(*w.window, "t-1");
    ASSERT_NE(table, nullptr);
    // Gives the cell a last value to return to, without starting an acquisition.
    feed(*w.window, "status.flags", 255.0);
    ASSERT_EQ(value_cell(*table, "c-flags")->text(), "0xff");
    DialogRecorder dialogs;
    w->set_modified(false);

    // The text is a valid number, so the refusal can only be due to the idle state.
    type_value(*table, "c-flags", QStringLiteral("0x10"));
    ASSERT_TRUE(pump_until([&] { return !dialogs.titles.empty(); }));
    EXPECT_EQ(dialogs.titles, (std::vector<QString>{"Cannot write"}));
    EXPECT_EQ(dialogs.texts.front(), "Start acquisition before editing a value.");
    EXPECT_EQ(value_cell(*table, "c-flags")->text(), "0xff");
    EXPECT_FALSE(w->isWindowModified());

    // A variable that is gone from the registry: nothing at all.
    dialogs.titles.clear();
    // Called directly, as an id without a row has no cell to type into.
    w->table_edits().on_instrument_value_edit(QStringLiteral("t-1"), QStringLiteral("gone"), QStringLiteral("1"));
    EXPECT_TRUE(dialogs.titles.empty());
}

TEST(TableEditsWindow, ExportImageWritesTheTableAsPng) {
    testing::TempDir dir;
    window_fixture::BusSession session;
    // The window receives this object's address, so it is declared before the window and outlives
    // it, as do the session and the temporary folder.
    AppConfig config;
    MainWindowSeams seams = window_fixture::quiet_seams();
    // Reports a pointer far outside the window, so the picture does not depend on where the real
    // mouse happens to be.
    seams.pointer_pos = [] { return QPoint(-10000, -10000); };
    MainWindow window(session, &config, seams);
    window.resize(1200, 800);
    window.show();
    window.apply_workspace(table_and_plot());
    // The export command takes no instrument, so the table has to be the focused one before it is
    // triggered.
    window.instrument_commands().focus_new_instrument("t-1");
    NumericTableWidget* table = table_of(window, "t-1");
    ASSERT_NE(table, nullptr);
    const QString path = QString::fromStdString((dir.path() / "values").string());
    // Answers in place of a file dialog with a path that has no extension. The path is captured by
    // reference and must live until the export is done.
    table->set_file_chooser([&](QWidget*, const QString&, const QString&, const QString&) { return path; });

    window.actions().action(QStringLiteral("view.export_png"))->trigger();
    // The export appends the extension: the chosen "values" is written as "values.png". It is read
    // back at once, so the writing must finish within the trigger.
    const QImage image(path + ".png");
    ASSERT_FALSE(image.isNull());
    // One header plus three rows, one for each member: the picture has to cover the whole table.
    EXPECT_GE(image.height(), table->table()->horizontalHeader()->height() + 3 * table->table()->rowHeight(0));
}

// ---- writes reaching the target ---------------------------------------------------------

TEST(TableEditsWindow, TypedValueDuringAcquisitionReachesTheEmulatorAndFailuresAreShown) {
    emulated::EmulatedRig rig;
    DialogRecorder dialogs;
    LogCapture logs;
    // The window works on the rig's session, so the rig is declared first and destroyed last.
    MainWindow w(rig.session, nullptr, emulated::rig_seams(rig));
    ASSERT_TRUE(emulated::show_and_scan(w));
    auto* log_widget = w.findChild<QDockWidget*>(QStringLiteral("log_dock"))->findChild<LogWidget*>();
    ASSERT_NE(log_widget, nullptr);

    // Beside the sine: a bit field and a 64-bit value, whose writes can race
    // the firmware.
    MemoryChannelSpec field;
    field.name = "mode_bits";
    field.address = 0x20000010;
    field.type = SymbolType::UINT32;
    // Part of a word can't be stored alone by a plain memory write: the word is read, changed and
    // written back, and a firmware change in between could be lost.
    field.bitfield = BitfieldInfo(4, 3);
    field.channel_id = "f1";
    MemoryChannelSpec wide;
    wide.name = "odometer";
    wide.address = 0x20000018;
    // Eight bytes take more than one access on a 32-bit bus, so the firmware could see or change
    // one half between the two.
    wide.size_bytes = 8;
    wide.type = SymbolType::FLOAT64;
    wide.channel_id = "w1";
    // The channels must be in the registry before their ids are added to the instrument below.
    for (const MemoryChannelSpec& spec : {field, wide}) rig.session.ensure_registry(0)->add_memory_channel(spec);

    const View& view = w.new_instrument(QStringLiteral("table"), QStringLiteral("Values"), *w.active_dashboard_id());
    w.add_channels_to_instrument(QString::fromStdString(view.record.id), {"s1", "f1", "w1"});
    auto* table = dynamic_cast<NumericTableWidget*>(view.widget.data());
    ASSERT_NE(table, nullptr);

    w.actions().action(QStringLiteral("acq.start"))->trigger();
    ASSERT_TRUE(w.acquisition().running()) << (dialogs.titles.empty() ? "" : dialogs.titles.front().toStdString());
    // A first sample proves that data is flowing and gives the cell a last value. The long limit
    // leaves room for the acquisition process to start.
    ASSERT_TRUE(pump_until([&] { return value_cell(*table, "s1")->text() != NO_VALUE; }, std::chrono::seconds(30)));

    // Accepted: queued to the acquisition process, whose emulator cannot
    // write and says so; no box.
    type_value(*table, "s1", QStringLiteral("0.25"));
    const auto log_text = [&] { return log_widget->view()->to_plain_text(); };
    // The message originates in another process, so it is looked for in the log panel's text,
    // which is read afresh on every poll.
    EXPECT_TRUE(pump_until([&] { return log_text().contains(QStringLiteral("ignoring write to 0x20000000")); },
                           std::chrono::seconds(20)))
        << log_text().toStdString();
    // Checked only after the write has reached the emulator, so a box raised on the way would
    // already be recorded.
    EXPECT_TRUE(dialogs.titles.empty());

    // Refused by the session: the text is no value of a float.
    type_value(*table, "s1", QStringLiteral("fast"));
    ASSERT_TRUE(pump_until([&] { return !dialogs.titles.empty(); }));
    EXPECT_EQ(dialogs.titles.front(), "Write failed");
    EXPECT_FALSE(dialogs.texts.front().isEmpty());
    // Built from the text of the box, so box and log must give the same reason while its wording
    // stays open.
    const std::string logged = "write to sine failed: " + dialogs.texts.front().toStdString();
    EXPECT_TRUE(logs.contains(WINDOW_LOGGER, log::Level::Error, logged));
    // Samples keep arriving, so the exact value can't be foreseen; only the typed text must be
    // gone.
    EXPECT_NE(value_cell(*table, "s1")->text(), "fast") << "the cell shows the last value again";

    // Writes that are not atomic against the firmware say so, whatever
    // their outcome.
    for (const auto& [id, name] : {std::pair{"f1", "mode_bits"}, std::pair{"w1", "odometer"}}) {
        SCOPED_TRACE(name);
        const std::string caution = std::string("write to ") + name + " is not atomic against the firmware: ";
        // A cell that already shows the typed text sees no edit: type another.
        const QString shown = value_cell(*table, QString::fromLatin1(id))->text();
        type_value(*table, QString::fromLatin1(id), shown == QStringLiteral("3") ? QStringLiteral("2") : QStringLiteral("3"));
        EXPECT_TRUE(pump_until([&] {
            // Only the start of each message is compared, because the outcome that follows the
            // colon may vary.
            for (const std::string& message : logs.messages(WINDOW_LOGGER, log::Level::Warning))
                if (message.starts_with(caution)) return true;
            return false;
        }));
    }

    w.actions().action(QStringLiteral("acq.stop"))->trigger();
    // Stopping goes on after the trigger returns, so its end is awaited before the window is
    // closed.
    ASSERT_TRUE(pump_until([&] { return !w.acquisition().stopping(); }, std::chrono::seconds(15)));
    w.close();
}

}  // namespace
}  // namespace kelvara::ui
