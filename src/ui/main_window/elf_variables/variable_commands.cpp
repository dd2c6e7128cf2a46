// The variable editors' commands: described-by-address variables,
// constants, Change Symbol, value aliases, activation from the Status
// column and the dependencies inspector.
#include "ui/main_window/elf_variables/variable_commands.h"

#include "core/variables/channel_registry.h"
#include "core/variables/memory_variable_form.h"
#include "shared/program/log.h"
#include "shared/text/number_format.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dialogs/variables/constant_variable.h"
#include "ui/dialogs/variables/dependencies.h"
#include "ui/dialogs/variables/memory_variable.h"
#include "ui/dialogs/variables/reassign_variable.h"
#include "ui/dialogs/variables/value_aliases.h"
#include "ui/main_window/command_ids.h"
#include "ui/main_window/elf_variables/variable_status.h"
#include "ui/panels/variables/variable_registry.h"
#include "ui/theme/indicators.h"

#include "ui/dialogs/common/themed_message_box.h"

#include <algorithm>

namespace kelvara::ui {
namespace {

const log::Logger& variable_commands_logger() {
    static const auto log = log::get_logger("ui.main_window");
    return log;
}

// Display names in sorted order, so a list does not depend on the registry's order. Two variables
// with the same display name both stay in it.
QStringList sorted_names(const std::vector<ChannelPtr>& channels) {
    QStringList names;
    for (const ChannelPtr& channel : channels) names << qtext(channel->display_name());
    names.sort();
    return names;
}

}  // namespace

// Replaces each unset plain callback with an empty function, so that the handlers below can call
// them without a test. redraw_review_dependents is not among them, which is why it is tested at
// every use.
VariableCommands::VariableCommands(VariableCommandsContext context, VariableStatusContext status, QObject* parent)
    : QObject(parent), ctx_(std::move(context)), status_(std::make_unique<VariableStatus>(std::move(status))) {
    auto fill = [](std::function<void()>& f) {
        if (!f) f = [] {};
    };
    // The list holds pointers to members of one type, so just callbacks without arguments or
    // result can join it.
    for (auto* f : {&ctx_.rebuild_route, &ctx_.refresh_calc_engines, &ctx_.registry_attached, &ctx_.sync_registry_state,
                    &ctx_.announce, &ctx_.mark_modified}) {
        fill(*f);
    }
}

// Defined here because destroying the unique_ptr needs the complete VariableStatus type, which
// this file includes.
VariableCommands::~VariableCommands() = default;

// Sets the function that on_new_memory_variable hands to add_memory_channels. Editing an existing
// variable goes through the registry's own update and does not use it.
void VariableCommands::set_memory_creator(
    std::function<std::shared_ptr<const Channel>(ChannelRegistry&, const MemoryChannelSpec&)> create) {
    create_memory_ = std::move(create);
}

// Looks the id up in the registry current at the time of the call. Callers test the result, since
// an id from a panel or a command may no longer be known.
ChannelPtr VariableCommands::channel(const QString& channel_id) const {
    return ctx_.registry().channel(channel_id.toStdString());
}

void VariableCommands::info(const QString& title, const QString& text) {
    ThemedMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, ctx_.parent);
    modal_hooks().run_dialog(box);
}

void VariableCommands::warn(const QString& title, const QString& text) {
    ThemedMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, ctx_.parent);
    modal_hooks().run_dialog(box);
}

bool VariableCommands::ask(const QString& title, const QString& text) {
    ThemedMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, ctx_.parent);
    // Return answers No, so the action asked about needs a deliberate Yes; closing the box also
    // gives false.
    box.setDefaultButton(QMessageBox::No);
    modal_hooks().run_dialog(box);
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

// Every instrument showing the variable takes its label again.
void VariableCommands::refresh_curves(const std::string& channel_id) {
    // The variable is looked up again instead of being passed in, so this has to run after the
    // registry edit for the label to carry the new definition.
    const ChannelPtr ch = ctx_.registry().channel(channel_id);
    if (!ch || !ctx_.instruments) return;
    for (const auto& [instrument_id, view] : *ctx_.instruments) {
        // Takes in just the instruments that hold the variable as a member and have a live
        // InstrumentWidget. The member's own style is passed along, so its settings survive the
        // relabelling.
        const ViewStyle* style = view.record.members.find(channel_id);
        auto* widget = dynamic_cast<InstrumentWidget*>(view.widget.data());
        if (style && widget) widget->update_channel(qtext(channel_id), member_label(*ch, *style), *style);
    }
}

