// Removing variables: delete with dependency protection, Remove Unused,
// Remove All, the one removal every other command uses, and the check of
// the variables at Start.
#include "ui/main_window/elf_variables/variable_commands.h"

#include "core/variables/channel_registry.h"
#include "shared/program/log.h"
#include "ui/common/modal_seams.h"
#include "ui/common/text_convert.h"
#include "ui/dialogs/variables/dependencies.h"
#include "ui/main_window/elf_variables/variable_status.h"

#include <QMessageBox>

#include <unordered_set>

namespace kelvara::ui {
namespace {

const log::Logger& logger() {
    static const auto log = log::get_logger("ui.main_window");
    return log;
}

// The line break stands before each name, so the result follows a heading directly and is empty
// when there are no names.
QString indented_lines(const QStringList& names) {
    QString text;
    for (const QString& name : names) text += QStringLiteral("\n  ") + name;
    return text;
}

}  // namespace

// Takes one variable off every instrument and then out of the registry, without refreshing
// anything; the caller runs after_removal() once for its whole batch. An id the registry does not
// hold is skipped, so a batch may name a variable that has gone in the meantime.
void VariableCommands::remove_quietly(const std::string& channel_id) {
    ChannelRegistry& registry = ctx_.registry();
    if (!registry.channel(channel_id)) return;
    if (ctx_.instruments && ctx_.remove_from_instrument) {
        for (const std::string& instrument_id : ctx_.instruments->keys()) ctx_.remove_from_instrument(instrument_id, channel_id);
    }
    // The registry entry goes last, so the variable can still be looked up while the instruments
    // let go of it.
    registry.remove_channel(channel_id);
}

// Called once after a batch of remove_quietly() calls. The announcement comes last, when the
// calculations and the registry state are already fresh. All three callbacks must be set, since
// calling an empty std::function throws.
void VariableCommands::after_removal() {
    ctx_.refresh_calc_engines();
    ctx_.sync_registry_state();
    ctx_.announce();
}

// The check up front keeps an unknown id from causing a refresh and an announcement for nothing.
void VariableCommands::remove_channel(const std::string& channel_id) {
    if (!ctx_.registry().channel(channel_id)) return;
    remove_quietly(channel_id);
    after_removal();
}

void VariableCommands::on_remove_all_channels() {
    ChannelRegistry& registry = ctx_.registry();
    // A copy of the list, because the loop below removes entries from the registry it came from.
    const std::vector<ChannelPtr> all = registry.channels();
    if (all.empty()) return;
    for (const ChannelPtr& ch : all) remove_quietly(ch->id);
    after_removal();
}

void VariableCommands::on_remove_unused_variables() {
    ChannelRegistry& registry = ctx_.registry();
    // Stays empty without an instrument map, and then nothing counts as plotted.
    std::unordered_set<std::string> plotted;
    if (ctx_.instruments) {
        for (const std::string& id : plotted_channel_ids(*ctx_.instruments)) plotted.insert(id);
    }
    const std::vector<std::string> unused = registry.unused_channel_ids(plotted);
    if (unused.empty()) {
        info(QStringLiteral("No unused variables"),
             QStringLiteral("Every variable is on an instrument, or is used by a calculated variable that is."));
        return;
    }
    QStringList names;
    // The ids were just taken from this registry, so the lookup is used without a null test.
    for (const std::string& id : unused) names << qtext(registry.channel(id)->display_name());
    names.sort();
    const int count = static_cast<int>(unused.size());
    const QString text = QStringLiteral("%1 variable%2 on no instrument, and used by nothing that is, will be removed:\n")
                             .arg(count)
                             .arg(count == 1 ? QString() : QStringLiteral("s")) +
                         indented_lines(names) + QStringLiteral("\n\nProceed?");
    if (!ask(QStringLiteral("Remove unused variables"), text)) return;
    for (const std::string& id : unused) remove_quietly(id);
    after_removal();
}

// Collects the selection, the calculated variables that read it and the instruments that show it,
// asks if anything beyond the selection is touched, then removes all in one batch.
void VariableCommands::on_delete_variables(const QStringList& channel_ids) {
    ChannelRegistry& registry = ctx_.registry();
    std::vector<ChannelPtr> selected;
    std::set<std::string> selected_ids;
    for (const QString& id : channel_ids) {
        const ChannelPtr ch = registry.channel(id.toStdString());
        // Unknown ids and repeats drop out here: "a", "a", "x" with no "x" in the registry leaves
        // only "a".
        if (ch && selected_ids.insert(ch->id).second) selected.push_back(ch);
    }
    if (selected.empty()) return;

    std::vector<ChannelPtr> dependents;
    std::set<std::string> dependent_ids;
    for (const ChannelPtr& ch : selected) {
        for (const ChannelPtr& user : registry.calc_users(ch->id, true)) {
            // A user that is selected itself is no dependent, and one that reads several selected
            // variables is listed once: with a and b selected and c reading both, c appears a
            // single time.
            if (!selected_ids.count(user->id) && dependent_ids.insert(user->id).second) dependents.push_back(user);
        }
    }
    const QStringList views = views_using(selected_ids);
    // Starts with the selection alone; dependents join only after the second question is
    // confirmed.
    std::vector<std::string> doomed;
    for (const ChannelPtr& ch : selected) doomed.push_back(ch->id);

    // A variable that no other reads and no instrument shows is deleted without a question.
    if (!dependents.empty() || !views.isEmpty()) {
        QStringList names;
        for (const ChannelPtr& ch : selected) names << qtext(ch->display_name());
        QStringList dependent_names;
        for (const ChannelPtr& ch : dependents) dependent_names << qtext(ch->display_name());
        dependent_names.sort();
        DeleteVariableDialog dialog(names, dependent_names, views, ctx_.parent);
        modal_hooks().run_dialog(dialog);
        const QString choice = dialog.result_choice();
        if (choice == DeleteVariableDialog::CANCEL) return;
        // With any other choice but Cancel the dependents stay in the registry and only the
        // selection is removed.
        if (choice == DeleteVariableDialog::DELETE_DEPENDENTS && !dependents.empty()) {
            const QString text = QStringLiteral("The following variables will be removed:\n") +
                                 indented_lines(names + dependent_names) + QStringLiteral("\n\nProceed?");
            if (!ask(QStringLiteral("Confirm deletion"), text)) return;
            for (const ChannelPtr& ch : dependents) doomed.push_back(ch->id);
        }
    }
    for (const std::string& id : doomed) remove_quietly(id);
    logger().info("Deleted {} variable(s)", doomed.size());
    after_removal();
}

// ---- Start -----------------------------------------------------------------------------------

bool VariableCommands::ensure_active_channels_for_start() {
    ChannelRegistry& registry = ctx_.registry();
    std::vector<std::string> recoverable;
    // Counts acquired variables without a source, while `recoverable` holds those that have one
    // but are not healthy. Of five acquired variables, two stale and one without a source give the
    // prompt 2 and 1. Sourceless variables alone do not raise the question.
    int gone = 0;
    int acquired = 0;
    for (const ChannelPtr& ch : registry.channels()) {
        // Derived variables are not sampled, so they neither count as acquired nor need an
        // address.
        if (ch->is_derived()) continue;
        ++acquired;
        if (!ch->source) {
            ++gone;
        } else if (registry.health_of(ch->id) != ChannelHealth::OK) {
            recoverable.push_back(ch->id);
        }
    }
    if (!recoverable.empty()) {
        const bool on_disk = ctx_.elf_on_disk && ctx_.elf_on_disk();
        logger().warning("Start: {} stale variable(s) vs the loaded ELF ({} with no address); elf_on_disk={}",
                         recoverable.size(), gone, on_disk ? "True" : "False");
        // Without a prompt callback the answer is Cancel, so stale addresses are not used unasked.
        const MismatchAnswer answer = ctx_.prompt_address_mismatch
                                          ? ctx_.prompt_address_mismatch(static_cast<int>(recoverable.size()), gone, on_disk)
                                          : MismatchAnswer::Cancel;
        if (answer == MismatchAnswer::Cancel) return false;
        // Keep pins the addresses of the stale variables only. The other answer adopts those of
        // the ELF, and Start stops if that fails or no callback is set.
        if (answer == MismatchAnswer::Keep) {
            registry.pin_current_addresses(recoverable);
        } else if (!ctx_.adopt_elf_addresses || !ctx_.adopt_elf_addresses(registry)) {
            return false;
        }
        // Reached only when addresses were pinned or adopted, so the dock gets the registry again
        // and the workspace counts as modified.
        ctx_.registry_attached();
        ctx_.mark_modified();
        return !registry.addresses().empty();
    }
    // One address is enough to start; variables without a source do not hold back the others.
    if (!registry.addresses().empty()) return true;
    if (acquired == 0) {
        const QString detail = registry.channels().empty() ? QStringLiteral("no variables have been added yet")
                                                           : QStringLiteral("the workspace holds only calculated variables");
        warn(QStringLiteral("Start failed"),
             QStringLiteral("There are no acquired variables to sample — %1.\n\nAdd at least one variable from the ELF "
                            "Symbols panel before starting acquisition.")
                 .arg(detail));
        return false;
    }
    // Here acquired variables exist but the registry yields no address. The number shown leaves
    // derived variables out: three acquired and two calculated read as 3.
    warn(QStringLiteral("Start failed"),
         QStringLiteral("The workspace has %1 traced variable(s), but none can be acquired because they are missing "
                        "from the loaded firmware ELF.\n\nLoad the ELF that matches the running firmware (Ctrl+O) so "
                        "their addresses can be resolved. If the firmware renamed them, right-click a variable → "
                        "Change symbol… to point it at its new name without losing its plots or the calculations "
                        "that read it.")
             .arg(acquired));
    return false;
}

}  // namespace kelvara::ui
