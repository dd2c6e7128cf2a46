// The XY plot instrument: the X source and its curves, live and review
// intake, the point budgets of the drawing pass, zoom to fit and equal
// scale, the legend with its fit rows and click rules, and the PNG export.
#include "plot_test_data.h"
#include "support/pixel_check.h"
#include "support/temp_dir.h"
#include "ui/dashboard/widgets/common/compact_legend.h"
#include "ui/dashboard/widgets/common/live_view_box.h"
#include "ui/dashboard/widgets/xy_plot/xy_plot.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <numeric>

namespace kelvara::ui {
namespace {

using plot_test_data::arr;
using plot_test_data::colored;

// Each value comes from its index instead of a running sum, so rounding does not build up. iota(3,
// 1, 0.5) gives 1, 1.5, 2, and n = 0 gives an empty vector.
std::vector<double> iota(std::size_t n, double from = 0.0, double step = 1.0) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = from + step * static_cast<double>(i);
    return v;
}

// The plot at a fixed 500 by 400 size in an exposed window, for the tests that depend on real
// geometry, such as pixel scale, mouse positions or drawn points. A failed exposure is recorded
// but does not stop the test.
struct Shown {
    XYPlotWidget plot;
    Shown() {
        plot.resize(500, 400);
        plot.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&plot));
    }
};

// Markers without a line. The size of 3 is also the baseline that the highlight test compares
// against, where 3 becomes 6 and then 3 again.
ViewStyle scatter(const char* color) {
    ViewStyle s = colored(color);
    s.line_style = "none";
    s.marker = "circle";
    s.marker_size = 3;
    return s;
}

// The legend rows' texts after the glyph row.
QStringList legend_texts(XYPlotWidget& plot) {
    QStringList out;
    for (std::size_t i = 1; i < plot.legend()->row_count(); ++i) out.append(plot.legend()->row(i).label.text);
    return out;
}

// A ready fitted polyline as show_regression_curves takes it. The defaults draw a two-point
// diagonal from (0, 0) to (1, 1); callers that pass their own xs and ys keep both the same length.
analysis::RegressionCurve fit_curve(const std::string& fit_id, const std::string& y, const std::string& y_label,
                                    std::vector<double> xs = {0, 1}, std::vector<double> ys = {0, 1}) {
    analysis::RegressionCurve c;
    c.fit_id = fit_id;
    c.y_channel = y;
    c.y_label = y_label;
    c.label = y_label + " Linear Fit";
    c.model = "Linear Fit";
    c.xs = std::move(xs);
    c.ys = std::move(ys);
    c.color = "#ff0000";
    c.width = 2;
    return c;
}

TEST(XYPlot, FirstMemberIsTheXSourceAndTheOthersAreCurves) {
    XYPlotWidget plot;
    plot.add_channel("x", "temp.x", scatter("#00ff00"));
    EXPECT_EQ(plot.x_channel(), "x");
    EXPECT_TRUE(plot.curve_ids().isEmpty());
    EXPECT_EQ(plot.x_axis_title(), "x");  // shortened legend name of the X source
    plot.add_channel("a", "a", scatter("#ff0000"));
    plot.add_channel("b", "b", scatter("#0000ff"));
    EXPECT_EQ(plot.curve_ids(), (QStringList{"a", "b"}));
    // The member list includes the source and keeps the order of adding, while the curve list
    // leaves the source out.
    EXPECT_EQ(plot.channel_ids(), (QStringList{"x", "a", "b"}));

    // Moving the source to a curve: the old source is a curve again, with its data.
    QSignalSpy changed(&plot, &XYPlotWidget::xy_config_changed);
    plot.set_x_channel("a");
    // The old source joins the end of the curve list, behind b, although it was added first.
    EXPECT_EQ(plot.curve_ids(), (QStringList{"b", "x"}));
    EXPECT_EQ(changed.count(), 1);

    // Removing the source: the first remaining member takes over.
    plot.remove_channel("a");
    // "First" means the order of the members, not of the curves: the curve list was b, x at this
    // point, yet x takes over and b stays a curve.
    EXPECT_EQ(plot.x_channel(), "x");
    EXPECT_EQ(plot.curve_ids(), (QStringList{"b"}));
    plot.remove_channel("x");
    plot.remove_channel("b");
    // With no members left the source id is empty and the axis title falls back to a fixed text.
    EXPECT_EQ(plot.x_channel(), "");
    EXPECT_EQ(plot.x_axis_title(), "(no X variable)");
}

