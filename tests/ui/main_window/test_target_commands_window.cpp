// The target commands on a real window over a session whose probe layer is
// the in-memory simulated backend: enabling and tips, the refusals, the
// locking while a worker runs, and Reset Target, Target Information, Flash
// Target and Compare Flash with ELF end to end through the action registry.
#include "acquisition/probe/simulated_backend.h"
#include "core/elf/firmware_fixtures.h"
#include "emulated_window.h"
#include "modal_box_recorder.h"
#include "logging_setup/rotating_file_sink.h"
#include "services/target_services.h"
#include "shared/program/config.h"
#include "support/event_pump.h"
#include "support/isolated_settings.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/chrome/action_registry.h"
#include "ui/app/app_settings.h"
#include "ui/dialogs/target/compare_flash_dialog.h"
#include "ui/dialogs/target/flash_target_dialog.h"
#include "ui/dialogs/target/target_info_dialog.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/acquisition/session_adapter.h"
#include "ui/main_window/target/target_commands.h"
#include "ui/common/modal_seams.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

namespace kelvara::ui {
namespace {

namespace probe = acquisition::probe;
using kelvara::testing::pump_until;

using testing::Box;

// Compared character by character with the tool tips, curly quotes included, so a change to the
// wording in the window has to be repeated here.
const QString NO_PROBE_TIP = QStringLiteral("Connect a debug probe and click “Refresh Probes”");

// Builds a real main window over one simulated probe for each test. The usual order is scan() to
// select the probe, load_elf() where a command needs an image, trigger an action, check what is
// locked at once, then wait_idle() before looking at the outcome. Every modal window lands in the
// recorder, so a test reads boxes_ instead of clicking.
class TargetCommandsWindow : public ::testing::Test {
protected:
    // The window is built here but not shown. Showing it is what starts the probe scan, so a test
    // that never calls scan() sees the state without a selected probe.
    void SetUp() override {
        // The id P1 comes back as the source "swd:P1" once the scan has run, and remove_probe()
        // takes the same id.
        probe_ = backend_->add_probe({"P1", "Sim probe", "Kelvara", "SimProbe"});
        // The only device the backend starts with. The device pack tests depend on stm32f405rg
        // being absent here, because that is what makes their flash fail for want of an algorithm.
        probe_->known_targets.insert("stm32f4x");
        // The flash has to start where the fixture firmware is linked, at 0x08000000, or the image
        // would have nowhere to go.
        probe_->flash = {{0x08000000, 0x08100000}};
        probe_->sectors = {{0x08000000, 0x4000}};
        services::ProbeTargetServiceOptions target;
        // The service and the fixture share this one backend object, so a fault a test sets
        // through probe_ is what the worker meets.
        target.backend = backend_;
        services::SessionOptions options;
        options.target = services::make_probe_target_services(target);
        adapter_ = std::make_unique<SessionAdapter>(
            AppConfig(), std::make_shared<logging_setup::RotatingFileSink>(dir_.path() / "kelvara.log"), options);
        MainWindowSeams seams;
        // Answers a save question with Discard, so that no test stops at one.
        seams.ask_save = [](QWidget*, const QString&, const QString&) { return QDialogButtonBox::Discard; };
        window_ = std::make_unique<MainWindow>(*adapter_, &config_, seams);
    }
    // The window was built on *adapter_, so it has to go first. Doing this here, and not leaving
    // it to the members' destructors, also keeps recorder_ alive while the window closes:
    // recorder_ is declared after both and would otherwise be destroyed before them.
    void TearDown() override {
        window_.reset();
        adapter_.reset();
    }

    QAction* action(const char* id) const { return window_->actions().action(QString::fromLatin1(id)); }
    TargetCommands& commands() const { return window_->target_commands(); }
    QString status() const { return window_->statusBar()->currentMessage(); }

    // Shows the window and waits for the scan that lists the simulated probe.
    void scan() {
        // The spy is connected before show(), so a scan that finishes early is still counted; the
        // wait then looks at the count and not at a new signal.
        QSignalSpy scanned(window_.get(), &MainWindow::probes_scanned);
        window_->show();
        ASSERT_TRUE(pump_until([&] { return scanned.count() >= 1; }));
        // The commands work on the selected source, so the scan is of use only if it also selected
        // the simulated probe. A fatal assertion ends just this helper; the calling test goes on.
        ASSERT_EQ(window_->acquisition().current_source(), "swd:P1");
    }
    // Loads the fixture firmware (0x08000000 onwards).
    void load_elf() {
        // Callers check for this same file with KELVARA_REQUIRE_FIRMWARE before they get here.
        elf_ = kelvara::testing::firmware_path("fw_dwarf5_O0.elf");
        QSignalSpy done(&window_->elf_loading(), &ElfLoading::operation_finished);
        window_->elf_loading().load_elf_path(QString::fromStdString(elf_));
        // wait() counts only a signal that arrives while it runs, so this relies on the loading
        // finishing from the event loop and not inside load_elf_path().
        ASSERT_TRUE(done.wait(60000));
        ASSERT_EQ(window_->elf_loading().elf_path(), QString::fromStdString(elf_));
    }
    // A handle's thread goes back to null once the end of its worker has been handled on the
    // window's thread, so true means the results have been delivered too. Pack downloads are not
    // among these four; tests that install packs also ask pack_busy().
    bool target_workers_idle() const {
        WorkerHandles& w = window_->workers();
        return !w.reset.thread && !w.target_info.thread && !w.flash.thread && !w.compare.thread;
    }
    // Runs the event loop while it waits. Sleeping instead would never end, since the end of a
    // worker is handled on this very thread.
    void wait_idle() { ASSERT_TRUE(pump_until([this] { return target_workers_idle(); }, std::chrono::seconds(30))); }
    QStringList titles() const { return recorder_.titles(); }

    // Declared first, so the settings are isolated before any other member is built and stay so
    // until the last one is gone. The flash preferences the tests write go through it.
    kelvara::testing::IsolatedSettings settings_;
    kelvara::testing::TempDir dir_{"kelvara-target-commands"};
    AppConfig config_;
    // Its mutex guards the simulated state against the workers. A test takes it to change that
    // state, or holds it to keep a worker from getting any further.
    std::shared_ptr<probe::SimulatedBackend> backend_ = std::make_shared<probe::SimulatedBackend>();
    // The probe's state as the test sees it: faults such as fail_programs go in, and records such
    // as resets, programmed and halted come out.
    std::shared_ptr<probe::SimulatedProbeState> probe_;
    std::unique_ptr<SessionAdapter> adapter_;
    std::unique_ptr<MainWindow> window_;
    std::string elf_;

