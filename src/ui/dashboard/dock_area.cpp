/*
 * Runs one docking level on top of QMainWindow and ties together the docks kept by id, the active
 * id among them, and the tab bars the toolkit creates for tabbed docks. Docks come in through
 * addDockWidget or keep_dock and are watched from then on, so their moves and floats emit
 * layout_changed and queue the title pass. Clicks and close requests on a tab are mapped back to a
 * dock by dock_named_by_tab. Removal takes two calls, release_dock and then discard_released.
 */
#include "ui/dashboard/dock_area.h"

#include "ui/dashboard/dock_helpers.h"
#include "ui/dashboard/dock_tabs.h"
#include "ui/dashboard/instrument_dock.h"

#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDockWidget>
#include <QLayout>
#include <QTabBar>
#include <QTimer>

#include <algorithm>

namespace kelvara::ui {

DockArea::DockArea(const char* tab_bar_property, QWidget* parent)
    : QMainWindow(parent), tab_bar_property_(tab_bar_property) {
    auto* central = new QWidget(this);
    central->hide();
    setCentralWidget(central);
    setDockNestingEnabled(true);
    setDockOptions(AnimatedDocks | AllowTabbedDocks | AllowNestedDocks);
    setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::North);
    setAcceptDrops(true);
    title_pass_ = new TitlePassTimer([this] { run_title_pass(); }, this);
}

// The toolkit's method of the same name is not virtual, so a call through a QMainWindow pointer
// bypasses this one and leaves the dock unwatched.
void DockArea::addDockWidget(Qt::DockWidgetArea area, QDockWidget* dock) {
    QMainWindow::addDockWidget(area, dock);
    watch_dock(dock);
}

void DockArea::addDockWidget(Qt::DockWidgetArea area, QDockWidget* dock, Qt::Orientation orientation) {
    QMainWindow::addDockWidget(area, dock, orientation);
    watch_dock(dock);
}

// May run again for a dock that is added a second time: installing the same filter twice does not
// double it, and the unique connections keep each signal from being delivered twice.
void DockArea::watch_dock(QDockWidget* dock) {
    dock->installEventFilter(this);
    connect(dock, &QDockWidget::topLevelChanged, this, &DockArea::layout_changed, Qt::UniqueConnection);
    connect(dock, &QDockWidget::dockLocationChanged, this, &DockArea::layout_changed, Qt::UniqueConnection);
    connect(dock, &QDockWidget::topLevelChanged, this, &DockArea::schedule_tab_title_sync, Qt::UniqueConnection);
    connect(dock, &QDockWidget::dockLocationChanged, this, &DockArea::schedule_tab_title_sync, Qt::UniqueConnection);
    connect(dock, &QDockWidget::visibilityChanged, this, &DockArea::schedule_tab_title_sync, Qt::UniqueConnection);
    schedule_tab_title_sync();
}

void DockArea::schedule_tab_title_sync() {
    title_pass_->schedule();
}

bool DockArea::tab_title_sync_pending() const {
    return title_pass_->is_pending();
}

// The anchor is looked up first, while active_id_ still names the previous dock. The entry must be
// in kept_ before set_active runs, because that ignores an id it cannot find. The id has to be
// new, since lookups stop at the first entry that matches.
void DockArea::keep_dock(const QString& id, QDockWidget* dock, bool tabify, Qt::DockWidgetArea where,
                         std::optional<Qt::Orientation> orientation) {
    QDockWidget* anchor = (tabify && active_id_) ? kept_dock(*active_id_) : nullptr;
    if (orientation) {
        addDockWidget(where, dock, *orientation);
    } else {
        addDockWidget(where, dock);
    }
    if (anchor) {
        tabifyDockWidget(anchor, dock);
        dock->show();
        dock->raise();
    }
    kept_.emplace_back(id, dock);
    set_active(id);
}

// Null means either an unknown id or a dock already destroyed. The entry of a destroyed dock stays
// until release_dock removes it, so kept_ids still lists its id while kept_docks skips it.
QDockWidget* DockArea::kept_dock(const QString& id) const {
    for (const auto& [key, dock] : kept_) {
        if (key == id) return dock;
    }
    return nullptr;
}

QList<QDockWidget*> DockArea::kept_docks() const {
    QList<QDockWidget*> out;
    for (const auto& entry : kept_) {
        if (entry.second) out.append(entry.second);
    }
    return out;
}

QStringList DockArea::kept_ids() const {
    QStringList ids;
    for (const auto& entry : kept_) ids.append(entry.first);
    return ids;
}

QDockWidget* DockArea::kept_dock_for_tab(const QTabBar* bar, int index) const {
    return dock_named_by_tab(bar, index, kept_docks());
}

// Leaves active_id_ alone, so that discard_released can still tell whether the released dock was
// the active one.
QDockWidget* DockArea::release_dock(const QString& id) {
    const auto it = std::find_if(kept_.begin(), kept_.end(), [&](const auto& e) { return e.first == id; });
    if (it == kept_.end()) return nullptr;
    QDockWidget* dock = it->second;
    kept_.erase(it);
    return dock;
}

void DockArea::discard_released(const QString& id, QDockWidget* dock, std::vector<QObject*> retained) {
    removeDockWidget(dock);
    delete_later(dock, std::move(retained));
    schedule_tab_title_sync();
    if (active_id_ != id) return;
    // Cleared first, so no stale id remains when nothing is left to activate. With a and b kept
    // and a active, discarding a announces b; discarding b after that announces nothing.
    active_id_.reset();
    if (!kept_.empty()) set_active(kept_.front().first);
}

