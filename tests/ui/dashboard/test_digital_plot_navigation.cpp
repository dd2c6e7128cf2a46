// The Digital Plot's time range under the wheel and a drag-pan.
#include "ui/dashboard/widgets/digital_plot/digital_plot_navigation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvara::ui {
namespace {

double span_of(const TimeRange& r) { return r.second - r.first; }

TEST(DigitalNavigation, OneNotchScalesTheSpanByTheExactFactors) {
    struct Case {
        double delta, factor, scale;
    };
    // The factor acts as an exponent, 0.74301 to the power 1.2 being about 0.7002, and opposite
    // notches are reciprocal: 0.70016 times 1.42825 is about 1.
    const Case cases[] = {
        {120, 1.2, 0.70016},  // away from the user: zoom in
        {-120, 1.2, 1.42825},
        {120, 1.0, 0.74301},
        {-120, 1.0, 1.34587},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.delta << " x" << c.factor);
        const auto r = wheel_zoom_range({0.0, 10.0}, 5.0, c.delta, c.factor);
        ASSERT_TRUE(r);
        // Half a unit of the fifth decimal, to which the expected scales are rounded.
        EXPECT_NEAR(span_of(*r) / 10.0, c.scale, 5e-6);
    }
}

TEST(DigitalNavigation, ZoomKeepsThePointerTimeInPlace) {
    const TimeRange range{2.0, 12.0};
    // Both edges are tried as well as inner points; 4.5 lies a quarter of the way into (2, 12) and
    // must stay there.
    for (double t_c : {2.0, 4.5, 11.0, 12.0}) {
        SCOPED_TRACE(t_c);
        const auto r = wheel_zoom_range(range, t_c, 240, 1.2);
        ASSERT_TRUE(r);
        const double f_before = (t_c - range.first) / span_of(range);
        const double f_after = (t_c - r->first) / span_of(*r);
        EXPECT_NEAR(f_after, f_before, 1e-12);
    }
}

TEST(DigitalNavigation, ZoomStopsAtTheSpanClampsAndReturnsWithoutDrift) {
    TimeRange r{0.0, 10.0};
    // The clamp is reached after about 71 notches, and later notches must still return a range,
    // since the result is dereferenced.
    for (int i = 0; i < 1000; ++i) r = *wheel_zoom_range(r, r.first + 0.3 * span_of(r), -120, 1.2);
    // Doubles near 1e12 are about 1.2e-4 apart, so the tolerance cannot be much tighter.
    EXPECT_NEAR(span_of(r), 1e12, 1e-3);
    EXPECT_TRUE(std::isfinite(r.first) && std::isfinite(r.second));

    r = {0.0, 10.0};
    for (int i = 0; i < 1000; ++i) r = *wheel_zoom_range(r, 5.0, 120, 1.2);
    EXPECT_NEAR(span_of(r), 1e-4, 1e-12);

    // Notches in and out alternate many times: the span comes back.
    r = {0.0, 10.0};
    for (int i = 0; i < 1000; ++i) {
        r = *wheel_zoom_range(r, 5.0, 120, 1.2);
        r = *wheel_zoom_range(r, 5.0, -120, 1.2);
    }
    EXPECT_NEAR(span_of(r), 10.0, 1e-9);
}

TEST(DigitalNavigation, NothingToZoom) {
    // An empty range, a reversed one and a zero wheel delta each give no range.
    EXPECT_FALSE(wheel_zoom_range({5.0, 5.0}, 5.0, 120, 1.2));
    EXPECT_FALSE(wheel_zoom_range({6.0, 5.0}, 5.0, 120, 1.2));
    EXPECT_FALSE(wheel_zoom_range({0.0, 10.0}, 5.0, 0, 1.2));
}

TEST(DigitalNavigation, PanAndPixelMapping) {
    // 100 px to the right on a 500 px timeline showing (0, 10).
    EXPECT_EQ(pan_range({0.0, 10.0}, 300, 400, 500), (TimeRange{-2.0, 8.0}));
    // Dragging 50 px to the left moves the range later by 50 * 10 / 500 = 1.
    EXPECT_EQ(pan_range({0.0, 10.0}, 300, 250, 500), (TimeRange{1.0, 11.0}));
    EXPECT_FALSE(pan_range({0.0, 10.0}, 300, 400, 0));

    // The timeline starts at pixel 100, so 150 maps to 50 / 500 * 10 = 1; with zero width the
    // range's start is returned.
    EXPECT_DOUBLE_EQ(pixel_to_x(150, {0.0, 10.0}, 100, 500), 1.0);
    EXPECT_DOUBLE_EQ(pixel_to_x(600, {0.0, 10.0}, 100, 500), 10.0);
    EXPECT_DOUBLE_EQ(pixel_to_x(600, {3.0, 10.0}, 100, 0), 3.0);
}

}  // namespace
}  // namespace kelvara::ui
