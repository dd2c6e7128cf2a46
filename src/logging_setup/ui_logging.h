#pragma once
// The user-interface process's logging configuration, installed once by the
// application object before anything else logs: the console, the rotating
// log file under the writable data folder, the bus handler, then the build
// summary as the first record (INFO, "ui.app").

#include "logging_setup/handlers.h"
#include "logging_setup/rotating_file_sink.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace kelvara::logging_setup {

struct UiLogging {
    std::shared_ptr<ConsoleSink> console;
    std::shared_ptr<RotatingFileSink> file;  // handed to the session for the log router
    std::shared_ptr<LogBusHandler> bus;

    // Takes the three handlers off the root again (tests, a second start).
    void uninstall();
};

// data_folder is the writable data folder (data_path() by default); "logs"
// is created under it. Throws when the log file cannot be opened.
UiLogging install_ui_logging(const std::filesystem::path& data_folder, std::FILE* console = stderr);
UiLogging install_ui_logging();

}  // namespace kelvara::logging_setup