void DockArea::set_active(const QString& id) {
    if (!kept_dock(id) || active_id_ == id) return;
    active_id_ = id;
    announce_active(id, false);
}

void DockArea::press(const QString& id) {
    if (!kept_dock(id)) return;
    active_id_ = id;
    announce_active(id, true);
}

QDockWidget* DockArea::closable_dock_for_tab(const QTabBar* bar, int index) const {
    return kept_dock_for_tab(bar, index);
}

QDockWidget* DockArea::dock_named_by_tab(const QTabBar* bar, int index, const QList<QDockWidget*>& candidates) {
    if (!bar || index < 0 || index >= bar->count()) return nullptr;
    // The toolkit's tab bars of docks carry the dock itself in each tab's
    // data: a tab of a dock that is none of the candidates (a side panel
    // named like a dashboard) names none of them, whatever its title.
    if (const auto tabbed = bar->tabData(index).value<quintptr>(); tabbed != 0 && bar->parentWidget()) {
        // The tab data is compared as an address and never dereferenced. It can only rule a tab
        // out: an address found among the candidates, or in neither list, still goes on to the
        // title comparison below.
        const auto is_tabbed = [tabbed](const QDockWidget* dock) {
            return reinterpret_cast<quintptr>(static_cast<const QWidget*>(dock)) == tabbed;
        };
        const auto docks = bar->parentWidget()->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly);
        if (std::none_of(candidates.begin(), candidates.end(), is_tabbed) &&
            std::any_of(docks.begin(), docks.end(), is_tabbed)) {
            return nullptr;
        }
    }
    const QString text = bar->tabText(index);
    QDockWidget* first = nullptr;
    for (QDockWidget* dock : candidates) {
        if (!title_matches(dock->windowTitle(), text)) continue;
        if (is_dock_shown(dock) && !dock->isFloating()) return dock;
        if (!first) first = dock;
    }
    return first;
}

bool DockArea::event(QEvent* event) {
    // A child is fully constructed by the time it is polished, so the cast can recognise a tab
    // bar; when a child is merely added, its constructor may still be running.
    if (event->type() == QEvent::ChildPolished) {
        if (auto* bar = qobject_cast<QTabBar*>(static_cast<QChildEvent*>(event)->child())) prepare_tab_bar(bar);
    }
    return QMainWindow::event(event);
}

void DockArea::prepare_tab_bar(QTabBar* bar) {
    // The claim succeeds once per bar, which keeps the connections below from piling up; lambdas
    // cannot use a unique connection.
    if (!claim_dock_tab_bar(bar, tab_bar_property_, this)) return;
    connect(bar, &QTabBar::tabCloseRequested, this, [this, bar](int index) {
        if (QDockWidget* dock = closable_dock_for_tab(bar, index)) dock->close();
    });
    connect(bar, &QTabBar::tabMoved, this, &DockArea::layout_changed);
    connect(bar, &QTabBar::currentChanged, this, &DockArea::tab_raised);
    connect(bar, &QTabBar::tabBarClicked, this, [this, bar](int index) {
        // A click is always heard, also on the dock that is already active.
        QDockWidget* dock = kept_dock_for_tab(bar, index);
        const auto it = std::find_if(kept_.begin(), kept_.end(), [dock](const auto& e) { return e.second == dock; });
        // The null test matters: an entry whose dock was destroyed compares equal to a null dock,
        // so a tab that names no kept dock would otherwise press that entry.
        if (dock && it != kept_.end()) press(it->first);
    });
}

bool DockArea::eventFilter(QObject* watched, QEvent* event) {
    if (auto* bar = qobject_cast<QTabBar*>(watched); bar && bar->property(tab_bar_property_).toBool()) {
        if (event->type() == QEvent::Show && bar->count() == 0) hide_emptied_bar(bar);
        if (filter_tab_bar(bar, event)) return true;
    }
    // A dock that has moved to another parent may still pass through this filter, but its geometry
    // no longer concerns this area.
    if (auto* dock = qobject_cast<QDockWidget*>(watched); dock && dock->parentWidget() == this) {
        if (event->type() == QEvent::Resize || (event->type() == QEvent::Move && dock->isFloating())) {
            emit layout_changed();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// The toolkit empties and hides a shared bar whose tab group went away, but
// when that happens while it shows its bars after a layout change, it shows
// the emptied bar again from a list taken before: a bar with no tab then
// lies, invisible, over the strip that took its place and takes every click
// meant for that strip's tabs. A bar is never shown with no tab otherwise,
// so such a bar is hidden again once the toolkit is done.
void DockArea::hide_emptied_bar(QTabBar* bar) {
    QTimer::singleShot(0, bar, [bar] {
        if (bar->count() == 0) bar->hide();
    });
}

void DockArea::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (QLayout* l = layout()) {
        // Invalidating comes first because activate() does nothing on a layout that still counts
        // as up to date.
        l->invalidate();
        l->activate();
    }
}

void DockArea::dragEnterEvent(QDragEnterEvent* event) {
    if (!area_drag(event, event->position().toPoint())) QMainWindow::dragEnterEvent(event);
}

void DockArea::dragMoveEvent(QDragMoveEvent* event) {
    if (!area_drag(event, event->position().toPoint())) QMainWindow::dragMoveEvent(event);
}

void DockArea::dragLeaveEvent(QDragLeaveEvent* event) {
    // A leave event carries no position, and the result is ignored because the toolkit has to hear
    // the leave in either case.
    area_drag(event, QPoint());
    QMainWindow::dragLeaveEvent(event);
}

void DockArea::dropEvent(QDropEvent* event) {
    if (!area_drag(event, event->position().toPoint())) QMainWindow::dropEvent(event);
}

}  // namespace kelvara::ui
