// User-defined debug adapters on a real window over the real session and
// the OpenOCD probe layer: the picker lists the stored adapters and this
// run's beside the USB probes and follows Preferences; and, against the
// running chain (QEMU running the live firmware, the simulated debug port,
// OpenOCD), an adapter entered through the Preferences page streams into a
// plot, takes a write the firmware answers, leaves a capture, and carries
// the Target menu's commands.
#include "acquisition/probe/openocd_backend.h"
#include "core/elf/firmware_fixtures.h"
#include "core/packs/cmsis_packs.h"
#include "core/storage/factory.h"
#include "modal_box_recorder.h"
#include "real_session_window.h"
#include "services/target_services.h"
#include "shared/program/config.h"
#include "support/event_pump.h"
#include "support/fake_pack_server.h"
#include "support/isolated_settings.h"
#include "support/live_target.h"
#include "support/pack_mirror.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "ui/app/app_settings.h"
#include "ui/app/debug_adapter_list.h"
#include "ui/chrome/action_registry.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dialogs/preferences/debug_adapters_page.h"
#include "ui/dialogs/preferences/preferences_dialog.h"
#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/main_window/acquisition/session_adapter.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/target/pack_http_fetcher.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace kelvara::ui {
namespace {

namespace fs = std::filesystem;
namespace probe = acquisition::probe;
using namespace std::chrono_literals;
using kelvara::testing::LiveTarget;
using kelvara::testing::pump_until;

// Lists this run's adapters while it lives.
struct ScopedSessionAdapters {
    explicit ScopedSessionAdapters(std::vector<DebugAdapter> adapters) {
        set_session_debug_adapters(std::move(adapters));
    }
    ~ScopedSessionAdapters() { set_session_debug_adapters({}); }
};

// Puts the pack configuration back as the application sets it.
struct PackConfigGuard {
    PackManagerConfig saved = pack_config();
    ~PackConfigGuard() { configure_packs(saved); }
};

void type_into(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

// Types lines into a box as a user would, line by line.
void type_lines(QPlainTextEdit* box, const std::string& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    bool first = true;
    for (const QString& line : QString::fromStdString(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!first) QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClicks(box, line);
        first = false;
    }
}

void choose(QComboBox* combo, const QString& text) {
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
}

// A window over the real session whose probe layer is an OpenOCD backend of
// the test's own (USB listed by `usb`), settings in an isolated store.
class AdapterWindow : public ::testing::Test {
protected:
    void build(std::vector<probe::ProbeDescriptor> usb = {}, services::TargetLister pack_devices = {}) {
        backend_->set_usb_lister([usb] { return usb; });
        auto built = kelvara::testing::real_session_window(backend_, std::move(pack_devices), dir_.path());
        session_ = std::move(built.session);
        window_ = std::move(built.window);
        scanned_ = std::make_unique<QSignalSpy>(window_.get(), &MainWindow::probes_scanned);
        window_->show();
        wait_scan(1);
    }
    void TearDown() override {
        if (window_ && window_->acquisition().running()) {
            action("acq.stop")->trigger();
            pump_until([this] { return !window_->acquisition().stopping(); }, 15s);
        }
        scanned_.reset();
        window_.reset();
        session_.reset();
    }

    QAction* action(const char* id) const { return window_->actions().action(QString::fromLatin1(id)); }
    QString status() const { return window_->statusBar()->currentMessage(); }
    void wait_scan(int count) {
        ASSERT_TRUE(pump_until([&] { return scanned_->count() >= count; }, 20s)) << "no probe scan";
    }
    // The picker's entries as "label | source".
    QStringList picker() const {
        QStringList out;
        const QComboBox* combo = window_->probe_picker();
        for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i) + " | " + combo->itemData(i).toString();
        return out;
    }
    bool target_workers_idle() const {
        WorkerHandles& w = window_->workers();
        return !w.reset.thread && !w.target_info.thread && !w.flash.thread && !w.compare.thread;
    }
    void wait_idle() { ASSERT_TRUE(pump_until([this] { return target_workers_idle(); }, 60s)); }

    // Edit > Preferences…, with `edit` working the Debug adapters page, then OK.
    void edit_adapters(const std::function<void(DebugAdaptersPage&)>& edit) {
        recorder_.other = [&edit](QDialog& dialog) {
            auto& prefs = dynamic_cast<PreferencesDialog&>(dialog);
            prefs.tabs()->setCurrentWidget(prefs.adapters_page());
            edit(*prefs.adapters_page());
            prefs.accept();
            return prefs.result();
        };
        const int scans = scanned_->count();
        action("edit.preferences")->trigger();
        recorder_.other = nullptr;
        // The dialog itself is all that was shown; what follows starts afresh.
        ASSERT_EQ(recorder_.titles(), QStringList{"Preferences"});
        recorder_.boxes.clear();
        wait_scan(scans + 1);
    }

    // Adds the live target's adapter through the page, typing its lines.
    void add_live_adapter(const LiveTarget& target, const std::string& target_lines = LiveTarget::target_lines()) {
        edit_adapters([&target, &target_lines](DebugAdaptersPage& page) {
            page.add_button()->click();
            type_into(page.name_field(), "Simulated target");
            choose(page.interface_editor().choice, "Configuration lines");
            type_lines(page.interface_editor().lines, LiveTarget::adapter_lines_for(target.simulator_port()));
            choose(page.target_editor().choice, "Configuration lines");
            type_lines(page.target_editor().lines, target_lines);
            EXPECT_EQ(page.problem_label()->text(), "");
        });
        const auto stored = app_settings::debug_adapters();
        ASSERT_EQ(stored.size(), 1u);
        source_ = QString::fromStdString(stored.front().source_id());
        ASSERT_EQ(window_->acquisition().current_source(), source_) << picker().join(", ").toStdString();
    }

    // Watches the live block's counter ("c") and echo ("e") in "Plot 1" and
    // starts a run at 100 reads/s; gives the plot and the set-point channel,
    // which is there to be written.
    std::pair<AnalogPlotWidget*, ChannelPtr> start_live_plot() {
        app_settings::set_acquisition_scope(QStringLiteral("all"));
        const auto registry = session_->ensure_registry(0);
        const auto add = [&registry](const char* name, std::uint32_t address, const char* id) {
            MemoryChannelSpec spec;
            spec.name = name;
            spec.address = address;
            spec.type = SymbolType::UINT32;
            spec.channel_id = id;
            return registry->add_memory_channel(spec);
        };
        add("counter", kelvara::testing::LIVE_COUNTER, "c");
        const ChannelPtr setpoint = add("setpoint", kelvara::testing::LIVE_SETPOINT, "sp");
        add("echo", kelvara::testing::LIVE_ECHO, "e");
        const auto& [plot_id, plot] = *window_->instruments().begin();
        auto* widget = dynamic_cast<AnalogPlotWidget*>(plot.widget.data());
        EXPECT_NE(widget, nullptr);
        if (!widget) return {nullptr, setpoint};
        for (const auto& [name, id] : {std::pair{"counter", "c"}, std::pair{"echo", "e"}}) {
            widget->add_channel(QString::fromLatin1(id), QString::fromLatin1(name), ViewStyle{});
            window_->fanout().route_member(name, plot_id, id);
        }
        window_->rate_box()->setValue(100);
        action("acq.start")->trigger();
        EXPECT_TRUE(recorder_.boxes.empty()) << recorder_.boxes.front().text.toStdString();
        EXPECT_TRUE(window_->acquisition().running());
        return {widget, setpoint};
    }
    static std::size_t samples(const AnalogPlotWidget* widget, const char* id) {
        const auto history = widget->channel_history(QString::fromLatin1(id));
        return history && history->values ? history->values->size() : std::size_t{0};
    }
    static std::optional<double> last_value(const AnalogPlotWidget* widget, const char* id) {
        const auto history = widget->channel_history(QString::fromLatin1(id));
        if (!history || !history->values || history->values->empty()) return std::nullopt;
        return history->values->back();
    }

    void load_elf(const fs::path& path) {
        QSignalSpy loaded(&window_->elf_loading(), &ElfLoading::operation_finished);
        window_->elf_loading().load_elf_path(QString::fromStdString(path.string()));
        ASSERT_TRUE(loaded.wait(60000));
    }

    // A loopback pack server whose pack carries our own flash algorithm for a
    // RAM region of the emulated board that stands in for flash (the device
    // "KELVARA_RAMFLASH"), configured as where packs come from; nothing is
    // installed. Absent (the test skips) when the fixture firmware is missing.
    std::unique_ptr<kelvara::testing::FakePackServer> serve_ramflash_pack() {
        const fs::path algorithm = ramflash_dir() / "test_flash_algo.elf";
        if (!fs::exists(algorithm) || !fs::exists(ramflash_image())) return nullptr;
        auto server = std::make_unique<kelvara::testing::FakePackServer>(dir_.path() / "server");
        kelvara::testing::write_pack_mirror(
            dir_.path() / "server",
            {{"Kelvara", "TestBoard_DFP", "1.0.0", {"KELVARA_RAMFLASH"},
              {{"Flash/RamFlash.FLM", kelvara::testing::file_contents(algorithm)}},
              "      <algorithm name=\"Flash\\RamFlash.FLM\" start=\"0x21100000\" size=\"0x10000\" "
              "RAMstart=\"0x21010000\" RAMsize=\"0x2000\" default=\"1\"/>\n",
              "      <memory name=\"IRAM1\" access=\"rwx\" start=\"0x21000000\" size=\"0x10000\"/>\n"}},
            server->url());
        configure_packs({server->url() + "index.pidx", fs::path(), dir_.path() / "cache", http_pack_fetcher(5000)});
        return server;
    }
    static fs::path ramflash_dir() { return kelvara::testing::binary_dir() / "fixtures" / "firmware"; }
    // The fixture firmware linked into that region.
    static fs::path ramflash_image() { return ramflash_dir() / "fw_ramflash.elf"; }
    // A window whose probe layer takes flash algorithms from installed packs,
    // the live target's adapter chosen, the region's image loaded and the
    // Flash Target window to be answered with the pack's device.
    void open_ramflash_window(const LiveTarget& target) {
        backend_->set_algorithm_source(services::pack_algorithm_source());
        build({}, registered_pack_devices);
        add_live_adapter(target);
        load_elf(ramflash_image());
        choose_ramflash_device();
    }
    // The Flash Target window answered with the pack's device, verify on and
    // no reset (the image is no program the board could run).
    void choose_ramflash_device() {
        recorder_.flash_choices = [](FlashTargetDialog& dialog) {
            dialog.device_box()->setEditText(QStringLiteral("kelvara_ramflash"));
            dialog.verify_box()->setChecked(true);
            dialog.reset_box()->setChecked(false);
        };
        recorder_.press.insert(QStringLiteral("Flash Target"), QStringLiteral("Flash"));
    }

    kelvara::testing::IsolatedSettings settings_;
    kelvara::testing::TempDir dir_{"kelvara-adapter-window"};
    std::shared_ptr<probe::OpenOcdBackend> backend_ = std::make_shared<probe::OpenOcdBackend>();
    std::unique_ptr<SessionAdapter> session_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<QSignalSpy> scanned_;
    kelvara::testing::ModalBoxRecorder recorder_;
    QString source_;
    PackConfigGuard packs_;
};

DebugAdapter adapter_named(std::string id, std::string name, AdapterScript interface) {
    DebugAdapter a;
    a.id = std::move(id);
    a.name = std::move(name);
    a.adapter = std::move(interface);
    return a;
}

TEST_F(AdapterWindow, PickerListsStoredAndThisRunsAdaptersBesideUsbProbesAndFollowsPreferences) {
    app_settings::set_debug_adapters(
        {adapter_named("adapter-0000a001", "Bench rig", AdapterScript::file("/etc/openocd/rig.cfg"))});
    const DebugAdapter run_only = adapter_named("simulated-target", "Simulated target (example firmware)",
                                                AdapterScript::lines("adapter driver dummy"));
    ScopedSessionAdapters scoped({run_only});
    probe::ProbeDescriptor usb;
    usb.unique_id = "066DFF";
    usb.description = "STLINK-V3";
    usb.kind = probe::ProbeKind::StLink;
    build({usb});
    EXPECT_EQ(picker(), (QStringList{"Bench rig | swd:adapter-0000a001",
                                     "Simulated target (example firmware) | swd:simulated-target",
                                     "STLINK-V3 (066DFF) | swd:066DFF"}));
    EXPECT_EQ(status(), "3 SWD probe(s) found");

    // Remove the stored one and add another: the picker follows at once, and
    // only the user's own adapters are stored.
    std::string added_id;
    edit_adapters([&added_id](DebugAdaptersPage& page) {
        ASSERT_EQ(page.list()->count(), 1) << "this run's adapter is not the user's to edit";
        page.remove_button()->click();
        page.add_button()->click();
        type_into(page.name_field(), "Second rig");
        type_into(page.interface_editor().file, "/etc/openocd/second.cfg");
        added_id = page.adapters().front().id;
    });
    EXPECT_EQ(picker(), (QStringList{QString::fromStdString("Second rig | swd:" + added_id),
                                     "Simulated target (example firmware) | swd:simulated-target",
                                     "STLINK-V3 (066DFF) | swd:066DFF"}));
    const auto stored = app_settings::debug_adapters();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().id, added_id);
    EXPECT_EQ(stored.front().adapter, AdapterScript::file("/etc/openocd/second.cfg"));
}

