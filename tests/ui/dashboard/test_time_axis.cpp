/*
 * Checks how a time axis turns the visible x range, the tick spacing and the display mode into
 * tick text and a unit label. Each test gets a fresh plot with the axis on its bottom edge,
 * changes the range or mode, then reads the axis back. Expected strings come mostly from the
 * shared format helpers, so these tests pin which precision and style the axis picks, not the
 * exact text.
 */
#include "ui/dashboard/widgets/common/time_axis.h"
#include "ui/dashboard/widgets/common/time_format.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace kelvara::ui {
namespace {

using plot::Edge;

struct TimeAxisTest : ::testing::Test {
    TimeAxisTest() : axis(new TimeAxis(Edge::Bottom)) {
        plot.set_axis(Edge::Bottom, axis);
        plot.resize(800, 300);
        plot.show();
        QApplication::processEvents();
    }
    // Reads the scale factor at call time, so set the range and mode before calling this.
    QStringList ticks(double spacing, std::vector<double> values) const {
        QStringList out;
        for (const auto& t : axis->tick_strings(values, axis->si_scale_factor(), spacing)) out << t;
        return out;
    }
    plot::PlotWidget plot;
    TimeAxis* axis;
};

TEST_F(TimeAxisTest, SecondsUnitFollowsTheVisibleSpan) {
    struct Case {
        double from;
        double to;
        const char* label;
    };
    // The last case shows that the span decides, not the magnitude: 3600 to 3610 spans 10 and
    // stays in "s", while 0 to 3600 gives "ks". A span of 5e-5 still reads "ms", not a smaller
    // unit.
    const Case cases[] = {{0, 0.5, "ms"}, {0, 5e-5, "ms"}, {0, 3600, "ks"}, {3600, 3610, "s"}};
    for (const auto& c : cases) {
        plot.view_box()->set_x_range(c.from, c.to);
        EXPECT_EQ(axis->label_string(), QString::fromUtf8(c.label)) << c.to;
    }
    plot.view_box()->set_x_range(0, 0.5);
    // In ms the factor is 1000, so 0.1 s prints as "100".
    EXPECT_EQ(ticks(0.1, {0.1, 0.2}), (QStringList{"100", "200"}));
}

TEST_F(TimeAxisTest, UnknownModeReadsAsSecondsAndOtherModesHideTheLabel) {
    axis->set_mode(QStringLiteral("fortnights"), std::nullopt);
    EXPECT_EQ(axis->mode(), "seconds");
    EXPECT_TRUE(axis->label_visible());
    plot.view_box()->set_x_range(0, 10);
    EXPECT_EQ(ticks(2, {2, 4}), (QStringList{"2", "4"}));
    axis->set_mode(QStringLiteral("hms"), std::nullopt);
    EXPECT_FALSE(axis->label_visible());
    EXPECT_EQ(axis->si_scale_factor(), 1.0);
}

TEST_F(TimeAxisTest, HmsDecimalsFollowTheSpacing) {
    axis->set_mode(QStringLiteral("hms"), std::nullopt);
    plot.view_box()->set_x_range(0, 10);
    // A 0.25 spacing asks for one decimal, a spacing of 2 for none.
    EXPECT_EQ(ticks(0.25, {1.25}), (QStringList{QString::fromStdString(format_hms(1.25, 1))}));
    EXPECT_EQ(ticks(2, {3662}), (QStringList{QString::fromStdString(format_hms(3662, 0))}));
}

TEST_F(TimeAxisTest, AbsoluteNeedsAnOriginAndWritesSecondsOnlyBelowThirtySeconds) {
    plot.view_box()->set_x_range(0, 20);
    axis->set_mode(QStringLiteral("absolute"), std::nullopt);
    // Setting the mode twice without an origin must still leave elapsed text, identical to hms.
    axis->set_mode(QStringLiteral("absolute"), std::nullopt);
    const QStringList elapsed = ticks(5, {5, 10});
    axis->set_mode(QStringLiteral("hms"), std::nullopt);
    EXPECT_EQ(ticks(5, {5, 10}), elapsed);

    axis->set_mode(QStringLiteral("absolute"), std::nullopt);
    const double origin = 1700000000.0;
    axis->set_origin(origin);
    EXPECT_EQ(ticks(5, {5, 10}), (QStringList{QString::fromStdString(format_absolute(origin + 5, 0, true)),
                                              QString::fromStdString(format_absolute(origin + 10, 0, true))}));
    EXPECT_EQ(ticks(0.5, {7.5}), (QStringList{QString::fromStdString(format_absolute(origin + 7.5, 1, true))}));
    // A span of exactly 30 already drops the seconds; the earlier span of 20 kept them.
    plot.view_box()->set_x_range(0, 30);
    EXPECT_EQ(ticks(5, {5}), (QStringList{QString::fromStdString(format_absolute(origin + 5, 0, false))}));
    EXPECT_NE(ticks(5, {5}), elapsed.mid(0, 1));
}

}  // namespace
}  // namespace kelvara::ui
