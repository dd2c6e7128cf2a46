#pragma once
// Which variables nothing can supply samples for. A deactivated variable, or
// one on no active instrument, is not unavailable: only a variable with no
// possible source is, and every calculated variable that reads one.
#include "core/variables/calc_graph.h"

#include <functional>
#include <set>
#include <string>

namespace kelvara {

// Whether a capture under review recorded a variable of this qualified name.
using RecordedNameCheck = std::function<bool(const std::string& qualified_name)>;

// The unavailable ids. `problems` are the dependency report's problem ids;
// without a registry (`channels` null) they are the answer. Otherwise the
// base set is every problem id the registry does not hold, every calculated
// variable among the problems, and every acquired variable that has no
// source - or, when `recorded` is given (a capture is under review), that
// the capture did not record; constants never. Calculated variables then
// inherit unavailability from any input (an unknown input id counts as
// unavailable); a variable met again on its own input path counts as
// available. The answer holds the unavailable registry ids and the base ids
// the registry does not hold.
std::set<std::string> resolve_unavailable(const std::set<std::string>& problems, const ChannelMap* channels,
                                          const RecordedNameCheck& recorded = {});

}  // namespace kelvara
