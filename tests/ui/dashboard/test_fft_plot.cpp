// The FFT instrument on its own: which plots it offers and reads, the first
// reason it has nothing to show, the rate-limited recompute, the spectrum it
// draws, its record, peaks and cursors, and its value scale.
#include "ui/dashboard/widgets/fft/fft_plot.h"

#include "shared/json/json_value.h"
#include "shared/text/number_format.h"
#include "support/comma_locale.h"
#include "support/event_pump.h"
#include "support/isolated_settings.h"
#include "support/temp_dir.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dashboard/widgets/common/measurement_cursor_line.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/label_set_item.h"
#include "ui/plot/view_box.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

#include "plot_test_data.h"

namespace kelvara::ui {
namespace {

using analysis::AnalysisRange;
using analysis::SpectrumQuantity;
using plot_test_data::arr;
using kelvara::testing::pump_until;

// n samples of amplitude * sin(2 pi f t) at `rate`.
std::pair<Samples, Samples> sine(double f, double amplitude, double rate, std::size_t n) {
    // Times start at 0 and step by 1 / rate, so n samples span n / rate seconds: 1024 samples at
    // 256 Hz are 4 s, or 40 periods of a 10 Hz sine.
    std::vector<double> t(n);
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = static_cast<double>(i) / rate;
        v[i] = amplitude * std::sin(2.0 * std::numbers::pi * f * t[i]);
    }
    return {arr(std::move(t)), arr(std::move(v))};
}

// Time plots as sources and one FFT reading them.
struct Rig {
    // Members are destroyed in reverse order, so the FFT goes before the plots whose raw pointers
    // it was handed, and the isolated settings outlast both. Keep this order when adding members.
    testing::IsolatedSettings settings;
    // Each plot sits behind a unique_ptr so that its address stays put when the vector grows; the
    // references from add_plot and the pointers given to the FFT depend on that.
    std::vector<std::unique_ptr<AnalogPlotWidget>> plots;
    FFTPlotWidget fft;

