/*
 * Works out whether each calculated variable can deliver a value by walking its inputs recursively
 * down to the channels that are not calculated. evaluate_all() drives the pass: evaluate() answers
 * from the memo where it may, and evaluate_fresh() checks the definition before it asks about the
 * inputs. An error outranks waiting, and waiting outranks ready. The last status of each variable
 * is kept between passes, so that only changes are logged.
 */
#include "processing/calc_status_evaluator.h"

#include "processing/pipeline/processors.h"
#include "shared/program/log.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace kelvara {

namespace {

const auto& status_log() {
    static const auto log = kelvara::log::get_logger("core.calc_status");
    return log;
}

CalcStatusResult error(std::string reason) { return {CalcStatus::Error, std::move(reason)}; }

}  // namespace

// The order of the tests decides: a constant is Active even without a source, and a channel
// without a source is an Error even when it is switched off.
SourceStatus registry_source_status(const ChannelRegistry& registry, const std::string& channel_id) {
    const ChannelPtr ch = registry.channel(channel_id);
    if (!ch) return SourceStatus::Missing;
    if (ch->is_constant()) return SourceStatus::Active;
    if (!ch->source) return SourceStatus::Error;
    if (!ch->active) return SourceStatus::Disabled;
    return SourceStatus::Active;
}

CalcStatusEvaluator::CalcStatusEvaluator(const ChannelRegistry* registry, SourceStatusProvider source_status)
    : registry_(registry), source_status_(std::move(source_status)) {
    if (!source_status_ && registry_) {
        // Captures the registry pointer itself, so the registry must outlive this evaluator and
        // its copies.
        source_status_ = [registry](const std::string& id) { return registry_source_status(*registry, id); };
    }
}

OrderedMap<std::string, CalcStatusResult> CalcStatusEvaluator::evaluate_all() {
    OrderedMap<std::string, CalcStatusResult> out;
    if (!registry_) {
        last_.clear();
        return out;
    }
    const ChannelMap channels = registry_->channel_map();
    std::unordered_set<std::string> calculated;
    Memo memo;
    // Without a memo each variable is evaluated afresh from its own empty path, so no answer found
    // inside a cycle is carried over to another variable.
    Memo* const shared = calc_graph::has_cycle(channels) ? nullptr : &memo;
    for (const auto& [id, ch] : channels) {
        if (!ch->is_calculated()) continue;
        calculated.insert(id);
        std::vector<std::string> path;
        CalcStatusResult result = evaluate(channels, id, path, shared);
        log_change(*ch, result);
        out.insert_or_assign(id, std::move(result));
    }
    // Forgets variables that were removed or are no longer calculated. If such an id comes back,
    // it is logged as a first status and not as a change.
    std::erase_if(last_, [&](const auto& item) { return !calculated.contains(item.first); });
    return out;
}

CalcStatusResult CalcStatusEvaluator::evaluate(const ChannelMap& channels, const std::string& id,
                                               std::vector<std::string>& path, Memo* memo) const {
    if (memo) {
        if (auto it = memo->find(id); it != memo->end()) return it->second;
    }
    CalcStatusResult result = evaluate_fresh(channels, id, path, memo);
    if (memo) memo->insert_or_assign(id, result);
    return result;
}

CalcStatusResult CalcStatusEvaluator::evaluate_fresh(const ChannelMap& channels, const std::string& id,
                                                     std::vector<std::string>& path, Memo* memo) const {
    const ChannelPtr* found = channels.find(id);
    if (!found) return error("Variable not found");
    // The path holds the ids whose evaluation is still under way, so meeting one again means a
    // loop; stopping here also ends the recursion.
    if (std::find(path.begin(), path.end(), id) != path.end()) return error("Circular dependency detected");
    const Channel& calc = **found;
    if (calc_graph::would_cycle(channels, id, calc.calc_inputs)) return error("Circular dependency detected");
    // Checked for all inputs before any is evaluated, which lets the loop below dereference each
    // lookup without a test.
    for (const auto& in_id : calc.calc_inputs) {
        if (!channels.contains(in_id)) return error("Missing dependency reference");
    }
    try {
        // The processors are built only to see whether construction throws; the results are
        // dropped.
        for (const ProcessorConfig& stage : calc.processor_chain) pipeline::make_processor(stage);
    } catch (const pipeline::ExpressionSyntaxError&) {
        return error("Invalid calculation expression");
    } catch (const std::exception& e) {
        return error(std::string("Invalid calculation definition: ") + e.what());
    }

    // From here on each return must pop the id again, or a later sibling that reads the same
    // variable would be taken for a loop.
    path.push_back(id);
    // Keeps the first waiting reason while the loop goes on, because a later input may still be in
    // error. With A deactivated and B in error, the result is the error about B.
    std::optional<std::string> waiting;
    for (const auto& in_id : calc.calc_inputs) {
        const Channel& in = **channels.find(in_id);
        const std::string name = in.display_name();
        if (in.is_calculated()) {
            const CalcStatusResult sub = evaluate(channels, in_id, path, memo);
            if (sub.status == CalcStatus::Error) {
                path.pop_back();
                // Names the direct input only; the underlying cause shows in that input's own
                // result.
                return error("Dependency '" + name + "' has an error");
            }
            if (sub.status == CalcStatus::Waiting && !waiting) waiting = "Dependency '" + name + "' is waiting";
            continue;
        }
        const SourceStatus source = source_status_ ? source_status_(in_id) : SourceStatus::Active;
        switch (source) {
            case SourceStatus::Active: break;
            case SourceStatus::Disabled:
                if (!waiting) waiting = "Dependency '" + name + "' is deactivated";
                break;
            case SourceStatus::NotUpdated:
                if (!waiting) waiting = "Dependency '" + name + "' is not being acquired";
                break;
            // The provider can report Missing even for a channel that is in the map, since it
            // answers from its own source.
            case SourceStatus::Missing: path.pop_back(); return error("Missing dependency reference");
            case SourceStatus::Error: path.pop_back(); return error("Dependency '" + name + "' is in error");
        }
    }
    path.pop_back();
    if (waiting) return {CalcStatus::Waiting, *waiting};
    return {CalcStatus::Ready, "All dependencies available"};
}

void CalcStatusEvaluator::log_change(const Channel& calc, const CalcStatusResult& result) {
    auto it = last_.find(calc.id);
    // Only the status is compared, so a new reason under the same status is not logged.
    if (it != last_.end() && it->second == result.status) return;
    if (it == last_.end()) {
        status_log().info("Calculated variable '{}' status: {} | Reason: {}", calc.display_name(),
                          calc_status_name(result.status), result.reason);
        last_.emplace(calc.id, result.status);
    } else {
        status_log().info("Calculated variable '{}' status change: {} -> {} | Reason: {}", calc.display_name(),
                          calc_status_name(it->second), calc_status_name(result.status), result.reason);
        // Overwritten after the log call, which still needs the old status.
        it->second = result.status;
    }
}

}  // namespace kelvara