TEST(XYPlot, SourceSetAheadOfItsMemberNeverDrawsAsACurve) {
    XYPlotWidget plot;
    // The id is accepted before any such member exists. It has to be remembered, or a, the first
    // member to arrive, would become the source by default.
    plot.set_x_channel("b");
    plot.add_channel("a", "a", {});
    plot.add_channel("b", "b", {});
    EXPECT_EQ(plot.x_channel(), "b");
    EXPECT_EQ(plot.curve_ids(), (QStringList{"a"}));
}

TEST(XYPlot, StylesAlwaysDrawSomething) {
    XYPlotWidget plot;
    ViewStyle nothing;
    nothing.line_style = "none";
    nothing.marker = "none";
    plot.add_channel("x", "x", nothing);
    // Neither line nor marker would leave the member invisible, so the marker is replaced by a
    // circle.
    EXPECT_EQ(plot.member_style("x")->marker, "circle");
    EXPECT_FALSE(plot.member_style("x")->color.empty());  // a palette colour
    ViewStyle line_only;
    line_only.line_style = "solid";
    line_only.marker = "none";
    plot.add_channel("y", "y", line_only);
    // A solid line is already visible, so the missing marker is left as it was asked for.
    EXPECT_EQ(plot.member_style("y")->marker, "none");
    const ViewStyle d = plot.default_style();
    EXPECT_EQ(d.line_style, "none");
    EXPECT_EQ(d.marker, "circle");
    EXPECT_EQ(d.marker_size, 3);
}

TEST(XYPlot, LiveSamplesPairOnTheirTimestamps) {
    Shown s;
    XYPlotWidget& plot = s.plot;
    plot.add_channel("x", "x", scatter("#00ff00"));
    plot.add_channel("y", "y", scatter("#ff0000"));
    // The first array holds the timestamps, the second the values. The two channels share the
    // stamps 12 and 13, where x is 3 and 4 and y is 30 and 40; the x samples at 10 and 11 have no
    // partner and drop out.
    plot.on_samples("x", arr({10, 11, 12, 13}), arr({1, 2, 3, 4}));
    plot.on_samples("y", arr({12, 13}), arr({30, 40}));
    const auto pairs = plot.pair_series("x", "y");
    ASSERT_TRUE(pairs);
    EXPECT_EQ(std::vector<double>(pairs->xs.begin(), pairs->xs.end()), (std::vector<double>{3, 4}));
    EXPECT_EQ(std::vector<double>(pairs->ys.begin(), pairs->ys.end()), (std::vector<double>{30, 40}));
    // Any two members pair, the X source as the y too.
    const auto back = plot.pair_series("y", "x");
    ASSERT_TRUE(back);
    EXPECT_EQ(std::vector<double>(back->ys.begin(), back->ys.end()), (std::vector<double>{3, 4}));
    EXPECT_FALSE(plot.pair_series("x", "nobody"));
    // The drawn count is read after a tick, because the drawing pass runs there and not in
    // on_samples.
    plot.tick();
    EXPECT_EQ(plot.drawn_points("y"), 2u);

    // The history comes back on the absolute clock.
    const auto history = plot.channel_history("x");
    ASSERT_TRUE(history);
    EXPECT_EQ(*history->timestamps, (std::vector<double>{10, 11, 12, 13}));

    // mark_break keeps the cloud; clear_data empties it but keeps members, source and fits.
    plot.mark_break();
    EXPECT_TRUE(plot.pair_series("x", "y"));
    // A definition is stored before the clear so that the checks below can tell emptied samples
    // from lost configuration.
    analysis::RegressionFit fit;
    fit.x_channel = "x";
    fit.y_channel = "y";
    plot.regression_config().add(fit);
    plot.clear_data();
    EXPECT_FALSE(plot.pair_series("x", "y"));
    EXPECT_EQ(plot.channel_ids(), (QStringList{"x", "y"}));
    EXPECT_EQ(plot.regression_config().fits().size(), 1u);
    plot.tick();
    EXPECT_EQ(plot.drawn_points("y"), 0u);
}