    // Has to stay above the three references below, which bind to its members.
    testing::ModalBoxRecorder recorder_;
    std::vector<Box>& boxes_ = recorder_.boxes;
    // Maps a window title to the text of the button to press in it. A title without an entry is
    // left at its default, which for the reset question is Cancel.
    QHash<QString, QString>& press_ = recorder_.press;
    // Runs on the Flash Target window before its button is pressed, so what it changes in the
    // window counts as the user's choice.
    std::function<void(FlashTargetDialog&)>& flash_choices = recorder_.flash_choices;
};

// Walks through the states in order: no probe and no ELF, probe only, probe and ELF, a worker
// running, idle again. Each step builds on the one before.
TEST_F(TargetCommandsWindow, EnablingAndTipsFollowTheProbeTheElfAndTheWorkers) {
    // Reset Target has no row, because its own tip is the one it was declared with; it is checked
    // by hand beside each loop.
    struct Row {
        const char* id;
        const char* enabled_tip;
        const char* no_elf_tip;  // null: does not need the ELF
    };
    const Row rows[] = {
        {"target.info",
         "Read the probe and the target it is connected to — probe firmware, supply voltage, core and device id",
         nullptr},
        {"acq.flash_target", "Program the loaded ELF into the target's flash memory and verify it",
         "Load the firmware image to program (ELF → Load ELF…)"},
        {"target.compare",
         "Read the target's flash back and compare it with the loaded ELF — is the chip running this build?",
         "Load the firmware image to compare against (ELF → Load ELF…)"},
    };
    // No probe listed and no ELF: everything off; the image is the first reason the flash commands give.
    const auto tip = [](const char* t) { return QString::fromUtf8(t); };
    EXPECT_FALSE(action("acq.reset_target")->isEnabled());
    EXPECT_EQ(action("acq.reset_target")->toolTip(), NO_PROBE_TIP);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_FALSE(action(row.id)->isEnabled());
        // With both the probe and the ELF missing, the flash commands name the ELF and only Target
        // Information names the probe.
        EXPECT_EQ(action(row.id)->toolTip(), row.no_elf_tip ? tip(row.no_elf_tip) : NO_PROBE_TIP);
        EXPECT_EQ(action(row.id)->statusTip(), action(row.id)->toolTip());
    }
    // A greyed entry cannot be highlighted, so the Target menu tells why on hover.
    QMenu* target = window_->actions().menu(QStringLiteral("&Target"));
    // QMenu shows no tool tips unless told to, so this has to be switched on for the reasons to
    // appear at all.
    EXPECT_TRUE(target->toolTipsVisible());
    target->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(target));
    // Just the two commands whose reason is the probe in this state; the other two would show
    // their ELF tip here.
    for (const char* id : {"target.info", "acq.reset_target"}) {
        const QPoint at = target->actionGeometry(action(id)).center();
        // The hover is sent as an event at the entry's centre, so the result does not depend on
        // where the real mouse pointer is.
        QHelpEvent hover(QEvent::ToolTip, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &hover);
        EXPECT_EQ(QToolTip::text(), NO_PROBE_TIP) << id;
    }
    QToolTip::hideText();
    target->hide();
    scan();
    EXPECT_TRUE(action("acq.reset_target")->isEnabled());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        // With a probe but no ELF, target.info is enabled because its no_elf_tip is null, while
        // acq.flash_target and target.compare stay off and keep asking for the image.
        EXPECT_EQ(action(row.id)->isEnabled(), row.no_elf_tip == nullptr);
        EXPECT_EQ(action(row.id)->toolTip(), row.no_elf_tip ? tip(row.no_elf_tip) : tip(row.enabled_tip));
    }
    // Stands here and not at the top, so the checks above run even where the fixture firmware is
    // not available.
    KELVARA_REQUIRE_FIRMWARE(kelvara::testing::firmware_path("fw_dwarf5_O0.elf"));
    load_elf();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_TRUE(action(row.id)->isEnabled());
        EXPECT_EQ(action(row.id)->toolTip(), tip(row.enabled_tip));
    }
    // Reset Target keeps its declared tip; it sits on the toolbar and in the Target menu.
    EXPECT_EQ(action("acq.reset_target")->toolTip(),
              "Restart the target MCU over SWD — the firmware runs again from its reset vector");
    EXPECT_TRUE(window_->actions().spec("acq.reset_target").toolbar);
    QStringList target_menu;
    for (QAction* a : window_->actions().menu(QStringLiteral("&Target"))->actions()) target_menu << a->text();
    for (const char* text : {"Target Information…", "Compare Flash with ELF…", "Flash Target…", "Reset Target"})
        EXPECT_TRUE(target_menu.contains(QString::fromUtf8(text))) << text;

    // While a worker holds the probe (its end is handled on this thread, so
    // it holds it at least until events run), every target command waits.
    action("target.info")->trigger();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_FALSE(action(row.id)->isEnabled());
        EXPECT_EQ(action(row.id)->toolTip(), "The probe is busy — try again in a moment");
    }
    EXPECT_FALSE(action("acq.reset_target")->isEnabled());
    EXPECT_EQ(action("acq.reset_target")->toolTip(), "The probe is busy — try again in a moment");
    wait_idle();
    for (const Row& row : rows) EXPECT_TRUE(action(row.id)->isEnabled()) << row.id;
}

TEST_F(TargetCommandsWindow, EachCommandRefusesWithoutAProbeOrAnImage) {
    // Not shown, so no scan: no probe is selected.
    commands().on_reset_target();
    // The slots are called directly, because triggering a disabled QAction does nothing and the
    // refusals would never be reached.
    commands().on_target_info();
    commands().on_flash_target();
    commands().on_compare_flash();
    ASSERT_EQ(boxes_.size(), 4u);
    // In the order of the four calls above: box 0 must read "Resetting the target needs a debug
    // probe." and box 3 must begin with "Reading the target's flash".
    const char* needs[] = {"Resetting the target", "Reading the target", "Programming the target",
                           "Reading the target's flash"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(boxes_[i].title, "No probe selected");
        EXPECT_EQ(boxes_[i].icon, QMessageBox::Information);
        EXPECT_EQ(boxes_[i].text, QString::fromUtf8(needs[i]) +
                                      QStringLiteral(" needs a debug probe.\n\nConnect one and click “Refresh "
                                                     "Probes”."));
    }
    boxes_.clear();
    // With the probe selected the next reason shows: only the two commands that need an image
    // still refuse, and they do so before a worker is started.
    scan();
    commands().on_flash_target();
    commands().on_compare_flash();
    ASSERT_EQ(titles(), QStringList({"No firmware image", "No firmware image"}));
    EXPECT_EQ(boxes_[0].text, "There is no ELF to program.\n\nLoad one with ELF → Load ELF… — the file that was "
                              "linked for this target is the one that gets written to it.");
    EXPECT_EQ(boxes_[1].text, "There is no ELF to compare the target against.\n\nLoad one with ELF → Load ELF… — "
                              "the comparison reads back exactly what flashing that file would write.");
    EXPECT_TRUE(target_workers_idle());
}

