// The XY analysis source (visible and full pairs, the inclusive rectangle,
// fingerprints) and the Regression module over a real XY plot: fits equal to
// numpy.polyfit, the fits and results tables, edits, and the worker pass
// with a slow solve.
#include "../../processing/analysis/fit_histogram_golden.h"
#include "../dashboard/plot_test_data.h"
#include "ui/dashboard/widgets/xy_plot/xy_plot.h"
#include "ui/panels/analysis/analysis_regression.h"
#include "ui/panels/analysis/analysis_xy_source.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/view_box.h"
#include "ui/dashboard/widgets/common/live_view_box.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QThreadPool>
#include <QTreeWidget>

#include <atomic>
#include <cmath>

namespace kelvara::ui {
namespace {

using analysis::AnalysisRange;
using analysis::FitType;
using plot_test_data::arr;

// An XY plot stand-in whose answers the test sets.
class FakeXY : public QWidget, public XYAnalysisTarget {
public:
    QStringList channel_ids() const override { return ids; }
    QString channel_label(const QString& id) const override { return labels.value(id); }
    // Only channels listed in `colors` have a style. With the default members "y" has none, which
    // gives the geometry test its case without a colour.
    std::optional<ViewStyle> member_style(const QString& id) const override {
        if (!colors.contains(id)) return std::nullopt;
        ViewStyle s;
        s.color = colors.value(id).toStdString();
        return s;
    }
    QString x_channel() const override { return x; }
    // Both ids are ignored. Nothing is returned only when both vectors are empty, so vectors of
    // unequal length still reach the source, which has to turn them down itself.
    std::optional<PairedSpans> pair_series(const QString&, const QString&) override {
        if (xs.empty() && ys.empty()) return std::nullopt;
        return PairedSpans{xs, ys};
    }
    ViewRect visible_rect() const override { return rect; }
    analysis::RegressionConfig& regression_config() override { return config; }
    void show_regression_curves(const std::vector<analysis::RegressionCurve>& c) override { curves = c; }
    void clear_regression_curves() override { curves.clear(); }

