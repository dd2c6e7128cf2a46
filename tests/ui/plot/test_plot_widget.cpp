/*
 * Drives a real plot widget on screen and checks it from outside: by the colours of grabbed
 * pixels, by the signals it sends, and by the ranges left after wheel, drag and click events. One
 * fixture serves two suites, PlotCanvas for what is drawn and ViewNavigation for how the view
 * moves. A typical test adds items, fixes the ranges, lets pending events run where layout or
 * painting matters, and then turns data positions into pixels to probe. Setting a range by hand
 * switches off automatic ranging on that axis, which is what keeps the probed positions still.
 */
#include "support/non_finite.h"
#include "support/pixel_check.h"
#include "ui/dashboard/widgets/common/plot_axes.h"
#include "ui/plot/image_item.h"
#include "ui/plot/line_items.h"
#include "ui/plot/marker_items.h"
#include "ui/plot/plot_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <limits>

namespace kelvara::plot {
namespace {

using kelvara::testing::NaN;
// Three colours far apart, so that a near match cannot take one for another.
const QColor BG(16, 32, 48);
const QColor RED(230, 40, 40);
const QColor GREEN(40, 220, 60);

// A fresh plot for each test, with the grid off so that a probe for the background does not meet a
// grid line.
struct Fixture : ::testing::Test {
    Fixture() {
        plot.resize(420, 320);
        plot.set_background(BG);
        plot.show_grid(false, Qt::white, 0);
        plot.show();
        // Lets the show and layout events run first; the view box needs its final size before
        // positions are converted to pixels.
        QApplication::processEvents();
    }
    // A view position in the plot widget's pixels.
    QPoint at(double x, double y) const {
        // map_to_view() counts from the view box's corner, while the grabbed image covers the
        // whole plot widget, so the corner's offset is added.
        const QPointF p = plot.view_box()->map_to_view({x, y});
        return (p + plot.view_rect().topLeft()).toPoint();
    }
    PlotWidget plot;
};

using PlotCanvas = Fixture;

TEST_F(PlotCanvas, CurvesShowTheirColoursAndTheBackgroundInsideAGap) {
    // The NaN at x = 5 opens a gap from 4 to 6: the line must show at 1 and 9 but not at 5, where
    // the second curve, which has no gap, still does.
    plot.plot({0, 2, 4, 5, 6, 8, 10}, {0.25, 0.25, 0.25, NaN, 0.25, 0.25, 0.25}, QPen(RED, 3), "a");
    plot.plot({0, 10}, {0.75, 0.75}, QPen(GREEN, 3), "b");
    plot.view_box()->set_x_range(0, 10);
    plot.view_box()->set_y_range(0, 1);
    QApplication::processEvents();
    const QImage img = testing::grab_image(plot);
    EXPECT_TRUE(testing::pixel_near(img, at(1, 0.25), RED));
    EXPECT_TRUE(testing::pixel_near(img, at(9, 0.25), RED));
    EXPECT_TRUE(testing::pixel_near(img, at(5, 0.25), BG));    // inside the gap
    EXPECT_TRUE(testing::pixel_near(img, at(5, 0.75), GREEN));
    EXPECT_TRUE(testing::pixel_near(img, at(5, 0.5), BG));
}

TEST_F(PlotCanvas, ItemsStackByLevelAndHiddenOnesAreNotDrawn) {
    auto* low = plot.plot({0, 10}, {0.5, 0.5}, QPen(RED, 5));
    auto* high = plot.plot({0, 10}, {0.5, 0.5}, QPen(GREEN, 5));
    // The levels reverse the order of adding: the first curve is lifted above the second, which
    // would otherwise cover it on the same line.
    low->set_z(10);
    high->set_z(-10);
    plot.view_box()->set_x_range(0, 10);
    plot.view_box()->set_y_range(0, 1);
    EXPECT_TRUE(testing::pixel_near(testing::grab_image(plot), at(5, 0.5), RED));
    low->set_visible(false);
    EXPECT_TRUE(testing::pixel_near(testing::grab_image(plot), at(5, 0.5), GREEN));
    // Full transparency must uncover the background just as hiding does.
    high->set_opacity(0.0);
    EXPECT_TRUE(testing::pixel_near(testing::grab_image(plot), at(5, 0.5), BG));
}

// The band from 2 to 4 fills the full height, so it is probed near the top at y = 0.9. The bar at
// 7 reaches up to 0.5: it shows at 0.25, and at 0.75 the background does.
TEST_F(PlotCanvas, RegionFillsItsBandAndImageUsesItsLookupTable) {
    auto* region = new RegionItem(Orientation::Vertical, 2, 4);
    region->set_brush(QColor(200, 200, 0));
    region->set_bound_pen(QPen(Qt::NoPen));
    plot.add_item(region, true);
    auto* bars = new BarItem();
    bars->set_bars({7}, {0.5}, 1.0);
    bars->set_brush(QColor(0, 0, 250));
    plot.add_item(bars);
    plot.view_box()->set_x_range(0, 10);
    plot.view_box()->set_y_range(0, 1);
    const QImage img = testing::grab_image(plot);
    EXPECT_TRUE(testing::pixel_near(img, at(3, 0.9), QColor(200, 200, 0)));
    EXPECT_TRUE(testing::pixel_near(img, at(5, 0.9), BG));
    EXPECT_TRUE(testing::pixel_near(img, at(7, 0.25), QColor(0, 0, 250)));
    EXPECT_TRUE(testing::pixel_near(img, at(7, 0.75), BG));

    auto* image = new ImageItem();
    // With two table entries and levels 0 to 1, a cell value of 0 takes the first colour and 1
    // takes the last.
    image->set_lut(lut_from_stops({{0.0, QColor(255, 0, 0)}, {1.0, QColor(0, 0, 255)}}, 2));
    image->set_levels(0, 1);
    // Cells are listed row by row from the bottom: red and blue below, blue and NaN above. Each
    // covers 5 by 0.5 units of the rectangle.
    image->set_image({0, 1, 1, NaN}, 2, 2, QRectF(0, 0, 10, 1));  // row 0 at the bottom
    // Places the image beneath the band and the bar; the probes also keep clear of both.
    image->set_z(-100);
    plot.add_item(image);
    plot.view_box()->set_x_range(0, 10);
    plot.view_box()->set_y_range(0, 1);
    const QImage with_image = testing::grab_image(plot);
    EXPECT_TRUE(testing::pixel_near(with_image, at(1, 0.25), QColor(255, 0, 0)));
    EXPECT_TRUE(testing::pixel_near(with_image, at(9, 0.1), QColor(0, 0, 255)));
    EXPECT_TRUE(testing::pixel_near(with_image, at(1, 0.75), QColor(0, 0, 255)));
    EXPECT_TRUE(testing::pixel_near(with_image, at(9, 0.75), BG));  // NaN is transparent
}

// Just the y axis is logarithmic. Its range is then given in exponents, so 0 to 3 shows 1 to 1000,
// and the labels must still carry the values themselves.
TEST_F(PlotCanvas, LogAxisShowsDecades) {
    auto* left = new ui::ValueAxis(Edge::Left);
    plot.set_axis(Edge::Left, left);
    plot.set_log_mode(false, true);
    plot.plot({0, 1, 2, 3}, {1, 10, 100, 1000}, QPen(RED));
    plot.view_box()->set_y_range(0, 3);
    QApplication::processEvents();
    std::vector<QString> texts;
    for (const auto& l : left->tick_labels()) texts.push_back(l.text);
    for (const char* decade : {"1", "10", "100", "1000"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), QString::fromLatin1(decade)), texts.end()) << decade;
    // values at or below zero have no place on a log axis and do not stretch it
    auto* c = plot.plot({0, 1, 2}, {0, -5, 100}, QPen(GREEN));
    // Of 0, -5 and 100 just 100 has a logarithm, so the bounds shrink to the single exponent 2.
    EXPECT_EQ(c->bounds(Axis::Y), (Range{2, 2}));
}

// The samples alternate between 0 and 1, so neighbours differ everywhere and the reduction cannot
// get by on flat stretches. The points returned are in data coordinates; the pixel width just
// decides how many are kept.
TEST_F(PlotCanvas, DrawnPointsAndPixelDistanceFollowTheView) {
    std::vector<double> x(10000), y(10000);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<double>(i);
        y[i] = (i % 2 == 0) ? 0.0 : 1.0;
    }
    y[5000] = NaN;
    auto* c = plot.plot(x, y, QPen(RED));
    ViewBox* v = plot.view_box();
    v->set_x_range(0, 10000);
    v->set_y_range(-1, 2);
    const auto drawn = c->display_points(v->transform());
    EXPECT_LT(drawn.size(), 4 * static_cast<std::size_t>(v->width()) + 8);  // reduced to the pixel columns
    // The gap at sample 5000 must survive the reduction as one separator point whose x is NaN.
    EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(), [](QPointF p) { return std::isnan(p.x()); }), 1);
    v->set_x_range(100, 110);
    const auto zoomed = c->display_points(v->transform());
    // Ten units now cover the width, so nothing is reduced: eleven samples from 100 to 110 and one
    // more on either side make 13.
    EXPECT_EQ(zoomed.size(), 13u);  // 99 .. 111, as stored
    EXPECT_NEAR(zoomed[1].x(), 100, 1e-9);
    EXPECT_NEAR(zoomed[1].y(), 0, 1e-9);
    // Halfway between sample 100 (value 0) and sample 101 (value 1) the line passes through 0.5,
    // so the distance there is nearly zero.
    const QPointF on_line = v->map_to_view({100.5, 0.5});
    EXPECT_LT(c->pixel_distance(on_line, v->transform()), 1.0);
    EXPECT_GT(c->pixel_distance(on_line + QPointF(0, -200), v->transform()), 50.0);
}