TEST(XYPlot, BackfilledMemberPairsWithHeldXSamples) {
    XYPlotWidget plot;
    plot.add_channel("x", "x", {});
    plot.on_samples("x", arr({0, 1, 2, 3}), arr({0, 10, 20, 30}));
    plot.add_channel("y", "y", {});
    // The backfilled stamps match the four x samples already held, so y pairs at 0, 1, 2 and 3
    // although it joined after x had received them.
    plot.backfill_history("y", {arr({0, 1, 2, 3}), arr({5, 6, 7, 8}), {}});
    const auto pairs = plot.pair_series("x", "y");
    ASSERT_TRUE(pairs);
    EXPECT_EQ(pairs->size(), 4u);
    // Without a backfill a late member pairs only from its first sample on.
    plot.add_channel("z", "z", {});
    plot.on_samples("x", arr({4}), arr({40}));
    plot.on_samples("y", arr({4}), arr({9}));
    // x now holds the stamps 0 to 4 but z has just the one at 4, which leaves a single pair.
    plot.on_samples("z", arr({4}), arr({1}));
    const auto late = plot.pair_series("x", "z");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->size(), 1u);
}

TEST(XYPlot, MovingFramesDrawTheLiveBudgetThenSettleToTheFullOne) {
    Shown s;
    XYPlotWidget& plot = s.plot;
    plot.add_channel("x", "x", scatter("#00ff00"));
    plot.add_channel("y", "y", scatter("#ff0000"));
    const auto t = iota(30000);
    // Value equals timestamp on both channels, so the cloud is a straight diagonal of 30000 pairs
    // and the drawn count depends on the stride alone.
    plot.on_samples("x", arr(t), arr(t));
    plot.on_samples("y", arr(t), arr(t));
    // The first tick sees new samples and counts as a moving frame: 30000 / 2 = 15000. Nothing
    // arrives before the second tick, so that one draws the settled picture. Feeding samples
    // between the two would keep the plot in its moving state.
    plot.tick();
    EXPECT_EQ(plot.drawn_points("y"), 15000u);  // stride 2 while it moved
    plot.tick();
    EXPECT_EQ(plot.drawn_points("y"), 30000u);  // settled: every pair
}

TEST(XYPlot, ZoomedViewStridesOverThePointsInView) {
    Shown s;
    XYPlotWidget& plot = s.plot;
    plot.add_channel("x", "x", scatter("#00ff00"));
    plot.add_channel("y", "y", scatter("#ff0000"));
    const auto t = iota(1000000);
    plot.on_samples("x", arr(t), arr(t));
    plot.on_samples("y", arr(t), arr(t));
    // Both ends are inclusive and the points lie on whole numbers, so 0 to 99999 holds 100000 of
    // the million pairs. Both axes are set, since the points run along the diagonal.
    plot.view_box()->set_x_range(0, 99999);
    plot.view_box()->set_y_range(0, 99999);
    plot.tick();
    // 100000 / 8 = 12500. A stride worked out over the whole million would leave far fewer points
    // inside the view.
    EXPECT_EQ(plot.drawn_points("y"), 12500u);  // 100000 in view, stride 8
    plot.tick();
    EXPECT_EQ(plot.drawn_points("y"), 50000u);  // settled, stride 2
    const auto drawn = plot.curve_item("y")->x_data();
    // Neighbouring samples are 1 apart in x, so the gap between two drawn points is the stride
    // itself.
    EXPECT_EQ(drawn[1] - drawn[0], 2.0);
}

