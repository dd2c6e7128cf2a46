/*
 * Hosts the dashboards as tabbed docks and routes the drags that pass over them. An event on an
 * outer tab bar is offered to the panel drop handler first; what it leaves is treated as a
 * possible instrument drag, which either starts the hover timer or records a relocation. A
 * recorded relocation waits in pending_ until a flush emits it as a signal, so the drop handler
 * itself moves nothing. The constructor fills the replaceable drag functions with defaults. Saved
 * layouts pair the toolkit's state with the corner flag.
 */
#include "ui/dashboard/view_area.h"

#include "shared/program/log.h"
#include "ui/dashboard/dock_helpers.h"
#include "ui/dashboard/dock_tabs.h"
#include "ui/dashboard/dock_state_blob.h"
#include "ui/dashboard/panel_drag.h"
#include "ui/common/dnd.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>
#include <QTabBar>

#include <algorithm>

namespace kelvara::ui {

namespace {
const auto view_area_log = kelvara::log::get_logger("ui.view_area");
}

DashboardDock::DashboardDock(const QString& dashboard_id, const QString& name, DashboardArea* area, QWidget* parent)
    : BorderedDock(name, area, QStringLiteral("dashdock_") + dashboard_id, parent),
      dashboard_id_(dashboard_id),
      area_(area) {
    setFeatures(DockWidgetClosable | DockWidgetMovable);
    // Qt also sends visibilityChanged when a tabbed dock comes to the front, so choosing a
    // dashboard's tab reaches set_active by this route.
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible && !isFloating()) emit activated(dashboard_id_);
    });
    install_tab_title(
        [this](const QPoint&) {
            if (ViewArea* view = find_view_area(parentWidget())) view->start_panel_drag(this);
        },
        [this] {
            auto* view = qobject_cast<ViewArea*>(parentWidget());
            return view && view->dashboard_ids().size() > 1;
        });
}

ViewArea::ViewArea(QWidget* parent)
    : DockArea(DASHBOARD_TAB_BAR_PROPERTY, parent),
      panel_tabs_([this](QTabBar* bar, int index) { return outer_dock_for_tab(bar, index); },
                  [this](QTabBar*, QDockWidget* dock) { start_panel_drag(dock); },
                  [this](QDockWidget* dock) { return qobject_cast<DashboardDock*>(dock) || is_minimizable(dock); }),
      panel_sizes_(*this, [](const QDockWidget* dock) { return qobject_cast<const DashboardDock*>(dock) != nullptr; }) {
    connect(this, &DockArea::layout_changed, this, [this] { panel_sizes_.note_layout(); });
    hover_timer_.setSingleShot(true);
    connect(&hover_timer_, &QTimer::timeout, this, &ViewArea::hover_expired);
    drop_controller_ = new PanelDropController(this);
    instrument_drag_ = [this](QWidget* source, const QString& id, const QString& title, const QString& kind,
                              QDockWidget* dock) { start_instrument_drag(source, this, id, title, kind, dock); };
    // Inside the class the bare name finds the one-argument member, which hides the free function;
    // the qualified name reaches the free one.
    panel_drag_ = [this](QDockWidget* dock) { kelvara::ui::start_panel_drag(this, dock); };
    panel_drops_ = [this](QEvent* event, const QPoint& pos) { return drop_controller_->handle(event, pos); };
}

