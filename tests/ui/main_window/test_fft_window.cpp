// The FFT instrument in the running window: created from the Dashboards
// menu, handed the time plots, kept in the workspace, and measuring a
// streamed emulator sine at its own frequency and amplitude.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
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
#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/workspace/workspace_document.h"
#include "ui/common/modal_seams.h"
#include "ui/theme/theme_manager.h"
#include "menu_instruments.h"
#include "one_plot_fixture.h"
#include "workspace_files_fixture.h"

namespace kelvara::ui {
namespace {

using kelvara::testing::pump_until;
using window_fixture::MEMBER;
using window_fixture::PLOT_ID;

using namespace menu_instruments;

// The action is looked up afresh on each call, in the menus of the window passed in.
QAction* new_fft_action(MainWindow& w) { return new_instrument_action(w, QStringLiteral("FFT")); }
FFTPlotWidget* only_fft(const MainWindow& w) { return only<FFTPlotWidget>(w).second; }

using FftWindow = workspace_files::WindowTest;

// Follows one FFT from creation through a save and a reopened window. The settings are changed
// away from where they started before saving, so equality after reopening shows that they were
// really stored.
TEST_F(FftWindow, CreatedFromTheMenuReadsTheTimePlotsAndSurvivesReopening) {
    w().apply_workspace(window_fixture::one_plot_workspace(PLOT_ID, MEMBER));
    QAction* create = new_fft_action(w());
    ASSERT_NE(create, nullptr);
    create->trigger();
    QCoreApplication::processEvents();  // the menu's commands run on the next turn
    FFTPlotWidget* fft = only_fft(w());
    ASSERT_NE(fft, nullptr);
    // The window handed it the time plot.
    ASSERT_EQ(fft->binding().sources().size(), 1u);
    EXPECT_EQ(fft->binding().sources().front().id, QString::fromLatin1(PLOT_ID));
    EXPECT_EQ(fft->binding().sources().front().title, QStringLiteral("Speed"));
    // Selected, it lends its frequency-cursor bar to the Cursors toolbar.
    auto* cursors = w().findChild<QToolBar*>(QStringLiteral("cursors_toolbar"));
    ASSERT_NE(cursors, nullptr);
    EXPECT_TRUE(cursors->isAncestorOf(fft->cursor_tools()));

    // Commands address an instrument by id, which is found by looking for the view that holds this
    // widget.
    std::string fft_id;
    for (const auto& [id, view] : w().instruments()) {
        if (view.widget.data() == fft) fft_id = id;
    }
    w().add_to_instrument(fft_id, MEMBER, {});
    EXPECT_EQ(fft->channel_ids(), QStringList{MEMBER});
    // A user change of the range marks the workspace modified.
    w().set_modified(false);
    // The entry is chosen by its data and not its position, so reordering the list does no harm.
    // Changing the index emits the combo box's signal as a user's choice would, which is what must
    // mark the workspace modified.
    QComboBox* range = fft->binding().range_combo();
    range->setCurrentIndex(range->findData(static_cast<int>(analysis::AnalysisRange::Visible)));
    EXPECT_TRUE(w().isWindowModified());
    fft->set_quantity(analysis::SpectrumQuantity::Imaginary);
    fft->set_max_peaks(4);
    const JsonValue::Object saved = fft->fft_settings();
    // The test never picks a source by hand; the id of the sole time plot must still be in the
    // saved settings.
    EXPECT_EQ(*saved.find("source_instrument"), JsonValue(std::string(PLOT_ID)));

    // A fatal failure inside the helper only returns from the helper, so the macro is needed to
    // stop the test here too. The window is closed on the way, so fft and range must not be used
    // after this line; the widget is looked up again.
    ASSERT_NO_FATAL_FAILURE(save_close_reopen("fft.kvws"));
    FFTPlotWidget* reopened = only_fft(w());
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->fft_settings(), saved);
    EXPECT_EQ(reopened->channel_ids(), QStringList{MEMBER});
    EXPECT_EQ(reopened->binding().source_id(), QString::fromLatin1(PLOT_ID));
    EXPECT_EQ(reopened->binding().source_combo()->currentData().toString(), QString::fromLatin1(PLOT_ID));
    // A restore announces nothing.
    pump_until([] { return false; }, std::chrono::milliseconds(350));
    // The wait above has a condition that is never true, so it runs its full 350 ms and gives a
    // delayed change signal time to arrive.
    EXPECT_FALSE(w().isWindowModified());
}

// Instrument ▸ Duplicate… of an FFT copies its pinned look and its whole
// record (source, range, value, peaks) before its members. The copy follows
// the colour scheme: the next switch recolours it and leaves the source's
// pinned look alone.
TEST_F(FftWindow, DuplicateCopiesTheLookAndTheRecord) {
    w().apply_workspace(window_fixture::one_plot_workspace(PLOT_ID, MEMBER));
    new_fft_action(w())->trigger();
    QCoreApplication::processEvents();  // the menu's commands run on the next turn
    FFTPlotWidget* fft = only_fft(w());
    ASSERT_NE(fft, nullptr);
    std::string fft_id;
    std::string title;
    // The title is needed as well as the id, because the Duplicate entry is found under the
    // instrument's title in the menus.
    for (const auto& [id, view] : w().instruments()) {
        if (view.widget.data() == fft) {
            fft_id = id;
            title = view.record.title;
        }
    }
    w().add_to_instrument(fft_id, MEMBER, {});
    QComboBox* range = fft->binding().range_combo();
    range->setCurrentIndex(range->findData(static_cast<int>(analysis::AnalysisRange::Visible)));
    fft->set_quantity(analysis::SpectrumQuantity::Phase);
    fft->set_max_peaks(3);
    PlotTheme pinned;
    pinned.background = "#203040";
    pinned.y_scale = "log";
    // Following is switched off before the look is applied, so fft holds a look of its own that a
    // scheme switch must not touch.
    fft->set_follows_app_theme(false);
    fft->apply_theme(pinned);
    const JsonValue::Object saved = fft->fft_settings();

    QAction* duplicate = nullptr;
    // Searches the top menus until the first hit. The label ends in the single ellipsis character,
    // so three dots would not match.
    for (QAction* top : w().menuBar()->actions()) {
        if (QMenu* menu = top->menu(); menu && !duplicate) {
            duplicate = find_in(menu, QString::fromStdString(title), QStringLiteral("Duplicate\u2026"));
        }
    }
    ASSERT_NE(duplicate, nullptr);
    duplicate->trigger();
    QCoreApplication::processEvents();

    FFTPlotWidget* copy = nullptr;
    for (const auto& [id, view] : w().instruments()) {
        auto* f = dynamic_cast<FFTPlotWidget*>(view.widget.data());
        // Two FFTs exist now; the one that is not the source is the copy.
        if (f && f != fft) copy = f;
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->fft_settings(), saved);
    EXPECT_EQ(copy->binding().source_id(), QString::fromLatin1(PLOT_ID));
    // Both hold at once: the copy starts with the source's pinned colours, yet follows the scheme,
    // so they last only until the next switch.
    EXPECT_TRUE(copy->follows_app_theme());
    EXPECT_EQ(copy->theme(), pinned);
    EXPECT_EQ(copy->channel_ids(), QStringList{MEMBER});

    const QString before = current_theme().name;
    // Picks whichever scheme is not current, so that a real change takes place.
    theme_manager().set_theme(before == QStringLiteral("Dark") ? QStringLiteral("Light") : QStringLiteral("Dark"));
    EXPECT_EQ(copy->theme().background, current_theme().plot_theme().background);
    EXPECT_EQ(copy->theme().y_scale, "log") << "the value scale is the copy's own";
    EXPECT_EQ(fft->theme(), pinned) << "the source stays pinned";
    // The theme manager is shared beyond this window, so the scheme is put back for later tests.
    // The checks since the switch are all EXPECT, which lets a failing run reach this line too.
    theme_manager().set_theme(before);
}

// The emulator's sine at 0x20000028 runs at 1 + 40 x 0.1 = 5 Hz with
// amplitude 1; at 256 Hz a 512-point transform puts it exactly on bin 10.
TEST(FftLive, StreamedSinePeaksAtItsFrequencyAndAmplitude) {
    emulated::EmulatedRig rig;
    {
        // The variable is registered before the window is built on the session. Its id "s5" ties
        // together the registry, both widgets and the routing below.
        MemoryChannelSpec spec;
        spec.name = "tone";
        spec.address = 0x20000028;
        spec.type = SymbolType::FLOAT32;
        spec.channel_id = "s5";
        rig.session.ensure_registry(0)->add_memory_channel(spec);
    }
    ModalHooks hooks;
    hooks.run_dialog = [](QDialog&) { return 0; };
    // Declared before the window, so it is destroyed after it and still answers a dialog opened
    // while the window goes away.
    ScopedModalHooks scoped(hooks);
    MainWindow w(rig.session, nullptr, emulated::rig_seams(rig));
    w.resize(1280, 800);
    ASSERT_TRUE(emulated::show_and_scan(w));
    const auto& [plot_id, view] = *w.instruments().begin();
    auto* plot = dynamic_cast<AnalogPlotWidget*>(view.widget.data());
    ASSERT_NE(plot, nullptr);
    plot->add_channel(QStringLiteral("s5"), QStringLiteral("tone"), {});
    // add_channel gives the widget a curve and route_member directs the samples to it; the test
    // does both, here and for the FFT below.
    w.fanout().route_member("tone", plot_id, "s5");

    QAction* create = new_fft_action(w);
    ASSERT_NE(create, nullptr);
    create->trigger();
    QCoreApplication::processEvents();  // the menu's commands run on the next turn
    FFTPlotWidget* fft = only_fft(w);
    ASSERT_NE(fft, nullptr);
    std::string fft_id;
    for (const auto& [id, v] : w.instruments()) {
        if (v.widget.data() == fft) fft_id = id;
    }
    fft->add_channel(QStringLiteral("s5"), QStringLiteral("tone"), {});
    w.fanout().route_member("tone", fft_id, "s5");
    auto* size = fft->findChild<QComboBox*>(QStringLiteral("fft_size_combo"));
    size->setCurrentIndex(size->findData(512));

    // Set before the start. At 256 samples a second, the 512 needed for one transform take 2 s of
    // signal.
    w.rate_box()->setValue(256);
    w.actions().action(QStringLiteral("acq.start"))->trigger();
    ASSERT_TRUE(w.acquisition().running());
    // A valid spectrum may rest on fewer samples than the chosen size, so the wait also asks for
    // 512 used samples; a shorter one would have coarser bins.
    const auto transformed = [&] {
        const analysis::Spectrum& s = *fft->displayed("s5");
        return s.ok() && s.metadata().used_samples >= 512;
    };
    ASSERT_TRUE(pump_until(transformed, std::chrono::seconds(40)));
    w.actions().action(QStringLiteral("acq.stop"))->trigger();
    // Stopping finishes in the background. The spectrum is fetched again only after it is done, so
    // that no new samples replace it during the checks.
    ASSERT_TRUE(pump_until([&] { return !w.acquisition().stopping(); }, std::chrono::seconds(15)));

    const analysis::Spectrum& s = *fft->displayed("s5");
    ASSERT_FALSE(s.peaks().empty());
    // At the nominal rate this is 256 / 512 = 0.5 Hz, so the first peak must lie between 4.5 and
    // 5.5 Hz. The amplitude can be held to 0.01 because a tone exactly on a bin does not spread
    // its height between two neighbours.
    const double bin = *s.metadata().frequency_resolution();
    EXPECT_NEAR(s.peaks().front().frequency, 5.0, bin);
    EXPECT_NEAR(s.peaks().front().amplitude, 1.0, 0.01);
    EXPECT_EQ(fft->empty_text(), QString());
    w.close();
}

}  // namespace
}  // namespace kelvara::ui
