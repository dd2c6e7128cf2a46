// The window's Log dock end to end: a real session starts the acquisition
// process on the sine emulator, and the records that process logs reach the
// Log panel through the log router and the bus, carrying their probe id.
#include "support/event_pump.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/log/log_panel.h"
#include "ui/panels/log/log_view.h"

#include "emulated_probe_session.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kelvara::ui {
namespace {

using kelvara::testing::pump_until;

TEST(LogWindow, AcquisitionProcessRecordsAppearWithTheirProbeId) {
    emulated::EmulatedRig rig;
    testing::TempDir& dir = rig.dir;
    ModalHooks hooks;
    hooks.run_dialog = [](QDialog&) { return 0; };
    ScopedModalHooks scoped(hooks);

    MainWindowSeams seams;
    seams.acquisition.capture_dir = [&dir] { return std::optional<std::filesystem::path>(dir.path() / "captures"); };
    MainWindow w(rig.session, nullptr, std::move(seams));
    w.show();
    auto* dock = w.findChild<QDockWidget*>(QStringLiteral("log_dock"));
    ASSERT_NE(dock, nullptr);
    auto* log = dock->findChild<LogWidget*>();
    ASSERT_NE(log, nullptr) << "the Log dock holds the Log panel";
    log->level_box()->setCurrentText(QStringLiteral("DEBUG"));

    QSignalSpy scanned(&w, &MainWindow::probes_scanned);
    ASSERT_TRUE(pump_until([&] { return scanned.count() == 1; }, std::chrono::seconds(10)));
    w.actions().action(QStringLiteral("acq.start"))->trigger();
    ASSERT_TRUE(w.acquisition().running());

    // A line of the child process names its component with " P<id>".
    const QRegularExpression probe_line(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d\d\d \[[^\]]+ P\d+\] \w+ )"),
                                        QRegularExpression::MultilineOption);
    const auto child_lines = [&] { return log->view()->to_plain_text().count(probe_line); };
    EXPECT_TRUE(pump_until([&] { return child_lines() > 0; }, std::chrono::seconds(30)))
        << log->view()->to_plain_text().toStdString();

    w.actions().action(QStringLiteral("acq.stop"))->trigger();
    ASSERT_TRUE(pump_until([&] { return !w.acquisition().stopping(); }, std::chrono::seconds(15)));
    w.close();
}

}  // namespace
}  // namespace kelvara::ui