    // "y" is left out of the label and colour tables below on purpose: the tests read the
    // fallbacks from it.
    QStringList ids{"x", "y"};
    QHash<QString, QString> labels{{"x", "imu.x"}};
    QHash<QString, QString> colors{{"x", "#ff0000"}};
    QString x = "x";
    std::vector<double> xs{0, 1, 2, 3};
    std::vector<double> ys{0, 10, 20, 30};
    // The order is x from, x to, y from, y to. With the default samples this keeps (0, 0), (1, 10)
    // and (2, 20) and leaves (3, 30) outside.
    ViewRect rect{0, 2, 0, 20};
    analysis::RegressionConfig config;
    std::vector<analysis::RegressionCurve> curves;
};

// Dereferences the handle so that tests compare contents rather than handles; the argument must
// not be null.
std::vector<double> values(const analysis::SampleArray& a) { return *a; }

TEST(XYAnalysisSource, PairsOverTheFullRangeOrTheInclusiveRectangle) {
    FakeXY plot;
    XYPlotAnalysisSource source(&plot);
    EXPECT_TRUE(source.supports(AnalysisRange::Visible));
    EXPECT_TRUE(source.supports(AnalysisRange::Full));
    EXPECT_FALSE(source.supports(AnalysisRange::Cursor));
    // An unsupported range gives no window, although the fake would hand out a pair for it.
    EXPECT_FALSE(source.pair_window("x", "y", AnalysisRange::Cursor));

    const auto full = source.pair_window("x", "y", AnalysisRange::Full);
    ASSERT_TRUE(full);
    EXPECT_EQ(values(full->xs), (std::vector<double>{0, 1, 2, 3}));
    // Points on the rectangle's edges are inside; a reversed rectangle reads ordered.
    plot.rect = {2, 0, 20, 0};
    // The reversed x 2..0 and y 20..0 read as 0..2 and 0..20. The points (0, 0) and (2, 20) lie on
    // corners and count as inside.
    const auto visible = source.pair_window("x", "y", AnalysisRange::Visible);
    ASSERT_TRUE(visible);
    EXPECT_EQ(values(visible->xs), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(values(visible->ys), (std::vector<double>{0, 10, 20}));
    // With no point inside there is no window at all, rather than one with empty arrays.
    plot.rect = {10, 11, 0, 1};
    EXPECT_FALSE(source.pair_window("x", "y", AnalysisRange::Visible));

    // No pair: unequal lengths, an empty id.
    EXPECT_FALSE(source.pair_window("", "y", AnalysisRange::Full));
    // Four xs now face three ys. The source must refuse the pair instead of cutting it to the
    // shorter length.
    plot.ys.pop_back();
    EXPECT_FALSE(source.pair_window("x", "y", AnalysisRange::Full));
    EXPECT_EQ(source.pair_fingerprint("x", "y", AnalysisRange::Full), analysis::EMPTY_FINGERPRINT);
}

TEST(XYAnalysisSource, ZoomChangesOnlyTheVisibleFingerprint) {
    FakeXY plot;
    XYPlotAnalysisSource source(&plot);
    // Both fingerprints are taken before the zoom, as the comparison needs a value from the same
    // data under the old rectangle.
    const auto visible = source.pair_fingerprint("x", "y", AnalysisRange::Visible);
    const auto full = source.pair_fingerprint("x", "y", AnalysisRange::Full);
    plot.rect = {0, 2.5, 0, 20};  // no point enters or leaves
    // The rectangle itself goes into the visible fingerprint, not just the points it keeps: x up
    // to 2.5 selects the same three points as x up to 2, yet the fingerprint differs. The full one
    // must ignore it, or a zoom would make full-range fits look out of date.
    EXPECT_NE(source.pair_fingerprint("x", "y", AnalysisRange::Visible), visible);
    EXPECT_EQ(source.pair_fingerprint("x", "y", AnalysisRange::Full), full);
}

TEST(XYAnalysisSource, SignalsGeometryAndXSource) {
    FakeXY plot;
    XYPlotAnalysisSource source(&plot);
    const auto listed = source.signal_list();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].label, "imu.x");
    EXPECT_EQ(listed[1].label, "y");  // no label: the id
    const auto geometry = source.geometry();
    EXPECT_EQ(geometry.at("x").color, "#ff0000");
    EXPECT_EQ(geometry.at("y").color, "");  // no style
    EXPECT_EQ(source.default_x_channel(), "x");
    // An XY source has no bounds to report, even for a range it supports.
    EXPECT_FALSE(source.bounds({"x"}, AnalysisRange::Full));
}

// ---- the module over a real XY plot ----------------------------------------

struct RegressionRig {
    // Declared before the view so that it is destroyed after it: the view is given a pointer to
    // this plot as its target.
    XYPlotWidget plot;
    RegressionView view;
    RegressionRig() {
        plot.resize(400, 300);
        plot.add_channel("x", "ramp", {});
        plot.add_channel("y", "line", {});
    }
    // Both channels get the same time stamps 0, 1, 2, ..., so an x and a y with the same index
    // belong together. The stamps are counted from xs, so ys must have the same length.
    void feed(const std::vector<double>& xs, const std::vector<double>& ys) {
        std::vector<double> t(xs.size());
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<double>(i);
        plot.on_samples("x", arr(t), arr(xs));
        plot.on_samples("y", arr(t), arr(ys));
    }
    // The row must exist, because topLevelItem answers null past the end.
    QString cell(int row, int column) const { return view.results_table()->topLevelItem(row)->text(column); }
};

TEST(RegressionModule, FitsEqualNumpyPolyfit) {
    for (const auto& c : testing::fit_histogram_golden()["regression"].GetArray()) {
        const std::string name = c["name"].GetString();
        SCOPED_TRACE(name);
        // A new rig for each golden case keeps samples and fits of one case out of the next.
        RegressionRig rig;
        rig.feed(testing::golden_doubles(c["xs"]), testing::golden_doubles(c["ys"]));
        analysis::RegressionFit fit;
        fit.x_channel = "x";
        fit.y_channel = "y";
        fit.scope = AnalysisRange::Full;
        fit.fit_type = c["degree"].GetInt() == 1 ? FitType::Linear : FitType::Quadratic;
        // The id comes from the fit that add returns, not from the local one; the engine's results
        // are looked up by it.
        const std::string id = rig.plot.regression_config().add(fit).fit_id;
        rig.view.set_target(&rig.plot);
        rig.view.refresh(true);
        const auto& result = rig.view.engine().result(id);
        const auto expected = testing::golden_doubles(c["coefficients"]);
        ASSERT_EQ(result.coefficients.size(), expected.size());
        // The tolerance is relative for large coefficients and absolute for small ones: an
        // expected 2500 allows 2.5e-6, an expected 0.001 allows 1e-9.
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(result.coefficients[i], expected[i], 1e-9 * std::max(1.0, std::fabs(expected[i])));
        // A golden case may have no R squared. The table then shows the placeholder in column 2
        // instead of a number.
        if (c["r_squared"].IsNull()) {
            EXPECT_EQ(rig.cell(0, 2), "--");
        } else {
            ASSERT_TRUE(result.r_squared);
            EXPECT_NEAR(*result.r_squared, c["r_squared"].GetDouble(), 1e-9);
        }
    }
}

TEST(RegressionModule, TargetPagesAndAddFit) {
    RegressionView view;
    EXPECT_EQ(view.stack()->currentIndex(), 0);
    XYPlotWidget one;
    one.add_channel("x", "x", {});
    view.set_target(&one);
    EXPECT_EQ(view.stack()->currentIndex(), 1);
    EXPECT_FALSE(view.add_button()->isEnabled());  // one member

    RegressionRig rig;
    rig.view.set_target(&rig.plot);
    ASSERT_TRUE(rig.view.add_button()->isEnabled());
    rig.view.add_button()->click();
    ASSERT_EQ(rig.plot.regression_config().fits().size(), 1u);
    const auto& fit = rig.plot.regression_config().fits()[0];
    EXPECT_EQ(fit.x_channel, "x");
    EXPECT_EQ(fit.y_channel, "y");
    EXPECT_EQ(fit.fit_type, FitType::Linear);
    EXPECT_EQ(fit.scope, AnalysisRange::Visible);
    // The row is there right after the click, without a refresh in between.
    EXPECT_EQ(rig.view.fits_table()->topLevelItemCount(), 1);
    // The scope list offers the kinds an XY plot supports.
    QComboBox* scopes = rig.view.cell_list(0, 4);
    ASSERT_NE(scopes, nullptr);
    // Cursor is missing from the list because the XY source does not support it.
    EXPECT_EQ(scopes->count(), 2);
    EXPECT_EQ(scopes->itemText(0), "Visible range");
}

TEST(RegressionModule, TwoFitTypesTwoRowsAndAnEditRecomputes) {
    RegressionRig rig;
    std::vector<double> xs(50), ys(50);
    for (int i = 0; i < 50; ++i) {
        xs[i] = i;
        ys[i] = 3.0 * i + 1.0;
    }
    rig.feed(xs, ys);
    analysis::RegressionFit fit;
    fit.x_channel = "x";
    fit.y_channel = "y";
    fit.scope = AnalysisRange::Full;
    rig.plot.regression_config().add(fit);
    // The same local fit is added a second time with another type; the returned ids tell the two
    // apart.
    fit.fit_type = FitType::Quadratic;
    const std::string quad = rig.plot.regression_config().add(fit).fit_id;
    rig.view.set_target(&rig.plot);
    rig.view.refresh(true);
    ASSERT_EQ(rig.view.results_table()->topLevelItemCount(), 2);
    // Result rows follow the order in which the fits were added. The name joins the label of the y
    // channel, "line", with the fit type.
    EXPECT_EQ(rig.cell(0, 0), "line Linear");
    EXPECT_EQ(rig.cell(0, 1), "y = 3x + 1");
    EXPECT_EQ(rig.cell(0, 2), "1.000");
    EXPECT_EQ(rig.cell(0, 3), "50");
    EXPECT_NE(rig.plot.fit_item(QString::fromStdString(quad)), nullptr);

    // Switching the quadratic to linear through its list recomputes it.
    QSignalSpy asked(&rig.view, &RegressionView::refresh_requested);
    QComboBox* types = rig.view.cell_list(1, 3);
    ASSERT_NE(types, nullptr);
    // Setting the index from code has to act like a user's pick. It asks for one pass and drops
    // the old quadratic result at once, so the engine no longer has the id before the next
    // refresh.
    types->setCurrentIndex(types->findText("Linear"));
    EXPECT_EQ(asked.count(), 1);
    EXPECT_FALSE(rig.view.engine().contains(quad));
    rig.view.refresh(true);
    EXPECT_EQ(rig.cell(1, 0), "line Linear");

    // Unticking Enabled drops its result row and curve, keeps its fits row.
    rig.view.fits_table()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    rig.view.refresh(true);
    EXPECT_EQ(rig.view.results_table()->topLevelItemCount(), 1);
    EXPECT_EQ(rig.view.fits_table()->topLevelItemCount(), 2);
    EXPECT_EQ(rig.plot.fit_item(QString::fromStdString(quad)), nullptr);

    // Removing every selected fit.
    rig.view.fits_table()->selectAll();
    // Both rows are selected, among them the one switched off above, and one click has to remove
    // them together.
    rig.view.remove_button()->click();
    EXPECT_TRUE(rig.plot.regression_config().fits().empty());
    EXPECT_EQ(rig.view.fits_table()->topLevelItemCount(), 0);
}

TEST(RegressionModule, ConstantXAndMissingMember) {
    RegressionRig rig;
    // A constant x leaves the slope undefined. The row still reports its 4 samples, but shows the
    // reason in place of an equation and draws no curve.
    rig.feed({5, 5, 5, 5}, {1, 2, 3, 4});
    analysis::RegressionFit fit;
    fit.x_channel = "x";
    fit.y_channel = "y";
    fit.scope = AnalysisRange::Full;
    const std::string id = rig.plot.regression_config().add(fit).fit_id;
    // A fit naming a channel the plot lacks stays in the configuration as the second row. Its y
    // list shows the id with a note instead of silently moving to another channel.
    fit.y_channel = "gone";
    rig.plot.regression_config().add(fit);
    rig.view.set_target(&rig.plot);
    rig.view.refresh(true);
    EXPECT_EQ(rig.cell(0, 1), "X does not vary over this range");
    EXPECT_EQ(rig.cell(0, 2), "--");
    EXPECT_EQ(rig.cell(0, 3), "4");
    EXPECT_EQ(rig.plot.fit_item(QString::fromStdString(id)), nullptr);
    QComboBox* y_list = rig.view.cell_list(1, 2);
    ASSERT_NE(y_list, nullptr);
    EXPECT_EQ(y_list->currentText(), "gone (not on this plot)");
}

TEST(RegressionModule, ZoomAsksForAPassOnlyForVisibleFits) {
    RegressionRig rig;
    analysis::RegressionFit fit;
    fit.x_channel = "x";
    fit.y_channel = "y";
    fit.scope = AnalysisRange::Full;
    rig.plot.regression_config().add(fit);
    rig.view.set_target(&rig.plot);
    // The spy starts after set_target, so requests made by taking the target are not counted.
    QSignalSpy asked(&rig.view, &RegressionView::refresh_requested);
    rig.plot.view_box()->set_x_range(0, 5);
    EXPECT_EQ(asked.count(), 0);
    // The second fit must go in without an id of its own.
    fit.fit_id.clear();
    fit.scope = AnalysisRange::Visible;
    rig.plot.regression_config().add(fit);
    // Forgets any request made by the add itself, so that the count below belongs to the zoom
    // alone.
    asked.clear();
    // The range has to differ from the 0 to 5 set above, or there would be no change to react to.
    rig.plot.view_box()->set_x_range(0, 6);
    EXPECT_EQ(asked.count(), 1);
}

TEST(RegressionModule, LeavingTheTargetTakesItsCurvesDown) {
    RegressionRig rig;
    rig.feed({0, 1, 2}, {1, 2, 3});
    analysis::RegressionFit fit;
    fit.x_channel = "x";
    fit.y_channel = "y";
    fit.scope = AnalysisRange::Full;
    const QString id = QString::fromStdString(rig.plot.regression_config().add(fit).fit_id);
    rig.view.set_target(&rig.plot);
    rig.view.refresh(true);
    // Shows that the curve was really drawn; without this the null check after leaving would prove
    // nothing.
    ASSERT_NE(rig.plot.fit_item(id), nullptr);
    rig.view.set_target(nullptr);
    EXPECT_EQ(rig.plot.fit_item(id), nullptr);
    // The fits belong to the plot's own configuration, so leaving takes down the curves and keeps
    // the fits for a later return.
    EXPECT_EQ(rig.plot.regression_config().fits().size(), 1u);
    EXPECT_EQ(rig.view.stack()->currentIndex(), 0);
}

// A large pass runs on the pool. With a solve slower than the passes asked
// meanwhile, a later pass waits for the running one instead of superseding
// it, so its fits do appear.
TEST(RegressionModule, SlowPoolSolveIsNotSupersededByLaterPasses) {
    RegressionRig rig;
    // 60,000 pairs send the pass to the pool, which the in_flight check confirms. A pass solved on
    // this thread would wait on the closed gate for good.
    std::vector<double> xs(60000), ys(60000);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        xs[i] = static_cast<double>(i);
        ys[i] = 2.0 * xs[i];
    }
    rig.feed(xs, ys);
    analysis::RegressionFit fit;
    fit.x_channel = "x";
    fit.y_channel = "y";
    fit.scope = AnalysisRange::Full;
    const std::string id = rig.plot.regression_config().add(fit).fit_id;
    // Starts with no permit, so a solve blocks until the test releases one. The solver shares
    // ownership, which keeps the semaphore alive for a worker still holding it.
    auto gate = std::make_shared<QSemaphore>(0);
    // Each solve uses up one permit and then runs the real engine, so the results shown are
    // genuine and only their timing is controlled.
    rig.view.set_solver([gate](const analysis::RegressionRequest& request) {
        gate->acquire();
        return analysis::RegressionEngine::run(request);
    });
    rig.view.set_target(&rig.plot);
    rig.view.refresh();
    ASSERT_TRUE(rig.view.in_flight());
    // More data and more passes while the solve runs: each is put off.
    rig.feed({60000}, {120000});
    QSignalSpy asked(&rig.view, &RegressionView::refresh_requested);
    // Each of the three calls finds a solve running, starts none of its own and asks for another
    // pass, hence three signals.
    for (int i = 0; i < 3; ++i) rig.view.refresh();
    EXPECT_EQ(asked.count(), 3);
    gate->release();
    // Waits by running the event loop rather than sleeping, so that events for this thread are
    // handled while the worker finishes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.view.in_flight(); }, 5000));
    EXPECT_TRUE(rig.view.engine().result(id).ok());
    // The running pass keeps the samples it collected at its start: the plot already holds one
    // pair more, but the row says 60,000.
    EXPECT_EQ(rig.view.results_table()->topLevelItem(0)->text(3), "60,000");
    // The next pass takes the new samples.
    gate->release();
    rig.view.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.view.in_flight(); }, 5000));
    EXPECT_EQ(rig.view.results_table()->topLevelItem(0)->text(3), "60,001");
    // No worker may still be running when the rig is torn down.
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace
}  // namespace kelvara::ui
