/*
 * Renders a themed plot to an image and checks its pixels, then checks that a colour bar takes its
 * labels from the levels of the linked image and that values map onto the ends of its colour
 * table.
 */
#include "support/pixel_check.h"
#include "ui/dashboard/widgets/common/compact_legend.h"
#include "ui/dashboard/widgets/common/plot_theme_colors.h"
#include "ui/plot/image_item.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace kelvara::ui {
namespace {

TEST(PlotThemeColors, CanvasGridAndLegendFollowTheTheme) {
    plot::PlotWidget plot;
    plot.resize(300, 200);
    plot.set_legend(std::make_unique<CompactLegend>());
    plot.plot({0, 1}, {0, 1}, QPen(Qt::red), "x");
    PlotTheme theme = light_plot_theme();
    theme.grid_visible = false;
    theme.legend_opacity = 250;  // clamped
    apply_plot_theme_colors(plot, theme);
    plot.show();
    QApplication::processEvents();
    const QImage img = testing::grab_image(plot);
    // Three pixels in from the corner avoids the edge, and the line from (0, 0) to (1, 1) does not
    // pass there, so the bare background shows.
    const QPoint corner = plot.view_rect().bottomRight().toPoint() - QPoint(3, 3);
    EXPECT_TRUE(testing::pixel_near(img, corner, QColor("#f5f5f5")));
    const QRectF legend = plot.legend()->geometry(QRectF(QPointF(0, 0), plot.view_box()->size()));
    // The legend's geometry is relative to the canvas, so the canvas origin is added to get image
    // coordinates.
    const QPoint inside = (legend.bottomRight() + plot.view_rect().topLeft() - QPointF(2, 2)).toPoint();
    EXPECT_TRUE(testing::pixel_near(img, inside, QColor("#ffffff")));
    EXPECT_EQ(plot.legend()->text_color(), QColor("#000000"));
    EXPECT_FALSE(plot.axis(plot::Edge::Bottom)->grid_visible());

    PlotTheme broken = theme;
    broken.background = "red";  // not #rrggbb: the canvas keeps its colour
    apply_plot_theme_colors(plot, broken);
    EXPECT_EQ(plot.view_box()->background(), QColor("#f5f5f5"));
    // One is a digit short, the other has the right length but a letter outside hex.
    EXPECT_FALSE(theme_color("#12345"));
    EXPECT_FALSE(theme_color("#12345g"));
}

TEST(ColorBar, FollowsTheImageLevelsAndLabelsThem) {
    plot::ImageItem image;
    plot::ColorBar bar;
    bar.resize(60, 200);
    bar.link(&image);
    // Set after the link, so the bar must follow the image.
    image.set_levels(-10, 30);
    std::vector<QString> texts;
    for (const auto& l : bar.tick_labels()) texts.push_back(l.text);
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(std::find(texts.begin(), texts.end(), QStringLiteral("0")), texts.end());
    // Values beyond the levels take the end colours, while NaN becomes fully transparent.
    EXPECT_EQ(plot::lut_color(image.lut(), -100, -10, 30), image.lut().front());
    EXPECT_EQ(plot::lut_color(image.lut(), 100, -10, 30), image.lut().back());
    EXPECT_EQ(qAlpha(plot::lut_color(image.lut(), std::nan(""), -10, 30)), 0);
}

}  // namespace
}  // namespace kelvara::ui
