#include "ui/main_window/view/view_modes.h"

#include "shared/program/log.h"
#include "ui/app/app_settings.h"
#include "ui/chrome/action_registry.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/dock_tabs.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/panel_rails.h"
#include "ui/dashboard/view_area.h"
#include "ui/main_window/command_ids.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/view/layout_settle.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.main_window");

const QString FOCUS_MODE = QLatin1String(cmd::VIEW_FOCUS_MODE);
const QString FULLSCREEN = QLatin1String(cmd::VIEW_FULLSCREEN);
}  // namespace

ViewModes::ViewModes(MainWindow& window, std::function<QWidget*()> focus_rule)
    : QObject(&window), window_(window), focus_rule_(std::move(focus_rule)) {
    ViewArea* view = window.view_area();
    const QList<QDockWidget*> docks(window.panels().begin(), window.panels().end());
    panels_ = new PanelLayoutController(&window, view, docks, &app_settings::minimized_panels,
                                        &app_settings::set_minimized_panels);
    const auto minimize = [this](QDockWidget* dock) { minimize_panel(dock); };
    view->set_minimizable(docks, minimize);
    connect(panels_, &PanelLayoutController::changed, this, [this] {
        // Restoring the last panel focus mode hid ends the mode.
        if (!switching_) release_snapshot_if_normal();
        sync_mode_actions();
    });

    focus_action_ = command(FOCUS_MODE);
    fullscreen_action_ = command(FULLSCREEN);
    connect(focus_action_, &QAction::triggered, this, [this](bool on) { set_focus_mode(on); });
    connect(fullscreen_action_, &QAction::triggered, this, [this](bool on) { set_fullscreen(on); });

    WorkspaceDocument::ViewModeHooks hooks;
    hooks.normal_layout = [this] { return layout_state_pair(); };
    hooks.normal_geometry = [this] { return normal_geometry(); };
    hooks.leave = [this] { leave_view_modes(); };
    hooks.layout_restored = [this] { layout_restored(); };
    window.document().set_view_mode_hooks(std::move(hooks));

    fs_hide_timer_.setSingleShot(true);
    fs_hide_timer_.setInterval(REVEAL_LINGER_MS);
    connect(&fs_hide_timer_, &QTimer::timeout, this, &ViewModes::hide_revealed_chrome);
    // Esc reaches the window when nothing inside took it; its size and
    // state changes are heard here too.
    window.installEventFilter(this);

    panels_->apply_persisted();
    sync_mode_actions();
}

ViewModes::~ViewModes() {
    if (fullscreen_) qApp->removeEventFilter(this);
}

// The window's command of that id, or (when the window has none yet) one
// registered here and put at the head of the View menu.
QAction* ViewModes::command(const QString& id) {
    // The window's command table places the mode commands; the toggling is
    // connected here, so the registry's handler has nothing to do.
    ActionRegistry& actions = window_.actions();
    if (!actions.is_available(id)) actions.attach(id, {});
    return actions.action(id);
}

bool ViewModes::focus_mode() const { return panels_->focus_active(); }

ViewModes::LayoutPair ViewModes::layout_state_pair() const {
    if (normal_layout_) return *normal_layout_;
    return {window_.saveState(), window_.view_area()->save_state()};
}

QByteArray ViewModes::normal_geometry() const {
    if (normal_geometry_) return *normal_geometry_;
    return window_.saveGeometry();
}

void ViewModes::take_snapshot() {
    // A normal layout still being laid over the window is not wanted now.
    LayoutSettle::cancel(window_);
    if (!normal_layout_) normal_layout_ = layout_state_pair();
}

void ViewModes::release_snapshot_if_normal() {
    if (!fullscreen_ && !panels_->focus_active()) normal_layout_.reset();
}

void ViewModes::sync_mode_actions() {
    const QSignalBlocker focus_block(focus_action_);
    const QSignalBlocker fullscreen_block(fullscreen_action_);
    focus_action_->setChecked(panels_->focus_active());
    fullscreen_action_->setChecked(fullscreen_);
    window_.actions().set_enabled(FOCUS_MODE, !fullscreen_);
}

