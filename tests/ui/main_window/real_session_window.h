#pragma once
// A main window over the real session whose target services run on a probe
// backend of the test's own (with the installed packs' devices when given),
// its log and captures in the test's folder, closing without asking to save.
// Header-only; the caller shows it.
#include "logging_setup/rotating_file_sink.h"
#include "services/target_services.h"
#include "ui/main_window/acquisition/session_adapter.h"
#include "ui/main_window/main_window.h"

#include <filesystem>
#include <memory>

namespace kelvara::testing {

struct RealSessionWindow {
    std::unique_ptr<ui::SessionAdapter> session;
    std::unique_ptr<ui::MainWindow> window;
};

inline RealSessionWindow real_session_window(acquisition::drivers::BackendPtr backend,
                                             services::TargetLister pack_devices, const std::filesystem::path& dir) {
    services::ProbeTargetServiceOptions target;
    target.backend = std::move(backend);
    target.pack_devices = std::move(pack_devices);
    services::SessionOptions options;
    options.target = services::make_probe_target_services(target);
    RealSessionWindow out;
    out.session = std::make_unique<ui::SessionAdapter>(
        AppConfig(), std::make_shared<logging_setup::RotatingFileSink>(dir / "kelvara.log"), options);
    ui::MainWindowSeams seams;
    seams.ask_save = [](QWidget*, const QString&, const QString&) { return QDialogButtonBox::Discard; };
    seams.acquisition.capture_dir = [dir] { return std::optional<std::filesystem::path>(dir / "captures"); };
    out.window = std::make_unique<ui::MainWindow>(*out.session, nullptr, seams);
    out.window->resize(1280, 800);
    return out;
}

}  // namespace kelvara::testing
