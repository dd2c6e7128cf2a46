/*
 * Reads one variable's whole history out of a recorded capture. read_recorded_monotonic picks the
 * route: a constant has none, a calculated variable is evaluated again from its recorded inputs,
 * and any other is read under its resolved name. The routes share one contract: a returned series
 * holds samples, and a missing name, an empty result or a failed evaluation gives nullopt.
 */
#include "ui/main_window/last_capture_reads.h"

#include "processing/pipeline/engine.h"
#include "shared/log.h"
#include "ui/main_window/capture_review.h"

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.main_window");
}  // namespace

std::optional<storage::Series> read_acquired_monotonic(const storage::AbstractReader& reader, const Channel& channel) {
    const auto name = reader.resolve_channel(channel.qualified_name);
    if (!name) return std::nullopt;
    auto series = reader.read_channel_monotonic(*name, 0);
    if (!series || series->is_empty()) return std::nullopt;
    return series;
}

std::optional<storage::Series> compute_calc_monotonic(const storage::AbstractReader& reader, const Channel& channel,
                                                      const ChannelRegistry* registry) {
    if (!registry) return std::nullopt;
    // A throw in here, also one from the reader inside the input callback, is logged and becomes
    // nullopt. The direct read of an acquired variable has no such catch, so there a reader's
    // exception reaches the caller.
    try {
        pipeline::CalcEngine engine(registry);
        // Holds the reader by reference, so the provider must not outlive this call.
        const pipeline::InputProvider inputs = [&reader](const Channel& input) -> std::optional<pipeline::Series> {
            auto recorded = read_acquired_monotonic(reader, input);
            if (!recorded) return std::nullopt;
            return pipeline::Series{recorded->times, samples_as_doubles(recorded->values)};
        };
        const auto result = engine.evaluate_static(channel.id, inputs);
        if (!result || result->size() == 0) return std::nullopt;
        return storage::Series{result->t, core::SampleArray(result->v)};
    } catch (const std::exception& e) {
        log.error("calc '{}' capture backfill failed: {}", channel.qualified_name, e.what());
        return std::nullopt;
    }
}

std::optional<storage::Series> read_recorded_monotonic(const storage::AbstractReader& reader, const Channel& channel,
                                                       const ChannelRegistry* registry) {
    if (channel.is_constant()) return std::nullopt;
    if (channel.is_calculated()) return compute_calc_monotonic(reader, channel, registry);
    return read_acquired_monotonic(reader, channel);
}

}  // namespace kelvara::ui
