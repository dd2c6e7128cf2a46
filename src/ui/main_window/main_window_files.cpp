// Workspace files: New, Open, Open Recent, Save, Save As and the modified flag.
#include "ui/main_window/main_window.h"

namespace kelvara::ui {

bool MainWindow::open_workspace_path(const QString&) { return false; }

void MainWindow::set_modified(bool modified) { setWindowModified(modified); }

}  // namespace kelvara::ui
