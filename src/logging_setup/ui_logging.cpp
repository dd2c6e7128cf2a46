/*
 * Builds the console, file and bus sinks, attaches them to the root logger and writes the first
 * records. The file sink is optional: when making it fails, the reason is kept as text and the
 * other two sinks carry on. The returned struct shares ownership of the sinks, and uninstall uses
 * those same pointers to detach them.
 */
#include "logging_setup/ui_logging.h"

#include "shared/program/build_info.h"
#include "shared/program/log.h"
#include "shared/program/resources.h"
#include "shared/threading/event_bus.h"

#include <fmt/format.h>

#include <exception>

namespace kelvara::logging_setup {

void UiLogging::uninstall() {
    if (console) log::remove_root_sink(console);
    if (file) log::remove_root_sink(file);
    if (bus) log::remove_root_sink(bus);
}

UiLogging install_ui_logging(const std::filesystem::path& data_folder, std::FILE* console) {
    const auto folder = data_folder / LOG_FOLDER;
    UiLogging out;
    out.console = std::make_shared<ConsoleSink>(console);
    // Covers both the folder and the sink's constructor, which throws when the file cannot be
    // opened. No sink is attached yet, so the problem is stored here and logged further down.
    try {
        std::filesystem::create_directories(folder);
        out.file = std::make_shared<RotatingFileSink>(folder / LOG_FILE_NAME);
    } catch (const std::exception& e) {
        out.file.reset();
        out.file_problem = fmt::format("The log file cannot be written in the data folder {} ({}); messages go to "
                                       "the console only",
                                       data_folder.string(), e.what());
    }
    out.bus = std::make_shared<LogBusHandler>(log_bus());
    log::add_root_sink(out.console);
    if (out.file) log::add_root_sink(out.file);
    log::add_root_sink(out.bus);
    const auto logger = log::get_logger("ui.app");
    logger.info("{}", build_summary());
    if (!out.file_problem.empty()) logger.warning("{}", out.file_problem);
    return out;
}

UiLogging install_ui_logging() { return install_ui_logging(data_path()); }

}  // namespace kelvara::logging_setup
