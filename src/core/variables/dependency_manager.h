#pragma once
// Which variables the current arrangement of dashboards, instruments and
// calculated variables requires, under one of two acquisition scopes, with the
// reasons and the validation findings. Stateless: every computation works on
// copies of its inputs and returns a self-contained report.
#include "core/variables/calc_graph.h"
#include "shared/json/ordered_map.h"
#include "shared/records/dashboard_records.h"
#include "shared/records/runtime_states.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

class ChannelRegistry;

// The state vocabulary of workspace objects is `RuntimeState`
// (shared/records/runtime_states.h); dashboards and instruments only take Active or
// Inactive.

// What "required" means.
enum class AcquisitionScope {
    WIDGETS,  // on an active instrument of an active dashboard, plus calculated inputs
    ALL,      // every variable whose own Active flag is on
};
// "widgets", "all".
std::string_view acquisition_scope_value(AcquisitionScope scope);
// The scope of a stored value; anything unrecognised reads as WIDGETS.
AcquisitionScope acquisition_scope_from_value(std::string_view value);

inline constexpr std::string_view WARN_MISSING_VARIABLE = "missing_variable";
inline constexpr std::string_view WARN_ORPHANED_INSTRUMENT = "orphaned_instrument";
inline constexpr std::string_view WARN_BROKEN_VARIABLE = "broken_variable";

// One reason why a variable is required.
struct DependencySource {
    std::string dashboard_id;  // empty for the all-variables reason
    std::string dashboard_name;
    std::string instrument_id;  // empty for the all-variables reason
    std::string instrument_title;
    bool direct = true;  // shown itself (or required by the all-variables pass), not as an input
    std::string reason;

    friend bool operator==(const DependencySource&, const DependencySource&) = default;
};

struct DependencyWarning {
    std::string kind;  // one of the WARN_ constants
    std::string message;
    std::string dashboard_id;
    std::string instrument_id;
    std::string channel_id;

    friend bool operator==(const DependencyWarning&, const DependencyWarning&) = default;
};

struct DependencyReport {
    std::set<std::string> required;
    std::set<std::string> referenced;
    // Why each required variable is required, in the order it was first required.
    OrderedMap<std::string, std::vector<DependencySource>> sources;
    std::set<std::string> problems;
    std::vector<DependencyWarning> warnings;  // in the order found
    AcquisitionScope scope = AcquisitionScope::WIDGETS;
    int dashboard_count = 0;
    int active_dashboard_count = 0;
    int instrument_count = 0;
    int active_instrument_count = 0;

    std::size_t required_count() const { return required.size(); }
    // PROBLEM for a problem id, else ACTIVE when `acquired`, else INACTIVE.
    RuntimeState variable_icon_state(const std::string& channel_id, bool acquired) const;
    // The message of the first warning that names this channel, or "".
    std::string problem_reason(const std::string& channel_id) const;
};

class DependencyManager {
public:
    // `registry` may be null. The registry's channels are read from one
    // snapshot taken at the start.
    DependencyReport compute(const std::vector<Dashboard>& dashboards, const std::vector<Instrument>& instruments,
                             const ChannelRegistry* registry,
                             AcquisitionScope scope = AcquisitionScope::WIDGETS) const;

    // The same over an explicit channel snapshot and the calculated
    // variables' statuses (absent: no registry).
    static DependencyReport compute_over(const std::vector<Dashboard>& dashboards,
                                         const std::vector<Instrument>& instruments, const ChannelMap* channels,
                                         const OrderedMap<std::string, CalcDiagnosis>& calc_statuses,
                                         AcquisitionScope scope);
};

}  // namespace kelvara