    AnalogPlotWidget& add_plot(const QString& member) {
        plots.push_back(std::make_unique<AnalogPlotWidget>());
        // An empty member name gives a plot without any channel.
        if (!member.isEmpty()) plots.back()->add_channel(member, member, {});
        return *plots.back();
    }
    void push() {
        // Ids and titles count from 1, so plots[0] is "p1" and "Plot 1". The FFT knows only the
        // plots pushed here, so call this after the last add_plot; channels added to a pushed plot
        // later need no new push.
        std::vector<ScopeSourceEntry> entries;
        for (std::size_t i = 0; i < plots.size(); ++i) {
            entries.push_back({QStringLiteral("p%1").arg(i + 1), QStringLiteral("Plot %1").arg(i + 1),
                               plots[i].get()});
        }
        fft.set_scope_sources(entries);
    }
    QStringList offered() const {
        QStringList out;
        QComboBox* combo = fft.binding().source_combo();
        // Reads the ids stored as item data, not the titles shown to the user.
        for (int i = 0; i < combo->count(); ++i) out << combo->itemData(i).toString();
        return out;
    }
    // A plot holding "s", a sine at 256 Hz, and the FFT measuring it.
    FFTPlotWidget& measure_sine(double f, double amplitude, std::size_t n) {
        const auto [t, v] = sine(f, amplitude, 256.0, n);
        add_plot("s").on_samples("s", t, v);
        // The plot is filled and pushed before the FFT gets its member, but nothing is computed
        // yet: callers run recompute() themselves, usually after setting a size.
        push();
        fft.add_channel("s", "s", {});
        return fft;
    }
    void choose_range(AnalysisRange kind) {
        QComboBox* combo = fft.binding().range_combo();
        // Goes through the combo as a user would, so the change handlers run. A kind missing from
        // the combo would make findData return -1 and clear the selection.
        combo->setCurrentIndex(combo->findData(static_cast<int>(kind)));
    }
};

TEST(FftPlot, OffersThePlotsThatHoldAMemberAndKeepsTheChosenOne) {
    Rig rig;
    rig.add_plot("a");
    rig.add_plot("b");
    rig.push();
    // No members: every plot, and in the full range none named, since none
    // is read; the selector takes a choice all the same.
    EXPECT_EQ(rig.offered(), (QStringList{"p1", "p2"}));
    EXPECT_TRUE(rig.fft.binding().source_combo()->isEnabled());
    EXPECT_EQ(rig.fft.binding().source_combo()->currentIndex(), -1);

    // The visible range adopts the first candidate; back in full it stays chosen.
    rig.choose_range(AnalysisRange::Visible);
    // A visible range belongs to one plot, so a source has to be named here, unlike in the full
    // range above.
    EXPECT_EQ(rig.fft.binding().source_id(), "p1");
    EXPECT_TRUE(rig.fft.binding().source_combo()->isEnabled());
    rig.choose_range(AnalysisRange::Cursor);
    rig.fft.binding().source_combo()->setCurrentIndex(1);
    EXPECT_EQ(rig.fft.binding().source_id(), "p2");
    // The id leads back to the very widget that was pushed, not just to a matching title.
    EXPECT_EQ(rig.fft.binding().bound_widget(), rig.plots[1].get());

    // A member held only by plot 1: plot 2 stays offered because it is chosen.
    rig.fft.add_channel("a", "a", {});
    EXPECT_EQ(rig.offered(), (QStringList{"p1", "p2"}));
    rig.choose_range(AnalysisRange::Full);
    // Filling the selector again in the full range, where the plot is not read, must not drop the
    // choice either.
    rig.fft.binding().populate();
    EXPECT_EQ(rig.offered(), (QStringList{"p1", "p2"}));
    // A restored id waits for the plots to be pushed.
    FFTPlotWidget restored;
    // This FFT has been given no sources at all, so a populate() that cleared ids it cannot find
    // would lose the saved choice here.
    restored.set_scope_source_id("p2");
    restored.binding().populate();
    EXPECT_EQ(restored.binding().source_id(), "p2");
}

TEST(FftPlot, NamesTheFirstReasonItHasNothingToShow) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> setup;
        QString expected;
    };
    const QString no_member = QStringLiteral(
        "No signal selected.\n\nDrag a variable here, or use \u201cAdd to instrument\u201d in the Variables panel.");
    // The setups get further step by step: no member, no plot, no usable source, no interval, no
    // samples, too few samples. A case must pass the checks ahead of its own, or an earlier
    // message would hide the expected one.
    const std::vector<Case> cases{
        {"no member", [](Rig&) {}, no_member},
        {"no plot",
         [](Rig& r) { r.fft.add_channel("s", "motor.speed", {}); },
         "No plot to analyse.\n\nAn FFT reads its samples from a time plot. Create one and put \u201cmotor.speed\u201d "
         "on it."},
        {"chosen plot gone",
         [](Rig& r) {
             r.add_plot("s");
             r.push();
             r.fft.add_channel("s", "s", {});
             // Set after the push, so the id is missing from a list the FFT already has; that is
             // reported, unlike an id restored before any plots arrive.
             r.fft.set_scope_source_id("gone");
         },
         "The selected source plot no longer exists.\n\nChoose another."},
        {"no plot named",
         [](Rig& r) {
             // This plot holds "other" and not "s", so it is no candidate and the visible range
             // finds nothing to adopt. Had it held "s", it would have been chosen on its own.
             r.add_plot("other");
             r.push();
             r.fft.add_channel("s", "s", {});
             r.choose_range(AnalysisRange::Visible);
         },
         "Choose the plot whose visible range defines the range.\n\nOnly the full range can be taken without naming "
         "a plot."},
        {"no cursor interval",
         [](Rig& r) {
             // Here the plot does hold "s", so the cursor range adopts it, and the message can
             // name "Plot 1" and complain about its missing cursors instead.
             r.add_plot("s");
             r.push();
             r.fft.add_channel("s", "s", {});
             r.choose_range(AnalysisRange::Cursor);
         },
         "No cursor interval on \u201cPlot 1\u201d.\n\nPlace both measurement cursors on that plot, or choose another "
         "scope."},
        {"no samples",
         [](Rig& r) {
             r.add_plot("s");
             r.push();
             r.fft.add_channel("s", "s", {});
         },
         "No samples for \u201cs\u201d in the selected scope.\n\nIs it on any plot?"},
        {"one sample",
         [](Rig& r) {
             // One sample gives no time step, hence no sample rate to analyse with.
             r.add_plot("s").on_samples("s", arr({0.0}), arr({1.0}));
             r.push();
             r.fft.add_channel("s", "s", {});
         },
         "Cannot analyse \u201cs\u201d: needs at least 2 samples."},
        {"several without samples",
         [](Rig& r) {
             // Both members are on the plot, and both are without samples; with more than one
             // member the text stops naming a signal.
             r.add_plot("s").add_channel("t", "t", {});
             r.push();
             r.fft.add_channel("s", "s", {});
             r.fft.add_channel("t", "t", {});
         },
         "None of the analysed signals have samples in the selected scope.\n\nAre they on any plot?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case, since sources, members and range would otherwise carry over
        // and change which reason comes first.
        Rig rig;
        c.setup(rig);
        // Called directly, so the text is up to date without waiting for the delayed recompute.
        rig.fft.recompute();
        EXPECT_EQ(rig.fft.empty_text(), c.expected);
    }
}