DashboardDock* ViewArea::add_dashboard(const QString& dashboard_id, const QString& name, bool tabify) {
    auto* area = new DashboardArea(this);
    area->set_dashboard_id(dashboard_id);
    connect(area, &DashboardArea::instrument_activated, this, &ViewArea::instrument_activated);
    // A press switches the dashboard before the instrument is announced, unlike the plain relay
    // above, which leaves the active dashboard alone.
    connect(area, &DashboardArea::instrument_pressed, this, [this, dashboard_id](const QString& instrument_id) {
        set_active(dashboard_id);
        emit instrument_activated(instrument_id);
    });
    connect(area, &DashboardArea::tab_channels_dropped, this, &ViewArea::tab_channels_dropped);
    connect(area, &DashboardArea::tab_symbols_dropped, this, &ViewArea::tab_symbols_dropped);
    connect(area, &DashboardArea::layout_changed, this, &ViewArea::layout_changed);
    connect(area, &DashboardArea::tab_raised, this, &ViewArea::tab_raised);
    // The captured id names the dashboard that received the drop, which can differ from the one
    // the instrument comes from.
    connect(area, &DashboardArea::instrument_move_dropped, this,
            [this, dashboard_id](const QString& instrument_id, const QString& zone, const QString& anchor) {
                record_relocation({instrument_id, dashboard_id, zone, anchor});
            });

    auto* dock = new DashboardDock(dashboard_id, name, area, this);
    // Connected before the dock is placed, so that a visibility change during docking already
    // reaches set_active.
    connect(dock, &DashboardDock::activated, this, &ViewArea::set_active);
    // While the right area owns the corners, the dashboards sit in the left one.
    if (right_owns_corners_) {
        keep_dock(dashboard_id, dock, tabify, Qt::LeftDockWidgetArea, Qt::Horizontal);
    } else {
        keep_dock(dashboard_id, dock, tabify, Qt::RightDockWidgetArea);
    }
    return dock;
}

void ViewArea::remove_dashboard(const QString& dashboard_id) {
    QDockWidget* dock = release_dock(dashboard_id);
    if (!dock) return;
    if (hover_target_ == dashboard_id) cancel_hover();
    discard_released(dashboard_id, dock);
}

DashboardDock* ViewArea::dashboard_dock(const QString& dashboard_id) const {
    // The cast holds because add_dashboard hands keep_dock nothing but DashboardDock objects.
    // Keeping another dock type would break it here, in dashboard_for_tab and in
    // clear_all_drag_feedback.
    return static_cast<DashboardDock*>(kept_dock(dashboard_id));
}

DashboardArea* ViewArea::dashboard_area(const QString& dashboard_id) const {
    DashboardDock* dock = dashboard_dock(dashboard_id);
    return dock ? dock->area() : nullptr;
}

QStringList ViewArea::dashboard_ids() const {
    return kept_ids();
}

void ViewArea::set_active_dashboard(const QString& dashboard_id) {
    if (DashboardDock* dock = dashboard_dock(dashboard_id)) {
        // The dock may be hidden, for example by set_views_visible, so it is shown before it is
        // raised to the front of its tab group.
        dock->show();
        dock->raise();
    }
    set_active(dashboard_id);
}

void ViewArea::announce_active(const QString& dashboard_id, bool) {
    emit dashboard_activated(dashboard_id);
}

void ViewArea::set_views_visible(bool visible) {
    for (QDockWidget* dock : kept_docks()) dock->setVisible(visible);
}

void ViewArea::resizeEvent(QResizeEvent* event) {
    DockArea::resizeEvent(event);
    panel_sizes_.view_resized();
}

// Switched off, the right corners go back to the top and bottom areas. Dashboards already docked
// are not moved; the flag decides the side for later add_dashboard calls.
void ViewArea::set_right_owns_corners(bool on) {
    right_owns_corners_ = on;
    setCorner(Qt::TopRightCorner, on ? Qt::RightDockWidgetArea : Qt::TopDockWidgetArea);
    setCorner(Qt::BottomRightCorner, on ? Qt::RightDockWidgetArea : Qt::BottomDockWidgetArea);
}

void ViewArea::set_hover_delay_ms(int ms) {
    // A request for 20 ms becomes 50. A hover already being timed keeps its old delay, since the
    // value is read when the timer starts.
    hover_delay_ms_ = std::max(MIN_HOVER_DELAY_MS, ms);
}

void ViewArea::set_minimizable(const QList<QDockWidget*>& panels, std::function<void(QDockWidget*)> on_minimize) {
    minimizable_.clear();
    // Entries are guarded pointers: a panel destroyed later turns null and stops matching live
    // docks.
    for (QDockWidget* panel : panels) minimizable_.append(panel);
    on_minimize_ = std::move(on_minimize);
}

bool ViewArea::is_minimizable(const QDockWidget* dock) const {
    return std::any_of(minimizable_.begin(), minimizable_.end(), [dock](const auto& p) { return p == dock; });
}

void ViewArea::run_title_pass() {
    // Titles come first, because the strip check compares tab texts with the docks' window titles.
    for (QDockWidget* dock : outer_docks()) sync_dock_tab_title(dock);
    hide_stale_strips();
}

