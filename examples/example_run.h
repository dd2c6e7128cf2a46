#pragma once
// A run of the example firmware computed on the build machine: the
// firmware's own model (firmware/demo.c, compiled for both) advanced one
// millisecond per sample, with the set-point written now and then as a user
// would from the table, and every watched variable decoded from the model's
// memory words exactly as the processing thread decodes a probe's reads.
#include "core/variables/channel_registry.h"
#include "shared/threading/shared_array.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::examples {

// A set-point written at a time from the start of the run.
struct SetpointWrite {
    double at_s;
    float value;
};
const std::vector<SetpointWrite>& example_setpoint_writes();

// One block of the run: the sample times, and every channel's series by name.
using RunBlock = std::vector<std::pair<std::string, SharedArray<double>>>;
using RunSink = std::function<void(const SharedArray<double>& times, const RunBlock& series)>;

// Runs `seconds` from the firmware's start: sample k is the live block after
// k ticks, at k milliseconds. Every channel of the registry must lie within
// the firmware's live block ("demo"); throws std::runtime_error when one
// does not, or when the ELF's block differs from the model's in size.
void run_example_firmware(const ChannelRegistry& registry, double seconds, const RunSink& sink);

}  // namespace kelvara::examples