void ViewModes::set_focus_mode(bool on) {
    if (on == panels_->focus_active()) {
        sync_mode_actions();
        return;
    }
    switching_ = true;
    if (on) take_snapshot();
    panels_->set_focus_mode(on);
    // The panels come back exactly as they left: the docking layout alone
    // shares an emptied area out anew, often at its least size.
    if (!on && !fullscreen_ && normal_layout_) restore_panel_layout(normal_layout_->second);
    switching_ = false;
    release_snapshot_if_normal();
    window_.document().note_layout_navigation();
    sync_mode_actions();
    log.debug("Dashboard focus mode {}", on ? "on" : "off");
}

std::vector<ViewModes::AreaArrangement> ViewModes::area_arrangements() const {
    std::vector<AreaArrangement> areas;
    ViewArea* view = window_.view_area();
    for (const QString& id : view->dashboard_ids()) {
        const DashboardArea* area = view->dashboard_area(id);
        if (!area) continue;
        AreaArrangement arrangement{id, {}, area->save_state()};
        for (const InstrumentDock* dock : area->docks()) arrangement.instrument_ids << dock->instrument_id();
        areas.push_back(std::move(arrangement));
    }
    return areas;
}

void ViewModes::restore_panel_layout(const QByteArray& state, const std::vector<AreaArrangement>& areas) {
    const auto apply = [this, state, areas] {
        // Docks hidden and shown again hand the keyboard focus along the tab
        // chain: the widget that had it keeps it.
        const QPointer<QWidget> focused = window_.focusWidget();
        const auto keep_focus = qScopeGuard([this, focused] {
            if (focused && window_.focusWidget() != focused && focused->isVisible() && focused->isEnabled())
                focused->setFocus(Qt::OtherFocusReason);
        });
        try {
            window_.view_area()->restore_state(state);
        } catch (const std::exception& e) {
            log.warning(e, "Could not restore the panel layout");
        }
        // A dashboard whose instruments changed meanwhile keeps its own.
        const std::vector<AreaArrangement> now = area_arrangements();
        for (const AreaArrangement& before : areas) {
            const auto same = std::find_if(now.begin(), now.end(), [&](const AreaArrangement& a) {
                return a.dashboard_id == before.dashboard_id && a.instrument_ids == before.instrument_ids;
            });
            DashboardArea* area = window_.view_area()->dashboard_area(before.dashboard_id);
            if (same == now.end() || !area) continue;
            try {
                area->restore_state(before.state);
            } catch (const std::exception& e) {
                log.warning(e, "Could not restore the instrument layout");
            }
        }
    };
    apply();
    // Again once the window has settled at its size: on leaving full screen
    // the window manager gives the window its size back only later.
    LayoutSettle::follow(window_, apply);
}

void ViewModes::set_fullscreen(bool on) {
    if (on != fullscreen_) {
        switching_ = true;
        if (on) enter_fullscreen();
        else leave_fullscreen();
        switching_ = false;
        release_snapshot_if_normal();
        window_.document().note_layout_navigation();
    }
    sync_mode_actions();
}

void ViewModes::enter_fullscreen() {
    take_snapshot();
    fs_focus_ = window_.focusWidget();
    fs_areas_ = area_arrangements();
    if (!normal_geometry_) normal_geometry_ = window_.saveGeometry();
    fs_focus_owned_ = !panels_->focus_active();
    if (fs_focus_owned_) panels_->set_focus_mode(true);
    panels_->set_rails_enabled(false);
    fs_hidden_.clear();
    QList<QWidget*> chrome;
    chrome.append(window_.menuWidget());
    for (QToolBar* bar : window_.findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly)) chrome.append(bar);
    chrome.append(window_.findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly));
    for (QWidget* widget : chrome) {
        if (!widget || widget->isHidden()) continue;
        widget->hide();
        fs_hidden_.append(widget);
    }
    fs_was_maximized_ = window_.isMaximized();
    fullscreen_ = true;
    // Hiding the panels and toolbars handed the focus along the tab chain,
    // to whatever was left or to nothing: the dashboards are what remains.
    place_focus(fs_focus_.data());
    window_.showFullScreen();
    qApp->installEventFilter(this);
    log.debug("Full screen on");
}

