#pragma once
// The ways of looking at the window: normal; dashboard focus, where every
// docked panel goes to its edge rail while menus, toolbars and the status
// bar stay; and full screen, where only the dashboards remain and moving the
// pointer to the top edge brings the menu and toolbars back until it leaves
// them. A view mode changes how the layout is shown, never the layout: the
// layout as it was before the first mode is what a saved workspace and the
// modified tracking see, and switching modes marks nothing modified.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QDockWidget;
class QWidget;

namespace kelvara::ui {

class MainWindow;
class PanelLayoutController;

class ViewModes : public QObject {
    Q_OBJECT
public:
    // How close to the top edge (window pixels) the pointer reveals the chrome.
    static constexpr int REVEAL_EDGE_PX = 2;
    // How long revealed chrome stays after the pointer left it.
    static constexpr int REVEAL_LINGER_MS = 350;
    // A band below the revealed chrome that still counts as inside it.
    static constexpr int REVEAL_BAND_PX = 6;

    // The window's dock and toolbar state and the view area's state blob.
    using LayoutPair = std::pair<QByteArray, QByteArray>;
    // One dashboard's instrument arrangement and the instruments it holds.
    struct AreaArrangement {
        QString dashboard_id;
        QStringList instrument_ids;
        QByteArray state;
    };

    // Built once the window has its panels, commands and menus: creates the
    // panel layout controller, gives each panel its minimise gesture, wires
    // Dashboard Focus and Full Screen (registering them when the window has
    // not) and minimises the panels the settings name. `focus_rule` names
    // the widget the keyboard focus goes to when the one that had it before
    // full screen is gone (the window's start focus).
    ViewModes(MainWindow& window, std::function<QWidget*()> focus_rule);
    ~ViewModes() override;

    PanelLayoutController& panels() const { return *panels_; }

    void set_focus_mode(bool on);
    bool focus_mode() const;
    void set_fullscreen(bool on);
    bool fullscreen() const { return fullscreen_; }
    // The top-edge reveal is showing.
    bool revealed() const { return revealed_; }
    // What full screen hid (menu widget, toolbars, status bar), in order.
    const QList<QPointer<QWidget>>& hidden_chrome() const { return fs_hidden_; }

    // The normal layout: the snapshot while a mode is on, else the live pair.
    LayoutPair layout_state_pair() const;
    // The window geometry to save: never full screen.
    QByteArray normal_geometry() const;
    // Back to normal (full screen first, then dashboard focus).
    void leave_view_modes();
    // Around Reset Panel Layout: every mode left and every panel back before
    // the rebuild; the rails re-derived after it.
    void before_layout_reset();
    void layout_restored();

    // The minimise gesture of a panel's tab.
    void minimize_panel(QDockWidget* dock);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* command(const QString& id);
    void take_snapshot();
    void release_snapshot_if_normal();
    void sync_mode_actions();
    // Puts the panels back as the snapshot taken on entering a mode has them,
    // and the dashboards' instruments as `areas` has them.
    void restore_panel_layout(const QByteArray& state, const std::vector<AreaArrangement>& areas = {});
    // The arrangement of every dashboard's instruments.
    std::vector<AreaArrangement> area_arrangements() const;
    void enter_fullscreen();
    void leave_fullscreen();
    QList<QWidget*> revealable() const;
    bool pointer_in_chrome(int y) const;
    void on_pointer_moved(int y);
    void hide_revealed_chrome();
    // The keyboard focus back where it was before full screen when that
    // widget is on screen again, else where the focus rule puts it: never
    // left to the toolkit, which picks the first control of the tab chain
    // (the rate box, where the arrow keys change the sample rate).
    void place_focus(QWidget* before);

    MainWindow& window_;
    std::function<QWidget*()> focus_rule_;
    PanelLayoutController* panels_ = nullptr;
    QAction* focus_action_ = nullptr;
    QAction* fullscreen_action_ = nullptr;

    std::optional<LayoutPair> normal_layout_;
    std::optional<QByteArray> normal_geometry_;
    bool fullscreen_ = false;
    bool fs_focus_owned_ = false;
    bool fs_was_maximized_ = false;
    // The dashboards' instrument arrangements on entering full screen: the
    // space given back on leaving is shared out among the instruments anew.
    std::vector<AreaArrangement> fs_areas_;
    QList<QPointer<QWidget>> fs_hidden_;
    // The widget that had the keyboard focus on entering full screen.
    QPointer<QWidget> fs_focus_;
    bool revealed_ = false;
    int last_pointer_y_ = 0;
    QTimer fs_hide_timer_;
    // Set while a mode change of this object's own runs.
    bool switching_ = false;
};

}  // namespace kelvara::ui
