// The time plot's statistics overlays: what each kind draws and where, the
// same scene items across measurement passes, legend rows under their curve,
// hiding, highlighting, the logarithmic axis, and the pens and fills.
#include "plot_test_data.h"
#include "support/pixel_check.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dashboard/widgets/time_plot/statistics_overlay.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/legend_item.h"
#include "ui/plot/line_items.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <vector>

namespace kelvara::ui {
namespace {

using analysis::OverlayKind;
using analysis::OverlayStyle;
using analysis::SignalMeasurements;
using analysis::SignalStatistics;
using plot_test_data::colored;

// Minimum, maximum and rms are set at fixed distances from the mean rather than computed from
// samples, so each level kind gets its own easily predicted value. A mean of 1.5 gives minimum
// 0.5, maximum 2.5 and rms 1.75, which are the numbers the legend texts below expect.
SignalStatistics stats(double mean, double stddev = 0.5, double sem = 0.1) {
    SignalStatistics s;
    s.count = 10;
    s.mean = mean;
    s.stddev = stddev;
    s.sem = sem;
    s.minimum = mean - 1;
    s.maximum = mean + 1;
    s.rms = mean + 0.25;
    s.integral = 4.0;
    return s;
}

// Each call allocates a new integral series, even when the numbers are equal. The in-place test
// depends on this: it reuses one result for an unchanged pass and calls again to force a changed
// one.
SignalMeasurements with_integral(const SignalStatistics& s) {
    SignalMeasurements m;
    m.statistics = s;
    auto series = std::make_shared<analysis::IntegralSeries>();
    series->times = analysis::make_samples({0, 1, 2, 3});
    series->values = analysis::make_samples({0, 1, 2, 3});
    series->total = 3;
    m.integral_curve = series;
    return m;
}

// The pair of channel id and kind name identifies one overlay. The same key finds both the scene
// item in the renderer and the row in the legend.
analysis::OverlayKey key(const char* id, OverlayKind kind) {
    return {id, std::string(analysis::kind_value(kind))};
}

// Counting starts at 1 because row 0 is neither a curve nor an overlay row. An empty legend gives
// an empty list.
QStringList rows(const AnalogPlotWidget& w) {
    QStringList out;
    for (std::size_t i = 1; i < w.legend()->row_count(); ++i) out.append(w.legend()->row(i).label.text);
    return out;
}

// A solid, opaque style so that pixels read the colour exactly.
OverlayStyle solid(bool border = false) {
    // Visible is set here too, so passing this style to set_style also switches the overlay on and
    // no separate set_visible call is needed.
    OverlayStyle s;
    s.visible = true;
    s.opacity = 100;
    s.line_style = "solid";
    s.border_visible = border;
    return s;
}

// One red curve "a" on a shown widget is the common start. Nothing is measured and no overlay is
// switched on yet; a test may do these two in either order, since drawing needs both.
class OverlayTest : public ::testing::Test {
protected:
    OverlayTest() {
        w.resize(640, 400);
        w.show();
        w.add_channel("a", "alpha", colored("#ff0000"));
        // Both ranges are fixed so that data points such as (8, 3) lie inside the canvas and map
        // to known pixels.
        w.set_x_range(0, 10);
        w.view_box()->set_y_range(0, 4);
    }
    // Pushes numbers for "a" alone, always with an integral curve attached, so that any overlay
    // kind can be drawn from a single call.
    void measure(double mean, double stddev = 0.5, double sem = 0.1) {
        w.show_statistics_overlays({{"a", with_integral(stats(mean, stddev, sem))}});
    }
    // Null means either that nothing is drawn for the kind or that the item is of another type,
    // because dynamic_cast passes a null pointer through. The pointer can be kept and compared
    // later to show that the same item survived.
    template <typename T>
    T* item(OverlayKind kind) const {
        return dynamic_cast<T*>(w.overlays().renderer().item_for(key("a", kind)));
    }
    // A widget pixel for a data point of the canvas.
    QPoint at(double x, double y) const {
        // The position goes from data to view box pixels and then to widget pixels, since the
        // grabbed image covers the whole widget. Rounding to whole pixels can shift a thin line by
        // one, so checks on lines need a little slack.
        const QPointF px = w.view_box()->map_to_view(QPointF(x, y));
        return w.view_box()->mapTo(&w, px.toPoint());
    }
    AnalogPlotWidget w;
};

TEST_F(OverlayTest, EachKindResolvesToItsGeometryAtItsStackingLevel) {
    struct Case {
        OverlayKind kind;
        const char* row;
        double z;
        // At most one of level and band is set, and that picks the item type to check: a level
        // means a line, a band means a region, and neither means the integral curve.
        std::optional<double> level;
        std::optional<std::pair<double, double>> band;
    };
    const Case cases[] = {
        {OverlayKind::MEAN, "Mean 1.5", OVERLAY_Z_VALUE, 1.5, {}},
        {OverlayKind::MINIMUM, "Min 0.5", OVERLAY_Z_VALUE, 0.5, {}},
        {OverlayKind::MAXIMUM, "Max 2.5", OVERLAY_Z_VALUE, 2.5, {}},
        {OverlayKind::RMS, "RMS 1.75", OVERLAY_Z_VALUE, 1.75, {}},
        {OverlayKind::STDDEV_BAND, "StdDev band 1.5 \u00b1 0.5", OVERLAY_BAND_Z_VALUE, {}, {{1.0, 2.0}}},
        {OverlayKind::SEM_BAND, "SEM band 1.5 \u00b1 0.1", OVERLAY_BAND_Z_VALUE, {}, {{1.4, 1.6}}},
        {OverlayKind::INTEGRAL_CURVE, "\u222b alpha", OVERLAY_CURVE_Z_VALUE, {}, {}},
    };
    // Measuring happens once, before any overlay is on. Each set_visible in the loop must
    // therefore draw from the numbers the widget has kept.
    measure(1.5);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(analysis::kind_value(c.kind)));
        w.overlay_config().set_visible("a", c.kind, true);
        plot::PlotItem* scene = w.overlays().renderer().item_for(key("a", c.kind));
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->z(), c.z);
        EXPECT_TRUE(scene->is_visible());
        if (c.level) {
            auto* line = dynamic_cast<plot::InfiniteLine*>(scene);
            ASSERT_NE(line, nullptr);
            EXPECT_DOUBLE_EQ(line->pos(), *c.level);
            EXPECT_FALSE(line->movable());
            ASSERT_TRUE(line->label());
            EXPECT_TRUE(line->label()->text.startsWith(QStringLiteral("alpha \u00b7 ")));
        } else if (c.band) {
            auto* region = dynamic_cast<plot::RegionItem*>(scene);
            ASSERT_NE(region, nullptr);
            EXPECT_NEAR(region->region().first, c.band->first, 1e-12);
            EXPECT_NEAR(region->region().second, c.band->second, 1e-12);
        } else {
            auto* curve = dynamic_cast<plot::CurveItem*>(scene);
            ASSERT_NE(curve, nullptr);
            // The four points are those that with_integral puts into the series.
            EXPECT_EQ(curve->y_data().size(), 4u);
        }
        // The row sits directly under the curve's row (after earlier kinds' rows).
        const auto row = w.legend_rows().overlay_row(key("a", c.kind));
        ASSERT_TRUE(row);
        EXPECT_EQ(w.legend()->row(*row).label.text, QString::fromUtf8(c.row));
        // Switching off before the next case keeps rows from piling up and checks that the item is
        // really removed, not just hidden. After the loop only the curve's own row may remain.
        w.overlay_config().set_visible("a", c.kind, false);
        EXPECT_EQ(w.overlays().renderer().item_for(key("a", c.kind)), nullptr);
    }
    EXPECT_EQ(rows(w), QStringList{QStringLiteral("alpha")});
}

