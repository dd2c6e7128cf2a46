// Capture review: recorded captures drawn on the window's instruments in
// place of live data.
#include "ui/main_window/main_window.h"

namespace kelvara::ui {

bool MainWindow::is_reviewing() const { return false; }

void MainWindow::enter_live_plot() {}

void MainWindow::redraw_review_for_new_workspace() {}

}  // namespace kelvara::ui
