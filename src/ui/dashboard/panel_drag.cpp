/*
 * Turns a tab drag into a recorded landing place and later into a dock rearrangement.
 * start_panel_drag() installs a router that filters the application's events while the drag runs,
 * converts positions to view coordinates and hands them to handle(). handle() asks target() for
 * the landing place, shows it as the preview, and on a drop stores it as pending; flush() passes
 * that to place() once the drag is over. place() hides the dock and picks a rearrangement by zone
 * and by whether there is an anchor. These take docks out and re-add them, so rectangles, areas
 * and sizes must be read before the first removal.
 */
#include "ui/dashboard/panel_drag.h"

#include "shared/program/log.h"
#include "ui/common/dnd.h"
#include "ui/dashboard/dock_helpers.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/view_area.h"

#include <QApplication>
#include <QDockWidget>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QRubberBand>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kelvara::ui {

namespace {

const auto log = kelvara::log::get_logger("ui.dashboard.panel_drag");

// How far a dock's side may lie from the view's side and still count as touching it; target() then
// turns a side split into a rim drop.
constexpr int EDGE_SLACK_PX = 4;
// Share of the view's width or height within which a position over no usable dock still snaps to
// the nearest edge: 250 px in a view 1000 px wide.
constexpr double NEAREST_EDGE_REACH = 0.25;
// Largest gap between a dock and a cell that still makes them neighbours. It has to span the
// separator between docks.
constexpr int NEIGHBOUR_PX = 12;
// Left edges this close count as one column, so stacked docks that differ by a pixel or two are
// not taken apart.
constexpr int COLUMN_PX = 4;

bool is_drag_event(QEvent::Type type) {
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::DragLeave ||
           type == QEvent::Drop;
}

// A zone other than the first three falls through to the bottom area; place() calls this just for
// "top" and "bottom".
Qt::DockWidgetArea area_of_zone(const QString& zone) {
    if (zone == QLatin1String("left")) return Qt::LeftDockWidgetArea;
    if (zone == QLatin1String("right")) return Qt::RightDockWidgetArea;
    if (zone == QLatin1String("top")) return Qt::TopDockWidgetArea;
    return Qt::BottomDockWidgetArea;
}

Qt::Orientation orientation_of_zone(const QString& zone) {
    // "top" and "bottom" give Vertical because the value names the direction in which the docks
    // follow one another, not the direction of the dividing line.
    return zone == QLatin1String("left") || zone == QLatin1String("right") ? Qt::Horizontal : Qt::Vertical;
}

// A strip a quarter deep along one side of `b`.
QRect rim_strip(const QRect& b, const QString& zone) {
    const int w = b.width() / 4;
    const int h = b.height() / 4;
    if (zone == QLatin1String("left")) return {b.left(), b.top(), w, b.height()};
    // QRect::right() is the last pixel inside, hence the + 1. With left 0 and width 800, w is 200
    // and the strip starts at 799 + 1 - 200 = 600, covering 600 to 799.
    if (zone == QLatin1String("right")) return {b.right() + 1 - w, b.top(), w, b.height()};
    if (zone == QLatin1String("top")) return {b.left(), b.top(), b.width(), h};
    return {b.left(), b.bottom() + 1 - h, b.width(), h};
}

// Shows the half of the anchor's cell that the dock would take; any other zone, such as "tab",
// covers the whole cell. Halves round down, so with a width of 301 both side previews are 150 px
// wide.
QRect anchor_preview(const QRect& d, const QString& zone) {
    if (zone == QLatin1String("left")) return {d.left(), d.top(), d.width() / 2, d.height()};
    if (zone == QLatin1String("right")) return {d.left() + d.width() / 2, d.top(), d.width() / 2, d.height()};
    if (zone == QLatin1String("top")) return {d.left(), d.top(), d.width(), d.height() / 2};
    if (zone == QLatin1String("bottom")) return {d.left(), d.top() + d.height() / 2, d.width(), d.height() / 2};
    return d;
}

bool vertical_overlap(const QRect& a, const QRect& b) {
    // Edges are inclusive, so sharing exactly one pixel row gives 0 and does not count. Docks that
    // merely meet at a corner are thereby not taken for neighbours.
    return std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) > 0;
}

