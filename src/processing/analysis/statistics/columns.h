#pragma once
// The statistics table's columns, free of any widget: the catalogue, and how
// every cell's text is made from a measurement. The user's arrangement of
// the columns is ColumnConfig (column_config.h).

#include "processing/analysis/statistics/engine.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::analysis {

// The text of an undefined value (never written as 0).
inline constexpr std::string_view PLACEHOLDER = "--";
// A timing value that cannot be inferred although the window holds samples.
inline constexpr std::string_view UNKNOWN = "Unknown";

inline constexpr std::string_view KEY_ANALYZE = "analyze";
inline constexpr std::string_view KEY_SIGNAL = "signal";
inline constexpr std::string_view KEY_STATUS = "status";
inline constexpr std::string_view KEY_CONFIDENCE = "confidence";

// Where a column's field is read.
inline constexpr std::string_view SOURCE_STATISTICS = "statistics";
inline constexpr std::string_view SOURCE_TIMING = "timing";
inline constexpr std::string_view SOURCE_CURSOR = "cursor";

// Cell formats.
inline constexpr std::string_view FMT_NUMBER = "number";
inline constexpr std::string_view FMT_INTEGER = "integer";
inline constexpr std::string_view FMT_RATE = "rate";
inline constexpr std::string_view FMT_SECONDS = "seconds";
inline constexpr std::string_view FMT_CONFIDENCE = "confidence";

struct StatColumn {
    std::string key;
    std::string title;
    std::string tooltip;
    bool fixed = false;
    bool default_visible = true;
    std::string field;  // empty for the fixed columns
    std::string source{SOURCE_STATISTICS};
    std::string fmt{FMT_NUMBER};
    int width = 80;
    bool unknown_when_missing = false;

    bool is_measurement() const { return !field.empty(); }
    bool is_timing() const { return source == SOURCE_TIMING; }
    bool is_cursor() const { return source == SOURCE_CURSOR; }
};

// Every column in default order: the three fixed columns first.
const std::vector<StatColumn>& COLUMNS();
const std::vector<std::string>& COLUMN_KEYS();
const std::vector<std::string>& FIXED_KEYS();
const std::vector<std::string>& TIMING_KEYS();

// The column of a key; null for an unrecognised key.
const StatColumn* column(std::string_view key);

// The text of one cell. Fixed and cursor columns, unknown keys and absent
// measurements read PLACEHOLDER; a bare statistics or timing record renders
// only the columns of its own source.
std::string format_cell(const SignalMeasurements* measurements, std::string_view key);
std::string format_cell(const SignalMeasurements& measurements, std::string_view key);
std::string format_cell(const SignalStatistics& statistics, std::string_view key);
std::string format_cell(const SignalTiming& timing, std::string_view key);

// The value a cell writes with format_number (a descriptive statistic or a
// plain timing figure); absent for every other cell (placeholders, counts,
// rates, durations, confidence), so a view can write it again to fit.
std::optional<double> cell_number(const SignalMeasurements* measurements, std::string_view key);

// A cursor cell: PLACEHOLDER for an absent value or NaN, else format_number.
std::string format_cursor_value(std::optional<double> value);

// "96.8 Hz", "1.5 kHz", "2.5 MHz"; "≥ " in front of a lower bound. Three
// significant digits (%.3g); the unit is chosen before rounding.
std::string format_rate(double hz, bool lower_bound = false);
// "0 s" below a nanosecond, then "µs", "ms" or "s", three significant digits.
std::string format_seconds(double seconds);

}  // namespace kelvara::analysis
