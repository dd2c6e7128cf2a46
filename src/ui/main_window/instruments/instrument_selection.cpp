/*
 * Settles the raised tab and the fallback in one pass over the ordered map. With instruments a, b
 * of the dashboard and b raised, a is noted as first, then b is met and returned; with a foreign
 * tab raised, the loop ends and a is returned.
 */
#include "ui/main_window/instruments/instrument_selection.h"

#include "ui/dashboard/view_area.h"

namespace kelvara::ui {

std::optional<std::string> dashboard_selection(const ViewArea& view_area, const std::string& dashboard_id,
                                               const OrderedMap<std::string, View>& instruments) {
    std::optional<std::string> raised;
    if (const DashboardArea* area = view_area.dashboard_area(QString::fromStdString(dashboard_id))) {
        if (const auto id = area->active_instrument_id()) raised = id->toStdString();
    }
    std::optional<std::string> first;
    for (const auto& [id, view] : instruments) {
        if (view.record.dashboard_id != dashboard_id) continue;
        // The raised tab counts only while it is one of the dashboard's own.
        if (raised && id == *raised) return raised;
        if (!first) first = id;
    }
    return first;
}

}  // namespace kelvara::ui
