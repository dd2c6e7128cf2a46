#pragma once
// Layout and drawing constants of the Digital Plot (pixels unless stated).
#include <array>
#include <cstddef>
#include <string_view>

namespace kelvara::ui {

// Name column: the widest name plus twice the margin, within these bounds.
inline constexpr int NAME_AREA_MARGIN = 10;
inline constexpr int NAME_AREA_MIN_WIDTH = 90;
inline constexpr int NAME_AREA_MAX_WIDTH = 560;
// Value column, when it has any text.
inline constexpr int VALUE_AREA_MARGIN = 10;
inline constexpr int VALUE_AREA_MIN_WIDTH = 50;
inline constexpr int VALUE_AREA_MAX_WIDTH = 140;
// Band of a row's waveform inside its height, top and bottom.
inline constexpr int ROW_PADDING = 4;
// Free space on each side a segment's text needs to be drawn.
inline constexpr int TEXT_PADDING_PX = 6;
// A bus header row's id is this prefix and the bus parent name.
inline constexpr std::string_view BUS_ROW_PREFIX = "bus:";
inline constexpr double BUS_TRIANGLE_WIDTH = 12.0;
inline constexpr double NAME_AREA_INDENT = 14.0;
// Depth of a bus segment's point.
inline constexpr double BUS_CHEVRON_WIDTH_PX = 6.0;
// Bus segments narrower than this merge into one filled busy stretch.
inline constexpr double MIN_BUS_SEGMENT_PX = 3.0;
inline constexpr double BUSY_FILL_ALPHA = 0.3;
inline constexpr double TIME_AXIS_HEIGHT = 20.0;
inline constexpr double TICK_MARK_LENGTH = 4.0;
// An axis narrower than this gets no ticks.
inline constexpr double MIN_TICK_SPACING_PX = 60.0;
// Least number of tick intervals across the axis, reached at the reference width.
inline constexpr double TICK_DENSITY_FLOOR = 2.25;
inline constexpr double TICK_REF_SIZE = 300.0;
// Most samples a step reduction returns, and most markers drawn per row.
inline constexpr std::size_t MAX_DIGITAL_SEGMENTS = 20000;
inline constexpr std::size_t MAX_DIGITAL_MARKERS = 5000;
// The markers a Digital Plot draws; any other marker draws nothing.
inline constexpr std::array<std::string_view, 6> MARKER_SHAPES{"plus",   "cross",   "circle",
                                                               "square", "diamond", "triangle"};
// Wheel zoom exponent per unit of angle delta, and the largest span it gives.
inline constexpr double WHEEL_SCALE_PER_NOTCH = -0.125;
inline constexpr double MAX_TIMELINE_SPAN_S = 1e12;
// Member colours when the theme's curve palette is empty; the first also
// draws a style without a colour.
inline constexpr std::array<std::string_view, 8> FALLBACK_COLORS{"#1D9E75", "#534AB7", "#D85A30", "#BA7517",
                                                                 "#E24B4A", "#5DCAA5", "#AFA9EC", "#F0997B"};

}  // namespace kelvara::ui