TEST(FftPlot, TenTriggersWithinAHundredMillisecondsGiveOneRecompute) {
    Rig rig;
    rig.add_plot("s");
    rig.push();
    rig.fft.add_channel("s", "s", {});
    rig.fft.recompute();  // consumes the pending timer
    // Counted after the direct recompute, so only the triggers below can raise the number.
    const int before = rig.fft.recompute_count();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 10; ++i) {
        rig.fft.on_samples("s", arr({0.0}), arr({0.0}));
        // The condition is never true, so this simply runs the event loop for 10 ms. Timers can
        // fire between the triggers, which a plain sleep would not allow.
        pump_until([] { return false; }, std::chrono::milliseconds(10));
    }
    // On a stalled machine the triggers may spread over more than one debounce period and rightly
    // give several recomputes; this stops the test before it misreads that.
    ASSERT_LT(clock.elapsed(), 250);
    ASSERT_TRUE(pump_until([&] { return rig.fft.recompute_count() > before; }, std::chrono::seconds(2)));
    // The recompute must not come early; the 5 ms allow for a timer that fires slightly ahead of
    // its time.
    EXPECT_GE(clock.elapsed(), FFT_RECOMPUTE_DEBOUNCE_MS - 5);
    // Leaves time for a second, trailing recompute to appear, which the exact count below would
    // then reveal.
    pump_until([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(rig.fft.recompute_count(), before + 1);
}

// Recomputes reuse the scope, the engine's entries and the spectra's places:
// what the FFT shows must still follow every change of members, plots and data.
TEST(FftPlot, ReusedRecomputesFollowMembersPlotsAndData) {
    Rig rig;
    // Returns -1 when there is no spectrum or no peak, so a failed lookup shows up as a wrong
    // frequency instead of reading the front of an empty list. displayed() is dereferenced here
    // and below without a check, even for a removed member, so it has to return an object whose
    // ok() is false and not null.
    const auto peak_of = [&](const std::string& id) {
        const analysis::Spectrum& s = *rig.fft.displayed(id);
        return s.ok() && !s.peaks().empty() ? s.peaks().front().frequency : -1.0;
    };
    // 1024 samples are padded to 2048 points, which puts the bins 256 / 2048 = 0.125 Hz apart; the
    // tolerance of 0.25 Hz below is therefore two bins.
    const auto [ta, va] = sine(10.0, 1.0, 256.0, 1024);
    rig.add_plot("a").on_samples("a", ta, va);
    rig.add_plot("c");
    rig.push();
    rig.fft.add_channel("a", "a", {});
    rig.fft.recompute();
    EXPECT_NEAR(peak_of("a"), 10.0, 0.25);
    const auto scope = rig.fft.scope();
    EXPECT_EQ(rig.fft.scope(), scope);  // nothing changed: the same scope

    // Plot 2 comes to hold a new member: it becomes a candidate and is read.
    const auto [tb, vb] = sine(20.0, 1.0, 256.0, 1024);
    // There is no push() after this: the FFT has to ask the plots it already knows for their
    // members afresh, or it would go on using a scope without plot 2.
    rig.plots[1]->add_channel("b", "b", {});
    rig.plots[1]->on_samples("b", tb, vb);
    rig.fft.add_channel("b", "b", {});
    rig.fft.recompute();
    EXPECT_NEAR(peak_of("a"), 10.0, 0.25);
    EXPECT_NEAR(peak_of("b"), 20.0, 0.25);

    // New samples for a: a new spectrum for a, b's kept as it was.
    const analysis::SpectrumPtr b_before = rig.fft.displayed("b");
    const auto [ta2, va2] = sine(30.0, 1.0, 256.0, 1024);
    // Replaces plot 1's samples behind the FFT's back; a cached result for a must not survive
    // that, whereas b's must.
    rig.plots[0]->replace_history("a", ta2, va2);
    rig.fft.recompute();
    EXPECT_NEAR(peak_of("a"), 30.0, 0.25);
    EXPECT_EQ(rig.fft.displayed("b"), b_before);

    // Dropped data is transformed anew; a removed member shows nothing.
    rig.fft.clear_data();
    rig.fft.recompute();
    EXPECT_NE(rig.fft.displayed("b"), b_before);
    EXPECT_NEAR(peak_of("b"), 20.0, 0.25);
    rig.fft.remove_channel("a");
    rig.fft.recompute();
    EXPECT_FALSE(rig.fft.displayed("a")->ok());
    EXPECT_NEAR(peak_of("b"), 20.0, 0.25);

    // The plot holding b is closed: b has no samples any more.
    rig.plots[1].reset();
    rig.fft.recompute();
    EXPECT_FALSE(rig.fft.displayed("b")->ok());
    EXPECT_FALSE(rig.fft.empty_text().isEmpty());
}

TEST(FftPlot, DrawsTheSpectrumOfASineWithItsPeakAndFooter) {
    Rig rig;
    const auto [t, v] = sine(10.0, 2.0, 256.0, 1024);
    rig.add_plot("s").on_samples("s", t, v);
    rig.push();
    rig.fft.add_channel("s", "s", {});
    rig.fft.recompute();
    ASSERT_EQ(rig.fft.empty_text(), QString());
    const analysis::Spectrum& s = *rig.fft.displayed("s");
    ASSERT_TRUE(s.ok());
    ASSERT_FALSE(s.peaks().empty());
    EXPECT_NEAR(s.peaks().front().frequency, 10.0, 0.25);
    // The amplitude must read as the sine's own 2.0, within one percent, although half of the
    // transformed points are padding.
    EXPECT_NEAR(s.peaks().front().amplitude, 2.0, 0.02);
    // One drawn point for each frequency bin.
    EXPECT_EQ(rig.fft.curve("s")->x_data().size(), s.frequencies().size());
    // N is the padded length and not the sample count: 1024 samples become 2048 points, and 256 Hz
    // / 2048 gives the 0.125 Hz step.
    EXPECT_EQ(rig.fft.footer_text(),
              QStringLiteral("fs 256 Hz  \u00b7  N 2048  \u00b7  \u0394f 0.125 Hz  \u00b7  1024 of 1024 samples "
                             "(zero-padded)"));
    // Phase: relabelled, no log, no recompute.
    const int count = rig.fft.recompute_count();
    rig.fft.set_quantity(SpectrumQuantity::Phase);
    EXPECT_EQ(rig.fft.recompute_count(), count);
    EXPECT_EQ(rig.fft.peak_groups().front().peaks.size(), s.peaks().size());
}

TEST(FftPlot, RecordRoundTripsAndRestoresSilently) {
    Rig rig;
    FFTPlotWidget& fft = rig.fft;
    fft.findChild<QComboBox*>("fft_window_combo")->setCurrentIndex(0);
    fft.findChild<QComboBox*>("fft_size_combo")->setCurrentIndex(7);
    fft.set_max_peaks(3);
    // Switched off in the order z, a, and for ids that are not members of this FFT, so the saved
    // list shows both that it is sorted and that such ids are kept.
    fft.set_peaks_analysed("z", false);
    fft.set_peaks_analysed("a", false);
    fft.findChild<QComboBox*>("fft_cursor_mode_combo")->setCurrentIndex(1);
    rig.choose_range(AnalysisRange::Visible);
    // No plot was ever pushed, so the record has to store this id without finding it in a list.
    fft.set_scope_source_id("p9");
    fft.set_quantity(SpectrumQuantity::Real);
    const JsonValue::Object saved = fft.fft_settings();
    // Compared as a list and not as a set, so the order of the keys in the record is fixed too.
    std::vector<std::string> keys;
    for (const auto& [k, v] : saved) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"window", "fft_size", "mean_removal", "max_peaks", "sample_rate_mode",
                                              "source_instrument", "scope", "from_spectrogram",
                                              "spectrogram_instrument", "quantity", "cursor_mode", "peak_snap",
                                              "peaks_off"}));
    EXPECT_EQ(*saved.find("peaks_off"), JsonValue(JsonValue::Array{JsonValue("a"), JsonValue("z")}));

    FFTPlotWidget copy;
    // Attached before loading, so any control that announces a change while it is being set would
    // be counted.
    QSignalSpy changed(&copy, &FFTPlotWidget::fft_config_changed);
    copy.load_fft_settings(JsonValue(saved));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(copy.fft_settings(), saved);
    EXPECT_EQ(copy.quantity(), SpectrumQuantity::Real);
    EXPECT_EQ(copy.binding().kind(), AnalysisRange::Visible);

    // A size that is not offered is kept and shown as the nearest one; an
    // unknown scope reads as full; no peaks_off switches nothing off.
    FFTPlotWidget odd;
    // 3000 is 952 above 2048 and would be 1096 below 4096, so 2048 is the nearest by difference.
    // The combo shows that, while the configuration keeps 3000, so saving again does not alter the
    // record.
    odd.load_fft_settings(JsonValue(JsonValue::Object{{"fft_size", JsonValue(3000)}, {"scope", JsonValue("sideways")}}));
    EXPECT_EQ(odd.config().fft_size, 3000);
    EXPECT_EQ(odd.findChild<QComboBox*>("fft_size_combo")->currentText(), "2048");
    EXPECT_EQ(odd.binding().kind(), AnalysisRange::Full);
    EXPECT_EQ(odd.fft_settings().find("peaks_off"), nullptr);
}