// Flash Target's device list, over OpenOCD's own target configurations:
// "Auto-detect" first and chosen, then the Cortex-M parts, then the rest
// (application processors, FPGA SoCs, other architectures).
TEST_F(AdapterWindow, FlashTargetOffersCortexMPartsBeforeTheOtherTargets) {
    if (!fs::is_directory("/usr/share/openocd/scripts/target")) GTEST_SKIP() << "OpenOCD's scripts are not installed";
    const std::string elf = kelvara::testing::firmware_path("fw_dwarf5_O0.elf");
    KELVARA_REQUIRE_FIRMWARE(elf);
    probe::ProbeDescriptor usb;
    usb.unique_id = "066DFF";
    usb.description = "STLINK-V3";
    usb.kind = probe::ProbeKind::StLink;
    build({usb});
    load_elf(elf);
    QStringList entries;
    QString chosen;
    recorder_.flash_choices = [&](FlashTargetDialog& dialog) {
        for (int i = 0; i < dialog.device_box()->count(); ++i) entries << dialog.device_box()->itemText(i);
        chosen = dialog.device_box()->currentText();
    };
    action("acq.flash_target")->trigger();  // answered with Cancel
    ASSERT_EQ(recorder_.titles(), QStringList{"Flash Target"});
    ASSERT_GT(entries.size(), 2);
    EXPECT_EQ(entries.front(), "Auto-detect from the device id");
    EXPECT_EQ(chosen, "Auto-detect from the device id");
    // Cortex-M parts, directly or through the configuration they source.
    const QStringList cortex_m = {"stm32f4x", "stm32f1x", "nrf52", "rp2040", "at91sam3ax_4x"};
    // A Cortex-A or Cortex-A with a Cortex-M beside it, an FPGA SoC, other architectures.
    const QStringList others = {"stm32mp15x", "altera_fpgasoc", "imx6", "esp32", "at91rm9200"};
    qsizetype last_cortex_m = 0;
    for (const QString& name : cortex_m) {
        const qsizetype at = entries.indexOf(name);
        if (at < 0) continue;  // not shipped by this OpenOCD
        last_cortex_m = std::max(last_cortex_m, at);
    }
    ASSERT_GT(last_cortex_m, 0) << "none of the Cortex-M parts is listed";
    for (const QString& name : others) {
        const qsizetype at = entries.indexOf(name);
        if (at >= 0) {
            EXPECT_GT(at, last_cortex_m) << name.toStdString() << " is offered among the Cortex-M parts";
        }
    }
    // The Cortex-M group is in name order.
    QStringList group = entries.mid(1, last_cortex_m);
    QStringList sorted = group;
    sorted.sort();
    EXPECT_EQ(group, sorted);
}

