/*
 * Draws vertical lines at the boundary times and one selection mark, as items added to the plot.
 * Boundary lines are rebuilt from scratch on each call, while the selection's band and line are
 * created on first need and then moved. A null pointer means that the item is not on the plot, so
 * each removal of a selection item also resets its pointer.
 */
#include "ui/dashboard/widgets/time_plot/analog_plot_marks.h"

#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/plot/line_items.h"
#include "ui/plot/plot_widget.h"

#include <QPen>

#include <algorithm>

namespace kelvara::ui {

namespace {

constexpr double BOUNDARY_Z = 5;
constexpr int BOUNDARY_WIDTH = 2;

QPen boundary_pen(const QColor& axis) {
    QPen pen(axis);
    pen.setWidth(BOUNDARY_WIDTH);
    // A cosmetic pen keeps its width in pixels at whatever zoom the plot has.
    pen.setCosmetic(true);
    return pen;
}

QColor selection_color(int alpha = 255) {
    QColor c(QString::fromLatin1(SELECTION_COLOR.data(), static_cast<int>(SELECTION_COLOR.size())));
    c.setAlpha(alpha);
    return c;
}

QPen selection_pen() {
    QPen pen(selection_color(), SELECTION_BORDER_WIDTH);
    pen.setCosmetic(true);
    return pen;
}

}  // namespace

AnalogTimeMarks::AnalogTimeMarks(plot::PlotWidget& plot, const QColor& axis) : plot_(plot), axis_(axis) {}

void AnalogTimeMarks::set_boundaries(const std::vector<double>& times) {
    for (auto* line : boundaries_) plot_.remove_item(line);
    boundaries_.clear();
    // The pen takes the stored axis colour, so lines made after set_axis_color match those it
    // re-penned.
    const QPen pen = boundary_pen(axis_);
    for (double t : times) {
        auto* line = new plot::InfiniteLine(plot::Orientation::Vertical, t);
        line->set_movable(false);
        line->set_pen(pen);
        line->set_z(BOUNDARY_Z);
        plot_.add_item(line, true);
        boundaries_.push_back(line);
    }
}

void AnalogTimeMarks::set_axis_color(const QColor& axis) {
    axis_ = axis;
    for (auto* line : boundaries_) line->set_pen(boundary_pen(axis));
}

void AnalogTimeMarks::show_selection(std::optional<Window> window, std::optional<double> instant) {
    // Kept as given, even when its ends are reversed; only the drawn band is put in order.
    selection_range_ = window;
    if (window) {
        // A window of (8, 3) is drawn from 3 to 8.
        const auto [a, b] = std::minmax(window->first, window->second);
        if (!selection_region_) {
            selection_region_ = new plot::RegionItem(plot::Orientation::Vertical, a, b);
            selection_region_->set_movable(false);
            selection_region_->set_brush(selection_color(SELECTION_FILL_ALPHA));
            selection_region_->set_bound_pen(selection_pen());
            selection_region_->set_z(SELECTION_Z);
            plot_.add_item(selection_region_, true);
        }
        // Moves a band that already existed; for one just created it repeats the same bounds.
        selection_region_->set_region(a, b);
    } else if (selection_region_) {
        plot_.remove_item(selection_region_);
        selection_region_ = nullptr;
    }
    // The window wins: with window (3, 8) and instant 5 only the band is shown, and a line left
    // from an earlier call is removed.
    if (instant && !window) {
        if (!selection_line_) {
            selection_line_ = new plot::InfiniteLine(plot::Orientation::Vertical, *instant);
            selection_line_->set_movable(false);
            selection_line_->set_pen(selection_pen());
            selection_line_->set_z(SELECTION_Z);
            plot_.add_item(selection_line_, true);
        }
        selection_line_->set_pos(*instant);
    } else if (selection_line_) {
        plot_.remove_item(selection_line_);
        selection_line_ = nullptr;
    }
}

}  // namespace kelvara::ui