TEST_F(TargetCommandsWindow, StandaloneResetAsksLocksStartAndReportsInTheStatusBar) {
    scan();
    // Cancel (the default) changes nothing.
    action("acq.reset_target")->trigger();
    // The question is recorded even when it is declined, which is why the count reaches two after
    // the second, accepted one.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Reset target");
    EXPECT_EQ(boxes_[0].text,
              "Restart the target MCU?\n\nThe firmware runs again from its reset vector — whatever it is currently "
              "driving stops and re-initialises. The probe is connected to just long enough to reset, then "
              "released.");
    EXPECT_EQ(boxes_[0].buttons, QStringList({"Reset", "Cancel"}));
    EXPECT_TRUE(target_workers_idle());

    // From here on the question is answered with Reset; the entry stays in force for the failing
    // reset further down.
    press_.insert(QStringLiteral("Reset target"), QStringLiteral("Reset"));
    action("acq.reset_target")->trigger();
    // No events have run since trigger(), so the end of the worker cannot have been handled yet
    // and the locked state is certain to be seen.
    EXPECT_EQ(status(), "Resetting target…");
    EXPECT_FALSE(action("acq.start")->isEnabled());
    EXPECT_FALSE(window_->probe_picker()->isEnabled());
    wait_idle();
    EXPECT_EQ(status(), "Target reset");
    // Exactly one: the cancelled attempt above never reached the probe.
    EXPECT_EQ(probe_->resets, 1);
    EXPECT_TRUE(action("acq.start")->isEnabled());
    EXPECT_TRUE(window_->probe_picker()->isEnabled());
    EXPECT_EQ(boxes_.size(), 2u);  // the two questions, no outcome box

    // A failed reset is always a window: a reset that did nothing looks like one that worked.
    probe_->fail_resets = -1;
    action("acq.reset_target")->trigger();
    wait_idle();
    EXPECT_EQ(status(), "Target reset failed");
    // back(), because the question of this third attempt was recorded just before the failure
    // window.
    ASSERT_EQ(boxes_.back().title, "Reset failed");
    EXPECT_EQ(boxes_.back().icon, QMessageBox::Warning);
    EXPECT_TRUE(boxes_.back().text.startsWith("The target was not reset.\n\n")) << boxes_.back().text.toStdString();
    // That sentence belongs to a reset sent to a running acquisition, and nothing is running here.
    EXPECT_FALSE(boxes_.back().text.contains("Acquisition is still running."));
}

// Emits the outcome on the session's bus by hand, the way a run would deliver it, so neither a
// scan nor a worker is needed.
TEST_F(TargetCommandsWindow, ResetOutcomesFromARunningAcquisitionLandInOnePlace) {
    // The bus's outcome is not filtered by probe id.
    emit adapter_->bus().target_reset(7, true, QString());
    EXPECT_EQ(status(), "Target reset");
    emit adapter_->bus().target_reset(7, false, QStringLiteral("core did not halt"));
    EXPECT_EQ(status(), "Target reset failed");
    // One box for two outcomes: success shows in the status bar alone, failure in both places. The
    // reason carried by the signal follows the fixed sentence after a blank line.
    ASSERT_EQ(titles(), QStringList({"Reset failed"}));
    EXPECT_EQ(boxes_[0].text, "The target was not reset.\n\ncore did not halt");
}

TEST_F(TargetCommandsWindow, TargetInformationShowsTheReportOrWhyTheProbeCouldNotBeRead) {
    scan();
    action("target.info")->trigger();
    EXPECT_EQ(status(), "Reading target information…");
    wait_idle();
    ASSERT_EQ(titles(), QStringList({"Target Information"}));
    EXPECT_EQ(boxes_[0].kind, "kelvara::ui::TargetInfoDialog");
    // Only the heading is fixed; the lines after it depend on what the simulated probe reports.
    EXPECT_TRUE(boxes_[0].text.startsWith("Target Information\n")) << boxes_[0].text.toStdString();
    EXPECT_EQ(boxes_[0].text, boxes_[0].informative) << "Copy places the record's own text";
    // A report that was shown leaves no status behind, whereas a failure does, as the second half
    // checks.
    EXPECT_TRUE(status().isEmpty());
    EXPECT_TRUE(action("target.info")->isEnabled());

    // Removed without a new scan, so the window still has the probe selected. The command
    // therefore passes its own check and fails in the worker, which is the path wanted here.
    backend_->remove_probe("P1");
    action("target.info")->trigger();
    wait_idle();
    EXPECT_EQ(status(), "Could not read the target");
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].title, "Target Information");
    EXPECT_EQ(boxes_[1].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes_[1].text.startsWith("The probe could not be read.\n\n")) << boxes_[1].text.toStdString();
    // The middle of the text is the backend's own reason, so only the fixed start and end are
    // compared.
    EXPECT_TRUE(boxes_[1].text.endsWith("\n\nCheck that the probe is connected and not in use by another debugger."));
}

