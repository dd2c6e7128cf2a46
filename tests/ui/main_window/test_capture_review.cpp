// Capture review in the window: opening a capture draws the recorded series
// of every instrument member (once per instrument, in member order) and
// clears the Analysis panel's results, the
// load can be cancelled, broken or empty files say so and change nothing,
// Start leaves review, detail reads reach the instrument that asked, and
// closing the window releases the file.
#include "ui/main_window/acquisition/detached_session.h"
#include "ui/main_window/main_window.h"

#include "core/variables/channel_registry.h"
#include "core/storage/factory.h"
#include "support/event_pump.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/chrome/action_registry.h"
#include "ui/app/app_settings.h"
#include "ui/main_window/capture/capture_review.h"
#include "processing/analysis/context.h"
#include "services/review/capture_loader.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dashboard/widgets/spectrogram/spectrogram_plot.h"
#include "ui/dialogs/variables/reassign_variable.h"
#include "ui/common/modal_seams.h"
#include "ui/panels/variables/variable_registry.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "review_fixture.h"
#include "window_fixture.h"

namespace kelvara::ui {

namespace {

namespace fs = std::filesystem;
using review_fixture::CaptureChannel;
using review_fixture::LiveOnly;
using review_fixture::ReaderLog;
using review_fixture::ReviewProbe;
using review_fixture::WALL;
using review_fixture::WatchedReader;
using review_fixture::write_test_capture;
using window_fixture::BusSession;
using window_fixture::DialogRecorder;
using window_fixture::quiet_seams;

// Drives a whole MainWindow through capture review, from the menu command to what the instruments
// were told to draw. The fixture replaces the window's seams: file and save questions are answered
// from its fields, instruments become recording probes, and each opened reader is wrapped so that
// a test can hold its read and see it closed. A test writes a capture, adds variables as members,
// then calls `open`, which triggers the command and pumps events until loading ends. Seam answers
// are read when the window asks, so the fields must be set before the command.
class CaptureReview : public ::testing::Test {
protected:
    void SetUp() override {
        MainWindowSeams seams = quiet_seams();
        seams.ask_save = [this](QWidget*, const QString&, const QString& text) {
            save_questions_ << text;
            return save_answer_;
        };
        seams.save_workspace = [this](QWidget*) { return save_succeeds_; };
        // A null widget leaves the choice to the window. The flag is read when an instrument is
        // made, so a test must set it before `add_instrument`; the plot made during SetUp is a
        // probe either way.
        seams.review.instrument_widget = [this](const QString& kind) -> QWidget* {
            if (window_widgets_) return nullptr;
            if (kind == QLatin1String("table")) return new LiveOnly;
            return new ReviewProbe;
        };
        seams.review.ask_capture_files = [this](QWidget*, const QString&, const QString&, const QString&) {
            return files_;
        };
        seams.review.open_captures = [this](const std::vector<fs::path>& paths, storage::GapMode mode) {
            // Each opening gets a fresh log, so `entered` and `closed` speak of the latest reader.
            // A test that wants to watch an earlier one has to keep its own pointer. `hold` is
            // copied here, so changing `hold_next_read_` later does not affect a reader already
            // open.
            reader_log_ = std::make_shared<ReaderLog>();
            reader_log_->hold = hold_next_read_;
            return std::make_unique<WatchedReader>(storage::open_captures(paths, mode), reader_log_);
        };
        window_ = std::make_unique<MainWindow>(session_, nullptr, seams);
        // The tests count on a new window having at least one instrument; this takes the id of the
        // first.
        plot_ = window_->instruments().begin()->first;
    }
    void TearDown() override {
        // The window goes first because its seams capture this fixture and it works on `session_`.
        // The condition below is never true, so the pump runs its full 50 ms and lets events left
        // over from the teardown be handled.
        window_.reset();
        kelvara::testing::pump_until([] { return false; }, std::chrono::milliseconds(50));
    }

    // A new instrument of that kind in the active dashboard.
    std::string add_instrument(const QString& kind, const QString& title) {
        return window_->new_instrument(kind, title, *window_->active_dashboard_id()).record.id;
    }
    bool loading() const { return window_->capture_review().loading(); }
    bool holds_reader() const { return window_->capture_review().holds_reader(); }
    // Points of a variable brought in while reviewing, read at full resolution.
    size_t dragged_in_points(const Channel& channel) {
        const auto series = window_->capture_review().read_recorded_channel(channel, 0);
        return series ? series->size() : 0;
    }
    std::string variable(const std::string& name) {
        return review_fixture::add_word_variable(*session_.ensure_registry(0), name, next_address_);
    }
    void member(const std::string& instrument, const std::string& id) {
        window_->add_to_instrument(instrument, id, ViewStyle{});
    }
    template <typename W = ReviewProbe>
    W* widget(const std::string& instrument) const {
        // The id must belong to an existing instrument, as the lookup is dereferenced unchecked. A
        // widget of another type gives a null pointer, which is why tests asking for one of the
        // window's own widgets assert on the result.
        return dynamic_cast<W*>(window_->instruments().find(instrument)->widget.data());
    }
    // Chooses the files, runs the command and waits until the load ended.
    void open(const std::vector<fs::path>& files, const char* command = "capture.open") {
        // An empty list plays the part of a cancelled file dialog.
        files_.clear();
        for (const fs::path& f : files) files_ << QString::fromStdString(f.string());
        window_->actions().action(QString::fromLatin1(command))->trigger();
        // A failed ASSERT in a helper leaves the helper, not the test. Tests that need a review
        // therefore check `is_reviewing()` themselves after calling this.
        ASSERT_TRUE(kelvara::testing::pump_until([this] { return !loading(); }));
    }

