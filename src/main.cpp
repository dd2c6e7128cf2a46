// Entry point: child-process dispatch first, then the application.
#include "acquisition/child_entry.h"
#include "core/storage/capture_check.h"
#include "shared/log.h"
#include "ui/kelvara_app.h"

namespace {

// Stands in for the acquisition session while this build links none: no
// probes are found and nothing is recorded, so the window runs without a
// back end instead of failing to start.
class DetachedSession : public kelvara::ui::SessionPort {
public:
    DetachedSession() {
        kelvara::log::get_logger("ui.app").warning("No acquisition back end in this build: probes are not scanned");
    }
    std::vector<kelvara::ui::ProbeInfo> list_probes() override { return {}; }
    std::optional<QString> last_capture_path() const override { return std::nullopt; }
    void shutdown() override {}
};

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
    hooks.make_session = [](kelvara::AppConfig&, std::shared_ptr<kelvara::logging_setup::RotatingFileSink>) {
        return std::make_unique<DetachedSession>();
    };
    return kelvara::ui::run_application(argc, argv, std::move(hooks));
}
