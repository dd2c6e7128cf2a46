// The spectrogram instrument in the running window: created from the
// Dashboards menu, handed the time plots and its title, kept in the
// workspace, and drawing the ridge of a chirp computed by a calculated
// variable over the emulator's stream.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolBar>

#include <chrono>
#include <cmath>

#include "emulated_window.h"
#include "support/event_pump.h"
#include "ui/chrome/action_registry.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dashboard/widgets/fft/fft_plot.h"
#include "ui/dashboard/widgets/spectrogram/spectrogram_plot.h"
#include "ui/dialogs/variables/calc_variable.h"
#include "ui/dialogs/configure/spectrogram_config.h"
#include "ui/dialogs/variables/expression_edit.h"
#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/workspace/workspace_document.h"
#include "ui/common/modal_seams.h"
#include "menu_instruments.h"
#include "one_plot_fixture.h"
#include "workspace_files_fixture.h"

namespace kelvara::ui {
namespace {

using kelvara::testing::pump_until;
using window_fixture::MEMBER;
using window_fixture::PLOT_ID;

using namespace menu_instruments;

using SpectrogramWindow = workspace_files::WindowTest;

TEST_F(SpectrogramWindow, CreatedFromTheMenuReadsTheTimePlotsAndSurvivesReopening) {
    // The workspace with its single time plot has to be applied first: the new spectrogram then
    // finds exactly one source to bind to.
    w().apply_workspace(window_fixture::one_plot_workspace(PLOT_ID, MEMBER));
    auto* sg = create<SpectrogramPlotWidget>(w(), QStringLiteral("Spectrogram"));
    ASSERT_NE(sg, nullptr);
    const std::string sg_id = only<SpectrogramPlotWidget>(w()).first;
    ASSERT_EQ(sg->binding().sources().size(), 1u);
    EXPECT_EQ(sg->binding().sources().front().id, QString::fromLatin1(PLOT_ID));
    // Selected, it lends its Link row to the Cursors toolbar.
    auto* cursors = w().findChild<QToolBar*>(QStringLiteral("cursors_toolbar"));
    ASSERT_NE(cursors, nullptr);
    EXPECT_TRUE(cursors->isAncestorOf(sg->cursor_tools()));

    w().add_to_instrument(sg_id, MEMBER, {});
    EXPECT_EQ(sg->channel_ids(), QStringList{MEMBER});
    // The first variable added also becomes the signal being drawn, without a separate choice.
    EXPECT_EQ(sg->signal_id(), QString::fromLatin1(MEMBER));
    // User changes mark the workspace modified.
    w().set_modified(false);
    QComboBox* range = sg->binding().range_combo();
    // The entry is found by its stored enum value, so the test does not depend on the order or
    // wording of the list.
    range->setCurrentIndex(range->findData(static_cast<int>(analysis::AnalysisRange::Visible)));
    EXPECT_TRUE(w().isWindowModified());
    // Cleared again so that the colour map change has to set the flag by itself.
    w().set_modified(false);
    auto* map = sg->findChild<QComboBox*>(QStringLiteral("spectrogram_map_combo"));
    map->setCurrentIndex(map->findData(QStringLiteral("plasma")));
    EXPECT_TRUE(w().isWindowModified());
    sg->set_link_source(true);
    // Taken after the range, colour map and link changes, so the comparison after reopening is not
    // merely one of defaults.
    const JsonValue::Object saved = sg->spectrogram_settings();

    // A fatal failure inside a helper only returns from that helper; this macro ends the test too,
    // before it looks into a window that was not reopened.
    ASSERT_NO_FATAL_FAILURE(save_close_reopen("spectrogram.kvws"));
    // Looked up afresh, since the earlier pointer belongs to the window that was closed.
    auto* reopened = only<SpectrogramPlotWidget>(w()).second;
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->spectrogram_settings(), saved);
    EXPECT_EQ(reopened->channel_ids(), QStringList{MEMBER});
    EXPECT_EQ(reopened->binding().source_combo()->currentData().toString(), QString::fromLatin1(PLOT_ID));
    // The predicate is never true, so this runs the event loop for the whole 400 ms and gives
    // delayed work the chance to mark the workspace modified before the check.
    pump_until([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_FALSE(w().isWindowModified());
}

// An FFT reading the "Spectrogram" range follows the first remaining
// spectrogram when the one it follows is deleted; with none left it keeps the
// id, drops the borrowed variable and says there is nothing to read.
TEST_F(SpectrogramWindow, AnFftFollowsTheRemainingSpectrogramAndSaysWhenNoneIsLeft) {
    w().apply_workspace(window_fixture::one_plot_workspace(PLOT_ID, MEMBER));
    ASSERT_NE(create<SpectrogramPlotWidget>(w(), QStringLiteral("Spectrogram")), nullptr);
    ASSERT_NE(create<SpectrogramPlotWidget>(w(), QStringLiteral("Spectrogram")), nullptr);
    std::vector<std::string> spectrograms;
    // Ids are collected in the order of instruments(), and the FFT is expected to pick the first
    // of them.
    for (const auto& [id, view] : w().instruments()) {
        if (dynamic_cast<SpectrogramPlotWidget*>(view.widget.data())) spectrograms.push_back(id);
    }
    ASSERT_EQ(spectrograms.size(), 2u);
    // Both spectrograms get the same variable, so after the first deletion the borrowed id stays
    // equal and only the spectrogram id shows the switch.
    for (const std::string& id : spectrograms) w().add_to_instrument(id, MEMBER, {});
    auto* fft = create<FFTPlotWidget>(w(), QStringLiteral("FFT"));
    ASSERT_NE(fft, nullptr);
    QComboBox* range = fft->binding().range_combo();
    const int entry = range->findText(QStringLiteral("Spectrogram"));
    // findText gives -1 when there is no such entry.
    ASSERT_GE(entry, 0);
    range->setCurrentIndex(entry);
    ASSERT_TRUE(fft->from_spectrogram());
    EXPECT_EQ(fft->spectrogram_id(), QString::fromStdString(spectrograms[0]));
    EXPECT_EQ(fft->borrowed_id(), MEMBER);

    w().instrument_commands().delete_instrument(spectrograms[0]);
    w().refresh_dashboards_menu();
    EXPECT_EQ(fft->spectrogram_id(), QString::fromStdString(spectrograms[1]));
    EXPECT_EQ(fft->borrowed_id(), MEMBER);

    w().instrument_commands().delete_instrument(spectrograms[1]);
    w().refresh_dashboards_menu();
    EXPECT_EQ(fft->spectrogram_id(), QString::fromStdString(spectrograms[1]));
    EXPECT_TRUE(fft->borrowed_id().empty());
    // Shown with the next recompute.
    EXPECT_TRUE(pump_until([&] { return fft->empty_text().startsWith(QStringLiteral("No spectrogram to read.")); },
                           std::chrono::seconds(2)))
        << fft->empty_text().toStdString();
}

// Instrument ▸ Configure… on a spectrogram: its variables over its own
// settings panel, which acts at once and goes back to the instrument.
TEST_F(SpectrogramWindow, ConfigureReordersAndRemovesItsVariables) {
    Workspace ws = window_fixture::one_plot_workspace(PLOT_ID, MEMBER);
    ws.channels.push_back(window_fixture::embedded_channel("c-b", "motor.torque", 0x20000004, "#00ff00"));
    w().apply_workspace(ws);
    auto* sg = create<SpectrogramPlotWidget>(w(), QStringLiteral("Spectrogram"));
    ASSERT_NE(sg, nullptr);
    const std::string sg_id = only<SpectrogramPlotWidget>(w()).first;
    w().add_to_instrument(sg_id, MEMBER, {});
    w().add_to_instrument(sg_id, "c-b", {});
    // Called by the dialog hook through a reference, so one installed hook serves all three
    // dialogs. It has to be assigned before each configure(), at the latest before the first,
    // because calling an empty std::function throws.
    std::function<void(SpectrogramConfigDialog&)> act;
    QString seen_title;
    ModalHooks hooks;
    // Runs in place of the dialog's own event loop: it acts on the dialog as a user would and
    // returns the result that accept() or reject() left. Dialogs of another type are answered with
    // 0, the value of Rejected.
    hooks.run_dialog = [&](QDialog& d) {
        auto* dialog = dynamic_cast<SpectrogramConfigDialog*>(&d);
        if (!dialog) return 0;
        seen_title = dialog->windowTitle();
        EXPECT_TRUE(dialog->isAncestorOf(sg->settings_panel()));
        act(*dialog);
        return dialog->result();
    };
    ScopedModalHooks scoped(hooks);
    const auto configure = [&] {
        w().actions().action(QStringLiteral("view.configure"))->trigger();
        // Delivers events posted while the dialog was closing before the caller checks anything.
        QCoreApplication::processEvents();
    };

    // Nothing changed: nothing marked.
    w().set_modified(false);
    act = [](SpectrogramConfigDialog& d) { d.accept(); };
    configure();
    EXPECT_EQ(seen_title, "Configure Spectrogram \u2014 Spectrogram 2");
    EXPECT_FALSE(w().isWindowModified());
    // The panel is lent to the dialog, not copied, so each way of closing has to give it back to
    // the instrument.
    EXPECT_EQ(sg->settings_panel()->parentWidget(), sg);

    // A reorder and a colour map change in the borrowed panel.
    act = [&](SpectrogramConfigDialog& d) {
        // Row 1 is "c-b", added second; moving it up turns MEMBER, "c-b" into "c-b", MEMBER.
        d.list()->item(1)->setSelected(true);
        d.up_button()->click();
        auto* map = sg->settings_panel()->findChild<QComboBox*>(QStringLiteral("spectrogram_map_combo"));
        map->setCurrentIndex(map->findData(QStringLiteral("inferno")));
        EXPECT_EQ(sg->display_settings().color_map, "inferno");  // before the dialog closes
        d.accept();
    };
    configure();
    EXPECT_EQ(sg->channel_ids(), (QStringList{"c-b", MEMBER}));
    EXPECT_TRUE(w().isWindowModified());

    // Removing every variable and leaving with Escape still removes them.
    act = [](SpectrogramConfigDialog& d) {
        d.list()->selectAll();
        d.remove_button()->click();
        d.reject();
    };
    configure();
    EXPECT_EQ(sg->channel_ids(), QStringList());
    EXPECT_TRUE(sg->empty_text().startsWith("No signal selected."));
    EXPECT_EQ(sg->settings_panel()->parentWidget(), sg);
    EXPECT_TRUE(sg->settings_panel()->isHidden());
}

// The window runs the FFT's Spectrogram range and the Link off a frame the
// user clicks on the spectrogram.
TEST(SpectrogramLive, AChirpFromACalculatedVariableRidesItsFrequencyAndFramesReachTheFft) {
    emulated::EmulatedRig rig;
    ChannelRegistry& registry = *rig.session.ensure_registry(0);
    // The phase in turns is 10t + 5t², whose derivative gives a frequency of 10 + 10t Hz, not the
    // 10 + 5t the formula seems to say. The term 0*sine ties the calculation to the emulator's
    // channel and leaves the value unchanged.
    const QString formula = QStringLiteral("sin(2*pi*(10+5*t)*t) + 0*sine");
    QStringList boxes;
    ModalHooks hooks;
    hooks.run_dialog = [&](QDialog& d) {
        if (auto* calc = dynamic_cast<CalcVariableDialog*>(&d)) {
            calc->name_edit()->setText(QStringLiteral("chirp"));
            calc->expression_edit()->set_text(formula);
            // Emitted by hand so that the dialog reacts as it would to typing.
            Q_EMIT calc->expression_edit()->textEdited(formula);
            // A formula the dialog does not accept ends in Rejected; no variable is then created,
            // and the assertion on chirp below reports it.
            if (!calc->ok_button()->isEnabled()) return int(QDialog::Rejected);
            calc->accept();
            return calc->result() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        }
        // An unexpected dialog is recorded by title and dismissed, so the test fails with that
        // title instead of waiting for a user.
        boxes << d.windowTitle();
        return 0;
    };
    ScopedModalHooks scoped(hooks);
    MainWindow w(rig.session, nullptr, emulated::rig_seams(rig));
    w.resize(1280, 800);
    ASSERT_TRUE(emulated::show_and_scan(w));
    w.actions().action(QStringLiteral("var.new_calc"))->trigger();
    ASSERT_TRUE(boxes.empty()) << boxes.join(", ").toStdString();
    ChannelPtr chirp;
    // Keeps the last calculated channel; the dialog above has created the only one this test asks
    // for.
    for (const ChannelPtr& ch : registry.calc_channels()) chirp = ch;
    ASSERT_TRUE(chirp);
    const QString chirp_id = QString::fromStdString(chirp->id);

    const auto& [plot_id, view] = *w.instruments().begin();
    auto* plot = dynamic_cast<AnalogPlotWidget*>(view.widget.data());
    ASSERT_NE(plot, nullptr);
    w.add_to_instrument(plot_id, chirp->id, ViewStyle{});

    auto* sg = create<SpectrogramPlotWidget>(w, QStringLiteral("Spectrogram"));
    ASSERT_NE(sg, nullptr);
    w.add_to_instrument(only<SpectrogramPlotWidget>(w).first, chirp->id, ViewStyle{});
    auto* size = sg->findChild<QComboBox*>(QStringLiteral("spectrogram_size_combo"));
    // At 1000 samples per second a frame of 256 lasts 0.256 s, so half a frame is 0.128 s, inside
    // the 0.2 s skipped at the start of the comparison below.
    size->setCurrentIndex(size->findData(256));

    w.rate_box()->setValue(1000);
    w.actions().action(QStringLiteral("acq.start"))->trigger();
    ASSERT_TRUE(w.acquisition().running());
    // Twelve frames give the ridge several points to be checked at; the wait also requires a valid
    // result, since none exists at first.
    ASSERT_TRUE(pump_until([&] { return sg->spectrogram()->ok() && sg->spectrogram()->frame_count() >= 12; },
                           std::chrono::seconds(60)));
    w.actions().action(QStringLiteral("acq.stop"))->trigger();
    // Stopping goes on after the action returns, so the test waits for its end before it
    // recomputes on the final data.
    ASSERT_TRUE(pump_until([&] { return !w.acquisition().stopping(); }, std::chrono::seconds(15)));
    sg->recompute();
    // The transform finishes outside this call, so the result is read only once none is in flight;
    // otherwise the picture could be replaced while the loop below reads it.
    ASSERT_TRUE(pump_until([&] { return !sg->transform_in_flight() && sg->spectrogram()->ok(); }));

    // t counts from the calculation's first sample; the plot's axis may start earlier.
    const auto history = plot->channel_history(chirp_id);
    ASSERT_TRUE(history && history->timestamps && !history->timestamps->empty());
    const double t0 = (*history->timestamps)[0];
    const analysis::Spectrogram& s = *sg->spectrogram();
    // One frequency step is the tolerance, because the strongest bin can only name the frequency
    // to the spacing of the bins.
    const double bin = *s.metadata().frequency_resolution();
    for (std::int64_t f = 0; f < s.frame_count(); ++f) {
        const double centre = s.times()[static_cast<std::size_t>(f)] - t0;
        // The chirp's frequency at the middle of the frame: 2 s after its first sample, 10 + 10 *
        // 2 = 30 Hz.
        const double expected = 10.0 + 10.0 * centre;
        if (centre < 0.2 || expected > 450.0) continue;  // a frame padded before the start, or near Nyquist
        Eigen::Index peak = 0;
        // Each row is a frame and each column a frequency, so the column of the row's maximum
        // indexes frequencies().
        s.amplitudes().row(f).maxCoeff(&peak);
        EXPECT_NEAR(s.frequencies()[static_cast<std::size_t>(peak)], expected, bin) << "frame " << f;
    }

    // An FFT in its Spectrogram range shows the clicked frame's spectrum, taken from the picture.
    auto* fft = create<FFTPlotWidget>(w, QStringLiteral("FFT"));
    ASSERT_NE(fft, nullptr);
    QComboBox* range = fft->binding().range_combo();
    range->setCurrentIndex(range->findData(SPECTROGRAM_RANGE_DATA));
    // A frame from the middle, away from both ends of the recording.
    const std::int64_t frame = s.frame_count() / 2;
    sg->select_frame(frame);
    const auto shown = [&] { return fft->displayed(chirp->id)->ok(); };
    ASSERT_TRUE(pump_until(shown, std::chrono::seconds(5)));
    const analysis::Spectrum& spectrum = *fft->displayed(chirp->id);
    // Compared exactly, without a tolerance: the FFT has to show the very values of the selected
    // row, where a transform computed anew could differ by rounding.
    EXPECT_EQ(spectrum.amplitudes(), std::vector<double>(s.amplitudes().row(frame).begin(), s.amplitudes().row(frame).end()));
    w.close();
}

}  // namespace
}  // namespace kelvara::ui