// A live plot clears its curves on every refresh while no data has come:
// clearing a curve that is already empty must not repaint the canvas.
TEST_F(PlotCanvas, ClearingAnEmptyCurveAnnouncesNoChange) {
    auto* curve = plot.plot({0, 10}, {0.5, 0.5}, QPen(RED, 3));
    QSignalSpy changed(curve, &PlotItem::changed);
    QSignalSpy bounds(curve, &PlotItem::bounds_changed);
    // The first clear does remove points, so it is announced once. The counts below are running
    // totals: they stay at 1 through the repeated clears and reach 2 when data comes back.
    curve->clear();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(bounds.count(), 1);
    for (int tick = 0; tick < 3; ++tick) curve->clear();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(bounds.count(), 1);
    curve->set_data(std::vector<double>{1, 2}, std::vector<double>{0.1, 0.2});
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(curve->x_data().size(), 2u);
}

using ViewNavigation = Fixture;

// A range set by the program sends x_range_changed but not range_changed_manually, so a listener
// can tell it from a user's move. It also ends automatic ranging on that axis.
TEST_F(ViewNavigation, ProgrammaticRangesAreNotReportedAsTheUsers) {
    ViewBox* v = plot.view_box();
    QSignalSpy manual(v, &ViewBox::range_changed_manually);
    QSignalSpy xs(v, &ViewBox::x_range_changed);
    v->set_x_range(2, 4);
    EXPECT_EQ(xs.count(), 1);
    EXPECT_EQ(manual.count(), 0);
    EXPECT_FALSE(v->auto_range_enabled(Axis::X));
    // The span was 2, so asking for 5..5 gives 5 - 1 to 5 + 1.
    v->set_x_range(5, 5);  // zero width keeps the span, centred
    EXPECT_EQ(v->x_range(), (Range{4, 6}));
}

