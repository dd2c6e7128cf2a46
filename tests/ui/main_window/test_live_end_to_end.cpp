// The live road end to end: a real session attaches the sine emulator as if
// it were a picked probe, the processing thread's chunk batches reach the
// window's fan-out through the bus, and "Plot 1" draws the curve.
#include "core/variables/channel_registry.h"
#include "core/elf/firmware_fixtures.h"
#include "shared/program/config.h"
#include "logging_setup/rotating_file_sink.h"
#include "support/event_pump.h"
#include "support/isolated_settings.h"
#include "support/pixel_check.h"
#include "support/temp_dir.h"
#include "ui/chrome/action_registry.h"
#include "ui/app/app_settings.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/main_window/elf_variables/elf_loading.h"
#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/acquisition/session_adapter.h"
#include "ui/common/modal_seams.h"

#include "emulated_probe_session.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace kelvara::ui {
namespace {

using emulated::EmulatedProbeSession;
using kelvara::testing::pump_until;

TEST(LiveEndToEnd, EmulatedSineStreamsIntoPlotOne) {
    emulated::EmulatedRig rig;
    testing::TempDir& dir = rig.dir;
    EmulatedProbeSession& session = rig.session;

    std::vector<QString> boxes;
    ModalHooks hooks;
    hooks.run_dialog = [&boxes](QDialog& d) {
        boxes.push_back(d.windowTitle());
        return 0;
    };
    ScopedModalHooks scoped(hooks);

    MainWindowSeams seams;
    seams.acquisition.capture_dir = [&dir] { return std::optional<std::filesystem::path>(dir.path() / "captures"); };
    MainWindow w(session, nullptr, std::move(seams));
    w.resize(1280, 800);
    w.show();
    QSignalSpy scanned(&w, &MainWindow::probes_scanned);
    ASSERT_TRUE(pump_until([&] { return scanned.count() == 1; }, std::chrono::seconds(10)));
    ASSERT_EQ(w.acquisition().current_source(), QStringLiteral("swd:EMU"));

    // "Plot 1" shows the variable: a member on its widget and a route entry.
    const auto& [plot_id, plot] = *w.instruments().begin();
    ASSERT_EQ(plot.record.title, "Plot 1");
    auto* widget = dynamic_cast<AnalogPlotWidget*>(plot.widget.data());
    ASSERT_NE(widget, nullptr);
    const QColor colour(QStringLiteral("#E24B4A"));
    ViewStyle style;
    style.color = colour.name().toStdString();
    style.width = 2;
    widget->add_channel(QStringLiteral("s1"), QStringLiteral("sine"), style);
    w.fanout().route_member("sine", plot_id, "s1");
    QCoreApplication::processEvents();
    const int before = testing::columns_near(testing::grab_image(*widget), colour, 40);

    w.rate_box()->setValue(200);
    w.actions().action(QStringLiteral("acq.start"))->trigger();
    ASSERT_TRUE(boxes.empty()) << boxes.front().toStdString();
    ASSERT_TRUE(w.acquisition().running());
    EXPECT_EQ(session.started_source, QStringLiteral("swd:EMU"));

    // About two seconds of the 200 Hz stream.
    const auto samples_in_plot = [&] {
        const auto history = widget->channel_history(QStringLiteral("s1"));
        return history && history->timestamps ? history->timestamps->size() : std::size_t{0};
    };
    ASSERT_TRUE(pump_until([&] { return samples_in_plot() >= 400; }, std::chrono::seconds(30)));
    const QString rate_text = w.findChild<QLabel*>(QStringLiteral("rate_label"))->text();
    EXPECT_TRUE(rate_text.startsWith(QStringLiteral("   avg: "))) << rate_text.toStdString();
    EXPECT_NE(rate_text, QStringLiteral("   avg: — Hz"));

    widget->refresh();
    const QImage image = testing::grab_image(*widget);
    const int after = testing::columns_near(image, colour, 40);
    // Two seconds of a ten-second follow window: the curve crosses a fifth of
    // the plot's width (the legend's swatch was there before).
    EXPECT_GT(after, before + image.width() / 8) << "the curve is drawn in its colour across the plot";

    w.actions().action(QStringLiteral("acq.stop"))->trigger();
    ASSERT_TRUE(pump_until([&] { return !w.acquisition().stopping(); }, std::chrono::seconds(15)));
    EXPECT_FALSE(w.acquisition().running());
    const std::size_t kept = samples_in_plot();
    EXPECT_GE(kept, 400u) << "the plot keeps what it shows after Stop";
    w.close();
}

// A Start whose source never opens is no loss during acquisition: the plot
// keeps the last run, no capture file is left behind, and the window says
// that it could not connect, with the acquisition process's reason behind
// the details button.
TEST(LiveEndToEnd, AStartThatNeverConnectsKeepsTheLastRunAndLeavesNoCapture) {
    emulated::EmulatedRig rig;
    EmulatedProbeSession& session = rig.session;
    struct Shown {
        QString title, text, informative, details;
    };
    std::vector<Shown> boxes;
    ModalHooks hooks;
    hooks.run_dialog = [&boxes](QDialog& d) {
        auto* box = qobject_cast<QMessageBox*>(&d);
        boxes.push_back({d.windowTitle(), box ? box->text() : QString(), box ? box->informativeText() : QString(),
                         box ? box->detailedText() : QString()});
        return 0;
    };
    ScopedModalHooks scoped(hooks);
    const std::filesystem::path captures = rig.dir.path() / "captures";
    MainWindowSeams seams;
    seams.acquisition.capture_dir = [&captures] { return std::optional<std::filesystem::path>(captures); };
    MainWindow w(session, nullptr, std::move(seams));
    w.show();
    QSignalSpy scanned(&w, &MainWindow::probes_scanned);
    ASSERT_TRUE(pump_until([&] { return scanned.count() == 1; }, std::chrono::seconds(10)));
    const auto& [plot_id, plot] = *w.instruments().begin();
    auto* widget = dynamic_cast<AnalogPlotWidget*>(plot.widget.data());
    ASSERT_NE(widget, nullptr);
    widget->add_channel(QStringLiteral("s1"), QStringLiteral("sine"), ViewStyle{});
    w.fanout().route_member("sine", plot_id, "s1");
    const auto samples_in_plot = [&] {
        const auto history = widget->channel_history(QStringLiteral("s1"));
        return history && history->timestamps ? history->timestamps->size() : std::size_t{0};
    };
    const auto capture_files = [&] {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(captures))
            n += entry.is_regular_file() ? 1 : 0;
        return n;
    };

