/*
 * Draws sample markers by name and computes the corners of bus segments. The polygon function
 * wraps the outline function, which fills a fixed array supplied by the caller and so needs no
 * allocation of its own. Neither keeps any state; pen and brush come from the painter.
 */
#include "ui/dashboard/widgets/digital_plot/digital_plot_shapes.h"

#include "ui/dashboard/widgets/digital_plot/digital_plot_constants.h"

#include <QPainter>

#include <algorithm>

namespace kelvara::ui {

void draw_marker_shape(QPainter& painter, std::string_view name, double x, double y, double size) {
    // Sizes below 1 count as 1, so the half-extent r is at least 0.5.
    const double r = std::max(1.0, size) / 2.0;
    if (name == "circle") {
        painter.drawEllipse(QPointF(x, y), r, r);
    } else if (name == "square") {
        painter.drawRect(QRectF(x - r, y - r, 2 * r, 2 * r));
    } else if (name == "diamond") {
        const QPointF pts[4] = {{x, y - r}, {x + r, y}, {x, y + r}, {x - r, y}};
        painter.drawPolygon(pts, 4);
    } else if (name == "triangle") {
        const QPointF pts[3] = {{x, y - r}, {x + r, y + r}, {x - r, y + r}};
        painter.drawPolygon(pts, 3);
    } else if (name == "plus") {
        painter.drawLine(QPointF(x - r, y), QPointF(x + r, y));
        painter.drawLine(QPointF(x, y - r), QPointF(x, y + r));
    } else if (name == "cross") {
        painter.drawLine(QPointF(x - r, y - r), QPointF(x + r, y + r));
        painter.drawLine(QPointF(x - r, y + r), QPointF(x + r, y - r));
    }
}

int bus_segment_outline(double left, double right, double top, double bottom, bool left_pointed, bool right_pointed,
                        std::array<QPointF, BUS_OUTLINE_POINTS>& out) {
    const double mid = (top + bottom) / 2.0;
    // Half the width caps the taper, so two points never cross: a segment 4 wide tapers over at
    // most 2 on each side. A reversed span gives 0 instead of a negative taper.
    const double chevron = std::max(0.0, std::min(BUS_CHEVRON_WIDTH_PX, (right - left) / 2.0));
    const double inner_left = left_pointed ? left + chevron : left;
    const double inner_right = right_pointed ? right - chevron : right;
    // Corners run clockwise on screen from the top left: four for a flat segment, plus one tip for
    // each pointed end.
    int n = 0;
    out[n++] = QPointF(inner_left, top);
    out[n++] = QPointF(inner_right, top);
    if (right_pointed) out[n++] = QPointF(right, mid);
    out[n++] = QPointF(inner_right, bottom);
    out[n++] = QPointF(inner_left, bottom);
    if (left_pointed) out[n++] = QPointF(left, mid);
    return n;
}

QPolygonF bus_segment_polygon(double left, double right, double top, double bottom, bool left_pointed,
                              bool right_pointed) {
    std::array<QPointF, BUS_OUTLINE_POINTS> corners;
    const int n = bus_segment_outline(left, right, top, bottom, left_pointed, right_pointed, corners);
    // Only the first n entries were filled; the rest of the array must stay out of the polygon.
    return QPolygonF(QList<QPointF>(corners.begin(), corners.begin() + n));
}

}  // namespace kelvara::ui
