#pragma once
// The selection rule applied to the window's live state: which instrument a
// dashboard brings into the selection when it becomes the selected one (its
// raised tab, else its first instrument, else none). Every path that selects
// a dashboard asks this, so the Instrument and Cursors toolbars and the
// Analysis panel never keep acting on a plot that is no longer shown.
#include "shared/json/ordered_map.h"
#include "ui/dashboard/view.h"

#include <optional>
#include <string>

namespace kelvara::ui {

class ViewArea;

std::optional<std::string> dashboard_selection(const ViewArea& view_area, const std::string& dashboard_id,
                                               const OrderedMap<std::string, View>& instruments);

}  // namespace kelvara::ui
