/*
 * Paints a widget in two known colours, grabs it as an image and holds the pixel helpers to those
 * colours.
 */
#include "support/pixel_check.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

namespace {

class TwoColourWidget : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(10, 20, 30));
        p.fillRect(QRect(0, 0, width() / 2, height()), QColor(200, 100, 50));
    }
};

}  // namespace

TEST(PixelCheck, ReadsKnownPlacesOfAGrab) {
    TwoColourWidget w;
    w.resize(40, 20);
    const QImage img = kelvara::testing::grab_image(w);
    ASSERT_EQ(img.size(), QSize(40, 20));
    EXPECT_TRUE(kelvara::testing::pixel_near(img, {5, 10}, QColor(200, 100, 50)));
    EXPECT_TRUE(kelvara::testing::pixel_near(img, {35, 10}, QColor(10, 20, 30)));
    // The channels differ by 2, 2 and 0, just within the tolerance.
    EXPECT_TRUE(kelvara::testing::pixel_near(img, {35, 10}, QColor(12, 18, 30), 2));
    EXPECT_FALSE(kelvara::testing::pixel_near(img, {35, 10}, QColor(200, 100, 50), 10));
    // x 99 lies outside the 40 pixel image and counts as no match.
    EXPECT_FALSE(kelvara::testing::pixel_near(img, {99, 10}, QColor(10, 20, 30)));
    // Columns 15 to 24 straddle the split at 20.
    EXPECT_TRUE(kelvara::testing::any_pixel_near(img, QRect(15, 0, 10, 20), QColor(10, 20, 30)));
}