// One long sequence over the same chip: compare while erased, cancel a flash, flash without a
// reset, compare while halted, compare while running on, reset, compare again. Each step needs the
// chip as the previous one left it.
TEST_F(TargetCommandsWindow, FlashProgramsWithTheStoredChoicesThenCompareFindsTheImage) {
    KELVARA_REQUIRE_FIRMWARE(kelvara::testing::firmware_path("fw_dwarf5_O0.elf"));
    scan();
    load_elf();
    app_settings::set_flash_device(QStringLiteral("stm32f4x"));
    // Off to begin with, so that the stored value turning true later can only come from the
    // window's choice.
    app_settings::set_flash_chip_erase(false);

    // Before programming the chip does not hold the image.
    action("target.compare")->trigger();
    EXPECT_EQ(status(), "Reading the target's flash…");
    // Asked for before any events run, while the progress window is certain to exist; once the
    // worker's end is handled the pointer is null again.
    ASSERT_NE(commands().compare_progress(), nullptr);
    EXPECT_EQ(commands().compare_progress()->windowTitle(), "Compare Flash with ELF");
    wait_idle();
    EXPECT_EQ(commands().compare_progress(), nullptr);
    EXPECT_EQ(status(), "The target does not match the ELF");
    ASSERT_EQ(titles(), QStringList({"Compare Flash with ELF"}));
    EXPECT_EQ(boxes_[0].kind, "kelvara::ui::CompareFlashDialog");
    // Nothing has been programmed yet, so the difference is reported as an erased chip and not as
    // a different build.
    EXPECT_TRUE(boxes_[0].text.startsWith("The target's flash is erased")) << boxes_[0].text.toStdString();
    EXPECT_EQ(boxes_[0].text, boxes_[0].informative);

    // The Flash Target window opens with the stored choices; cancelling it
    // programs nothing and stores nothing.
    app_settings::set_flash_verify(true);
    // The expectations inside the hook count only if it ran, so this flag proves that the window
    // was really opened.
    bool seen = false;
    flash_choices = [&seen](FlashTargetDialog& dialog) {
        seen = true;
        EXPECT_TRUE(dialog.verify_box()->isChecked());
        EXPECT_FALSE(dialog.chip_erase_box()->isChecked());
        EXPECT_EQ(dialog.target_type(), "stm32f4x");
        EXPECT_GT(dialog.device_box()->count(), 1) << "the device targets are listed";
        dialog.verify_box()->setChecked(false);
    };
    action("acq.flash_target")->trigger();
    EXPECT_TRUE(seen);
    ASSERT_EQ(boxes_.back().title, "Flash Target");
    EXPECT_EQ(boxes_.back().kind, "kelvara::ui::FlashTargetDialog");
    EXPECT_EQ(boxes_.back().text, "stm32f4x");
    // press_ has no entry for this title yet, so the window was cancelled and no worker should
    // have been started.
    EXPECT_TRUE(target_workers_idle());
    EXPECT_TRUE(probe_->programmed.empty());
    EXPECT_TRUE(app_settings::flash_verify());

    // Flash stores the window's choices as the flash preferences and programs with them.
    flash_choices = [](FlashTargetDialog& dialog) {
        // Typed in capitals on purpose: the preference read back after the flash must be
        // "stm32f4x".
        dialog.device_box()->setEditText(QStringLiteral("STM32F4X"));
        dialog.chip_erase_box()->setChecked(true);
        // Leaving the reset out is what keeps the core halted afterwards, and the comparisons
        // further down depend on that.
        dialog.reset_box()->setChecked(false);
    };
    press_.insert(QStringLiteral("Flash Target"), QStringLiteral("Flash"));
    boxes_.clear();
    action("acq.flash_target")->trigger();
    EXPECT_EQ(status(), "Programming the target…");
    // Good only until the worker ends. After wait_idle() the window is asked again and this copy
    // is not used.
    QProgressDialog* progress = commands().flash_progress();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->windowTitle(), "Flash Target");
    EXPECT_EQ(progress->labelText(), "Connecting to the probe…");
    EXPECT_EQ(progress->windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(action("acq.start")->isEnabled());
    EXPECT_FALSE(action("target.compare")->isEnabled());
    wait_idle();

    EXPECT_EQ(commands().flash_progress(), nullptr);
    EXPECT_EQ(status(), "Target flashed and verified");
    ASSERT_EQ(titles(), QStringList({"Flash Target", "Flash Target"}));  // the choices, then the outcome
    EXPECT_EQ(boxes_[1].text, "The firmware is on the target, read back and verified.");
    EXPECT_FALSE(boxes_[1].informative.isEmpty());
    ASSERT_EQ(probe_->programmed.size(), 1u);
    // The record of the simulated programming ends with the erase mode, so "|chip" shows that the
    // ticked chip erase reached the backend.
    EXPECT_TRUE(probe_->programmed[0].ends_with("|chip")) << probe_->programmed[0];
    EXPECT_EQ(app_settings::flash_device(), "stm32f4x");
    // The hook left this box alone, so the stored true came into the window and went back
    // unchanged, unlike the reset and chip erase choices around it.
    EXPECT_TRUE(app_settings::flash_verify());
    EXPECT_FALSE(app_settings::flash_reset_after());
    EXPECT_TRUE(app_settings::flash_chip_erase());
    // The hook belongs to the recorder and stays until it is replaced, so it is cleared once its
    // choices have been used.
    flash_choices = nullptr;
    EXPECT_TRUE(action("acq.start")->isEnabled());
    EXPECT_TRUE(action("acq.flash_target")->isEnabled());

    // Programmed without a reset, the core stays where programming stopped
    // it: the comparison finds the image in the flash, and a halted core
    // that runs nothing, and leaves it so.
    EXPECT_TRUE(probe_->halted.at(0)) << "the core was resumed after programming without a reset";
    boxes_.clear();
    action("target.compare")->trigger();
    wait_idle();
    EXPECT_EQ(status(), "The target matches the ELF");
    ASSERT_EQ(titles(), QStringList({"Compare Flash with ELF"}));
    EXPECT_TRUE(boxes_[0].text.startsWith(
        "The target's flash holds fw_dwarf5_O0.elf, but its core is halted — it is not running.\n"))
        << boxes_[0].text.toStdString();
    EXPECT_TRUE(boxes_[0].text.contains("\nCore:         halted")) << boxes_[0].text.toStdString();
    EXPECT_TRUE(probe_->halted.at(0)) << "the comparison started the halted core";

    // Something else let the core run on (the simulated target's debug link
    // does when the probe lets go): it still runs no image it was reset into.
    {
        // Taken in a block of its own, so it is released before the comparison below; a worker
        // that needs the backend could not get on while it is held.
        std::lock_guard lock(backend_->mutex());
        probe_->halted.at(0) = false;
    }
    boxes_.clear();
    action("target.compare")->trigger();
    wait_idle();
    ASSERT_EQ(titles(), QStringList({"Compare Flash with ELF"}));
    // The flash contents are the same as in the last comparison. Only the core's state differs,
    // and with it the reason given for not running the image.
    EXPECT_TRUE(boxes_[0].text.startsWith("The target's flash holds fw_dwarf5_O0.elf, but the target was not reset "
                                          "after programming — it is not running yet.\n"))
        << boxes_[0].text.toStdString();

    // Once reset, the target runs the image.
    press_.insert(QStringLiteral("Reset target"), QStringLiteral("Reset"));
    action("acq.reset_target")->trigger();
    wait_idle();
    EXPECT_EQ(status(), "Target reset");
    // The reset also lets the core run, and that is the last thing missing for the comparison to
    // report the image as running.
    EXPECT_FALSE(probe_->halted.at(0));
    boxes_.clear();
    action("target.compare")->trigger();
    wait_idle();
    ASSERT_EQ(titles(), QStringList({"Compare Flash with ELF"}));
    EXPECT_TRUE(boxes_[0].text.startsWith("The target is running fw_dwarf5_O0.elf.\n")) << boxes_[0].text.toStdString();
}

