/*
 * Works out which source variables an acquisition run has to read. plan() asks the dependency
 * manager for a report, passes it to resolve() to keep the required channels among the registry's
 * active ones, and logs the result. The returned plan copies what it needs from the channels, so
 * its id and address queries work without the registry.
 */
#include "core/variables/acquisition_planner.h"

#include "core/variables/channel_registry.h"
#include "shared/program/log.h"

#include <fmt/format.h>

#include <unordered_set>

namespace kelvara {
namespace {

const log::Logger& logger() {
    static const auto log = log::get_logger("core.acquisition_planner");
    return log;
}

}  // namespace

std::set<std::string> AcquisitionPlan::channel_ids() const {
    std::set<std::string> ids;
    for (const PlannedVariable& v : variables) ids.insert(v.channel_id);
    return ids;
}

// Variables whose reads share a word add that word once, at its first position. The set only
// answers whether a word was seen; the vector keeps the order.
std::vector<std::uint64_t> AcquisitionPlan::addresses() const {
    std::vector<std::uint64_t> words;
    std::unordered_set<std::uint64_t> seen;
    for (const PlannedVariable& v : variables) {
        for (std::uint64_t w : read_words(v.address, v.read_size)) {
            if (seen.insert(w).second) words.push_back(w);
        }
    }
    return words;
}

std::vector<PlannedVariable> AcquisitionPlanner::resolve(const DependencyReport& report,
                                                         const ChannelRegistry* registry) {
    std::vector<PlannedVariable> out;
    if (!registry) return out;
    for (const ChannelPtr& ch : registry->active_channels()) {
        if (!report.required.contains(ch->id)) continue;
        // The source is dereferenced without a test, so active_channels() must yield only channels
        // that have one.
        out.push_back(PlannedVariable{ch->id, ch->qualified_name, ch->display_name(), ch->source->read_address,
                                      ch->source->read_size});
    }
    return out;
}

AcquisitionPlan AcquisitionPlanner::plan(const std::vector<Dashboard>& dashboards,
                                         const std::vector<Instrument>& instruments, const ChannelRegistry* registry,
                                         AcquisitionScope scope) const {
    AcquisitionPlan result;
    result.report = manager_.compute(dashboards, instruments, registry, scope);
    // The report must be stored first, because resolve() reads it through the optional.
    result.variables = resolve(*result.report, registry);
    // An empty plan still carries its report, so the caller can see why nothing is read.
    if (result.is_empty()) {
        logger().info("Acquisition plan created: no source variables required");
        return result;
    }
    std::string text = fmt::format("Acquisition plan created:\n{} source variable(s) required:", result.count());
    for (const PlannedVariable& v : result.variables) text += fmt::format("\n- {} (0x{:08X})", v.name, v.address);
    logger().info("{}", text);
    return result;
}

}  // namespace kelvara