bool horizontal_overlap(const QRect& a, const QRect& b) {
    return std::min(a.right(), b.right()) - std::max(a.left(), b.left()) > 0;
}

// Routes the drag events of one window to the panel drop controller while a
// panel drag runs. Installed on the application, so it sees the window's own
// events (where the platform delivers a drag first) and those sent to any of
// its widgets, before the widgets do.
class PanelDragRouter : public QObject {
public:
    PanelDragRouter(ViewArea* view, PanelDropController* drops) : view_(view), drops_(drops) {
        qApp->installEventFilter(this);
    }
    ~PanelDragRouter() override { qApp->removeEventFilter(this); }
    PanelDragRouter(const PanelDragRouter&) = delete;
    PanelDragRouter& operator=(const PanelDragRouter&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The view is held by a QPointer, so once it is gone events pass through untouched before
        // the controller is used.
        if (!view_ || !is_drag_event(event->type())) return false;
        QWidget* top = view_->window();
        QPoint global;
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            // The filter sees the whole application; drags over another top-level window, a
            // floating dock for instance, must keep their normal handling.
            if (widget->window() != top) return false;
            // A drag-leave event is not a QDropEvent and has no position, so the cast below would
            // be invalid for it.
            if (event->type() != QEvent::DragLeave) {
                global = widget->mapToGlobal(static_cast<QDropEvent*>(event)->position().toPoint());
            }
        } else if (auto* window = qobject_cast<QWindow*>(watched)) {
            if (window != top->windowHandle()) return false;
            if (event->type() != QEvent::DragLeave) {
                global = window->mapToGlobal(static_cast<QDropEvent*>(event)->position().toPoint());
            }
        } else {
            return false;
        }
        // Widget and window positions arrive in different local systems; going through global
        // coordinates gives handle() view coordinates in both cases. A leave gets a dummy point,
        // which handle() does not read.
        const QPoint pos = event->type() == QEvent::DragLeave ? QPoint(0, 0) : view_->mapFromGlobal(global);
        // A true result stops the event here, so the widget under the pointer never sees a panel
        // drag.
        return drops_->handle(event, pos);
    }

private:
    QPointer<ViewArea> view_;
    PanelDropController* drops_;
};

}  // namespace

// The caller owns the result until it hands it on; start_panel_drag() gives it to the QDrag, which
// takes ownership.
QMimeData* encode_panel(const QString& object_name) {
    auto* data = new QMimeData;
    data->setData(PANEL_MIME, object_name.toUtf8());
    return data;
}

QString decode_panel(const QMimeData* data) {
    if (!data || !data->hasFormat(PANEL_MIME)) return {};
    return QString::fromUtf8(data->data(PANEL_MIME));
}

PanelDropController::PanelDropController(ViewArea* view) : QObject(view), view_(view) {}

// Looks among the view's outer docks and returns null for an unknown name, which makes handle()
// leave that drag alone.
QDockWidget* PanelDropController::dock_named(const QString& object_name) const {
    for (QDockWidget* dock : view_->outer_docks()) {
        if (dock->objectName() == object_name) return dock;
    }
    return nullptr;
}

