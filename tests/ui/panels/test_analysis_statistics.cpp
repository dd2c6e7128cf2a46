// The statistics pass: the refresh pacing, which signals are measured,
// inline versus pool computation with superseded results dropped, the cursor
// readout, and the overlay feed into the time plot.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

#include "../dashboard/plot_test_data.h"
#include "support/event_pump.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/panels/analysis/analysis_refresh.h"
#include "ui/panels/analysis/analysis_statistics.h"

namespace kelvara::ui {
namespace {

using analysis::AnalysisRange;
using analysis::OverlayKind;
using analysis::PassMode;
using plot_test_data::arr;

// A single-shot timer on a clock the test moves.
class ManualTimer : public RefreshTimer {
public:
    // Keeps a reference to the caller's clock, so a test moves time by assigning its own variable,
    // which must outlive the timer.
    explicit ManualTimer(const double& now) : now_(now) {}
    bool is_active() const override { return deadline_.has_value(); }
    // The deadline counts from the current clock value, so starting an armed timer would push it
    // back: armed at 0 it is due at 250, started again at 50 it would be due at 300.
    void start() override {
        deadline_ = now_ + RefreshDebounce::REFRESH_DEBOUNCE_MS;
        ++starts;
    }
    void stop() override { deadline_.reset(); }
    // Fires when the clock has reached the deadline.
    void advance() {
        if (deadline_ && now_ >= *deadline_) {
            // Cleared before the callback runs, because the callback may start the timer again.
            // Clearing afterwards would wipe the new deadline.
            deadline_.reset();
            on_timeout();
        }
    }
    int starts = 0;

private:
    const double& now_;
    std::optional<double> deadline_;
};

TEST(RefreshDebounce, TriggersEvery50msGiveOnePassPer250ms) {
    double now = 0.0;
    auto timer = std::make_unique<ManualTimer>(now);
    // Taken before the timer is moved into the debounce, which owns it from then on; the pointer
    // is valid while the debounce lives.
    ManualTimer* manual = timer.get();
    std::vector<double> ticks;
    RefreshDebounce debounce([&] { ticks.push_back(now); }, std::move(timer), [] { return false; });
    // The call at 0 arms the timer for 250, and those at 50 to 200 leave that deadline alone. If
    // each of them restarted it, a steady stream of triggers would never give a pass.
    for (now = 0.0; now <= 1000.0; now += 50.0) {
        // The timer fires before the new trigger of the same moment. At 250 the pass runs first
        // and schedule then arms for 500; the other way round the trigger would be swallowed and
        // the next pass would slip to 550.
        manual->advance();
        debounce.schedule();
    }
    EXPECT_EQ(ticks, (std::vector<double>{250.0, 500.0, 750.0, 1000.0}));
}

TEST(RefreshDebounce, HeldButtonOnlyArmsTheTimerAgain) {
    double now = 0.0;
    auto timer = std::make_unique<ManualTimer>(now);
    ManualTimer* manual = timer.get();
    bool held = true;
    int ticks = 0;
    RefreshDebounce debounce([&] { ++ticks; }, std::move(timer), [&] { return held; });
    debounce.schedule();
    now = 250.0;
    // The timer is due at 250 but the button is down: no pass runs, and the timer is armed again
    // for 500.
    manual->advance();
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(debounce.pending());
    // Letting go triggers nothing by itself. The pass comes when the timer next fires.
    held = false;
    now = 500.0;
    manual->advance();
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(debounce.pending());
}

TEST(RefreshDebounce, QtTimerIsSingleShotAtTheInterval) {
    int ticks = 0;
    // Without a timer of its own the debounce makes a Qt one, which the cast on the next line
    // relies on.
    RefreshDebounce debounce([&] { ++ticks; }, nullptr, [] { return false; });
    auto& timer = static_cast<QtRefreshTimer&>(debounce.timer()).timer();
    EXPECT_TRUE(timer.isSingleShot());
    EXPECT_EQ(timer.interval(), 250);
    debounce.schedule();
    // A QTimer fires only from a running event loop, so the test has to pump events; the five
    // seconds are just an upper limit.
    EXPECT_TRUE(testing::pump_until([&] { return ticks == 1; }, std::chrono::seconds(5)));
}

// The table as the pass sees it: the last of everything it was given.
struct RecordingView : StatisticsView {
    std::vector<analysis::AnalysisSignal> rows;
    std::set<std::string> enabled;
    StatisticsMeasurements measurements;
    CursorValues cursors;
    OverlayConfigs overlays;
    std::set<std::string> unavailable;
    // Counts the writes, which reveals a late result even when it carries the same values as the
    // one shown.
    int signal_sets = 0;
    int measurement_sets = 0;

