// A newcomer's flash walk in the real window, on the simulated target as
// scripts/run starts it (QEMU, the simulator, OpenOCD through the adapter
// file the script wrote), with nothing installed or set: the example
// workspace streams the first firmware's sine; the second firmware, loaded
// and programmed from the Flash Target window with its default choices (the
// part auto-detected, verify and reset on), takes its flash algorithm from
// the device packs the adapter names, programs, verifies and resets, and its
// square wave streams; Compare Flash finds the new ELF on the target and
// the old one not; flashing the first back brings the sine back. Every
// flash is checked byte for byte against the emulator's own memory, read
// without the debug port.
#include "acquisition/probe/openocd_backend.h"
#include "core/packs/cmsis_packs.h"
#include "core/variables/channel_registry.h"
#include "modal_box_recorder.h"
#include "real_session_window.h"
#include "services/target_services.h"
#include "shared/target/elf_segments.h"
#include "support/event_pump.h"
#include "support/examples_dir.h"
#include "support/isolated_settings.h"
#include "support/live_target.h"
#include "support/temp_dir.h"
#include "ui/app/app_settings.h"
#include "ui/app/debug_adapter_list.h"
#include "ui/chrome/action_registry.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/main_window/acquisition/session_adapter.h"
#include "ui/main_window/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

namespace kelvara::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelvara::testing::examples_dir;
using kelvara::testing::pump_until;
using kelvara::testing::ScriptedTarget;

const fs::path SINE = examples_dir() / "firmware" / "kelvara_example.elf";
const fs::path SQUARE = examples_dir() / "firmware" / "kelvara_example_square.elf";
const fs::path WORKSPACE = examples_dir() / "workspaces" / "kelvara_example.kvws";
const fs::path PACKS = examples_dir() / "packs";

// The shape of a streamed wave: the share of its samples below half its
// largest magnitude (a third of a sine's, none of a square's).
struct WaveShape {
    std::size_t samples = 0;
    double low_share = 0.0;
    double peak = 0.0;
};

// Puts the pack configuration back as the application sets it.
struct PackConfigGuard {
    PackManagerConfig saved = pack_config();
    ~PackConfigGuard() { configure_packs(saved); }
};

