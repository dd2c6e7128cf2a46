// The main window's acquisition part: the acquisition control over the
// Acquisition toolbar's probe picker and rate box, the live fan-out writing
// the status bar's rate labels, the target commands, the bus signals they
// answer, and Refresh Probes.
#include <QComboBox>
#include <QDockWidget>
#include <QSpinBox>
#include <QToolBar>
#include <algorithm>

#include "shared/threading/event_bus.h"
#include "ui/chrome/action_registry.h"
#include "ui/main_window/acquisition/acquisition_control.h"
#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/main_window/command_ids.h"
#include "ui/main_window/elf_variables/variable_commands.h"
#include "ui/main_window/instruments/analysis_link.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/target/target_commands.h"
#include "ui/main_window/view/window_status.h"

namespace kelvara::ui {

// Needs the actions, the status part, the toolbar's widgets and the panels already built, since
// their pointers are copied into the context here. The fan-out is made first because the control's
// context carries it.
void MainWindow::build_acquisition_controls() {
    fanout_ = new LiveFanout(model_->instruments(), this);
    status_->show_rates_of(*fanout_);

    AcquisitionContext context;
    context.session = &session_;
    context.window = this;
    context.actions = actions_.get();
    context.workers = &workers_;
    context.dashboards = &model_->dashboards();
    context.instruments = &model_->instruments();
    context.fanout = fanout_;
    context.picker = acquisition_bar_.picker;
    context.rate_box = acquisition_bar_.rate_box;
    // The indexes rest on the order in which panels_ was filled: another order would pass other
    // docks, and fewer than three entries would be read out of bounds.
    context.locked_panels = {panels_[0], panels_[2]};  // ELF Symbols, Variables
    // Works on a copy of the seams and fills only the empty steps, so a step supplied from outside
    // wins. The defaults capture the window and look up its parts when called, not now.
    AcquisitionSteps steps = seams_.acquisition;
    if (!steps.update_title) steps.update_title = [this] { update_title(); };
    if (!steps.leave_review) steps.leave_review = [this] { enter_live_plot(); };
    if (!steps.ensure_capture_folder) {
        steps.ensure_capture_folder = [this] {
            return capture_folders().ensure_workspace_saved_for_capture_grouping();
        };
    }
    if (!steps.capture_dir) steps.capture_dir = [this] { return capture_folders().resolve_capture_dir(); };
    if (!steps.reconcile_elf) {
        steps.reconcile_elf = [this](std::function<void()> then) {
            elf_loading().reconcile_if_updated(std::move(then));
        };
    }
    // With no ELF link yet the answer is false, as elf_loading() would dereference a null pointer.
    if (!steps.reload_elf_possible)
        steps.reload_elf_possible = [this] { return elf_ && elf_loading().reload_possible(); };
    if (!steps.capture_workspace_json) steps.capture_workspace_json = [this] { return capture_workspace().to_json(); };
    if (!steps.sync_elf_info_action) steps.sync_elf_info_action = [this] { elf_loading().sync_elf_info_action(); };
    if (!steps.ensure_active_channels) {
        steps.ensure_active_channels = [this] { return variable_commands().ensure_active_channels_for_start(); };
    }
    if (!steps.recompute_dependencies) steps.recompute_dependencies = [this] { recompute_dependencies(); };
    if (!steps.invalidate_analysis) steps.invalidate_analysis = [this] { invalidate_analysis(*this); };
    if (!steps.target_commands_changed) {
        // The control below is built before target_commands_ is set, so a call in between must do
        // nothing.
        steps.target_commands_changed = [this] {
            if (target_commands_) target_commands_->sync_actions();
        };
    }
    acquisition_ = new AcquisitionControl(std::move(context), std::move(steps), this);
    acquisition_->attach_commands(*actions_);
    // Signal to signal: the window emits its own probes_scanned whenever the control does.
    connect(acquisition_, &AcquisitionControl::probes_scanned, this, &MainWindow::probes_scanned);

    EventBus& bus = session_.bus();
    connect(&bus, &EventBus::chunk_batch, fanout_, &LiveFanout::on_chunk_batch);
    connect(&bus, &EventBus::probe_lost, acquisition_, &AcquisitionControl::on_probe_lost);
    // Comes after the control is created, because the target commands take the acquisition_
    // pointer by value.
    attach_target_commands();
}

void MainWindow::attach_target_commands() {
    TargetCommandsContext context;
    context.session = &session_;
    context.window = this;
    context.actions = actions_.get();
    context.workers = &workers_;
    context.acquisition = acquisition_;
    context.picker = acquisition_bar_.picker;
    // Passed as a function, so the path is asked for at each use and follows an ELF loaded later.
    context.elf_path = [this] { return elf_loading().elf_path(); };
    target_commands_ = new TargetCommands(std::move(context), this);
    TargetCommands* commands = target_commands_;
    commands->attach_commands(*actions_);
    // Resets queued to a running acquisition report back here, whatever the probe.
    connect(&session_.bus(), &EventBus::target_reset, commands, &TargetCommands::on_target_reset);
    // Sets the actions' first state; later calls come through elf_actions_changed and the
    // control's target_commands_changed step.
    commands->sync_actions();
}

// May be called before the target commands exist. Nothing is lost then, since
// attach_target_commands syncs once at its end.
void MainWindow::elf_actions_changed() {
    if (target_commands_) target_commands_->sync_actions();
}

// The constructor queues the first scan on the event loop, so it can fire after the window was
// closed. closeEvent sets closed_ before it waits for the workers and shuts the session down; a
// scan begun afterwards would run a thread that this wait missed.
void MainWindow::refresh_probes() {
    if (closed_) return;
    acquisition_->on_refresh_probes();
}

}  // namespace kelvara::ui