TEST_F(AdapterWindow, AnAdapterEnteredInPreferencesStreamsTakesAWriteAndLeavesACapture) {
    if (const auto reason = LiveTarget::unavailable_reason()) GTEST_SKIP() << *reason;
    LiveTarget target;
    build();
    EXPECT_EQ(picker(), QStringList{"No probes discovered | "});
    add_live_adapter(target);

    const auto live = start_live_plot();
    AnalogPlotWidget* widget = live.first;
    const ChannelPtr setpoint = live.second;
    ASSERT_NE(widget, nullptr);
    const auto count = [widget] { return samples(widget, "c"); };
    ASSERT_TRUE(pump_until([&] { return count() >= 20; }, 30s))
        << "no samples of the live firmware in the plot" << (recorder_.boxes.empty() ? "" : ": " + recorder_.boxes.front().text.toStdString());
    const auto history = widget->channel_history(QStringLiteral("c"));
    EXPECT_GT(history->values->back(), history->values->front()) << "the firmware's counter advances";

    session_->write_channel_value(*window_->acquisition().active_probe_id(), *setpoint, "12345", "dec", 0);
    ASSERT_TRUE(pump_until([&] { return last_value(widget, "e") == 12345.0; }, 20s)) << "the firmware never echoed the write";

    action("acq.stop")->trigger();
    ASSERT_TRUE(pump_until([this] { return !window_->acquisition().stopping(); }, 15s));
    EXPECT_FALSE(window_->acquisition().running());
    EXPECT_TRUE(recorder_.boxes.empty()) << recorder_.boxes.front().text.toStdString();

    const auto capture = session_->last_capture_path();
    ASSERT_TRUE(capture);
    EXPECT_TRUE(fs::path(capture->toStdString()).string().starts_with((dir_.path() / "captures").string()));
    // The window's Stop ends only once the capture is closed: the file, which
    // HDF5 keeps locked until then, opens at once.
    std::unique_ptr<storage::AbstractReader> reader;
    ASSERT_NO_THROW(reader = storage::open_capture(capture->toStdString()));
    const auto counter = reader->read_channel("counter");
    EXPECT_GE(counter.size(), 20u);
    const auto echo = reader->read_channel("echo");
    const auto& values = *std::get<SharedArray<std::uint32_t>>(echo.values);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 12345u) << "the capture holds the firmware's answer";
}

