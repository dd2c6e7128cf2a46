#pragma once
// Where one CSV export reads its samples and on which time axis: a recorded
// capture under review, the last run's capture file, or what the time plots
// keep in memory. Every field is settled when the source is made, so the
// export never branches on the kind of source. Also the small pure helpers
// of the export (cutting a series to a span, the file name, the variable
// facts the dialog and the header show).
#include "core/storage/capture_reader.h"
#include "core/storage/csv_export.h"
#include "shared/channel.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QProgressDialog;
class QWidget;

namespace kelvara {
class ChannelRegistry;
}
namespace kelvara::review {
class ReviewDataSource;
}

namespace kelvara::ui {

class AnalogPlotWidget;

// Row count from which the user is asked before a file is chosen.
inline constexpr std::int64_t LARGE_EXPORT_ROWS = 2'000'000;

struct CsvSource {
    using Bounds = std::pair<double, double>;
    // The variable's samples on the export axis within [start, end] (both
    // inclusive, an absent bound open); absent when there are none.
    std::function<std::optional<storage::Series>(const Channel&, storage::TimeBound, storage::TimeBound)> read;
    // Whether this source can give samples for the variable.
    std::function<bool(const Channel&)> holds;
    std::optional<double> origin_wall;  // wall-clock seconds of the axis's zero
    QString description;
    QString elf_path;
    bool partial_history = false;  // instruments' memory, not a recording
    std::optional<Bounds> full_bounds;
    std::function<void()> release;

    // Releases what the source opened; once.
    void close();
};

// The samples from the first at or after `start` to the last at or before
// `end`; absent when nothing is left (or nothing came in).
std::optional<storage::Series> slice_series(const std::optional<storage::Series>& series, storage::TimeBound start,
                                            storage::TimeBound end);

// Reads through the review's data source on its axis; never closes it.
CsvSource review_csv_source(const review::ReviewDataSource& data, const QStringList& paths, const QString& elf_path);
// Opens a capture file on its own axis (zero at its start); throws when the
// file cannot be opened. `close` releases the reader.
CsvSource capture_csv_source(const QString& path, const ChannelRegistry* registry, const QString& window_elf_path);
// What the time plots hold, on the reference plot's axis: `plot` when it
// has a live time base, else the first of `instruments` (in order) that has
// one; absent when none has.
std::optional<CsvSource> live_csv_source(AnalogPlotWidget* plot, const std::vector<QWidget*>& instruments,
                                         const QString& elf_path);

// The earliest first and latest last sample over the plot's members.
std::optional<CsvSource::Bounds> plot_full_bounds(const AnalogPlotWidget& plot);

// "0x…  TYPE  bits a..b", "constant = …", "calculated" or empty.
QString csv_variable_detail(const Channel& channel);
// One column's facts (no samples yet).
storage::ExportVariable export_variable_facts(const Channel& channel);
// Letters, digits, "_", ".", "-" and blanks kept, other runs made "_",
// blanks and dots trimmed; "export" when nothing is left.
QString csv_safe_filename(const QString& text);
// 1234567 -> "1,234,567".
QString thousands(std::int64_t value);
// The size question's text.
QString large_export_question(std::int64_t rows, std::int64_t columns);

// Test hook: called at each progress step of an export with its dialog.
std::function<void(QProgressDialog&)>& csv_progress_observer();

}  // namespace kelvara::ui
