/*
 * Defines the compile-time limits, colours and text keys that the plot code shares. Some arrays
 * are matched with others by position, so their order matters as much as their contents.
 */
#pragma once
// Vocabulary shared by the time plot and its sibling instruments.
#include <array>
#include <string_view>
#include <utility>

namespace kelvara::ui {

inline constexpr int UPDATE_FPS = 30;
// Integer division gives 33 ms, so a timer on this interval runs slightly faster than 30 times a
// second.
inline constexpr int UPDATE_INTERVAL_MS = 1000 / UPDATE_FPS;
inline constexpr int MAX_DISPLAY_PTS = 2000;
// 2000 / 2 gives 1000 buckets, so two points from each bucket just fill MAX_DISPLAY_PTS.
inline constexpr int MAX_DISPLAY_BUCKETS = MAX_DISPLAY_PTS / 2;
inline constexpr double STOCK_WHEEL_SCALE = -0.125;
inline constexpr double Y_FILL_FRACTION = 0.9;
inline constexpr int MEASUREMENT_CURSOR_WIDTH = 2;
inline constexpr std::string_view CURSOR_COLOR_A = "#00a3e0";
inline constexpr std::string_view CURSOR_COLOR_B = "#e5007d";
inline constexpr int CURSOR_GRAB_RADIUS_PX = 6;
inline constexpr std::string_view SELECTION_COLOR = "#ffd54a";
inline constexpr int SELECTION_FILL_ALPHA = 38;
inline constexpr int SELECTION_BORDER_WIDTH = 1;
inline constexpr double SELECTION_Z = -20;
inline constexpr int CURVE_SELECT_RADIUS_PX = 12;

// Marker keys of a view style and their plot symbols, in menu order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> MARKERS{{
    {"none", ""},
    {"circle", "o"},
    {"square", "s"},
    {"triangle", "t"},
    {"diamond", "d"},
    {"plus", "+"},
    {"cross", "x"},
}};

inline constexpr std::string_view TIME_SECONDS = "seconds";
inline constexpr std::string_view TIME_HMS = "hms";
inline constexpr std::string_view TIME_ABSOLUTE = "absolute";
// The axis menu pairs this array with TIME_FORMAT_LABELS by index. A new format needs its label at
// the same position, or the menu shows the wrong text for a key.
inline constexpr std::array<std::string_view, 3> TIME_FORMATS{TIME_SECONDS, TIME_HMS, TIME_ABSOLUTE};
inline constexpr std::array<std::string_view, 3> TIME_FORMAT_LABELS{"Seconds", "Elapsed (h:mm:ss)",
                                                                    "Wall-clock time"};
// Formats whose axis carries a unit label.
inline constexpr std::array<std::string_view, 1> TIME_AXIS_UNIT_ONLY{TIME_SECONDS};

inline constexpr std::string_view Y_LINEAR = "linear";
inline constexpr std::string_view Y_LOG = "log";
// The axis menu keeps its own two labels for these keys, matched by index, so a change of order or
// length must be made there too.
inline constexpr std::array<std::string_view, 2> Y_SCALES{Y_LINEAR, Y_LOG};
inline constexpr std::string_view OFFSCALE_NOTE = "no values > 0";

inline constexpr int DETAIL_DEBOUNCE_MS = 180;
inline constexpr double DETAIL_GAIN = 1.5;
inline constexpr double MIN_ZOOM_SPAN_S = 0.0001;
// 86400 seconds is one day.
inline constexpr double MAX_ZOOM_SPAN_S = 86400;
inline constexpr double ABSOLUTE_SECONDS_ONLY_SPAN_S = 30.0;

// Outline width of the hover read-out's circles.
inline constexpr int HOVER_CIRCLE_PEN_WIDTH = 2;

}  // namespace kelvara::ui
