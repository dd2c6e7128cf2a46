#pragma once
// The one interface every recording is read through, whatever its format.
// All times are absolute wall-clock seconds since the Unix epoch; ranges are
// inclusive at both ends; a bound that is absent is open. Values come back in
// the element type the recording stores.
//
// Readers may be called from two threads at once (a detail pool and the
// user-interface thread); they hold no lock of their own and rely on the
// HDF5 library serialising access to a file.
#include "core/storage/sample_array.h"
#include "core/storage/ulvero_variable.h"
#include "shared/threading/shared_array.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvara::storage {

using core::SampleArray;
using core::SampleDtype;
using TimeBound = std::optional<double>;

// Times and values of equal length. Neither array is ever null.
struct Series {
    SharedArray<double> times;
    SampleArray values;

    // Two empty arrays: float64 times and values of the given type.
    static Series empty(SampleDtype dtype = SampleDtype::Float64);
    size_t size() const { return times ? times->size() : 0; }
    bool is_empty() const { return size() == 0; }
};

// Continuous runs of one channel (one per file), ordered by time.
using Segments = std::vector<Series>;

// How several captures opened together share one timeline.
enum class GapMode { Real, Glued };
inline constexpr GapMode GAP_REAL = GapMode::Real;    // the time between files as it elapsed
inline constexpr GapMode GAP_GLUED = GapMode::Glued;  // each file starts where the previous ended
std::string_view gap_mode_name(GapMode mode);         // "real", "glued"
std::optional<GapMode> gap_mode_from_name(std::string_view name);

class AbstractReader {
public:
    virtual ~AbstractReader() = default;

    // Names of the recorded channels, in the reader's order.
    virtual std::vector<std::string> list_channels() const = 0;
    // The samples within [start, end]; two empty arrays for an unknown channel
    // or an empty range.
    virtual Series read_channel(const std::string& channel, TimeBound start = {}, TimeBound end = {}) const = 0;
    // (first, last) absolute time of the recording; (0.0, 0.0) when it holds no samples.
    virtual std::pair<double, double> time_range() const = 0;

    // The spelling under which this recording holds a qualified name (the
    // anonymous-member alias rule against list_channels()), or absent.
    virtual std::optional<std::string> resolve_channel(const std::string& qualified_name) const;
    // read_channel as one segment, or none when it has no samples.
    virtual Segments read_channel_segments(const std::string& channel, TimeBound start = {},
                                           TimeBound end = {}) const;
    // How many samples the recording holds for the channel, or absent when the
    // reader cannot say without parsing. Sizes reads, never decides data.
    virtual std::optional<size_t> sample_count(const std::string& channel) const;
    // read_channel reduced to the point budget by peak-preserving decimation;
    // a budget of 0 or less gives the exact samples.
    virtual Series read_channel_decimated(const std::string& channel, int64_t budget, TimeBound start = {},
                                          TimeBound end = {}) const;
    // The decimated read as segments; the budget is for the channel as a whole.
    virtual Segments read_channel_segments_decimated(const std::string& channel, int64_t budget,
                                                     TimeBound start = {}, TimeBound end = {}) const;

    // Optional capabilities: absent means the reader does not offer them.
    // The wall-clock instant the recording started (0.0 when unknown).
    virtual std::optional<double> start_wall() const { return std::nullopt; }
    // The workspace JSON the recording carries (possibly empty).
    virtual std::optional<std::string> workspace_json() const { return std::nullopt; }
    // The ELF path the recording names (possibly empty).
    virtual std::optional<std::string> elf_path() const { return std::nullopt; }
    // The channel on the recording's own monotonic clock (decimated when the
    // budget is above 0), for backfilling a live plot.
    virtual std::optional<Series> read_channel_monotonic(const std::string& /*channel*/,
                                                         int64_t /*budget*/ = 0) const {
        return std::nullopt;
    }
    // The gap mode, and the join instants between files.
    virtual std::optional<GapMode> gap_mode() const { return std::nullopt; }
    virtual std::optional<std::vector<double>> boundaries() const { return std::nullopt; }

    // The recording's own list of what it recorded, in file order.
    virtual std::optional<std::vector<UlveroVariable>> variables() const { return std::nullopt; }
    // The predecessor project a recording carries (workspace, counts and
    // warnings of its import), or null.
    virtual std::shared_ptr<const UlveroImport> project() const { return nullptr; }

    // Releases the file(s); later reads fail.
    virtual void close() {}
};

// One time moved by an offset, exactly as shift_times moves each.
inline double shift_time(double t, double offset) { return offset == 0.0 ? t : t + offset; }
// Adds offset to every element in place (nothing when it is 0).
void shift_times(std::vector<double>& times, double offset);
// A series whose times are shifted by offset (shares the values).
Series shifted(const Series& series, double offset);
// Whether times never decrease.
bool is_ascending(const std::vector<double>& times);

}  // namespace kelvara::storage