    void set_signals(const std::vector<analysis::AnalysisSignal>& s, const std::set<std::string>& e) override {
        rows = s;
        enabled = e;
        ++signal_sets;
    }
    void set_enabled(const std::set<std::string>& e) override { enabled = e; }
    void set_statuses(const DependencyStates&) override {}
    void set_unavailable(const std::set<std::string>& ids) override { unavailable = ids; }
    void set_measurements(const StatisticsMeasurements& m) override {
        measurements = m;
        ++measurement_sets;
    }
    void set_cursor_values(const CursorValues& v) override { cursors = v; }
    void set_overlays(const OverlayConfigs& o) override { overlays = o; }

    // Gives 0 for a signal without an entry as well as for one measured over no samples.
    std::size_t count(const std::string& id) const {
        const auto it = measurements.find(id);
        return it == measurements.end() ? 0 : it->second.statistics.count;
    }
};

// A time plot with members of n samples each at 1 kHz (value i at sample i).
std::unique_ptr<AnalogPlotWidget> plot_with(const std::vector<std::string>& ids, std::size_t n) {
    auto plot = std::make_unique<AnalogPlotWidget>();
    for (const auto& id : ids) {
        plot->add_channel(QString::fromStdString(id), QString::fromStdString(id + " label"), {});
        std::vector<double> t(n), v(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Sample i lies at i milliseconds, so 1000 samples run from 0 to 0.999 s, and the
            // value at a time is that time in milliseconds.
            t[i] = static_cast<double>(i) / 1000.0;
            v[i] = static_cast<double>(i);
        }
        plot->on_samples(QString::fromStdString(id), arr(t), arr(v));
    }
    return plot;
}

struct PassRig {
    // The order of the members matters: the pass is built last, from the view and a callback that
    // uses the counter. The callback merely counts, so no pass runs unless a test calls refresh.
    RecordingView view;
    int schedules = 0;
    StatisticsPass pass{view, [this] { ++schedules; }};
};

TEST(StatisticsPass, LargeRequestRunsOnThePoolAndASupersededResultIsDropped) {
    auto plot = plot_with({"a", "b"}, 30000);  // 60,000 samples in total
    PassRig rig;
    rig.pass.set_target("p1", plot.get());
    rig.pass.set_range(AnalysisRange::Full);

    rig.pass.refresh(false);
    EXPECT_EQ(rig.pass.last_mode(), PassMode::Pool);
    EXPECT_TRUE(rig.pass.in_flight());
    // The rows are listed at once, before the pool has measured anything.
    EXPECT_EQ(rig.view.rows.size(), 2u);

    // A tick while the job runs collects nothing and asks again.
    const auto generation = rig.pass.engine().generation();
    rig.pass.refresh(false);
    EXPECT_EQ(rig.pass.engine().generation(), generation);
    EXPECT_EQ(rig.schedules, 1);

    // New samples and a forced pass supersede the running request.
    plot->on_samples("a", arr({100.0}), arr({5.0}));
    // The forced pass computes on this thread, so the 30,001 samples are on the table before the
    // pool's older result is let in.
    rig.pass.refresh(true);
    EXPECT_EQ(rig.pass.last_mode(), PassMode::Inline);
    EXPECT_EQ(rig.view.count("a"), 30001u);
    const int shown = rig.view.measurement_sets;
    ASSERT_TRUE(testing::pump_until([&] { return !rig.pass.in_flight(); }));
    // Delivers anything still queued after the job has ended. If the superseded result got
    // through, the write count would rise and "a" would fall back to 30,000.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.view.measurement_sets, shown);
    EXPECT_EQ(rig.view.count("a"), 30001u);

    // A current pool result is applied when it arrives.
    rig.pass.invalidate();
    rig.pass.refresh(false);
    EXPECT_EQ(rig.pass.last_mode(), PassMode::Pool);
    ASSERT_TRUE(testing::pump_until([&] { return !rig.pass.in_flight(); }));
    EXPECT_EQ(rig.view.count("a"), 30001u);
    EXPECT_EQ(rig.view.count("b"), 30000u);
}

TEST(StatisticsPass, ATargetChangeDropsTheOldTargetsResultStillComputing) {
    auto old_plot = plot_with({"a", "b"}, 30000);
    // The new plot uses the same ids as the old one. A late result stored under "a" would
    // therefore show 30,000 samples where 500 are right.
    auto new_plot = plot_with({"a", "b"}, 500);
    PassRig rig;
    rig.pass.set_target("p1", old_plot.get());
    rig.pass.set_range(AnalysisRange::Full);
    rig.pass.refresh(false);
    ASSERT_EQ(rig.pass.last_mode(), PassMode::Pool);
    const int shown = rig.view.measurement_sets;

    // The old plot's result comes back after the switch: nothing of it is kept or shown.
    rig.pass.set_target("p2", new_plot.get());
    ASSERT_TRUE(testing::pump_until([&] { return !rig.pass.in_flight(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.view.measurement_sets, shown);
    // The late result must not enter the cache either, or the next pass would take it as current.
    EXPECT_EQ(rig.pass.engine().cache_size(), 0u);

    rig.pass.refresh(false);
    EXPECT_EQ(rig.view.count("a"), 500u);
    EXPECT_EQ(rig.view.count("b"), 500u);
}

TEST(StatisticsPass, ARangeOrCursorChangeDropsTheResultStillComputingForTheOldOne) {
    struct Case {
        const char* name;
        AnalysisRange before;
        std::function<void(PassRig&, AnalogPlotWidget&)> change;
        // Both ends of the cursor window count at 1 kHz: 1.0 to 29.0 s holds 28,001 samples, 2.0
        // to 29.0 s holds 27,001.
        std::size_t count_after;
    };
    const Case cases[] = {
        {"range", AnalysisRange::Full, [](PassRig& rig, AnalogPlotWidget&) { rig.pass.set_range(AnalysisRange::Cursor); },
         28001},
        {"cursor", AnalysisRange::Cursor,
         [](PassRig& rig, AnalogPlotWidget& plot) {
             // Two cursors are already placed, so this call starts over with a new A and the next
             // one places B.
             plot.place_next_cursor(2.0);
             plot.place_next_cursor(29.0);
             // The rig does not connect the plot to the pass, so the test reports the cursor
             // change by hand.
             rig.pass.on_cursors_changed();
         },
         27001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plot = plot_with({"a", "b"}, 30000);
        // Both cases need the cursors: the first switches to the cursor range, the second starts
        // in it.
        plot->place_next_cursor(1.0);
        plot->place_next_cursor(29.0);
        PassRig rig;
        rig.pass.set_target("p1", plot.get());
        rig.pass.set_range(c.before);
        rig.pass.refresh(false);
        ASSERT_EQ(rig.pass.last_mode(), PassMode::Pool);
        const int shown = rig.view.measurement_sets;

        // The old result comes back after the change: nothing of it is kept or shown.
        c.change(rig, *plot);
        ASSERT_TRUE(testing::pump_until([&] { return !rig.pass.in_flight(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(rig.view.measurement_sets, shown);
        EXPECT_EQ(rig.pass.engine().cache_size(), 0u);

        rig.pass.refresh(false);
        // Returns at once if the pass ran on this thread, so the check holds for either mode.
        ASSERT_TRUE(testing::pump_until([&] { return !rig.pass.in_flight(); }));
        EXPECT_EQ(rig.view.count("a"), c.count_after);
        EXPECT_EQ(rig.view.count("b"), c.count_after);
    }
}

TEST(StatisticsPass, SmallRequestRunsInlineAndUnchangedSignalsStayCached) {
    auto plot = plot_with({"a", "b"}, 1000);
    PassRig rig;
    rig.pass.set_target("p1", plot.get());
    rig.pass.set_range(AnalysisRange::Full);
    rig.pass.refresh(false);
    EXPECT_EQ(rig.pass.last_mode(), PassMode::Inline);
    EXPECT_EQ(rig.view.count("b"), 1000u);
    rig.pass.refresh(false);
    // No sample changed, so there is nothing to compute, and the table keeps the values it has.
    EXPECT_EQ(rig.pass.last_mode(), PassMode::Nothing);
    EXPECT_EQ(rig.view.count("b"), 1000u);
    EXPECT_EQ(rig.view.signal_sets, 1);  // rows rebuilt only when the list changes
    EXPECT_EQ(rig.pass.window_bounds(), (analysis::TimeBounds{0.0, 0.999}));
}

TEST(StatisticsPass, SwitchedOffRowsAreDroppedPerInstrument) {
    auto plot1 = plot_with({"a", "b"}, 100);
    auto plot2 = plot_with({"a"}, 100);
    PassRig rig;
    rig.pass.set_range(AnalysisRange::Full);
    rig.pass.set_target("p1", plot1.get());
    rig.pass.refresh(false);
    rig.pass.on_enabled_changed("a", false);
    // Switching a row only asks for a pass. The measurements go away with the refresh that
    // follows.
    EXPECT_EQ(rig.schedules, 1);
    rig.pass.refresh(false);
    EXPECT_EQ(rig.view.enabled, (std::set<std::string>{"b"}));
    EXPECT_FALSE(rig.view.measurements.contains("a"));

    rig.pass.set_target("p2", plot2.get());
    rig.pass.refresh(false);
    // The choice belongs to the instrument: "a" is off for "p1" but still on for "p2", although
    // both plots use the same id.
    EXPECT_EQ(rig.view.enabled, (std::set<std::string>{"a"}));
    EXPECT_EQ(rig.view.count("a"), 100u);

    rig.pass.set_target("p1", plot1.get());
    rig.pass.refresh(false);
    // Coming back to "p1" finds its own choice again.
    EXPECT_EQ(rig.view.enabled, (std::set<std::string>{"b"}));
    rig.pass.on_enabled_changed("a", true);
    rig.pass.refresh(false);
    EXPECT_EQ(rig.view.count("a"), 100u);
}

TEST(StatisticsPass, CursorRangeWithoutBothCursorsBlanksWhileTheReadoutStays) {
    auto plot = plot_with({"a"}, 1000);
    PassRig rig;
    rig.pass.set_target("p1", plot.get());
    plot->place_next_cursor(0.2);
    plot->place_next_cursor(0.4);
    rig.pass.set_range(AnalysisRange::Cursor);
    rig.pass.refresh(false);
    // Samples 200 to 400 with both ends included make 201.
    EXPECT_EQ(rig.view.count("a"), 201u);
    EXPECT_EQ(rig.view.cursors.at("a"), (std::pair<std::optional<double>, std::optional<double>>{200.0, 400.0}));
    EXPECT_EQ(rig.pass.window_bounds(), (analysis::TimeBounds{0.2, 0.4}));

    plot->place_next_cursor(0.35);  // a fresh A, B not placed
    rig.pass.on_cursors_changed();
    // The readout follows the cursor change itself, before a refresh: 0.35 s is sample 350, and B
    // has no value yet.
    EXPECT_EQ(rig.view.cursors.at("a"), (std::pair<std::optional<double>, std::optional<double>>{350.0, std::nullopt}));
    rig.pass.refresh(false);
    EXPECT_TRUE(rig.view.measurements.empty());
    EXPECT_FALSE(rig.pass.window_bounds());
    EXPECT_TRUE(plot->overlay_items().empty());
}

TEST(StatisticsPass, OverlayIntentsReachThePlotAndItsDrawing) {
    auto plot = plot_with({"a", "b"}, 1000);
    PassRig rig;
    rig.pass.set_target("p1", plot.get());
    // Lets the pass hear of overlay changes on the plot, since the rig itself makes no such
    // connection.
    QObject::connect(plot.get(), &AnalogPlotWidget::overlays_changed, &rig.pass, &StatisticsPass::on_overlays_changed);
    QSignalSpy changed(plot.get(), &AnalogPlotWidget::overlays_changed);
    rig.pass.set_range(AnalysisRange::Full);
    rig.pass.refresh(false);

    rig.pass.on_overlay_toggled({"a", "b"}, "mean", true);
    // Two signals were switched in one call, and the plot reports one change, not two.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(plot->overlay_config().is_visible("a", OverlayKind::MEAN));
    EXPECT_TRUE(rig.view.overlays.at("b").is_visible(OverlayKind::MEAN));
    EXPECT_EQ(plot->overlay_items().size(), 2u);  // drawn at once from the last measurements
    // An unknown kind is dropped without touching the configuration, so the count stays at one.
    rig.pass.on_overlay_toggled({"a"}, "no such kind", true);
    EXPECT_EQ(changed.count(), 1);

    analysis::OverlayStyle red = analysis::default_style(OverlayKind::RMS);
    red.color = "#ff0000";
    red.visible = true;
    rig.pass.on_overlay_styles_changed({"a", "b"}, {{OverlayKind::RMS, red}});
    EXPECT_EQ(plot->overlay_config().style("b", OverlayKind::RMS).color, "#ff0000");
    EXPECT_EQ(plot->overlay_config().style("a", OverlayKind::RMS).color, "#ff0000");

    // The integral curve: only the signal that wants it is measured again.
    rig.pass.refresh(false);
    // Showing or styling an overlay uses the measurements already there. The integral curve asked
    // for next is different, as its points have to be computed.
    EXPECT_EQ(rig.pass.last_mode(), PassMode::Nothing);
    rig.pass.on_overlay_toggled({"b"}, "integral_curve", true);
    // A copy, because the refresh replaces the measurements and the comparison below needs the
    // earlier ones.
    const auto a_before = rig.view.measurements.at("a");
    rig.pass.refresh(false);
    EXPECT_EQ(rig.pass.last_mode(), PassMode::Inline);
    EXPECT_TRUE(rig.view.measurements.at("b").integral_curve);
    EXPECT_FALSE(rig.view.measurements.at("a").integral_curve);
    EXPECT_EQ(rig.view.measurements.at("a"), a_before);
}

TEST(StatisticsPass, ATargetThatIsNoTimePlotEmptiesTheTableAndClearsTheOldPlot) {
    auto plot = plot_with({"a"}, 100);
    PassRig rig;
    rig.pass.set_target("p1", plot.get());
    // Set on the plot's own configuration rather than through the pass; the refresh draws it.
    plot->overlay_config().set_visible("a", OverlayKind::MEAN, true);
    rig.pass.set_range(AnalysisRange::Full);
    rig.pass.refresh(false);
    EXPECT_FALSE(plot->overlay_items().empty());

    QWidget other;
    rig.pass.set_target("t1", &other);
    // The old plot loses its overlays when the target changes, while the table is emptied by the
    // refresh after that.
    EXPECT_TRUE(plot->overlay_items().empty());
    rig.pass.refresh(false);
    EXPECT_TRUE(rig.view.rows.empty());
    EXPECT_TRUE(rig.view.measurements.empty());
    EXPECT_FALSE(rig.pass.window_bounds());
}

TEST(StatisticsPass, CurveOffsetOrScaleEditMeasuresAgain) {
    auto plot = plot_with({"a"}, 100);
    PassRig rig;
    rig.pass.set_target("p1", plot.get());
    rig.pass.set_range(AnalysisRange::Full);
    rig.pass.refresh(false);
    // The values 0 to 99 have a mean of 49.5.
    const double mean = *rig.view.measurements.at("a").statistics.mean;
    ViewStyle style;
    style.offset = 1.0;
    style.scale = 2.0;
    plot->update_channel("a", "a label", style);
    rig.pass.refresh(false);
    EXPECT_EQ(rig.pass.last_mode(), PassMode::Inline);
    // The offset is added before scaling: (49.5 + 1) * 2 = 101. No sample has changed, so the
    // cached result must depend on offset and scale as well as on the data.
    EXPECT_DOUBLE_EQ(*rig.view.measurements.at("a").statistics.mean, (mean + 1.0) * 2.0);
}

}  // namespace
}  // namespace kelvara::ui