// Reset Target, Target Information and Compare Flash with ELF through the
// action registry, each opening the adapter for its own length.
TEST_F(AdapterWindow, TheTargetMenuWorksOnTheAdapter) {
    if (const auto reason = LiveTarget::unavailable_reason()) GTEST_SKIP() << *reason;
    LiveTarget target;
    build();
    add_live_adapter(target);
    EXPECT_TRUE(action("acq.reset_target")->isEnabled());
    EXPECT_TRUE(action("target.info")->isEnabled());

    // The firmware clears the set-point when it starts: a reset shows as the
    // set-point going back to 0.
    target.set_ram_word(kelvara::testing::LIVE_SETPOINT, 0xABCD);
    ASSERT_TRUE(pump_until([&] { return target.ram_word(kelvara::testing::LIVE_ECHO) == 0xABCDu; }, 10s));
    recorder_.press.insert(QStringLiteral("Reset target"), QStringLiteral("Reset"));
    action("acq.reset_target")->trigger();
    wait_idle();
    EXPECT_EQ(status(), "Target reset") << recorder_.titles().join(", ").toStdString();
    EXPECT_TRUE(pump_until([&] { return target.ram_word(kelvara::testing::LIVE_SETPOINT) == 0u; }, 10s))
        << "the firmware did not start again";

    recorder_.boxes.clear();
    action("target.info")->trigger();
    wait_idle();
    ASSERT_EQ(recorder_.titles(), QStringList{"Target Information"});
    EXPECT_EQ(recorder_.boxes[0].kind, "kelvara::ui::TargetInfoDialog") << recorder_.boxes[0].text.toStdString();
    EXPECT_TRUE(recorder_.boxes[0].text.contains("STM32F10x high-density")) << recorder_.boxes[0].text.toStdString();

    QSignalSpy loaded(&window_->elf_loading(), &ElfLoading::operation_finished);
    window_->elf_loading().load_elf_path(QString::fromStdString(target.firmware().string()));
    ASSERT_TRUE(loaded.wait(60000));
    recorder_.boxes.clear();
    action("target.compare")->trigger();
    wait_idle();
    EXPECT_EQ(status(), "The target matches the ELF");
    ASSERT_EQ(recorder_.titles(), QStringList{"Compare Flash with ELF"});
    EXPECT_TRUE(recorder_.boxes[0].text.startsWith("The target is running live_target.elf."))
        << recorder_.boxes[0].text.toStdString();
}

