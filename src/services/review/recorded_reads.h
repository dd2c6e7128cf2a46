#pragma once
// Reads of a capture on the raw acquisition clock, the clock the live plots
// draw on: an acquired variable's whole recording, and a calculated variable
// recomputed from its recorded inputs. The window uses them on the last
// run's own capture while acquisition is stopped.
#include "core/storage/capture_reader.h"
#include "core/variables/channel_registry.h"
#include "shared/threading/shared_array.h"

#include <optional>

namespace kelvara::review {

// Closes a capture reader; a failure is logged, never thrown.
void close_quietly(storage::AbstractReader& reader);

// Values of any element type as doubles (shared as they are when already so).
SharedArray<double> samples_as_doubles(const core::SampleArray& values);

// An acquired variable's whole recording with its raw timestamps; absent
// when the capture did not record it or holds no sample of it.
std::optional<storage::Series> read_acquired_monotonic(const storage::AbstractReader& reader, const Channel& channel);

// A calculated variable evaluated over the recorded inputs (float64 values);
// absent without a registry, when an input is missing or the evaluation
// fails (logged at ERROR).
std::optional<storage::Series> compute_calc_monotonic(const storage::AbstractReader& reader, const Channel& channel,
                                                      const ChannelRegistry* registry);

// Either of the above by the variable's kind; a constant is absent.
std::optional<storage::Series> read_recorded_monotonic(const storage::AbstractReader& reader, const Channel& channel,
                                                       const ChannelRegistry* registry);

}  // namespace kelvara::review