TEST_F(OverlayTest, SwitchingOnDrawsAtOnceWithPlateAndRowAndNotifies) {
    measure(1.5);
    QSignalSpy changed(&w, &AnalogPlotWidget::overlays_changed);
    w.overlay_config().set_visible("a", OverlayKind::MEAN, true);
    EXPECT_EQ(changed.count(), 1);
    auto* line = item<plot::InfiniteLine>(OverlayKind::MEAN);
    ASSERT_NE(line, nullptr);
    // No style was set, so this is the default line style; the red plate text further down comes
    // from the curve, as the overlay has no colour of its own.
    EXPECT_EQ(line->pen().style(), Qt::DashLine);
    EXPECT_EQ(line->label()->text, QStringLiteral("alpha \u00b7 Mean 1.5"));
    EXPECT_EQ(line->label()->color, QColor("#ff0000"));
    EXPECT_EQ(rows(w), (QStringList{QStringLiteral("alpha"), QStringLiteral("Mean 1.5")}));
}

TEST_F(OverlayTest, LevelLineAndBandArePaintedWhereTheirValuesLie) {
    OverlayStyle level = solid();
    level.color = "#00ff00";
    OverlayStyle band = solid(true);
    band.color = "#0000ff";
    w.overlay_config().set_style("a", OverlayKind::MEAN, level);
    w.overlay_config().set_style("a", OverlayKind::STDDEV_BAND, band);
    // The band reaches from 3 - 0.8165 = 2.1835 to 3 + 0.8165 = 3.8165. The probes at 2.6 and 3.6
    // are thus inside it, and those at 2.0 and 0.5 are outside.
    measure(3.0, 0.8165);
    const QImage img = kelvara::testing::grab_image(w);
    // The mean line across the canvas; its plate sits at the left end.
    const QPoint on_line = at(8.0, 3.0);
    // Three pixels in height are searched because the line may land one pixel above or below the
    // rounded position.
    EXPECT_TRUE(kelvara::testing::any_pixel_near(img, QRect(on_line.x(), on_line.y() - 1, 1, 3), QColor("#00ff00"), 8));
    // Inside the band (below the mean line), filled with the band's colour.
    EXPECT_TRUE(kelvara::testing::pixel_near(img, at(8.3, 2.6), QColor("#0000ff"), 8));
    EXPECT_TRUE(kelvara::testing::pixel_near(img, at(8.3, 3.6), QColor("#0000ff"), 8));
    // Outside the band the canvas shows through.
    EXPECT_FALSE(kelvara::testing::pixel_near(img, at(8.3, 2.0), QColor("#0000ff"), 60));
    // The tolerance is 60 here instead of 8, which makes the check stricter: even a colour loosely
    // close to blue would fail it.
    EXPECT_FALSE(kelvara::testing::pixel_near(img, at(8.3, 0.5), QColor("#0000ff"), 60));
}

