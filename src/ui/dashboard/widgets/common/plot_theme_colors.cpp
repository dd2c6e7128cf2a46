/*
 * Turns a theme's colour texts into colours and sets them on a plot one after another. Each text
 * is parsed on its own, so one that fails skips or defaults its own setting while the rest still
 * apply.
 */
#include "ui/dashboard/widgets/common/plot_theme_colors.h"

#include <algorithm>

namespace kelvara::ui {

std::optional<QColor> theme_color(const std::string& text) {
    // QColor would also accept names, #rgb and #aarrggbb; the length and the # keep those out.
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    const QColor c = QColor::fromString(QString::fromStdString(text));
    if (!c.isValid()) return std::nullopt;
    return c;
}

void apply_plot_theme_colors(plot::PlotWidget& plot, const PlotTheme& theme) {
    if (const auto bg = theme_color(theme.background)) plot.set_background(*bg);
    if (const auto axis = theme_color(theme.axis_color)) plot.set_axis_colors(*axis, *axis);
    // The grid call also carries visibility and opacity, so an unreadable colour becomes light
    // grey instead of skipping it.
    const QColor grid = theme_color(theme.grid_color).value_or(QColor(200, 200, 200));
    plot.show_grid(theme.grid_visible, grid, std::clamp(theme.grid_opacity, 0, 100));
    if (plot::LegendItem* legend = plot.legend()) {
        if (auto fill = theme_color(theme.legend_bg)) {
            // An opacity of 40 gives alpha 0.4; 150 is clamped to 1.0.
            fill->setAlphaF(std::clamp(theme.legend_opacity, 0, 100) / 100.0);
            legend->set_brush(*fill);
        }
        if (const auto text = theme_color(theme.legend_text)) legend->set_text_color(*text);
    }
}

}  // namespace kelvara::ui