// Flash Target on the adapter: a device whose pack (our own flash algorithm
// for a RAM region standing in for flash) is installed programs the image
// through OpenOCD and verifies it.
TEST_F(AdapterWindow, FlashTargetProgramsAndVerifiesThroughTheAdapter) {
    if (const auto reason = LiveTarget::unavailable_reason()) GTEST_SKIP() << *reason;
    const auto server = serve_ramflash_pack();
    if (!server) GTEST_SKIP() << "fixture firmware not built in " << ramflash_dir().string();
    ASSERT_EQ(install_for_patterns({"KELVARA_RAMFLASH*"}).size(), 1u);

    LiveTarget target(LiveTarget::default_firmware(), false, true);
    open_ramflash_window(target);
    action("acq.flash_target")->trigger();
    wait_idle();
    EXPECT_EQ(status(), "Target flashed and verified");
    ASSERT_EQ(recorder_.titles(), (QStringList{"Flash Target", "Flash Target"}));
    EXPECT_EQ(recorder_.boxes[1].text, "The firmware is on the target, read back and verified.")
        << recorder_.boxes[1].informative.toStdString();
}

// The same device with its pack not yet installed: the failed flash offers
// the pack, the pack comes from the server, and the flash runs again with the
// choices already made, this time programming and verifying through OpenOCD.
TEST_F(AdapterWindow, AMissingPackIsOfferedInstalledAndTheFlashRunsAgainOnTheAdapter) {
    if (const auto reason = LiveTarget::unavailable_reason()) GTEST_SKIP() << *reason;
    const auto server = serve_ramflash_pack();
    if (!server) GTEST_SKIP() << "fixture firmware not built in " << ramflash_dir().string();
    LiveTarget target(LiveTarget::default_firmware(), false, true);
    open_ramflash_window(target);
    recorder_.press_any << QStringLiteral("Install Pack");
    action("acq.flash_target")->trigger();
    const auto settled = [this] {
        return recorder_.boxes.size() >= 3 && target_workers_idle() && !window_->workers().pack_install.thread;
    };
    ASSERT_TRUE(pump_until(settled, 120s)) << recorder_.titles().join(", ").toStdString();
    // The second run is not asked for again: the window, the offer, the outcome.
    ASSERT_EQ(recorder_.titles(), (QStringList{"Flash Target", "Flash Target", "Flash Target"}));
    // No pack index on this machine yet: the offer names the device, and
    // says the index comes first.
    EXPECT_EQ(recorder_.boxes[1].text, "Programming kelvara_ramflash needs its CMSIS device pack, which is not "
                                       "installed.");
    EXPECT_TRUE(recorder_.boxes[1].details.contains("It is missing on this machine and is downloaded once."))
        << recorder_.boxes[1].details.toStdString();
    EXPECT_EQ(recorder_.boxes[2].text, "The firmware is on the target, read back and verified.")
        << recorder_.boxes[2].text.toStdString() << "\n" << recorder_.boxes[2].informative.toStdString();
    EXPECT_EQ(status(), "Target flashed and verified");
}

