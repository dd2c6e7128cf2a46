// The histogram instrument in the running window: created from the
// dashboard menu and pointed at the time plots, configured through the
// Configure command, exported as "histogram.png", kept by the workspace
// across a save and reopen, and counting a streamed emulator signal exactly
// as numpy.histogram counts the same samples with the same edges.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "emulated_window.h"
#include "support/event_pump.h"
#include "support/numpy_oracle.h"
#include "support/temp_dir.h"
#include "ui/chrome/action_registry.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dashboard/widgets/histogram/histogram_plot.h"
#include "ui/dialogs/common/color_button.h"
#include "ui/dialogs/configure/histogram_config.h"
#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/main_window/main_window.h"
#include "ui/common/modal_seams.h"
#include "instrument_fixture.h"
#include "one_plot_fixture.h"
#include "workspace_files_fixture.h"

namespace kelvara::ui {
namespace {

using kelvara::testing::pump_until;
using namespace instrument_fixture;
using window_fixture::MEMBER;
using window_fixture::PLOT_ID;

// Drives the histogram instrument through a whole main window, from the menu and the Configure
// command to saving and live data. The tests find the widget by its instrument id with
// histogram_of, which gives null for an unknown id as well as for an instrument of another kind,
// so they assert on the result before using it. Settings are made on the widget's own controls or
// in a dialog answered by a hook, then read back from the widget and from the instrument's record.
// The live test stops the acquisition before it compares anything, so that numpy and the histogram
// count the same samples.
HistogramPlotWidget* histogram_of(MainWindow& w, const std::string& id) {
    const View* view = w.instruments().find(id);
    return view ? qobject_cast<HistogramPlotWidget*>(view->widget.data()) : nullptr;
}

TEST(HistogramWindow, MadeFromTheMenuOffersThePlotsAndIsConfiguredByItsOwnDialog) {
    kelvara::testing::IsolatedSettings settings;
    InstrumentWindow iw;
    MainWindow& w = iw.w();
    const std::string a = iw.variable("motor.speed");
    const std::string b = iw.variable("motor.torque");
    const std::string plot = iw.first_instrument();
    w.add_channels_to_instrument(QString::fromStdString(plot), {a});
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "New Instrument", "Histogram"})));
    // The window already holds Plot 1, so the first histogram gets number 2.
    const std::string id = iw.titled("Histogram 2");
    HistogramPlotWidget* h = histogram_of(w, id);
    ASSERT_NE(h, nullptr);
    w.add_channels_to_instrument(QString::fromStdString(id), {a, b});
    // The histogram is an instrument of the same dashboard, yet it is not offered as its own
    // source: the one entry is the time plot.
    ASSERT_EQ(h->source_combo()->count(), 1);
    EXPECT_EQ(h->source_combo()->itemText(0), QStringLiteral("Plot 1"));
    EXPECT_EQ(h->channel_ids(), (QStringList{QString::fromStdString(a), QString::fromStdString(b)}));

    // Configure: rename, restyle and reorder, and a span change kept on Cancel.
    Answers answers;
    // Runs in place of the user while the dialog is up. The value returned stands for the dialog's
    // result, so accept() has to come before result() is read.
    answers.answer = [&](QDialog& dialog) {
        auto& d = dynamic_cast<HistogramConfigDialog&>(dialog);
        EXPECT_EQ(d.table()->rowCount(), 2);
        // While the dialog is open it shows the histogram's own span box, not a copy. isVisibleTo
        // asks about the box relative to the dialog, so the dialog itself need not be on screen.
        EXPECT_TRUE(h->span_combo()->isVisibleTo(&d));
        d.table()->item(0, HistogramConfigDialog::COL_NAME)->setText("speed!");
        static_cast<QComboBox*>(d.table()->cellWidget(1, HistogramConfigDialog::COL_STYLE))->setCurrentIndex(2);
        // The move comes after both edits, so it also checks that edits travel with their rows:
        // the name typed in row 0 stays with a, now second, and the style set in row 1 stays with
        // b, now first.
        d.table()->selectRow(1);
        d.move_selected(-1);
        d.accept();
        return d.result();
    };
    // The configure command names no instrument and works on the selected one, so the histogram is
    // selected first.
    w.instrument_commands().focus_new_instrument(id);
    w.actions().action(QStringLiteral("view.configure"))->trigger();
    ASSERT_EQ(answers.titles, std::vector<QString>{QStringLiteral("Configure Histogram \u2014 Histogram 2")});
    EXPECT_EQ(h->channel_ids(), (QStringList{QString::fromStdString(b), QString::fromStdString(a)}));
    EXPECT_EQ(h->draw_style(QString::fromStdString(b)), QStringLiteral("step"));
    EXPECT_EQ(h->channel_label(QString::fromStdString(a)), QStringLiteral("speed!"));
    // The label has to reach the instrument's record too, not just the widget that draws it.
    EXPECT_EQ(iw.view(id).record.members.find(a)->label, "speed!");
    EXPECT_FALSE(h->span_combo()->isVisible());

    answers.answer = [&](QDialog&) {
        // The box is the histogram's live control, so the change takes effect at once and
        // rejecting the dialog does not take it back.
        h->span_combo()->setCurrentIndex(h->span_combo()->findText(QStringLiteral("Manual")));
        return static_cast<int>(QDialog::Rejected);
    };
    w.actions().action(QStringLiteral("view.configure"))->trigger();
    EXPECT_EQ(h->config().range_mode, analysis::RangeMode::Manual);
    // The box must be back under the histogram, inside a container that is its direct child. Left
    // in the dialog, it would be deleted with it, since a Qt parent owns its children.
    EXPECT_EQ(h->span_combo()->parentWidget()->parentWidget(), h);

    // The image export proposes "histogram.png".
    QString proposed;
    h->set_file_chooser([&](QWidget*, const QString& title, const QString& name, const QString&) {
        proposed = title + "|" + name;
        // An empty name is what Qt's file dialogs return on Cancel, so the test sees the proposal
        // without choosing a file.
        return QString();
    });
    w.actions().action(QStringLiteral("view.export_png"))->trigger();
    EXPECT_EQ(proposed, QStringLiteral("Save histogram as PNG|histogram.png"));
}