// Computes the area that a new left, top or bottom strip can use. A right column that owns the
// corners cuts the width, and docks already at the top or bottom cut the height, so the preview
// lies inside them instead of over them.
QRect PanelDropController::rim_bounds() const {
    QRect b = view_->rect();
    const QList<QDockWidget*> docks = view_->outer_docks();
    const auto shown_in = [this](QDockWidget* d, Qt::DockWidgetArea area) {
        return is_dock_shown(d) && !d->isFloating() && view_->dockWidgetArea(d) == area;
    };
    if (view_->right_owns_corners()) {
        std::optional<int> cut;
        for (QDockWidget* d : docks) {
            // Several columns may stand on the right; the leftmost left edge is the limit. With b
            // starting at 0 and a cut at 760, the width becomes 760 and the last usable column is
            // 759.
            if (shown_in(d, Qt::RightDockWidgetArea)) cut = std::min(cut.value_or(d->geometry().left()), d->geometry().left());
        }
        if (cut) b.setWidth(std::max(1, *cut - b.left()));
    }
    std::optional<int> top;
    std::optional<int> bottom;
    for (QDockWidget* d : docks) {
        if (shown_in(d, Qt::TopDockWidgetArea)) top = std::max(top.value_or(d->geometry().bottom()), d->geometry().bottom());
        if (shown_in(d, Qt::BottomDockWidgetArea)) bottom = std::min(bottom.value_or(d->geometry().top()), d->geometry().top());
    }
    // With a top dock ending at row 99 and a bottom dock starting at row 500, the free rows are
    // 100 to 499.
    const int new_top = top ? *top + 1 : b.top();
    const int new_bottom = bottom ? *bottom - 1 : b.bottom();
    b.setTop(new_top);
    // The floor of 1 keeps the rectangle valid when the docks leave no room between them.
    b.setHeight(std::max(1, new_bottom - new_top + 1));
    return b;
}

QRect PanelDropController::rim_preview(const QString& zone) const {
    // A new right column gets the window's full height.
    if (zone == QLatin1String("right")) return rim_strip(view_->rect(), zone);
    return rim_strip(rim_bounds(), zone);
}

// Decides in a fixed order: near the view's rim, over another dock, over the dragged dock's own
// tab group, then near an edge with a wider reach. The rim comes first, so a dock lying along it
// cannot hide the rim target. Returns nothing when no case applies, and handle() then refuses the
// drop.
std::optional<PanelTarget> PanelDropController::target(QDockWidget* dragged, QPoint pos) const {
    const QRect r = view_->rect();
    if (!r.contains(pos)) return std::nullopt;
    // Index i means the same side in names, distance and band, and the fallback below relies on
    // left and right being 0 and 1.
    static const std::array<const char*, 4> names = {"left", "right", "top", "bottom"};
    const std::array<int, 4> distance = {pos.x() - r.left(), r.right() - pos.x(), pos.y() - r.top(),
                                         r.bottom() - pos.y()};
    // In a 1000 x 600 view the side bands are 150 px deep and the end bands 48 px. In a view 200
    // px wide, 15 percent would be 30 px, so the 40 px minimum applies.
    const double side_band = std::max(double(RIM_PX), r.width() * SIDE_RIM_FRACTION);
    const double end_band = std::max(double(RIM_PX), r.height() * RIM_FRACTION);
    const std::array<double, 4> band = {side_band, side_band, end_band, end_band};
    const auto rim = [this](const QString& zone) { return PanelTarget{zone, nullptr, rim_preview(zone)}; };
    int best = -1;
    double best_ratio = 0.0;
    for (int i = 0; i < 4; ++i) {
        if (distance[i] > band[i]) continue;
        // Bands differ in depth, so the winner is the side entered deepest in proportion. At (100,
        // 30) in a 1000 x 600 view, left gives 100 / 150 = 0.67 and top 30 / 48 = 0.63, so top
        // wins although both bands contain the point. On a tie the earlier side stays.
        const double ratio = distance[i] / band[i];
        if (best < 0 || ratio < best_ratio) {
            best = i;
            best_ratio = ratio;
        }
    }
    if (best >= 0) return rim(QString::fromLatin1(names[best]));

    QDockWidget* anchor = nullptr;
    const QList<QDockWidget*> docks = view_->outer_docks();
    for (QDockWidget* d : docks) {
        if (d != dragged && !d->isHidden() && !d->isFloating() && d->geometry().contains(pos)) {
            anchor = d;
            break;
        }
    }
    // Over the dragged dock itself a tab mate serves as anchor, since the mates share its cell;
    // this lets a tab be split out of its own group. A dock without mates finds no anchor here.
    const QList<QDockWidget*> own_mates = dragged ? view_->tabifiedDockWidgets(dragged) : QList<QDockWidget*>();
    if (!anchor && dragged && !dragged->isHidden() && dragged->geometry().contains(pos)) {
        for (QDockWidget* mate : own_mates) {
            if (!mate->isFloating()) {
                anchor = mate;
                break;
            }
        }
    }
    if (!anchor) {
        int nearest = 0;
        for (int i = 1; i < 4; ++i) {
            // Here plain pixels decide, not ratios. In a 1000 x 600 view, (200, 300) is nearest to
            // the left edge at 200 px, within the reach of 250, and gives a left rim; (400, 300)
            // is nearest to the bottom at 299 px, beyond 150, and gives no target.
            if (distance[i] < distance[nearest]) nearest = i;
        }
        const double reach = (nearest < 2 ? r.width() : r.height()) * NEAREST_EDGE_REACH;
        if (distance[nearest] <= reach) return rim(QString::fromLatin1(names[nearest]));
        return std::nullopt;
    }
    // A mate behind the dragged tab has no useful rectangle of its own, so the dragged dock's
    // rectangle stands for the shared cell.
    const QRect ref = (anchor->isHidden() || own_mates.contains(anchor)) && dragged ? dragged->geometry()
                                                                                     : anchor->geometry();
    const QString zone = drop_zone(ref, pos, PANEL_EDGE_FRACTION, PANEL_MIN_BAND_PX);
    // Splitting off the outer side of a dock that already touches the view's side would look like
    // a new edge column, so it becomes one. Without an anchor, place() takes the column path and
    // not split_beside().
    if (zone == QLatin1String("left") && std::abs(ref.left() - r.left()) <= EDGE_SLACK_PX) return rim(zone);
    if (zone == QLatin1String("right") && std::abs(ref.right() - r.right()) <= EDGE_SLACK_PX) return rim(zone);
    return PanelTarget{zone, anchor, anchor_preview(ref, zone)};
}