// A flash whose algorithm cannot run (here: a simulated target whose debug
// port cannot set the core's registers, so the algorithm never reaches its
// breakpoint) says so, rather than blaming the debug link.
TEST_F(AdapterWindow, AFlashAlgorithmThatCannotRunIsNamedAsSuch) {
    if (const auto reason = LiveTarget::unavailable_reason()) GTEST_SKIP() << *reason;
    const auto server = serve_ramflash_pack();
    if (!server) GTEST_SKIP() << "fixture firmware not built in " << ramflash_dir().string();
    ASSERT_EQ(install_for_patterns({"KELVARA_RAMFLASH*"}).size(), 1u);
    LiveTarget target;  // no core-register link
    open_ramflash_window(target);
    action("acq.flash_target")->trigger();
    wait_idle();
    ASSERT_EQ(recorder_.titles(), (QStringList{"Flash Target", "Flash Target"}));
    EXPECT_EQ(recorder_.boxes[1].icon, QMessageBox::Critical);
    EXPECT_EQ(recorder_.boxes[1].text, "The flash algorithm could not run on the target")
        << recorder_.boxes[1].details.toStdString();
    EXPECT_TRUE(recorder_.boxes[1].details.contains("did not reach its breakpoint"))
        << recorder_.boxes[1].details.toStdString();
}

