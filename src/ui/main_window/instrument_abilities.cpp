/*
 * Turns the selected instrument into a set of flags by asking which capability interfaces its
 * widget offers, then turns those flags into enabled states for the view commands.
 */
#include "ui/main_window/instrument_abilities.h"

#include "ui/dashboard/widgets/instrument_widget.h"

namespace kelvara::ui {

InstrumentAbilities abilities_of(const InstrumentWidget* selected) {
    InstrumentAbilities out;
    if (!selected) return out;
    out.selected = true;
    out.theme = capability<PlotAppearance>(*selected) != nullptr;
    out.zoom = capability<ZoomControl>(*selected) != nullptr;
    out.series = capability<TimeSeriesExport>(*selected) != nullptr;
    return out;
}

std::vector<std::pair<QString, bool>> instrument_command_states(const InstrumentAbilities& selected, bool any_image) {
    return {
        {QStringLiteral("view.configure"), selected.selected},
        {QStringLiteral("view.style"), selected.selected && selected.theme},
        {QStringLiteral("view.zoom_fit"), selected.selected && selected.zoom},
        {QStringLiteral("view.export_png"), any_image},
        {QStringLiteral("view.export_csv"), selected.selected && selected.series},
    };
}

}  // namespace kelvara::ui
