// The Peaks and Distribution modules of the Analysis dock in the running
// window: selecting an FFT or a histogram brings its module up, the peaks'
// switches, count and selection reach the FFT (and come back after a
// reopen), and over the emulator the modules list both streamed tones and
// numpy's statistics of the histogram's samples.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeWidget>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>

#include "emulated_window.h"
#include "shared/text/number_format.h"
#include "support/event_pump.h"
#include "support/numpy_oracle.h"
#include "support/temp_dir.h"
#include "ui/chrome/action_registry.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dashboard/widgets/fft/fft_plot.h"
#include "ui/dashboard/widgets/histogram/histogram_plot.h"
#include "ui/main_window/instruments/analysis_link.h"
#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/main_window/main_window.h"
#include "ui/common/modal_seams.h"
#include "ui/panels/analysis/analysis_distribution.h"
#include "ui/panels/analysis/analysis_panel.h"
#include "ui/panels/analysis/analysis_peaks.h"
#include "menu_instruments.h"
#include "one_plot_fixture.h"
#include "workspace_files_fixture.h"

namespace kelvara::ui {
namespace {

using analysis::AnalysisRange;
using analysis::AnalysisType;
using kelvara::testing::pump_until;
using namespace menu_instruments;
using window_fixture::MEMBER;
using window_fixture::PLOT_ID;

// Searches the panel's whole child tree, not just its direct children, and gives null when no such
// module exists. The tests that drive a module in detail check for null before using it.
PeaksView* peaks_view(AnalysisPanel& panel) { return panel.findChild<PeaksView*>(); }
DistributionView* distribution_view(AnalysisPanel& panel) { return panel.findChild<DistributionView*>(); }

// Qt keeps the enabled flag on the item of the combo's model, not on the combo itself, hence the
// cast. The type has to be in the list: findData() gives -1 for an unknown one, and there is no
// item at row -1 to ask.
bool type_enabled(AnalysisPanel& panel, AnalysisType type) {
    QComboBox* box = panel.type_selector();
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    return model->item(box->findData(static_cast<int>(type)))->isEnabled();
}

// Picks the entry by its item data, so the order and wording of the list do not matter, and goes
// through the combo box as a user would, so the instrument hears of it through its own signals.
void use_full_range(ScopeBinding& binding) {
    QComboBox* range = binding.range_combo();
    range->setCurrentIndex(range->findData(static_cast<int>(AnalysisRange::Full)));
}

// Both accessors look their widget up again on each call. A test that saves and reopens gets new
// widgets, so a pointer kept from before would no longer be the one on screen.
class AnalysisModulesWindow : public workspace_files::WindowTest {
protected:
    // An unknown id, a widget that is gone and a widget of another kind all end in the same
    // exception, which fails the running test with a message instead of dereferencing null.
    AnalogPlotWidget& plot() {
        const View* view = w().instruments().find(PLOT_ID);
        auto* widget = view ? dynamic_cast<AnalogPlotWidget*>(view->widget.data()) : nullptr;
        if (!widget) throw std::runtime_error("the plot is missing");
        return *widget;
    }
    AnalysisPanel& panel() { return *analysis_panel_of(w()); }

