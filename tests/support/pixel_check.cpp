/*
 * Grabs a widget as an image and judges its pixels against expected colours, all through one
 * per-channel comparison. The grab fixes ratio and format first, so the checks can address raw
 * pixels; they only read the image.
 */
#include "support/pixel_check.h"

#include <QPixmap>
#include <QWidget>

#include <cstdlib>

namespace kelvara::testing {
namespace {

// The bound is inclusive and alpha is ignored: with tolerance 2, (10,10,10) matches (12,8,10) but
// not (13,10,10).
bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QString describe(const QColor& c) { return c.name(QColor::HexRgb); }

}  // namespace

QImage grab_image(QWidget& widget) {
    QImage image = widget.grab().toImage();
    // Nothing is resampled: at ratio 2 a widget 100 wide still gives 200 columns, so check
    // coordinates count device pixels.
    image.setDevicePixelRatio(1.0);
    return image.convertToFormat(QImage::Format_RGB32);
}

::testing::AssertionResult pixel_near(const QImage& image, QPoint at, const QColor& expected, int tolerance) {
    // Outside the image pixelColor returns an invalid colour whose channels read 0, which would
    // pass for black.
    if (!image.rect().contains(at)) {
        return ::testing::AssertionFailure() << "point (" << at.x() << "," << at.y() << ") is outside the "
                                             << image.width() << "x" << image.height() << " image";
    }
    const QColor actual = image.pixelColor(at);
    if (near(actual, expected, tolerance)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << at.x() << "," << at.y() << ") is "
                                         << describe(actual).toStdString() << ", expected "
                                         << describe(expected).toStdString() << " within " << tolerance;
}

::testing::AssertionResult any_pixel_near(const QImage& image, const QRect& rect, const QColor& expected,
                                          int tolerance) {
    // Clipping keeps the loops in range; with no overlap they never run and the check fails.
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(image.pixelColor(x, y), expected, tolerance)) return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "no pixel near " << describe(expected).toStdString() << " in the area";
}

int columns_near(const QImage& image, const QColor& colour, int tolerance) {
    int n = 0;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (near(image.pixelColor(x, y), colour, tolerance)) {
                ++n;
                // One match settles a column, so a vertical stroke 50 pixels tall adds 1.
                break;
            }
        }
    }
    return n;
}

}  // namespace kelvara::testing