// Members added through the window have no colour of their own and are
// drawn in the palette colour of their place: Configure shows that colour
// and a plain OK leaves the members, the drawing and the record as they were.
TEST(HistogramWindow, APlainOkOfConfigureRecoloursNothing) {
    kelvara::testing::IsolatedSettings settings;
    InstrumentWindow iw;
    MainWindow& w = iw.w();
    const std::string a = iw.variable("motor.speed");
    const std::string b = iw.variable("motor.torque");
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "New Instrument", "Histogram"})));
    const std::string id = iw.titled("Histogram 2");
    HistogramPlotWidget* h = histogram_of(w, id);
    ASSERT_NE(h, nullptr);
    w.add_channels_to_instrument(QString::fromStdString(id), {a, b});
    const QColor drawn_b = h->member_color(QString::fromStdString(b));
    // b was added second, so its place is 1, counted from 0.
    ASSERT_EQ(drawn_b, HistogramPlotWidget::palette_color(1));

    Answers answers;
    answers.answer = [&](QDialog& dialog) {
        auto& d = dynamic_cast<HistogramConfigDialog&>(dialog);
        // The cast is unchecked: it relies on the colour column holding a ChannelColorButton in
        // each row.
        const auto* swatch = static_cast<ChannelColorButton*>(d.table()->cellWidget(1, HistogramConfigDialog::COL_COLOR));
        EXPECT_EQ(swatch->shown_color(), drawn_b);
        d.accept();
        return d.result();
    };
    w.instrument_commands().focus_new_instrument(id);
    w.actions().action(QStringLiteral("view.configure"))->trigger();
    ASSERT_EQ(answers.titles.size(), 1u);
    // An empty colour in the record means the member follows the palette. If OK wrote the shown
    // colour here, the member would be tied to it and keep it after a change of place.
    EXPECT_EQ(iw.view(id).record.members.find(b)->color, "");
    EXPECT_EQ(iw.view(id).record.members.find(a)->color, "");
    EXPECT_EQ(h->member_color(QString::fromStdString(b)), drawn_b);
}