// Hides tab bars that stand for no current tab group. Groups are built from docked, unhidden docks
// with at least one unhidden tab sibling; a bar stays if its tab count, texts and position fit one
// of them. A group of three is collected three times, once from each member, which does not change
// the outcome.
void ViewArea::hide_stale_strips() {
    std::vector<QList<QDockWidget*>> groups;
    for (QDockWidget* dock : outer_docks()) {
        if (dock->isHidden() || dock->isFloating()) continue;
        QList<QDockWidget*> group{dock};
        for (QDockWidget* sibling : tabifiedDockWidgets(dock)) {
            if (!sibling->isHidden()) group.append(sibling);
        }
        if (group.size() >= 2) groups.push_back(group);
    }
    const auto belongs = [](const QTabBar* bar, const QList<QDockWidget*>& group) {
        if (bar->count() != group.size()) return false;
        for (int i = 0; i < bar->count(); ++i) {
            const QString text = bar->tabText(i);
            if (std::none_of(group.begin(), group.end(),
                             [&](const QDockWidget* d) { return title_matches(d->windowTitle(), text); })) {
                return false;
            }
        }
        const QRect b = bar->geometry();
        // One dock with the same left edge and width is enough, if the tops lie within 40 pixels:
        // a dock at 100 accepts a bar from 60 to 140.
        return std::any_of(group.begin(), group.end(), [&](const QDockWidget* d) {
            const QRect g = d->geometry();
            return g.left() == b.left() && g.width() == b.width() && std::abs(g.top() - b.top()) <= 40;
        });
    };
    // Direct children only, so tab bars nested inside dashboards or panels are not touched. With
    // no groups at all, each shown bar of two or more tabs is hidden.
    for (QTabBar* bar : findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (bar->isHidden() || bar->count() < 2) continue;
        if (std::none_of(groups.begin(), groups.end(), [&](const auto& g) { return belongs(bar, g); })) bar->hide();
    }
}

void ViewArea::record_relocation(const PendingRelocation& relocation) {
    pending_ = relocation;
}

void ViewArea::flush_pending_relocation() {
    if (!pending_) return;
    // Copied and cleared before the signal goes out, so a slot that flushes again does not repeat
    // the move, and one that records a new drop does not lose it.
    const PendingRelocation r = *pending_;
    pending_.reset();
    view_area_log.debug("flushing instrument relocation: id={} -> dashboard={} zone={} anchor={}",
                        r.instrument_id.toStdString(), r.dashboard_id.toStdString(), r.zone.toStdString(),
                        r.anchor_id.toStdString());
    emit instrument_move_requested(r.instrument_id, r.dashboard_id, r.zone, r.anchor_id);
}

void ViewArea::clear_all_drag_feedback() {
    for (QDockWidget* dock : kept_docks()) static_cast<DashboardDock*>(dock)->area()->clear_drag_feedback();
}

QByteArray ViewArea::save_state() const {
    return encode_dock_state(right_owns_corners_, saveState(0));
}

bool ViewArea::restore_state(const QByteArray& blob) {
    // Decoding comes first, so an error thrown there leaves corners and layout as they were. The
    // corner flag stays applied even when the toolkit then rejects its part.
    const DockStateBlob parts = decode_dock_state(blob);
    set_right_owns_corners(parts.right_owns_corners);
    const bool ok = restoreState(parts.toolkit_state, 0);
    schedule_tab_title_sync();
    return ok;
}

