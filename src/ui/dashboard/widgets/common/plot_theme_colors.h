#pragma once
// Puts a plot theme's colours on a plot: canvas background, axis lines and
// texts, grid and legend box. Opacities are clamped to 0..100 percent and
// unreadable colour texts keep the plot's current colour.
#include "shared/records/plot_style.h"
#include "ui/plot/plot_widget.h"

#include <QColor>
#include <optional>

namespace kelvara::ui {

// The colour a #rrggbb text names, or absent.
std::optional<QColor> theme_color(const std::string& text);

void apply_plot_theme_colors(plot::PlotWidget& plot, const PlotTheme& theme);

}  // namespace kelvara::ui