class HistogramWorkspace : public workspace_files::WindowTest {};

TEST_F(HistogramWorkspace, TheRecordSurvivesSaveCloseAndReopen) {
    w().apply_workspace(window_fixture::one_plot_workspace(PLOT_ID, MEMBER));
    // The id is given explicitly so that the same instrument can be looked up after the reopen.
    const View& made = w().new_instrument(QStringLiteral("histogram"), QStringLiteral("Spread"), {}, "i-hist");
    w().refresh_dashboards_menu();
    w().add_to_instrument("i-hist", MEMBER, {});
    HistogramPlotWidget* h = histogram_of(w(), made.record.id);
    ASSERT_NE(h, nullptr);
    // The entries are looked up by their text, so their order in the box does not matter. A text
    // that is not found gives -1, which clears the selection, and the choice would then be lost.
    h->range_combo()->setCurrentIndex(h->range_combo()->findText(QStringLiteral("Visible range")));
    h->binning_combo()->setCurrentIndex(h->binning_combo()->findText(QStringLiteral("Manual")));
    h->bins_combo()->setCurrentIndex(h->bins_combo()->findText(QStringLiteral("16")));
    h->set_histogram_style(QStringLiteral("outline"));
    h->log_button()->click();
    EXPECT_TRUE(w().isWindowModified());
    // Held by value, because it is compared after the window that owns h has been closed.
    const JsonValue::Object record = h->histogram_settings();
    // The test chose no source: the histogram took the workspace's only plot by itself.
    EXPECT_EQ(h->scope_source_id(), QString::fromLatin1(PLOT_ID));

    // A failed ASSERT inside a helper leaves only the helper. This wrapper ends the test as well,
    // before it goes on with a window that was not reopened.
    ASSERT_NO_FATAL_FAILURE(save_close_reopen("histogram.kvws"));
    // h belongs to the closed window and must not be used from here on, so the widget is looked up
    // again.
    HistogramPlotWidget* again = histogram_of(w(), "i-hist");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->histogram_settings(), record);
    EXPECT_EQ(again->channel_ids(), QStringList{QString::fromLatin1(MEMBER)});
    EXPECT_TRUE(again->log_y());
    EXPECT_EQ(again->source_combo()->currentText(), QStringLiteral("Speed"));
    // A restore announces nothing, also once the recompute has run.
    pump_until([] { return false; }, std::chrono::milliseconds(350));
    // The pump's condition never holds, so it waits the full 350 ms. A modified mark now would
    // mean that the restore or its recompute was taken for a change by the user.
    EXPECT_FALSE(w().isWindowModified());
}

// numpy's counts of the samples in `data` (one a line) over the edges in `edges`.
std::vector<std::int64_t> numpy_counts(const std::filesystem::path& data, const std::filesystem::path& edges) {
    // The first argument is the sample file, the second the edge file. NaN and infinite samples
    // are removed before counting, and the counts are printed on one line, separated by spaces.
    const std::string script =
        "import sys, numpy as np\n"
        "v = np.loadtxt(sys.argv[1]); e = np.loadtxt(sys.argv[2])\n"
        "print(' '.join(str(int(c)) for c in np.histogram(v[np.isfinite(v)], bins=e)[0]))\n";
    const std::string out = kelvara::testing::run_numpy("counts.py", script, {data, edges});
    std::istringstream in(out);
    std::vector<std::int64_t> counts;
    std::int64_t c = 0;
    while (in >> c) counts.push_back(c);
    // Reading stops at the first word that is not a number, so an error message yields no counts.
    // Throwing with the text shows the cause instead of a bare mismatch of counts.
    if (counts.empty()) throw std::runtime_error("numpy gave: " + out);
    return counts;
}

