#pragma once
// The outer docking level and the main window's central widget: a nested main
// window that hosts the side panels and one DashboardDock per dashboard. It
// tracks the active dashboard, relays the dashboard areas' signals, activates
// a dashboard whose tab an instrument drag hovers over, records relocation
// drops for a deferred move, keeps tab chrome in step and saves its layout as
// the dock-state blob.
#include "ui/dashboard/bordered_dock.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/dock_area.h"
#include "ui/dashboard/panel_sizes.h"

#include <QTimer>

#include <functional>
#include <map>
#include <optional>

class QTabBar;

namespace kelvara::ui {

class PanelDropController;

inline constexpr int DEFAULT_HOVER_DELAY_MS = 500;
inline constexpr int MIN_HOVER_DELAY_MS = 50;
inline constexpr char DASHBOARD_TAB_BAR_PROPERTY[] = "_swd_dash_tab_drop";

// The dock that carries one dashboard's area. Closable and movable, never floatable.
class DashboardDock : public BorderedDock {
    Q_OBJECT
public:
    // Object name "dashdock_" + id; the area becomes the content inside the border.
    DashboardDock(const QString& dashboard_id, const QString& name, DashboardArea* area, QWidget* parent = nullptr);

    const QString& dashboard_id() const { return dashboard_id_; }
    DashboardArea* area() const { return area_; }

signals:
    // The dock became visible while docked.
    void activated(const QString& dashboard_id);

private:
    QString dashboard_id_;
    DashboardArea* area_;
};

// One recorded instrument drop, moved one turn after the drag ended.
struct PendingRelocation {
    QString instrument_id;
    QString dashboard_id;
    QString zone;
    QString anchor_id;
};

class ViewArea : public DockArea {
    Q_OBJECT
public:
    using InstrumentDragStarter = std::function<void(QWidget* source, const QString& instrument_id,
                                                     const QString& title, const QString& kind, QDockWidget* dock)>;
    using PanelDragStarter = std::function<void(QDockWidget* dock)>;
    // Offered every drag event over the view area and its outer tab bars
    // first, with the pointer in view-area coordinates (a null point for a
    // leave); true when it took the event (a panel drag).
    using PanelDropHandler = std::function<bool(QEvent* event, const QPoint& pos)>;

    explicit ViewArea(QWidget* parent = nullptr);

    // Builds, docks and activates the dashboard's dock: tabbed onto the active
    // dashboard when `tabify`, into the right area (the left area while the
    // right area owns the corners).
    DashboardDock* add_dashboard(const QString& dashboard_id, const QString& name, bool tabify = true);
    void remove_dashboard(const QString& dashboard_id);
    DashboardDock* dashboard_dock(const QString& dashboard_id) const;
    DashboardArea* dashboard_area(const QString& dashboard_id) const;
    QStringList dashboard_ids() const;
    std::optional<QString> active_dashboard_id() const { return active_id(); }
    void set_active_dashboard(const QString& dashboard_id);
    // Shows or hides every dashboard dock; side panels stay as they are.
    void set_views_visible(bool visible);

    void set_right_owns_corners(bool on);
    bool right_owns_corners() const { return right_owns_corners_; }
    void set_hover_delay_ms(int ms);
    int hover_delay_ms() const { return hover_delay_ms_; }
    std::optional<QString> hover_target() const { return hover_target_; }
    void set_minimizable(const QList<QDockWidget*>& panels, std::function<void(QDockWidget*)> on_minimize);

    // Records a drop (a later one replaces an earlier one) and emits it on flush.
    void record_relocation(const PendingRelocation& relocation);
    bool has_pending_relocation() const { return pending_.has_value(); }
    void flush_pending_relocation();
    void clear_all_drag_feedback();

    // The dock-state blob: "KVV1", the corner flag, the toolkit's state.
    QByteArray save_state() const;
    // Applies the corner flag, then the toolkit state. Throws DockStateError
    // for a blob of only the magic; false when the toolkit rejects the state.
    bool restore_state(const QByteArray& blob);

    // Direct child docks: dashboard docks and side panels.
    QList<QDockWidget*> outer_docks() const;
    // The dashboard a tab of an outer bar names (by title), or null.
    DashboardDock* dashboard_for_tab(const QTabBar* bar, int index) const;
    // The outer dock a tab of an outer bar names (by title), or null.
    QDockWidget* outer_dock_for_tab(const QTabBar* bar, int index) const;

    // The panel drag's drop targets of this view area.
    PanelDropController* panel_drops() const { return drop_controller_; }

    // Seams for the drags that live elsewhere: the instrument relocation drag
    // (start_instrument_drag unless replaced) and the side-panel drag
    // (start_panel_drag unless replaced); drag events go to the panel drop
    // controller unless another handler is set.
    void set_instrument_drag_starter(InstrumentDragStarter starter) { instrument_drag_ = std::move(starter); }
    void set_panel_drag_starter(PanelDragStarter starter) { panel_drag_ = std::move(starter); }
    void set_panel_drop_handler(PanelDropHandler handler) { panel_drops_ = std::move(handler); }
    void request_instrument_drag(QWidget* source, const QString& instrument_id, const QString& title,
                                 const QString& kind, QDockWidget* dock);
    void start_panel_drag(QDockWidget* dock);

signals:
    void dashboard_activated(const QString& dashboard_id);
    void instrument_activated(const QString& instrument_id);
    void tab_channels_dropped(const QString& instrument_id, const QStringList& channel_ids);
    void tab_symbols_dropped(const QString& instrument_id, const QStringList& names);
    void instrument_move_requested(const QString& instrument_id, const QString& dashboard_id, const QString& zone,
                                   const QString& anchor_id);

protected:
    // Drags over the area itself go to the panel drop handler only.
    bool area_drag(QEvent* event, QPoint pos) override;
    void announce_active(const QString& id, bool pressed) override;
    bool filter_tab_bar(QTabBar* bar, QEvent* event) override;
    QDockWidget* closable_dock_for_tab(const QTabBar* bar, int index) const override;
    void run_title_pass() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool offer_panel_drop(QEvent* event, const QPoint& pos);
    void cancel_hover();
    void hover_expired();
    void hide_stale_strips();
    bool is_minimizable(const QDockWidget* dock) const;

    std::optional<PendingRelocation> pending_;
    int hover_delay_ms_ = DEFAULT_HOVER_DELAY_MS;
    QTimer hover_timer_;
    std::optional<QString> hover_target_;
    bool right_owns_corners_ = false;
    QList<QPointer<QDockWidget>> minimizable_;
    std::function<void(QDockWidget*)> on_minimize_;
    InstrumentDragStarter instrument_drag_;
    PanelDragStarter panel_drag_;
    PanelDropHandler panel_drops_;
    TabDragOutTracker panel_tabs_;
    PanelDropController* drop_controller_ = nullptr;
    PanelSizes panel_sizes_;
};

// Restores a saved layout: every dashboard area's state (keyed by dashboard
// id), then the view area's blob; when that raised no error, the same is done
// once more on the next event-loop turn, because the toolkit settles some
// geometry only after the first pass has been laid out. Returns the first
// pass's result for the blob; throws DockStateError like restore_state.
bool restore_layout(ViewArea& view, const QByteArray& blob, const std::map<QString, QByteArray>& area_states);

}  // namespace kelvara::ui
