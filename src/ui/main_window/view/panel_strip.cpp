#include "ui/main_window/view/panel_strip.h"

#include "ui/dashboard/dock_helpers.h"
#include "ui/dashboard/view_area.h"

#include <QTabBar>

#include <algorithm>

namespace kelvara::ui {
namespace {

// The docking layout gives a column's tab strip a few pixels less than the
// column's width.
constexpr int STRIP_FRAME_SLACK = 8;

}  // namespace

int panel_strip_width(const ViewArea& area, const QString& head_title) {
    int strip = 0;
    for (QTabBar* bar : area.findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (bar->isHidden() || bar->count() < 2) continue;
        for (int i = 0; i < bar->count(); ++i) {
            if (!title_matches(head_title, bar->tabText(i))) continue;
            // A bar the docking layout has just made gets its close buttons
            // when it is polished: measured before, its tabs come out short.
            bar->ensurePolished();
            strip = std::max(strip, bar->sizeHint().width() + STRIP_FRAME_SLACK);
        }
    }
    return strip;
}

}  // namespace kelvara::ui
