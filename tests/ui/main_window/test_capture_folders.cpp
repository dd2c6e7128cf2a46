// Capture folders in the window: where the next capture goes, the save-first
// question at Start, the folder the open dialog starts in, Show Capture in
// Folder (with the file-manager program and the desktop replaced), and the
// last run's capture seeding new live curves and recomputing calculated ones.
#include "ui/main_window/main_window.h"

#include "core/storage/capture_naming.h"
#include "core/variables/channel_registry.h"
#include "support/event_pump.h"
#include "support/isolated_settings.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/app/app_settings.h"
#include "ui/chrome/action_registry.h"
#include "ui/dashboard/widgets/instrument_widget.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>
#include <QDate>
#include <QMessageBox>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>

#include "review_fixture.h"
#include "window_fixture.h"

namespace kelvara::ui {

namespace {

namespace fs = std::filesystem;
using kelvara::testing::LogCapture;
using kelvara::testing::pump_until;
using review_fixture::write_test_capture;

QString qs(const fs::path& p) { return QString::fromStdString(p.string()); }
// Gives the name of the date subfolder in the form the expected paths below are built with.
QString today() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }

// A live instrument widget that lends and takes history, recording what it got.
class LiveProbe : public review_fixture::QuietInstrument,
                  public HistorySource,
                  public HistoryBackfill,
                  public HistoryReplace {
public:
    // Lends only what a test put in held. Delivered history goes to the separate maps backfills
    // and replaced, so a curve that was just seeded does not become a source for another
    // instrument.
    std::optional<ChannelHistory> channel_history(const QString& id) const override {
        if (!held.contains(id)) return std::nullopt;
        return held.at(id);
    }
    void backfill_history(const QString& id, const ChannelHistory& history) override { backfills[id] = history; }
    // Stored by variable id, so a second replacement overwrites the first: the map's size counts
    // variables, not calls. Tests clear the map when they need to see a fresh call.
    void replace_history(const QString& id, const Samples& t, const Samples& v) override {
        replaced[id] = ChannelHistory{t, v, {}};
    }

    std::map<QString, ChannelHistory> held, backfills, replaced;
};

// A session whose last capture path and probe list the test sets, and
// which "starts" at once.
class LastRunSession : public window_fixture::BusSession {
public:
    // Empty until a test sets a path, which stands for no run having been recorded yet.
    std::optional<QString> last_capture_path() const override { return last; }
    std::vector<ProbeInfo> list_probes() override {
        ProbeInfo probe;
        probe.unique_id = QStringLiteral("A");
        return {probe};
    }
    // Keeps the request so that a test can look at the capture folder it carried. No samples are
    // produced.
    int start_acquisition(const QString&, int, const AcquisitionStart& start) override {
        starts.push_back(start);
        return 1;
    }
    std::optional<QString> last;
    std::vector<AcquisitionStart> starts;
};

// What a dialog showed. For a dialog that is not a message box, the title is the one field filled
// in.
struct Box {
    QString title, text, informative, default_button;
    QStringList buttons;
};

// Fixture whose window has its file dialogs, desktop and program launcher replaced by members of
// this class. Tests set the members that hold the answers, such as save_as_ or program_run_,
// trigger a command, and then read the members that recorded it, such as opened_ or boxes_.
class CaptureFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambdas below capture this and read the members when called, so a test can change an
        // answer after the window has been built.
        MainWindowSeams seams = window_fixture::quiet_seams();
        // With this widget behind the instruments, probe() can cast an instrument's widget to
        // LiveProbe and read what it received.
        seams.review.instrument_widget = [](const QString&) -> QWidget* { return new LiveProbe; };
        // Notes the folder the dialog would start in and returns no file, as if the user had
        // cancelled.
        seams.review.ask_capture_files = [this](QWidget*, const QString&, const QString& start, const QString&) {
            open_starts_ << start;
            return QStringList{};
        };
        seams.save_file_name = [this](QWidget*, const QString&, const QString&, const QString&) { return save_as_; };
        seams.review.folders.open_url = [this](const QUrl& url) {
            opened_ << url;
            return desktop_opens_;
        };
        seams.review.folders.run_program = [this](const ProgramCommand& command, int timeout_ms) {
            commands_.push_back(command);
            // Checked on each launch: the program gets five seconds before it counts as timed out.
            EXPECT_EQ(timeout_ms, 5000);
            return program_run_;
        };
        seams.review.folders.find_executable = [this](const QString& name) {
            // Only gdbus can be found, and only while has_gdbus_ is set. An empty result means
            // that the program is not installed.
            return has_gdbus_ && name == QLatin1String("gdbus") ? QStringLiteral("/usr/bin/gdbus") : QString();
        };
        seams.review.folders.example_captures_dir = [this] { return examples_; };
        window_ = std::make_unique<MainWindow>(session_, nullptr, seams);
        plot_ = window_->instruments().begin()->first;
        // The first probe scan ends before the test begins (it lists probe A).
        QSignalSpy scanned(window_.get(), &MainWindow::probes_scanned);
        // Without this wait the scan could end in the middle of a test and put probe A back into a
        // picker that the test has just cleared.
        ASSERT_TRUE(pump_until([&] { return scanned.count() >= 1; }));
    }
    void TearDown() override {
        // The window goes first, while the session, the hooks and the members its lambdas use
        // still exist.
        window_.reset();
        // The condition is never true, so this runs the event loop for the full 50 ms and lets
        // events left over from the window be handled before the next test.
        pump_until([] { return false; }, std::chrono::milliseconds(50));
    }

    std::string variable(const std::string& name) {
        return review_fixture::add_word_variable(*session_.ensure_registry(0), name, next_address_);
    }
    // "<name>" = 2 * input.
    std::string doubled(const std::string& name, const std::string& input) {
        return review_fixture::add_doubled(*session_.ensure_registry(0), name, input);
    }
    // No value means that no folder is imposed and the capture writer uses its own default.
    std::optional<fs::path> next_dir() const { return window_->capture_folders().resolve_capture_dir(); }
    QString browse_dir() const { return window_->capture_folders().capture_browse_dir(); }
    // The user's add of variables to an instrument (which seeds their curves).
    void add_members(const std::string& instrument, const std::vector<std::string>& ids) {
        window_->add_channels_to_instrument(QString::fromStdString(instrument), ids);
    }
    // Adds a plot to the active dashboard, which must exist, and returns the id of the new
    // instrument.
    std::string add_instrument(const QString& title) {
        return window_->new_instrument(QStringLiteral("plot"), title, *window_->active_dashboard_id()).record.id;
    }
    void redraw_calc_live(const std::string& id) { window_->capture_folders().redraw_calc_live(id); }
    // The instrument id must exist in the window. The result is null if its widget is not a
    // LiveProbe.
    LiveProbe* probe(const std::string& instrument) const {
        return dynamic_cast<LiveProbe*>(window_->instruments().find(instrument)->widget.data());
    }
    void trigger(const char* id) { window_->actions().action(QString::fromLatin1(id))->trigger(); }
    QStringList titles() const {
        QStringList out;
        for (const Box& b : boxes_) out << b.title;
        return out;
    }

    testing::IsolatedSettings settings_;
    testing::TempDir dir_{"kelvara-capture-folders"};
    LastRunSession session_;
    std::vector<Box> boxes_;
    // The button of a message box the test presses by its text; none: the box is dismissed.
    QString press_;
    // Records the box and clicks the button whose text equals press_, if there is one. It returns
    // 0 in either case, so the code that showed the box has to learn the choice from the button
    // clicked. The members it uses are declared above it and so exist before it is installed.
    ScopedModalHooks hooks_{ModalHooks{[this](QDialog& dialog) {
                                           Box box{dialog.windowTitle(), {}, {}, {}, {}};
                                           if (auto* message = qobject_cast<QMessageBox*>(&dialog)) {
                                               box.text = message->text();
                                               box.informative = message->informativeText();
                                               if (message->defaultButton())
                                                   box.default_button = message->defaultButton()->text();
                                               for (QAbstractButton* b : message->buttons()) {
                                                   box.buttons << b->text();
                                                   if (b->text() == press_) b->click();
                                               }
                                           }
                                           boxes_.push_back(box);
                                           return 0;
                                       },
                                       {}, {}, {}, {}}};
    std::unique_ptr<MainWindow> window_;
    std::string plot_;
    QStringList open_starts_;
    QString save_as_;
    QList<QUrl> opened_;
    bool desktop_opens_ = true;
    std::vector<ProgramCommand> commands_;
    ProgramRun program_run_;
    bool has_gdbus_ = true;
    // Does not exist by default, so the browse folder falls through to the captures base unless a
    // test points this at a real folder.
    fs::path examples_ = "/nonexistent/examples/captures";
    int next_address_ = 0;
};

