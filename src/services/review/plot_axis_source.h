#pragma once
// The last run's capture exported on a live time plot's axis, so that the
// plot's visible range and cursor interval select the samples it shows
// there: the plot's zero is an instant of the acquisition clock (its first
// sample ever, possibly runs before this capture), not the capture's start.
#include "services/review/export_source.h"

#include <functional>
#include <optional>

namespace kelvara::review {

// A live time plot's axis.
struct PlotAxis {
    double time_base = 0.0;                    // acquisition-clock seconds of the plot's zero
    std::optional<double> origin_wall;         // wall-clock seconds of the plot's zero
    std::optional<ExportSource::Bounds> span;  // what the plot holds, on its axis
    // The plot's own samples of a variable on its axis; absent when it holds none.
    std::function<std::optional<storage::Series>(const Channel&)> series;
};

// Opens the capture with every variable read on the acquisition clock
// (calculated ones recomputed from their recorded inputs) less the plot's
// time base, which is exact because the plot's times are on that clock too;
// a variable the capture lacks comes from the plot. Throws when the file
// cannot be opened; `close` releases the reader.
ExportSource capture_export_source(const QString& path, const ChannelRegistry* registry,
                                   const QString& window_elf_path, const PlotAxis& plot);

}  // namespace kelvara::review
