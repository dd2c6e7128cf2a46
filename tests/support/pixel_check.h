#pragma once
// Pixel checks on widget grabs: compare a few known places rather than whole
// golden images.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPoint>

class QWidget;

namespace kelvara::testing {

// The widget rendered into an image at device pixel ratio 1.
QImage grab_image(QWidget& widget);

// Passes when the pixel at `at` is within `tolerance` of `expected` in each of
// red, green and blue.
::testing::AssertionResult pixel_near(const QImage& image, QPoint at, const QColor& expected, int tolerance = 0);

// Passes when at least one pixel inside `rect` is within `tolerance` of `expected`.
::testing::AssertionResult any_pixel_near(const QImage& image, const QRect& rect, const QColor& expected,
                                          int tolerance = 0);

// How many columns of the image hold at least one pixel within `tolerance`
// of `colour`: how far across a curve of that colour is drawn.
int columns_near(const QImage& image, const QColor& colour, int tolerance);

}  // namespace kelvara::testing
