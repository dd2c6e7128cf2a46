/*
 * Checks the compact legend's layout and the pixels of its two sample glyphs. Geometry is asked
 * for against a fixed 400 by 300 view and compared with font metrics, so the expected row height
 * follows the font in use. Glyphs are painted into a small black image by paint_sample() and
 * probed at single pixels.
 */
#include "support/pixel_check.h"
#include "ui/dashboard/widgets/common/compact_legend.h"
#include "ui/plot/plot_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <stdexcept>

namespace kelvara::ui {
namespace {

TEST(CompactLegend, RowsAreAsTallAsTheirTextInsideAThreePixelInset) {
    plot::PlotWidget plot;
    plot.resize(400, 300);
    auto* legend = plot.set_legend(std::make_unique<CompactLegend>());
    // Goes through the plot rather than the legend, so the zero label margin is also checked on a
    // row the test did not add itself.
    plot.plot({0, 1}, {0, 1}, QPen(Qt::red), "a.first");   // row added by the plot itself
    legend->add_item(std::make_unique<LegendMenuSample>([] { return QColor(Qt::white); }), QString());
    const QRectF view(0, 0, 400, 300);
    const double text_h = QFontMetricsF(QApplication::font()).height();
    ASSERT_EQ(legend->row_count(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(legend->row(i).label.margin, 0.0);
        EXPECT_DOUBLE_EQ(legend->row_rect(i, view).height(), std::max(text_h, LEGEND_SAMPLE_HEIGHT));
    }
    const QRectF box = legend->geometry(view);
    EXPECT_EQ(box.topLeft(), QPointF(10, 10));
    EXPECT_DOUBLE_EQ(legend->row_rect(0, view).top() - box.top(), CompactLegend::MARGIN);
    EXPECT_DOUBLE_EQ(legend->sample_rect(0, view).height(), LEGEND_SAMPLE_HEIGHT);

    // A stock legend with a one-letter label serves as the yardstick: its row must come out
    // taller.
    plot::LegendItem stock;
    stock.add_item(std::make_unique<plot::LegendSample>(nullptr), QStringLiteral("x"));
    EXPECT_GT(stock.row_rect(0, view).height(), legend->row_rect(0, view).height());
}

// The black background makes unpainted pixels recognisable, and 20 by 14 leaves room to the right
// of the 13 pixel wide menu glyph.
QImage paint_sample(plot::LegendSample& s) {
    QImage img(20, 14, QImage::Format_ARGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    s.paint(p);
    return img;
}

TEST(CurveSample, HiddenCurveShowsTheEyeWithinItsRow) {
    plot::CurveItem curve;
    curve.set_pen(QPen(QColor(255, 0, 0), 1));
    CurveSample sample(&curve);
    const QImage shown = paint_sample(sample);
    EXPECT_TRUE(testing::pixel_near(shown, {10, 7}, QColor(255, 0, 0)));  // stock line centred in the row
    curve.set_visible(false);
    ASSERT_TRUE(invisible_eye_icon());
    EXPECT_EQ(invisible_eye_icon()->size(), QSize(14, 14));
    const QImage hidden = paint_sample(sample);
    // No trace of the red line may remain: the eye replaces it and is not drawn over it.
    EXPECT_FALSE(testing::any_pixel_near(hidden, QRect(0, 0, 20, 14), QColor(255, 0, 0), 60));
    EXPECT_TRUE(testing::pixel_near(hidden, {0, 7}, Qt::black));   // the eye starts at x = 1
    EXPECT_FALSE(testing::pixel_near(hidden, {8, 7}, Qt::black));
}

TEST(LegendMenuSample, ThreeLinesInTheThemeColourOrNothingWhenTheColourFails) {
    QColor colour(0, 255, 0);
    LegendMenuSample glyph([&] { return colour; });
    EXPECT_EQ(glyph.bounding_rect(), QRectF(0, 0, 13, 14));
    const QImage img = paint_sample(glyph);
    for (int y : {4, 7, 10}) {
        EXPECT_TRUE(testing::pixel_near(img, {2, y}, colour)) << y;
        EXPECT_TRUE(testing::pixel_near(img, {10, y}, colour)) << y;
        // The pixel below each line must stay black, which proves three separate strokes and not
        // one filled block.
        EXPECT_TRUE(testing::pixel_near(img, {6, y + 1}, Qt::black)) << y;
    }
    EXPECT_TRUE(testing::pixel_near(img, {11, 4}, Qt::black));
    colour = QColor(0, 0, 255);  // follows the colour without a rebuild
    EXPECT_TRUE(testing::pixel_near(paint_sample(glyph), {5, 7}, colour));

    // The exception from the colour callback must not leave paint(), and nothing may be drawn.
    LegendMenuSample failing([]() -> QColor { throw std::runtime_error("gone"); });
    const QImage blank = paint_sample(failing);
    EXPECT_FALSE(testing::any_pixel_near(blank, QRect(0, 0, 20, 14), QColor(255, 255, 255), 200));
}

}  // namespace
}  // namespace kelvara::ui
