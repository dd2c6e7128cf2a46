/*
 * Converts plot themes and legend settings between the widgets' types and the workspace's, field
 * by field. Saving copies a theme as it stands, while reading back limits both opacities to 0 to
 * 100. A new theme field has to be added in both directions, or it is lost on a round trip.
 */
#include "ui/dashboard/widgets/workspace_view_records.h"

#include <algorithm>
#include <cstdint>

namespace kelvara::ui {

namespace {
// An opacity from a file, held to the percent range.
int percent(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, 0, 100)); }
}  // namespace

WorkspacePlotTheme stored_plot_theme(const PlotTheme& theme) {
    WorkspacePlotTheme stored;
    stored.background = theme.background;
    stored.axis_color = theme.axis_color;
    stored.grid_visible = theme.grid_visible;
    stored.grid_color = theme.grid_color;
    stored.grid_opacity = theme.grid_opacity;
    stored.legend_bg = theme.legend_bg;
    stored.legend_text = theme.legend_text;
    stored.legend_opacity = theme.legend_opacity;
    stored.time_format = theme.time_format;
    stored.y_scale = theme.y_scale;
    return stored;
}

PlotTheme plot_theme_of(const WorkspacePlotTheme& stored) {
    PlotTheme theme;
    theme.background = stored.background;
    theme.axis_color = stored.axis_color;
    theme.grid_visible = stored.grid_visible;
    theme.grid_color = stored.grid_color;
    // Clamped while still 64 bits wide, so a huge stored number becomes 100 instead of wrapping in
    // the cast to int.
    theme.grid_opacity = percent(stored.grid_opacity);
    theme.legend_bg = stored.legend_bg;
    theme.legend_text = stored.legend_text;
    theme.legend_opacity = percent(stored.legend_opacity);
    theme.time_format = stored.time_format;
    theme.y_scale = stored.y_scale;
    return theme;
}

// Each choice is stored as the text value info() gives for it.
WorkspaceLegend stored_legend(const LegendSettings& settings) {
    WorkspaceLegend legend;
    legend.names = std::string(info(settings.names()).value);
    legend.curves = std::string(info(settings.curves()).value);
    legend.cursor = std::string(info(settings.cursor()).value);
    return legend;
}

// The key names are what ties this record to its loader; renaming one here alone would break that
// link.
JsonValue legend_record(const WorkspaceLegend& legend) {
    JsonValue::Object record;
    record.insert_or_assign("names", legend.names);
    record.insert_or_assign("curves", legend.curves);
    record.insert_or_assign("cursor", legend.cursor);
    return record;
}

}  // namespace kelvara::ui
