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

    ValueTransform transform() const { return {style.offset, style.scale}; }
};

}  // namespace kelvara::ui
