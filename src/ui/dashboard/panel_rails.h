#pragma once
// Minimising side panels to the window edges. A minimised panel's dock is
// only hidden (so the docking layout keeps its area, tab group and size) and
// a button for it shows on a thin rail along the edge it was docked at. A
// click on the button lays the panel's own content widget over the
// dashboards as a fly-out; a click elsewhere or Escape hands the widget back
// to the dock. Dashboard focus minimises every docked panel the same way and
// remembers which, so leaving it brings back exactly those. Only the panels
// the user minimised are persisted.
#include <QAbstractButton>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QToolBar>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class QDockWidget;
class QLabel;
class QMainWindow;
class QToolButton;
class QVBoxLayout;

namespace kelvara::ui {

class ViewArea;

enum class RailEdge { Left, Right, Bottom };

// "left", "right" or "bottom".
QString rail_edge_name(RailEdge edge);
// The rail a panel docked in `area` goes to: left, right and bottom follow
// their areas, anything else (top, none) goes left.
RailEdge rail_edge_for_area(Qt::DockWidgetArea area);

// One minimised panel on a rail: checked while its panel is the fly-out.
class RailButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int PAD = 7;

    RailButton(const QString& key, RailEdge edge, const QString& text, QWidget* parent = nullptr);
    const QString& key() const { return key_; }
    RailEdge edge() const { return edge_; }
    bool hovered() const { return hovered_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The right-click menu's Restore.
    void restore_requested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString key_;
    RailEdge edge_;
    bool hovered_ = false;
};

// The strip of buttons along one window edge; hidden while empty.
class PanelRail : public QToolBar {
    Q_OBJECT
public:
    struct Entry {
        QString key;
        QString title;
    };

    explicit PanelRail(RailEdge edge, QWidget* parent = nullptr);
    RailEdge edge() const { return edge_; }
    Qt::ToolBarArea area() const;

    // Replaces every button by one per entry, in order; shown when there are
    // entries and `enabled`; the button of `open_key` is checked.
    void rebuild(const std::vector<Entry>& entries, bool enabled, const QString& open_key);
    void set_checked_key(const QString& key);
    RailButton* button(const QString& key) const;
    QStringList keys() const;

signals:
    void open_requested(const QString& key);
    void restore_requested(const QString& key);

private:
    RailEdge edge_;
    std::vector<RailButton*> buttons_;
};

// A minimised panel shown over the dashboards: a header (title, restore and
// hide buttons) above the borrowed content.
class PanelFlyout : public QFrame {
    Q_OBJECT
public:
    static constexpr int MIN_EXTENT = 240;

    explicit PanelFlyout(QWidget* parent = nullptr);

    // Takes `content` into the body (showing it) under `title`.
    void take(QWidget* content, const QString& title);
    // Hands the borrowed content back out of the body (null when none).
    QWidget* release();
    QWidget* content() const { return content_; }
    QLabel* title_label() const { return title_; }
    QToolButton* restore_button() const { return restore_; }
    QToolButton* hide_button() const { return hide_; }

signals:
    void restore_requested();
    void dismiss_requested();

private:
    QLabel* title_ = nullptr;
    QToolButton* restore_ = nullptr;
    QToolButton* hide_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QPointer<QWidget> content_;
};

// Where a fly-out goes inside `host` (the view area's own rectangle): along
// `edge`, at the wanted size bounded to at least MIN_EXTENT and at most three
// fifths of the host, over the host's whole height (side edges) or width
// (bottom edge).
QRect flyout_geometry(RailEdge edge, QSize wanted, QRect host);

class PanelLayoutController : public QObject {
    Q_OBJECT
public:
    using LoadNames = std::function<QStringList()>;
    using SaveNames = std::function<void(const QStringList&)>;

    // Size a fly-out takes for a panel without a remembered size.
    static constexpr QSize DEFAULT_FLYOUT_SIZE{360, 260};

    // Creates the three rails (toolbars of `window`, hidden), the fly-out (a
    // child of `host`) and follows each panel's View-menu toggle: a panel
    // shown from there is taken off its rail.
    PanelLayoutController(QMainWindow* window, ViewArea* host, QList<QDockWidget*> docks, LoadNames load,
                          SaveNames save);
    ~PanelLayoutController() override;

    // Puts a docked, shown panel on its rail; false with nothing changed for
    // a dock that is not a panel, already minimised, floating or hidden.
    bool minimize(QDockWidget* dock);
    void restore(QDockWidget* dock);
    void restore_all();

    void set_focus_mode(bool on);
    bool focus_active() const { return !focus_.isEmpty(); }
    void set_rails_enabled(bool enabled);
    bool rails_enabled() const { return rails_enabled_; }

    // At start-up: minimises the panels the persisted list names.
    void apply_persisted();
    // After a saved layout was restored underneath: re-derives the minimised
    // panels from the docks' visibility and the persisted list.
    void reconcile();

    bool is_minimized(const QDockWidget* dock) const;
    // Minimised panels in rail order: the user's, then focus mode's.
    QList<QDockWidget*> minimized() const;
    QList<QDockWidget*> user_minimized() const { return user_; }
    QList<QDockWidget*> focus_minimized() const { return focus_; }
    QDockWidget* dock_for(const QString& object_name) const;

    void open_flyout(QDockWidget* dock);
    void close_flyout();
    QDockWidget* open_panel() const { return open_; }

    PanelRail* rail(RailEdge edge) const { return rails_.at(edge); }
    PanelFlyout* flyout() const { return flyout_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // After every change of the minimised panels, the focus mode or the rails.
    void changed();

private:
    bool is_panel(const QDockWidget* dock) const;
    void remember_placement(QDockWidget* dock);
    void resize_to_remembered(const QList<QDockWidget*>& docks);
    // Takes a panel off the user and focus lists.
    void forget(QDockWidget* dock);
    void persist();
    void refresh();
    void place_flyout();
    RailEdge edge_of(const QDockWidget* dock) const;
    bool on_visible_rail(const QPoint& global) const;

    QMainWindow* window_;
    ViewArea* host_;
    QList<QDockWidget*> docks_;
    LoadNames load_;
    SaveNames save_;
    QList<QDockWidget*> user_;
    QList<QDockWidget*> focus_;
    QList<QDockWidget*> raised_;
    QHash<const QDockWidget*, Qt::DockWidgetArea> areas_;
    QHash<const QDockWidget*, QSize> sizes_;
    bool rails_enabled_ = true;
    QPointer<QDockWidget> open_;
    std::map<RailEdge, PanelRail*> rails_;
    PanelFlyout* flyout_ = nullptr;
    bool filtering_app_ = false;
};

}  // namespace kelvara::ui
