/*
 * Probes the selected widget for its capabilities and turns the result into an enabled flag per
 * command id.
 */
#include "ui/main_window/instruments/instrument_abilities.h"

#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/main_window/command_ids.h"

namespace kelvara::ui {

InstrumentAbilities abilities_of(const InstrumentWidget* selected) {
    InstrumentAbilities out;
    if (!selected) return out;
    out.selected = true;
    // capability gives null when the widget does not offer the interface, so a new kind of widget
    // needs no change here.
    out.theme = capability<PlotAppearance>(*selected) != nullptr;
    out.zoom = capability<ZoomControl>(*selected) != nullptr;
    out.series = capability<TimeSeriesExport>(*selected) != nullptr;
    return out;
}

std::vector<std::pair<QString, bool>> instrument_command_states(const InstrumentAbilities& selected, bool any_image) {
    // Image export ignores the selection: with nothing selected and any_image true, it is the one
    // command enabled.
    return {
        {QLatin1String(cmd::VIEW_CONFIGURE), selected.selected},
        {QLatin1String(cmd::VIEW_STYLE), selected.selected && selected.theme},
        {QLatin1String(cmd::VIEW_ZOOM_FIT), selected.selected && selected.zoom},
        {QLatin1String(cmd::VIEW_EXPORT_PNG), any_image},
        {QLatin1String(cmd::VIEW_EXPORT_CSV), selected.selected && selected.series},
    };
}

}  // namespace kelvara::ui