QList<QDockWidget*> ViewArea::outer_docks() const {
    return findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

DashboardDock* ViewArea::dashboard_for_tab(const QTabBar* bar, int index) const {
    return static_cast<DashboardDock*>(kept_dock_for_tab(bar, index));
}

QDockWidget* ViewArea::outer_dock_for_tab(const QTabBar* bar, int index) const {
    return dock_named_by_tab(bar, index, outer_docks());
}

QDockWidget* ViewArea::closable_dock_for_tab(const QTabBar* bar, int index) const {
    // Side panels close from their tab too.
    return outer_dock_for_tab(bar, index);
}

void ViewArea::request_instrument_drag(QWidget* source, const QString& instrument_id, const QString& title,
                                       const QString& kind, QDockWidget* dock) {
    if (instrument_drag_) instrument_drag_(source, instrument_id, title, kind, dock);
}

void ViewArea::start_panel_drag(QDockWidget* dock) {
    if (panel_drag_) panel_drag_(dock);
}

bool ViewArea::offer_panel_drop(QEvent* event, const QPoint& pos) {
    return panel_drops_ && panel_drops_(event, pos);
}

bool ViewArea::area_drag(QEvent* event, QPoint pos) {
    return offer_panel_drop(event, pos);
}

// Works in two rounds. The first offers drags to the panel handler and gives mouse presses, moves
// and releases to the panel tab tracker. Drags not taken there go on to the second, which also
// serves the context menu. True means the event was taken.
bool ViewArea::filter_tab_bar(QTabBar* bar, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // Qt's drag-enter and drag-move events derive from QDropEvent, so one cast serves all
        // three; the position is mapped from the bar to the view area.
        if (offer_panel_drop(event, bar->mapTo(this, static_cast<QDropEvent*>(event)->position().toPoint()))) {
            return true;
        }
        break;
    case QEvent::DragLeave:
        if (offer_panel_drop(event, QPoint())) return true;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        return panel_tabs_.handle(bar, event);
    default:
        break;
    }
    switch (event->type()) {
    case QEvent::ContextMenu: {
        auto* menu_event = static_cast<QContextMenuEvent*>(event);
        QDockWidget* dock = outer_dock_for_tab(bar, bar->tabAt(menu_event->pos()));
        if (!dock || !is_minimizable(dock)) return false;
        QMenu menu(bar);
        QAction* minimize = menu.addAction(tr("Minimize"));
        QAction* close = menu.addAction(tr("Close"));
        // Blocks until the menu closes. A dismissed menu returns null, which matches neither
        // action, and the event still counts as taken.
        QAction* chosen = menu.exec(menu_event->globalPos());
        if (chosen == minimize && on_minimize_) on_minimize_(dock);
        if (chosen == close) dock->close();
        return true;
    }
    case QEvent::DragLeave:
        cancel_hover();
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const InstrumentPayload payload = decode_instrument(drop->mimeData());
        if (payload.id.isEmpty()) return false;
        DashboardDock* dock = dashboard_for_tab(bar, bar->tabAt(drop->position().toPoint()));
        if (!dock) {
            cancel_hover();
            return false;
        }
        drop->acceptProposedAction();
        if (event->type() == QEvent::Drop) {
            cancel_hover();
            view_area_log.debug("instrument dropped on dashboard tab: id={} dashboard={}", payload.id.toStdString(),
                                dock->dashboard_id().toStdString());
            record_relocation({payload.id, dock->dashboard_id(), QStringLiteral("tab"), QString()});
        } else if (hover_target_ != dock->dashboard_id()) {
            hover_target_ = dock->dashboard_id();
            // Started only when the target changes, so moving along one tab does not postpone the
            // switch: entering at 0 ms with a delay of 500 activates at 500, while crossing to
            // another dashboard's tab at 400 activates that one at 900.
            hover_timer_.start(hover_delay_ms_);
        }
        return true;
    }
    default:
        return false;
    }
}

void ViewArea::cancel_hover() {
    hover_timer_.stop();
    hover_target_.reset();
}

void ViewArea::hover_expired() {
    // The dashboard may have been removed while the timer ran. The target is kept after firing, so
    // resting on the same tab does not start the timer again.
    if (hover_target_ && dashboard_dock(*hover_target_)) set_active_dashboard(*hover_target_);
}

bool restore_layout(ViewArea& view, const QByteArray& blob, const std::map<QString, QByteArray>& area_states) {
    const auto restore_areas = [&view](const std::map<QString, QByteArray>& states) {
        for (const auto& [id, state] : states) {
            if (DashboardArea* area = view.dashboard_area(id)) area->restore_state(state);
        }
    };
    restore_areas(area_states);
    const bool ok = view.restore_state(blob);
    // The blob and states are captured by value because the callback outlives this call. The view
    // is the timer's context object, so Qt drops the callback if the view is destroyed first.
    QTimer::singleShot(0, &view, [&view, blob, area_states, restore_areas] {
        try {
            view.restore_state(blob);
        } catch (const DockStateError&) {
            return;
        }
        // The second pass runs the other way round: the outer layout first, then the areas within
        // it.
        restore_areas(area_states);
    });
    return ok;
}

}  // namespace kelvara::ui