    kelvara::testing::TempDir dir_;
    BusSession session_;
    DialogRecorder dialogs_;
    std::unique_ptr<MainWindow> window_;
    std::string plot_;
    QStringList files_;
    std::shared_ptr<ReaderLog> reader_log_;
    bool hold_next_read_ = false;
    // New instruments get the window's own widgets instead of probes.
    bool window_widgets_ = false;
    int next_address_ = 0;
    // The Save question before unsaved work is replaced: what it asked and
    // how it is answered (Save goes through a save that succeeds or not).
    QStringList save_questions_;
    // Discard by default, so a test that does not care about unsaved work is not held up by the
    // question.
    QDialogButtonBox::StandardButton save_answer_ = QDialogButtonBox::Discard;
    bool save_succeeds_ = true;
};

TEST_F(CaptureReview, CommandsSitInTheCaptureMenuAndFollowTheIdleGroup) {
    for (const char* id : {"capture.open", "capture.open_ws", "capture.reload"}) {
        const ActionSpec& spec = window_->actions().spec(QString::fromLatin1(id));
        EXPECT_EQ(spec.menu, QStringLiteral("&Capture")) << id;
        EXPECT_EQ(spec.group, QStringLiteral("idle")) << id;
    }
    EXPECT_EQ(window_->actions().spec("capture.open").text, QStringLiteral("Open Capture(s)…"));
    EXPECT_EQ(window_->actions().spec("capture.open_ws").text, QStringLiteral("Open Capture (with its workspace)…"));
    const QStringList menus = window_->actions().menu_order();
    EXPECT_EQ(menus.indexOf("&Capture"), menus.indexOf("&Target") + 1);
}

TEST_F(CaptureReview, EachMemberIsDrawnOncePerInstrumentInItsMemberOrder) {
    const fs::path file = dir_.file("bench.hdf5");
    // Three different sample counts, so the number of points drawn tells which series it was. The
    // file's order is speed, temp, load, unlike the member order of either plot.
    write_test_capture(file, {{"speed", 300}, {"temp", 200}, {"load", 100}}, WALL);
    const std::string speed = variable("speed"), temp = variable("temp"), load = variable("load");
    // Known to the registry but missing from the file. It sits between temp and speed in the first
    // plot, so it has to be skipped without disturbing the order of its neighbours.
    const std::string absent = variable("not_recorded");
    const std::string second = add_instrument("plot", "Plot 2");
    const std::string table = add_instrument("table", "Table 1");
    member(plot_, temp);
    member(plot_, absent);
    member(plot_, speed);
    member(second, speed);
    member(second, load);
    member(table, load);
    // Adding instruments and members may mark the window as modified. Resetting that here makes
    // the later check speak of the opening alone.
    window_->setWindowModified(false);
    kelvara::testing::LogCapture logs;
    const auto invalidations = window_fixture::count_analysis_invalidations(*window_);

    open({file});

    ASSERT_TRUE(window_->is_reviewing());
    // Member order, not file order: temp was added before speed, and `not_recorded` between them
    // leaves no entry.
    EXPECT_EQ(widget(plot_)->drawn_ids(), (QStringList{QString::fromStdString(temp), QString::fromStdString(speed)}));
    EXPECT_EQ(widget(second)->drawn_ids(), (QStringList{QString::fromStdString(speed), QString::fromStdString(load)}));
    const ReviewProbe::Drawn& first = widget(plot_)->drawn.front();
    EXPECT_EQ(first.label, QStringLiteral("temp"));
    EXPECT_EQ(first.points, 200u);
    ASSERT_TRUE(first.meta.has_value());
    EXPECT_EQ(first.meta->samples, 200);
    EXPECT_DOUBLE_EQ(first.first, 0.0);  // the earliest sample is the review's zero
    EXPECT_DOUBLE_EQ(*widget(plot_)->origin, WALL);
    EXPECT_TRUE(widget(plot_)->boundaries.empty());
    EXPECT_TRUE(static_cast<bool>(widget(second)->provider));
    // The table shows the last recorded value of its member.
    EXPECT_EQ(widget<LiveOnly>(table)->samples, (QStringList{QString::fromStdString(load) + ":99@0.99"}));

    EXPECT_TRUE(window_->windowTitle().contains(QStringLiteral(" — bench.hdf5 — Kelvara")));
    EXPECT_EQ(window_->capture_review().reviewed_paths(), QStringList{QString::fromStdString(file.string())});
    EXPECT_EQ(window_->capture_folders().current_capture_path(), QString::fromStdString(file.string()));
    EXPECT_FALSE(window_->isWindowModified());
    EXPECT_TRUE(holds_reader());
    EXPECT_TRUE(dialogs_.titles.empty());
    // The Analysis panel's results described the samples the drawing replaced.
    EXPECT_EQ(*invalidations, 1);
    bool drew = false;
    // Five is the sum over the instruments: temp and speed in the first plot, speed and load in
    // the second, load in the table. A variable shown twice counts twice, and the absent one not
    // at all. The message ends in a varying duration, so its beginning is compared.
    for (const std::string& m : logs.messages("ui.main_window", log::Level::Info))
        drew = drew || m.starts_with("Drew 5 recorded series in ");
    EXPECT_TRUE(drew);
}

TEST_F(CaptureReview, ConstantsAndCalculatedMembersAreDrawnFromTheRecording) {
    const fs::path file = dir_.file("derived.hdf5");
    // The file holds speed alone; the constant and the doubled curve have no recorded channel of
    // their own and must still appear, in member order.
    write_test_capture(file, {{"speed", 100}}, WALL);
    const std::string speed = variable("speed");
    const auto registry = session_.ensure_registry(0);
    const std::string level = registry->add_constant_channel("level", 2.5)->id;
    const std::string calc = review_fixture::add_doubled(*registry, "doubled", speed);
    member(plot_, calc);
    member(plot_, level);
    member(plot_, speed);

    open({file});

    const auto& drawn = widget(plot_)->drawn;
    // Has to be an ASSERT, since the entries are indexed below.
    ASSERT_EQ(widget(plot_)->drawn_ids(),
              (QStringList{QString::fromStdString(calc), QString::fromStdString(level), QString::fromStdString(speed)}));
    EXPECT_EQ(drawn[0].points, 100u);
    // speed ends at 99 after 100 samples counted from 0, and doubled that is 198.
    EXPECT_DOUBLE_EQ(drawn[0].last_value, 198.0);
    // The constant is a flat line across the whole recording.
    EXPECT_EQ(drawn[1].points, 2u);
    EXPECT_DOUBLE_EQ(drawn[1].last_value, 2.5);
    EXPECT_NEAR(drawn[1].first, 0.0, 1e-6);
    // The line ends where the recording does: 100 samples at 0.01 s steps put the last at 0.99 s.
    EXPECT_NEAR(drawn[1].last, 0.99, 1e-6);
}

// A frame picked on a spectrogram names a stretch of the samples under
// review. Reload and opening another capture replace those samples, so the
// frame goes with them: no band on the spectrogram, no frame in its read-out,
// nothing left in the shared selection the time plots highlight.
TEST_F(CaptureReview, ReloadAndAnotherCaptureWithdrawASpectrogramsFrame) {
    const fs::path first = dir_.file("first.hdf5");
    const fs::path second = dir_.file("second.hdf5");
    write_test_capture(first, {{"speed", 3000}});
    write_test_capture(second, {{"speed", 2000}}, WALL + 600.0);
    // Set before the instruments are made, because this test needs a real spectrogram with its
    // transforms and frame selection, which it reads through the widget itself.
    window_widgets_ = true;
    const std::string plot = add_instrument(QStringLiteral("plot"), QStringLiteral("Recorded"));
    const std::string sg_id = add_instrument(QStringLiteral("spectrogram"), QStringLiteral("Frames"));
    const std::string speed = variable("speed");
    member(plot, speed);
    member(sg_id, speed);
    auto* sg = widget<SpectrogramPlotWidget>(sg_id);
    ASSERT_NE(sg, nullptr);
    auto* size = sg->findChild<QComboBox*>(QStringLiteral("spectrogram_size_combo"));
    ASSERT_NE(size, nullptr);
    // Found by its data value, so the order of the combo's entries does not matter.
    size->setCurrentIndex(size->findData(256));
    analysis::AnalysisContext& shared = analysis::analysis_context();

    // Waits for a picture computed after `transforms` transforms were started.
    const auto pictured_after = [&](int transforms) {
        return kelvara::testing::pump_until(
            [&] {
                // Each condition closes a gap. The count rules out the picture from before the
                // replacement, which would otherwise satisfy the wait at once; the in-flight check
                // waits for a running transform to finish; more than four frames make sure that
                // frame 2, picked below, exists.
                return sg->transform_count() > transforms && !sg->transform_in_flight() && sg->spectrogram()->ok() &&
                       sg->spectrogram()->frame_count() > 4;
            },
            std::chrono::seconds(20));
    };
    struct Case {
        const char* name;
        std::function<void()> replace;
    };
    const Case cases[] = {
        {"Reload",
         [&] {
             window_->actions().action(QStringLiteral("capture.reload"))->trigger();
             ASSERT_TRUE(kelvara::testing::pump_until([this] { return !loading(); }));
         }},
        {"another capture", [&] { open({second}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases start again from the first file, so the second does not depend on what the
        // first left behind.
        open({first});
        ASSERT_TRUE(window_->is_reviewing());
        // One less than the present count makes the count condition true at once: with 3
        // transforms started, 3 > 2. Opening may already have started the transform, and asking
        // for a further one could then wait in vain. What is left to wait for is a finished,
        // usable picture.
        ASSERT_TRUE(pictured_after(sg->transform_count() - 1));
        // The frame has to be visible in all the places checked afterwards; otherwise the checks
        // for its absence would pass without anything having been withdrawn.
        ASSERT_TRUE(sg->select_frame(2));
        ASSERT_TRUE(sg->selected_frame_window());
        ASSERT_TRUE(shared.selection().has_value());
        ASSERT_FALSE(sg->selection_text().isEmpty());

        // Taken before the replacement, so that the wait below demands a transform started since.
        // Read afterwards, it could already include the new transform.
        const int transforms = sg->transform_count();
        c.replace();
        ASSERT_TRUE(window_->is_reviewing());
        ASSERT_TRUE(pictured_after(transforms));

        EXPECT_FALSE(sg->selected_frame());
        EXPECT_FALSE(sg->selected_frame_window());
        EXPECT_TRUE(sg->selection_text().isEmpty());
        EXPECT_FALSE(shared.selection().has_value());
    }
}

TEST_F(CaptureReview, TwoFilesAreNamedInTheTitleAndGluedJoinsAreMarked) {
    const fs::path a = dir_.file("a.hdf5"), b = dir_.file("b.hdf5");
    write_test_capture(a, {{"speed", 100}}, WALL);
    // Starts 100 s after the first file, whose samples end at 0.99 s, so there is a real gap
    // between the two recordings.
    write_test_capture(b, {{"speed", 100}}, WALL + 100.0);
    member(plot_, variable("speed"));
    struct Case {
        const char* gap_mode;
        size_t boundaries;
    };
    std::shared_ptr<ReaderLog> previous;
    for (const Case c : {Case{"glued", 1}, Case{"real", 0}}) {
        // Set before opening, as the mode goes to the reader when the captures are opened.
        app_settings::set_capture_gap_mode(QString::fromLatin1(c.gap_mode));
        open({a, b});
        // A new load releases the file under review first.
        if (previous) {
            EXPECT_TRUE(previous->closed.load());
        }
        // The next opening puts a new log in `reader_log_`. Keeping this one is what lets the next
        // pass see that its reader was closed.
        previous = reader_log_;
        ASSERT_TRUE(window_->is_reviewing()) << c.gap_mode;
        EXPECT_TRUE(window_->windowTitle().contains(QStringLiteral(" — a.hdf5 +1 — Kelvara"))) << c.gap_mode;
        ASSERT_EQ(widget(plot_)->boundaries.size(), c.boundaries) << c.gap_mode;
        if (c.boundaries) {
            // Glued, the second file follows directly on the first, so the join lies at the end of
            // the first: 100 samples, last at 0.99 s.
            EXPECT_NEAR(widget(plot_)->boundaries[0], 0.99, 1e-3);
        }
    }
    // The setting lives outside this fixture, so it is put back for the tests that run after this
    // one.
    app_settings::set_capture_gap_mode(QStringLiteral("real"));
}

TEST_F(CaptureReview, OpeningWithAWorkspaceThatIsNotThereSaysSoAndStillDraws) {
    const fs::path file = dir_.file("bare.hdf5");
    // Written without a workspace argument, so the command finds nothing embedded. The window then
    // keeps its own workspace, and the member added below is still there to be drawn.
    write_test_capture(file, {{"speed", 30}});
    const std::string speed = variable("speed");
    member(plot_, speed);

    open({file}, "capture.open_ws");

    EXPECT_EQ(dialogs_.titles, std::vector<QString>{"No embedded workspace"});
    EXPECT_TRUE(window_->is_reviewing());
    EXPECT_EQ(widget(plot_)->drawn_ids(), QStringList{QString::fromStdString(speed)});
}

TEST_F(CaptureReview, OpeningWithItsWorkspaceAsksBeforeReplacingUnsavedWork) {
    const fs::path file = dir_.file("with_workspace.hdf5");
    // The embedded workspace is a fresh one: "Dashboard 1" with an empty "Plot 1".
    write_test_capture(file, {{"speed", 30}}, WALL, Workspace{}.to_json());
    struct Case {
        const char* name;
        QDialogButtonBox::StandardButton answer;
        bool save_succeeds;
        bool replaced;
    };
    const Case cases[] = {
        {"cancel keeps the unsaved work", QDialogButtonBox::Cancel, true, false},
        {"a failed save keeps it too", QDialogButtonBox::Save, false, false},
        {"a save that succeeds lets the capture's workspace in", QDialogButtonBox::Save, true, true},
        {"discard lets it in", QDialogButtonBox::Discard, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the review that an earlier case may have left, so that each case begins live and
        // `is_reviewing()` reports on this opening.
        window_->enter_live_plot();
        // Marks the present workspace: this instrument is not in the embedded one, so its presence
        // afterwards tells whether the workspace was replaced.
        const std::string kept = add_instrument(QStringLiteral("plot"), QStringLiteral("Unsaved"));
        window_->mark_dirty();
        ASSERT_TRUE(window_->isWindowModified());
        save_questions_.clear();
        save_answer_ = c.answer;
        save_succeeds_ = c.save_succeeds;

        open({file}, "capture.open_ws");

        // Comparing the whole list also checks that the question came exactly once, whatever the
        // answer was.
        EXPECT_EQ(save_questions_,
                  QStringList{"The workspace has unsaved changes. Save before opening another workspace?"});
        EXPECT_EQ(window_->instruments().contains(kept), !c.replaced);
        EXPECT_EQ(window_->is_reviewing(), c.replaced);
        EXPECT_EQ(window_->isWindowModified(), !c.replaced);
        // Closing is demanded of a refused capture only; one that was let in is under review and
        // still needs its reader.
        EXPECT_TRUE(c.replaced || reader_log_->closed) << "a refused capture is not left open";
    }
    // A file dialog that is cancelled asks nothing.
    window_->mark_dirty();
    save_questions_.clear();
    // The window is dirty at this point, so a question put before the file choice would show up
    // here.
    open({}, "capture.open_ws");
    EXPECT_TRUE(save_questions_.isEmpty());
    // A clean window is replaced without a question.
    window_->enter_live_plot();
    window_->set_modified(false);
    save_questions_.clear();
    open({file}, "capture.open_ws");
    EXPECT_TRUE(save_questions_.isEmpty());
    EXPECT_TRUE(window_->is_reviewing());
}

// Change Symbol while reviewing: the variable's curve is read again from
// the capture under its new symbol, in its legend row, and the dialog says
// truly what becomes of its name. A curve read at the review's point budget
// is known to be reduced: zooming in reads the detail, and measurements read
// the recording. A symbol another variable already reads is refused, so the
// Variables list never holds two rows of one name.
TEST_F(CaptureReview, ChangeSymbolWhileReviewingRedrawsTheVariableFromTheCapture) {
    // "temp" holds twice the samples a curve is drawn with: it is drawn at
    // half their density.
    const std::size_t many = static_cast<std::size_t>(review::REVIEW_POINT_BUDGET) * 2;
    const fs::path file = dir_.file("symbols.hdf5");
    write_test_capture(file, {{"speed", 30}, {"pressure", 40}, {"temp", many}, {"flow", 50}});
    // The legend, the measurements and the detail windows checked below belong to the real plot
    // widget, not to the probe.
    window_widgets_ = true;
    const std::string plot = add_instrument(QStringLiteral("plot"), QStringLiteral("Recorded"));
    struct Case {
        const char* variable;
        const char* alias;
        const char* symbol;
        const char* promise;
        const char* name_after;
        std::size_t samples;
    };
    // The two cases differ in the alias. Without one the variable takes the new symbol's name;
    // "Boost" outlives the change. Their sample counts differ from those of the old symbols, so a
    // curve left undrawn cannot be mistaken for a new one.
    const Case cases[] = {
        {"speed", "", "temp", "it takes the new symbol's name", "temp", many},
        {"pressure", "Boost", "flow", "it keeps its name", "Boost", 50},
    };
    ChannelRegistry& registry = *session_.ensure_registry(0);
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        ids.push_back(variable(c.variable));
        if (*c.alias) {
            ChannelEdit alias;
            alias.alias = c.alias;
            registry.edit_channel(ids.back(), alias);
        }
        member(plot, ids.back());
    }
    // The symbols to change to, known to the registry but no variable's yet.
    for (const char* symbol : {"temp", "flow"}) registry.remove_channel(variable(symbol));
    open({file});
    auto* drawn = widget<AnalogPlotWidget>(plot);
    ASSERT_NE(drawn, nullptr);
    // A curve the plot does not hold counts as 0 points.
    const auto points = [&](const std::string& id) {
        const auto series = drawn->analysis_series(QString::fromStdString(id));
        return series ? series->first.size() : std::size_t{0};
    };
    // The counts before any change: 30 and 40 belong to the old symbols, so other numbers later
    // must come from reading the new ones.
    ASSERT_EQ(points(ids[0]), 30u);
    ASSERT_EQ(points(ids[1]), 40u);
    const auto row_names = [&] {
        QStringList names;
        for (QTreeWidgetItemIterator it(window_->variables_panel()->tree()); *it; ++it) names << (*it)->text(0);
        return names;
    };

    // Picks `symbol` in the dialog; what its binding line said.
    QString told;
    // Answers the dialogs in the user's place. The change dialog is filtered to the symbol and
    // accepted only if that is what it would return, so a symbol it does not offer ends as a
    // rejection. Other dialogs are recorded in `dialogs_` and rejected, which is how the refusal
    // message further down is caught.
    const auto change = [&](const std::string& id, const char* symbol) {
        ScopedModalHooks pick{ModalHooks{[&](QDialog& dialog) {
                                             auto* change = dynamic_cast<ReassignVariableDialog*>(&dialog);
                                             if (!change) {
                                                 auto* box = qobject_cast<QMessageBox*>(&dialog);
                                                 dialogs_.titles.push_back(dialog.windowTitle());
                                                 dialogs_.texts.push_back(box ? box->text() : QString());
                                                 return 0;
                                             }
                                             // Read before the filter is touched, so this is the
                                             // text the dialog opened with.
                                             told = change->binding_label()->text();
                                             change->filter_edit()->setText(QString::fromUtf8(symbol));
                                             return change->result() == QString::fromUtf8(symbol)
                                                        ? int(QDialog::Accepted)
                                                        : 0;
                                         },
                                         {}, {}, {}, {}}};
        // Emitted while `pick` is still in scope; once the lambda returns, the hooks are gone and
        // a dialog would no longer be answered by them.
        emit window_->variables_panel()->reassign_variable_requested(QString::fromStdString(id));
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.symbol);
        const QString id = QString::fromStdString(ids[i]);
        change(ids[i], c.symbol);

        EXPECT_TRUE(told.contains(QString::fromUtf8(c.promise))) << told.toStdString();
        EXPECT_EQ(registry.channel(ids[i])->display_name(), c.name_after);
        EXPECT_TRUE(window_->is_reviewing());
        EXPECT_TRUE(drawn->channel_ids().contains(id));
        const auto meta = drawn->member_meta(id);
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->samples, static_cast<std::int64_t>(c.samples)) << "drawn from the capture under the new symbol";
        // With twice the budget in samples temp must be marked as reduced, while flow with 50 must
        // not.
        EXPECT_EQ(meta->decimated, c.samples > static_cast<std::size_t>(review::REVIEW_POINT_BUDGET));
        EXPECT_EQ(drawn->channel_label(id), QString::fromUtf8(c.name_after));
        EXPECT_EQ(drawn->legend_name(id), QString::fromUtf8(c.name_after));
        // Measurements read every recorded sample of a span (0.11 to 0.20 s).
        const auto exact = drawn->analysis_series_exact(id, 0.105, 0.205);
        ASSERT_TRUE(exact);
        EXPECT_EQ(std::count_if(exact->times.begin(), exact->times.end(),
                                [](double t) { return t > 0.105 && t < 0.205; }),
                  10);
    }
    EXPECT_TRUE(dialogs_.titles.empty());

    // The reduced curve is read in detail where the user zooms in.
    const QString temp = QString::fromStdString(ids[0]);
    ASSERT_TRUE(drawn->member_meta(temp)->decimated);
    drawn->set_x_range(100.0, 101.0);
    // The detail does not have to be there when the range is set, so its arrival is waited for.
    EXPECT_TRUE(kelvara::testing::pump_until([&] { return drawn->detail_window(temp).has_value(); }));

    // "temp" is taken now: another variable cannot read it too.
    const std::string rpm = variable("rpm");
    change(rpm, "temp");
    EXPECT_EQ(dialogs_.titles, std::vector<QString>{"Cannot change symbol"});
    ASSERT_EQ(dialogs_.texts.size(), 1u);
    EXPECT_EQ(dialogs_.texts[0], "“temp” already reads temp. Remove that variable first, or pick another symbol.");
    // A refusal must leave the binding as it was, not just show a message.
    EXPECT_EQ(registry.channel(rpm)->qualified_name, "rpm");
    const QStringList names = row_names();
    // The set drops repeats, so equal sizes mean that all names differ. Two rows named "temp"
    // among four would give 3 against 4.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << names.join(", ").toStdString();
}

TEST_F(CaptureReview, ACaptureWithoutChannelsShowsNothingAndStaysLive) {
    const fs::path file = dir_.file("empty.hdf5");
    // A readable capture with no channels, unlike the broken file further down: the reader does
    // open, and therefore has to be closed again.
    write_test_capture(file, {});
    member(plot_, variable("speed"));

    open({file});

    EXPECT_EQ(dialogs_.titles, std::vector<QString>{"Nothing to show"});
    EXPECT_EQ(dialogs_.texts.front(), QStringLiteral("This capture holds no recorded channels."));
    EXPECT_FALSE(window_->is_reviewing());
    EXPECT_TRUE(reader_log_->closed);
    EXPECT_TRUE(widget(plot_)->drawn.empty());
}

TEST_F(CaptureReview, NoMatchingMemberKeepsTheReviewOpenWithNothingDrawn) {
    const fs::path file = dir_.file("other.hdf5");
    // The file has a channel, but no instrument asks for it. Unlike a capture without channels,
    // this keeps the review and its reader, because a variable may still be added.
    write_test_capture(file, {{"elsewhere", 10}});
    member(plot_, variable("speed"));

    open({file});

    EXPECT_EQ(dialogs_.titles, std::vector<QString>{"Nothing drawn yet"});
    EXPECT_TRUE(window_->is_reviewing());
    EXPECT_TRUE(holds_reader());
    EXPECT_FALSE(reader_log_->closed);
    // A variable brought in afterwards is read from the open file.
    const std::string elsewhere = variable("elsewhere");
    // The variable was registered after the load, so its 10 samples can only come from the reader
    // kept open.
    EXPECT_EQ(dragged_in_points(*session_.ensure_registry(0)->channel(elsewhere)), 10u);
}

TEST_F(CaptureReview, CancelDuringTheReadLeavesNoReviewAndClosesTheFile) {
    const fs::path file = dir_.file("slow.hdf5");
    write_test_capture(file, {{"speed", 50}, {"temp", 50}});
    member(plot_, variable("speed"));
    member(plot_, variable("temp"));
    // Set before the command, because the log takes the value when the reader is opened. The held
    // read keeps the load unfinished for as long as the test needs to find and press Cancel.
    hold_next_read_ = true;
    kelvara::testing::LogCapture logs;
    files_ = {QString::fromStdString(file.string())};

    // Triggered directly, as `open` would wait for the end of a load that is being held.
    window_->actions().action("capture.open")->trigger();
    // The log does not exist until the reader is opened, hence the null check. `entered` then says
    // that a read has begun, so the cancel falls in the middle of the load.
    ASSERT_TRUE(kelvara::testing::pump_until([this] { return reader_log_ && reader_log_->entered.load(); }));
    auto* dialog = window_->findChild<QProgressDialog*>(QStringLiteral("capture_load_progress"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Loading capture"));
    auto* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    // Cancel comes before the release: the other way round, the load could finish first and there
    // would be nothing to cancel.
    cancel->click();
    reader_log_->release();
    ASSERT_TRUE(kelvara::testing::pump_until([this] { return !loading(); }));

    EXPECT_FALSE(window_->is_reviewing());
    EXPECT_TRUE(reader_log_->closed);
    EXPECT_FALSE(holds_reader());
    EXPECT_TRUE(widget(plot_)->drawn.empty());
    EXPECT_TRUE(logs.contains("ui.main_window", log::Level::Info, "Capture load cancelled"));
    EXPECT_FALSE(window_->windowTitle().contains(QStringLiteral("slow.hdf5")));
}

TEST_F(CaptureReview, ABrokenFileSaysSoAndChangesNothing) {
    const fs::path file = dir_.write("broken.hdf5", "this is not a capture");
    member(plot_, variable("speed"));
    // Taken before the attempt, to show that a failed opening leaves the title alone.
    const QString title = window_->windowTitle();
    kelvara::testing::LogCapture logs;

    open({file});

    EXPECT_EQ(dialogs_.titles, std::vector<QString>{"Open capture failed"});
    EXPECT_FALSE(dialogs_.texts.front().isEmpty());
    const auto errors = logs.messages("ui.main_window", log::Level::Error);
    // Exactly one error is logged. The reason after the path comes from the reader and is not
    // fixed, so only the beginning of the message is compared.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors.front().starts_with("Failed to open capture(s) " + file.string() + ": "));
    EXPECT_FALSE(window_->is_reviewing());
    EXPECT_EQ(window_->windowTitle(), title);
}

TEST_F(CaptureReview, StartLeavesReviewAndReaddsTheLiveMembers) {
    const fs::path file = dir_.file("run.hdf5");
    write_test_capture(file, {{"speed", 20}});
    const std::string speed = variable("speed");
    // The label belongs to the member's style in this instrument, not to the variable, so it shows
    // below whether re-adding the live members keeps their styles.
    window_->add_to_instrument(plot_, speed, [] {
        ViewStyle style;
        style.label = "Motor speed";
        return style;
    }());
    open({file});
    ASSERT_TRUE(window_->is_reviewing());
    ReviewProbe* probe = widget(plot_);
    // Drops adds recorded so far, such as the one from adding the member above, leaving those
    // caused by Start.
    probe->live_adds.clear();

    window_->actions().action("acq.start")->trigger();

    // Checked without pumping events: the review has to be over, with the file closed, by the time
    // the command returns.
    EXPECT_FALSE(window_->is_reviewing());
    EXPECT_EQ(probe->exits, 1);
    EXPECT_EQ(probe->live_adds, QStringList{QString::fromStdString(speed) + "=Motor speed"});
    EXPECT_TRUE(reader_log_->closed);
    EXPECT_FALSE(static_cast<bool>(probe->provider));
    EXPECT_FALSE(window_->windowTitle().contains(QStringLiteral("run.hdf5")));
}

// Reviewing is a stopped state: what a stopped window offers stays on,
// including Start (which leaves the review) and Reload.
TEST_F(CaptureReview, ReviewKeepsTheStoppedCommandsOn) {
    // Refresh Probes rests while the window's first probe scan runs.
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return !window_->acquisition().initial_scan(); }));
    const fs::path file = dir_.file("run.hdf5");
    write_test_capture(file, {{"speed", 20}});
    window_->add_to_instrument(plot_, variable("speed"), ViewStyle{});
    open({file});
    ASSERT_TRUE(window_->is_reviewing());
    for (const char* id : {"acq.start", "capture.open", "capture.open_ws", "capture.reload", "capture.reveal",
                           "capture.export_csv", "file.load_elf", "file.open_workspace", "file.save_workspace",
                           "acq.refresh_probes", "edit.preferences"}) {
        EXPECT_TRUE(window_->actions().action(QString::fromLatin1(id))->isEnabled()) << id;
    }
    // The counterpart to the list above: nothing is running, so there is nothing to stop.
    EXPECT_FALSE(window_->actions().action("acq.stop")->isEnabled());
}

// An answer for an instrument removed meanwhile: test_capture_review_part.cpp.
TEST_F(CaptureReview, DetailReadsReachTheAskingInstrument) {
    const fs::path file = dir_.file("detail.hdf5");
    write_test_capture(file, {{"speed", 1000}, {"calc_like", 1000}});
    const std::string speed = variable("speed"), stateful = variable("calc_like");
    const std::string second = add_instrument("plot", "Plot 2");
    member(plot_, speed);
    member(plot_, stateful);
    member(second, speed);
    open({file});
    ASSERT_TRUE(window_->is_reviewing());
    ReviewProbe* probe = widget(plot_);
    const QString id = QString::fromStdString(speed);

    // The bounds lie half a step outside 1.00 s and 2.00 s, so rounding cannot drop a sample at
    // either end. At 0.01 s steps that makes 101 samples, both ends included.
    emit probe->review_detail_requested(id, 0.995, 2.005, 0);
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return !probe->details.empty(); }));
    ASSERT_EQ(probe->details.size(), 1u);
    EXPECT_EQ(probe->details[0].id, id);
    EXPECT_EQ(probe->details[0].points, 101u);  // every sample from 1.00 s to 2.00 s
    EXPECT_DOUBLE_EQ(probe->details[0].t_start, 0.995);

    // A curve whose recording cannot be re-read in pieces asks for nothing.
    review::ReviewSeriesMeta fixed;
    fixed.refinable = false;
    probe->fixed_meta[QString::fromStdString(stateful)] = fixed;
    emit probe->review_detail_requested(QString::fromStdString(stateful), 1.0, 2.0, 0);
    // Something that must not happen cannot be waited for, so events are pumped for the full 300
    // ms and the count must still be 1 afterwards.
    kelvara::testing::pump_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(probe->details.size(), 1u);
}

