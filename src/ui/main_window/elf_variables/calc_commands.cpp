/*
 * Creates, edits and duplicates calculated variables. Panel signals and menu actions lead to the
 * same methods, which look the channel up in the registry, ask the user through a dialog where
 * input is needed, and hand the new definition to the registry. After a successful change the
 * engines are refreshed first, an edit then renews labels and curves, and syncing the registry
 * state and the announcement come last. A change the registry rejects by throwing ends in a
 * warning, and none of these steps run. The rest of the window is reached only through the
 * callbacks in the context.
 */
#include "ui/main_window/elf_variables/calc_commands.h"

#include "core/expr/typed_form.h"
#include "core/variables/channel_registry.h"
#include "shared/program/log.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/common/text_convert.h"
#include "ui/dialogs/variables/calc_variable.h"
#include "ui/main_window/command_ids.h"
#include "ui/panels/variables/variable_registry.h"

#include "ui/dialogs/common/themed_message_box.h"

namespace kelvara::ui {
namespace {

const log::Logger& calc_commands_logger() {
    static const auto log = log::get_logger("ui.main_window");
    return log;
}

}  // namespace

// Missing callbacks are replaced by ones that do nothing, so the methods can call them unchecked.
// `registry` gets no replacement and must be supplied; `instruments` and `redraw_review_member`
// may be absent, as redraw_review tests them.
CalcCommands::CalcCommands(CalcCommandsContext context, QObject* parent) : QObject(parent), ctx_(std::move(context)) {
    for (auto* f : {&ctx_.refresh_live_engine, &ctx_.sync_registry_state, &ctx_.announce}) {
        if (!*f) *f = [] {};
    }
    if (!ctx_.refresh_review_engine) ctx_.refresh_review_engine = [] { return false; };
    // With both state queries defaulting to false, an edit takes the path that redraws the live
    // curves.
    if (!ctx_.reviewing) ctx_.reviewing = [] { return false; };
    if (!ctx_.running) ctx_.running = [] { return false; };
    if (!ctx_.redraw_live) ctx_.redraw_live = [](const std::string&) {};
    if (!ctx_.refresh_labels) ctx_.refresh_labels = [](const std::string&) {};
}

void CalcCommands::warn(const QString& title, const QString& text) {
    ThemedMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, ctx_.parent);
    modal_hooks().run_dialog(box);
}

void CalcCommands::info(const QString& title, const QString& text) {
    ThemedMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, ctx_.parent);
    modal_hooks().run_dialog(box);
}

void CalcCommands::refresh_engines() {
    ctx_.refresh_live_engine();
    // The returned flag is ignored here: both engines are refreshed after every change, whether or
    // not a review is open.
    ctx_.refresh_review_engine();
}

void CalcCommands::on_new_calc() { create_calc(); }

// Seeds the dialog from the selection. Ids the registry no longer knows are skipped, and the first
// one found gives the name, so "speed" and "load" propose "speed_calc". The references are joined
// by blanks only, leaving the operators to the user.
void CalcCommands::on_new_calc_from(const QStringList& channel_ids) {
    const ChannelRegistry& registry = ctx_.registry();
    QStringList refs;
    QString seed_name;
    for (const QString& id : channel_ids) {
        const ChannelPtr ch = registry.channel(id.toStdString());
        if (!ch) continue;
        if (refs.isEmpty()) seed_name = qtext(ch->display_name()) + QStringLiteral("_calc");
        refs << qtext(pipeline::pretty_ref(ch->display_name()));
    }
    create_calc(refs.join(QLatin1Char(' ')), seed_name);
}

void CalcCommands::create_calc(const QString& seed_expression, const QString& seed_name) {
    ChannelRegistry& registry = ctx_.registry();
    if (registry.channels().empty()) {
        info(QStringLiteral("No variables"),
             QStringLiteral("Add at least one variable to the registry before creating a calculated variable."));
        return;
    }
    // The null argument stands where on_edit_calc passes the channel to change, so the dialog
    // starts without an existing definition.
    CalcVariableDialog dialog(registry, ctx_.parent, nullptr, seed_expression, seed_name);
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted || !dialog.result()) return;
    const CalcResult& result = *dialog.result();
    CalcChannelSpec spec;
    spec.name = result.name;
    spec.inputs = result.inputs;
    spec.stages = result.pipeline;
    // The registry has the last word on the definition and refuses it by throwing. Returning here
    // keeps the engines from being refreshed for a variable that was not added.
    try {
        const ChannelPtr made = registry.add_calc_channel(spec);
        calc_commands_logger().info("Created calculated variable '{}'", made->display_name());
    } catch (const std::exception& e) {
        warn(QStringLiteral("Cannot create"), QString::fromUtf8(e.what()));
        return;
    }
    refresh_engines();
    ctx_.sync_registry_state();
    ctx_.announce();
}