TEST_F(CaptureFolders, NextCaptureFolderFollowsTheBaseAndBothSwitches) {
    const fs::path base = dir_.path() / "caps";
    struct Case {
        const char* name;
        QString base;
        bool by_date, by_workspace;
        std::optional<QString> workspace;
        std::optional<fs::path> expected;
    };
    // Worked out once, so all the expected paths in the table share the same date folder.
    const fs::path date = today().toStdString();
    const QString saved = qs(dir_.path() / "bench rig.kvws");
    // The date folder goes outside and the workspace folder inside it, as in caps/<date>/bench
    // rig. The workspace folder is the file name without .kvws, or "Untitled" when unsaved. With
    // nothing set there is no path at all, but the date switch alone needs a full path and so
    // starts from the default captures folder.
    const std::vector<Case> cases = {
        {"nothing set: the writer's default", {}, false, false, std::nullopt, std::nullopt},
        {"base only", qs(base), false, false, saved, base},
        {"date under the default folder", {}, true, false, std::nullopt, storage::default_captures_dir() / date},
        {"unsaved workspace", qs(base), false, true, std::nullopt, base / "Untitled"},
        {"workspace name", qs(base), false, true, saved, base / "bench rig"},
        {"date outside the workspace", qs(base), true, true, saved, base / date / "bench rig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All the settings are written in each round, so no case inherits a value from the one
        // before.
        app_settings::set_captures_dir(c.base);
        app_settings::set_captures_by_date(c.by_date);
        app_settings::set_captures_by_workspace(c.by_workspace);
        // The workspace file is not created here: its path is enough to name the folder.
        window_->set_workspace_path(c.workspace);
        EXPECT_EQ(next_dir(), c.expected);
    }
}

TEST_F(CaptureFolders, StartAsksToSaveAnUnsavedWorkspaceWhenCapturesAreGroupedByIt) {
    app_settings::set_captures_dir(qs(dir_.path() / "caps"));
    app_settings::set_captures_by_date(true);
    app_settings::set_captures_by_workspace(true);
    const QString target = qs(dir_.path() / "motor.kvws");
    struct Case {
        const char* name;
        QString press, save_as;
        QStringList titles;  // the boxes Start showed, in order
        bool saved;
    };
    // Start goes on to the probe check, which finds no probe selected.
    const std::vector<Case> cases = {
        {"cancel", QStringLiteral("Cancel"), target, {"Save workspace first"}, false},
        {"save, then cancel the file dialog", QStringLiteral("Save Workspace…"), {}, {"Save workspace first"}, false},
        {"save", QStringLiteral("Save Workspace…"), target, {"Save workspace first", "No probe selected"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        press_ = c.press;
        save_as_ = c.save_as;
        // With no probe selected, a Start that gets past the question ends at the probe check
        // instead of beginning a run.
        window_->probe_picker()->clear();
        trigger("acq.start");
        EXPECT_EQ(titles(), c.titles);
        // The lines below index the first box, so an empty list has to end the test here.
        ASSERT_FALSE(boxes_.empty());
        EXPECT_EQ(boxes_[0].text, QStringLiteral("Captures are set to be grouped into a subfolder named after the "
                                                 "workspace, but this workspace hasn't been saved yet."));
        EXPECT_EQ(boxes_[0].informative,
                  QStringLiteral("Save the workspace now, or turn off 'Organize captures by workspace name' in "
                                 "Preferences, before starting acquisition."));
        EXPECT_EQ(boxes_[0].default_button, QStringLiteral("Save Workspace…"));
        // The window takes on a workspace path only when the save went through, not when the file
        // dialog was cancelled.
        EXPECT_EQ(window_->workspace_path().has_value(), c.saved);
    }
    // The workspace was really written to disk, not merely given a path.
    EXPECT_TRUE(fs::exists(target.toStdString()));
    EXPECT_EQ(next_dir(), dir_.path() / "caps" / today().toStdString() / "motor");
    // Once saved, Start no longer asks.
    boxes_.clear();
    window_->probe_picker()->clear();
    trigger("acq.start");
    EXPECT_EQ(titles(), QStringList{"No probe selected"});
}

TEST_F(CaptureFolders, BrowseFolderPrefersTheLastOpenFolderThenTheShippedExamples) {
    const fs::path last = dir_.path() / "opened";
    const fs::path shipped = dir_.path() / "examples" / "captures";
    const fs::path base = dir_.path() / "caps";
    fs::create_directories(last);
    fs::create_directories(shipped);
    struct Case {
        const char* name;
        QString last_open;
        bool base_exists;
        fs::path expected;
    };
    // The shipped examples are offered only while no folder has been opened before. Once one has
    // been and is gone, the captures base is used even if it does not exist. The case that creates
    // the base must stay last, since the folder remains on disk for later rounds.
    const std::vector<Case> cases = {
        {"last-open folder exists", qs(last), false, last},
        {"never opened: the shipped examples", {}, false, shipped},
        {"opened from a folder since removed: no examples, the missing base", qs(dir_.path() / "gone"), false, base},
        {"opened from a folder since removed: the existing base", qs(dir_.path() / "gone"), true, base},
    };
    // The examples folder exists in all the cases, so the two that expect the base show that it is
    // passed over and not merely absent.
    examples_ = shipped;
    app_settings::set_captures_dir(qs(base));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.base_exists) fs::create_directories(base);
        app_settings::set_last_capture_open_dir(c.last_open);
        EXPECT_EQ(browse_dir(), qs(c.expected));
    }
    // The open dialog starts there.
    app_settings::set_last_capture_open_dir({});
    trigger("capture.open");
    // The base folder exists by now, so this also shows that the examples come before an existing
    // base when nothing has been opened yet.
    EXPECT_EQ(open_starts_, QStringList{qs(shipped)});
}

// Looks at the command's registered description, not at the menu built from it.
TEST_F(CaptureFolders, RevealCommandSitsInTheCaptureMenuAlwaysEnabled) {
    const ActionSpec& spec = window_->actions().spec(QStringLiteral("capture.reveal"));
    EXPECT_EQ(spec.text, QStringLiteral("Show Capture in Folder"));
    EXPECT_EQ(spec.menu, QStringLiteral("&Capture"));
    EXPECT_TRUE(spec.group.isEmpty());
    EXPECT_FALSE(spec.icon.isNull());
}

// The session has no last capture, so the command turns to the browse folder. That is the
// configured base, which does not exist, and the message names it in full.
TEST_F(CaptureFolders, RevealWithoutCaptureOrFolderSaysSoAndOpensNothing) {
    const fs::path missing = dir_.path() / "not yet";
    app_settings::set_captures_dir(qs(missing));
    trigger("capture.reveal");
    ASSERT_EQ(titles(), QStringList{"No captures folder yet"});
    EXPECT_EQ(boxes_[0].text, "'" + qs(missing) + "' does not exist yet — it is created when acquisition first "
                                                  "writes a capture.");
    EXPECT_TRUE(opened_.isEmpty());
    EXPECT_TRUE(commands_.empty());
}

TEST_F(CaptureFolders, RevealSelectsTheFileThroughTheFileManagerServiceElseOpensItsFolder) {
    // A quote in the folder and the file name must not end the call's string element.
    const fs::path folder = dir_.path() / "it's here";
    fs::create_directories(folder);
    // Holds a quote, a space and a percent sign, three characters that must be escaped in the URL
    // and come back unchanged when it is turned into a path again.
    const fs::path file = folder / "run'1 %.hdf5";
    // The file must exist: for a missing capture the command opens the browse folder and does not
    // call the file manager service.
    write_test_capture(file, {{"speed", 3}});
    session_.last = qs(file);
    using Outcome = ProgramRun::Outcome;
    struct Case {
        const char* name;
        bool gdbus;
        ProgramRun run;
        bool runs, opens_folder;
        std::string debug_log;
    };
    // The folder is opened when gdbus is absent, cannot start or exits with a non-zero code. A
    // time-out does not open it and writes no failure line, so the user does not get a second
    // window if the slow request still succeeds. The text the program printed is trimmed for the
    // log: "  no such service\n" becomes "no such service".
    const std::vector<Case> cases = {
        {"shown", true, {Outcome::Finished, 0, {}, {}}, true, false, {}},
        {"service fails", true, {Outcome::Finished, 1, "  no such service\n", {}}, true, true,
         "reveal: gdbus failed (1): no such service"},
        {"cannot start", true, {Outcome::FailedToStart, 0, {}, "No such file"}, true, true,
         "reveal: gdbus could not be run: No such file"},
        {"runs past the time-out", true, {Outcome::TimedOut, 0, {}, {}}, true, false, {}},
        {"no gdbus", false, {}, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        // The recordings are emptied in each round, so the counts below belong to the current
        // case.
        commands_.clear();
        opened_.clear();
        has_gdbus_ = c.gdbus;
        program_run_ = c.run;
        trigger("capture.reveal");
        EXPECT_TRUE(logs.contains("ui.main_window", log::Level::Info, "Revealing capture: " + file.string()));
        // Ends the test if the command was not recorded as expected, because the next lines index
        // the first entry.
        ASSERT_EQ(commands_.size(), c.runs ? 1u : 0u);
        if (c.runs) {
            const ProgramCommand& command = commands_[0];
            EXPECT_EQ(command.program, QStringLiteral("gdbus"));
            // Eight fixed arguments name the service and its method; the last two are the
            // parameters of ShowItems, a list of URIs and a startup id.
            ASSERT_EQ(command.arguments.size(), 10);
            EXPECT_EQ(command.arguments.mid(0, 8),
                      (QStringList{"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                                   "/org/freedesktop/FileManager1", "--method",
                                   "org.freedesktop.FileManager1.ShowItems"}));
            const QString items = command.arguments[8];
            ASSERT_TRUE(items.startsWith("['file:///") && items.endsWith("']")) << items.toStdString();
            // Cuts two characters from each end, the bracket and the quote, so that the bare URL
            // is left.
            const QString url = items.mid(2, items.size() - 4);
            EXPECT_FALSE(url.contains('\'')) << url.toStdString();
            // Decoding the URL must give the original path, which shows that the escaping lost
            // nothing.
            EXPECT_EQ(QUrl(url).toLocalFile(), qs(file));
            EXPECT_EQ(command.arguments[9], QString());
        }
        if (c.opens_folder) {
            // The fallback opens the folder that holds the capture, not the capture file itself.
            EXPECT_EQ(opened_, QList<QUrl>{QUrl::fromLocalFile(qs(folder))});
            EXPECT_TRUE(logs.contains("ui.main_window", log::Level::Info, "Opening captures folder: " + folder.string()));
        } else {
            EXPECT_TRUE(opened_.isEmpty());
        }
        if (!c.debug_log.empty()) {
            EXPECT_TRUE(logs.contains("ui.main_window", log::Level::Debug, c.debug_log));
        }
        EXPECT_TRUE(boxes_.empty());
    }
    // The desktop refuses the folder.
    has_gdbus_ = false;
    // With gdbus absent and the desktop refusing as well, no route is left. This is the point at
    // which the user sees a message box.
    desktop_opens_ = false;
    trigger("capture.reveal");
    ASSERT_EQ(titles(), QStringList{"Cannot open folder"});
    EXPECT_EQ(boxes_[0].text, "The system file manager could not open:\n" + qs(folder));
}

// The session still names a last capture, but neither the file nor its folder exists. No command
// is run although gdbus is available, and the captures base opens instead.
TEST_F(CaptureFolders, RevealWithTheCaptureGoneOpensTheBrowseFolder) {
    const fs::path base = dir_.path() / "caps";
    fs::create_directories(base);
    app_settings::set_captures_dir(qs(base));
    session_.last = qs(dir_.path() / "removed" / "capture.hdf5");
    trigger("capture.reveal");
    EXPECT_TRUE(commands_.empty());
    EXPECT_EQ(opened_, QList<QUrl>{QUrl::fromLocalFile(qs(base))});
}

TEST_F(CaptureFolders, NewLiveCurveIsSeededFromTheLastRunWhileStoppedOnly) {
    const fs::path file = dir_.file("last.hdf5");
    // Samples are 0.01 s apart and each speed value is its index, so 300 samples end at 2.99 s
    // with the value 299. The variable "absent" is left out of the file on purpose.
    write_test_capture(file, {{"speed", 300}, {"temp", 50}});
    const std::string speed = variable("speed"), temp = variable("temp"), absent = variable("absent");
    const std::string other = add_instrument("Plot 2");

    // Before any run there is nothing to seed from.
    add_members(plot_, {absent});
    // Set after the first add, so that "absent" has been added once with no capture known and is
    // added again below with one that lacks it.
    session_.last = qs(file);
    add_members(plot_, {speed, absent});
    const auto& seeded = probe(plot_)->backfills;
    // A single entry covers both adds: speed was found in the capture, and "absent" was seeded
    // neither time.
    ASSERT_EQ(seeded.size(), 1u);
    const ChannelHistory& history = seeded.at(QString::fromStdString(speed));
    ASSERT_EQ(history.timestamps->size(), 300u);
    EXPECT_DOUBLE_EQ(history.timestamps->front(), 0.0);  // the raw acquisition clock
    EXPECT_DOUBLE_EQ(history.timestamps->back(), 2.99);
    EXPECT_DOUBLE_EQ(history.values->back(), 299.0);

    // History another instrument holds comes first.
    probe(plot_)->held[QString::fromStdString(temp)] =
        ChannelHistory{make_shared_array(std::vector<double>{7.0}), make_shared_array(std::vector<double>{1.0}), {}};
    add_members(other, {temp});
    EXPECT_EQ(probe(other)->backfills.at(QString::fromStdString(temp)).timestamps->front(), 7.0);

    // During a run the writer holds the file: the new curve starts empty.
    trigger("acq.start");
    ASSERT_TRUE(window_->acquisition().running()) << titles().join(", ").toStdString();
    add_members(other, {speed});
    // The same file did seed speed in the first plot, so the empty result comes from the run being
    // active. The first plot's held map has no speed either, so there is no other source.
    EXPECT_FALSE(probe(other)->backfills.contains(QString::fromStdString(speed)));
    ASSERT_EQ(session_.starts.size(), 1u);
    // No captures folder or switch is set in this test, so the request leaves the choice of folder
    // to the writer.
    EXPECT_FALSE(session_.starts[0].capture_dir.has_value());
}

TEST_F(CaptureFolders, ReloadWhileLiveRecomputesCalculatedCurvesFromTheLastRun) {
    const fs::path file = dir_.file("last.hdf5");
    write_test_capture(file, {{"speed", 100}});
    // Counts how often the window discards analysis results, and is in place before the first
    // reload.
    const auto invalidations = window_fixture::count_analysis_invalidations(*window_);
    const std::string speed = variable("speed");
    const std::string twice = doubled("twice", speed);
    const std::string other = add_instrument("Plot 2");
    // This is an acquired variable, so the first reload has nothing to recompute and must leave
    // the log and the counter untouched.
    window_->add_to_instrument(plot_, speed, ViewStyle{});

    // No calculated variable plotted: Reload does nothing.
    session_.last = qs(file);
    {
        // Each block has its own capture, so a message from an earlier step cannot satisfy a later
        // expectation.
        LogCapture logs;
        trigger("capture.reload");
        EXPECT_TRUE(probe(plot_)->replaced.empty());
        EXPECT_TRUE(logs.messages("ui.main_window", log::Level::Info).empty());
        EXPECT_EQ(*invalidations, 0);
    }

    window_->add_to_instrument(plot_, twice, ViewStyle{});
    window_->add_to_instrument(other, twice, ViewStyle{});
    {
        LogCapture logs;
        trigger("capture.reload");
        for (const std::string& instrument : {plot_, other}) {
            const auto& replaced = probe(instrument)->replaced;
            // The first plot shows speed as well, yet one curve was replaced there: recorded
            // samples are left alone and only the calculated curve is computed again.
            ASSERT_EQ(replaced.size(), 1u);
            const ChannelHistory& curve = replaced.at(QString::fromStdString(twice));
            ASSERT_EQ(curve.timestamps->size(), 100u);
            EXPECT_DOUBLE_EQ(curve.timestamps->back(), 0.99);
            // The last of 100 samples has index 99, so speed is 99 at 0.99 s and its double is
            // 198.
            EXPECT_DOUBLE_EQ(curve.values->back(), 198.0);
        }
        EXPECT_TRUE(logs.contains("ui.main_window", log::Level::Info,
                                  "Reloaded 1 calculated variable(s) on 2 instrument(s)"));
        // The Analysis panel's results described the replaced curves.
        EXPECT_EQ(*invalidations, 1);
    }
    {
        LogCapture logs;
        // Emptied so that the entry expected below can only come from the redraw and not from the
        // reload before it.
        probe(plot_)->replaced.clear();
        redraw_calc_live(twice);
        EXPECT_EQ(probe(plot_)->replaced.size(), 1u);
        EXPECT_TRUE(logs.contains("ui.main_window", log::Level::Info,
                                  "Recomputed 'twice' over 100 recorded sample(s) on 2 instrument(s)"));
        EXPECT_EQ(*invalidations, 2);
        // An acquired variable is not recomputed.
        probe(plot_)->replaced.clear();
        redraw_calc_live(speed);
        EXPECT_TRUE(probe(plot_)->replaced.empty());
        EXPECT_EQ(*invalidations, 2);
    }
}

TEST_F(CaptureFolders, UnreadableLastCaptureIsLoggedAndChangesNoCurve) {
    // The file exists but is not a capture, so the failure comes from opening it and not from a
    // missing path.
    const fs::path file = dir_.write("broken.hdf5", "not a capture");
    const std::string speed = variable("speed");
    const std::string twice = doubled("twice", speed);
    // A calculated curve must be on an instrument, or the reload would have nothing to do and
    // would log no error.
    window_->add_to_instrument(plot_, twice, ViewStyle{});
    // Set after plotting, so that the calls below are the first to meet this path and the three
    // errors counted are theirs.
    session_.last = qs(file);
    LogCapture logs;
    trigger("capture.reload");
    redraw_calc_live(twice);
    // The third way to the file: adding a variable tries to seed its curve. The calls run in the
    // order in which the errors are checked by index.
    add_members(plot_, {speed});
    EXPECT_TRUE(probe(plot_)->replaced.empty());
    EXPECT_TRUE(probe(plot_)->backfills.empty());
    const auto errors = logs.messages("ui.main_window", log::Level::Error);
    ASSERT_EQ(errors.size(), 3u);
    const std::string path = file.string();
    // Only the start is compared, because the reason after the colon comes from whatever failed to
    // open the file.
    EXPECT_TRUE(errors[0].starts_with("reload: cannot open capture " + path + ": ")) << errors[0];
    EXPECT_TRUE(errors[1].starts_with("calc redraw: cannot open capture " + path + ": ")) << errors[1];
    EXPECT_TRUE(errors[2].starts_with("backfill: cannot open capture " + path + ": ")) << errors[2];
}

}  // namespace
}  // namespace kelvara::ui
