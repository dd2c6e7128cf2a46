// Entry point: child-process dispatch first, then the application.
#include "acquisition/child_entry.h"
#include "core/storage/capture_check.h"
#include "shared/log.h"
#include "ui/kelvara_app.h"
#include "ui/main_window/detached_session.h"

int main(int argc, char** argv) {
    if (kelvara::acquisition::is_child_invocation(argc, argv)) {
        return kelvara::acquisition::child_main(argc, argv);
    }
    if (kelvara::storage::is_capture_check_invocation(argc, argv)) {
        return kelvara::storage::capture_check_main(argc, argv);
    }
    kelvara::storage::enable_capture_check();

    kelvara::ui::StartupHooks hooks;
    hooks.make_session = [](kelvara::AppConfig&, std::shared_ptr<kelvara::logging_setup::RotatingFileSink>) {
        kelvara::log::get_logger("ui.app").warning("No acquisition back end in this build: probes are not scanned");
        return std::make_unique<kelvara::ui::DetachedSession>();
    };
    return kelvara::ui::run_application(argc, argv, std::move(hooks));
}
