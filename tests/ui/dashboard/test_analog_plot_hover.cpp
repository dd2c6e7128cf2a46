// The time plot's hover read-out, legend gestures, curve highlight and click
// routing.
#include "plot_input.h"
#include "support/event_pump.h"
#include "support/non_finite.h"
#include "support/pixel_check.h"
#include "plot_test_data.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dashboard/widgets/time_plot/nearest_point.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/line_items.h"
#include "ui/plot/marker_items.h"
#include "ui/plot/plot_widget.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <vector>

namespace kelvara::ui {
namespace {

namespace in = test_input;
using kelvara::testing::NaN;
using plot_test_data::arr;

using plot_test_data::colored;

// A time halfway between two points goes to the earlier one: 1.5 gives index 0, and 3.0, between
// 2.0 and 4.0, gives index 1. Times outside the series give its first or last index.
TEST(NearestPoint, SortedSearchTable) {
    const std::vector<double> t{1.0, 2.0, 4.0};
    struct Case {
        double x;
        std::size_t want;
    };
    const Case cases[] = {{-5, 0}, {1.0, 0}, {1.4, 0}, {1.5, 0}, {1.6, 1}, {3.0, 1}, {3.5, 2}, {9, 2}};
    for (const Case& c : cases) EXPECT_EQ(nearest_index(t, c.x), c.want) << c.x;
    // With a single point there are no neighbours to compare, and index 0 is the one possible
    // answer.
    EXPECT_EQ(nearest_index(std::vector<double>{7.0}, 0.0), 0u);
}

// Recorded series draw exactly the points handed over, so the drawn points
// are known.
class HoverTest : public ::testing::Test {
protected:
    HoverTest() {
        w.resize(640, 400);
        w.show();
        // The last sample is NaN, a break in the curve, so that hovering near t = 3 finds a point
        // without a value.
        w.show_static("a", "alpha", colored("#ff0000"), arr({1.0, 2.0, 3.0}), arr({10.0, 20.0, NaN}));
        w.show_static("b", "beta", colored("#00ff00"), arr({1.0, 2.0, 3.0}), arr({-1.0, -2.0, -3.0}));
    }
    QString row(std::size_t i) const { return w.legend()->row(i).label.text; }
    // The circles' values in drawing order, "a" before "b". A curve without a circle leaves no gap
    // in the list, so the tests compare its length as well.
    std::vector<double> circle_ys() const {
        std::vector<double> ys;
        for (const auto& p : w.hover().circles()->points()) ys.push_back(p.y);
        return ys;
    }
    QPointF px_of(double x, double y) const { return w.view_box()->map_to_view(QPointF(x, y)); }
    AnalogPlotWidget w;
};

TEST_F(HoverTest, ReadOutTakesTheNearestDrawnPointOfEachCurve) {
    struct Case {
        double x;
        std::optional<double> a, b;
        std::vector<double> circles;
    };
    const Case cases[] = {
        {1.5, 10.0, -1.0, {10.0, -1.0}},     // a tie goes to the earlier point
        {0.0, 10.0, -1.0, {10.0, -1.0}},     // before the first
        {1.6, 20.0, -2.0, {20.0, -2.0}},
        {9.0, std::nullopt, -3.0, {-3.0}},  // a break: no value, no circle
    };
    for (const Case& c : cases) {
        w.show_hover_at(c.x);
        EXPECT_EQ(w.hover().value("a"), c.a) << c.x;
        EXPECT_EQ(w.hover().value("b"), c.b) << c.x;
        EXPECT_EQ(circle_ys(), c.circles) << c.x;
        EXPECT_TRUE(w.hover().line()->is_visible());
        // The line stands at the requested time itself; it does not snap to the point whose value
        // is read.
        EXPECT_EQ(w.hover().line()->pos(), c.x);
    }
    // Past the end of both series the time row still shows the requested time, while the values
    // come from the last points.
    w.show_hover_at(12.5);
    EXPECT_EQ(row(0), "t: 12.5000 s");
    EXPECT_EQ(row(1), "alpha");  // NaN: the name alone
    EXPECT_EQ(row(2), "beta = -3");
    w.show_hover_at(1.0);
    EXPECT_EQ(row(1), "alpha = 10");

    w.clear_hover();
    EXPECT_FALSE(w.hover().line()->is_visible());
    EXPECT_TRUE(w.hover().circles()->points().empty());
    EXPECT_EQ(row(0), "t: --");
    EXPECT_EQ(row(1), "alpha");
    // The last position shown was 1.0, and it outlives the clearing.
    EXPECT_EQ(w.hover().export_position(), 1.0);  // kept for the image export
}

TEST_F(HoverTest, HiddenCurvesKeepTheirValueButLoseTheCircleAndTimeOnlyShowsNoValues) {
    // By default the legend lists visible curves only. Listing them all keeps a row for "b" once
    // it is hidden, so that its value can be read.
    w.set_legend_settings(w.legend_settings().with(LegendCurveMode::ALL));
    w.set_channel_visible("b", false);
    w.show_hover_at(2.0);
    EXPECT_EQ(circle_ys(), (std::vector<double>{20.0}));
    EXPECT_EQ(row(2), "beta = -2");

    w.set_legend_settings(w.legend_settings().with(LegendCursorMode::TIME));
    // The same instant is hovered again after the mode change, so the missing values are due to
    // the mode and not to a cleared hover.
    w.show_hover_at(2.0);
    EXPECT_EQ(row(1), "alpha");
    EXPECT_EQ(row(2), "beta");
    EXPECT_EQ(row(0), "t: 2.0000 s");
}

TEST_F(HoverTest, PointerMovesAnnounceTheTimeAndLeavingClearsIt) {
    QSignalSpy times(&w, &AnalogPlotWidget::cursor_time_changed);
    const QPointF at = px_of(2.0, 0.0);
    // The signal is emitted directly, which makes the test independent of how mouse events are
    // delivered or gathered up.
    emit w.view_box()->mouse_moved(at);
    ASSERT_EQ(times.count(), 1);
    EXPECT_NEAR(times.last().at(0).value<std::optional<double>>().value(), 2.0, 0.05);
    EXPECT_TRUE(w.hover_position());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w.view_box(), &leave);
    ASSERT_EQ(times.count(), 2);
    // Leaving is announced as well, with an empty time, so that listeners know to clear their own
    // read-outs.
    EXPECT_FALSE(times.last().at(0).value<std::optional<double>>());
    EXPECT_FALSE(w.hover().line()->is_visible());