TEST_F(OverlayTest, ItemsAreUpdatedInPlaceAcrossMeasurementPasses) {
    w.overlay_config().set_visible("a", OverlayKind::MEAN, true);
    w.overlay_config().set_visible("a", OverlayKind::STDDEV_BAND, true);
    w.overlay_config().set_visible("a", OverlayKind::INTEGRAL_CURVE, true);
    // The same object is pushed in every unchanged pass, so the integral arrays are identical and
    // not merely equal in content.
    const auto measured = with_integral(stats(1.0));
    w.show_statistics_overlays({{"a", measured}});
    auto* line = item<plot::InfiniteLine>(OverlayKind::MEAN);
    auto* region = item<plot::RegionItem>(OverlayKind::STDDEV_BAND);
    auto* curve = item<plot::CurveItem>(OverlayKind::INTEGRAL_CURVE);
    ASSERT_TRUE(line && region && curve);
    const auto arrays = curve->y_array();
    // The spy is attached after the first drawing, so it counts only changes caused by the
    // repeated passes.
    QSignalSpy line_changed(line, &plot::PlotItem::changed);
    for (int tick = 0; tick < 100; ++tick) {
        w.show_statistics_overlays({{"a", measured}});
        w.refresh();
    }
    EXPECT_EQ(line_changed.count(), 0);  // an unchanged pass touches nothing
    EXPECT_EQ(curve->y_array(), arrays);
    // New numbers move the same items.
    for (int tick = 0; tick < 100; ++tick) w.show_statistics_overlays({{"a", with_integral(stats(1.0 + tick / 100.0))}});
    EXPECT_EQ(item<plot::InfiniteLine>(OverlayKind::MEAN), line);
    EXPECT_EQ(item<plot::RegionItem>(OverlayKind::STDDEV_BAND), region);
    EXPECT_EQ(item<plot::CurveItem>(OverlayKind::INTEGRAL_CURVE), curve);
    // The last tick is 99, so the final mean is 1.0 + 99 / 100 = 1.99.
    EXPECT_DOUBLE_EQ(line->pos(), 1.99);
    // The values are still 0 to 3, but they come from a newly built series. The comparison is
    // therefore about which array is held, not about its contents.
    EXPECT_NE(curve->y_array(), arrays);
}

