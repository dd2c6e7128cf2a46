#include "logging_setup/ui_logging.h"

#include "shared/build_info.h"
#include "shared/event_bus.h"
#include "shared/log.h"
#include "shared/resources.h"

namespace kelvara::logging_setup {

void UiLogging::uninstall() {
    if (console) log::remove_root_sink(console);
    if (file) log::remove_root_sink(file);
    if (bus) log::remove_root_sink(bus);
}

UiLogging install_ui_logging(const std::filesystem::path& data_folder, std::FILE* console) {
    const auto folder = data_folder / LOG_FOLDER;
    std::filesystem::create_directories(folder);
    UiLogging out;
    out.console = std::make_shared<ConsoleSink>(console);
    out.file = std::make_shared<RotatingFileSink>(folder / LOG_FILE_NAME);
    out.bus = std::make_shared<LogBusHandler>(log_bus());
    log::add_root_sink(out.console);
    log::add_root_sink(out.file);
    log::add_root_sink(out.bus);
    log::get_logger("ui.app").info("{}", build_summary());
    return out;
}

UiLogging install_ui_logging() { return install_ui_logging(data_path()); }

}  // namespace kelvara::logging_setup
