#pragma once
// How an instrument looks apart from its members' styles: the legend's name,
// curve and cursor modes, and the plot theme (canvas, axis, grid and legend
// colours, time format and value-axis scale). Plain values with tolerant
// dictionary forms for the workspace; no widgets involved.
#include "shared/json/json_value.h"
#include "shared/json/ordered_map.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

// One member of a legend mode: stored value text, menu label and tooltip.
struct LegendModeInfo {
    std::string_view value;
    std::string_view label;
    std::string_view tooltip;
};

enum class LegendNameMode { FULL, SHORT };
enum class LegendCurveMode { ALL, VISIBLE };
enum class LegendCursorMode { TIME, TIME_VALUES };

// Members in menu order.
inline constexpr std::array<LegendModeInfo, 2> LEGEND_NAME_MODES{{
    {"full", "Full", "Show the variable name exactly as stored"},
    {"short", "Shortened", "Show only the last name segment (mpu_data.accel_x \u2192 accel_x)"},
}};
inline constexpr std::array<LegendModeInfo, 2> LEGEND_CURVE_MODES{{
    {"all", "All Curves", "List every variable on this plot, drawn or not"},
    {"visible", "Visible Curves Only", "List only the curves currently drawn (hidden curves keep their data)"},
}};
inline constexpr std::array<LegendModeInfo, 2> LEGEND_CURSOR_MODES{{
    {"time", "Time Only", "Show the cursor time above the legend entries"},
    {"time_values", "Time + Values", "Show the cursor time and each listed curve's value under it"},
}};

inline const LegendModeInfo& info(LegendNameMode m) { return LEGEND_NAME_MODES[static_cast<int>(m)]; }
inline const LegendModeInfo& info(LegendCurveMode m) { return LEGEND_CURVE_MODES[static_cast<int>(m)]; }
inline const LegendModeInfo& info(LegendCursorMode m) { return LEGEND_CURSOR_MODES[static_cast<int>(m)]; }

// The part of a name after its last dot; the name itself when it has no dot
// or nothing follows the last one. Brackets are ordinary characters.
std::string shorten_name(std::string_view name);

// Immutable legend settings; a change makes a new value.
class LegendSettings {
public:
    constexpr LegendSettings() = default;
    constexpr LegendSettings(LegendNameMode names, LegendCurveMode curves, LegendCursorMode cursor)
        : names_(names), curves_(curves), cursor_(cursor) {}

    LegendNameMode names() const { return names_; }
    LegendCurveMode curves() const { return curves_; }
    LegendCursorMode cursor() const { return cursor_; }

    std::string legend_name(std::string_view label) const;
    // The names of the rows of one legend, in the order of `labels`: each
    // label in the name mode, except that names which would read the same
    // grow back along their paths, element by element (a member, or a run of
    // subscripts), until they tell their labels apart ("[0][0].y" and
    // "[1][1].y" for "g_vectors[0][0].y" and "g_vectors[1][1].y"). Equal
    // labels stay equal.
    std::vector<std::string> legend_names(const std::vector<std::string>& labels) const;
    bool includes_hidden() const { return curves_ == LegendCurveMode::ALL; }
    bool shows_time() const { return true; }
    bool shows_values() const { return cursor_ == LegendCursorMode::TIME_VALUES; }

    JsonValue::Object to_dict() const;
    // Tolerant: anything that is not an object gives the defaults; each field
    // is read on its own and falls back to its default.
    static LegendSettings from_dict(const JsonValue& value);

    // A copy with the named fields ("names", "curves", "cursor") changed to
    // the given value texts; other names are ignored, as are unknown texts.
    LegendSettings replace(const OrderedMap<std::string, std::string>& changes) const;
    LegendSettings with(LegendNameMode m) const { return {m, curves_, cursor_}; }
    LegendSettings with(LegendCurveMode m) const { return {names_, m, cursor_}; }
    LegendSettings with(LegendCursorMode m) const { return {names_, curves_, m}; }

    friend bool operator==(const LegendSettings&, const LegendSettings&) = default;

private:
    LegendNameMode names_ = LegendNameMode::SHORT;
    LegendCurveMode curves_ = LegendCurveMode::VISIBLE;
    LegendCursorMode cursor_ = LegendCursorMode::TIME_VALUES;
};

inline constexpr LegendSettings DEFAULT_LEGEND_SETTINGS{};

// Canvas, axis, grid and legend colours of a plot, its time format and its
// value-axis scale. Holds whatever it is given; consumers clamp opacities and
// read unknown format or scale texts as their defaults.
struct PlotTheme {
    std::string background = "#1e1e1e";
    std::string axis_color = "#c8c8c8";
    bool grid_visible = true;
    std::string grid_color = "#c8c8c8";
    int grid_opacity = 30;
    std::string legend_bg = "#1e1e1e";
    std::string legend_text = "#e0e0e0";
    int legend_opacity = 92;
    std::string time_format = "seconds";
    std::string y_scale = "linear";

    // The ten fields by name, in field order.
    JsonValue::Object to_dict() const;
    // Known keys are taken (a value of the wrong kind is ignored), other keys
    // dropped, missing fields keep their defaults.
    static PlotTheme from_dict(const JsonValue& value);

    friend bool operator==(const PlotTheme&, const PlotTheme&) = default;
};

inline const std::string DARK_PRESET_NAME = "Dark (default)";
inline const std::string LIGHT_PRESET_NAME = "Light";
PlotTheme light_plot_theme();
// "Dark (default)" then "Light".
OrderedMap<std::string, PlotTheme> builtin_presets();

inline constexpr std::string_view KEY_PLOT_USER_PRESETS = "plot_style/user_presets";
inline constexpr std::string_view KEY_PLOT_DEFAULT_THEME = "plot_style/default_theme";

// Compact one-line JSON in the settings' text form: ", " between items,
// ": " between key and value, characters beyond ASCII as \u escapes.
std::string compact_json(const JsonValue& value);

// Named plot-style presets and the default plot theme in the settings store.
// Keeps no state: every call reads or writes the store.
class PlotThemeStore {
public:
    OrderedMap<std::string, PlotTheme> user_presets() const;
    OrderedMap<std::string, PlotTheme> all_presets() const;
    void save_preset(const std::string& name, const PlotTheme& theme) const;
    PlotTheme default_theme() const;
    void set_default_theme(const PlotTheme& theme) const;
};

}  // namespace kelvara
