#pragma once
// The places where the capture-folder commands reach the desktop, the file
// system layout of the installation or a child program; tests replace them
// so that nothing is ever launched.
#include "ui/main_window/capture/file_manager_reveal.h"

#include <QUrl>

#include <filesystem>
#include <functional>

namespace kelvara::ui {

struct CaptureFolderSeams {
    // Asks the desktop to open a URL; false when it refused (unset:
    // QDesktopServices::openUrl).
    std::function<bool(const QUrl& url)> open_url;
    // Runs the file-manager program (unset: run_program, a QProcess).
    ProgramRunner run_program;
    // Finds a program on the search path (unset: QStandardPaths).
    ExecutableFinder find_executable;
    // The shipped example captures' folder (unset: the installation's
    // examples folder, "captures").
    std::function<std::filesystem::path()> example_captures_dir;
};

}  // namespace kelvara::ui