TEST(XYPlot, ZoomToFitFramesTheFinitePairsWithAMargin) {
    struct Case {
        const char* what;
        std::vector<double> xs, ys;
        std::pair<double, double> want_x;
    };
    // The margin is 5 % of the span on each side: 0 to 10 gains 0.5 each way. A constant has no
    // span and is widened first: 5 becomes 4.5 to 5.5 and then gains 0.05, while 0 becomes -1 to 1
    // and then gains 0.1. The pair with the NaN is left out, which gives the same frame as the
    // first case.
    const Case cases[] = {
        {"spread", {0, 10}, {0, 1}, {-0.5, 10.5}},
        {"constant 5", {5, 5}, {0, 1}, {4.5 - 0.05, 5.5 + 0.05}},
        {"constant 0", {0, 0}, {0, 1}, {-1.1, 1.1}},
        {"non-finite ignored", {0, NAN, 10}, {0, 1, 1}, {-0.5, 10.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XYPlotWidget plot;
        plot.add_channel("x", "x", {});
        plot.add_channel("y", "y", {});
        // Both channels use the same stamps, so each x value meets the y value at its own index.
        const auto t = iota(c.xs.size());
        plot.on_samples("x", arr(t), arr(c.xs));
        plot.on_samples("y", arr(t), arr(c.ys));
        plot.zoom_to_fit();
        EXPECT_NEAR(plot.view_box()->x_range().min, c.want_x.first, 1e-12);
        EXPECT_NEAR(plot.view_box()->x_range().max, c.want_x.second, 1e-12);
        // The fit switches automatic ranging off for X, so the frame it has just set is not
        // replaced by an automatic one.
        EXPECT_FALSE(plot.view_box()->auto_range_enabled(plot::Axis::X));
    }
    XYPlotWidget empty;
    // With no pairs there is nothing to frame, and the range must stay exactly as it was.
    const plot::Range before = empty.view_box()->x_range();
    empty.zoom_to_fit();
    EXPECT_EQ(empty.view_box()->x_range(), before);
}

TEST(XYPlot, EqualScaleFramesAtOneToOne) {
    Shown s;
    XYPlotWidget& plot = s.plot;
    plot.add_channel("x", "x", {});
    plot.add_channel("y", "y", {});
    // The x data spans 10 and the y data 1, so fitting each axis on its own would give clearly
    // different scales.
    plot.on_samples("x", arr({0, 1}), arr({0, 10}));
    plot.on_samples("y", arr({0, 1}), arr({0, 1}));
    QSignalSpy changed(&plot, &XYPlotWidget::xy_config_changed);
    plot.set_equal_scale(true);
    EXPECT_EQ(changed.count(), 1);
    const auto* view = plot.view_box();
    // Data units per pixel, the quantity that must agree on both axes. The tolerance below is
    // relative to it, because the absolute size depends on the window.
    const double x_per_px = view->x_range().span() / view->width();
    const double y_per_px = view->y_range().span() / view->height();
    EXPECT_NEAR(x_per_px, y_per_px, 1e-9 * x_per_px);
    // The canvas menu offers it ticked.
    const auto menu = plot.make_context_menu();
    ASSERT_GE(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Equal X/Y scale");
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    EXPECT_EQ(menu->actions()[1]->text(), "Zoom to Fit");
}

TEST(XYPlot, ReviewDrawsRecordedSeriesAndLeavesCleanly) {
    XYPlotWidget plot;
    plot.add_channel("x", "x", {});
    plot.add_channel("y", "y", {});
    // The first recorded series becomes the source, as the first live member does. Pairing works
    // on timestamps here too: the stamps 1 and 2 are shared, where x is 2 and 3.
    plot.show_static("x", "x", {}, arr({0, 1, 2}), arr({1, 2, 3}));
    plot.show_static("y", "y", {}, arr({1, 2}), arr({7, 8}));
    EXPECT_TRUE(plot.is_reviewing());
    EXPECT_EQ(plot.x_channel(), "x");
    const auto pairs = plot.pair_series("x", "y");
    ASSERT_TRUE(pairs);
    EXPECT_EQ(std::vector<double>(pairs->xs.begin(), pairs->xs.end()), (std::vector<double>{2, 3}));
    plot.on_samples("x", arr({5}), arr({5}));  // no live intake in review
    EXPECT_EQ(plot.review_styles().size(), 2u);
    plot.exit_review();
    EXPECT_FALSE(plot.is_reviewing());
    EXPECT_TRUE(plot.channel_ids().isEmpty());
    EXPECT_EQ(plot.x_channel(), "x");  // kept for the members that come back
}

TEST(XYPlot, SavesThePlotAsPng) {
    kelvara::testing::TempDir dir;
    XYPlotWidget plot;
    plot.resize(300, 200);
    QString asked_title, asked_name;
    // The chooser answers in place of a file dialog, which would block the test. It returns a path
    // without a suffix, and the file is then found as cloud.png, so the suffix is added while
    // saving.
    plot.set_file_chooser([&](QWidget*, const QString& title, const QString& name, const QString&) {
        asked_title = title;
        asked_name = name;
        return QString::fromStdString((dir.path() / "cloud").string());
    });
    plot.save_image();
    EXPECT_EQ(asked_title, "Save view as PNG");
    EXPECT_EQ(asked_name, "xy_plot.png");
    EXPECT_TRUE(QFile::exists(QString::fromStdString((dir.path() / "cloud.png").string())));
}

// ---- legend and fits -------------------------------------------------------

TEST(XYPlotLegend, GlyphRowThenCurvesWithTheirFits) {
    XYPlotWidget plot;
    EXPECT_EQ(plot.legend()->row_count(), 1u);  // the menu glyph only
    plot.add_channel("x", "imu.x", {});
    EXPECT_EQ(plot.legend()->row_count(), 1u);
    plot.add_channel("a", "imu.a", {});
    plot.add_channel("b", "imu.b", {});
    EXPECT_EQ(legend_texts(plot), (QStringList{"a", "b"}));

    // Two fits of a: listed under it in definition order, whatever order they arrive in.
    analysis::RegressionFit f;
    f.x_channel = "x";
    f.y_channel = "a";
    // The id is taken from the stored definition that add returns. The drawn curves must carry the
    // same id, since it links a polyline to its definition.
    const std::string first = plot.regression_config().add(f).fit_id;
    f.fit_type = analysis::FitType::Quadratic;
    const std::string second = plot.regression_config().add(f).fit_id;
    auto c2 = fit_curve(second, "a", "imu.a");
    // Just the model is changed; the label still ends in "Linear Fit". The row reads "a Quadratic
    // Fit" all the same, so its text comes from the shortened channel name and the model.
    c2.model = "Quadratic Fit";
    // Rebuilds are counted from here, because adding members may already have caused some.
    const int before = plot.legend_rebuilds();
    plot.show_regression_curves({c2, fit_curve(first, "a", "imu.a")});
    EXPECT_EQ(plot.legend_rebuilds(), before + 1);
    EXPECT_EQ(legend_texts(plot), (QStringList{"a", "a Linear Fit", "a Quadratic Fit", "b"}));
    ASSERT_NE(plot.fit_item(QString::fromStdString(first)), nullptr);
    EXPECT_EQ(plot.fit_item(QString::fromStdString(first))->z(), 50.0);

    // Same fits, new polylines: no rebuild; one fit fewer: one rebuild.
    plot.show_regression_curves({c2, fit_curve(first, "a", "imu.a", {0, 2}, {0, 4})});
    EXPECT_EQ(plot.legend_rebuilds(), before + 1);
    EXPECT_EQ(plot.fit_item(QString::fromStdString(first))->x_data()[1], 2.0);
    plot.show_regression_curves({fit_curve(first, "a", "imu.a")});
    EXPECT_EQ(plot.legend_rebuilds(), before + 2);

    // A fit of the X source goes at the end.
    plot.show_regression_curves({fit_curve(first, "a", "imu.a"), fit_curve("xfit", "x", "imu.x")});
    EXPECT_EQ(legend_texts(plot), (QStringList{"a", "a Linear Fit", "b", "x Linear Fit"}));

    plot.clear_regression_curves();
    EXPECT_EQ(legend_texts(plot), (QStringList{"a", "b"}));
    const int settled = plot.legend_rebuilds();
    plot.clear_regression_curves();  // nothing drawn: nothing happens
    EXPECT_EQ(plot.legend_rebuilds(), settled);
    // Clearing removes the drawn polylines, not the definitions: both are still stored, including
    // the quadratic one whose curve was dropped earlier.
    EXPECT_EQ(plot.regression_config().fits().size(), 2u);
}

TEST(XYPlotLegend, FitPenFallsBackToWhiteAndSolid) {
    XYPlotWidget plot;
    plot.add_channel("x", "x", {});
    plot.add_channel("y", "y", {});
    auto c = fit_curve("f", "y", "y");
    // Three unusable pen values at once: no colour, a line style that would draw nothing, and a
    // width of 0, which is raised to 1.
    c.color.clear();
    c.line_style = "none";
    c.width = 0;
    plot.show_regression_curves({c});
    const QPen pen = plot.fit_item("f")->pen();
    EXPECT_EQ(pen.color().name(), "#ffffff");
    EXPECT_EQ(pen.style(), Qt::SolidLine);
    EXPECT_EQ(pen.width(), 1);
}

TEST(XYPlotLegend, HiddenCurveMovesItsFitsToTheEndAndFitSwatchToggles) {
    Shown s;
    XYPlotWidget& plot = s.plot;
    plot.add_channel("x", "x", {});
    plot.add_channel("a", "a", {});
    plot.add_channel("b", "b", {});
    analysis::RegressionFit f;
    f.x_channel = "x";
    f.y_channel = "a";
    const QString fit_id = QString::fromStdString(plot.regression_config().add(f).fit_id);
    plot.show_regression_curves({fit_curve(fit_id.toStdString(), "a", "a")});
    plot.set_channel_visible("a", false);
    EXPECT_EQ(legend_texts(plot), (QStringList{"b", "a Linear Fit"}));

    // A left press on the fit's swatch hides the fit and stores it in the definition.
    QSignalSpy changed(&plot, &XYPlotWidget::regressions_changed);
    const QRectF view_rect(plot.view_box()->rect());
    // Row 0 is the menu glyph, row 1 is b and row 2 is the fit of a, as the texts above show. The
    // rectangles are in view box coordinates, so they can be passed to the mouse events as they
    // are.
    const QPointF swatch = plot.legend()->sample_rect(2, view_rect).center();
    QTest::mousePress(plot.view_box(), Qt::LeftButton, {}, swatch.toPoint());
    EXPECT_FALSE(plot.fit_item(fit_id)->is_visible());
    // The stored definition must follow the drawn item, otherwise the two would disagree about
    // whether the fit is shown.
    EXPECT_FALSE(plot.regression_config().get(fit_id.toStdString())->visible);
    EXPECT_EQ(changed.count(), 1);

    // A left press on a curve's swatch toggles the curve.
    const QPointF b_swatch = plot.legend()->sample_rect(1, view_rect).center();
    QTest::mousePress(plot.view_box(), Qt::LeftButton, {}, b_swatch.toPoint());
    EXPECT_FALSE(plot.is_channel_visible("b"));
}

TEST(XYPlotLegend, NamePressHighlightsAndCanvasClickClears) {
    Shown s;
    XYPlotWidget& plot = s.plot;
    plot.add_channel("x", "x", scatter("#00ff00"));
    plot.add_channel("a", "a", scatter("#ff0000"));
    const QRectF view_rect(plot.view_box()->rect());
    const QPointF name = plot.legend()->label_rect(1, view_rect).center();
    // A right press on a name highlights instead of opening the canvas menu.
    QTest::mousePress(plot.view_box(), Qt::RightButton, {}, name.toPoint());
    QTest::mouseRelease(plot.view_box(), Qt::RightButton, {}, name.toPoint());
    EXPECT_EQ(plot.highlighted(), QString("a"));
    EXPECT_TRUE(plot.legend()->row(1).label.bold);
    // Highlighting doubles the marker, from the 3 set by scatter to 6.
    EXPECT_EQ(plot.curve_item("a")->symbol_size(), 6.0);
    // A left click on the open canvas clears it.
    const QPoint open = view_rect.bottomRight().toPoint() - QPoint(20, 20);
    QTest::mouseClick(plot.view_box(), Qt::LeftButton, {}, open);
    EXPECT_FALSE(plot.highlighted());
    EXPECT_EQ(plot.curve_item("a")->symbol_size(), 3.0);
}

TEST(XYPlotLegend, DoubleClickOnTheLegendAsksForConfigure) {
    Shown s;
    XYPlotWidget& plot = s.plot;
    plot.add_channel("x", "x", {});
    plot.add_channel("a", "a", {});
    QSignalSpy configure(&plot, &XYPlotWidget::configure_requested);
    const QRectF view_rect(plot.view_box()->rect());
    QTest::mouseDClick(plot.view_box(), Qt::LeftButton, {}, plot.legend()->label_rect(1, view_rect).center().toPoint());
    EXPECT_EQ(configure.count(), 1);
    // The same gesture on the open canvas must not ask again, so the count stays at 1.
    QTest::mouseDClick(plot.view_box(), Qt::LeftButton, {}, view_rect.bottomRight().toPoint() - QPoint(20, 20));
    EXPECT_EQ(configure.count(), 1);
}

TEST(XYPlotLegend, UnavailableMarks) {
    XYPlotWidget plot;
    plot.add_channel("x", "x", {});
    plot.add_channel("a", "a", {});
    plot.set_channels_unavailable({"x", "a"});
    // The source has no legend row, so its mark goes into the axis title; a curve carries the mark
    // in its row instead.
    EXPECT_EQ(plot.x_axis_title(), "x \u2014 not displayed");
    EXPECT_EQ(legend_texts(plot), (QStringList{"a = not displayed"}));
    EXPECT_TRUE(plot.legend()->row(1).label.italic);
}

TEST(XYPlotLegend, RemovingAMemberDropsItsFits) {
    XYPlotWidget plot;
    plot.add_channel("x", "x", {});
    plot.add_channel("a", "a", {});
    analysis::RegressionFit f;
    f.x_channel = "x";
    f.y_channel = "a";
    plot.regression_config().add(f);
    // The spy is attached after the fit was added, so the one signal counted below belongs to the
    // removal.
    QSignalSpy changed(&plot, &XYPlotWidget::regressions_changed);
    plot.remove_channel("a");
    EXPECT_TRUE(plot.regression_config().fits().empty());
    EXPECT_EQ(changed.count(), 1);
}

TEST(XYPlotLegend, LegendMenuSwitchesNames) {
    XYPlotWidget plot;
    plot.add_channel("x", "imu.x", {});
    plot.add_channel("a", "imu.a", {});
    QSignalSpy changed(&plot, &XYPlotWidget::legend_changed);
    QMenu* menu = plot.legend_menu();
    QAction* full = nullptr;
    // The entry is looked up by its text, which keeps the test independent of its position in the
    // menu.
    for (QAction* a : menu->actions())
        if (a->text() == "Full") full = a;
    ASSERT_NE(full, nullptr);
    full->trigger();
    EXPECT_EQ(legend_texts(plot), (QStringList{"imu.a"}));
    // The axis title follows the same name setting as the rows: it changes from the shortened "x"
    // to "imu.x".
    EXPECT_EQ(plot.x_axis_title(), "imu.x");
    EXPECT_EQ(changed.count(), 1);
}

}  // namespace
}  // namespace kelvara::ui
