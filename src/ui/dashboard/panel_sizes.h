#pragma once
// How a change of the view area's size is shared out among its docks. The
// view area lays every dock out with no central widget, and the docking
// layout alone then gives a growing window's room to the left column and
// the bottom panel and takes a shrinking window's from the right column and
// the middle row: a maximise and restore leaves the side panels wider and
// the Log taller, more so at every round trip. Here the dock areas that hold
// no dashboard keep their width (left, right) or height (top, bottom) and
// the dashboards take the difference, so the panels come back as they were.
#include <QSize>
#include <QTimer>

#include <array>
#include <functional>
#include <vector>

class QDockWidget;
class QMainWindow;

namespace kelvara::ui {

class PanelSizes {
public:
    PanelSizes(QMainWindow& view, std::function<bool(const QDockWidget*)> is_dashboard);

    // The docks were laid out anew while the view kept its size (a dragged
    // separator, a restored layout, a moved dock): these sizes are kept.
    void note_layout();
    // The view area changed size and the docking layout has shared it out:
    // the kept areas get their sizes back from the dashboards.
    void view_resized();

private:
    void take();
    void keep(bool horizontal);
    int extent(int area) const;
    bool holds_dashboard(int area) const;
    QDockWidget* front_dock(int area) const;
    // Sets the docks' sizes along the direction and corrects once by what
    // the layout made of them (a tab bar counts in an area's size but not in
    // its dock's).
    void resize_docks(const std::vector<QDockWidget*>& docks, const std::vector<int>& sizes, bool horizontal);

    QMainWindow& view_;
    std::function<bool(const QDockWidget*)> is_dashboard_;
    // The view's size when the areas' sizes were taken, and those sizes
    // (left, right, top, bottom; -1 for an empty area).
    QSize taken_at_;
    std::array<int, 4> extents_{-1, -1, -1, -1};
    bool applying_ = false;
    QTimer take_later_;
};

}  // namespace kelvara::ui
