// Entry point: child-process dispatch first, then the application.
#include "acquisition/child_entry.h"
#include "core/session.h"
#include "core/storage/capture_check.h"
#include "ui/kelvara_app.h"
#include "ui/main_window/session_adapter.h"

namespace {

// The probe discovery and target programming services the session forwards
// to while no probe is attached. Empty members make those operations fail
// with "<operation> is not available" (a probe scan then finds nothing).
kelvara::core::TargetServices target_services() { return kelvara::core::TargetServices{}; }

}  // namespace

int main(int argc, char** argv) {
    if (kelvara::acquisition::is_child_invocation(argc, argv)) {
        return kelvara::acquisition::child_main(argc, argv);
    }
    if (kelvara::storage::is_capture_check_invocation(argc, argv)) {
        return kelvara::storage::capture_check_main(argc, argv);
    }
    kelvara::storage::enable_capture_check();

    kelvara::ui::StartupHooks hooks;
    hooks.make_session = [](kelvara::AppConfig& config,
                            std::shared_ptr<kelvara::logging_setup::RotatingFileSink> file_handler) {
        kelvara::core::SessionOptions options;
        options.target = target_services();
        return std::make_unique<kelvara::ui::SessionAdapter>(config, std::move(file_handler), std::move(options));
    };
    return kelvara::ui::run_application(argc, argv, std::move(hooks));
}