TEST(HistogramLive, BarsOfAStreamedSignalAreNumpysCounts) {
    // Declared before the window, so it is destroyed after it: the window works on the rig's
    // session.
    emulated::EmulatedRig rig;
    ModalHooks hooks;
    // Answers each dialog with 0, which is QDialog::Rejected, so that none waits for a user.
    hooks.run_dialog = [](QDialog&) { return 0; };
    ScopedModalHooks scoped(hooks);
    MainWindow w(rig.session, nullptr, emulated::rig_seams(rig));
    w.resize(1280, 800);
    ASSERT_TRUE(emulated::show_and_scan(w));
    const auto& [plot_id, view] = *w.instruments().begin();
    auto* plot = dynamic_cast<AnalogPlotWidget*>(view.widget.data());
    ASSERT_NE(plot, nullptr);
    plot->add_channel(QStringLiteral("s1"), QStringLiteral("sine"), {});
    // add_channel works on the widget alone. Live samples reach it only through a route, so the
    // route is added by hand here, and again for the histogram below.
    w.fanout().route_member("sine", plot_id, "s1");
    const View& made = w.new_instrument(QStringLiteral("histogram"), QString(), {}, "i-hist");
    w.refresh_dashboards_menu();
    HistogramPlotWidget* h = histogram_of(w, made.record.id);
    ASSERT_NE(h, nullptr);
    h->add_channel(QStringLiteral("s1"), QStringLiteral("sine"), {});
    w.fanout().route_member("sine", "i-hist", "s1");

    w.rate_box()->setValue(200);
    w.actions().action(QStringLiteral("acq.start"))->trigger();
    ASSERT_TRUE(w.acquisition().running());
    const auto samples = [&] {
        const auto series = plot->analysis_series(QStringLiteral("s1"));
        // Until the plot has a series for the channel, the count is zero.
        return series ? series->first.size() : std::size_t{0};
    };
    ASSERT_TRUE(pump_until([&] { return samples() >= 300; }, std::chrono::seconds(30)));
    // The live chunks alone keep the histogram recomputing.
    ASSERT_TRUE(pump_until([&] { return h->histogram("s1") && h->histogram("s1")->ok(); }, std::chrono::seconds(5)));
    w.actions().action(QStringLiteral("acq.stop"))->trigger();
    // Stopping is not immediate. The samples are copied only after the stop has finished and the
    // last batches have arrived; an earlier copy could be shorter than what the histogram counts.
    ASSERT_TRUE(pump_until([&] { return !w.acquisition().stopping(); }, std::chrono::seconds(15)));
    pump_until([] { return false; }, std::chrono::milliseconds(300));  // the last batches land
    const auto drawn = plot->analysis_series(QStringLiteral("s1"));
    ASSERT_TRUE(drawn);
    const std::vector<double> values(drawn->second.begin(), drawn->second.end());
    // The result at hand may date from before the last batches, so a new one is asked for. It is
    // computed in the background, hence the wait for computing() to end.
    h->recompute();
    ASSERT_TRUE(pump_until([&] { return !h->computing(); }));
    const analysis::HistogramPtr result = h->histogram("s1");
    ASSERT_TRUE(result && result->ok());
    // Checks first that both sides start from the same number of samples, so a later mismatch
    // points to the binning.
    ASSERT_EQ(result->metadata.sample_count, static_cast<std::int64_t>(values.size()));

    kelvara::testing::TempDir dir("kelvara-histogram-numpy");
    const auto data = dir.path() / "samples.txt";
    const auto edges = dir.path() / "edges.txt";
    {
        std::ofstream out(data);
        // 17 significant digits bring a double back exactly. With fewer, a sample close to an edge
        // could fall into the neighbouring bar in numpy.
        out.precision(17);
        for (double v : values) out << v << '\n';
        std::ofstream e(edges);
        e.precision(17);
        for (double x : result->edges) e << x << '\n';
        // Output is buffered, so a failed write may show only after the flush. The end of this
        // block closes both files before numpy reads them.
        out.flush();
        e.flush();
        ASSERT_TRUE(out.good() && e.good()) << "cannot write the samples for numpy under " << dir.path();
    }
    // The bars hold every finite sample inside the span; numpy with the same
    // edges leaves out the same outliers.
    EXPECT_EQ(result->counts, numpy_counts(data, edges));
    w.close();
}

}  // namespace
}  // namespace kelvara::ui
