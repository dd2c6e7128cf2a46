// The main window's side of the variable panels: symbols entered into the
// registry from the ELF Symbols dock, renames from the Variables dock, and
// the registry state both docks show.
#include "ui/main_window/main_window.h"

#include "ui/main_window/analysis_link.h"
#include "shared/errors.h"
#include "shared/log.h"
#include "core/acquisition_planner.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "services/review/capture_loader.h"
#include "ui/main_window/acquisition_control.h"
#include "ui/main_window/calc_commands.h"
#include "ui/main_window/capture_folders.h"
#include "ui/main_window/capture_review.h"
#include "ui/main_window/explorer_link.h"
#include "ui/main_window/variable_commands.h"
#include "ui/main_window/variable_status.h"
#include "ui/modal_seams.h"
#include "ui/panels/channel_browser.h"
#include "ui/panels/variable_registry.h"

#include <QMessageBox>

#include <unordered_set>

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.main_window");

// The names of the registry's acquired variables: what the ELF Symbols dock
// marks as already entered.
QSet<QString> imported_names(const ChannelRegistry& registry) {
    QSet<QString> names;
    for (const ChannelPtr& channel : registry.channels()) {
        if (!channel->is_derived()) names.insert(QString::fromStdString(channel->qualified_name));
    }
    return names;
}
}  // namespace

void MainWindow::on_registry_changed(int core_id) {
    if (core_id != registry_->core_id()) return;
    recompute_dependencies();
    symbol_panel_->set_imported(imported_names(*registry_));
}

bool MainWindow::require_elf() {
    const auto symbols = registry_->symbols();
    if (symbols && !symbols->empty()) return true;
    QMessageBox box(QMessageBox::Information, QStringLiteral("No ELF loaded"),
                    QStringLiteral("Load an ELF before adding variables to the registry."), QMessageBox::Ok, this);
    modal_hooks().run_dialog(box);
    return false;
}

void MainWindow::on_add_to_registry(const QStringList& names) {
    if (!require_elf()) return;
    QSet<QString> present = imported_names(*registry_);
    int added = 0;
    int skipped = 0;
    for (const QString& name : names) {
        if (present.contains(name)) {
            ++skipped;
            continue;
        }
        try {
            registry_->add_channel(name.toStdString());
            present.insert(name);
            ++added;
        } catch (const LookupError&) {
            log.warning("Symbol not found in ELF: {}", name.toStdString());
        }
    }
    log.info("Added {} variable(s) to the registry ({} already present)", added, skipped);
    if (added > 0) announce_registry_change();
}

void MainWindow::on_rename_channel(const QString& channel_id, const QString& text) {
    const std::string id = channel_id.toStdString();
    const ChannelPtr channel = registry_->channel(id);
    if (!channel) return;
    const std::string trimmed = text.trimmed().toStdString();
    const std::string& qualified = channel->qualified_name;
    const auto slash = qualified.rfind('/');
    const std::string default_name = slash == std::string::npos ? qualified : qualified.substr(slash + 1);
    ChannelEdit edit;
    edit.alias = trimmed == default_name ? std::string() : trimmed;
    const ChannelPtr renamed = registry_->edit_channel(id, edit);
    // Every instrument showing the variable takes the new label, unless it
    // names the member itself.
    for (const auto& [instrument_id, view] : model_->instruments()) {
        const ViewStyle* style = view.record.members.find(id);
        auto* widget = dynamic_cast<InstrumentWidget*>(view.widget.data());
        if (style && widget) widget->update_channel(channel_id, member_label(*renamed, *style), *style);
    }
    announce_registry_change();
}

void MainWindow::on_reset_channel_names(const QStringList& channel_ids) {
    for (const QString& id : channel_ids) on_rename_channel(id, QString());
}