    // The last run: samples in the plot and one capture.
    w.actions().action(QStringLiteral("acq.start"))->trigger();
    ASSERT_TRUE(w.acquisition().running());
    ASSERT_TRUE(pump_until([&] { return samples_in_plot() >= 50; }, std::chrono::seconds(30)));
    w.actions().action(QStringLiteral("acq.stop"))->trigger();
    ASSERT_TRUE(pump_until([&] { return !w.acquisition().stopping(); }, std::chrono::seconds(15)));
    const std::size_t kept = samples_in_plot();
    const auto last_capture = session.last_capture_path();
    ASSERT_TRUE(last_capture);
    ASSERT_EQ(capture_files(), 1u);
    ASSERT_TRUE(boxes.empty());

    // A Start on a source the acquisition process cannot open.
    session.emulator_source = QStringLiteral("emulator:nothing");
    w.actions().action(QStringLiteral("acq.start"))->trigger();
    pump_until([] { return false; }, std::chrono::milliseconds(500));  // a late loss would arrive meanwhile
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Start failed");
    EXPECT_EQ(boxes[0].text, "Could not connect to Sine emulator (EMU).");
    EXPECT_TRUE(boxes[0].informative.contains("the plots keep the last run")) << boxes[0].informative.toStdString();
    EXPECT_TRUE(boxes[0].details.contains("Unknown source_id: emulator:nothing")) << boxes[0].details.toStdString();
    EXPECT_FALSE(w.acquisition().running());
    EXPECT_TRUE(w.actions().action(QStringLiteral("acq.start"))->isEnabled());
    EXPECT_EQ(samples_in_plot(), kept) << "the last run stays on screen";
    EXPECT_EQ(capture_files(), 1u) << "no empty capture of the start that never ran";
    EXPECT_EQ(session.last_capture_path(), last_capture);
    w.close();
}

// ELF > Load Recent is a load like Load ELF…: locked while a run holds the
// probe (an entry picked meanwhile loads nothing) and open again after Stop.
TEST(LiveEndToEnd, LoadRecentIsLockedWithLoadElfWhileARunHoldsTheProbe) {
    const std::string elf = kelvara::testing::firmware_path("fw_dwarf5_O0.elf");
    KELVARA_REQUIRE_FIRMWARE(elf);
    emulated::EmulatedRig rig;
    ModalHooks hooks;
    std::vector<QString> boxes;
    hooks.run_dialog = [&boxes](QDialog& d) {
        boxes.push_back(d.windowTitle());
        return 0;
    };
    ScopedModalHooks scoped(hooks);
    AppConfig config;
    config.clear_recent_elfs();
    config.push_recent_elf(elf);
    MainWindowSeams seams;
    seams.acquisition.capture_dir = [&rig] {
        return std::optional<std::filesystem::path>(rig.dir.path() / "captures");
    };
    MainWindow w(rig.session, &config, std::move(seams));
    w.show();
    QSignalSpy scanned(&w, &MainWindow::probes_scanned);
    ASSERT_TRUE(pump_until([&] { return scanned.count() == 1; }, std::chrono::seconds(10)));
    QMenu* recent = w.elf_loading().recent_menu();
    QAction* load = w.actions().action(QStringLiteral("file.load_elf"));
    emit recent->aboutToShow();
    QAction* entry = nullptr;
    for (QAction* a : recent->actions()) {
        if (a->toolTip() == QString::fromStdString(elf)) entry = a;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(recent->menuAction()->isEnabled());

    entry->trigger();  // picked just before Start: its load is delivered after the lock
    w.actions().action(QStringLiteral("acq.start"))->trigger();
    ASSERT_TRUE(w.acquisition().running());
    EXPECT_FALSE(load->isEnabled());
    EXPECT_FALSE(recent->menuAction()->isEnabled()) << "Load Recent stays usable while Load ELF… is locked";
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(w.elf_loading().elf_path().isEmpty()) << "an ELF was committed mid-run";

    w.actions().action(QStringLiteral("acq.stop"))->trigger();
    ASSERT_TRUE(pump_until([&] { return !w.acquisition().stopping(); }, std::chrono::seconds(15)));
    EXPECT_TRUE(load->isEnabled());
    EXPECT_TRUE(recent->menuAction()->isEnabled());
    EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
    w.close();
}

}  // namespace
}  // namespace kelvara::ui
