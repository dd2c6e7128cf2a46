#pragma once
// Where the window's panels and dashboards stand: the first arrangement, the
// default state the first show takes, View ▸ Panels, and Reset Panel Layout,
// which returns to that state and then lays out the default columns.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class QDockWidget;
class QMenu;
class QMainWindow;

namespace kelvara::ui {

class DashboardModel;
class ViewArea;

// What a reset asks of the window's other parts.
struct PanelLayoutSteps {
    std::function<void()> before_reset;  // dashboard focus and full screen end
    std::function<void(const QString& dashboard_id)> dashboard_activated;
    std::function<void()> after_reset;  // the panel rails follow
};

class PanelLayout : public QObject {
public:
    // Width of the left panel column in the default layout, widened to show
    // every panel tab's title whole, up to a share of the view's width.
    static constexpr int DEFAULT_LEFT_COLUMN = 360;
    static constexpr double LEFT_COLUMN_MAX_SHARE = 0.4;
    // The least height the Log opens at from View ▸ Panels (or a third of
    // the view, when that is less).
    static constexpr int LOG_OPEN_HEIGHT = 220;

    // `panels` in menu order: ELF Symbols, Workspace Explorer, Variables, Analysis, Log.
    PanelLayout(QMainWindow& window, ViewArea& view_area, const std::vector<QDockWidget*>& panels,
                DashboardModel& model, PanelLayoutSteps steps, QObject* parent);

    // The first arrangement: browsing panels left, Variables over Analysis
    // right, the Log below.
    void place_panels();
    // The window's state as it stands becomes the default.
    void take_default_state();
    // A tabbed dock can only be raised once its tab bar exists: the first
    // show raises the default tabs again and takes the default state there.
    void first_shown();
    QByteArray default_state() const { return default_state_; }
    // View ▸ Panels: Reset Panel Layout, the Plots switch and every panel's toggle.
    void build_menu(QMenu& view_menu, QAction* reset);
    // The default panel layout (Reset Panel Layout, and a start without a
    // workspace): the window's first state, then the browsing panels tabbed
    // in a left column of DEFAULT_LEFT_COLUMN pixels or what their tab titles
    // need, the dashboards on the right, the Log hidden.
    void on_reset_layout();

private:
    void raise_default_panels();
    // Makes a shown Log at least LOG_OPEN_HEIGHT tall.
    void give_log_room();
    int left_column_width() const;

    QMainWindow& window_;
    ViewArea& view_area_;
    const std::vector<QDockWidget*>& panels_;
    DashboardModel& model_;
    PanelLayoutSteps steps_;
    QByteArray default_state_;
    QAction* plots_action_ = nullptr;
};

}  // namespace kelvara::ui
