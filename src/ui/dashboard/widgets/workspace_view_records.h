#pragma once
// The instrument looks a workspace stores, converted between the widgets'
// form and the file's: the plot theme (with its time format and value scale)
// and the legend settings.
#include "core/workspace/workspace.h"
#include "shared/json/json_value.h"
#include "shared/records/dashboard_records.h"
#include "shared/records/plot_style.h"

namespace kelvara::ui {

WorkspacePlotTheme stored_plot_theme(const PlotTheme& theme);
PlotTheme plot_theme_of(const WorkspacePlotTheme& stored);

WorkspaceLegend stored_legend(const LegendSettings& settings);
// The legend record as the widgets' loader reads it.
JsonValue legend_record(const WorkspaceLegend& legend);

}  // namespace kelvara::ui