void MainWindow::sync_registry_state() {
    std::vector<InstrumentEntry> entries;
    QSet<QString> used;
    for (const auto& [id, view] : model_->instruments()) {
        const Dashboard* dashboard = model_->dashboard(view.record.dashboard_id);
        entries.push_back(InstrumentEntry{QString::fromStdString(id),
                                          dashboard ? QString::fromStdString(dashboard->name) : QString(),
                                          QString::fromStdString(view.record.title)});
        for (const auto& [channel_id, style] : view.record.members) used.insert(QString::fromStdString(channel_id));
    }
    symbol_panel_->set_instruments(entries);
    variables_panel_->set_instruments(std::move(entries));
    symbol_panel_->set_imported(imported_names(*registry_));
    variables_panel_->set_used(used);
    recompute_dependencies();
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
    context.registry = [this]() -> ChannelRegistry& { return *registry_; };
    context.dashboards = &model_->dashboards();
    context.instruments = &model_->instruments();
    context.panel = variables_panel_;
    context.remove_from_instrument = [this](const std::string& instrument_id, const std::string& channel_id) {
        members_->remove_from_instrument(instrument_id, channel_id);
    };
    context.rebuild_route = [this] { members_->rebuild_route(); };
    context.refresh_calc_engines = [this] { calc_commands().refresh_engines(); };
    context.redraw_review_dependents = [this](const std::string& id) { calc_commands().redraw_review_dependents(id); };
    context.registry_attached = [this] { registry_attached(registry_.get()); };
    context.sync_registry_state = [this] { sync_registry_state(); };
    context.announce = [this] { announce_registry_change(); };
    context.mark_modified = [this] { mark_dirty(); };
    context.prompt_address_mismatch = [this](int stale, int gone, bool on_disk) {
        return elf_loading_->prompt_address_mismatch(stale, gone, on_disk);
    };
    context.adopt_elf_addresses = [this](ChannelRegistry& registry) {
        return elf_loading_->adopt_elf_addresses(registry);
    };
    context.elf_on_disk = [this] { return elf_reload_possible(); };

    VariableStatusContext status;
    status.dashboards = &model_->dashboards();
    status.instruments = &model_->instruments();
    status.registry = [this] { return registry_.get(); };
    status.acquired_ids = [this](const DependencyReport& report, const ChannelRegistry* registry) {
        if (acquisition_) return acquisition_->resolve_acquired_ids(report, registry);
        std::set<std::string> ids;
        for (const PlannedVariable& v : AcquisitionPlanner::resolve(report, registry)) ids.insert(v.channel_id);
        return ids;
    };
    status.running = [this] { return acquisition_ && acquisition_->running(); };
    status.recorded_names = [this] { return review_ ? review_->recorded_name_check() : RecordedNameCheck{}; };
    status.panel = variables_panel_;
    status.states_changed = [this](const QSet<QString>& unavailable, const QHash<QString, DependencyState>& states) {
        push_analysis_states(*this, unavailable, states);
    };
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
    context.refresh_review_engine = [this] {
        review::ReviewDataSource* source = review_ && review_->is_reviewing() ? review_->data_source() : nullptr;
        if (source) source->refresh_calc();
        return source != nullptr;
    };
    context.reviewing = [this] { return is_reviewing(); };
    context.running = [this] { return acquisition_ && acquisition_->running(); };
    context.redraw_live = [this](const std::string& id) { capture_folders_->redraw_calc_live(id); };
    context.redraw_review_member = [this](QWidget* widget, const Channel& ch, const QString& label,
                                          const ViewStyle& style) {
        review_->show_recorded_member(widget, ch, label, style);
    };
    context.refresh_labels = [this](const std::string& id) { variable_commands().refresh_curves(id); };
    context.sync_registry_state = [this] { sync_registry_state(); };
    context.announce = [this] { announce_registry_change(); };
    calc_commands_ = new CalcCommands(std::move(context), this);
    return *calc_commands_;
}

void MainWindow::attach_variable_commands() {
    VariableCommands* commands = &variable_commands();
    VariableRegistryPanel* panel = variables_panel_;
    connect(panel, &VariableRegistryPanel::delete_requested, commands, &VariableCommands::on_delete_variables);
    connect(panel, &VariableRegistryPanel::remove_all_requested, commands, &VariableCommands::on_remove_all_channels);
    connect(panel, &VariableRegistryPanel::remove_unused_requested, commands,
            &VariableCommands::on_remove_unused_variables);
    connect(panel, &VariableRegistryPanel::new_memory_variable_requested, commands,
            &VariableCommands::on_new_memory_variable);
    connect(panel, &VariableRegistryPanel::edit_memory_variable_requested, commands,
            &VariableCommands::on_edit_memory_variable);
    connect(panel, &VariableRegistryPanel::reassign_variable_requested, commands,
            &VariableCommands::on_reassign_variable);
    connect(panel, &VariableRegistryPanel::edit_value_aliases_requested, commands,
            &VariableCommands::on_edit_value_aliases);
    connect(panel, &VariableRegistryPanel::show_dependencies_requested, commands,
            &VariableCommands::on_show_dependencies);
    connect(panel, &VariableRegistryPanel::toggle_active_requested, commands,
            &VariableCommands::on_toggle_variable_active);
    CalcCommands* calcs = &calc_commands();
    connect(panel, &VariableRegistryPanel::new_calc_requested, calcs, &CalcCommands::on_new_calc);
    connect(panel, &VariableRegistryPanel::new_calc_from_requested, calcs, &CalcCommands::on_new_calc_from);
    connect(panel, &VariableRegistryPanel::edit_calc_requested, calcs, &CalcCommands::on_edit_calc);
    connect(panel, &VariableRegistryPanel::duplicate_calc_requested, calcs, &CalcCommands::on_duplicate_calc);
    connect(panel, &VariableRegistryPanel::new_constant_requested, commands, &VariableCommands::on_new_constant);
    connect(panel, &VariableRegistryPanel::edit_constant_requested, commands, &VariableCommands::on_edit_constant);
}

}  // namespace kelvara::ui
