#pragma once
// Questions about calculated variables and the channels they read, answered
// over one consistent snapshot of a registry's channels: would a set of inputs
// form a cycle, is a calculated variable usable, who uses a channel, which
// channels nothing shown depends on. Every walk is iterative and visits each
// channel once, so long chains and shared inputs cost linear time.
#include "shared/json/ordered_map.h"
#include "shared/program/errors.h"
#include "shared/records/channel.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kelvara {

using ChannelPtr = std::shared_ptr<const Channel>;
// Channels by id in registry order. Each channel is immutable once shared: an
// edit replaces the pointer.
using ChannelMap = OrderedMap<std::string, ChannelPtr>;

inline constexpr std::string_view CALC_STATUS_OK = "ok";
inline constexpr std::string_view CALC_STATUS_ERROR = "error";
inline constexpr std::string_view CALC_CYCLE_TEXT = "This calculated variable would depend on itself.";

// Whether a calculated variable can be evaluated: "ok" with an empty reason,
// or "error" with the reason shown to the user.
struct CalcDiagnosis {
    std::string status{CALC_STATUS_OK};
    std::string reason;

    bool ok() const { return status == CALC_STATUS_OK; }
    static CalcDiagnosis good() { return {}; }
    static CalcDiagnosis error(std::string reason) { return {std::string(CALC_STATUS_ERROR), std::move(reason)}; }

    friend bool operator==(const CalcDiagnosis&, const CalcDiagnosis&) = default;
};

// The inputs of a calculated variable would make it depend on itself.
class CalcDependencyError : public ValueError {
public:
    CalcDependencyError() : ValueError(std::string(CALC_CYCLE_TEXT)) {}
};

namespace calc_graph {

// True when the calculated channels form a cycle once `id` takes `inputs`
// (`id` need not exist yet). Only inputs that are calculated channels, or
// `id` itself, take part: acquired channels, constants and ids not yet
// restored never close a cycle.
bool would_cycle(const ChannelMap& channels, const std::string& id, const std::vector<std::string>& inputs);

// True when the calculated channels as they stand contain a cycle.
bool has_cycle(const ChannelMap& channels);

// The status of one channel (any kind; only calculated ones can be in error).
CalcDiagnosis calc_status(const ChannelMap& channels, const std::string& id);

// The status of every calculated channel, in registry order, from one walk.
OrderedMap<std::string, CalcDiagnosis> calc_statuses(const ChannelMap& channels);

// The calculated channels that read `id`: directly, in registry order, or
// also through other calculated channels, in the order they are collected.
std::vector<ChannelPtr> calc_users(const ChannelMap& channels, const std::string& id, bool transitive);

// Ids, in registry order, of the channels that are not in `plotted` and feed
// no plotted calculated variable over any number of steps.
std::vector<std::string> unused_channel_ids(const ChannelMap& channels,
                                            const std::unordered_set<std::string>& plotted);

}  // namespace calc_graph
}  // namespace kelvara