bool PanelDropController::handle(QEvent* event, QPoint pos) {
    const auto type = event->type();
    if (type == QEvent::DragLeave) {
        clear_preview();
        // Leave events carry no data to identify the drag, so the flag set by an earlier enter or
        // move decides whether this one is consumed.
        return in_progress_;
    }
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const QString name = decode_panel(drop->mimeData());
    QDockWidget* dragged = name.isEmpty() ? nullptr : dock_named(name);
    // Drags without a panel name, or naming a dock that is not in the view, stay unconsumed and
    // reach the widgets.
    if (!dragged) return false;
    in_progress_ = type != QEvent::Drop;
    const std::optional<PanelTarget> t = target(dragged, pos);
    if (type == QEvent::Drop) {
        clear_preview();
        if (t) {
            // Only recorded, because the drag is still running at this point; flush() does the
            // move later.
            pending_ = Pending{dragged, t->zone, t->anchor};
            drop->acceptProposedAction();
        } else {
            drop->ignore();
        }
        // A refused drop is consumed as well, so no widget below can react to a panel being
        // dropped on it.
        return true;
    }
    if (!t) {
        clear_preview();
        drop->ignore();
        return true;
    }
    // Created on first use as a child of the view, then reused; clear_preview() merely hides it.
    if (!preview_) preview_ = new QRubberBand(QRubberBand::Rectangle, view_);
    preview_->setGeometry(t->preview);
    preview_->show();
    preview_->raise();
    drop->acceptProposedAction();
    return true;
}

void PanelDropController::clear_preview() {
    if (preview_) preview_->hide();
}

void PanelDropController::flush() {
    if (!pending_) return;
    // Copied and reset before place() runs, because place() emits layout_changed and a nested
    // flush() must find nothing pending.
    const Pending p = *pending_;
    pending_.reset();
    if (p.dock) place(p.dock, p.zone, p.anchor);
}