void CalcCommands::on_edit_calc(const QString& channel_id) {
    ChannelRegistry& registry = ctx_.registry();
    const ChannelPtr ch = registry.channel(channel_id.toStdString());
    // The id may be out of date or belong to another kind of variable; both cases end silently.
    if (!ch || !ch->is_calculated()) return;
    CalcVariableDialog dialog(registry, ctx_.parent, ch);
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted || !dialog.result()) return;
    const CalcResult& result = *dialog.result();
    CalcChannelEdit edit;
    edit.name = result.name;
    edit.inputs = result.inputs;
    edit.stages = result.pipeline;
    try {
        // The update keeps the channel's id, so whatever refers to the variable by id stays
        // attached even when its name changes.
        registry.update_calc_channel(ch->id, edit);
    } catch (const std::exception& e) {
        warn(QStringLiteral("Cannot update"), QString::fromUtf8(e.what()));
        return;
    }
    refresh_engines();
    ctx_.refresh_labels(ch->id);
    // While running, the next chunk already carries the new definition.
    if (ctx_.reviewing()) {
        redraw_review(ch->id);
    } else if (!ctx_.running()) {
        ctx_.redraw_live(ch->id);
    }
    ctx_.sync_registry_state();
    ctx_.announce();
}

void CalcCommands::redraw_review(const std::string& channel_id) {
    const ChannelPtr ch = ctx_.registry().channel(channel_id);
    if (!ch || !ctx_.instruments || !ctx_.redraw_review_member) return;
    for (const auto& [instrument_id, view] : *ctx_.instruments) {
        // Style and label are taken per instrument, as the same variable can look different in
        // each. Instruments that do not show it, or whose widget is gone, are skipped.
        const ViewStyle* style = view.record.members.find(channel_id);
        if (style && view.widget) ctx_.redraw_review_member(view.widget.data(), *ch, member_label(*ch, *style), *style);
    }
}

// Outside a review this does nothing. The variable itself is redrawn first, then the calculated
// ones that use it.
void CalcCommands::redraw_review_dependents(const std::string& channel_id) {
    if (!ctx_.reviewing()) return;
    redraw_review(channel_id);
    for (const ChannelPtr& user : ctx_.registry().calc_users(channel_id, true)) redraw_review(user->id);
}

// Tries "speed (copy)", then "speed (copy) 2", "speed (copy) 3" and so on against the exact
// display names. The loop ends because the registry holds a finite number of channels.
std::string CalcCommands::unique_copy_name(const ChannelRegistry& registry, const std::string& name) {
    const auto taken = [&registry](const std::string& candidate) {
        for (const ChannelPtr& ch : registry.channels()) {
            if (ch->display_name() == candidate) return true;
        }
        return false;
    };
    const std::string base = name + " (copy)";
    if (!taken(base)) return base;
    for (int n = 2;; ++n) {
        std::string candidate = base + " " + std::to_string(n);
        if (!taken(candidate)) return candidate;
    }
}

void CalcCommands::on_duplicate_calc(const QString& channel_id) {
    ChannelRegistry& registry = ctx_.registry();
    const ChannelPtr ch = registry.channel(channel_id.toStdString());
    if (!ch || !ch->is_calculated()) return;
    // The copy takes its definition straight from the channel without a dialog. Colour and hidden
    // state come along, so duplicating a hidden variable gives a hidden copy.
    CalcChannelSpec spec;
    spec.name = unique_copy_name(registry, ch->display_name());
    spec.inputs = ch->calc_inputs;
    spec.stages = ch->processor_chain;
    spec.color = ch->color;
    spec.hidden = ch->hidden;
    try {
        registry.add_calc_channel(spec);
    } catch (const std::exception& e) {
        warn(QStringLiteral("Cannot duplicate"), QString::fromUtf8(e.what()));
        return;
    }
    refresh_engines();
    ctx_.sync_registry_state();
    ctx_.announce();
}

// `selected` is called when an action is triggered, not here, so it sees the selection of that
// moment. The handlers capture `this`, so this object must live as long as they can be called.
// Editing needs exactly one selected variable and otherwise does nothing.
void CalcCommands::attach_commands(ActionRegistry& actions, std::function<QStringList()> selected) {
    actions.attach(QLatin1String(cmd::VAR_NEW_CALC), [this, selected] { on_new_calc_from(selected()); });
    actions.attach(QLatin1String(cmd::VAR_EDIT_CALC), [this, selected] {
        if (const QStringList ids = selected(); ids.size() == 1) on_edit_calc(ids.front());
    });
}

void CalcCommands::connect_panel(VariableRegistryPanel& panel) {
    using P = VariableRegistryPanel;
    // Unlike the handlers above, these connections are dropped by Qt as soon as the panel or this
    // object is destroyed.
    connect(&panel, &P::new_calc_requested, this, &CalcCommands::on_new_calc);
    connect(&panel, &P::new_calc_from_requested, this, &CalcCommands::on_new_calc_from);
    connect(&panel, &P::edit_calc_requested, this, &CalcCommands::on_edit_calc);
    connect(&panel, &P::duplicate_calc_requested, this, &CalcCommands::on_duplicate_calc);
}

}  // namespace kelvara::ui