// A variable read from elsewhere keeps its id: routes, calculated
// variables and curve labels follow the new definition.
void VariableCommands::after_redefinition(const std::string& channel_id) {
    ctx_.rebuild_route();
    ctx_.refresh_calc_engines();
    refresh_curves(channel_id);
    // Under review the curve is the capture's recording of what the variable
    // reads now (and so are the calculated variables that use it).
    if (ctx_.redraw_review_dependents) ctx_.redraw_review_dependents(channel_id);
    ctx_.registry_attached();
    ctx_.announce();
    ctx_.mark_modified();
}

// ---- described by address ----------------------------------------------------------

void VariableCommands::on_new_memory_variable() {
    ChannelRegistry& registry = ctx_.registry();
    MemoryVariableDialog dialog(registry, ctx_.parent);
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return;
    const std::vector<MemoryChannelSpec> specs = dialog.result();
    std::vector<ChannelPtr> created;
    try {
        created = add_memory_channels(registry, specs, create_memory_);
    } catch (const std::exception& e) {
        warn(QStringLiteral("Cannot create"), QString::fromUtf8(e.what()));
        return;
    }
    std::string listed;
    // The log line names at most eight variables with their addresses. Ten created give eight
    // entries and an ellipsis, while the count in the message still says ten.
    for (std::size_t i = 0; i < created.size() && i < 8; ++i) {
        if (i) listed += ", ";
        listed += created[i]->qualified_name + " @ " + address_text(created[i]->source->read_address);
    }
    if (created.size() > 8) listed += "\u2026";
    variable_commands_logger().info("Created {} user-defined variable(s): {}", created.size(), listed);
    ctx_.registry_attached();
    ctx_.announce();
    ctx_.mark_modified();
}

// Opens the same dialog as creation, this time given the variable to edit. Variables that are not
// user-defined are turned away, because on_reassign_variable is the way to change their source.
void VariableCommands::on_edit_memory_variable(const QString& channel_id) {
    const ChannelPtr ch = channel(channel_id);
    if (!ch || !ch->user_defined) return;
    ChannelRegistry& registry = ctx_.registry();
    MemoryVariableDialog dialog(registry, ctx_.parent, ch);
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return;
    const std::vector<MemoryChannelSpec> specs = dialog.result();
    // The dialog returns a list because creation can describe several variables. An edit concerns
    // one, so the first is used and an empty list ends the edit.
    if (specs.empty()) return;
    const MemoryChannelSpec& spec = specs.front();
    MemoryChannelEdit edit;
    edit.name = spec.name;
    edit.address = spec.address;
    edit.size_bytes = spec.size_bytes;
    edit.type = spec.type;
    edit.bitfield = spec.bitfield;
    try {
        // The variable is updated under its existing id, so instruments and calculated variables
        // that refer to it stay connected and just need the refresh below.
        registry.update_memory_channel(ch->id, edit);
    } catch (const std::exception& e) {
        warn(QStringLiteral("Cannot update"), QString::fromUtf8(e.what()));
        return;
    }
    after_redefinition(ch->id);
}

// Picks the editor that fits the variable: the address form for a user-defined one, Change Symbol
// for one read from an ELF symbol. It does nothing unless exactly one variable is selected, nor
// for a derived one, which has no source of its own to edit.
void VariableCommands::on_menu_edit_source(const QStringList& selection) {
    if (selection.size() != 1) return;
    const ChannelPtr ch = channel(selection.front());
    if (!ch || ch->is_derived()) return;
    if (ch->user_defined) {
        on_edit_memory_variable(selection.front());
    } else {
        on_reassign_variable(selection.front());
    }
}

// ---- Change Symbol --------------------------------------------------------------------

void VariableCommands::on_reassign_variable(const QString& channel_id) {
    const ChannelPtr ch = channel(channel_id);
    // Repeats the tests of on_menu_edit_source because the panel's signal reaches this method
    // directly.
    if (!ch || ch->is_derived() || ch->user_defined) return;
    ChannelRegistry& registry = ctx_.registry();
    ReassignVariableDialog dialog(&registry, ch, ctx_.parent);
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return;
    const std::string chosen = dialog.result().toStdString();
    // Choosing the symbol the variable already reads counts as no change; going on would rebuild
    // the route and mark the workspace as modified for nothing.
    if (chosen.empty() || chosen == ch->qualified_name) return;
    try {
        // The id stays the same while the symbol behind it changes. If the registry refuses, the
        // warning is shown and no follow-up work runs.
        registry.repoint_channel(ch->id, chosen);
    } catch (const std::exception& e) {
        warn(QStringLiteral("Cannot change symbol"), QString::fromUtf8(e.what()));
        return;
    }
    variable_commands_logger().info("Variable '{}' now reads {}", ch->display_name(), chosen);
    after_redefinition(ch->id);
}

