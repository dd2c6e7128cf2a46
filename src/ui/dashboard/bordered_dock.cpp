/*
 * Wraps a dock's content in a border frame and optionally attaches a tab-title controller, which
 * later title changes and syncs are passed on to once it is installed.
 */
#include "ui/dashboard/bordered_dock.h"

#include "ui/dashboard/dock_helpers.h"

namespace kelvara::ui {

BorderedDock::BorderedDock(const QString& title, QWidget* inner, const QString& object_name, QWidget* parent)
    : QDockWidget(title, parent) {
    setObjectName(object_name);
    frame_ = new BorderFrame(inner, this);
    setWidget(frame_);
    setFeatures(DockWidgetClosable | DockWidgetMovable | DockWidgetFloatable);
}

void BorderedDock::install_tab_title(TabTitleController::DragOut on_drag_out, TabTitleController::WantsBar wants_bar) {
    // A repeated call keeps the first controller and drops the new callbacks.
    if (tab_title_) return;
    tab_title_ = new TabTitleController(this, std::move(on_drag_out), std::move(wants_bar));
    tab_title_->sync();
}

void BorderedDock::sync_tab_title() {
    if (tab_title_) tab_title_->sync();
}

void BorderedDock::set_title(const QString& text) {
    setWindowTitle(text);
    // Before installation only the window title changes.
    if (tab_title_) tab_title_->set_title(text);
}

}  // namespace kelvara::ui
