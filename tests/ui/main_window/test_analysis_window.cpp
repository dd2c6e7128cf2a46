// The Analysis dock in the running window: it follows the selected plot,
// its "Draw on plot" reaches the plot's overlays (which the workspace keeps),
// and its numbers for a streamed emulator sine are numpy's on the same samples.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "emulated_window.h"
#include "processing/analysis/statistics/columns.h"
#include "processing/analysis/statistics/overlays.h"
#include "shared/text/number_format.h"
#include "support/event_pump.h"
#include "support/numpy_oracle.h"
#include "support/temp_dir.h"
#include "ui/chrome/action_registry.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/main_window/instruments/analysis_link.h"
#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/main_window/main_window.h"
#include "ui/common/modal_seams.h"
#include "ui/panels/analysis/analysis_panel.h"
#include "ui/panels/analysis/analysis_table.h"
#include "one_plot_fixture.h"
#include "workspace_files_fixture.h"

namespace kelvara::ui {
namespace {

using analysis::OverlayKind;
using kelvara::testing::pump_until;
using window_fixture::MEMBER;
using window_fixture::PLOT_ID;

Workspace one_plot() { return window_fixture::one_plot_workspace(PLOT_ID, MEMBER); }

// Searches depth first and returns the first action whose text matches exactly, or null if there
// is none. A submenu's own title is compared before its entries are searched.
QAction* find_action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a;
        if (a->menu()) {
            if (QAction* inner = find_action(a->menu(), text)) return inner;
        }
    }
    return nullptr;
}

// The plot and the panel are looked up on every call, so the same test code works before and after
// the workspace is reopened.
class AnalysisWindow : public workspace_files::WindowTest {
protected:
    AnalogPlotWidget& plot() {
        const View* view = w().instruments().find(PLOT_ID);
        auto* widget = view ? dynamic_cast<AnalogPlotWidget*>(view->widget.data()) : nullptr;
        if (!widget) throw std::runtime_error("the plot is missing");
        return *widget;
    }
    AnalysisPanel& panel() { return *analysis_panel_of(w()); }
};

// One plot goes through selection, measuring, drawing, a reopen and its deletion. The panel has to
// keep up at each step, and the drawn overlay has to belong to the plot, not to the panel.
TEST_F(AnalysisWindow, DockFollowsTheSelectionAndDrawsOnThePlot) {
    ASSERT_NE(analysis_panel_of(w()), nullptr);
    EXPECT_EQ(w().panels().at(3), analysis_panel_of(w()));
    EXPECT_EQ(analysis_panel_of(w())->objectName(), QStringLiteral("analysis_dock"));
    // The window starts on "Plot 1": the panel measures it.
    EXPECT_EQ(panel().target_label()->text(), QStringLiteral("Plot 1"));

    w().apply_workspace(one_plot());
    w().instrument_commands().focus_new_instrument(PLOT_ID);
    EXPECT_EQ(panel().target_id(), QString::fromLatin1(PLOT_ID));
    EXPECT_EQ(panel().target_label()->text(), QStringLiteral("Speed"));
    // The mean is (1 + 2 + 6) / 3 = 3, a whole number, which the table shows as "3" without
    // decimals.
    plot().on_samples(MEMBER, make_shared_array(std::vector<double>{0.0, 1.0, 2.0}),
                      make_shared_array(std::vector<double>{1.0, 2.0, 6.0}));
    panel().statistics().set_range(analysis::AnalysisRange::Full);
    // Measures right away, so the row can be read on the next lines without waiting for the
    // panel's timer.
    panel().statistics().refresh(true);
    // This reference is used only up to the reopen, which rebuilds the table.
    StatisticsTab& table = *panel().statistics_tab();
    ASSERT_NE(table.row_of(MEMBER), nullptr);
    EXPECT_EQ(table.row_of(MEMBER)->text(table.column_of("mean")), QStringLiteral("3"));

    // The menu is the table's child: the reopen below rebuilds the table and takes it along.
    const QPointer<QMenu> menu = table.make_row_menu({QString::fromLatin1(MEMBER)});
    // Triggers the entry as a click would, wherever in the menu's levels it is. The result must
    // show in three places: the plot's overlay settings, the items it draws and the tooltip of the
    // signal's cell.
    find_action(menu.data(), QStringLiteral("Mean"))->trigger();
    EXPECT_TRUE(plot().overlay_config().is_visible(MEMBER, OverlayKind::MEAN));
    EXPECT_FALSE(plot().overlay_items().empty());
    EXPECT_TRUE(
        table.row_of(MEMBER)->toolTip(table.column_of("signal")).endsWith(QStringLiteral("Drawn on the plot: Mean")));

    // The choice is the plot's and goes with the workspace.
    ASSERT_NO_FATAL_FAILURE(save_close_reopen("overlays.kvws"));
    // plot() now finds the reopened widget. No samples have been fed to it, so the stored setting
    // is checked here and not the drawn items.
    EXPECT_TRUE(plot().overlay_config().is_visible(MEMBER, OverlayKind::MEAN));

    // Deleting the plot leaves the panel without target.
    w().instrument_commands().delete_instrument(PLOT_ID);
    // Makes the panel look at the selection again after the deletion, so that it does not keep the
    // deleted plot as its target.
    w().sync_selected_instrument();
    EXPECT_EQ(panel().target_widget(), nullptr);
}