// Collects the docks of one area as tab groups, ordered by left edge and then by top, so groups
// stacked in one column come out next to each other. The column code compares neighbours in this
// order and depends on it.
std::vector<PanelDropController::Group> PanelDropController::area_groups(Qt::DockWidgetArea area,
                                                                        const QDockWidget* exclude) const {
    QList<QDockWidget*> list;
    for (QDockWidget* d : view_->outer_docks()) {
        if (d != exclude && d->isVisible() && !d->isFloating() && view_->dockWidgetArea(d) == area) list.append(d);
    }
    std::vector<Group> groups;
    QList<QDockWidget*> taken;
    for (QDockWidget* d : list) {
        if (taken.contains(d)) continue;
        QList<QDockWidget*> members{d};
        for (QDockWidget* mate : view_->tabifiedDockWidgets(d)) {
            if (list.contains(mate) && !taken.contains(mate) && !members.contains(mate)) members.append(mate);
        }
        taken.append(members);
        Group g;
        // The shown tab becomes the head: its rectangle stands for the group, and finish_group()
        // raises it again. If none is shown, the first member takes its place.
        const auto shown = std::find_if(members.begin(), members.end(), [](QDockWidget* m) { return is_dock_shown(m); });
        g.head = shown != members.end() ? *shown : members.front();
        for (QDockWidget* m : members) {
            if (m != g.head) g.others.append(m);
        }
        // Stored now because the position is lost once the group is removed from the layout.
        g.head_rect = g.head->geometry();
        groups.push_back(g);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        if (a.head_rect.left() != b.head_rect.left()) return a.head_rect.left() < b.head_rect.left();
        return a.head_rect.top() < b.head_rect.top();
    });
    return groups;
}

void PanelDropController::remove_group(const Group& group) {
    // QMainWindow::removeDockWidget() also hides the dock without deleting it, which is why
    // finish_group() shows the members again.
    view_->removeDockWidget(group.head);
    for (QDockWidget* m : group.others) view_->removeDockWidget(m);
}

void PanelDropController::finish_group(const Group& group) {
    for (QDockWidget* m : group.others) {
        view_->tabifyDockWidget(group.head, m);
        m->show();
    }
    group.head->show();
    // Raised last, so the tab that was in front before the rebuild is in front afterwards.
    group.head->raise();
}

void PanelDropController::place_right_column(QDockWidget* dock) {
    // This move happens on the first right column only; once the right side owns the corners,
    // later docks are simply added there.
    if (!view_->right_owns_corners()) {
        view_->set_right_owns_corners(true);
        // What sat in the right area moves to the left one, keeping its columns.
        const std::vector<Group> groups = area_groups(Qt::RightDockWidgetArea, dock);
        for (const Group& g : groups) remove_group(g);
        const Group* previous = nullptr;
        for (const Group& g : groups) {
            // The stored left edges tell columns apart. With lefts of 700, 702 and 900, the second
            // group is split off below the first and the third opens a new column.
            if (previous && std::abs(g.head_rect.left() - previous->head_rect.left()) <= COLUMN_PX) {
                view_->splitDockWidget(previous->head, g.head, Qt::Vertical);
            } else {
                view_->addDockWidget(Qt::LeftDockWidgetArea, g.head, Qt::Horizontal);
            }
            finish_group(g);
            previous = &g;
        }
    }
    view_->removeDockWidget(dock);
    view_->addDockWidget(Qt::RightDockWidgetArea, dock, Qt::Horizontal);
}