// ---- value aliases -------------------------------------------------------------------------

void VariableCommands::on_edit_value_aliases(const QString& channel_id) {
    const ChannelPtr ch = channel(channel_id);
    if (!ch) return;
    ValueAliasDialog dialog(ch, ctx_.parent);
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return;
    ChannelEdit edit;
    edit.value_aliases = dialog.result();
    const ChannelPtr edited = ctx_.registry().edit_channel(ch->id, edit);
    // The names are taken from the edited variable and not from the dialog, because the effective
    // aliases are what the widgets should show and need not equal what was typed.
    const ValueAliases effective = edited->effective_value_aliases();
    const std::map<std::int64_t, std::string> names(effective.begin(), effective.end());
    if (ctx_.instruments) {
        for (const auto& [instrument_id, view] : *ctx_.instruments) {
            auto* widget = dynamic_cast<InstrumentWidget*>(view.widget.data());
            // capability gives null for a widget that does not take value aliases, and such
            // widgets are skipped.
            auto* target = widget ? capability<ValueAliasTarget>(*widget) : nullptr;
            // Either test is enough: the instrument's record may list the variable as a member, or
            // the widget itself may report its id.
            const bool member =
                view.record.members.contains(ch->id) || (widget && widget->channel_ids().contains(channel_id));
            if (target && member) target->set_value_aliases(channel_id, names);
        }
    }
    ctx_.sync_registry_state();
    ctx_.announce();
    ctx_.mark_modified();
}

// ---- constants -------------------------------------------------------------------------------

void VariableCommands::on_new_constant() {
    ChannelRegistry& registry = ctx_.registry();
    ConstantVariableDialog dialog(&registry, ctx_.parent);
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return;
    const auto [name, value] = dialog.result();
    try {
        // The dialog's answer still has to be accepted by the registry. If it throws, the warning
        // is shown and nothing after this runs.
        registry.add_constant_channel(name.toStdString(), value);
    } catch (const std::exception& e) {
        warn(QStringLiteral("Cannot create"), QString::fromUtf8(e.what()));
        return;
    }
    // Calculated variables may use constants, so their engines are refreshed. Unlike
    // constant_changed there is no curve to relabel, since no instrument shows a constant that was
    // just created.
    ctx_.refresh_calc_engines();
    ctx_.sync_registry_state();
    ctx_.announce();
}

void VariableCommands::on_edit_constant(const QString& channel_id) {
    const ChannelPtr ch = channel(channel_id);
    // Anything but a constant is ignored, so the update below is not reached for a variable that
    // is read from the target or calculated.
    if (!ch || !ch->is_constant()) return;
    ChannelRegistry& registry = ctx_.registry();
    ConstantVariableDialog dialog(&registry, ctx_.parent, ch);
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return;
    const auto [name, value] = dialog.result();
    try {
        registry.update_constant_channel(ch->id, name.toStdString(), value);
    } catch (const std::exception& e) {
        warn(QStringLiteral("Cannot update"), QString::fromUtf8(e.what()));
        return;
    }
    constant_changed(ch->id);
}

// Passes a constant's new name or value on to whatever depends on it: calculated variables, the
// labels on instruments and, where the callback is set, the curves under review. The route is not
// rebuilt, unlike in after_redefinition, because a constant is not acquired.
void VariableCommands::constant_changed(const std::string& channel_id) {
    ctx_.refresh_calc_engines();
    refresh_curves(channel_id);
    if (ctx_.redraw_review_dependents) ctx_.redraw_review_dependents(channel_id);
    ctx_.sync_registry_state();
    ctx_.announce();
}

// ---- activation from the Status column ---------------------------------------------------------

