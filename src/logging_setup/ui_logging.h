#pragma once
// The user-interface process's logging configuration, installed once by the
// application object before anything else logs: the console, the rotating
// log file under the writable data folder, the bus handler, then the build
// summary as the first record (INFO, "ui.app"). A data folder where the log
// file cannot be made does not stop the program: it logs to the console and
// the bus only, with a warning that says why.

#include "logging_setup/handlers.h"
#include "logging_setup/rotating_file_sink.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace kelvara::logging_setup {

struct UiLogging {
    std::shared_ptr<ConsoleSink> console;
    std::shared_ptr<RotatingFileSink> file;  // handed to the session for the log router; null when unavailable
    std::shared_ptr<LogBusHandler> bus;

    // Why there is no log file (a text fit for the user), empty when there is one.
    std::string file_problem;

    // Takes the handlers off the root again (tests, a second start).
    void uninstall();
};

// data_folder is the writable data folder (data_path() by default); "logs"
// is created under it. When the folder or the file cannot be made, file is
// null, file_problem says why and a WARNING ("ui.app") repeats it.
UiLogging install_ui_logging(const std::filesystem::path& data_folder, std::FILE* console = stderr);
UiLogging install_ui_logging();

}  // namespace kelvara::logging_setup
