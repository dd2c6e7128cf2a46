/*
 * Gives AbstractReader default behaviour built on the few calls a concrete reader must supply, and
 * holds the helpers that shift and check time arrays. Both segment reads wrap a whole-channel
 * read, and the decimated one goes through read_channel_decimated, so a reader that overrides that
 * method changes both results. A reader with real breaks in its data has to override the segment
 * methods itself, since these return one run at most.
 */
#include "core/storage/capture_reader.h"

#include "core/elf/name_aliases.h"
#include "core/storage/decimation.h"
#include "core/storage/sample_types.h"

#include <algorithm>
#include <unordered_set>

namespace kelvara::storage {

Series Series::empty(SampleDtype dtype) { return Series{make_shared_array(std::vector<double>{}), empty_samples(dtype)}; }

std::string_view gap_mode_name(GapMode mode) { return mode == GapMode::Glued ? "glued" : "real"; }

std::optional<GapMode> gap_mode_from_name(std::string_view name) {
    if (name == "real") return GapMode::Real;
    if (name == "glued") return GapMode::Glued;
    return std::nullopt;
}

std::optional<std::string> AbstractReader::resolve_channel(const std::string& qualified_name) const {
    const auto channels = list_channels();
    const std::unordered_set<std::string> held(channels.begin(), channels.end());
    return elf::resolve_alias(qualified_name, held);
}

Segments AbstractReader::read_channel_segments(const std::string& channel, TimeBound start, TimeBound end) const {
    Series s = read_channel(channel, start, end);
    if (s.is_empty()) return {};
    return {std::move(s)};
}

std::optional<size_t> AbstractReader::sample_count(const std::string& /*channel*/) const { return std::nullopt; }

Series AbstractReader::read_channel_decimated(const std::string& channel, int64_t budget, TimeBound start,
                                              TimeBound end) const {
    Series s = read_channel(channel, start, end);
    // The range has been read in full by now, so the budget limits what is returned and not what
    // is read.
    if (budget <= 0) return s;
    auto reduced = core::decimate_peak(s.times, s.values, budget);
    return Series{std::move(reduced.times), std::move(reduced.values)};
}

Segments AbstractReader::read_channel_segments_decimated(const std::string& channel, int64_t budget,
                                                         TimeBound start, TimeBound end) const {
    Series s = read_channel_decimated(channel, budget, start, end);
    if (s.is_empty()) return {};
    return {std::move(s)};
}

void shift_times(std::vector<double>& times, double offset) {
    if (offset == 0.0) return;
    for (double& t : times) t = shift_time(t, offset);
}

Series shifted(const Series& series, double offset) {
    if (offset == 0.0 || series.is_empty()) return series;
    // The shift is made on a copy because the original times array may be shared with other
    // series.
    std::vector<double> times(*series.times);
    shift_times(times, offset);
    return Series{make_shared_array(std::move(times)), series.values};
}

bool is_ascending(const std::vector<double>& times) {
    return std::is_sorted(times.begin(), times.end());
}

}  // namespace kelvara::storage
