#pragma once
// Base of instrument and dashboard docks: the content sits inside a painted
// 2-pixel border and the only chrome is a tab.
#include "ui/dashboard/dock_tabs.h"

#include <QDockWidget>

namespace kelvara::ui {

class BorderFrame;

class BorderedDock : public QDockWidget {
    Q_OBJECT
public:
    BorderedDock(const QString& title, QWidget* inner, const QString& object_name, QWidget* parent = nullptr);

    // Creates the tab-title controller once and synchronises it.
    void install_tab_title(TabTitleController::DragOut on_drag_out = {}, TabTitleController::WantsBar wants_bar = {});
    void sync_tab_title();
    TabTitleController* tab_title() const { return tab_title_; }
    // The dock's title (shown by a shared tab bar) and its one-tab bar's text.
    void set_title(const QString& text);
    BorderFrame* frame() const { return frame_; }

private:
    BorderFrame* frame_ = nullptr;
    TabTitleController* tab_title_ = nullptr;
};

}  // namespace kelvara::ui
