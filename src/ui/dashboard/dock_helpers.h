#pragma once
// Pieces both docking levels and the main window's side panels share: the
// painted border, deferred deletion with retention, tab-text matching, the
// walk up to the view area, the dressing of plain side-panel docks, and the
// deferred tab-title pass with its injectable mouse-button state.
#include <QDockWidget>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class QDockWidget;
class QMainWindow;

namespace kelvara::ui {

class ViewArea;

inline constexpr int BORDER_WIDTH_PX = 2;
inline constexpr QSize PANEL_FLOOR{60, 40};
inline constexpr char BORDER_FRAME_NAME[] = "view_border_frame";
inline constexpr char PANEL_SCROLL_NAME[] = "panel_scroll";

// Wraps one content widget inside a border painted in the palette's Mid
// colour at paint time (no style sheet, so the subtree keeps following the
// application palette).
class BorderFrame : public QWidget {
    Q_OBJECT
public:
    explicit BorderFrame(QWidget* content, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

// ---- deferred deletion ---------------------------------------------------

struct PendingDeletion {
    quint64 serial = 0;
    QPointer<QObject> object;
    std::vector<QPointer<QObject>> retained;
};

// Schedules `object` for deletion on a later turn and keeps `retained` listed
// with it until the object is really gone. The entry leaves the pending list
// one turn after the object's destruction; a retained object that then still
// exists without a parent is deleted too (it was handed over to go with it).
void delete_later(QObject* object, std::vector<QObject*> retained = {});
const std::vector<PendingDeletion>& pending_deletions();

// ---- lookups -------------------------------------------------------------

// Whether a tab text names a dock with this title: equal, or an elided prefix
// ending in "…" or dots.
bool title_matches(const QString& full_title, const QString& tab_text);

// The first widget inside the dock's frame layout, or null.
QWidget* dock_content(const QDockWidget* dock);

// The view area enclosing `widget` (or the widget itself), or null.
ViewArea* find_view_area(QWidget* widget);

// ---- side-panel dressing -------------------------------------------------

void apply_dock_border(QDockWidget* dock);

void make_shrinkable(QDockWidget* dock);
void apply_dock_tab_title(QDockWidget* dock, std::function<void(QDockWidget*)> on_minimize = {});

// Sizes of docks taken before a tab group is rebuilt in its cell and given
// back afterwards: the toolkit shares a rebuilt splitter out anew, which would
// move docks that took no part.
class DockSizes {
public:
    void add(QDockWidget* dock, QSize size);
    // Gives every dock its size again (best effort: the layout's limits win).
    void apply(QMainWindow& window) const;

private:
    QList<QDockWidget*> docks_;
    QList<int> widths_;
    QList<int> heights_;
};

// ---- tab-title pass ------------------------------------------------------

// Which mouse buttons are held; the application's state unless a test injects one.
using MouseButtonsProbe = std::function<Qt::MouseButtons()>;
void set_mouse_buttons_probe(MouseButtonsProbe probe);  // empty: back to the application's
Qt::MouseButtons held_mouse_buttons();

inline constexpr int TITLE_PASS_RETRY_MS = 50;

// Runs `pass` on a later turn: requests within one turn merge; while any mouse
// button is held the pass waits, retried every 50 ms.
class TitlePassTimer : public QObject {
    Q_OBJECT
public:
    TitlePassTimer(std::function<void()> pass, QObject* parent);
    void schedule();
    bool is_pending() const { return timer_.isActive(); }

private:
    void fire();

    std::function<void()> pass_;
    QTimer timer_;
};

}  // namespace kelvara::ui