TEST(FftPlot, PeaksAndFrequencyCursors) {
    Rig rig;
    std::vector<double> t(1024);
    std::vector<double> v(1024);
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i] = static_cast<double>(i) / 256.0;
        // Two tones of unequal strength, 3 at 20 Hz and 1 at 50 Hz; with bins 0.125 Hz apart they
        // fall on bins 160 and 400.
        v[i] = 3.0 * std::sin(2 * std::numbers::pi * 20.0 * t[i]) + std::sin(2 * std::numbers::pi * 50.0 * t[i]);
    }
    rig.add_plot("s").on_samples("s", arr(t), arr(v));
    rig.push();
    FFTPlotWidget& fft = rig.fft;
    fft.add_channel("s", "s", {});
    fft.resize(600, 400);
    fft.show();
    fft.recompute();
    const auto peaks = fft.displayed("s")->peaks();
    // More than two would be accepted, since only the two tones matter here.
    ASSERT_GE(peaks.size(), 2u);
    EXPECT_NEAR(peaks[0].frequency, 20.0, 0.2);
    EXPECT_NEAR(peaks[1].frequency, 50.0, 0.2);

    // Selecting a peak brings cursor A to it.
    QSignalSpy selected(&fft, &FFTPlotWidget::peak_selected);
    // A PeakId is a member and a zero-based index into its peaks, so this is the 50 Hz tone.
    fft.select_peak(PeakId{"s", 1});
    ASSERT_EQ(selected.count(), 1);
    // Compared exactly: the cursor takes over the peak's stored frequency instead of a rounded or
    // clicked one.
    EXPECT_EQ(fft.cursor_model().positions().at(analysis::CursorId::A), peaks[1].frequency);
    const auto readings = fft.cursor_values();
    ASSERT_TRUE(readings.contains("A"));
    // With the cursor on the peak's frequency, the reading there has to be the peak's own
    // amplitude, with no interpolation error.
    EXPECT_NEAR(readings.at("A").values.at("s"), peaks[1].amplitude, 1e-12);

    // Dual mode: the second placement is B, the third starts again at A.
    fft.findChild<QComboBox*>("fft_cursor_mode_combo")->setCurrentIndex(1);
    // Selecting the peak already placed A, so this one becomes B, and with both present the legend
    // starts with their difference.
    fft.place_next_cursor(30.0);
    EXPECT_EQ(fft.cursor_model().positions().size(), 2u);
    EXPECT_TRUE(fft.legend_texts().front().contains(QStringLiteral("\u0394f: ")));
    fft.place_next_cursor(40.0);
    // The third placement drops B as well as moving A, so the map is left with one entry at 40 Hz.
    EXPECT_EQ(fft.cursor_model().positions(), (std::map<analysis::CursorId, double>{{analysis::CursorId::A, 40.0}}));

    // Switched-off peaks leave the list but keep their group.
    fft.set_peaks_analysed("s", false);
    ASSERT_EQ(fft.peak_groups().size(), 1u);
    EXPECT_FALSE(fft.peak_groups().front().analysed);
    EXPECT_TRUE(fft.peak_groups().front().peaks.empty());
    // A peak of a switched-off member cannot be selected, and the earlier selection on this member
    // must not remain either.
    fft.select_peak(PeakId{"s", 0});
    EXPECT_FALSE(fft.selected_peak_index());
}

