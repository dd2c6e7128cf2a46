// The live road end to end: a real session attaches the sine emulator as if
// it were a picked probe, the processing thread's chunk batches reach the
// window's fan-out through the bus, and "Plot 1" draws the curve.
#include "core/channel_registry.h"
#include "logging_setup/rotating_file_sink.h"
#include "support/event_pump.h"
#include "support/isolated_settings.h"
#include "support/pixel_check.h"
#include "support/temp_dir.h"
#include "ui/action_registry.h"
#include "ui/app_settings.h"
#include "ui/dashboard/widgets/analog_plot.h"
#include "ui/main_window/live_fanout.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/session_adapter.h"
#include "ui/modal_seams.h"

#include "emulated_probe_session.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
}  // namespace kelvara::ui