    // A pushed time draws the read-out without announcing it.
    w.set_synced_cursor(3.0);
    EXPECT_EQ(w.hover_position(), 3.0);
    w.set_synced_cursor(std::nullopt);
    EXPECT_FALSE(w.hover_position());
    // Still the two signals from before. If a pushed time were announced in turn, linked plots
    // would send it back and forth.
    EXPECT_EQ(times.count(), 2);
}

// A click in open space hands a zoomed live plot back to following; the view
// then moves under the still pointer, and the read-out must read the time
// now under it, not stay on the time of the last move while its circles
// slide to the left edge.
TEST(HoverLive, AStillPointerReadsTheTimeUnderItWhileAResumedFollowMovesTheView) {
    // The test works through a fixed order: follow, zoom out of following, rest the pointer, click
    // to resume, then feed new data under the still pointer.
    AnalogPlotWidget w;
    w.resize(640, 400);
    w.show();
    w.add_channel("ramp", "ramp", colored("#ff0000"));
    std::vector<double> t;
    std::vector<double> v;
    // Samples start at 1000 + x while the value is x. The plot's time axis counts from the first
    // sample, so the value read equals the time shown, which the checks further down rely on.
    const auto feed = [&](double from, double to) {
        t.clear();
        v.clear();
        for (double x = from; x < to; x += 0.01) {
            t.push_back(1000.0 + x);
            v.push_back(x);
        }
        w.on_samples("ramp", arr(t), arr(v));
        w.refresh();
    };
    feed(0.0, 20.0);
    // Starts following with a window of 10 s at the end of the 20 s of data.
    w.begin_follow(10.0);
    ASSERT_TRUE(w.following());

    LiveViewBox* view = w.view_box();
    const QPointF centre(view->width() / 2.0, view->height() / 2.0);
    // One notch of the wheel is 120 units.
    in::wheel(view, centre, 120);  // zoom in: the plot stops following
    ASSERT_FALSE(w.following());
    QSignalSpy times(&w, &AnalogPlotWidget::cursor_time_changed);
    const QPointF rest(view->width() * 0.75, view->height() / 2.0);
    in::move(view, rest);
    // The hover may be updated from the event loop rather than within the call, so events are
    // pumped until it is there.
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return w.hover_position().has_value(); }));
    in::click(view, rest);
    // Following resumes some time after the click, hence the wait; going on too early would feed
    // data to a view that stands still.
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return w.following(); }));
    const double before = *w.hover_position();

    feed(20.0, 30.0);  // ten seconds later the view has moved on
    const double under = view->map_from_view(rest).x();
    // Makes sure that the view really moved. Otherwise the old time would still be the right one,
    // and the checks below would pass for no reason.
    ASSERT_GT(under, before + 5.0);
    ASSERT_TRUE(w.hover_position());
    // The pointer has not moved since, so this time can only come from mapping the resting pixel
    // again after the view moved.
    EXPECT_DOUBLE_EQ(*w.hover_position(), under);
    EXPECT_EQ(w.time_row_text(), QStringLiteral("t: ") + QString::number(under, 'f', 4) + QStringLiteral(" s"));
    ASSERT_EQ(w.hover().circles()->points().size(), 1u);
    // Samples are 0.01 s apart, so the nearest one is about 0.005 s away at most, and 0.05 leaves
    // ample room.
    EXPECT_NEAR(w.hover().circles()->points().front().x, under, 0.05) << "the circle sits under the pointer";
    EXPECT_NEAR(*w.hover().value("ramp"), under, 0.05);
    ASSERT_GE(times.count(), 1);
    EXPECT_DOUBLE_EQ(times.last().at(0).value<std::optional<double>>().value(), under) << "linked plots follow";

    // A time pushed by a linked plot stays where it was put.
    w.set_synced_cursor(under - 1.0);
    feed(30.0, 31.0);
    EXPECT_DOUBLE_EQ(*w.hover_position(), under - 1.0);
}