// A target configuration that does not match the scan chain behind the
// adapter (a wrong IR length) is not an unreachable probe: the adapter
// answered, the target did not as configured.
TEST_F(AdapterWindow, ATargetConfigurationThatDoesNotMatchTheChainIsNamedAsSuch) {
    if (const auto reason = LiveTarget::unavailable_reason()) GTEST_SKIP() << *reason;
    LiveTarget target;
    build();
    std::string lines = LiveTarget::target_lines();
    const auto irlen = lines.find("-irlen 4");
    ASSERT_NE(irlen, std::string::npos) << lines;
    lines.replace(irlen, 8, "-irlen 5");
    add_live_adapter(target, lines);
    load_elf(target.firmware());
    action("target.compare")->trigger();
    wait_idle();
    ASSERT_EQ(recorder_.titles(), QStringList{"Compare Flash with ELF"});
    EXPECT_EQ(recorder_.boxes[0].text, "The target did not answer as its configuration describes")
        << recorder_.boxes[0].details.toStdString();
    EXPECT_TRUE(recorder_.boxes[0].informative.contains("its target file or lines"))
        << recorder_.boxes[0].informative.toStdString();
    EXPECT_EQ(status(), "Could not read the target");
}

// While a run streams, Reset Target goes to the acquisition process, which
// holds the probe: the firmware starts again and the run goes on. Target
// Information, Flash Target and Compare Flash wait for the stop, saying so.
TEST_F(AdapterWindow, ResetTargetDuringARunRestartsTheFirmwareAndTheRunGoesOn) {
    if (const auto reason = LiveTarget::unavailable_reason()) GTEST_SKIP() << *reason;
    LiveTarget target;
    build();
    add_live_adapter(target);
    load_elf(target.firmware());
    const auto live = start_live_plot();
    AnalogPlotWidget* widget = live.first;
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(pump_until([&] { return samples(widget, "c") >= 20; }, 30s)) << "no samples in the plot";

    for (const char* id : {"target.info", "acq.flash_target", "target.compare"}) {
        EXPECT_FALSE(action(id)->isEnabled()) << id;
        EXPECT_TRUE(action(id)->toolTip().startsWith("Available while acquisition is stopped")) << id;
    }
    ASSERT_TRUE(action("acq.reset_target")->isEnabled());

    // The firmware clears the set-point when it starts.
    target.set_ram_word(kelvara::testing::LIVE_SETPOINT, 0xABCD);
    ASSERT_TRUE(pump_until([&] { return last_value(widget, "e") == 0xABCD; }, 10s));
    recorder_.press.insert(QStringLiteral("Reset target"), QStringLiteral("Reset"));
    action("acq.reset_target")->trigger();
    ASSERT_TRUE(pump_until([this] { return status() == "Target reset" || recorder_.boxes.size() > 1; }, 20s))
        << status().toStdString();
    ASSERT_EQ(recorder_.titles(), QStringList{"Reset target"});
    EXPECT_TRUE(recorder_.boxes[0].text.endsWith("Acquisition keeps running, so the plots will show the restart."));
    EXPECT_TRUE(pump_until([&] { return last_value(widget, "e") == 0.0; }, 20s)) << "the plot never showed the restart";
    EXPECT_TRUE(window_->acquisition().running());
    const std::size_t after = samples(widget, "c");
    EXPECT_TRUE(pump_until([&] { return samples(widget, "c") > after + 10; }, 20s)) << "the run stopped streaming";
}

