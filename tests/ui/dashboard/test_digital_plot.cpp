// The Digital Plot widget on its own: membership and samples, review, the
// pixels it paints (nothing before a member's first sample, dense numbers as
// one shaded bar, step lines), the columns, follow, the wheel zoom through
// real wheel events, drag-pan, hover, and the rows' selection and moves.
#include "digital_plot_fixture.h"
#include "support/event_pump.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/widgets/common/axis_menu.h"
#include "ui/dashboard/widgets/common/outside_press_guard.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_constants.h"
#include "ui/dashboard/widgets/instrument_sequences.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace kelvara::ui {
namespace {

using digital_test::arr;
using digital_test::colored;
using digital_test::Plot;

// The thresholds leave room for smoothed edges while still rejecting the white background and the
// pale fill that tinted() looks for.
bool reddish(QRgb c) { return qRed(c) > 200 && qGreen(c) < 120 && qBlue(c) < 120; }
// Matches a pale red fill: green and blue must lie strictly between 140 and 220, which excludes
// white at 255 as well as the full red of an outline.
bool tinted(QRgb c) { return qRed(c) > 230 && qGreen(c) > 140 && qGreen(c) < 220 && qBlue(c) > 140 && qBlue(c) < 220; }

// A pointer move with no button held.
void hover(QWidget& w, QPointF at) {
    // sendEvent delivers the event before it returns, so a test can check the widget's state on
    // the next line.
    QMouseEvent e(QEvent::MouseMove, at, w.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// A delta of 120 is one notch of an ordinary wheel, positive when turned away from the user. The
// pixel delta stays empty, so the widget has to work from the angle.
void wheel(QWidget& w, QPointF at, int delta) {
    QWheelEvent e(at, w.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(&w, &e);
}

// Linked plots of one dashboard start their time areas at one edge. The
// Digital Plot's value column appears with its first values, moving its edge:
// the time plot above it follows, or the same instant sits at two places.
TEST(DigitalPlotAlignment, ALinkedPlotAboveFollowsWhenTheValueColumnAppears) {
    QMainWindow window;
    auto* area = new DashboardArea;
    window.setCentralWidget(area);
    window.resize(900, 600);
    auto* plot = new AnalogPlotWidget;
    plot->add_channel("a", "a", {});
    auto* digital = new DigitalPlotWidget;
    digital->add_channel("b", "b", {});
    InstrumentDock* top = area->add_instrument("p", "Plot", "plot", plot);
    InstrumentDock* below = area->add_instrument("d", "Digital", "digital", digital, false);
    area->place_instrument(below, top, QStringLiteral("bottom"));
    window.show();
    // The comparison below needs real positions, which exist once the window is shown and laid
    // out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    plot->set_synchronized(true);
    digital->set_synchronized(true);
    // Both edges are converted to the dashboard area's coordinates, since each widget measures
    // from its own corner. The tick comes first so that the digital plot has processed its pending
    // samples before it is measured.
    const auto edges_meet = [&] {
        digital->tick();
        const int plot_left = plot->view_box()->mapTo(area, QPoint(0, 0)).x();
        const int digital_left = digital->mapTo(area, QPoint(digital->timeline_left(), 0)).x();
        return plot_left == digital_left;
    };
    // The edges must already agree before the samples arrive; otherwise the final check could pass
    // without the value column having moved anything.
    ASSERT_TRUE(kelvara::testing::pump_until(edges_meet));
    const int before = digital->natural_timeline_left();

    // A six-digit value gives the new column a clear width, and the following tick turns the
    // samples into a changed left edge.
    digital->on_samples("b", arr({0, 1}), arr({123456, 7}));
    digital->tick();
    ASSERT_GT(digital->natural_timeline_left(), before) << "the value column came with the values";
    // The upper plot adjusts through the event loop, so the edges are polled until they meet
    // rather than compared once.
    EXPECT_TRUE(kelvara::testing::pump_until(edges_meet));
}

// Adding a member that is already there acts as an update of label and colour, whereas removing it
// discards its samples and row settings. Most checks below tell these two paths apart.
TEST(DigitalPlot, MembershipKeepsSamplesAndColoursAndIgnoresStrangers) {
    DigitalPlotWidget w;
    w.add_channel("a", "alpha", {});
    const std::string first = w.member_style("a")->color;
    EXPECT_FALSE(first.empty()) << "an empty colour takes the next palette colour";
    w.on_samples("a", arr({0, 1}), arr({0, 1}));
    w.add_channel("a", "alpha2", colored("#123456"));
    EXPECT_EQ(w.label_of("a"), "alpha2");
    EXPECT_EQ(w.member_style("a")->color, "#123456");
    EXPECT_EQ(w.buffer("a")->size(), 2u) << "adding an existing member keeps its samples";
    w.update_channel("a", "alpha", {});
    EXPECT_EQ(w.member_style("a")->color, "#123456") << "an empty colour keeps the previous one";

    // Gives the member settings that differ from the defaults, so that the removal has something
    // to discard.
    w.set_digital_config("a", {DigitalRepresentation::NUMERIC, DigitalDisplayMode::TEXT, 30});
    w.set_value_aliases("a", {{1, "on"}});
    w.remove_channel("a");
    w.add_channel("a", "alpha", {});
    EXPECT_TRUE(w.digital_config_for("a").is_default()) << "a member added again starts afresh";
    EXPECT_FALSE(w.channel_history("a")) << "and with no samples";
    // A new stay begins without a recorded break, so the time between removal and return is not
    // treated as a gap in the data.
    w.on_samples("a", arr({2}), arr({1}));
    const auto history = w.channel_history("a");
    ASSERT_TRUE(history);
    EXPECT_TRUE(history->break_times.empty());

    // Clears the pending changes from the steps above, so that a dirty flag after the next call
    // could come from the stranger's samples alone.
    w.tick();
    ASSERT_FALSE(w.dirty());
    w.on_samples("nobody", arr({1}), arr({1}));
    EXPECT_FALSE(w.dirty()) << "samples of a non-member change nothing";

    w.add_channel("b", "b", {});
    w.add_channel("c", "c", {});
    // Ids that are not members are skipped, and members missing from the list follow at the end:
    // asking for c, zzz, a with members a, b, c gives c, a, b.
    w.set_order({"c", "zzz", "a"});
    EXPECT_EQ(w.ordered_ids(), (QStringList{"c", "a", "b"}));

    PlotTheme theme;
    // An unknown time format falls back to seconds instead of being stored as given.
    theme.time_format = "weird";
    w.apply_theme(theme);
    EXPECT_EQ(w.time_format(), "seconds");
}

// A digital row keeps only the samples where its value changed: another
// digital plot may take that history, a time plot (which joins its points)
// may not.
TEST(DigitalPlot, ItsHistoryOfChangesOnlyGoesToAnotherDigitalPlot) {
    DigitalPlotWidget holder;
    holder.add_channel("a", "a", {});
    // The value changes once after the first sample, so the repeated zeros at 1 and 2 are the
    // samples that a joined curve would be missing.
    holder.on_samples("a", arr({0, 1, 2, 3}), arr({0, 0, 0, 1}));
    const auto held = holder.channel_history("a");
    ASSERT_TRUE(held);
    EXPECT_FALSE(holder.keeps_every_sample());

    AnalogPlotWidget curve;
    // The last argument lists the instruments a new member may take its past from. The digital
    // plot is the single candidate, so the curve starts empty when that history is not suitable.
    add_live_member(curve, "a", "a", std::nullopt, {}, {&holder});
    EXPECT_FALSE(curve.channel_history("a")) << "a time plot would draw ramps between the changes";

    DigitalPlotWidget other;
    add_live_member(other, "a", "a", std::nullopt, {}, {&holder});
    const auto taken = other.channel_history("a");
    ASSERT_TRUE(taken);
    // Compares the times one by one, so the check holds whether the two plots share an array or
    // keep separate ones.
    EXPECT_EQ(std::vector<double>(taken->timestamps->begin(), taken->timestamps->end()),
              std::vector<double>(held->timestamps->begin(), held->timestamps->end()));
}

// Review replaces the live samples with a recording while the row settings stay. Those settings
// also outlive the end of review, unlike those of a member taken out with remove_channel().
TEST(DigitalPlot, ReviewKeepsRowConfigurationAndShowsTheExactSeries) {
    DigitalPlotWidget w;
    w.add_channel("a", "a", {});
    const DigitalMemberConfig config{DigitalRepresentation::STATE, DigitalDisplayMode::NUMERIC_TEXT, 40};
    w.set_digital_config("a", config);
    w.set_value_aliases("a", {{2, "two"}});
    w.on_samples("a", arr({0, 1}), arr({0, 1}));

    // The value at 12 repeats the 2 from 11 and is dropped, leaving 10, 11 and 13. The range still
    // comes from the full recording.
    w.show_static("a", "a", {}, arr({10, 11, 12, 13}), arr({1, 2, 2, 3}));
    EXPECT_TRUE(w.is_reviewing());
    EXPECT_EQ(w.x_range(), (std::pair{10.0, 13.0})) << "the range fits the recording";
    EXPECT_EQ(w.digital_config_for("a"), config);
    EXPECT_EQ(w.segment_text("a", 2.0), "2 (two)");
    const auto t = w.buffer("a")->times();
    // Every change and the last sample: the held value at any time is the recording's.
    EXPECT_EQ(std::vector<double>(t.begin(), t.end()), (std::vector<double>{10, 11, 13}));
    // If either call took effect the buffer would no longer hold the recording's three samples:
    // clearing would empty it and the backfill would bring in the time 20.
    w.clear_data();
    w.backfill_history("a", {arr({20}), arr({5}), {}});
    EXPECT_EQ(w.buffer("a")->size(), 3u) << "clear_data and backfill do nothing in review";

    // Leaving review removes the members too, so the live side has to add them again. Adding "a"
    // then finds its old config and aliases.
    w.exit_review();
    EXPECT_TRUE(w.channel_ids().isEmpty());
    EXPECT_TRUE(w.following());
    w.add_channel("a", "a", {});
    EXPECT_EQ(w.digital_config_for("a"), config);
    EXPECT_EQ(w.segment_text("a", 2.0), "2 (two)");
}

// The name column has a fixed minimum and maximum width, while the value column takes no room at
// all until there is a sample to show.
TEST(DigitalPlot, EmptyAndFirstSampleColumns) {
    Plot p;
    EXPECT_EQ(p.w.name_area_width(), NAME_AREA_MIN_WIDTH);
    EXPECT_EQ(p.w.value_area_width(), 0);
    const QImage empty = p.image();
    EXPECT_EQ(empty.pixel(3, 3), qRgb(255, 255, 255));

    p.add("a");
    EXPECT_EQ(p.w.value_area_width(), 0) << "no sample yet: no value column";
    p.samples("a", {0, 1}, {0, 1});
    const int value_w = p.w.value_area_width();
    EXPECT_GE(value_w, VALUE_AREA_MIN_WIDTH);
    // 0.5 lies between the samples at 0 and 1, so the row shows the earlier value. At 0.999 the
    // nearest sample would be the 1, yet the value is still 0, because a level holds until the
    // next sample.
    p.w.set_synced_cursor(0.5);
    EXPECT_EQ(p.w.value_area_width(), value_w) << "the hover never resizes a column";
    EXPECT_EQ(p.w.painted_value_text("a"), "0");
    p.w.set_synced_cursor(0.999);
    EXPECT_EQ(p.w.painted_value_text("a"), "0") << "the value held at the hover time, as the row draws it";

    // 200 wide letters would need far more than the limit, so the column stops at its maximum.
    p.w.add_channel("long", QString(200, QLatin1Char('W')), {});
    EXPECT_EQ(p.w.name_area_width(), NAME_AREA_MAX_WIDTH);
}

TEST(DigitalPlot, NothingIsDrawnLeftOfAMembersFirstSample) {
    Plot p;
    p.add("early", "#0000ff");
    p.add("late");
    // The first member fills the whole range so that the second one's empty left half is visible.
    // It is blue, which keeps its pixels out of the search for red.
    p.samples("early", {0, 2, 4, 6, 8, 10}, {1, 0, 1, 0, 1, 0});
    p.samples("late", {5, 6, 7, 8, 9, 10}, {1, 1, 1, 1, 1, 1});
    p.w.set_x_range(0, 10);
    const QImage img = p.image();
    const auto& rows = p.w.row_geometry();
    ASSERT_EQ(rows.size(), 2u);
    const RowPlacement& late = rows[1];
    // Rounded down because the line may begin partway through a pixel, and that pixel can already
    // be coloured.
    const int first_px = static_cast<int>(std::floor(p.w.x_to_pixel(5.0)));
    int red_right = 0;
    // Scans the late row's own band, starting one pixel inside the timeline so that its left
    // border is not examined.
    for (int y = late.top; y < late.top + late.height; ++y) {
        for (int x = p.w.timeline_left() + 1; x < img.width(); ++x) {
            if (!reddish(img.pixel(x, y))) continue;
            EXPECT_GE(x, first_px) << "a pixel of the late member left of its first sample at " << x << "," << y;
            ++red_right;
        }
    }
    // Without this count the loop above would also pass for a row that is not drawn at all.
    EXPECT_GT(red_right, 100) << "the row is drawn from its first sample on";
    // The high level of a boolean row sits on the band's top.
    const int mid_x = static_cast<int>(p.w.x_to_pixel(7.5));
    // The late member is constantly 1, so halfway through its samples the line must lie exactly
    // one padding below the top of its row.
    EXPECT_TRUE(reddish(img.pixel(mid_x, late.top + ROW_PADDING)));
}

// The same 2000 samples are painted at two zoom levels. What decides between fill and outline is
// the width of a segment in pixels, not the number of samples held.
TEST(DigitalPlot, DenseNumbersShowOneShadedBarThatZoomingOpensIntoSegments) {
    Plot p(90 + 500, 120);
    p.add("n");
    // Showing no text keeps letters out of the pixels examined below, and the 40 px height leaves
    // clear space between the two edges.
    p.w.set_digital_config("n", {DigitalRepresentation::NUMERIC, DigitalDisplayMode::NONE, 40});
    std::vector<double> t;
    std::vector<double> v;
    // One sample each 5 ms with alternating values means that a new segment starts at every
    // sample. Over 10 s on roughly 500 px, a segment is about a quarter of a pixel wide.
    for (int i = 0; i < 2000; ++i) {
        t.push_back(i * 0.005);
        v.push_back(i % 2);
    }
    p.samples("n", t, v);
    p.w.set_x_range(0, 10);
    const RowPlacement row = p.w.row_geometry()[0];
    const int mid = row.top + row.height / 2;
    QImage img = p.image();
    // Counts the filled pixels along the middle of the row, leaving out 2 px at either side. Nine
    // tenths is enough, so a few odd columns do not fail the test.
    int shaded = 0;
    const int left = p.w.timeline_left() + 2;
    for (int x = left; x < img.width() - 2; ++x) shaded += tinted(img.pixel(x, mid)) ? 1 : 0;
    EXPECT_GT(shaded, (img.width() - 2 - left) * 9 / 10) << "segments under 3 px merge into one busy fill";
    EXPECT_TRUE(reddish(img.pixel(img.width() / 2, row.top + ROW_PADDING))) << "edged on top";
    EXPECT_TRUE(reddish(img.pixel(img.width() / 2, row.top + row.height - ROW_PADDING))) << "and bottom";

    p.w.set_x_range(0, 0.05);  // ten segments of about 50 px
    img = p.image();
    shaded = 0;
    for (int x = left; x < img.width() - 2; ++x) shaded += tinted(img.pixel(x, mid)) ? 1 : 0;
    EXPECT_EQ(shaded, 0) << "wide segments are outlines, not fill";
    // A segment starts at 0.01 s. The point 12 px to its right and 6 px below the middle is well
    // inside a segment about 50 px wide, away from its outline, so the background must show there.
    const double seg_left = p.w.x_to_pixel(0.01);
    EXPECT_EQ(img.pixel(static_cast<int>(seg_left) + 12, row.top + row.height / 2 + 6), qRgb(255, 255, 255));
}

// One notch scales the visible span around the time under the pointer, which therefore stays at
// the same pixel. Opposite notches are reciprocal: 0.70016 times 1.42825 is 1 within rounding, so
// one in and one out restore the span. A zoom factor of 1.0 still zooms, just less than 1.2 does.
TEST(DigitalPlot, WheelZoomKeepsThePointerTimeWithTheExactFactors) {
    struct Case {
        double factor;
        int delta;
        double scale;
    };
    for (const Case c : {Case{1.2, 120, 0.70016}, Case{1.2, -120, 1.42825}, Case{1.0, 120, 0.74301},
                         Case{1.0, -120, 1.34587}}) {
        Plot p(90 + 500, 120);
        p.add("a");
        p.w.set_zoom_factor(c.factor);
        p.w.set_x_range(0, 10);
        const QPointF at(p.w.timeline_left() + 100, 10);
        // The time under the pointer has to be read before the event, since the zoom changes how
        // pixels map to times.
        const double t_c = p.w.pixel_to_x(at.x());
        QSignalSpy ranges(&p.w, &DigitalPlotWidget::x_range_changed);
        wheel(p.w, at, c.delta);
        // One notch must announce one new range, or linked plots would be told of intermediate
        // ones.
        ASSERT_EQ(ranges.count(), 1);
        const auto [lo, hi] = p.w.x_range();
        EXPECT_NEAR((hi - lo) / 10.0, c.scale, 5e-6) << c.factor << " " << c.delta;
        EXPECT_NEAR(p.w.pixel_to_x(at.x()), t_c, 1e-9);
        // Zooming counts as taking control of the range, so the plot stops following new samples.
        EXPECT_FALSE(p.w.following());
    }
    Plot p(90 + 500, 120);
    p.add("a");
    p.w.set_x_range(0, 10);
    // Keeps zooming out until the span stops growing at its upper limit. The next loop starts from
    // that widest span and zooms in until the lower limit of 0.0001 s holds.
    for (int i = 0; i < 1000; ++i) wheel(p.w, QPointF(p.w.timeline_left() + 50, 10), -120);
    EXPECT_NEAR(p.w.x_range().second - p.w.x_range().first, MAX_TIMELINE_SPAN_S, 1.0);
    for (int i = 0; i < 2000; ++i) wheel(p.w, QPointF(p.w.timeline_left() + 50, 10), 120);
    EXPECT_NEAR(p.w.x_range().second - p.w.x_range().first, 0.0001, 1e-12);
    // Over the name column without a scrollbar the wheel is not taken.
    const auto before = p.w.x_range();
    // The single row fits into the height, so there is nothing to scroll, and the wheel over the
    // names must not fall through to a zoom.
    wheel(p.w, QPointF(10, 10), 120);
    EXPECT_EQ(p.w.x_range(), before);
}

TEST(DigitalPlot, FollowDragPanAndHover) {
    Plot p(90 + 500, 120);
    p.add("a");
    std::vector<double> t;
    for (int i = 0; i <= 15; ++i) t.push_back(10.0 + i);
    p.samples("a", t, std::vector<double>(t.size(), 1.0));
    // A positive argument is the length of the followed window: the newest sample is at 25, so 10
    // s gives 15 to 25. Zero means the whole history, here 10 to 25.
    p.w.begin_follow(10.0);
    EXPECT_EQ(p.w.x_range(), (std::pair{15.0, 25.0}));
    p.w.begin_follow(0.0);
    EXPECT_EQ(p.w.x_range(), (std::pair{10.0, 25.0}));

    p.w.set_synchronized(true);
    // The sample at 26 is stored although the range stays put, which is why unlinking can jump to
    // 26 at once without another tick.
    p.samples("a", {26}, {0});
    p.w.tick();
    EXPECT_EQ(p.w.x_range(), (std::pair{10.0, 25.0})) << "a linked plot never moves by itself";
    p.w.set_synchronized(false);
    EXPECT_EQ(p.w.x_range(), (std::pair{10.0, 26.0})) << "unlinking snaps to the newest samples";

    // Sets the timeline to exactly 500 px, so that a range of 10 s makes 50 px per second and the
    // drag below can be worked out exactly.
    p.w.resize(p.w.timeline_left() + 500, 120);
    ASSERT_EQ(p.w.timeline_width(), 500);
    p.w.set_x_range(0, 10);
    const int x0 = p.w.timeline_left() + 200;
    // Dragging 100 px to the right is 2 s at this scale. The content moves with the pointer, so
    // earlier times come into view and 0 to 10 becomes -2 to 8.
    QTest::mousePress(&p.w, Qt::LeftButton, Qt::NoModifier, QPoint(x0, 10));
    QTest::mouseMove(&p.w, QPoint(x0 + 100, 10));
    QTest::mouseRelease(&p.w, Qt::LeftButton, Qt::NoModifier, QPoint(x0 + 100, 10));
    EXPECT_NEAR(p.w.x_range().first, -2.0, 1e-9);
    EXPECT_NEAR(p.w.x_range().second, 8.0, 1e-9);
    EXPECT_FALSE(p.w.following());
    p.samples("a", {30}, {1});
    p.w.tick();
    EXPECT_NEAR(p.w.x_range().first, -2.0, 1e-9) << "after a pan new samples no longer move the range";

    QSignalSpy cursor(&p.w, &DigitalPlotWidget::cursor_time_changed);
    // 250 px is the middle of the timeline, and the middle of -2 to 8 is 3.
    hover(p.w, QPointF(p.w.timeline_left() + 250, 10));
    ASSERT_TRUE(p.w.hover_time());
    EXPECT_NEAR(*p.w.hover_time(), 3.0, 1e-9);
    // The name column has no time under it, so entering it ends the hover. Together with the first
    // move this makes the two signals counted below.
    hover(p.w, QPointF(5, 10));
    EXPECT_FALSE(p.w.hover_time());
    ASSERT_EQ(cursor.count(), 2);
    EXPECT_FALSE(cursor.at(1).at(0).value<std::optional<double>>()) << "leaving the timeline emits one absent time";
    // A fresh spy counts just what the pushed time causes. Linked plots pass the cursor to one
    // another, and announcing a received time would send it back and forth.
    QSignalSpy quiet(&p.w, &DigitalPlotWidget::cursor_time_changed);
    p.w.set_synced_cursor(4.0);
    EXPECT_EQ(quiet.count(), 0) << "a pushed time is never announced again";
}

// Samples mark the plot as changed, and the repaint is requested at the next tick. A hundred
// batches thus cost one request, and the second tick finds nothing left to do.
TEST(DigitalPlot, ManySamplesInOneTickRepaintOnce) {
    DigitalPlotWidget w;
    w.add_channel("a", "a", {});
    w.tick();
    // Taken after a tick, so the request caused by adding the channel is already included in the
    // starting count.
    const int before = w.repaint_requests();
    for (int i = 0; i < 100; ++i) w.on_samples("a", arr({double(i)}), arr({double(i % 2)}));
    w.tick();
    w.tick();
    EXPECT_EQ(w.repaint_requests(), before + 1);
}

TEST(DigitalPlot, OverflowingRowsGetAScrollbarThatWidensTheMargin) {
    Plot p(400, 120);
    for (int i = 0; i < 10; ++i) p.add(QStringLiteral("m%1").arg(i));
    // Measured before the first image, while the margin does not yet contain the scrollbar.
    const int before = p.w.natural_timeline_left();
    p.image();
    EXPECT_FALSE(p.w.row_scrollbar()->isHidden());
    EXPECT_EQ(p.w.natural_timeline_left(), before + p.w.row_scrollbar()->sizeHint().width());
    // The time axis keeps its strip at the bottom of the widget however many rows there are; the
    // rows scroll above it.
    EXPECT_DOUBLE_EQ(p.w.axis_top(), 120 - TIME_AXIS_HEIGHT);
    // The same place does nothing when the rows fit. Here they overflow, so the wheel scrolls
    // them.
    wheel(p.w, QPointF(10, 10), -120);
    EXPECT_GT(p.w.row_scroll(), 0.0) << "the wheel over the names scrolls the rows";
}

// ---- rows ---------------------------------------------------------------------------------

struct Rows : Plot {
    // Five rows in 400 px leave enough height for each to be clicked without scrolling.
    Rows() : Plot(500, 400) {
        for (const char* id : {"a", "b", "c", "d", "e"}) add(id);
    }
    // Looks up the row's place at each call, because moves and folding shift it. The point at x =
    // 20 lies in the name column, where a press selects rows instead of panning the time. It
    // returns right after the click, which may change the rows being walked through, and an
    // unknown id fails the test rather than passing silently.
    void click(const QString& id, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        for (const RowPlacement& r : w.row_geometry()) {
            if (r.id == id.toStdString()) {
                QTest::mousePress(&w, Qt::LeftButton, mods, QPoint(20, r.top + r.height / 2));
                QTest::mouseRelease(&w, Qt::LeftButton, mods, QPoint(20, r.top + r.height / 2));
                return;
            }
        }
        ADD_FAILURE() << "no row " << id.toStdString();
    }
};

// Each selected row trades places with the unselected one above it: from a, b, c, d, e with b and
// d selected, b passes a and d passes c. The whole step sends one order signal.
TEST(DigitalPlotRows, MoveUpBubblesSelectedRowsAndStopsAtTheTop) {
    Rows r;
    r.click("b");
    r.click("d", Qt::ControlModifier);
    QSignalSpy order(&r.w, &DigitalPlotWidget::order_changed);
    r.w.move_selected(-1);
    EXPECT_EQ(r.w.ordered_ids(), (QStringList{"b", "a", "d", "c", "e"}));
    EXPECT_EQ(order.count(), 1);
    // A plain click replaces the selection, so the Shift click spans from here. The displayed
    // order is now b, a, and the span covers both, which form a block at the top.
    r.click("a");
    r.click("b", Qt::ShiftModifier);  // span from a to b in displayed order
    EXPECT_EQ(r.w.selected(), (std::set<std::string>{"a", "b"}));
    r.w.move_selected(-1);
    EXPECT_EQ(order.count(), 1) << "a block at the top stays and says nothing";
}

// A bus acts as one block in the order. Plain rows go past it or land beside it, and its members
// can change places just among themselves.
TEST(DigitalPlotRows, BusesMoveWholeAndTheirMembersStayInside) {
    Rows r;
    r.w.set_order({"a", "b", "c", "d", "e"});
    r.w.set_bus_groups({DigitalBusGroup{"s", "s", "struct", {"b", "c"}, std::nullopt}});
    // Buses start folded, which hides their members' rows. Loading a settings record that names
    // "s" as unfolded makes b and c available to click and drag.
    r.w.load_digital_settings(JsonValue(JsonValue::Object{{"bus_unfolded", JsonValue(JsonValue::Array{JsonValue("s")})}}));
    std::vector<std::string> ids;
    for (const RowPlacement& row : r.w.row_geometry()) ids.push_back(row.id);
    // The header takes a row of its own with the id "bus:s", although it is not a member and does
    // not appear in ordered_ids().
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "bus:s", "b", "c", "d", "e"}));

    r.click("d");
    r.w.move_selected(-1);
    EXPECT_EQ(r.w.ordered_ids(), (QStringList{"a", "d", "b", "c", "e"})) << "a plain row passes a whole bus";
    // b is the first member of its bus, so one step up would take it outside.
    r.click("b");
    r.w.move_selected(-1);
    EXPECT_EQ(r.w.ordered_ids(), (QStringList{"a", "d", "b", "c", "e"})) << "a bus member never leaves its bus";

    // A bus member dragged onto a row outside its bus finds no place.
    double y_of_e = 0;
    for (const RowPlacement& row : r.w.row_geometry()) {
        if (row.id == "e") y_of_e = row.top + row.height / 2.0;
    }
    EXPECT_FALSE(r.w.drop_target("b", y_of_e));
    // A plain row dropped on the lower half of the bus's first member lands after the whole bus.
    double y_low_b = 0;
    for (const RowPlacement& row : r.w.row_geometry()) {
        // Three quarters down the row means its lower half, which asks for a place after the row
        // and not before it.
        if (row.id == "b") y_low_b = row.top + row.height * 0.75;
    }
    const auto hint = r.w.drop_target("e", y_low_b);
    ASSERT_TRUE(hint);
    // The target is reported as the bus header, since a plain row cannot land between members;
    // true means after it.
    EXPECT_EQ(*hint, (std::pair<std::string, bool>{"bus:s", true}));

    // A real drag of the top row onto that place moves it after the bus.
    const RowPlacement top = r.w.row_geometry()[0];
    ASSERT_EQ(top.id, "a");
    const int y_a = top.top + top.height / 2;
    // The drag starts once the pointer has gone further than the system's drag distance, so a
    // first short move passes that limit and a second one goes to the target.
    QTest::mousePress(&r.w, Qt::LeftButton, Qt::NoModifier, QPoint(20, y_a));
    QTest::mouseMove(&r.w, QPoint(20, y_a + QApplication::startDragDistance() + 1));
    QTest::mouseMove(&r.w, QPoint(20, static_cast<int>(y_low_b)));
    EXPECT_TRUE(r.w.row_drag_active());
    ASSERT_TRUE(r.w.drop_hint());
    r.image();  // the drag look paints
    QTest::mouseRelease(&r.w, Qt::LeftButton, Qt::NoModifier, QPoint(20, static_cast<int>(y_low_b)));
    // Before the drop the order was a, d, b, c, e; a leaves the top and lands behind c, the last
    // member of the bus.
    EXPECT_EQ(r.w.ordered_ids(), (QStringList{"d", "b", "c", "a", "e"}));
    EXPECT_FALSE(r.w.row_drag_active());

    // A click on the header folds the bus and leaves the selection alone.
    const auto before = r.w.selected();
    for (const RowPlacement& row : r.w.row_geometry()) {
        if (row.id == "bus:s") {
            QTest::mouseClick(&r.w, Qt::LeftButton, Qt::NoModifier, QPoint(20, row.top + 5));
            // The click folds the bus and so changes the rows, which is why the loop must not go
            // on over them.
            break;
        }
    }
    EXPECT_TRUE(r.w.presentation().bus_folded("s"));
    EXPECT_EQ(r.w.selected(), before);
}

TEST(DigitalPlotRows, TheMenuActsOnTheRowUnderThePointerAndAnOutsidePressEndsTheSelection) {
    Rows r;
    r.w.show();
    QStringList entries;
    // Takes the place of showing the menu, which would wait for a user. It notes the entries'
    // texts and returns no action, as if the menu had been dismissed. The list is declared before
    // the hooks, so it outlives the function that writes to it.
    ScopedAxisMenuHooks hooks({[&](QMenu& menu, const QPoint&) -> QAction* {
                                   for (QAction* a : menu.actions()) entries << a->text();
                                   return nullptr;
                               },
                               {}});
    const RowPlacement c = r.w.row_geometry()[2];
    // Nothing is selected yet, so the event must first select the row under the pointer for the
    // menu to have a row to act on.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, c.top + 5), r.w.mapToGlobal(QPoint(20, c.top + 5)));
    QApplication::sendEvent(&r.w, &event);
    EXPECT_EQ(r.w.selected(), (std::set<std::string>{"c"}));
    EXPECT_TRUE(entries.contains("Reset name to original"));
    EXPECT_TRUE(entries.contains("Remove from this instrument"));

    // Builds the menu again for the current selection, to trigger an entry directly. The caller
    // owns it, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(r.w.make_row_menu());
    QSignalSpy removed(&r.w, &DigitalPlotWidget::remove_requested);
    for (QAction* a : menu->actions()) {
        if (a->text() == "Remove from this instrument") a->trigger();
    }
    // The plot asks for the removal through a signal that carries the member's id, once for the
    // one selected row.
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toString(), "c");

    // A separate window receives this press, so the plot gets no mouse event of its own and has to
    // notice presses outside itself to end the selection.
    QWidget elsewhere;
    elsewhere.show();
    QTest::mouseClick(&elsewhere, Qt::LeftButton);
    EXPECT_TRUE(r.w.selected().empty()) << "a press elsewhere ends the selection";
}

}  // namespace
}  // namespace kelvara::ui
