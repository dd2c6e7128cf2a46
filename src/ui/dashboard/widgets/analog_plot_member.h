#pragma once
// What the time plot keeps per member (private to the widget's sources).
#include "ui/dashboard/widgets/analog_plot.h"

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
    // The label in the legend's name mode, computed on demand.
    mutable std::optional<QString> legend_name;
    // Set while reviewing a recording that was read bounded (decimated), so
    // measurements ask the exact reader.
    bool review_decimated = false;

    ValueTransform transform() const { return {style.offset, style.scale}; }
};

}  // namespace kelvara::ui
