/*
 * Turns what happens on one instrument's dock into signals and requests for the area around it.
 * Becoming visible while docked emits `activated`, a press on the dock or a descendant emits
 * `pressed` through an event filter, and gestures on the lone tab become a drag request to the
 * view area or a move signal on the dashboard area. Two free functions tell whether a dock is in
 * view and whether it was hidden explicitly.
 */
#include "ui/dashboard/instrument_dock.h"

#include "shared/program/log.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/dock_helpers.h"
#include "ui/dashboard/view_area.h"

#include <QChildEvent>
#include <QMouseEvent>

namespace kelvara::ui {

namespace {
const auto instrument_dock_log = kelvara::log::get_logger("ui.view_area");
}

InstrumentDock::InstrumentDock(const QString& instrument_id, const QString& title, const QString& kind,
                               QWidget* widget, QWidget* parent)
    : BorderedDock(title, widget, QStringLiteral("viewdock_") + instrument_id, parent),
      instrument_id_(instrument_id),
      kind_(kind) {
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible && !isFloating()) emit activated(instrument_id_);
    });
    install_tab_title([this](const QPoint&) {
        if (ViewArea* area = find_view_area(this)) {
            area->request_instrument_drag(this, instrument_id_, windowTitle(), kind_, this);
        }
    });
    DockTabBar* bar = tab_title()->tab_bar();
    bar->set_owner_instrument_id(instrument_id_);
    connect(bar, &DockTabBar::instrument_dropped, this, [this](const QString& dropped_id) {
        // The parent is looked up at each drop, not captured; while it is no DashboardArea the
        // drop is ignored.
        auto* area = qobject_cast<DashboardArea*>(parentWidget());
        if (!area) return;
        instrument_dock_log.debug("instrument dropped on a lone instrument's tab: id={} anchor={}",
                                  dropped_id.toStdString(), instrument_id_.toStdString());
        emit area->instrument_move_dropped(dropped_id, QStringLiteral("tab"), instrument_id_);
    });
    auto* watcher = new PressWatcher(this);
    watcher->watch(this);
}

QWidget* InstrumentDock::content_widget() const {
    return dock_content(this);
}

PressWatcher::PressWatcher(InstrumentDock* dock) : QObject(dock) {}

void PressWatcher::watch(QWidget* widget) {
    if (!widget) return;
    widget->installEventFilter(this);
    // Installing the same filter on a widget again only moves it to the front, so overlapping
    // calls do not double the reports.
    for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool PressWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Global positions are compared because the local one differs in each widget the press
        // passes through.
        const bool repeat = has_last_press_ && mouse->timestamp() == last_press_time_ &&
                            mouse->globalPosition() == last_press_pos_;
        has_last_press_ = true;
        last_press_time_ = mouse->timestamp();
        last_press_pos_ = mouse->globalPosition();
        auto* dock = qobject_cast<InstrumentDock*>(parent());
        if (dock && !repeat) emit dock->pressed(dock->instrument_id());
    } else if (event->type() == QEvent::ChildAdded) {
        auto* child = static_cast<QChildEvent*>(event)->child();
        // A subtree can arrive with its children already inside, so watch() descends into it.
        if (child && child->isWidgetType()) watch(static_cast<QWidget*>(child));
    }
    return QObject::eventFilter(watched, event);
}

// The dock's rectangle clipped by every ancestor up to its window. Not the
// visible region: that also subtracts opaque children, and a panel whose
// content fills it opaquely would never count as shown.
bool is_dock_shown(const QDockWidget* dock) {
    if (!dock || !dock->isVisible()) return false;
    QRect r = dock->rect();
    // A 400 px wide dock at x = -500 ends at -101, so clipping to a parent that starts at 0 leaves
    // nothing. A floating dock is its own window and skips the loop.
    for (const QWidget* w = dock; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        r = r.translated(w->pos()).intersected(w->parentWidget()->rect());
        if (r.isEmpty()) return false;
    }
    return !r.isEmpty();
}

bool is_dock_hidden_on_purpose(const QDockWidget* dock) {
    // Hidden alone is also set on a widget that was never shown, so both flags are needed.
    return dock && dock->testAttribute(Qt::WA_WState_ExplicitShowHide) && dock->testAttribute(Qt::WA_WState_Hidden);
}

}  // namespace kelvara::ui
