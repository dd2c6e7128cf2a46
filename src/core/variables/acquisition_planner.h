#pragma once
// Turns the current workspace into the list of source variables one
// acquisition run reads: what the dependency manager requires, narrowed to
// the variables read from target memory (visible and healthy), in registry
// order, plus their de-duplicated word addresses. Stateless; a plan is a value.
#include "core/variables/dependency_manager.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvara {

class ChannelRegistry;

// One source variable a run reads.
struct PlannedVariable {
    std::string channel_id;
    std::string qualified_name;  // its routing name
    std::string name;            // its display name, for the log
    std::uint64_t address = 0;
    std::int64_t read_size = 4;

    friend bool operator==(const PlannedVariable&, const PlannedVariable&) = default;
};

struct AcquisitionPlan {
    std::vector<PlannedVariable> variables;  // registry order
    std::optional<DependencyReport> report;  // absent for a plan built by hand

    // The planned ids: the answer to whether a variable is being acquired.
    std::set<std::string> channel_ids() const;
    // The words of every planned variable in order, each once, first occurrence kept.
    std::vector<std::uint64_t> addresses() const;
    std::size_t count() const { return variables.size(); }
    bool is_empty() const { return variables.empty(); }
};

class AcquisitionPlanner {
public:
    AcquisitionPlanner() = default;
    explicit AcquisitionPlanner(DependencyManager manager) : manager_(manager) {}

    // Computes the report, narrows it and logs the plan (logger
    // "core.acquisition_planner"). `registry` may be null.
    AcquisitionPlan plan(const std::vector<Dashboard>& dashboards, const std::vector<Instrument>& instruments,
                         const ChannelRegistry* registry, AcquisitionScope scope = AcquisitionScope::WIDGETS) const;

    // The planned variables for an existing report, without logging.
    static std::vector<PlannedVariable> resolve(const DependencyReport& report, const ChannelRegistry* registry);

private:
    DependencyManager manager_;
};

}  // namespace kelvara