// The limits are lowest position, highest position, least span and greatest span. A request for
// 1e-6 widens to 1e-4, and one for 1000 narrows to 100.
TEST_F(ViewNavigation, LimitsBoundTheSpanAndThePosition) {
    ViewBox* v = plot.view_box();
    v->set_limits(Axis::X, {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), 1e-4, 100});
    v->set_x_range(0, 1e-6);
    EXPECT_NEAR(v->x_range().span(), 1e-4, 1e-15);
    v->set_x_range(0, 1000);
    EXPECT_DOUBLE_EQ(v->x_range().span(), 100);
    v->set_limits(Axis::X, {0, 10, 0, 100});
    // The span of 4 is kept and the range slides up until it starts at the limit: -5..-1 becomes
    // 0..4.
    v->set_x_range(-5, -1);
    EXPECT_EQ(v->x_range(), (Range{0, 4}));
    // A request with a NaN end is dropped in favour of the range given as second argument.
    EXPECT_EQ(constrain_range({NaN, 1}, {0, 2}, {}), (Range{0, 2}));
}

TEST_F(ViewNavigation, AutoRangeFollowsItemsExceptThoseIgnoringBounds) {
    ViewBox* v = plot.view_box();
    // Without padding the ranges equal the data's bounds and can be compared exactly.
    v->set_auto_padding(0);
    v->enable_auto_range(Axis::X);
    v->enable_auto_range(Axis::Y);
    auto* c = plot.plot({0, 10}, {-1, 1}, QPen(RED));
    auto* far = new InfiniteLine(Orientation::Horizontal, 1000);
    // The second argument keeps the item out of the bounds; otherwise the line at 1000 and the
    // point at 500 would stretch the view.
    plot.add_item(far, true);
    auto* far_points = new ScatterItem();
    far_points->set_points({{500, 500, {}}});
    plot.add_item(far_points, true);
    EXPECT_EQ(v->x_range(), (Range{0, 10}));
    EXPECT_EQ(v->y_range(), (Range{-1, 1}));
    // The ranges follow the new data at once, without the event loop having to run.
    c->set_data(std::vector<double>{0, 20}, std::vector<double>{0, 3});
    EXPECT_EQ(v->x_range(), (Range{0, 20}));
    EXPECT_EQ(v->y_range(), (Range{0, 3}));
}

