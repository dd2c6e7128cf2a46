#pragma once
// Shapes a Digital Plot draws: the markers on samples and the outline of one
// bus segment.
#include <QPolygonF>

#include <array>
#include <string_view>

class QPainter;

namespace kelvara::ui {

// Draws one marker centred on (x, y) with the painter's current pen and
// brush; a name outside MARKER_SHAPES draws nothing.
void draw_marker_shape(QPainter& painter, std::string_view name, double x, double y, double size);

// Closed outline of one bus segment between `left` and `right`. A pointed end
// tapers to the middle height over at most BUS_CHEVRON_WIDTH_PX (never more
// than half the segment's width), so neighbours meet tip to tip.
QPolygonF bus_segment_polygon(double left, double right, double top, double bottom, bool left_pointed,
                              bool right_pointed);
// The same corners into `out`; returns how many there are.
inline constexpr std::size_t BUS_OUTLINE_POINTS = 6;
int bus_segment_outline(double left, double right, double top, double bottom, bool left_pointed, bool right_pointed,
                        std::array<QPointF, BUS_OUTLINE_POINTS>& out);

}  // namespace kelvara::ui
