/*
 * Works out whether each variable will be acquired or calculated, and passes the result to the
 * Variables dock and the instruments. recompute() builds a dependency report from the dashboards,
 * instruments and registry, derives the acquired and unavailable sets from it, and turns these
 * into an icon state and tooltip per variable. Calculated variables are judged through
 * calc_source_status(), which reads the stored report and acquired set, so both must be in place
 * before evaluate_calcs() runs. Each report is also compared with the one before, so that the log
 * tells what changed.
 */
#include "ui/main_window/elf_variables/variable_status.h"

#include "core/variables/channel_registry.h"
#include "shared/program/log.h"
#include "ui/app/app_settings.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/panels/variables/variable_registry.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace kelvara::ui {
namespace {

const log::Logger& variable_status_logger() {
    static const auto log = log::get_logger("ui.main_window");
    return log;
}

}  // namespace

// Gives the first cause that applies, so the order of the tests matters. A reported problem comes
// before everything, even when `acquired` is true.
QString acquired_status_tooltip(const Channel& channel, const DependencyReport& report, bool acquired, bool running) {
    if (report.problems.count(channel.id)) {
        QString text = QStringLiteral("Problem — cannot be acquired. Click for details.");
        const std::string reason = report.problem_reason(channel.id);
        if (!reason.empty()) text += QStringLiteral("\n") + QString::fromStdString(reason);
        return text;
    }
    if (acquired) {
        return (running ? QStringLiteral("Acquired — being read from the target")
                        : QStringLiteral("Will be acquired — included in the next acquisition")) +
               QStringLiteral("\nClick to deactivate this variable.");
    }
    // Only one cause is named: a variable that is both deactivated and hidden reads as
    // deactivated, and activating it then brings up the next cause.
    QString reason;
    if (!channel.active) {
        reason = QStringLiteral("the variable is deactivated");
    } else if (!report.required.count(channel.id)) {
        // With scope ALL, use by an instrument plays no part, so the text names the registry
        // instead.
        reason = report.scope == AcquisitionScope::ALL
                     ? QStringLiteral("it is not in the registry")
                     : QStringLiteral("it is not used by any active instrument in an active dashboard");
    } else if (!channel.visible) {
        reason = QStringLiteral("the variable is hidden from acquisition");
    } else if (running) {
        // By now the variable is active, required and visible, so a running acquisition must have
        // been planned without it. When nothing is running, the address is the cause left.
        reason = QStringLiteral("the running acquisition was planned before it was required — restart acquisition "
                                "to include it");
    } else {
        reason = QStringLiteral("its address could not be resolved from the ELF.\nRight-click → Change symbol… to "
                                "point it at one the ELF does declare, keeping its name, style and instruments");
    }
    // The hint follows the active flag, not the acquired state: a hidden but active variable still
    // offers to deactivate.
    return QStringLiteral("Not acquired — ") + reason + QStringLiteral(".\n") +
           (channel.active ? QStringLiteral("Click to deactivate") : QStringLiteral("Click to activate")) +
           QStringLiteral(" this variable.");
}

// The texts for each status end without a full stop, because the shared line after the switch
// begins with one. The evaluator's reason, if there is one, goes last on its own line.
QString calc_status_tooltip(const CalcStatusResult& result) {
    QString text;
    switch (result.status) {
        case CalcStatus::Ready: text = QStringLiteral("Ready — will be calculated (every variable it needs is acquired)"); break;
        case CalcStatus::Waiting:
            text = QStringLiteral("Waiting — will not be calculated until every variable it needs is acquired");
            break;
        case CalcStatus::Error: text = QStringLiteral("Error — cannot be calculated"); break;
    }
    text += QStringLiteral(".\nStatus is evaluated automatically.");
    if (!result.reason.empty()) text += QStringLiteral("\n") + QString::fromStdString(result.reason);
    return text;
}

VariableStatus::VariableStatus(VariableStatusContext context) : ctx_(std::move(context)) {}

VariableStatus::~VariableStatus() = default;

