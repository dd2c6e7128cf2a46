// The variable and calculated-variable commands, assembled over the window's
// parts on first use, and their connections to the Variables dock.
#include "core/variables/acquisition_planner.h"
#include "services/review/capture_loader.h"
#include "ui/main_window/acquisition/acquisition_control.h"
#include "ui/main_window/capture/capture_folders.h"
#include "ui/main_window/capture/capture_review.h"
#include "ui/main_window/elf_variables/calc_commands.h"
#include "ui/main_window/elf_variables/registry_link.h"
#include "ui/main_window/elf_variables/variable_commands.h"
#include "ui/main_window/elf_variables/variable_status.h"
#include "ui/main_window/instruments/analysis_link.h"
#include "ui/main_window/instruments/explorer_link.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/variables/variable_registry.h"

namespace kelvara::ui {

// Assembles the variable and calculated-variable commands out of callbacks into the window, so
// that neither command object needs to know the window's parts. Each is built by its accessor at
// the first call and kept in a member for later ones. The two refer to each other through
// callbacks that call the accessors when run, so either can be built first. A replaced registry is
// given to the panel before the registry state is synchronized, and recomputing the dependencies
// also pushes the explorer's summary.
void MainWindow::sync_registry_state() { registry_link_->sync_registry_state(); }

void MainWindow::registry_attached(ChannelRegistry* registry) {
    variables_panel_->set_registry(registry);
    sync_registry_state();
}

void MainWindow::recompute_dependencies() {
    variable_commands().status().recompute();
    if (explorer_) explorer_->push_summary();
}

// Made on first use: the window's build pushes the first statuses before
// its signals are connected.
VariableCommands& MainWindow::variable_commands() {
    if (variable_commands_) return *variable_commands_;
    VariableCommandsContext context;
    context.parent = this;
    // Dereferenced at each call, so the commands follow a registry that is swapped for another.
    // There must be one whenever this runs.
    context.registry = [this]() -> ChannelRegistry& { return *registry_; };
    // This address and the next are taken once, so the model has to keep these same container
    // objects for as long as the commands live.
    context.dashboards = &model_->dashboards();
    context.instruments = &model_->instruments();
    context.panel = variables_panel_;
    context.remove_from_instrument = [this](const std::string& instrument_id, const std::string& channel_id) {
        members_->remove_from_instrument(instrument_id, channel_id);
    };
    context.rebuild_route = [this] { members_->rebuild_route(); };
    // The accessor is called when the callback runs, not here, so building these commands does not
    // build the calculated ones.
    context.refresh_calc_engines = [this] { calc_commands().refresh_engines(); };
    context.redraw_review_dependents = [this](const std::string& id) { calc_commands().redraw_review_dependents(id); };
    context.registry_attached = [this] { registry_attached(registry_.get()); };
    context.sync_registry_state = [this] { sync_registry_state(); };
    context.announce = [this] { announce_registry_change(); };
    context.mark_modified = [this] { mark_dirty(); };
    context.prompt_address_mismatch = [this](int stale, int gone, bool on_disk) {
        return elf_loading().prompt_address_mismatch(stale, gone, on_disk);
    };
    context.adopt_elf_addresses = [this](ChannelRegistry& registry) {
        return elf_loading().adopt_elf_addresses(registry);
    };
    // Without an ELF the answer is false and the loading part is not asked.
    context.elf_on_disk = [this] { return elf_ && elf_loading().reload_possible(); };

    VariableStatusContext status;
    status.dashboards = &model_->dashboards();
    status.instruments = &model_->instruments();
    // A pointer here, where the command context has a reference, so the status side can be told
    // that there is no registry.
    status.registry = [this] { return registry_.get(); };
    status.acquired_ids = [this](const DependencyReport& report, const ChannelRegistry* registry) {
        // The acquisition part resolves the ids when it exists. Before that the planner does so
        // directly, and the set folds variables that share a channel id: two planned entries for
        // one channel give one id.
        if (acquisition_) return acquisition_->resolve_acquired_ids(report, registry);
        std::set<std::string> ids;
        for (const PlannedVariable& v : AcquisitionPlanner::resolve(report, registry)) ids.insert(v.channel_id);
        return ids;
    };
    status.running = [this] { return acquisition_ && acquisition_->running(); };
    status.recorded_names = [this] { return captures_ ? capture_review().recorded_name_check() : RecordedNameCheck{}; };
    status.panel = variables_panel_;
    status.states_changed = [this](const QSet<QString>& unavailable, const QHash<QString, DependencyState>& states) {
        push_analysis_states(*this, unavailable, states);
    };
    // The member is set only after the constructor returns, so the constructor must not call
    // variable_commands(), which would start building a second object.
    variable_commands_ = new VariableCommands(std::move(context), std::move(status), this);
    return *variable_commands_;
}

// Made on first use, like the variable commands.
CalcCommands& MainWindow::calc_commands() {
    if (calc_commands_) return *calc_commands_;
    CalcCommandsContext context;
    context.parent = this;
    context.registry = [this]() -> ChannelRegistry& { return *registry_; };
    context.instruments = &model_->instruments();
    context.refresh_live_engine = [this] { session_.refresh_calc(0); };
    // Returns whether there was a source to refresh; outside a review the answer is false and the
    // review part is not called.
    context.refresh_review_engine = [this] {
        review::ReviewDataSource* source = is_reviewing() ? capture_review().data_source() : nullptr;
        if (source) source->refresh_calc();
        return source != nullptr;
    };
    context.reviewing = [this] { return is_reviewing(); };
    // The acquisition part may not exist yet, which counts as not running.
    context.running = [this] { return acquisition_ && acquisition_->running(); };
    context.redraw_live = [this](const std::string& id) { capture_folders().redraw_calc_live(id); };
    context.redraw_review_member = [this](QWidget* widget, const Channel& ch, const QString& label,
                                          const ViewStyle& style) {
        capture_review().show_recorded_member(widget, ch, label, style);
    };
    context.refresh_labels = [this](const std::string& id) { variable_commands().refresh_curves(id); };
    context.sync_registry_state = [this] { sync_registry_state(); };
    context.announce = [this] { announce_registry_change(); };
    calc_commands_ = new CalcCommands(std::move(context), this);
    return *calc_commands_;
}

// The accessors build whatever is still missing, so this works whether or not an earlier status
// push already made the commands. It needs the panel to exist.
void MainWindow::attach_variable_commands() {
    variable_commands().connect_panel(*variables_panel_);
    calc_commands().connect_panel(*variables_panel_);
}

}  // namespace kelvara::ui
