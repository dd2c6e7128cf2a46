#pragma once
// Pictures the plotting layer draws itself. Images (not pixmaps), so static
// caches of them outlive the application object harmlessly.
#include <QImage>

namespace kelvara::plot {

// A crossed-out eye of `size` pixels on a transparent ground, in `color`.
QImage invisible_eye_image(int size, const QColor& color);

}  // namespace kelvara::plot
