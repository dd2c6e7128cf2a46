#pragma once
// Marks across the time plot's time axis: the capture boundaries (lines in
// the axis colour) and the shared analysis selection (a band over its
// window, or a line at its instant when it has no window).
#include "ui/plot/plot_fwd.h"

#include <QColor>

#include <optional>
#include <utility>
#include <vector>

namespace kelvara::ui {

class AnalogTimeMarks {
public:
    using Window = std::pair<double, double>;

    AnalogTimeMarks(plot::PlotWidget& plot, const QColor& axis);

    // Replaces the boundary lines.
    void set_boundaries(const std::vector<double>& times);
    // Re-pens the boundary lines.
    void set_axis_color(const QColor& axis);

    // Draws the selection: a band over `window`, else a line at `instant`,
    // else nothing. An existing band or line is moved, not recreated.
    void show_selection(std::optional<Window> window, std::optional<double> instant);
    const std::optional<Window>& selection_range() const { return selection_range_; }
    plot::RegionItem* selection_region() const { return selection_region_; }
    plot::InfiniteLine* selection_line() const { return selection_line_; }

private:
    plot::PlotWidget& plot_;
    QColor axis_;
    std::vector<plot::InfiniteLine*> boundaries_;
    std::optional<Window> selection_range_;
    plot::RegionItem* selection_region_ = nullptr;
    plot::InfiniteLine* selection_line_ = nullptr;
};

}  // namespace kelvara::ui