TEST_F(CaptureReview, ClosingTheWindowWhileReviewingReleasesTheFile) {
    const fs::path file = dir_.file("open.hdf5");
    write_test_capture(file, {{"speed", 20}});
    member(plot_, variable("speed"));
    open({file});
    ASSERT_TRUE(window_->is_reviewing());
    ReviewProbe* probe = widget(plot_);
    // Makes sure a provider is there during the review, so that finding none after the close means
    // it was taken away.
    ASSERT_TRUE(static_cast<bool>(probe->provider));

    QCloseEvent event;
    // `sendEvent` returns once the event has been handled, so the checks below see what closing
    // itself did. It does not delete the window, and the probe can still be read.
    QCoreApplication::sendEvent(window_.get(), &event);

    EXPECT_TRUE(event.isAccepted());
    EXPECT_TRUE(reader_log_->closed);
    EXPECT_FALSE(holds_reader());
    EXPECT_FALSE(static_cast<bool>(probe->provider));
}

TEST_F(CaptureReview, ClosingTheWindowDuringALoadStopsItAndClosesTheFile) {
    const fs::path file = dir_.file("closing.hdf5");
    write_test_capture(file, {{"speed", 50}, {"temp", 50}});
    member(plot_, variable("speed"));
    member(plot_, variable("temp"));
    hold_next_read_ = true;
    files_ = {QString::fromStdString(file.string())};
    window_->actions().action("capture.open")->trigger();
    ASSERT_TRUE(kelvara::testing::pump_until([this] { return reader_log_ && reader_log_->entered.load(); }));

    // Closing runs on the test's own thread and may wait there for the held read, so the release
    // has to come from another one. The delay gives the close time to begin while the read is
    // still held. The log is captured by value, which keeps it alive for the thread.
    std::thread releaser([log = reader_log_] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        log->release();
    });
    QCloseEvent event;
    QCoreApplication::sendEvent(window_.get(), &event);
    // Joined before any assertion, since destroying a thread that is still joinable ends the
    // program.
    releaser.join();

    EXPECT_TRUE(event.isAccepted());
    EXPECT_TRUE(reader_log_->closed);
    EXPECT_FALSE(loading());
    // Gives a result queued before the close the chance to arrive; it must neither start a review
    // nor draw anything.
    kelvara::testing::pump_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(window_->is_reviewing());
    EXPECT_TRUE(widget(plot_)->drawn.empty());
}

}  // namespace
}  // namespace kelvara::ui

#include "moc_review_fixture.cpp"
