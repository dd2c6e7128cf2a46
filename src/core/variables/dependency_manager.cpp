/*
 * Works out which variables must be acquired, and why, from dashboards, instruments and a channel
 * snapshot. Instrument members are checked first, and those that contribute start a walk through
 * the inputs of calculated variables that fills `required` and `sources` together. The
 * all-variables scope then adds the active variables no walk reached, and a last pass reports
 * broken ones. This order matters, since the second pass skips what the first already explained.
 * Nothing is kept between calls; the report carries the whole result.
 */
#include "core/variables/dependency_manager.h"

#include "core/variables/channel_registry.h"

#include <fmt/format.h>

#include <unordered_set>

namespace kelvara {
namespace {

constexpr std::string_view kReasonAllOnInstrument = "On an instrument (all-variables acquisition scope)";
constexpr std::string_view kReasonWidgets = "Active dashboard + active instrument";
constexpr std::string_view kReasonAllScope = "All-variables acquisition scope";

// One edge still to be followed, not one variable: the same id may wait on the stack several times
// with different reasons.
struct WalkItem {
    std::string id;
    bool direct;
    std::string reason;
};

// Requires `root` and, through calculated variables, their inputs. Each
// variable reached gets one source per edge that reaches it; a calculated
// variable's inputs are followed once per walk, so shared inputs (a diamond,
// an input listed twice) and cycles cost linear time. The stack keeps the
// order of a depth-first walk.
void require_from(DependencyReport& report, const ChannelMap& channels, const Dashboard& dash,
                  const Instrument& inst, const std::string& root, bool direct, std::string_view reason) {
    // Limits expansion, not sources. If A reads B and C and both read D, D gets two sources, but
    // D's own inputs are pushed once.
    std::unordered_set<std::string> expanded;
    std::vector<WalkItem> stack{{root, direct, std::string(reason)}};
    while (!stack.empty()) {
        // Moved out before the pop destroys it; the pushes below may also reallocate the stack.
        WalkItem item = std::move(stack.back());
        stack.pop_back();
        const ChannelPtr* found = channels.find(item.id);
        if (!found) continue;  // a dangling input is reported by its user's own status
        const Channel& ch = **found;
        if (!ch.active) continue;  // nothing is followed through a switched-off variable
        report.required.insert(item.id);
        report.sources[item.id].push_back(
            DependencySource{dash.id, dash.name, inst.id, inst.title, item.direct, std::move(item.reason)});
        // The source is recorded before this test, so in a cycle A → B → A the second visit to A
        // adds a source and then stops.
        if (!ch.is_calculated() || !expanded.insert(item.id).second) continue;
        const std::string input_reason = fmt::format("Input to calculated variable '{}'", ch.display_name());
        // Pushed in reverse so that the first input is popped first: for inputs x, y the stack
        // takes y then x, and x with all it leads to is finished before y.
        for (auto it = ch.calc_inputs.rbegin(); it != ch.calc_inputs.rend(); ++it) {
            stack.push_back(WalkItem{*it, false, input_reason});
        }
    }
}

}  // namespace

std::string_view acquisition_scope_value(AcquisitionScope scope) {
    return scope == AcquisitionScope::ALL ? "all" : "widgets";
}

// The match is exact, so "ALL" in capitals also reads as WIDGETS.
AcquisitionScope acquisition_scope_from_value(std::string_view value) {
    return value == "all" ? AcquisitionScope::ALL : AcquisitionScope::WIDGETS;
}

RuntimeState DependencyReport::variable_icon_state(const std::string& channel_id, bool acquired) const {
    if (problems.contains(channel_id)) return RuntimeState::Problem;
    return acquired ? RuntimeState::Active : RuntimeState::Inactive;
}

// compute_over() adds a warning with the id whenever it adds a problem, so an id in `problems`
// finds a message here. A variable missing from several instruments gets the message of the first.
std::string DependencyReport::problem_reason(const std::string& channel_id) const {
    for (const DependencyWarning& w : warnings) {
        if (w.channel_id == channel_id) return w.message;
    }
    return {};
}

DependencyReport DependencyManager::compute(const std::vector<Dashboard>& dashboards,
                                            const std::vector<Instrument>& instruments,
                                            const ChannelRegistry* registry, AcquisitionScope scope) const {
    if (!registry) return compute_over(dashboards, instruments, nullptr, {}, scope);
    const ChannelMap channels = registry->channel_map();
    // The statuses are computed from the same snapshot that is walked, so a diagnosis cannot refer
    // to a different set of channels.
    return compute_over(dashboards, instruments, &channels, calc_graph::calc_statuses(channels), scope);
}

DependencyReport DependencyManager::compute_over(const std::vector<Dashboard>& dashboards,
                                                 const std::vector<Instrument>& instruments,
                                                 const ChannelMap* channels,
                                                 const OrderedMap<std::string, CalcDiagnosis>& calc_statuses,
                                                 AcquisitionScope scope) {
    DependencyReport report;
    report.scope = scope;

    OrderedMap<std::string, Dashboard> by_id;
    // A later dashboard with a repeated id replaces the earlier one, so dashboard_count counts
    // distinct ids, while instrument_count counts every entry.
    for (const Dashboard& d : dashboards) by_id.insert_or_assign(d.id, d);
    report.dashboard_count = static_cast<int>(by_id.size());
    for (const auto& [id, d] : by_id) report.active_dashboard_count += d.active ? 1 : 0;
    report.instrument_count = static_cast<int>(instruments.size());
    for (const Instrument& inst : instruments) report.active_instrument_count += inst.active ? 1 : 0;

    const ChannelMap none;
    // Without a registry the empty map stands in, and every instrument member is then reported as
    // missing.
    const ChannelMap& chans = channels ? *channels : none;
    const bool all = scope == AcquisitionScope::ALL;

    for (const Instrument& inst : instruments) {
        const Dashboard* dash = by_id.find(inst.dashboard_id);
        if (!dash) {
            report.warnings.push_back(DependencyWarning{
                std::string(WARN_ORPHANED_INSTRUMENT),
                fmt::format("Orphaned instrument: {} (references unknown dashboard)", inst.title), inst.dashboard_id,
                inst.id, ""});
        }
        // An orphaned instrument contributes in neither scope. In the ALL scope the Active flags
        // of dashboard and instrument are ignored.
        const bool contributes = dash && (all || (dash->active && inst.active));
        for (const std::string& member : inst.members.keys()) {
            // Checked before `contributes`, so missing variables are reported for inactive and
            // orphaned instruments too.
            if (!chans.contains(member)) {
                report.problems.insert(member);
                report.warnings.push_back(DependencyWarning{
                    std::string(WARN_MISSING_VARIABLE),
                    fmt::format("Missing variable reference: {} (on instrument {})", member, inst.title),
                    inst.dashboard_id, inst.id, member});
                continue;
            }
            if (!contributes) continue;
            // Recorded before the walk looks at the variable's own Active flag, so a switched-off
            // member is referenced without being required.
            report.referenced.insert(member);
            require_from(report, chans, *dash, inst, member, true, all ? kReasonAllOnInstrument : kReasonWidgets);
        }
    }

    if (all) {
        for (const auto& [id, ch] : chans) {
            // A variable already required keeps its more specific reasons and does not get the
            // general one as well.
            if (!ch->active || report.required.contains(id)) continue;
            report.required.insert(id);
            report.sources[id].push_back(DependencySource{"", "", "", "", true, std::string(kReasonAllScope)});
        }
    }

    if (channels) {
        // Active flags and scope play no part here: a broken variable is reported even if nothing
        // requires it.
        for (const auto& [id, ch] : chans) {
            if (ch->is_calculated()) {
                const CalcDiagnosis* status = calc_statuses.find(id);
                // A calculated variable with no status entry is not reported.
                if (status && !status->ok()) {
                    report.problems.insert(id);
                    report.warnings.push_back(DependencyWarning{
                        std::string(WARN_BROKEN_VARIABLE),
                        fmt::format("Broken calculated variable: {} — {}", ch->display_name(), status->reason), "",
                        "", id});
                }
            } else if (!ch->is_constant() && !ch->source) {
                // Constants are exempt because they have a value without reading any address.
                report.problems.insert(id);
                report.warnings.push_back(DependencyWarning{
                    std::string(WARN_BROKEN_VARIABLE),
                    fmt::format("Unresolved variable: {} (no symbol / stale address)", ch->display_name()), "", "",
                    id});
            }
        }
    }
    return report;
}

}  // namespace kelvara