// Mean, population standard deviation, SEM, RMS and the trapezoidal integral
// of the samples in `path` (times and values, one pair a line), by numpy.
std::map<std::string, double> numpy_statistics(const std::filesystem::path& data) {
    // The deviation is the population one, but the SEM uses ddof=1, the sample deviation, over the
    // root of n. Newer numpy calls the integral trapezoid; the old name is looked up only when the
    // new one is missing. Samples with non-finite values are removed first, so the integral
    // bridges the gap: with times 0, 1, 2 and NaN at 1, it is one trapezoid from 0 to 2.
    const std::string script =
        "import sys, numpy as np\n"
        "d = np.loadtxt(sys.argv[1])\n"
        "t, v = d[:, 0], d[:, 1]\n"
        "keep = np.isfinite(v)\n"
        "t, v = t[keep], v[keep]\n"
        "trap = getattr(np, 'trapezoid', None) or np.trapz\n"
        "print(repr(float(np.mean(v))), repr(float(np.std(v))), repr(float(np.std(v, ddof=1) / np.sqrt(len(v)))),"
        " repr(float(np.sqrt(np.mean(v * v)))), repr(float(trap(v, t))))\n";
    const std::string out = kelvara::testing::run_numpy("stats.py", script, {data});
    std::istringstream in(out);
    std::map<std::string, double> result;
    // The keys follow the order in which the script prints. They are also the table's column ids,
    // so the test can use one key for numpy's value, the engine's value and the cell.
    for (const char* key : {"mean", "stddev", "sem", "rms", "integral"}) {
        if (!(in >> result[key])) throw std::runtime_error("numpy gave: " + out);
    }
    return result;
}