TEST_F(OverlayTest, AnEmptyPushOrAClearRemovesDrawingsAndRowsButKeepsTheConfiguration) {
    w.overlay_config().set_visible("a", OverlayKind::MEAN, true);
    measure(1.0);
    ASSERT_EQ(rows(w).size(), 2);
    w.show_statistics_overlays({});
    EXPECT_EQ(w.overlays().renderer().item_for(key("a", OverlayKind::MEAN)), nullptr);
    EXPECT_EQ(rows(w), QStringList{QStringLiteral("alpha")});
    EXPECT_TRUE(w.overlay_config().is_visible("a", OverlayKind::MEAN));
    // Draws the overlay again, so that clear_data has something to remove.
    measure(1.0);
    w.clear_data();
    EXPECT_TRUE(w.overlay_items().empty());
    EXPECT_TRUE(w.overlay_config().is_visible("a", OverlayKind::MEAN));
}

TEST_F(OverlayTest, MissingOrUnusableNumbersDrawNothing) {
    w.overlay_config().set_visible("a", OverlayKind::SEM_BAND, true);
    w.overlay_config().set_visible("a", OverlayKind::MEAN, true);
    SignalStatistics one = stats(1.0);
    one.count = 1;
    one.sem.reset();  // a single sample has no standard error
    w.show_statistics_overlays({{"a", one}});
    EXPECT_EQ(w.overlays().renderer().item_for(key("a", OverlayKind::SEM_BAND)), nullptr);
    EXPECT_NE(w.overlays().renderer().item_for(key("a", OverlayKind::MEAN)), nullptr);
    SignalStatistics empty;
    // Default statistics have no usable mean either, so the mean line drawn a moment ago must go
    // as well.
    w.show_statistics_overlays({{"a", empty}});
    EXPECT_TRUE(w.overlay_items().empty());
}

TEST_F(OverlayTest, HidingKeepsTheRowAndShowsTheCrossedOutSwatch) {
    w.overlay_config().set_visible("a", OverlayKind::MEAN, true);
    measure(1.0);
    auto* line = item<plot::InfiniteLine>(OverlayKind::MEAN);
    // Not drawing is different from switching off: the item stays in the scene, invisible, and its
    // legend row remains so that it can be shown again.
    w.set_overlay_drawn("a", OverlayKind::MEAN, false);
    EXPECT_FALSE(w.is_overlay_drawn("a", OverlayKind::MEAN));
    EXPECT_EQ(item<plot::InfiniteLine>(OverlayKind::MEAN), line);
    EXPECT_FALSE(line->is_visible());
    const auto row = w.legend_rows().overlay_row(key("a", OverlayKind::MEAN));
    ASSERT_TRUE(row);
    auto* sample = dynamic_cast<OverlaySample*>(w.legend()->row(*row).sample.get());
    ASSERT_NE(sample, nullptr);
    // The swatch reads the hidden flag from its own overlay item. std::get throws if that item is
    // not a level, so this also checks the kind of item behind a mean row.
    EXPECT_TRUE(analysis::OverlayStyle(std::get<analysis::OverlayLevel>(sample->overlay_item()).style).hidden);
    w.set_overlay_drawn("a", OverlayKind::MEAN, true);
    EXPECT_TRUE(line->is_visible());
    EXPECT_TRUE(w.is_overlay_drawn("a", OverlayKind::MEAN));
}

TEST_F(OverlayTest, IntegralCurveTakesTheHighlightAndGivesItBack) {
    w.overlay_config().set_visible("a", OverlayKind::INTEGRAL_CURVE, true);
    measure(1.0);
    auto* curve = item<plot::CurveItem>(OverlayKind::INTEGRAL_CURVE);
    const auto k = key("a", OverlayKind::INTEGRAL_CURVE);
    const auto row = *w.legend_rows().overlay_row(k);
    EXPECT_EQ(curve->pen().width(), 1);
    // Signal curves and overlays share a single highlight. Setting it on one side has to clear it
    // on the other, including the extra pen width and the bold label.
    w.toggle_overlay_highlight(k);
    EXPECT_EQ(curve->pen().width(), 1 + HIGHLIGHT_WIDTH_EXTRA);
    EXPECT_TRUE(w.legend()->row(row).label.bold);
    // Another pass keeps the highlight.
    measure(1.2);
    EXPECT_EQ(curve->pen().width(), 1 + HIGHLIGHT_WIDTH_EXTRA);
    // A signal curve takes it over.
    w.toggle_highlight("a");
    EXPECT_EQ(w.highlighted(), QStringLiteral("a"));
    EXPECT_FALSE(w.overlays().renderer().highlighted());
    EXPECT_EQ(curve->pen().width(), 1);
    EXPECT_FALSE(w.legend()->row(row).label.bold);
    // And gives it back.
    w.toggle_overlay_highlight(k);
    EXPECT_FALSE(w.highlighted());
    EXPECT_EQ(w.overlays().renderer().highlighted(), k);
}