TEST(FftPlot, LogScaleFollowsTheQuantityAndTheImageIsWritten) {
    Rig rig;
    FFTPlotWidget& fft = rig.measure_sine(10.0, 1.0, 512);
    fft.resize(500, 300);
    fft.recompute();
    auto* log = fft.findChild<QToolButton*>("fft_log_btn");
    log->click();
    EXPECT_TRUE(fft.log_y());
    EXPECT_EQ(fft.theme().y_scale, "log");
    // The log scale is suspended for the phase but not forgotten: the button goes off and is
    // disabled, and choosing the amplitude again below brings the scale back without another
    // click.
    fft.set_quantity(SpectrumQuantity::Phase);
    EXPECT_FALSE(fft.log_y());
    EXPECT_FALSE(log->isEnabled());
    EXPECT_FALSE(log->isChecked());
    fft.set_quantity(SpectrumQuantity::Amplitude);
    EXPECT_TRUE(fft.log_y());
    // Zoom to fit on log: four decades below the top at most.
    const plot::Range y = fft.canvas()->view_box()->y_range();
    // On a log axis the range holds exponents. A peak of amplitude 1 lies at 0, so the limit of 1
    // allows less than one decade of room above it.
    EXPECT_LT(y.max, std::log10(1.0) + 1.0);
    // Peak labels sit on their peaks in data units; the axis maps them.
    const auto& peaks = fft.displayed("s")->peaks();
    // Counted so that the test cannot pass merely because no label was found to compare.
    int labels = 0;
    for (const plot::PlotItem* item : fft.canvas()->view_box()->items()) {
        const auto* set = dynamic_cast<const plot::LabelSetItem*>(item);
        if (!set) continue;
        for (const plot::LabelSetItem::Label& label : set->labels()) {
            ++labels;
            // The y value must be the plain amplitude: a peak of 1 belongs at y = 1, not at its
            // logarithm 0.
            EXPECT_TRUE(std::any_of(peaks.begin(), peaks.end(),
                                    [&](const auto& p) { return label.pos == QPointF(p.frequency, p.amplitude); }))
                << label.pos.x() << ", " << label.pos.y();
        }
    }
    EXPECT_GT(labels, 0);

    testing::TempDir dir("kelvara-fft-png");
    const QString path = QString::fromStdString((dir.path() / "spectrum.png").string());
    QString proposed;
    // Replaces the file dialog, which would otherwise wait for a user; it records the proposal and
    // answers with a path in the temporary folder.
    fft.set_file_chooser([&](QWidget*, const QString& title, const QString& name, const QString& filter) {
        proposed = title + "|" + name + "|" + filter;
        return path;
    });
    fft.save_image();
    EXPECT_EQ(proposed, QStringLiteral("Save spectrum as PNG|spectrum.png|PNG image (*.png)"));
    // A missing or unreadable file gives a null image of width 0, so this checks the written file
    // itself.
    EXPECT_TRUE(QImage(path).width() > 0);
}