TEST(HoverEmptyPlot, MovesOverAPlotWithoutCurvesAnnounceNothingShown) {
    AnalogPlotWidget w;
    w.resize(400, 300);
    w.show();
    QSignalSpy times(&w, &AnalogPlotWidget::cursor_time_changed);
    emit w.view_box()->mouse_moved(QPointF(100, 100));
    emit w.view_box()->mouse_moved(QPointF(120, 100));
    // Both moves are announced, but with an empty time, since without curves there is no read-out
    // to share.
    ASSERT_EQ(times.count(), 2);
    EXPECT_FALSE(times.last().at(0).value<std::optional<double>>());
    EXPECT_FALSE(w.hover().line()->is_visible());
}

TEST_F(HoverTest, HoverLineAndCirclesArePainted) {
    // Both ranges are fixed so that the pixel positions worked out below hold in the grabbed
    // image.
    w.set_x_range(0, 4);
    w.view_box()->set_y_range(-25, 25);
    w.show_hover_at(2.0);
    const QImage img = kelvara::testing::grab_image(w);
    const QPointF origin = w.plot()->view_rect().topLeft();
    const QPoint line = (origin + px_of(2.0, 5.0)).toPoint();
    // The dashed line in the axis colour somewhere near x = 2 on that row band.
    EXPECT_TRUE(kelvara::testing::any_pixel_near(img, QRect(line - QPoint(1, 6), QSize(3, 12)), QColor("#c8c8c8"), 20));
    // The circle around a's point (2, 20) is drawn in a's colour 6 px off it.
    const QPoint point = (origin + px_of(2.0, 20.0)).toPoint();
    // The patch lies 4 to 7 px to the right of the point. The curve of "a" ends there, as its next
    // sample is NaN, so red in this place can come only from the circle; the same patch is checked
    // again after clearing.
    EXPECT_TRUE(kelvara::testing::any_pixel_near(img, QRect(point + QPoint(4, -3), QSize(4, 6)), QColor("#ff0000"), 40));
    w.clear_hover();
    const QImage cleared = kelvara::testing::grab_image(w);
    EXPECT_FALSE(
        kelvara::testing::any_pixel_near(cleared, QRect(point + QPoint(4, -3), QSize(4, 6)), QColor("#ff0000"), 40));
}

// ---- legend gestures -------------------------------------------------------

class LegendGestureTest : public HoverTest {
protected:
    // Legend rectangles are worked out against the view box's own rectangle, so these centres can
    // be passed straight to in::click().
    QPointF icon_of(std::size_t r) const { return w.legend()->sample_rect(r, view()).center(); }
    QPointF name_of(std::size_t r) const { return w.legend()->label_rect(r, view()).center(); }
    QRectF view() const { return QRectF(w.view_box()->rect()); }
};