// Rebuilds everything from the context and keeps the report and both sets for later queries. A
// null registry still yields a report, but no states for single variables.
void VariableStatus::recompute() {
    ChannelRegistry* registry = ctx_.registry ? ctx_.registry() : nullptr;
    std::vector<Dashboard> dashboards;
    if (ctx_.dashboards) {
        for (const auto& [id, dashboard] : *ctx_.dashboards) dashboards.push_back(dashboard);
    }
    std::vector<Instrument> instruments;
    if (ctx_.instruments) {
        for (const auto& [id, view] : *ctx_.instruments) instruments.push_back(view.record);
    }
    const AcquisitionScope scope = acquisition_scope_from_value(app_settings::acquisition_scope().toStdString());
    DependencyReport report = DependencyManager().compute(dashboards, instruments, registry, scope);
    // Must run before report_ is replaced, since it compares the new report with the stored one.
    log_changes(report, registry);
    report_ = std::move(report);

    // Needs the new report, so it follows the move. Without the callback the set is empty and
    // nothing counts as acquired.
    acquired_ = ctx_.acquired_ids ? ctx_.acquired_ids(*report_, registry) : std::set<std::string>{};
    const RecordedNameCheck recorded = ctx_.recorded_names ? ctx_.recorded_names() : RecordedNameCheck{};
    if (registry) {
        const ChannelMap channels = registry->channel_map();
        unavailable_ = resolve_unavailable(report_->problems, &channels, recorded);
    } else {
        unavailable_ = resolve_unavailable(report_->problems, nullptr);
    }

    QHash<QString, DependencyState> states;
    if (registry) {
        const bool running = ctx_.running && ctx_.running();
        // Evaluated only now because the evaluator asks calc_source_status(), which reads the
        // report_ and acquired_ set above.
        const auto calc_states = evaluate_calcs(registry);
        for (const ChannelPtr& channel : registry->channels()) {
            const QString id = QString::fromStdString(channel->id);
            // A constant needs no source or acquisition, so it is Ready with a fixed tooltip.
            if (channel->is_constant()) {
                states.insert(id, DependencyState{CalcStatus::Ready, CONSTANT_STATUS_TOOLTIP});
            } else if (channel->is_calculated()) {
                // A calculated variable for which the evaluator has no result gets no entry in
                // `states`.
                if (const CalcStatusResult* result = calc_states.find(channel->id)) {
                    states.insert(id, DependencyState{result->status, calc_status_tooltip(*result)});
                }
            } else {
                const bool acquired = acquired_.count(channel->id) > 0;
                states.insert(id, DependencyState{report_->variable_icon_state(channel->id, acquired),
                                                  acquired_status_tooltip(*channel, *report_, acquired, running)});
            }
        }
    }
    if (ctx_.panel || ctx_.states_changed) {
        QSet<QString> unavailable;
        for (const std::string& id : unavailable_) unavailable.insert(QString::fromStdString(id));
        // The callback comes before the panel, because the panel's last call moves `states` away.
        if (ctx_.states_changed) ctx_.states_changed(unavailable, states);
        if (ctx_.panel) {
            ctx_.panel->set_unavailable(unavailable);
            ctx_.panel->set_dependency_states(std::move(states));
        }
    }
    // Runs without a panel too, as the marks go to the instruments.
    push_unavailable_marks();
}

// Evaluates again on each call, but against the report and acquired set of the last recompute().
// Empty without a registry or when the id has no calculation result.
std::optional<CalcStatusResult> VariableStatus::calc_state(const std::string& channel_id) {
    ChannelRegistry* registry = ctx_.registry ? ctx_.registry() : nullptr;
    if (!registry) return std::nullopt;
    const auto states = evaluate_calcs(registry);
    if (const CalcStatusResult* result = states.find(channel_id)) return *result;
    return std::nullopt;
}

OrderedMap<std::string, CalcStatusResult> VariableStatus::evaluate_calcs(ChannelRegistry* registry) {
    // One evaluator per registry object, so that its memory of earlier
    // statuses (for logging changes) carries over.
    if (!evaluator_ || evaluator_registry_ != registry) {
        // Set before the evaluator is used, because calc_source_status() looks variables up
        // through this pointer.
        evaluator_registry_ = registry;
        evaluator_ = std::make_unique<CalcStatusEvaluator>(
            registry, [this](const std::string& id) { return calc_source_status(id); });
    }
    return evaluator_->evaluate_all();
}

// Tells the evaluator how one source stands; the first test that applies decides. A deactivated
// variable with a reported problem is Error, and one without a problem but with a source is
// Disabled, not NotUpdated.
SourceStatus VariableStatus::calc_source_status(const std::string& channel_id) const {
    const ChannelRegistry* registry = evaluator_registry_;
    const ChannelPtr channel = registry ? registry->channel(channel_id) : nullptr;
    if (!channel) return SourceStatus::Missing;
    if (channel->is_constant()) return SourceStatus::Active;
    // report_ is empty until the first recompute(), and this test is then passed over.
    if (report_ && report_->problems.count(channel_id)) return SourceStatus::Error;
    if (!channel->source) return SourceStatus::Error;
    if (!channel->active) return SourceStatus::Disabled;
    if (!acquired_.count(channel_id)) return SourceStatus::NotUpdated;
    return SourceStatus::Active;
}

