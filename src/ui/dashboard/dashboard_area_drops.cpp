// Instrument relocation drops over a dashboard area: resolving zone and anchor,
// the drop preview, and the drag events of the body, docks and widgets.
#include "shared/program/log.h"
#include "ui/common/dnd.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/dock_helpers.h"

#include <QDropEvent>
#include <QRubberBand>
#include <QTabBar>


namespace kelvara::ui {

namespace {

const auto dashboard_area_drops_log = kelvara::log::get_logger("ui.view_area");

constexpr double EDGE_FRACTION = 0.3;

}  // namespace

// Considers two kinds of bar: the DockTabBar of a dock standing alone, and a bar flagged as shared
// by a tab group. The first visible one containing pos decides. Absent means no usable strip, and
// resolve_drop then looks at the dock under the pointer.
std::optional<DashboardArea::StripHit> DashboardArea::strip_at(QPoint pos, const QString& dragged_id) const {
    for (QTabBar* bar : findChildren<QTabBar*>()) {
        if (!bar->isVisible()) continue;
        auto* owner = qobject_cast<InstrumentDock*>(bar->parentWidget());
        const bool lone = qobject_cast<DockTabBar*>(bar) && owner;
        const bool shared = bar->property(INSTRUMENT_TAB_BAR_PROPERTY).toBool();
        if (!lone && !shared) continue;
        // pos is in this area's coordinates while a bar's own position is relative to its parent,
        // so the bar's corner is mapped before the test.
        if (!QRect(bar->mapTo(this, QPoint(0, 0)), bar->size()).contains(pos)) continue;
        if (lone) {
            if (owner->instrument_id() == dragged_id) return std::nullopt;
            return StripHit{bar, 0, owner->instrument_id()};
        }
        // The anchor is the last tab that is not the dragged one: over tabs A, B, C with C
        // dragged, the hit is index 1 and B.
        for (int i = bar->count() - 1; i >= 0; --i) {
            InstrumentDock* d = dock_for_tab(bar, i);
            if (d && d->instrument_id() != dragged_id) return StripHit{bar, i, d->instrument_id()};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Floating docks are skipped because they are windows of their own, whose geometry is in screen
// coordinates and cannot be compared with pos.
InstrumentDock* DashboardArea::dock_at(QPoint pos) const {
    for (InstrumentDock* dock : docks()) {
        if (dock->isVisible() && !dock->isFloating() && dock->geometry().contains(pos)) return dock;
    }
    return nullptr;
}

// The strip is tried first because a lone dock's bar is a child of that dock: tested later, a
// point on it would be read as a zone of the dock instead of "tab".
DropTarget DashboardArea::resolve_drop(QPoint pos, const QString& dragged_id) const {
    if (const auto strip = strip_at(pos, dragged_id)) return {QStringLiteral("tab"), strip->anchor_id};
    InstrumentDock* under = dock_at(pos);
    if (!under) return {QStringLiteral("fill"), QString()};
    QString anchor_id = under->instrument_id();
    if (anchor_id == dragged_id) {
        // The dragged tab is the current one of its group (or alone): anchor on
        // a sibling so a tab can still be split out beside its own group.
        anchor_id.clear();
        for (QDockWidget* sibling : tabifiedDockWidgets(under)) {
            auto* inst = qobject_cast<InstrumentDock*>(sibling);
            if (inst && inst->instrument_id() != dragged_id) {
                anchor_id = inst->instrument_id();
                break;
            }
        }
        if (anchor_id.isEmpty()) return {QStringLiteral("fill"), QString()};
    }
    // drop_zone gets dock-local coordinates: with the dock at (400, 100), a pointer at (450, 130)
    // becomes (50, 30). The dock under the pointer is measured even when a sibling became the
    // anchor, as both share one cell.
    const QRect own(QPoint(0, 0), under->size());
    return {drop_zone(own, pos - under->geometry().topLeft(), EDGE_FRACTION, INSTRUMENT_BAND_PX), anchor_id};
}

// Right and bottom start at size minus half, so an odd size still ends flush with the far edge:
// width 101 gives a 50 wide preview starting 51 from the left. A zone not listed here, such as
// "tab", covers all of r.
QRect DashboardArea::zone_preview_rect(const QString& zone, const QRect& r, const QRect& whole) {
    const int w = r.width();
    const int h = r.height();
    if (zone == QLatin1String("fill") || r.isEmpty()) return whole;
    if (zone == QLatin1String("left")) return {r.left(), r.top(), w / 2, h};
    if (zone == QLatin1String("right")) return {r.left() + w - w / 2, r.top(), w / 2, h};
    if (zone == QLatin1String("top")) return {r.left(), r.top(), w, h / 2};
    if (zone == QLatin1String("bottom")) return {r.left(), r.top() + h - h / 2, w, h / 2};
    return r;
}

// The rubber band is created on first use, then reused; as a child of the area it is deleted with
// it.
void DashboardArea::show_preview(const QRect& rect) {
    if (!preview_) preview_ = new QRubberBand(QRubberBand::Rectangle, this);
    preview_->setGeometry(rect);
    preview_->show();
    preview_->raise();
}

// Uses the same strip_at and resolve_drop as the drop itself, so the preview shows where a release
// would land. The strip is asked for separately because DropTarget carries no bar or tab index.
void DashboardArea::update_drag_feedback(QPoint pos, const QString& dragged_id, const QString& title) {
    if (const auto strip = strip_at(pos, dragged_id)) {
        show_preview(tab_slot_rect(strip->bar, strip->index, title));
        return;
    }
    const DropTarget target = resolve_drop(pos, dragged_id);
    InstrumentDock* under = dock_at(pos);
    const QRect reference = under ? under->geometry() : rect();
    show_preview(zone_preview_rect(target.zone, reference, rect()));
}

// The cast holds for enter, move and drop events, which derive from QDropEvent; a leave event does
// not, so callers must sort it out beforehand. False means the payload has no instrument id and
// the event was left unaccepted.
bool DashboardArea::handle_instrument_drag(QEvent* event, QPoint pos, const char* drop_line) {
    auto* drag = static_cast<QDropEvent*>(event);
    const InstrumentPayload payload = decode_instrument(drag->mimeData());
    if (payload.id.isEmpty()) return false;
    drag->acceptProposedAction();
    if (event->type() != QEvent::Drop) {
        update_drag_feedback(pos, payload.id, payload.title);
        return true;
    }
    const DropTarget target = resolve_drop(pos, payload.id);
    clear_drag_feedback();
    // The format text arrives at run time and is not checked by the compiler, so each drop_line
    // must suit three strings in the order id, zone, anchor.
    dashboard_area_drops_log.debug(fmt::runtime(drop_line), payload.id.toStdString(), target.zone.toStdString(),
                                   target.anchor_id.toStdString());
    // Emitted last, with the target already resolved and the preview cleared, because a connected
    // slot may rearrange the docks.
    emit instrument_move_dropped(payload.id, target.zone, target.anchor_id);
    return true;
}

bool DashboardArea::area_drag(QEvent* event, QPoint pos) {
    if (event->type() == QEvent::DragLeave) {
        clear_drag_feedback();
        return false;
    }
    // A drag without an instrument is ignored, yet still reported as handled by the true below.
    if (!handle_instrument_drag(event, pos, "instrument dropped on dashboard body: id={} zone={} anchor={}")) {
        event->ignore();
    }
    return true;
}

bool DashboardArea::filter_widget_drag(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // mapTo needs an ancestor of the widget, which this check ensures. isAncestorOf also requires
    // the same window, so widgets inside a floating dock are turned away.
    if (!widget || (widget != this && !isAncestorOf(widget))) return false;
    const QPoint pos = widget->mapTo(this, static_cast<QDropEvent*>(event)->position().toPoint());
    return handle_instrument_drag(event, pos, "instrument dropped over widget: id={} zone={} anchor={}");
}

}  // namespace kelvara::ui
