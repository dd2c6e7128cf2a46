/*
 * Reads a closed-over capture's variables on the reader's own timestamps, with no shift applied
 * here. A request enters through the dispatcher at the end, which sends it by kind either to a
 * direct read or to the calculation engine. The engine pulls its inputs back through that same
 * direct read, so a calculated variable sees exactly the samples an export of its inputs would. No
 * state is kept between calls; the caller owns the reader and must keep it open for the duration
 * of each one.
 */
#include "services/review/recorded_reads.h"

#include "processing/pipeline/engine.h"
#include "shared/program/log.h"

namespace kelvara::review {

namespace {
// These reads serve the main window's parts and log with them.
const auto recorded_reads_log = kelvara::log::get_logger("ui.main_window");
}  // namespace

void close_quietly(storage::AbstractReader& reader) {
    try {
        reader.close();
    } catch (const std::exception& e) {
        recorded_reads_log.error("Failed to close capture: {}", e.what());
    }
}

SharedArray<double> samples_as_doubles(const core::SampleArray& values) {
    if (const auto* doubles = std::get_if<SharedArray<double>>(&values)) return *doubles;
    return std::visit(
        [](const auto& array) {
            std::vector<double> out;
            // A null array gives an empty result here instead of being dereferenced.
            if (array) out.assign(array->begin(), array->end());
            return make_shared_array(std::move(out));
        },
        values);
}

std::optional<storage::Series> read_acquired_monotonic(const storage::AbstractReader& reader, const Channel& channel) {
    const auto name = reader.resolve_channel(channel.qualified_name);
    if (!name) return std::nullopt;
    // Missing and empty recordings both come back absent, so callers need only one test before
    // they use the samples.
    auto series = reader.read_channel_monotonic(*name, 0);
    if (!series || series->is_empty()) return std::nullopt;
    return series;
}

std::optional<storage::Series> compute_calc_monotonic(const storage::AbstractReader& reader, const Channel& channel,
                                                      const ChannelRegistry* registry) {
    if (!registry) return std::nullopt;
    try {
        pipeline::CalcEngine engine(registry);
        // The lambda borrows the reader by reference, so it must not outlive this call.
        const pipeline::InputProvider inputs = [&reader](const Channel& input) -> std::optional<pipeline::Series> {
            auto recorded = read_acquired_monotonic(reader, input);
            if (!recorded) return std::nullopt;
            // The timestamps are shared with the recorded series; values are copied only if they
            // are not doubles yet.
            return pipeline::Series{recorded->times, samples_as_doubles(recorded->values)};
        };
        const auto result = engine.evaluate_static(channel.id, inputs);
        if (!result || result->size() == 0) return std::nullopt;
        return storage::Series{result->t, core::SampleArray(result->v)};
    } catch (const std::exception& e) {
        recorded_reads_log.error("calc '{}' capture backfill failed: {}", channel.qualified_name, e.what());
        return std::nullopt;
    }
}

std::optional<storage::Series> read_recorded_monotonic(const storage::AbstractReader& reader, const Channel& channel,
                                                       const ChannelRegistry* registry) {
    // A constant has no recording to read, so the capture export on a plot's axis falls back to
    // the plot's own series for it.
    if (channel.is_constant()) return std::nullopt;
    if (channel.is_calculated()) return compute_calc_monotonic(reader, channel, registry);
    return read_acquired_monotonic(reader, channel);
}

}  // namespace kelvara::review
