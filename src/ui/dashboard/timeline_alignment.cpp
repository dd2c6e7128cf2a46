/*
 * Climbs the widget's parents to the dashboard around it and gathers the instruments there that
 * offer a timeline, then settles the shared margin in two passes: one finds the largest, the next
 * hands it out.
 */
#include "ui/dashboard/timeline_alignment.h"

#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/widgets/instrument_widget.h"

#include <algorithm>
#include <vector>

namespace kelvara::ui {

namespace {

TimelineSync* timeline_of(QWidget* widget) {
    InstrumentWidget* instrument = widget ? instrument_widget_of(widget) : nullptr;
    return instrument ? capability<TimelineSync>(*instrument) : nullptr;
}

DashboardArea* area_holding(QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<DashboardArea*>(w)) return area;
    }
    return nullptr;
}

}  // namespace

void realign_dashboard(QWidget* widget) {
    std::vector<TimelineSync*> siblings;
    if (DashboardArea* area = area_holding(widget)) {
        for (InstrumentDock* dock : area->docks()) {
            if (TimelineSync* sync = dock ? timeline_of(dock->content_widget()) : nullptr) siblings.push_back(sync);
        }
    }
    // Reached too when the dashboard has no instrument with a timeline; the widget is then aligned
    // with itself alone.
    if (siblings.empty()) {
        if (TimelineSync* self = timeline_of(widget)) siblings.push_back(self);
    }
    // Synced margins of 40 and 62 beside an unsynced 80 give an origin of 62: both synced
    // instruments get 62, the other keeps 80.
    int origin = 0;
    for (TimelineSync* s : siblings) {
        if (s->is_timeline_synced()) origin = std::max(origin, s->natural_timeline_left());
    }
    for (TimelineSync* s : siblings) {
        s->set_timeline_origin(s->is_timeline_synced() ? origin : s->natural_timeline_left());
    }
}

}  // namespace kelvara::ui
