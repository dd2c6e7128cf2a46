#pragma once
// The one writer of CSV files: one column per variable on one time axis,
// an optional block of "#" lines saying where the numbers came from, a
// column header row, and one data row per distinct timestamp. Stateless;
// runs on its caller's thread; the table is written in blocks of BLOCK_ROWS
// rows so that millions of samples export in bounded memory.
//
// Values are written as given (raw target values, exact samples); a
// variable without a sample at a row's time leaves that cell empty, and
// times match by exact equality only.
#include "core/storage/sample_array.h"
#include "shared/threading/shared_array.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvara::storage {

// Data rows formatted and written at a time.
inline constexpr std::int64_t BLOCK_ROWS = 65536;

struct CsvDelimiter {
    std::string_view label;
    char separator;
};
// The separator choices, in the order they are offered.
inline constexpr std::array<CsvDelimiter, 3> DELIMITERS{
    {{"Comma  ,", ','}, {"Semicolon  ;", ';'}, {"Tab", '\t'}}};

// One column of the file.
struct ExportVariable {
    std::string name;            // the column's name (display name)
    std::string qualified_name;
    SharedArray<double> times;   // seconds on the export's axis, ascending; null when absent
    core::SampleArray values;    // same length; its element type decides the number format
    std::optional<std::uint64_t> address;
    std::string type_name;
    std::optional<std::int64_t> size_bytes;
    std::optional<std::int64_t> bit_offset;
    std::optional<std::int64_t> bit_width;
    std::string kind = "acquired";

    size_t sample_count() const;
    bool is_empty() const { return sample_count() == 0; }
};

// What the header says about the data; every field optional.
struct ExportMetadata {
    std::string source;
    std::string elf_path;
    std::optional<double> origin_wall;  // wall-clock seconds of t = 0
    std::optional<std::pair<double, double>> time_range;
    std::string range_label;
    std::string instrument;
    std::string workspace;
    bool partial_history = false;

    // An absent or zero origin means no absolute clock is known.
    bool has_origin() const { return origin_wall && *origin_wall != 0.0; }
};

// The outcome of one write.
struct ExportResult {
    std::string path;
    std::int64_t rows = 0;     // rows of the full table, also when cancelled
    std::int64_t columns = 0;  // variables that held samples
    bool cancelled = false;    // the file was removed
    std::vector<std::string> empty;  // names of the variables left out, in the order given
};

// Called after each block with (rows written, total rows); false cancels.
using ExportProgress = std::function<bool(std::int64_t, std::int64_t)>;

class CSVExporter {
public:
    // Writes one file, replacing any file of that name. Throws
    // std::system_error when the file cannot be created or written (a
    // partly written file is left in place).
    static ExportResult write(const std::filesystem::path& path, const std::vector<ExportVariable>& variables,
                              const std::optional<ExportMetadata>& metadata = std::nullopt, char delimiter = ',',
                              bool include_metadata = true, bool include_wall_clock = true,
                              const ExportProgress& progress = {});

    // Every distinct time held by a non-empty variable, ascending (NaN
    // times are never a row).
    static std::vector<double> time_axis(const std::vector<ExportVariable>& variables);
    // The number of data rows an export of these variables would have.
    static std::int64_t estimate_rows(const std::vector<ExportVariable>& variables);
    // The header block's lines without line ends; the row count stated is
    // the axis size when an axis is given, else estimate_rows().
    static std::vector<std::string> header_lines(const std::vector<ExportVariable>& variables,
                                                 const ExportMetadata& metadata,
                                                 const std::vector<double>* axis = nullptr);
};

// "YYYY-MM-DD HH:MM:SS.ffffff +hhmm": an instant in local time with the UTC
// offset in force then.
std::string csv_local_stamp(double wall_seconds);

}  // namespace kelvara::storage
