#pragma once
// Tabs as the only dock chrome. A dock tabbed with others is named by the
// toolkit's shared tab bar; a lone dock carries a one-tab DockTabBar in its
// title-bar slot. TabTitleController swaps between that bar and an empty
// NullTitleBar; both live as long as the controller, so a swap never destroys
// the widget a gesture is running on.
#include <QPointer>
#include <QTabBar>
#include <QWidget>

#include <functional>
#include <optional>

class QDockWidget;
class QToolButton;

namespace kelvara::ui {

// Gives a docking tab bar the compact tab metrics once; a marked bar is left alone.
void mark_slim_tabs(QTabBar* bar);

// Takes over a tab bar Qt made for a docking window: marks it with `property`
// (false when it was marked already, so nothing is done twice), accepts drops,
// routes its events through `filter`, and gives it slim, closable tabs.
bool claim_dock_tab_bar(QTabBar* bar, const char* property, QObject* filter);

// A title-bar widget of height 0 that paints nothing.
class NullTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit NullTitleBar(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {0, 0}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent*) override {}
};

// The one-tab title bar of a lone dock.
class DockTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit DockTabBar(const QString& title, QWidget* parent = nullptr);

    void set_title(const QString& text);
    // Adds the minimise button and the Minimize/Close context menu; once.
    void enable_minimize();
    QToolButton* minimize_button() const { return minimize_button_; }
    // The instrument of the dock owning the bar: dropping it onto itself is refused.
    void set_owner_instrument_id(const QString& id) { owner_instrument_id_ = id; }

signals:
    void close_requested();
    void minimize_requested();
    void drag_out(const QPoint& global_pos);
    void double_clicked();
    void instrument_dropped(const QString& instrument_id);
    void instrument_drag_over(const QString& title, const QString& kind);
    void instrument_drag_left();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void place_minimize_button();
    // The dragged instrument's id when the drag counts for this bar, else empty.
    QString counting_instrument(const QDropEvent* event) const;

    QToolButton* minimize_button_ = nullptr;
    QString owner_instrument_id_;
    std::optional<QPoint> press_pos_;
};

// Keeps one dock's title-bar slot right: the one-tab bar when the dock stands
// alone (and `wants_bar`, when given, agrees), the null bar otherwise.
class TabTitleController : public QObject {
    Q_OBJECT
public:
    using DragOut = std::function<void(const QPoint&)>;
    using WantsBar = std::function<bool()>;
    using Minimize = std::function<void(QDockWidget*)>;

    TabTitleController(QDockWidget* dock, DragOut on_drag_out = {}, WantsBar wants_bar = {},
                       Minimize on_minimize = {});

    DockTabBar* tab_bar() const { return tab_bar_; }
    NullTitleBar* null_bar() const { return null_bar_; }
    bool bar_installed() const { return bar_installed_; }
    void set_title(const QString& text);
    // Installs whichever title-bar widget the dock needs now.
    void sync();

    // Whether the dock shares a tab group with a sibling that is not explicitly hidden.
    static bool is_tabbed(const QDockWidget* dock);

private:
    QPointer<QDockWidget> dock_;
    DragOut on_drag_out_;
    WantsBar wants_bar_;
    Minimize on_minimize_;
    NullTitleBar* null_bar_ = nullptr;
    DockTabBar* tab_bar_ = nullptr;
    bool bar_installed_ = false;
};

// Watches one of the toolkit's shared tab bars for a pressed tab dragged out
// of the strip. The host's event filter feeds it every event of the bar and
// consumes the event when `handle` answers true (the toolkit must never see
// that move, or it would start its own tear-out on the same press). The dock
// is named when the tab is pressed: the bar may reorder its tabs while the
// pointer slides along it, so the index a tab had at the press can name
// another dock by the time the pointer leaves.
class TabDragOutTracker {
public:
    // The dock a tab of the bar stands for, or null.
    using Resolve = std::function<QDockWidget*(QTabBar*, int)>;
    using DragOut = std::function<void(QTabBar*, QDockWidget*)>;
    using Accepts = std::function<bool(QDockWidget*)>;

    TabDragOutTracker(Resolve resolve, DragOut on_drag_out, Accepts accepts = {});
    bool handle(QTabBar* bar, QEvent* event);
    bool pressed() const { return press_pos_.has_value(); }

private:
    void forget_press();

    Resolve resolve_;
    DragOut on_drag_out_;
    Accepts accepts_;
    std::optional<QPoint> press_pos_;
    QPointer<QDockWidget> pressed_dock_;
};

// Whether the pointer at `pos` (bar coordinates) has left the bar, pressed at `press`.
bool has_left_bar(const QTabBar* bar, QPoint press, QPoint pos);
// Whether `pos` lies on the close button of tab `index`.
bool on_close_button(const QTabBar* bar, int index, QPoint pos);

class ViewArea;

// Runs one relocation drag of an instrument (its own drag: the toolkit's dock
// drags cannot leave their main window, and every dashboard is one). Drop
// targets only record where it should go; the move, or the float of `dock`
// when the drag ends outside the window untaken, follows one turn after the
// drag has returned. The drag belongs to the view area, never to `source`,
// whose dock the move may tear down.
void start_instrument_drag(QWidget* source, ViewArea* view, const QString& instrument_id, const QString& title,
                           const QString& kind, QDockWidget* dock = nullptr);

// Where the pointer is, in global coordinates; the cursor's position unless a
// test injects one.
using PointerProbe = std::function<QPoint()>;
void set_pointer_probe(PointerProbe probe);  // empty: back to the cursor's
QPoint pointer_position();

// The controller a dock carries, or null.
TabTitleController* tab_title_of(const QDockWidget* dock);
// Synchronises the dock's controller when it has one.
void sync_dock_tab_title(QDockWidget* dock);

}  // namespace kelvara::ui