TEST_F(TargetCommandsWindow, FailuresShowTheFailureWindowAndACancelledComparisonShowsNone) {
    KELVARA_REQUIRE_FIRMWARE(kelvara::testing::firmware_path("fw_dwarf5_O0.elf"));
    scan();
    load_elf();
    app_settings::set_flash_device(QStringLiteral("stm32f4x"));
    press_.insert(QStringLiteral("Flash Target"), QStringLiteral("Flash"));
    // Fails one programming attempt. The device is one the backend knows, so the failure comes
    // from the programming itself and no device pack is offered.
    probe_->fail_programs = 1;
    action("acq.flash_target")->trigger();
    wait_idle();
    EXPECT_EQ(status(), "Flashing failed");
    // The choices window and then the failure window, both under the title "Flash Target".
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].title, "Flash Target");
    EXPECT_EQ(boxes_[1].icon, QMessageBox::Critical);
    EXPECT_FALSE(boxes_[1].text.isEmpty());
    EXPECT_TRUE(probe_->programmed.empty());

    // Cancel keeps the controls locked until the worker ends, then only the
    // status says so. Holding the backend keeps the worker before its first read.
    boxes_.clear();
    // Has to be taken before trigger(). Until unlock() this thread must not wait for the worker,
    // since the worker cannot finish.
    std::unique_lock hold(backend_->mutex());
    action("target.compare")->trigger();
    QProgressDialog* progress = commands().compare_progress();
    ASSERT_NE(progress, nullptr);
    // Emits the signal the Cancel button would send, so the test need not find the button.
    emit progress->canceled();
    EXPECT_EQ(progress->labelText(), "Stopping…");
    EXPECT_FALSE(action("acq.start")->isEnabled());
    EXPECT_FALSE(action("target.info")->isEnabled());
    // The worker can only now go on and notice that it was stopped; calling wait_idle() before
    // this would run into its time limit.
    hold.unlock();
    wait_idle();
    EXPECT_EQ(status(), "Comparison stopped");
    // The user asked for the stop, so neither a result nor a failure window may appear.
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(action("target.info")->isEnabled());
}

// The question a flash that lacks its device pack asks, for each state of
// the local pack index; declined, nothing is installed and nothing more is
// shown.
TEST_F(TargetCommandsWindow, TheDevicePackOfferSaysWhatWouldBeDownloaded) {
    KELVARA_REQUIRE_FIRMWARE(kelvara::testing::firmware_path("fw_dwarf5_O0.elf"));
    scan();
    load_elf();
    // Not among the backend's known targets, so each flash below fails and the window goes on to
    // look for a pack.
    app_settings::set_flash_device(QStringLiteral("stm32f405rg"));
    // The pack offer has the same title as the choices window but no Flash button, so this entry
    // starts the flash without accepting the offer.
    press_.insert(QStringLiteral("Flash Target"), QStringLiteral("Flash"));
    const QString not_installed = "Programming stm32f405rg needs its CMSIS device pack, which is not installed.";
    const QString install_question =
        "Device packs carry the flash algorithm and memory map for a part. They are published by the silicon vendor "
        "and are not bundled with Kelvara.\n\nDownload and install it now?";
    const QString index_note = "\n\nThe index is the list of every vendor's packs (~30 MB) and takes about half a "
                               "minute. ";
    // One state of the local index and the offer expected for it: accept is the label of the first
    // button, details the text behind the message box's details.
    struct Case {
        const char* name;
        IndexState state;
        std::vector<PackRef> packs;
        bool lookup_fails;
        QString text, informative, accept, details;
    };
    // The last field says whether the pack is already installed; false is what makes it worth
    // offering.
    const PackRef missing{"Keil", "STM32F4xx_DFP", "2.17.1", {"STM32F405RGTx"}, false};
    // Only an index that is readable but lacks the part gets its own question and the Refresh
    // Index button. The last case returns a usable state and a pack together with an error: the
    // error wins, so its details match those of the damaged index.
    const std::vector<Case> cases = {
        {"a pack the index names", IndexState::Ok, {missing}, false, not_installed, install_question, "Install Pack",
         "Kelvara would download Keil.STM32F4xx_DFP 2.17.1 from the vendor's server and install it into\n    "
         "/data/packs"},
        {"an index without the part", IndexState::Ok, {}, false,
         "Programming stm32f405rg needs its CMSIS device pack, and the pack index on this machine does not mention "
         "the part.",
         "The index is fetched one vendor at a time and anything that did not arrive is skipped, so a half-finished "
         "index looks no different from a complete one.\n\nDownload the index again and look for the pack?",
         "Refresh Index",
         "The index on this machine lists 1234 devices and none of them is stm32f405rg. Kelvara would download the "
         "index again (~30 MB, about half a minute) and, if the pack turns up in it, install it into\n    "
         "/data/packs"},
        {"no index", IndexState::Missing, {}, false, not_installed, install_question, "Install Pack",
         "Kelvara would download the CMSIS pack index and then the device pack for stm32f405rg, into\n    "
         "/data/packs" + index_note + "It is missing on this machine and is downloaded once."},
        {"a damaged index", IndexState::Unreadable, {}, false, not_installed, install_question, "Install Pack",
         "Kelvara would download the CMSIS pack index and then the device pack for stm32f405rg, into\n    "
         "/data/packs" + index_note +
             "The copy on this machine is damaged — most often because an earlier download was interrupted — so it "
             "has to be rebuilt."},
        {"a lookup that fails", IndexState::Ok, {missing}, true, not_installed, install_question, "Install Pack",
         "Kelvara would download the CMSIS pack index and then the device pack for stm32f405rg, into\n    "
         "/data/packs" + index_note +
             "The copy on this machine is damaged — most often because an earlier download was interrupted — so it "
             "has to be rebuilt."},
    };
    // Atomic because the install function is called from a worker thread, as the next test relies
    // on when it blocks inside it.
    std::atomic<int> installs{0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        // Captured by reference in the lookup below, so this pass must not end before the lookup
        // is over; the wait after the trigger sees to that.
        std::vector<std::string> asked;
        TargetCommands::PackSeams seams;
        seams.available = [] { return true; };
        seams.find = [&](const std::vector<std::string>& patterns) {
            asked = patterns;
            PackLookup lookup;
            lookup.state = c.state;
            lookup.packs = c.packs;
            lookup.device_count = 1234;
            lookup.data_folder = QStringLiteral("/data/packs");
            if (c.lookup_fails) lookup.error = PackError("The CMSIS pack index could not be read", "EOF");
            return lookup;
        };
        // Only counts. Every offer in this test is declined, so a call at all is a failure.
        seams.install = [&](const std::vector<std::string>&, const PackStageCallback&, bool) {
            ++installs;
            return std::vector<PackRef>{};
        };
        commands().set_pack_seams(seams);
        action("acq.flash_target")->trigger();
        // The second box alone would not be enough: the flash worker and the pack work must both
        // have ended before the next case replaces the seams and clears the boxes.
        ASSERT_TRUE(pump_until([&] { return boxes_.size() >= 2 && target_workers_idle() && !commands().pack_busy(); },
                               std::chrono::seconds(30)));
        ASSERT_EQ(titles(), QStringList({"Flash Target", "Flash Target"}));
        const Box& offer = boxes_[1];
        EXPECT_EQ(offer.kind, "QMessageBox");
        EXPECT_EQ(offer.icon, QMessageBox::Question);
        // The lookup gets the device in capitals with a trailing star: stm32f405rg becomes
        // STM32F405RG*, which also covers package variants such as STM32F405RGTx.
        EXPECT_EQ(asked, std::vector<std::string>{"STM32F405RG*"});
        EXPECT_EQ(offer.text, c.text);
        EXPECT_EQ(offer.informative, c.informative);
        EXPECT_EQ(offer.details, c.details);
        // Only the first two buttons are compared, because a QMessageBox with detailed text adds
        // one of its own for showing it.
        EXPECT_EQ(offer.buttons.mid(0, 2), QStringList({c.accept, "Cancel"}));
        // A declined offer leaves the status of the flash that led to it.
        EXPECT_EQ(status(), "Flashing failed");
    }
    EXPECT_EQ(installs.load(), 0);
    EXPECT_TRUE(probe_->programmed.empty());
}