// The simulated debug port gone (a probe unplugged, an adapter's server
// ended) after the adapter was chosen: each Target command ends at once in a
// window saying the probe could not be reached, and gives the controls back.
TEST_F(AdapterWindow, AProbeThatStoppedAnsweringEndsEachCommandInAFailureWindow) {
    if (const auto reason = LiveTarget::unavailable_reason()) GTEST_SKIP() << *reason;
    LiveTarget target;
    build();
    add_live_adapter(target);
    load_elf(target.firmware());
    target.kill_simulator();
    recorder_.press.insert(QStringLiteral("Reset target"), QStringLiteral("Reset"));
    struct Command {
        const char* id;
        QStringList titles;  // what the user sees, in order
        const char* status;
        const char* says;  // the start of the failure's text
    };
    const std::vector<Command> commands{
        {"acq.reset_target", {"Reset target", "Reset failed"}, "Target reset failed", "The target was not reset."},
        {"target.info", {"Target Information"}, "Could not read the target", "The probe could not be read."},
        {"target.compare", {"Compare Flash with ELF"}, "Could not read the target", "The debug probe could not be reached"},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.id);
        recorder_.boxes.clear();
        ASSERT_TRUE(action(c.id)->isEnabled());
        action(c.id)->trigger();
        wait_idle();
        ASSERT_EQ(recorder_.titles(), c.titles);
        const auto& failure = recorder_.boxes.back();
        EXPECT_EQ(failure.kind, "QMessageBox");
        EXPECT_NE(failure.icon, static_cast<int>(QMessageBox::Information));
        EXPECT_TRUE(failure.text.startsWith(c.says)) << failure.text.toStdString();
        EXPECT_EQ(status(), c.status);
        EXPECT_TRUE(action(c.id)->isEnabled()) << "the controls came back";
        EXPECT_TRUE(window_->probe_picker()->isEnabled());
    }
}

}  // namespace
}  // namespace kelvara::ui