class SimulatedTargetFlash : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& f : {SINE, SQUARE, WORKSPACE, PACKS}) {
            if (!fs::exists(f)) GTEST_SKIP() << "the examples are not built: " << f.string();
        }
        if (const auto reason = ScriptedTarget::unavailable_reason(SINE)) GTEST_SKIP() << *reason;
        // As on a machine where Kelvara never ran: no pack index, no mirror,
        // an empty pack cache.
        configure_packs(PackManagerConfig{"", fs::path(), dir_.path() / "cmsis-packs", {}});
        target_ = std::make_unique<ScriptedTarget>(SINE, PACKS);
        // As `kelvara --debug-adapter FILE` does with the file the script wrote.
        set_session_debug_adapters({target_->adapter()});

        // The probe layer as the application sets it up (main.cpp), USB left out.
        backend_->set_usb_lister([] { return std::vector<acquisition::probe::ProbeDescriptor>{}; });
        backend_->set_algorithm_source(services::pack_algorithm_source());
        auto built = kelvara::testing::real_session_window(backend_, registered_pack_devices, dir_.path());
        session_ = std::move(built.session);
        window_ = std::move(built.window);
        QSignalSpy scanned(window_.get(), &MainWindow::probes_scanned);
        window_->show();
        ASSERT_TRUE(pump_until([&] { return scanned.count() >= 1; }, 20s)) << "no probe scan";
    }

    void TearDown() override {
        if (window_ && window_->acquisition().running()) stop_run();
        window_.reset();
        session_.reset();
        set_session_debug_adapters({});
        target_.reset();
    }

    QAction* action(const char* id) const { return window_->actions().action(QString::fromLatin1(id)); }
    std::string status() const { return window_->statusBar()->currentMessage().toStdString(); }
    bool target_idle() const {
        WorkerHandles& w = window_->workers();
        return !w.reset.thread && !w.target_info.thread && !w.flash.thread && !w.compare.thread &&
               !w.pack_install.thread;
    }

    AnalogPlotWidget* plot_1() const {
        for (const auto& [id, view] : window_->instruments()) {
            if (view.record.title == "Plot 1") return dynamic_cast<AnalogPlotWidget*>(view.widget.data());
        }
        return nullptr;
    }
    QString channel_of(const std::string& name) const {
        for (const auto& ch : session_->ensure_registry(0)->channels()) {
            if (ch->qualified_name == name) return QString::fromStdString(ch->id);
        }
        return {};
    }

    void load_elf(const fs::path& path) {
        QSignalSpy loaded(&window_->elf_loading(), &ElfLoading::operation_finished);
        window_->elf_loading().load_elf_path(QString::fromStdString(path.string()));
        ASSERT_TRUE(loaded.wait(60000));
    }

    // Starts a run, streams until its samples of demo.wave on "Plot 1" span
    // four seconds, stops it, and gives the shape of its last two seconds
    // (the firmware's amplitude has long settled by then).
    WaveShape stream_wave() {
        AnalogPlotWidget* plot = plot_1();
        const QString wave = channel_of("demo.wave");
        EXPECT_NE(plot, nullptr);
        EXPECT_FALSE(wave.isEmpty());
        if (!plot || wave.isEmpty()) return {};
        recorder_.boxes.clear();
        action("acq.start")->trigger();
        EXPECT_TRUE(window_->acquisition().running()) << recorder_.titles().join(", ").toStdString();
        const auto span = [&] {
            const auto h = plot->channel_history(wave);
            if (!h || !h->timestamps || h->timestamps->size() < 2) return 0.0;
            return h->timestamps->back() - h->timestamps->front();
        };
        EXPECT_TRUE(pump_until([&] { return span() >= 4.0; }, 60s)) << "streamed " << span() << " s";
        const auto h = plot->channel_history(wave);
        stop_run();
        WaveShape shape;
        if (!h || !h->timestamps || !h->values) return shape;
        const double from = h->timestamps->back() - 2.0;
        std::vector<double> tail;
        for (std::size_t i = 0; i < h->values->size(); ++i) {
            if ((*h->timestamps)[i] >= from) tail.push_back((*h->values)[i]);
        }
        shape.samples = tail.size();
        for (const double v : tail) shape.peak = std::max(shape.peak, std::abs(v));
        const auto low = std::count_if(tail.begin(), tail.end(), [&](double v) { return std::abs(v) < shape.peak / 2; });
        shape.low_share = tail.empty() ? 0.0 : static_cast<double>(low) / static_cast<double>(tail.size());
        return shape;
    }
    void stop_run() {
        action("acq.stop")->trigger();
        // The acquisition process lets go of the probe before anything else may take it.
        EXPECT_TRUE(pump_until(
            [this] {
                return !window_->acquisition().running() && !window_->acquisition().stopping() &&
                       !window_->workers().stop.thread;
            },
            20s));
    }

    // Target > Flash Target… on the loaded ELF, answered with Flash and the
    // window's own choices; gives the outcome window.
    kelvara::testing::Box flash_loaded() {
        recorder_.boxes.clear();
        recorder_.press.insert(QStringLiteral("Flash Target"), QStringLiteral("Flash"));
        recorder_.flash_choices = [this](FlashTargetDialog& dialog) {
            offered_ = {dialog.device_box()->currentText(), dialog.verify_box()->isChecked(),
                        dialog.reset_box()->isChecked(), dialog.chip_erase_box()->isChecked()};
        };
        action("acq.flash_target")->trigger();
        EXPECT_TRUE(pump_until([this] { return target_idle() && recorder_.boxes.size() >= 2; }, 120s))
            << recorder_.titles().join(", ").toStdString();
        EXPECT_EQ(recorder_.titles(), (QStringList{"Flash Target", "Flash Target"}));
        return recorder_.boxes.empty() ? kelvara::testing::Box{} : recorder_.boxes.back();
    }

    // Target > Compare Flash with ELF… on the loaded ELF; gives its report.
    QString compare_loaded() {
        recorder_.boxes.clear();
        action("target.compare")->trigger();
        EXPECT_TRUE(pump_until([this] { return target_idle() && !recorder_.boxes.empty(); }, 60s));
        EXPECT_EQ(recorder_.titles(), QStringList{"Compare Flash with ELF"});
        return recorder_.boxes.empty() ? QString() : recorder_.boxes.back().text;
    }

    // The image's load segments, each read back from the emulator's memory.
    void expect_on_target(const fs::path& elf) {
        SCOPED_TRACE(elf.filename().string());
        std::size_t compared = 0;
        for (const auto& segment : read_load_segments(elf.string())) {
            const auto address = static_cast<std::uint32_t>(segment.physical_address);
            const auto held = target_->ram_bytes(address, segment.data.size());
            ASSERT_EQ(held.size(), segment.data.size());
            const auto differ = std::mismatch(held.begin(), held.end(), segment.data.begin());
            EXPECT_EQ(differ.first, held.end())
                << "at 0x" << std::hex << address + (differ.first - held.begin()) << ": the emulator holds 0x"
                << int(*differ.first) << ", the image 0x" << int(*differ.second);
            compared += held.size();
        }
        EXPECT_GT(compared, 4000u);
    }

    struct Offered {
        QString device;
        bool verify = false, reset = false, chip_erase = true;
    };

    kelvara::testing::IsolatedSettings settings_;
    kelvara::testing::TempDir dir_{"kelvara-sim-flash"};
    PackConfigGuard packs_;
    std::unique_ptr<ScriptedTarget> target_;
    std::shared_ptr<acquisition::probe::OpenOcdBackend> backend_ = std::make_shared<acquisition::probe::OpenOcdBackend>();
    std::unique_ptr<SessionAdapter> session_;
    std::unique_ptr<MainWindow> window_;
    kelvara::testing::ModalBoxRecorder recorder_;
    Offered offered_;
};