void VariableCommands::on_toggle_variable_active(const QString& channel_id) {
    const ChannelPtr ch = channel(channel_id);
    if (!ch) return;
    const QString name = qtext(ch->display_name());
    if (ch->is_constant()) {
        info(QStringLiteral("Constant"),
             QStringLiteral("'%1' is a constant (%2). It is not acquired, so it has no Active state — it is always "
                            "available.")
                 .arg(name, qtext(format_number(ch->constant_value))));
        return;
    }
    if (ch->is_calculated()) {
        // There may be no evaluated state for the variable, in which case the text says "unknown".
        // A reason is added on its own line if there is one.
        const auto state = status_->calc_state(ch->id);
        QString text = QStringLiteral("'%1' is a calculated variable. Its status is evaluated automatically from its "
                                      "dependencies and cannot be changed manually.\n\nCurrent status: ")
                           .arg(name);
        text += state ? calc_status_label(state->status) : QStringLiteral("unknown");
        if (state && !state->reason.empty()) text += QStringLiteral("\n") + qtext(state->reason);
        info(QStringLiteral("Calculated variable"), text);
        return;
    }
    const DependencyReport* report = status_->last_report();
    // The refusal depends on the last dependency report. If none has been made yet, the toggle
    // goes ahead.
    if (report && report->problems.count(ch->id)) {
        std::string reason = report->problem_reason(ch->id);
        // Keeps the message complete when the report gives no reason text.
        if (reason.empty()) reason = "the variable has an error";
        warn(QStringLiteral("Cannot change state"),
             QStringLiteral("'%1' cannot be activated or deactivated because it is in an error state:\n\n%2\n\nFix the "
                            "underlying problem first.")
                 .arg(name, qtext(reason)));
        return;
    }
    ChannelEdit edit;
    // The edit carries the active flag and leaves the variable's other fields unset.
    edit.active = !ch->active;
    ctx_.registry().edit_channel(ch->id, edit);
    // ch was fetched before the edit and still holds the old flag, so a variable that was active
    // is logged as deactivated.
    variable_commands_logger().info("Variable {}: {}", ch->active ? "deactivated" : "activated", ch->display_name());
    // Runs after the edit so that the dependency report takes the new state into account.
    status_->recompute();
    ctx_.mark_modified();
}

// ---- dependencies inspector -------------------------------------------------------------------

void VariableCommands::on_show_dependencies(const QString& channel_id) {
    const ChannelPtr ch = channel(channel_id);
    if (!ch) return;
    ChannelRegistry& registry = ctx_.registry();
    DependencyFacts facts;
    facts.variable_name = qtext(ch->display_name());
    facts.calc_users = sorted_names(registry.calc_users(ch->id, false));
    facts.views_using = views_using({ch->id});
    // Inputs and a calculation status exist for calculated variables alone; for others these facts
    // keep their defaults.
    if (ch->is_calculated()) {
        QStringList inputs;
        for (const std::string& input : ch->calc_inputs) {
            const ChannelPtr in = registry.channel(input);
            // An input the registry no longer holds keeps its place in the list as "(missing
            // input)", so a broken formula can be recognised.
            inputs << (in ? qtext(in->display_name()) : QStringLiteral("(missing input)"));
        }
        facts.inputs = inputs;
        const CalcDiagnosis diagnosis = registry.calc_status(ch->id);
        facts.status = std::make_pair(qtext(diagnosis.status), qtext(diagnosis.reason));
    }
    // Reuses the last report and computes one if there is none. The result is tested again below,
    // since a recompute is not taken to guarantee a report.
    if (!status_->last_report()) status_->recompute();
    if (const DependencyReport* report = status_->last_report()) {
        facts.required = report->required.count(ch->id) > 0;
        QStringList required_by;
        if (const auto* sources = report->sources.find(ch->id)) {
            for (const DependencySource& source : *sources) {
                QString text;
                // A source tied to neither a dashboard nor an instrument has just its reason to
                // show. Otherwise instrument "Speed" on dashboard "Drive" reads "Drive ▸ Speed",
                // with the reason in brackets when the variable is needed indirectly.
                if (source.dashboard_id.empty() && source.instrument_id.empty()) {
                    text = qtext(source.reason);
                } else {
                    text = qtext(source.dashboard_name) + QStringLiteral(" ▸ ") + qtext(source.instrument_title);
                    if (!source.direct) text += QStringLiteral("  (") + qtext(source.reason) + QStringLiteral(")");
                }
                // Different sources can produce the same text; it is listed once, in the order of
                // the report.
                if (!required_by.contains(text)) required_by << text;
            }
        }
        facts.required_by = required_by;
    }
    DependenciesDialog dialog(facts, ctx_.parent);
    modal_hooks().run_dialog(dialog);
}

