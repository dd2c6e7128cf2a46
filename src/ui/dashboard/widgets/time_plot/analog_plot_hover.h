#pragma once
// The time plot's hover read-out: a dashed line at the pointer's time and a
// circle on the drawn point nearest in time of every visible curve, with
// each member's value there kept for the legend; the time row the legend
// heads with; and the curve picked by a click.
#include "processing/analysis/cursors.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_member.h"
#include "ui/plot/plot_fwd.h"

#include <QColor>
#include <QPointF>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::ui {

class AnalogHoverReadout {
public:
    // Adds the hidden line and circles to the plot, in the axis colour.
    AnalogHoverReadout(plot::PlotWidget& plot, const QColor& axis);

    // Draws the read-out at x. With `keep_values` each member's value at its
    // nearest drawn point is kept (a hidden member's too; none at a gap),
    // read back from a logarithmic axis's decades.
    void show_at(double x, const AnalogMembers& members, bool log_axis, bool keep_values);
    // Hides the read-out and forgets the values; the export position stays.
    // True when values were kept.
    bool clear();
    void forget_values() { values_.clear(); }
    void set_axis_color(const QColor& axis);

    // The member's value under the read-out, when one is kept.
    std::optional<double> value(const QString& channel_id) const;
    std::optional<double> position() const { return position_; }
    // Where the read-out was last drawn, for an image export.
    std::optional<double> export_position() const { return export_position_; }
    plot::InfiniteLine* line() const { return line_; }
    plot::ScatterItem* circles() const { return circles_; }

private:
    plot::InfiniteLine* line_ = nullptr;
    plot::ScatterItem* circles_ = nullptr;
    std::optional<double> position_;
    std::optional<double> export_position_;
    std::vector<std::pair<QString, std::optional<double>>> values_;
};

// The legend's time row: "t: " and the time in the time format (absolute
// only with a wall-clock origin; "--" without a time), then the cursors'
// distance and frequency when they have them.
QString time_row_text(std::optional<double> time, const std::string& time_format, std::optional<double> wall_origin,
                      const analysis::CursorInterval& cursors);

// The visible member with a drawn point nearest to a view pixel, closer than
// CURVE_SELECT_RADIUS_PX.
std::optional<QString> curve_near(const AnalogMembers& members, const plot::ViewTransform& view, QPointF px);

}  // namespace kelvara::ui
