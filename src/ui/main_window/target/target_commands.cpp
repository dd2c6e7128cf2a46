/*
 * Carries out the window's target commands: reset, target information, flash and compare. Apart
 * from a reset during acquisition, which just sends a request to the session, a command checks its
 * preconditions, stores a worker in its slot, starts it and locks the controls. When the outcome
 * arrives, when_done frees the slot, the controls come back and a message or dialog shows the
 * result. An occupied slot is what marks the probe as in use. A flash that fails for lack of a
 * device pack stays in pending_flash_ while the pack is looked up and installed, and is then
 * started again.
 */
#include "ui/main_window/target/target_commands.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>
#include <utility>

#include "shared/program/log.h"
#include "ui/app/app_settings.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/common/text_convert.h"
#include "ui/dialogs/common/themed_message_box.h"
#include "ui/dialogs/common/themed_progress_dialog.h"
#include "ui/dialogs/target/compare_flash_dialog.h"
#include "ui/dialogs/target/flash_target_dialog.h"
#include "ui/dialogs/target/target_info_dialog.h"
#include "ui/main_window/acquisition/acquisition_control.h"
#include "ui/main_window/command_ids.h"

namespace kelvara::ui {
namespace {

const log::Logger& logger() {
    static const auto log = log::get_logger("ui.main_window");
    return log;
}

std::string text(const QString& s) { return s.toStdString(); }

const QString RESET_TARGET = QLatin1String(cmd::ACQ_RESET_TARGET);
const QString TARGET_INFO = QLatin1String(cmd::TARGET_INFO);
const QString FLASH_TARGET = QLatin1String(cmd::ACQ_FLASH_TARGET);
const QString COMPARE_FLASH = QLatin1String(cmd::TARGET_COMPARE);
const QString IDLE = QStringLiteral("idle");

const QString NO_PROBE_TIP = QStringLiteral("Connect a debug probe and click “Refresh Probes”");
const QString BUSY_TIP = QStringLiteral("The probe is busy — try again in a moment");
const QString HOLDS_PROBE_TIP = QStringLiteral(
    "Available while acquisition is stopped — the acquisition process holds the probe, and an ST-LINK serves one "
    "client");
// A prefix, not a whole message: it ends in a blank line, and the information and compare commands
// append what stopping acquisition would allow.
const QString STOP_FIRST_MESSAGE =
    QStringLiteral("The acquisition process holds the probe, and an ST-LINK serves one client at a time.\n\n");

// Restores the cursor however the scope is left.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. That is why
    // copying is deleted: a copy would restore a second time and take off a cursor set by someone
    // else.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Rebuilds the previous choice from the settings to prefill the flash dialog. The settings keep
// chip erase as a yes or no while FlashChoice keeps a text, so yes becomes "chip" and no becomes
// the empty text, which start_flash logs as "auto".
FlashChoice last_flash_choice() {
    FlashChoice last;
    last.target_type = text(app_settings::flash_device());
    last.verify = app_settings::flash_verify();
    last.reset_after = app_settings::flash_reset_after();
    last.chip_erase = app_settings::flash_chip_erase() ? "chip" : "";
    return last;
}

// Hands a worker's outcome to `handler` once its thread has ended, after
// freeing the slot that marks the probe as in use.
template <typename Worker, typename Handler>
void when_done(QObject* receiver, OperationWorker& slot, Worker* worker, Handler handler) {
    // The slot is captured by reference, so the WorkerHandles must outlive the worker's delivery.
    // The lambda keeps its own copy of the handler.
    worker->on_done(receiver, [&slot, worker, handler = std::move(handler)](const auto& outcome) {
        // The slot is emptied before the handler runs, because the handler may need it:
        // on_pack_lookup puts the install worker into the same pack_install slot. The comparison
        // keeps a newer worker's entry from being wiped by an older one's outcome.
        if (slot.thread == worker) slot.thread = nullptr;
        // done is emitted from inside run(), so the thread may still be winding down here.
        // abandon_thread copes with both states and deletes the object after it has finished; it
        // also comes before the handler, which may sit in a modal dialog for a long time.
        abandon_thread(worker);
        handler(outcome);
    });
}

// The device a missing pack is for, as the offer names it.
QString device_of(const FlashError& error) {
    return error.missing_device.empty() ? QStringLiteral("this device") : qtext(error.missing_device);
}

QStringList patterns_of(const FlashError& error) {
    QStringList patterns;
    for (const std::string& p : error.pack_patterns) patterns << qtext(p);
    return patterns;
}

// A missing device pack that cannot be installed from here: the hint names
// what the user can do instead of promising a download that is not offered.
FlashError without_pack_offer(FlashError error) {
    // Works on its own copy and replaces the hint alone, so the problem and the detail still
    // describe the original failure.
    error.hint =
        "Kelvara cannot install device packs on this machine: no pack index is configured and no device pack "
        "mirror folder is set (Edit → Preferences…). Install the device's CMSIS pack with the vendor's "
        "tools, or choose a device that is already installed in the Flash Target window.";
    return error;
}

}  // namespace

// Shows the flash dialog, prefilled from the last choice, and converts its answer back to a
// FlashChoice. An empty optional means the user did not accept; on_flash_target then stops before
// it saves or starts anything.
std::optional<FlashChoice> ask_flash_choice(QWidget* parent, const flash::FlashPlan& plan,
                                            const std::vector<std::string>& targets, const FlashChoice& last) {
    // The dialog takes chip erase as a flag, so any non-empty text ticks it.
    FlashTargetDialog dialog(plan, targets, qtext(last.target_type), last.verify, last.reset_after,
                             !last.chip_erase.empty(), parent);
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    const auto [device, options] = dialog.result_choices();
    FlashChoice choice;
    choice.target_type = text(device);
    choice.verify = options.verify;
    choice.reset_after = options.reset_after;
    choice.chip_erase = options.chip_erase;
    return choice;
}

TargetCommands::TargetCommands(TargetCommandsContext context, QObject* parent)
    : QObject(parent), ctx_(std::move(context)) {
    // The dialog is reached through a callable member, so on_flash_target does not depend on the
    // dialog class itself. The lambda reads ctx_.window at the time of the call and captures this,
    // so it must not outlive the object.
    choose_flash_ = [this](const flash::FlashPlan& plan, const std::vector<std::string>& targets,
                           const FlashChoice& last) { return ask_flash_choice(ctx_.window, plan, targets, last); };
}

TargetCommands::~TargetCommands() = default;

// ---- enabling ---------------------------------------------------------------------

bool TargetCommands::running() const { return ctx_.acquisition && ctx_.acquisition->running(); }

// Empty when there is no acquisition control, which makes specific_probe_selected() false and so
// disables the commands that need a probe.
QString TargetCommands::source() const { return ctx_.acquisition ? ctx_.acquisition->current_source() : QString(); }

// The prefix is the one ProbeInfo::source_id() puts before the unique id; a source without it does
// not name a single probe.
bool TargetCommands::specific_probe_selected() const { return source().startsWith(QStringLiteral("swd:")); }

// Asks the file system on every call, since the image can be deleted or rebuilt after it was
// loaded. A missing elf_path callback counts as no image.
bool TargetCommands::elf_on_disk() const {
    const QString path = ctx_.elf_path ? ctx_.elf_path() : QString();
    return !path.isEmpty() && QFileInfo::exists(path);
}

// A handle is held from the start until the completion has been handled,
// which is longer than the thread runs.
bool TargetCommands::probe_busy() const {
    // The probe_scan and pack_install slots are not counted, so a running pack lookup or download
    // does not by itself make the probe busy.
    const WorkerHandles& w = *ctx_.workers;
    const auto held = [](const OperationWorker& slot) { return !slot.thread.isNull(); };
    return held(w.stop) || held(w.reset) || held(w.target_info) || held(w.flash) || held(w.compare);
}

// The one command here that is allowed during acquisition: the session then sends the reset
// through the running probe. When idle, a selected probe is needed for a standalone reset.
bool TargetCommands::can_reset_target() const { return !probe_busy() && (running() || specific_probe_selected()); }

bool TargetCommands::can_read_target_info() const { return !running() && !probe_busy() && specific_probe_selected(); }

// The same conditions as refused() tests, so a command that is enabled here is not turned away
// there unless the state has changed in between. The file check comes after the two cheaper tests.
bool TargetCommands::can_flash_target() const {
    return !running() && !probe_busy() && elf_on_disk() && specific_probe_selected();
}

bool TargetCommands::can_compare_flash() const { return can_flash_target(); }

// Applies one command's enabled state together with the tip that explains it. A missing registry
// or an id that is not registered is skipped, so sync_actions() works with a reduced set of
// actions.
void TargetCommands::sync_tip(const char* id, bool enabled, const QString& tip) {
    const QString key = QString::fromLatin1(id);
    if (!ctx_.actions || !ctx_.actions->contains(key)) return;
    ctx_.actions->set_enabled(key, enabled);
    QAction* action = ctx_.actions->action(key);
    action->setToolTip(tip);
    action->setStatusTip(tip);
    // A greyed menu entry cannot be highlighted, so its status tip never
    // shows: the menus that list these commands show their tooltips, which
    // say why a command is unavailable.
    for (QObject* holder : action->associatedObjects()) {
        // An action can sit in several places, such as a toolbar and a menu; the cast picks out
        // the menus and leaves other holders alone.
        if (auto* menu = qobject_cast<QMenu*>(holder)) menu->setToolTipsVisible(true);
    }
}

// Recomputes the state and tip of all four commands from the current conditions. It must run after
// each change to a slot, to the running state or to the selection, because nothing here watches
// them.
void TargetCommands::sync_actions() {
    // Reset Target: its declared tip, or why it is unavailable.
    const QString reset_tip = !ctx_.actions || !ctx_.actions->contains(RESET_TARGET) ? QString()
                              : can_reset_target() ? ctx_.actions->spec(RESET_TARGET).tip
                              : probe_busy()       ? BUSY_TIP
                                                   : NO_PROBE_TIP;
    // The spec is looked up above only after contains() has confirmed the id. An unregistered
    // command gets an empty tip, which sync_tip then ignores.
    sync_tip(cmd::ACQ_RESET_TARGET, can_reset_target(), reset_tip);

    // One reason each, the first that applies.
    const auto reason = [this](const QString& enabled, const QString& while_running, const QString& no_elf) {
        // The order decides which tip wins: with acquisition running and no ELF loaded, the tip
        // says to stop acquisition. The tests mirror the can_ methods, so the enabled text comes
        // out exactly when the command is enabled.
        if (running()) return while_running;
        if (probe_busy()) return BUSY_TIP;
        // An empty no_elf text means the command works without an image, as target information
        // does, and the file test is skipped.
        if (!no_elf.isEmpty() && !elf_on_disk()) return no_elf;
        if (!specific_probe_selected()) return NO_PROBE_TIP;
        return enabled;
    };
    sync_tip(cmd::TARGET_INFO, can_read_target_info(),
             reason(QStringLiteral("Read the probe and the target it is connected to — probe firmware, supply "
                                   "voltage, core and device id"),
                    HOLDS_PROBE_TIP, QString()));
    sync_tip(cmd::ACQ_FLASH_TARGET, can_flash_target(),
             reason(QStringLiteral("Program the loaded ELF into the target's flash memory and verify it"),
                    QStringLiteral("Available while acquisition is stopped — programming rewrites the memory the "
                                   "run is reading"),
                    QStringLiteral("Load the firmware image to program (ELF → Load ELF…)")));
    sync_tip(cmd::TARGET_COMPARE, can_compare_flash(),
             reason(QStringLiteral("Read the target's flash back and compare it with the loaded ELF — is the chip "
                                   "running this build?"),
                    HOLDS_PROBE_TIP, QStringLiteral("Load the firmware image to compare against (ELF → Load ELF…)")));
}

// Called after the worker is in its slot, so that sync_actions() sees a busy probe and disables
// the commands with the matching tip. Calling it before the slot is filled would leave them
// enabled.
void TargetCommands::lock_controls() {
    if (ctx_.actions) ctx_.actions->set_group_enabled(IDLE, false);
    if (ctx_.picker) ctx_.picker->setEnabled(false);
    sync_actions();
}

// The worker's handle is cleared before this runs, so the probe counts as free.
void TargetCommands::release_controls() {
    if (ctx_.acquisition) {
        // The workers that end here are started only while no acquisition runs, so false matches
        // the real state and serves to bring the controls back.
        ctx_.acquisition->set_running(false);  // gives every control back and re-evaluates the commands
    } else {
        sync_actions();
    }
}

// ---- reset ---------------------------------------------------------------------------

void TargetCommands::on_reset_target() {
    // A running acquisition needs no selection in the picker, since its own probe is the one to
    // reset. The check is done here rather than through refused(), which would turn a running
    // acquisition away.
    if (!running() && !specific_probe_selected()) {
        message(QMessageBox::Information, QStringLiteral("No probe selected"),
                QStringLiteral("Resetting the target needs a debug probe.\n\nConnect one and click “Refresh "
                               "Probes”."));
        return;
    }
    const QString after = running()
                              ? QStringLiteral("Acquisition keeps running, so the plots will show the restart.")
                              : QStringLiteral("The probe is connected to just long enough to reset, then released.");
    ThemedMessageBox box(QMessageBox::Question, QStringLiteral("Reset target"),
                         QStringLiteral("Restart the target MCU?\n\nThe firmware runs again from its reset vector — "
                                        "whatever it is currently driving stops and re-initialises. ") +
                             after,
                         QMessageBox::NoButton, ctx_.window);
    QPushButton* reset = box.addButton(QStringLiteral("Reset"), QMessageBox::AcceptRole);
    // Cancel is the default, so pressing Enter by habit does not restart hardware that may be
    // driving something.
    box.setDefaultButton(box.addButton(QMessageBox::Cancel));
    modal_hooks().run_dialog(box);
    // Closing the box in any other way, including Escape, also counts as a refusal because the
    // clicked button is then not Reset.
    if (box.clickedButton() != reset) return;
    status(QStringLiteral("Resetting target…"));

    // Asked again after the box, because acquisition may have stopped while it was open. The path
    // is chosen by the state at this moment, not by the one the text described.
    if (!running()) {
        start_standalone_reset();
        return;
    }
    const int probe_id = *ctx_.acquisition->active_probe_id();
    logger().info("Reset requested on probe {}", probe_id);
    try {
        // The catch covers failure to send the request. Whether the target really restarted is a
        // separate result, which on_target_reset words for the user.
        ctx_.session->reset_target(probe_id);
    } catch (const std::exception& e) {
        logger().error("Could not request a target reset: {}", exception_repr(e));
        message(QMessageBox::Critical, QStringLiteral("Reset failed"),
                QStringLiteral("The reset could not be sent to the probe — it may have been disconnected.\n\n") +
                    qtext(exception_repr(e)));
    }
}

// Resets without an acquisition: a worker uses the session with the selected source. Nothing is
// asked here; on_reset_target has already obtained the confirmation.
void TargetCommands::start_standalone_reset() {
    const QString source_id = source();
    logger().info("Reset requested on {} (no acquisition running)", text(source_id));
    auto* worker = make_reset_worker(*ctx_.session, source_id, ctx_.window);
    OperationWorker& slot = ctx_.workers->reset;
    // The slot is filled before start(), so probe_busy() is true from the first moment the worker
    // can touch the probe.
    slot.thread = worker;
    when_done(this, ctx_.workers->reset, worker, [this](const ResetOutcome& outcome) {
        // The controls come back before the result is shown, because a failure opens a modal box
        // and they would otherwise stay locked until it is closed.
        release_controls();
        // -1 stands in for the probe id, as there is no acquisition to supply one; on_target_reset
        // uses the id for its log lines.
        on_target_reset(-1, outcome.ok, outcome.error);
    });
    worker->start();
    lock_controls();
}

// Common end of both kinds of reset. Success shows in the status bar alone, while failure also
// opens a box, since the plots could not reveal it.
void TargetCommands::on_target_reset(int probe_id, bool ok, const QString& error) {
    if (ok) {
        // The mark names the source that was flashed without a reset. After a reset the new image
        // has started, so a later comparison must not report it as not started.
        not_reset_since_flash_.clear();
        logger().info("Target reset on probe {}", probe_id);
        status(QStringLiteral("Target reset"));
        return;
    }
    logger().error("Target reset failed on probe {}: {}", probe_id, text(error));
    status(QStringLiteral("Target reset failed"));
    // A reset that did nothing draws the same curve as one that worked.
    QString body = QStringLiteral("The target was not reset.");
    if (!error.isEmpty()) body += QStringLiteral("\n\n") + error;
    if (running()) body += QStringLiteral("\n\nAcquisition is still running.");
    message(QMessageBox::Warning, QStringLiteral("Reset failed"), body);
}

// Shows why a probe command cannot start, the first reason that applies; a
// busy probe refuses silently (the command is disabled while it is).
bool TargetCommands::refused(const QString& needs_probe, const QString& while_running, const QString& no_image) {
    // Returns true when the command must stop, with the reason already shown except for a busy
    // probe. The probe is tested first here, so with no probe and no ELF the user hears about the
    // probe. An empty no_image skips the file test.
    if (!specific_probe_selected()) {
        message(QMessageBox::Information, QStringLiteral("No probe selected"),
                needs_probe + QStringLiteral("\n\nConnect one and click “Refresh Probes”."));
        return true;
    }
    if (running()) {
        message(QMessageBox::Information, QStringLiteral("Acquisition is running"), while_running);
        return true;
    }
    if (!no_image.isEmpty() && !elf_on_disk()) {
        message(QMessageBox::Information, QStringLiteral("No firmware image"), no_image);
        return true;
    }
    return probe_busy();
}

// ---- target information ------------------------------------------------------------------

void TargetCommands::on_target_info() {
    // No image text is passed, so reading the target works without an ELF.
    if (refused(QStringLiteral("Reading the target needs a debug probe."),
                STOP_FIRST_MESSAGE + QStringLiteral("Stop acquisition to read the target.")))
        return;
    const QString source_id = source();
    logger().info("Reading target information from {}", text(source_id));
    status(QStringLiteral("Reading target information…"));
    // The path may be empty or point to a file that no longer exists; it is handed to the worker
    // without a check, as the image is not required for this command.
    const QString elf = ctx_.elf_path ? ctx_.elf_path() : QString();
    auto* worker = make_target_info_worker(*ctx_.session, source_id, elf, ctx_.window);
    ctx_.workers->target_info.thread = worker;
    when_done(this, ctx_.workers->target_info, worker, [this](const TargetInfoOutcome& outcome) {
        release_controls();
        on_target_info_read(outcome);
    });
    worker->start();
    lock_controls();
}

// An outcome without info is a failure, even when its error text is empty; the box then shows just
// the general sentences.
void TargetCommands::on_target_info_read(const TargetInfoOutcome& outcome) {
    if (!outcome.info) {
        status(QStringLiteral("Could not read the target"));
        QString body = QStringLiteral("The probe could not be read.");
        if (!outcome.error.isEmpty()) body += QStringLiteral("\n\n") + outcome.error;
        body += QStringLiteral("\n\nCheck that the probe is connected and not in use by another debugger.");
        message(QMessageBox::Critical, QStringLiteral("Target Information"), body);
        return;
    }
    // Removes "Reading target information…", since the dialog itself is the result and no other
    // status message follows.
    if (ctx_.window) ctx_.window->statusBar()->clearMessage();
    TargetInfoDialog dialog(*outcome.info, outcome.elf_core, ctx_.window);
    modal_hooks().run_dialog(dialog);
}

// ---- flash ----------------------------------------------------------------------------------

void TargetCommands::on_flash_target() {
    // Beyond this point the elf_path callback is known to exist and to name a file on disk, which
    // is why it is called below without a test.
    if (refused(QStringLiteral("Programming the target needs a debug probe."),
                QStringLiteral("The acquisition process holds the probe, and programming erases the memory it is "
                               "reading.\n\nStop acquisition to flash the target."),
                QStringLiteral("There is no ELF to program.\n\nLoad one with ELF → Load ELF… — the file that was "
                               "linked for this target is the one that gets written to it.")))
        return;
    flash::FlashPlan plan;
    try {
        // The plan is read before the user is asked anything, because the dialog is built from it.
        // An ELF that cannot be planned ends the command here, with no worker started and the
        // probe untouched.
        plan = flash::read_flash_plan(text(ctx_.elf_path()));
    } catch (const FlashError& e) {
        show_flash_error(e);
        return;
    }
    std::vector<std::string> targets;
    {
        // The inner scope ends the wait cursor before the dialog opens; otherwise the user would
        // choose options under an hourglass.
        const WaitCursor wait;
        try {
            targets = ctx_.session->available_targets();
        } catch (const std::exception& e) {
            // Not fatal: the dialog then opens with an empty device list, and the flash can still
            // go ahead with whatever choice it returns.
            logger().warning("Could not list the device targets: {}", exception_repr(e));
        }
    }
    const std::optional<FlashChoice> choice = choose_flash_(plan, targets, last_flash_choice());
    if (!choice) return;
    // Saved once the user has accepted and before the run starts, so the next dialog offers these
    // choices even if this flash fails. Cancelling leaves the stored ones as they were.
    app_settings::set_flash_device(qtext(choice->target_type));
    app_settings::set_flash_verify(choice->verify);
    app_settings::set_flash_reset_after(choice->reset_after);
    app_settings::set_flash_chip_erase(!choice->chip_erase.empty());
    // The source is read again after the dialog instead of being remembered from the check at the
    // top.
    start_flash(source(), *choice);
}

// Starts the flash without asking anything, for a fresh choice as well as for the retry after a
// pack installation. The caller has checked that the probe is free, acquisition is stopped and the
// ELF exists.
void TargetCommands::start_flash(const QString& source_id, const FlashChoice& choice) {
    // Kept for the whole run: if it fails for want of a device pack, on_pack_installed repeats it
    // from this copy. Every other ending has to clear it, or a later pack installation would start
    // an old flash.
    pending_flash_ = PendingFlash{source_id, choice};
    const QString elf = ctx_.elf_path();
    logger().info("Flashing {} on {} (device={}, verify={}, chip_erase={})", text(elf), text(source_id),
                  choice.target_type.empty() ? std::string("auto-detect") : choice.target_type,
                  choice.verify ? "True" : "False",
                  choice.chip_erase.empty() ? std::string("auto") : choice.chip_erase);
    // A time-out of 0 keeps the message until another replaces it, as programming has no known
    // duration.
    status(QStringLiteral("Programming the target…"), 0);
    // No cancel: no point after the first erased sector leaves the target
    // better off than finishing.
    flash_dialog_ = make_progress(QStringLiteral("Flash Target"), false);

    services::FlashRequest request;
    request.target_type = choice.target_type;
    request.verify = choice.verify;
    request.reset_after = choice.reset_after;
    // An empty text passes through unchanged and leaves the erase method to the layers below.
    request.erase_mode = choice.chip_erase;
    auto* worker = make_flash_worker(*ctx_.session, source_id, elf, std::move(request), ctx_.window);
    ctx_.workers->flash.thread = worker;
    // The signal is emitted on the worker thread; naming this as the receiver brings the lambda to
    // this object's thread, where widgets may be touched. The lambda reads flash_dialog_ at
    // delivery, so progress that arrives after the close finds null and is ignored.
    connect(worker, &OperationThread::progress, this,
            [this](int percent, const QString& stage) { on_progress(flash_dialog_, percent, stage); });
    when_done(this, ctx_.workers->flash, worker, [this](const FlashOutcome& outcome) { on_flash_done(outcome); });
    // Started after all connections are made, so that neither early progress nor a quick failure
    // is missed.
    worker->start();
    lock_controls();
}

// Closes the progress dialog, frees the controls, then splits: success is announced, a missing
// pack leads to an offer, and any other failure is shown. The offer is made before pending_flash_
// is cleared, because it needs the stored run.
void TargetCommands::on_flash_done(const FlashOutcome& outcome) {
    if (QProgressDialog* dialog = flash_dialog_.data()) {
        // Cleared before close(), so anything that close() sets off already sees no dialog.
        // deleteLater() leaves the object valid until control is back in the event loop.
        flash_dialog_.clear();
        dialog->close();
        dialog->deleteLater();
    }
    release_controls();
    if (!outcome.result) {
        status(QStringLiteral("Flashing failed"));
        const FlashError error = outcome.error.value_or(FlashError("Programming the target failed"));
        // True means the error has been dealt with: either the lookup has started and
        // pending_flash_ waits for it, or the user was told that a download is under way. Showing
        // the error as well would give two boxes for one failure.
        if (offer_pack_install(error)) return;
        pending_flash_.reset();
        // Patterns without a usable pack source mean that a pack is missing and cannot be fetched
        // here, so the hint is replaced. A failure without patterns keeps its own hint.
        const bool cannot_install = !error.pack_patterns.empty() && !(packs_.available && packs_.available());
        show_flash_error(cannot_install ? without_pack_offer(error) : error);
        return;
    }
    // Taken from the stored run, since the picker's selection need not be the source that was
    // flashed.
    const QString flashed = pending_flash_ ? pending_flash_->source : source();
    pending_flash_.reset();
    const flash::FlashResult& result = *outcome.result;
    // With the reset done, the mark is empty. After flashing "swd:A1" without a reset it is
    // "swd:A1", and a comparison on that source then reports the image as not started.
    not_reset_since_flash_ = result.reset ? QString() : flashed;
    logger().info("Flash succeeded: {}", result.as_text());
    status(result.verified ? QStringLiteral("Target flashed and verified") : QStringLiteral("Target flashed"));
    message(QMessageBox::Information, QStringLiteral("Flash Target"),
            result.verified
                ? QStringLiteral("The firmware is on the target, read back and verified.")
                : QStringLiteral("The firmware was written to the target. It was not read back — verification was "
                                 "turned off."),
            qtext(result.as_text()));
}

// ---- device packs ------------------------------------------------------------------------

bool TargetCommands::pack_busy() const { return !ctx_.workers->pack_install.thread.isNull(); }

// Returns false when there is nothing to offer, leaving the error to the caller. True means it
// takes over, first with a lookup on a worker and then, in on_pack_lookup, with the question to
// the user.
bool TargetCommands::offer_pack_install(const FlashError& error) {
    if (error.pack_patterns.empty() || !pending_flash_) return false;
    if (!packs_.available || !packs_.available()) return false;
    if (pack_busy()) {
        message(QMessageBox::Information, QStringLiteral("Install Device Pack"),
                QStringLiteral("A device pack is already being downloaded.\n\nWait for it to finish, then flash the "
                               "target again."));
        // Dropped, so that the installation already under way does not start this flash when it
        // ends; the message asks the user to start it again.
        pending_flash_.reset();
        return true;
    }
    // The index is tens of megabytes: it is read on a worker, under the wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Uses the pack_install slot for the lookup too, so lookup and installation cannot overlap:
    // pack_busy() covers both.
    auto* worker = make_pack_lookup_worker(patterns_of(error), ctx_.window, packs_.find);
    ctx_.workers->pack_install.thread = worker;
    // The error is captured by value, because the caller's object is gone by the time the lookup
    // delivers.
    when_done(this, ctx_.workers->pack_install, worker, [this, error](const PackLookup& lookup) {
        // Undoes the override set before the worker started. It comes before on_pack_lookup, which
        // opens a box that must not appear under the wait cursor.
        QApplication::restoreOverrideCursor();
        on_pack_lookup(error, lookup);
    });
    worker->start();
    // Just the command states are refreshed; the idle controls and the picker stay usable, since
    // the lookup does not occupy the probe.
    sync_actions();
    return true;
}

// Turns the lookup into one of four courses: all packs installed, a pack to install, a readable
// index without the device, or an index that is missing or damaged. The first ends with the
// original error; the others ask the user, each with its own wording.
void TargetCommands::on_pack_lookup(const FlashError& error, const PackLookup& lookup) {
    const QString device = device_of(error);
    IndexState state = lookup.state;
    std::vector<PackRef> packs = lookup.packs;
    if (lookup.error) {
        logger().debug("CMSIS pack lookup for {} failed: {}", text(device), exception_repr(*lookup.error));
        // A failed lookup is handled like a damaged index. The packs are cleared as well, so that
        // no half-read result is named in the question.
        state = IndexState::Unreadable;
        packs.clear();
    }
    const bool readable = state == IndexState::Ok;
    // Picks the first pack not yet installed; with one installed and one missing, the missing one
    // is offered. The iterator points into the local copy, which must not change from here on.
    const auto missing = std::find_if(packs.begin(), packs.end(), [](const PackRef& r) { return !r.installed; });
    // This also ends the cycle of flash, install and retry: if the retry fails with the same
    // patterns, the pack is found installed and the error is shown instead of a second offer. The
    // empty list is excluded, because there missing equals end() too.
    if (readable && !packs.empty() && missing == packs.end()) {
        // Every pack found is there already: the failure has another cause.
        logger().info("CMSIS pack for {} is already installed ({}); not offering a download", text(device),
                      packs.front().label());
        pending_flash_.reset();
        show_flash_error(error);
        return;
    }
    // A readable index that knows no matching pack. This flag selects the wording below and,
    // passed on as refresh, has the index rebuilt before the installation.
    const bool incomplete = readable && packs.empty();
    const QString pack_name = missing != packs.end() ? qtext(missing->label()) : QStringLiteral("the device pack");
    const QString folder = QStringLiteral("\n    ") + lookup.data_folder;
    QString detail;
    // The detail text names what would be fetched and into which folder, so the user can judge the
    // download before accepting it.
    if (missing != packs.end()) {
        detail =
            QStringLiteral("Kelvara would download %1 from the vendor's server and install it into").arg(pack_name) +
            folder;
    } else if (incomplete) {
        detail = QStringLiteral(
                     "The index on this machine lists %1 devices and none of them is %2. Kelvara would "
                     "download the index again (~30 MB, about half a minute) and, if the pack turns up in "
                     "it, install it into")
                     .arg(lookup.device_count)
                     .arg(device) +
                 folder;
    } else {
        detail = QStringLiteral("Kelvara would download the CMSIS pack index and then the device pack for %1, into")
                     .arg(device) +
                 folder;
    }
    // Added when the index itself has to be fetched first, to account for the extra size and
    // waiting time.
    if (!readable) {
        detail += QStringLiteral(
                      "\n\nThe index is the list of every vendor's packs (~30 MB) and takes about half a "
                      "minute. ") +
                  (state == IndexState::Missing
                       ? QStringLiteral("It is missing on this machine and is downloaded once.")
                       : QStringLiteral("The copy on this machine is damaged — most often because an earlier download "
                                        "was interrupted — so it has to be rebuilt."));
    }
    ThemedMessageBox box(QMessageBox::Question, QStringLiteral("Flash Target"), QString(), QMessageBox::NoButton,
                         ctx_.window);
    // Set in both branches below, as the button's caption differs; the later comparison needs the
    // pointer to the one that was added.
    QPushButton* accept = nullptr;
    if (incomplete) {
        box.setText(
            QStringLiteral("Programming %1 needs its CMSIS device pack, and the pack index on this machine does "
                           "not mention the part.")
                .arg(device));
        box.setInformativeText(
            QStringLiteral("The index is fetched one vendor at a time and anything that did not "
                           "arrive is skipped, so a half-finished index looks no different from a "
                           "complete one.\n\nDownload the index again and look for the pack?"));
        accept = box.addButton(QStringLiteral("Refresh Index"), QMessageBox::AcceptRole);
    } else {
        box.setText(QStringLiteral("Programming %1 needs its CMSIS device pack, which is not installed.").arg(device));
        box.setInformativeText(
            QStringLiteral("Device packs carry the flash algorithm and memory map for a part. They "
                           "are published by the silicon vendor and are not bundled with "
                           "Kelvara.\n\nDownload and install it now?"));
        accept = box.addButton(QStringLiteral("Install Pack"), QMessageBox::AcceptRole);
    }
    box.setDetailedText(detail);
    box.addButton(QMessageBox::Cancel);
    // Accepting is the default here, unlike in the reset question: installing a pack does not
    // disturb the target.
    box.setDefaultButton(accept);
    modal_hooks().run_dialog(box);
    if (box.clickedButton() != accept) {
        logger().info("CMSIS pack install for {} declined", text(device));
        // Declining gives up the stored flash, so a pack installed later on does not start it
        // unasked.
        pending_flash_.reset();
        return;
    }
    start_pack_install(patterns_of(error), device, pack_name, incomplete);
}

// Shows a busy dialog and starts the install worker. pending_flash_ is left alone, because
// on_pack_installed decides from it whether to repeat the flash.
void TargetCommands::start_pack_install(const QStringList& patterns, const QString& device, const QString& pack_name,
                                        bool refresh) {
    logger().info("Installing the CMSIS pack for {}{}", text(device), refresh ? " (rebuilding the index first)" : "");
    status(QStringLiteral("Downloading the device pack…"), 0);
    // Indeterminate and without Cancel: a pack half written into the cache
    // is worse than waiting.
    auto* dialog = new ThemedProgressDialog(ctx_.window);
    auto* label = new QLabel(QStringLiteral("Downloading %1…").arg(pack_name));
    // The label is replaced because on_pack_stage can put several lines of explanation into it;
    // wrapping and a minimum width keep the dialog from growing sideways. The dialog takes
    // ownership of the label.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setMinimumWidth(PACK_DIALOG_WIDTH);
    dialog->setLabel(label);
    dialog->setCancelButton(nullptr);
    // An equal minimum and maximum makes the bar show activity without a percentage; the worker's
    // stage texts are the sole sign of advance.
    dialog->setRange(0, 0);
    dialog->setWindowTitle(QStringLiteral("Install Device Pack"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setMinimumDuration(0);
    // With closing and resetting switched off, the dialog stays until on_pack_installed closes it.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumWidth(PACK_DIALOG_WIDTH + 24);
    dialog->setValue(0);
    dialog->show();
    pack_dialog_ = dialog;
    auto* worker = make_pack_install_worker(patterns, refresh, ctx_.window, packs_.install);
    // The slot is free at this point, since when_done emptied it before the lookup's handler led
    // here.
    ctx_.workers->pack_install.thread = worker;
    connect(worker, &OperationThread::stage, this, &TargetCommands::on_pack_stage);
    when_done(this, ctx_.workers->pack_install, worker,
              [this](const PackOutcome& outcome) { on_pack_installed(outcome); });
    worker->start();
    sync_actions();
}

void TargetCommands::on_pack_stage(const QString& stage) {
    // A stage text can be delivered after the dialog has gone; there is nothing left to update
    // then.
    if (!pack_dialog_) return;
    QString label = stage + QStringLiteral("…");
    // The stage is recognised by its wording: "Reading the Index" gets the explanation, while a
    // stage that does not mention the index shows its text alone.
    if (stage.contains(QStringLiteral("index"), Qt::CaseInsensitive)) {
        label += QStringLiteral(
            "\n\nThis is the list of every vendor's packs and takes about half a minute. It is "
            "downloaded once.");
    }
    pack_dialog_->setLabelText(label);
}

// Ends the installation: the dialog goes, the commands are refreshed, and then either the pack
// error is shown or the waiting flash is started again.
void TargetCommands::on_pack_installed(const PackOutcome& outcome) {
    if (QProgressDialog* dialog = pack_dialog_.data()) {
        pack_dialog_.clear();
        dialog->close();
        dialog->deleteLater();
    }
    // Moved out at once, so that failure clears it too. The local copy also matters for the retry:
    // start_flash takes references and assigns pending_flash_, which would otherwise be the very
    // object they refer to.
    const std::optional<PendingFlash> pending = std::exchange(pending_flash_, std::nullopt);
    sync_actions();
    if (!outcome.installed) {
        status(QStringLiteral("The device pack was not installed"));
        const PackError error = outcome.error.value_or(PackError("The device pack could not be installed"));
        // Repacked as a FlashError to share its message box. An empty problem falls back to
        // what(), so the box has a headline in either case.
        show_flash_error(
            FlashError(error.problem.empty() ? std::string(error.what()) : error.problem, error.detail, error.hint));
        return;
    }
    QStringList labels;
    for (const PackRef& r : *outcome.installed) labels << qtext(r.label());
    // Success with an empty list means nothing had to be fetched, and the log says so instead of
    // showing an empty pair of brackets.
    const QString names = labels.isEmpty() ? QStringLiteral("already installed") : labels.join(QStringLiteral(", "));
    logger().info("CMSIS pack ready ({}); retrying the flash", text(names));
    // The conditions are checked afresh before the retry, because the probe, the ELF or the
    // acquisition may have changed during the download. If they no longer hold, the flash is
    // dropped without a message.
    status(QStringLiteral("Device pack installed"));
    // The same run again, with the choices already confirmed.
    if (pending && can_flash_target()) start_flash(pending->source, pending->choice);
}

// ---- compare -------------------------------------------------------------------------------

void TargetCommands::on_compare_flash() {
    if (refused(QStringLiteral("Reading the target's flash needs a debug probe."),
                STOP_FIRST_MESSAGE + QStringLiteral("Stop acquisition to compare the target with the ELF."),
                QStringLiteral("There is no ELF to compare the target against.\n\nLoad one with ELF → Load ELF… — "
                               "the comparison reads back exactly what flashing that file would write.")))
        return;
    start_compare(source());
}

void TargetCommands::start_compare(const QString& source_id) {
    // Remembered for on_compare_done, which checks it against the source that was flashed without
    // a reset. The picker could name another source by then.
    compare_source_ = source_id;
    const QString elf = ctx_.elf_path();
    logger().info("Comparing {} against the target on {}", text(elf), text(source_id));
    status(QStringLiteral("Reading the target's flash…"), 0);
    compare_dialog_ = make_progress(QStringLiteral("Compare Flash with ELF"), true);

    OperationWorker& slot = ctx_.workers->compare;
    // A new flag for each run, as the old one may still be set from an earlier cancellation and
    // would stop this comparison at once. It is replaced before the worker is made, so that
    // worker, Cancel button and close-time wait share one flag.
    slot.cancel = std::make_shared<std::atomic<bool>>(false);
    auto* worker = make_compare_worker(*ctx_.session, source_id, elf, slot.cancel, ctx_.window);
    slot.thread = worker;
    // The connection is kept so that close_compare_dialog can cut it before it closes the dialog.
    compare_cancel_ = connect(compare_dialog_, &QProgressDialog::canceled, this, &TargetCommands::on_compare_cancelled);
    connect(worker, &OperationThread::progress, this,
            [this](int percent, const QString& stage) { on_progress(compare_dialog_, percent, stage); });
    when_done(this, ctx_.workers->compare, worker, [this](const CompareOutcome& outcome) { on_compare_done(outcome); });
    worker->start();
    lock_controls();
}

// Asks the worker to stop and returns at once. The comparison still ends through on_compare_done,
// which closes the dialog and frees the controls.
void TargetCommands::on_compare_cancelled() {
    OperationWorker& slot = ctx_.workers->compare;
    // An empty slot means the outcome has already been handled, so there is no longer anything to
    // cancel.
    if (slot.thread.isNull()) return;
    logger().info("Comparison cancelled");
    slot.cancel->store(true);
    // The probe is not free until the worker ends: the controls stay locked.
    if (compare_dialog_) compare_dialog_->setLabelText(QStringLiteral("Stopping…"));
}

void TargetCommands::close_compare_dialog() {
    QProgressDialog* dialog = compare_dialog_.data();
    // The member is emptied first and the work goes on with the local pointer, so progress still
    // in the queue finds no dialog. Calling this twice is harmless.
    compare_dialog_.clear();
    if (!dialog) return;
    // Closing counts as a cancellation to the dialog: it must not reach the finished worker.
    disconnect(compare_cancel_);
    dialog->setCancelButton(nullptr);
    dialog->close();
    dialog->deleteLater();
}

void TargetCommands::on_compare_done(const CompareOutcome& outcome) {
    close_compare_dialog();
    // Before the result dialogs, so the controls are not held back while the user reads them.
    release_controls();
    if (!outcome.result) {
        status(QStringLiteral("Could not read the target"));
        show_flash_error(outcome.error.value_or(FlashError("Reading the target failed")),
                         QStringLiteral("Compare Flash with ELF"));
        return;
    }
    // A copy, because the outcome is const and not_started is filled in here. After flashing
    // "swd:A1" without a reset, comparing on "swd:A1" sets it and comparing on "swd:B2" does not;
    // an empty mark never matches.
    flash::FlashComparison comparison = *outcome.result;
    // Only the window knows that the image it finds was never started.
    comparison.not_started = !not_reset_since_flash_.isEmpty() && not_reset_since_flash_ == compare_source_;
    // A stopped comparison arrives as a result, not as an error. It is caught before matches() is
    // asked, since a partial read says nothing about the whole image.
    if (comparison.cancelled) {
        status(QStringLiteral("Comparison stopped"));
        return;
    }
    logger().info("Comparison: {}", comparison.summary());
    status(comparison.matches() ? QStringLiteral("The target matches the ELF")
                                : QStringLiteral("The target does not match the ELF"));
    // A target that does not hold the image is a result, not a failure.
    CompareFlashDialog dialog(comparison, ctx_.window);
    modal_hooks().run_dialog(dialog);
}

// ---- shared ------------------------------------------------------------------------------------

QProgressDialog* TargetCommands::make_progress(const QString& title, bool cancellable) {
    // Shared by flash and compare, with a bar in percent. The window is its parent, while the done
    // handlers close it and schedule its deletion.
    auto* dialog = new ThemedProgressDialog(QStringLiteral("Connecting to the probe…"),
                                            cancellable ? QStringLiteral("Cancel") : QString(), 0, 100, ctx_.window);
    if (!cancellable) dialog->setCancelButton(nullptr);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::ApplicationModal);
    // Without this, Qt waits to see whether the operation takes long before it shows the dialog.
    dialog->setMinimumDuration(0);
    // Left on, these would hide the dialog and set it back as soon as the bar reaches 100,
    // although the outcome may still be on its way.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setValue(0);
    dialog->show();
    return dialog;
}

void TargetCommands::on_progress(QProgressDialog* dialog, int percent, const QString& stage) {
    if (!dialog) return;
    // The label goes first because setValue() on a modal dialog can process pending events, among
    // them the one that closes it; after that call the dialog is not touched again.
    dialog->setLabelText(stage + QStringLiteral("…"));
    // Keeps a stray value within the bar's range: -3 becomes 0 and 104 becomes 100.
    dialog->setValue(std::clamp(percent, 0, 100));
}

// Shows any probe or pack failure in one form: problem as the headline, hint below it, detail
// behind the expander. Empty parts are left out, and an empty problem is replaced by the
// exception's own text.
void TargetCommands::show_flash_error(const FlashError& error, const QString& title) {
    const QString problem = qtext(error.problem.empty() ? std::string(error.what()) : error.problem);
    logger().error("{} failed: {}", text(title), text(problem));
    ThemedMessageBox box(QMessageBox::Critical, title, problem, QMessageBox::Ok, ctx_.window);
    if (!error.hint.empty()) box.setInformativeText(qtext(error.hint));
    if (!error.detail.empty()) box.setDetailedText(qtext(error.detail));
    modal_hooks().run_dialog(box);
}

// Blocks until the user confirms, so callers update state and status text before calling it. The
// icon comes as a plain int and must be a valid QMessageBox::Icon value.
void TargetCommands::message(int icon, const QString& title, const QString& body, const QString& informative) {
    ThemedMessageBox box(static_cast<QMessageBox::Icon>(icon), title, body, QMessageBox::Ok, ctx_.window);
    if (!informative.isEmpty()) box.setInformativeText(informative);
    modal_hooks().run_dialog(box);
}

// Does nothing without a window. A time-out of 0 keeps the text until the next message or an
// explicit clear.
void TargetCommands::status(const QString& message_text, int timeout_ms) {
    if (ctx_.window) ctx_.window->statusBar()->showMessage(message_text, timeout_ms);
}

// The handlers capture this, so the object has to stay alive for as long as the registry can
// trigger them. They call the same entry points whose preconditions sync_actions() reflects.
void TargetCommands::attach_commands(ActionRegistry& actions) {
    actions.attach(QLatin1String(cmd::ACQ_RESET_TARGET), [this] { on_reset_target(); });
    actions.attach(QLatin1String(cmd::TARGET_INFO), [this] { on_target_info(); });
    actions.attach(QLatin1String(cmd::ACQ_FLASH_TARGET), [this] { on_flash_target(); });
    actions.attach(QLatin1String(cmd::TARGET_COMPARE), [this] { on_compare_flash(); });
}

}  // namespace kelvara::ui