// Accepted, the pack goes in behind an indeterminate window without Cancel,
// then the same flash runs again with the choices already made.
TEST_F(TargetCommandsWindow, AMissingDevicePackIsInstalledAndTheFlashRunAgain) {
    KELVARA_REQUIRE_FIRMWARE(kelvara::testing::firmware_path("fw_dwarf5_O0.elf"));
    scan();
    load_elf();
    app_settings::set_flash_device(QStringLiteral("stm32f405rg"));
    app_settings::set_flash_chip_erase(false);
    press_.insert(QStringLiteral("Flash Target"), QStringLiteral("Flash"));
    // The offer shares its title with the choices window, and press_ holds one button per title,
    // so Install Pack is given as a button to press wherever it turns up.
    recorder_.press_any << QStringLiteral("Install Pack");

    const PackRef ref{"Keil", "STM32F4xx_DFP", "2.17.1", {"STM32F405RGTx"}, false};
    std::atomic<int> installs{0};
    // Holds the installation back until the test has looked at the progress window; go.set_value()
    // lets it continue.
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    TargetCommands::PackSeams seams;
    seams.available = [] { return true; };
    seams.find = [&](const std::vector<std::string>&) {
        PackLookup lookup;
        lookup.state = IndexState::Ok;
        lookup.packs = {ref};
        lookup.data_folder = QStringLiteral("/data/packs");
        return lookup;
    };
    seams.install = [&](const std::vector<std::string>&, const PackStageCallback& stage, bool refresh) {
        // The index is readable and names the pack, so there is no reason to download it again.
        EXPECT_FALSE(refresh);
        // Waits before reporting its first stage, so the label checked below is the one the window
        // was opened with and not one set by the stage callback.
        released.wait();
        stage("Downloading Keil.STM32F4xx_DFP 2.17.1");
        {
            // Stands for the effect of the installed pack: the backend now knows the device, so
            // the repeated flash can succeed. The mutex is needed because this runs on the install
            // thread.
            std::lock_guard lock(backend_->mutex());
            probe_->known_targets.insert("stm32f405rg");
        }
        ++installs;
        // Returns the same pack marked as installed; the log line about retrying names it with its
        // version.
        PackRef done = ref;
        done.installed = true;
        return std::vector<PackRef>{done};
    };
    commands().set_pack_seams(seams);
    const auto all_idle = [this] { return target_workers_idle() && !commands().pack_busy(); };

    // Has to exist before the trigger, so that the messages written during the installation are
    // captured.
    kelvara::testing::LogCapture logs;
    action("acq.flash_target")->trigger();
    // The progress window comes only after the flash has failed, the lookup has answered and the
    // offer has been accepted, hence the long limit.
    ASSERT_TRUE(pump_until([&] { return commands().pack_progress() != nullptr; }, std::chrono::seconds(30)));
    QProgressDialog* progress = commands().pack_progress();
    EXPECT_EQ(progress->labelText(), "Downloading Keil.STM32F4xx_DFP 2.17.1…");
    auto* label = progress->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    // A QLabel does not wrap by itself, and the stage texts can be long, so wrapping, alignment
    // and a minimum width of 420 are set explicitly. The window has to be at least 24 wider than
    // the label.
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_GE(label->minimumWidth(), 420);
    EXPECT_GE(progress->minimumWidth(), 444);
    EXPECT_EQ(progress->windowTitle(), "Install Device Pack");
    // With minimum and maximum both 0 the bar shows activity and not a percentage.
    EXPECT_EQ(progress->maximum(), 0);
    EXPECT_EQ(progress->findChild<QPushButton*>(), nullptr) << "no Cancel";
    EXPECT_EQ(progress->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(status(), "Downloading the device pack…");
    go.set_value();
    // Waits for the outcome box too. Between the end of the installation and the start of the
    // repeated flash, being idle alone could be true too early.
    ASSERT_TRUE(pump_until([&] { return probe_->programmed.size() == 1 && all_idle() && boxes_.size() >= 3; },
                           std::chrono::seconds(30)));
    EXPECT_EQ(commands().pack_progress(), nullptr);
    // Choices, offer, outcome: the choices window is not shown a second time for the repeated
    // flash.
    ASSERT_EQ(titles(), QStringList({"Flash Target", "Flash Target", "Flash Target"}));
    EXPECT_EQ(boxes_[2].text, "The firmware is on the target, read back and verified.");
    EXPECT_EQ(installs.load(), 1);
    // The last connection must have used the newly known device, not a fallback.
    EXPECT_EQ(probe_->opened_targets.back(), "stm32f405rg");
    const auto infos = logs.messages("ui.main_window", log::Level::Info);
    for (const std::string line : {"Installing the CMSIS pack for stm32f405rg",
                                   "CMSIS pack ready (Keil.STM32F4xx_DFP 2.17.1); retrying the flash"})
        EXPECT_NE(std::find(infos.begin(), infos.end(), line), infos.end()) << line;
}

// A readable index without the part offers to download it again; the
// installation rebuilds the index first and says what that stage is. A
// second flash while that download runs is told to wait, and the flash the
// download was for is not resumed (its request went with the second one).
TEST_F(TargetCommandsWindow, AnIndexWithoutThePartIsRefreshedAndASecondFlashWaits) {
    KELVARA_REQUIRE_FIRMWARE(kelvara::testing::firmware_path("fw_dwarf5_O0.elf"));
    scan();
    load_elf();
    app_settings::set_flash_device(QStringLiteral("stm32f405rg"));
    press_.insert(QStringLiteral("Flash Target"), QStringLiteral("Flash"));
    recorder_.press_any << QStringLiteral("Refresh Index");
    std::atomic<int> refreshes{0};
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    // Tells the test that the install function has reported its stage and is about to block.
    std::atomic<bool> staged{false};
    TargetCommands::PackSeams seams;
    seams.available = [] { return true; };
    // No packs and no error from a readable index is the combination that leads to the Refresh
    // Index offer.
    seams.find = [&](const std::vector<std::string>&) {
        PackLookup lookup;
        lookup.state = IndexState::Ok;
        lookup.device_count = 3;
        lookup.data_folder = QStringLiteral("/data/packs");
        return lookup;
    };
    seams.install = [&](const std::vector<std::string>& patterns, const PackStageCallback& stage, bool refresh) {
        EXPECT_EQ(patterns, std::vector<std::string>{"STM32F405RG*"});
        refreshes += refresh ? 1 : 0;
        // Reported before the wait, the other way round from the previous test, so that the label
        // for this stage can be read while the download is held.
        stage("Downloading the CMSIS pack index");
        staged = true;
        released.wait();
        return std::vector<PackRef>{PackRef{"Keil", "STM32F4xx_DFP", "2.17.1", {"STM32F405RGTx"}, true}};
    };
    commands().set_pack_seams(seams);

    kelvara::testing::LogCapture logs;
    action("acq.flash_target")->trigger();
    ASSERT_TRUE(pump_until([&] { return staged && commands().pack_progress() != nullptr; }, std::chrono::seconds(30)));
    // staged shows only that the callback was called; the label changes once events have run. The
    // progress window cannot go away meanwhile, because the installation is still blocked.
    ASSERT_TRUE(pump_until([&] {
        return commands().pack_progress()->labelText() ==
               "Downloading the CMSIS pack index…\n\nThis is the list of every vendor's packs and takes about half a "
               "minute. It is downloaded once.";
    }, std::chrono::seconds(10))) << commands().pack_progress()->labelText().toStdString();
    ASSERT_EQ(titles(), QStringList({"Flash Target", "Flash Target"}));
    EXPECT_EQ(boxes_[1].buttons.mid(0, 2), QStringList({"Refresh Index", "Cancel"}));
    EXPECT_EQ(refreshes.load(), 1);
    const auto infos = logs.messages("ui.main_window", log::Level::Info);
    EXPECT_NE(std::find(infos.begin(), infos.end(),
                        "Installing the CMSIS pack for stm32f405rg (rebuilding the index first)"),
              infos.end());

    // The second flash fails the same way while the download runs.
    action("acq.flash_target")->trigger();
    // pack_busy() is left out of this wait on purpose, since the first download is still held and
    // would keep it true.
    ASSERT_TRUE(pump_until([&] { return boxes_.size() >= 4 && target_workers_idle(); }, std::chrono::seconds(30)));
    // The second flash adds its own choices window and then the notice in place of a second offer.
    ASSERT_EQ(titles(), QStringList({"Flash Target", "Flash Target", "Flash Target", "Install Device Pack"}));
    EXPECT_EQ(boxes_[3].icon, QMessageBox::Information);
    EXPECT_EQ(boxes_[3].text, "A device pack is already being downloaded.\n\nWait for it to finish, then flash the "
                              "target again.");

    go.set_value();
    ASSERT_TRUE(pump_until([&] { return !commands().pack_busy() && commands().pack_progress() == nullptr; },
                           std::chrono::seconds(30)));
    // The condition is never true, so this just runs events for 200 ms and gives a wrongly resumed
    // flash time to show up in the checks below.
    pump_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(status(), "Device pack installed");
    EXPECT_EQ(boxes_.size(), 4u);
    EXPECT_TRUE(probe_->programmed.empty()) << "no flash was resumed";
}

// Three rounds with the same device: the download fails, the pack is already installed, packs
// cannot be installed at all.
TEST_F(TargetCommandsWindow, PackInstallFailuresAndPacksAlreadyThereShowTheFailureWindow) {
    KELVARA_REQUIRE_FIRMWARE(kelvara::testing::firmware_path("fw_dwarf5_O0.elf"));
    scan();
    load_elf();
    app_settings::set_flash_device(QStringLiteral("stm32f405rg"));
    press_.insert(QStringLiteral("Flash Target"), QStringLiteral("Flash"));
    recorder_.press_any << QStringLiteral("Install Pack");
    // Read by the lookup through its reference each time it is called, so changing it is enough to
    // change the next answer.
    bool installed = false;
    TargetCommands::PackSeams seams;
    seams.available = [] { return true; };
    seams.find = [&](const std::vector<std::string>&) {
        PackLookup lookup;
        lookup.state = IndexState::Ok;
        lookup.packs = {PackRef{"Keil", "STM32F4xx_DFP", "2.17.1", {"STM32F405RGTx"}, installed}};
        return lookup;
    };
    // The return type is spelled out because a body that only throws would otherwise be taken to
    // return void.
    seams.install = [](const std::vector<std::string>&, const PackStageCallback&, bool) -> std::vector<PackRef> {
        throw PackError("Could not download Keil.STM32F4xx_DFP 2.17.1", "HTTPError: HTTP 404 (Not Found) from x",
                        "Check the network connection and try again.");
    };
    commands().set_pack_seams(seams);
    const auto all_idle = [this] { return target_workers_idle() && !commands().pack_busy(); };

    action("acq.flash_target")->trigger();
    ASSERT_TRUE(pump_until([&] { return boxes_.size() >= 3 && all_idle(); }, std::chrono::seconds(30)));
    ASSERT_EQ(titles(), QStringList({"Flash Target", "Flash Target", "Flash Target"}));
    EXPECT_EQ(boxes_[2].icon, QMessageBox::Critical);
    // The error's first text becomes the message and its third the informative text.
    EXPECT_EQ(boxes_[2].text, "Could not download Keil.STM32F4xx_DFP 2.17.1");
    EXPECT_EQ(boxes_[2].informative, "Check the network connection and try again.");
    EXPECT_EQ(status(), "The device pack was not installed");

    // The pack is there already: no offer, the flash failure itself.
    boxes_.clear();
    // An installed pack did not supply the algorithm, so downloading it again would be no help and
    // an offer would mislead.
    installed = true;
    action("acq.flash_target")->trigger();
    ASSERT_TRUE(pump_until([&] { return boxes_.size() >= 2 && all_idle(); }, std::chrono::seconds(30)));
    ASSERT_EQ(titles(), QStringList({"Flash Target", "Flash Target"}));
    // The offer would have the same title as this window, so the text is what tells the two apart.
    EXPECT_EQ(boxes_[1].text, "No flash algorithm is installed for stm32f405rg");
    EXPECT_TRUE(probe_->programmed.empty());

    // Packs cannot be installed on this machine: no offer, and the failure
    // window says what to do instead of promising a download.
    boxes_.clear();
    // Back to a pack that would be offered, so that only available() can be the reason for no
    // offer in this round.
    installed = false;
    seams.available = [] { return false; };
    // The function in the local seams was replaced by another one, so the seams are handed over
    // again; changing installed needed no such step.
    commands().set_pack_seams(seams);
    action("acq.flash_target")->trigger();
    ASSERT_TRUE(pump_until([&] { return boxes_.size() >= 2 && all_idle(); }, std::chrono::seconds(30)));
    ASSERT_EQ(titles(), QStringList({"Flash Target", "Flash Target"}));
    EXPECT_EQ(boxes_[1].text, "No flash algorithm is installed for stm32f405rg");
    EXPECT_FALSE(boxes_[1].informative.contains("download")) << boxes_[1].informative.toStdString();
    EXPECT_TRUE(boxes_[1].informative.contains("Preferences")) << boxes_[1].informative.toStdString();
}

// While a run holds the probe only Reset Target stays, and goes to the
// acquisition process; the other commands give the reason and refuse.
TEST(TargetCommandsRunning, ResetGoesToTheRunAndTheOthersWaitForTheStop) {
    // Uses an emulated rig in place of the fixture, because this test needs a run that has
    // actually started. It is declared before the window, which works on its session.
    emulated::EmulatedRig rig;
    std::vector<Box> boxes;
    // Records each dialog and clicks Reset where a message box has such a button; other boxes are
    // recorded and left without a choice. It writes to boxes by reference, so boxes is declared
    // first.
    ScopedModalHooks hooks{ModalHooks{[&boxes](QDialog& dialog) {
                                          Box box{dialog.windowTitle(), {}, {}, 0, {}, {}, {}};
                                          if (auto* message = qobject_cast<QMessageBox*>(&dialog)) {
                                              box.text = message->text();
                                              for (QAbstractButton* b : message->buttons()) {
                                                  if (b->text() == QStringLiteral("Reset")) b->click();
                                              }
                                          }
                                          boxes.push_back(box);
                                          return 0;
                                      },
                                      {}, {}, {}, {}}};
    MainWindow w(rig.session, nullptr, emulated::rig_seams(rig));
    ASSERT_TRUE(emulated::show_and_scan(w));
    w.actions().action(QStringLiteral("acq.start"))->trigger();
    ASSERT_TRUE(w.acquisition().running());
    const auto tip = [&w](const char* id) { return w.actions().action(QString::fromLatin1(id))->toolTip(); };
    EXPECT_TRUE(w.actions().action(QStringLiteral("acq.reset_target"))->isEnabled());
    for (const char* id : {"target.info", "acq.flash_target", "target.compare"})
        EXPECT_FALSE(w.actions().action(QString::fromLatin1(id))->isEnabled()) << id;
    EXPECT_EQ(tip("target.info"), "Available while acquisition is stopped — the acquisition process holds the "
                                  "probe, and an ST-LINK serves one client");
    EXPECT_EQ(tip("acq.flash_target"),
              "Available while acquisition is stopped — programming rewrites the memory the run is reading");

    // Called directly, as their actions are disabled during the run. The refusal texts differ: one
    // speaks of reading the target, the other of erasing the memory being read.
    w.target_commands().on_target_info();
    w.target_commands().on_flash_target();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "Acquisition is running");
    EXPECT_EQ(boxes[0].text, "The acquisition process holds the probe, and an ST-LINK serves one client at a "
                             "time.\n\nStop acquisition to read the target.");
    EXPECT_EQ(boxes[1].text, "The acquisition process holds the probe, and programming erases the memory it is "
                             "reading.\n\nStop acquisition to flash the target.");

    // The emulator has no target to reset: the run reports the failure back.
    boxes.clear();
    w.actions().action(QStringLiteral("acq.reset_target"))->trigger();
    // No events are run before this check: the question is asked and answered inside trigger().
    // Only the outcome needs waiting for.
    ASSERT_FALSE(boxes.empty());
    EXPECT_TRUE(boxes[0].text.endsWith("Acquisition keeps running, so the plots will show the restart."));
    // The failure comes back from the acquisition process; a loaded machine
    // takes its time.
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return boxes.size() >= 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(boxes[1].title, "Reset failed");
    // The counterpart of the standalone reset, where this sentence must be missing.
    EXPECT_TRUE(boxes[1].text.endsWith("\n\nAcquisition is still running.")) << boxes[1].text.toStdString();

    w.actions().action(QStringLiteral("acq.stop"))->trigger();
    // Stopping goes on after the trigger returns, and the probe commands come back only once it is
    // over.
    ASSERT_TRUE(kelvara::testing::pump_until([&w] { return !w.acquisition().stopping(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(w.actions().action(QStringLiteral("target.info"))->isEnabled());
}

}  // namespace
}  // namespace kelvara::ui