void PanelDropController::place_left_column(QDockWidget* dock) {
    const std::vector<Group> groups = area_groups(Qt::LeftDockWidgetArea, dock);
    // Holds pointers into groups, which must therefore stay unchanged until the rebuild below is
    // done.
    std::vector<std::vector<const Group*>> columns;
    for (const Group& g : groups) {
        if (!columns.empty() &&
            std::abs(g.head_rect.left() - columns.back().back()->head_rect.left()) <= COLUMN_PX) {
            columns.back().push_back(&g);
        } else {
            columns.push_back({&g});
        }
    }
    // addDockWidget() appends to an area, so the existing columns have to leave first for the new
    // dock to become the leftmost.
    for (const Group& g : groups) remove_group(g);
    view_->removeDockWidget(dock);
    view_->addDockWidget(Qt::LeftDockWidgetArea, dock, Qt::Horizontal);
    // Each column goes right after the dock, the last first, so they keep their order.
    for (auto column = columns.rbegin(); column != columns.rend(); ++column) {
        const Group* previous = nullptr;
        for (const Group* g : *column) {
            if (previous) {
                view_->splitDockWidget(previous->head, g->head, Qt::Vertical);
            } else {
                // A split puts the second dock directly after the first. With columns A and B,
                // adding B gives dock, B, and then adding A gives dock, A, B.
                view_->splitDockWidget(dock, g->head, Qt::Horizontal);
            }
            finish_group(*g);
            previous = g;
        }
    }
}

// Removing the anchor's whole group and rebuilding it in its own cell keeps
// every unrelated dock where it was (a split against a tabbed dock would only
// add another tab).
void PanelDropController::split_beside(QDockWidget* dock, const QString& zone, QDockWidget* anchor) {
    const QList<QDockWidget*> anchor_mates = view_->tabifiedDockWidgets(anchor);
    QList<QDockWidget*> mates;
    for (QDockWidget* m : anchor_mates) {
        if (m != dock) mates.append(m);
    }
    QList<QDockWidget*> group{anchor, dock};
    group.append(mates);
    QDockWidget* head = anchor;
    for (QDockWidget* candidate : QList<QDockWidget*>{anchor} + mates) {
        if (is_dock_shown(candidate)) {
            head = candidate;
            break;
        }
    }
    // When the dock comes from the anchor's own group, its last rectangle is the cell, matching
    // what target() used for the preview.
    const QRect cell = anchor_mates.contains(dock) ? dock->geometry() : head->geometry();
    // Must be read before the removals below, after which the anchor no longer belongs to an area.
    const Qt::DockWidgetArea area = view_->dockWidgetArea(anchor);
    const Qt::Orientation orientation = orientation_of_zone(zone);
    QDockWidget* neighbour = nullptr;
    Qt::Orientation neighbour_orientation = Qt::Horizontal;
    // Finds a dock directly left of or above the cell to rebuild from. Those two sides are enough,
    // because splitDockWidget() places the second dock to the right or below. Tabbed docks are
    // passed over, since a split against one would join its tabs.
    for (QDockWidget* r : view_->outer_docks()) {
        if (group.contains(r) || !r->isVisible() || r->isFloating() || !view_->tabifiedDockWidgets(r).isEmpty()) {
            continue;
        }
        const QRect g = r->geometry();
        // A dock ending at 299 beside a cell starting at 304 is 5 px away and qualifies, provided
        // they also share some height.
        if (std::abs(g.right() - cell.left()) <= NEIGHBOUR_PX && vertical_overlap(g, cell)) {
            neighbour = r;
            neighbour_orientation = Qt::Horizontal;
            break;
        }
        if (std::abs(g.bottom() - cell.top()) <= NEIGHBOUR_PX && horizontal_overlap(g, cell)) {
            neighbour = r;
            neighbour_orientation = Qt::Vertical;
            break;
        }
    }
    // Removal hides the whole group, so tabs that were hidden on purpose must be noted beforehand
    // or they would reappear.
    QList<QDockWidget*> closed;
    for (QDockWidget* m : mates) {
        if (is_dock_hidden_on_purpose(m)) closed.append(m);
    }
    DockSizes sizes;
    for (QDockWidget* other : view_->outer_docks()) {
        if (!group.contains(other) && !other->isFloating() && is_dock_shown(other)) sizes.add(other, other->size());
    }
    for (QDockWidget* d : group) view_->removeDockWidget(d);
    if (neighbour) {
        view_->splitDockWidget(neighbour, anchor, neighbour_orientation);
    } else {
        view_->addDockWidget(area, anchor, orientation);
    }
    view_->splitDockWidget(anchor, dock, orientation);
    // So far the order is anchor, dock. For the left and top zones the anchor is taken out and
    // split off the dock instead, giving dock, anchor.
    if (zone == QLatin1String("left") || zone == QLatin1String("top")) {
        view_->removeDockWidget(anchor);
        view_->splitDockWidget(dock, anchor, orientation);
    }
    // The mates join after the split, because splitting an anchor that already has tabs would not
    // divide the cell.
    for (QDockWidget* m : mates) view_->tabifyDockWidget(anchor, m);
    dock->show();
    anchor->show();
    for (QDockWidget* m : mates) {
        if (!closed.contains(m)) m->show();
    }
    anchor->raise();
    // The two share the cell; every other dock keeps its size.
    const QSize half = orientation == Qt::Horizontal ? QSize(cell.width() / 2, cell.height())
                                                     : QSize(cell.width(), cell.height() / 2);
    sizes.add(anchor, half);
    sizes.add(dock, half);
    sizes.apply(*view_);
}