    // Two tones, 10 Hz (amplitude 1) and 40 Hz (amplitude 0.5), 4 s at 256 Hz.
    void feed_two_tones() {
        // The times run from 0 to 1023/256 = 3.996 s. Over these 4 s both tones make whole numbers
        // of cycles, 40 and 160, so a transform of all 1024 points, with bins 0.25 Hz apart, has
        // them exactly on bins 40 and 160.
        std::vector<double> t, v;
        for (int i = 0; i < 1024; ++i) {
            const double s = i / 256.0;
            t.push_back(s);
            v.push_back(std::sin(2 * std::numbers::pi * 10 * s) + 0.5 * std::sin(2 * std::numbers::pi * 40 * s));
        }
        // Hands the samples straight to the plot, with no acquisition behind them. The instruments
        // made from the Analysis tests then read them from the plot.
        plot().on_samples(MEMBER, make_shared_array(std::move(t)), make_shared_array(std::move(v)));
    }
};

// Follows one FFT through its life: created and selected, given a variable, changed from the
// module, changed from its own side, then saved and reopened. The steps build on each other, so
// the asserts stop the test where a later line would use a missing item.
TEST_F(AnalysisModulesWindow, SelectingAnFftShowsItsPeaksAndTheChoicesReachIt) {
    w().apply_workspace(window_fixture::one_plot_workspace(PLOT_ID, MEMBER));
    feed_two_tones();
    auto* fft = create<FFTPlotWidget>(w(), QStringLiteral("FFT"));
    ASSERT_NE(fft, nullptr);
    const std::string fft_id = only<FFTPlotWidget>(w()).first;
    // The new instrument is the selection: the panel follows it to its module.
    ASSERT_EQ(panel().target_widget(), fft);
    EXPECT_EQ(panel().analysis_type(), AnalysisType::Peaks);
    PeaksView* view = peaks_view(panel());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(panel().stack()->currentWidget(), view);
    EXPECT_TRUE(type_enabled(panel(), AnalysisType::Peaks));
    EXPECT_FALSE(type_enabled(panel(), AnalysisType::Statistics));
    EXPECT_FALSE(type_enabled(panel(), AnalysisType::Distribution));
    // isVisibleTo() asks whether the selector would show if the panel did, so the answer does not
    // depend on the dock being the front tab or the window being on screen.
    EXPECT_FALSE(panel().range_selector()->isVisibleTo(&panel()));

    // The FFT exists but has no variable yet. It needs the variable and the range before
    // recompute(), whose result is read on the very next line without waiting for a timer.
    w().add_to_instrument(fft_id, MEMBER, {});
    use_full_range(fft->binding());
    fft->recompute();
    ASSERT_EQ(view->group_count(), 1);
    QTreeWidgetItem* group = view->group_item(MEMBER);
    ASSERT_NE(group, nullptr);
    // At least two, one for each tone; further, weaker peaks may be listed too.
    ASSERT_GE(group->childCount(), 2);
    // The text is compared with the FFT's own figure, and the next line ties that figure to the
    // real tone. The 10 Hz tone comes first because it has twice the amplitude of the 40 Hz one.
    EXPECT_EQ(group->child(0)->text(PeaksView::FREQUENCY), format_frequency(fft->peak_groups()[0].peaks[0].frequency));
    EXPECT_NEAR(fft->peak_groups()[0].peaks[0].frequency, 10.0, 0.5);

    // N peaks reaches the instrument, which recomputes and lists that many.
    view->count_box()->setValue(1);
    EXPECT_EQ(fft->max_peaks(), 1);
    fft->recompute();
    // The group is looked up again here and below instead of using `group`, so the test holds
    // whether or not a recompute rebuilds the tree's items.
    EXPECT_EQ(view->group_item(MEMBER)->childCount(), 1);

    // Selection both ways.
    view->group_item(MEMBER)->child(0)->setSelected(true);
    // The index counts from 0 within the variable's peaks, while the tree labels the same peak
    // "#1".
    EXPECT_EQ(fft->selected_peak_index(), (PeakId{MEMBER, 0}));
    // Runs whatever the selection may have queued, so nothing late from it can undo or repeat the
    // opposite direction tested next.
    QCoreApplication::processEvents();
    // Now the FFT leads and the tree follows: first clearing the selection, then choosing a peak,
    // which must select that one row and no other.
    fft->select_peak(std::nullopt);
    EXPECT_TRUE(view->tree()->selectedItems().isEmpty());
    fft->select_peak(PeakId{MEMBER, 0});
    ASSERT_EQ(view->tree()->selectedItems().size(), 1);
    EXPECT_EQ(view->tree()->selectedItems().front(), view->group_item(MEMBER)->child(0));
    // Selecting a peak brought cursor A to it: the module reads it.
    EXPECT_FALSE(view->cursor_label(0)->isHidden());
    EXPECT_FALSE(view->group_item(MEMBER)->text(PeaksView::AT_A).isEmpty());

    // The group's check box switches the variable's peaks off on the FFT.
    view->group_item(MEMBER)->setCheckState(PeaksView::NAME, Qt::Unchecked);
    // Unlike the peak count, the check box's effect is read only after the event loop has run.
    QCoreApplication::processEvents();
    // A variable that is switched off keeps its group in both the FFT and the tree. Only its
    // analysis is off, so the user still has a box to tick again.
    EXPECT_FALSE(fft->peak_groups()[0].analysed);
    EXPECT_EQ(view->group_item(MEMBER)->text(PeaksView::FREQUENCY), QStringLiteral("off"));

    // Both choices are the FFT's and come back with the workspace.
    ASSERT_NO_FATAL_FAILURE(save_close_reopen("peaks.kvws"));
    // The widgets from before the reopen must not be used any more, so `view` too is fetched
    // afresh below.
    auto [id, reopened] = only<FFTPlotWidget>(w());
    ASSERT_NE(reopened, nullptr);
    // Puts the selection on the FFT by hand and has the window pass it on, since the panel shows
    // the Peaks module only for a selected FFT.
    w().instrument_commands().focus_new_instrument(id);
    w().sync_selected_instrument();
    ASSERT_EQ(panel().target_widget(), reopened);
    view = peaks_view(panel());
    EXPECT_EQ(panel().stack()->currentWidget(), view);
    // Fresh samples give the tree a group to show. The count of 1 and the cleared box asserted
    // below are not set again, so they can only come from the workspace.
    feed_two_tones();
    reopened->recompute();
    EXPECT_EQ(view->count_box()->value(), 1);
    ASSERT_NE(view->group_item(MEMBER), nullptr);
    EXPECT_EQ(view->group_item(MEMBER)->checkState(PeaksView::NAME), Qt::Unchecked);
}

// What changes on the FFT itself reaches the Peaks module at once: cursors
// placed on its canvas, with what the variable reads at each.
TEST_F(AnalysisModulesWindow, CursorsPlacedOnTheFftReachThePeaksModule) {
    w().apply_workspace(window_fixture::one_plot_workspace(PLOT_ID, MEMBER));
    feed_two_tones();
    auto* fft = create<FFTPlotWidget>(w(), QStringLiteral("FFT"));
    ASSERT_NE(fft, nullptr);
    w().add_to_instrument(only<FFTPlotWidget>(w()).first, MEMBER, {});
    use_full_range(fft->binding());
    fft->recompute();
    PeaksView* view = peaks_view(panel());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(panel().stack()->currentWidget(), view);
    ASSERT_NE(view->group_item(MEMBER), nullptr);
    // Label 0 belongs to cursor A and label 1 to cursor B; each stays hidden until its cursor is
    // placed.
    EXPECT_TRUE(view->cursor_label(0)->isHidden());

    // Does two jobs for one cursor: it checks the variable's value in the given column, then
    // returns the frequency text for the caller to compare with the label. at() throws if the
    // cursor or the variable has no reading, which fails the test.
    const auto shown_at = [&](const char* cursor, int column) {
        const double frequency = fft->cursor_values().at(cursor).frequency;
        const double value = fft->cursor_values().at(cursor).values.at(MEMBER);
        EXPECT_EQ(view->group_item(MEMBER)->text(column), QString::fromStdString(format_number(value))) << cursor;
        return format_frequency(frequency);
    };
    // No recompute and no event processing follows, so the module must update within this call.
    fft->place_next_cursor(10.0);
    ASSERT_FALSE(view->cursor_label(0)->isHidden());
    EXPECT_EQ(view->cursor_label(0)->text(), QStringLiteral("Cursor ") + shown_at("A", PeaksView::AT_A));
    EXPECT_TRUE(view->cursor_label(1)->isHidden());

    // Two cursors (the mode chosen on the FFT's cursor bar): A, then B.
    fft->cursor_model().set_mode(analysis::FrequencyCursorMode::Dual);
    // A is already placed, so this one becomes B. With two cursors shown, the first label changes
    // its prefix from "Cursor " to "A ".
    fft->place_next_cursor(40.0);
    ASSERT_FALSE(view->cursor_label(1)->isHidden());
    EXPECT_EQ(view->cursor_label(0)->text(), QStringLiteral("A ") + shown_at("A", PeaksView::AT_A));
    EXPECT_EQ(view->cursor_label(1)->text(), QStringLiteral("B ") + shown_at("B", PeaksView::AT_B));
}

// The counterpart of the FFT test. It ends by moving the selection back to the time plot, to see
// the panel change type and the module let go of its instrument.
TEST_F(AnalysisModulesWindow, SelectingAHistogramShowsItsDistribution) {
    w().apply_workspace(window_fixture::one_plot_workspace(PLOT_ID, MEMBER));
    feed_two_tones();
    auto* h = create<HistogramPlotWidget>(w(), QStringLiteral("Histogram"));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(panel().target_widget(), h);
    EXPECT_EQ(panel().analysis_type(), AnalysisType::Distribution);
    DistributionView* view = distribution_view(panel());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(panel().stack()->currentWidget(), view);
    w().add_to_instrument(only<HistogramPlotWidget>(w()).first, MEMBER, {});
    use_full_range(h->binding());
    h->recompute();
    // A histogram is not finished when recompute() returns. Waiting for computing() to end is not
    // enough, as there might be no result at all, so the condition also asks for one that is ok.
    ASSERT_TRUE(pump_until([&] { return !h->computing() && h->histogram(MEMBER) && h->histogram(MEMBER)->ok(); }));
    ASSERT_EQ(view->table()->topLevelItemCount(), 1);
    // All 1024 fed samples are counted, and the table groups thousands with a comma.
    EXPECT_EQ(view->table()->topLevelItem(0)->text(DistributionView::COUNT), QStringLiteral("1,024"));
    EXPECT_EQ(view->details()->text(), h->metadata_text());

    // Back on the time plot the panel measures statistics again.
    w().instrument_commands().focus_new_instrument(PLOT_ID);
    // The focus call changes the selection and this call makes the panel follow it. The histogram
    // still exists at this point, so the null target below shows that the module released it.
    w().sync_selected_instrument();
    EXPECT_EQ(panel().analysis_type(), AnalysisType::Statistics);
    EXPECT_EQ(view->target(), nullptr);
}

// ---- over the emulator ---------------------------------------------------------

// A sine variable of the emulator: each address has its own frequency.
void add_tone(emulated::EmulatedRig& rig, const char* id, std::uint32_t address) {
    // The name and the channel id are the same text, which is why the tones are later passed to
    // show() with "t5" or "t11" twice. The tones are added before start(), so the window is built
    // on a registry that already has them.
    MemoryChannelSpec spec;
    spec.name = id;
    spec.address = address;
    spec.type = SymbolType::FLOAT32;
    spec.channel_id = id;
    rig.session.ensure_registry(0)->add_memory_channel(spec);
}

// The member order matters, since members are destroyed in reverse: the window goes first, then
// the dialog hooks, then the rig whose session the window uses. `plot` points into the window and
// is not owned. start() must succeed before show() or acquire() is called.
struct LiveWindow {
    emulated::EmulatedRig rig;
    // Any dialog run through the hooks is answered at once with 0, Qt's value for a rejected
    // dialog, so nothing can block a test with nobody there to click.
    ModalHooks hooks = [] {
        ModalHooks h;
        h.run_dialog = [](QDialog&) { return 0; };
        return h;
    }();
    ScopedModalHooks scoped{hooks};
    std::unique_ptr<MainWindow> window;
    std::string plot_id;
    AnalogPlotWidget* plot = nullptr;