TEST_F(LegendGestureTest, IconsToggleCurvesNamesHighlightAndDoubleClicksConfigure) {
    // With hidden curves listed, the row of "a" stays in place after the first click, and the
    // second click can hit the same icon again.
    w.set_legend_settings(w.legend_settings().with(LegendCurveMode::ALL));
    QSignalSpy configure(&w, &AnalogPlotWidget::configure_requested);
    QSignalSpy menu(&w, &AnalogPlotWidget::legend_menu_requested);
    in::click(w.view_box(), icon_of(1));
    EXPECT_FALSE(w.is_channel_visible("a"));
    in::click(w.view_box(), icon_of(1));
    EXPECT_TRUE(w.is_channel_visible("a"));
    in::click(w.view_box(), icon_of(1), Qt::RightButton);  // not a toggle
    EXPECT_TRUE(w.is_channel_visible("a"));

    // On a name the right button highlights just as the left one does, unlike on an icon, where it
    // does nothing to the curve.
    in::click(w.view_box(), name_of(2), Qt::RightButton);
    EXPECT_EQ(w.highlighted(), "b");
    EXPECT_TRUE(w.legend()->row(2).label.bold);
    // One highlight at a time: choosing "a" takes it from "b", whose row loses its bold face.
    in::click(w.view_box(), name_of(1));
    EXPECT_EQ(w.highlighted(), "a");
    EXPECT_FALSE(w.legend()->row(2).label.bold);

    // Row 0 has no curve to toggle, so its icon asks for the legend menu instead.
    in::click(w.view_box(), icon_of(0));
    EXPECT_EQ(menu.count(), 1);
    EXPECT_EQ(configure.count(), 0);
    // The box's top-left corner, left of the names and above the glyph.
    const QPointF empty_part = w.legend()->geometry(view()).topLeft() + QPointF(1, 1);
    // A double click on the canvas would place a cursor. On the legend box it must be taken as a
    // wish to configure and go no further.
    in::double_click(w.view_box(), empty_part);
    EXPECT_EQ(configure.count(), 1);
    EXPECT_TRUE(w.cursors().model().is_empty());  // no cursor placed from the legend
}

// ---- clicks on the canvas ----------------------------------------------------

TEST_F(HoverTest, ClickRadiusTable) {
    w.set_x_range(0, 4);
    w.view_box()->set_y_range(-25, 25);
    const QPointF point = px_of(2.0, 20.0);
    struct Case {
        double dy_px;
        std::optional<QString> hit;
    };
    // The offsets run straight down from a drawn point, so dy_px is the distance to it. The limit
    // itself is excluded: 11.9 px still hits and 12 px does not.
    const Case cases[] = {{0, "a"}, {11, "a"}, {11.9, "a"}, {12, std::nullopt}, {30, std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(w.curve_near(point + QPointF(0, c.dy_px)), c.hit) << c.dy_px;
    w.set_channel_visible("a", false);
    EXPECT_EQ(w.curve_near(point), std::nullopt);  // hidden curves are not selectable
}

TEST_F(HoverTest, AClickNearACurveTogglesItsHighlightAndWidensItsPen) {
    w.set_x_range(0, 4);
    w.view_box()->set_y_range(-25, 25);
    // The normal width is read from the curve, so the test checks the 3 px added by the highlight
    // without fixing the base width.
    const double width = w.curve("a")->pen().widthF();
    // 8 px below the point is well within the 12 px radius, but not on the point itself.
    const QPointF near = px_of(2.0, 20.0) + QPointF(0, 8);
    in::click(w.view_box(), near);
    EXPECT_EQ(w.highlighted(), "a");
    EXPECT_EQ(w.curve("a")->pen().widthF(), width + 3);
    in::click(w.view_box(), near);
    EXPECT_EQ(w.highlighted(), std::nullopt);
    EXPECT_EQ(w.curve("a")->pen().widthF(), width);
    // A restyle re-creates the curve with the highlight kept.
    w.toggle_highlight("a");
    w.update_channel("a", "alpha", colored("#ff8800"));
    // The curve is looked up anew for each check because the restyle replaces the object; a
    // pointer kept from before would dangle.
    EXPECT_EQ(w.curve("a")->pen().widthF(), width + 3);
    w.remove_channel("a");
    // A highlight must not outlive its channel, or it would refer to a curve that is gone.
    EXPECT_EQ(w.highlighted(), std::nullopt);
}

}  // namespace
}  // namespace kelvara::ui