// With an anchor the zone refers to that dock's cell, without one to the view's rim. Combinations
// that match no branch, such as "fill" or "tab" without an anchor, leave the dock where it was and
// just show it again.
void PanelDropController::place(QDockWidget* dock, const QString& zone, QDockWidget* anchor) {
    if (!dock) return;
    log.debug("panel placed: {} zone={} anchor={}", dock->objectName().toStdString(), zone.toStdString(),
              anchor ? anchor->objectName().toStdString() : std::string("-"));
    if (dock->isFloating()) dock->setFloating(false);
    // Hidden during the rearrangement, so area_groups() does not count it among the visible docks;
    // it is shown again at the end on every path.
    dock->hide();
    if (!anchor && zone == QLatin1String("right")) {
        place_right_column(dock);
    } else if (!anchor && zone == QLatin1String("left")) {
        place_left_column(dock);
    } else if (!anchor && (zone == QLatin1String("top") || zone == QLatin1String("bottom"))) {
        view_->removeDockWidget(dock);
        view_->addDockWidget(area_of_zone(zone), dock, Qt::Vertical);
    } else if (anchor && zone == QLatin1String("tab")) {
        view_->removeDockWidget(dock);
        view_->tabifyDockWidget(anchor, dock);
    } else if (anchor && zone != QLatin1String("fill")) {
        split_beside(dock, zone, anchor);
    }
    dock->show();
    dock->raise();
    view_->schedule_tab_title_sync();
    emit view_->layout_changed();
}

void start_panel_drag(ViewArea* view, QDockWidget* dock) {
    if (!view || !dock) return;
    log.debug("panel drag started: {}", dock->objectName().toStdString());
    PanelDropController* drops = view->panel_drops();
    // The QPointer tells after the run whether the drag object still exists, so it is not deleted
    // twice.
    QPointer<QDrag> drag = new QDrag(view);
    drag->setMimeData(encode_panel(dock->objectName()));
    const QPixmap ghost = make_instrument_ghost(dock->windowTitle(), PANEL_DRAG_KIND);
    drag->setPixmap(ghost);
    drag->setHotSpot(ghost_hotspot(ghost));
    set_drag_actions(*drag, Qt::MoveAction);
    {
        // Lives only for this block: its destructor takes the filter off the application before
        // the cleanup below.
        const PanelDragRouter router(view, drops);
        drag_runner()(*drag);
    }
    if (drag) drag->deleteLater();
    drops->clear_preview();
    // A drag that ends without a drop in the window leaves the flag set, and later leave events of
    // other drags would then be consumed.
    drops->set_in_progress(false);
    // With the controller as context object, the call is dropped if the controller is destroyed
    // first.
    QTimer::singleShot(0, drops, [drops] { drops->flush(); });
}

}  // namespace kelvara::ui
