#pragma once
// What the time plot keeps per member (private to the widget's sources).
#include "ui/dashboard/widgets/analog_plot.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kelvara::ui {

struct AnalogPlotWidget::Member {
    QString id;
    QString label;
    ViewStyle style;
    plot::CurveItem* curve = nullptr;
    ChannelBuffer buffer;
    std::vector<double> breaks;  // plot seconds, ascending
    PeakDecimator peaks;
    BlockExtremes extremes;
    // The drawn points, two pairs used in turn: the pair the curve does not
    // hold is refilled in place when nothing else holds it either.
    std::shared_ptr<std::vector<double>> point_x[2];
    std::shared_ptr<std::vector<double>> point_y[2];
    int point_pair = 0;
    std::vector<std::int64_t> point_indices;
    // The label as the legend shows it, computed on demand with the other
    // members' (see refresh_legend_names).
    mutable std::optional<QString> legend_name;
    // Review: the series drawn now (the overview or a detail read), the
    // overview handed to show_static, what the overview leaves out of the
    // recording, the window of the detail read drawn and the window last
    // asked for and not yet answered. No series: a live member.
    std::optional<ReviewSeries> drawn;
    std::optional<ReviewSeries> overview;
    std::optional<review::ReviewSeriesMeta> meta;
    std::optional<std::pair<double, double>> detail_window;
    std::optional<std::pair<double, double>> detail_pending;

    ValueTransform transform() const { return {style.offset, style.scale}; }
};

}  // namespace kelvara::ui