// One wheel notch is 120 units, or 15 degrees, and scales the span by 1.02 to the power -15, about
// 0.743. The span of 10 becomes about 7.43, while the data point under the pointer stays at the
// same pixel.
TEST_F(ViewNavigation, WheelZoomsAboutThePointerAndReportsTheUser) {
    ViewBox* v = plot.view_box();
    v->set_x_range(0, 10);
    v->set_y_range(0, 10);
    QSignalSpy manual(v, &ViewBox::range_changed_manually);
    const QPointF px = v->map_to_view({2, 3});
    QWheelEvent wheel(px, v->mapToGlobal(px), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(v, &wheel);
    EXPECT_NEAR(v->x_range().span(), 10 * std::pow(1.02, -15), 1e-9);
    const QPointF after = v->map_from_view(px);
    EXPECT_NEAR(after.x(), 2, 1e-9);
    EXPECT_NEAR(after.y(), 3, 1e-9);
    ASSERT_EQ(manual.count(), 1);
    EXPECT_EQ(manual[0][0].toBool(), true);
    EXPECT_EQ(manual[0][1].toBool(), true);

    // With the mouse switched off for y, sending the same event again must leave the y range
    // alone.
    v->set_mouse_enabled(true, false);
    const Range y_before = v->y_range();
    QApplication::sendEvent(v, &wheel);
    EXPECT_EQ(v->y_range(), y_before);
}

TEST_F(ViewNavigation, DragPansTheCanvasOrOneAxis) {
    ViewBox* v = plot.view_box();
    v->set_x_range(0, 10);
    v->set_y_range(0, 10);
    QSignalSpy manual(v, &ViewBox::range_changed_manually);
    const QPoint start = v->map_to_view({5, 5}).toPoint();
    // Read before the drag, as the expected shift is worked out from the scale in force when it
    // starts.
    const double px_per_x = v->transform().scale_x();
    QTest::mousePress(v, Qt::LeftButton, {}, start);
    QTest::mouseMove(v, start + QPoint(40, 0));
    QTest::mouseRelease(v, Qt::LeftButton, {}, start + QPoint(40, 0));
    // Dragging 40 pixels to the right carries the content along, so the lower end of the range
    // falls by 40 pixels' worth of data.
    EXPECT_NEAR(v->x_range().min, -40 / px_per_x, 1e-9);
    EXPECT_NEAR(v->y_range().min, 0, 1e-9);
    EXPECT_GE(manual.count(), 1);

    AxisItem* left = plot.axis(Edge::Left);
    const Range x_before = v->x_range();
    // The drag on the left axis goes 20 pixels across and 30 down. Just the downward part counts:
    // it raises the y range and leaves x as it was.
    QTest::mousePress(left, Qt::LeftButton, {}, QPoint(5, 50));
    QTest::mouseMove(left, QPoint(25, 80));
    QTest::mouseRelease(left, Qt::LeftButton, {}, QPoint(25, 80));
    EXPECT_EQ(v->x_range(), x_before);
    EXPECT_GT(v->y_range().min, 0.0);
}

TEST_F(ViewNavigation, ClicksReportDataPositionsAndRightClicksAskForAMenu) {
    ViewBox* v = plot.view_box();
    v->set_x_range(0, 10);
    v->set_y_range(0, 10);
    QSignalSpy clicked(v, &ViewBox::clicked);
    QSignalSpy menu(v, &ViewBox::context_menu_requested);
    const QPoint p = v->map_to_view({4, 6}).toPoint();
    QTest::mouseClick(v, Qt::LeftButton, {}, p);
    ASSERT_EQ(clicked.count(), 1);
    // The position was rounded to a whole pixel, so the data value may be off by half a pixel's
    // worth.
    EXPECT_NEAR(clicked[0][0].toPointF().x(), 4, 0.05);
    EXPECT_NEAR(clicked[0][0].toPointF().y(), 6, 0.05);
    EXPECT_EQ(menu.count(), 0);
    QTest::mouseClick(v, Qt::RightButton, {}, p);
    EXPECT_EQ(menu.count(), 1);
}

// The press lands on the line, so the line moves and the view must not pan. Moves may be reported
// several times during the drag, but its end is reported once.
TEST_F(ViewNavigation, MovableLineTakesTheDragInsteadOfTheView) {
    ViewBox* v = plot.view_box();
    v->set_x_range(0, 10);
    v->set_y_range(0, 10);
    auto* line = new InfiniteLine(Orientation::Vertical, 3);
    line->set_movable(true);
    line->set_hover_pen(QPen(Qt::yellow, 4));
    plot.add_item(line, true);
    QSignalSpy moved(line, &InfiniteLine::position_changed);
    QSignalSpy finished(line, &InfiniteLine::position_change_finished);
    const QPoint start = v->map_to_view({3, 5}).toPoint();
    QTest::mousePress(v, Qt::LeftButton, {}, start);
    QTest::mouseMove(v, v->map_to_view({6, 5}).toPoint());
    QTest::mouseRelease(v, Qt::LeftButton, {}, v->map_to_view({6, 5}).toPoint());
    EXPECT_NEAR(line->pos(), 6, 0.05);
    EXPECT_GE(moved.count(), 1);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(v->x_range(), (Range{0, 10}));

    // The bounds also hold for positions set by the program: 100 is brought back to 7.
    line->set_bounds(0, 7);
    line->set_pos(100);
    EXPECT_EQ(line->pos(), 7);
}

TEST_F(ViewNavigation, NamedItemsGetLegendRowsThatLeaveWithThem) {
    plot.set_legend(std::make_unique<LegendItem>());
    auto* a = plot.plot({0, 1}, {0, 1}, QPen(RED), "alpha");
    plot.plot({0, 1}, {1, 0}, QPen(GREEN), "beta");
    plot.plot({0, 1}, {1, 1}, QPen(GREEN));  // unnamed: no row
    ASSERT_EQ(plot.legend()->row_count(), 2u);
    EXPECT_EQ(plot.legend()->row(0).label.text, "alpha");
    const QRectF view = QRectF(QPointF(0, 0), plot.view_box()->size());
    // Goes from a row to its rectangle and back, so both functions must agree on the layout for
    // the same view.
    const auto hit = plot.legend()->row_at(plot.legend()->row_rect(1, view).center(), view);
    EXPECT_EQ(hit, std::optional<std::size_t>(1));
    // Rows close up when one leaves: "beta" moves from index 1 to 0.
    plot.remove_item(a);
    ASSERT_EQ(plot.legend()->row_count(), 1u);
    EXPECT_EQ(plot.legend()->row(0).label.text, "beta");
    // Nobody calls remove_item() here; the row must go merely because the item is destroyed.
    delete plot.view_box()->items().front();  // deleted by its owner
    EXPECT_EQ(plot.legend()->row_count(), 0u);
}

}  // namespace
}  // namespace kelvara::plot