TEST_F(OverlayTest, LegendRowsFollowTheirCurve) {
    w.add_channel("b", "beta", colored("#00ff00"));
    w.overlay_config().set_visible("a", OverlayKind::MEAN, true);
    w.overlay_config().set_visible("b", OverlayKind::MAXIMUM, true);
    // The maximum of "b" is its mean plus one, hence "Max 3" in the rows below.
    w.show_statistics_overlays({{"a", stats(1.0)}, {"b", stats(2.0)}});
    EXPECT_EQ(rows(w), (QStringList{"alpha", "Mean 1", "beta", "Max 3"}));
    // A reorder moves the overlay rows with their curves.
    w.set_order({"b", "a"});
    EXPECT_EQ(rows(w), (QStringList{"beta", "Max 3", "alpha", "Mean 1"}));
    // A new curve comes after the last overlay rows.
    w.add_channel("c", "gamma", colored("#0000ff"));
    EXPECT_EQ(rows(w), (QStringList{"beta", "Max 3", "alpha", "Mean 1", "gamma"}));
    // Listing visible curves only, a hidden curve takes its rows along; its
    // overlay stays drawn.
    w.set_channel_visible("a", false);
    EXPECT_EQ(rows(w), (QStringList{"beta", "Max 3", "gamma"}));
    EXPECT_TRUE(item<plot::InfiniteLine>(OverlayKind::MEAN)->is_visible());
}

TEST_F(OverlayTest, RemovingACurveForgetsItsOverlays) {
    w.overlay_config().set_visible("a", OverlayKind::MEAN, true);
    measure(1.0);
    QSignalSpy changed(&w, &AnalogPlotWidget::overlays_changed);
    w.remove_channel("a");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(w.overlay_items().empty());
    // Unlike an empty push or clear_data, removing the curve also drops its configuration. Adding
    // the same id again and measuring must therefore draw nothing.
    EXPECT_TRUE(w.overlay_config().configured_signals().empty());
    w.add_channel("a", "alpha", colored("#ff0000"));
    measure(1.0);
    EXPECT_TRUE(w.overlay_items().empty());
}

TEST_F(OverlayTest, RestyledCurveRecoloursItsOverlays) {
    w.overlay_config().set_visible("a", OverlayKind::MEAN, true);
    measure(1.0);
    // No measurement follows, so the update itself must recolour the line and rename its plate.
    w.update_channel("a", "alpha2", colored("#123456"));
    auto* line = item<plot::InfiniteLine>(OverlayKind::MEAN);
    EXPECT_EQ(line->pen().color(), QColor("#123456"));
    EXPECT_EQ(line->label()->text, QStringLiteral("alpha2 \u00b7 Mean 1"));
}

TEST_F(OverlayTest, LogAxisHidesLevelsAndBandsWithoutAPosition) {
    w.overlay_config().set_visible("a", OverlayKind::MEAN, true);
    w.overlay_config().set_visible("a", OverlayKind::STDDEV_BAND, true);
    // The band spans -1.5 to -0.5, so neither it nor the mean has a logarithm. The items are only
    // hidden: their rows stay, and the linear scale brings them back at the old position.
    measure(-1.0, 0.5);
    auto* line = item<plot::InfiniteLine>(OverlayKind::MEAN);
    auto* region = item<plot::RegionItem>(OverlayKind::STDDEV_BAND);
    ASSERT_TRUE(line->is_visible() && region->is_visible());
    w.set_y_scale("log");
    EXPECT_FALSE(line->is_visible());
    EXPECT_FALSE(region->is_visible());
    EXPECT_EQ(rows(w), (QStringList{"alpha", "Mean -1", "StdDev band -1 \u00b1 0.5"}));
    w.set_y_scale("linear");
    EXPECT_TRUE(line->is_visible());
    EXPECT_DOUBLE_EQ(line->pos(), -1.0);
    EXPECT_TRUE(region->is_visible());
}