    // Reports failure through its result so that the test can assert on it. False means either
    // that the scan did not succeed or that the window's first instrument is not a time plot.
    bool start() {
        window = std::make_unique<MainWindow>(rig.session, nullptr, emulated::rig_seams(rig));
        window->resize(1280, 800);
        if (!emulated::show_and_scan(*window)) return false;
        const auto& [id, view] = *window->instruments().begin();
        plot_id = id;
        plot = dynamic_cast<AnalogPlotWidget*>(view.widget.data());
        return plot != nullptr;
    }
    // Shows the variable (`name`, `id`) on the time plot and on the instrument `to`.
    void show(const char* name, const char* id, const std::string& to) {
        const QString qid = QString::fromLatin1(id);
        // The channel goes onto the plot before the stream is routed to it, so the first routed
        // batch finds its place; the instrument is then given the same id. The stream is known by
        // `name` and the channel by `id`: for the sine these are "sine" and "s1".
        plot->add_channel(qid, QString::fromLatin1(name), {});
        window->fanout().route_member(name, plot_id, id);
        window->add_to_instrument(to, id, {});
    }
    // Returns whether `until` came true within 40 s. A start that does not take gives false at
    // once, without waiting.
    bool acquire(int rate, const std::function<bool()>& until) {
        window->rate_box()->setValue(rate);
        window->actions().action(QStringLiteral("acq.start"))->trigger();
        if (!window->acquisition().running()) return false;
        // The result is kept instead of returned, so the acquisition is stopped after a timeout as
        // well.
        const bool reached = pump_until(until, std::chrono::seconds(40));
        window->actions().action(QStringLiteral("acq.stop"))->trigger();
        // Stopping takes time and needs the event loop. The line after this one waits on a
        // condition that never holds, which simply processes events for 300 ms.
        pump_until([&] { return !window->acquisition().stopping(); }, std::chrono::seconds(15));
        pump_until([] { return false; }, std::chrono::milliseconds(300));  // the last batches land
        return reached;
    }
};

// Two emulator tones, 5 Hz (0x20000028) and 11 Hz (0x20000064): at 256 Hz a
// 512-point transform puts them on bins 10 and 22.
TEST(PeaksLive, TwoStreamedTonesAreListedAtTheirFrequencies) {
    LiveWindow live;
    add_tone(live.rig, "t5", 0x20000028);
    add_tone(live.rig, "t11", 0x20000064);
    ASSERT_TRUE(live.start());
    MainWindow& w = *live.window;
    auto* fft = create<FFTPlotWidget>(w, QStringLiteral("FFT"));
    ASSERT_NE(fft, nullptr);
    const std::string fft_id = only<FFTPlotWidget>(w).first;
    live.show("t5", "t5", fft_id);
    live.show("t11", "t11", fft_id);
    // The size is picked by its value. 512 points at 256 Hz span 2 s and give bins of 256/512 =
    // 0.5 Hz, so 5 Hz falls on bin 10 and 11 Hz on bin 22.
    auto* size = fft->findChild<QComboBox*>(QStringLiteral("fft_size_combo"));
    size->setCurrentIndex(size->findData(512));
    AnalysisPanel& panel = *analysis_panel_of(w);
    panel.raise();
    ASSERT_EQ(panel.target_widget(), fft);
    PeaksView* view = peaks_view(panel);
    ASSERT_EQ(panel.stack()->currentWidget(), view);

    // Holds only when both spectra rest on a full 512 samples. An earlier one would cover less
    // than 2 s and could not separate frequencies as finely. ok() is asked before the metadata is
    // read.
    const auto transformed = [&] {
        for (const char* id : {"t5", "t11"}) {
            const analysis::Spectrum& s = *fft->displayed(id);
            if (!s.ok() || s.metadata().used_samples < 512) return false;
        }
        return true;
    };
    ASSERT_TRUE(live.acquire(256, transformed));
    // Transforms once more now that the stream has stopped, so the tree and the spectra compared
    // below come from the same, final samples.
    fft->recompute();
    ASSERT_EQ(view->group_count(), 2);
    for (const auto& [id, hz] : {std::pair{"t5", 5.0}, std::pair{"t11", 11.0}}) {
        SCOPED_TRACE(id);
        QTreeWidgetItem* group = view->group_item(id);
        ASSERT_NE(group, nullptr);
        ASSERT_GE(group->childCount(), 1);
        // The tolerance is one bin as the transform itself reports it, not a fixed 0.5 Hz, so it
        // follows the sample rate the transform actually used.
        const double bin = *fft->displayed(id)->metadata().frequency_resolution();
        const double strongest = fft->displayed(id)->peaks().front().frequency;
        EXPECT_NEAR(strongest, hz, bin);
        EXPECT_EQ(group->child(0)->text(PeaksView::NAME), QStringLiteral("#1"));
        // The spectrum's first peak and the tree's first row must be the same one, which also
        // checks that both use the same order.
        EXPECT_EQ(group->child(0)->text(PeaksView::FREQUENCY), format_frequency(strongest));
    }
    w.close();
}

// numpy's count, mean, population standard deviation, minimum and maximum of
// the finite values in `data`.
std::vector<double> numpy_distribution(const std::filesystem::path& data) {
    // Non-finite values are dropped first, as one of them would spoil every figure. np.std divides
    // by n by default, giving the population value. float() and repr() print plain digits that
    // read back to exactly the same double.
    const std::string script =
        "import sys, numpy as np\n"
        "v = np.loadtxt(sys.argv[1])\n"
        "v = v[np.isfinite(v)]\n"
        "print(len(v), repr(float(np.mean(v))), repr(float(np.std(v))), repr(float(np.min(v))),"
        " repr(float(np.max(v))))\n";
    const std::string out = kelvara::testing::run_numpy("distribution.py", script, {data});
    std::istringstream in(out);
    // The slots follow the print order: 0 count, 1 mean, 2 deviation, 3 minimum, 4 maximum. The
    // caller relies on these positions.
    std::vector<double> result(5);
    for (double& x : result) {
        // Output that is short or not numeric ends here with the text numpy gave, so a failed
        // script is not mistaken for a wrong statistic.
        if (!(in >> x)) throw std::runtime_error("numpy gave: " + out);
    }
    return result;
}

// Streams a sine, copies what the plot holds once the stream is still, and gives those samples to
// numpy through a file. The table's row must then show numpy's figures.
TEST(DistributionLive, TableOfAStreamedSineIsNumpys) {
    LiveWindow live;
    ASSERT_TRUE(live.start());
    MainWindow& w = *live.window;
    auto* h = create<HistogramPlotWidget>(w, QStringLiteral("Histogram"));
    ASSERT_NE(h, nullptr);
    live.show("sine", "s1", only<HistogramPlotWidget>(w).first);
    AnalysisPanel& panel = *analysis_panel_of(w);
    panel.raise();
    ASSERT_EQ(panel.target_widget(), h);
    DistributionView* view = distribution_view(panel);
    ASSERT_EQ(panel.stack()->currentWidget(), view);

    // The plot may have no series for the channel yet; that counts as 0 samples, so the wait goes
    // on. At 200 Hz, 300 samples take about 1.5 s.
    const auto samples = [&] {
        const auto series = live.plot->analysis_series(QStringLiteral("s1"));
        return series ? series->first.size() : std::size_t{0};
    };
    ASSERT_TRUE(live.acquire(200, [&] { return samples() >= 300; }));
    const auto drawn = live.plot->analysis_series(QStringLiteral("s1"));
    ASSERT_TRUE(drawn);
    // A copy: the plot's arrays are views that the next append may move.
    const std::vector<double> values(drawn->second.begin(), drawn->second.end());
    h->recompute();
    ASSERT_TRUE(pump_until([&] { return !h->computing(); }));
    ASSERT_TRUE(h->histogram("s1") && h->histogram("s1")->ok());
    // The histogram must have used exactly as many samples as were copied. If a batch had come in
    // between, numpy and the table would be describing different data.
    ASSERT_EQ(h->histogram("s1")->metadata.sample_count, static_cast<std::int64_t>(values.size()));

    testing::TempDir dir("kelvara-distribution-numpy");
    const auto data = dir.path() / "samples.txt";
    {
        // The inner block closes the file, so all of it is on disk before numpy opens it. 17
        // significant digits are enough to bring back any double unchanged.
        std::ofstream out(data);
        out.precision(17);
        for (double v : values) out << v << '\n';
        ASSERT_TRUE(out.good());
    }
    const std::vector<double> expected = numpy_distribution(data);
    ASSERT_EQ(view->table()->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = view->table()->topLevelItem(0);
    EXPECT_EQ(row->text(DistributionView::NAME), h->distribution_rows().front().name);
    QString count = QString::number(static_cast<qint64>(expected[0]));
    // Inserts commas from the right, so the positions still to come do not shift. "1024" has 4
    // digits, so i starts at 1 and gives "1,024"; "300" starts at 0 and stays as it is.
    for (auto i = count.size() - 3; i > 0; i -= 3) count.insert(i, QLatin1Char(','));
    EXPECT_EQ(row->text(DistributionView::COUNT), count);
    const std::pair<DistributionView::Column, double> columns[] = {{DistributionView::MEAN, expected[1]},
                                                                   {DistributionView::STDDEV, expected[2]},
                                                                   {DistributionView::MINIMUM, expected[3]},
                                                                   {DistributionView::MAXIMUM, expected[4]}};
    for (const auto& [column, value] : columns) {
        SCOPED_TRACE(column);
        // Both sides are compared as displayed text: numpy's value goes through the same
        // formatting as the table, so differences beyond the shown digits do not count.
        EXPECT_EQ(row->text(column), QString::fromStdString(format_number(value)));
    }
    w.close();
}

}  // namespace
}  // namespace kelvara::ui
