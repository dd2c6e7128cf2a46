#pragma once
// A main window over the emulator rig: the window's captures go to the rig's
// own folder, and a shown window is ready once its first probe scan (which
// lists the emulator) has come in.
#include "emulated_probe_session.h"
#include "support/event_pump.h"
#include "ui/main_window/main_window.h"

#include <QSignalSpy>

#include <chrono>
#include <filesystem>
#include <optional>

namespace kelvara::ui::emulated {

// Seams that keep the window's captures in the rig's folder.
inline MainWindowSeams rig_seams(const EmulatedRig& rig) {
    MainWindowSeams seams;
    seams.acquisition.capture_dir = [&rig] {
        return std::optional<std::filesystem::path>(rig.dir.path() / "captures");
    };
    return seams;
}

// Shows the window and waits for its first probe scan; false when none came.
inline bool show_and_scan(MainWindow& w) {
    QSignalSpy scanned(&w, &MainWindow::probes_scanned);
    w.show();
    return kelvara::testing::pump_until([&] { return scanned.count() >= 1; }, std::chrono::seconds(10));
}

}  // namespace kelvara::ui::emulated