TEST_F(OverlayTest, LoadingAConfigurationNotifiesOnceAndDrawsOnTheNextMeasurement) {
    QSignalSpy changed(&w, &AnalogPlotWidget::overlays_changed);
    // The configuration nests channel id, then kind name, then style fields, here a -> mean ->
    // visible.
    JsonValue::Object mean;
    mean.insert_or_assign("visible", JsonValue(true));
    JsonValue::Object kinds;
    kinds.insert_or_assign("mean", JsonValue(mean));
    JsonValue::Object data;
    data.insert_or_assign("a", JsonValue(kinds));
    w.overlays().load_config(JsonValue(data));
    EXPECT_EQ(changed.count(), 1);
    // Nothing has been measured yet, so the loaded overlay is configured but has no number to
    // draw.
    EXPECT_TRUE(w.overlay_items().empty());
    measure(1.0);
    EXPECT_NE(item<plot::InfiniteLine>(OverlayKind::MEAN), nullptr);
}

TEST_F(OverlayTest, ThemeRefillsLevelPlates) {
    w.overlay_config().set_visible("a", OverlayKind::MEAN, true);
    measure(1.0);
    PlotTheme theme = w.theme();
    theme.legend_bg = "#fafafa";
    w.apply_theme(theme);
    // The plate behind the label takes the theme's legend background, while the line keeps the
    // curve's colour.
    EXPECT_EQ(item<plot::InfiniteLine>(OverlayKind::MEAN)->label()->fill, QColor("#fafafa"));
    EXPECT_EQ(item<plot::InfiniteLine>(OverlayKind::MEAN)->pen().color(), QColor("#ff0000"));
}

// Unknown names fall back to a dashed line and a solid fill, as "wavy" and "plaid" show, and an
// empty colour becomes the grey #999999.
TEST(OverlayPens, StylesMapToPensAndBrushes) {
    struct Case {
        const char* line_style;
        const char* fill_style;
        const char* color;
        Qt::PenStyle pen;
        Qt::BrushStyle brush;
        QColor shown;
    };
    const Case cases[] = {
        {"solid", "solid", "#ff0000", Qt::SolidLine, Qt::SolidPattern, QColor("#ff0000")},
        {"dot", "dense", "#00ff00", Qt::DotLine, Qt::Dense5Pattern, QColor("#00ff00")},
        {"dashdot", "hatch", "", Qt::DashDotLine, Qt::BDiagPattern, QColor("#999999")},
        {"wavy", "plaid", "#0000ff", Qt::DashLine, Qt::SolidPattern, QColor("#0000ff")},
        {"longdash", "none", "#0000ff", Qt::CustomDashLine, Qt::NoBrush, QColor("#0000ff")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line_style);
        OverlayStyle style;
        style.line_style = c.line_style;
        style.fill_style = c.fill_style;
        style.opacity = 20;
        const QPen pen = overlay_pen(c.color, style);
        EXPECT_EQ(pen.style(), c.pen);
        // The expected colour is fully opaque although the opacity is 20: opacity fades the fill,
        // where 20 gives an alpha of 0.2, but not the line.
        EXPECT_EQ(pen.color(), c.shown);
        if (c.pen == Qt::CustomDashLine) {
            // Qt measures dash patterns in pen widths, so this is a dash of eight widths and a gap
            // of four.
            EXPECT_EQ(pen.dashPattern(), (QList<qreal>{8, 4}));
        }
        const QBrush brush = overlay_brush(c.color, style);
        EXPECT_EQ(brush.style(), c.brush);
        if (c.brush != Qt::NoBrush) {
            EXPECT_NEAR(brush.color().alphaF(), 0.2, 0.01);
        }
    }
}

TEST(OverlayPens, BandBorderIsCrispOverAFaintFill) {
    OverlayStyle style;
    style.opacity = 20;
    style.border_visible = false;
    EXPECT_EQ(band_pen("#ff0000", style).style(), Qt::NoPen);
    style.border_visible = true;
    // The border is more opaque than its fill: opacity 20 gives a border alpha of 0.6, and opacity
    // 80 already gives the full 1.0.
    EXPECT_NEAR(band_pen("#ff0000", style).color().alphaF(), 0.6, 0.01);
    style.opacity = 80;
    EXPECT_NEAR(band_pen("#ff0000", style).color().alphaF(), 1.0, 0.01);
    style.width = 4;
    // The highlight adds to the width set in the style instead of replacing it.
    EXPECT_EQ(statistics_curve_pen("#ff0000", style, true).width(), 4 + HIGHLIGHT_WIDTH_EXTRA);
    EXPECT_EQ(statistics_curve_pen("#ff0000", style, false).width(), 4);
}

}  // namespace
}  // namespace kelvara::ui
