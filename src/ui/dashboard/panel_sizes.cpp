#include "ui/dashboard/panel_sizes.h"

#include <QDockWidget>
#include <QLayout>
#include <QMainWindow>

#include <algorithm>

namespace kelvara::ui {

namespace {

// Left, right, top, bottom: the index of an area in PanelSizes::extents_.
constexpr std::array<Qt::DockWidgetArea, 4> SIZED_AREAS{Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea,
                                                        Qt::TopDockWidgetArea, Qt::BottomDockWidgetArea};
constexpr int LEFT = 0;
constexpr int RIGHT = 1;
constexpr int TOP = 2;
constexpr int BOTTOM = 3;

int dock_span(const QWidget* widget, bool horizontal) { return horizontal ? widget->width() : widget->height(); }

bool docked_in(const QMainWindow& view, QDockWidget* dock, int area) {
    return dock->parentWidget() == &view && !dock->isFloating() &&
           view.dockWidgetArea(dock) == SIZED_AREAS[static_cast<size_t>(area)];
}

// On screen: a dock tabbed behind another stays visible to the toolkit but
// is moved out of sight.
bool on_screen(const QDockWidget* dock) {
    const QRect at = dock->geometry();
    return dock->isVisible() && at.right() >= 0 && at.bottom() >= 0;
}

}  // namespace

PanelSizes::PanelSizes(QMainWindow& view, std::function<bool(const QDockWidget*)> is_dashboard)
    : view_(view), is_dashboard_(std::move(is_dashboard)) {
    // The sizes are taken once the layout has placed every dock, not while
    // it moves them one by one.
    take_later_.setSingleShot(true);
    take_later_.setInterval(0);
    QObject::connect(&take_later_, &QTimer::timeout, [this] {
        // While the view changes size, its docks are laid out before the
        // view hears of it: those sizes are the layout's, not the ones to keep.
        if (!taken_at_.isValid() || view_.size() == taken_at_) take();
    });
}

void PanelSizes::note_layout() {
    if (!applying_) take_later_.start();
}

void PanelSizes::view_resized() {
    if (applying_) return;
    if (taken_at_.isValid() && view_.isVisible() && view_.size() != taken_at_) {
        applying_ = true;
        keep(true);
        keep(false);
        applying_ = false;
    }
    take_later_.stop();
    take();
}

void PanelSizes::take() {
    if (!view_.isVisible()) {
        taken_at_ = QSize();
        return;
    }
    taken_at_ = view_.size();
    for (size_t area = 0; area < SIZED_AREAS.size(); ++area) extents_[area] = extent(static_cast<int>(area));
}

int PanelSizes::extent(int area) const {
    QRect united;
    for (QDockWidget* dock : view_.findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (docked_in(view_, dock, area) && on_screen(dock)) united |= dock->geometry();
    }
    if (united.isNull()) return -1;
    return area == LEFT || area == RIGHT ? united.width() : united.height();
}

bool PanelSizes::holds_dashboard(int area) const {
    const QList<QDockWidget*> docks = view_.findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly);
    return std::any_of(docks.begin(), docks.end(), [&](QDockWidget* dock) {
        return docked_in(view_, dock, area) && !dock->isHidden() && is_dashboard_(dock);
    });
}

QDockWidget* PanelSizes::front_dock(int area) const {
    for (QDockWidget* dock : view_.findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (docked_in(view_, dock, area) && on_screen(dock)) return dock;
    }
    return nullptr;
}

void PanelSizes::keep(bool horizontal) {
    const std::array<int, 2> sides = horizontal ? std::array<int, 2>{LEFT, RIGHT} : std::array<int, 2>{TOP, BOTTOM};
    std::vector<QDockWidget*> docks;
    std::vector<int> sizes;
    int given_back = 0;
    for (const int area : sides) {
        const int was = extents_[static_cast<size_t>(area)];
        const int now = extent(area);
        QDockWidget* front = front_dock(area);
        if (holds_dashboard(area) || !front || was < 0 || now < 0 || was == now) continue;
        docks.push_back(front);
        sizes.push_back(dock_span(front, horizontal) + was - now);
        given_back += was - now;
    }
    if (docks.empty()) return;
    // The dashboards take the difference: across, the column that holds
    // them; down, the middle row when they are in it, else the top or
    // bottom area that holds them.
    std::vector<int> takers;
    if (horizontal || holds_dashboard(LEFT) || holds_dashboard(RIGHT)) {
        for (const int area : {LEFT, RIGHT}) {
            if (!horizontal || holds_dashboard(area)) takers.push_back(area);
        }
    } else {
        for (const int area : sides) {
            if (holds_dashboard(area)) takers.push_back(area);
        }
    }
    const size_t kept = docks.size();
    for (const int area : takers) {
        if (QDockWidget* front = front_dock(area)) {
            docks.push_back(front);
            sizes.push_back(dock_span(front, horizontal) - given_back);
        }
    }
    // Without a taker the layout's own sharing stands.
    if (docks.size() == kept) return;
    resize_docks(docks, sizes, horizontal);
}

void PanelSizes::resize_docks(const std::vector<QDockWidget*>& docks, const std::vector<int>& sizes,
                              bool horizontal) {
    const Qt::Orientation orientation = horizontal ? Qt::Horizontal : Qt::Vertical;
    const QList<QDockWidget*> list(docks.begin(), docks.end());
    QList<int> wanted;
    for (const int size : sizes) wanted.append(std::max(1, size));
    view_.resizeDocks(list, wanted, orientation);
    view_.layout()->activate();
    QList<int> corrected;
    bool off = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const int got = dock_span(list[i], horizontal);
        off = off || got != wanted[i];
        corrected.append(std::max(1, wanted[i] + (wanted[i] - got)));
    }
    if (!off) return;
    view_.resizeDocks(list, corrected, orientation);
    view_.layout()->activate();
}

}  // namespace kelvara::ui
