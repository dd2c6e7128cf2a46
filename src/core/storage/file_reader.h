#pragma once
// Reader of one HDF5 capture. Never reads more than it was asked for:
// metadata comes from dataset shapes and end samples, time bounds are found
// by bisection on the timestamps (one element per step), and budgeted reads
// stream the range in blocks of whole buckets.
#include "core/storage/capture_reader.h"
#include "core/storage/hdf5_util.h"

#include <filesystem>
#include <unordered_map>

namespace kelvara::storage {

// Samples per block of a streamed decimated read (at most about one block
// of a channel is in memory at a time).
inline constexpr int64_t BLOCK_SAMPLES = int64_t{1} << 21;

// An exact read of more samples than this is refused with a CaptureError
// (read such a range with a point budget).
inline constexpr int64_t MAX_EXACT_READ_SAMPLES = int64_t{1} << 30;

class FileReader : public AbstractReader {
public:
    // Opens the capture read-only and indexes its channels. Throws
    // CaptureError when the path is not a regular file, not HDF5, truncated
    // or unreadable.
    explicit FileReader(const std::filesystem::path& path);
    ~FileReader() override;

    const std::filesystem::path& path() const { return path_; }
    double start_monotonic() const { return start_monotonic_; }

    std::vector<std::string> list_channels() const override;
    Series read_channel(const std::string& channel, TimeBound start = {}, TimeBound end = {}) const override;
    std::pair<double, double> time_range() const override;
    // (first, last) time of the recording on its own monotonic clock, as
    // stored; absent when it holds no samples.
    std::optional<std::pair<double, double>> monotonic_range() const;
    std::optional<size_t> sample_count(const std::string& channel) const override;
    Series read_channel_decimated(const std::string& channel, int64_t budget, TimeBound start = {},
                                  TimeBound end = {}) const override;

    std::optional<double> start_wall() const override { return start_wall_; }
    std::optional<std::string> workspace_json() const override { return workspace_json_; }
    std::optional<std::string> elf_path() const override { return elf_path_; }
    std::optional<Series> read_channel_monotonic(const std::string& channel, int64_t budget = 0) const override;
    void close() override;

private:
    struct Channel;

    void index_channels();
    // The channel's datasets, or absent when the name is unknown. Throws
    // CaptureError when they are not readable as a channel.
    std::optional<Channel> open_channel(const std::string& name) const;
    // [lo, hi) of the samples within the absolute bounds.
    std::pair<hsize_t, hsize_t> index_range(const Channel& ch, TimeBound start, TimeBound end) const;
    // Exact samples [lo, hi), the times shifted by shift as they are read.
    Series read_exact(const Channel& ch, hsize_t lo, hsize_t hi, double shift) const;
    // Samples [lo, hi) reduced in buckets of width, streamed in blocks of
    // whole buckets; the same points as decimating the range in memory.
    Series read_streamed(const Channel& ch, hsize_t lo, hsize_t hi, int64_t width, double shift) const;
    // Absolute time = monotonic + offset.
    double offset() const { return start_wall_ - start_monotonic_; }

    std::filesystem::path path_;
    H5Id file_;
    double start_wall_ = 0.0;
    double start_monotonic_ = 0.0;
    std::string workspace_json_;
    std::string elf_path_;
    std::vector<std::string> channels_;
    std::unordered_map<std::string, std::string> index_;  // display name -> group path
};

}  // namespace kelvara::storage