void ViewModes::leave_fullscreen() {
    fullscreen_ = false;
    revealed_ = false;
    fs_hide_timer_.stop();
    qApp->removeEventFilter(this);
    for (const QPointer<QWidget>& widget : std::exchange(fs_hidden_, {})) {
        if (widget) widget->show();
    }
    panels_->set_rails_enabled(true);
    const bool back_to_normal = std::exchange(fs_focus_owned_, false);
    if (back_to_normal) panels_->set_focus_mode(false);
    if (fs_was_maximized_) window_.showMaximized();
    else window_.showNormal();
    normal_geometry_.reset();
    // The panels come back exactly as they left, as after dashboard focus:
    // the docking layout alone shares out the space the window gives back,
    // the side panels and the Log smaller at every round trip.
    if (back_to_normal && normal_layout_) restore_panel_layout(normal_layout_->second, std::exchange(fs_areas_, {}));
    fs_areas_.clear();
    place_focus(fs_focus_.data());
    fs_focus_.clear();
    log.debug("Full screen off");
}

void ViewModes::place_focus(QWidget* before) {
    const auto takes_keys = [](const QWidget* widget) {
        return widget && widget->isVisible() && widget->isEnabled();
    };
    QWidget* target = takes_keys(before) ? before : focus_rule_ ? focus_rule_() : nullptr;
    if (target) target->setFocus(Qt::OtherFocusReason);
}

void ViewModes::leave_view_modes() {
    set_fullscreen(false);
    set_focus_mode(false);
}

void ViewModes::before_layout_reset() {
    leave_view_modes();
    panels_->restore_all();
}

void ViewModes::layout_restored() { panels_->reconcile(); }

void ViewModes::minimize_panel(QDockWidget* dock) { panels_->minimize(dock); }

// ---- the top-edge reveal ------------------------------------------------------------

QList<QWidget*> ViewModes::revealable() const {
    QList<QWidget*> out;
    for (const QPointer<QWidget>& widget : fs_hidden_) {
        if (!widget || qobject_cast<QStatusBar*>(widget) || qobject_cast<PanelRail*>(widget)) continue;
        out.append(widget);
    }
    return out;
}

bool ViewModes::pointer_in_chrome(int y) const {
    int lowest = 0;
    for (QWidget* widget : revealable()) {
        if (widget->isVisible()) lowest = std::max(lowest, widget->geometry().bottom() + 1);
    }
    return y <= lowest + REVEAL_BAND_PX;
}

void ViewModes::on_pointer_moved(int y) {
    last_pointer_y_ = y;
    if (!revealed_) {
        if (y > REVEAL_EDGE_PX) return;
        for (QWidget* widget : revealable()) widget->show();
        revealed_ = true;
        return;
    }
    if (pointer_in_chrome(y)) fs_hide_timer_.stop();
    else if (!fs_hide_timer_.isActive()) fs_hide_timer_.start();
}

void ViewModes::hide_revealed_chrome() {
    if (!revealed_ || !fullscreen_) return;
    if (QApplication::activePopupWidget()) {
        fs_hide_timer_.start();
        return;
    }
    if (pointer_in_chrome(last_pointer_y_)) return;
    for (QWidget* widget : revealable()) widget->hide();
    revealed_ = false;
}

bool ViewModes::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The window's own size and state (maximised, normal, a dragged frame)
    // are no edit of the layout: the layout they leave becomes the clean one.
    if (watched == &window_ && (type == QEvent::Resize || type == QEvent::WindowStateChange)) {
        window_.document().note_layout_navigation();
    }
    if (type == QEvent::KeyPress && watched == &window_ && fullscreen_ &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        set_fullscreen(false);
        return true;
    }
    if (type == QEvent::MouseMove && fullscreen_) {
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        on_pointer_moved(window_.mapFromGlobal(global).y());
    }
    return false;
}

}  // namespace kelvara::ui
