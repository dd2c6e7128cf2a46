#pragma once
// The status of each calculated variable, derived from its definition and the
// current status of everything it reads: READY, WAITING (a dependency is
// switched off or not acquired) or ERROR, with the reason shown to the user.
// It only reports: it changes nothing and starts nothing. The status of a
// variable that is not calculated comes from a caller-supplied provider, so
// the user interface can feed in what its own indicators show.
#include "core/variables/channel_registry.h"
#include "shared/json/ordered_map.h"
#include "shared/records/runtime_states.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvara {

struct CalcStatusResult {
    CalcStatus status = CalcStatus::Ready;
    std::string reason;

    friend bool operator==(const CalcStatusResult&, const CalcStatusResult&) = default;
};

// The status of one variable that is not calculated, by channel id.
using SourceStatusProvider = std::function<SourceStatus(const std::string& channel_id)>;

// What the registry alone can tell (never NOT_UPDATED): MISSING for an
// unknown id, ACTIVE for a constant, ERROR without a source, DISABLED when
// switched off, else ACTIVE.
SourceStatus registry_source_status(const ChannelRegistry& registry, const std::string& channel_id);

class CalcStatusEvaluator {
public:
    // Without a provider, registry_source_status is used.
    explicit CalcStatusEvaluator(const ChannelRegistry* registry, SourceStatusProvider source_status = {});

    // Every calculated variable of the registry, in registry order. Logs each
    // variable whose status changed since the last call (on "core.calc_status").
    OrderedMap<std::string, CalcStatusResult> evaluate_all();

private:
    // `memo` (null when the variables form a cycle, so that answers depend on
    // the path) keeps each variable's answer within one evaluate_all, so a
    // shared input is not evaluated once per path that reaches it.
    using Memo = std::unordered_map<std::string, CalcStatusResult>;
    CalcStatusResult evaluate(const ChannelMap& channels, const std::string& id, std::vector<std::string>& path,
                              Memo* memo) const;
    CalcStatusResult evaluate_fresh(const ChannelMap& channels, const std::string& id, std::vector<std::string>& path,
                                    Memo* memo) const;
    void log_change(const Channel& calc, const CalcStatusResult& result);

    const ChannelRegistry* registry_;
    SourceStatusProvider source_status_;
    std::unordered_map<std::string, CalcStatus> last_;
};

}  // namespace kelvara
