// Entry point: child-process dispatch first, then the application.
#include "acquisition/child_entry.h"
#include "acquisition/probe/default_backend.h"
#include "core/packs/cmsis_packs.h"
#include "core/storage/capture_check.h"
#include "services/session.h"
#include "services/target_services.h"
#include "ui/app/kelvara_app.h"
#include "ui/main_window/acquisition/session_adapter.h"
#include "ui/main_window/target/pack_http_fetcher.h"

int main(int argc, char** argv) {
    if (kelvara::acquisition::is_child_invocation(argc, argv)) {
        return kelvara::acquisition::child_main(argc, argv);
    }
    if (kelvara::storage::is_capture_check_invocation(argc, argv)) {
        return kelvara::storage::capture_check_main(argc, argv);
    }
    kelvara::storage::enable_capture_check();

    // Device packs are fetched over HTTP(S) from the build's pack index, or
    // from the local mirror folder the settings name.
    kelvara::PackManagerConfig packs = kelvara::pack_config();
    packs.fetcher = kelvara::ui::http_pack_fetcher();
    kelvara::configure_packs(std::move(packs));
    // A device OpenOCD has no flash driver for programs with its pack's algorithm.
    if (auto* openocd = dynamic_cast<kelvara::acquisition::probe::OpenOcdBackend*>(
            kelvara::acquisition::probe::default_probe_backend().get())) {
        openocd->set_algorithm_source(kelvara::services::pack_algorithm_source());
    }

    kelvara::ui::StartupHooks hooks;
    hooks.make_session = [](kelvara::AppConfig& config,
                            std::shared_ptr<kelvara::logging_setup::RotatingFileSink> file_handler) {
        kelvara::services::SessionOptions options;
        // Probe discovery and target programming through the debug-probe layer.
        kelvara::services::ProbeTargetServiceOptions target;
        target.pack_devices = kelvara::registered_pack_devices;
        options.target = kelvara::services::make_probe_target_services(std::move(target));
        return std::make_unique<kelvara::ui::SessionAdapter>(config, std::move(file_handler), std::move(options));
    };
    // The last workspace is opened at start-up through the window's own Open.
    hooks.open_workspace = [](kelvara::ui::MainWindow& window, const QString& path) {
        return window.open_workspace_path(path);
    };
    return kelvara::ui::run_application(argc, argv, std::move(hooks));
}