TEST_F(SimulatedTargetFlash, TheSecondExampleFirmwareFlashedWithTheDefaultChoicesRunsAfterTheReset) {
    ASSERT_TRUE(window_->open_workspace_path(QString::fromStdString(WORKSPACE.string())));
    EXPECT_TRUE(recorder_.boxes.empty()) << recorder_.titles().join(", ").toStdString();
    ASSERT_TRUE(pump_until([this] { return window_->acquisition().current_source() == "swd:simulated-target"; }, 20s))
        << window_->acquisition().current_source().toStdString();
    ASSERT_FALSE(packs_available()) << "a newcomer's machine: packs cannot even be installed";

    const WaveShape sine = stream_wave();
    EXPECT_GT(sine.samples, 100u);
    EXPECT_GT(sine.low_share, 0.2) << "the first firmware draws a sine";

    // The second firmware, flashed with the window's defaults.
    load_elf(SQUARE);
    const auto flashed = flash_loaded();
    EXPECT_EQ(offered_.device.toStdString(), "Auto-detect from the device id");
    EXPECT_TRUE(offered_.verify);
    EXPECT_TRUE(offered_.reset);
    EXPECT_FALSE(offered_.chip_erase);
    EXPECT_EQ(status(), "Target flashed and verified");
    EXPECT_EQ(flashed.text.toStdString(), "The firmware is on the target, read back and verified.")
        << flashed.informative.toStdString();
    EXPECT_TRUE(flashed.informative.contains("stm32f103ze_sim")) << flashed.informative.toStdString();
    expect_on_target(SQUARE);

    // The reset started it: its square wave streams.
    const WaveShape square = stream_wave();
    EXPECT_GT(square.samples, 100u);
    EXPECT_EQ(square.low_share, 0.0) << "the second firmware draws a square";
    EXPECT_GT(square.peak, 0.9);

    const QString same = compare_loaded();
    EXPECT_TRUE(same.startsWith("The target is running kelvara_example_square.elf.")) << same.toStdString();
    EXPECT_EQ(status(), "The target matches the ELF");
    load_elf(SINE);
    const QString differs = compare_loaded();
    EXPECT_EQ(status(), "The target does not match the ELF");
    EXPECT_TRUE(differs.contains("differs")) << differs.toStdString();

    // The first firmware back.
    const auto restored = flash_loaded();
    EXPECT_EQ(restored.text.toStdString(), "The firmware is on the target, read back and verified.")
        << restored.informative.toStdString();
    expect_on_target(SINE);
    const WaveShape sine_again = stream_wave();
    EXPECT_GT(sine_again.low_share, 0.2);
}

}  // namespace
}  // namespace kelvara::ui
