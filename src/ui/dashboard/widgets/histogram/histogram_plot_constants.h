#pragma once
// The histogram instrument's fixed numbers and texts.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

namespace kelvara::ui {

// Draw styles, in the order the Configure dialog offers them.
inline constexpr const char* STYLE_FILLED = "filled";
inline constexpr const char* STYLE_OUTLINE = "outline";
inline constexpr const char* STYLE_STEP = "step";
inline constexpr std::array<const char*, 3> HISTOGRAM_STYLES{STYLE_FILLED, STYLE_OUTLINE, STYLE_STEP};
inline constexpr std::array<const char*, 3> STYLE_LABELS{"Filled bars", "Outline bars", "Step line"};

inline bool is_histogram_style(std::string_view style) {
    return std::any_of(HISTOGRAM_STYLES.begin(), HISTOGRAM_STYLES.end(), [&](const char* s) { return style == s; });
}

// Interval of the single-shot recompute timer: a rate limit, never restarted.
inline constexpr int RECOMPUTE_DEBOUNCE_MS = 250;
// A request of at least this many samples in total is binned on the thread pool.
inline constexpr std::size_t ASYNC_SAMPLE_THRESHOLD = 50'000;

// Drawn bar width as a fraction of the bin width (bars and hover highlight).
inline constexpr double BAR_WIDTH_RATIO = 0.96;
// Filled bars get a separating hairline only up to this many bins.
inline constexpr int OUTLINED_BINS_MAX = 64;
// On a logarithmic count axis bars rise from this count; also the floor of every count drawn there.
inline constexpr double LOG_FLOOR_COUNT = 0.5;
// A count where the count axis puts it: itself, or its logarithm from the floor up.
inline double count_on_axis(double count, bool log) {
    return log ? std::log10(std::max(count, LOG_FLOOR_COUNT)) : count;
}
inline constexpr double X_AUTOSCALE_PADDING = 0.02;
inline constexpr double Y_AUTOSCALE_PADDING = 0.05;
// Fill alpha of filled bars while several members are drawn.
inline constexpr int OVERLAP_FILL_ALPHA = 110;
// Fill alpha of a filled member while another member is selected (strokes add 40).
inline constexpr int DIMMED_ALPHA = 70;
inline constexpr int DIMMED_STROKE_ALPHA = DIMMED_ALPHA + 40;

// Grey of hidden members and of bars without a palette (named apart from the
// analysis panels' NO_COLOR: one name in one namespace is one variable).
inline constexpr const char* HISTOGRAM_GREY = "#999999";
inline constexpr const char* SAVE_TITLE = "Save histogram as PNG";
inline constexpr const char* SAVE_NAME = "histogram.png";

}  // namespace kelvara::ui