// The locals are declared so that the window, made last, is destroyed before the dialog hooks and
// the rig whose session it uses.
TEST(AnalysisLive, StatisticsOfAStreamedSineAreNumpys) {
    emulated::EmulatedRig rig;
    ModalHooks hooks;
    hooks.run_dialog = [](QDialog&) { return 0; };
    ScopedModalHooks scoped(hooks);
    MainWindow w(rig.session, nullptr, emulated::rig_seams(rig));
    w.resize(1280, 800);
    ASSERT_TRUE(emulated::show_and_scan(w));
    // The plot is the window's first instrument, which the fresh window has to contain.
    const auto& [plot_id, view] = *w.instruments().begin();
    auto* plot = dynamic_cast<AnalogPlotWidget*>(view.widget.data());
    ASSERT_NE(plot, nullptr);
    plot->add_channel(QStringLiteral("s1"), QStringLiteral("sine"), {});
    w.fanout().route_member("sine", plot_id, "s1");
    AnalysisPanel& panel = *analysis_panel_of(w);
    panel.raise();
    ASSERT_EQ(panel.target_widget(), plot);
    // numpy gets every sample the plot holds, so the panel must measure the full range too and not
    // just a part of it.
    panel.range_selector()->setCurrentIndex(
        panel.range_selector()->findData(static_cast<int>(analysis::AnalysisRange::Full)));

    w.rate_box()->setValue(200);
    w.actions().action(QStringLiteral("acq.start"))->trigger();
    ASSERT_TRUE(w.acquisition().running());
    // No series yet counts as 0 samples, which keeps the wait below going until the plot has drawn
    // something.
    const auto samples = [&] {
        const auto series = plot->analysis_series(QStringLiteral("s1"));
        return series ? series->first.size() : std::size_t{0};
    };
    ASSERT_TRUE(pump_until([&] { return samples() >= 300; }, std::chrono::seconds(30)));
    w.actions().action(QStringLiteral("acq.stop"))->trigger();
    // Waits until the stop is complete, because samples still arriving would change the plot
    // between the copy and the measurement.
    ASSERT_TRUE(pump_until([&] { return !w.acquisition().stopping(); }, std::chrono::seconds(15)));
    testing::pump_until([] { return false; }, std::chrono::milliseconds(300));  // the last batches land
    const auto drawn = plot->analysis_series(QStringLiteral("s1"));
    ASSERT_TRUE(drawn);
    // A copy: the plot's arrays are views that the next append may move.
    const std::vector<double> times(drawn->first.begin(), drawn->first.end());
    const std::vector<double> values(drawn->second.begin(), drawn->second.end());
    const std::size_t n = times.size();
    // Counts the values that are usable for statistics, as the panel leaves out non-finite ones,
    // just like the script.
    std::size_t finite = 0;
    for (double v : values) finite += std::isfinite(v) ? 1 : 0;
    // The panel's own timer measures what the plot holds now.
    panel.schedule_refresh();
    // A matching count shows that the panel has measured the final samples. Without this wait the
    // comparison could use figures from before the last batch.
    ASSERT_TRUE(pump_until([&] { return panel.statistics().engine().measurements("s1").statistics.count == finite; },
                           std::chrono::seconds(10)));

    testing::TempDir dir("kelvara-analysis-numpy");
    const auto data = dir.path() / "samples.txt";
    {
        // The block closes the file before numpy reads it, and 17 digits keep each double exact.
        // Any rounding here would show up as a difference in the results.
        std::ofstream out(data);
        out.precision(17);
        for (std::size_t i = 0; i < n; ++i) out << times[i] << ' ' << values[i] << '\n';
    }
    const auto expected = numpy_statistics(data);
    const analysis::SignalStatistics& s = panel.statistics().engine().measurements("s1").statistics;
    const std::map<std::string, std::optional<double>> measured{
        {"mean", s.mean}, {"stddev", s.stddev}, {"sem", s.sem}, {"rms", s.rms}, {"integral", s.integral}};
    StatisticsTab& table = *panel.statistics_tab();
    // The test reads the text of all five columns, so this one is made visible explicitly.
    table.set_column_visible("sem", true);
    for (const auto& [key, value] : expected) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(measured.at(key));
        // The tolerance is relative for large values and absolute below 1: 2.5e-7 for an integral
        // of 250, but 1e-9 for a mean near 0. A purely relative limit would shrink to almost
        // nothing for a sine's mean.
        EXPECT_NEAR(*measured.at(key), value, 1e-9 * std::max(1.0, std::abs(value)));
        EXPECT_EQ(table.row_of("s1")->text(table.column_of(key)), QString::fromStdString(format_number(value)));
    }
    w.close();
}

}  // namespace
}  // namespace kelvara::ui