// Lists the instruments that have at least one of the ids as a member, as "dashboard ▸ title".
// Entries with the same text are merged, so two instruments with one title on the same dashboard
// appear as one line. Without an instrument collection the list is empty.
QStringList VariableCommands::views_using(const std::set<std::string>& ids) const {
    QStringList texts;
    if (!ctx_.instruments) return texts;
    for (const auto& [instrument_id, view] : *ctx_.instruments) {
        bool shows = false;
        for (const std::string& id : ids) shows = shows || view.record.members.contains(id);
        if (!shows) continue;
        const Dashboard* dashboard = ctx_.dashboards ? ctx_.dashboards->find(view.record.dashboard_id) : nullptr;
        const QString text = (dashboard ? qtext(dashboard->name) : QStringLiteral("(no dashboard)")) +
                             QStringLiteral(" ▸ ") + qtext(view.record.title);
        if (!texts.contains(text)) texts << text;
    }
    texts.sort();
    return texts;
}

void VariableCommands::attach_commands(ActionRegistry& actions) {
    // Reads the selection when a command runs, not when it is attached. Without a panel it is
    // empty, so commands that need a selection do nothing.
    const auto selection = [this] { return ctx_.panel ? ctx_.panel->selected_ids() : QStringList(); };
    // Wraps a command that works on a single variable so that it runs when exactly one is
    // selected, and otherwise does nothing. The inner function holds copies of selection and
    // command, because both locals are gone when the action is triggered later.
    const auto only = [selection](auto command) {
        return [selection, command] {
            if (const QStringList ids = selection(); ids.size() == 1) command(ids.front());
        };
    };
    actions.attach(QLatin1String(cmd::VAR_NEW_MEMORY), [this] { on_new_memory_variable(); });
    actions.attach(QLatin1String(cmd::VAR_NEW_CONSTANT), [this] { on_new_constant(); });
    // Passes the whole selection, since on_menu_edit_source checks its size itself.
    actions.attach(QLatin1String(cmd::VAR_EDIT_SOURCE), [this, selection] { on_menu_edit_source(selection()); });
    actions.attach(QLatin1String(cmd::VAR_EDIT_CONSTANT), only([this](const QString& v) { on_edit_constant(v); }));
    actions.attach(QLatin1String(cmd::VAR_EDIT_VALUE_ALIASES),
                   only([this](const QString& v) { on_edit_value_aliases(v); }));
    actions.attach(QLatin1String(cmd::VAR_DEPENDENCIES), only([this](const QString& v) { on_show_dependencies(v); }));
    actions.attach(QLatin1String(cmd::VAR_DELETE), [this, selection] {
        // The test keeps an empty selection from reaching the delete handler.
        if (const QStringList ids = selection(); !ids.isEmpty()) on_delete_variables(ids);
    });
    actions.attach(QLatin1String(cmd::VAR_REMOVE_UNUSED), [this] { on_remove_unused_variables(); });
}

// Routes the panel's requests to the same handlers the commands use, so the tests inside those
// handlers have to hold for both ways in. The signals carry their own ids, while the commands read
// the selection of ctx_.panel. With this object as the receiver, Qt drops the connections when
// either side is destroyed.
void VariableCommands::connect_panel(VariableRegistryPanel& panel) {
    using P = VariableRegistryPanel;
    connect(&panel, &P::delete_requested, this, &VariableCommands::on_delete_variables);
    connect(&panel, &P::remove_all_requested, this, &VariableCommands::on_remove_all_channels);
    connect(&panel, &P::remove_unused_requested, this, &VariableCommands::on_remove_unused_variables);
    connect(&panel, &P::new_memory_variable_requested, this, &VariableCommands::on_new_memory_variable);
    connect(&panel, &P::edit_memory_variable_requested, this, &VariableCommands::on_edit_memory_variable);
    connect(&panel, &P::reassign_variable_requested, this, &VariableCommands::on_reassign_variable);
    connect(&panel, &P::edit_value_aliases_requested, this, &VariableCommands::on_edit_value_aliases);
    connect(&panel, &P::show_dependencies_requested, this, &VariableCommands::on_show_dependencies);
    connect(&panel, &P::toggle_active_requested, this, &VariableCommands::on_toggle_variable_active);
    connect(&panel, &P::new_constant_requested, this, &VariableCommands::on_new_constant);
    connect(&panel, &P::edit_constant_requested, this, &VariableCommands::on_edit_constant);
}

}  // namespace kelvara::ui
