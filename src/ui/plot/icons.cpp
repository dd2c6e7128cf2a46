/*
 * Paints a small eye symbol with a diagonal stroke, scaled to the requested size.
 */
#include "ui/plot/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace kelvara::plot {

QImage invisible_eye_image(int size, const QColor& color) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    if (size <= 0) return img;
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double s = size;
    // One pixel at least: size 28 gives a width of 2, size 10 stays at 1.
    QPen pen(color, std::max(1.0, s / 14.0));
    p.setPen(pen);
    QPainterPath eye;
    eye.moveTo(s * 0.08, s * 0.5);
    // The curve reaches only halfway to its control point, so the lids peak at 0.3 and 0.7.
    eye.quadTo(s * 0.5, s * 0.1, s * 0.92, s * 0.5);
    eye.quadTo(s * 0.5, s * 0.9, s * 0.08, s * 0.5);
    p.drawPath(eye);
    p.setBrush(color);
    p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.13, s * 0.13);
    p.drawLine(QPointF(s * 0.15, s * 0.85), QPointF(s * 0.85, s * 0.15));
    return img;
}

}  // namespace kelvara::plot