// The legend covers the canvas's top-left corner, where a strong tone of a
// few hertz peaks after Zoom to Fit: its label and cursor A's letter must
// stay readable, clear of the legend and inside the canvas.
TEST(FftPlot, TheStrongestPeaksLabelAndCursorAsLetterStayClearOfTheLegend) {
    const struct Case {
        const char* name;
        QSize size;
    } cases[] = {
        {"a tall canvas: the label would sit under the legend", {600, 700}},
        {"a short one: it would be cut off at the top", {500, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        FFTPlotWidget& fft = rig.measure_sine(3.0, 2.0, 2048);
        fft.resize(c.size);
        fft.show();
        // The checks below compare positions in pixels, so the window must have its real size and
        // layout first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&fft));
        fft.recompute();
        fft.zoom_to_fit();
        const auto& peaks = fft.displayed("s")->peaks();
        ASSERT_FALSE(peaks.empty());
        ASSERT_NEAR(peaks[0].frequency, 3.0, 0.2);
        fft.select_peak(PeakId{"s", 0});  // brings cursor A onto it
        (void)fft.grab();

        plot::ViewBox* view = fft.canvas()->view_box();
        const QRectF legend = fft.canvas()->legend()->geometry(view->rect());
        // An empty rectangle intersects nothing, so without this the checks for overlap would
        // succeed without testing anything.
        ASSERT_FALSE(legend.isEmpty());
        const plot::LabelSetItem* labels = nullptr;
        const MeasurementCursorLine* cursor_a = nullptr;
        for (const plot::PlotItem* item : view->items()) {
            if (const auto* set = dynamic_cast<const plot::LabelSetItem*>(item)) labels = set;
            if (const auto* line = dynamic_cast<const MeasurementCursorLine*>(item)) cursor_a = line;
        }
        ASSERT_TRUE(labels && cursor_a);
        // These hold the result of the last paint, which is why the grab comes first. drawn()
        // lists indices into labels(), and last_rects() is read with those same indices.
        const std::vector<std::size_t>& drawn = labels->drawn();
        std::optional<std::size_t> strongest;
        for (std::size_t i = 0; i < labels->labels().size(); ++i) {
            // The label is found by its position in data units, so the test does not assume that
            // labels and peaks share an order.
            if (labels->labels()[i].pos == QPointF(peaks[0].frequency, peaks[0].amplitude)) strongest = i;
        }
        ASSERT_TRUE(strongest);
        ASSERT_NE(std::find(drawn.begin(), drawn.end(), *strongest), drawn.end())
            << "the strongest peak keeps its label";
        const QRectF label = labels->last_rects()[*strongest];
        EXPECT_FALSE(label.intersects(legend)) << "the label is clear of the legend";
        EXPECT_TRUE(QRectF(view->rect()).contains(label)) << "and inside the canvas";
        // Mapped to canvas pixels, the space of the label's rectangle; comparing with the raw
        // frequency and amplitude would mean nothing.
        const QPointF marker = view->map_to_view(QPointF(peaks[0].frequency, peaks[0].amplitude));
        EXPECT_FALSE(label.contains(marker)) << "and off its own marker";

        const QRectF letter = cursor_a->label_rect(view->transform(), view->font());
        // As with the legend, an empty letter rectangle would make the next check pass without
        // proof.
        ASSERT_FALSE(letter.isEmpty());
        EXPECT_FALSE(letter.intersects(legend)) << "cursor A's letter is clear of the legend";
        EXPECT_TRUE(QRectF(view->rect()).contains(letter));
    }
}

TEST(KeepApart, OverlappingRectanglesGiveWayInPriorityOrder) {
    struct Case {
        const char* name;
        std::vector<QRectF> rects;
        std::vector<std::size_t> order;
        std::vector<std::size_t> kept;
    };
    // Kept indices come out in priority order, hence {1, 0} in the first case. In the chain of
    // three, rectangle 1 covers x 8 to 18, overlaps 0 and is dropped; rectangle 2 covers 16 to 26,
    // would collide only with 1, and therefore stays.
    const Case cases[] = {
        {"apart", {{0, 0, 10, 10}, {20, 0, 10, 10}}, {1, 0}, {1, 0}},
        {"the first in order wins", {{0, 0, 10, 10}, {5, 5, 10, 10}}, {1, 0}, {1}},
        {"a dropped one blocks nothing", {{0, 0, 10, 10}, {8, 0, 10, 10}, {16, 0, 10, 10}}, {0, 1, 2}, {0, 2}},
        {"touching edges are apart", {{0, 0, 10, 10}, {10, 0, 10, 10}}, {0, 1}, {0, 1}},
        {"empty rectangles never show", {{}, {0, 0, 10, 10}}, {0, 1}, {1}},
    };
    for (const Case& c : cases) {
        // Starts with a leftover value, so the test also shows that old contents are cleared and
        // not appended to.
        std::vector<std::size_t> kept{99};
        plot::keep_apart(c.rects, c.order, kept);
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

// Peaks close together near 0 Hz: the labels that would overlap are left
// out, the strongest and the selected peak keep theirs, and zooming in
// gives the others room again.
TEST(FftPlot, CrowdedPeakLabelsGiveWayToTheStrongest) {
    Rig rig;
    constexpr double RATE = 1024.0;
    constexpr std::size_t N = 4096;
    std::vector<double> t(N);
    std::vector<double> v(N, 0.0);
    for (std::size_t i = 0; i < N; ++i) {
        t[i] = static_cast<double>(i) / RATE;
        // Ten tones at 3, 6, ... 30 Hz with amplitudes 1, 1/2, ... 1/10. The spectrum reaches 512
        // Hz, so on a canvas 500 px wide they share roughly the first 29 px, far too little for
        // ten labels.
        for (int k = 1; k <= 10; ++k) v[i] += std::sin(2.0 * std::numbers::pi * 3.0 * k * t[i]) / k;
    }
    rig.add_plot("s").on_samples("s", arr(std::move(t)), arr(std::move(v)));
    rig.push();
    FFTPlotWidget& fft = rig.fft;
    fft.add_channel("s", "s", {});
    fft.resize(500, 300);
    fft.recompute();
    const plot::LabelSetItem* set = nullptr;
    for (const plot::PlotItem* item : fft.canvas()->view_box()->items()) {
        if (const auto* s = dynamic_cast<const plot::LabelSetItem*>(item)) set = s;
    }
    ASSERT_NE(set, nullptr);
    const auto& peaks = fft.displayed("s")->peaks();
    ASSERT_GE(peaks.size(), 8u);
    // Each peak has its label in the set whether or not it gets drawn; giving way happens while
    // painting.
    ASSERT_EQ(set->labels().size(), peaks.size());
    const auto strongest = static_cast<std::size_t>(
        std::max_element(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) { return a.amplitude < b.amplitude; }) -
        peaks.begin());

    // Paints, checks each pair of drawn labels once for overlap, and returns which ones were
    // drawn. The painting has to come first, since drawn() and last_rects() describe the last
    // paint.
    const auto drawn_apart = [&](const char* when) {
        (void)fft.grab();
        const std::vector<std::size_t>& drawn = set->drawn();
        for (std::size_t a = 0; a < drawn.size(); ++a) {
            for (std::size_t b = a + 1; b < drawn.size(); ++b) {
                EXPECT_FALSE(set->last_rects()[drawn[a]].intersects(set->last_rects()[drawn[b]]))
                    << when << ": " << set->labels()[drawn[a]].text.toStdString() << " over "
                    << set->labels()[drawn[b]].text.toStdString();
            }
        }
        // Returned as a copy, so a list kept by the caller, such as the one for the whole
        // spectrum, is not changed by the next paint.
        return drawn;
    };
    const auto has = [](const std::vector<std::size_t>& drawn, std::size_t i) {
        return std::find(drawn.begin(), drawn.end(), i) != drawn.end();
    };
    const std::vector<std::size_t> full = drawn_apart("whole spectrum");
    EXPECT_LT(full.size(), set->labels().size()) << "some labels must give way";
    EXPECT_TRUE(has(full, strongest));

    // The selected peak keeps its label even where a stronger one is near.
    const std::size_t weakest = static_cast<std::size_t>(
        std::min_element(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) { return a.amplitude < b.amplitude; }) -
        peaks.begin());
    // By strength this label would be the last to get a place, so seeing it drawn shows that
    // selection outranks amplitude.
    fft.select_peak(PeakId{"s", weakest}, false);
    EXPECT_TRUE(has(drawn_apart("weakest selected"), weakest));
    // Cleared again, so the zoomed view is compared with the whole spectrum under the same
    // priorities.
    fft.select_peak(std::nullopt, false);

    // With 40 Hz across the same width, the tones spread over about three quarters of it instead
    // of some 29 px.
    fft.canvas()->view_box()->set_x_range(0.0, 40.0);
    EXPECT_GT(drawn_apart("zoomed in").size(), full.size());
}

TEST(FftPlot, SpectrogramRangeWithoutASpectrogramSaysSoAndLeavesCleanly) {
    Rig rig;
    rig.add_plot("s");
    rig.push();
    FFTPlotWidget& fft = rig.fft;
    fft.add_channel("s", "s", {});
    // Sets the kind that has to come back at the end, before the spy is attached, so this change
    // is not counted.
    rig.choose_range(AnalysisRange::Visible);
    QComboBox* range = fft.binding().range_combo();
    QSignalSpy changed(&fft, &FFTPlotWidget::fft_config_changed);
    // The spectrogram choice sits in the same combo as the analysis ranges, under a data value of
    // its own.
    range->setCurrentIndex(range->findData(SPECTROGRAM_RANGE_DATA));
    EXPECT_TRUE(fft.from_spectrogram());
    EXPECT_EQ(changed.count(), 1);
    fft.recompute();
    EXPECT_EQ(fft.empty_text(),
              QStringLiteral("No spectrogram to read.\n\nCreate a spectrogram instrument, or choose another range."));
    EXPECT_TRUE(fft.binding().source_combo()->isEnabled());
    // The selector stays usable but is empty: the time plot "p1" is not offered as a source here.
    EXPECT_EQ(fft.binding().source_combo()->count(), 0);
    // The window setting has no effect on a spectrum that is read from a spectrogram, so its
    // control is disabled until the range changes back.
    EXPECT_FALSE(fft.findChild<QComboBox*>("fft_window_combo")->isEnabled());
    // Back to the stored kind: announced, and the plot is offered again.
    range->setCurrentIndex(range->findData(static_cast<int>(AnalysisRange::Visible)));
    EXPECT_FALSE(fft.from_spectrogram());
    EXPECT_EQ(changed.count(), 2);
    // The plot adopted before the detour is bound again without being chosen anew.
    EXPECT_EQ(fft.binding().source_id(), "p1");
    EXPECT_TRUE(fft.findChild<QComboBox*>("fft_window_combo")->isEnabled());
}

TEST(FftPlot, HoverReadsTheNearestBinIntoTheLegendAndALabelClickHighlights) {
    Rig rig;
    const auto [t, v] = sine(10.0, 2.0, 256.0, 2048);
    rig.add_plot("s").on_samples("s", t, v);
    rig.push();
    FFTPlotWidget& fft = rig.fft;
    fft.add_channel("s", "motor.speed", {});
    fft.resize(700, 400);
    fft.show();
    fft.recompute();
    ASSERT_TRUE(fft.displayed("s")->ok());
    // The legend's first row is the frequency; the member's row shows just the last part of
    // "motor.speed".
    EXPECT_EQ(fft.legend_texts(), (QStringList{"f: --", "speed"}));
    // 10.06 Hz is nearest the 10 Hz bin (0.125 Hz apart).
    fft.hover_at(10.06);
    const analysis::Spectrum& s = *fft.displayed("s");
    // 2048 samples at 256 Hz need no padding and give bins 0.125 Hz apart, so 10 Hz is bin 80. The
    // hover at 10.06 Hz is 80.48 bins, just short of the halfway point to bin 81.
    const double at10 = s.amplitudes()[80];
    ASSERT_EQ(s.frequencies()[80], 10.0);
    // The frequency row shows where the pointer is, 10.06 Hz, while the value comes from the bin
    // at 10 Hz.
    EXPECT_EQ(fft.legend_texts(),
              (QStringList{"f: 10.06 Hz", QStringLiteral("speed = ") + QString::fromStdString(format_number(at10))}));
    // No position stands for the pointer having left, and the value must disappear along with the
    // frequency.
    fft.hover_at(std::nullopt);
    EXPECT_EQ(fft.legend_texts(), (QStringList{"f: --", "speed"}));

    // A press on the row's label highlights the curve; a second clears it.
    plot::ViewBox* view = fft.canvas()->view_box();
    // Row 1 is the member, because row 0 holds the frequency.
    const QRectF label = fft.canvas()->legend()->label_rect(1, view->rect());
    // Read before the press, since highlighting changes the pen this is compared with.
    const int width = fft.curve("s")->pen().width();
    QTest::mousePress(view, Qt::LeftButton, {}, label.center().toPoint());
    EXPECT_EQ(fft.highlighted(), std::optional<std::string>("s"));
    EXPECT_EQ(fft.curve("s")->pen().width(), width + HIGHLIGHT_WIDTH_EXTRA);
    // The highlight already switched on the press; the release only completes the click, so that
    // the next press is a separate one.
    QTest::mouseRelease(view, Qt::LeftButton, {}, label.center().toPoint());
    QTest::mousePress(view, Qt::LeftButton, {}, label.center().toPoint());
    EXPECT_EQ(fft.highlighted(), std::nullopt);
}

// Shared by the two tests below, so both locales are held to the same table. Hz runs from 0.01 up
// to below 1000 by absolute value, so -2500 becomes -2.5 kHz and 0.005 becomes 5 mHz, while 0
// stays in Hz. Four significant digits are kept: 1234.567 kHz gives "1,235", where the comma
// groups thousands, and 12345.678 kHz switches to the exponent form.
void check_frequency_texts() {
    const std::vector<std::pair<std::optional<double>, QString>> cases{
        {std::nullopt, "--"},      {0.0, "0 Hz"},           {12.5, "12.5 Hz"},      {999.9, "999.9 Hz"},
        {1000.0, "1 kHz"},         {1234567.0, "1,235 kHz"}, {0.005, "5 mHz"},      {-2500.0, "-2.5 kHz"},
        {0.01, "0.01 Hz"},         {0.0000012, "0.0012 mHz"}, {12345678.0, "1.235e+04 kHz"},
    };
    for (const auto& [hz, text] : cases) EXPECT_EQ(format_frequency(hz), text);
}

TEST(FftPlot, FrequencyFormat) { check_frequency_texts(); }

TEST(FftPlot, FrequencyFormatIsTheSameUnderADecimalCommaLocale) {
    kelvara::testing::CommaLocale comma;
    // If the comma locale could not be set, the table would pass without having tested anything,
    // so the test stops with the reason.
    ASSERT_TRUE(comma.active()) << comma.problem();
    check_frequency_texts();
}

}  // namespace
}  // namespace kelvara::ui