void VariableStatus::push_unavailable_marks() {
    if (!ctx_.instruments) return;
    for (const auto& [instrument_id, view] : *ctx_.instruments) {
        auto* widget = dynamic_cast<InstrumentWidget*>(view.widget.data());
        // A view without a widget gives null here, as dynamic_cast passes null through; widgets
        // that cannot mark variables are skipped as well.
        auto* marking = widget ? capability<UnavailableMarking>(*widget) : nullptr;
        if (!marking) continue;
        QStringList ids;
        for (const auto& [channel_id, style] : view.record.members) {
            if (unavailable_.count(channel_id)) ids << QString::fromStdString(channel_id);
        }
        // Sent even when the list is empty, so the widget also hears that its last unavailable
        // variable is available again.
        marking->set_channels_unavailable(ids);
    }
}

// Names variables by display name (by id when the registry lacks them) and
// logs only what changed, so that an unchanged recompute writes the two
// DEBUG lines alone.
void VariableStatus::log_changes(const DependencyReport& current, const ChannelRegistry* registry) {
    const log::Logger& log = variable_status_logger();
    auto name_of = [registry](const std::string& id) {
        const ChannelPtr channel = registry ? registry->channel(id) : nullptr;
        return channel ? channel->display_name() : id;
    };
    auto sorted_names = [&](const std::vector<std::string>& ids) {
        std::vector<std::string> names;
        for (const std::string& id : ids) names.push_back(name_of(id));
        // Sorted by the name shown, since the order of the ids may differ from it.
        std::sort(names.begin(), names.end());
        return names;
    };
    log.debug("Dependency recalculation started");
    const std::set<std::string> empty;
    // Before the first report the earlier set is empty, so every required variable is logged as
    // entered.
    const std::set<std::string>& before = report_ ? report_->required : empty;
    std::vector<std::string> entered;
    std::vector<std::string> left;
    // std::set_difference needs sorted ranges, which the sets provide. With {a, b} before and {b,
    // c} now, c has entered and, in the second call, a has left.
    std::set_difference(current.required.begin(), current.required.end(), before.begin(), before.end(),
                        std::back_inserter(entered));
    std::set_difference(before.begin(), before.end(), current.required.begin(), current.required.end(),
                        std::back_inserter(left));
    for (const std::string& name : sorted_names(entered)) log.info("Variable entered dependency set: {}", name);
    for (const std::string& name : sorted_names(left)) log.info("Variable removed from dependency set: {}", name);
    // The first report counts as a change even with nothing required, so "(none)" is logged once
    // at the outset.
    const bool changed = !report_ || before != current.required;
    if (changed) {
        const std::vector<std::string> required(current.required.begin(), current.required.end());
        if (required.empty()) {
            log.info("Required variables: (none)");
        } else {
            std::string text = "Required variables:";
            for (const std::string& name : sorted_names(required)) text += "\n    " + name;
            // Passed as an argument rather than as the format, so braces in a display name are not
            // read as placeholders.
            log.info("{}", text);
        }
        log.info("Required variable count: {}", current.required_count());
    }
    std::set<std::string> messages;
    for (const DependencyWarning& warning : current.warnings) {
        // The set drops repeats within this report, and warnings_ holds back those the previous
        // report already gave.
        const bool first_time = messages.insert(warning.message).second;
        if (first_time && !warnings_.count(warning.message)) {
            log.warning("Dependency validation warning: {}", warning.message);
        }
    }
    // Replaced, not merged, so a warning that disappears and later returns is logged again.
    warnings_ = std::move(messages);
    // The sources are listed only when the required set changed; a variable that merely moves to
    // another instrument writes nothing here.
    if (changed) {
        for (const auto& [id, sources] : current.sources) {
            for (const DependencySource& source : sources) {
                log.debug("{} — Dashboard: {}, Instrument: {}, Reason: {}", name_of(id), source.dashboard_name,
                          source.instrument_title, source.reason);
            }
        }
    }
    log.debug("Dependency recalculation completed");
}

}  // namespace kelvara::ui
