#pragma once
// Reads the recordings of Ulvero, the earlier SWD tracing tool, as captures:
// its text log (a short preamble, a names row, an addresses row and one
// tab-separated row per sample) and its recording (".ulvrec": the project
// INI, a data-marker line, then such a log). Samples sit on the same
// absolute wall-clock axis as every other capture.
//
// The header is read at construction; the sample block is parsed once, on
// the first read that needs it, under a lock, so reads from several threads
// share one parse. close() drops the parsed samples; a later read parses again.
#include "core/storage/capture_reader.h"
#include "core/workspace/ulvero_import.h"
#include "shared/threading/synchronized.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvara::storage {

inline constexpr std::string_view ULVERO_RECORDING_SUFFIX = ".ulvrec";
inline constexpr std::string_view ULVERO_LOG_HEAD = "Syntax version=";

// Whether the file is a predecessor recording or log (by suffix, else content).
bool is_ulvero_capture(const std::filesystem::path& path);
// Whether the data marker occurs within the file's first 4 MiB.
bool has_ulvero_data_marker(const std::filesystem::path& path);
// The address of a field such as "(0x20001c44,6)", or absent.
std::optional<std::int64_t> parse_ulvero_address(std::string_view field);
// Seconds since the epoch of a date line read as local time, 0.0 when the
// line is not one or the time cannot be converted.
double parse_ulvero_date(std::string_view line);

class UlveroCaptureReader : public AbstractReader {
public:
    // Reads the project (of a recording) and the header. Throws CaptureError
    // when the file cannot be opened.
    explicit UlveroCaptureReader(std::filesystem::path path);

    std::vector<std::string> list_channels() const override { return names_; }
    Series read_channel(const std::string& channel, TimeBound start = {}, TimeBound end = {}) const override;
    std::pair<double, double> time_range() const override;
    // Absent until the samples have been parsed.
    std::optional<size_t> sample_count(const std::string& channel) const override;

    std::optional<double> start_wall() const override { return start_; }
    std::optional<std::string> workspace_json() const override;
    std::optional<std::string> elf_path() const override;
    std::optional<Series> read_channel_monotonic(const std::string& channel, int64_t budget = 0) const override;
    std::optional<std::vector<UlveroVariable>> variables() const override { return variables_; }
    std::shared_ptr<const UlveroImport> project() const override { return project_; }
    void close() override;

    bool raw_values() const { return raw_values_; }
    const std::filesystem::path& path() const { return path_; }

private:
    struct Samples {
        std::vector<double> log_times;  // the log's own seconds
        std::vector<double> times;      // absolute seconds
        std::vector<float> values;      // rows x columns
        size_t rows = 0;
    };

    void read_header();
    void adopt_columns(const std::vector<std::string>& names, const std::vector<std::string>& addresses);
    void build_variables();
    std::shared_ptr<const Samples> samples() const;
    std::shared_ptr<const Samples> parse_samples() const;
    std::optional<size_t> column_of(const std::string& channel) const;
    static SharedArray<float> column(const Samples& s, size_t col, size_t lo, size_t hi, size_t columns);

    std::filesystem::path path_;
    std::vector<std::string> names_;
    std::unordered_map<std::string, size_t> index_;
    std::vector<std::optional<std::int64_t>> addresses_;
    double start_ = 0.0;
    bool raw_values_ = false;
    std::shared_ptr<const UlveroImport> project_;
    std::vector<UlveroVariable> variables_;

    // Parsed on first use, under the lock, and dropped by close().
    mutable Synchronized<std::shared_ptr<const Samples>> samples_;
};

}  // namespace kelvara::storage
