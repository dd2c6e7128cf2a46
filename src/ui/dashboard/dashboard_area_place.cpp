// Placing one instrument dock beside another of the same area, or as a
// further tab of its group, with the toolkit's docking primitives only
// (remove, add, split, tabify). Only the dragged dock moves; a tab group is
// never torn apart; a dock already where the zone says is left alone, its
// splitter proportions included. Each placement is bracketed by two layout
// snapshots whose comparison is logged.
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/dock_helpers.h"
#include "ui/dashboard/layout_debug.h"

#include <QDockWidget>

#include <algorithm>
#include <cstdlib>

namespace kelvara::ui {

namespace {

constexpr int ADJACENT_PX = 12;

bool vertical_overlap(const QRect& a, const QRect& b) {
    return std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) > 0;
}

bool horizontal_overlap(const QRect& a, const QRect& b) {
    return std::min(a.right(), b.right()) - std::max(a.left(), b.left()) > 0;
}

bool is_side(const QString& zone) {
    return zone == QLatin1String("left") || zone == QLatin1String("right") || zone == QLatin1String("top") ||
           zone == QLatin1String("bottom");
}

QString instrument_id_of(const QDockWidget* dock) {
    const auto* inst = qobject_cast<const InstrumentDock*>(dock);
    return inst ? inst->instrument_id() : QString();
}

}  // namespace

QStringList DashboardArea::place_instrument(QDockWidget* dock, QDockWidget* anchor, const QString& zone) {
    const DashboardLayoutSnapshot before = serialize_dashboard_layout(*this, dashboard_id_);
    apply_placement(dock, anchor, zone);
    schedule_tab_title_sync();
    const DashboardLayoutSnapshot after = serialize_dashboard_layout(*this, dashboard_id_);
    return log_placement(*this, before, after, instrument_id_of(dock), instrument_id_of(anchor), zone);
}

bool DashboardArea::already_placed(QDockWidget* dock, QDockWidget* anchor, const QString& zone) const {
    const QList<QDockWidget*> mates = tabifiedDockWidgets(anchor);
    if (zone == QLatin1String("tab")) return mates.contains(dock);
    if (!is_side(zone)) return false;
    if (!dock->isVisible() || !anchor->isVisible() || !tabifiedDockWidgets(dock).isEmpty()) return false;
    const QRect d = dock->geometry();
    const QRect a = anchor->geometry();
    if (zone == QLatin1String("right")) return std::abs(d.left() - a.right()) <= ADJACENT_PX && vertical_overlap(d, a);
    if (zone == QLatin1String("left")) return std::abs(d.right() - a.left()) <= ADJACENT_PX && vertical_overlap(d, a);
    if (zone == QLatin1String("bottom")) {
        return std::abs(d.top() - a.bottom()) <= ADJACENT_PX && horizontal_overlap(d, a);
    }
    return std::abs(d.bottom() - a.top()) <= ADJACENT_PX && horizontal_overlap(d, a);
}

std::optional<std::pair<QDockWidget*, Qt::Orientation>> DashboardArea::cell_neighbour(
    const QRect& cell, const QList<QDockWidget*>& skip) const {
    for (InstrumentDock* r : docks()) {
        if (skip.contains(r) || !r->isVisible() || r->isFloating() || !tabifiedDockWidgets(r).isEmpty()) continue;
        const QRect g = r->geometry();
        if (std::abs(g.right() - cell.left()) <= ADJACENT_PX && vertical_overlap(g, cell)) {
            return std::make_pair(static_cast<QDockWidget*>(r), Qt::Horizontal);
        }
        if (std::abs(g.bottom() - cell.top()) <= ADJACENT_PX && horizontal_overlap(g, cell)) {
            return std::make_pair(static_cast<QDockWidget*>(r), Qt::Vertical);
        }
    }
    return std::nullopt;
}

void DashboardArea::apply_placement(QDockWidget* dock, QDockWidget* anchor, const QString& zone) {
    if (!dock || !anchor || anchor == dock || zone == QLatin1String("fill")) return;
    if (already_placed(dock, anchor, zone)) return;
    if (zone == QLatin1String("tab")) {
        removeDockWidget(dock);
        tabifyDockWidget(anchor, dock);
        dock->show();
        dock->raise();
        return;
    }
    if (!is_side(zone)) return;
    const Qt::Orientation orientation =
        zone == QLatin1String("left") || zone == QLatin1String("right") ? Qt::Horizontal : Qt::Vertical;
    const bool before = zone == QLatin1String("left") || zone == QLatin1String("top");
    if (!tabifiedDockWidgets(anchor).isEmpty()) {
        split_out_of_group(dock, anchor, orientation, before);
        return;
    }
    removeDockWidget(dock);
    splitDockWidget(anchor, dock, orientation);
    if (before) {
        // A split only ever puts the second dock after the first.
        removeDockWidget(anchor);
        splitDockWidget(dock, anchor, orientation);
    }
    dock->show();
    dock->raise();
    anchor->show();
    anchor->raise();
}

// Splitting against a tabbed anchor would only add the dock to its group:
// the whole stack is taken out and rebuilt inside the group's own cell.
void DashboardArea::split_out_of_group(QDockWidget* dock, QDockWidget* anchor, Qt::Orientation orientation,
                                       bool before) {
    const QList<QDockWidget*> mates = tabifiedDockWidgets(anchor);
    const bool in_group = mates.contains(dock);
    QList<QDockWidget*> siblings;
    for (QDockWidget* mate : mates) {
        if (mate != dock && qobject_cast<InstrumentDock*>(mate)) siblings.append(mate);
    }
    const QRect cell = in_group ? dock->geometry() : anchor->geometry();
    QList<QDockWidget*> stack = siblings;
    stack << anchor << dock;
    const auto neighbour = cell_neighbour(cell, stack);
    DockSizes sizes;
    for (InstrumentDock* other : docks()) {
        if (!stack.contains(other) && !other->isFloating() && is_dock_shown(other)) sizes.add(other, other->size());
    }
    // A sibling the user closed stays closed when the group is rebuilt.
    QList<QDockWidget*> closed;
    for (QDockWidget* s : siblings) {
        if (is_dock_hidden_on_purpose(s)) closed.append(s);
    }
    for (QDockWidget* d : stack) removeDockWidget(d);
    if (neighbour) {
        splitDockWidget(neighbour->first, anchor, neighbour->second);
    } else {
        addDockWidget(orientation == Qt::Horizontal ? Qt::LeftDockWidgetArea : Qt::TopDockWidgetArea, anchor,
                      orientation);
    }
    splitDockWidget(anchor, dock, orientation);
    if (before) {
        removeDockWidget(anchor);
        splitDockWidget(dock, anchor, orientation);
    }
    for (QDockWidget* s : siblings) tabifyDockWidget(anchor, s);
    dock->show();
    dock->raise();
    anchor->show();
    anchor->raise();
    for (QDockWidget* s : siblings) {
        if (!closed.contains(s)) s->show();
    }
    anchor->raise();
    // The two share the group's former cell.
    const QSize half = orientation == Qt::Horizontal ? QSize(cell.width() / 2, cell.height())
                                                     : QSize(cell.width(), cell.height() / 2);
    sizes.add(anchor, half);
    sizes.add(dock, half);
    sizes.apply(*this);
}

}  // namespace kelvara::ui
